// Test support for graphs: nodes, port references, edges, terms and graphs from compact
// descriptions, shared by the graph and the simulator tests.
//
//   make_graph({node("a").out("o"), node("b").in("x").fire_on("x")}, {edge("a.o", "b.x")});
//
// Port references are written "node.port" (split at the first dot); edges "a.o" -> "b.x" (an
// output port to an input port).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/types.h"

namespace vantle {
namespace fixture {

// Builds one node: ports (capacity none = Infinite), conditions, request configuration.
class NodeBuilder {
 public:
  explicit NodeBuilder(std::string name);

  NodeBuilder& in(const std::string& port, std::optional<uint64_t> capacity = std::nullopt);
  NodeBuilder& out(const std::string& port, std::optional<uint64_t> capacity = std::nullopt);
  // An input salvo condition (max salvos Finite(1)) taking `ports` when `term` holds.
  NodeBuilder& in_condition(const std::string& name, SalvoConditionTerm term,
                            const std::vector<std::pair<std::string, PacketCount>>& ports);
  // The common input condition "go": fires when `port` is NonEmpty and takes all its packets.
  NodeBuilder& fire_on(const std::string& port);
  NodeBuilder& out_condition(const std::string& name, SalvoConditionTerm term,
                             const std::vector<std::pair<std::string, PacketCount>>& ports,
                             MaxSalvos max_salvos = MaxSalvos::infinite());
  NodeBuilder& requests(std::vector<DependencyRequestTrigger> triggers, const std::string& label);

  operator Node() const { return node_; }  // NOLINT(google-explicit-constructor)

 private:
  Node node_;
};

inline NodeBuilder node(std::string name) { return NodeBuilder(std::move(name)); }

// "n.p" split at its first dot into the node name and the port name.
std::pair<std::string, std::string> split(const std::string& dotted);
// "n.p" as an input or output port reference.
PortRef in_ref(const std::string& dotted);
PortRef out_ref(const std::string& dotted);
// The edge from output port `from` ("a.o") to input port `to` ("b.x").
Edge edge(const std::string& from, const std::string& to);

SalvoConditionTerm port_is(const std::string& port, PortState state);
SalvoConditionTerm not_term(SalvoConditionTerm term);
SalvoConditionTerm and_term(std::vector<SalvoConditionTerm> terms);
SalvoConditionTerm or_term(std::vector<SalvoConditionTerm> terms);

// The graph of `nodes` (their names must be unique) and `edges`, with the dependency edges.
Graph make_graph(std::vector<Node> nodes, std::vector<Edge> edges,
                 const std::vector<Edge>& dependency_edges = {});

}  // namespace fixture
}  // namespace vantle
