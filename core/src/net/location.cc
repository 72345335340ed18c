/*
 * Equality, hashing and the debug form of PacketLocation, each switching on kind() and reading
 * only the union member of that kind. The static asserts pin the layout that kind() depends on:
 * the word at byte 16 is an OutputPort's name pointer and, for every other kind, a free word that
 * holds the tag.
 */
#include "net/location.h"

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/hash.h"
#include "graph/text.h"

namespace vantle {
namespace {}  // namespace

static_assert(sizeof(Name) == sizeof(void*) && sizeof(SharedEdge) == sizeof(void*),
              "names and edges are one pointer");
// kind() reads the word at kTagOffset (16) and takes low bits of zero to mean OutputPort, so the
// port name must sit exactly there; if it moved, an OutputPort would read as whatever kind its
// stray bits gave.
static_assert(offsetof(PacketLocation::OutputPort, port_name) == 16 &&
                  sizeof(PacketLocation::OutputPort) == 24,
              "an output port's name lies where the other kinds keep their tag");
static_assert(sizeof(PacketLocation::Node) <= 16 && sizeof(PacketLocation::InputPort) <= 16 &&
                  sizeof(PacketLocation::Edge) <= 16,
              "the other kinds leave the tag's word free");

bool operator==(const PacketLocation& a, const PacketLocation& b) {
  // Kinds are compared first, so that each case below reads the same union member on both sides.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case LocationKind::Node:
      return a.u_.node.epoch_id == b.u_.node.epoch_id;
    case LocationKind::InputPort:
      return a.u_.input.node_name == b.u_.input.node_name &&
             a.u_.input.port_name == b.u_.input.port_name;
    case LocationKind::OutputPort:
      return a.u_.output.epoch_id == b.u_.output.epoch_id &&
             a.u_.output.port_name == b.u_.output.port_name;
    case LocationKind::Edge:
      // SharedEdge equality is true for the same handle or for equal Edge values, so two
      // separately allocated copies of one edge are equal locations.
      return a.u_.edge.edge == b.u_.edge.edge;
    case LocationKind::OutsideNet:
      return true;
  }
  // Reached only if kind() yields a value outside the five kinds.
  return false;
}

size_t PacketLocation::hash() const {
  // Mixing the kind in first keeps kinds with equal fields apart, such as OutsideNet and any other
  // kind.
  size_t h = static_cast<size_t>(kind()) * 0x9e3779b97f4a7c15ULL;
  switch (kind()) {
    case LocationKind::Node:  // no epoch's place is ever foreign (undo.cc): not hashed today
      return hash_combine(h, UlidHash()(u_.node.epoch_id));
    case LocationKind::InputPort:
      return hash_combine(hash_combine(h, hash_text(u_.input.node_name)),
                          hash_text(u_.input.port_name));
    case LocationKind::OutputPort:
      return hash_combine(hash_combine(h, UlidHash()(u_.output.epoch_id)),
                          hash_text(u_.output.port_name));
    case LocationKind::Edge:
      // Hashes the Edge value rather than the handle, because == also holds for equal edges in
      // different handles, and equal locations must hash alike.
      return hash_combine(h, std::hash<vantle::Edge>()(u_.edge.edge.get()));
    case LocationKind::OutsideNet:
      return h;
  }
  return h;
}

std::string PacketLocation::debug_string() const {
  std::string out;
  switch (kind()) {
    case LocationKind::Node:
      out = "Node(" + u_.node.epoch_id.debug_string() + ")";
      break;
    case LocationKind::InputPort: {
      const InputPort& x = u_.input;
      out = "InputPort(";
      append_quoted(x.node_name, out);
      out += ", ";
      append_quoted(x.port_name, out);
      out += ")";
      break;
    }
    case LocationKind::OutputPort: {
      const OutputPort& x = u_.output;
      out = "OutputPort(" + x.epoch_id.debug_string() + ", ";
      append_quoted(x.port_name, out);
      out += ")";
      break;
    }
    case LocationKind::Edge:
      out = "Edge(" + debug(u_.edge.edge.get()) + ")";
      break;
    case LocationKind::OutsideNet:
      out = "OutsideNet";
      break;
  }
  return out;
}

}  // namespace vantle
