// NetAction: what a caller asks the simulator to do, and NetActionResponseData: what a successful
// action answers.
//
// Actions, numbered in this order:
//   0 RunStep                                    one automatic flow step
//   1 CreatePacket(optional epoch_id)            inside a running epoch, or outside the network
//   2 ConsumePacket(packet_id)
//   3 DestroyPacket(packet_id)
//   4 StartEpoch(epoch_id)
//   5 FinishEpoch(epoch_id)
//   6 CancelEpoch(epoch_id)
//   7 CreateEpoch(node_name, salvo)
//   8 LoadPacketIntoOutputPort(packet_id, port_name)
//   9 SendOutputSalvo(epoch_id, salvo_condition_name)
//  10 TransportPacketToLocation(packet_id, destination)
//  11 CreateRequest(node_name, label)
//
// Responses, numbered in this order: 0 StepResult(made_progress), 1 Packet(packet_id),
// 2 CreatedEpoch(epoch), 3 StartedEpoch(epoch), 4 FinishedEpoch(epoch),
// 5 CancelledEpoch(epoch, destroyed_packets), 6 Empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/event.h"
#include "net/location.h"
#include "net/ulid.h"
#include "net/values.h"

namespace vantle {

enum class NetActionKind : uint8_t {
  RunStep = 0,
  CreatePacket = 1,
  ConsumePacket = 2,
  DestroyPacket = 3,
  StartEpoch = 4,
  FinishEpoch = 5,
  CancelEpoch = 6,
  CreateEpoch = 7,
  LoadPacketIntoOutputPort = 8,
  SendOutputSalvo = 9,
  TransportPacketToLocation = 10,
  CreateRequest = 11,
};

// The kind's name, e.g. "CreatePacket".
const char* net_action_kind_name(NetActionKind kind);

// What an action remembers of the location it names: the graph's number of that input port (in
// Graph::ports()) or edge, under the graph's serial, so that an action performed again on a
// simulator of the same graph finds its destination without a name lookup. It is a memo, not a
// part of the action's value: the simulator checks what it reads and resolves the names again on
// a miss. One atomic word (the low 40 bits of the serial, then 24 bits of number) holds it, so an
// action may be read by several calls at once.
class LocationCache {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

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
  using Value = std::variant<RunStep, CreatePacket, ConsumePacket, DestroyPacket, StartEpoch,
                             FinishEpoch, CancelEpoch, CreateEpoch, LoadPacketIntoOutputPort,
                             SendOutputSalvo, TransportPacketToLocation, CreateRequest>;

  Value value;  // RunStep by default

  NetActionKind kind() const { return static_cast<NetActionKind>(value.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

enum class NetActionResponseKind : uint8_t {
  StepResult = 0,
  Packet = 1,
  CreatedEpoch = 2,
  StartedEpoch = 3,
  FinishedEpoch = 4,
  CancelledEpoch = 5,
  Empty = 6,
};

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
  using Value = std::variant<StepResult, Packet, CreatedEpoch, StartedEpoch, FinishedEpoch,
                             CancelledEpoch, Empty>;

  Value value{Empty{}};

  NetActionResponseKind kind() const { return static_cast<NetActionResponseKind>(value.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

// What a successful action yields: its response and its events in recording order.
struct ActionOutcome {
  NetActionResponseData response;
  EventList events;
};

}  // namespace vantle
