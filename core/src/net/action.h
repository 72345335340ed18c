// NetAction: what a caller asks the simulator to do, and NetActionResponseData: what a successful
// action answers.
//
// The action kinds and the response kinds are listed once each, in VANTLE_NET_ACTION_KINDS and
// VANTLE_NET_ACTION_RESPONSE_KINDS below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/kinds.h"
#include "base/none.h"
#include "net/event.h"
#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

// The action kinds, in their numbering order. Each kind is a struct of NetAction below; the
// enumeration, the variant's alternatives (in the same order), the names and the checks after
// NetAction all come from this list, so a new kind is one entry here and its struct.
//   RunStep                                    one automatic flow step
//   CreatePacket(optional epoch_id)            inside a running epoch, or outside the network
//   ConsumePacket(packet_id)
//   DestroyPacket(packet_id)
//   StartEpoch(epoch_id)
//   FinishEpoch(epoch_id)
//   CancelEpoch(epoch_id)
//   CreateEpoch(node_name, salvo)
//   LoadPacketIntoOutputPort(packet_id, port_name)
//   SendOutputSalvo(epoch_id, salvo_condition_name)
//   TransportPacketToLocation(packet_id, destination)
//   CreateRequest(node_name, label)
#define VANTLE_NET_ACTION_KINDS(X) \
  X(RunStep)                       \
  X(CreatePacket)                  \
  X(ConsumePacket)                 \
  X(DestroyPacket)                 \
  X(StartEpoch)                    \
  X(FinishEpoch)                   \
  X(CancelEpoch)                   \
  X(CreateEpoch)                   \
  X(LoadPacketIntoOutputPort)      \
  X(SendOutputSalvo)               \
  X(TransportPacketToLocation)     \
  X(CreateRequest)

// NetActionKind, kNetActionKindNames, kNetActionKindCount, and net_action_kind_name(kind), the
// kind's name, e.g. "CreatePacket".
VANTLE_KIND_FAMILY(NetActionKind, net_action_kind_name, VANTLE_NET_ACTION_KINDS)

// What an action remembers of the location it names: the graph's number of that input port (in
// Graph::ports()) or edge, under the graph's serial, so that an action performed again on a
// simulator of the same graph finds its destination without a name lookup. It is a memo, not a
// part of the action's value: the simulator checks what it reads and resolves the names again on
// a miss. One atomic word (the low 40 bits of the serial, then 24 bits of number) holds it, so an
// action may be read by several calls at once.
class LocationCache {
 public:
  LocationCache() noexcept = default;
  LocationCache(const LocationCache& other) noexcept : word_(other.word_.load(kOrder)) {}
  LocationCache& operator=(const LocationCache& other) noexcept {
    word_.store(other.word_.load(kOrder), kOrder);
    return *this;
  }

  // The number remembered for the graph of serial `serial`, or kNone.
  uint32_t find(uint64_t serial) const noexcept {
    const uint64_t word = word_.load(kOrder);
    if (word == 0 || (word >> kNumberBits) != (serial & kSerialMask)) return kNone;
    return static_cast<uint32_t>(word & kNumberMask);
  }
  // Remembers `number` for the graph of serial `serial` (nothing when it does not fit).
  void remember(uint64_t serial, uint32_t number) const noexcept {
    if (number >= kNumberMask) return;
    word_.store(((serial & kSerialMask) << kNumberBits) | number, kOrder);
  }

 private:
  static constexpr int kNumberBits = 24;
  static constexpr uint64_t kNumberMask = (uint64_t{1} << kNumberBits) - 1;
  static constexpr uint64_t kSerialMask = (uint64_t{1} << (64 - kNumberBits)) - 1;
  static constexpr std::memory_order kOrder = std::memory_order_relaxed;

  mutable std::atomic<uint64_t> word_{0};
};

struct NetAction {
  struct RunStep {};
  struct CreatePacket {
    std::optional<Ulid> epoch_id;
  };
  struct ConsumePacket {
    Ulid packet_id;
  };
  struct DestroyPacket {
    Ulid packet_id;
  };
  struct StartEpoch {
    Ulid epoch_id;
  };
  struct FinishEpoch {
    Ulid epoch_id;
  };
  struct CancelEpoch {
    Ulid epoch_id;
  };
  struct CreateEpoch {
    std::string node_name;
    Salvo salvo;
  };
  struct LoadPacketIntoOutputPort {
    Ulid packet_id;
    std::string port_name;
  };
  struct SendOutputSalvo {
    Ulid epoch_id;
    std::string salvo_condition_name;
  };
  struct TransportPacketToLocation {
    Ulid packet_id;
    PacketLocation destination;
    // Where an input-port or edge destination lies in the graph that resolved it last.
    LocationCache resolved = {};
  };
  struct CreateRequest {
    std::string node_name;
    std::string label;
  };

  // Alternatives in kind order: value.index() is the kind's number.
#define VANTLE_KIND(name) name,
  using Value = KindVariant<VANTLE_NET_ACTION_KINDS(VANTLE_KIND) KindListEnd>;
#undef VANTLE_KIND

  Value value;  // RunStep by default

  NetActionKind kind() const { return static_cast<NetActionKind>(value.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

// Each kind's number names the alternative that stores it.
VANTLE_KIND_ALTERNATIVES(NetActionKind, NetAction, VANTLE_NET_ACTION_KINDS)

// The response kinds, in their numbering order, listed as the action kinds are.
//   StepResult(made_progress)
//   Packet(packet_id)
//   CreatedEpoch(epoch)
//   StartedEpoch(epoch)
//   FinishedEpoch(epoch)
//   CancelledEpoch(epoch, destroyed_packets)
//   Empty
#define VANTLE_NET_ACTION_RESPONSE_KINDS(X) \
  X(StepResult)                             \
  X(Packet)                                 \
  X(CreatedEpoch)                           \
  X(StartedEpoch)                           \
  X(FinishedEpoch)                          \
  X(CancelledEpoch)                         \
  X(Empty)

// NetActionResponseKind, its names and count, and net_action_response_kind_name(kind), the
// kind's name, e.g. "CreatedEpoch".
VANTLE_KIND_FAMILY(NetActionResponseKind, net_action_response_kind_name,
                   VANTLE_NET_ACTION_RESPONSE_KINDS)

struct NetActionResponseData {
  struct StepResult {
    bool made_progress = false;
  };
  struct Packet {
    Ulid packet_id;
  };
  struct CreatedEpoch {
    Epoch epoch;
  };
  struct StartedEpoch {
    Epoch epoch;
  };
  struct FinishedEpoch {
    Epoch epoch;
  };
  struct CancelledEpoch {
    Epoch epoch;
    std::vector<Ulid> destroyed_packets;
  };
  struct Empty {};

  // Alternatives in kind order: value.index() is the kind's number.
#define VANTLE_KIND(name) name,
  using Value = KindVariant<VANTLE_NET_ACTION_RESPONSE_KINDS(VANTLE_KIND) KindListEnd>;
#undef VANTLE_KIND

  Value value{Empty{}};

  NetActionResponseKind kind() const { return static_cast<NetActionResponseKind>(value.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

VANTLE_KIND_ALTERNATIVES(NetActionResponseKind, NetActionResponseData,
                         VANTLE_NET_ACTION_RESPONSE_KINDS)

// What a successful action yields: its response and its events in recording order.
struct ActionOutcome {
  NetActionResponseData response;
  EventList events;
};

}  // namespace vantle
