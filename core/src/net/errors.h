// The errors of the simulator: NetActionError (an action refused or failed), UndoActionError (an
// undo stopped) and InvalidGraph (a simulator refused for its graph). All are plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/kinds.h"
#include "graph/types.h"
#include "graph/validate.h"
#include "net/ulid.h"

namespace vantle {

// The action error kinds, in their numbering order; each is a struct of NetActionError below
// and an alternative of its variant, in the same order (checked after the struct).
// RequestCycleDetected is never returned: the upstream request walk skips nodes it has already
// met, so a cycle ends the walk instead of failing it. The kind is kept so that every exception
// class of the module has its engine kind.
#define VANTLE_NET_ACTION_ERROR_KINDS(X)                   \
  X(PacketNotFound)                                        \
  X(EpochNotFound)                                         \
  X(EpochNotRunning)                                       \
  X(EpochNotStartable)                                     \
  X(CannotFinishNonEmptyEpoch)                             \
  X(UnsentOutputSalvo)                                     \
  X(PacketNotInAnyNode)                                    \
  X(OutputPortNotFound)                                    \
  X(SalvoConditionNotFound)                                \
  X(MaxSalvosExceeded)                                     \
  X(SalvoConditionNotMet)                                  \
  X(OutputPortFull)                                        \
  X(NodeNotFound)                                          \
  X(PacketNotAtInputPort)                                  \
  X(InputPortNotFound)                                     \
  X(InputPortFull)                                         \
  X(CannotMovePacketFromRunningEpoch)                      \
  X(CannotMovePacketIntoRunningEpoch)                      \
  X(EdgeNotFound)                                          \
  X(RequestCycleDetected) /* never returned (see above) */ \
  X(RequestUnconnectedPort)                                \
  X(RequestNodeNotFound)

// NetActionErrorKind, kNetActionErrorKindNames, kNetActionErrorKindCount, and
// net_action_error_kind_name(kind): the kinds' names, e.g. "PacketNotFound" (the exception class
// is this name + "Error").
VANTLE_KIND_FAMILY(NetActionErrorKind, net_action_error_kind_name, VANTLE_NET_ACTION_ERROR_KINDS)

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
#define VANTLE_KIND(name) name,
  using Value = KindVariant<VANTLE_NET_ACTION_ERROR_KINDS(VANTLE_KIND) KindListEnd>;
#undef VANTLE_KIND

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

// Each kind's number names the alternative that stores it.
VANTLE_KIND_ALTERNATIVES(NetActionErrorKind, NetActionError, VANTLE_NET_ACTION_ERROR_KINDS)

bool operator==(const NetActionError& a, const NetActionError& b);
bool operator!=(const NetActionError& a, const NetActionError& b);

// The undo error kinds, in their numbering order, each with the prefix its message puts before
// the error's text. NotUndoable and Internal are never returned by the engine (every action can be
// undone, and a broken invariant is an InternalFault): they are kept to mirror the module's
// exception classes of those names.
#define VANTLE_UNDO_ACTION_ERROR_KINDS(X) \
  X(StateMismatch, "State mismatch: ")    \
  X(NotFound, "Entity not found: ")       \
  X(NotUndoable, "Action not undoable: ") \
  X(Internal, "Internal error: ")

// UndoActionErrorKind, its names and count, and undo_action_error_kind_name(kind): "StateMismatch",
// "NotFound", "NotUndoable" or "Internal".
VANTLE_KIND_FAMILY(UndoActionErrorKind, undo_action_error_kind_name, VANTLE_UNDO_ACTION_ERROR_KINDS)
inline constexpr const char* kUndoActionErrorPrefixes[] = {
#define VANTLE_KIND(name, prefix) prefix,
    VANTLE_UNDO_ACTION_ERROR_KINDS(VANTLE_KIND)
#undef VANTLE_KIND
};

// Why an undo stopped, with a text naming ids in their 26-character form and locations in their
// debug form.
struct UndoActionError {
  // StateMismatch: the state contradicts the event; NotFound: the event names a packet or epoch
  // that does not exist.
  using Kind = UndoActionErrorKind;
  Kind kind = Kind::StateMismatch;
  std::string text;

  static UndoActionError state_mismatch(std::string text) {
    return UndoActionError{Kind::StateMismatch, std::move(text)};
  }
  static UndoActionError not_found(std::string text) {
    return UndoActionError{Kind::NotFound, std::move(text)};
  }

  // The kind's prefix followed by the text, e.g. "Entity not found: packet {id} not found".
  std::string message() const;
};

// "State mismatch: ", "Entity not found: ", "Action not undoable: " or "Internal error: ".
inline const char* undo_action_error_prefix(UndoActionError::Kind kind) {
  return kUndoActionErrorPrefixes[static_cast<size_t>(kind)];
}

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
