// The errors of the simulator: NetActionError (an action refused or failed), UndoActionError (an
// undo stopped) and InvalidGraph (a simulator refused for its graph). All are plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "graph/types.h"
#include "graph/validate.h"
#include "net/ulid.h"

namespace vantle {

enum class NetActionErrorKind : uint8_t {
  PacketNotFound = 0,
  EpochNotFound = 1,
  EpochNotRunning = 2,
  EpochNotStartable = 3,
  CannotFinishNonEmptyEpoch = 4,
  UnsentOutputSalvo = 5,
  PacketNotInAnyNode = 6,
  OutputPortNotFound = 7,
  SalvoConditionNotFound = 8,
  MaxSalvosExceeded = 9,
  SalvoConditionNotMet = 10,
  OutputPortFull = 11,
  NodeNotFound = 12,
  PacketNotAtInputPort = 13,
  InputPortNotFound = 14,
  InputPortFull = 15,
  CannotMovePacketFromRunningEpoch = 16,
  CannotMovePacketIntoRunningEpoch = 17,
  EdgeNotFound = 18,
  RequestCycleDetected = 19,
  RequestUnconnectedPort = 20,
  RequestNodeNotFound = 21,
};

// The kind's name, e.g. "PacketNotFound" (the exception class is this name + "Error").
const char* net_action_error_kind_name(NetActionErrorKind kind);

struct NetActionError {
  struct PacketNotFound {
    Ulid packet_id;
  };
  struct EpochNotFound {
    Ulid epoch_id;
  };
  struct EpochNotRunning {
    Ulid epoch_id;
  };
  struct EpochNotStartable {
    Ulid epoch_id;
  };
  struct CannotFinishNonEmptyEpoch {
    Ulid epoch_id;
  };
  struct UnsentOutputSalvo {
    Ulid epoch_id;
    std::string port_name;
  };
  struct PacketNotInAnyNode {
    Ulid packet_id;
  };
  struct OutputPortNotFound {
    std::string port_name;
    Ulid epoch_id;
  };
  struct SalvoConditionNotFound {
    std::string salvo_condition;
    Ulid epoch_id;
  };
  struct MaxSalvosExceeded {
    std::string salvo_condition;
    Ulid epoch_id;
  };
  struct SalvoConditionNotMet {
    std::string salvo_condition;
    Ulid epoch_id;
  };
  struct OutputPortFull {
    std::string port_name;
    Ulid epoch_id;
  };
  struct NodeNotFound {
    std::string node_name;
  };
  struct PacketNotAtInputPort {
    Ulid packet_id;
    std::string port_name;
    std::string node_name;
  };
  struct InputPortNotFound {
    std::string port_name;
    std::string node_name;
  };
  struct InputPortFull {
    std::string port_name;
    std::string node_name;
  };
  struct CannotMovePacketFromRunningEpoch {
    Ulid packet_id;
    Ulid epoch_id;
  };
  struct CannotMovePacketIntoRunningEpoch {
    Ulid packet_id;
    Ulid epoch_id;
  };
  struct EdgeNotFound {
    Edge edge;
  };
  struct RequestCycleDetected {
    std::string node_name;
  };
  struct RequestUnconnectedPort {
    std::string node_name;
    std::string port_name;
  };
  struct RequestNodeNotFound {
    std::string node_name;
  };

  // Alternatives in kind order: value.index() is the kind's number.
  using Value =
      std::variant<PacketNotFound, EpochNotFound, EpochNotRunning, EpochNotStartable,
                   CannotFinishNonEmptyEpoch, UnsentOutputSalvo, PacketNotInAnyNode,
                   OutputPortNotFound, SalvoConditionNotFound, MaxSalvosExceeded,
                   SalvoConditionNotMet, OutputPortFull, NodeNotFound, PacketNotAtInputPort,
                   InputPortNotFound, InputPortFull, CannotMovePacketFromRunningEpoch,
                   CannotMovePacketIntoRunningEpoch, EdgeNotFound, RequestCycleDetected,
                   RequestUnconnectedPort, RequestNodeNotFound>;

  Value value;

  NetActionErrorKind kind() const { return static_cast<NetActionErrorKind>(value.index()); }
  const char* kind_name() const { return net_action_error_kind_name(kind()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The kind's fixed message, e.g. "Packet not found: {packet_id}": ids in their 26-character
  // form, names unchanged, the edge in its display form.
  std::string message() const;
};

bool operator==(const NetActionError& a, const NetActionError& b);
bool operator!=(const NetActionError& a, const NetActionError& b);

// Why an undo stopped, with a text naming ids in their 26-character form and locations in their
// debug form.
struct UndoActionError {
  enum class Kind : uint8_t {
    StateMismatch = 0,  // the state contradicts the event
    NotFound = 1,       // the event names a packet or epoch that does not exist
    NotUndoable = 2,    // never returned by the engine
    Internal = 3,       // never returned by the engine
  };
  Kind kind = Kind::StateMismatch;
  std::string text;

  static UndoActionError state_mismatch(std::string text) {
    return UndoActionError{Kind::StateMismatch, std::move(text)};
  }
  static UndoActionError not_found(std::string text) {
    return UndoActionError{Kind::NotFound, std::move(text)};
  }
};

// "StateMismatch", "NotFound", "NotUndoable" or "Internal".
const char* undo_action_error_kind_name(UndoActionError::Kind kind);

bool operator==(const UndoActionError& a, const UndoActionError& b);
bool operator!=(const UndoActionError& a, const UndoActionError& b);

// The refusal of a graph that does not validate.
struct InvalidGraph {
  // "Cannot create NetSim with invalid graph:\n  - {}" with the messages of all validation
  // errors, in validation order, joined by "\n  - ".
  std::string message;
  std::vector<ValidationError> errors;
};

}  // namespace vantle
