// The class builder: one declarative description per Python class, turned into a heap type by
// PyType_FromSpec once per process.
//
// A class is a tag type naming the held C++ value, whether objects carry a reader/writer flag,
// and the Python name; its `describe` function, defined next to the class's functions, lists
// docs, slots, methods, getters and class attributes:
//
//   struct PortRefClass : ImmutableClass<vantle::PortRef> {      // or HeldClass<V>
//     static constexpr char kName[] = "PortRef";
//     static void describe(ClassBuilder<PortRefClass>& c);
//   };
//
//   void PortRefClass::describe(ClassBuilder<PortRefClass>& c) {
//     c.doc("A reference to a specific port on a specific node.")
//         .constructor<&port_ref_new>({"node_name", "port_type", "port_name"})
//         .getter<&node_name>("node_name", "The name of the node containing this port.")
//         .repr<&port_ref_repr>()
//         .value_equality()
//         .hash<&port_ref_hash>();
//   }
//
// Function shapes (Value is the class's value type; each is a function named by its address,
// usually in the file's anonymous namespace):
//   constructor   Result<Value, Error>(const Args&)           parameters given to the builder
//   repr, str     std::string(const Value&) or Result<Ref, Error>(const Value&)
//   hash          int64_t(const Value&)                      -1 is replaced by -2
//   richcompare   Result<Ref, Error>(const Value&, Borrowed other, int op)
//   simple_enumeration  int64_t ordinal(const Value&)        int() and the enumeration equality
//   getter        Result<Ref, Error>(const Value&)
//   method        Result<Ref, Error>(const Value&, const Args&)   or (Value&, const Args&)
//                 Result<Ref, Error>(const Value&)                or (Value&): METH_NOARGS
//                 (ExclusiveAccess<Value>& in place of Value&: see below)
//   static_method Result<Ref, Error>(const Args&)  or Result<Ref, Error>(): METH_NOARGS
//   class_attribute  Result<Ref, Error>()                     computed once, after the type
// A function taking `Value&` runs under the object's exclusive hold, every other under a shared
// hold (HeldClass only; an ImmutableClass allows `const Value&` only). A method taking
// `ExclusiveAccess<Value>&` runs under the exclusive hold too, and may turn it into a shared one
// while it runs Python code (hold.h).
//
// Facts of every class: spec name "builtins.{kName}" (so __module__ is "builtins"); doc
// "{kName}{signature}\n--\n\n{doc}" when there is a constructor, the doc alone otherwise;
// method docs "{name}{signature}\n--\n\n{doc}" with $self first for instance methods; not
// subclassable unless `subclassable()`; no __dict__, no weak references; without a
// constructor, calling the class raises TypeError "No constructor defined for {name}".
//
// Using classes from other code:
//   make_object<C>(value)     a new object of class C holding `value`
//   make_object_with<C>(f)    the same with the value that f() returns made in place
//   make_sized_object<C>(n, f) a new object whose value, made by f(where), takes n bytes
//   copy_value<C>(obj)        a copy of the value of `obj`, checked to be of class C
//   view<C>(obj)              a checked, held view of the value (`->`, `*`)
//   is_instance<C>(obj), type_object<C>()
// A failed check is TypeError "'{type}' object cannot be converted to '{kName}'".
// Registration: add_class<C>(module) (registration.h).
//
// A class whose objects are made and dropped by the thousand (results, actions) may keep the
// memory of its dead objects for reuse: its tag declares `static constexpr size_t kKeptObjects`
// (at most kMaxKeptObjects). Only memory of objects of exactly that class, whose value was
// destroyed in full, is kept; an object made from kept memory is made as a fresh one. What is
// kept is given back when the interpreter begins to exit, and from then on nothing is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/binding/convert.h"
#include "vantle_py/binding/entry.h"
#include "vantle_py/binding/error.h"
#include "vantle_py/binding/hold.h"

