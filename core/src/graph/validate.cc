/*
 * Checks a built Graph for structural errors and renders each error as a message. validate_graph
 * runs five checks in a fixed order, and each appends to one shared list, so errors come grouped
 * by check: edge ends, fan-out of output ports, salvo-condition ports and limits, dependency
 * edges, then request configurations. The checks read lookups the Graph already holds (edge_ends,
 * tail_edges, edge_number and per-node flags) instead of resolving names themselves.
 */
#include "graph/validate.h"

#include <unordered_map>
#include <unordered_set>

#include "graph/term.h"
#include "graph/text.h"

namespace vantle {

namespace {

// Picks the word that opens both salvo-condition messages.
const char* side(bool is_input_condition) { return is_input_condition ? "input" : "output"; }

struct MessageOf {
  std::string operator()(const ValidationError::MultipleEdgesFromOutputPort& e) const {
    return "output port " + display(e.output_port) + " has " + std::to_string(e.edge_count) +
           " outgoing edges (only 1 allowed)";
  }
  std::string operator()(const ValidationError::EdgeReferencesNonexistentNode& e) const {
    // Node names here stand in plain single quotes without escaping, unlike the quoted form of
    // debug output.
    return "edge " + display(e.edge_source) + " -> " + display(e.edge_target) +
           " references non-existent node '" + e.missing_node + "'";
  }
  std::string operator()(const ValidationError::EdgeReferencesNonexistentPort& e) const {
    return "edge " + display(e.edge_source) + " -> " + display(e.edge_target) +
           " references non-existent port " + display(e.missing_port);
  }
  std::string operator()(const ValidationError::EdgeSourceNotOutputPort& e) const {
    return "edge source " + display(e.edge_source) + " must be an output port";
  }
  std::string operator()(const ValidationError::EdgeTargetNotInputPort& e) const {
    return "edge target " + display(e.edge_target) + " must be an input port";
  }
  std::string operator()(const ValidationError::SalvoConditionReferencesNonexistentPort& e) const {
    return std::string(side(e.is_input_condition)) + " salvo condition '" + e.condition_name +
           "' on node '" + e.node_name + "' references non-existent port '" + e.missing_port + "'";
  }
  std::string operator()(
      const ValidationError::SalvoConditionTermReferencesNonexistentPort& e) const {
    return std::string(side(e.is_input_condition)) + " salvo condition '" + e.condition_name +
           "' on node '" + e.node_name + "' has term referencing non-existent port '" +
           e.missing_port + "'";
  }
  std::string operator()(const ValidationError::InputSalvoConditionInvalidMaxSalvos& e) const {
    // max_salvos appears in its debug form, such as "Infinite" or "Finite(2)".
    return "input salvo condition '" + e.condition_name + "' on node '" + e.node_name +
           "' has max_salvos=" + debug(e.max_salvos) +
           ", but must be Finite(1). Input salvos must have exactly one packet to trigger an "
           "epoch.";
  }
  std::string operator()(const ValidationError::DependencyEdgeNotInGraph& e) const {
    return "dependency edge " + display(e.edge) + " is not in the graph's edge set";
  }
  std::string operator()(
      const ValidationError::DependencyRequestConfigWithoutDependencyEdges& e) const {
    return "node '" + e.node_name +
           "' has dependency_request_config but no dependency edges on its input ports";
  }
};

// Check 1: the ends of every edge.
void check_edges(const Graph& graph, std::vector<ValidationError>& errors) {
  const std::vector<Edge>& edges = graph.edges();
  for (uint32_t e = 0; e < edges.size(); ++e) {
    const Edge& edge = edges[e];
    const Graph::EdgeEnds& ends = graph.edge_ends(e);
    // A missing node ends the checks for this edge. So each edge gives at most one missing-node
    // error, and when both nodes are missing the source node is the one named.
    if (ends.source_node == kNone) {
      errors.emplace_back(ValidationError::EdgeReferencesNonexistentNode{edge.source, edge.target,
                                                                         edge.source.node_name});
      continue;
    }
    if (ends.target_node == kNone) {
      errors.emplace_back(ValidationError::EdgeReferencesNonexistentNode{edge.source, edge.target,
                                                                         edge.target.node_name});
      continue;
    }
    // Source and target are checked independently, so one edge can yield two errors. The port
    // lookup runs only when the type is right: a source typed Input reports
    // EdgeSourceNotOutputPort and never EdgeReferencesNonexistentPort.
    if (edge.source.port_type == PortType::Input) {
      errors.emplace_back(ValidationError::EdgeSourceNotOutputPort{edge.source, edge.target});
    } else if (ends.source_port == kNone) {
      errors.emplace_back(
          ValidationError::EdgeReferencesNonexistentPort{edge.source, edge.target, edge.source});
    }
    if (edge.target.port_type == PortType::Output) {
      errors.emplace_back(ValidationError::EdgeTargetNotInputPort{edge.source, edge.target});
    } else if (ends.target_port == kNone) {
      errors.emplace_back(
          ValidationError::EdgeReferencesNonexistentPort{edge.source, edge.target, edge.target});
    }
  }
}

// Check 2: at most one distinct edge per source. Every source has exactly one when there are as
// many sources as edges; only otherwise are the edges counted.
void check_fan_out(const Graph& graph, std::vector<ValidationError>& errors) {
  if (graph.tail_edges().size() == graph.edges().size()) return;
  std::unordered_map<PortRef, uint64_t> counts;
  // Example: edges a.out.x -> b.in.y and a.out.x -> c.in.z give a.out.x a count of 2, hence one
  // MultipleEdgesFromOutputPort with edge_count 2. The map is unordered, so these errors come in
  // no fixed order.
  for (const Edge& edge : graph.edges()) ++counts[edge.source];
  for (const auto& [port, count] : counts) {
    if (count >= 2) errors.emplace_back(ValidationError::MultipleEdgesFromOutputPort{port, count});
  }
}

// Adds to `missing` the names of the ports that `term` reads and `ports` lacks, each once.
void collect_missing_term_ports(const SalvoConditionTerm& term, const PortMap& ports,
                                std::vector<const std::string*>& missing) {
  const SalvoConditionTerm* t = &term;
  while (t->kind() == SalvoConditionTerm::Kind::Not) t = &t->inner();
  switch (t->kind()) {
    case SalvoConditionTerm::Kind::Port: {
      const std::string& name = t->port_name();
      if (ports.count(name) != 0) break;
      // The linear search keeps the order of first appearance in a depth-first, left-to-right
      // walk, so a name read in several leaves is reported once.
      for (const std::string* seen : missing) {
        if (*seen == name) return;
      }
      // Stores a pointer into the term's own port_name, which stays valid while condition.term
      // lives. The caller copies the text into the error.
      missing.push_back(&name);
      break;
    }
    case SalvoConditionTerm::Kind::And:
    case SalvoConditionTerm::Kind::Or:
      for (const SalvoConditionTerm& sub : t->terms()) {
        collect_missing_term_ports(sub, ports, missing);
      }
      break;
    // True and False read no port.
    default:
      break;
  }
}

void check_condition_ports(const Node& node, const std::string& condition_name,
                           const SalvoCondition& condition, bool is_input,
                           std::vector<ValidationError>& errors) {
  // Each condition is checked only against the ports of its own side.
  const PortMap& ports = is_input ? node.in_ports : node.out_ports;
  // condition.ports is unordered, so these errors follow no fixed order, unlike the term errors
  // below.
  for (const auto& entry : condition.ports) {
    if (ports.count(entry.first) == 0) {
      errors.emplace_back(ValidationError::SalvoConditionReferencesNonexistentPort{
          node.name, condition_name, is_input, entry.first});
    }
  }
  std::vector<const std::string*> missing;
  collect_missing_term_ports(condition.term, ports, missing);
  for (const std::string* name : missing) {
    errors.emplace_back(ValidationError::SalvoConditionTermReferencesNonexistentPort{
        node.name, condition_name, is_input, *name});
  }
}

// Check 3: salvo conditions name only ports of their side; input conditions fire once. Only the
// nodes whose conditions the graph did not find sound are looked at.
void check_salvo_conditions(const Graph& graph, std::vector<ValidationError>& errors) {
  for (uint32_t n = 0; n < graph.node_count(); ++n) {
    if (graph.node_entry(n).conditions_sound) continue;
    const Node& node = graph.node(n);
    for (const auto& [condition_name, condition] : node.in_salvo_conditions) {
      const MaxSalvos& max = condition.max_salvos;
      // Only Finite(1) passes; Infinite, Finite(0) and Finite(2) are all reported.
      if (!(max.is_finite() && max.max == 1)) {
        errors.emplace_back(
            ValidationError::InputSalvoConditionInvalidMaxSalvos{node.name, condition_name, max});
      }
      // The limit error does not stop the port checks, so one input condition can give several
      // errors.
      check_condition_ports(node, condition_name, condition, true, errors);
    }
    for (const auto& [condition_name, condition] : node.out_salvo_conditions) {
      check_condition_ports(node, condition_name, condition, false, errors);
    }
  }
}

// Check 4: dependency edges are edges of the graph.
void check_dependency_edges(const Graph& graph, std::vector<ValidationError>& errors) {
  for (const Edge& edge : graph.dependency_edges()) {
    // kNone means the graph holds no edge equal to this one.
    if (graph.edge_number(edge) == kNone) {
      errors.emplace_back(ValidationError::DependencyEdgeNotInGraph{edge});
    }
  }
}

// Check 5: a node that makes requests has a dependency edge into one of its input ports.
void check_request_configs(const Graph& graph, std::vector<ValidationError>& errors) {
  std::unordered_set<std::string> reached;
  for (const Edge& edge : graph.dependency_edges()) {
    // Only dependency edges into an input port count here. Whether such an edge is in the graph is
    // left to check 4, so a node can pass here on an edge that check 4 reports.
    if (edge.target.port_type == PortType::Input) reached.insert(edge.target.node_name);
  }
  for (uint32_t n = 0; n < graph.node_count(); ++n) {
    if (!graph.node_entry(n).has_config) continue;
    const Node& node = graph.node(n);
    // Example: a dependency edge a.out.x -> b.in.y marks b as reached. A config on b then passes,
    // while a config on a, with no such edge into a, is reported.
    if (reached.count(node.name) == 0) {
      errors.emplace_back(
          ValidationError::DependencyRequestConfigWithoutDependencyEdges{node.name});
    }
  }
}

}  // namespace

// std::visit calls the MessageOf overload for the alternative held. Every alternative needs an
// overload there, or this line does not compile.
std::string ValidationError::to_string() const { return std::visit(MessageOf{}, value_); }

std::vector<ValidationError> validate_graph(const Graph& graph) {
  std::vector<ValidationError> errors;
  check_edges(graph, errors);
  check_fan_out(graph, errors);
  check_salvo_conditions(graph, errors);
  check_dependency_edges(graph, errors);
  check_request_configs(graph, errors);
  return errors;
}

// Defined beside the checks it runs, so that graph.cc needs nothing of this file.
std::vector<ValidationError> Graph::validate() const { return validate_graph(*this); }

}  // namespace vantle
