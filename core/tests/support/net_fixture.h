// Test support for the simulator: locations, the state checker, and a fixture that runs actions
// and checks the state after every change. Networks are described as in graph_fixture.h:
//
//   build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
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
#include "support/graph_fixture.h"

namespace vantle {
namespace fixture {

PacketLocation at_input(const std::string& dotted);
PacketLocation on_edge(const std::string& from, const std::string& to);
PacketLocation inside(const Ulid& epoch);
PacketLocation at_output(const Ulid& epoch, const std::string& port);
PacketLocation outside();

// Checks the simulator's state from outside and inside: every packet is listed exactly once, at
// the entry of the location it records; the packet index, the packet table and the queries agree;
// the startable set matches the epoch states; every epoch, input port, edge and the outside have
// their entries; and check_invariants() finds nothing.
::testing::AssertionResult verify_state(const NetSim& sim);

// The kinds of the events, in order.
std::vector<NetEventKind> kinds(const std::vector<NetEvent>& events);
// The events as texts, one per event with its fields, timestamps left out and the id of every
// epoch that the events create written as its number in creation order ("epoch#0", ...): two
// runs that did the same have the same texts, whatever ids they drew.
std::vector<std::string> event_texts(const std::vector<NetEvent>& events);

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

}  // namespace fixture
}  // namespace vantle