namespace vantle::py {

// Bases of the class tags, and the hold rule. An object carries a reader/writer flag (hold.h)
// unless its class is an ImmutableClass: PortType, PortRef, Edge, GraphValidationErrorInfo,
// NetActionResponseData and its variant classes, NetAction and NetEvent. Their values never
// change once made, so their members read them without a hold, and a member that would take the
// exclusive hold does not compile. Every other class is a HeldClass, and every member of one
// takes its flag: shared for a function taking `const Value&`, exclusive for one taking `Value&`
// or `ExclusiveAccess<Value>&`. The builder picks each member's hold from its signature, so no
// member can read a HeldClass's value without the flag. A HeldClass should have a member that
// reads its value (a getter, repr, hash, comparison or method): with only a constructor and
// static methods its flag would guard nothing.
template <typename V>
struct ImmutableClass {
  using Value = V;
  static constexpr bool kHasHold = false;
};
template <typename V>
struct HeldClass {
  using Value = V;
  static constexpr bool kHasHold = true;
};

// The object layout of class C.
template <typename C, bool = C::kHasHold>
struct Instance {
  PyObject ob_base;
  typename C::Value value;
};
template <typename C>
struct Instance<C, true> {
  PyObject ob_base;
  HoldFlag hold;
  typename C::Value value;
};

template <typename C>
Instance<C>* instance_of(PyObject* obj) {
  return reinterpret_cast<Instance<C>*>(obj);
}

template <typename C>
class ClassBuilder;

namespace internal {

// Storage of a class's tables: referenced by the type object, so never freed.
struct ClassStorage {
  std::string spec_name;
  std::deque<std::string> texts;  // docs; a deque keeps c_str() stable
  std::deque<ArgParser> parsers;
  std::vector<PyType_Slot> slots;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getsets;
  std::vector<std::pair<const char*, Result<Ref, Error> (*)()>> class_attributes;
  PyType_Spec spec{};
  const char* text(std::string s) { return texts.emplace_back(std::move(s)).c_str(); }
};

// Where a class keeps its type object and the type's allocation functions.
struct TypeSlots {
  PyTypeObject* type = nullptr;  // one reference, kept for the process
  allocfunc alloc = nullptr;     // the type's tp_alloc
  freefunc free = nullptr;       // the type's tp_free
  // Whether tp_alloc is the generic one and tp_free PyObject_Free, without garbage collection:
  // then an object may be made by PyObject_Malloc and PyObject_Init, which is what the generic
  // allocation does, less clearing the memory that the constructor writes anyway.
  bool plain = false;
};

// Creates the type from `storage` (slots, methods and getters complete) with `base` (or null),
// sets its class attributes, and fills `*cell` before the attributes are made. Errors:
// RuntimeError "An error occurred while initializing class {name}" with the cause.
Result<PyTypeObject*, Error> create_type(const char* name, ClassStorage& storage, Borrowed base,
                                         TypeSlots* cell);
// Prints the error and ends in the internal-fault stop "failed to create type object for {name}".
[[noreturn]] void type_creation_failed(const char* name, Error error);
// TypeError "No constructor defined for {__name__ of type}".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);
// The result (borrowed: True, False or NotImplemented) of == / != under the simple-enumeration
// rule; `other_ordinal` counts when `same_class`, else `other` is read as a signed 64-bit
// integer, a failure giving NotImplemented. Never raises.
PyObject* compare_enumeration(bool same_class, int64_t self_ordinal, int64_t other_ordinal,
                              PyObject* other, int op);
// True or False (borrowed) for == / != given whether the operands are equal.
PyObject* compare_result(bool equal, int op);

inline constexpr size_t kMaxKeptObjects = 256;

// The memory of up to `capacity` dead objects of one class, for objects made later: a stack of
// blocks that PyObject_Malloc gave. Every use requires the interpreter lock.
class KeptMemory {
 public:
  explicit constexpr KeptMemory(size_t capacity) : capacity_(capacity) {}
  KeptMemory(const KeptMemory&) = delete;
  KeptMemory& operator=(const KeptMemory&) = delete;

