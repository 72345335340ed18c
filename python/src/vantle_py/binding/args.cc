/*
 * These are the out-of-line parts of the argument parser: building a Params list from a braced
 * list, its text signature, and ArgParser's general path. The general path fills Args
 * positionally, merges keywords through add_keyword, and then checks the required parameters in
 * finish. The inline vectorcall parse handles a keyword-free call whose count is in range by
 * itself and hands every other call to parse_general. The tp_new convention always goes through
 * the full parse. An Args from a failed parse is not to be used.
 */
#include "vantle_py/binding/args.h"

#include <cstring>

#include "base/fault.h"

namespace vantle::py {

// A bad list faults instead of returning an error, since it is a mistake in a describe function
// and is met while the class is built.
Params::Params(std::initializer_list<Param> params) {
  if (params.size() > kMaxParams) vantle::fault("too many parameters for the argument parser");
  for (const Param& p : params) {
    if (!p.is_optional) {
      // required_ equals size_ only while every earlier parameter was required. For {"a",
      // optional("b"), "c"}: after b, size_ is 2 and required_ is 1, so "c" faults.
      if (required_ != size_) vantle::fault("a required parameter follows an optional one");
      ++required_;
    }
    params_[size_++] = p;
  }
}

// {"a", optional("b")} gives "(a, b=None)", and with self it gives "($self, a, b=None)". A
// separator before the first name is written only after $self.
std::string Params::text_signature(bool self) const {
  std::string out = self ? "($self" : "(";
  for (size_t i = 0; i < size_; ++i) {
    if (self || i > 0) out += ", ";
    out += params_[i].name;
    if (params_[i].is_optional) out += "=None";
  }
  out += ")";
  return out;
}

namespace {

const char* was_were(Py_ssize_t n) { return n == 1 ? "was" : "were"; }

}  // namespace

// Constructors are registered under the function "__new__", so their errors read
// "PortRef.__new__()".
std::string ArgParser::function_name() const {
  std::string out = class_name_;
  out += ".";
  out += function_;
  out += "()";
  return out;
}

Status<Error> ArgParser::add_keyword(Args& args, Py_ssize_t nargs, PyObject* key,
                                     PyObject* value) const {
  Py_ssize_t size = 0;
  // A key that is not a str, or one whose UTF-8 conversion fails, gets the same TypeError.
  // PyErr_Clear drops the conversion's own exception first.
  const char* key_text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
  if (key_text == nullptr) {
    PyErr_Clear();
    return Err(Error::type_error(function_name() + " keywords must be strings"));
  }
  for (size_t i = 0; i < params_.size(); ++i) {
    const char* name = params_[i].name;
    // Names are compared by length and then by bytes, because key_text comes with an explicit
    // size. A linear scan suffices for at most kMaxParams names.
    if (std::strlen(name) != static_cast<size_t>(size) || std::memcmp(name, key_text, size) != 0) {
      continue;
    }
    // A keyword naming a parameter already filled is a duplicate, whether it was filled
    // positionally (i < nargs) or by an earlier keyword. With parameters (a, b), f(1, a=2) has i=0
    // < nargs=1, giving "got multiple values for argument 'a'".
    if (static_cast<Py_ssize_t>(i) < nargs || args.values_[i]) {
      return Err(
          Error::type_error(function_name() + " got multiple values for argument '" + name + "'"));
    }
    args.values_[i] = value;
    return Unit{};
  }
  return Err(Error::type_error(function_name() + " got an unexpected keyword argument '" +
                               std::string(key_text, static_cast<size_t>(size)) + "'"));
}

Status<Error> ArgParser::finish(const Args& args) const {
  size_t missing = 0;
  // Only the first required() slots are checked, since optional slots may stay null as Args
  // allows.
  for (size_t i = 0; i < params_.required(); ++i) {
    if (!args.values_[i]) ++missing;
  }
  if (missing == 0) return Unit{};
  std::string text = function_name() + " missing " + std::to_string(missing) +
                     " required positional argument" + (missing == 1 ? "" : "s") + ": ";
  size_t listed = 0;
  // Missing names are joined as 'a', then 'a' and 'b', then 'a', 'b', and 'c'. With three missing:
  // at listed=1, 2 is not 3, so ", " is used; at listed=2, ", and " is used.
  for (size_t i = 0; i < params_.required(); ++i) {
    if (args.values_[i]) continue;
    if (listed > 0) {
      if (missing == 2) {
        text += " and ";
      } else if (listed + 1 == missing) {
        text += ", and ";
      } else {
        text += ", ";
      }
    }
    text += "'";
    text += params_[i].name;
    text += "'";
    ++listed;
  }
  return Err(Error::type_error(std::move(text)));
}

Error ArgParser::too_many(Py_ssize_t nargs) const {
  std::string text = function_name() + " takes ";
  // With required 1, size 2 and nargs 3, this gives "takes from 1 to 2 positional arguments but 3
  // were given".
  if (params_.required() == params_.size()) {
    text += std::to_string(params_.size());
  } else {
    text += "from " + std::to_string(params_.required()) + " to " + std::to_string(params_.size());
  }
  text += " positional arguments but " + std::to_string(nargs) + " " + was_were(nargs) + " given";
  return Error::type_error(std::move(text));
}

Status<Error> ArgParser::parse_general(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                       Args& out) const {
  // This check comes before any write because values_ has only kMaxParams slots.
  if (nargs > static_cast<Py_ssize_t>(params_.size())) return Err(too_many(nargs));
  out.params_ = &params_;
  for (Py_ssize_t i = 0; i < nargs; ++i) out.values_[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the vectorcall convention, keyword values follow the positional ones in `args`, so the
      // k-th name in kwnames pairs with args[nargs + k].
      RETURN_IF_ERROR(add_keyword(out, nargs, PyTuple_GetItem(kwnames, k), args[nargs + k]));
    }
  }
  return finish(out);
}

Status<Error> ArgParser::parse(PyObject* args, PyObject* kwargs, Args& out) const {
  // tp_new may pass a null tuple; that counts as no positional arguments.
  const Py_ssize_t nargs = args != nullptr ? PyTuple_Size(args) : 0;
  if (nargs > static_cast<Py_ssize_t>(params_.size())) return Err(too_many(nargs));
  out.params_ = &params_;
  for (Py_ssize_t i = 0; i < nargs; ++i) out.values_[i] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      RETURN_IF_ERROR(add_keyword(out, nargs, key, value));
    }
  }
  return finish(out);
}

}  // namespace vantle::py
