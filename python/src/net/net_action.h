// Python class NetAction: one action as the caller described it, identifier texts unchecked.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "binding/class.h"
#include "net/convert.h"
#include "net/location.h"

namespace vantle::py {

// An action with its identifier arguments kept as the text of their str(); the kinds are in the
// engine's order (vantle::NetActionKind). The salvo keeps its ids as texts, the destination is
// an engine location.
struct NetActionValue {
  struct RunStep {};
  struct CreatePacket {
    std::optional<std::string> epoch_id;
  };
  struct ConsumePacket {
    std::string packet_id;
  };
  struct DestroyPacket {
    std::string packet_id;
  };
  struct StartEpoch {
    std::string epoch_id;
  };
  struct FinishEpoch {
    std::string epoch_id;
  };
  struct CancelEpoch {
    std::string epoch_id;
  };
  struct CreateEpoch {
    std::string node_name;
    SalvoValue salvo;
  };
  struct LoadPacketIntoOutputPort {
    std::string packet_id;
    std::string port_name;
  };
  struct SendOutputSalvo {
    std::string epoch_id;
    std::string salvo_condition_name;
  };
  struct TransportPacketToLocation {
    std::string packet_id;
    vantle::PacketLocation destination;
  };
  struct CreateRequest {
    std::string node_name;
    std::string label;
  };

  using Value = std::variant<RunStep, CreatePacket, ConsumePacket, DestroyPacket, StartEpoch,
                             FinishEpoch, CancelEpoch, CreateEpoch, LoadPacketIntoOutputPort,
                             SendOutputSalvo, TransportPacketToLocation, CreateRequest>;
  Value value;
};

struct NetActionClass : ReadWriteClass<NetActionValue> {
  static constexpr char kName[] = "NetAction";
  static void describe(ClassBuilder<NetActionClass>& c);
};

}  // namespace vantle::py
