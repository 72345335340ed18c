// Python class NetSim: the simulator on one graph, driven by actions and undone from events.
// (The engine's own simulator is net/netsim.h in the engine; this header names the Python class.)
#pragma once

#include "net/netsim.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct NetSimClass : HeldClass<vantle::NetSim> {
  static constexpr char kName[] = "NetSim";
  static void describe(ClassBuilder<NetSimClass>& c);
};

}  // namespace vantle::py
