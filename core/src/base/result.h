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
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <typename F>
  Result(ErrValue<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT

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
