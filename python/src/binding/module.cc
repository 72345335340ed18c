/*
 * add_to_module sets `object` as the module attribute `name` and appends `name` to the module's
 * __all__ list, first creating an empty __all__ when the module has none.
 */
#include "binding/module.h"

#include "base/fault.h"

namespace vantle::py {

Status<Error> add_to_module(Borrowed module, const char* name, Borrowed object) {
  Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
  if (!all) {
    // Only a missing __all__ is recovered from; any other lookup error is returned.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Err(Error::fetch());
    PyErr_Clear();
    ASSIGN_OR_RETURN(all, Ref::new_ref(PyList_New(0)));
    if (PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) {
      return Err(Error::fetch());
    }
  }
  if (!PyList_Check(all.get())) return Err(Error::type_error("__all__ must be a list"));
  ASSIGN_OR_RETURN(Ref name_object, make_str(name));
  if (PyList_Append(all.get(), name_object.get()) < 0) {
    PyErr_Clear();
    vantle::fault("could not append __name__ to __all__");
  }
  if (PyObject_SetAttrString(module.get(), name, object.get()) < 0) return Err(Error::fetch());
  return Unit{};
}

}  // namespace vantle::py
