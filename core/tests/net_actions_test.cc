// The caller-driven actions: their checks in order, their changes, events and responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using R = NetActionResponseData;
using E = NetEvent;
using Err = NetActionError;
using K = NetEventKind;

// src.o -> b.x, b.o -> c.i; b.z and src.free have no edge.
class ActionsTest : public NetTest {
 protected:
  // Builds the graph. b.y holds two packets and b.o holds one. "send" takes everything at b.o and
  // b.z. "once" moves no ports and may fire only once. "two" takes two packets from b.wide.
  // "never" is never met. "in_only" is an input condition.
  void SetUp() override {
    build(
        {node("src").out("o").out("free"),
         node("b")
             .in("x")
             .in("y", 2)
             .out("o", 1)
             .out("z")
             .out("wide")
             .out_condition("send", SalvoConditionTerm::make_true(),
                            {{"o", PacketCount::all()}, {"z", PacketCount::all()}})
             .out_condition("once", SalvoConditionTerm::make_true(), {}, MaxSalvos::finite(1))
             .out_condition("two", SalvoConditionTerm::make_true(),
                            {{"wide", PacketCount::count(2)}})
             .out_condition("never", SalvoConditionTerm::make_false(), {{"z", PacketCount::all()}})
             .in_condition("in_only", SalvoConditionTerm::make_false(), {}),
         node("c").in("i")},
        {edge("src.o", "b.x"), edge("b.o", "c.i")});
  }

  // A Running epoch of b holding one packet.
  std::pair<Ulid, Ulid> running_epoch_with_packet() {
    // The epoch must be started first, because creating a packet inside a Startable epoch is
    // refused with EpochNotRunning.
    Ulid e = create_epoch("b");
    start(e);
    Ulid p = create_packet(e);
    return {e, p};
  }
};

TEST_F(ActionsTest, CreatePacketOutsideOrInsideARunningEpoch) {
  // With no epoch the packet is created outside, and the single event carries the same id as the
  // response.
  ActionOutcome o = act(A{A::CreatePacket{}});
  Ulid id = o.response.get_if<R::Packet>()->packet_id;
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].get_if<E::PacketCreated>()->packet_id, id);
  EXPECT_EQ(sim().get_packet(id)->location, outside());

  auto [e, inner] = running_epoch_with_packet();
  EXPECT_EQ(ids_at(inside(e)), std::vector<Ulid>{inner});
}

TEST_F(ActionsTest, ConsumeAndDestroyRemoveAPacketFromAnywhere) {
  // Both removal actions are tried on the middle of three packets, so the two neighbours must keep
  // their order. Destroying a and c at the end empties the edge before the next round.
  for (bool consume : {true, false}) {
    Ulid a = packet_at(on_edge("src.o", "b.x"));
    Ulid b = packet_at(on_edge("src.o", "b.x"));
    Ulid c = packet_at(on_edge("src.o", "b.x"));
    A action = consume ? A{A::ConsumePacket{b}} : A{A::DestroyPacket{b}};
    ActionOutcome o = act(action);
    EXPECT_TRUE(std::holds_alternative<R::Empty>(o.response.value));
    ASSERT_EQ(o.events.size(), 1u);
    if (consume) {
      EXPECT_EQ(o.events[0].get_if<E::PacketConsumed>()->location, on_edge("src.o", "b.x"));
    } else {
      EXPECT_EQ(o.events[0].get_if<E::PacketDestroyed>()->location, on_edge("src.o", "b.x"));
    }
    EXPECT_FALSE(sim().get_packet(b));
    EXPECT_EQ(ids_at(on_edge("src.o", "b.x")), (std::vector<Ulid>{a, c}));
    act(A{A::DestroyPacket{a}});
    act(A{A::DestroyPacket{c}});
  }
}

// After starting, the epoch is no longer startable. A second start is refused as EpochNotStartable
// rather than being repeated.
TEST_F(ActionsTest, StartEpochMakesItRunning) {
  Ulid e = create_epoch("b");
  ActionOutcome o = act(A{A::StartEpoch{e}});
  EXPECT_EQ(o.response.get_if<R::StartedEpoch>()->epoch.state, EpochState::Running);
  EXPECT_EQ(kinds(o.events), std::vector<K>{K::EpochStarted});
  EXPECT_TRUE(sim().get_startable_epochs().empty());
  EXPECT_EQ(refuse(A{A::StartEpoch{e}}), (Err{Err::EpochNotStartable{e}}));
}

