#include "graph/graph.h"

#include <atomic>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <utility>

#include "base/fault.h"
#include "base/hash.h"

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
      return Graph::port_index(ports, t->port_name()) != kNone;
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

// How many items (nodes, edges) ahead Graph::create() starts reading.
constexpr size_t kReadAhead = 16;

// One stage of a read-ahead: read(i) starts the reads of item i `distance` items before its use.
template <typename Read>
struct ReadStage {
  ReadStage(size_t distance, Read read) : distance(distance), read(std::move(read)) {}
  size_t distance;
  Read read;
};

template <typename Read>
void prime(const ReadStage<Read>& stage, size_t count) {
  for (size_t i = 0; i < std::min(count, stage.distance); ++i) stage.read(i);
}
template <typename Read>
void read_after(const ReadStage<Read>& stage, size_t used, size_t count) {
  if (used + stage.distance < count) stage.read(used + stage.distance);
}

// Calls use(i) for the items i < count in order, until one returns false; each stage reads the
// first `distance` items before the first use, and item i + distance once item i is used, so
// that the reads of several items are in flight while one is used. Returns whether every use
// returned true.
template <typename Use, typename... Read>
bool read_ahead(size_t count, Use&& use, const ReadStage<Read>&... stages) {
  (prime(stages, count), ...);
  for (size_t i = 0; i < count; ++i) {
    if (!use(i)) return false;
    (read_after(stages, i, count), ...);
  }
  return true;
}

// Starts reading the value of `object` into the cache.
template <typename T>
void prefetch_value(const T& object) {
  const char* p = reinterpret_cast<const char*>(&object);
  for (size_t at = 0; at < sizeof(T); at += 64) __builtin_prefetch(p + at);
}

// Starts reading the first entry of the port map of the node's first input condition.
void prefetch_condition_refs(const Node& node) {
  if (node.in_salvo_conditions.empty()) return;
  const SalvoCondition& condition = node.in_salvo_conditions.begin()->second;
  if (!condition.ports.empty()) __builtin_prefetch(&*condition.ports.begin());
}

}  // namespace