  // A kept block, or null.
  void* take() noexcept { return size_ == 0 ? nullptr : blocks_[--size_]; }
  // Keeps `block`, or frees it when full or once the interpreter is exiting.
  void keep(void* block) noexcept;

 private:
  friend void release_kept_memory() noexcept;
  void* blocks_[kMaxKeptObjects] = {};
  size_t capacity_;
  size_t size_ = 0;
  KeptMemory* next_ = nullptr;  // in the list of every KeptMemory that has kept a block
  bool listed_ = false;
};

// Frees the memory that every class keeps, and keeps none from then on (the interpreter's exit).
void release_kept_memory() noexcept;

template <typename C, typename = void>
struct KeptObjects : std::integral_constant<size_t, 0> {};
template <typename C>
struct KeptObjects<C, std::void_t<decltype(C::kKeptObjects)>>
    : std::integral_constant<size_t, C::kKeptObjects> {
  static_assert(C::kKeptObjects <= kMaxKeptObjects, "kept objects are bounded");
};

template <typename C>
struct TypeCell {
  static inline TypeSlots slots;
  static PyTypeObject* type() { return slots.type; }
  static inline KeptMemory kept{KeptObjects<C>::value};
};

template <typename F>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
  using Return = R;
  static constexpr size_t kArity = sizeof...(A);
  template <size_t I>
  using Arg = std::tuple_element_t<I, std::tuple<A...>>;
};

// The hold a function's first parameter asks for: shared (const Value&), exclusive (Value&), or
// exclusive with the means to share it for a while (ExclusiveAccess<Value>&, hold.h).
enum class HoldKind { kShared, kExclusive, kExclusiveAccess };

template <typename T>
struct IsExclusiveAccess : std::false_type {};
template <typename V>
struct IsExclusiveAccess<ExclusiveAccess<V>> : std::true_type {};

template <auto F>
constexpr HoldKind hold_kind() {
  using First = std::remove_reference_t<typename FnTraits<decltype(F)>::template Arg<0>>;
  if constexpr (IsExclusiveAccess<std::remove_cv_t<First>>::value) {
    return HoldKind::kExclusiveAccess;
  } else if constexpr (std::is_const_v<First>) {
    return HoldKind::kShared;
  } else {
    return HoldKind::kExclusive;
  }
}

template <typename R>
Result<Ref, Error> to_result(R&& r) {
  if constexpr (std::is_same_v<std::decay_t<R>, std::string>) {
    return str_to_python(r);
  } else {
    return std::forward<R>(r);
  }
}

// Runs `f(value)` (or `f(access)` for kExclusiveAccess) under the hold that `kHold` asks for.
template <typename C, HoldKind kHold, typename F>
auto with_value(PyObject* self, F&& f) -> decltype(f(instance_of<C>(self)->value)) {
  Instance<C>* inst = instance_of<C>(self);
  if constexpr (C::kHasHold) {
    if constexpr (kHold == HoldKind::kShared) {
      ASSIGN_OR_RETURN(SharedHold hold, SharedHold::take(inst->hold));
      return f(inst->value);
    } else if constexpr (kHold == HoldKind::kExclusive) {
      ASSIGN_OR_RETURN(ExclusiveHold hold, ExclusiveHold::take(inst->hold));
      return f(inst->value);
    } else {
      ASSIGN_OR_RETURN(ExclusiveHold hold, ExclusiveHold::take(inst->hold));
      ExclusiveAccess<typename C::Value> access(hold, inst->value);
      return f(access);
    }
  } else {
    static_assert(kHold == HoldKind::kShared,
                  "an ImmutableClass has no exclusive access: take const Value&");
    return f(inst->value);
  }
}

// The tp_alloc and tp_free of `type`, which is C or a subclass of it.
template <typename C>
allocfunc alloc_of(PyTypeObject* type) {
  const TypeSlots& own = TypeCell<C>::slots;
  if (type == own.type && own.alloc != nullptr) return own.alloc;
  return reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
}
template <typename C>
freefunc free_of(PyTypeObject* type) {
  const TypeSlots& own = TypeCell<C>::slots;
  if (type == own.type && own.free != nullptr) return own.free;
  return reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
}

// A new object of `type` (C or a subclass) whose value and flag are not made yet, or null with
// the exception set.
template <typename C>
PyObject* allocate(PyTypeObject* type) {
  const TypeSlots& own = TypeCell<C>::slots;
  if (type == own.type && own.plain) {
    void* memory = nullptr;
    if constexpr (KeptObjects<C>::value > 0) memory = TypeCell<C>::kept.take();
    if (memory == nullptr) memory = PyObject_Malloc(sizeof(Instance<C>));
    if (memory == nullptr) return PyErr_NoMemory();
    return PyObject_Init(static_cast<PyObject*>(memory), type);
  }
  return alloc_of<C>(type)(type, 0);
}

// Allocates an object of `type` (C or a subclass) and makes its value in place from `make()`,
// which returns a Value.
template <typename C, typename F>
VANTLE_CATCHES_FORCED_UNWIND Result<Ref, Error> emplace_with(PyTypeObject* type, F&& make) {
  ASSIGN_OR_RETURN(Ref obj, Ref::new_ref(allocate<C>(type)));
  Instance<C>* inst = instance_of<C>(obj.get());
  try {
    new (&inst->value) typename C::Value(make());
  } catch (ForcedUnwind&) {
    // The thread is ending without the interpreter lock: leave the memory where it is.
    (void)obj.release();
    throw;
  } catch (...) {
    // The value was not made: free the memory without running its destructor.
    PyObject* raw = obj.release();
    free_of<C>(type)(raw);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
    throw;
  }
  if constexpr (C::kHasHold) new (&inst->hold) HoldFlag();
  return obj;
}

// Allocates an object of `type` (C or a subclass) and makes its value from `value` (moved or
// copied as V is an rvalue or not).
template <typename C, typename V>
Result<Ref, Error> emplace(PyTypeObject* type, V&& value) {
  return emplace_with<C>(type, [&] { return typename C::Value(std::forward<V>(value)); });
}

template <typename C, auto F>
struct Slots {
  using Value = typename C::Value;
  static inline const ArgParser* parser = nullptr;

  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return entry([&]() -> Result<Ref, Error> {
      Args parsed;
      RETURN_IF_ERROR(parser->parse(args, kwargs, parsed));
      ASSIGN_OR_RETURN(Value value, F(parsed));
      return emplace<C>(type, std::move(value));
    });
  }
  static PyObject* unary(PyObject* self) {
    return entry([&]() -> Result<Ref, Error> {
      return with_value<C, HoldKind::kShared>(
          self, [](const Value& v) -> Result<Ref, Error> { return to_result(F(v)); });
    });
  }
  static Py_hash_t hash(PyObject* self) {
    return entry_value<Py_hash_t>(-1, [&]() -> Result<Py_hash_t, Error> {
      return with_value<C, HoldKind::kShared>(self, [](const Value& v) -> Result<Py_hash_t, Error> {
        const int64_t h = F(v);
        return static_cast<Py_hash_t>(h == -1 ? -2 : h);
      });
    });
  }
  static PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    return entry([&]() -> Result<Ref, Error> {
      return with_value<C, HoldKind::kShared>(
          self, [&](const Value& v) -> Result<Ref, Error> { return F(v, other, op); });
    });
  }
  static PyObject* getter(PyObject* self, void*) { return unary(self); }
  static PyObject* method_noargs(PyObject* self, PyObject*) {
    return entry([&]() -> Result<Ref, Error> {
      return with_value<C, hold_kind<F>()>(self,
                                           [](auto& v) -> Result<Ref, Error> { return F(v); });
    });
  }
  static PyObject* method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    return entry([&]() -> Result<Ref, Error> {
      Args parsed;
      RETURN_IF_ERROR(parser->parse(args, nargs, kwnames, parsed));
      return with_value<C, hold_kind<F>()>(
          self, [&](auto& v) -> Result<Ref, Error> { return F(v, parsed); });
    });
  }
  static PyObject* static_noargs(PyObject*, PyObject*) {
    return entry([&]() -> Result<Ref, Error> { return F(); });
  }
  static PyObject* static_method(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    return entry([&]() -> Result<Ref, Error> {
      Args parsed;
      RETURN_IF_ERROR(parser->parse(args, nargs, kwnames, parsed));
      return F(parsed);
    });
  }
};

