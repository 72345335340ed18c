// Event values: the shared names they hold, equality, and the event list that keeps one event in
// place.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "net/event.h"
#include "support/net_fixture.h"

namespace vantle {
namespace {

using E = NetEvent;

TEST(NameTest, ComparesWithEveryKindOfText) {
  const Name a("port");
  const Name b(std::string("port"));  // another copy of the same text
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, "port");
  EXPECT_EQ("port", a);
  EXPECT_EQ(a, std::string("port"));
  EXPECT_EQ(a, std::string_view("port"));
  EXPECT_NE(a, "por");
  EXPECT_NE(a, Name("porT"));
  EXPECT_EQ(Name(), Name(""));
  EXPECT_EQ(Name(), "");
  EXPECT_TRUE(Name("").empty());
  EXPECT_EQ("In(" + a + "." + b + ")", "In(port.port)");
  const std::string& text = a;
  EXPECT_EQ(text, "port");
}

TEST(NameTest, ACopyKeepsTheTextAfterTheOriginalIsGone) {
  auto original = std::make_unique<Name>(std::string(40, 'x'));
  Name copy = *original;
  Name moved = std::move(*original);
  original.reset();
  EXPECT_EQ(copy, std::string(40, 'x'));
  EXPECT_EQ(moved, copy);
}

TEST(NameTest, ABorrowedNameCountsOnlyOnceCopiedOrAdopted) {
  auto owner = std::make_unique<Name>(std::string(40, 'b'));
  Name borrowed = Name::borrow(*owner);
  EXPECT_TRUE(borrowed.borrowed());
  EXPECT_EQ(borrowed, *owner);
  Name moved = std::move(borrowed);  // stays borrowed
  EXPECT_TRUE(moved.borrowed());
  Name copy = moved;  // counted
  Name adopted = Name::borrow(*owner);
  adopted.adopt();
  EXPECT_FALSE(copy.borrowed());
  EXPECT_FALSE(adopted.borrowed());
  moved = Name();  // dropping a borrowed handle frees nothing
  owner.reset();
  EXPECT_EQ(copy, std::string(40, 'b'));
  EXPECT_EQ(adopted, copy);
  EXPECT_TRUE(Name::borrow(Name()).empty());
}

// The events that a simulator appends to the caller's list borrow its names; a copy of them, the
// same events adopted, and the events of do_action(action) outlive the simulator and its graph
// (the sanitizer runs see any read of freed names).
TEST(BorrowedEventsTest, CopiesAndAdoptedEventsOutliveTheSimulator) {
  using namespace fixture;
  std::vector<NetEvent> copies;
  EventList adopted;
  ActionOutcome outcome;
  {
    auto sim = NetSim::create(
        make_graph({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")}));
    ASSERT_TRUE(sim.ok());
    NetSim& s = sim.value();
    EventList events;
    ASSERT_TRUE(s.do_action(NetAction{NetAction::CreatePacket{}}, events).ok());
    const Ulid p = events[0].get_if<E::PacketCreated>()->packet_id;
    for (const PacketLocation& to : {at_input("b.x"), on_edge("a.o", "b.x"), at_input("b.x")}) {
      ASSERT_TRUE(s.do_action(NetAction{NetAction::TransportPacketToLocation{p, to}}, events).ok());
    }
    ASSERT_TRUE(s.run_step(events).ok());  // b fires: the condition's name, b's epoch
    const auto* moved = events[1].get_if<E::PacketMoved>();
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->to_location.get_if<PacketLocation::InputPort>()->node_name.borrowed());
    copies.assign(events.begin(), events.end());
    for (NetEvent& event : events) adopted.push_back(std::move(event));
    for (NetEvent& event : adopted) event.adopt();
    outcome = s.do_action(NetAction{NetAction::TransportPacketToLocation{p, outside()}}).value();
  }
  ASSERT_EQ(copies.size(), adopted.size());
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], adopted[i]) << i;
  EXPECT_EQ(copies[1].get_if<E::PacketMoved>()->to_location, at_input("b.x"));
  EXPECT_EQ(copies[2].get_if<E::PacketMoved>()->to_location, on_edge("a.o", "b.x"));
  EXPECT_EQ(outcome.events.at(0).get_if<E::PacketMoved>()->from_location.kind(),
            LocationKind::Node);
}

// One event of each kind, with the fields that tell them apart.
std::vector<E> one_of_each_kind() {
  const Ulid p(1, 1), e(2, 2);
  Epoch epoch;
  epoch.id = e;
  epoch.node_name = "n";
  epoch.in_salvo = Salvo{"go", {{"in", p}}};
  return {
      E{1, E::PacketCreated{p}},
      E{2, E::PacketConsumed{p, PacketLocation::input_port("n", "in")}},
      E{3, E::PacketDestroyed{p, PacketLocation::output_port(e, "out")}},
      E{4, E::EpochCreated{e}},
      E{5, E::EpochStarted{e}},
      E{6, E::EpochFinished{epoch}},
      E{7, E::EpochCancelled{epoch}},
      E{8, E::PacketMoved{p, PacketLocation::node(e), PacketLocation::outside_net(), 3}},
      E{9, E::InputSalvoTriggered{e, "go"}},
      E{10, E::OutputSalvoTriggered{e, "send"}},
      E{11, E::PacketOrphaned{p, e, "n", "out", "send"}},
      E{12, E::RequestCreated{"n", "L", RequestCreatedSource::OnStartup}},
      E{13, E::RequestCascadeResolved{{"s", "t"}, "L"}},
      E{14, E::RequestEpochCreated{e, "s", "L"}},
  };
}

TEST(NetEventTest, KindsFollowTheirNumbersAndEqualityReadsEveryField) {
  const std::vector<E> events = one_of_each_kind();
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(events[i].kind()), i);
    for (size_t j = 0; j < events.size(); ++j) EXPECT_EQ(events[i] == events[j], i == j);
    E copy = events[i];
    EXPECT_EQ(copy, events[i]);
    copy.timestamp += 1;
    EXPECT_NE(copy, events[i]);
  }
  // The boxed kinds compare their epochs, and a copy is deep.
  E finished = events[5];
  Epoch changed = finished.get_if<E::EpochFinished>()->epoch;
  changed.state = EpochState::Running;
  finished.value = E::EpochFinished{changed};
  EXPECT_NE(finished, events[5]);
  EXPECT_EQ(events[5].get_if<E::EpochFinished>()->epoch.state, EpochState::Startable);
  EXPECT_EQ(events[6].get_if<E::EpochFinished>(), nullptr);
}

