/*
 * Checks one port's packet count against a port state, finds a port's capacity by name, evaluates
 * a salvo-condition term from a map of counts by port name, and collects the port names that a
 * term tests.
 */
#include "graph/term.h"

namespace vantle {

// Full and NonFull ask the probe whether the port has room; the other kinds compare the count with
// zero or with the state's `n`.
bool port_state_holds(PortState state, const PortProbe& probe) {
  const uint64_t count = probe.count;
  switch (state.kind) {
    case PortState::Kind::Empty:
      return count == 0;
    case PortState::Kind::Full:
      return !probe.has_room();
    case PortState::Kind::NonEmpty:
      return count != 0;
    case PortState::Kind::NonFull:
      return probe.has_room();
    case PortState::Kind::Equals:
      return count == state.n;
    case PortState::Kind::LessThan:
      return count < state.n;
    case PortState::Kind::GreaterThan:
      return count > state.n;
    case PortState::Kind::EqualsOrLessThan:
      return count <= state.n;
    case PortState::Kind::EqualsOrGreaterThan:
      return count >= state.n;
  }
  // Reached only for a kind value outside those listed.
  return false;
}

PortProbe probe_port(const PortMap& ports, const std::string& port_name, uint64_t count) {
  auto it = ports.find(port_name);
  // A port missing from the map is probed as if its capacity were infinite.
  return PortProbe::of(it == ports.end() ? PortSlotSpec::infinite() : it->second.slots_spec, count);
}

bool evaluate_term(const SalvoConditionTerm& term,
                   const std::unordered_map<std::string, uint64_t>& counts, const PortMap& ports) {
  return evaluate_term(
      term,
      [&](const std::string& port_name) -> uint64_t {
        auto it = counts.find(port_name);
        // A port with no entry in `counts` counts as holding 0 packets.
        return it == counts.end() ? 0 : it->second;
      },
      ports);
}

void collect_term_ports(const SalvoConditionTerm& term, std::unordered_set<std::string>& names) {
  const SalvoConditionTerm* t = &term;
  while (t->kind() == SalvoConditionTerm::Kind::Not) t = &t->inner();
  switch (t->kind()) {
    case SalvoConditionTerm::Kind::Port:
      names.insert(t->port_name());
      break;
    case SalvoConditionTerm::Kind::And:
    case SalvoConditionTerm::Kind::Or:
      // Recurses into each subterm; the names accumulate in `names`, and repeats collapse because
      // it is a set.
      for (const SalvoConditionTerm& sub : t->terms()) collect_term_ports(sub, names);
      break;
    // Any other kind adds no name.
    default:
      break;
  }
}

}  // namespace vantle
