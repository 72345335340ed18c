// Result<T, E>: the value of an operation or the one error it returned.
//
// Fallible engine operations return a Result instead of throwing. Success converts implicitly
// from T; failure is spelled `return Err(error);`. Status<E> is a Result without a value.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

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

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(ErrValue<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires: ok().
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  // Requires: !ok().
  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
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
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)

// Evaluates `expr` (a Result); on failure returns its error, else assigns its value to `lhs`
// (which may declare a variable: ASSIGN_OR_RETURN(std::string name, read_str(obj));).
#define ASSIGN_OR_RETURN(lhs, expr) \
  VANTLE_ASSIGN_OR_RETURN_(VANTLE_CONCAT_(assign_or_return_, __LINE__), lhs, expr)

// Evaluates `expr` (a Result or Status); on failure returns its error.
#define RETURN_IF_ERROR(expr)                                                              \
  do {                                                                                     \
    auto return_if_error_ = (expr);                                                        \
    if (!return_if_error_.ok()) return ::vantle::Err(std::move(return_if_error_).error()); \
  } while (0)
