// The plain values that describe a static network: port types, port references, edges, port
// capacities, packet counts, salvo limits, port states, salvo-condition terms, salvo conditions,
// dependency-request configurations and nodes.
//
// Every type is a value: it owns its texts, lists, maps and sub-terms, and copying one copies all
// of it. Variant numbers (the underlying values of the Kind enumerations) are the numbers by which
// the variants are known outside the engine.
//
// Equality and hashing by value exist for PortType, PortRef and Edge only. std::hash is
// specialised for PortRef and Edge (fast, per-build; iteration order of maps keyed by them is
// unspecified). fixed_hash() gives the fixed, process-independent hash of the value's contents,
// the same on every build and run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantle {

// ---------------------------------------------------------------------------------------------
// Ports and edges.

enum class PortType : uint8_t { Input = 0, Output = 1 };

// One port of one node. Only a name: nothing checks that the node or port exists.
struct PortRef {
  std::string node_name;
  PortType port_type = PortType::Input;
  std::string port_name;
};

// A connection from an output port (source) to an input port (target). The direction is not
// enforced on construction; graph validation reports violations.
struct Edge {
  PortRef source;
  PortRef target;
};

// Field-by-field equality: node_name, port_type, port_name (texts byte by byte).
bool operator==(const PortRef& a, const PortRef& b);
bool operator!=(const PortRef& a, const PortRef& b);
// Equal when source and target are equal.
bool operator==(const Edge& a, const Edge& b);
bool operator!=(const Edge& a, const Edge& b);

// The fixed hash: SipHash-1-3 with both keys 0 over the value's hash byte stream (a text is its
// UTF-8 bytes and one 0xFF byte; a PortType its number as 8 little-endian bytes; a PortRef node
// name, port type, port name; an Edge source, then target), taken as a signed number.
int64_t fixed_hash(PortType type);
int64_t fixed_hash(const PortRef& port);
int64_t fixed_hash(const Edge& edge);

// Appends the hash byte stream of the value to `out`.
void append_hash_bytes(PortType type, std::string& out);
void append_hash_bytes(const PortRef& port, std::string& out);
void append_hash_bytes(const Edge& edge, std::string& out);

// ---------------------------------------------------------------------------------------------
// Capacities, counts and limits.

// The capacity of a port: Infinite, or Finite with `capacity` (0 allowed).
struct PortSlotSpec {
  enum class Kind : uint8_t { Infinite = 0, Finite = 1 };
  Kind kind = Kind::Infinite;
  uint64_t capacity = 0;  // Meaningful when kind == Finite; 0 otherwise.

  static PortSlotSpec infinite() { return PortSlotSpec{}; }
  static PortSlotSpec finite(uint64_t capacity) { return PortSlotSpec{Kind::Finite, capacity}; }
  bool is_finite() const { return kind == Kind::Finite; }
};

struct Port {
  PortSlotSpec slots_spec;
};

// A node's ports of one side: port name -> Port. Iteration order unspecified.
using PortMap = std::unordered_map<std::string, Port>;

// How many packets a salvo condition takes from one port: All, or at most `n`.
struct PacketCount {
  enum class Kind : uint8_t { All = 0, Count = 1 };
  Kind kind = Kind::All;
  uint64_t n = 0;  // Meaningful when kind == Count; 0 otherwise.

  static PacketCount all() { return PacketCount{}; }
  static PacketCount count(uint64_t n) { return PacketCount{Kind::Count, n}; }
  bool is_count() const { return kind == Kind::Count; }
};

// How many salvos a salvo condition may fire per epoch: Infinite, or at most `max`.
struct MaxSalvos {
  enum class Kind : uint8_t { Infinite = 0, Finite = 1 };
  Kind kind = Kind::Infinite;
  uint64_t max = 0;  // Meaningful when kind == Finite; 0 otherwise.

  static MaxSalvos infinite() { return MaxSalvos{}; }
  static MaxSalvos finite(uint64_t max) { return MaxSalvos{Kind::Finite, max}; }
  bool is_finite() const { return kind == Kind::Finite; }
};

// A predicate on the number of packets at a port and on the port's capacity. The variants from
// Equals on carry `n`; see evaluate_term() for the meaning of each.
struct PortState {
  enum class Kind : uint8_t {
    Empty = 0,
    Full = 1,
    NonEmpty = 2,
    NonFull = 3,
    Equals = 4,
    LessThan = 5,
    GreaterThan = 6,
    EqualsOrLessThan = 7,
    EqualsOrGreaterThan = 8,
  };
  Kind kind = Kind::Empty;
  uint64_t n = 0;  // Meaningful for the variants that carry a number; 0 otherwise.

  static PortState empty() { return PortState{Kind::Empty, 0}; }
  static PortState full() { return PortState{Kind::Full, 0}; }
  static PortState non_empty() { return PortState{Kind::NonEmpty, 0}; }
  static PortState non_full() { return PortState{Kind::NonFull, 0}; }
  static PortState equals(uint64_t n) { return PortState{Kind::Equals, n}; }
  static PortState less_than(uint64_t n) { return PortState{Kind::LessThan, n}; }
  static PortState greater_than(uint64_t n) { return PortState{Kind::GreaterThan, n}; }
  static PortState equals_or_less_than(uint64_t n) { return PortState{Kind::EqualsOrLessThan, n}; }
  static PortState equals_or_greater_than(uint64_t n) {
    return PortState{Kind::EqualsOrGreaterThan, n};
  }
  // Whether the variant carries `n` (Equals and the four comparisons).
  bool has_number() const { return kind >= Kind::Equals; }
};

