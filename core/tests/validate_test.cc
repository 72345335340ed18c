/*
 * Tests Graph::validate. It first checks the message template and kind of every error variant,
 * then checks each rule in turn: missing nodes and ports on edges, edge directions, fan-out from
 * output ports, salvo condition ports and limits, dependency edges, and request configs. The
 * messages and kinds helpers run validate again on each call. condition and requester build the
 * salvo conditions and requesting nodes that the tests attach. The last test checks that errors
 * appear grouped by check in a fixed order, whatever order the nodes sit in their maps.
 */
#include "graph/validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/graph_fixture.h"

namespace vantle {
namespace {

using namespace fixture;

// One error built directly, with its expected kind, its kind name, and its full to_string text.
struct MessageCase {
  const char* name;
  ValidationError error;
  ValidationErrorKind kind;
  const char* kind_name;
  const char* message;
};

class ValidationMessages : public ::testing::TestWithParam<MessageCase> {};

// The enum value of each kind must equal the index of its alternative in the error's variant.
// Reordering one without the other breaks this test.
TEST_P(ValidationMessages, FillTheTemplate) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(c.error.kind(), c.kind);
  EXPECT_EQ(static_cast<size_t>(c.kind), c.error.value().index());
  EXPECT_STREQ(c.error.kind_name(), c.kind_name);
  EXPECT_EQ(c.error.to_string(), c.message);
}

// Ports and edges use the display form. Node and condition names sit in single quotes without
// escaping, as "it's" shows. The boolean in the two salvo-port variants chooses the word "input"
// or "output".
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ValidationMessages,
    ::testing::Values(
        MessageCase{"MultipleEdgesFromOutputPort",
                    ValidationError::MultipleEdgesFromOutputPort{out_ref("a.x"), 2},
                    ValidationErrorKind::MultipleEdgesFromOutputPort, "MultipleEdgesFromOutputPort",
                    "output port a.out.x has 2 outgoing edges (only 1 allowed)"},
        MessageCase{
            "EdgeReferencesNonexistentNode",
            ValidationError::EdgeReferencesNonexistentNode{out_ref("a.x"), in_ref("b.y"), "a"},
            ValidationErrorKind::EdgeReferencesNonexistentNode, "EdgeReferencesNonexistentNode",
            "edge a.out.x -> b.in.y references non-existent node 'a'"},
        MessageCase{"EdgeReferencesNonexistentPort",
                    ValidationError::EdgeReferencesNonexistentPort{out_ref("a.p"), in_ref("b.q"),
                                                                   in_ref("b.q")},
                    ValidationErrorKind::EdgeReferencesNonexistentPort,
                    "EdgeReferencesNonexistentPort",
                    "edge a.out.p -> b.in.q references non-existent port b.in.q"},
        MessageCase{"EdgeSourceNotOutputPort",
                    ValidationError::EdgeSourceNotOutputPort{in_ref("a.x"), out_ref("b.y")},
                    ValidationErrorKind::EdgeSourceNotOutputPort, "EdgeSourceNotOutputPort",
                    "edge source a.in.x must be an output port"},
        MessageCase{"EdgeTargetNotInputPort",
                    ValidationError::EdgeTargetNotInputPort{in_ref("a.x"), out_ref("b.y")},
                    ValidationErrorKind::EdgeTargetNotInputPort, "EdgeTargetNotInputPort",
                    "edge target b.out.y must be an input port"},
        MessageCase{"InputSalvoConditionReferencesNonexistentPort",
                    ValidationError::SalvoConditionReferencesNonexistentPort{"n", "c", true, "p"},
                    ValidationErrorKind::SalvoConditionReferencesNonexistentPort,
                    "SalvoConditionReferencesNonexistentPort",
                    "input salvo condition 'c' on node 'n' references non-existent port 'p'"},
        MessageCase{"OutputSalvoConditionReferencesNonexistentPort",
                    ValidationError::SalvoConditionReferencesNonexistentPort{"n", "c", false, "p"},
                    ValidationErrorKind::SalvoConditionReferencesNonexistentPort,
                    "SalvoConditionReferencesNonexistentPort",
                    "output salvo condition 'c' on node 'n' references non-existent port 'p'"},
        MessageCase{
            "SalvoConditionTermReferencesNonexistentPort",
            ValidationError::SalvoConditionTermReferencesNonexistentPort{"n", "c", true, "p"},
            ValidationErrorKind::SalvoConditionTermReferencesNonexistentPort,
            "SalvoConditionTermReferencesNonexistentPort",
            "input salvo condition 'c' on node 'n' has term referencing non-existent "
            "port 'p'"},
        MessageCase{
            "InputSalvoConditionWithInfiniteMaxSalvos",
            ValidationError::InputSalvoConditionInvalidMaxSalvos{"n", "c", MaxSalvos::infinite()},
            ValidationErrorKind::InputSalvoConditionInvalidMaxSalvos,
            "InputSalvoConditionInvalidMaxSalvos",
            "input salvo condition 'c' on node 'n' has max_salvos=Infinite, but must be "
            "Finite(1). Input salvos must have exactly one packet to trigger an epoch."},
        MessageCase{
            "InputSalvoConditionWithMaxSalvosTwo",
            ValidationError::InputSalvoConditionInvalidMaxSalvos{"n", "c", MaxSalvos::finite(2)},
            ValidationErrorKind::InputSalvoConditionInvalidMaxSalvos,
            "InputSalvoConditionInvalidMaxSalvos",
            "input salvo condition 'c' on node 'n' has max_salvos=Finite(2), but must be "
            "Finite(1). Input salvos must have exactly one packet to trigger an epoch."},
        MessageCase{"DependencyEdgeNotInGraph",
                    ValidationError::DependencyEdgeNotInGraph{edge("a.x", "b.y")},
                    ValidationErrorKind::DependencyEdgeNotInGraph, "DependencyEdgeNotInGraph",
                    "dependency edge a.out.x -> b.in.y is not in the graph's edge set"},
        MessageCase{"DependencyRequestConfigWithoutDependencyEdges",
                    ValidationError::DependencyRequestConfigWithoutDependencyEdges{"it's"},
                    ValidationErrorKind::DependencyRequestConfigWithoutDependencyEdges,
                    "DependencyRequestConfigWithoutDependencyEdges",
                    "node 'it's' has dependency_request_config but no dependency edges on its "
                    "input ports"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Runs validate and keeps each error's message text, in the order reported.
std::vector<std::string> messages(const Graph& g) {
  std::vector<std::string> out;
  for (const ValidationError& e : g.validate()) out.push_back(e.to_string());
  return out;
}

// Runs validate and keeps each error's kind, so tests can compare order without matching message
// text.
std::vector<ValidationErrorKind> kinds(const Graph& g) {
  std::vector<ValidationErrorKind> out;
  for (const ValidationError& e : g.validate()) out.push_back(e.kind());
  return out;
}

// Every listed port is added with PacketCount::all(). The term is moved in; an empty {} term
// builds the default term.
SalvoCondition condition(MaxSalvos max, const std::vector<const char*>& ports,
                         SalvoConditionTerm term) {
  SalvoCondition c;
  c.max_salvos = max;
  for (const char* p : ports) c.ports.emplace(p, PacketCount::all());
  c.term = std::move(term);
  return c;
}

// An empty graph, nodes with no ports, and one edge from an output port to an input port all
// validate with no errors.
TEST(ValidateGraph, EmptyAndBareGraphsAreValid) {
  EXPECT_TRUE(make_graph({}, {}).validate().empty());
  EXPECT_TRUE(make_graph({node("a"), node("b")}, {}).validate().empty());
  EXPECT_TRUE(
      make_graph({node("a").out("x"), node("b").in("y")}, {edge("a.x", "b.y")}).validate().empty());
}

// When both nodes are missing, only one error appears, and it names the source node. In the second
// graph, the source node exists but its port is missing and the wrong type. Even so, only the
// missing target node is reported, so a missing node hides the other checks on that edge.
TEST(ValidateEdges, MissingNodeYieldsOneErrorNamingTheSourceFirst) {
  Graph both_missing = make_graph({}, {edge("a.x", "b.y")});
  auto errors = both_missing.validate();
  ASSERT_EQ(errors.size(), 1u);
  const auto* e = errors[0].get_if<ValidationError::EdgeReferencesNonexistentNode>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->missing_node, "a");
  EXPECT_EQ(e->edge_source, out_ref("a.x"));
  EXPECT_EQ(e->edge_target, in_ref("b.y"));

  Graph target_missing = make_graph({node("a")}, {Edge{in_ref("a.x"), out_ref("b.y")}});
  EXPECT_EQ(messages(target_missing),
            std::vector<std::string>{"edge a.in.x -> b.out.y references non-existent node 'b'"});
}

// Both direction errors come from one edge. Each carries both ends, and the source error comes
// first.
TEST(ValidateEdges, WrongDirectionsYieldSourceThenTargetWithBothEnds) {
  Graph g =
      make_graph({node("a").in("x"), node("b").out("y")}, {Edge{in_ref("a.x"), out_ref("b.y")}});
  auto errors = g.validate();
  ASSERT_EQ(errors.size(), 2u);
  const auto* source = errors[0].get_if<ValidationError::EdgeSourceNotOutputPort>();
  const auto* target = errors[1].get_if<ValidationError::EdgeTargetNotInputPort>();
  ASSERT_TRUE(source && target);
  EXPECT_EQ(source->edge_target, out_ref("b.y"));
  EXPECT_EQ(target->edge_source, in_ref("a.x"));
}

TEST(ValidateEdges, MissingPortsOnBothSides) {
  // The ports exist only on the other side of each node.
  Graph g = make_graph({node("a").in("p"), node("b").out("q")}, {edge("a.p", "b.q")});
  auto errors = g.validate();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].get_if<ValidationError::EdgeReferencesNonexistentPort>()->missing_port,
            out_ref("a.p"));
  EXPECT_EQ(errors[1].to_string(), "edge a.out.p -> b.in.q references non-existent port b.in.q");
}

