// Shared pieces of the engine benchmarks: the networks they run on, action shorthands that stop
// the program when an action the benchmark relies on fails, and a counter of the bytes held
// through the global operator new, which the benchmark program replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "net/netsim.h"

namespace vantle {
namespace bench {

// src.o -> sink.i, both ports Infinite; sink fires whenever i holds a packet and takes all of
// them into a new epoch. `worker` (one input port, no edges, no conditions) hosts idle epochs.
NetSim make_pipeline();

// The nodes and edges of an n-node chain n0 -> n1 -> ...: every node has an input port "in", an
// output port "out" and an input salvo condition "fire" that takes one packet from "in" when it
// is not empty; the edges go from each node's "out" to the next node's "in".
std::vector<Node> chain_nodes(size_t n);
std::vector<Edge> chain_edges(size_t n);
// The graph of that chain.
Graph make_chain(size_t n);

// The edge of make_pipeline() and its locations.
PacketLocation pipeline_edge();
PacketLocation sink_input();

// Performs `action`, which must succeed; returns its outcome. Stops the program otherwise.
ActionOutcome must(NetSim& sim, const NetAction& action);
// A new packet at OutsideNet moved to `location` (none when it is OutsideNet).
Ulid packet_at(NetSim& sim, const PacketLocation& location);
// `count` Startable epochs of `worker` with empty salvos.
void add_idle_epochs(NetSim& sim, size_t count);

// Bytes currently held through the global operator new: usable sizes of the blocks allocated
// minus those freed, counted only while counting is on.
struct AllocationCounter {
  static void start();
  static void stop();
  static int64_t held();
};

// Runs the goal measurements and prints one line per goal: `goal: measured (target)`, with
// FAIL where a target is missed. Returns the number of missed targets.
int run_goals();

}  // namespace bench
}  // namespace vantle