// The names of ports, conditions and labels, each text once: nodes tend to share them.
class NamePool {
 public:
  const Name& intern(const std::string& text) {
    const auto next = static_cast<uint32_t>(names_.size());
    auto same_text = [&](uint32_t n) { return names_[n] == text; };
    const uint32_t known = index_.insert(hash_text(text), next, same_text);
    if (known != kNone) return names_[known];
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
  if (const std::string* duplicate = g.add_nodes()) return Err(DuplicateNodeName{*duplicate});
  if (g.ports_.size() >= kNone || g.takes_.size() >= kNone) fault("Graph is too large");
  const std::vector<uint32_t> edge_of = g.add_edges(std::move(edges));
  g.lay_out_runs(edge_of);
  return g;
}

const std::string* Graph::add_nodes() {
  const size_t node_count = nodes_.size();
  shared_names_.reserve(node_count);
  // Room for names of eight bytes on average; longer ones regrow the texts.
  node_index_.reserve(node_count, 8 * node_count);
  node_entries_.reserve(node_count);
  NamePool pool;
  // Most nodes have a port or two and a condition: room for that saves most regrowing.
  ports_.reserve(2 * node_count);
  conditions_.reserve(node_count);
  takes_.reserve(node_count);
  // The nodes live wherever they were made, so reading them in list order waits on memory
  // node after node. Reading ahead in three stages keeps the reads of several nodes in flight:
  // the node's own value, then what it points to (the first entries of its maps and its name's
  // index cell, the name being hashed there), then what those entries point to.
  std::array<size_t, kReadAhead> hashes{};
  const std::string* duplicate = nullptr;
  read_ahead(
      node_count,
      [&](size_t n) {
        const Node& node = *nodes_[n];
        if (node_index_.insert(node.name, hashes[n % kReadAhead], static_cast<uint32_t>(n)) !=
            kNone) {
          duplicate = &node.name;
          return false;
        }
        shared_names_.emplace_back(node.name);
        resolve_node(node, pool);
        return true;
      },
      ReadStage(kReadAhead, [&](size_t m) { prefetch_value(*nodes_[m]); }),
      ReadStage(kReadAhead / 2,
                [&](size_t m) { hashes[m % kReadAhead] = prefetch_node_refs(*nodes_[m]); }),
      ReadStage(kReadAhead / 4, [&](size_t m) { prefetch_condition_refs(*nodes_[m]); }));
  return duplicate;
}

std::vector<uint32_t> Graph::add_edges(std::vector<Edge> edges) {
  const size_t given = edges.size();
  if (ports_.size() + 2 * given >= kNone) fault("Graph is too large");
  // The distinct edges stay where they were given, moved down over the repeats.
  edges_ = std::move(edges);
  edge_records_.reserve(given);
  // Until the runs are laid out, a key's head_start counts the edges entering it.
  keys_.reserve(ports_.size() + 1);
  keys_.resize(ports_.size());
  std::vector<uint32_t> edge_of(given);  // per occurrence: its edge's number
  uint32_t distinct = 0;
  // The end nodes' names are hashed a few edges ahead, and their index cells read meanwhile.
  std::array<std::pair<size_t, size_t>, kReadAhead> end_hashes{};
  auto hash_ends = [&](size_t k) {
    const Edge& edge = edges_[k];
    const size_t source_hash = NameIndex::hash(edge.source.node_name);
    const size_t target_hash = NameIndex::hash(edge.target.node_name);
    node_index_.prefetch(source_hash);
    node_index_.prefetch(target_hash);
    end_hashes[k % kReadAhead] = {source_hash, target_hash};
  };
  auto add_edge = [&](size_t k) {
    const Edge& edge = edges_[k];
    const auto [source_hash, target_hash] = end_hashes[k % kReadAhead];
    const uint32_t source_node = node_index_.find(edge.source.node_name, source_hash);
    const uint32_t target_node = node_index_.find(edge.target.node_name, target_hash);
    const EdgeEnds ends = resolve_ends(edge, source_node, target_node);
    // The ports that EdgeEnds names are those of the sides an edge should have.
    const uint32_t source_slot = edge.source.port_type == PortType::Output
                                     ? out_slot(source_node, ends.source_port)
                                     : slot_of(edge.source, source_node);
    const uint32_t target_slot = edge.target.port_type == PortType::Input
                                     ? in_slot(target_node, ends.target_port)
                                     : slot_of(edge.target, target_node);
    const EdgeKeys keys{add_key(edge.source, source_slot), add_key(edge.target, target_slot)};
    const bool leaves_output_port =
        edge.source.port_type == PortType::Output && source_slot != kNone;
    uint32_t number = edge_with_keys(keys);
    if (number == kNone) {
      number = distinct++;
      edge_records_.push_back(EdgeRecord{ends, keys, keys_[keys.source].first_from});
      keys_[keys.source].first_from = number;
      if (k != number) edges_[number] = std::move(edges_[k]);
    }
    keys_[keys.source].tail = number;
    // An output port knows the edge stored for it by source.
    if (leaves_output_port) ports_[source_slot].edge = number;
    ++keys_[keys.target].head_start;
    edge_of[k] = number;
    return true;
  };
  read_ahead(given, add_edge, ReadStage(kReadAhead, hash_ends));
  edges_.erase(edges_.begin() + distinct, edges_.end());
  return edge_of;
}

void Graph::lay_out_runs(const std::vector<uint32_t>& edge_of) {
  // The runs one after the other, each in the order given: every key's count becomes the end of
  // its run, and placing the occurrences from the last one back moves it to the run's start.
  uint32_t at = 0;
  for (KeyEntry& key : keys_) key.head_start = at += key.head_start;
  keys_.push_back(KeyEntry{kNone, kNone, at});
  head_edges_.resize(edge_of.size());
  for (size_t k = edge_of.size(); k-- > 0;) {
    const uint32_t number = edge_of[k];
    head_edges_[--keys_[edge_records_[number].keys.target].head_start] = number;
  }
  tail_edges_.reserve(edges_.size());
  for (const KeyEntry& key : keys_) {
    if (key.tail != kNone) tail_edges_.push_back(key.tail);
  }
}

size_t Graph::prefetch_node_refs(const Node& node) const {
  if (!node.in_ports.empty()) __builtin_prefetch(&*node.in_ports.begin());
  if (!node.out_ports.empty()) __builtin_prefetch(&*node.out_ports.begin());
  if (!node.in_salvo_conditions.empty()) prefetch_value(*node.in_salvo_conditions.begin());
  const size_t hash = NameIndex::hash(node.name);
  node_index_.prefetch(hash);
  return hash;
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

Graph::EdgeEnds Graph::resolve_ends(const Edge& edge, uint32_t source_node,
                                    uint32_t target_node) const {
  EdgeEnds ends;
  ends.source_node = source_node;
  ends.target_node = target_node;
  if (ends.source_node != kNone) {
    ends.source_port = port_index(out_ports(ends.source_node), edge.source.port_name);
  }
  if (ends.target_node != kNone) {
    ends.target_port = port_index(in_ports(ends.target_node), edge.target.port_name);
  }
  return ends;
}

uint32_t Graph::slot_of(const PortRef& port, uint32_t node) const {
  if (node == kNone) return kNone;
  const bool input = port.port_type == PortType::Input;
  const uint32_t i = port_index(input ? in_ports(node) : out_ports(node), port.port_name);
  return input ? in_slot(node, i) : out_slot(node, i);
}

uint32_t Graph::add_key(const PortRef& port, uint32_t slot) {
  if (slot != kNone) return slot;
  const auto next = static_cast<uint32_t>(loose_ports_.size());
  auto same_port = [&](uint32_t j) { return loose_ports_[j] == port; };
  const uint32_t known = loose_index_.insert(port_hash(port), next, same_port);
  const auto base = static_cast<uint32_t>(ports_.size());
  if (known != kNone) return base + known;
  loose_ports_.push_back(port);
  keys_.emplace_back();
  return base + next;
}

uint32_t Graph::key_of(const PortRef& port) const {
  const uint32_t slot = slot_of(port, node_number(port.node_name));
  if (slot != kNone) return slot;
  auto same_port = [&](uint32_t j) { return loose_ports_[j] == port; };
  const uint32_t j = loose_index_.find(port_hash(port), same_port);
  return j == kNone ? kNone : static_cast<uint32_t>(ports_.size()) + j;
}

uint32_t Graph::edge_with_keys(EdgeKeys keys) const {
  for (uint32_t e = keys_[keys.source].first_from; e != kNone; e = edge_records_[e].next_from) {
    if (edge_records_[e].keys.target == keys.target) return e;
  }
  return kNone;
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
  const uint32_t key = key_of(port);
  if (key == kNone || keys_[key].tail == kNone) return nullptr;
  return &edges_[keys_[key].tail];
}

Graph::EdgeList Graph::get_edges_by_head(const PortRef& port) const {
  const uint32_t key = key_of(port);
  if (key == kNone) return EdgeList();
  const uint32_t* first = head_edges_.data();
  return EdgeList(edges_.data(), first + keys_[key].head_start, first + keys_[key + 1].head_start);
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
  return node_index_.find(name, NameIndex::hash(name));
}

uint32_t Graph::edge_number(const Edge& edge) const {
  const EdgeKeys keys{key_of(edge.source), key_of(edge.target)};
  if (keys.source == kNone || keys.target == kNone) return kNone;
  return edge_with_keys(keys);
}

}  // namespace vantle
