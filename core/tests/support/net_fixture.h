// Test support for the simulator: locations, the state checker, texts for failure reports, a
// driver of actions that must succeed, and a fixture that checks the state after every change.
// Networks are described as in graph_fixture.h:
//
//   build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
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

// Short texts for failure reports: an id's last six characters; a location as
// "InputPort(b.x)", "OutputPort({id}.o)", "Node({id})", "Edge(a.o->b.x)" or "OutsideNet"; a salvo
// as "cond(x={id} y={id})"; an epoch with its state, salvos and orphans.
std::string short_id(const Ulid& id);
std::string location_text(const PacketLocation& location);
std::string salvo_text(const Salvo& salvo);
std::string epoch_text(const Epoch& epoch);
// The snapshot as one line of text per fact, in the snapshot's order.
std::vector<std::string> snapshot_lines(const NetSimSnapshot& snapshot);

// A simulator and shorthands that prepare its state. Every action through them must succeed: a
// refusal is a test failure, and gives an empty outcome. With `check_each_change` the state is
// checked (verify_state) after the simulator is made and after every action; preparations of
// thousands of actions leave that out and check once at the end.
class NetDriver {
 public:
  explicit NetDriver(bool check_each_change = true) : check_each_change_(check_each_change) {}

  // Makes the simulator; the graph must validate.
  void build(std::vector<Node> nodes, std::vector<Edge> edges = {},
             const std::vector<Edge>& dependency_edges = {});
  bool built() const { return sim_.has_value(); }

  // Performs an action that must succeed.
  ActionOutcome act(const NetAction& action);
  Ulid create_packet(std::optional<Ulid> epoch = std::nullopt);
  // A new packet moved from outside to `location`.
  Ulid packet_at(const PacketLocation& location);
  // `n` new packets moved from outside to `location`, in arrival order.
  std::vector<Ulid> packets_at(const PacketLocation& location, size_t n);
  Ulid create_epoch(const std::string& node, std::vector<std::pair<std::string, Ulid>> packets = {},
                    const std::string& condition = "manual");
  void start(const Ulid& epoch);
  // A new epoch of `node` with an empty salvo, started.
  Ulid running_epoch(const std::string& node);

  NetSim& sim() { return *sim_; }
  const NetSim& sim() const { return *sim_; }

 private:
  bool check_each_change_;
  std::optional<NetSim> sim_;
};

// A test on a simulator whose state is checked after every change.
class NetTest : public ::testing::Test, public NetDriver {
 protected:
  // Performs an action that must fail, and checks that it changed nothing.
  NetActionError refuse(const NetAction& action);
  // One flow step that must succeed.
  ActionOutcome step() { return act(NetAction{NetAction::RunStep{}}); }
  // Undoes an action that must revert, then checks the state.
  void undo(const NetAction& action, const std::vector<NetEvent>& events);
  // Undoes an action that must fail; returns the error.
  UndoActionError undo_fails(const NetAction& action, const std::vector<NetEvent>& events);

  std::vector<Ulid> ids_at(const PacketLocation& location) const {
    return sim().get_packets_at_location(location);
  }
};

}  // namespace fixture
}  // namespace vantle
