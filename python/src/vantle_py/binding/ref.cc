#include "vantle_py/binding/ref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantle::py::internal {
namespace {

// Doubles the room of the set-aside. Returns false, changing nothing, when the heap has no room.
bool grow(SetAside& s) noexcept {
  if (s.capacity > SIZE_MAX / 2 / sizeof(PyObject*)) return false;
  const size_t capacity = s.capacity * 2;
  void* block = s.heap != nullptr ? std::realloc(s.heap, capacity * sizeof(PyObject*))
                                  : std::malloc(capacity * sizeof(PyObject*));
  if (block == nullptr) return false;
  if (s.heap == nullptr) std::memcpy(block, s.in_place, sizeof s.in_place);
  s.heap = static_cast<PyObject**>(block);
  s.capacity = capacity;
  return true;
}

#ifndef NDEBUG
// A Ref dropped outside any module call with the last reference to an object whose release may
// run Python code: no call would release it once set aside, and releasing it here would run that
// code inside a destructor. No Ref of the module is dropped so: a debug build reports it.
void outside_a_call() noexcept {
  std::fputs(
      "vantle_sim: an object was let go of outside a module call, where its release may run "
      "Python code inside a destructor\n",
      stderr);
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace

void release_last_reference(PyObject* object) noexcept {
  Py_SET_REFCNT(object, 1);
  if (frees_without_python_code(object)) {
    Py_DECREF(object);
    return;
  }
  SetAside& s = t_set_aside;
#ifndef NDEBUG
  if (s.calls == 0) outside_a_call();
#endif
  // Without room the reference is kept: the object leaks, which is better than an abort, and a
  // release here could run its finalizer inside this destructor.
  if (s.count == s.capacity && !grow(s)) return;
  s.objects()[s.count++] = object;
  ++g_set_aside_total;
}

void release_while_exiting(PyObject* object) noexcept {
  if (!t_set_aside.exiting_thread) return;  // the thread may be ended without the lock
  if (--object->ob_refcnt == 0) release_last_reference(object);
}

void release_set_aside() {
  SetAside& s = t_set_aside;
  // A finalizer that runs here may set more aside: they are released by this loop too.
  while (s.count > 0) {
    PyObject* object = s.objects()[--s.count];
    --g_set_aside_total;
    if (may_release()) Py_DECREF(object);
  }
  if (s.heap != nullptr) {
    std::free(s.heap);
    s.heap = nullptr;
    s.capacity = SetAside::kInPlace;
  }
}

}  // namespace vantle::py::internal
