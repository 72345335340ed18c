// The one wrapper for every call from the interpreter into the module.
//
// Methods, slots, getters and the module's init function run their body inside `entry`:
//
//   static PyObject* trampoline(PyObject* self, PyObject*) {
//     return entry([&]() -> Result<Ref, Error> { return make_str("x"); });
//   }
//
// On success the body's Ref is handed to the interpreter; an Error is raised; a C++ exception
// never crosses into the interpreter:
//   - vantle::InternalFault: a notice with its message goes to standard error and the
//     internal-fault exception is raised (class "vantle_sim.InternalFault", derived directly
//     from BaseException, not a module attribute, its one argument the message);
//   - std::bad_alloc: MemoryError;
//   - any other exception: the internal-fault exception with a description of it.
// The class builder (class.h) wraps every function it installs, so class code rarely calls
// `entry` itself.
#pragma once

#include <string>
#include <utility>

#include "binding/error.h"

namespace vantle::py {

// The internal-fault exception class (borrowed, created on first use). Ends the process if the
// class cannot be created, since the fault could not be reported otherwise.
PyObject* internal_fault_class();

// Writes the notice for `message` to standard error and raises the internal-fault exception.
void raise_internal_fault(const std::string& message) noexcept;

// Raises the Python exception for the C++ exception being handled. Requires: called inside a
// catch block.
void raise_current_exception() noexcept;

// Runs `body`, which returns Result<Ref, Error>; returns a new reference, or null with the
// exception set.
template <typename F>
PyObject* entry(F&& body) noexcept {
  try {
    Result<Ref, Error> result = std::forward<F>(body)();
    if (result.ok()) {
      PyObject* object = std::move(result).value().release();
      if (object == nullptr && !PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "a native function returned no object");
      }
      return object;
    }
    std::move(result).error().restore();
  } catch (...) {
    raise_current_exception();
  }
  return nullptr;
}

// Runs `body`, which returns Result<T, Error>; returns its value, or `failure` with the
// exception set (for slots such as tp_hash that signal errors by a value).
template <typename T, typename F>
T entry_value(T failure, F&& body) noexcept {
  try {
    Result<T, Error> result = std::forward<F>(body)();
    if (result.ok()) return std::move(result).value();
    std::move(result).error().restore();
  } catch (...) {
    raise_current_exception();
  }
  return failure;
}

}  // namespace vantle::py
