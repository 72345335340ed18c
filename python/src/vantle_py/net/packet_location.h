// Python classes PacketLocation and Packet: read-only copies of the engine's packet locations and
// packets.
#pragma once

#include "vantle_py/binding/class.h"
#include "net/location.h"
#include "net/values.h"

namespace vantle::py {

struct PacketLocationClass : ReadWriteClass<vantle::PacketLocation> {
  static constexpr char kName[] = "PacketLocation";
  static void describe(ClassBuilder<PacketLocationClass>& c);
};

struct PacketClass : ReadWriteClass<vantle::Packet> {
  static constexpr char kName[] = "Packet";
  static void describe(ClassBuilder<PacketClass>& c);
};

}  // namespace vantle::py
