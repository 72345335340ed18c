// Reader/writer holds on an object.
//
// Each object of a class declared as a `HeldClass` (class.h, which states which classes are)
// carries a HoldFlag: a signed counter changed only atomically, 0 free, n > 0 the number of shared
// holds, -1 the exclusive hold. The class builder takes the hold for every method, slot and getter
// (shared for a function taking `const Value&`, exclusive for one taking `Value&`); code that
// reads another object of such a class uses `view<C>()` or `copy_value<C>()`, which take a shared
// hold.
// Direct use:
//
//   ASSIGN_OR_RETURN(SharedHold hold, SharedHold::take(flag));     // released at scope exit
//   ASSIGN_OR_RETURN(ExclusiveHold hold, ExclusiveHold::take(flag));
//
// Errors: RuntimeError "Already mutably borrowed" (a shared hold asked during the exclusive
// hold) and RuntimeError "Already borrowed" (the exclusive hold asked while any hold exists).
//
// A function that must run Python code before its change is final (NetSim.run_until_blocked
// emits a warning, whose filters and hooks may read the simulator, and reverts the change when
// the warning raises) takes an ExclusiveAccess instead of the value: the class builder passes it
// the value under the exclusive hold, and `shared_during` turns that hold into a shared one for
// the duration of the Python code.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "vantle_py/binding/error.h"

namespace vantle::py {

inline constexpr char kAlreadyBorrowed[] = "Already borrowed";
inline constexpr char kAlreadyMutablyBorrowed[] = "Already mutably borrowed";

class HoldFlag {
 public:
  // Returns whether a shared hold was taken.
  bool try_take_shared() {
    int64_t v = state_.load(std::memory_order_relaxed);
    do {
      if (v < 0) return false;
    } while (!state_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  // Gives back one shared hold.
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
  // Returns whether the exclusive hold was taken (only from free).
  bool try_take_exclusive() {
    int64_t expected = 0;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  // Gives back the exclusive hold. Requires: it is taken.
  void release_exclusive() { state_.store(0, std::memory_order_release); }
  // Turns the exclusive hold into one shared hold. Requires: the exclusive hold is taken.
  void exclusive_to_shared() { state_.store(1, std::memory_order_release); }
  // Returns whether the one shared hold there is (the caller's) became the exclusive hold again.
  bool try_shared_to_exclusive() {
    int64_t expected = 1;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }

 private:
  std::atomic<int64_t> state_{0};
};

class [[nodiscard]] SharedHold {
 public:
  static Result<SharedHold, Error> take(HoldFlag& flag) {
    if (!flag.try_take_shared()) return Err(Error::runtime_error(kAlreadyMutablyBorrowed));
    return SharedHold(&flag);
  }
  SharedHold(SharedHold&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  SharedHold& operator=(SharedHold&&) = delete;
  ~SharedHold() {
    if (flag_ != nullptr) flag_->release_shared();
  }

 private:
  explicit SharedHold(HoldFlag* flag) : flag_(flag) {}
  HoldFlag* flag_;
};

class [[nodiscard]] ExclusiveHold {
 public:
  static Result<ExclusiveHold, Error> take(HoldFlag& flag) {
    if (!flag.try_take_exclusive()) return Err(Error::runtime_error(kAlreadyBorrowed));
    return ExclusiveHold(&flag);
  }
  ExclusiveHold(ExclusiveHold&& other) noexcept : flag_(other.flag_), shared_(other.shared_) {
    other.flag_ = nullptr;
  }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(ExclusiveHold&&) = delete;
  ~ExclusiveHold() {
    if (flag_ == nullptr) return;
    if (shared_) {
      flag_->release_shared();
    } else {
      flag_->release_exclusive();
    }
  }

  // Runs `f()` with the hold turned into a shared one: further shared holds are admitted, the
  // exclusive hold stays refused. Afterwards (f returned or threw) the hold is exclusive again,
  // unless a shared hold taken meanwhile is still held: that is a caller suspended in Python code
  // in the middle of a shared member (another thread), and the hold then stays shared until it is
  // released. The caller must be able to finish its change under a shared hold: see
  // ExclusiveAccess.
  template <typename F>
  decltype(auto) shared_during(F&& f) {
    flag_->exclusive_to_shared();
    shared_ = true;
    struct Reclaim {
      ExclusiveHold* hold;
      ~Reclaim() {
        if (hold->flag_->try_shared_to_exclusive()) hold->shared_ = false;
      }
    } reclaim{this};
    return std::forward<F>(f)();
  }

 private:
  explicit ExclusiveHold(HoldFlag* flag) : flag_(flag) {}
  HoldFlag* flag_;
  bool shared_ = false;  // turned into a shared hold (and not back)
};

// The value of a HeldClass object under its exclusive hold, handed by the class builder to a
// method that takes `ExclusiveAccess<Value>&` (class.h).
//
// `shared_during(f)` runs Python code with the hold turned into a shared one (ExclusiveHold): the
// code may call the object's shared members, its changing members are refused with "Already
// borrowed". So no other change can come between, and after `f` the method may still finish or
// undo its own change. That last step may then run while other callers hold shared holds; it must
// be code that runs no Python code, since those callers are then suspended in Python code, where
// no shared member keeps a reference into the value.
template <typename V>
class ExclusiveAccess {
 public:
  ExclusiveAccess(ExclusiveHold& hold, V& value) : hold_(hold), value_(value) {}
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

  V& value() const { return value_; }
  template <typename F>
  decltype(auto) shared_during(F&& f) {
    return hold_.shared_during(std::forward<F>(f));
  }

 private:
  ExclusiveHold& hold_;
  V& value_;
};

}  // namespace vantle::py
