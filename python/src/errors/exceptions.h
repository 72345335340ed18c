// The module's exception classes and the translation of engine errors into them.
//
// Classes (their order is the registration order):
//   VantleError(Exception)
//     PacketNotFoundError ... EdgeNotFoundError, GraphValidationError,
//     RequestCycleDetectedError, RequestUnconnectedPortError, RequestNodeNotFoundError,
//     UndoError
//       UndoStateMismatchError, UndoNotFoundError, UndoNotUndoableError, UndoInternalError
// Each class has the qualified name "vantle_sim.{Name}", no doc, and is created once per process
// by its accessor (a ClassAccessor, error.h), which ends in the internal-fault stop
// "Failed to initialize new exception type.: {description}" if the interpreter refuses.
#pragma once

#include <string>

#include "binding/error.h"
#include "net/errors.h"

namespace vantle::py {

PyObject* vantle_error();
PyObject* packet_not_found_error();
PyObject* epoch_not_found_error();
PyObject* epoch_not_running_error();
PyObject* epoch_not_startable_error();
PyObject* cannot_finish_non_empty_epoch_error();
PyObject* unsent_output_salvo_error();
PyObject* packet_not_in_any_node_error();
PyObject* output_port_not_found_error();
PyObject* output_port_full_error();
PyObject* salvo_condition_not_found_error();
PyObject* salvo_condition_not_met_error();
PyObject* max_salvos_exceeded_error();
PyObject* node_not_found_error();
PyObject* packet_not_at_input_port_error();
PyObject* input_port_not_found_error();
PyObject* input_port_full_error();
PyObject* cannot_move_packet_from_running_epoch_error();
PyObject* cannot_move_packet_into_running_epoch_error();
PyObject* edge_not_found_error();
PyObject* graph_validation_error();
PyObject* request_cycle_detected_error();
PyObject* request_unconnected_port_error();
PyObject* request_node_not_found_error();
PyObject* undo_error();
PyObject* undo_state_mismatch_error();
PyObject* undo_not_found_error();
PyObject* undo_not_undoable_error();
PyObject* undo_internal_error();

// Creates the 29 classes (if needed) and adds them to `module` in order. Returns the first
// error.
Status<Error> register_exceptions(Borrowed module);

// A pending error of the kind's class with the kind's message.
Error net_action_error_to_exception(const vantle::NetActionError& error);
Error undo_action_error_to_exception(const vantle::UndoActionError& error);
// A pending GraphValidationError with `message` (an invalid graph given to NetSim, a repeated
// node name given to Graph).
Error graph_validation_exception(std::string message);

}  // namespace vantle::py