TEST(EventListTest, GrowsFromItsPlaceToTheHeapKeepingOrder) {
  const std::vector<E> events = one_of_each_kind();
  EventList list;
  EXPECT_TRUE(list.empty());
  for (size_t n = 0; n < events.size(); ++n) {
    list.push_back(events[n]);
    ASSERT_EQ(list.size(), n + 1);
    EXPECT_EQ(std::vector<E>(list), std::vector<E>(events.begin(), events.begin() + n + 1));
  }
  EXPECT_EQ(list.at(13), events[13]);
  EXPECT_THROW(list.at(14), std::out_of_range);
  list.truncate(1);
  EXPECT_EQ(std::vector<E>(list), std::vector<E>{events[0]});
  list.truncate(5);
  EXPECT_EQ(list.size(), 1u);
}

// Copies and moves of lists that keep their event in place and of lists on the heap, and
// assignments between the two.
TEST(EventListTest, CopiesAndMovesKeepTheEvents) {
  const std::vector<E> events = one_of_each_kind();
  EventList one{events[11]};
  EventList many{events[1], events[5], events[13]};
  for (const EventList* source : {&one, &many}) {
    const std::vector<E> expected(*source);
    EventList copy = *source;
    EXPECT_EQ(copy, *source);
    EventList moved = std::move(copy);
    EXPECT_EQ(std::vector<E>(moved), expected);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
    copy.push_back(events[0]);  // a moved-from list is usable
    EXPECT_EQ(copy.size(), 1u);
    for (const EventList* target : {&one, &many}) {
      EventList assigned = *target;
      assigned = *source;
      EXPECT_EQ(std::vector<E>(assigned), expected);
      EventList move_assigned = *target;
      move_assigned = EventList(*source);
      EXPECT_EQ(std::vector<E>(move_assigned), expected);
    }
  }
}

// The chunks that a list hands to its sink while an action appends: a cancel of an epoch that
// holds more packets than a chunk. A sink that throws (as one whose code ends the thread does)
// makes the action throw, with the simulator and the list as they were.
class EventSinkTest : public ::testing::Test, public fixture::NetDriver {
 protected:
  static constexpr size_t kChunk = 1024;
  static constexpr size_t kPackets = 2500;

  EventSinkTest() : NetDriver(/*check_each_change=*/false) {}
  void SetUp() override {
    build({fixture::node("t").in("i").out("o")});
    epoch_ = running_epoch("t");
    for (size_t i = 0; i < kPackets; ++i) create_packet(epoch_);
  }
  // Collects the events handed over, and throws at hand-over `throw_at` (counted from 1).
  struct Sink {
    std::vector<NetEvent> taken;
    size_t hand_overs = 0;
    size_t throw_at = 0;
    static void take(void* context, EventList& events) {
      auto& self = *static_cast<Sink*>(context);
      if (++self.hand_overs == self.throw_at) throw std::runtime_error("ended");
      for (NetEvent& event : events) self.taken.push_back(std::move(event));
    }
  };

  Ulid epoch_;
};

TEST_F(EventSinkTest, HandsOverFullChunksInOrderAndKeepsTheRest) {
  Sink sink;
  EventList events;
  events.set_sink(kChunk, &Sink::take, &sink);
  ASSERT_TRUE(sim().do_action(NetAction{NetAction::CancelEpoch{epoch_}}, events).ok());
  sim().commit();
  EXPECT_EQ(sink.hand_overs, kPackets / kChunk);
  EXPECT_EQ(sink.taken.size(), kPackets / kChunk * kChunk);
  for (NetEvent& event : events) sink.taken.push_back(std::move(event));
  ASSERT_EQ(sink.taken.size(), kPackets + 1);
  EXPECT_EQ(sink.taken.back().kind(), NetEventKind::EpochCancelled);
  for (size_t i = 0; i < kPackets; ++i) {
    ASSERT_EQ(sink.taken[i].kind(), NetEventKind::PacketDestroyed) << i;
  }
  EXPECT_TRUE(fixture::verify_state(sim()));
  EXPECT_EQ(sim().packet_count(), 0u);
}

TEST_F(EventSinkTest, ASinkThatThrowsLeavesTheSimulatorAsItWas) {
  const NetSimSnapshot before = sim().snapshot();
  for (size_t throw_at : {1, 2}) {
    Sink sink;
    sink.throw_at = throw_at;
    EventList events;
    events.set_sink(kChunk, &Sink::take, &sink);
    EXPECT_THROW((void)sim().do_action(NetAction{NetAction::CancelEpoch{epoch_}}, events),
                 std::runtime_error);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sim().snapshot(), before) << "throwing at hand-over " << throw_at;
    EXPECT_TRUE(fixture::verify_state(sim()));
  }
}

}  // namespace
}  // namespace vantle
