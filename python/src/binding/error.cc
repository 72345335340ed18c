/*
 * Error holds a Python exception in one of two forms: a fetched triple (class, normalized
 * instance, traceback), or a class with a UTF-8 message, where the class is a borrowed type or a
 * ClassAccessor that is called only when needed. restore() raises it, to_exception() yields the
 * instance by raising and fetching it back, and caused_by() chains a cause onto either form. The
 * helpers that read names and messages clear any error they meet, so describing an Error never
 * leaves one pending.
 */
#include "binding/error.h"

// PyErr_Fetch, PyErr_Restore and PyErr_NormalizeException are the 3.10 limited API's way to take
// and reinstate an exception; later headers mark them deprecated in favour of calls that 3.10
// lacks.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vantle::py {
namespace {

// str(obj) as UTF-8; a failure is swallowed and a fixed text returned.
std::string str_or_placeholder(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(obj));
  if (s) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(s.get(), &size);
    if (data != nullptr) return std::string(data, static_cast<size_t>(size));
  }
  PyErr_Clear();
  return "<str() failed>";
}

std::string class_name(PyObject* cls) {
  Ref name = Ref::steal(PyObject_GetAttrString(cls, "__name__"));
  if (!name) {
    PyErr_Clear();
    return "<unknown>";
  }
  return str_or_placeholder(name.get());
}

}  // namespace

Error::Error(Borrowed type, std::string message)
    : type_(Ref::borrow(type)), message_(std::move(message)) {}

Error Error::pending(ClassAccessor cls, std::string message) {
  Error e;
  e.accessor_ = cls;
  e.message_ = std::move(message);
  return e;
}

// PyErr_Fetch clears the error indicator, so the returned Error owns the exception; when nothing
// is pending, the result is a SystemError instead.
Error Error::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return Error(PyExc_SystemError, "error return without exception set");
  }
  // Normalizing turns value into an instance, and the traceback is attached to that instance so it
  // stays with it when only value_ is used later.
  PyErr_NormalizeException(&type, &value, &traceback);
  Error e;
  e.type_ = Ref::steal(type);
  e.value_ = Ref::steal(value);
  e.traceback_ = Ref::steal(traceback);
  if (e.value_ && e.traceback_) PyException_SetTraceback(e.value_.get(), e.traceback_.get());
  return e;
}

PyObject* Error::class_object() const {
  if (type_) return type_.get();
  return accessor_();
}

void Error::restore() && {
  if (value_) {
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
    return;
  }
  PyObject* cls = class_object();
  Ref message = Ref::steal(
      PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
  if (!message) return;  // the decoding error is raised instead
  if (!cause_) {
    PyErr_SetObject(cls, message.get());
    return;
  }
  // A cause can only be set on an instance, so one is built here; SetContext and SetCause each
  // steal a reference, hence the extra one taken from cause_.
  Ref exception = Ref::steal(PyObject_CallFunctionObjArgs(cls, message.get(), nullptr));
  if (!exception) return;
  PyException_SetContext(exception.get(), Ref::borrow(cause_).release());
  PyException_SetCause(exception.get(), cause_.release());
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
}

// The message form is raised and then fetched back, which yields a normalized instance; if
// restore() itself fails, the fetch returns that failure's exception instead.
Ref Error::to_exception() && {
  if (value_) return std::move(value_);
  std::move(*this).restore();
  return std::move(Error::fetch().value_);
}

bool Error::matches(Borrowed type) const {
  return PyErr_GivenExceptionMatches(class_object(), type.get()) != 0;
}

std::string Error::message() const {
  if (value_) return str_or_placeholder(value_.get());
  return message_;
}

std::string Error::describe() const { return class_name(class_object()) + ": " + message(); }

Error Error::caused_by(Error cause) && {
  if (value_) {
    Ref cause_object = std::move(cause).to_exception();
    PyException_SetContext(value_.get(), Ref::borrow(cause_object).release());
    PyException_SetCause(value_.get(), cause_object.release());
    return std::move(*this);
  }
  cause_ = std::move(cause).to_exception();
  return std::move(*this);
}

// Only TypeErrors are rewritten: for name "n" and message "bad" the result is TypeError "argument
// 'n': bad", with the original as its cause.
Error Error::for_argument(const char* name) && {
  if (!matches(PyExc_TypeError)) return std::move(*this);
  std::string text = "argument '";
  text += name;
  text += "': ";
  text += message();
  return Error::type_error(std::move(text)).caused_by(std::move(*this));
}

}  // namespace vantle::py