// The refusals come in order. A Startable epoch cannot finish. While a packet is still inside,
// CannotFinishNonEmptyEpoch takes precedence over the unsent packet at z. Once the inside is
// empty, UnsentOutputSalvo names z.
TEST_F(ActionsTest, FinishEpochRemovesItEverywhere) {
  Ulid e = create_epoch("b");
  EXPECT_EQ(refuse(A{A::FinishEpoch{e}}), (Err{Err::EpochNotRunning{e}}));
  start(e);
  Ulid p = create_packet(e);
  act(A{A::LoadPacketIntoOutputPort{p, "z"}});
  Ulid q = create_packet(e);
  EXPECT_EQ(refuse(A{A::FinishEpoch{e}}), (Err{Err::CannotFinishNonEmptyEpoch{e}}));
  act(A{A::DestroyPacket{q}});
  EXPECT_EQ(refuse(A{A::FinishEpoch{e}}), (Err{Err::UnsentOutputSalvo{e, "z"}}));
  act(A{A::DestroyPacket{p}});

  // The response holds the Finished epoch, but the event carries it as it was just before, still
  // Running.
  ActionOutcome o = act(A{A::FinishEpoch{e}});
  EXPECT_EQ(o.response.get_if<R::FinishedEpoch>()->epoch.state, EpochState::Finished);
  ASSERT_EQ(kinds(o.events), std::vector<K>{K::EpochFinished});
  EXPECT_EQ(o.events[0].get_if<E::EpochFinished>()->epoch.state, EpochState::Running);
  EXPECT_EQ(sim().get_epoch(e), std::nullopt);
  EXPECT_EQ(sim().node_epochs("b"), std::vector<Ulid>{});  // the entry stays, empty
  for (const auto& [location, ids] : sim().packet_index()) {
    EXPECT_NE(location, inside(e));
    EXPECT_NE(location, at_output(e, "z"));
  }
  // A finished epoch is gone entirely, so finishing it again reports EpochNotFound rather than
  // EpochNotRunning.
  EXPECT_EQ(refuse(A{A::FinishEpoch{e}}), (Err{Err::EpochNotFound{e}}));
}

// a and b enter the epoch through its input salvo, in salvo order. A packet at output z is added
// after them. The packet on the b.o edge belongs to no epoch.
TEST_F(ActionsTest, CancelEpochDestroysItsPacketsInsideThenAtOutputPorts) {
  Ulid a = packet_at(at_input("b.x"));
  Ulid b = packet_at(at_input("b.x"));
  Ulid e = create_epoch("b", {{"x", a}, {"x", b}});
  Ulid at_z = packet_at(at_output(e, "z"));
  Ulid sent = packet_at(on_edge("b.o", "c.i"));  // elsewhere: untouched
  ActionOutcome o = act(A{A::CancelEpoch{e}});
  // Packets inside are destroyed first, in their order, then those at output ports, and
  // EpochCancelled comes last.
  ASSERT_EQ(kinds(o.events), (std::vector<K>{K::PacketDestroyed, K::PacketDestroyed,
                                             K::PacketDestroyed, K::EpochCancelled}));
  EXPECT_EQ(o.events[0].get_if<E::PacketDestroyed>()->packet_id, a);
  EXPECT_EQ(o.events[0].get_if<E::PacketDestroyed>()->location, inside(e));
  EXPECT_EQ(o.events[1].get_if<E::PacketDestroyed>()->packet_id, b);
  EXPECT_EQ(o.events[2].get_if<E::PacketDestroyed>()->location, at_output(e, "z"));
  const auto& response = *o.response.get_if<R::CancelledEpoch>();
  EXPECT_EQ(response.destroyed_packets, (std::vector<Ulid>{a, b, at_z}));
  // The cancelled epoch is reported in the state it had, Startable, and the event holds the same
  // value as the response.
  EXPECT_EQ(response.epoch.state, EpochState::Startable);
  EXPECT_EQ(o.events[3].get_if<E::EpochCancelled>()->epoch, response.epoch);
  EXPECT_TRUE(sim().get_packet(sent));
  EXPECT_TRUE(sim().get_startable_epochs().empty());

  Ulid empty = create_epoch("b");
  // Cancelling an epoch with no packets emits only EpochCancelled.
  EXPECT_EQ(kinds(act(A{A::CancelEpoch{empty}}).events), std::vector<K>{K::EpochCancelled});
}

