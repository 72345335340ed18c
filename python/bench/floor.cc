// vantle_floor: the least a simple action's result can cost from Python.
//
// Each function takes one argument, as NetSim.do_action does, checks its type, and returns the
// objects that a simple action returns: a tuple of a response object and a list holding one
// event object. The response holds a 16-byte id, the event its kind, a timestamp and 48 bytes of
// fields (an id and two compact locations); both are objects of heap types allocated with
// PyObject_Malloc, as the module's own are; the response's packet_id reads as 26-character text,
// as the module's does. What an action costs above this is the engine's work and the module's
// conversions.
//
//     import vantle_floor
//     vantle_floor.packet_result(action)   # -> (Response, [Event]), like creating a packet
//     vantle_floor.empty_result(action)    # -> (Empty, [Event]), like moving or consuming one
//     vantle_floor.write_fresh(n)          # -> seconds to allocate and write n bytes
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

struct Response {
  PyObject_HEAD
  uint64_t id[2];
};

struct Event {
  PyObject_HEAD
  int64_t hold;
  int64_t timestamp;
  uint8_t kind;
  unsigned char fields[48];
};

PyTypeObject* response_type = nullptr;
PyTypeObject* empty_type = nullptr;
PyTypeObject* event_type = nullptr;
PyTypeObject* argument_type = nullptr;  // the class the argument must be; set by set_argument_type

// The id as 26 Crockford base32 digits, as the module hands ids out.
PyObject* packet_id(PyObject* self, void*) {
  static const char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  const auto* r = reinterpret_cast<const Response*>(self);
  char text[26];
  unsigned __int128 value = (static_cast<unsigned __int128>(r->id[0]) << 64) | r->id[1];
  for (int i = 25; i >= 0; --i) {
    text[i] = kDigits[static_cast<unsigned>(value & 31)];
    value >>= 5;
  }
  return PyUnicode_FromStringAndSize(text, sizeof text);
}

PyGetSetDef response_getset[] = {
    {"packet_id", &packet_id, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_Free(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

template <typename T>
PyObject* make(PyTypeObject* type) {
  void* memory = PyObject_Malloc(sizeof(T));
  if (memory == nullptr) return PyErr_NoMemory();
  std::memset(memory, 0, sizeof(T));
  return PyObject_Init(static_cast<PyObject*>(memory), type);
}

bool check_argument(PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 1) {
    PyErr_SetString(PyExc_TypeError, "expected one argument");
    return false;
  }
  if (argument_type != nullptr && !PyObject_TypeCheck(args[0], argument_type)) {
    PyErr_SetString(PyExc_TypeError, "argument of the wrong class");
    return false;
  }
  return true;
}

PyObject* result(PyObject* response) {
  if (response == nullptr) return nullptr;
  PyObject* event = make<Event>(event_type);
  if (event == nullptr) {
    Py_DECREF(response);
    return nullptr;
  }
  PyObject* events = PyList_New(1);
  if (events == nullptr) {
    Py_DECREF(response);
    Py_DECREF(event);
    return nullptr;
  }
  PyList_SetItem(events, 0, event);
  PyObject* tuple = PyTuple_New(2);
  if (tuple == nullptr) {
    Py_DECREF(response);
    Py_DECREF(events);
    return nullptr;
  }
  PyTuple_SetItem(tuple, 0, response);
  PyTuple_SetItem(tuple, 1, events);
  return tuple;
}

PyObject* packet_result(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (!check_argument(args, nargs)) return nullptr;
  return result(make<Response>(response_type));
}

PyObject* empty_result(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (!check_argument(args, nargs)) return nullptr;
  return result(make<Response>(empty_type));
}

// write_fresh(n): the seconds that allocating n bytes in blocks of 64 KiB through malloc and
// writing every byte takes; the blocks are freed after the clock has stopped. In a fresh process
// the memory is fresh, as a first large drain's is; run again, it is what the heap kept.
PyObject* write_fresh(PyObject*, PyObject* arg) {
  const Py_ssize_t n = PyLong_AsSsize_t(arg);
  if (n < 0) return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_ValueError, "negative size");
  constexpr size_t kBlock = 64 * 1024;
  const size_t blocks = (static_cast<size_t>(n) + kBlock - 1) / kBlock;
  void** kept = static_cast<void**>(std::calloc(blocks + 1, sizeof(void*)));
  if (kept == nullptr) return PyErr_NoMemory();
  timespec start{}, stop{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool failed = false;
  for (size_t i = 0; i < blocks && !failed; ++i) {
    kept[i] = std::malloc(kBlock);
    if (kept[i] == nullptr) {
      failed = true;
    } else {
      std::memset(kept[i], 1, kBlock);
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  for (size_t i = 0; i < blocks; ++i) std::free(kept[i]);
  std::free(kept);
  if (failed) return PyErr_NoMemory();
  return PyFloat_FromDouble(static_cast<double>(stop.tv_sec - start.tv_sec) +
                            static_cast<double>(stop.tv_nsec - start.tv_nsec) * 1e-9);
}

PyObject* set_argument_type(PyObject*, PyObject* type) {
  if (!PyType_Check(type)) {
    PyErr_SetString(PyExc_TypeError, "expected a class");
    return nullptr;
  }
  Py_INCREF(type);
  Py_XDECREF(reinterpret_cast<PyObject*>(argument_type));
  argument_type = reinterpret_cast<PyTypeObject*>(type);
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"packet_result", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&packet_result)),
     METH_FASTCALL, "(Response, [Event]) for one argument."},
    {"empty_result", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&empty_result)),
     METH_FASTCALL, "(Empty, [Event]) for one argument."},
    {"write_fresh", &write_fresh, METH_O,
     "Seconds to allocate and write n bytes in blocks of 64 KiB."},
    {"set_argument_type", &set_argument_type, METH_O,
     "The class that the argument of the result functions must be an instance of."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* new_type(const char* name, int size, PyGetSetDef* getset = nullptr) {
  PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
                         {getset != nullptr ? Py_tp_getset : 0, getset},
                         {0, nullptr}};
  PyType_Spec spec = {name, size, 0, Py_TPFLAGS_DEFAULT, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "vantle_floor",
                      "The cost floor of action results.",
                      -1,
                      methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_vantle_floor() {
  response_type = new_type("vantle_floor.Response", sizeof(Response), response_getset);
  empty_type = new_type("vantle_floor.Empty", sizeof(Response));
  event_type = new_type("vantle_floor.Event", sizeof(Event));
  if (response_type == nullptr || empty_type == nullptr || event_type == nullptr) return nullptr;
  return PyModule_Create(&module);
}
