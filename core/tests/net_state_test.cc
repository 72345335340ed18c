// Building a simulator, its packet index, queries, copies and snapshots.
#include <gtest/gtest.h>

#include <set>

#include "graph/validate.h"
#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using T = DependencyRequestTrigger;

TEST(NetSimCreate, RefusesAnInvalidGraphListingEveryError) {
  // Three errors: a salvo condition whose ports and whose term name a port the node lacks, and a
  // dependency edge outside the edge set.
  Graph g =
      make_graph({node("a").out("o"), node("b").in("x").fire_on("nope")}, {}, {edge("a.o", "b.x")});
  std::vector<ValidationError> errors = g.validate();
  ASSERT_EQ(errors.size(), 3u);
  auto made = NetSim::create(std::move(g));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "Cannot create NetSim with invalid graph:\n  - " +
                                      errors[0].to_string() + "\n  - " + errors[1].to_string() +
                                      "\n  - " + errors[2].to_string());
  EXPECT_EQ(made.error().errors.size(), 3u);
}

TEST(NetSimCreate, GivesEntriesToInputPortsEdgesAndTheOutsideOnly) {
  auto made = NetSim::create(make_graph({node("n").in("p").in("q").out("o")}, {}));
  ASSERT_TRUE(made.ok());
  std::set<std::string> entries;
  for (const auto& [location, ids] : made.value().packet_index()) {
    entries.insert(location.debug_string());
  }
  EXPECT_EQ(entries, (std::set<std::string>{"InputPort(\"n\", \"p\")", "InputPort(\"n\", \"q\")",
                                            "OutsideNet"}));
  EXPECT_TRUE(verify_state(made.value()));
}

TEST(NetSimCreate, ArmsOnlyNodesListingTheNoSalvoTrigger) {
  auto made = NetSim::create(make_graph(
      {node("s").out("o").out("p"),
       node("twice").in("i").requests({T::OnNoSalvoTriggered, T::OnNoSalvoTriggered}, "L"),
       node("start").in("i").requests({T::OnStartup}, "L")},
      {edge("s.o", "twice.i"), edge("s.p", "start.i")},
      {edge("s.o", "twice.i"), edge("s.p", "start.i")}));
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made.value().no_salvo_request_armed("twice"), true);
  EXPECT_EQ(made.value().no_salvo_request_armed("start"), std::nullopt);
  EXPECT_EQ(made.value().no_salvo_request_armed("s"), std::nullopt);
  EXPECT_FALSE(made.value().startup_requests_done());
}

class StateTest : public NetTest {
 protected:
  void SetUp() override {
    build({node("a").out("o"), node("b").in("x").out("o")}, {edge("a.o", "b.x")});
  }
};

TEST_F(StateTest, QueriesOnLocationsWithoutEntriesFindNothing) {
  Ulid e = create_epoch("b");
  const PacketLocation none[] = {at_output(Ulid(4, 4), "o"), at_output(e, "nope"),
                                 at_input("b.nope"), inside(Ulid(4, 4)), on_edge("b.o", "a.x")};
  for (const PacketLocation& location : none) {
    EXPECT_EQ(sim().packet_count_at(location), 0u) << location.debug_string();
    EXPECT_TRUE(sim().get_packets_at_location(location).empty());
  }
  EXPECT_FALSE(sim().get_packet(Ulid(4, 4)));
  EXPECT_EQ(sim().get_epoch(Ulid(4, 4)), std::nullopt);
  ASSERT_TRUE(sim().get_epoch(e).has_value());
  EXPECT_EQ(sim().get_epoch(e)->node_name, "b");
}

TEST_F(StateTest, PositionsFollowArrivalOrderThroughRemovals) {
  std::vector<Ulid> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(packet_at(at_input("b.x")));
  // Moving out of the middle keeps the order; the from_index counts from the front.
  for (size_t pick : {5u, 1u, 3u}) {
    Ulid id = ids[pick];
    ActionOutcome o = act(A{A::TransportPacketToLocation{id, outside()}});
    auto here = std::find(ids.begin(), ids.end(), id);
    EXPECT_EQ(o.events[0].get_if<NetEvent::PacketMoved>()->from_index,
              static_cast<uint64_t>(here - ids.begin()));
    ids.erase(here);
    EXPECT_EQ(ids_at(at_input("b.x")), ids);
  }
}