TEST_F(ActionsTest, CreateEpochMovesTheNamedPacketsInListOrder) {
  Ulid a = packet_at(at_input("b.x"));
  Ulid b = packet_at(at_input("b.x"));
  Ulid c = packet_at(at_input("b.x"));
  // The salvo names c before a, and its condition name does not belong to b; it is stored exactly
  // as given.
  Salvo salvo{"anything", {{"x", c}, {"x", a}}};
  ActionOutcome o = act(A{A::CreateEpoch{"b", salvo}});
  const Epoch& epoch = o.response.get_if<R::CreatedEpoch>()->epoch;
  EXPECT_EQ(epoch.in_salvo, salvo);
  EXPECT_EQ(epoch.state, EpochState::Startable);
  ASSERT_EQ(kinds(o.events), (std::vector<K>{K::EpochCreated, K::PacketMoved, K::PacketMoved}));
  const auto& first = *o.events[1].get_if<E::PacketMoved>();
  EXPECT_EQ(first.packet_id, c);
  // from_index is the packet's position at the moment it moves. c is third of a, b, c, so its
  // index is 2. Then a is still first, so its index is 0.
  EXPECT_EQ(first.from_index, 2u);
  EXPECT_EQ(first.from_location, at_input("b.x"));
  EXPECT_EQ(first.to_location, inside(epoch.id));
  EXPECT_EQ(o.events[2].get_if<E::PacketMoved>()->from_index, 0u);
  EXPECT_EQ(ids_at(inside(epoch.id)), (std::vector<Ulid>{c, a}));
  EXPECT_EQ(ids_at(at_input("b.x")), std::vector<Ulid>{b});
  EXPECT_EQ(sim().get_startable_epochs(), std::vector<Ulid>{epoch.id});
  EXPECT_EQ(sim().node_epochs("b"), std::vector<Ulid>{epoch.id});

  // An empty salvo creates the epoch with no PacketMoved events.
  ActionOutcome empty = act(A{A::CreateEpoch{"b", Salvo{"s", {}}}});
  EXPECT_EQ(kinds(empty.events), std::vector<K>{K::EpochCreated});
}

TEST_F(ActionsTest, LoadPacketIntoOutputPortRecordsItsPlaceInsideTheEpoch) {
  // Loading is allowed in a Startable epoch as well as a Running one.
  Ulid e = create_epoch("b");  // Startable epochs can load too
  Ulid a = packet_at(inside(e));
  Ulid b = packet_at(inside(e));
  Ulid c = packet_at(inside(e));
  ActionOutcome o = act(A{A::LoadPacketIntoOutputPort{b, "z"}});
  const auto& moved = *o.events.at(0).get_if<E::PacketMoved>();
  // b is second of a, b, c inside the epoch, so from_index is 1, and a and c keep their order.
  EXPECT_EQ(moved.from_index, 1u);
  EXPECT_EQ(moved.from_location, inside(e));
  EXPECT_EQ(moved.to_location, at_output(e, "z"));
  EXPECT_EQ(ids_at(inside(e)), (std::vector<Ulid>{a, c}));
}

