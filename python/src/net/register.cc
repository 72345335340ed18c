#include "net/register.h"

#include "binding/module.h"
#include "net/epoch_state.h"

namespace vantle::py {

// The order below is the order of the names in the module's __all__. Each class is added by one
// line; the classes of the other simulation files are added where their comment stands.
Status<Error> register_net_classes(Borrowed module) {
  // 1 PacketLocation
  RETURN_IF_ERROR(add_class<EpochStateClass>(module));  // 2
  // 3 Packet, 4 Salvo, 5 OrphanedPacketInfo, 6 Epoch, 7 NetAction, 8 NetEvent,
  // 9 NetActionResponseData (its class attributes make the seven variant classes), 10 NetSim
  return Unit{};
}

}  // namespace vantle::py