// A source of the wrong type does not stop the target check: b has no input y, so that is reported
// after the source error.
TEST(ValidateEdges, WrongSourceTypeStillChecksTheTargetPort) {
  Graph g = make_graph({node("a").in("x"), node("b")}, {Edge{in_ref("a.x"), in_ref("b.y")}});
  EXPECT_EQ(kinds(g),
            (std::vector<ValidationErrorKind>{ValidationErrorKind::EdgeSourceNotOutputPort,
                                              ValidationErrorKind::EdgeReferencesNonexistentPort}));
}

// Fan-out counts distinct edges. Two copies of the same edge count once and give no error.
TEST(ValidateFanOut, CountsDistinctEdgesPerSource) {
  Graph fan = make_graph({node("a").out("x"), node("b").in("y"), node("c").in("y")},
                         {edge("a.x", "b.y"), edge("a.x", "c.y")});
  EXPECT_EQ(messages(fan),
            std::vector<std::string>{"output port a.out.x has 2 outgoing edges (only 1 allowed)"});

  Graph repeated =
      make_graph({node("a").out("x"), node("b").in("y")}, {edge("a.x", "b.y"), edge("a.x", "b.y")});
  EXPECT_TRUE(repeated.validate().empty());
}

// Fan-out is counted over all edges, including those that already failed, and its error comes
// after all per-edge errors.
TEST(ValidateFanOut, CountsEdgesAlreadyReportedAndFollowsEdgeErrors) {
  // Both edges name a missing target; the fan-out is still reported, after them.
  Graph g = make_graph({node("a").out("x")}, {edge("a.x", "b.y"), edge("a.x", "c.y")});
  EXPECT_EQ(kinds(g),
            (std::vector<ValidationErrorKind>{ValidationErrorKind::EdgeReferencesNonexistentNode,
                                              ValidationErrorKind::EdgeReferencesNonexistentNode,
                                              ValidationErrorKind::MultipleEdgesFromOutputPort}));
}

