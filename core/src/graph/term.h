// Evaluation of salvo-condition terms over packet counts and port capacities, and collection of
// the port names a term mentions.
//
// Meaning of a Port term, for `count` packets at the port and a limit c when the port exists in
// the side's port map with capacity Finite(c) (all comparisons unsigned):
//   Empty: count == 0            Full: has limit and count >= c
//   NonEmpty: count != 0         NonFull: no limit (Infinite or unknown port) or count < c
//   Equals n: count == n         LessThan n: count < n          GreaterThan n: count > n
//   EqualsOrLessThan n: count <= n                 EqualsOrGreaterThan n: count >= n
// True and False are constants; And is true when every sub-term is (empty: true) and stops at
// the first false one; Or is true when some sub-term is (empty: false) and stops at the first true
// one; Not inverts. Evaluation allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "graph/types.h"

namespace vantle {

// What a term needs to know about one port: its packet count and its capacity limit, if any.
struct PortProbe {
  uint64_t count = 0;
  bool has_limit = false;  // True when the port exists and is Finite.
  uint64_t limit = 0;      // The capacity when has_limit.

  // The probe of a port of capacity `capacity` holding `count` packets.
  static PortProbe of(const PortSlotSpec& capacity, uint64_t count) {
    return PortProbe{count, capacity.is_finite(), capacity.capacity};
  }
  // Whether the port has room for one more packet: it is not Full. Every check of a port's room
  // is this one (terms, the flow step's deliveries, blocking, the actions' capacity checks).
  bool has_room() const { return !has_limit || count < limit; }
};

// Whether `state` holds for the probed port.
bool port_state_holds(PortState state, const PortProbe& probe);

// Evaluates `term`; `probe(const std::string& port_name) -> PortProbe` answers for each Port
// leaf, once per leaf visited. This is the general form for callers that look counts and
// capacities up in their own tables.
template <typename Probe>
bool evaluate_term_with(const SalvoConditionTerm& term, const Probe& probe) {
  bool negate = false;
  const SalvoConditionTerm* t = &term;
  while (t->kind() == SalvoConditionTerm::Kind::Not) {
    negate = !negate;
    t = &t->inner();
  }
  bool value = false;
  switch (t->kind()) {
    case SalvoConditionTerm::Kind::True:
      value = true;
      break;
    case SalvoConditionTerm::Kind::False:
      value = false;
      break;
    case SalvoConditionTerm::Kind::Port:
      value = port_state_holds(t->state(), probe(t->port_name()));
      break;
    case SalvoConditionTerm::Kind::And:
      value = true;
      for (const SalvoConditionTerm& sub : t->terms()) {
        if (!evaluate_term_with(sub, probe)) {
          value = false;
          break;
        }
      }
      break;
    case SalvoConditionTerm::Kind::Or:
      value = false;
      for (const SalvoConditionTerm& sub : t->terms()) {
        if (evaluate_term_with(sub, probe)) {
          value = true;
          break;
        }
      }
      break;
    case SalvoConditionTerm::Kind::Not:  // Unreachable: Not chains were walked above.
      break;
  }
  return value != negate;
}

// The probe of the port `port_name` in `ports` holding `count` packets.
PortProbe probe_port(const PortMap& ports, const std::string& port_name, uint64_t count);

// Evaluates `term` with `count_of(const std::string& port_name) -> uint64_t` giving the packets at
// each port and `ports` (the node's port map of the side tested) giving the capacities.
template <typename CountOf>
bool evaluate_term(const SalvoConditionTerm& term, const CountOf& count_of, const PortMap& ports) {
  return evaluate_term_with(term, [&](const std::string& port_name) {
    return probe_port(ports, port_name, count_of(port_name));
  });
}

// Evaluates `term` with `counts` giving the packets at each port (a port missing from it has 0)
// and `ports` giving the capacities.
bool evaluate_term(const SalvoConditionTerm& term,
                   const std::unordered_map<std::string, uint64_t>& counts, const PortMap& ports);

// Adds the port_name of every Port term in the tree to `names`.
void collect_term_ports(const SalvoConditionTerm& term, std::unordered_set<std::string>& names);

}  // namespace vantle
