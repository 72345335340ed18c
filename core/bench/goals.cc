// The engine's goal measurements. Every timing is the best of several rounds, and the rounds of
// the two sides of a ratio are interleaved, so that a busy machine slows both alike and the
// best round of each is close to its undisturbed cost. Setup (packets, epochs) is outside the
// timed part.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"

namespace vantle {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints `goal: measured (target)`, with FAIL when `met` is false. Returns 1 when missed.
int report(const std::string& goal, const std::string& measured, const std::string& target,
           bool met) {
  std::printf("%s: %s (%s)%s\n", goal.c_str(), measured.c_str(), target.c_str(),
              met ? "" : " FAIL");
  std::fflush(stdout);
  return met ? 0 : 1;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Seconds per flow step with real work: `steps` packets are queued on `edge` first; each step
// moves the oldest into the port the edge feeds, and that port's node fires, taking it into a
// new epoch.
double time_steps(NetSim& sim, const PacketLocation& edge, int steps) {
  for (int i = 0; i < steps; ++i) packet_at(sim, edge);
  const NetAction step{NetAction::RunStep{}};
  Clock::time_point start = Clock::now();
  for (int i = 0; i < steps; ++i) {
    ActionOutcome outcome = must(sim, step);
    if (outcome.events.size() != 4) std::abort();  // delivery, firing, epoch, move inside
  }
  return seconds_since(start) / steps;
}

// The pipeline's edge into sink.i, with idle epochs beside.
struct StepRig {
  explicit StepRig(size_t idle_epochs) : sim(make_pipeline()) { add_idle_epochs(sim, idle_epochs); }
  double time_steps(int steps) { return bench::time_steps(sim, pipeline_edge(), steps); }
  NetSim sim;
};

// The ratio of a step's cost with 100000 of something idle to that with 100 (a Rig built from
// the count), each the best of interleaved rounds. `what` names the two sides.
template <typename Rig>
int step_ratio_goal(const std::string& what) {
  constexpr size_t kFew = 100;
  constexpr size_t kMany = 100000;
  constexpr int kRounds = 9;
  constexpr int kSteps = 2000;
  Rig few(kFew);
  Rig many(kMany);
  double best_few = std::numeric_limits<double>::infinity();
  double best_many = best_few;
  for (int r = 0; r < kRounds; ++r) {
    best_few = std::min(best_few, few.time_steps(kSteps));
    best_many = std::min(best_many, many.time_steps(kSteps));
  }
  double ratio = best_many / best_few;
  return report("step cost ratio, " + what + " (" + format("%.0f", best_many * 1e9) + " vs " +
                    format("%.0f", best_few * 1e9) + " ns per step)",
                format("%.2f", ratio), "<= 1.5", ratio <= 1.5);
}

int step_cost_goal() { return step_ratio_goal<StepRig>("100000 vs 100 idle epochs"); }

// The same step on a chain of `nodes` nodes whose edges are all idle but the one into the middle
// node: a packet queued there enters the node's "in" and the node fires.
struct ChainStepRig {
  explicit ChainStepRig(size_t nodes) : sim(make_chain_sim(nodes)), middle(nodes / 2) {}
  static NetSim make_chain_sim(size_t nodes) {
    auto made = NetSim::create(make_chain(nodes));
    if (!made.ok()) std::abort();
    return std::move(made).value();
  }
  double time_steps(int steps) {
    const PacketLocation edge = PacketLocation::edge(
        Edge{PortRef{"n" + std::to_string(middle - 1), PortType::Output, "out"},
             PortRef{"n" + std::to_string(middle), PortType::Input, "in"}});
    return bench::time_steps(sim, edge, steps);
  }
  NetSim sim;
  size_t middle;
};

int idle_edges_goal() {
  return step_ratio_goal<ChainStepRig>("a 100000-node vs a 100-node chain, one edge busy");
}

// Drains `n` packets queued on the pipeline's edge with run_until_blocked(); every step delivers
// one packet and sink takes it into an epoch. Returns the seconds the drain took.
//
// The drain starts on a heap that holds no free memory, as in a fresh process. Otherwise the
// rounds compare unlike conditions: glibc serves blocks above its mmap threshold (at most 32 MiB)
// with fresh pages every time, so the 100,000-packet drain (77 MB of events) would pay its page
// faults in every round while the 10,000-packet drain reuses the memory of the round before.
double drain_seconds(size_t n) {
  NetSim sim = make_pipeline();
  const PacketLocation edge = pipeline_edge();
  for (size_t i = 0; i < n; ++i) packet_at(sim, edge);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  Clock::time_point start = Clock::now();
  RunUntilBlockedResult run = sim.run_until_blocked();
  double seconds = seconds_since(start);
  if (sim.packet_count_at(edge) != 0 || sim.epoch_count() != n || run.steps != n) std::abort();
  return seconds;
}

int linear_drain_goal() {
  constexpr int kRounds = 5;
  double best_small = std::numeric_limits<double>::infinity();
  double best_large = best_small;
  for (int r = 0; r < kRounds; ++r) {
    best_small = std::min(best_small, drain_seconds(10000));
    best_large = std::min(best_large, drain_seconds(100000));
  }
  double ratio = best_large / best_small;
  return report("linear drain, n=100000 vs n=10000 (" + format("%.1f", best_large * 1e3) + " vs " +
                    format("%.2f", best_small * 1e3) + " ms)",
                format("%.1f", ratio), "<= 12", ratio <= 12);
}

int create_consume_goal() {
  constexpr int kRounds = 7;
  constexpr int kPairs = 200000;
  NetSim sim = make_pipeline();
  const NetAction create{NetAction::CreatePacket{}};
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < kRounds; ++r) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      ActionOutcome created = must(sim, create);
      Ulid id = created.response.get_if<NetActionResponseData::Packet>()->packet_id;
      must(sim, NetAction{NetAction::ConsumePacket{id}});
    }
    best = std::min(best, seconds_since(start) / kPairs);
  }
  double per_second = 1.0 / best;
  return report("create+consume pairs per second", format("%.0f", per_second), ">= 1000000",
                per_second >= 1e6);
}

