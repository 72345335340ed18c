// Python errors as values.
//
// Conversions and class functions return Result<T, Error>; the entry-point wrapper (entry.h)
// raises the Error when the function returns it to the interpreter. An Error is one of:
//   - an exception class and a message, made into an exception object only when raised:
//       return Err(Error::type_error("expected tuple of length 2, but got tuple of length 3"));
//       return Err(Error::pending(packet_not_found_error, "Packet not found: " + id));
//     `pending` takes a class accessor (a function returning the class, creating it on first
//     use), so a dropped error never touches the class;
//   - an exception the interpreter already raised, taken out of its error indicator:
//       ASSIGN_OR_RETURN(Ref item, Ref::new_ref(PySequence_GetItem(seq, i)));
//       if (PyObject_IsTrue(x) < 0) return Err(Error::fetch());
//
// ASSIGN_OR_RETURN(lhs, expr) and RETURN_IF_ERROR(expr) return the error of a failed Result
// from the enclosing function, whose own return type must be a Result or Status with Error.
// An Error is one pointer wide (its contents live on the heap, made only when something fails),
// so a Result<Ref, Error> stays small on the paths that succeed. A moved-from Error may only be
// destroyed or assigned to. All operations require the interpreter lock.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "vantle_py/binding/ref.h"

namespace vantle::py {

// Returns a class object, borrowed, that lives for the rest of the process (creating it on the
// first call). May end in the internal-fault stop when the class cannot be created.
using ClassAccessor = PyObject* (*)();

class Error {
 public:
  // An exception of class `type` (borrowed; e.g. PyExc_ValueError) with `message`.
  Error(Borrowed type, std::string message);
  Error(const Error& other);
  Error(Error&& other) noexcept = default;
  Error& operator=(const Error& other);
  Error& operator=(Error&& other) noexcept = default;
  ~Error();

  static Error type_error(std::string message) {
    return Error(PyExc_TypeError, std::move(message));
  }
  static Error value_error(std::string message) {
    return Error(PyExc_ValueError, std::move(message));
  }
  static Error runtime_error(std::string message) {
    return Error(PyExc_RuntimeError, std::move(message));
  }
  static Error import_error(std::string message) {
    return Error(PyExc_ImportError, std::move(message));
  }
  static Error recursion_error(std::string message) {
    return Error(PyExc_RecursionError, std::move(message));
  }
  // A pending error: `cls` is called only when the error is raised or its class is inspected.
  static Error pending(ClassAccessor cls, std::string message);
  // Takes the interpreter's current exception out of its error indicator (clearing it).
  // Requires: an exception is set; without one, the result is a SystemError saying so.
  static Error fetch();

  // Makes the exception object now, unless it is made already, so that raising the error later
  // allocates nothing. Returns the error that making it raised (memory); this error is then
  // unchanged.
  Status<Error> materialize();
  // Raises the error: sets it as the interpreter's current exception.
  void restore() &&;
  // Returns the exception object (made now if it is not made yet). Never null: if making it
  // fails, the failure's exception is returned instead.
  Ref to_exception() &&;

  // Whether the error's class is `type` or derives from it.
  bool matches(Borrowed type) const;
  // The message: str() of the exception.
  std::string message() const;
  // "{class name}: {message}", for diagnostics.
  std::string describe() const;

  // Returns this error with `cause` as its __cause__ (and __context__).
  Error caused_by(Error cause) &&;
  // If this is a TypeError, returns TypeError "argument '{name}': {message}" whose cause is
  // this error; any other error is returned unchanged. The argument parser uses this.
  Error for_argument(const char* name) &&;

 private:
  struct Data {
    ClassAccessor accessor = nullptr;
    Ref type;  // the class, unless `accessor` names it
    std::string message;
    Ref cause;  // an exception object, for a not yet made exception
    Ref value;  // the exception object, once made (a fetched error)
    Ref traceback;
  };

  Error();
  PyObject* class_object() const;  // borrowed

  std::unique_ptr<Data> d_;
};

inline Result<Ref, Error> Ref::new_ref(PyObject* result) {
  if (result == nullptr) return Err(Error::fetch());
  return Ref(result);
}

}  // namespace vantle::py
