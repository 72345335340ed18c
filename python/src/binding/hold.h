// Reader/writer holds on an object.
//
// Each object of a class declared as a `ReadWriteClass` (class.h) carries a HoldFlag: a signed
// counter changed only atomically, 0 free, n > 0 the number of shared holds, -1 the exclusive
// hold. The class builder takes the hold for every method, slot and getter (shared for a
// function taking `const Value&`, exclusive for one taking `Value&`); code that reads another
// object of such a class uses `view<C>()` or `copy_value<C>()`, which take a shared hold.
// Direct use:
//
//   ASSIGN_OR_RETURN(SharedHold hold, SharedHold::take(flag));     // released at scope exit
//   ASSIGN_OR_RETURN(ExclusiveHold hold, ExclusiveHold::take(flag));
//
// Errors: RuntimeError "Already mutably borrowed" (a shared hold asked during the exclusive
// hold) and RuntimeError "Already borrowed" (the exclusive hold asked while any hold exists).
#pragma once

#include <atomic>
#include <cstdint>

#include "binding/error.h"

namespace vantle::py {

inline constexpr char kAlreadyBorrowed[] = "Already borrowed";
inline constexpr char kAlreadyMutablyBorrowed[] = "Already mutably borrowed";

class HoldFlag {
 public:
  // Returns whether a shared hold was taken.
  bool try_share() {
    int64_t v = state_.load(std::memory_order_relaxed);
    do {
      if (v < 0) return false;
    } while (!state_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void unshare() { state_.fetch_sub(1, std::memory_order_release); }
  // Returns whether the exclusive hold was taken (only from free).
  bool try_exclusive() {
    int64_t expected = 0;
    return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unexclusive() { state_.store(0, std::memory_order_release); }
  int64_t state() const { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> state_{0};
};

class [[nodiscard]] SharedHold {
 public:
  static Result<SharedHold, Error> take(HoldFlag& flag) {
    if (!flag.try_share()) return Err(Error::runtime_error(kAlreadyMutablyBorrowed));
    return SharedHold(&flag);
  }
  SharedHold(SharedHold&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  SharedHold& operator=(SharedHold&&) = delete;
  ~SharedHold() {
    if (flag_ != nullptr) flag_->unshare();
  }

 private:
  explicit SharedHold(HoldFlag* flag) : flag_(flag) {}
  HoldFlag* flag_;
};

class [[nodiscard]] ExclusiveHold {
 public:
  static Result<ExclusiveHold, Error> take(HoldFlag& flag) {
    if (!flag.try_exclusive()) return Err(Error::runtime_error(kAlreadyBorrowed));
    return ExclusiveHold(&flag);
  }
  ExclusiveHold(ExclusiveHold&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(ExclusiveHold&&) = delete;
  ~ExclusiveHold() {
    if (flag_ != nullptr) flag_->unexclusive();
  }

 private:
  explicit ExclusiveHold(HoldFlag* flag) : flag_(flag) {}
  HoldFlag* flag_;
};

}  // namespace vantle::py
