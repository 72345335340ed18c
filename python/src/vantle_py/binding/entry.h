// The one wrapper for every call from the interpreter into the module.
//
// Methods, slots, getters and the module's init function run their body inside `entry`:
//
//   static PyObject* trampoline(PyObject* self, PyObject*) {
//     return entry([&]() -> Result<Ref, Error> { return str_to_python("x"); });
//   }
//
// On success the body's Ref is handed to the interpreter; an Error is raised; a C++ exception
// never crosses into the interpreter:
//   - vantle::InternalFault: a notice with its message goes to standard error and the
//     internal-fault exception is raised (class "vantle_sim.InternalFault", derived directly
//     from BaseException, not a module attribute, its one argument the message);
//   - std::bad_alloc: MemoryError;
//   - any other exception: the internal-fault exception with a description of it;
//   - a forced unwind (ForcedUnwind below) passes on untouched: it is how the interpreter ends a
//     thread that asks for the interpreter lock while the process exits, and that thread must go
//     on unwinding to its end. So every `catch (...)` of the module rethrows it first, and
//     neither wrapper is noexcept (a forced unwind leaving a noexcept function would terminate).
// The class builder (class.h) wraps every function it installs, so class code rarely calls
// `entry` itself.
#pragma once

#include <string>
#include <utility>

// (after a standard header, which defines __GLIBCXX__ for libstdc++)
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "vantle_py/binding/error.h"

namespace vantle::py {

// What the C library throws through a thread's stack to end the thread (pthread_exit, which the
// interpreter calls on a thread that wants the interpreter lock after the process began to
// exit). Catch it only to rethrow it:  } catch (ForcedUnwind&) { throw; } catch (...) { ... }
#if defined(__GLIBCXX__)
using ForcedUnwind = abi::__forced_unwind;
#else
struct ForcedUnwind {};  // never thrown: the C library ends threads otherwise
#endif
// A forced unwind carries no C++ object, so the reference that a catch clause binds to it is
// null, which UndefinedBehaviorSanitizer reports: a function with such a clause is marked so.
#define VANTLE_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))

// The internal-fault exception class (borrowed, created on first use). Ends the process if the
// class cannot be created, since the fault could not be reported otherwise.
PyObject* internal_fault_class();

// Writes the notice for `message` to standard error and raises the internal-fault exception.
// Not noexcept: making the class and the exception allocates objects, which may run finalizers.
void raise_internal_fault(const std::string& message);

// Raises the Python exception for the C++ exception being handled. Requires: called inside a
// catch block. A forced unwind is rethrown.
VANTLE_CATCHES_FORCED_UNWIND void raise_current_exception();

// Runs `body`, which returns Result<Ref, Error>; returns a new reference, or null with the
// exception set.
// The objects that this thread's frames set aside as they went (ref.h) are released last, once
// the call has let go of its holds.
template <typename F>
VANTLE_CATCHES_FORCED_UNWIND PyObject* entry(F&& body) {
  PyObject* object = nullptr;
  internal::enter_call();
  try {
    Result<Ref, Error> result = std::forward<F>(body)();
    if (result.ok()) {
      object = (*std::move(result)).release();
      if (object == nullptr && !PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "a native function returned no object");
      }
    } else {
      std::move(result).error().restore();
    }
  } catch (ForcedUnwind&) {
    throw;
  } catch (...) {
    raise_current_exception();
  }
  internal::leave_call();
  return object;
}

// Runs `body`, which returns Result<T, Error>; returns its value, or `failure` with the
// exception set (for slots such as tp_hash that signal errors by a value).
template <typename T, typename F>
VANTLE_CATCHES_FORCED_UNWIND T entry_value(T failure, F&& body) {
  T value = failure;
  internal::enter_call();
  try {
    Result<T, Error> result = std::forward<F>(body)();
    if (result.ok()) {
      value = *std::move(result);
    } else {
      std::move(result).error().restore();  // not today: its one user, tp_hash, cannot fail
    }
  } catch (ForcedUnwind&) {
    throw;
  } catch (...) {
    raise_current_exception();
  }
  internal::leave_call();
  return value;
}

}  // namespace vantle::py
