#include "net/location.h"

#include <functional>
#include <string_view>

#include "graph/text.h"

namespace vantle {
namespace {

size_t combine(size_t seed, size_t value) {
  // The 64-bit variant of boost::hash_combine.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

size_t hash_text(const std::string& text) { return std::hash<std::string_view>()(text); }

}  // namespace

SharedEdge::SharedEdge() : SharedEdge(vantle::Edge{}) {}
SharedEdge::SharedEdge(vantle::Edge edge)
    : edge_(std::make_shared<const vantle::Edge>(std::move(edge))) {}

bool operator==(const PacketLocation& a, const PacketLocation& b) {
  if (a.value_.index() != b.value_.index()) return false;
  switch (a.kind()) {
    case LocationKind::Node:
      return std::get<PacketLocation::Node>(a.value_).epoch_id ==
             std::get<PacketLocation::Node>(b.value_).epoch_id;
    case LocationKind::InputPort: {
      const auto& x = std::get<PacketLocation::InputPort>(a.value_);
      const auto& y = std::get<PacketLocation::InputPort>(b.value_);
      return x.node_name == y.node_name && x.port_name == y.port_name;
    }
    case LocationKind::OutputPort: {
      const auto& x = std::get<PacketLocation::OutputPort>(a.value_);
      const auto& y = std::get<PacketLocation::OutputPort>(b.value_);
      return x.epoch_id == y.epoch_id && x.port_name == y.port_name;
    }
    case LocationKind::Edge:
      return std::get<PacketLocation::Edge>(a.value_).edge ==
             std::get<PacketLocation::Edge>(b.value_).edge;
    case LocationKind::OutsideNet:
      return true;
  }
  return false;
}

size_t PacketLocation::hash() const {
  size_t h = static_cast<size_t>(value_.index()) * 0x9e3779b97f4a7c15ULL;
  switch (kind()) {
    case LocationKind::Node:
      return combine(h, UlidHash()(std::get<Node>(value_).epoch_id));
    case LocationKind::InputPort: {
      const auto& x = std::get<InputPort>(value_);
      return combine(combine(h, hash_text(x.node_name)), hash_text(x.port_name));
    }
    case LocationKind::OutputPort: {
      const auto& x = std::get<OutputPort>(value_);
      return combine(combine(h, UlidHash()(x.epoch_id)), hash_text(x.port_name));
    }
    case LocationKind::Edge:
      return combine(h, std::hash<vantle::Edge>()(std::get<Edge>(value_).edge.get()));
    case LocationKind::OutsideNet:
      return h;
  }
  return h;
}

std::string PacketLocation::debug_string() const {
  std::string out;
  switch (kind()) {
    case LocationKind::Node:
      out = "Node(" + std::get<Node>(value_).epoch_id.debug_string() + ")";
      break;
    case LocationKind::InputPort: {
      const auto& x = std::get<InputPort>(value_);
      out = "InputPort(";
      append_quoted(x.node_name, out);
      out += ", ";
      append_quoted(x.port_name, out);
      out += ")";
      break;
    }
    case LocationKind::OutputPort: {
      const auto& x = std::get<OutputPort>(value_);
      out = "OutputPort(" + x.epoch_id.debug_string() + ", ";
      append_quoted(x.port_name, out);
      out += ")";
      break;
    }
    case LocationKind::Edge:
      out = "Edge(" + debug(std::get<Edge>(value_).edge.get()) + ")";
      break;
    case LocationKind::OutsideNet:
      out = "OutsideNet";
      break;
  }
  return out;
}

}  // namespace vantle
