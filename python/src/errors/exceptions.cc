/*
 * The 29 exception classes are defined by a table of qualified names and base indices.
 * exception_class creates a class on its first request, after first creating its base, and keeps
 * it in g_classes for the rest of the process. accessor<I> wraps an index as a ClassAccessor, so a
 * pending Error names its class without creating it. The named getters return the cached classes
 * as borrowed references, register_exceptions adds them to a module in table order, and the
 * translation functions turn engine errors into pending Errors of the matching class.
 */
#include "errors/exceptions.h"

#include <cstddef>

#include "base/fault.h"
#include "binding/module.h"

namespace vantle::py {
namespace {

constexpr int kException = -1;  // base: the built-in Exception

struct ExceptionDef {
  const char* qualified_name;
  // Every base in the table is 0 or 24, both entries whose own chains end at kException, so the
  // recursion in exception_class always terminates.
  int base;  // index into kExceptions, or kException
};

// Declaration order, which is registration order.
constexpr ExceptionDef kExceptions[] = {
    {"vantle_sim.VantleError", kException},                   // 0
    {"vantle_sim.PacketNotFoundError", 0},                    // 1
    {"vantle_sim.EpochNotFoundError", 0},                     // 2
    {"vantle_sim.EpochNotRunningError", 0},                   // 3
    {"vantle_sim.EpochNotStartableError", 0},                 // 4
    {"vantle_sim.CannotFinishNonEmptyEpochError", 0},         // 5
    {"vantle_sim.UnsentOutputSalvoError", 0},                 // 6
    {"vantle_sim.PacketNotInAnyNodeError", 0},                // 7
    {"vantle_sim.OutputPortNotFoundError", 0},                // 8
    {"vantle_sim.OutputPortFullError", 0},                    // 9
    {"vantle_sim.SalvoConditionNotFoundError", 0},            // 10
    {"vantle_sim.SalvoConditionNotMetError", 0},              // 11
    {"vantle_sim.MaxSalvosExceededError", 0},                 // 12
    {"vantle_sim.NodeNotFoundError", 0},                      // 13
    {"vantle_sim.PacketNotAtInputPortError", 0},              // 14
    {"vantle_sim.InputPortNotFoundError", 0},                 // 15
    {"vantle_sim.InputPortFullError", 0},                     // 16
    {"vantle_sim.CannotMovePacketFromRunningEpochError", 0},  // 17
    {"vantle_sim.CannotMovePacketIntoRunningEpochError", 0},  // 18
    {"vantle_sim.EdgeNotFoundError", 0},                      // 19
    {"vantle_sim.GraphValidationError", 0},                   // 20
    {"vantle_sim.RequestCycleDetectedError", 0},              // 21
    {"vantle_sim.RequestUnconnectedPortError", 0},            // 22
    {"vantle_sim.RequestNodeNotFoundError", 0},               // 23
    {"vantle_sim.UndoError", 0},                              // 24
    {"vantle_sim.UndoStateMismatchError", 24},                // 25
    {"vantle_sim.UndoNotFoundError", 24},                     // 26
    {"vantle_sim.UndoNotUndoableError", 24},                  // 27
    {"vantle_sim.UndoInternalError", 24},                     // 28
};
constexpr size_t kCount = sizeof kExceptions / sizeof kExceptions[0];
// The count is pinned so that the table, the named getters up to index 28 and the header's "29
// classes" stay in step.
static_assert(kCount == 29);

// One reference per class, kept for the process once made.
PyObject* g_classes[kCount] = {};

// Creation follows the chain of bases: for i = 25, the call for base 24 first makes the call for
// base 0, which creates VantleError from Exception; then UndoError is created, then
// UndoStateMismatchError, and each is cached as its call returns.
PyObject* exception_class(size_t i) {
  if (g_classes[i] != nullptr) return g_classes[i];
  const ExceptionDef& def = kExceptions[i];
  PyObject* base = def.base == kException ? PyExc_Exception : exception_class(def.base);
  PyObject* cls = PyErr_NewExceptionWithDoc(def.qualified_name, nullptr, base, nullptr);
  if (cls == nullptr) {
    // The description comes from the interpreter's pending error, which Error::fetch() also
    // clears.
    vantle::fault("Failed to initialize new exception type.: " + Error::fetch().describe());
  }
  if (g_classes[i] == nullptr) {
    g_classes[i] = cls;
  } else {
    Py_DECREF(cls);  // made meanwhile by a nested call: keep the first
  }
  return g_classes[i];
}

// Each instantiation is a plain function with no arguments, the shape ClassAccessor takes, so the
// class is created only when the pending error is raised or inspected.
template <size_t I>
PyObject* accessor() {
  return exception_class(I);
}

// The class of each action error kind, indexed by NetActionErrorKind.
constexpr ClassAccessor kActionErrorClasses[] = {
    accessor<1>,   // PacketNotFound
    accessor<2>,   // EpochNotFound
    accessor<3>,   // EpochNotRunning
    accessor<4>,   // EpochNotStartable
    accessor<5>,   // CannotFinishNonEmptyEpoch
    accessor<6>,   // UnsentOutputSalvo
    accessor<7>,   // PacketNotInAnyNode
    accessor<8>,   // OutputPortNotFound
    accessor<10>,  // SalvoConditionNotFound
    accessor<12>,  // MaxSalvosExceeded
    accessor<11>,  // SalvoConditionNotMet
    accessor<9>,   // OutputPortFull
    accessor<13>,  // NodeNotFound
    accessor<14>,  // PacketNotAtInputPort
    accessor<15>,  // InputPortNotFound
    accessor<16>,  // InputPortFull
    accessor<17>,  // CannotMovePacketFromRunningEpoch
    accessor<18>,  // CannotMovePacketIntoRunningEpoch
    accessor<19>,  // EdgeNotFound
    accessor<21>,  // RequestCycleDetected
    accessor<22>,  // RequestUnconnectedPort
    accessor<23>,  // RequestNodeNotFound
};
// The assert ties the table's length to the number of alternatives in NetActionError::Value, but
// not their order: entries must follow the variant's alternatives, which is why indices 10, 12, 11
// and 9 appear out of class order.
static_assert(sizeof kActionErrorClasses / sizeof kActionErrorClasses[0] ==
              std::variant_size_v<vantle::NetActionError::Value>);

}  // namespace

// Each getter returns a borrowed reference; the reference stays in g_classes.
PyObject* vantle_error() { return exception_class(0); }
PyObject* packet_not_found_error() { return exception_class(1); }
PyObject* epoch_not_found_error() { return exception_class(2); }
PyObject* epoch_not_running_error() { return exception_class(3); }
PyObject* epoch_not_startable_error() { return exception_class(4); }
PyObject* cannot_finish_non_empty_epoch_error() { return exception_class(5); }
PyObject* unsent_output_salvo_error() { return exception_class(6); }
PyObject* packet_not_in_any_node_error() { return exception_class(7); }
PyObject* output_port_not_found_error() { return exception_class(8); }
PyObject* output_port_full_error() { return exception_class(9); }
PyObject* salvo_condition_not_found_error() { return exception_class(10); }
PyObject* salvo_condition_not_met_error() { return exception_class(11); }
PyObject* max_salvos_exceeded_error() { return exception_class(12); }
PyObject* node_not_found_error() { return exception_class(13); }
PyObject* packet_not_at_input_port_error() { return exception_class(14); }
PyObject* input_port_not_found_error() { return exception_class(15); }
PyObject* input_port_full_error() { return exception_class(16); }
PyObject* cannot_move_packet_from_running_epoch_error() { return exception_class(17); }
PyObject* cannot_move_packet_into_running_epoch_error() { return exception_class(18); }
PyObject* edge_not_found_error() { return exception_class(19); }
PyObject* graph_validation_error() { return exception_class(20); }
PyObject* request_cycle_detected_error() { return exception_class(21); }
PyObject* request_unconnected_port_error() { return exception_class(22); }
PyObject* request_node_not_found_error() { return exception_class(23); }
PyObject* undo_error() { return exception_class(24); }
PyObject* undo_state_mismatch_error() { return exception_class(25); }
PyObject* undo_not_found_error() { return exception_class(26); }
PyObject* undo_not_undoable_error() { return exception_class(27); }
PyObject* undo_internal_error() { return exception_class(28); }

Status<Error> register_exceptions(Borrowed module) {
  for (size_t i = 0; i < kCount; ++i) {
    // sizeof counts the terminating NUL, so the offset is the 11 characters of "vantle_sim."; for
    // example "vantle_sim.UndoError" is added as "UndoError".
    const char* name = kExceptions[i].qualified_name + sizeof("vantle_sim.") - 1;
    // Registration stops at the first failure, and classes added before it stay in the module.
    RETURN_IF_ERROR(add_to_module(module, name, exception_class(i)));
  }
  return Unit{};
}

Error net_action_error_to_exception(const vantle::NetActionError& error) {
  // The variant's active index selects the class; for example, alternative 8,
  // SalvoConditionNotFound, maps to accessor<10>, SalvoConditionNotFoundError.
  return Error::pending(kActionErrorClasses[error.value.index()], error.message());
}

Error undo_action_error_to_exception(const vantle::UndoActionError& error) {
  using Kind = vantle::UndoActionError::Kind;
  // Each kind prefixes its own text; for example, NotFound with text "x" gives UndoNotFoundError
  // with the message "Entity not found: x".
  switch (error.kind) {
    case Kind::StateMismatch:
      return Error::pending(accessor<25>, "State mismatch: " + error.text);
    case Kind::NotFound:
      return Error::pending(accessor<26>, "Entity not found: " + error.text);
    case Kind::NotUndoable:
      return Error::pending(accessor<27>, "Action not undoable: " + error.text);
    case Kind::Internal:
      return Error::pending(accessor<28>, "Internal error: " + error.text);
  }
  // This is reached only for a value outside the four enumerators handled by the switch.
  vantle::fault("unknown undo error kind");
}

Error graph_validation_exception(std::string message) {
  return Error::pending(accessor<20>, std::move(message));
}

}  // namespace vantle::py
