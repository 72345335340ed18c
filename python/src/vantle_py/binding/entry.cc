#include "vantle_py/binding/entry.h"

#include <cstdio>
#include <exception>
#include <new>

#include "base/fault.h"

namespace vantle::py {

PyObject* internal_fault_class() {
  static PyObject* cls = nullptr;  // one reference, kept for the process
  if (cls == nullptr) {
    cls = PyErr_NewException("vantle_sim.InternalFault", PyExc_BaseException, nullptr);
    if (cls == nullptr) Py_FatalError("vantle_sim: cannot create the internal-fault exception");
  }
  return cls;
}

// Only a fault comes here (a broken invariant, or a class the import could not make), which no
// input causes.
void raise_internal_fault(const std::string& message) {
  std::fprintf(stderr, "vantle_sim: internal fault: %s\n", message.c_str());
  std::fflush(stderr);
  PyObject* cls = internal_fault_class();
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;  // the decoding failure (MemoryError) is raised instead
  PyErr_SetObject(cls, text.get());
}

VANTLE_CATCHES_FORCED_UNWIND void raise_current_exception() {
  try {
    throw;
  } catch (ForcedUnwind&) {
    throw;
  } catch (const vantle::InternalFault& fault) {
    raise_internal_fault(fault.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {  // the engine throws no other: a defect if it comes
    raise_internal_fault(std::string("unexpected C++ exception: ") + e.what());
  } catch (...) {
    raise_internal_fault("unexpected C++ exception of unknown type");
  }
}

}  // namespace vantle::py
