// class PacketLocation:                 # no constructor; compares and hashes by identity
//     @staticmethod node(epoch_id) / input_port(node_name, port_name) /
//         output_port(epoch_id, port_name) / edge(edge) / outside_net()
//     kind: str                 # "Node", "InputPort", "OutputPort", "Edge", "OutsideNet"
//     node_name: str | None; port_name: str | None; epoch_id: str | None
//     def get_edge(self) -> Edge | None
//     __repr__ == __str__       # PacketLocation.input_port("b", "in")
//
// class Packet:                         # no constructor; compares and hashes by identity
//     id: str; location: PacketLocation
//     def get_id(self) -> ulid.ULID
//     __repr__ == __str__       # Packet(id='...', location=PacketLocation.outside_net())
#include "vantle_py/net/packet_location.h"

#include <string>

#include "graph/text.h"
#include "vantle_py/binding/args.h"
#include "vantle_py/graph/port_ref.h"
#include "vantle_py/net/ids.h"

namespace vantle::py {
namespace {

using Location = vantle::PacketLocation;

// --- PacketLocation ----------------------------------------------------------------------------

Result<Ref, Error> location_node(const Args& args) {
  // Builds a Node location from one epoch id converted from args[0] and returns a new
  // PacketLocation object holding that engine location.
  ASSIGN_OR_RETURN(vantle::Ulid epoch_id, ulid_from_python(args[0]));
  return packet_location_to_python(Location::node(epoch_id));
}

Result<Ref, Error> location_input_port(const Args& args) {
  // Both names must be str and are moved into the location unchanged; no check is made here that
  // the node or port exists in any graph.
  ASSIGN_OR_RETURN(std::string node_name, args.get(0, str_from_python));
  ASSIGN_OR_RETURN(std::string port_name, args.get(1, str_from_python));
  return packet_location_to_python(
      Location::input_port(std::move(node_name), std::move(port_name)));
}

Result<Ref, Error> location_output_port(const Args& args) {
  // The port name (argument 1) is converted before the epoch id (argument 0), so when both are
  // wrong the error reported is the one about port_name.
  ASSIGN_OR_RETURN(std::string port_name, args.get(1, str_from_python));
  ASSIGN_OR_RETURN(vantle::Ulid epoch_id, ulid_from_python(args[0]));
  return packet_location_to_python(Location::output_port(epoch_id, std::move(port_name)));
}

Result<Ref, Error> location_edge(const Args& args) {
  // The argument must be an Edge object; copy_value takes a copy of its engine edge, which the new
  // location then owns.
  ASSIGN_OR_RETURN(vantle::Edge edge, args.get(0, copy_value<EdgeClass>));
  return packet_location_to_python(Location::edge(std::move(edge)));
}

// Takes no arguments; each call makes a new object, and since these objects compare by identity,
// two outside_net() results are not equal.
Result<Ref, Error> location_outside_net() {
  return packet_location_to_python(Location::outside_net());
}

Result<Ref, Error> location_kind(const Location& l) {
  // The table is indexed by the numeric value of kind(), so it relies on LocationKind counting
  // from 0 in exactly this order; e.g. an OutputPort location gives index 2 and the text
  // "OutputPort".
  static constexpr const char* kNames[] = {"Node", "InputPort", "OutputPort", "Edge", "OutsideNet"};
  return str_to_python(kNames[static_cast<size_t>(l.kind())]);
}

Result<Ref, Error> location_node_name(const Location& l) {
  // Only InputPort locations carry a node name; Node, OutputPort, Edge and OutsideNet all read as
  // None.
  if (const auto* x = l.get_if<Location::InputPort>()) return str_to_python(x->node_name);
  return none();
}

Result<Ref, Error> location_port_name(const Location& l) {
  // InputPort and OutputPort each hold a port name; the other three kinds give None.
  if (const auto* x = l.get_if<Location::InputPort>()) return str_to_python(x->port_name);
  if (const auto* x = l.get_if<Location::OutputPort>()) return str_to_python(x->port_name);
  return none();
}

Result<Ref, Error> location_epoch_id(const Location& l) {
  // Node and OutputPort hold an epoch id, returned as its text (a str), not as a ULID object;
  // other kinds give None.
  if (const auto* x = l.get_if<Location::Node>()) return ulid_text_to_python(x->epoch_id);
  if (const auto* x = l.get_if<Location::OutputPort>()) return ulid_text_to_python(x->epoch_id);
  return none();
}

Result<Ref, Error> location_get_edge(const Location& l) {
  // Edge locations return a new Edge object built from the held edge; every other kind gives None.
  if (const auto* x = l.get_if<Location::Edge>()) return edge_to_python(x->edge);
  return none();
}

// --- Packet ------------------------------------------------------------------------------------

Result<Ref, Error> packet_id(const vantle::Packet& p) { return ulid_text_to_python(p.id); }

// Each read wraps the location in a new PacketLocation object, so with identity comparison
// p.location is p.location is False.
Result<Ref, Error> packet_location(const vantle::Packet& p) {
  return packet_location_to_python(p.location);
}

// Unlike the id attribute, which gives the id text, get_id returns the id as a ULID object.
Result<Ref, Error> packet_get_id(const vantle::Packet& p) { return ulid_to_python(p.id); }

std::string packet_repr(const vantle::Packet& p) {
  // Everything is appended into one string, e.g. Packet(id='<id text>',
  // location=PacketLocation.outside_net()), with the location text written by
  // append_packet_location_repr.
  std::string out = "Packet(id='";
  p.id.append_to(out);
  out += "', location=";
  append_packet_location_repr(p.location, out);
  out += ")";
  return out;
}

}  // namespace

void append_packet_location_repr(const Location& location, std::string& out) {
  // Each case appends one constructor-style text and returns.
  switch (location.kind()) {
    case vantle::LocationKind::Node:
      // Epoch ids go inside single quotes written here, while names go through append_quoted; an
      // edge is written with display() and no quotes, e.g. PacketLocation.edge(a.out.x -> b.in.y).
      out += "PacketLocation.node('";
      location.get_if<Location::Node>()->epoch_id.append_to(out);
      out += "')";
      return;
    case vantle::LocationKind::InputPort: {
      const auto* x = location.get_if<Location::InputPort>();
      out += "PacketLocation.input_port(";
      vantle::append_quoted(x->node_name, out);
      out += ", ";
      vantle::append_quoted(x->port_name, out);
      out += ")";
      return;
    }
    case vantle::LocationKind::OutputPort: {
      const auto* x = location.get_if<Location::OutputPort>();
      out += "PacketLocation.output_port('";
      x->epoch_id.append_to(out);
      out += "', ";
      vantle::append_quoted(x->port_name, out);
      out += ")";
      return;
    }
    case vantle::LocationKind::Edge:
      out += "PacketLocation.edge(";
      out += vantle::display(location.get_if<Location::Edge>()->edge);
      out += ")";
      return;
    case vantle::LocationKind::OutsideNet:
      out += "PacketLocation.outside_net()";
      return;
  }
}

// Starts from an empty string, so the result is exactly what append_packet_location_repr writes;
// it serves as both repr and str.
std::string packet_location_repr(const Location& location) {
  std::string out;
  append_packet_location_repr(location, out);
  return out;
}

Result<Ref, Error> packet_location_to_python(Location location) {
  return make_object<PacketLocationClass>(std::move(location));
}

// Returns a copy of the held engine location, so the caller can keep or change it without touching
// the Python object.
Result<Location, Error> packet_location_from_python(Borrowed obj) {
  return copy_value<PacketLocationClass>(obj);
}

Result<Ref, Error> packet_to_python(vantle::Packet packet) {
  return make_object<PacketClass>(std::move(packet));
}

// Registers five static factories (there is no constructor), one method and four read-only
// getters; repr and str share one function, so both give the same text.
void PacketLocationClass::describe(ClassBuilder<PacketLocationClass>& c) {
  c.doc("Where a packet is located in the network.")
      .static_method<&location_node>("node", {"epoch_id"},
                                     "Create a Node location (inside an epoch).")
      .static_method<&location_input_port>("input_port", {"node_name", "port_name"},
                                           "Create an InputPort location.")
      .static_method<&location_output_port>("output_port", {"epoch_id", "port_name"},
                                            "Create an OutputPort location.")
      .static_method<&location_edge>("edge", {"edge"}, "Create an Edge location.")
      .static_method<&location_outside_net>("outside_net", "Create an OutsideNet location.")
      .method<&location_get_edge>("get_edge", "Get the edge (for Edge locations).")
      .getter<&location_kind>("kind", "Get the location kind.")
      .getter<&location_node_name>("node_name", "Get the node name (for InputPort locations).")
      .getter<&location_port_name>("port_name",
                                   "Get the port name (for InputPort and OutputPort locations).")
      .getter<&location_epoch_id>("epoch_id",
                                  "Get the epoch ID (for Node and OutputPort locations).")
      .repr<&packet_location_repr>()
      .str<&packet_location_repr>();
}

void PacketClass::describe(ClassBuilder<PacketClass>& c) {
  c.doc("A packet in the network.")
      .method<&packet_get_id>("get_id", nullptr)
      .getter<&packet_id>("id", nullptr)
      .getter<&packet_location>("location", nullptr)
      .repr<&packet_repr>()
      .str<&packet_repr>();
}

}  // namespace vantle::py
