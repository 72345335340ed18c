// Registration: adding names to the module, and the watch on the interpreter's exit.
//
//   RETURN_IF_ERROR(add_to_module(module, "VantleError", exception_class));
//   RETURN_IF_ERROR(add_class<PortRefClass>(module));
//
// Each addition appends the name to the module's __all__ (created as an empty list when
// missing; TypeError when it is not a list; the internal-fault stop "could not append __name__
// to __all__" when appending fails), then sets the module attribute.
#pragma once

#include "vantle_py/binding/class.h"
#include "vantle_py/binding/error.h"

namespace vantle::py {

Status<Error> add_to_module(Borrowed module, const char* name, Borrowed object);

// Registers an atexit function that marks the start of the interpreter's exit for Ref (ref.h):
// the exit functions run on the thread that then finalizes the interpreter, before the
// interpreter begins to end daemon threads.
Status<Error> watch_interpreter_exit();

// Creates the type object of C if needed (errors: RuntimeError "An error occurred while
// initializing class {}" with its cause) and adds it under C::kName.
template <typename C>
Status<Error> add_class(Borrowed module) {
  ASSIGN_OR_RETURN(PyTypeObject * type, create_type_object<C>());
  return add_to_module(module, C::kName, reinterpret_cast<PyObject*>(type));
}

}  // namespace vantle::py
