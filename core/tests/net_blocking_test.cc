// Blocking detection and the run-until-blocked loop, which always ends.
#include <gtest/gtest.h>

#include "base/fault.h"
#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using E = NetEvent;
using K = NetEventKind;
using T = DependencyRequestTrigger;

class BlockingTest : public NetTest {};

TEST_F(BlockingTest, AnIdleNetworkIsBlockedAndRunsNoStep) {
  build({node("a").out("o"), node("b").in("x")}, {edge("a.o", "b.x")});
  EXPECT_TRUE(sim().is_blocked());
  RunUntilBlockedResult run = sim().run_until_blocked();
  EXPECT_EQ(run.steps, 0u);
  EXPECT_TRUE(run.events.empty());
  EXPECT_FALSE(run.never_blocks);
}

// Each of the three kinds of work (a packet on an edge, a holding firing condition, a pending
// request) is enough by itself to keep is_blocked() false; once none is left, as after
// DestroyPacket, the network is blocked.
TEST_F(BlockingTest, EachKindOfWorkUnblocks) {
  build({node("s").out("o"), node("m").in("i").out("o"), node("r").in("i").fire_on("i")},
        {edge("s.o", "m.i"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  Ulid p = packet_at(on_edge("m.o", "r.i"));
  EXPECT_FALSE(sim().is_blocked());  // an edge delivery
  // Moving p straight into r.i ends the edge work but leaves r's fire_on condition holding.
  act(A{A::TransportPacketToLocation{p, at_input("r.i")}});
  EXPECT_FALSE(sim().is_blocked());  // a firing condition
  act(A{A::DestroyPacket{p}});
  EXPECT_TRUE(sim().is_blocked());
  // r has no request trigger of its own here, so this request made by hand is the only work left.
  act(A{A::CreateRequest{"r", "L"}});
  EXPECT_FALSE(sim().is_blocked());  // a pending request
}

// r has no input condition, only a trigger for when no salvo fires. is_blocked() leaves that
// trigger out, so the waiting packet fires nothing, the run makes no step, and the trigger stays
// armed.
TEST_F(BlockingTest, WaitingWithoutAHoldingConditionIsBlockedEvenWhenArmed) {
  build({node("s").out("o"), node("r").in("i").requests({T::OnNoSalvoTriggered}, "L")},
        {edge("s.o", "r.i")}, {edge("s.o", "r.i")});
  packet_at(at_input("r.i"));
  EXPECT_TRUE(sim().is_blocked());
  RunUntilBlockedResult run = sim().run_until_blocked();
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(sim().no_salvo_request_armed("r"), true);
}

// One step delivers the packet and fires a, whose new epoch is left Startable. A startable epoch
// counts as no work, so the run stops after that single step.
TEST_F(BlockingTest, RunsUntilTheFiredEpochIsLeftStartable) {
  build({node("s").out("o"), node("a").in("in").fire_on("in")}, {edge("s.o", "a.in")});
  packet_at(on_edge("s.o", "a.in"));
  RunUntilBlockedResult run = sim().run_until_blocked();
  EXPECT_EQ(run.steps, 1u);
  EXPECT_EQ(kinds(run.events), (std::vector<K>{K::PacketMoved, K::InputSalvoTriggered,
                                               K::EpochCreated, K::PacketMoved}));
  EXPECT_TRUE(sim().is_blocked());
  EXPECT_EQ(sim().get_startable_epochs().size(), 1u);
  EXPECT_TRUE(verify_state(sim()));
}

// m.p2 has no edge, so the walk of r's startup request fails the first step after that step has
// delivered and fired one packet. The failing step counts in steps but adds no events, while its
// epoch of b stays. That gives two epochs of b but only the four events of the second step.
TEST_F(BlockingTest, AFailingStepIsSkippedButItsChangesStay) {
  build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
         node("m").in("p1").in("p2").out("o"), node("r").in("i").requests({T::OnStartup}, "L")},
        {edge("a.o", "b.x"), edge("s.o", "m.p1"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  packet_at(on_edge("a.o", "b.x"));
  packet_at(on_edge("a.o", "b.x"));
  RunUntilBlockedResult run = sim().run_until_blocked();
  // Step 1 fails at m.p2 after delivering and firing; step 2 delivers and fires again.
  EXPECT_EQ(run.steps, 2u);
  EXPECT_EQ(kinds(run.events), (std::vector<K>{K::PacketMoved, K::InputSalvoTriggered,
                                               K::EpochCreated, K::PacketMoved}));
  EXPECT_EQ(sim().node_epochs("b")->size(), 2u);
  EXPECT_TRUE(sim().is_blocked());
  EXPECT_TRUE(verify_state(sim()));
}

// A network that can never block: the loop stops after the first step that moves no packet.
TEST_F(BlockingTest, StopsOnceOnlyFiringsWithoutPacketsRemain) {
  // b's condition t always holds and takes no packets, so b fires in every step whether or not a
  // packet arrives.
  build({node("s").out("o"),
         node("b").in("x").in_condition("t", SalvoConditionTerm::make_true(), {})},
        {edge("s.o", "b.x")});
  for (int i = 0; i < 3; ++i) packet_at(on_edge("s.o", "b.x"));
  // Each of the first three steps delivers one packet and fires (3 events), and the fourth only
  // fires (2 events). That gives 3*3+2 = 11 events and 4 epochs, with all three packets still at
  // b.x because t takes none.
  RunUntilBlockedResult run = sim().run_until_blocked();
  EXPECT_TRUE(run.never_blocks);
  EXPECT_FALSE(run.interrupted);
  EXPECT_EQ(run.firing_node, "b");
  EXPECT_EQ(run.steps, 4u);  // three deliveries, then a step that only fires
  EXPECT_EQ(sim().packet_count_at(at_input("b.x")), 3u);
  EXPECT_EQ(sim().epoch_count(), 4u);
  EXPECT_EQ(run.events.size(), 3u * 3 + 2);
  EXPECT_FALSE(sim().is_blocked());
}

TEST_F(BlockingTest, TheInterruptCheckStopsALongRun) {
  build({node("s").out("o"), node("b").in("x").fire_on("x")}, {edge("s.o", "b.x")});
  const uint64_t n = 2 * kInterruptCheckInterval + 10;
  for (uint64_t i = 0; i < n; ++i) {
    ASSERT_TRUE(sim().do_action(A{A::CreatePacket{}}).ok());
  }
  for (const Ulid& id : ids_at(outside())) {
    ASSERT_TRUE(sim().do_action(A{A::TransportPacketToLocation{id, on_edge("s.o", "b.x")}}).ok());
  }
  // Copied before any step, so the second run starts from the same n packets on the edge.
  NetSim copy = sim();

  int calls = 0;
  RunUntilBlockedResult stopped = sim().run_until_blocked([&] { return ++calls == 1; });
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stopped.steps, kInterruptCheckInterval);
  EXPECT_EQ(stopped.events.size(), 4 * kInterruptCheckInterval);
  EXPECT_TRUE(verify_state(sim()));

  calls = 0;
  RunUntilBlockedResult full = copy.run_until_blocked([&] { return ++calls < 0; });
  EXPECT_FALSE(full.interrupted);
  EXPECT_EQ(full.steps, n);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(copy.is_blocked());
}

// Handed out step by step, the events are those the run would have returned, and a step without
// events (the failing one) hands out nothing.
TEST_F(BlockingTest, StepEventsTakeEachStepsEventsInOrder) {
  // Same failing network as above, but with three packets: three steps, the first failing. The
  // step callback is therefore handed two lists of four events.
  build({node("a").out("o"), node("b").in("x").fire_on("x"), node("s").out("o"),
         node("m").in("p1").in("p2").out("o"), node("r").in("i").requests({T::OnStartup}, "L")},
        {edge("a.o", "b.x"), edge("s.o", "m.p1"), edge("m.o", "r.i")}, {edge("m.o", "r.i")});
  for (int i = 0; i < 3; ++i) packet_at(on_edge("a.o", "b.x"));
  NetSim copy = sim();
  // The run without a callback gives the steps and events to compare with.
  const RunUntilBlockedResult whole = copy.run_until_blocked();

  std::vector<size_t> sizes;
  std::vector<NetEvent> taken;
  // The callback moves every event out of the step's list, so run.events stays empty; returning
  // true lets the run go on.
  const RunUntilBlockedResult run = sim().run_until_blocked(nullptr, [&](EventList& events) {
    sizes.push_back(events.size());
    for (NetEvent& event : events) taken.push_back(std::move(event));
    return true;
  });
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.steps, whole.steps);
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4}));  // the first step failed
  EXPECT_EQ(kinds(taken), kinds(whole.events));
  EXPECT_EQ(sim().epoch_count(), copy.epoch_count());
  EXPECT_EQ(ids_at(on_edge("a.o", "b.x")), copy.get_packets_at_location(on_edge("a.o", "b.x")));
  EXPECT_TRUE(verify_state(sim()));
}

