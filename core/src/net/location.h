// PacketLocation: where a packet is. Five kinds, numbered in this order:
//   0 Node(epoch_id)                  inside that epoch
//   1 InputPort(node_name, port_name) waiting at that input port
//   2 OutputPort(epoch_id, port_name) loaded into that output port of that epoch
//   3 Edge(edge)                      travelling on that edge
//   4 OutsideNet                      outside the network
// Locations are values: each owns its texts and its edge. Two locations are equal when they are
// of the same kind and all their fields are equal.
//
// Debug forms (texts quoted, ids as Ulid(decimal), the edge in its debug form):
//   Node(Ulid(5))   InputPort("b", "in")   OutputPort(Ulid(5), "out")
//   Edge(Edge { source: PortRef { ... }, target: PortRef { ... } })   OutsideNet
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "graph/types.h"
#include "net/ulid.h"

namespace vantle {

// An immutable Edge held through a shared pointer, so that locations stay small and copy cheaply.
// It reads as a const Edge& wherever one is expected.
class SharedEdge {
 public:
  SharedEdge();                                            // an edge of empty port references
  SharedEdge(vantle::Edge edge);                           // NOLINT: implicit
  // An edge that someone else keeps (a graph's, through an aliasing pointer).
  explicit SharedEdge(std::shared_ptr<const vantle::Edge> edge) : edge_(std::move(edge)) {}
  operator const vantle::Edge&() const { return *edge_; }  // NOLINT: implicit
  const vantle::Edge& get() const { return *edge_; }
  const vantle::Edge* operator->() const { return edge_.get(); }
  const vantle::Edge& operator*() const { return *edge_; }

  friend bool operator==(const SharedEdge& a, const SharedEdge& b) {
    return a.edge_ == b.edge_ || *a.edge_ == *b.edge_;
  }
  friend bool operator!=(const SharedEdge& a, const SharedEdge& b) { return !(a == b); }

 private:
  std::shared_ptr<const vantle::Edge> edge_;
};

enum class LocationKind : uint8_t {
  Node = 0,
  InputPort = 1,
  OutputPort = 2,
  Edge = 3,
  OutsideNet = 4
};

class PacketLocation {
 public:
  struct Node {
    Ulid epoch_id;
  };
  struct InputPort {
    std::string node_name;
    std::string port_name;
  };
  struct OutputPort {
    Ulid epoch_id;
    std::string port_name;
  };
  struct Edge {
    SharedEdge edge;
  };
  struct OutsideNet {};

  // Alternatives in kind order: value().index() is the kind's number.
  using Value = std::variant<Node, InputPort, OutputPort, Edge, OutsideNet>;

  // OutsideNet.
  PacketLocation() = default;
  template <typename T,
            typename = std::enable_if_t<std::is_constructible_v<Value, T&&> &&
                                        !std::is_same_v<std::decay_t<T>, PacketLocation>>>
  PacketLocation(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit

  static PacketLocation node(Ulid epoch_id) { return PacketLocation(Node{epoch_id}); }
  static PacketLocation input_port(std::string node_name, std::string port_name) {
    return PacketLocation(InputPort{std::move(node_name), std::move(port_name)});
  }
  static PacketLocation output_port(Ulid epoch_id, std::string port_name) {
    return PacketLocation(OutputPort{epoch_id, std::move(port_name)});
  }
  static PacketLocation edge(vantle::Edge edge) { return PacketLocation(Edge{std::move(edge)}); }
  static PacketLocation outside_net() { return PacketLocation(); }

  LocationKind kind() const { return static_cast<LocationKind>(value_.index()); }
  const Value& value() const { return value_; }
  // The alternative of type T, or nullptr.
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The debug form (see above).
  std::string debug_string() const;
  // A hash that agrees with ==, under a per-process random key.
  size_t hash() const;

  friend bool operator==(const PacketLocation& a, const PacketLocation& b);
  friend bool operator!=(const PacketLocation& a, const PacketLocation& b) { return !(a == b); }

 private:
  Value value_{OutsideNet{}};
};

struct PacketLocationHash {
  size_t operator()(const PacketLocation& location) const noexcept { return location.hash(); }
};

}  // namespace vantle
