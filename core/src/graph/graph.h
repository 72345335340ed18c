// The static network: nodes by name, the set of edges, the edge leaving each output port, the
// edges entering each input port, and the set of dependency edges. Built once by Graph::create()
// (then optionally set_dependency_edges()) and read-only afterwards.
//
// Layout. Nodes are numbered in list order and held through shared pointers to immutable
// values, so that a graph shares them with the values it was built from and with its copies.
// The distinct edges are numbered in the order of their first occurrence. Every index (node by
// name, edge by value, edge by source, edges by target) is a NumberIndex over those arrays, so no
// name or edge is stored twice; the edges entering one target are a run of edge numbers. The
// node numbers of each edge's two ends are found once, when the graph is built.
//
// A Graph is a value: a copy has its own edges and indexes, and shares the nodes, which never
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "graph/number_index.h"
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
  static constexpr uint32_t kNone = NumberIndex::kNone;
  using NodePtr = std::shared_ptr<const Node>;

  // A read-only sequence of edges chosen by number (the edges entering one port). It stays valid
  // while the graph lives unchanged.
  class EdgeList {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Edge;
      using difference_type = std::ptrdiff_t;
      using pointer = const Edge*;
      using reference = const Edge&;

      iterator() = default;
      reference operator*() const { return edges_[*at_]; }
      pointer operator->() const { return &edges_[*at_]; }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++at_;
        return before;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
      friend bool operator!=(const iterator& a, const iterator& b) { return a.at_ != b.at_; }

     private:
      friend class EdgeList;
      iterator(const Edge* edges, const uint32_t* at) : edges_(edges), at_(at) {}
      const Edge* edges_ = nullptr;
      const uint32_t* at_ = nullptr;
    };
    using const_iterator = iterator;

    EdgeList() = default;
    bool empty() const { return first_ == last_; }
    size_t size() const { return static_cast<size_t>(last_ - first_); }
    const Edge& operator[](size_t i) const { return edges_[first_[i]]; }
    iterator begin() const { return iterator(edges_, first_); }
    iterator end() const { return iterator(edges_, last_); }

   private:
    friend class Graph;
    EdgeList(const Edge* edges, const uint32_t* first, const uint32_t* last)
        : edges_(edges), first_(first), last_(last) {}
    const Edge* edges_ = nullptr;
    const uint32_t* first_ = nullptr;
    const uint32_t* last_ = nullptr;
  };

  // The nodes in list order, read as `const Node&`.
  class NodeList {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Node;
      using difference_type = std::ptrdiff_t;
      using pointer = const Node*;
      using reference = const Node&;

      iterator() = default;
      reference operator*() const { return **at_; }
      pointer operator->() const { return at_->get(); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++at_;
        return before;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
      friend bool operator!=(const iterator& a, const iterator& b) { return a.at_ != b.at_; }

     private:
      friend class NodeList;
      explicit iterator(const NodePtr* at) : at_(at) {}
      const NodePtr* at_ = nullptr;
    };
    using const_iterator = iterator;

    bool empty() const { return nodes_->empty(); }
    size_t size() const { return nodes_->size(); }
    iterator begin() const { return iterator(nodes_->data()); }
    iterator end() const { return iterator(nodes_->data() + nodes_->size()); }

   private:
    friend class Graph;
    explicit NodeList(const std::vector<NodePtr>* nodes) : nodes_(nodes) {}
    const std::vector<NodePtr>* nodes_;
  };

  // An empty graph.
  Graph() = default;

  // Builds the graph from `nodes` and `edges` (both consumed). Edges are indexed in list order:
  // the tail index keeps, per source, the edge given last; the head index keeps, per target,
  // every occurrence in list order; edges() holds equal edges once. Nothing about the edges is
  // checked (see validate()). Returns DuplicateNodeName naming the first repeated node name.
  static Result<Graph, DuplicateNodeName> create(std::vector<Node> nodes, std::vector<Edge> edges);
  // The same with nodes that the graph shares. Requires: no pointer is null.
  static Result<Graph, DuplicateNodeName> create(std::vector<NodePtr> nodes,
                                                 std::vector<Edge> edges);

  // Replaces the dependency-edge set with the set of `edges` (repeats collapse). Edges outside
  // edges() are accepted.
  void set_dependency_edges(const std::vector<Edge>& edges);

  // The edge stored for exactly this source PortRef (all three fields), or nullptr.
  const Edge* get_edge_by_tail(const PortRef& port) const;
  // The edges entering exactly this target PortRef, in the order given, one entry per
  // occurrence; an empty list when there are none.
  EdgeList get_edges_by_head(const PortRef& port) const;
  // Whether an edge equal to `edge` is a dependency edge.
  bool is_dependency_edge(const Edge& edge) const;
  // The node named `name`, or nullptr.
  const Node* find_node(std::string_view name) const;

  // Every defect of the graph, in check order; empty when the graph is valid (validate.h).
  std::vector<ValidationError> validate() const;

  // --- nodes, by number (their position in the list given)
  NodeList nodes() const { return NodeList(&nodes_); }
  size_t node_count() const { return nodes_.size(); }
  const Node& node(uint32_t n) const { return *nodes_[n]; }
  const NodePtr& shared_node(uint32_t n) const { return nodes_[n]; }
  // The number of the node named `name`, or kNone.
  uint32_t node_number(std::string_view name) const;

  // --- edges, by number
  // The distinct edges (their iteration order is not part of the contract).
  const std::vector<Edge>& edges() const { return edges_; }
  // The number of the edge equal to `edge`, or kNone.
  uint32_t edge_number(const Edge& edge) const;
  // The numbers of the nodes named by the source and the target of edge `e`; kNone for a name
  // that no node has.
  uint32_t source_node(uint32_t e) const { return ends_[e].first; }
  uint32_t target_node(uint32_t e) const { return ends_[e].second; }
  // The number of the edge stored for each distinct source (the one given last), one entry per
  // source, in no particular order.
  const std::vector<uint32_t>& tail_edges() const { return tail_edges_; }

  // The dependency edges, each once (their iteration order is not part of the contract).
  const std::vector<Edge>& dependency_edges() const { return dependency_edges_; }

 private:
  std::vector<NodePtr> nodes_;
  NumberIndex node_index_;  // name -> node number
  std::vector<Edge> edges_;
  std::vector<std::pair<uint32_t, uint32_t>> ends_;  // by edge: source and target node numbers
  NumberIndex edge_index_;                           // edge -> edge number
  std::vector<uint32_t> tail_edges_;                 // by source: its edge's number
  NumberIndex tail_index_;                           // source -> position in tail_edges_
  std::vector<uint32_t> head_edges_;   // edge numbers, grouped by target, in the order given
  std::vector<uint32_t> head_starts_;  // by target: where its group begins; one more at the end
  NumberIndex head_index_;             // target -> its group number
  std::vector<Edge> dependency_edges_;
  NumberIndex dependency_index_;  // edge -> position in dependency_edges_
};

}  // namespace vantle
