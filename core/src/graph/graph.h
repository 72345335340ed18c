// The static network: nodes by name, the set of edges, the edge leaving each output port, the
// edges entering each input port, and the set of dependency edges. Built once by Graph::create()
// (then optionally set_dependency_edges()) and read-only afterwards.
//
// Layout. Nodes are numbered in list order and held through shared pointers to immutable
// values, so that a graph shares them with the values it was built from and with its copies.
// The node index is a NameIndex sized from the node count. The distinct edges are numbered in the
// order of their first occurrence. Every port reference that an edge names has a key: the
// position in ports() of the port it names (of its port type) when the graph has that port, and
// otherwise a number after those, one per distinct reference, found through a small index of its
// own. The edge indexes are one flat table by key (the edge stored by source, the newest of the
// distinct edges leaving the key, which chain the others through their records, and where the
// run of edge numbers entering the key begins) and one record per distinct edge (its ends, its
// keys, its link in that chain). So a valid graph's edges are indexed without hashing a port
// name.
//
// Names are resolved once, when the graph is built, into flat tables that validation and the
// simulator read without touching the nodes: every node's ports (input ports, then output ports,
// each sorted by name, with their names, capacities and the edge leaving each output port), the
// takes of every salvo condition (the ports of its map that its node has, by port index), per
// node its name, its label, the triggers of its configuration and whether all of its conditions
// are sound, and per edge the numbers of its end nodes and end ports. The names of nodes, ports,
// conditions and labels are interned as shared Names, which the simulators on the graph hand out
// in their locations and events without copying a text.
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

#include "base/none.h"
#include "base/result.h"
#include "base/shared.h"
#include "base/span.h"
#include "graph/name_index.h"
#include "graph/number_index.h"
#include "graph/types.h"

namespace vantle {

class NamePool;
class ValidationError;

// A forward iterator over an array of handles (edge numbers, node pointers), each read as a
// `const T&` by `Read` (a small function object holding what the reading needs).
template <typename T, typename Handle, typename Read>
class ReadIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  ReadIterator() = default;
  ReadIterator(const Handle* at, Read read) : at_(at), read_(read) {}
  reference operator*() const { return read_(*at_); }
  pointer operator->() const { return &read_(*at_); }
  ReadIterator& operator++() {
    ++at_;
    return *this;
  }
  ReadIterator operator++(int) {
    ReadIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const ReadIterator& a, const ReadIterator& b) { return a.at_ == b.at_; }
  friend bool operator!=(const ReadIterator& a, const ReadIterator& b) { return a.at_ != b.at_; }

 private:
  const Handle* at_ = nullptr;
  Read read_{};
};

// The refusal of a node list in which two nodes share a name.
struct DuplicateNodeName {
  std::string name;  // The first name that repeats, in list order.
  // "Duplicate node name: '{name}'", the name unchanged.
  std::string message() const;
};

class Graph {
 public:
  using NodePtr = std::shared_ptr<const Node>;

  // A port of a node.
  struct PortEntry {
    std::string name;  // compared by the lookups, kept in the entry
    Name shared_name;  // the same text, interned, for handing out
    PortSlotSpec capacity;
    uint32_t edge = kNone;  // output ports: the number of the edge stored for it by source
  };
  // What a salvo condition takes from one port of its side: the port's index among those ports
  // of its node, and the count.
  struct Take {
    uint32_t port = 0;
    PacketCount count;
  };
  // A node's runs in the flat tables, and facts about it.
  struct NodeEntry {
    uint32_t first_port = 0;  // its input ports, then its output ports
    uint32_t in_port_count = 0;
    uint32_t out_port_count = 0;
    uint32_t first_condition = 0;  // its input conditions, then its output ones
    uint32_t in_condition_count = 0;
    Name label;                // of its dependency-request configuration; empty without one
    bool has_config = false;   // it has a dependency-request configuration
    bool on_startup = false;   // whose triggers list OnStartup
    bool on_no_salvo = false;  // whose triggers list OnNoSalvoTriggered
    // Every input condition fires once (Finite(1)) and every condition's map and term name only
    // ports of its side.
    bool conditions_sound = true;
  };
  // The ends of an edge: node numbers, and port indexes among the output ports of the source
  // node and the input ports of the target node (by name, whatever the PortType); kNone for what
  // does not exist.
  struct EdgeEnds {
    uint32_t source_node = kNone;
    uint32_t target_node = kNone;
    uint32_t source_port = kNone;
    uint32_t target_port = kNone;
  };

