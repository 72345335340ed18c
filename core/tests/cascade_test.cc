#include "graph/cascade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fault.h"
#include "graph_fixture.h"

namespace vantle {
namespace {

using testing_graph::edge;
using testing_graph::in;
using testing_graph::node;

using Names = std::vector<std::string>;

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
  Graph g = testing_graph::graph({node("s", {}, {"o"}), node("m", {"i"}, {"o"}), node("r", {"i"})},
                                 {edge("s", "o", "m", "i"), edge("m", "o", "r", "i")});
  EXPECT_EQ(sources_of(g, {in("r", "i")}), Names{"s"});
}

TEST(RequestCascade, SourcesFollowEdgeOrder) {
  Graph g = testing_graph::graph({node("b", {}, {"o"}), node("a", {}, {"o"}), node("r", {"i"})},
                                 {edge("a", "o", "r", "i"), edge("b", "o", "r", "i")});
  EXPECT_EQ(sources_of(g, {in("r", "i")}), (Names{"a", "b"}));
}

TEST(RequestCascade, BreadthFirstAcrossStartPorts) {
  // r.i1 <- m <- deep; r.i2 <- near. Breadth first: near (level 1) before deep (level 2).
  Graph g = testing_graph::graph(
      {node("deep", {}, {"o"}), node("m", {"i"}, {"o"}), node("near", {}, {"o"}),
       node("r", {"i1", "i2"})},
      {edge("deep", "o", "m", "i"), edge("m", "o", "r", "i1"), edge("near", "o", "r", "i2")});
  EXPECT_EQ(sources_of(g, {in("r", "i1"), in("r", "i2")}), (Names{"near", "deep"}));
}

TEST(RequestCascade, AnUnconnectedPortOfAReachedNodeFails) {
  Graph g = testing_graph::graph(
      {node("s", {}, {"o"}), node("m", {"p1", "p2"}, {"o"}), node("r", {"i"})},
      {edge("s", "o", "m", "p1"), edge("m", "o", "r", "i")});
  auto result = resolve_request_cascade(g, {in("r", "i")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().node_name, "m");
  EXPECT_EQ(result.error().port_name, "p2");
}

TEST(RequestCascade, AnUnconnectedStartPortFailsAtOnce) {
  Graph g = testing_graph::graph({node("r", {"i"}), node("s", {}, {"o"})},
                                 {edge("s", "o", "r", "other")});
  auto result = resolve_request_cascade(g, {in("r", "i"), in("r", "other")});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().node_name, "r");
  EXPECT_EQ(result.error().port_name, "i");
}

TEST(RequestCascade, ACycleEndsWithoutSources) {
  Graph g = testing_graph::graph(
      {node("m1", {"i"}, {"o", "o2"}), node("m2", {"i"}, {"o"}), node("r", {"i"})},
      {edge("m1", "o", "m2", "i"), edge("m2", "o", "m1", "i"), edge("m1", "o2", "r", "i")});
  auto result = resolve_request_cascade(g, {in("r", "i")});
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
}

TEST(RequestCascade, ANodeOnTwoPathsIsListedOnce) {
  // s feeds a and b, which both feed r; r itself is not marked visited.
  Graph g = testing_graph::graph(
      {node("s", {}, {"o1", "o2"}), node("a", {"i"}, {"o"}), node("b", {"i"}, {"o"}),
       node("r", {"i"})},
      {edge("s", "o1", "a", "i"), edge("s", "o2", "b", "i"), edge("a", "o", "r", "i"),
       edge("b", "o", "r", "i")});
  EXPECT_EQ(sources_of(g, {in("r", "i"), in("r", "i")}), Names{"s"});
}

TEST(RequestCascade, NodesWithoutConnectedInputsAreSources) {
  // u has input ports, none connected; it is a source and its ports are not queued.
  Graph g = testing_graph::graph({node("u", {"a", "b"}, {"o"}), node("r", {"i"})},
                                 {edge("u", "o", "r", "i")});
  EXPECT_EQ(sources_of(g, {in("r", "i")}), Names{"u"});
  EXPECT_EQ(sources_of(g, {}), Names{});
}

TEST(RequestCascade, AnEdgeFromAMissingNodeIsAFault) {
  Graph g = testing_graph::graph({node("r", {"i"})}, {edge("ghost", "o", "r", "i")});
  try {
    (void)resolve_request_cascade(g, {in("r", "i")});
    FAIL() << "expected a fault";
  } catch (const InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "Edge references non-existent node");
  }
}

}  // namespace
}  // namespace vantle
