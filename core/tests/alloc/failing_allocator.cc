// The replaced global operator new and delete, in every form: plain, array, nothrow, aligned, and
// the matching sized and aligned deletes. They forward to malloc, posix_memalign and free, so
// AddressSanitizer and LeakSanitizer still see every block through their malloc interceptors.
#include "alloc/failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vantle {
namespace testing_alloc {
namespace {

// All-ones sentinel meaning no allocation is chosen to fail; the kFromThenOn test checks for it,
// so that a disarmed or target-less arming never fails every allocation.
constexpr uint64_t kNever = ~uint64_t{0};

// Plain data, constant-initialised: usable by allocations made before main.
struct State {
  // True only between arm() and disarm(); while false, must_fail neither counts nor fails.
  bool counting = false;
  FailureMode mode = FailureMode::kOnce;
  // Number the next allocation will get, counted from zero since the last arm().
  uint64_t count = 0;
  uint64_t fail_at = kNever;
  bool failed = false;
  // Blocks handed out and not yet released. It changes whether or not counting is on, so it covers
  // the whole process.
  uint64_t live = 0;
};
State state;

// Whether the allocation being asked for is one that must fail; counts it.
bool must_fail() {
  if (!state.counting) return false;
  // The number is read before the increment, so the first allocation after arm() is number 0.
  // Example: arm(2, kOnce) lets 0 and 1 through, fails 2, and lets 3 through; with kFromThenOn, 3,
  // 4 and onward fail as well.
  uint64_t number = state.count++;
  bool fail = number == state.fail_at || (state.mode == FailureMode::kFromThenOn &&
                                          state.fail_at != kNever && number > state.fail_at);
  if (fail) state.failed = true;
  return fail;
}

void* allocate(std::size_t size, std::size_t alignment) {
  // The failure is decided before size is adjusted and before malloc runs. An injected failure is
  // counted but never touches live, and it skips the new-handler loop.
  if (must_fail()) throw std::bad_alloc();
  // A zero-byte request still gets a distinct, non-null block.
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
    if (p != nullptr) {
      ++state.live;
      return p;
    }
    // When the real allocation fails, the installed new handler runs and the allocation is
    // retried; with no handler the call throws.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// An injected failure, a bad_alloc from the handler loop, or one thrown by the handler itself
// becomes a null return here.
void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void release(void* p) noexcept {
  // Deleting null is a no-op and must not lower live.
  if (p == nullptr) return;
  --state.live;
  std::free(p);
}

// The default alignment, so the non-aligned forms always take the malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Each arming restarts the count and clears failed; a test that arms twice sees only the second
// period.
void arm(std::optional<uint64_t> fail_at, FailureMode mode) {
  state.count = 0;
  state.failed = false;
  state.mode = mode;
  // With nullopt, fail_at becomes kNever: allocations are counted but none fails.
  state.fail_at = fail_at ? *fail_at : kNever;
  state.counting = true;
}

// count and failed are left as they are, so allocations_since_arm() and failure_happened() still
// report the armed period after disarming.
void disarm() {
  state.counting = false;
  state.fail_at = kNever;
}

uint64_t allocations_since_arm() { return state.count; }
bool failure_happened() { return state.failed; }
uint64_t live_allocations() { return state.live; }

}  // namespace testing_alloc
}  // namespace vantle

using vantle::testing_alloc::allocate;
using vantle::testing_alloc::allocate_nothrow;
using vantle::testing_alloc::kPlain;
using vantle::testing_alloc::release;

// Every new form funnels into allocate or allocate_nothrow; only the alignment passed differs.
void* operator new(std::size_t size) { return allocate(size, kPlain); }
void* operator new[](std::size_t size) { return allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t al) {
  return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return allocate(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(al));
}

// Every delete form ignores the size and alignment it is given, because free releases blocks from
// both malloc and posix_memalign.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
