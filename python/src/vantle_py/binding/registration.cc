/*
 * Adds named objects to a Python module and arms the watch on the interpreter's exit.
 * `watch_interpreter_exit` wraps the file-local `interpreter_exiting` in a builtin function and
 * passes it to `atexit.register`. When the exit functions run, that function marks its thread as
 * the exiting one, sets the global flag that Ref's release path reads, and calls
 * `release_kept_memory`. `add_to_module` finds or creates the module's `__all__`, appends the
 * name, then binds the attribute.
 */
#include "vantle_py/binding/registration.h"

#include "base/fault.h"

namespace vantle::py {
namespace {

PyObject* interpreter_exiting(PyObject*, PyObject*) {
  // This thread goes on to finalize the interpreter, so `may_release` keeps answering true for it
  // after the global flag is set.
  internal::t_set_aside.exiting_thread = true;
  internal::g_interpreter_exiting.store(true, std::memory_order_relaxed);
  internal::release_kept_memory();
  return Ref::borrow(Py_None).release();
}

PyMethodDef g_exit_def = {"_interpreter_exiting", &interpreter_exiting, METH_NOARGS, nullptr};

}  // namespace

Status<Error> watch_interpreter_exit() {
  ASSIGN_OR_RETURN(Ref function, Ref::new_ref(PyCFunction_New(&g_exit_def, nullptr)));
  ASSIGN_OR_RETURN(Ref atexit, Ref::new_ref(PyImport_ImportModule("atexit")));
  ASSIGN_OR_RETURN(Ref registered, Ref::new_ref(PyObject_CallMethod(atexit.get(), "register", "O",
                                                                    function.get())));
  return Unit{};
}

Status<Error> add_to_module(Borrowed module, const char* name, Borrowed object) {
  Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
  // A missing `__all__` shows up as AttributeError and is replaced by a new empty list. Any other
  // lookup error is returned as it is.
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Err(Error::fetch());
    PyErr_Clear();
    ASSIGN_OR_RETURN(all, Ref::new_ref(PyList_New(0)));
    if (PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) {
      return Err(Error::fetch());
    }
  }
  if (!PyList_Check(all.get())) return Err(Error::type_error("__all__ must be a list"));
  ASSIGN_OR_RETURN(Ref name_object, str_to_python(name));
  if (PyList_Append(all.get(), name_object.get()) < 0) {
    PyErr_Clear();
    vantle::fault("could not append __name__ to __all__");
  }
  if (PyObject_SetAttrString(module.get(), name, object.get()) < 0) return Err(Error::fetch());
  return Unit{};
}

}  // namespace vantle::py
