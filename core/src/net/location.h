// PacketLocation: where a packet is. Five kinds, numbered in this order:
//   0 Node(epoch_id)                  inside that epoch
//   1 InputPort(node_name, port_name) waiting at that input port
//   2 OutputPort(epoch_id, port_name) loaded into that output port of that epoch
//   3 Edge(edge)                      travelling on that edge
//   4 OutsideNet                      outside the network
// Locations are values: copies never change each other. Their names and edges are shared
// immutable values (shared.h), so a location is three words and copying one allocates nothing;
// the simulator hands out locations that share the names and edges of its own tables. Two
// locations are equal when they are of the same kind and all their fields are equal.
//
// A borrowed location (borrow()) holds borrowed handles of another location's names and edge:
// making and dropping it touch no count. Like a borrowed handle, it is valid while the location
// it was made from lives, stays borrowed only while it is moved (a copy counts), and adopt()
// makes it independent.
//
// Debug forms (texts quoted, ids as Ulid(decimal), the edge in its debug form):
//   Node(Ulid(5))   InputPort("b", "in")   OutputPort(Ulid(5), "out")
//   Edge(Edge { source: PortRef { ... }, target: PortRef { ... } })   OutsideNet
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/shared.h"
#include "graph/types.h"
#include "net/ulid.h"

namespace vantle {

// An immutable Edge shared by handle (shared.h). It reads as a const Edge& wherever one is
// expected; the default handle reads as an edge of empty port references.
class SharedEdge {
 public:
  SharedEdge() noexcept = default;
  // NOLINTNEXTLINE(google-explicit-constructor): allocates
  SharedEdge(vantle::Edge edge) : edge_(std::move(edge)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator const vantle::Edge&() const noexcept { return *edge_; }
  const vantle::Edge& get() const noexcept { return *edge_; }
  const vantle::Edge* operator->() const noexcept { return &*edge_; }
  const vantle::Edge& operator*() const noexcept { return *edge_; }
  // A borrowed handle of the edge of `owner` (see Shared::borrow).
  static SharedEdge borrow(const SharedEdge& owner) noexcept {
    SharedEdge edge;
    edge.edge_ = Shared<vantle::Edge>::borrow(owner.edge_);
    return edge;
  }
  void adopt() noexcept { edge_.adopt(); }

  friend bool operator==(const SharedEdge& a, const SharedEdge& b) {
    return a.edge_.same_as(b.edge_) || *a.edge_ == *b.edge_;
  }
  friend bool operator!=(const SharedEdge& a, const SharedEdge& b) { return !(a == b); }

 private:
  Shared<vantle::Edge> edge_;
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
    Name node_name;
    Name port_name;
  };
  struct OutputPort {
    Ulid epoch_id;
    Name port_name;
  };
  struct Edge {
    SharedEdge edge;
  };
  struct OutsideNet {};

  // OutsideNet.
  PacketLocation() noexcept { set_tag(LocationKind::OutsideNet); }
  // NOLINTBEGIN(google-explicit-constructor): a location of each kind
  PacketLocation(Node x) noexcept { make(std::move(x)); }
  PacketLocation(InputPort x) noexcept { make(std::move(x)); }
  PacketLocation(OutputPort x) noexcept { make(std::move(x)); }
  PacketLocation(Edge x) noexcept { make(std::move(x)); }
  PacketLocation(OutsideNet) noexcept : PacketLocation() {}
  // NOLINTEND(google-explicit-constructor)
  PacketLocation(const PacketLocation& other) noexcept { copy_from(other); }
  PacketLocation(PacketLocation&& other) noexcept { move_from(std::move(other)); }
  PacketLocation& operator=(const PacketLocation& other) noexcept {
    if (this != &other) {
      destroy();
      copy_from(other);
    }
    return *this;
  }
  PacketLocation& operator=(PacketLocation&& other) noexcept {
    if (this != &other) {
      destroy();
      move_from(std::move(other));
    }
    return *this;
  }
  ~PacketLocation() { destroy(); }

  static PacketLocation node(Ulid epoch_id) { return PacketLocation(Node{epoch_id}); }
  static PacketLocation input_port(Name node_name, Name port_name) {
    return PacketLocation(InputPort{std::move(node_name), std::move(port_name)});
  }
  static PacketLocation output_port(Ulid epoch_id, Name port_name) {
    return PacketLocation(OutputPort{epoch_id, std::move(port_name)});
  }
  static PacketLocation edge(SharedEdge edge) { return PacketLocation(Edge{std::move(edge)}); }
  static PacketLocation outside_net() { return PacketLocation(); }
  // A borrowed location of `owner` (see above).
  static PacketLocation borrow(const PacketLocation& owner) noexcept {
    PacketLocation location;
    switch (owner.kind()) {
      case LocationKind::Node:  // not today: an epoch's slot stores no location (tables.h)
      case LocationKind::OutsideNet:
        location.copy_from(owner);
        break;
      case LocationKind::InputPort:
        location.make(InputPort{Name::borrow(owner.u_.input.node_name),
                                Name::borrow(owner.u_.input.port_name)});
        break;
      case LocationKind::OutputPort:
        location.make(
            OutputPort{owner.u_.output.epoch_id, Name::borrow(owner.u_.output.port_name)});
        break;
      case LocationKind::Edge:
        location.make(Edge{SharedEdge::borrow(owner.u_.edge.edge)});
        break;
    }
    return location;
  }
  // Makes a borrowed location independent: its handles become counted.
  void adopt() noexcept {
    switch (kind()) {
      case LocationKind::Node:
      case LocationKind::OutsideNet:
        return;
      case LocationKind::InputPort:
        u_.input.node_name.adopt();
        u_.input.port_name.adopt();
        return;
      case LocationKind::OutputPort:
        u_.output.port_name.adopt();
        return;
      case LocationKind::Edge:
        u_.edge.edge.adopt();
        return;
    }
  }

