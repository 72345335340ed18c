#include "vantle_py/net/register.h"

#include "vantle_py/binding/registration.h"
#include "vantle_py/net/epoch.h"
#include "vantle_py/net/epoch_state.h"
#include "vantle_py/net/net_action.h"
#include "vantle_py/net/net_event.h"
#include "vantle_py/net/netsim.h"
#include "vantle_py/net/packet_location.h"
#include "vantle_py/net/response.h"

namespace vantle::py {

// The order below is the order of the names in the module's __all__. Each class is added by one
// line; the classes of the other simulation files are added where their comment stands.
Status<Error> register_net_classes(Borrowed module) {
  RETURN_IF_ERROR(add_class<PacketLocationClass>(module));      // 1
  RETURN_IF_ERROR(add_class<EpochStateClass>(module));          // 2
  RETURN_IF_ERROR(add_class<PacketClass>(module));              // 3
  RETURN_IF_ERROR(add_class<SalvoClass>(module));               // 4
  RETURN_IF_ERROR(add_class<OrphanedPacketInfoClass>(module));  // 5
  RETURN_IF_ERROR(add_class<EpochClass>(module));               // 6
  RETURN_IF_ERROR(add_class<NetActionClass>(module));           // 7
  RETURN_IF_ERROR(add_class<NetEventClass>(module));            // 8
  // 9: its class attributes make the seven variant classes, which are not module attributes.
  RETURN_IF_ERROR(add_class<NetActionResponseDataClass>(module));
  RETURN_IF_ERROR(add_class<NetSimClass>(module));  // 10
  return Unit{};
}

}  // namespace vantle::py
