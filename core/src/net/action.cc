#include "net/action.h"

namespace vantle {

const char* net_action_kind_name(NetActionKind kind) {
  static constexpr const char* kNames[] = {
      "RunStep",
      "CreatePacket",
      "ConsumePacket",
      "DestroyPacket",
      "StartEpoch",
      "FinishEpoch",
      "CancelEpoch",
      "CreateEpoch",
      "LoadPacketIntoOutputPort",
      "SendOutputSalvo",
      "TransportPacketToLocation",
      "CreateRequest",
  };
  auto i = static_cast<size_t>(kind);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "Unknown";
}

}  // namespace vantle