  LocationKind kind() const noexcept {
    const uintptr_t word = tag_word();
    return (word & kTagBits) == 0 ? LocationKind::OutputPort : static_cast<LocationKind>(word - 1);
  }
  // The fields of kind T, or nullptr.
  template <typename T>
  const T* get_if() const noexcept {
    if constexpr (std::is_same_v<T, Node>) {
      return kind() == LocationKind::Node ? &u_.node : nullptr;
    } else if constexpr (std::is_same_v<T, InputPort>) {
      return kind() == LocationKind::InputPort ? &u_.input : nullptr;
    } else if constexpr (std::is_same_v<T, OutputPort>) {
      return kind() == LocationKind::OutputPort ? &u_.output : nullptr;
    } else if constexpr (std::is_same_v<T, Edge>) {
      return kind() == LocationKind::Edge ? &u_.edge : nullptr;
    } else {
      static_assert(std::is_same_v<T, OutsideNet>, "not a kind of PacketLocation");
      static const OutsideNet kOutside{};
      return kind() == LocationKind::OutsideNet ? &kOutside : nullptr;
    }
  }

  // The debug form (see above).
  std::string debug_string() const;
  // A hash that agrees with ==, under a per-process random key.
  size_t hash() const;

  friend bool operator==(const PacketLocation& a, const PacketLocation& b);
  friend bool operator!=(const PacketLocation& a, const PacketLocation& b) { return !(a == b); }

 private:
  // Layout: the fields of the kind from byte 0; bytes 16 to 23 hold the port name of an
  // OutputPort (a 16-aligned pointer, perhaps with the borrowed mark in bit 3, or null: its low
  // three bits are 0) and, for every other kind, the tag 1 + kind number (low bits never all 0).
  // So the kind costs no space of its own.
  static constexpr size_t kTagOffset = 16;
  static constexpr uintptr_t kTagBits = 7;

  union Fields {
    // Zeroed first, so that no path reads a word that no kind has written (the compiler cannot
    // always see that the kind's own constructor writes it).
    Fields() noexcept : words{} {}
    ~Fields() {}
    uintptr_t words[3];
    Node node;
    InputPort input;
    OutputPort output;
    Edge edge;
  };

  uintptr_t tag_word() const noexcept {
    uintptr_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&u_) + kTagOffset, sizeof word);
    return word;
  }
  void set_tag(LocationKind kind) noexcept {
    const uintptr_t word = static_cast<uintptr_t>(kind) + 1;
    std::memcpy(reinterpret_cast<unsigned char*>(&u_) + kTagOffset, &word, sizeof word);
  }
  void make(Node&& x) noexcept {
    new (&u_.node) Node(std::move(x));
    set_tag(LocationKind::Node);
  }
  void make(InputPort&& x) noexcept {
    new (&u_.input) InputPort(std::move(x));
    set_tag(LocationKind::InputPort);
  }
  void make(OutputPort&& x) noexcept { new (&u_.output) OutputPort(std::move(x)); }
  void make(Edge&& x) noexcept {
    new (&u_.edge) Edge(std::move(x));
    set_tag(LocationKind::Edge);
  }
  // Every kind's fields are ids and one-pointer handles, which move by copying their bytes: a
  // move copies the three words and leaves the source OutsideNet, which owns nothing.
  void move_from(PacketLocation&& other) noexcept {
    std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&other.u_), sizeof u_);
    other.set_tag(LocationKind::OutsideNet);
  }
  void copy_from(const PacketLocation& other) noexcept {
    switch (other.kind()) {
      case LocationKind::Node:
      case LocationKind::OutsideNet:
        std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&other.u_), sizeof u_);
        return;
      case LocationKind::InputPort:
        make(InputPort(other.u_.input));
        return;
      case LocationKind::OutputPort:
        make(OutputPort(other.u_.output));
        return;
      case LocationKind::Edge:
        make(Edge(other.u_.edge));
        return;
    }
  }
  void destroy() noexcept {
    switch (kind()) {
      case LocationKind::Node:
      case LocationKind::OutsideNet:
        return;
      case LocationKind::InputPort:
        u_.input.~InputPort();
        return;
      case LocationKind::OutputPort:
        u_.output.~OutputPort();
        return;
      case LocationKind::Edge:
        u_.edge.~Edge();
        return;
    }
  }

  Fields u_;
};

static_assert(sizeof(PacketLocation) == 24, "a location is three words");

struct PacketLocationHash {
  size_t operator()(const PacketLocation& location) const noexcept { return location.hash(); }
};

}  // namespace vantle