TEST_F(BlockingTest, StepEventsStopTheRunOrTakeItBackWhenTheyThrow) {
  build({node("s").out("o"), node("b").in("x").fire_on("x")}, {edge("s.o", "b.x")});
  for (int i = 0; i < 3; ++i) packet_at(on_edge("s.o", "b.x"));
  const NetSimSnapshot before = sim().snapshot();

  int steps = 0;
  // The callback returns true on its first call and false on its second, so the run stops after
  // two steps with one of the three packets still on the edge. revert() then restores the state
  // captured before the run.
  RunUntilBlockedResult stopped =
      sim().run_until_blocked(nullptr, [&](EventList&) { return ++steps < 2; });
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_EQ(stopped.steps, 2u);
  EXPECT_EQ(sim().packet_count_at(on_edge("s.o", "b.x")), 1u);
  sim().revert();
  EXPECT_EQ(sim().snapshot(), before);

  steps = 0;
  // Throwing at the second hand-over makes the run throw and takes back both steps, the first one
  // included.
  auto throwing = [&](EventList&) -> bool {
    if (++steps == 2) throw std::bad_alloc();
    return true;
  };
  EXPECT_THROW(sim().run_until_blocked(nullptr, throwing), std::bad_alloc);
  EXPECT_EQ(sim().snapshot(), before);
  EXPECT_TRUE(verify_state(sim()));
}

// A fault (a broken invariant) leaves the log untrusted: the run's changes stay, and revert()
// has nothing to take back.
TEST_F(BlockingTest, AFaultInARunKeepsItsChangesAndDropsTheLog) {
  build({node("s").out("o"), node("b").in("x").fire_on("x")}, {edge("s.o", "b.x")});
  for (int i = 0; i < 3; ++i) packet_at(on_edge("s.o", "b.x"));
  int steps = 0;
  // fault() at the second hand-over throws InternalFault. The two steps already run stay, leaving
  // one packet on the edge, and revert() changes nothing.
  auto faulting = [&](EventList&) -> bool {
    if (++steps == 2) fault("a broken invariant");
    return true;
  };
  EXPECT_THROW(sim().run_until_blocked(nullptr, faulting), InternalFault);
  const NetSimSnapshot after = sim().snapshot();
  EXPECT_EQ(sim().packet_count_at(on_edge("s.o", "b.x")), 1u);
  sim().revert();
  EXPECT_EQ(sim().snapshot(), after);
}

}  // namespace
}  // namespace vantle
