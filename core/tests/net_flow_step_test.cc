// The automatic flow step: its five phases, their events, and the failure with partial effects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using R = NetActionResponseData;
using E = NetEvent;
using K = NetEventKind;
using T = DependencyRequestTrigger;

// Reads made_progress from the StepResult an outcome carries; every caller here passes an outcome
// of step().
bool progressed(const ActionOutcome& o) {
  return o.response.get_if<R::StepResult>()->made_progress;
}

class FlowStepTest : public NetTest {};

// p was placed first, so it is the oldest. The first step moves only p, from index 0 of the edge,
// leaving q; the second moves q; the third finds no work and reports neither progress nor events.
TEST_F(FlowStepTest, AnEdgeDeliversOnlyItsOldestPacketPerStep) {
  build({node("a").out("o"), node("b").in("x")}, {edge("a.o", "b.x")});
  Ulid p = packet_at(on_edge("a.o", "b.x"));
  Ulid q = packet_at(on_edge("a.o", "b.x"));
  ActionOutcome o = step();
  EXPECT_TRUE(progressed(o));
  ASSERT_EQ(kinds(o.events), std::vector<K>{K::PacketMoved});
  const auto& moved = *o.events[0].get_if<E::PacketMoved>();
  EXPECT_EQ(moved.packet_id, p);
  EXPECT_EQ(moved.from_index, 0u);
  EXPECT_EQ(moved.from_location, on_edge("a.o", "b.x"));
  EXPECT_EQ(moved.to_location, at_input("b.x"));
  EXPECT_EQ(ids_at(on_edge("a.o", "b.x")), std::vector<Ulid>{q});
  step();
  EXPECT_EQ(ids_at(at_input("b.x")), (std::vector<Ulid>{p, q}));
  ActionOutcome idle = step();
  EXPECT_FALSE(progressed(idle));
  EXPECT_TRUE(idle.events.empty());
}

// b.x has capacity 1 and already holds a packet, so p cannot be delivered. The network counts as
// blocked, and a step changes nothing.
TEST_F(FlowStepTest, AFullPortKeepsThePacketOnItsEdge) {
  build({node("a").out("o"), node("b").in("x", 1)}, {edge("a.o", "b.x")});
  packet_at(at_input("b.x"));
  Ulid p = packet_at(on_edge("a.o", "b.x"));
  EXPECT_TRUE(sim().is_blocked());
  ActionOutcome o = step();
  EXPECT_FALSE(progressed(o));
  EXPECT_TRUE(o.events.empty());
  EXPECT_EQ(ids_at(on_edge("a.o", "b.x")), std::vector<Ulid>{p});
}

// Deliveries planned within one step count towards a Finite port's room.
TEST_F(FlowStepTest, EdgesSharingAFinitePortNeverOverfillIt) {
  // Three packets wait on three edges into t.x, and a step delivers exactly capacity of them, one
  // PacketMoved each, since t never fires. For example, capacity 2 moves two packets, leaves the
  // third on its edge, and the full port blocks the network.
  for (uint64_t capacity : {1, 2}) {
    SCOPED_TRACE(capacity);
    build({node("a").out("o"), node("b").out("o"), node("c").out("o"), node("t").in("x", capacity)},
          {edge("a.o", "t.x"), edge("b.o", "t.x"), edge("c.o", "t.x")});
    for (const char* from : {"a.o", "b.o", "c.o"}) packet_at(on_edge(from, "t.x"));
    EXPECT_FALSE(sim().is_blocked());
    ActionOutcome o = step();
    EXPECT_EQ(o.events.size(), capacity);
    EXPECT_EQ(sim().packet_count_at(at_input("t.x")), capacity);
    EXPECT_TRUE(sim().is_blocked());
    EXPECT_FALSE(progressed(step()));
  }
}

