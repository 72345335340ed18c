// The module entry point: PyInit_vantle_sim creates the module `vantle_sim` once per process,
// registers, in order, the exception classes, the graph classes and the simulation classes, and
// watches for the interpreter's exit (binding/registration.h).
#include "vantle_py/binding/entry.h"
#include "vantle_py/binding/error.h"
#include "vantle_py/binding/registration.h"
#include "vantle_py/errors/exceptions.h"
#include "vantle_py/graph/register.h"
#include "vantle_py/net/register.h"

namespace vantle::py {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "vantle_sim",
    "Python bindings for vantle-sim, a flow-based development runtime simulation engine.",
    0,        // no per-module state
    nullptr,  // no module-level functions
    nullptr,  // single-phase initialisation
    nullptr,
    nullptr,
    nullptr,
};

// The module after its first successful initialisation (one reference, never released).
PyObject* g_module = nullptr;

Status<Error> init_module(Borrowed module) {
  RETURN_IF_ERROR(register_exceptions(module));
  RETURN_IF_ERROR(register_graph_classes(module));
  RETURN_IF_ERROR(register_net_classes(module));
  RETURN_IF_ERROR(watch_interpreter_exit());
  return Unit{};
}

Result<Ref, Error> create_module() {
  if (g_module != nullptr) {
    return Err(
        Error::import_error("vantle_sim may only be initialized once per interpreter process"));
  }
  ASSIGN_OR_RETURN(Ref module, Ref::new_ref(PyModule_Create2(&g_module_def, PYTHON_ABI_VERSION)));
  RETURN_IF_ERROR(init_module(module));  // on failure the new module is released
  if (g_module == nullptr) g_module = Ref::borrow(module).release();
  return Ref::borrow(g_module);
}

}  // namespace
}  // namespace vantle::py

PyMODINIT_FUNC PyInit_vantle_sim(void) {
  return vantle::py::entry([] { return vantle::py::create_module(); });
}