  // A read-only sequence of edges chosen by number (the edges entering one port). It stays valid
  // while the graph lives unchanged.
  class EdgeList {
   public:
    // Reads an edge number as its edge.
    struct ReadEdge {
      const Edge* edges = nullptr;
      const Edge& operator()(uint32_t number) const { return edges[number]; }
    };
    using iterator = ReadIterator<Edge, uint32_t, ReadEdge>;
    using const_iterator = iterator;

    EdgeList() = default;
    bool empty() const { return first_ == last_; }
    size_t size() const { return static_cast<size_t>(last_ - first_); }
    const Edge& operator[](size_t i) const { return edges_[first_[i]]; }
    iterator begin() const { return iterator(first_, ReadEdge{edges_}); }
    iterator end() const { return iterator(last_, ReadEdge{edges_}); }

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
    struct ReadNode {
      const Node& operator()(const NodePtr& node) const { return *node; }
    };
    using iterator = ReadIterator<Node, NodePtr, ReadNode>;
    using const_iterator = iterator;

    bool empty() const { return nodes_->empty(); }
    size_t size() const { return nodes_->size(); }
    iterator begin() const { return iterator(nodes_->data(), ReadNode{}); }
    iterator end() const { return iterator(nodes_->data() + nodes_->size(), ReadNode{}); }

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
  // The name of node `n`, interned.
  const Name& node_name(uint32_t n) const { return shared_names_[n]; }
  // The number of the node named `name`, or kNone.
  uint32_t node_number(std::string_view name) const;
  const NodeEntry& node_entry(uint32_t n) const { return node_entries_[n]; }
  // The ports of all nodes, node by node: NodeEntry::first_port counts in this range.
  Span<PortEntry> ports() const { return Span<PortEntry>(ports_.data(), ports_.size()); }
  // The node's ports of one side, sorted by name.
  Span<PortEntry> in_ports(uint32_t n) const {
    const NodeEntry& e = node_entries_[n];
    return Span<PortEntry>(ports_.data() + e.first_port, e.in_port_count);
  }
  Span<PortEntry> out_ports(uint32_t n) const {
    const NodeEntry& e = node_entries_[n];
    return Span<PortEntry>(ports_.data() + e.first_port + e.in_port_count, e.out_port_count);
  }
  // The index in `ports` of the port named `name`, or kNone.
  static uint32_t port_index(Span<PortEntry> ports, std::string_view name);
  // The takes of input condition `c` and of output condition `c` (declaration order) of node
  // `n`, in port order (by name).
  Span<Take> in_takes(uint32_t n, uint32_t c) const {
    return takes_of(node_entries_[n].first_condition + c);
  }
  Span<Take> out_takes(uint32_t n, uint32_t c) const {
    const NodeEntry& e = node_entries_[n];
    return takes_of(e.first_condition + e.in_condition_count + c);
  }
  // The names of input condition `c` and output condition `c` of node `n`, interned.
  const Name& in_condition_name(uint32_t n, uint32_t c) const {
    return conditions_[node_entries_[n].first_condition + c].name;
  }
  const Name& out_condition_name(uint32_t n, uint32_t c) const {
    const NodeEntry& e = node_entries_[n];
    return conditions_[e.first_condition + e.in_condition_count + c].name;
  }

  // --- edges, by number
  // The distinct edges (their iteration order is not part of the contract).
  const std::vector<Edge>& edges() const { return edges_; }
  // The number of the edge equal to `edge`, or kNone.
  uint32_t edge_number(const Edge& edge) const;
  const EdgeEnds& edge_ends(uint32_t e) const { return edge_records_[e].ends; }
  // The number of the edge stored for each distinct source (the one given last), one entry per
  // source, in no particular order.
  const std::vector<uint32_t>& tail_edges() const { return tail_edges_; }

  // The dependency edges, each once (their iteration order is not part of the contract).
  const std::vector<Edge>& dependency_edges() const { return dependency_edges_; }

  // A number that no other graph object of the process has had (a copy gets a new one), so that
  // what is learnt about one graph's numbering can be remembered under it. Never 0.
  uint64_t serial() const noexcept { return serial_.value(); }

