// Test support for the simulator: compact network descriptions, the state checker, and a fixture
// that runs actions and checks the state after every change.
//
//   NetTest::build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
//
// Port references are written "node.port"; edges "a.o" -> "b.x" (an output port to an input port).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/types.h"
#include "net/netsim.h"

namespace vantle {
namespace testing_net {

// Builds one node: ports (capacity none = Infinite), conditions, request configuration.
class NodeBuilder {
 public:
  explicit NodeBuilder(std::string name);

  NodeBuilder& in(const std::string& port, std::optional<uint64_t> capacity = std::nullopt);
  NodeBuilder& out(const std::string& port, std::optional<uint64_t> capacity = std::nullopt);
  // An input salvo condition (max salvos Finite(1)) taking `ports` when `term` holds.
  NodeBuilder& in_condition(const std::string& name, SalvoConditionTerm term,
                            std::vector<std::pair<std::string, PacketCount>> ports);
  // The common input condition "go": fires when `port` is NonEmpty and takes all its packets.
  NodeBuilder& fire_on(const std::string& port);
  NodeBuilder& out_condition(const std::string& name, SalvoConditionTerm term,
                             std::vector<std::pair<std::string, PacketCount>> ports,
                             MaxSalvos max_salvos = MaxSalvos::infinite());
  NodeBuilder& requests(std::vector<DependencyRequestTrigger> triggers, const std::string& label);

  operator Node() const { return node_; }  // NOLINT(google-explicit-constructor)

 private:
  Node node_;
};

inline NodeBuilder node(std::string name) { return NodeBuilder(std::move(name)); }

// "n.p" as an input or output port reference.
PortRef in_ref(const std::string& dotted);
PortRef out_ref(const std::string& dotted);
// The edge from output port `from` ("a.o") to input port `to` ("b.x").
Edge edge(const std::string& from, const std::string& to);

PacketLocation at_input(const std::string& dotted);
PacketLocation on_edge(const std::string& from, const std::string& to);
PacketLocation inside(const Ulid& epoch);
PacketLocation at_output(const Ulid& epoch, const std::string& port);
PacketLocation outside();

SalvoConditionTerm port_is(const std::string& port, PortState state);

Graph make_graph(std::vector<Node> nodes, std::vector<Edge> edges,
                 const std::vector<Edge>& dependency_edges = {});

// Checks the simulator's state from outside and inside: every packet is listed exactly once, at
// the entry of the location it records; the packet index, the packet table and the queries agree;
// the startable set matches the epoch states; every epoch, input port, edge and the outside have
// their entries; and check_invariants() finds nothing.
::testing::AssertionResult verify_state(const NetSim& sim);

// The kinds of the events, in order.
std::vector<NetEventKind> kinds(const std::vector<NetEvent>& events);

class NetTest : public ::testing::Test {
 protected:
  // Makes the simulator; the graph must validate.
  void build(std::vector<Node> nodes, std::vector<Edge> edges = {},
             const std::vector<Edge>& dependency_edges = {});

  // Performs an action that must succeed, then checks the state.
  ActionOutcome act(const NetAction& action);
  // Performs an action that must fail, and checks that it changed nothing.
  NetActionError refuse(const NetAction& action);
  // One flow step that must succeed.
  ActionOutcome step() { return act(NetAction{NetAction::RunStep{}}); }
  // Undoes an action that must revert, then checks the state.
  void undo(const NetAction& action, const std::vector<NetEvent>& events);
  // Undoes an action that must fail; returns the error.
  UndoActionError undo_fails(const NetAction& action, const std::vector<NetEvent>& events);

  // Shorthands that must succeed.
  Ulid create_packet(std::optional<Ulid> epoch = std::nullopt);
  // A new packet moved from outside to `location`.
  Ulid packet_at(const PacketLocation& location);
  Ulid create_epoch(const std::string& node, std::vector<std::pair<std::string, Ulid>> packets = {},
                    const std::string& condition = "manual");
  void start(const Ulid& epoch);
  std::vector<Ulid> ids_at(const PacketLocation& location) const {
    return sim().get_packets_at_location(location);
  }

  NetSim& sim() { return *sim_; }
  const NetSim& sim() const { return *sim_; }

 private:
  std::optional<NetSim> sim_;
};

}  // namespace testing_net
}  // namespace vantle
