// Object handles: `Ref` owns one reference, `Borrowed` is a non-owning view.
//
// Every reference the module owns lives in a Ref; a raw PyObject* that owns a reference never
// outlives the statement that produced it:
//
//   Ref s = Ref::steal(PyUnicode_FromString("x"));   // takes over a new reference (may be null)
//   Ref t = Ref::borrow(PyTuple_GetItem(args, 0));   // adds a reference to a borrowed one
//   ASSIGN_OR_RETURN(Ref n, Ref::new_ref(PyLong_FromLong(3)));  // null -> the raised Error
//   return s.release();                              // hands the reference to CPython
//
// A Borrowed is what functions take as a parameter: it converts implicitly from a Ref and from a
// PyObject*, never touches the reference count, and must not outlive the object it names.
// All operations require the interpreter lock, like every CPython call, with one exception: once
// the interpreter has begun to exit, a Ref destroyed on any thread but the exiting one leaves its
// reference. Such a thread may be a daemon thread that the interpreter ends by unwinding its stack
// (a forced unwind, entry.h) when it asks for the lock: the unwinding runs the destructors of the
// module's frames without the lock, and releasing an object there could free it alongside the
// exiting interpreter. What is left then is memory the exiting process gives back anyway.
//
// A destructor is noexcept, and the last reference to an object may run Python code when it goes
// (a finalizer: of a str subclass that str() returned, of an exception, of the items of a list),
// which may end the thread with a forced unwind; leaving a noexcept frame, that would end the
// process. So a Ref that goes with the last reference to an object other than an exact str or int
// sets it aside instead, and the entry wrapper (entry.h), which is no destructor, releases what
// was set aside when the module call ends.
#pragma once

#include <atomic>
#include <utility>

#include "base/result.h"
#include "vantle_py/binding/python.h"

namespace vantle::py {

using vantle::Err;
using vantle::Result;
using vantle::Status;
using vantle::Unit;

class Error;

namespace internal {
// Set by the interpreter's exit functions (binding/registration.h: watch_interpreter_exit), which
// run on the thread that goes on to finalize the interpreter, before any thread is ended.
inline std::atomic<bool> g_interpreter_exiting{false};
// Whether this thread ran the exit functions.
bool is_exiting_thread();

// The objects set aside, released by release_set_aside(); once it is full, objects are released
// at once. Used under the interpreter lock only.
inline constexpr size_t kSetAsideCapacity = 64;
inline PyObject* g_set_aside[kSetAsideCapacity];
inline size_t g_set_aside_count = 0;

inline bool may_release() {
  return !g_interpreter_exiting.load(std::memory_order_relaxed) || is_exiting_thread();
}

inline void release_reference(PyObject* object) {
  if (!may_release()) return;
  if (Py_REFCNT(object) == 1 && !PyUnicode_CheckExact(object) && !PyLong_CheckExact(object) &&
      g_set_aside_count < kSetAsideCapacity) {
    g_set_aside[g_set_aside_count++] = object;
    return;
  }
  Py_DECREF(object);
}

// Releases the objects set aside (and those that their finalizers set aside). Python code may run
// here. Requires: not called from a destructor or a noexcept function.
void release_set_aside();
}  // namespace internal

class Borrowed {
 public:
  Borrowed() = default;
  Borrowed(PyObject* object) : p_(object) {}  // NOLINT(google-explicit-constructor): by design
  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool is(Borrowed other) const { return p_ == other.p_; }
  bool is_none() const { return p_ == Py_None; }

 private:
  PyObject* p_ = nullptr;
};

class [[nodiscard]] Ref {
 public:
  Ref() = default;
  // Takes over `object`, a new reference (or null).
  static Ref steal(PyObject* object) { return Ref(object); }
  // Adds a reference to `object` (or holds null).
  static Ref borrow(Borrowed object) {
    Py_XINCREF(object.get());
    return Ref(object.get());
  }

  Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) internal::release_reference(p_);
  }

  PyObject* get() const { return p_; }
  // NOLINTNEXTLINE(google-explicit-constructor): by design
  operator Borrowed() const { return Borrowed(p_); }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller (usually CPython); the Ref is null afterwards.
  [[nodiscard]] PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  void swap(Ref& other) noexcept { std::swap(p_, other.p_); }

  // Wraps the result of a C API call that returns a new reference, or null with an exception
  // set: the Ref, or the raised exception taken as an Error (declared with Error in error.h,
  // which every user of it includes).
  static Result<Ref, Error> new_ref(PyObject* result);

 private:
  explicit Ref(PyObject* object) : p_(object) {}
  PyObject* p_ = nullptr;
};

// The two singletons as new references.
inline Ref none() { return Ref::borrow(Py_None); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

}  // namespace vantle::py
