// The upstream walk of a dependency request: from the start ports, breadth first along the edges
// that feed each port, to the source nodes (nodes none of whose input ports has an incoming
// edge). Each node is visited at most once, so cycles end a path without failing.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "graph/graph.h"
#include "graph/types.h"

namespace vantle {

// The walk reached an input port without incoming edges.
struct CascadeUnconnectedPort {
  std::string node_name;
  std::string port_name;
};

// Walks upstream from `start_ports` (queued in list order). Every input port of every non-source
// node reached is queued, connected or not, in name order. Returns the names of
// the source nodes in order of discovery, each once (possibly none), or the first dequeued port
// that has no incoming edge. Throws InternalFault "Edge references non-existent node" when an
// edge's source node is not in the graph (never for a validated graph).
Result<std::vector<std::string>, CascadeUnconnectedPort> resolve_request_cascade(
    const Graph& graph, const std::vector<PortRef>& start_ports);

}  // namespace vantle
