// Undo from events: round trips, the documented differences, the failure texts, and the refusals
// that keep every packet at a location with an entry.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using R = NetActionResponseData;
using E = NetEvent;
using K = NetEventKind;
using T = DependencyRequestTrigger;
using U = UndoActionError;

// src.o -> b.x, b.o -> c.i; b.z has no edge; dependency edge b.o -> c.i.
class UndoTest : public NetTest {
 protected:
  void SetUp() override {
    build({node("src").out("o"),
           node("b").in("x").out("o").out("z").fire_on("x").out_condition(
               "send", SalvoConditionTerm::make_true(),
               {{"o", PacketCount::all()}, {"z", PacketCount::all()}}),
           node("c").in("i").requests({T::OnStartup, T::OnNoSalvoTriggered}, "L")},
          {edge("src.o", "b.x"), edge("b.o", "c.i")}, {edge("b.o", "c.i")});
  }

  ActionOutcome act_and_undo(const A& action) {
    ActionOutcome o = act(action);
    undo(action, o.events);
    return o;
  }
};

// Undoing the most recent action restores the state exactly, for every action whose undo has no
// documented difference.
TEST_F(UndoTest, RevertingTheLastActionRestoresTheState) {
  struct Case {
    const char* name;
    std::function<A()> setup;  // prepares the state and returns the action to undo
  };
  const Case cases[] = {
      {"create packet outside", [&] { return A{A::CreatePacket{}}; }},
      {"create packet inside",
       [&] {
         Ulid e = create_epoch("b");
         start(e);
         return A{A::CreatePacket{e}};
       }},
      {"start epoch", [&] { return A{A::StartEpoch{create_epoch("b")}}; }},
      {"transport from the middle",
       [&] {
         packet_at(on_edge("src.o", "b.x"));
         Ulid mid = packet_at(on_edge("src.o", "b.x"));
         packet_at(on_edge("src.o", "b.x"));
         return A{A::TransportPacketToLocation{mid, at_input("c.i")}};
       }},
      {"transport in place",
       [&] {
         Ulid first = packet_at(at_input("b.x"));
         packet_at(at_input("b.x"));
         return A{A::TransportPacketToLocation{first, at_input("b.x")}};
       }},
      {"create epoch out of order",
       [&] {
         Ulid a = packet_at(at_input("b.x"));
         packet_at(at_input("b.x"));
         Ulid c = packet_at(at_input("b.x"));
         return A{A::CreateEpoch{"b", Salvo{"s", {{"x", c}, {"x", a}}}}};
       }},
      {"load packet",
       [&] {
         Ulid e = create_epoch("b");
         packet_at(inside(e));
         Ulid p = packet_at(inside(e));
         packet_at(inside(e));
         return A{A::LoadPacketIntoOutputPort{p, "o"}};
       }},
      {"send salvo with an edge and an orphan",
       [&] {
         Ulid e = create_epoch("b");
         packet_at(at_output(e, "o"));
         packet_at(at_output(e, "o"));
         packet_at(at_output(e, "z"));  // one orphan: a restored orphan arrives last
         return A{A::SendOutputSalvo{e, "send"}};
       }},
      {"send salvo orphaning a packet that an earlier send orphaned",
       [&] {
         Ulid e = create_epoch("b");
         Ulid p = packet_at(at_output(e, "z"));
         act(A{A::SendOutputSalvo{e, "send"}});
         act(A{A::TransportPacketToLocation{p, at_output(e, "z")}});
         return A{A::SendOutputSalvo{e, "send"}};  // its undo keeps the first send's entry
       }},
      {"finish epoch",
       [&] {
         Ulid e = create_epoch("b");
         start(e);
         return A{A::FinishEpoch{e}};
       }},
      {"create request",
       [&] {
         return A{A::CreateRequest{"c", "L"}};
       }},
      {"flow step with deliveries, a firing and start-up requests",
       [&] {
         packet_at(on_edge("src.o", "b.x"));
         packet_at(on_edge("b.o", "c.i"));
         return A{A::RunStep{}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    A action = c.setup();
    NetSimSnapshot before = sim().snapshot();
    ActionOutcome o = act_and_undo(action);
    EXPECT_FALSE(o.events.empty());
    EXPECT_TRUE(sim().snapshot() == before);
  }
}

TEST_F(UndoTest, AnEmptyEventListChangesNothing) {
  packet_at(at_input("b.x"));
  NetSimSnapshot before = sim().snapshot();
  undo(A{A::RunStep{}}, {});
  EXPECT_TRUE(sim().snapshot() == before);
}

TEST_F(UndoTest, RestoredPacketsArriveLast) {
  Ulid a = packet_at(at_input("c.i"));
  Ulid b = packet_at(at_input("c.i"));
  Ulid c = packet_at(at_input("c.i"));
  act_and_undo(A{A::ConsumePacket{b}});
  EXPECT_EQ(ids_at(at_input("c.i")), (std::vector<Ulid>{a, c, b}));
}

TEST_F(UndoTest, UndoingACancelRestoresTheEpochAndItsPacketsInReverse) {
  Ulid a = packet_at(at_input("b.x"));
  Ulid b = packet_at(at_input("b.x"));
  Ulid c = packet_at(at_input("b.x"));
  Ulid e = create_epoch("b", {{"x", a}, {"x", b}, {"x", c}});
  ActionOutcome o = act_and_undo(A{A::CancelEpoch{e}});
  EXPECT_EQ(sim().get_epoch(e)->state, EpochState::Startable);
  EXPECT_EQ(sim().get_startable_epochs(), std::vector<Ulid>{e});
  EXPECT_EQ(ids_at(inside(e)), (std::vector<Ulid>{c, b, a}));
}

TEST_F(UndoTest, UndoingAFinishRestoresARunningEpochOnce) {
  Ulid e = create_epoch("c");
  start(e);
  A finish{A::FinishEpoch{e}};
  ActionOutcome o = act(finish);
  EXPECT_EQ(sim().no_salvo_request_armed("c"), true);
  undo(finish, o.events);
  EXPECT_EQ(sim().get_epoch(e)->state, EpochState::Running);
  EXPECT_TRUE(sim().get_startable_epochs().empty());
  EXPECT_EQ(sim().packet_count_at(inside(e)), 0u);
  EXPECT_EQ(sim().no_salvo_request_armed("c"), false);  // left disarmed
  EXPECT_EQ(undo_fails(finish, o.events),
            U::state_mismatch("epoch " + e.to_string() + " already exists"));
}

TEST_F(UndoTest, UndoingAStepDoesNotPutResolvedRequestsBack) {
  act(A{A::CreateRequest{"c", "L"}});
  ActionOutcome o = act_and_undo(A{A::RunStep{}});
  EXPECT_EQ(kinds(o.events).front(), K::RequestCreated);  // the start-up request
  EXPECT_TRUE(sim().pending_requests().empty());
  EXPECT_FALSE(sim().startup_requests_done());
  EXPECT_EQ(sim().epoch_count(), 0u);
}

TEST_F(UndoTest, SalvoStaysWhenTheActionIsNotASend) {
  Ulid e = create_epoch("b");
  Ulid p = packet_at(at_output(e, "z"));
  ActionOutcome o = act(A{A::SendOutputSalvo{e, "send"}});
  undo(A{A::RunStep{}}, o.events);
  EXPECT_EQ(ids_at(at_output(e, "z")), std::vector<Ulid>{p});
  EXPECT_EQ(sim().get_epoch(e)->out_salvos.size(), 1u);
  EXPECT_TRUE(sim().get_epoch(e)->orphaned_packets.empty());
}

TEST_F(UndoTest, UndoingAnExternalRequestTwiceFindsNothingTheSecondTime) {
  A request{A::CreateRequest{"c", "L"}};
  ActionOutcome o = act(request);
  undo(request, o.events);
  undo(request, o.events);
  EXPECT_TRUE(sim().pending_requests().empty());
}

TEST_F(UndoTest, FailuresCarryTheirTexts) {
  const A create{A::CreatePacket{}};
  Ulid gone = create_packet();
  act(A{A::DestroyPacket{gone}});
  Ulid e = create_epoch("b");
  // p went onto an edge, then on to c.i.
  Ulid p = packet_at(at_input("b.x"));
  ActionOutcome to_edge = act(A{A::TransportPacketToLocation{p, on_edge("b.o", "c.i")}});
  act(A{A::TransportPacketToLocation{p, at_input("c.i")}});
  const std::string g = gone.to_string();
  const std::string es = e.to_string();
  const std::string ps = p.to_string();
  const std::string found = ", found at " + at_input("c.i").debug_string();

  struct Case {
    const char* name;
    A action;
    std::vector<E> events;
    U error;
  };
  const Case cases[] = {
      {"created packet gone",
       create,
       {E{0, E::PacketCreated{gone}}},
       U::not_found("packet " + g + " not found")},
      {"restoring an existing packet",
       create,
       {E{0, E::PacketDestroyed{p, outside()}}},
       U::state_mismatch("packet " + ps + " already exists")},
      {"created epoch gone",
       create,
       {E{0, E::EpochCreated{Ulid(3, 3)}}},
       U::not_found("epoch " + Ulid(3, 3).to_string() + " not found")},
      {"started epoch gone",
       create,
       {E{0, E::EpochStarted{Ulid(3, 3)}}},
       U::not_found("epoch " + Ulid(3, 3).to_string() + " not found")},
      {"start of a startable epoch",
       create,
       {E{0, E::EpochStarted{e}}},
       U::state_mismatch("epoch " + es + " is not in Running state, cannot undo start")},
      {"moved on", create, to_edge.events,
       U::state_mismatch("packet " + ps + " is not at expected location " +
                         on_edge("b.o", "c.i").debug_string() + found)},
      {"moved packet gone",
       create,
       {E{0, E::PacketMoved{gone, outside(), outside(), 0}}},
       U::not_found("packet " + g + " not found")},
      {"salvo of an epoch gone",
       A{A::SendOutputSalvo{}},
       {E{0, E::OutputSalvoTriggered{Ulid(3, 3), "send"}}},
       U::not_found("epoch " + Ulid(3, 3).to_string() + " not found")},
      {"nothing to pop",
       A{A::SendOutputSalvo{e, "send"}},
       {E{0, E::OutputSalvoTriggered{e, "send"}}},
       U::state_mismatch("epoch " + es + " has no out_salvos to pop")},
      {"orphan gone",
       create,
       {E{0, E::PacketOrphaned{gone, e, "b", "z", "send"}}},
       U::not_found("packet " + g + " not found")},
      {"orphan not outside",
       create,
       {E{0, E::PacketOrphaned{p, e, "b", "z", "send"}}},
       U::state_mismatch("packet " + ps + " is not at OutsideNet" + found)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetSimSnapshot before = sim().snapshot();
    EXPECT_EQ(undo_fails(c.action, c.events), c.error);
    EXPECT_TRUE(sim().snapshot() == before);
  }
}

// Undo reverts a run of events that refills one location at once (packets destroyed or consumed
// at one location, every packet of a location moved there from another): the state and the
// result are those of reverting the events one at a time, a failing event included.
TEST_F(UndoTest, RunsOfEventsEndAsTheyDoOneAtATime) {
  struct Case {
    const char* name;
    // Prepares the state; returns the action and the events to undo.
    std::function<std::pair<A, std::vector<E>>()> setup;
  };
  auto acted = [&](const A& action) { return std::make_pair(action, act(action).events); };
  const Case cases[] = {
      {"cancel of an epoch holding packets inside and at both output ports",
       [&] {
         Ulid e = create_epoch("b");
         for (int i = 0; i < 5; ++i) packet_at(inside(e));
         for (int i = 0; i < 3; ++i) packet_at(at_output(e, "o"));
         packet_at(at_output(e, "z"));
         return acted(A{A::CancelEpoch{e}});
       }},
      {"a step taking every packet of a port into an epoch",
       [&] {
         for (int i = 0; i < 7; ++i) packet_at(at_input("b.x"));
         return acted(A{A::RunStep{}});
       }},
      {"packets consumed one by one, put back after those still there",
       [&] {
         std::vector<E> events;
         std::vector<Ulid> ids;
         for (int i = 0; i < 6; ++i) ids.push_back(packet_at(at_input("c.i")));
         for (int i = 0; i < 4; ++i) {
           std::vector<E> one = act(A{A::ConsumePacket{ids[i]}}).events;
           events.insert(events.end(), one.begin(), one.end());
         }
         return std::make_pair(A{A::ConsumePacket{ids[0]}}, events);
       }},
      {"a run that names a packet twice",
       [&] {
         Ulid a = packet_at(at_input("c.i"));
         Ulid b = packet_at(at_input("c.i"));
         std::vector<E> events = act(A{A::DestroyPacket{a}}).events;
         std::vector<E> second = act(A{A::DestroyPacket{b}}).events;
         events.push_back(second[0]);
         events.push_back(second[0]);
         events.push_back(events[0]);
         return std::make_pair(A{A::DestroyPacket{a}}, events);
       }},
      {"a run of moves back to a location that gained packets since",
       [&] {
         for (int i = 0; i < 4; ++i) packet_at(at_input("b.x"));
         std::pair<A, std::vector<E>> o = acted(A{A::RunStep{}});
         const Ulid e = sim().get_startable_epochs()[0];
         packet_at(inside(e));
         return o;
       }},
      {"moves whose packets left their location in another order",
       [&] {
         for (int i = 0; i < 4; ++i) packet_at(at_input("b.x"));
         std::pair<A, std::vector<E>> o = acted(A{A::RunStep{}});
         std::swap(o.second[o.second.size() - 1], o.second[o.second.size() - 2]);
         return o;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto [action, events] = c.setup();
    NetSim single = sim();
    Status<U> one_by_one = Unit{};
    for (size_t i = events.size(); i-- > 0 && one_by_one.ok();) {
      one_by_one = single.undo_action(action, std::vector<E>{events[i]});
    }
    Status<U> at_once = sim().undo_action(action, events);
    ASSERT_EQ(at_once.ok(), one_by_one.ok());
    if (!at_once.ok()) {
      EXPECT_EQ(at_once.error(), one_by_one.error());
    }
    EXPECT_TRUE(verify_state(sim()));
    EXPECT_TRUE(sim().snapshot() == single.snapshot());
    EXPECT_EQ(sim().packet_index().size(), single.packet_index().size());
  }
}

// The message of each kind puts the kind's fixed prefix before the text.
TEST(UndoActionErrorTest, MessagesPrefixTheTextByKind) {
  const std::pair<U::Kind, const char*> cases[] = {
      {U::Kind::StateMismatch, "State mismatch: t"},
      {U::Kind::NotFound, "Entity not found: t"},
      {U::Kind::NotUndoable, "Action not undoable: t"},
      {U::Kind::Internal, "Internal error: t"},
  };
  static_assert(sizeof cases / sizeof cases[0] == kUndoActionErrorKindCount);
  for (const auto& [kind, message] : cases) {
    EXPECT_EQ((U{kind, "t"}.message()), message) << undo_action_error_kind_name(kind);
  }
}

TEST_F(UndoTest, StopsAtTheFirstFailureLeavingLaterEventsReverted) {
  Ulid p = create_packet();
  ActionOutcome moved = act(A{A::TransportPacketToLocation{p, at_input("c.i")}});
  std::vector<E> events = {E{0, E::PacketCreated{Ulid(9, 9)}}, moved.events[0]};
  U error = undo_fails(A{A::TransportPacketToLocation{}}, events);
  EXPECT_EQ(error.kind, U::Kind::NotFound);
  EXPECT_EQ(sim().get_packet(p)->location, outside());
}

// --- Refusals beyond the checks of each kind.

TEST_F(UndoTest, RefusesAMoveBackPastTheEndOfItsOldLocation) {
  Ulid p = packet_at(at_input("b.x"));
  ActionOutcome o = act(A{A::TransportPacketToLocation{p, outside()}});
  std::vector<E> forged = o.events;
  forged[0].value = E::PacketMoved{p, at_input("b.x"), outside(), 1};
  NetSimSnapshot before = sim().snapshot();
  U error = undo_fails(A{A::TransportPacketToLocation{}}, forged);
  EXPECT_EQ(error.kind, U::Kind::StateMismatch);
  EXPECT_EQ(error.text, "packet " + p.to_string() + " cannot return to index 1 of " +
                            at_input("b.x").debug_string() + ", which holds 0 packets");
  EXPECT_TRUE(sim().snapshot() == before);
  undo(A{A::TransportPacketToLocation{}}, o.events);  // index 0 is fine
  EXPECT_EQ(ids_at(at_input("b.x")), std::vector<Ulid>{p});
}

TEST_F(UndoTest, RefusesToRemoveAnEpochThatStillHoldsPackets) {
  A create{A::CreateEpoch{"b", Salvo{"s", {}}}};
  ActionOutcome made = act(create);
  Ulid e = made.response.get_if<R::CreatedEpoch>()->epoch.id;
  for (const PacketLocation& where : {inside(e), at_output(e, "z")}) {
    Ulid p = packet_at(where);
    NetSimSnapshot before = sim().snapshot();
    U error = undo_fails(create, made.events);
    EXPECT_EQ(error.kind, U::Kind::StateMismatch);
    EXPECT_EQ(error.text,
              "epoch " + e.to_string() + " still holds packets at " + where.debug_string());
    EXPECT_TRUE(sim().snapshot() == before);
    act(A{A::DestroyPacket{p}});
  }
  undo(create, made.events);
  EXPECT_EQ(sim().get_epoch(e), std::nullopt);
  EXPECT_EQ(sim().node_epochs("b"), std::nullopt);  // the emptied entry goes
}

// A packet never goes inside an epoch, or to an epoch's output port, that does not exist: such
// an event (a cancel's PacketDestroyed given without its EpochCancelled, say) is refused before
// any change, and the epoch's own events still restore it afterwards.
TEST_F(UndoTest, RefusesToPutAPacketAtALocationOfAMissingEpoch) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "finish");
    Ulid e = create_epoch("b");
    start(e);
    A action = cancel ? A{A::CancelEpoch{e}} : A{A::FinishEpoch{e}};
    ActionOutcome ended = act(action);
    Ulid stray(7, cancel ? 1 : 2);
    const std::vector<PacketLocation> places = {inside(e), at_output(e, "o"),
                                                at_output(e, "no_such_port")};
    for (const PacketLocation& place : places) {
      SCOPED_TRACE(place.debug_string());
      NetSimSnapshot before = sim().snapshot();
      U error = undo_fails(A{A::DestroyPacket{}}, {E{0, E::PacketDestroyed{stray, place}}});
      EXPECT_EQ(error.kind, U::Kind::StateMismatch);
      EXPECT_EQ(error.text, "packet " + stray.to_string() + " cannot be placed at " +
                                place.debug_string() + ", which no existing epoch has");
      EXPECT_TRUE(sim().snapshot() == before);
    }
    undo(action, ended.events);
    EXPECT_EQ(sim().get_epoch(e)->state, EpochState::Running);
    // With the epoch back, its locations take packets again.
    undo(A{A::DestroyPacket{}}, {E{0, E::PacketDestroyed{stray, at_output(e, "o")}}});
    EXPECT_EQ(sim().packet_count_at(at_output(e, "o")), 1u);
    act(A{A::DestroyPacket{stray}});
    act(action);
    Ulid p = packet_at(at_input("b.x"));
    act(A{A::DestroyPacket{p}});
  }
}

TEST_F(UndoTest, RefusesToRestoreAnEpochOfAnUnknownNode) {
  Epoch foreign;
  foreign.id = Ulid(5, 5);
  foreign.node_name = "elsewhere";
  foreign.state = EpochState::Running;
  U error = undo_fails(A{A::FinishEpoch{}}, {E{0, E::EpochFinished{foreign}}});
  EXPECT_EQ(error.kind, U::Kind::StateMismatch);
  EXPECT_EQ(error.text, "epoch " + foreign.id.to_string() +
                            " belongs to node 'elsewhere', which is not in the graph");
}

// Events naming locations the simulator does not know give those locations entries.
TEST_F(UndoTest, ForeignLocationsGetEntriesAndFlowConsistently) {
  Ulid lost(1, 1), to_port(1, 2), nowhere(1, 3);
  const PacketLocation odd = at_input("zz.q");
  const PacketLocation stray_edge = on_edge("c.o", "b.x");  // not a graph edge; b.x exists
  const PacketLocation dead_edge = on_edge("c.o", "zz.q");  // its target does not exist
  undo(A{A::ConsumePacket{}},
       {E{0, E::PacketConsumed{lost, odd}}, E{0, E::PacketConsumed{to_port, stray_edge}},
        E{0, E::PacketConsumed{nowhere, dead_edge}}});
  EXPECT_EQ(ids_at(odd), std::vector<Ulid>{lost});
  EXPECT_EQ(ids_at(dead_edge), std::vector<Ulid>{nowhere});
  // The stray edge delivers into b.x, which fires; the dead edge is passed over.
  RunUntilBlockedResult run = sim().run_until_blocked();
  EXPECT_FALSE(run.never_blocks);
  EXPECT_TRUE(sim().is_blocked());
  ASSERT_EQ(sim().node_epochs("b")->size(), 1u);
  EXPECT_EQ(ids_at(inside(sim().node_epochs("b")->front())), std::vector<Ulid>{to_port});
  EXPECT_TRUE(verify_state(sim()));
  act(A{A::ConsumePacket{lost}});
}

// --- Guards that only stale, forged or foreign events reach.

// A move within one location goes back among the location's other packets: it returns to any
// index up to their count, and no further.
TEST_F(UndoTest, AMoveWithinOneLocationReturnsAmongTheOtherPackets) {
  Ulid a = packet_at(at_input("c.i"));
  Ulid b = packet_at(at_input("c.i"));
  Ulid p = packet_at(at_input("c.i"));
  const A in_place{A::TransportPacketToLocation{p, at_input("c.i")}};
  ActionOutcome moved = act(in_place);
  ASSERT_EQ(moved.events.size(), 1u);
  EXPECT_EQ(moved.events[0].get_if<E::PacketMoved>()->from_index, 2u);  // the last of three
  undo(in_place, moved.events);
  EXPECT_EQ(ids_at(at_input("c.i")), (std::vector<Ulid>{a, b, p}));
  // With a gone, p's old index 2 lies past the one other packet.
  moved = act(in_place);
  act(A{A::ConsumePacket{a}});
  NetSimSnapshot before = sim().snapshot();
  EXPECT_EQ(undo_fails(in_place, moved.events),
            U::state_mismatch("packet " + p.to_string() + " cannot return to index 2 of " +
                              at_input("c.i").debug_string() + ", which holds 1 packets"));
  EXPECT_TRUE(sim().snapshot() == before);
}

// The runs that refill a location at once refuse, as single events do, the locations of an epoch
// that is gone: the packets destroyed by a cancel, given without its EpochCancelled, and packets
// sent from an output port of an epoch cancelled since.
TEST_F(UndoTest, RunsOfEventsRefuseTheLocationsOfAMissingEpoch) {
  struct Case {
    const char* name;
    std::function<PacketLocation(const Ulid& epoch)> place;   // where the packets wait
    std::function<std::vector<E>(const Ulid& epoch)> events;  // ends the epoch
  };
  auto cancel = [&](const Ulid& e) {
    std::vector<E> events = act(A{A::CancelEpoch{e}}).events;
    EXPECT_EQ(events.back().kind(), K::EpochCancelled);
    events.pop_back();
    return events;
  };
  const Case cases[] = {
      {"destroyed inside", [](const Ulid& e) { return inside(e); }, cancel},
      {"destroyed at an output port", [](const Ulid& e) { return at_output(e, "o"); }, cancel},
      {"sent from an output port", [](const Ulid& e) { return at_output(e, "o"); },
       [&](const Ulid& e) {
         std::vector<E> events = act(A{A::SendOutputSalvo{e, "send"}}).events;
         EXPECT_EQ(events.back().kind(), K::OutputSalvoTriggered);
         events.pop_back();
         act(A{A::CancelEpoch{e}});
         return events;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Ulid e = create_epoch("b");
    const PacketLocation place = c.place(e);
    packets_at(place, 3);
    std::vector<E> events = c.events(e);
    ASSERT_EQ(events.size(), 3u);
    const Ulid& last = events.back().get_if<E::PacketMoved>() != nullptr
                           ? events.back().get_if<E::PacketMoved>()->packet_id
                           : events.back().get_if<E::PacketDestroyed>()->packet_id;
    NetSimSnapshot before = sim().snapshot();
    EXPECT_EQ(undo_fails(A{A::TransportPacketToLocation{}}, events),
              U::state_mismatch("packet " + last.to_string() + " cannot be placed at " +
                                place.debug_string() + ", which no existing epoch has"));
    EXPECT_TRUE(sim().snapshot() == before);
  }
}

// The no-salvo request of a node another simulator's graph lacks: its undo arms an entry of that
// name, which the change log takes back.
TEST_F(UndoTest, ANoSalvoRequestOfANodeTheGraphLacksArmsAnEntryOfItsName) {
  step();  // the start-up requests
  Ulid e = create_epoch("c");
  start(e);
  act(A{A::FinishEpoch{e}});
  packet_at(at_input("c.i"));  // c waits, and no salvo of it fires
  ActionOutcome o = step();
  std::vector<E> requested;
  for (const E& event : o.events) {
    const auto* r = event.get_if<E::RequestCreated>();
    if (r != nullptr && r->request_source == RequestCreatedSource::OnNoSalvoTriggered) {
      requested.push_back(event);
    }
  }
  ASSERT_EQ(requested.size(), 1u);
  NetDriver other;
  other.build({node("x")});
  const A run{A::RunStep{}};
  NetSimSnapshot before = other.sim().snapshot();
  ASSERT_TRUE(other.sim().undo_action(run, requested).ok());
  EXPECT_EQ(other.sim().no_salvo_request_armed("c"), true);
  EXPECT_TRUE(verify_state(other.sim()));
  other.sim().revert();
  EXPECT_EQ(other.sim().no_salvo_request_armed("c"), std::nullopt);
  EXPECT_TRUE(other.sim().snapshot() == before);
  // Armed again over an entry that is there: a revert leaves it armed.
  ASSERT_TRUE(other.sim().undo_action(run, requested).ok());
  other.sim().commit();
  ASSERT_TRUE(other.sim().undo_action(run, requested).ok());
  EXPECT_EQ(other.sim().no_salvo_request_armed("c"), true);
  other.sim().revert();
  EXPECT_EQ(other.sim().no_salvo_request_armed("c"), true);
  EXPECT_TRUE(verify_state(other.sim()));
}

// A move back to a location the simulator does not know gives it an entry, one packet at a time
// or as a run that refills it.
TEST_F(UndoTest, MovesBackToALocationTheSimulatorDoesNotKnowGiveItAnEntry) {
  const PacketLocation odd = at_input("zz.q");
  Ulid p = create_packet();
  undo(A{A::TransportPacketToLocation{}}, {E{0, E::PacketMoved{p, odd, outside(), 0}}});
  EXPECT_EQ(ids_at(odd), std::vector<Ulid>{p});
  act(A{A::DestroyPacket{p}});

  Ulid first = create_packet();
  Ulid second = create_packet();
  undo(A{A::TransportPacketToLocation{}}, {E{0, E::PacketMoved{first, odd, outside(), 0}},
                                           E{0, E::PacketMoved{second, odd, outside(), 0}}});
  EXPECT_EQ(ids_at(odd), (std::vector<Ulid>{first, second}));
  EXPECT_TRUE(ids_at(outside()).empty());
}

}  // namespace
}  // namespace vantle