// A packet carried between the outside and an input port, each action appending to a fresh list
// and committed, its events destroyed after it: the engine's part of one move from Python.
int carry_goal() {
  constexpr int kRounds = 7;
  constexpr int kCarries = 200000;
  NetSim sim = make_pipeline();
  const Ulid id = packet_at(sim, PacketLocation::outside_net());
  const NetAction there{NetAction::TransportPacketToLocation{id, sink_input()}};
  const NetAction back{NetAction::TransportPacketToLocation{id, PacketLocation::outside_net()}};
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < kRounds; ++r) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kCarries / 2; ++i) {
      for (const NetAction* action : {&there, &back}) {
        EventList events;
        if (!sim.do_action(*action, events).ok()) std::abort();
        sim.commit();
      }
    }
    best = std::min(best, seconds_since(start) / kCarries);
  }
  return report("engine carry of a packet, as one move from Python (fresh event list, commit)",
                format("%.1f ns", best * 1e9), "<= 60 ns", best <= 60e-9);
}

int memory_goal() {
  constexpr size_t kPackets = 100000;
  NetSim sim = make_pipeline();
  const PacketLocation waiting = PacketLocation::input_port("worker", "i");
  AllocationCounter::start();
  int64_t before = AllocationCounter::held();
  for (size_t i = 0; i < kPackets; ++i) {
    packet_at(sim, i % 2 == 0 ? PacketLocation::outside_net() : waiting);
  }
  int64_t after = AllocationCounter::held();
  AllocationCounter::stop();
  if (sim.packet_count() != kPackets) std::abort();
  double per_packet = static_cast<double>(after - before) / kPackets;
  return report(
      "engine memory per packet at rest (100000 packets, half at OutsideNet, half at an "
      "input port)",
      format("%.1f bytes", per_packet), "<= 128 bytes", per_packet <= 128);
}

// The engine memory a simulator adds to its graph, which it shares, per node of a 10,000-node
// chain (the graph's own memory is shown beside it).
int simulator_memory_goal() {
  constexpr size_t kNodes = 10000;
  AllocationCounter::start();
  int64_t before = AllocationCounter::held();
  auto graph = std::make_shared<const Graph>(make_chain(kNodes));
  int64_t built = AllocationCounter::held();
  auto sim = NetSim::create(graph);
  int64_t after = AllocationCounter::held();
  AllocationCounter::stop();
  if (!sim.ok()) std::abort();
  double graph_per_node = static_cast<double>(built - before) / kNodes;
  double per_node = static_cast<double>(after - built) / kNodes;
  return report("engine memory per node of NetSim(graph), a 10000-node chain (the shared graph: " +
                    format("%.0f", graph_per_node) + " bytes per node)",
                format("%.0f bytes", per_node), "<= 1536 bytes", per_node <= 1536);
}

// Moving a packet out of a long queue and undoing the move (which puts it back at its index):
// the packet at the middle against the oldest. Both take the position tree's O(log n).
int position_goal() {
  constexpr size_t kQueue = 1000000;
  constexpr int kRounds = 7;
  constexpr int kMoves = 20000;
  NetSim sim = make_pipeline();
  const NetAction create{NetAction::CreatePacket{}};
  std::vector<Ulid> ids;
  ids.reserve(kQueue);
  for (size_t i = 0; i < kQueue; ++i) {
    ids.push_back(must(sim, create).response.get_if<NetActionResponseData::Packet>()->packet_id);
  }
  const PacketLocation waiting = PacketLocation::input_port("worker", "i");
  auto time_moves = [&](const Ulid& id) {
    const NetAction move{NetAction::TransportPacketToLocation{id, waiting}};
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kMoves; ++i) {
      ActionOutcome moved = must(sim, move);
      if (!sim.undo_action(move, moved.events).ok()) std::abort();
    }
    return seconds_since(start) / kMoves;
  };
  double best_oldest = std::numeric_limits<double>::infinity();
  double best_middle = best_oldest;
  for (int r = 0; r < kRounds; ++r) {
    best_oldest = std::min(best_oldest, time_moves(ids.front()));
    best_middle = std::min(best_middle, time_moves(ids[kQueue / 2]));
  }
  if (sim.get_packets_at_location(PacketLocation::outside_net())[kQueue / 2] != ids[kQueue / 2]) {
    std::abort();
  }
  double ratio = best_middle / best_oldest;
  return report("move and undo of the packet at N/2 vs the oldest, N=1000000 (" +
                    format("%.0f", best_middle * 1e9) + " vs " + format("%.0f", best_oldest * 1e9) +
                    " ns)",
                format("%.2f", ratio), "<= 3", ratio <= 3);
}

}  // namespace

int run_goals() {
  int missed = 0;
  missed += step_cost_goal();
  missed += idle_edges_goal();
  missed += linear_drain_goal();
  missed += create_consume_goal();
  missed += carry_goal();
  missed += memory_goal();
  missed += position_goal();
  missed += simulator_memory_goal();
  return missed;
}

}  // namespace bench
}  // namespace vantle
