// Compact builders for the graph tests: ports, edges and nodes from short descriptions.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/types.h"

namespace vantle {
namespace testing_graph {

inline PortRef in(std::string node, std::string port) {
  return PortRef{std::move(node), PortType::Input, std::move(port)};
}
inline PortRef out(std::string node, std::string port) {
  return PortRef{std::move(node), PortType::Output, std::move(port)};
}
// The edge node_a.out.port_a -> node_b.in.port_b.
inline Edge edge(std::string node_a, std::string port_a, std::string node_b, std::string port_b) {
  return Edge{out(std::move(node_a), std::move(port_a)), in(std::move(node_b), std::move(port_b))};
}

// A node with unlimited input and output ports of the given names and no conditions.
inline Node node(std::string name, std::initializer_list<const char*> in_ports = {},
                 std::initializer_list<const char*> out_ports = {}) {
  Node n;
  n.name = std::move(name);
  for (const char* p : in_ports) n.in_ports.emplace(p, Port{});
  for (const char* p : out_ports) n.out_ports.emplace(p, Port{});
  return n;
}

// Builds a graph that must have unique node names, with optional dependency edges.
inline Graph graph(std::vector<Node> nodes, std::vector<Edge> edges,
                   const std::vector<Edge>& dependency_edges = {}) {
  Result<Graph, DuplicateNodeName> built = Graph::create(std::move(nodes), std::move(edges));
  if (!built.ok()) std::abort();
  Graph g = std::move(built).value();
  if (!dependency_edges.empty()) g.set_dependency_edges(dependency_edges);
  return g;
}

inline SalvoConditionTerm port_term(std::string name, PortState state) {
  return SalvoConditionTerm::make_port(std::move(name), state);
}
inline SalvoConditionTerm not_term(SalvoConditionTerm t) {
  return SalvoConditionTerm::make_not(std::move(t)).value();
}
inline SalvoConditionTerm and_term(std::vector<SalvoConditionTerm> terms) {
  return SalvoConditionTerm::make_and(std::move(terms)).value();
}
inline SalvoConditionTerm or_term(std::vector<SalvoConditionTerm> terms) {
  return SalvoConditionTerm::make_or(std::move(terms)).value();
}

}  // namespace testing_graph
}  // namespace vantle
