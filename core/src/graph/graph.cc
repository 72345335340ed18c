#include "graph/graph.h"

#include <atomic>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include "base/fault.h"
#include "base/hash.h"
#include "graph/validate.h"

namespace vantle {

uint64_t Graph::Serial::next() noexcept {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// The hash of a port reference from the hash of its node name.
size_t port_hash(size_t node_hash, const PortRef& port) {
  return hash_combine(hash_combine(node_hash, static_cast<size_t>(port.port_type)),
                      hash_text(port.port_name));
}
size_t port_hash(const PortRef& port) { return port_hash(hash_text(port.node_name), port); }
// The hash of an edge from the hashes of its ends.
size_t edge_hash(size_t source_hash, size_t target_hash) {
  return source_hash * 0x9e3779b97f4a7c15ULL ^ (target_hash + (source_hash >> 29));
}
size_t edge_hash(const Edge& edge) {
  return edge_hash(port_hash(edge.source), port_hash(edge.target));
}

// Whether every port that `term` reads is one of `ports`.
bool term_reads_only(const SalvoConditionTerm& term, Span<Graph::PortEntry> ports) {
  const SalvoConditionTerm* t = &term;
  while (t->kind() == SalvoConditionTerm::Kind::Not) t = &t->inner();
  switch (t->kind()) {
    case SalvoConditionTerm::Kind::Port:
      return Graph::port_index(ports, t->port_name()) != Graph::kNone;
    case SalvoConditionTerm::Kind::And:
    case SalvoConditionTerm::Kind::Or:
      for (const SalvoConditionTerm& sub : t->terms()) {
        if (!term_reads_only(sub, ports)) return false;
      }
      return true;
    default:
      return true;
  }
}

bool lists_trigger(const Node& node, DependencyRequestTrigger trigger) {
  if (!node.dependency_request_config) return false;
  const auto& triggers = node.dependency_request_config->triggers;
  return std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
}

}  // namespace

// The names of ports, conditions and labels, each text once: nodes tend to share them.
class NamePool {
 public:
  const Name& intern(const std::string& text) {
    const auto next = static_cast<uint32_t>(names_.size());
    auto same_text = [&](uint32_t n) { return names_[n] == text; };
    const uint32_t known = index_.insert(hash_text(text), next, same_text);
    if (known != NumberIndex::kNone) return names_[known];
    return names_.emplace_back(text);
  }