// Moves out of and back into the middle of a large location, against a plain model: every
// from_index is the packet's position, every undo puts it back at that position, and the
// position tree agrees with the list throughout (verify_state runs after every action).
TEST_F(StateTest, PositionsStayExactInALargeLocation) {
  const PacketLocation port = at_input("b.x");
  std::vector<Ulid> model;
  for (int i = 0; i < 600; ++i) model.push_back(packet_at(port));
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % n;
  };
  for (int round = 0; round < 300; ++round) {
    size_t pick = next(model.size());
    Ulid id = model[pick];
    A action{A::TransportPacketToLocation{id, outside()}};
    ActionOutcome o = act(action);
    ASSERT_EQ(o.events[0].get_if<NetEvent::PacketMoved>()->from_index, pick);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(pick));
    if (next(3) != 0) {
      undo(action, o.events);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(pick), id);
    } else {
      // Back at the end, as the newest arrival.
      act(A{A::TransportPacketToLocation{id, port}});
      model.push_back(id);
    }
    ASSERT_EQ(ids_at(port), model) << "round " << round;
  }
}

TEST_F(StateTest, CopiesAreIndependent) {
  Ulid p = packet_at(on_edge("a.o", "b.x"));
  NetSim copy = sim();
  EXPECT_TRUE(copy.snapshot() == sim().snapshot());
  ASSERT_TRUE(copy.do_action(A{A::RunStep{}}).ok());
  EXPECT_TRUE(verify_state(copy));
  EXPECT_EQ(copy.get_packet(p)->location, at_input("b.x"));
  EXPECT_EQ(sim().get_packet(p)->location, on_edge("a.o", "b.x"));
  EXPECT_FALSE(copy.snapshot() == sim().snapshot());
  NetSim moved = std::move(copy);
  EXPECT_TRUE(verify_state(moved));
  EXPECT_EQ(moved.graph().nodes().size(), 2u);
}

// A node with more ports than a scan covers, declared in reverse order: every port is found by
// name, an input port's location reads back under its own name, an edge delivers into the port
// it names, and salvos take from and name the ports of their conditions.
class ManyPortsTest : public NetTest {
 protected:
  static constexpr int kPorts = 20;
  void SetUp() override {
    NodeBuilder hub = node("hub");
    NodeBuilder src = node("src");
    std::vector<Edge> edges;
    for (int i = kPorts; i-- > 0;) {
      const std::string n = std::to_string(i);
      hub.in("p" + n).out("q" + n);
      src.out("s" + n);
      edges.push_back(edge("src.s" + n, "hub.p" + n));
    }
    hub.fire_on("p17").out_condition("send", port_is("q13", PortState::non_empty()),
                                     {{"q13", PacketCount::all()}, {"q7", PacketCount::all()}});
    build({src, hub}, edges);
  }
};

TEST_F(ManyPortsTest, EveryInputPortHasItsOwnEntry) {
  for (int i = 0; i < kPorts; ++i) {
    const PacketLocation port = at_input("hub.p" + std::to_string(i));
    Ulid p = packet_at(port);
    EXPECT_EQ(sim().get_packet(p)->location, port);
    EXPECT_EQ(sim().packet_count_at(port), 1u);
  }
  EXPECT_EQ(sim().packet_count_at(at_input("hub.p20")), 0u);
}

TEST_F(ManyPortsTest, EdgesDeliverIntoThePortsTheyName) {
  for (int i : {0, 12, 19}) {
    const std::string n = std::to_string(i);
    Ulid p = packet_at(on_edge("src.s" + n, "hub.p" + n));
    ActionOutcome o = step();
    const auto* moved = o.events[0].get_if<NetEvent::PacketMoved>();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->to_location, at_input("hub.p" + n));
    EXPECT_EQ(sim().get_packet(p)->location, at_input("hub.p" + n));
  }
}

TEST_F(ManyPortsTest, SalvosTakeFromTheirConditionsPorts) {
  Ulid taken = packet_at(at_input("hub.p17"));
  Ulid left = packet_at(at_input("hub.p3"));
  step();
  std::vector<Ulid> startable = sim().get_startable_epochs();
  ASSERT_EQ(startable.size(), 1u);
  const Ulid e = startable[0];
  EXPECT_EQ(sim().get_epoch(e)->in_salvo.packets,
            (std::vector<std::pair<std::string, Ulid>>{{"p17", taken}}));
  EXPECT_EQ(sim().get_packet(left)->location, at_input("hub.p3"));
  start(e);
  act(A{A::LoadPacketIntoOutputPort{taken, "q13"}});
  EXPECT_EQ(sim().get_packet(taken)->location, at_output(e, "q13"));
  ActionOutcome sent = act(A{A::SendOutputSalvo{e, "send"}});
  const auto* orphaned = sent.events[0].get_if<NetEvent::PacketOrphaned>();
  ASSERT_NE(orphaned, nullptr);
  EXPECT_EQ(orphaned->orphaned_port_name, "q13");
  EXPECT_EQ(sim().get_epoch(e)->out_salvos[0].packets,
            (std::vector<std::pair<std::string, Ulid>>{{"q13", taken}}));
}

}  // namespace
}  // namespace vantle