template <typename C>
struct Common {
  using Value = typename C::Value;
  static void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    instance_of<C>(self)->value.~Value();
    if constexpr (KeptObjects<C>::value > 0) {
      if (type == TypeCell<C>::slots.type && TypeCell<C>::slots.plain) {
        TypeCell<C>::kept.keep(self);
        Py_DECREF(reinterpret_cast<PyObject*>(type));
        return;
      }
    }
    free_of<C>(type)(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
  }
  static PyObject* value_equality(PyObject* self, PyObject* other, int op) {
    return entry([&]() -> Result<Ref, Error> {
      if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, TypeCell<C>::type())) {
        return not_implemented();
      }
      return with_value<C, HoldKind::kShared>(self, [&](const Value& a) -> Result<Ref, Error> {
        return with_value<C, HoldKind::kShared>(other, [&](const Value& b) -> Result<Ref, Error> {
          return Ref::borrow(compare_result(a == b, op));
        });
      });
    });
  }
};

template <typename C, auto Ordinal>
struct Enumeration {
  using Value = typename C::Value;
  static PyObject* to_int(PyObject* self) {
    return entry([&]() -> Result<Ref, Error> {
      return with_value<C, HoldKind::kShared>(self, [](const Value& v) -> Result<Ref, Error> {
        return int_to_python(static_cast<int64_t>(Ordinal(v)));
      });
    });
  }
  static PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    return entry([&]() -> Result<Ref, Error> {
      return with_value<C, HoldKind::kShared>(self, [&](const Value& a) -> Result<Ref, Error> {
        if (PyObject_TypeCheck(other, TypeCell<C>::type())) {
          return with_value<C, HoldKind::kShared>(other, [&](const Value& b) -> Result<Ref, Error> {
            return Ref::borrow(compare_enumeration(true, static_cast<int64_t>(Ordinal(a)),
                                                   static_cast<int64_t>(Ordinal(b)), other, op));
          });
        }
        return Ref::borrow(
            compare_enumeration(false, static_cast<int64_t>(Ordinal(a)), 0, other, op));
      });
    });
  }
};

}  // namespace internal

