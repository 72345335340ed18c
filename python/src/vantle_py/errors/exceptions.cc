/*
 * Defines the module's exception hierarchy as a constexpr table and ties the engine's error kinds
 * to it at compile time. Constexpr helpers find a class by how its name is spelled. Static asserts
 * check that every action and undo kind has a class and that each base comes before its
 * subclasses. `exception_class` creates a class on first use, recursing to its base first, and
 * caches the new reference in `g_classes` for the process. `register_exceptions` adds the classes
 * in table order, and the translation functions pair a class accessor with the error's message.
 */
#include "vantle_py/errors/exceptions.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "base/fault.h"
#include "vantle_py/binding/registration.h"

namespace vantle::py {
namespace {

// The base of a class: the built-in Exception, or the class of that name.
struct ExceptionDef {
  const char* name;
  const char* base;  // nullptr: Exception
};

// Registration order. Each action error kind K is raised as "{K}Error", each undo error kind K as
// "Undo{K}Error"; the tables below are matched by those names at compile time.
constexpr ExceptionDef kExceptions[] = {
    {"VantleError", nullptr},
    {"PacketNotFoundError", "VantleError"},
    {"EpochNotFoundError", "VantleError"},
    {"EpochNotRunningError", "VantleError"},
    {"EpochNotStartableError", "VantleError"},
    {"CannotFinishNonEmptyEpochError", "VantleError"},
    {"UnsentOutputSalvoError", "VantleError"},
    {"PacketNotInAnyNodeError", "VantleError"},
    {"OutputPortNotFoundError", "VantleError"},
    {"OutputPortFullError", "VantleError"},
    {"SalvoConditionNotFoundError", "VantleError"},
    {"SalvoConditionNotMetError", "VantleError"},
    {"MaxSalvosExceededError", "VantleError"},
    {"NodeNotFoundError", "VantleError"},
    {"PacketNotAtInputPortError", "VantleError"},
    {"InputPortNotFoundError", "VantleError"},
    {"InputPortFullError", "VantleError"},
    {"CannotMovePacketFromRunningEpochError", "VantleError"},
    {"CannotMovePacketIntoRunningEpochError", "VantleError"},
    {"EdgeNotFoundError", "VantleError"},
    {"GraphValidationError", "VantleError"},
    {"RequestCycleDetectedError", "VantleError"},
    {"RequestUnconnectedPortError", "VantleError"},
    {"RequestNodeNotFoundError", "VantleError"},
    {"UndoError", "VantleError"},
    {"UndoStateMismatchError", "UndoError"},
    {"UndoNotFoundError", "UndoError"},
    {"UndoNotUndoableError", "UndoError"},
    {"UndoInternalError", "UndoError"},
};
constexpr size_t kCount = sizeof kExceptions / sizeof kExceptions[0];
static_assert(kCount == 29);

// Whether `name` is `prefix`, then `middle`, then `suffix`.
constexpr bool spells(const char* name, const char* prefix, const char* middle,
                      const char* suffix) {
  // The three parts are matched one after another against a single cursor into `name`. If `name`
  // is shorter, its terminating '\0' differs from the part's next character and the match fails
  // without reading past the end.
  for (const char* part : {prefix, middle, suffix}) {
    for (; *part != '\0'; ++part, ++name) {
      if (*name != *part) return false;
    }
  }
  // Every part matched, so `name` must end exactly here. For example, "UndoErrorX" against "Undo",
  // "", "Error" fails on the trailing 'X'.
  return *name == '\0';
}

// The index of the class spelled so, or kCount.
constexpr size_t class_index(const char* prefix, const char* middle, const char* suffix) {
  for (size_t i = 0; i < kCount; ++i) {
    if (spells(kExceptions[i].name, prefix, middle, suffix)) return i;
  }
  return kCount;
}

constexpr size_t base_index(size_t i) {
  // The base is matched as a whole name, with an empty prefix and suffix. The built-in Exception
  // has no entry, so it reports kCount.
  return kExceptions[i].base == nullptr ? kCount : class_index("", kExceptions[i].base, "");
}

template <size_t... I>
constexpr std::array<size_t, sizeof...(I)> action_error_classes(std::index_sequence<I...>) {
  // Each kind's name gets "Error" appended and is looked up. A kind with no such class yields
  // kCount, which the static asserts below reject at compile time.
  return {class_index("", vantle::kNetActionErrorKindNames[I], "Error")...};
}
template <size_t... I>
constexpr std::array<size_t, sizeof...(I)> undo_error_classes(std::index_sequence<I...>) {
  return {class_index("Undo", vantle::kUndoActionErrorKindNames[I], "Error")...};
}

constexpr auto kActionErrorClasses =
    action_error_classes(std::make_index_sequence<vantle::kNetActionErrorKindCount>());
constexpr auto kUndoErrorClasses =
    undo_error_classes(std::make_index_sequence<vantle::kUndoActionErrorKindCount>());
constexpr size_t kGraphValidationError = class_index("", "GraphValidationError", "");

constexpr bool all_found(const size_t* indexes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (indexes[i] >= kCount) return false;
  }
  return true;
}
constexpr bool bases_come_first() {
  for (size_t i = 0; i < kCount; ++i) {
    // A base at the same or a later index fails this check, and so does a base name missing from
    // the table (kCount). Passing it keeps the recursion in `exception_class` on strictly smaller
    // indexes, so it always ends.
    if (kExceptions[i].base != nullptr && base_index(i) >= i) return false;
  }
  return true;
}
static_assert(all_found(kActionErrorClasses.data(), kActionErrorClasses.size()),
              "every action error kind has its class");
static_assert(all_found(kUndoErrorClasses.data(), kUndoErrorClasses.size()),
              "every undo error kind has its class");
static_assert(kGraphValidationError < kCount);
static_assert(bases_come_first(), "a base is registered before its subclasses");

// One reference per class, kept for the process once made.
PyObject* g_classes[kCount] = {};

PyObject* exception_class(size_t i) {
  if (g_classes[i] != nullptr) return g_classes[i];
  const ExceptionDef& def = kExceptions[i];
  // Recursing first makes sure the base class exists before the subclass is created from it.
  PyObject* base = def.base == nullptr ? PyExc_Exception : exception_class(base_index(i));
  const std::string qualified = std::string("vantle_sim.") + def.name;
  // The new class gets no doc and no extra attribute dict. The reference it returns is the one
  // kept in `g_classes`, and it is never released.
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), nullptr, base, nullptr);
  if (cls == nullptr) {
    // The sentence, then ": " and the description: the message as it has always read.
    vantle::fault("Failed to initialize new exception type.: " + Error::fetch().describe());
  }
  if (g_classes[i] == nullptr) {
    g_classes[i] = cls;
  } else {
    Py_DECREF(cls);  // made meanwhile by a nested call: keep the first
  }
  return g_classes[i];
}

