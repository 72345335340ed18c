// Python class NetEvent: a read-only copy of one event of the simulator.
#pragma once

#include "binding/class.h"
#include "net/event.h"

namespace vantle::py {

struct NetEventClass : ReadWriteClass<vantle::NetEvent> {
  static constexpr char kName[] = "NetEvent";
  static void describe(ClassBuilder<NetEventClass>& c);
};

}  // namespace vantle::py
