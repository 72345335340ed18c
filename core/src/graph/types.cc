/*
 * Implements equality and two hashes for ports and edges, and the construction rules of
 * salvo-condition terms. fixed_hash serialises a value into a byte stream with the
 * append_hash_bytes family, then runs SipHash-1-3 with zero keys over it, so the result depends
 * only on the contents. The std::hash specialisations instead combine per-field hashes. Term
 * factories compute each term's depth from its sub-terms and refuse trees deeper than
 * kMaxTermDepth. Both move operations reset the source to a True leaf.
 */
#include "graph/types.h"

#include <algorithm>
#include <string>

#include "base/hash.h"
#include "graph/siphash.h"

namespace vantle {

bool operator==(const PortRef& a, const PortRef& b) {
  return a.node_name == b.node_name && a.port_type == b.port_type && a.port_name == b.port_name;
}
bool operator!=(const PortRef& a, const PortRef& b) { return !(a == b); }
bool operator==(const Edge& a, const Edge& b) {
  return a.source == b.source && a.target == b.target;
}
bool operator!=(const Edge& a, const Edge& b) { return !(a == b); }

namespace {

void append_text_hash_bytes(const std::string& text, std::string& out) {
  out += text;
  // 0xFF never occurs in valid UTF-8, so it ends each text unambiguously: ("ab", "c") and ("a",
  // "bc") give different streams.
  out += static_cast<char>(0xff);
}

int64_t finish_fixed_hash(const std::string& bytes) {
  return static_cast<int64_t>(siphash13(0, 0, bytes));
}

}  // namespace

void append_hash_bytes(PortType type, std::string& out) {
  // The port type number fits in one byte, so that byte plus seven zero bytes is its little-endian
  // 8-byte form: Output gives 01 00 00 00 00 00 00 00.
  out += static_cast<char>(static_cast<uint8_t>(type));
  out.append(7, '\0');
}

// For node "a", Output, port "x" the stream is 'a' FF 01 00×7 'x' FF, 12 bytes in all.
void append_hash_bytes(const PortRef& port, std::string& out) {
  append_text_hash_bytes(port.node_name, out);
  append_hash_bytes(port.port_type, out);
  append_text_hash_bytes(port.port_name, out);
}

void append_hash_bytes(const Edge& edge, std::string& out) {
  append_hash_bytes(edge.source, out);
  append_hash_bytes(edge.target, out);
}

int64_t fixed_hash(PortType type) {
  std::string bytes;
  append_hash_bytes(type, bytes);
  return finish_fixed_hash(bytes);
}

int64_t fixed_hash(const PortRef& port) {
  std::string bytes;
  append_hash_bytes(port, bytes);
  return finish_fixed_hash(bytes);
}

int64_t fixed_hash(const Edge& edge) {
  std::string bytes;
  append_hash_bytes(edge, bytes);
  return finish_fixed_hash(bytes);
}

std::string TermTooDeep::message() const {
  return "salvo condition term exceeds the maximum nesting depth of " +
         std::to_string(kMaxTermDepth);
}

SalvoConditionTerm::SalvoConditionTerm(SalvoConditionTerm&& other) noexcept
    : kind_(other.kind_),
      depth_(other.depth_),
      state_(other.state_),
      port_name_(std::move(other.port_name_)),
      children_(std::move(other.children_)) {
  // Resetting to a True leaf of depth 1 keeps the moved-from term a well-formed term. Clearing
  // makes its containers empty rather than merely valid.
  other.kind_ = Kind::True;
  other.depth_ = 1;
  other.children_.clear();
  other.port_name_.clear();
}

SalvoConditionTerm& SalvoConditionTerm::operator=(SalvoConditionTerm&& other) noexcept {
  // A self-move leaves the term unchanged.
  if (this == &other) return *this;
  // Empty `other` completely before our old sub-terms are released: it may be one of them.
  std::vector<SalvoConditionTerm> children = std::move(other.children_);
  std::string port_name = std::move(other.port_name_);
  const Kind kind = other.kind_;
  const uint32_t depth = other.depth_;
  const PortState state = other.state_;
  other.kind_ = Kind::True;
  other.depth_ = 1;
  other.children_.clear();
  other.port_name_.clear();
  kind_ = kind;
  depth_ = depth;
  state_ = state;
  port_name_ = std::move(port_name);
  children_ = std::move(children);
  return *this;
}

SalvoConditionTerm SalvoConditionTerm::make_true() { return SalvoConditionTerm(); }

SalvoConditionTerm SalvoConditionTerm::make_false() {
  SalvoConditionTerm t;
  t.kind_ = Kind::False;
  return t;
}

SalvoConditionTerm SalvoConditionTerm::make_port(std::string port_name, PortState state) {
  SalvoConditionTerm t;
  t.kind_ = Kind::Port;
  t.port_name_ = std::move(port_name);
  t.state_ = state;
  return t;
}

namespace {

// 1 + the greatest depth among `terms` (1 when empty).
uint32_t depth_over(const std::vector<SalvoConditionTerm>& terms) {
  // Starting at 0 makes an empty list depth 1, the same as a leaf.
  uint32_t deepest = 0;
  for (const SalvoConditionTerm& t : terms) deepest = std::max(deepest, t.depth());
  return deepest + 1;
}

}  // namespace

Result<SalvoConditionTerm, TermTooDeep> SalvoConditionTerm::make_list(
    Kind kind, std::vector<SalvoConditionTerm> terms) {
  // Example: an And over Not(Port) (depth 2) and a Port (depth 1) has depth 3. A list whose
  // deepest child has depth 1000 gives 1001 and is refused.
  const uint32_t depth = depth_over(terms);
  if (depth > kMaxTermDepth) return Err(TermTooDeep{depth});
  SalvoConditionTerm t;
  t.kind_ = kind;
  t.depth_ = depth;
  t.children_ = std::move(terms);
  return t;
}

Result<SalvoConditionTerm, TermTooDeep> SalvoConditionTerm::make_and(
    std::vector<SalvoConditionTerm> terms) {
  return make_list(Kind::And, std::move(terms));
}

Result<SalvoConditionTerm, TermTooDeep> SalvoConditionTerm::make_or(
    std::vector<SalvoConditionTerm> terms) {
  return make_list(Kind::Or, std::move(terms));
}

Result<SalvoConditionTerm, TermTooDeep> SalvoConditionTerm::make_not(SalvoConditionTerm term) {
  // A Not adds one level, so negating a term of depth 1000 is refused.
  const uint32_t depth = term.depth() + 1;
  if (depth > kMaxTermDepth) return Err(TermTooDeep{depth});
  SalvoConditionTerm t;
  t.kind_ = Kind::Not;
  t.depth_ = depth;
  t.children_.push_back(std::move(term));
  return t;
}

}  // namespace vantle

namespace std {

size_t hash<vantle::PortRef>::operator()(const vantle::PortRef& port) const noexcept {
  size_t h = vantle::hash_text(port.node_name);
  // The port type's number is combined between the two name hashes, in the same field order as
  // equality.
  h = vantle::hash_combine(h, static_cast<size_t>(port.port_type));
  return vantle::hash_combine(h, vantle::hash_text(port.port_name));
}

size_t hash<vantle::Edge>::operator()(const vantle::Edge& edge) const noexcept {
  const hash<vantle::PortRef> port_hash;
  return vantle::hash_combine(port_hash(edge.source), port_hash(edge.target));
}

}  // namespace std
