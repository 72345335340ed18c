// Ordinary benchmarks of construction: a graph built from a chain's nodes and edges, the
// validation of that graph, and a simulator built on it, for chains of range(0) nodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "graph/validate.h"

namespace vantle {
namespace bench {
namespace {

// The nodes are made before the timed part, shared as the Python objects share them.
void BM_GraphCreate(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<Graph::NodePtr> nodes;
  for (Node& node : chain_nodes(n)) nodes.push_back(std::make_shared<const Node>(std::move(node)));
  const std::vector<Edge> edges = chain_edges(n);
  for (auto _ : state) {
    auto graph = Graph::create(nodes, edges);
    benchmark::DoNotOptimize(graph);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphCreate)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_GraphValidate(benchmark::State& state) {
  const Graph graph = make_chain(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<ValidationError> errors = graph.validate();
    benchmark::DoNotOptimize(errors);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphValidate)->Arg(100)->Arg(10000);

void BM_NetSimCreate(benchmark::State& state) {
  const auto graph = std::make_shared<const Graph>(make_chain(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto sim = NetSim::create(graph);
    benchmark::DoNotOptimize(sim);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NetSimCreate)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace bench
}  // namespace vantle