// b.o has an edge, so o1 travels to the b.o edge. b.z has none, so z1 and z2 are orphaned outside.
// The salvo record still counts all three packets.
TEST_F(ActionsTest, SendOutputSalvoSendsOldestFirstAndOrphansUnconnectedPorts) {
  Ulid e = create_epoch("b");
  Ulid o1 = packet_at(at_output(e, "o"));
  Ulid z1 = packet_at(at_output(e, "z"));
  Ulid z2 = packet_at(at_output(e, "z"));
  ActionOutcome out = act(A{A::SendOutputSalvo{e, "send"}});
  ASSERT_EQ(out.events.size(), 4u);
  EXPECT_EQ(out.events.back().kind(), K::OutputSalvoTriggered);
  std::vector<Ulid> orphaned;
  // The loop accepts the move and the two orphanings in any order among the first three events.
  // The orphans themselves must come oldest first.
  for (size_t i = 0; i < 3; ++i) {
    if (const auto* m = out.events[i].get_if<E::PacketMoved>()) {
      EXPECT_EQ(m->packet_id, o1);
      EXPECT_EQ(m->from_index, 0u);
      EXPECT_EQ(m->to_location, on_edge("b.o", "c.i"));
    } else {
      const auto& orphan = *out.events[i].get_if<E::PacketOrphaned>();
      EXPECT_EQ(orphan.orphaned_port_name, "z");
      EXPECT_EQ(orphan.node_name, "b");
      EXPECT_EQ(orphan.salvo_condition, "send");
      orphaned.push_back(orphan.packet_id);
    }
  }
  EXPECT_EQ(orphaned, (std::vector<Ulid>{z1, z2}));
  EXPECT_EQ(ids_at(outside()), (std::vector<Ulid>{z1, z2}));
  const Epoch epoch = *sim().get_epoch(e);
  ASSERT_EQ(epoch.out_salvos.size(), 1u);
  EXPECT_EQ(epoch.out_salvos[0].packets.size(), 3u);
  ASSERT_EQ(epoch.orphaned_packets.size(), 2u);
  EXPECT_EQ(epoch.orphaned_packets[0].packet_id, z1);
  EXPECT_EQ(epoch.orphaned_packets[0].from_port, "z");
}

// "two" takes the two oldest, a and b, and leaves c at the port. b.wide has no edge, so a and b
// end up outside.
TEST_F(ActionsTest, SendOutputSalvoTakesAtMostTheCountAndCountsEmptySalvos) {
  Ulid e = create_epoch("b");
  Ulid a = packet_at(at_output(e, "wide"));
  Ulid b = packet_at(at_output(e, "wide"));
  Ulid c = packet_at(at_output(e, "wide"));
  act(A{A::SendOutputSalvo{e, "two"}});
  EXPECT_EQ(ids_at(at_output(e, "wide")), std::vector<Ulid>{c});
  EXPECT_EQ(ids_at(outside()), (std::vector<Ulid>{a, b}));

  // An empty salvo is recorded and counts towards max_salvos.
  EXPECT_EQ(kinds(act(A{A::SendOutputSalvo{e, "once"}}).events),
            std::vector<K>{K::OutputSalvoTriggered});
  EXPECT_EQ(sim().get_epoch(e)->out_salvos.back().packets.size(), 0u);
  // The empty salvo used up the one permitted firing of "once", so a second send is refused.
  EXPECT_EQ(refuse(A{A::SendOutputSalvo{e, "once"}}), (Err{Err::MaxSalvosExceeded{"once", e}}));
}

// Transport loads a second packet into b.o even though its capacity is 1.
TEST_F(ActionsTest, TransportAllowsStartableEpochsAndRepositionsInPlace) {
  Ulid e = create_epoch("b");
  packet_at(at_output(e, "o"));
  Ulid over = packet_at(at_output(e, "o"));  // capacity 1 is not checked by transport
  EXPECT_EQ(ids_at(at_output(e, "o")).size(), 2u);

  Ulid a = packet_at(at_input("b.x"));
  Ulid b = packet_at(at_input("b.x"));
  // Moving a packet to the place it already occupies sends it to the back: a leaves index 0 and
  // follows b.
  ActionOutcome o = act(A{A::TransportPacketToLocation{a, at_input("b.x")}});
  const auto& moved = *o.events.at(0).get_if<E::PacketMoved>();
  EXPECT_EQ(moved.from_location, moved.to_location);
  EXPECT_EQ(moved.from_index, 0u);
  EXPECT_EQ(ids_at(at_input("b.x")), (std::vector<Ulid>{b, a}));
  // Transport may move a packet between ports and the inside of a Startable epoch.
  act(A{A::TransportPacketToLocation{over, inside(e)}});
}

