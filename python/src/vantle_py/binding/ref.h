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
// The set-aside. A destructor is noexcept, and the last reference to an object may run Python
// code when it goes (a finalizer: of a str subclass that str() returned, of an exception, of the
// items of a list), which may end the thread with a forced unwind; leaving a noexcept frame, that
// would end the process. So a Ref never releases the last reference to an object in its
// destructor unless the object `frees_without_python_code` (an exact str or int): it sets the
// object aside instead.
//   - Whose: the thread's own. Each thread has its own set-aside, and only that thread releases
//     it, so a finalizer runs on the thread whose call dropped the object, as in CPython.
//   - Where released: at the end of each module call of the thread (the entry wrapper, entry.h,
//     once the call has let go of its holds; the end of a call made from Python code inside
//     another is as safe as that code), and earlier at the safe points: `release_set_aside_here()`
//     after each item that the sequence and dict readers took (convert.h) and after each id
//     object handed out (net/ids.cc), so that what waits stays small. Every finalizer of what a
//     call set aside has run, once, by the time the call returns or raises.
//   - No limit: the set-aside grows as needed (8 objects in place, then a heap block that is
//     freed once it is empty). Where the heap has no more room, the reference is kept and the
//     object leaks: an abort would be worse, and a release there would run its finalizer inside
//     the destructor.
//   - A thread that the interpreter ends keeps what it set aside: the thread-local state has no
//     destructor, which would run at the thread's end without the lock.
//   - Outside a module call (a tp_dealloc, static destruction) no call would release what was
//     set aside, so no Ref of the module may drop the last reference to an object that may run
//     Python code there. That is a requirement: a debug build counts the thread's calls and ends
//     the process with a notice when it is broken.
//   - The cost: a Ref that is not the last reference drops it as Py_DECREF does, inline; the last
//     goes through one call. A call's end tests one global count of every thread's objects
//     and reaches the thread-local state only when it is not zero.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Whether releasing the last reference to `object` runs no Python code: an exact str or int
// frees its memory and nothing else.
inline bool frees_without_python_code(PyObject* object) {
  return PyUnicode_CheckExact(object) || PyLong_CheckExact(object);
}

// What one thread set aside (above), and in a debug build its module calls under way. Trivially
// destructible and constant initialised: no thread-local destructor, no guard on access.
struct SetAside {
  static constexpr uint32_t kInPlace = 8;
  uint32_t calls = 0;           // counted in a debug build only
  bool exiting_thread = false;  // whether this thread ran the exit functions
  size_t count = 0;
  size_t capacity = kInPlace;
  PyObject** heap = nullptr;  // the objects once more than kInPlace: a block of `capacity`
  PyObject* in_place[kInPlace] = {};

  PyObject** objects() { return heap != nullptr ? heap : in_place; }
};
inline thread_local SetAside t_set_aside;
// The objects set aside by every thread: the one test of a call's end, without reaching the
// thread-local state. Used under the interpreter lock.
inline size_t g_set_aside_total = 0;

inline bool may_release() {
  return !g_interpreter_exiting.load(std::memory_order_relaxed) || t_set_aside.exiting_thread;
}

// The last reference, its count already 0 and nothing run since: releases the object where that
// runs no Python code, otherwise takes the reference back (count 1) and sets the object aside.
void release_last_reference(PyObject* object) noexcept;
// Any reference once the interpreter exits.
void release_while_exiting(PyObject* object) noexcept;

inline void release_reference(PyObject* object) {
  // The exit first: a thread that the interpreter is ending reads no object.
  if (g_interpreter_exiting.load(std::memory_order_relaxed)) return release_while_exiting(object);
  // Py_DECREF's own decrement and test (the limited API of 3.10 makes it inline): the set-aside
  // costs nothing more until the last reference goes.
  if (--object->ob_refcnt == 0) release_last_reference(object);
}

// Releases what this thread set aside, and what their finalizers set aside meanwhile; what other
// threads set aside stays theirs. Python code runs here. Requires: not called from a destructor
// or a noexcept function.
void release_set_aside();

}  // namespace internal

// A safe point: releases what this thread set aside so far. Python code runs here. Requires: not
// called from a destructor or a noexcept function, and Python code may run where it is called.
inline void release_set_aside_here() {
  if (internal::g_set_aside_total != 0) internal::release_set_aside();
}

namespace internal {
// The start and the end of a module call on this thread (entry.h). The end is a safe point. A
// debug build counts the calls, so that a Ref dropped outside any call is reported. Requires:
// not called from a destructor or a noexcept function.
inline void enter_call() {
#ifndef NDEBUG
  ++t_set_aside.calls;
#endif
}
inline void leave_call() {
  release_set_aside_here();
#ifndef NDEBUG
  --t_set_aside.calls;
#endif
}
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