// The type object of class C, created on first use. Ends in the internal-fault stop
// "failed to create type object for {kName}" (after printing the error) if it cannot be made.
template <typename C>
PyTypeObject* type_object();
// The type object of class C, created on first use, or the creation error (registration).
template <typename C>
Result<PyTypeObject*, Error> create_type_object();

template <typename C>
class ClassBuilder {
 public:
  using Value = typename C::Value;

  ClassBuilder& doc(const char* text) {
    doc_ = text;
    return *this;
  }
  template <auto F>
  ClassBuilder& constructor(Params params) {
    internal::Slots<C, F>::parser = &storage_->parsers.emplace_back(C::kName, "__new__", params);
    signature_ = params.text_signature(false);
    has_constructor_ = true;
    return slot(Py_tp_new, reinterpret_cast<void*>(&internal::Slots<C, F>::construct));
  }
  template <auto F>
  ClassBuilder& repr() {
    return slot(Py_tp_repr, reinterpret_cast<void*>(&internal::Slots<C, F>::unary));
  }
  template <auto F>
  ClassBuilder& str() {
    return slot(Py_tp_str, reinterpret_cast<void*>(&internal::Slots<C, F>::unary));
  }
  template <auto F>
  ClassBuilder& hash() {
    return slot(Py_tp_hash, reinterpret_cast<void*>(&internal::Slots<C, F>::hash));
  }
  template <auto F>
  ClassBuilder& richcompare() {
    return slot(Py_tp_richcompare, reinterpret_cast<void*>(&internal::Slots<C, F>::richcompare));
  }
  // == and != by Value's operator== against objects of this class; NotImplemented otherwise
  // (so the interpreter falls back to identity) and for ordering.
  ClassBuilder& value_equality() {
    return slot(Py_tp_richcompare, reinterpret_cast<void*>(&internal::Common<C>::value_equality));
  }
  // A simple enumeration: int() gives the ordinal; == and != compare by ordinal with objects of
  // this class and with any object readable as a signed 64-bit integer (int directly, others
  // through __index__); an unreadable object or an ordering operator gives NotImplemented.
  // No hash is added: the class is unhashable unless `hash` is given too.
  template <auto Ordinal>
  ClassBuilder& simple_enumeration() {
    slot(Py_nb_int, reinterpret_cast<void*>(&internal::Enumeration<C, Ordinal>::to_int));
    return slot(Py_tp_richcompare,
                reinterpret_cast<void*>(&internal::Enumeration<C, Ordinal>::richcompare));
  }
  template <auto F>
  ClassBuilder& getter(const char* name, const char* doc) {
    storage_->getsets.push_back({name, &internal::Slots<C, F>::getter, nullptr, doc, nullptr});
    return *this;
  }
  // An instance method without arguments (METH_NOARGS).
  template <auto F>
  ClassBuilder& method(const char* name, const char* doc) {
    static_assert(internal::FnTraits<decltype(F)>::kArity == 1,
                  "a method without arguments takes (const Value&) or (Value&)");
    return add_method(name, "($self)", doc,
                      reinterpret_cast<PyCFunction>(&internal::Slots<C, F>::method_noargs),
                      METH_NOARGS);
  }
  // An instance method with arguments.
  template <auto F>
  ClassBuilder& method(const char* name, Params params, const char* doc) {
    static_assert(internal::FnTraits<decltype(F)>::kArity == 2,
                  "a method takes (const Value&, const Args&) or (Value&, const Args&)");
    internal::Slots<C, F>::parser = &storage_->parsers.emplace_back(C::kName, name, params);
    return add_method(
        name, params.text_signature(true), doc,
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&internal::Slots<C, F>::method)),
        METH_FASTCALL | METH_KEYWORDS);
  }
  template <auto F>
  ClassBuilder& static_method(const char* name, const char* doc) {
    static_assert(internal::FnTraits<decltype(F)>::kArity == 0,
                  "a static method without arguments takes ()");
    return add_method(name, "()", doc,
                      reinterpret_cast<PyCFunction>(&internal::Slots<C, F>::static_noargs),
                      METH_NOARGS | METH_STATIC);
  }
  template <auto F>
  ClassBuilder& static_method(const char* name, Params params, const char* doc) {
    static_assert(internal::FnTraits<decltype(F)>::kArity == 1,
                  "a static method takes (const Args&)");
    internal::Slots<C, F>::parser = &storage_->parsers.emplace_back(C::kName, name, params);
    return add_method(name, params.text_signature(false), doc,
                      reinterpret_cast<PyCFunction>(
                          reinterpret_cast<void (*)()>(&internal::Slots<C, F>::static_method)),
                      METH_FASTCALL | METH_KEYWORDS | METH_STATIC);
  }
  // A class attribute, made by `make` once, right after the type is created (the type exists
  // then, so `make` may build objects of this class).
  ClassBuilder& class_attribute(const char* name, Result<Ref, Error> (*make)()) {
    storage_->class_attributes.emplace_back(name, make);
    return *this;
  }
  // Allows Python subclasses (only NetActionResponseData).
  ClassBuilder& subclassable() {
    subclassable_ = true;
    return *this;
  }
  // Derives from class B instead of object. Requires: neither class has a reader/writer flag,
  // and B's value type is empty (objects of C are never read as objects of B).
  template <typename B>
  ClassBuilder& base() {
    static_assert(!B::kHasHold && !C::kHasHold && std::is_empty_v<typename B::Value>,
                  "a base class holds no value and no flag");
    base_ = &create_type_object<B>;
    return *this;
  }

 private:
  friend Result<PyTypeObject*, Error> create_type_object<C>();
  ClassBuilder() : storage_(new internal::ClassStorage()) {}

  ClassBuilder& slot(int id, void* fn) {
    storage_->slots.push_back({id, fn});
    return *this;
  }
  ClassBuilder& add_method(const char* name, const std::string& signature, const char* doc,
                           PyCFunction fn, int flags) {
    std::string text = std::string(name) + signature + "\n--\n\n" + (doc != nullptr ? doc : "");
    storage_->methods.push_back({name, fn, flags, storage_->text(std::move(text))});
    return *this;
  }

  Result<PyTypeObject*, Error> build() {
    internal::ClassStorage& s = *storage_;
    if (has_constructor_) {
      s.slots.push_back(
          {Py_tp_doc, const_cast<char*>(s.text(std::string(C::kName) + signature_ + "\n--\n\n" +
                                               (doc_ != nullptr ? doc_ : "")))});
    } else {
      if (doc_ != nullptr) s.slots.push_back({Py_tp_doc, const_cast<char*>(doc_)});
      s.slots.push_back({Py_tp_new, reinterpret_cast<void*>(&internal::no_constructor)});
    }
    s.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&internal::Common<C>::dealloc)});
    if (!s.methods.empty()) {
      s.methods.push_back({nullptr, nullptr, 0, nullptr});
      s.slots.push_back({Py_tp_methods, s.methods.data()});
    }
    if (!s.getsets.empty()) {
      s.getsets.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
      s.slots.push_back({Py_tp_getset, s.getsets.data()});
    }
    s.slots.push_back({0, nullptr});
    s.spec_name = std::string("builtins.") + C::kName;
    s.spec.name = s.spec_name.c_str();
    s.spec.basicsize = static_cast<int>(sizeof(Instance<C>));
    s.spec.itemsize = 0;
    s.spec.flags = Py_TPFLAGS_DEFAULT | (subclassable_ ? Py_TPFLAGS_BASETYPE : 0);
    s.spec.slots = s.slots.data();
    Borrowed base;
    if (base_ != nullptr) {
      Result<PyTypeObject*, Error> b = base_();
      if (!b.ok()) return Err(std::move(b).error());
      base = reinterpret_cast<PyObject*>(*b);
    }
    return internal::create_type(C::kName, s, base, &internal::TypeCell<C>::slots);
  }

  internal::ClassStorage* storage_;  // leaked on purpose: the type refers to it
  const char* doc_ = nullptr;
  std::string signature_;
  bool has_constructor_ = false;
  bool subclassable_ = false;
  Result<PyTypeObject*, Error> (*base_)() = nullptr;
};

