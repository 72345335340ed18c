// Result<T, E>: the value of an operation or the one error it returned.
//
// Fallible engine operations return a Result instead of throwing. Success converts implicitly
// from T; failure is spelled `return Err(error);`. Status<E> is a Result without a value.
#pragma once

#include <cassert>
#include <new>
#include <type_traits>
#include <utility>

namespace vantle {

template <typename E>
struct ErrValue {
  E error;
};

template <typename E>
ErrValue<std::decay_t<E>> Err(E&& error) {
  return ErrValue<std::decay_t<E>>{std::forward<E>(error)};
}

struct Unit {};

// The faults of reading the side a result does not hold (result.cc): out of line and cold, so
// that a checked read costs one predictable branch.
namespace result_fault {
[[noreturn, gnu::cold, gnu::noinline]] void value_of_error();
[[noreturn, gnu::cold, gnu::noinline]] void error_of_value();
}  // namespace result_fault

// A value or an error. It is a tagged union rather than a std::variant: every call of the
// module passes its results through several of these, and a variant moves and destroys its
// alternative through a table of functions, where this takes one branch.
template <typename T, typename E>
class [[nodiscard]] Result {
  static constexpr bool kNothrowMove =
      std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>;

 public:
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(true) {
    new (&value_) T(std::move(value));
  }
  // A success holding T{args...}, made in place.
  template <typename... Args>
  explicit Result(std::in_place_t /*unused*/, Args&&... args) : ok_(true) {
    new (&value_) T{std::forward<Args>(args)...};
  }
  template <typename F>
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(ErrValue<F> err) : ok_(false) {
    new (&error_) E(std::move(err.error));
  }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) E(other.error_);
    }
  }
  Result(Result&& other) noexcept(kNothrowMove) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) E(std::move(other.error_));
    }
  }
  // Assignment takes the other side's value or error in place of its own, so it needs moves
  // that cannot fail (a copy is made first).
  Result& operator=(Result&& other) noexcept {
    static_assert(kNothrowMove, "assigning a Result needs moves that cannot fail");
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      if (ok_) {
        new (&value_) T(std::move(other.value_));
      } else {
        new (&error_) E(std::move(other.error_));
      }
    }
    return *this;
  }
  Result& operator=(const Result& other) {
    if (this != &other) *this = Result(other);
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }

  // The value. Reading it from a result that holds an error is a fault (InternalFault): a
  // broken invariant of the caller, never undefined behaviour.
  T& value() & {
    if (__builtin_expect(!ok_, 0)) result_fault::value_of_error();
    return value_;
  }
  const T& value() const& {
    if (__builtin_expect(!ok_, 0)) result_fault::value_of_error();
    return value_;
  }
  T&& value() && {
    if (__builtin_expect(!ok_, 0)) result_fault::value_of_error();
    return std::move(value_);
  }
  // The value, unchecked, for the paths that have just tested ok(). Requires: ok().
  T& operator*() & noexcept {
    assert(ok_);
    return value_;
  }
  const T& operator*() const& noexcept {
    assert(ok_);
    return value_;
  }
  T&& operator*() && noexcept {
    assert(ok_);
    return std::move(value_);
  }
  T* operator->() noexcept {
    assert(ok_);
    return &value_;
  }
  const T* operator->() const noexcept {
    assert(ok_);
    return &value_;
  }
  // The error. Reading it from a result that holds a value is a fault, as for value().
  E& error() & {
    if (__builtin_expect(ok_, 0)) result_fault::error_of_value();
    return error_;
  }
  const E& error() const& {
    if (__builtin_expect(ok_, 0)) result_fault::error_of_value();
    return error_;
  }
  E&& error() && {
    if (__builtin_expect(ok_, 0)) result_fault::error_of_value();
    return std::move(error_);
  }

 private:
  void destroy() noexcept {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

template <typename E>
using Status = Result<Unit, E>;

}  // namespace vantle

#define VANTLE_CONCAT_INNER_(a, b) a##b
#define VANTLE_CONCAT_(a, b) VANTLE_CONCAT_INNER_(a, b)
// `tmp` names a variable and `lhs` may declare one: neither can be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VANTLE_ASSIGN_OR_RETURN_(tmp, lhs, expr)               \
  auto tmp = (expr);                                           \
  if (!tmp.ok()) return ::vantle::Err(std::move(tmp).error()); \
  lhs = *std::move(tmp)
// NOLINTEND(bugprone-macro-parentheses)

// Evaluates `expr` (a Result); on failure returns its error, else assigns its value to `lhs`
// (which may declare a variable: ASSIGN_OR_RETURN(bool made_progress, step_into(events, report));).
#define ASSIGN_OR_RETURN(lhs, expr) \
  VANTLE_ASSIGN_OR_RETURN_(VANTLE_CONCAT_(assign_or_return_, __LINE__), lhs, expr)

// Evaluates `expr` (a Result or Status); on failure returns its error.
#define RETURN_IF_ERROR(expr)                                                              \
  do {                                                                                     \
    auto return_if_error_ = (expr);                                                        \
    if (!return_if_error_.ok()) return ::vantle::Err(std::move(return_if_error_).error()); \
  } while (0)
