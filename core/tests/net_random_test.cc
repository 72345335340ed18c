// Randomized action sequences on small networks. Every action, valid or refused, keeps the state
// consistent; a refused action (any kind but RunStep) changes nothing; undoing a successful action
// with its events gives back the state before it, up to the documented differences of undo, which
// the comparison predicts rather than ignores:
//   - a packet brought back by undoing PacketConsumed, PacketDestroyed or PacketOrphaned stands
//     at the end of its location's arrival order;
//   - an epoch brought back by undoing EpochFinished or EpochCancelled stands at the end of its
//     node's list, and that node's OnNoSalvoTriggered flag is false;
//   - a node whose epoch list becomes empty by undoing EpochCreated loses its entry;
//   - undoing a flow step leaves no pending requests.
// After the comparison the action is mostly performed again, so that sequences grow long.
// Whenever an action and its undo (or its revert) leave the state exactly as it was, the next
// flow steps must do exactly what they would have done without that detour: equal states have
// equal futures, whatever history led to them.
//
// Runs are seeded, but ids come from the operating system and hash orders may differ between
// processes, so a failure prints the recent actions rather than relying on a replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/net_fixture.h"

namespace vantle {
namespace {

using namespace fixture;
using A = NetAction;
using E = NetEvent;
using T = DependencyRequestTrigger;

SalvoConditionTerm all_of(std::vector<SalvoConditionTerm> terms) {
  return SalvoConditionTerm::make_and(std::move(terms)).value();
}

// --- the networks

// src.o(2) -> mid.i(2); mid.o(1) -> sink.i(1). mid takes one packet at a time and sends when its
// output port is full, at most twice per epoch.
Graph pipeline() {
  return make_graph({node("src").out("o", 2).out_condition(
                         "emit", port_is("o", PortState::non_empty()), {{"o", PacketCount::all()}}),
                     node("mid")
                         .in("i", 2)
                         .out("o", 1)
                         .in_condition("one", port_is("i", PortState::non_empty()),
                                       {{"i", PacketCount::count(1)}})
                         .out_condition("fwd", port_is("o", PortState::full()),
                                        {{"o", PacketCount::all()}}, MaxSalvos::finite(2)),
                     node("sink").in("i", 1).fire_on("i")},
                    {edge("src.o", "mid.i"), edge("mid.o", "sink.i")});
}

// a.o and b.o both feed j.x, a Finite port of capacity 1; j.y has no edge.
Graph fan_in() {
  auto emit = [](NodeBuilder n) {
    return n.out("o").out_condition("emit", SalvoConditionTerm::make_true(),
                                    {{"o", PacketCount::all()}});
  };
  return make_graph(
      {emit(node("a")), emit(node("b")),
       node("j").in("x", 1).in("y").in_condition(
           "both", all_of({port_is("x", PortState::full()), port_is("y", PortState::non_empty())}),
           {{"x", PacketCount::all()}, {"y", PacketCount::count(1)}})},
      {edge("a.o", "j.x"), edge("b.o", "j.x")});
}

// n has two input conditions (tried in order) and output conditions over a port with an edge (o)
// and one without (z), whose packets are orphaned.
Graph orphans() {
  return make_graph({node("src").out("o").out_condition("emit", SalvoConditionTerm::make_true(),
                                                        {{"o", PacketCount::all()}}),
                     node("n")
                         .in("a", 3)
                         .in("b")
                         .out("o", 2)
                         .out("z")
                         .in_condition("both",
                                       all_of({port_is("a", PortState::non_empty()),
                                               port_is("b", PortState::non_empty())}),
                                       {{"a", PacketCount::count(1)}, {"b", PacketCount::count(1)}})
                         .in_condition("many", port_is("a", PortState::greater_than(1)),
                                       {{"a", PacketCount::count(2)}})
                         .out_condition("send", SalvoConditionTerm::make_true(),
                                        {{"o", PacketCount::all()}, {"z", PacketCount::all()}})
                         .out_condition("orphan_one", port_is("z", PortState::non_empty()),
                                        {{"z", PacketCount::count(1)}}, MaxSalvos::finite(1))
                         .out_condition("when_full", port_is("o", PortState::full()),
                                        {{"o", PacketCount::count(1)}}, MaxSalvos::finite(2)),
                     node("sink").in("i").fire_on("i")},
                    {edge("src.o", "n.a"), edge("n.o", "sink.i")});
}

// src -> mid -> sink, where sink asks upstream on start-up and whenever a single packet waits.
// asker's requests walk up to half, which has an input port without an edge, so they fail.
Graph requests() {
  return make_graph({node("src").out("o").out_condition("emit", SalvoConditionTerm::make_true(),
                                                        {{"o", PacketCount::all()}}),
                     node("mid").in("i").out("o").fire_on("i").out_condition(
                         "fwd", SalvoConditionTerm::make_true(), {{"o", PacketCount::all()}}),
                     node("sink")
                         .in("i")
                         .in_condition("pair", port_is("i", PortState::equals_or_greater_than(2)),
                                       {{"i", PacketCount::all()}})
                         .requests({T::OnStartup, T::OnNoSalvoTriggered}, "L"),
                     node("feeder").out("o"), node("half").in("u").in("v").out("o"),
                     node("asker").in("i").requests({T::OnNoSalvoTriggered}, "M")},
                    {edge("src.o", "mid.i"), edge("mid.o", "sink.i"), edge("feeder.o", "half.u"),
                     edge("half.o", "asker.i")},
                    {edge("src.o", "mid.i"), edge("mid.o", "sink.i"), edge("half.o", "asker.i")});
}

struct Network {
  const char* name;
  Graph (*make)();
};

void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }

const Network kNetworks[] = {
    {"Pipeline", pipeline},
    {"FanIn", fan_in},
    {"Orphans", orphans},
    {"Requests", requests},
};

constexpr uint32_t kSeeds[] = {1, 2, 3};
constexpr int kActionsPerRun = 300;
constexpr size_t kManyPackets = 24;
constexpr size_t kManyEpochs = 12;
constexpr int kFutureSteps = 3;

// --- texts for failure reports

std::string action_text(const NetAction& action) {
  std::ostringstream out;
  out << net_action_kind_name(action.kind());
  std::visit(
      [&](const auto& a) {
        using V = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<V, A::CreatePacket>) {
          if (a.epoch_id) out << "(" << short_id(*a.epoch_id) << ")";
        } else if constexpr (std::is_same_v<V, A::ConsumePacket> ||
                             std::is_same_v<V, A::DestroyPacket>) {
          out << "(" << short_id(a.packet_id) << ")";
        } else if constexpr (std::is_same_v<V, A::StartEpoch> ||
                             std::is_same_v<V, A::FinishEpoch> ||
                             std::is_same_v<V, A::CancelEpoch>) {
          out << "(" << short_id(a.epoch_id) << ")";
        } else if constexpr (std::is_same_v<V, A::CreateEpoch>) {
          out << "(" << a.node_name << ", " << a.salvo.salvo_condition << ":";
          for (const auto& [port, id] : a.salvo.packets) out << " " << port << "=" << short_id(id);
          out << ")";
        } else if constexpr (std::is_same_v<V, A::LoadPacketIntoOutputPort>) {
          out << "(" << short_id(a.packet_id) << ", " << a.port_name << ")";
        } else if constexpr (std::is_same_v<V, A::SendOutputSalvo>) {
          out << "(" << short_id(a.epoch_id) << ", " << a.salvo_condition_name << ")";
        } else if constexpr (std::is_same_v<V, A::TransportPacketToLocation>) {
          out << "(" << short_id(a.packet_id) << ", " << location_text(a.destination) << ")";
        } else if constexpr (std::is_same_v<V, A::CreateRequest>) {
          out << "(" << a.node_name << ", " << a.label << ")";
        }
      },
      action.value);
  return out.str();
}

