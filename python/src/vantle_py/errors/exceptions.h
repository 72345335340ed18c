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

#include "net/errors.h"
#include "vantle_py/binding/error.h"

namespace vantle::py {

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
