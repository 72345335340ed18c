/*
 * Keeps a Python error either as a class and message, made into an exception object only when
 * raised, or as an exception fetched from the interpreter's error indicator, all behind one heap
 * pointer. `fetch` takes the indicator and normalizes it; `restore` puts an error back, building
 * the object from class and message and chaining any stored cause. `materialize` and
 * `to_exception` get the object early by raising a copy with `restore` and taking it back with
 * `fetch`. `caused_by` and `for_argument` wrap one error in another.
 */
#include "vantle_py/binding/error.h"

// PyErr_Fetch, PyErr_Restore and PyErr_NormalizeException are the 3.10 limited API's way to take
// and reinstate an exception; later headers mark them deprecated in favour of calls that 3.10
// lacks.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vantle::py {
namespace {

// str(obj) as UTF-8; a failure is swallowed and a fixed text returned.
std::string str_or_placeholder(PyObject* obj) {
  // Either step may fail, for example a `__str__` that raises or a string with lone surrogates;
  // the exception is cleared below so that building a diagnostic never leaves one set.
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

Error::Error() : d_(std::make_unique<Data>()) {}

Error::Error(Borrowed type, std::string message) : Error() {
  d_->type = Ref::borrow(type);
  d_->message = std::move(message);
}

// A moved-from source has a null `d_`, and its copy stays null rather than dereferencing it.
Error::Error(const Error& other)
    : d_(other.d_ != nullptr ? std::make_unique<Data>(*other.d_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) d_ = other.d_ != nullptr ? std::make_unique<Data>(*other.d_) : nullptr;
  return *this;
}

Error::~Error() = default;

Error Error::pending(ClassAccessor cls, std::string message) {
  Error e;
  e.d_->accessor = cls;
  e.d_->message = std::move(message);
  return e;
}

Error Error::fetch() {
  Error e;  // made first: when this fails (std::bad_alloc), the exception stays set
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // With no exception set the type is null; any stray value and traceback are dropped.
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return Error(PyExc_SystemError, "error return without exception set");
  }
  // Normalizing makes `value` an instance of `type`, which the `Py_TYPE` check in `materialize`
  // relies on.
  PyErr_NormalizeException(&type, &value, &traceback);
  Data& d = *e.d_;
  d.type = Ref::steal(type);
  d.value = Ref::steal(value);
  d.traceback = Ref::steal(traceback);
  // The traceback is put on the object as well, since `to_exception` hands out only `value`.
  if (d.value && d.traceback) PyException_SetTraceback(d.value.get(), d.traceback.get());
  return e;
}

PyObject* Error::class_object() const {
  if (d_->type) return d_->type.get();
  return d_->accessor();
}

Status<Error> Error::materialize() {
  if (d_->value) return Unit{};
  // The copy is raised and fetched back, so this error stays unchanged if making the object fails.
  Error made = Error(*this);
  std::move(made).restore();
  made = Error::fetch();
  // Making it failed when the fetched exception is of another class (MemoryError).
  if (!made.d_->value ||
      reinterpret_cast<PyObject*>(Py_TYPE(made.d_->value.get())) != class_object()) {
    return Err(std::move(made));
  }
  *this = std::move(made);
  return Unit{};
}

void Error::restore() && {
  Data& d = *d_;
  if (d.value) {
    PyErr_Restore(d.type.release(), d.value.release(), d.traceback.release());
    return;
  }
  // For a pending error this calls the accessor, which may create the class on first use.
  PyObject* cls = class_object();
  Ref message = Ref::steal(
      PyUnicode_FromStringAndSize(d.message.data(), static_cast<Py_ssize_t>(d.message.size())));
  if (!message) return;  // the decoding error is raised instead
  if (!d.cause) {
    PyErr_SetObject(cls, message.get());
    return;
  }
  // With a cause, the object is built here so that its cause and context can be set before
  // raising; each setter takes a reference, hence the extra borrow for the context.
  Ref exception = Ref::steal(PyObject_CallFunctionObjArgs(cls, message.get(), nullptr));
  if (!exception) return;
  PyException_SetContext(exception.get(), Ref::borrow(d.cause).release());
  PyException_SetCause(exception.get(), d.cause.release());
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
}

Ref Error::to_exception() && {
  if (d_->value) return std::move(d_->value);
  std::move(*this).restore();
  // If making the object failed, `fetch` returns that failure, such as a MemoryError, so the
  // result is never null.
  return std::move(Error::fetch().d_->value);
}

bool Error::matches(Borrowed type) const {
  return PyErr_GivenExceptionMatches(class_object(), type.get()) != 0;
}

std::string Error::message() const {
  if (d_->value) return str_or_placeholder(d_->value.get());
  return d_->message;
}

std::string Error::describe() const { return class_name(class_object()) + ": " + message(); }

Error Error::caused_by(Error cause) && {
  if (d_->value) {
    Ref cause_object = std::move(cause).to_exception();
    PyException_SetContext(d_->value.get(), Ref::borrow(cause_object).release());
    PyException_SetCause(d_->value.get(), cause_object.release());
    return std::move(*this);
  }
  d_->cause = std::move(cause).to_exception();
  return std::move(*this);
}

Error Error::for_argument(const char* name) && {
  // For example, name "x" with message "expected int" gives TypeError "argument 'x': expected
  // int", with the original error as its cause.
  if (!matches(PyExc_TypeError)) return std::move(*this);
  std::string text = "argument '";
  text += name;
  text += "': ";
  text += message();
  return Error::type_error(std::move(text)).caused_by(std::move(*this));
}

}  // namespace vantle::py