template <typename C>
Result<PyTypeObject*, Error> create_type_object() {
  static_assert(alignof(Instance<C>) <= 16, "CPython allocates objects 16-byte aligned");
  if (internal::TypeCell<C>::type() != nullptr) return internal::TypeCell<C>::type();
  ClassBuilder<C> builder;
  C::describe(builder);
  return builder.build();
}

template <typename C>
PyTypeObject* type_object() {
  PyTypeObject* type = internal::TypeCell<C>::type();
  if (type != nullptr) return type;
  Result<PyTypeObject*, Error> created = create_type_object<C>();
  if (!created.ok()) internal::type_creation_failed(C::kName, std::move(created).error());
  return *created;
}

template <typename C>
bool is_instance(Borrowed obj) {
  // Before its type is made, no object is of class C.
  PyTypeObject* type = internal::TypeCell<C>::type();
  return type != nullptr && PyObject_TypeCheck(obj.get(), type);
}

// A new object of class C holding `value` (moved in, or copied from a const reference).
template <typename C>
Result<Ref, Error> make_object(typename C::Value&& value) {
  return internal::emplace<C>(type_object<C>(), std::move(value));
}
template <typename C>
Result<Ref, Error> make_object(const typename C::Value& value) {
  return internal::emplace<C>(type_object<C>(), value);
}
// A new object of class C whose value `make()` makes in place (`make` returns a Value).
template <typename C, typename F>
Result<Ref, Error> make_object_with(F&& make) {
  return internal::emplace_with<C>(type_object<C>(), std::forward<F>(make));
}