std::string snapshot_difference(const NetSimSnapshot& expected, const NetSimSnapshot& actual) {
  std::vector<std::string> want = snapshot_lines(expected);
  std::vector<std::string> got = snapshot_lines(actual);
  std::multiset<std::string> want_set(want.begin(), want.end());
  std::multiset<std::string> got_set(got.begin(), got.end());
  std::ostringstream out;
  for (const std::string& line : want) {
    if (got_set.count(line) == 0) out << "\n  expected: " << line;
  }
  for (const std::string& line : got) {
    if (want_set.count(line) == 0) out << "\n  found:    " << line;
  }
  return out.str();
}

// --- the documented differences of undo

void move_to_end(std::vector<Ulid>& ids, const Ulid& id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return;
  ids.erase(it);
  ids.push_back(id);
}

void move_packet_to_end(NetSimSnapshot& s, const PacketLocation& location, const Ulid& id) {
  for (auto& [at, ids] : s.packets_by_location) {
    if (at == location) move_to_end(ids, id);
  }
}

// The state that undoing `action` with `events` must leave, from the state `before` it. `node_of`
// names the node of every epoch that the action created.
NetSimSnapshot expected_after_undo(NetSimSnapshot before, const NetAction& action,
                                   const std::vector<NetEvent>& events,
                                   const std::map<Ulid, std::string>& node_of) {
  NetSimSnapshot s = std::move(before);
  if (action.kind() == NetActionKind::RunStep) s.pending_requests.clear();
  // Events are reverted from the last to the first; each restored packet or epoch is appended.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (const auto* e = it->get_if<E::PacketConsumed>()) {
      move_packet_to_end(s, e->location, e->packet_id);
    } else if (const auto* e = it->get_if<E::PacketDestroyed>()) {
      move_packet_to_end(s, e->location, e->packet_id);
    } else if (const auto* e = it->get_if<E::PacketOrphaned>()) {
      move_packet_to_end(s, PacketLocation::output_port(e->epoch_id, e->orphaned_port_name),
                         e->packet_id);
    } else if (it->kind() == NetEventKind::EpochFinished ||
               it->kind() == NetEventKind::EpochCancelled) {
      const Epoch& epoch = it->kind() == NetEventKind::EpochFinished
                               ? it->get_if<E::EpochFinished>()->epoch
                               : it->get_if<E::EpochCancelled>()->epoch;
      for (auto& [node, ids] : s.node_epochs) {
        if (node == epoch.node_name) move_to_end(ids, epoch.id);
      }
      for (auto& [node, armed] : s.no_salvo_request_armed) {
        if (node == epoch.node_name) armed = false;
      }
    } else if (const auto* e = it->get_if<E::EpochCreated>()) {
      auto node = node_of.find(e->epoch_id);
      if (node == node_of.end()) continue;
      auto& lists = s.node_epochs;
      lists.erase(std::remove_if(lists.begin(), lists.end(),
                                 [&](const auto& entry) {
                                   return entry.first == node->second && entry.second.empty();
                                 }),
                  lists.end());
    }
  }
  return s;
}