// ---------------------------------------------------------------------------------------------
// Salvo-condition terms.

// Term trees deeper than this are refused when built. A leaf (True, False, Port) has depth 1;
// Not, And and Or have 1 + the greatest depth of their sub-terms, so an empty And/Or has depth 1.
// The bound keeps every recursive walk over a term (evaluation, collection, copying, destruction,
// printing) well within the native stack.
constexpr uint32_t kMaxTermDepth = 1000;

// The refusal of a term that would be deeper than kMaxTermDepth.
struct TermTooDeep {
  uint32_t depth = 0;  // The depth the refused term would have had.
  // "salvo condition term exceeds the maximum nesting depth of 1000"
  std::string message() const;
};

// A Boolean expression tree over port states: True, False, Port(port_name, state), And(list),
// Or(list), Not(term). Each term owns its sub-terms. A default-constructed term is True, and so
// is a term after it has been moved from. Copies and destruction are plain recursion, bounded by
// kMaxTermDepth.
class SalvoConditionTerm {
 public:
  enum class Kind : uint8_t { True = 0, False = 1, Port = 2, And = 3, Or = 4, Not = 5 };

  SalvoConditionTerm() = default;
  SalvoConditionTerm(const SalvoConditionTerm&) = default;
  SalvoConditionTerm& operator=(const SalvoConditionTerm&) = default;
  SalvoConditionTerm(SalvoConditionTerm&& other) noexcept;
  SalvoConditionTerm& operator=(SalvoConditionTerm&& other) noexcept;
  ~SalvoConditionTerm() = default;

  static SalvoConditionTerm make_true();
  static SalvoConditionTerm make_false();
  static SalvoConditionTerm make_port(std::string port_name, PortState state);
  // Return TermTooDeep when the result would be deeper than kMaxTermDepth; the arguments are
  // consumed either way.
  static Result<SalvoConditionTerm, TermTooDeep> make_and(std::vector<SalvoConditionTerm> terms);
  static Result<SalvoConditionTerm, TermTooDeep> make_or(std::vector<SalvoConditionTerm> terms);
  static Result<SalvoConditionTerm, TermTooDeep> make_not(SalvoConditionTerm term);

  Kind kind() const { return kind_; }
  // 1 for a leaf; never more than kMaxTermDepth.
  uint32_t depth() const { return depth_; }

  // Requires: kind() == Port.
  const std::string& port_name() const { return port_name_; }
  // Requires: kind() == Port.
  PortState state() const { return state_; }
  // The sub-terms in the order given. Requires: kind() is And or Or.
  const std::vector<SalvoConditionTerm>& terms() const { return children_; }
  // The negated term. Requires: kind() == Not.
  const SalvoConditionTerm& inner() const { return children_.front(); }

 private:
  // An And or Or term over `terms`, or TermTooDeep.
  static Result<SalvoConditionTerm, TermTooDeep> make_list(Kind kind,
                                                           std::vector<SalvoConditionTerm> terms);

  Kind kind_ = Kind::True;
  uint32_t depth_ = 1;
  PortState state_;
  std::string port_name_;
  std::vector<SalvoConditionTerm> children_;  // And/Or: the list; Not: exactly one.
};

// ---------------------------------------------------------------------------------------------
// Salvo conditions, configurations, nodes.

// A map from text keys to values that iterates in insertion order. Assigning to an existing key
// replaces its value in place, keeping its position.
template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Inserts (key, value) at the end, or replaces the value of an existing key.
  void insert_or_assign(std::string key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
  }
  // The value under `key`, or nullptr.
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // The entry at insertion position `i`. Requires: i < size().
  const Entry& at(size_t i) const { return entries_[i]; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

struct SalvoCondition {
  MaxSalvos max_salvos;
  // Port name -> how many packets the salvo takes from it. Iteration order unspecified.
  std::unordered_map<std::string, PacketCount> ports;
  SalvoConditionTerm term;
};

enum class DependencyRequestTrigger : uint8_t { OnStartup = 0, OnNoSalvoTriggered = 1 };

struct DependencyRequestConfig {
  std::vector<DependencyRequestTrigger> triggers;  // In the order given; repeats allowed.
  std::string label;
};

struct Node {
  std::string name;
  PortMap in_ports;
  PortMap out_ports;
  // Kept in declaration order: the order in which input conditions are tried.
  OrderedMap<SalvoCondition> in_salvo_conditions;
  OrderedMap<SalvoCondition> out_salvo_conditions;
  std::optional<DependencyRequestConfig> dependency_request_config;
};

}  // namespace vantle

namespace std {

template <>
struct hash<vantle::PortRef> {
  size_t operator()(const vantle::PortRef& port) const noexcept;
};

template <>
struct hash<vantle::Edge> {
  size_t operator()(const vantle::Edge& edge) const noexcept;
};

}  // namespace std
