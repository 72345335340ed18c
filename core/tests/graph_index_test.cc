/*
 * Tests for Graph::create and the lookups it builds: the edge list with repeats removed, an index
 * from a source port to one edge, and an index from a target port to every entering edge in the
 * order given. It also covers node and port numbers, the resolved ends of each edge, and the set
 * of dependency edges. Lookups are keyed on the exact PortRef, port type included, and they do not
 * check that the ends name real nodes or ports; the tests show this by building the same edges
 * with and without their nodes. A node's ports are held sorted by name and found with
 * Graph::port_index, which returns kNone for a name that is not there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/text.h"
#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

// The edges entering `port`, as a list.
std::vector<Edge> heads(const Graph& g, const PortRef& port) {
  // get_edges_by_head returns an EdgeList; copying it into a vector lets EXPECT_EQ compare and
  // print whole lists.
  Graph::EdgeList list = g.get_edges_by_head(port);
  return std::vector<Edge>(list.begin(), list.end());
}

TEST(GraphCreate, EmptyGraphHasEmptyLookups) {
  Graph g = make_graph({}, {});
  EXPECT_TRUE(g.nodes().empty());
  EXPECT_TRUE(g.edges().empty());
  EXPECT_EQ(g.get_edge_by_tail(out_ref("a.x")), nullptr);
  EXPECT_TRUE(g.get_edges_by_head(in_ref("a.x")).empty());
  EXPECT_FALSE(g.is_dependency_edge(edge("a.x", "b.y")));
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
  // The nodes keep the parameter's order, because which repeat gets reported depends on that
  // order.
  for (const char* name : GetParam().names) nodes.push_back(node(name));
  auto result = Graph::create(std::move(nodes), {});
  ASSERT_FALSE(result.ok());
  // create rejects the graph at the first name seen twice while scanning in list order; in
  // {"a","b","b","a"} that is "b" at position 2, before "a" repeats at position 3.
  EXPECT_EQ(result.error().name, GetParam().repeated);
  EXPECT_EQ(result.error().message(),
            std::string("Duplicate node name: '") + GetParam().repeated + "'");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphDuplicateNames,
    ::testing::Values(DuplicateCase{"RepeatOfTheFirstName", {"a", "b", "a"}, "a"},
                      // "b" repeats before "a" does.
                      DuplicateCase{"EarliestRepeatWins", {"a", "b", "b", "a"}, "b"},
                      DuplicateCase{"QuoteInTheName", {"it's", "it's"}, "it's"}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) {
      // The case's name becomes the test's name suffix, so each case must have a name that is
      // valid there.
      return std::string(info.param.name);
    });

TEST(GraphCreate, TailIndexKeepsTheEdgeGivenLast) {
  const Edge first = edge("a.x", "b.p");
  const Edge second = edge("a.x", "c.q");
  Graph g = make_graph({}, {first, second});
  EXPECT_EQ(g.edges().size(), 2u);
  ASSERT_NE(g.get_edge_by_tail(out_ref("a.x")), nullptr);
  // Both edges leave a.out.x, and the tail index holds one edge for each source port, so the later
  // edge replaces the earlier one.
  EXPECT_EQ(*g.get_edge_by_tail(out_ref("a.x")), second);
  // The head index is still filled for both targets, so the first edge stays reachable from
  // b.in.p.
  EXPECT_EQ(heads(g, in_ref("b.p")), std::vector<Edge>{first});
  EXPECT_EQ(heads(g, in_ref("c.q")), std::vector<Edge>{second});
  EXPECT_EQ(g.get_edge_by_tail(in_ref("a.x")), nullptr);  // Port type must match exactly.
}

TEST(GraphCreate, HeadIndexKeepsOrderAndEveryOccurrence) {
  const Edge e1 = edge("s1.o", "r.i");
  const Edge e2 = edge("s2.o", "r.i");
  const Edge e3 = edge("s3.o", "r.i");
  const Edge other = edge("s1.o2", "t.i");
  Graph g = make_graph({}, {e1, other, e2, e1, other, e3});
  // The head lists keep every occurrence in the order given, repeats included, while edges() holds
  // each distinct edge once: e1, other, e2, e3.
  EXPECT_EQ(heads(g, in_ref("r.i")), (std::vector<Edge>{e1, e2, e1, e3}));
  EXPECT_EQ(heads(g, in_ref("t.i")), (std::vector<Edge>{other, other}));
  EXPECT_EQ(g.edges().size(), 4u);       // Equal edges are held once.
  EXPECT_EQ(g.tail_edges().size(), 4u);  // s1.out.o, s1.out.o2, s2.out.o, s3.out.o
  EXPECT_TRUE(g.get_edges_by_head(out_ref("r.i")).empty());
}

TEST(GraphCreate, IndexesEdgesExactlyAsGiven) {
  // Edges between missing nodes or in the wrong direction are indexed like any other.
  const Edge backwards{in_ref("ghost.x"), out_ref("phantom.y")};
  Graph g = make_graph({node("a")}, {backwards});
  // The tail index takes the in-typed source as it is, so it finds the edge only under the Input
  // type, and the head index only under the Output type.
  ASSERT_NE(g.get_edge_by_tail(in_ref("ghost.x")), nullptr);
  EXPECT_EQ(heads(g, out_ref("phantom.y")), std::vector<Edge>{backwards});
  EXPECT_EQ(g.get_edge_by_tail(out_ref("ghost.x")), nullptr);
  EXPECT_TRUE(g.get_edges_by_head(in_ref("phantom.y")).empty());
}

// The edge indexes answer the same whether an edge's ends name ports of the graph or not: every
// lookup below is made on the edges with their nodes and on the same edges without any node.
TEST(GraphCreate, IndexesAnswerAlikeForEndsInAndOutsideTheGraph) {
  const std::vector<Edge> given = {
      edge("a.o", "b.i"),
      edge("a.o", "c.i"),                    // a second edge from a.o: the tail keeps this one
      edge("c.o", "b.i"),                    // fan-in
      edge("a.o", "b.i"),                    // a repeat
      Edge{in_ref("b.i"), in_ref("c.i")},    // a source of the wrong type naming an input port
      Edge{out_ref("c.o"), out_ref("a.o")},  // a target of the wrong type naming an output port
      edge("a.nope", "b.i"),                 // no such port
      edge("ghost.o", "ghost.i"),            // no such node
      edge("b.o", "c.i"),
  };
  const Graph with_nodes = make_graph(
      {node("a").out("o"), node("b").in("i").out("o"), node("c").in("i").out("o")}, given);
  const Graph without = make_graph({}, given);
  std::vector<PortRef> refs;
  for (const Edge& e : given) {
    for (const PortRef& end : {e.source, e.target}) {
      refs.push_back(end);
      // Each end is looked up both with its own port type and with the other one, so the two
      // graphs are compared on lookups that must miss as well.
      PortRef flipped = end;
      flipped.port_type = end.port_type == PortType::Input ? PortType::Output : PortType::Input;
      refs.push_back(flipped);
    }
  }
  refs.push_back(out_ref("a.absent"));
  for (const Graph* g : {&with_nodes, &without}) {
    EXPECT_EQ(g->edges().size(), 8u);
    EXPECT_EQ(g->tail_edges().size(), 6u);  // a.o, c.o, b.in.i, a.nope, ghost.o, b.o
    for (size_t i = 0; i < g->edges().size(); ++i) {
      // given[3] repeats given[0] and is dropped, so from position 3 on, edges() is given shifted
      // back by one.
      EXPECT_EQ(g->edges()[i], i < 3 ? given[i] : given[i + 1]);  // first occurrences, in order
      // edge_number inverts edges(): it returns an edge's position in that list.
      EXPECT_EQ(g->edge_number(g->edges()[i]), i);
    }
    // This edge has an output-typed source at b.i and was never given; given[4] has the same names
    // but an input-typed source.
    EXPECT_EQ(g->edge_number(edge("b.i", "c.i")), kNone);  // only with an input source
    EXPECT_EQ(*g->get_edge_by_tail(out_ref("a.o")), given[0]);
    EXPECT_EQ(heads(*g, in_ref("b.i")),
              (std::vector<Edge>{given[0], given[2], given[0], given[6]}));
    // The in-typed source b.in.i has its own tail entry, given[4], apart from any entry for
    // b.out.i.
    EXPECT_EQ(*g->get_edge_by_tail(in_ref("b.i")), given[4]);
    EXPECT_EQ(heads(*g, out_ref("a.o")), std::vector<Edge>{given[5]});
  }
  for (const PortRef& ref : refs) {
    const Edge* tail = with_nodes.get_edge_by_tail(ref);
    const Edge* other = without.get_edge_by_tail(ref);
    // The two graphs must agree on whether a lookup finds anything and on what it finds.
    ASSERT_EQ(tail == nullptr, other == nullptr) << debug(ref);
    if (tail != nullptr) {
      EXPECT_EQ(*tail, *other) << debug(ref);
    }
    EXPECT_EQ(heads(with_nodes, ref), heads(without, ref)) << debug(ref);
  }
}

// Ports are found by name however many a node has: a few by a scan, more by a binary search
// over the names sorted in byte order.
class GraphPortLookup : public ::testing::TestWithParam<int> {};

TEST_P(GraphPortLookup, FindsEveryPortAndNoOther) {
  Node n = node("n");
  std::vector<std::string> names;
  // i counts down from GetParam() - 1 to 0, so the ports are added in reverse and only create can
  // have sorted them.
  for (int i = GetParam(); i-- > 0;) {  // declared in reverse
    names.push_back("p" + std::to_string(i));
    n.in_ports.emplace(names.back(), Port{PortSlotSpec::finite(static_cast<uint64_t>(i))});
    n.out_ports.emplace("o" + std::to_string(i), Port{});
  }
  Graph g = make_graph({n}, {});
  Span<Graph::PortEntry> ports = g.in_ports(0);
  ASSERT_EQ(ports.size(), names.size());
  EXPECT_EQ(g.out_ports(0).size(), names.size());
  // The order is by bytes, so with 40 ports "p10" comes before "p2".
  for (size_t i = 1; i < ports.size(); ++i) EXPECT_LT(ports[i - 1].name, ports[i].name);
  for (const std::string& name : names) {
    uint32_t i = Graph::port_index(ports, name);
    ASSERT_NE(i, kNone) << name;
    EXPECT_EQ(ports[i].name, name);
    // Each input port's capacity is the number in its name, for example 12 for p12, so an entry's
    // data must have stayed with its name through the sort.
    EXPECT_EQ(ports[i].capacity.capacity, std::stoul(name.substr(1)));
    // The output ports are named o0, o1, ..., so no input port's name is found among them.
    EXPECT_EQ(Graph::port_index(g.out_ports(0), name), kNone);
  }
  // Absent names: an empty name, a bare prefix, a case difference, a trailing space, a name past
  // all the others, and an output port's name.
  for (const char* absent : {"", "p", "P0", "p0 ", "q", "o0"}) {
    EXPECT_EQ(Graph::port_index(ports, absent), kNone) << absent;
  }
}

// The counts run from a single port to many, so both the scan and the binary search are exercised.
INSTANTIATE_TEST_SUITE_P(PortCounts, GraphPortLookup, ::testing::Values(1, 3, 8, 9, 40));

TEST(GraphPorts, AnOutputPortKnowsTheEdgeStoredForItsSource) {
  const Edge first = edge("a.x", "b.p");
  const Edge last = edge("a.x", "c.q");
  Graph g = make_graph({node("a").in("x").out("x").out("z"), node("b").in("p"), node("c").in("q")},
                       {first, last, Edge{in_ref("a.x"), in_ref("b.p")}});
  const uint32_t a = g.node_number("a");
  Span<Graph::PortEntry> outs = g.out_ports(a);
  ASSERT_EQ(outs.size(), 2u);
  // The output entry for x holds the number of the edge the tail index kept, the last one given; z
  // has no edge and holds kNone.
  EXPECT_EQ(outs[Graph::port_index(outs, "x")].edge, g.edge_number(last));
  EXPECT_EQ(outs[Graph::port_index(outs, "z")].edge, kNone);
  // An edge from the input port a.in.x leaves no output port.
  EXPECT_EQ(g.in_ports(a)[0].edge, kNone);
}

TEST(GraphEdgeEnds, NameNodesAndPortsByNameWhateverThePortType) {
  const Edge good = edge("a.x", "b.y");
  const Edge no_port = edge("a.nope", "b.zz");
  const Edge backwards{in_ref("a.x"), out_ref("b.y")};
  const Edge no_node = edge("ghost.x", "b.y");
  Graph g =
      make_graph({node("a").out("x"), node("b").in("y")}, {good, no_port, backwards, no_node});
  const uint32_t a = g.node_number("a");
  const uint32_t b = g.node_number("b");
  struct Case {
    Edge edge;
    uint32_t source_node, target_node, source_port, target_port;
  };
  const uint32_t none = kNone;
  // Ends are matched by node name and port name. The backwards edge's source a.in.x still finds
  // a's only port x at 0, a.nope and b.zz find no port, and ghost finds no node and so no port.
  for (const Case& c : {Case{good, a, b, 0, 0}, Case{no_port, a, b, none, none},
                        Case{backwards, a, b, 0, 0}, Case{no_node, none, b, none, 0}}) {
    const Graph::EdgeEnds& ends = g.edge_ends(g.edge_number(c.edge));
    EXPECT_EQ(ends.source_node, c.source_node);
    EXPECT_EQ(ends.target_node, c.target_node);
    EXPECT_EQ(ends.source_port, c.source_port);
    EXPECT_EQ(ends.target_port, c.target_port);
  }
}

TEST(GraphDependencyEdges, AreASetOfTheGivenEdges) {
  const Edge e = edge("a.x", "b.y");
  const Edge f = edge("c.x", "b.y");
  Graph g = make_graph({}, {e});
  EXPECT_TRUE(g.dependency_edges().empty());
  // set_dependency_edges accepts edges that are not in edges() and keeps each only once, so {f, f}
  // gives a set of one.
  g.set_dependency_edges({f, f});
  EXPECT_EQ(g.dependency_edges().size(), 1u);
  EXPECT_TRUE(g.is_dependency_edge(f));
  EXPECT_FALSE(g.is_dependency_edge(e));  // Only in edges().
  // An empty list replaces the set instead of adding to it.
  g.set_dependency_edges({});
  EXPECT_TRUE(g.dependency_edges().empty());
}

TEST(GraphCopy, IsIndependent) {
  Graph g = make_graph({node("a").out("x"), node("b").in("y")}, {edge("a.x", "b.y")});
  Graph copy = g;
  // Changing the copy's dependency set leaves the original's set empty, and the copy keeps its own
  // edge and node lookups.
  copy.set_dependency_edges({edge("a.x", "b.y")});
  EXPECT_TRUE(g.dependency_edges().empty());
  EXPECT_EQ(copy.get_edges_by_head(in_ref("b.y")).size(), 1u);
  ASSERT_NE(copy.find_node("b"), nullptr);
  EXPECT_EQ(copy.find_node("b")->in_ports.count("y"), 1u);
}

}  // namespace
}  // namespace vantle