// A new object of class C whose value takes `value_size` bytes (at least sizeof(Value)), for a
// Value that keeps more in the memory after it: `make(where)` makes the value at `where` and must
// not fail. The object is as large as its value needs, whatever the type's basic size says.
// Requires: C has no reader/writer flag, and its objects are plain (see TypeSlots).
template <typename C, typename F>
Result<Ref, Error> make_sized_object(size_t value_size, F&& make) {
  static_assert(!C::kHasHold, "a sized object has no reader/writer flag");
  static_assert(std::is_nothrow_invocable_v<F&, void*>, "making a sized value cannot fail");
  constexpr size_t kOffset = offsetof(Instance<C>, value);
  PyTypeObject* type = type_object<C>();
  if (!internal::TypeCell<C>::slots.plain) vantle::fault("a sized class must have plain objects");
  void* memory = PyObject_Malloc(kOffset + std::max(value_size, sizeof(typename C::Value)));
  ASSIGN_OR_RETURN(
      Ref obj,
      Ref::new_ref(memory == nullptr ? PyErr_NoMemory()
                                     : PyObject_Init(static_cast<PyObject*>(memory), type)));
  make(static_cast<void*>(static_cast<char*>(memory) + kOffset));
  return obj;
}

// A checked view of the value of an object of class C; for a HeldClass it holds a shared
// hold until destroyed. It keeps a reference to the object.
template <typename C>
class View {
 public:
  View(View&& other) noexcept
      : object_(std::move(other.object_)), flag_(other.flag_), value_(other.value_) {
    other.flag_ = nullptr;
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  View& operator=(View&&) = delete;
  ~View() {
    if (flag_ != nullptr) flag_->release_shared();
  }

  const typename C::Value& operator*() const { return *value_; }
  const typename C::Value* operator->() const { return value_; }
  Borrowed object() const { return object_; }

 private:
  template <typename D>
  friend Result<View<D>, Error> view(Borrowed obj);
  // Takes over the shared hold on `flag` (null for a class without a flag).
  View(Borrowed object, HoldFlag* flag)
      : object_(Ref::borrow(object)), flag_(flag), value_(&instance_of<C>(object.get())->value) {}
  Ref object_;
  HoldFlag* flag_;
  const typename C::Value* value_;
};

// Errors: the conversion error naming C::kName; "Already mutably borrowed".
template <typename C>
Result<View<C>, Error> view(Borrowed obj) {
  if (!is_instance<C>(obj)) return Err(conversion_error(obj, C::kName));
  HoldFlag* flag = nullptr;
  if constexpr (C::kHasHold) {
    flag = &instance_of<C>(obj.get())->hold;
    if (!flag->try_take_shared()) return Err(Error::runtime_error(kAlreadyMutablyBorrowed));
  }
  return View<C>(obj, flag);
}

// A copy of the value of `obj`. Errors: as `view`.
template <typename C>
Result<typename C::Value, Error> copy_value(Borrowed obj) {
  ASSIGN_OR_RETURN(View<C> v, view<C>(obj));
  return typename C::Value(*v);
}

}  // namespace vantle::py