// Only Finite(1) passes for input conditions: zero, two and Infinite are each rejected.
TEST(ValidateSalvoConditions, MaxSalvosOfInputConditions) {
  Node n = node("n").in("i").out("o");
  n.in_salvo_conditions.insert_or_assign("inf", condition(MaxSalvos::infinite(), {}, {}));
  n.in_salvo_conditions.insert_or_assign("two", condition(MaxSalvos::finite(2), {}, {}));
  n.in_salvo_conditions.insert_or_assign("one", condition(MaxSalvos::finite(1), {}, {}));
  n.in_salvo_conditions.insert_or_assign("zero", condition(MaxSalvos::finite(0), {}, {}));
  // Output conditions have no limit check.
  n.out_salvo_conditions.insert_or_assign("out", condition(MaxSalvos::infinite(), {}, {}));
  auto errors = make_graph({n}, {}).validate();
  ASSERT_EQ(errors.size(), 3u);  // In declaration order.
  EXPECT_EQ(
      errors[0].get_if<ValidationError::InputSalvoConditionInvalidMaxSalvos>()->condition_name,
      "inf");
  EXPECT_EQ(
      errors[1].get_if<ValidationError::InputSalvoConditionInvalidMaxSalvos>()->condition_name,
      "two");
  EXPECT_EQ(
      errors[2].get_if<ValidationError::InputSalvoConditionInvalidMaxSalvos>()->condition_name,
      "zero");
}

