#include "graph/graph.h"

#include <gtest/gtest.h>

#include <vector>

#include "graph_fixture.h"

namespace vantle {
namespace {

using testing_graph::edge;
using testing_graph::in;
using testing_graph::node;
using testing_graph::out;

TEST(GraphCreate, EmptyGraphHasEmptyLookups) {
  Graph g = testing_graph::graph({}, {});
  EXPECT_TRUE(g.nodes().empty());
  EXPECT_TRUE(g.edges().empty());
  EXPECT_EQ(g.get_edge_by_tail(out("a", "x")), nullptr);
  EXPECT_TRUE(g.get_edges_by_head(in("a", "x")).empty());
  EXPECT_FALSE(g.is_dependency_edge(edge("a", "x", "b", "y")));
  EXPECT_EQ(g.find_node("a"), nullptr);
}

struct DuplicateCase {
  const char* name;
  std::vector<const char*> names;
  const char* repeated;
};

class GraphDuplicateNames : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(GraphDuplicateNames, NameTheFirstRepeatInListOrder) {
  std::vector<Node> nodes;
  for (const char* name : GetParam().names) nodes.push_back(node(name));
  auto result = Graph::create(std::move(nodes), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().name, GetParam().repeated);
  EXPECT_EQ(result.error().message(),
            std::string("Duplicate node name: '") + GetParam().repeated + "'");
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphDuplicateNames,
                         ::testing::Values(
                             DuplicateCase{"RepeatOfTheFirstName", {"a", "b", "a"}, "a"},
                             // "b" repeats before "a" does.
                             DuplicateCase{"EarliestRepeatWins", {"a", "b", "b", "a"}, "b"},
                             DuplicateCase{"QuoteInTheName", {"it's", "it's"}, "it's"}),
                         [](const ::testing::TestParamInfo<DuplicateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(GraphCreate, TailIndexKeepsTheEdgeGivenLast) {
  const Edge first = edge("a", "x", "b", "p");
  const Edge second = edge("a", "x", "c", "q");
  Graph g = testing_graph::graph({}, {first, second});
  EXPECT_EQ(g.edges().size(), 2u);
  ASSERT_NE(g.get_edge_by_tail(out("a", "x")), nullptr);
  EXPECT_EQ(*g.get_edge_by_tail(out("a", "x")), second);
  EXPECT_EQ(g.get_edges_by_head(in("b", "p")), std::vector<Edge>{first});
  EXPECT_EQ(g.get_edges_by_head(in("c", "q")), std::vector<Edge>{second});
  EXPECT_EQ(g.get_edge_by_tail(in("a", "x")), nullptr);  // Port type must match exactly.
}

TEST(GraphCreate, HeadIndexKeepsOrderAndEveryOccurrence) {
  const Edge e1 = edge("s1", "o", "r", "i");
  const Edge e2 = edge("s2", "o", "r", "i");
  const Edge e3 = edge("s3", "o", "r", "i");
  const Edge other = edge("s1", "o2", "t", "i");
  Graph g = testing_graph::graph({}, {e1, other, e2, e1, other, e3});
  EXPECT_EQ(g.get_edges_by_head(in("r", "i")), (std::vector<Edge>{e1, e2, e1, e3}));
  EXPECT_EQ(g.get_edges_by_head(in("t", "i")), (std::vector<Edge>{other, other}));
  EXPECT_EQ(g.edges().size(), 4u);         // Equal edges are held once.
  EXPECT_EQ(g.edges_by_tail().size(), 4u);  // s1.out.o, s1.out.o2, s2.out.o, s3.out.o
  EXPECT_TRUE(g.get_edges_by_head(out("r", "i")).empty());
}

TEST(GraphCreate, IndexesEdgesExactlyAsGiven) {
  // Edges between missing nodes or in the wrong direction are indexed like any other.
  const Edge backwards{in("ghost", "x"), out("phantom", "y")};
  Graph g = testing_graph::graph({node("a")}, {backwards});
  ASSERT_NE(g.get_edge_by_tail(in("ghost", "x")), nullptr);
  EXPECT_EQ(g.get_edges_by_head(out("phantom", "y")), std::vector<Edge>{backwards});
  EXPECT_EQ(g.get_edge_by_tail(out("ghost", "x")), nullptr);
  EXPECT_TRUE(g.get_edges_by_head(in("phantom", "y")).empty());
}

TEST(GraphDependencyEdges, AreASetOfTheGivenEdges) {
  const Edge e = edge("a", "x", "b", "y");
  const Edge f = edge("c", "x", "b", "y");
  Graph g = testing_graph::graph({}, {e});
  EXPECT_TRUE(g.dependency_edges().empty());
  g.set_dependency_edges({f, f});
  EXPECT_EQ(g.dependency_edges().size(), 1u);
  EXPECT_TRUE(g.is_dependency_edge(f));
  EXPECT_FALSE(g.is_dependency_edge(e));  // Only in edges().
  g.set_dependency_edges({});
  EXPECT_TRUE(g.dependency_edges().empty());
}

TEST(GraphCopy, IsIndependent) {
  Graph g = testing_graph::graph({node("a", {}, {"x"}), node("b", {"y"})},
                                 {edge("a", "x", "b", "y")});
  Graph copy = g;
  copy.set_dependency_edges({edge("a", "x", "b", "y")});
  EXPECT_TRUE(g.dependency_edges().empty());
  EXPECT_EQ(copy.get_edges_by_head(in("b", "y")).size(), 1u);
  ASSERT_NE(copy.find_node("b"), nullptr);
  EXPECT_EQ(copy.find_node("b")->in_ports.count("y"), 1u);
}

}  // namespace
}  // namespace vantle
