"""A plain pure-Python implementation of the construction part of the API, for comparison.

The graph classes are those of plain_sim.py, the action benchmark's yardstick: the same data as
`Graph` holds, in dicts, sets and lists, and the work a straightforward implementation does: type
checks of the arguments, the duplicate-name check, the edge indexes and every validation check
(edge ends, fan-out, salvo-condition ports and term ports, dependency edges, request
configurations). Values are immutable classes with `__slots__` that keep a tuple of their fields,
by which they compare and hash.

This module adds the simulator's constructor alone: `NetSim(graph)` validates the graph and builds
the simulator's initial tables (an entry of the packet index for OutsideNet, every edge and every
input port; the armed flags of the no-salvo requests), the data `NetSim(graph)` holds right after
construction. Since the graph is immutable, the simulator keeps a reference to it instead of a
copy, which is what such an implementation does.
"""

from plain_sim import (OUTSIDE_NET, DependencyRequestConfig, DependencyRequestTrigger, Edge,
                       Graph, GraphValidationError, MaxSalvos, Node, PacketCount, PacketLocation,
                       Port, PortRef, PortSlotSpec, PortState, PortType, SalvoCondition,
                       SalvoConditionTerm, validation_message)

__all__ = ["DependencyRequestConfig", "DependencyRequestTrigger", "Edge", "Graph",
           "GraphValidationError", "MaxSalvos", "NetSim", "Node", "PacketCount", "Port", "PortRef",
           "PortSlotSpec", "PortState", "PortType", "SalvoCondition", "SalvoConditionTerm"]


class NetSim:
    __slots__ = ("graph", "_packets", "_packets_by_location", "_epochs", "_startable_epochs",
                 "_node_epochs", "_no_salvo_request_armed", "_pending_requests",
                 "_startup_requests_done")

    def __init__(self, graph):
        if not isinstance(graph, Graph):
            raise TypeError("graph must be a Graph")
        errors = graph.validate()
        if errors:
            raise GraphValidationError(validation_message(errors))
        index = {OUTSIDE_NET: {}}  # location -> ids in arrival order (dict as ordered set)
        for edge in graph._edges:
            index[PacketLocation("Edge", None, None, None, edge)] = {}
        armed = {}
        for name, node in graph._nodes.items():
            for port in node.in_ports:
                index[PacketLocation("InputPort", name, port)] = {}
            config = node.dependency_request_config
            if (config is not None
                    and DependencyRequestTrigger.OnNoSalvoTriggered in config.triggers):
                armed[name] = True
        self.graph = graph
        self._packets = {}
        self._packets_by_location = index
        self._epochs = {}
        self._startable_epochs = set()
        self._node_epochs = {}
        self._no_salvo_request_armed = armed
        self._pending_requests = []
        self._startup_requests_done = False
