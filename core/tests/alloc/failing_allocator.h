// A global allocator for the allocation-failure tests: every form of operator new and delete is
// replaced (in failing_allocator.cc) by one that forwards to malloc and free, counts the
// allocations, and can be armed to make one allocation, or every one from it on, throw
// std::bad_alloc (the nothrow forms return null instead).
//
// Allocations are counted from the moment of arming; nothing fails while disarmed, so the test
// framework's own allocations never do. The allocator is not thread-safe: the tests arm it around
// one call on one thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vantle {
namespace testing_alloc {

enum class FailureMode : uint8_t {
  kOnce,        // only allocation n fails; later ones succeed
  kFromThenOn,  // allocation n and every later one fail
};

// Starts counting allocations from zero; with `fail_at`, allocation number *fail_at (counted from
// zero) fails, and with kFromThenOn every one after it too.
void arm(std::optional<uint64_t> fail_at, FailureMode mode);
// Stops counting and failing.
void disarm();
// The allocations asked for since arm(), failed ones included.
uint64_t allocations_since_arm();
// Whether an armed failure has happened since arm().
bool failure_happened();
// Allocations made and not yet freed, over the whole process.
uint64_t live_allocations();

// Arms on construction and disarms on destruction, also when an exception passes.
class Armed {
 public:
  Armed(std::optional<uint64_t> fail_at, FailureMode mode) { arm(fail_at, mode); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace testing_alloc
}  // namespace vantle
