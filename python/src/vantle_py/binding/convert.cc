/*
 * Implements the non-template conversions declared in convert.h: error text built from an object's
 * class name, readers of str and unsigned integers, kind checks, the size probe behind
 * for_each_in_sequence, and builders of new str, int, bool and tuple objects. A failing
 * interpreter call becomes Err carrying the pending Python exception through Error::fetch, while a
 * wrong kind becomes a TypeError from conversion_error.
 */
#include "vantle_py/binding/convert.h"

#include <climits>

namespace vantle::py {

std::string type_name(Borrowed obj) {
  Ref name = Ref::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())), "__name__"));
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(name.get(), &size);
    // The explicit size keeps embedded NUL characters in the copy.
    if (data != nullptr) return std::string(data, static_cast<size_t>(size));
  }
  // Clears whatever the attribute lookup or the encoding raised, so that building an error message
  // never leaves an exception pending; the name then falls back to "?".
  PyErr_Clear();
  return "?";
}

Error conversion_error(Borrowed obj, std::string_view expected) {
  std::string text = "'";
  text += type_name(obj);
  text += "' object cannot be converted to '";
  text += expected;
  text += "'";
  return Error::type_error(std::move(text));
}

Result<std::string, Error> str_from_python(Borrowed obj) {
  if (!PyUnicode_Check(obj.get())) return Err(conversion_error(obj, kTextKind));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj.get(), &size);
  if (data == nullptr) return Err(Error::fetch());
  return std::string(data, static_cast<size_t>(size));
}

Result<uint64_t, Error> u64_from_python(Borrowed obj) {
  // PyNumber_Index returns an int as is or calls __index__; a null result from it carries the
  // interpreter's TypeError.
  ASSIGN_OR_RETURN(Ref index, Ref::new_ref(PyNumber_Index(obj.get())));
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is also a valid result (2**64 - 1), so only a pending exception marks failure;
  // negative values raise OverflowError here.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return Err(Error::fetch());
  }
  return static_cast<uint64_t>(value);
}

Status<Error> check_list(Borrowed obj) {
  if (!PyList_Check(obj.get())) return Err(conversion_error(obj, kListKind));
  return Unit{};
}

Status<Error> check_tuple(Borrowed obj) {
  if (!PyTuple_Check(obj.get())) return Err(conversion_error(obj, kTupleKind));
  return Unit{};
}

Status<Error> check_dict(Borrowed obj) {
  if (!PyDict_Check(obj.get())) return Err(conversion_error(obj, kDictKind));
  return Unit{};
}

Status<Error> check_tuple_of(Borrowed obj, size_t size) {
  RETURN_IF_ERROR(check_tuple(obj));
  const auto got = static_cast<size_t>(PyTuple_Size(obj.get()));
  if (got != size) {
    return Err(Error::type_error("expected tuple of length " + std::to_string(size) +
                                 ", but got tuple of length " + std::to_string(got)));
  }
  return Unit{};
}

namespace internal {

Result<Py_ssize_t, Error> sequence_size(Borrowed seq) {
  PyObject* s = seq.get();
  // A str passes PySequence_Check and would be walked as characters, so it is refused before that
  // test.
  if (PyUnicode_Check(s)) return Err(Error::type_error(kTextForSequenceMessage));
  if (PyList_Check(s)) return PyList_Size(s);
  if (PyTuple_Check(s)) return PyTuple_Size(s);
  if (!PySequence_Check(s)) return Err(conversion_error(seq, kSequenceKind));
  Py_ssize_t n = PySequence_Size(s);
  // A negative size means __len__ raised.
  if (n < 0) return Err(Error::fetch());
  return n;
}

}  // namespace internal

Result<Ref, Error> str_to_python(std::string_view utf8) {
  return Ref::new_ref(
      PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

Result<Ref, Error> int_to_python(uint64_t value) {
  return Ref::new_ref(PyLong_FromUnsignedLongLong(value));
}

Result<Ref, Error> int_to_python(int64_t value) { return Ref::new_ref(PyLong_FromLongLong(value)); }

Result<Ref, Error> int_to_python(int value) { return Ref::new_ref(PyLong_FromLong(value)); }

// True and False are shared objects, so this only adds a reference and cannot fail.
Ref bool_to_python(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Result<Ref, Error> make_tuple(std::initializer_list<Borrowed> items) {
  ASSIGN_OR_RETURN(Ref tuple, Ref::new_ref(PyTuple_New(static_cast<Py_ssize_t>(items.size()))));
  Py_ssize_t i = 0;
  // PyTuple_SetItem steals a reference, so each item gets a new one first and the caller's
  // references stay untouched; make_tuple({a, b}) leaves each count one higher.
  for (Borrowed item : items) PyTuple_SetItem(tuple.get(), i++, Ref::borrow(item).release());
  return tuple;
}

}  // namespace vantle::py
