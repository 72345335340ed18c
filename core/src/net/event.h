// NetEvent: the record of one change an action made. Every event carries the wall-clock time it
// was recorded and the fields of its kind; undo reverts an action from its events.
//
// The fourteen kinds, numbered in this order:
//   0 PacketCreated(packet_id)
//   1 PacketConsumed(packet_id, location)        location: where the packet was
//   2 PacketDestroyed(packet_id, location)       location: where the packet was
//   3 EpochCreated(epoch_id)
//   4 EpochStarted(epoch_id)
//   5 EpochFinished(epoch)                       the epoch as it was before finishing (Running)
//   6 EpochCancelled(epoch)                      the epoch as it was when cancelled
//   7 PacketMoved(packet_id, from_location, to_location, from_index)
//   8 InputSalvoTriggered(epoch_id, salvo_condition)
//   9 OutputSalvoTriggered(epoch_id, salvo_condition)
//  10 PacketOrphaned(packet_id, epoch_id, node_name, orphaned_port_name, salvo_condition)
//  11 RequestCreated(node_name, label, request_source)
//  12 RequestCascadeResolved(source_nodes, label)
//  13 RequestEpochCreated(epoch_id, source_node, label)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

__extension__ typedef __int128 Timestamp;

// The wall-clock time (CLOCK_REALTIME) in whole milliseconds since 1970-01-01 00:00:00 UTC,
// rounded toward minus infinity (so negative before 1970).
Timestamp current_timestamp();
// The same rounding for a time given as whole seconds (floor) and nanoseconds past them.
Timestamp timestamp_from(int64_t seconds, int64_t nanoseconds);

// Who made a request.
enum class RequestCreatedSource : uint8_t { External = 0, OnStartup = 1, OnNoSalvoTriggered = 2 };

// "External", "OnStartup" or "OnNoSalvoTriggered".
const char* request_created_source_name(RequestCreatedSource source);
// The source whose name is exactly `name` (case and length included), or none.
std::optional<RequestCreatedSource> request_created_source_from_name(std::string_view name);

enum class NetEventKind : uint8_t {
  PacketCreated = 0,
  PacketConsumed = 1,
  PacketDestroyed = 2,
  EpochCreated = 3,
  EpochStarted = 4,
  EpochFinished = 5,
  EpochCancelled = 6,
  PacketMoved = 7,
  InputSalvoTriggered = 8,
  OutputSalvoTriggered = 9,
  PacketOrphaned = 10,
  RequestCreated = 11,
  RequestCascadeResolved = 12,
  RequestEpochCreated = 13,
};

// The kind's name, e.g. "PacketMoved".
const char* net_event_kind_name(NetEventKind kind);

struct NetEvent {
  struct PacketCreated {
    Ulid packet_id;
  };
  struct PacketConsumed {
    Ulid packet_id;
    PacketLocation location;
  };
  struct PacketDestroyed {
    Ulid packet_id;
    PacketLocation location;
  };
  struct EpochCreated {
    Ulid epoch_id;
  };
  struct EpochStarted {
    Ulid epoch_id;
  };
  struct EpochFinished {
    Epoch epoch;
  };
  struct EpochCancelled {
    Epoch epoch;
  };
  struct PacketMoved {
    Ulid packet_id;
    PacketLocation from_location;
    PacketLocation to_location;
    uint64_t from_index = 0;  // the packet's position in from_location just before the move
  };
  struct InputSalvoTriggered {
    Ulid epoch_id;
    std::string salvo_condition;
  };
  struct OutputSalvoTriggered {
    Ulid epoch_id;
    std::string salvo_condition;
  };
  struct PacketOrphaned {
    Ulid packet_id;
    Ulid epoch_id;
    std::string node_name;
    std::string orphaned_port_name;
    std::string salvo_condition;
  };
  struct RequestCreated {
    std::string node_name;
    std::string label;
    RequestCreatedSource request_source = RequestCreatedSource::External;
  };
  struct RequestCascadeResolved {
    std::vector<std::string> source_nodes;
    std::string label;
  };
  struct RequestEpochCreated {
    Ulid epoch_id;
    std::string source_node;
    std::string label;
  };

  // Alternatives in kind order: value.index() is the kind's number.
  using Value = std::variant<PacketCreated, PacketConsumed, PacketDestroyed, EpochCreated,
                             EpochStarted, EpochFinished, EpochCancelled, PacketMoved,
                             InputSalvoTriggered, OutputSalvoTriggered, PacketOrphaned,
                             RequestCreated, RequestCascadeResolved, RequestEpochCreated>;

  Timestamp timestamp = 0;  // ms since 1970, see current_timestamp()
  Value value;

  NetEventKind kind() const { return static_cast<NetEventKind>(value.index()); }
  // The alternative of type T, or nullptr.
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

// Field-by-field equality, timestamps included.
bool operator==(const NetEvent& a, const NetEvent& b);
bool operator!=(const NetEvent& a, const NetEvent& b);

}  // namespace vantle
