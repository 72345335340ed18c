// Python classes PacketLocation and Packet: read-only copies of the engine's packet locations and
// packets.
//
// A PacketLocation object holds the engine location, parsed when the location is built; a Packet
// object holds the engine packet itself (only the engine makes them), its id text written when
// an attribute is read.
#pragma once

#include <string>

#include "net/location.h"
#include "net/values.h"
#include "vantle_py/binding/class.h"

namespace vantle::py {

struct PacketLocationClass : HeldClass<vantle::PacketLocation> {
  static constexpr char kName[] = "PacketLocation";
  static void describe(ClassBuilder<PacketLocationClass>& c);
};

struct PacketClass : HeldClass<vantle::Packet> {
  static constexpr char kName[] = "Packet";
  static void describe(ClassBuilder<PacketClass>& c);
};

// A new PacketLocation object holding `location`.
Result<Ref, Error> packet_location_to_python(vantle::PacketLocation location);
// A copy of the location held by a PacketLocation object. Errors: TypeError
// "'{type}' object cannot be converted to 'PacketLocation'" (args.get adds the argument prefix).
Result<vantle::PacketLocation, Error> packet_location_from_python(Borrowed obj);
// The text form: PacketLocation.node('{id}'), PacketLocation.input_port("{node}", "{port}"),
// PacketLocation.output_port('{id}', "{port}"), PacketLocation.edge(a.out.x -> b.in.y),
// PacketLocation.outside_net().
std::string packet_location_repr(const vantle::PacketLocation& location);
// Appends packet_location_repr(location) to `out`.
void append_packet_location_repr(const vantle::PacketLocation& location, std::string& out);

// A new Packet object holding `packet`.
Result<Ref, Error> packet_to_python(vantle::Packet packet);

}  // namespace vantle::py