// p is not an input of n. The ports map reports it once, and the three uses of p in the term give
// one term error after it. i exists, so its use in the term adds nothing.
TEST(ValidateSalvoConditions, PortsMapThenTermEachNameReportedOnce) {
  Node n = node("n").in("i");
  n.in_salvo_conditions.insert_or_assign(
      "c", condition(MaxSalvos::finite(1), {"p"},
                     and_term({port_is("p", PortState::empty()), port_is("p", PortState::full()),
                               not_term(port_is("p", PortState::non_empty())),
                               port_is("i", PortState::empty())})));
  EXPECT_EQ(messages(make_graph({n}, {})),
            (std::vector<std::string>{
                "input salvo condition 'c' on node 'n' references non-existent port 'p'",
                "input salvo condition 'c' on node 'n' has term referencing non-existent port "
                "'p'"}));
}

// Output conditions are checked against output ports. i exists only as an input, so it is reported
// with is_input_condition false, while o passes.
TEST(ValidateSalvoConditions, OutputConditionsCheckOutputPorts) {
  Node n = node("n").in("i").out("o");
  n.out_salvo_conditions.insert_or_assign(
      "send", condition(MaxSalvos::infinite(), {"i", "o"}, port_is("o", PortState::empty())));
  auto errors = make_graph({n}, {}).validate();
  ASSERT_EQ(errors.size(), 1u);
  const auto* e = errors[0].get_if<ValidationError::SalvoConditionReferencesNonexistentPort>();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->is_input_condition);
  EXPECT_EQ(e->missing_port, "i");
  EXPECT_EQ(errors[0].to_string().rfind("output salvo condition 'send'", 0), 0u);
}

// Adds each named input port and attaches a dependency request config triggered on startup.
Node requester(const char* name, std::initializer_list<const char*> in_ports) {
  NodeBuilder n = node(name);
  for (const char* port : in_ports) n.in(port);
  return n.requests({DependencyRequestTrigger::OnStartup}, "work");
}

// Every dependency edge must also appear in the graph's edge list. The one that does not is
// reported once.
TEST(ValidateDependencies, EdgesOutsideTheGraphAreReported) {
  const Edge inside = edge("a.x", "b.y");
  const Edge outside = edge("a.x", "b.z");
  Graph g = make_graph({node("a").out("x"), node("b").in("y")}, {inside}, {inside, outside});
  auto errors = g.validate();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].get_if<ValidationError::DependencyEdgeNotInGraph>()->edge, outside);
}

