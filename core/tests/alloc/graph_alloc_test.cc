// Allocation failures while a graph is built: every allocation of Graph::create() fails in turn,
// once and from then on. The build then raises std::bad_alloc and leaves nothing behind: no
// allocation outlives it and the nodes it was given are shared by nobody else.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "alloc/failing_allocator.h"
#include "graph/graph.h"
#include "support/graph_fixture.h"

namespace vantle {
namespace testing_alloc {
namespace {

using namespace fixture;

TEST(GraphCreate, EachFailedAllocationLeavesNothingBehind) {
  std::vector<Graph::NodePtr> nodes;
  for (Node node :
       {Node(node("a").out("o").out("p")), Node(node("b").in("i").out("o").fire_on("i")),
        Node(node("c").in("i").in("j"))}) {
    nodes.push_back(std::make_shared<const Node>(std::move(node)));
  }
  // Edges between ports of the graph, repeats, fan-in, and ends that name no port (so that the
  // index of such references grows too).
  const std::vector<Edge> edges = {edge("a.o", "b.i"),     edge("b.o", "c.i"),
                                   edge("a.p", "c.i"),     edge("a.o", "b.i"),
                                   edge("ghost.o", "c.j"), Edge{in_ref("b.i"), out_ref("a.o")},
                                   edge("a.nope", "x.y")};
  auto build = [&] { return Graph::create(nodes, edges); };
  uint64_t allocations;
  {
    Armed armed(std::nullopt, FailureMode::kOnce);
    auto graph = build();
    allocations = allocations_since_arm();
    ASSERT_TRUE(graph.ok());
  }
  ASSERT_GT(allocations, 10u);
  for (uint64_t n = 0; n < allocations; ++n) {
    for (FailureMode mode : {FailureMode::kOnce, FailureMode::kFromThenOn}) {
      const uint64_t live = live_allocations();
      bool threw = false;
      {
        Armed armed(n, mode);
        try {
          auto graph = build();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      EXPECT_TRUE(threw) << "allocation " << n << " failed without an exception";
      EXPECT_EQ(live_allocations(), live) << "allocation " << n;
      for (const Graph::NodePtr& node : nodes) EXPECT_EQ(node.use_count(), 1);
    }
  }
  auto graph = build();
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ(graph.value().edges().size(), 6u);
  EXPECT_EQ(graph.value().get_edges_by_head(in_ref("c.i")).size(), 2u);
  EXPECT_EQ(*graph.value().get_edge_by_tail(in_ref("b.i")), (Edge{in_ref("b.i"), out_ref("a.o")}));
}

}  // namespace
}  // namespace testing_alloc
}  // namespace vantle
