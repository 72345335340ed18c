/*
 * These are the out-of-line parts of the class builder. create_type makes the heap type from a
 * finished ClassStorage and fills the class's TypeSlots cell. When creation fails at import,
 * type_creation_failed prints the error and stops. no_constructor is the tp_new of classes without
 * a constructor. KeptMemory stores freed object memory per class until the interpreter exits, and
 * compare_enumeration gives the == and != results of simple enumerations. A KeptMemory joins one
 * global list the first time it keeps a block, which is how release_kept_memory finds every one.
 */
#include "vantle_py/binding/class.h"

namespace vantle::py::internal {

Result<PyTypeObject*, Error> create_type(const char* name, ClassStorage& storage, Borrowed base,
                                         TypeSlots* cell) {
  auto failure = [name](Error cause) {
    return Error::runtime_error(std::string("An error occurred while initializing class ") + name)
        .caused_by(std::move(cause));
  };
  Ref bases;
  // The bases tuple is built only when there is a base. With a null tuple,
  // PyType_FromSpecWithBases derives from object.
  if (base) {
    Result<Ref, Error> made = make_tuple({base});
    if (!made.ok()) return Err(failure(std::move(made).error()));
    bases = *std::move(made);
  }
  Ref type = Ref::steal(PyType_FromSpecWithBases(&storage.spec, bases.get()));
  if (!type) return Err(failure(Error::fetch()));
  // Class attributes may be objects of the class itself: the cell holds the type meanwhile.
  PyTypeObject* type_object = reinterpret_cast<PyTypeObject*>(type.get());
  // The alloc and free functions are read once here so allocate() and dealloc can compare against
  // them cheaply. plain allows the PyObject_Malloc plus PyObject_Init path, and the keeping of
  // dead objects' memory.
  cell->alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type_object, Py_tp_alloc));
  cell->free = reinterpret_cast<freefunc>(PyType_GetSlot(type_object, Py_tp_free));
  cell->plain = cell->alloc == &PyType_GenericAlloc && cell->free == &PyObject_Free &&
                (PyType_GetFlags(type_object) & Py_TPFLAGS_HAVE_GC) == 0;
  // The type is stored before class attributes are made, because make() may build objects of this
  // very class through type_object<C>(). Without it, that would start creating the type again.
  cell->type = type_object;
  for (const auto& [attribute, make] : storage.class_attributes) {
    Result<Ref, Error> value = make();
    // On failure the cell is cleared, so is_instance and type_object no longer see the partly
    // initialized type.
    if (!value.ok()) {
      *cell = TypeSlots();
      return Err(
          failure(Error::runtime_error(std::string("An error occurred while initializing `") +
                                       name + "." + attribute + "`")
                      .caused_by(std::move(value).error())));
    }
    if (PyObject_SetAttrString(type.get(), attribute, value->get()) < 0) {
      *cell = TypeSlots();
      return Err(
          failure(Error::runtime_error(std::string("An error occurred while initializing `") +
                                       name + ".__dict__`")
                      .caused_by(Error::fetch())));
    }
  }
  // release() hands this reference to the cell, which keeps the type for the rest of the process.
  cell->type = reinterpret_cast<PyTypeObject*>(type.release());  // the cell keeps this reference
  return cell->type;
}

// Only a failure while the module is imported (out of memory) comes here, as in create_type.
void type_creation_failed(const char* name, Error error) {
  // restore() makes the error the current exception so PyErr_Print can show it before the fault
  // stops the process.
  std::move(error).restore();
  PyErr_Print();
  vantle::fault(std::string("failed to create type object for ") + name);
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
  if (!name) return nullptr;
  // %U formats the type's __name__ string. The function returns null with the TypeError set.
  PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
  return nullptr;
}

namespace {
KeptMemory* g_kept_list = nullptr;  // every KeptMemory that has kept a block
bool g_keeping = true;              // false once the interpreter is exiting
}  // namespace

void KeptMemory::keep(void* block) noexcept {
  // When the store is full, or once release_kept_memory has run, the block goes straight back to
  // PyObject_Free.
  if (!g_keeping || size_ == capacity_) {
    PyObject_Free(block);
    return;
  }
  // Each KeptMemory joins the global list once, on its first kept block, and is never removed;
  // each one lives in a static TypeCell.
  if (!listed_) {
    listed_ = true;
    next_ = g_kept_list;
    g_kept_list = this;
  }
  blocks_[size_++] = block;
}

void release_kept_memory() noexcept {
  // Clearing g_keeping first means keep() frees every later block at once, and every emptied store
  // makes take() return null.
  g_keeping = false;
  for (KeptMemory* kept = g_kept_list; kept != nullptr; kept = kept->next_) {
    while (kept->size_ > 0) PyObject_Free(kept->blocks_[--kept->size_]);
  }
}

// The results are: Py_EQ and equal gives True; Py_EQ and unequal gives False; Py_NE and equal
// gives False; Py_NE and unequal gives True.
PyObject* compare_result(bool equal, int op) { return (op == Py_EQ) == equal ? Py_True : Py_False; }

PyObject* compare_enumeration(bool same_class, int64_t self_ordinal, int64_t other_ordinal,
                              PyObject* other, int op) {
  // Ordering operators give NotImplemented, and the interpreter then raises its own TypeError.
  if (op != Py_EQ && op != Py_NE) return Py_NotImplemented;
  if (!same_class) {
    // For other = 3, other_ordinal becomes 3. For a str, the TypeError is cleared and
    // NotImplemented is returned. A genuine -1 passes, because PyErr_Occurred is false then.
    const long long value = PyLong_AsLongLong(other);  // an int directly, else __index__
    if (value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return Py_NotImplemented;
    }
    other_ordinal = static_cast<int64_t>(value);
  }
  return compare_result(self_ordinal == other_ordinal, op);
}

}  // namespace vantle::py::internal