// The edge appears in both lists, so the dependency check passes. Only the missing target port is
// reported.
TEST(ValidateDependencies, ADependencyEdgeToAMissingPortIsOnlyAnEdgeError) {
  const Edge e = edge("a.x", "b.missing");
  Graph g = make_graph({node("a").out("x"), node("b").in("y")}, {e}, {e});
  EXPECT_EQ(kinds(g),
            std::vector<ValidationErrorKind>{ValidationErrorKind::EdgeReferencesNonexistentPort});
}

// lonely has no dependency edges at all. The names are sorted because this test does not assert
// the order across nodes.
TEST(ValidateDependencies, RequestConfigsNeedAnInputDependencyEdge) {
  // r has one: its port name is not checked. q's only dependency edge enters an Output port.
  const Edge to_r = edge("a.x", "r.no_such_port");
  const Edge to_q{out_ref("a.x"), out_ref("q.y")};
  Graph g = make_graph(
      {node("a").out("x"), requester("r", {}), requester("q", {"y"}), requester("lonely", {"y"})},
      {}, {to_r, to_q});
  std::vector<std::string> without;
  for (const ValidationError& e : g.validate()) {
    if (const auto* c =
            e.get_if<ValidationError::DependencyRequestConfigWithoutDependencyEdges>()) {
      without.push_back(c->node_name);
    }
  }
  std::sort(without.begin(), without.end());
  EXPECT_EQ(without, (std::vector<std::string>{"lonely", "q"}));
}

TEST(ValidateGraph, ChecksRunInOrderWhateverTheMapOrder) {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "n" + std::to_string(i);
    Node n = requester(name.c_str(), {"i"});
    n.out_ports.emplace("o", Port{});
    n.in_salvo_conditions.insert_or_assign("c", condition(MaxSalvos::infinite(), {"gone"}, {}));
    nodes.push_back(std::move(n));
    edges.push_back(edge(name + ".o", "ghost.i"));  // check 1
    edges.push_back(edge(name + ".o", "n0.i"));     // check 2 with the one above
  }
  Graph g = make_graph(std::move(nodes), edges, {edge("x.o", "y.i")});
  const std::vector<ValidationErrorKind> found = kinds(g);
  // Maps each kind to the check that produces it. A sequence that never goes down means each
  // check's errors all come before the next check's errors.
  auto check_of = [](ValidationErrorKind k) {
    switch (k) {
      case ValidationErrorKind::EdgeReferencesNonexistentNode:
      case ValidationErrorKind::EdgeReferencesNonexistentPort:
      case ValidationErrorKind::EdgeSourceNotOutputPort:
      case ValidationErrorKind::EdgeTargetNotInputPort:
        return 1;
      case ValidationErrorKind::MultipleEdgesFromOutputPort:
        return 2;
      case ValidationErrorKind::SalvoConditionReferencesNonexistentPort:
      case ValidationErrorKind::SalvoConditionTermReferencesNonexistentPort:
      case ValidationErrorKind::InputSalvoConditionInvalidMaxSalvos:
        return 3;
      case ValidationErrorKind::DependencyEdgeNotInGraph:
        return 4;
      case ValidationErrorKind::DependencyRequestConfigWithoutDependencyEdges:
        return 5;
    }
    return 0;
  };
  // Check 1: 20 missing-node errors. Check 2: 20 fan-out errors. Check 3: 40 errors, a limit error
  // and a port error per node. Check 4: 1 error for the foreign dependency edge. Check 5: 20
  // errors for configs with no dependency edges.
  ASSERT_EQ(found.size(), 20u + 20u + 40u + 1u + 20u);
  for (size_t i = 1; i < found.size(); ++i) {
    EXPECT_LE(check_of(found[i - 1]), check_of(found[i])) << "at " << i;
  }
  // Within one node, the limit error precedes the port error.
  for (size_t i = 40; i < 80; i += 2) {
    EXPECT_EQ(found[i], ValidationErrorKind::InputSalvoConditionInvalidMaxSalvos);
    EXPECT_EQ(found[i + 1], ValidationErrorKind::SalvoConditionReferencesNonexistentPort);
  }
}

}  // namespace
}  // namespace vantle
