/*
 * Walks upstream breadth first from the start ports through the graph's head index. Each edge's
 * source node is visited once by name; a node with no fed input port becomes a source, and any
 * other node queues all its input ports.
 */
#include "graph/cascade.h"

#include <deque>
#include <unordered_set>

#include "base/fault.h"

namespace vantle {

namespace {

// Reuses the caller's probe, changing only its port name.
bool has_incoming_edge(const Graph& graph, PortRef& probe, const std::string& port_name) {
  probe.port_name = port_name;
  return !graph.get_edges_by_head(probe).empty();
}

}  // namespace

Result<std::vector<std::string>, CascadeUnconnectedPort> resolve_request_cascade(
    const Graph& graph, const std::vector<PortRef>& start_ports) {
  std::deque<PortRef> queue(start_ports.begin(), start_ports.end());
  std::unordered_set<std::string> visited;
  std::vector<std::string> sources;

  while (!queue.empty()) {
    const PortRef port = std::move(queue.front());
    queue.pop_front();
    const Graph::EdgeList incoming = graph.get_edges_by_head(port);
    // The first dequeued port with no incoming edge fails the whole walk, even after sources were
    // found.
    if (incoming.empty()) return Err(CascadeUnconnectedPort{port.node_name, port.port_name});

    for (const Edge& edge : incoming) {
      const std::string& upstream = edge.source.node_name;
      // Skipping nodes already seen ends cycles and keeps each source once.
      if (!visited.insert(upstream).second) continue;
      const uint32_t node = graph.node_number(upstream);
      if (node == kNone) fault("Edge references non-existent node");

      // The node's input ports by name (the graph's port table), not in its map's order: equal
      // graphs walk alike.
      const Span<Graph::PortEntry> in_ports = graph.in_ports(node);
      PortRef probe{upstream, PortType::Input, std::string()};
      bool connected = false;
      for (const Graph::PortEntry& in_port : in_ports) {
        if (has_incoming_edge(graph, probe, in_port.name)) {
          connected = true;
          break;
        }
      }
      // A node without input ports also counts as a source.
      if (!connected) {
        sources.push_back(upstream);
        continue;
      }
      // Any unfed ports queued here fail the walk when dequeued.
      for (const Graph::PortEntry& in_port : in_ports) {
        queue.push_back(PortRef{upstream, PortType::Input, in_port.name});
      }
    }
  }
  return sources;
}

}  // namespace vantle
