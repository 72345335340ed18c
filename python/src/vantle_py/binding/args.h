// The argument parser shared by every method and constructor.
//
// Parameters are positional-or-keyword, required unless marked optional; required ones come
// first. A class declares them once, with the method (class.h); the builder makes the text
// signature from them and parses every call before the class function runs:
//
//   c.constructor<&port_ref_new>({"node_name", "port_type", "port_name"});
//   c.method<&create_packet>("create_packet", {Param::optional("epoch_id")}, "doc");
//
//   Result<vantle::PortRef, Error> port_ref_new(const Args& args) {
//     // A TypeError of the conversion gets the argument prefix:
//     ASSIGN_OR_RETURN(std::string node, args.get(0, str_from_python));
//     ...
//   }
//
// Argument errors (TypeError; `f` is "Class.method()" or "Class.__new__()"):
//   "{f} missing {n} required positional argument(s): 'a', 'b', and 'c'"
//   "{f} got an unexpected keyword argument '{}'"
//   "{f} got multiple values for argument '{}'"
//   "{f} takes {n} positional arguments but {m} was/were given"
//   "{f} takes from {n} to {k} positional arguments but {m} was/were given"
// A TypeError raised by the conversion in `Args::get` becomes TypeError "argument '{}': {}"
// with the replaced error as its __cause__; other errors pass unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "vantle_py/binding/error.h"

namespace vantle::py {

struct Param {
  // NOLINTNEXTLINE(google-explicit-constructor): a required parameter
  Param(const char* param_name) : name(param_name) {}
  static Param optional(const char* param_name) {
    Param p(param_name);
    p.is_optional = true;
    return p;
  }
  const char* name;
  bool is_optional = false;
};

inline constexpr size_t kMaxParams = 8;

class Params {
 public:
  Params() = default;
  // Faults if there are more than kMaxParams or a required parameter follows an optional one.
  // NOLINTNEXTLINE(google-explicit-constructor): from a braced list
  Params(std::initializer_list<Param> params);
  size_t size() const { return size_; }
  size_t required() const { return required_; }
  const Param& operator[](size_t i) const { return params_[i]; }
  // "(a, b=None)", or "($self, a, b=None)" with `self` true.
  std::string text_signature(bool self) const;

 private:
  std::array<Param, kMaxParams> params_{
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  size_t size_ = 0;
  size_t required_ = 0;
};

// A parsed call: one object per parameter, null where an optional parameter was not given.
// Objects are borrowed from the call and live while the call runs.
class Args {
 public:
  size_t size() const { return params_->size(); }
  // The object given for parameter `i`, or null.
  Borrowed operator[](size_t i) const { return values_[i]; }
  // Whether parameter `i` was given and is not None ("None counts as absent").
  bool present(size_t i) const { return values_[i] && !values_[i].is_none(); }
  const char* name(size_t i) const { return (*params_)[i].name; }

  // `read(Borrowed) -> Result<T, Error>` applied to parameter `i`, a TypeError replaced by
  // "argument '{name}': {message}". Requires: parameter `i` was given.
  template <typename F>
  auto get(size_t i, F&& read) const -> decltype(read(Borrowed())) {
    auto result = read(values_[i]);
    if (!result.ok()) return Err(std::move(result).error().for_argument(name(i)));
    return result;
  }
  // As `get`, but an absent or None parameter gives an empty optional.
  template <typename F>
  auto get_optional(size_t i, F&& read) const
      -> Result<std::optional<std::decay_t<decltype(*std::move(read(Borrowed())))>>, Error> {
    using T = std::decay_t<decltype(*std::move(read(Borrowed())))>;
    if (!present(i)) return std::optional<T>();
    auto result = get(i, std::forward<F>(read));
    if (!result.ok()) return Err(std::move(result).error());
    return std::optional<T>(*std::move(result));
  }

 private:
  friend class ArgParser;
  const Params* params_ = nullptr;
  std::array<Borrowed, kMaxParams> values_{};
};

// Parses calls for one function. `class_name` and `function` name it in messages:
// "{class_name}.{function}()".
class ArgParser {
 public:
  ArgParser(const char* class_name, const char* function, Params params)
      : class_name_(class_name), function_(function), params_(params) {}
  const Params& params() const { return params_; }

  // Parses a call into `out`, in the vectorcall convention of METH_FASTCALL | METH_KEYWORDS.
  // `out` is complete only on success. A call with positional arguments only takes the short
  // path here.
  Status<Error> parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Args& out) const {
    out.params_ = &params_;
    if (kwnames == nullptr && nargs >= static_cast<Py_ssize_t>(params_.required()) &&
        nargs <= static_cast<Py_ssize_t>(params_.size())) {
      for (Py_ssize_t i = 0; i < nargs; ++i) out.values_[i] = args[i];
      return Unit{};
    }
    return parse_general(args, nargs, kwnames, out);
  }
  // The same in the tuple-and-dict convention of tp_new (either may be null).
  Status<Error> parse(PyObject* args, PyObject* kwargs, Args& out) const;

 private:
  std::string function_name() const;
  Status<Error> parse_general(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                              Args& out) const;
  Status<Error> finish(const Args& args) const;
  Error too_many(Py_ssize_t nargs) const;
  Status<Error> add_keyword(Args& args, Py_ssize_t nargs, PyObject* key, PyObject* value) const;
  const char* class_name_;
  const char* function_;
  Params params_;
};

}  // namespace vantle::py