template <size_t I>
PyObject* accessor() {
  return exception_class(I);
}

// The accessors of the classes, by index.
template <size_t... I>
constexpr std::array<ClassAccessor, kCount> accessors(std::index_sequence<I...>) {
  // Each instantiation of `accessor<I>` is a separate function with no arguments, so
  // `kAccessors[i]` can stand as a plain ClassAccessor for class i.
  return {accessor<I>...};
}
constexpr auto kAccessors = accessors(std::make_index_sequence<kCount>());

}  // namespace

Status<Error> register_exceptions(Borrowed module) {
  for (size_t i = 0; i < kCount; ++i) {
    // `exception_class` has already made each base by the time its subclasses are reached. On the
    // first error the loop stops, and the names added before it stay in the module.
    RETURN_IF_ERROR(add_to_module(module, kExceptions[i].name, exception_class(i)));
  }
  return Unit{};
}

Error net_action_error_to_exception(const vantle::NetActionError& error) {
  // The variant's alternative index serves as the kind index into `kActionErrorClasses`. Only the
  // accessor is passed, not a class object.
  return Error::pending(kAccessors[kActionErrorClasses[error.value.index()]], error.message());
}

Error undo_action_error_to_exception(const vantle::UndoActionError& error) {
  // The undo kind's enumerator value is the index into `kUndoErrorClasses`.
  return Error::pending(kAccessors[kUndoErrorClasses[static_cast<size_t>(error.kind)]],
                        error.message());
}

Error graph_validation_exception(std::string message) {
  return Error::pending(kAccessors[kGraphValidationError], std::move(message));
}

}  // namespace vantle::py
