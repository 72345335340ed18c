/*
 * Turns each NetActionError kind into its fixed message and compares two errors, using one text_of
 * and one fields overload per kind, chosen by std::visit on the active alternative. text_of builds
 * the message from the kind's ids and names. fields ties every field of the kind into a tuple of
 * references, so equality compares all of them without copying. operator== checks the alternative
 * first, then compares the tied tuples. UndoActionError's message is its kind's prefix followed by
 * its text, and its equality compares both.
 */
#include "net/errors.h"

#include <tuple>

#include "graph/text.h"

namespace vantle {
namespace {

using A = NetActionError;

// Every id in a message goes through Ulid::to_string, the 26-character form that errors.h promises
// for message().
std::string id(const Ulid& u) { return u.to_string(); }

std::string text_of(const A::PacketNotFound& e) { return "Packet not found: " + id(e.packet_id); }
std::string text_of(const A::EpochNotFound& e) { return "Epoch not found: " + id(e.epoch_id); }
std::string text_of(const A::EpochNotRunning& e) { return "Epoch not running: " + id(e.epoch_id); }
std::string text_of(const A::EpochNotStartable& e) {
  return "Epoch not startable: " + id(e.epoch_id);
}
std::string text_of(const A::CannotFinishNonEmptyEpoch& e) {
  return "Cannot finish epoch with packets remaining: " + id(e.epoch_id);
}
std::string text_of(const A::UnsentOutputSalvo& e) {
  return "Cannot finish epoch " + id(e.epoch_id) + ": output port '" + e.port_name +
         "' has unsent packets";
}
std::string text_of(const A::PacketNotInAnyNode& e) {
  return "Packet " + id(e.packet_id) + " is not inside any epoch";
}
std::string text_of(const A::OutputPortNotFound& e) {
  return "Output port '" + e.port_name + "' not found in epoch " + id(e.epoch_id);
}
std::string text_of(const A::SalvoConditionNotFound& e) {
  return "Salvo condition '" + e.salvo_condition + "' not found for epoch " + id(e.epoch_id);
}
std::string text_of(const A::MaxSalvosExceeded& e) {
  return "Max salvos exceeded for condition '" + e.salvo_condition + "' in epoch " + id(e.epoch_id);
}
std::string text_of(const A::SalvoConditionNotMet& e) {
  return "Salvo condition '" + e.salvo_condition + "' not met for epoch " + id(e.epoch_id);
}
std::string text_of(const A::OutputPortFull& e) {
  return "Output port '" + e.port_name + "' is full in epoch " + id(e.epoch_id);
}
std::string text_of(const A::NodeNotFound& e) { return "Node not found: " + e.node_name; }
std::string text_of(const A::PacketNotAtInputPort& e) {
  return "Packet " + id(e.packet_id) + " not at input port '" + e.port_name + "' on node '" +
         e.node_name + "'";
}
std::string text_of(const A::InputPortNotFound& e) {
  return "Input port '" + e.port_name + "' not found on node " + e.node_name;
}
std::string text_of(const A::InputPortFull& e) {
  return "Input port '" + e.port_name + "' is full on node " + e.node_name;
}
std::string text_of(const A::CannotMovePacketFromRunningEpoch& e) {
  return "Cannot move packet " + id(e.packet_id) + " from running epoch " + id(e.epoch_id);
}
std::string text_of(const A::CannotMovePacketIntoRunningEpoch& e) {
  return "Cannot move packet " + id(e.packet_id) + " into running epoch " + id(e.epoch_id);
}
// The edge appears in the display form that graph/text.h gives it, as errors.h promises.
std::string text_of(const A::EdgeNotFound& e) { return "Edge not found: " + display(e.edge); }
// Never returned (errors.h): no call makes this text.
std::string text_of(const A::RequestCycleDetected& e) {
  return "Request cascade cycle detected at node '" + e.node_name + "'";
}
std::string text_of(const A::RequestUnconnectedPort& e) {
  return "Request cascade reached unconnected input port '" + e.port_name + "' on node '" +
         e.node_name + "'";
}
std::string text_of(const A::RequestNodeNotFound& e) {
  return "Request targets non-existent node '" + e.node_name + "'";
}

// Each tie lists every field of its struct, so two errors of one kind are equal only when all
// their fields are. A field added to a struct must be added to its tie as well, or == ignores it.
auto fields(const A::PacketNotFound& e) { return std::tie(e.packet_id); }
auto fields(const A::EpochNotFound& e) { return std::tie(e.epoch_id); }
auto fields(const A::EpochNotRunning& e) { return std::tie(e.epoch_id); }
auto fields(const A::EpochNotStartable& e) { return std::tie(e.epoch_id); }
auto fields(const A::CannotFinishNonEmptyEpoch& e) { return std::tie(e.epoch_id); }
auto fields(const A::UnsentOutputSalvo& e) { return std::tie(e.epoch_id, e.port_name); }
auto fields(const A::PacketNotInAnyNode& e) { return std::tie(e.packet_id); }
auto fields(const A::OutputPortNotFound& e) { return std::tie(e.port_name, e.epoch_id); }
auto fields(const A::SalvoConditionNotFound& e) { return std::tie(e.salvo_condition, e.epoch_id); }
auto fields(const A::MaxSalvosExceeded& e) { return std::tie(e.salvo_condition, e.epoch_id); }
auto fields(const A::SalvoConditionNotMet& e) { return std::tie(e.salvo_condition, e.epoch_id); }
auto fields(const A::OutputPortFull& e) { return std::tie(e.port_name, e.epoch_id); }
auto fields(const A::NodeNotFound& e) { return std::tie(e.node_name); }
auto fields(const A::PacketNotAtInputPort& e) {
  return std::tie(e.packet_id, e.port_name, e.node_name);
}
auto fields(const A::InputPortNotFound& e) { return std::tie(e.port_name, e.node_name); }
auto fields(const A::InputPortFull& e) { return std::tie(e.port_name, e.node_name); }
auto fields(const A::CannotMovePacketFromRunningEpoch& e) {
  return std::tie(e.packet_id, e.epoch_id);
}
auto fields(const A::CannotMovePacketIntoRunningEpoch& e) {
  return std::tie(e.packet_id, e.epoch_id);
}
auto fields(const A::EdgeNotFound& e) { return std::tie(e.edge); }
auto fields(const A::RequestCycleDetected& e) { return std::tie(e.node_name); }
auto fields(const A::RequestUnconnectedPort& e) { return std::tie(e.node_name, e.port_name); }
auto fields(const A::RequestNodeNotFound& e) { return std::tie(e.node_name); }

}  // namespace

// std::visit picks the text_of overload for whichever kind value holds, so a kind added to the
// list without a text_of overload here fails to compile rather than producing no message.
std::string NetActionError::message() const {
  return std::visit([](const auto& e) { return text_of(e); }, value);
}

bool operator==(const NetActionError& a, const NetActionError& b) {
  // The index test must come first, because std::get<T>(b.value) below throws
  // std::bad_variant_access when b holds another kind. For example, PacketNotFound and
  // EpochNotFound carrying the same id are unequal at this line.
  if (a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Tuples of references compare element by element, so two UnsentOutputSalvo errors are
        // equal only with the same epoch id and the same port name.
        return fields(x) == fields(std::get<T>(b.value));
      },
      a.value);
}
// Defined through == so that the two operators cannot disagree.
bool operator!=(const NetActionError& a, const NetActionError& b) { return !(a == b); }

// undo_action_error_prefix indexes kUndoActionErrorPrefixes by the kind's number, so a NotFound
// error with text "packet X not found" gives "Entity not found: packet X not found".
std::string UndoActionError::message() const { return undo_action_error_prefix(kind) + text; }

bool operator==(const UndoActionError& a, const UndoActionError& b) {
  // Two undo errors with the same text but different kinds are unequal, since their messages
  // differ by prefix.
  return a.kind == b.kind && a.text == b.text;
}
bool operator!=(const UndoActionError& a, const UndoActionError& b) { return !(a == b); }

}  // namespace vantle