 private:
  std::deque<Name> names_;  // a deque keeps references stable
  NumberIndex index_;
};

std::string DuplicateNodeName::message() const { return "Duplicate node name: '" + name + "'"; }

Result<Graph, DuplicateNodeName> Graph::create(std::vector<Node> nodes, std::vector<Edge> edges) {
  std::vector<NodePtr> shared;
  shared.reserve(nodes.size());
  for (Node& node : nodes) shared.push_back(std::make_shared<const Node>(std::move(node)));
  return create(std::move(shared), std::move(edges));
}

Result<Graph, DuplicateNodeName> Graph::create(std::vector<NodePtr> nodes,
                                               std::vector<Edge> edges) {
  if (nodes.size() >= kNone || edges.size() >= kNone) fault("Graph is too large");
  Graph g;
  g.nodes_ = std::move(nodes);
  g.names_.reserve(g.nodes_.size());
  g.shared_names_.reserve(g.nodes_.size());
  g.node_index_.reserve(g.nodes_.size());
  g.node_entries_.reserve(g.nodes_.size());
  NamePool pool;
  // Most nodes have a port or two and a condition: room for that saves most regrowing.
  g.ports_.reserve(2 * g.nodes_.size());
  g.conditions_.reserve(g.nodes_.size());
  g.takes_.reserve(g.nodes_.size());
  for (uint32_t n = 0; n < g.nodes_.size(); ++n) {
    const Node& node = *g.nodes_[n];
    g.names_.push_back(node.name);
    g.shared_names_.emplace_back(node.name);
    auto same_name = [&](uint32_t other) { return g.names_[other] == node.name; };
    if (g.node_index_.insert(hash_text(node.name), n, same_name) != kNone) {
      return Err(DuplicateNodeName{node.name});
    }
    g.resolve_node(node, pool);
  }
  if (g.ports_.size() >= kNone || g.takes_.size() >= kNone) fault("Graph is too large");

  // The distinct edges stay where they were given, moved down over the repeats.
  const size_t given = edges.size();
  g.edges_ = std::move(edges);
  g.ends_.reserve(given);
  g.edge_index_.reserve(given);
  g.tail_edges_.reserve(given);
  g.tail_index_.reserve(given);
  g.head_index_.reserve(given);
  // Per occurrence, the target group it joins; per group, its size and then its next free place.
  std::vector<uint32_t> group_of(given);
  std::vector<uint32_t> group_edge;  // per group: the edge that opened it
  std::vector<uint32_t> group_size;
  group_edge.reserve(given);
  group_size.reserve(given);
  std::vector<uint32_t> edge_of(given);
  uint32_t distinct = 0;
  for (size_t k = 0; k < given; ++k) {
    const Edge& edge = g.edges_[k];
    const size_t source_node_hash = hash_text(edge.source.node_name);
    const size_t target_node_hash = hash_text(edge.target.node_name);
    const size_t source_hash = port_hash(source_node_hash, edge.source);
    const size_t target_hash = port_hash(target_node_hash, edge.target);
    uint32_t number = distinct;
    auto same_edge = [&](uint32_t other) { return g.edges_[other] == edge; };
    const uint32_t existing =
        g.edge_index_.insert(edge_hash(source_hash, target_hash), number, same_edge);
    if (existing == kNone) {
      g.ends_.push_back(g.resolve_ends(edge, source_node_hash, target_node_hash));
      if (k != distinct) g.edges_[distinct] = std::move(g.edges_[k]);
      ++distinct;
    } else {
      number = existing;
    }
    const Edge& stored = g.edges_[number];

    auto same_source = [&](uint32_t t) {
      return g.edges_[g.tail_edges_[t]].source == stored.source;
    };
    const auto tail = static_cast<uint32_t>(g.tail_edges_.size());
    const uint32_t old_tail = g.tail_index_.insert(source_hash, tail, same_source);
    if (old_tail == kNone) {
      g.tail_edges_.push_back(number);
    } else {
      g.tail_edges_[old_tail] = number;
    }

    auto same_target = [&](uint32_t h) { return g.edges_[group_edge[h]].target == stored.target; };
    auto group = static_cast<uint32_t>(group_edge.size());
    const uint32_t old_group = g.head_index_.insert(target_hash, group, same_target);
    if (old_group == kNone) {
      group_edge.push_back(number);
      group_size.push_back(1);
    } else {
      group = old_group;
      ++group_size[group];
    }
    group_of[k] = group;
    edge_of[k] = number;
  }

  // Lay the groups out one after the other, each in the order given.
  g.head_starts_.resize(group_size.size() + 1);
  uint32_t at = 0;
  for (size_t h = 0; h < group_size.size(); ++h) {
    g.head_starts_[h] = at;
    at += group_size[h];
    group_size[h] = g.head_starts_[h];  // from here on: the group's next free place
  }
  g.head_starts_.back() = at;
  g.head_edges_.resize(given);
  for (size_t k = 0; k < given; ++k) g.head_edges_[group_size[group_of[k]]++] = edge_of[k];
  g.edges_.erase(g.edges_.begin() + distinct, g.edges_.end());
  g.mark_leaving_edges();
  return g;
}

void Graph::resolve_node(const Node& node, NamePool& pool) {
  auto by_name = [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; };
  NodeEntry entry;
  entry.first_port = static_cast<uint32_t>(ports_.size());
  for (const auto& [name, port] : node.in_ports) {
    ports_.push_back(PortEntry{name, pool.intern(name), port.slots_spec});
  }
  std::sort(ports_.begin() + entry.first_port, ports_.end(), by_name);
  entry.in_port_count = static_cast<uint32_t>(ports_.size()) - entry.first_port;
  const auto first_out = static_cast<uint32_t>(ports_.size());
  for (const auto& [name, port] : node.out_ports) {
    ports_.push_back(PortEntry{name, pool.intern(name), port.slots_spec});
  }
  std::sort(ports_.begin() + first_out, ports_.end(), by_name);
  entry.out_port_count = static_cast<uint32_t>(ports_.size()) - first_out;
  entry.has_config = node.dependency_request_config.has_value();
  if (entry.has_config) entry.label = pool.intern(node.dependency_request_config->label);
  entry.on_startup = lists_trigger(node, DependencyRequestTrigger::OnStartup);
  entry.on_no_salvo = lists_trigger(node, DependencyRequestTrigger::OnNoSalvoTriggered);

  const Span<PortEntry> in(ports_.data() + entry.first_port, entry.in_port_count);
  const Span<PortEntry> out(ports_.data() + first_out, entry.out_port_count);
  // The takes of a condition; whether its map and its term name only `ports`.
  auto add_condition = [&](const std::string& name, const SalvoCondition& condition,
                           Span<PortEntry> ports) {
    const auto first = static_cast<uint32_t>(takes_.size());
    for (const auto& [port, count] : condition.ports) {
      const uint32_t i = port_index(ports, port);
      if (i != kNone) takes_.push_back(Take{i, count});
    }
    // In port order, so that a salvo lists its ports by name whatever the map's order.
    std::sort(takes_.begin() + first, takes_.end(),
              [](const Take& a, const Take& b) { return a.port < b.port; });
    const auto count = static_cast<uint32_t>(takes_.size()) - first;
    conditions_.push_back(ConditionEntry{first, count, pool.intern(name)});
    return count == condition.ports.size() && term_reads_only(condition.term, ports);
  };
  entry.first_condition = static_cast<uint32_t>(conditions_.size());
  entry.in_condition_count = static_cast<uint32_t>(node.in_salvo_conditions.size());
  for (const auto& [name, condition] : node.in_salvo_conditions) {
    const MaxSalvos& max = condition.max_salvos;
    const bool fires_once = max.is_finite() && max.max == 1;
    entry.conditions_sound &= add_condition(name, condition, in) && fires_once;
  }
  for (const auto& [name, condition] : node.out_salvo_conditions) {
    entry.conditions_sound &= add_condition(name, condition, out);
  }
  node_entries_.push_back(entry);
}

Graph::EdgeEnds Graph::resolve_ends(const Edge& edge, size_t source_node_hash,
                                    size_t target_node_hash) const {
  EdgeEnds ends;
  ends.source_node = node_number(edge.source.node_name, source_node_hash);
  ends.target_node = node_number(edge.target.node_name, target_node_hash);
  if (ends.source_node != kNone) {
    ends.source_port = port_index(out_ports(ends.source_node), edge.source.port_name);
  }
  if (ends.target_node != kNone) {
    ends.target_port = port_index(in_ports(ends.target_node), edge.target.port_name);
  }
  return ends;
}

void Graph::mark_leaving_edges() {
  for (uint32_t e : tail_edges_) {
    const EdgeEnds& ends = ends_[e];
    if (edges_[e].source.port_type != PortType::Output || ends.source_port == kNone) continue;
    const NodeEntry& node = node_entries_[ends.source_node];
    ports_[node.first_port + node.in_port_count + ends.source_port].edge = e;
  }
}

uint32_t Graph::port_index(Span<PortEntry> ports, std::string_view name) {
  constexpr size_t kLinearScanLimit = 8;
  if (ports.size() <= kLinearScanLimit) {
    for (uint32_t i = 0; i < ports.size(); ++i) {
      if (ports[i].name == name) return i;
    }
    return kNone;
  }
  const PortEntry* it = std::lower_bound(
      ports.begin(), ports.end(), name,
      [](const PortEntry& entry, std::string_view key) { return entry.name < key; });
  return it != ports.end() && it->name == name ? static_cast<uint32_t>(it - ports.begin()) : kNone;
}

void Graph::set_dependency_edges(const std::vector<Edge>& edges) {
  std::vector<Edge> set;
  NumberIndex index;
  set.reserve(edges.size());
  index.reserve(edges.size());
  for (const Edge& edge : edges) {
    auto same_edge = [&](uint32_t other) { return set[other] == edge; };
    if (index.insert(edge_hash(edge), static_cast<uint32_t>(set.size()), same_edge) == kNone) {
      set.push_back(edge);
    }
  }
  dependency_edges_ = std::move(set);
  dependency_index_ = std::move(index);
}

const Edge* Graph::get_edge_by_tail(const PortRef& port) const {
  auto same_source = [&](uint32_t t) { return edges_[tail_edges_[t]].source == port; };
  const uint32_t tail = tail_index_.find(port_hash(port), same_source);
  return tail == kNone ? nullptr : &edges_[tail_edges_[tail]];
}

Graph::EdgeList Graph::get_edges_by_head(const PortRef& port) const {
  auto same_target = [&](uint32_t h) {
    return edges_[head_edges_[head_starts_[h]]].target == port;
  };
  const uint32_t group = head_index_.find(port_hash(port), same_target);
  if (group == kNone) return EdgeList();
  const uint32_t* first = head_edges_.data();
  return EdgeList(edges_.data(), first + head_starts_[group], first + head_starts_[group + 1]);
}

bool Graph::is_dependency_edge(const Edge& edge) const {
  auto same_edge = [&](uint32_t other) { return dependency_edges_[other] == edge; };
  return dependency_index_.find(edge_hash(edge), same_edge) != kNone;
}

const Node* Graph::find_node(std::string_view name) const {
  const uint32_t n = node_number(name);
  return n == kNone ? nullptr : nodes_[n].get();
}

uint32_t Graph::node_number(std::string_view name) const {
  return node_number(name, hash_text(name));
}

uint32_t Graph::node_number(std::string_view name, size_t hash) const {
  auto same_name = [&](uint32_t n) { return names_[n] == name; };
  return node_index_.find(hash, same_name);
}

uint32_t Graph::edge_number(const Edge& edge) const {
  auto same_edge = [&](uint32_t other) { return edges_[other] == edge; };
  return edge_index_.find(edge_hash(edge), same_edge);
}

std::vector<ValidationError> Graph::validate() const { return validate_graph(*this); }

}  // namespace vantle
