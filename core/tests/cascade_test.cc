/*
 * Tests for resolve_request_cascade, which walks upstream from the given input ports over the
 * edges that enter them and returns, breadth first, the names of the source nodes it reaches. A
 * reached node with no connected input port counts as a source. Any other reached node has its
 * input ports walked in turn, and an input port with no edge entering it ends the walk with an
 * error that names that node and port. A node reached twice is listed once, a cycle with no source
 * yields an empty list, and an edge from a node missing from the graph throws InternalFault.
 */
#include "graph/cascade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fault.h"
#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

using Names = std::vector<std::string>;

// Turns a failed walk into a test failure naming the node and port, then returns an empty list, so
// each caller only has to compare names.
Names sources_of(const Graph& g, const std::vector<PortRef>& start) {
  auto result = resolve_request_cascade(g, start);
  if (!result.ok()) {
    ADD_FAILURE() << "walk failed at " << result.error().node_name << "."
                  << result.error().port_name;
    return {};
  }
  return std::move(result).value();
}

TEST(RequestCascade, ChainEndsAtTheSource) {
  Graph g = make_graph({node("s").out("o"), node("m").in("i").out("o"), node("r").in("i")},
                       {edge("s.o", "m.i"), edge("m.o", "r.i")});
  EXPECT_EQ(sources_of(g, {in_ref("r.i")}), Names{"s"});
}

TEST(RequestCascade, SourcesFollowEdgeOrder) {
  Graph g = make_graph({node("b").out("o"), node("a").out("o"), node("r").in("i")},
                       {edge("a.o", "r.i"), edge("b.o", "r.i")});
  // b is declared before a, but a's edge is given first, so a is listed first: the order follows
  // the edges entering r.i, not the order of the nodes.
  EXPECT_EQ(sources_of(g, {in_ref("r.i")}), (Names{"a", "b"}));
}

TEST(RequestCascade, BreadthFirstAcrossStartPorts) {
  // r.i1 <- m <- deep; r.i2 <- near. Breadth first: near (level 1) before deep (level 2).
  Graph g = make_graph({node("deep").out("o"), node("m").in("i").out("o"), node("near").out("o"),
                        node("r").in("i1").in("i2")},
                       {edge("deep.o", "m.i"), edge("m.o", "r.i1"), edge("near.o", "r.i2")});
  EXPECT_EQ(sources_of(g, {in_ref("r.i1"), in_ref("r.i2")}), (Names{"near", "deep"}));
}

TEST(RequestCascade, AnUnconnectedPortOfAReachedNodeFails) {
  Graph g =
      make_graph({node("s").out("o"), node("m").in("p1").in("p2").out("o"), node("r").in("i")},
                 {edge("s.o", "m.p1"), edge("m.o", "r.i")});
  auto result = resolve_request_cascade(g, {in_ref("r.i")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().node_name, "m");
  EXPECT_EQ(result.error().port_name, "p2");
}

TEST(RequestCascade, AnUnconnectedStartPortFailsAtOnce) {
  Graph g = make_graph({node("r").in("i"), node("s").out("o")}, {edge("s.o", "r.other")});
  // r.other is connected, but r.i, the first start port, has no edge entering it, so the walk
  // fails on r.i.
  auto result = resolve_request_cascade(g, {in_ref("r.i"), in_ref("r.other")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().node_name, "r");
  EXPECT_EQ(result.error().port_name, "i");
}

TEST(RequestCascade, ACycleEndsWithoutSources) {
  Graph g = make_graph(
      {node("m1").in("i").out("o").out("o2"), node("m2").in("i").out("o"), node("r").in("i")},
      {edge("m1.o", "m2.i"), edge("m2.o", "m1.i"), edge("m1.o2", "r.i")});
  // m1 and m2 only feed each other, so both have connected inputs and neither is a source; the
  // walk still ends and reports success.
  auto result = resolve_request_cascade(g, {in_ref("r.i")});
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
}

TEST(RequestCascade, ANodeOnTwoPathsIsListedOnce) {
  // s feeds a and b, which both feed r; r itself is not marked visited.
  Graph g = make_graph(
      {node("s").out("o1").out("o2"), node("a").in("i").out("o"), node("b").in("i").out("o"),
       node("r").in("i")},
      {edge("s.o1", "a.i"), edge("s.o2", "b.i"), edge("a.o", "r.i"), edge("b.o", "r.i")});
  EXPECT_EQ(sources_of(g, {in_ref("r.i"), in_ref("r.i")}), Names{"s"});
}

TEST(RequestCascade, NodesWithoutConnectedInputsAreSources) {
  // u has input ports, none connected; it is a source and its ports are not queued.
  Graph g =
      make_graph({node("u").in("a").in("b").out("o"), node("r").in("i")}, {edge("u.o", "r.i")});
  EXPECT_EQ(sources_of(g, {in_ref("r.i")}), Names{"u"});
  // No start ports give an empty list, not an error.
  EXPECT_EQ(sources_of(g, {}), Names{});
}

TEST(RequestCascade, AnEdgeFromAMissingNodeIsAFault) {
  Graph g = make_graph({node("r").in("i")}, {edge("ghost.o", "r.i")});
  try {
    (void)resolve_request_cascade(g, {in_ref("r.i")});
    FAIL() << "expected a fault";
  } catch (const InternalFault& fault) {
    // The message is compared as exact text, so rewording it breaks this test.
    EXPECT_STREQ(fault.what(), "Edge references non-existent node");
  }
}

}  // namespace
}  // namespace vantle
