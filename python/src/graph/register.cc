#include "graph/register.h"

#include "binding/module.h"
#include "graph/port_ref.h"

namespace vantle::py {

// The order below is the order of the names in the module's __all__. Each class is added by one
// line; the classes of the other graph files are added where their comment stands.
Status<Error> register_graph_classes(Borrowed module) {
  // 1 PacketCount, 2 PacketCountN, 3 MaxSalvos, 4 MaxSalvosFinite, 5 PortSlotSpec,
  // 6 PortSlotSpecFinite
  // 7 PortState, 8 PortStateNumeric, 9 SalvoConditionTerm
  // 10 DependencyRequestTrigger, 11 DependencyRequestConfig, 12 Port
  RETURN_IF_ERROR(add_class<PortTypeClass>(module));  // 13
  RETURN_IF_ERROR(add_class<PortRefClass>(module));   // 14
  RETURN_IF_ERROR(add_class<EdgeClass>(module));      // 15
  // 16 SalvoCondition, 17 Node, 18 GraphValidationErrorInfo, 19 Graph
  return Unit{};
}

}  // namespace vantle::py
