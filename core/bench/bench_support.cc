/*
 * Builds the networks the benchmarks run on, wraps actions so that a failing one prints its kind
 * and error and exits with status 2, and replaces the global allocation operators with counted_new
 * and counted_delete. Those add or subtract each block's usable size in g_held while g_counting is
 * on, and AllocationCounter only switches the flag and reads the total. A measurement calls
 * start(), reads held() as its baseline, does its work, reads held() again and then calls stop().
 */
#include "bench_support.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace vantle {
namespace bench {
namespace {

bool g_counting = false;
// Blocks allocated before start() and freed while counting still subtract, so held() can drop
// below its baseline.
int64_t g_held = 0;

void* counted_new(size_t size) {
  // A request of zero bytes still gets a real, distinct block, as operator new must return one.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size, not the requested one, is counted, and counted_delete subtracts the same
  // usable size, so each block's counts cancel when it is freed.
  if (g_counting) g_held += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  if (g_counting) g_held -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

[[noreturn]] void stop(const std::string& what) {
  std::fprintf(stderr, "benchmark setup failed: %s\n", what.c_str());
  // Status 2 keeps setup failures apart from the 1 that main returns for unrecognized flags.
  std::exit(2);
}

Edge pipeline_edge_value() {
  return Edge{PortRef{"src", PortType::Output, "o"}, PortRef{"sink", PortType::Input, "i"}};
}

}  // namespace

void AllocationCounter::start() { g_counting = true; }
void AllocationCounter::stop() { g_counting = false; }
int64_t AllocationCounter::held() { return g_held; }

NetSim make_pipeline() {
  Node src;
  src.name = "src";
  src.out_ports["o"] = Port{};
  Node sink;
  sink.name = "sink";
  sink.in_ports["i"] = Port{};
  SalvoCondition go;
  go.max_salvos = MaxSalvos::finite(1);
  // all() takes every packet waiting on i into the one salvo.
  go.ports.emplace("i", PacketCount::all());
  go.term = SalvoConditionTerm::make_port("i", PortState::non_empty());
  sink.in_salvo_conditions.insert_or_assign("go", std::move(go));
  Node worker;
  worker.name = "worker";
  worker.in_ports["i"] = Port{};
  std::vector<Node> nodes;
  nodes.push_back(std::move(src));
  nodes.push_back(std::move(sink));
  nodes.push_back(std::move(worker));
  auto graph = Graph::create(std::move(nodes), {pipeline_edge_value()});
  if (!graph.ok()) stop("pipeline graph");
  auto sim = NetSim::create(std::move(graph).value());
  if (!sim.ok()) stop(sim.error().message);
  return std::move(sim).value();
}

std::vector<Node> chain_nodes(size_t n) {
  std::vector<Node> nodes(n);
  for (size_t i = 0; i < n; ++i) {
    Node& node = nodes[i];
    // These names must match the ones chain_edges builds, e.g. "n0" to "n4" for n = 5.
    node.name = "n" + std::to_string(i);
    node.in_ports["in"] = Port{};
    node.out_ports["out"] = Port{};
    SalvoCondition fire;
    fire.max_salvos = MaxSalvos::finite(1);
    fire.ports.emplace("in", PacketCount::count(1));
    fire.term = SalvoConditionTerm::make_port("in", PortState::non_empty());
    node.in_salvo_conditions.insert_or_assign("fire", std::move(fire));
  }
  return nodes;
}

std::vector<Edge> chain_edges(size_t n) {
  std::vector<Edge> edges;
  // Starting at 1 gives n - 1 edges, and none when n is 0 or 1.
  for (size_t i = 1; i < n; ++i) {
    edges.push_back(Edge{PortRef{"n" + std::to_string(i - 1), PortType::Output, "out"},
                         PortRef{"n" + std::to_string(i), PortType::Input, "in"}});
  }
  return edges;
}

Graph make_chain(size_t n) {
  auto graph = Graph::create(chain_nodes(n), chain_edges(n));
  if (!graph.ok()) stop("chain graph");
  return std::move(graph).value();
}

PacketLocation pipeline_edge() { return PacketLocation::edge(pipeline_edge_value()); }
PacketLocation sink_input() { return PacketLocation::input_port("sink", "i"); }

ActionOutcome must(NetSim& sim, const NetAction& action) {
  auto result = sim.do_action(action);
  if (!result.ok()) {
    stop(std::string(net_action_kind_name(action.kind())) + ": " + result.error().message());
  }
  return std::move(result).value();
}

Ulid packet_at(NetSim& sim, const PacketLocation& location) {
  ActionOutcome created = must(sim, NetAction{NetAction::CreatePacket{}});
  Ulid id = created.response.get_if<NetActionResponseData::Packet>()->packet_id;
  // A created packet is already at OutsideNet, so it only needs a transport when another location
  // is asked for.
  if (location != PacketLocation::outside_net()) {
    must(sim, NetAction{NetAction::TransportPacketToLocation{id, location}});
  }
  return id;
}

void add_idle_epochs(NetSim& sim, size_t count) {
  // The one action is reused for every epoch, since each carries an empty salvo.
  const NetAction create{NetAction::CreateEpoch{"worker", Salvo{"idle", {}}}};
  for (size_t i = 0; i < count; ++i) must(sim, create);
}

}  // namespace bench
}  // namespace vantle

// Every allocation of the benchmark program goes through the counter.
void* operator new(size_t size) { return vantle::bench::counted_new(size); }
void* operator new[](size_t size) { return vantle::bench::counted_new(size); }
// The nothrow forms turn counted_new's bad_alloc into nullptr.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return vantle::bench::counted_new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return vantle::bench::counted_new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { vantle::bench::counted_delete(p); }
void operator delete[](void* p) noexcept { vantle::bench::counted_delete(p); }
// The sized forms ignore the size, because counted_delete reads the usable size from the block
// itself.
void operator delete(void* p, size_t) noexcept { vantle::bench::counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { vantle::bench::counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vantle::bench::counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  vantle::bench::counted_delete(p);
}