// Two identical requests are both queued, each marked External with its label.
TEST_F(ActionsTest, CreateRequestQueuesEveryRequest) {
  for (int i = 0; i < 2; ++i) {
    ActionOutcome o = act(A{A::CreateRequest{"c", "lbl"}});
    const auto& made = *o.events.at(0).get_if<E::RequestCreated>();
    EXPECT_EQ(made.request_source, RequestCreatedSource::External);
    EXPECT_EQ(made.label, "lbl");
  }
  EXPECT_EQ(sim().pending_requests().size(), 2u);
}

// Every refusal: the first failing check decides, and nothing changes.
TEST_F(ActionsTest, RefusalsNameTheFirstFailingCheck) {
  // Ulid(1, 1) names no packet or epoch in this simulator, so it stands for every unknown id.
  const Ulid nobody = Ulid(1, 1);
  Ulid startable = create_epoch("b");
  auto [running, in_running] = running_epoch_with_packet();
  Ulid waiting = packet_at(at_input("b.x"));
  Ulid loose = create_packet();
  packet_at(at_input("b.y"));
  packet_at(at_input("b.y"));  // b.y is full
  Ulid in_startable = packet_at(inside(startable));
  packet_at(at_output(startable, "o"));  // b.o of `startable` is full (capacity 1)
  // c has no output o, and there is no edge from c.o to b.x, so this edge is unknown to the graph.
  const Edge stray = edge("c.o", "b.x");

  struct Case {
    const char* name;
    A action;
    Err error;
  };
  // The order matters in these cases. The node is checked before any port. Ports are checked
  // before packets, starting with the first pair. A packet named twice fails as not being at the
  // input port. For transport, leaving a Running epoch is checked before the destination, even
  // when the destination's node is unknown.
  const Case cases[] = {
      {"create in unknown epoch", A{A::CreatePacket{nobody}}, Err{Err::EpochNotFound{nobody}}},
      {"create in startable epoch", A{A::CreatePacket{startable}},
       Err{Err::EpochNotRunning{startable}}},
      {"consume unknown", A{A::ConsumePacket{nobody}}, Err{Err::PacketNotFound{nobody}}},
      {"destroy unknown", A{A::DestroyPacket{nobody}}, Err{Err::PacketNotFound{nobody}}},
      {"start unknown", A{A::StartEpoch{nobody}}, Err{Err::EpochNotFound{nobody}}},
      {"start running", A{A::StartEpoch{running}}, Err{Err::EpochNotStartable{running}}},
      {"finish unknown", A{A::FinishEpoch{nobody}}, Err{Err::EpochNotFound{nobody}}},
      {"cancel unknown", A{A::CancelEpoch{nobody}}, Err{Err::EpochNotFound{nobody}}},
      {"create epoch unknown node", A{A::CreateEpoch{"zz", Salvo{"s", {{"nope", nobody}}}}},
       Err{Err::NodeNotFound{"zz"}}},
      {"port before packet, first pair first",
       A{A::CreateEpoch{"b", Salvo{"s", {{"nope", waiting}, {"x", nobody}}}}},
       Err{Err::InputPortNotFound{"nope", "b"}}},
      {"output port is no input port", A{A::CreateEpoch{"b", Salvo{"s", {{"o", waiting}}}}},
       Err{Err::InputPortNotFound{"o", "b"}}},
      {"salvo packet unknown", A{A::CreateEpoch{"b", Salvo{"s", {{"x", nobody}}}}},
       Err{Err::PacketNotFound{nobody}}},
      {"salvo packet elsewhere", A{A::CreateEpoch{"b", Salvo{"s", {{"y", waiting}}}}},
       Err{Err::PacketNotAtInputPort{waiting, "y", "b"}}},
      {"salvo names a packet twice",
       A{A::CreateEpoch{"b", Salvo{"s", {{"x", waiting}, {"x", waiting}}}}},
       Err{Err::PacketNotAtInputPort{waiting, "x", "b"}}},
      {"load unknown", A{A::LoadPacketIntoOutputPort{nobody, "o"}},
       Err{Err::PacketNotFound{nobody}}},
      {"load from input port", A{A::LoadPacketIntoOutputPort{waiting, "o"}},
       Err{Err::PacketNotInAnyNode{waiting}}},
      {"load into input-port name", A{A::LoadPacketIntoOutputPort{in_running, "x"}},
       Err{Err::OutputPortNotFound{"x", running}}},
      {"load into full port", A{A::LoadPacketIntoOutputPort{in_startable, "o"}},
       Err{Err::OutputPortFull{"o", startable}}},
      {"send unknown epoch", A{A::SendOutputSalvo{nobody, "send"}},
       Err{Err::EpochNotFound{nobody}}},
      {"send unknown condition", A{A::SendOutputSalvo{running, "zz"}},
       Err{Err::SalvoConditionNotFound{"zz", running}}},
      {"send an input condition", A{A::SendOutputSalvo{running, "in_only"}},
       Err{Err::SalvoConditionNotFound{"in_only", running}}},
      {"send unmet condition", A{A::SendOutputSalvo{running, "never"}},
       Err{Err::SalvoConditionNotMet{"never", running}}},
      {"transport unknown", A{A::TransportPacketToLocation{nobody, outside()}},
       Err{Err::PacketNotFound{nobody}}},
      {"leaving a running epoch is checked first",
       A{A::TransportPacketToLocation{in_running, at_input("zz.q")}},
       Err{Err::CannotMovePacketFromRunningEpoch{in_running, running}}},
      {"into running epoch", A{A::TransportPacketToLocation{loose, inside(running)}},
       Err{Err::CannotMovePacketIntoRunningEpoch{loose, running}}},
      {"into running epoch's output",
       A{A::TransportPacketToLocation{loose, at_output(running, "z")}},
       Err{Err::CannotMovePacketIntoRunningEpoch{loose, running}}},
      {"into unknown epoch", A{A::TransportPacketToLocation{loose, inside(nobody)}},
       Err{Err::EpochNotFound{nobody}}},
      {"into unknown epoch's output",
       A{A::TransportPacketToLocation{loose, at_output(nobody, "z")}},
       Err{Err::EpochNotFound{nobody}}},
      {"into unknown output port",
       A{A::TransportPacketToLocation{loose, at_output(startable, "x")}},
       Err{Err::OutputPortNotFound{"x", startable}}},
      {"into unknown node", A{A::TransportPacketToLocation{loose, at_input("zz.x")}},
       Err{Err::NodeNotFound{"zz"}}},
      {"into unknown input port", A{A::TransportPacketToLocation{loose, at_input("b.o")}},
       Err{Err::InputPortNotFound{"o", "b"}}},
      {"into full input port", A{A::TransportPacketToLocation{loose, at_input("b.y")}},
       Err{Err::InputPortFull{"y", "b"}}},
      {"onto unknown edge", A{A::TransportPacketToLocation{loose, PacketLocation::edge(stray)}},
       Err{Err::EdgeNotFound{stray}}},
      {"request unknown node", A{A::CreateRequest{"zz", "l"}}, Err{Err::RequestNodeNotFound{"zz"}}},
  };
  // SCOPED_TRACE puts the case's name on any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refuse(c.action), c.error);
  }
}