// fire_on names its condition go. Delivery (event 0) comes before firing, and the firing makes the
// epoch and then moves p from b.x into it. The epoch is left Startable with p in its salvo at port
// x.
TEST_F(FlowStepTest, APacketDeliveredInPhaseOneFiresInTheSameStep) {
  build({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
  Ulid p = packet_at(on_edge("a.o", "b.x"));
  ActionOutcome o = step();
  ASSERT_EQ(kinds(o.events), (std::vector<K>{K::PacketMoved, K::InputSalvoTriggered,
                                             K::EpochCreated, K::PacketMoved}));
  const auto& fired = *o.events[1].get_if<E::InputSalvoTriggered>();
  EXPECT_EQ(fired.salvo_condition, "go");
  EXPECT_EQ(o.events[2].get_if<E::EpochCreated>()->epoch_id, fired.epoch_id);
  const auto& taken = *o.events[3].get_if<E::PacketMoved>();
  EXPECT_EQ(taken.from_location, at_input("b.x"));
  EXPECT_EQ(taken.to_location, inside(fired.epoch_id));
  const Epoch epoch = *sim().get_epoch(fired.epoch_id);
  EXPECT_EQ(epoch.state, EpochState::Startable);
  EXPECT_EQ(epoch.in_salvo, (Salvo{"go", {{"x", p}}}));
}

// Condition two holds while x is non-empty and takes at most 2 packets. Of a, b and c it takes the
// oldest two, each from index 0 because the port closes up after each removal, and c stays.
TEST_F(FlowStepTest, AConditionTakesAtMostItsCountOldestFirst) {
  build({node("b").in("x").in_condition("two", port_is("x", PortState::non_empty()),
                                        {{"x", PacketCount::count(2)}})});
  Ulid a = packet_at(at_input("b.x"));
  Ulid b = packet_at(at_input("b.x"));
  Ulid c = packet_at(at_input("b.x"));
  ActionOutcome o = step();
  Ulid e = o.events[0].get_if<E::InputSalvoTriggered>()->epoch_id;
  EXPECT_EQ(sim().get_epoch(e)->in_salvo.packets,
            (std::vector<std::pair<std::string, Ulid>>{{"x", a}, {"x", b}}));
  EXPECT_EQ(o.events[2].get_if<E::PacketMoved>()->from_index, 0u);
  EXPECT_EQ(o.events[3].get_if<E::PacketMoved>()->from_index, 0u);
  EXPECT_EQ(ids_at(at_input("b.x")), std::vector<Ulid>{c});
}

// Conditions are tried in order: never does not hold, and first holds and fires. second holds too
// but does not fire, so only one epoch is made.
TEST_F(FlowStepTest, OnlyTheFirstHoldingConditionFires) {
  build(
      {node("b")
           .in("x")
           .in_condition("never", SalvoConditionTerm::make_false(), {{"x", PacketCount::all()}})
           .in_condition("first", SalvoConditionTerm::make_true(), {{"x", PacketCount::all()}})
           .in_condition("second", SalvoConditionTerm::make_true(), {{"x", PacketCount::all()}})});
  packet_at(at_input("b.x"));
  ActionOutcome o = step();
  EXPECT_EQ(o.events[0].get_if<E::InputSalvoTriggered>()->salvo_condition, "first");
  EXPECT_EQ(sim().epoch_count(), 1u);
}

// Condition t always holds and takes nothing, so each step fires b again (two events, one new
// epoch) while p stays at b.x.
TEST_F(FlowStepTest, AConditionTakingNoPacketsFiresInEveryStep) {
  build({node("b").in("x").in_condition("t", SalvoConditionTerm::make_true(), {})});
  Ulid p = packet_at(at_input("b.x"));
  for (int i = 1; i <= 3; ++i) {
    ActionOutcome o = step();
    EXPECT_EQ(kinds(o.events), (std::vector<K>{K::InputSalvoTriggered, K::EpochCreated}));
    EXPECT_EQ(sim().epoch_count(), static_cast<size_t>(i));
  }
  EXPECT_EQ(ids_at(at_input("b.x")), std::vector<Ulid>{p});
}

// a.o and b.o feed j.x, a Finite port of capacity 1, with packet p on a's edge and q on b's; k.y
// and l.y hold u and v. Histories that end in the same state are followed by the same steps.
class EqualFuturesTest : public NetTest {
 protected:
  // Packets are placed in the reverse of the graph's order (v, u, q, p), so the order of events
  // within a step can only come from the graph.
  void SetUp() override {
    build({node("a").out("o"), node("b").out("o"), node("j").in("x", 1).fire_on("x"),
           node("k").in("y").fire_on("y"), node("l").in("y").fire_on("y")},
          {edge("a.o", "j.x"), edge("b.o", "j.x")});
    // Placed against the graph's order, so that no order of arrival can pass for it.
    v_ = packet_at(at_input("l.y"));
    u_ = packet_at(at_input("k.y"));
    q_ = packet_at(on_edge("b.o", "j.x"));
    p_ = packet_at(on_edge("a.o", "j.x"));
  }

  // The events of the next two steps (p's or q's delivery and the firings, then the other's).
  static std::vector<std::string> next_steps(NetSim& sim) {
    // Runs two steps and joins their events as text. A failing step is recorded as a test failure
    // and adds no events.
    std::vector<NetEvent> events;
    for (int i = 0; i < 2; ++i) {
      auto result = sim.run_step();
      EXPECT_TRUE(result.ok());
      if (result.ok())
        events.insert(events.end(), result.value().events.begin(), result.value().events.end());
    }
    return event_texts(events);
  }

  Ulid p_, q_, u_, v_;
};

// j.x holds only one packet, so of its two edges only a.o's, first in the graph, delivers p. Then
// j, k and l fire in that order, each with its one packet: 1 + 3*3 = 10 events.
TEST_F(EqualFuturesTest, EdgesDeliverAndNodesFireInTheGraphsOrder) {
  ActionOutcome o = step();
  ASSERT_EQ(kinds(o.events),
            (std::vector<K>{K::PacketMoved, K::InputSalvoTriggered, K::EpochCreated, K::PacketMoved,
                            K::InputSalvoTriggered, K::EpochCreated, K::PacketMoved,
                            K::InputSalvoTriggered, K::EpochCreated, K::PacketMoved}));
  EXPECT_EQ(o.events[0].get_if<E::PacketMoved>()->packet_id, p_);
  EXPECT_EQ(o.events[3].get_if<E::PacketMoved>()->packet_id, p_);
  EXPECT_EQ(o.events[6].get_if<E::PacketMoved>()->packet_id, u_);
  EXPECT_EQ(o.events[9].get_if<E::PacketMoved>()->packet_id, v_);
}

// Each packet in turn leaves its place and comes back, by undo or by a second transport.
TEST_F(EqualFuturesTest, AHistoryThatEndsInTheSameStateLeavesTheSameSteps) {
  // Where each packet starts; the second transport uses these places to put the packet back.
  const std::pair<const char*, PacketLocation> places[] = {{"p", on_edge("a.o", "j.x")},
                                                           {"q", on_edge("b.o", "j.x")},
                                                           {"u", at_input("k.y")},
                                                           {"v", at_input("l.y")}};
  for (bool by_undo : {true, false}) {
    for (size_t i = 0; i < 4; ++i) {
      const auto& [name, place] = places[i];
      SCOPED_TRACE(std::string(name) +
                   (by_undo ? " transported away and undone" : " transported away and back"));
      // Rebuilds the network so that each case starts again from SetUp's packets.
      SetUp();
      const Ulid packet = std::vector<Ulid>{p_, q_, u_, v_}[i];
      // twin keeps the untouched state as the reference both for the snapshot and for the next
      // steps.
      NetSim twin = sim();
      A away{A::TransportPacketToLocation{packet, outside()}};
      ActionOutcome gone = act(away);
      if (by_undo) {
        // Undo is given the transport's own events and puts the packet back where it was.
        undo(away, gone.events);
      } else {
        act(A{A::TransportPacketToLocation{packet, place}});
      }
      // Equal snapshots must lead to equal next two steps. Having left and returned must not
      // change which edge delivers or which node fires first.
      ASSERT_TRUE(sim().snapshot() == twin.snapshot());
      EXPECT_EQ(next_steps(sim()), next_steps(twin));
    }
  }
}

// Edges that only events of another simulator name deliver after the graph's, by value, whatever
// the order in which they appeared.
TEST_F(EqualFuturesTest, EdgesTheGraphLacksDeliverByValue) {
  // With p and q gone, undoing a made-up consume puts packets on c.o -> j.x and d.o -> j.x, edges
  // the graph lacks. Whichever edge was made first, c's packet is delivered, and because j.x holds
  // only one, d's packet stays.
  for (bool c_first : {true, false}) {
    SCOPED_TRACE(c_first ? "c.o's edge made first" : "d.o's edge made first");
    SetUp();
    act(A{A::TransportPacketToLocation{p_, outside()}});
    act(A{A::TransportPacketToLocation{q_, outside()}});
    const Ulid from_c(7, 1), from_d(7, 2);
    const E on_c{0, E::PacketConsumed{from_c, on_edge("c.o", "j.x")}};
    const E on_d{0, E::PacketConsumed{from_d, on_edge("d.o", "j.x")}};
    // Undo reverts the last event first, so the last event's edge is made first.
    undo(A{A::ConsumePacket{}}, c_first ? std::vector<E>{on_d, on_c} : std::vector<E>{on_c, on_d});
    ActionOutcome o = step();
    ASSERT_FALSE(o.events.empty());
    EXPECT_EQ(o.events[0].get_if<E::PacketMoved>()->packet_id, from_c);
    EXPECT_EQ(ids_at(on_edge("d.o", "j.x")), std::vector<Ulid>{from_d});
  }
}

// s.o -> m.i, m.o -> r.i; dependency edge m.o -> r.i.
class RequestTest : public NetTest {
 protected:
  // Builds the chain above, with r's request triggers as given and the label L.
  void build_chain(std::vector<T> triggers) {
    build({node("s").out("o"), node("m").in("i").out("o"),
           node("r").in("i").requests(std::move(triggers), "L")},
          {edge("s.o", "m.i"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  }
};

// The two OnStartup triggers make only one request. The same step resolves its cascade to s and
// gives s one request epoch, whose salvo is __request__ with no packets. After that, startup
// requests are done and no work is left.
TEST_F(RequestTest, StartupRequestsAreMadeOnceAndResolvedInTheSameStep) {
  build_chain({T::OnStartup, T::OnStartup});
  EXPECT_FALSE(sim().is_blocked());
  ActionOutcome o = step();
  EXPECT_TRUE(progressed(o));
  ASSERT_EQ(kinds(o.events), (std::vector<K>{K::RequestCreated, K::RequestCascadeResolved,
                                             K::EpochCreated, K::RequestEpochCreated}));
  const auto& made = *o.events[0].get_if<E::RequestCreated>();
  EXPECT_EQ(made.node_name, "r");
  EXPECT_EQ(made.label, "L");
  EXPECT_EQ(made.request_source, RequestCreatedSource::OnStartup);
  const auto& resolved = *o.events[1].get_if<E::RequestCascadeResolved>();
  EXPECT_EQ(resolved.source_nodes, std::vector<std::string>{"s"});
  const auto& epoch_made = *o.events[3].get_if<E::RequestEpochCreated>();
  EXPECT_EQ(epoch_made.source_node, "s");
  EXPECT_EQ(epoch_made.label, "L");
  const Epoch epoch = *sim().get_epoch(epoch_made.epoch_id);
  EXPECT_EQ(epoch.in_salvo, (Salvo{"__request__", {}}));
  EXPECT_TRUE(sim().startup_requests_done());
  EXPECT_TRUE(sim().is_blocked());
  EXPECT_TRUE(step().events.empty());
}

// Only r has a no-salvo trigger, so m's armed state is nullopt. The packet at r.i fires nothing,
// and is_blocked() ignores the armed trigger. Even so, a step makes the request and disarms the
// trigger, and the next step has nothing to do.
TEST_F(RequestTest, NoSalvoRequestIsMadeOncePerArming) {
  build_chain({T::OnNoSalvoTriggered});
  EXPECT_EQ(sim().no_salvo_request_armed("r"), true);
  EXPECT_EQ(sim().no_salvo_request_armed("m"), std::nullopt);
  packet_at(at_input("r.i"));       // waits: r has no input condition
  EXPECT_TRUE(sim().is_blocked());  // the trigger is not considered
  ActionOutcome o = step();
  ASSERT_EQ(kinds(o.events), (std::vector<K>{K::RequestCreated, K::RequestCascadeResolved,
                                             K::EpochCreated, K::RequestEpochCreated}));
  EXPECT_EQ(o.events[0].get_if<E::RequestCreated>()->request_source,
            RequestCreatedSource::OnNoSalvoTriggered);
  EXPECT_EQ(sim().no_salvo_request_armed("r"), false);
  EXPECT_TRUE(step().events.empty());

  // Finishing (or cancelling) an epoch of r re-arms it.
  Ulid e = create_epoch("r");
  // Once re-armed, the trigger makes the following step open with a new request.
  act(A{A::CancelEpoch{e}});
  EXPECT_EQ(sim().no_salvo_request_armed("r"), true);
  EXPECT_EQ(kinds(step().events).front(), K::RequestCreated);
}

// Two requests labelled L each resolve, but they share one epoch of s. L and M resolve to two
// epochs, so s ends with 1 + 2 = 3.
TEST_F(RequestTest, RequestsWithOneLabelShareTheirSourceEpochs) {
  build_chain({});
  act(A{A::CreateRequest{"r", "L"}});
  act(A{A::CreateRequest{"r", "L"}});
  ActionOutcome same = step();
  EXPECT_EQ(kinds(same.events),
            (std::vector<K>{K::RequestCascadeResolved, K::RequestCascadeResolved, K::EpochCreated,
                            K::RequestEpochCreated}));
  act(A{A::CreateRequest{"r", "L"}});
  act(A{A::CreateRequest{"r", "M"}});
  ActionOutcome different = step();
  EXPECT_EQ(kinds(different.events),
            (std::vector<K>{K::RequestCascadeResolved, K::RequestCascadeResolved, K::EpochCreated,
                            K::RequestEpochCreated, K::EpochCreated, K::RequestEpochCreated}));
  EXPECT_EQ(sim().node_epochs("s")->size(), 3u);
}

// The only dependency edge leads to r, so a request on m resolves to nothing and is dropped
// without events or progress.
TEST_F(RequestTest, ARequestNoDependencyEdgeReachesIsDropped) {
  build_chain({});
  act(A{A::CreateRequest{"m", "L"}});
  ActionOutcome o = step();
  EXPECT_TRUE(o.events.empty());
  EXPECT_FALSE(progressed(o));
  EXPECT_TRUE(sim().pending_requests().empty());
}

// A failing request walk keeps the step's earlier changes and drops every taken request.
TEST_F(RequestTest, AnUnconnectedPortFailsTheStepAfterItsChanges) {
  // In the failing step, p is delivered and b fires (phases 1 and 2), and the startup and no-salvo
  // requests of r and w are made (phases 3 and 4). Then a request walk reaches m.p2, which has no
  // edge, and fails.
  build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
         node("m").in("p1").in("p2").out("o"), node("r").in("i").requests({T::OnStartup}, "L"),
         node("s2").out("o"), node("w").in("i").requests({T::OnNoSalvoTriggered}, "W")},
        {edge("a.o", "b.x"), edge("s.o", "m.p1"), edge("m.o", "r.i"), edge("s2.o", "w.i")},
        {edge("m.o", "r.i"), edge("s2.o", "w.i")});
  Ulid p = packet_at(on_edge("a.o", "b.x"));
  packet_at(at_input("w.i"));
  act(A{A::CreateRequest{"r", "X"}});

  // Copied ahead of the step, so before holds no epoch of b, which shows that the failing step
  // made that epoch.
  NetSim before = sim();
  auto result = sim().run_step();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (NetActionError{NetActionError::RequestUnconnectedPort{"m", "p2"}}));
  EXPECT_TRUE(verify_state(sim()));
  // Phases 1 and 2 stay: the packet went on into a new epoch of b.
  ASSERT_EQ(sim().node_epochs("b")->size(), 1u);
  EXPECT_EQ(ids_at(inside(sim().node_epochs("b")->front())), std::vector<Ulid>{p});
  // Phases 3 and 4 stay; the requests (the external one too) are gone; no request epochs.
  EXPECT_TRUE(sim().startup_requests_done());
  EXPECT_EQ(sim().no_salvo_request_armed("w"), false);
  EXPECT_TRUE(sim().pending_requests().empty());
  // Neither s nor s2 gets a request epoch, because the failure drops w's request along with r's.
  EXPECT_EQ(sim().node_epochs("s"), std::nullopt);
  EXPECT_EQ(sim().node_epochs("s2"), std::nullopt);
  EXPECT_EQ(before.node_epochs("b"), std::nullopt);
}

}  // namespace
}  // namespace vantle
