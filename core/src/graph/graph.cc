#include "graph/graph.h"

#include <utility>

#include "graph/validate.h"

namespace vantle {

std::string DuplicateNodeName::message() const { return "Duplicate node name: '" + name + "'"; }

Result<Graph, DuplicateNodeName> Graph::create(std::vector<Node> nodes, std::vector<Edge> edges) {
  Graph graph;
  graph.nodes_.reserve(nodes.size());
  for (Node& node : nodes) {
    if (graph.nodes_.count(node.name) != 0) return Err(DuplicateNodeName{node.name});
    std::string name = node.name;
    graph.nodes_.emplace(std::move(name), std::move(node));
  }
  for (Edge& edge : edges) {
    graph.edges_by_tail_.insert_or_assign(edge.source, edge);
    graph.edges_by_head_[edge.target].push_back(edge);
    graph.edges_.insert(std::move(edge));
  }
  return graph;
}

void Graph::set_dependency_edges(const std::vector<Edge>& edges) {
  EdgeSet set;
  set.reserve(edges.size());
  for (const Edge& edge : edges) set.insert(edge);
  dependency_edges_ = std::move(set);
}

const Edge* Graph::get_edge_by_tail(const PortRef& port) const {
  auto it = edges_by_tail_.find(port);
  return it == edges_by_tail_.end() ? nullptr : &it->second;
}

const std::vector<Edge>& Graph::get_edges_by_head(const PortRef& port) const {
  static const std::vector<Edge> kNone;
  auto it = edges_by_head_.find(port);
  return it == edges_by_head_.end() ? kNone : it->second;
}

bool Graph::is_dependency_edge(const Edge& edge) const {
  return dependency_edges_.count(edge) != 0;
}

const Node* Graph::find_node(const std::string& name) const {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<ValidationError> Graph::validate() const { return validate_graph(*this); }

}  // namespace vantle