 private:
  // The keys of an edge's two ends.
  struct EdgeKeys {
    uint32_t source = kNone;
    uint32_t target = kNone;
  };
  // What the graph keeps per distinct edge.
  struct EdgeRecord {
    EdgeEnds ends;
    EdgeKeys keys;
    uint32_t next_from = kNone;  // the distinct edge made before it from the same source key
  };
  // What the graph keeps per key.
  struct KeyEntry {
    uint32_t first_from = kNone;  // the distinct edge last made from it, or kNone
    uint32_t tail = kNone;        // the edge stored for it by source, or kNone
    uint32_t head_start = 0;      // where the run of the edges entering it begins in head_edges_
  };

  // The passes of create(), in their order. add_nodes() indexes nodes_ by name and appends each
  // node's entry, ports and takes to the flat tables; returns the first repeated node name, or
  // nullptr. add_edges() keeps the distinct edges of `edges` (consumed) in edges_ and indexes
  // them by their ends' keys, each key's head_start counting the edges entering it; returns each
  // given edge's number, in list order. lay_out_runs() lays out the head runs of those numbers
  // and the tail index.
  const std::string* add_nodes();
  std::vector<uint32_t> add_edges(std::vector<Edge> edges);
  void lay_out_runs(const std::vector<uint32_t>& edge_of);
  // Starts reading what the node's value points to into the cache; returns the hash of its name.
  size_t prefetch_node_refs(const Node& node) const;
  // Appends the node's entry, its ports and the takes of its conditions to the flat tables.
  void resolve_node(const Node& node, NamePool& pool);
  // The ends of `edge`, given the numbers of its end nodes (kNone when missing).
  EdgeEnds resolve_ends(const Edge& edge, uint32_t source_node, uint32_t target_node) const;
  // The position in ports_ of input port `i` and output port `i` of node `node`; kNone for
  // i == kNone.
  uint32_t in_slot(uint32_t node, uint32_t i) const {
    return i == kNone ? kNone : node_entries_[node].first_port + i;
  }
  uint32_t out_slot(uint32_t node, uint32_t i) const {
    const NodeEntry& entry = node_entries_[node];
    return i == kNone ? kNone : entry.first_port + entry.in_port_count + i;
  }
  // The position in ports_ of the port that `port` names (of its port type), given the number
  // of its node (kNone when missing); kNone when the graph has no such port.
  uint32_t slot_of(const PortRef& port, uint32_t node) const;
  // The key of `port`: `slot` when it is not kNone, otherwise that of the loose reference,
  // which is made when it is new.
  uint32_t add_key(const PortRef& port, uint32_t slot);
  // The key of `port`, or kNone when no edge names it and the graph has no such port.
  uint32_t key_of(const PortRef& port) const;
  // The number of the distinct edge with these keys, or kNone.
  uint32_t edge_with_keys(EdgeKeys keys) const;
  // A salvo condition: its run of takes_, and its name.
  struct ConditionEntry {
    uint32_t first_take = 0;
    uint32_t take_count = 0;
    Name name;
  };

  Span<Take> takes_of(uint32_t condition) const {
    const ConditionEntry& entry = conditions_[condition];
    return Span<Take>(takes_.data() + entry.first_take, entry.take_count);
  }

  std::vector<NodePtr> nodes_;
  std::vector<Name> shared_names_;  // by node: its name, interned
  NameIndex node_index_;            // name -> node number
  std::vector<NodeEntry> node_entries_;
  std::vector<PortEntry> ports_;
  std::vector<ConditionEntry> conditions_;
  std::vector<Take> takes_;
  std::vector<Edge> edges_;
  std::vector<EdgeRecord> edge_records_;  // by edge
  std::vector<KeyEntry> keys_;            // by key, and one more that ends the last run
  std::vector<uint32_t> head_edges_;      // edge numbers, grouped by target key, in the order given
  std::vector<PortRef> loose_ports_;  // the references that name no port, by key - ports_.size()
  NumberIndex loose_index_;           // reference -> position in loose_ports_
  std::vector<uint32_t> tail_edges_;  // by source: its edge's number
  std::vector<Edge> dependency_edges_;
  NumberIndex dependency_index_;  // edge -> position in dependency_edges_

  // Draws a new number for every graph object, copies and moved-to objects included.
  class Serial {
   public:
    Serial() noexcept : value_(next()) {}
    Serial(const Serial&) noexcept : value_(next()) {}
    Serial& operator=(const Serial&) noexcept {
      value_ = next();
      return *this;
    }
    uint64_t value() const noexcept { return value_; }

   private:
    static uint64_t next() noexcept;
    uint64_t value_;
  };
  Serial serial_;
};

}  // namespace vantle
