/*
 * Adds each graph class to the Python module in a fixed sequence, and stops at the first class
 * that fails to register, returning that class's error to the caller.
 */
#include "vantle_py/graph/register.h"

#include "vantle_py/binding/registration.h"
#include "vantle_py/graph/enums.h"
#include "vantle_py/graph/graph.h"
#include "vantle_py/graph/node.h"
#include "vantle_py/graph/port_ref.h"
#include "vantle_py/graph/salvo_condition.h"
#include "vantle_py/graph/terms.h"

namespace vantle::py {

// The order below is the order of the names in the module's __all__.
Status<Error> register_graph_classes(Borrowed module) {
  // Each RETURN_IF_ERROR returns as soon as add_class fails, so the classes after a failing one
  // are never added to the module.
  RETURN_IF_ERROR(add_class<PacketCountClass>(module));               // 1
  RETURN_IF_ERROR(add_class<PacketCountNClass>(module));              // 2
  RETURN_IF_ERROR(add_class<MaxSalvosClass>(module));                 // 3
  RETURN_IF_ERROR(add_class<MaxSalvosFiniteClass>(module));           // 4
  RETURN_IF_ERROR(add_class<PortSlotSpecClass>(module));              // 5
  RETURN_IF_ERROR(add_class<PortSlotSpecFiniteClass>(module));        // 6
  RETURN_IF_ERROR(add_class<PortStateClass>(module));                 // 7
  RETURN_IF_ERROR(add_class<PortStateNumericClass>(module));          // 8
  RETURN_IF_ERROR(add_class<SalvoConditionTermClass>(module));        // 9
  RETURN_IF_ERROR(add_class<DependencyRequestTriggerClass>(module));  // 10
  RETURN_IF_ERROR(add_class<DependencyRequestConfigClass>(module));   // 11
  RETURN_IF_ERROR(add_class<PortClass>(module));                      // 12
  RETURN_IF_ERROR(add_class<PortTypeClass>(module));                  // 13
  RETURN_IF_ERROR(add_class<PortRefClass>(module));                   // 14
  RETURN_IF_ERROR(add_class<EdgeClass>(module));                      // 15
  RETURN_IF_ERROR(add_class<SalvoConditionClass>(module));            // 16
  RETURN_IF_ERROR(add_class<NodeClass>(module));                      // 17
  RETURN_IF_ERROR(add_class<GraphValidationErrorInfoClass>(module));  // 18
  RETURN_IF_ERROR(add_class<GraphClass>(module));                     // 19
  // Unit{} reports success to init_module in module.cc, which then goes on to register the
  // simulation classes.
  return Unit{};
}

}  // namespace vantle::py
