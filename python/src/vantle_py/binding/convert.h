// Conversions between Python objects and C++ values of the built-in kinds.
//
// Every conversion of the module is named for its direction: `{what}_from_python` reads a Python
// object into a C++ value and names what it expects in its error; `{what}_to_python` makes a new
// Python object from a C++ value. The conversions of the engine's values are declared beside
// their classes, in the same words. Every conversion error is a TypeError
// "'{given type}' object cannot be converted to '{expected}'" unless stated otherwise; the
// argument parser (args.h) adds the "argument '{}': " prefix.
//
//   ASSIGN_OR_RETURN(std::string name, str_from_python(obj));  // str and subclasses
//   ASSIGN_OR_RETURN(uint64_t n, u64_from_python(obj));        // int or __index__
//   ASSIGN_OR_RETURN(std::vector<std::string> names,  // any sequence but str
//                    sequence_from_python<std::string>(obj, str_from_python));
//   RETURN_IF_ERROR(for_each_in_dict(obj, [&](Borrowed k, Borrowed v) -> Status<Error> {...}));
//   return list_to_python(values, [](const PortRef& p) { return port_ref_to_python(p); });
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantle_py/binding/error.h"

namespace vantle::py {

// Expected names used in conversion errors for the built-in kinds.
inline constexpr char kTextKind[] = "str";
inline constexpr char kDictKind[] = "dict";
inline constexpr char kListKind[] = "list";
inline constexpr char kTupleKind[] = "tuple";
inline constexpr char kBoolKind[] = "bool";
inline constexpr char kSequenceKind[] = "Sequence";
// The TypeError message for a str given where a sequence is expected.
inline constexpr char kTextForSequenceMessage[] =
    "a str cannot be taken as a sequence of items; pass a list or a tuple";

// The type name of `obj` (its class's __name__).
std::string type_name(Borrowed obj);
// TypeError "'{type name of obj}' object cannot be converted to '{expected}'".
Error conversion_error(Borrowed obj, std::string_view expected);

// --- Python -> C++ -----------------------------------------------------------------------------

// A str (or subclass) as UTF-8. Errors: the conversion error naming kTextKind; a lone surrogate
// raises UnicodeEncodeError.
Result<std::string, Error> str_from_python(Borrowed obj);
// An int (or subclass) directly, anything else through __index__. Errors: the interpreter's
// TypeError for objects without __index__ ("... cannot be interpreted as an integer"), its
// OverflowError for values out of range (negative included).
Result<uint64_t, Error> u64_from_python(Borrowed obj);

// Kind checks: success when `obj` is a list / tuple / dict (or a subclass).
Status<Error> check_list(Borrowed obj);
Status<Error> check_tuple(Borrowed obj);
Status<Error> check_dict(Borrowed obj);
// A tuple of exactly `size` items. Errors: the conversion error naming kTupleKind; TypeError
// "expected tuple of length {}, but got tuple of length {}".
Status<Error> check_tuple_of(Borrowed obj, size_t size);
// Item `i` of a tuple (borrowed from it). Requires: a tuple with more than i items.
inline Borrowed tuple_item(Borrowed tuple, size_t i) {
  return PyTuple_GetItem(tuple.get(), static_cast<Py_ssize_t>(i));
}

// Calls `f(Borrowed item) -> Status<Error>` for each item of `seq`, any sequence but str, in
// order, stopping at the first error. After each item, a safe point (ref.h) releases what was let
// go of, so that a long sequence of new objects does not keep them all until the call ends. Errors:
// TypeError kTextForSequenceMessage for a str; the conversion error naming kSequenceKind for a
// non-sequence; errors of indexing; those of `f`.
template <typename F>
Status<Error> for_each_in_sequence(Borrowed seq, F&& f);

// The items of `seq` (any sequence but str) converted by
// `item_from_python(Borrowed) -> Result<T, Error>`.
template <typename T, typename F>
Result<std::vector<T>, Error> sequence_from_python(Borrowed seq, F&& item_from_python) {
  std::vector<T> out;
  PyObject* s = seq.get();
  if (PyList_Check(s)) {
    out.reserve(static_cast<size_t>(PyList_Size(s)));
  } else if (PyTuple_Check(s)) {
    out.reserve(static_cast<size_t>(PyTuple_Size(s)));
  }
  Status<Error> status = for_each_in_sequence(seq, [&](Borrowed item) -> Status<Error> {
    ASSIGN_OR_RETURN(T value, item_from_python(item));
    out.push_back(std::move(value));
    return Unit{};
  });
  if (!status.ok()) return Err(std::move(status).error());
  return out;
}

// Calls `f(Borrowed key, Borrowed value) -> Status<Error>` for each entry of a dict (or
// subclass), in the dict's order, stopping at the first error, with a safe point after each
// entry. Errors: the conversion error naming kDictKind; those of `f`.
template <typename F>
Status<Error> for_each_in_dict(Borrowed dict, F&& f);

// --- C++ -> Python -----------------------------------------------------------------------------

Result<Ref, Error> str_to_python(std::string_view utf8);
Result<Ref, Error> int_to_python(uint64_t value);
Result<Ref, Error> int_to_python(int64_t value);
Result<Ref, Error> int_to_python(int value);
Ref bool_to_python(bool value);
// A new list of `item_to_python(const T&) -> Result<Ref, Error>` applied to each value, in order
// (`T&` when `values` is not const, so that it may move the value out).
template <typename Range, typename F>
Result<Ref, Error> list_to_python(Range&& values, F&& item_to_python);
// A new tuple of the given objects (each must be non-null).
Result<Ref, Error> make_tuple(std::initializer_list<Borrowed> items);
// A new tuple that takes over the given references (each must be non-null).
template <typename... Refs>
Result<Ref, Error> tuple_of(Refs... items);

// --- implementation ----------------------------------------------------------------------------

namespace internal {
Result<Py_ssize_t, Error> sequence_size(Borrowed seq);
}  // namespace internal

template <typename F>
Status<Error> for_each_in_sequence(Borrowed seq, F&& f) {
  ASSIGN_OR_RETURN(Py_ssize_t n, internal::sequence_size(seq));
  PyObject* s = seq.get();
  if (PyList_Check(s) || PyTuple_Check(s)) {
    const bool list = PyList_Check(s);
    // A list may shrink while `f` runs; re-read its size each round.
    for (Py_ssize_t i = 0; i < (list ? PyList_Size(s) : n); ++i) {
      {
        Ref item = Ref::borrow(list ? PyList_GetItem(s, i) : PyTuple_GetItem(s, i));
        RETURN_IF_ERROR(f(Borrowed(item)));
      }
      release_set_aside_here();
    }
    return Unit{};
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    {
      ASSIGN_OR_RETURN(Ref item, Ref::new_ref(PySequence_GetItem(s, i)));
      RETURN_IF_ERROR(f(Borrowed(item)));
    }
    release_set_aside_here();  // the item, when it was the sequence's own new object
  }
  return Unit{};
}

template <typename F>
Status<Error> for_each_in_dict(Borrowed dict, F&& f) {
  RETURN_IF_ERROR(check_dict(dict));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict.get(), &pos, &key, &value)) {
    // Hold both: `f` may run Python code that changes the dict.
    {
      Ref k = Ref::borrow(key);
      Ref v = Ref::borrow(value);
      RETURN_IF_ERROR(f(Borrowed(k), Borrowed(v)));
    }
    release_set_aside_here();  // what `f` let go of, and the entry if `f` took it out
  }
  return Unit{};
}

template <typename Range, typename F>
Result<Ref, Error> list_to_python(Range&& values, F&& item_to_python) {
  ASSIGN_OR_RETURN(Ref list, Ref::new_ref(PyList_New(static_cast<Py_ssize_t>(std::size(values)))));
  Py_ssize_t i = 0;
  for (auto&& value : values) {
    ASSIGN_OR_RETURN(Ref item, item_to_python(value));
    PyList_SetItem(list.get(), i++, item.release());  // steals the item
  }
  return list;
}

template <typename... Refs>
Result<Ref, Error> tuple_of(Refs... items) {
  static_assert((std::is_same_v<Refs, Ref> && ...), "tuple_of takes Ref values");
  // PyTuple_Pack adds a reference to each item (one call, no per-item checks); the parameters
  // drop theirs on return.
  return Ref::new_ref(PyTuple_Pack(sizeof...(items), items.get()...));
}

}  // namespace vantle::py