NetActionResponseKind response_kind_of(NetActionKind kind) {
  switch (kind) {
    case NetActionKind::RunStep:
      return NetActionResponseKind::StepResult;
    case NetActionKind::CreatePacket:
      return NetActionResponseKind::Packet;
    case NetActionKind::StartEpoch:
      return NetActionResponseKind::StartedEpoch;
    case NetActionKind::FinishEpoch:
      return NetActionResponseKind::FinishedEpoch;
    case NetActionKind::CancelEpoch:
      return NetActionResponseKind::CancelledEpoch;
    case NetActionKind::CreateEpoch:
      return NetActionResponseKind::CreatedEpoch;
    default:
      return NetActionResponseKind::Empty;
  }
}

// --- the driver

class RandomActions {
 public:
  RandomActions(NetSim& sim, uint32_t seed) : sim_(sim), rng_(seed) {
    const Graph& g = sim.graph();
    for (const Node& n : g.nodes()) node_names_.push_back(n.name);
    std::sort(node_names_.begin(), node_names_.end());
    for (const std::string& name : node_names_) {
      const Node& n = *g.find_node(name);
      NodeFacts& f = facts_[name];
      for (const auto& [port, spec] : n.in_ports) f.in_ports.push_back(port);
      for (const auto& [port, spec] : n.out_ports) f.out_ports.push_back(port);
      std::sort(f.in_ports.begin(), f.in_ports.end());
      std::sort(f.out_ports.begin(), f.out_ports.end());
      for (const auto& [c, condition] : n.in_salvo_conditions) f.in_conditions.push_back(c);
      for (const auto& [c, condition] : n.out_salvo_conditions) f.out_conditions.push_back(c);
      for (const std::string& port : f.in_ports) {
        input_ports_.push_back(PacketLocation::input_port(name, port));
      }
    }
    edges_.assign(g.edges().begin(), g.edges().end());
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
      return location_text(PacketLocation::edge(a)) < location_text(PacketLocation::edge(b));
    });
  }

  // Performs `count` random actions with all the checks; stops at the first failure.
  void run(int count) {
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) one(i);
  }
  // How often the next steps were compared with those of the same state reached without a detour.
  int futures_compared() const { return futures_compared_; }

 private:
  struct NodeFacts {
    std::vector<std::string> in_ports, out_ports, in_conditions, out_conditions;
  };

  void one(int step) {
    NetAction action = random_action();
    remember(action_text(action));
    NetSimSnapshot before = sim_.snapshot();
    const NetSim twin = sim_;  // the same state, without what follows
    auto result = sim_.do_action(action);
    ASSERT_TRUE(verify_state(sim_)) << context(step, "after the action");
    if (uniform(100) < 30) {
      // revert() takes back exactly what the call changed, whatever its result.
      sim_.revert();
      ASSERT_TRUE(consistent()) << context(step, "after revert");
      NetSimSnapshot reverted = sim_.snapshot();
      EXPECT_TRUE(reverted == before) << context(step, "revert did not restore the state")
                                      << snapshot_difference(before, reverted);
      expect_same_future(twin, step, "after revert");
      history_.back() += " (reverted)";
      result = sim_.do_action(action);
      ASSERT_TRUE(verify_state(sim_)) << context(step, "after the action again");
    }

    if (!result.ok()) {
      if (action.kind() == NetActionKind::RunStep) {
        // A failed step keeps its changes but drops every request it had taken.
        EXPECT_TRUE(sim_.pending_requests().empty()) << context(step, "a failed step");
      } else {
        NetSimSnapshot after = sim_.snapshot();
        EXPECT_TRUE(after == before) << context(step, "a refused action changed the state")
                                     << snapshot_difference(before, after);
      }
      history_.back() += " -> " + std::string(net_action_error_kind_name(result.error().kind()));
      return;
    }
    ActionOutcome outcome = std::move(result).value();
    EXPECT_EQ(outcome.response.kind(), response_kind_of(action.kind()))
        << context(step, "response");
    if (action.kind() != NetActionKind::RunStep) {
      EXPECT_FALSE(outcome.events.empty()) << context(step, "no events");
    }
    learn(outcome.events);
    std::map<Ulid, std::string> node_of;
    for (const NetEvent& e : outcome.events) {
      if (const auto* created = e.get_if<E::EpochCreated>()) {
        const std::optional<Epoch> epoch = sim_.get_epoch(created->epoch_id);
        ASSERT_TRUE(epoch.has_value()) << context(step, "created epoch missing");
        node_of[created->epoch_id] = epoch->node_name;
      }
    }

    const bool undo_restores_all =
        expected_after_undo(before, action, outcome.events, node_of) == before;
    NetSimSnapshot expected =
        expected_after_undo(std::move(before), action, outcome.events, node_of);
    if (uniform(100) < 30) {
      NetSimSnapshot done = sim_.snapshot();
      (void)sim_.undo_action(action, outcome.events);
      sim_.revert();
      NetSimSnapshot reverted = sim_.snapshot();
      EXPECT_TRUE(reverted == done) << context(step, "revert of undo did not restore the state")
                                    << snapshot_difference(done, reverted);
    }
    auto undone = sim_.undo_action(action, outcome.events);
    ASSERT_TRUE(undone.ok()) << context(step, "undo failed: " + undone.error().text);
    ASSERT_TRUE(consistent()) << context(step, "after undo");
    NetSimSnapshot restored = sim_.snapshot();
    EXPECT_TRUE(restored == expected) << context(step, "undo did not restore the state")
                                      << snapshot_difference(expected, restored);
    if (undo_restores_all) expect_same_future(twin, step, "after undo");

    const int choice = static_cast<int>(uniform(100));
    if (choice < 5) {
      // The same events again no longer match the state: whatever undo does with them, the state
      // stays consistent.
      (void)sim_.undo_action(action, outcome.events);
      ASSERT_TRUE(consistent()) << context(step, "after undoing twice");
      history_.back() += " (undone twice)";
    } else if (choice < 85) {
      auto again = sim_.do_action(action);
      ASSERT_TRUE(consistent()) << context(step, "after redo");
      if (action.kind() != NetActionKind::RunStep) {
        ASSERT_TRUE(again.ok()) << context(step, "redo refused: " + again.error().message());
      }
      if (again.ok()) learn(again.value().events);
    } else {
      history_.back() += " (undone)";
    }
  }

  // The next flow steps from the state of sim_ do what they do from `twin`, whose state is the
  // same but which did not go through the last action.
  void expect_same_future(const NetSim& twin, int step, const std::string& when) {
    std::vector<std::string> expected = future(twin);
    std::vector<std::string> actual = future(sim_);
    EXPECT_EQ(actual, expected) << context(step, "the next steps differ " + when);
    ++futures_compared_;
  }

  // What kFutureSteps flow steps on a copy of `sim` do: the texts of their events, then the
  // errors of the steps that failed.
  static std::vector<std::string> future(NetSim sim) {
    std::vector<NetEvent> events;
    std::vector<std::string> errors;
    for (int i = 0; i < kFutureSteps; ++i) {
      auto result = sim.run_step();
      if (result.ok()) {
        events.insert(events.end(), result.value().events.begin(), result.value().events.end());
      } else {
        errors.push_back("step " + std::to_string(i) + ": " + result.error().message());
      }
    }
    std::vector<std::string> texts = event_texts(events);
    texts.insert(texts.end(), errors.begin(), errors.end());
    return texts;
  }

  // check_invariants() alone: cheaper than verify_state(), which the state after every action
  // passes as well.
  ::testing::AssertionResult consistent() const {
    std::vector<std::string> problems = sim_.check_invariants();
    if (problems.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const std::string& p : problems) failure << "\n  " << p;
    return failure;
  }

  // --- random choices

  uint32_t uniform(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  bool chance(uint32_t percent) { return uniform(100) < percent; }
  template <typename V>
  const typename V::value_type& pick(const V& items) {
    return items[uniform(static_cast<uint32_t>(items.size()))];
  }
  Ulid random_id() {
    uint64_t high = std::uniform_int_distribution<uint64_t>()(rng_);
    return Ulid(high, std::uniform_int_distribution<uint64_t>()(rng_));
  }
  const std::string& random_label() {
    static const std::vector<std::string> kLabels = {"L", "M", "x"};
    return pick(kLabels);
  }

  std::vector<Ulid> live_packets() const {
    std::vector<Ulid> ids;
    for (const Ulid& id : packets_seen_) {
      if (sim_.get_packet(id)) ids.push_back(id);
    }
    return ids;
  }
  std::vector<Ulid> live_epochs() const {
    std::vector<Ulid> ids;
    for (const Ulid& id : epochs_seen_) {
      if (sim_.get_epoch(id)) ids.push_back(id);
    }
    return ids;
  }

  // Mostly a packet that `prefer` accepts, else any packet, a gone one or an id never used.
  Ulid pick_packet(const std::function<bool(const Packet&)>& prefer = nullptr) {
    std::vector<Ulid> live = live_packets();
    std::vector<Ulid> preferred;
    for (const Ulid& id : live) {
      if (!prefer || prefer(*sim_.get_packet(id))) preferred.push_back(id);
    }
    uint32_t r = uniform(100);
    if (!preferred.empty() && r < 75) return pick(preferred);
    if (!live.empty() && r < 88) return pick(live);
    if (packets_seen_.size() > live.size() && r < 95) {
      for (;;) {
        const Ulid& id = pick(packets_seen_);
        if (!sim_.get_packet(id)) return id;
      }
    }
    return random_id();
  }

  Ulid pick_epoch(const std::function<bool(const Epoch&)>& prefer = nullptr) {
    std::vector<Ulid> live = live_epochs();
    std::vector<Ulid> preferred;
    for (const Ulid& id : live) {
      if (!prefer || prefer(*sim_.get_epoch(id))) preferred.push_back(id);
    }
    uint32_t r = uniform(100);
    if (!preferred.empty() && r < 75) return pick(preferred);
    if (!live.empty() && r < 88) return pick(live);
    if (epochs_seen_.size() > live.size() && r < 95) {
      for (;;) {
        const Ulid& id = pick(epochs_seen_);
        if (!sim_.get_epoch(id)) return id;
      }
    }
    return random_id();
  }

  std::string pick_node() { return chance(92) ? pick(node_names_) : std::string("ghost"); }

  bool epoch_holds_nothing(const Epoch& e) const {
    if (sim_.packet_count_at(PacketLocation::node(e.id)) > 0) return false;
    for (const std::string& port : facts_.at(e.node_name).out_ports) {
      if (sim_.packet_count_at(PacketLocation::output_port(e.id, port)) > 0) return false;
    }
    return true;
  }
  bool epoch_has_output(const Epoch& e) const {
    for (const std::string& port : facts_.at(e.node_name).out_ports) {
      if (sim_.packet_count_at(PacketLocation::output_port(e.id, port)) > 0) return true;
    }
    return false;
  }

  // Any location that has an entry, or now and then one that the simulator refuses.
  PacketLocation pick_location() {
    std::vector<Ulid> epochs = live_epochs();
    if (chance(12)) {
      switch (uniform(6)) {
        case 0:
          return PacketLocation::input_port("ghost", "i");
        case 1:
          return PacketLocation::input_port(pick(node_names_), "nope");
        case 2:
          return PacketLocation::node(epochs.empty() || chance(50) ? random_id() : epochs_seen_[0]);
        case 3:
          return PacketLocation::output_port(epochs.empty() ? random_id() : pick(epochs), "nope");
        case 4:
          return PacketLocation::output_port(random_id(), "o");
        default:
          return PacketLocation::edge(Edge{out_ref("ghost.o"), edges_[0].target});
      }
    }
    switch (uniform(7)) {
      case 0:
        return PacketLocation::outside_net();
      case 1:
      case 2:
      case 3:
        return pick(input_ports_);
      case 4:
        return PacketLocation::edge(pick(edges_));
      case 5:
        if (!epochs.empty()) return PacketLocation::node(pick(epochs));
        return pick(input_ports_);
      default: {
        if (epochs.empty()) return PacketLocation::edge(pick(edges_));
        const Epoch e = *sim_.get_epoch(pick(epochs));
        const auto& ports = facts_.at(e.node_name).out_ports;
        if (ports.empty()) return PacketLocation::node(e.id);
        return PacketLocation::output_port(e.id, pick(ports));
      }
    }
  }

  Salvo pick_salvo(const std::string& node) {
    Salvo salvo;
    auto f = facts_.find(node);
    salvo.salvo_condition = f != facts_.end() && !f->second.in_conditions.empty() && chance(50)
                                ? pick(f->second.in_conditions)
                                : std::string("manual");
    if (f == facts_.end()) {
      if (chance(50)) salvo.packets.emplace_back("i", pick_packet());
      return salvo;
    }
    for (const std::string& port : f->second.in_ports) {
      std::vector<Ulid> ids = sim_.get_packets_at_location(PacketLocation::input_port(node, port));
      if (ids.empty() || chance(20)) continue;
      std::shuffle(ids.begin(), ids.end(), rng_);
      ids.resize(1 + uniform(static_cast<uint32_t>(ids.size())));
      for (const Ulid& id : ids) salvo.packets.emplace_back(port, id);
    }
    std::shuffle(salvo.packets.begin(), salvo.packets.end(), rng_);
    // Now and then a pair the checks must refuse: a packet named twice, a port that is not an
    // input port of the node, or a packet that is not waiting at the port named.
    if (!salvo.packets.empty() && chance(15)) {
      salvo.packets.insert(
          salvo.packets.begin() + uniform(static_cast<uint32_t>(salvo.packets.size()) + 1),
          pick(salvo.packets));
    }
    if (chance(15)) {
      const auto& in_ports = f->second.in_ports;
      std::string port = in_ports.empty() || chance(40) ? std::string("nope") : pick(in_ports);
      salvo.packets.emplace_back(std::move(port), pick_packet());
    }
    return salvo;
  }

  NetAction random_action() {
    // Weights per kind, in kind order; removals weigh more once the network fills up, so that
    // the state stays small enough to check after every action.
    std::vector<int> weights = {4, 6, 1, 1, 3, 2, 1, 3, 5, 4, 4, 1};
    if (live_packets().size() > kManyPackets) weights[2] = weights[3] = 5;
    if (live_epochs().size() > kManyEpochs) weights[5] = weights[6] = 5;
    std::discrete_distribution<int> kinds(weights.begin(), weights.end());
    auto is_running = [](const Epoch& e) { return e.state == EpochState::Running; };
    switch (static_cast<NetActionKind>(kinds(rng_))) {
      case NetActionKind::RunStep:
        return A{A::RunStep{}};
      case NetActionKind::CreatePacket:
        if (chance(30)) return A{A::CreatePacket{}};
        return A{A::CreatePacket{pick_epoch([&](const Epoch& e) {
          return is_running(e) && !facts_.at(e.node_name).out_ports.empty();
        })}};
      case NetActionKind::ConsumePacket:
        return A{A::ConsumePacket{pick_packet()}};
      case NetActionKind::DestroyPacket:
        return A{A::DestroyPacket{pick_packet()}};
      case NetActionKind::StartEpoch:
        return A{A::StartEpoch{
            pick_epoch([](const Epoch& e) { return e.state == EpochState::Startable; })}};
      case NetActionKind::FinishEpoch:
        return A{A::FinishEpoch{pick_epoch([&](const Epoch& e) {
          return e.state == EpochState::Running && epoch_holds_nothing(e);
        })}};
      case NetActionKind::CancelEpoch:
        return A{A::CancelEpoch{pick_epoch()}};
      case NetActionKind::CreateEpoch: {
        std::vector<std::string> waiting;
        for (const std::string& n : node_names_) {
          for (const std::string& port : facts_.at(n).in_ports) {
            if (sim_.packet_count_at(PacketLocation::input_port(n, port)) > 0) {
              waiting.push_back(n);
              break;
            }
          }
        }
        std::string node = !waiting.empty() && chance(75) ? pick(waiting) : pick_node();
        Salvo salvo = pick_salvo(node);
        return A{A::CreateEpoch{std::move(node), std::move(salvo)}};
      }
      case NetActionKind::LoadPacketIntoOutputPort: {
        Ulid id = pick_packet([&](const Packet& p) {
          const auto* at = p.location.get_if<PacketLocation::Node>();
          return at != nullptr &&
                 !facts_.at(sim_.get_epoch(at->epoch_id)->node_name).out_ports.empty();
        });
        std::string port = "nope";
        auto packet = sim_.get_packet(id);
        if (packet && packet->location.kind() == LocationKind::Node && !chance(10)) {
          const std::optional<Epoch> e =
              sim_.get_epoch(packet->location.get_if<PacketLocation::Node>()->epoch_id);
          const NodeFacts& f = facts_.at(e->node_name);
          if (!f.out_ports.empty() && !chance(10)) {
            port = pick(f.out_ports);
          } else if (!f.in_ports.empty()) {
            port = pick(f.in_ports);
          }
        }
        return A{A::LoadPacketIntoOutputPort{id, port}};
      }
      case NetActionKind::SendOutputSalvo: {
        Ulid e = pick_epoch([&](const Epoch& e) {
          return epoch_has_output(e) ||
                 (chance(30) && !facts_.at(e.node_name).out_conditions.empty());
        });
        std::string condition = "nope";
        if (const std::optional<Epoch> epoch = sim_.get_epoch(e)) {
          const NodeFacts& f = facts_.at(epoch->node_name);
          if (!f.out_conditions.empty() && chance(85)) {
            condition = pick(f.out_conditions);
          } else if (!f.in_conditions.empty() && chance(50)) {
            condition = pick(f.in_conditions);
          }
        }
        return A{A::SendOutputSalvo{e, condition}};
      }
      case NetActionKind::TransportPacketToLocation: {
        Ulid id = pick_packet([&](const Packet& p) {
          const Ulid* holder = nullptr;
          if (const auto* at = p.location.get_if<PacketLocation::Node>()) holder = &at->epoch_id;
          if (const auto* at = p.location.get_if<PacketLocation::OutputPort>())
            holder = &at->epoch_id;
          return holder == nullptr || !is_running(*sim_.get_epoch(*holder));
        });
        return A{A::TransportPacketToLocation{id, pick_location()}};
      }
      case NetActionKind::CreateRequest:
        return A{A::CreateRequest{pick_node(), random_label()}};
    }
    return A{A::RunStep{}};
  }

  // --- bookkeeping

  void learn(const std::vector<NetEvent>& events) {
    for (const NetEvent& e : events) {
      if (const auto* p = e.get_if<E::PacketCreated>()) {
        packets_seen_.push_back(p->packet_id);
      } else if (const auto* c = e.get_if<E::EpochCreated>()) {
        epochs_seen_.push_back(c->epoch_id);
      }
    }
  }

  void remember(std::string text) {
    history_.push_back(std::move(text));
    if (history_.size() > 12) history_.pop_front();
  }

  std::string context(int step, const std::string& what) const {
    std::ostringstream out;
    out << what << " (action " << step << "; recent actions, oldest first:";
    for (const std::string& h : history_) out << "\n    " << h;
    out << ")";
    return out.str();
  }

  NetSim& sim_;
  std::mt19937_64 rng_;
  std::vector<std::string> node_names_;
  std::map<std::string, NodeFacts> facts_;
  std::vector<PacketLocation> input_ports_;
  std::vector<Edge> edges_;
  std::vector<Ulid> packets_seen_;  // in the order first seen
  std::vector<Ulid> epochs_seen_;
  std::deque<std::string> history_;
  int futures_compared_ = 0;
};

class RandomActionTest : public ::testing::TestWithParam<std::tuple<Network, uint32_t>> {};

TEST_P(RandomActionTest, KeepsInvariantsAndUndoRestoresTheState) {
  const auto& [network, seed] = GetParam();
  auto made = NetSim::create(network.make());
  ASSERT_TRUE(made.ok()) << made.error().message;
  NetSim sim = std::move(made).value();
  SCOPED_TRACE(std::string(network.name) + ", seed " + std::to_string(seed));
  RandomActions actions(sim, seed);
  actions.run(kActionsPerRun);
  EXPECT_GT(actions.futures_compared(), kActionsPerRun / 4);
}

INSTANTIATE_TEST_SUITE_P(Networks, RandomActionTest,
                         ::testing::Combine(::testing::ValuesIn(kNetworks),
                                            ::testing::ValuesIn(kSeeds)),
                         [](const ::testing::TestParamInfo<RandomActionTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "Seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace vantle
