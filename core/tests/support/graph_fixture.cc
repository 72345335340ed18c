/*
 * Builds test graphs from compact descriptions. NodeBuilder fills one Node through chained calls
 * and converts to it, and the free functions turn "node.port" strings into port references and
 * edges and wrap the term factories. make_graph then builds the whole graph through Graph::create.
 * A graph that fails to build records a test failure and aborts the program, so every caller that
 * gets a return value holds a built Graph.
 */
#include "support/graph_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantle {
namespace fixture {
namespace {

PortSlotSpec spec(std::optional<uint64_t> capacity) {
  // No capacity gives an infinite slot; a capacity such as 3 gives a finite slot of 3.
  return capacity ? PortSlotSpec::finite(*capacity) : PortSlotSpec::infinite();
}

SalvoCondition condition(SalvoConditionTerm term,
                         const std::vector<std::pair<std::string, PacketCount>>& ports,
                         MaxSalvos max_salvos) {
  SalvoCondition c;
  c.max_salvos = max_salvos;
  for (const auto& [port, count] : ports) c.ports.emplace(port, count);
  c.term = std::move(term);
  return c;
}

}  // namespace

std::pair<std::string, std::string> split(const std::string& dotted) {
  size_t dot = dotted.find('.');
  // With no dot, find returns npos, so the node name is the whole string, and dot + 1 wraps to 0,
  // so the port name is the whole string too: "a" splits into {"a", "a"}.
  return {dotted.substr(0, dot), dotted.substr(dot + 1)};
}

NodeBuilder::NodeBuilder(std::string name) { node_.name = std::move(name); }

NodeBuilder& NodeBuilder::in(const std::string& port, std::optional<uint64_t> capacity) {
  // Naming a port a second time replaces its earlier spec, and the same holds for output ports
  // below.
  node_.in_ports[port] = Port{spec(capacity)};
  return *this;
}

NodeBuilder& NodeBuilder::out(const std::string& port, std::optional<uint64_t> capacity) {
  node_.out_ports[port] = Port{spec(capacity)};
  return *this;
}

NodeBuilder& NodeBuilder::in_condition(
    const std::string& name, SalvoConditionTerm term,
    const std::vector<std::pair<std::string, PacketCount>>& ports) {
  // insert_or_assign lets a later condition of the same name replace the earlier one. fire_on
  // always uses the name "go", so calling it twice keeps only the second port.
  node_.in_salvo_conditions.insert_or_assign(
      name, condition(std::move(term), ports, MaxSalvos::finite(1)));
  return *this;
}

NodeBuilder& NodeBuilder::fire_on(const std::string& port) {
  return in_condition("go", port_is(port, PortState::non_empty()), {{port, PacketCount::all()}});
}

NodeBuilder& NodeBuilder::out_condition(
    const std::string& name, SalvoConditionTerm term,
    const std::vector<std::pair<std::string, PacketCount>>& ports, MaxSalvos max_salvos) {
  node_.out_salvo_conditions.insert_or_assign(name, condition(std::move(term), ports, max_salvos));
  return *this;
}

NodeBuilder& NodeBuilder::requests(std::vector<DependencyRequestTrigger> triggers,
                                   const std::string& label) {
  // Each call replaces the whole request configuration, and triggers from an earlier call are not
  // kept.
  node_.dependency_request_config = DependencyRequestConfig{std::move(triggers), label};
  return *this;
}

PortRef in_ref(const std::string& dotted) {
  auto [n, p] = split(dotted);
  return PortRef{n, PortType::Input, p};
}

PortRef out_ref(const std::string& dotted) {
  auto [n, p] = split(dotted);
  return PortRef{n, PortType::Output, p};
}

Edge edge(const std::string& from, const std::string& to) {
  return Edge{out_ref(from), in_ref(to)};
}

SalvoConditionTerm port_is(const std::string& port, PortState state) {
  return SalvoConditionTerm::make_port(port, state);
}

SalvoConditionTerm not_term(SalvoConditionTerm term) {
  return SalvoConditionTerm::make_not(std::move(term)).value();
}

SalvoConditionTerm and_term(std::vector<SalvoConditionTerm> terms) {
  return SalvoConditionTerm::make_and(std::move(terms)).value();
}

SalvoConditionTerm or_term(std::vector<SalvoConditionTerm> terms) {
  return SalvoConditionTerm::make_or(std::move(terms)).value();
}

Graph make_graph(std::vector<Node> nodes, std::vector<Edge> edges,
                 const std::vector<Edge>& dependency_edges) {
  auto built = Graph::create(std::move(nodes), std::move(edges));
  if (!built.ok()) {
    // The failure is recorded first so that its message is reported, and the program then aborts
    // because there is no Graph to return.
    ADD_FAILURE() << "the fixture's graph does not build: " << built.error().message();
    std::abort();
  }
  Graph g = std::move(built).value();
  // Dependency edges are set only when some are given, and only after the graph has built.
  if (!dependency_edges.empty()) g.set_dependency_edges(dependency_edges);
  return g;
}

}  // namespace fixture
}  // namespace vantle
