// The static network: nodes by name, the set of edges, the edge leaving each output port, the
// edges entering each input port, and the set of dependency edges. Built once by Graph::create()
// (then optionally set_dependency_edges()) and read-only afterwards. A Graph is a value: copying
// it copies every node and edge.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "graph/types.h"

namespace vantle {

class ValidationError;

// The refusal of a node list in which two nodes share a name.
struct DuplicateNodeName {
  std::string name;  // The first name that repeats, in list order.
  // "Duplicate node name: '{name}'", the name unchanged.
  std::string message() const;
};

class Graph {
 public:
  using NodeMap = std::unordered_map<std::string, Node>;
  using EdgeSet = std::unordered_set<Edge>;

  // An empty graph.
  Graph() = default;

  // Builds the graph from `nodes` and `edges` (both consumed). Edges are indexed in list order:
  // edges_by_tail keeps, per source, the edge given last; edges_by_head keeps, per target, every
  // occurrence in list order; edges holds equal edges once. Nothing about the edges is checked
  // (see validate()). Returns DuplicateNodeName naming the first repeated node name.
  static Result<Graph, DuplicateNodeName> create(std::vector<Node> nodes, std::vector<Edge> edges);

  // Replaces the dependency-edge set with the set of `edges` (repeats collapse). Edges outside
  // edges() are accepted.
  void set_dependency_edges(const std::vector<Edge>& edges);

  // The edge stored for exactly this source PortRef (all three fields), or nullptr.
  const Edge* get_edge_by_tail(const PortRef& port) const;
  // The edges entering exactly this target PortRef, in the order given, one entry per
  // occurrence; an empty list when there are none. The reference stays valid while the graph
  // lives unchanged.
  const std::vector<Edge>& get_edges_by_head(const PortRef& port) const;
  // Whether an edge equal to `edge` is a dependency edge.
  bool is_dependency_edge(const Edge& edge) const;
  // The node named `name`, or nullptr.
  const Node* find_node(const std::string& name) const;

  // Every defect of the graph, in check order; empty when the graph is valid (validate.h).
  std::vector<ValidationError> validate() const;

  const NodeMap& nodes() const { return nodes_; }
  const EdgeSet& edges() const { return edges_; }
  const std::unordered_map<PortRef, Edge>& edges_by_tail() const { return edges_by_tail_; }
  const std::unordered_map<PortRef, std::vector<Edge>>& edges_by_head() const {
    return edges_by_head_;
  }
  const EdgeSet& dependency_edges() const { return dependency_edges_; }

 private:
  NodeMap nodes_;
  EdgeSet edges_;
  std::unordered_map<PortRef, Edge> edges_by_tail_;
  std::unordered_map<PortRef, std::vector<Edge>> edges_by_head_;
  EdgeSet dependency_edges_;
};

}  // namespace vantle