// The templates differ in quoting: InputPortFull leaves the node name unquoted, a quote inside a
// name is not escaped, and an edge is written with out and in between the node and port names.
TEST(NetActionErrorMessages, FollowTheirTemplates) {
  const Ulid id(0, 1);
  const std::string t = id.to_string();
  struct Case {
    Err error;
    std::string message;
  };
  const Case cases[] = {
      {Err{Err::PacketNotFound{id}}, "Packet not found: " + t},
      {Err{Err::UnsentOutputSalvo{id, "p'q"}},
       "Cannot finish epoch " + t + ": output port 'p'q' has unsent packets"},
      {Err{Err::PacketNotAtInputPort{id, "x", "b"}},
       "Packet " + t + " not at input port 'x' on node 'b'"},
      {Err{Err::InputPortFull{"x", "b"}}, "Input port 'x' is full on node b"},
      {Err{Err::EdgeNotFound{edge("a.o", "b.i")}}, "Edge not found: a.out.o -> b.in.i"},
      {Err{Err::RequestUnconnectedPort{"m", "p2"}},
       "Request cascade reached unconnected input port 'p2' on node 'm'"},
      {Err{Err::MaxSalvosExceeded{"c", id}}, "Max salvos exceeded for condition 'c' in epoch " + t},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
  EXPECT_STREQ(Err{Err::RequestNodeNotFound{"n"}}.kind_name(), "RequestNodeNotFound");
}

// The form that appends to the caller's list: after the events already there on success, and the
// list as it was on a refusal, also for a flow step.
TEST_F(ActionsTest, ActionsAppendTheirEventsToTheCallersList) {
  EventList events;
  // This form of do_action appends its events to the given list instead of returning them in an
  // outcome.
  auto created = sim().do_action(A{A::CreatePacket{}}, events);
  ASSERT_TRUE(created.ok());
  const Ulid id = created.value().get_if<R::Packet>()->packet_id;
  ASSERT_TRUE(
      sim().do_action(A{A::TransportPacketToLocation{id, on_edge("src.o", "b.x")}}, events).ok());
  EXPECT_EQ(kinds(events), (std::vector<K>{K::PacketCreated, K::PacketMoved}));
  // A refused action leaves the list at its two earlier events.
  EXPECT_FALSE(sim().do_action(A{A::ConsumePacket{Ulid(9, 9)}}, events).ok());
  EXPECT_EQ(events.size(), 2u);
  // run_step appends to the same list. It makes progress because the packet on the src.o edge can
  // be delivered, and that delivery's PacketMoved follows the two earlier events.
  auto stepped = sim().run_step(events);
  ASSERT_TRUE(stepped.ok());
  EXPECT_TRUE(stepped.value().get_if<R::StepResult>()->made_progress);
  EXPECT_EQ(events[2].kind(), K::PacketMoved);  // the edge delivery comes first
  EXPECT_EQ(events[0].get_if<E::PacketCreated>()->packet_id, id);
  EXPECT_TRUE(verify_state(sim()));
}

// One transport action, performed on simulators of three graphs: the port is another graph port
// number in the second, and missing from the third. The action's memo of its destination never
// leads it astray.
TEST(RememberedDestinationTest, OneActionOnSimulatorsOfDifferentGraphs) {
  using namespace fixture;
  // In the second graph b.x follows another node's two ports and b.w, so it has a different port
  // number. The third graph has no b.x at all.
  auto first = NetSim::create(make_graph({node("b").in("x")}, {}));
  auto second =
      NetSim::create(make_graph({node("a").in("p").in("q"), node("b").in("w").in("x")}, {}));
  auto third = NetSim::create(make_graph({node("b").in("y")}, {}));
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  const NetAction create{NetAction::CreatePacket{}};
  // Two rounds alternate between the two simulators, so one action object is applied repeatedly to
  // each graph in turn.
  for (int round = 0; round < 2; ++round) {
    for (NetSim* sim : {&first.value(), &second.value()}) {
      const Ulid p = sim->do_action(create)
                         .value()
                         .response.get_if<NetActionResponseData::Packet>()
                         ->packet_id;
      const NetAction there{NetAction::TransportPacketToLocation{p, at_input("b.x")}};
      ASSERT_TRUE(sim->do_action(there).ok());
      ASSERT_TRUE(sim->do_action(there).ok());  // the memo's hit: the same port
      EXPECT_EQ(sim->get_packet(p)->location, at_input("b.x"));
      // Each round leaves its packet at b.x, so the count there is round + 1.
      EXPECT_EQ(sim->packet_count_at(at_input("b.x")), static_cast<uint64_t>(round + 1));
      EXPECT_TRUE(sim->check_invariants().empty());
    }
  }
  const Ulid p = third.value()
                     .do_action(create)
                     .value()
                     .response.get_if<NetActionResponseData::Packet>()
                     ->packet_id;
  const NetAction there{NetAction::TransportPacketToLocation{p, at_input("b.x")}};
  // The third graph refuses with InputPortNotFound instead of using the destination remembered
  // from the other graphs.
  auto refused = third.value().do_action(there);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().get_if<NetActionError::InputPortNotFound>() != nullptr);
  // A copy of the graph is another graph to the memo.
  auto copied = NetSim::create(Graph(first.value().graph()));
  ASSERT_TRUE(copied.ok());
  // Copying a Graph gives the copy a different serial from the original.
  EXPECT_NE(copied.value().graph().serial(), first.value().graph().serial());
}

}  // namespace
}  // namespace vantle
