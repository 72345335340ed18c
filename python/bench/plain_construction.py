"""A plain pure-Python implementation of the construction part of the API, for comparison.

It holds the same data as `Graph` and `NetSim(graph)` hold right after construction, in dicts,
sets and lists, and does the same work a straightforward implementation does: type checks of
the arguments, the duplicate-name check, the edge indexes, every validation check (edge ends,
fan-out, salvo-condition ports and term ports, dependency edges, request configurations) and the
simulator's initial tables (an entry of the packet index for OutsideNet, every edge and every
input port; the armed flags of the no-salvo requests). Values are immutable classes with
`__slots__` that keep a tuple of their fields, made once, by which they compare and hash. Since
the graph is immutable, the simulator keeps a reference to it instead of a copy, which is what
such an implementation does.

Only what the benchmark builds is here: ports, conditions whose terms are ports, And, Or, Not,
True and False, nodes, edges, graphs and the simulator's constructor.
"""

from collections.abc import Sequence

INPUT = 0
OUTPUT = 1
ON_STARTUP = 0
ON_NO_SALVO_TRIGGERED = 1


class GraphValidationError(Exception):
    pass


class PortRef:
    __slots__ = ("node_name", "port_type", "port_name", "_key")

    def __init__(self, node_name, port_type, port_name):
        if not isinstance(node_name, str) or not isinstance(port_name, str):
            raise TypeError("node_name and port_name must be str")
        if port_type not in (INPUT, OUTPUT):
            raise TypeError("port_type must be a PortType")
        self.node_name = node_name
        self.port_type = port_type
        self.port_name = port_name
        self._key = (node_name, port_type, port_name)

    def __eq__(self, other):
        return isinstance(other, PortRef) and self._key == other._key

    def __hash__(self):
        return hash(self._key)


class Edge:
    __slots__ = ("source", "target", "_key")

    def __init__(self, source, target):
        if not isinstance(source, PortRef) or not isinstance(target, PortRef):
            raise TypeError("source and target must be PortRef")
        self.source = source
        self.target = target
        self._key = source._key + target._key

    def __eq__(self, other):
        return isinstance(other, Edge) and self._key == other._key

    def __hash__(self):
        return hash(self._key)


class Port:
    __slots__ = ("capacity",)

    def __init__(self, capacity=None):
        self.capacity = capacity  # None: infinite


class Term:
    __slots__ = ("kind", "port_name", "state", "terms")

    def __init__(self, kind, port_name=None, state=None, terms=()):
        self.kind = kind
        self.port_name = port_name
        self.state = state
        self.terms = tuple(terms)

    @staticmethod
    def port(port_name, state):
        return Term("Port", port_name, state)

    def port_names(self, into):
        """Adds the names of every port the term reads to the set `into`."""
        if self.kind == "Port":
            into.add(self.port_name)
        else:
            for term in self.terms:
                term.port_names(into)
        return into


class SalvoCondition:
    __slots__ = ("max_salvos", "ports", "term")

    def __init__(self, max_salvos, ports, term):
        if not isinstance(term, Term):
            raise TypeError("term must be a SalvoConditionTerm")
        if isinstance(ports, str):
            ports = {ports: None}  # None: all packets
        elif isinstance(ports, dict):
            ports = dict(ports)
        else:
            ports = {name: None for name in ports}
        self.max_salvos = max_salvos  # None: infinite
        self.ports = ports
        self.term = term


class DependencyRequestConfig:
    __slots__ = ("triggers", "label")

    def __init__(self, triggers, label):
        self.triggers = list(triggers)
        self.label = label


def _checked_dict(value, item_class, what):
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise TypeError(f"{what} must be a dict")
    for key, item in value.items():
        if not isinstance(key, str) or not isinstance(item, item_class):
            raise TypeError(f"{what} must map str to {item_class.__name__}")
    return dict(value)


class Node:
    __slots__ = ("name", "in_ports", "out_ports", "in_salvo_conditions", "out_salvo_conditions",
                 "dependency_request_config")

    def __init__(self, name, in_ports=None, out_ports=None, in_salvo_conditions=None,
                 out_salvo_conditions=None, dependency_request_config=None):
        if not isinstance(name, str):
            raise TypeError("name must be a str")
        self.name = name
        self.in_ports = _checked_dict(in_ports, Port, "in_ports")
        self.out_ports = _checked_dict(out_ports, Port, "out_ports")
        self.in_salvo_conditions = _checked_dict(in_salvo_conditions, SalvoCondition,
                                                 "in_salvo_conditions")
        self.out_salvo_conditions = _checked_dict(out_salvo_conditions, SalvoCondition,
                                                  "out_salvo_conditions")
        self.dependency_request_config = dependency_request_config


def _items_of(seq, item_class, what):
    if isinstance(seq, str) or not isinstance(seq, Sequence):
        raise TypeError(f"{what} must be a sequence")
    items = []
    for item in seq:
        if not isinstance(item, item_class):
            raise TypeError(f"{what} must hold {item_class.__name__} objects")
        items.append(item)
    return items


class Graph:
    __slots__ = ("_nodes", "_edges", "_edges_by_tail", "_edges_by_head", "_dependency_edges")

    def __init__(self, nodes, edges, dependency_edges=None):
        nodes = _items_of(nodes, Node, "nodes")
        edges = _items_of(edges, Edge, "edges")
        if dependency_edges is not None:
            dependency_edges = _items_of(dependency_edges, Edge, "dependency_edges")
        by_name = {}
        for node in nodes:
            if node.name in by_name:
                raise GraphValidationError(f"Duplicate node name: '{node.name}'")
            by_name[node.name] = node
        edge_set = set()
        by_tail = {}
        by_head = {}
        for edge in edges:
            by_tail[edge.source] = edge
            heads = by_head.get(edge.target)
            if heads is None:
                by_head[edge.target] = [edge]
            else:
                heads.append(edge)
            edge_set.add(edge)
        self._nodes = by_name
        self._edges = edge_set
        self._edges_by_tail = by_tail
        self._edges_by_head = by_head
        self._dependency_edges = set(dependency_edges) if dependency_edges is not None else set()

    def validate(self):
        """Every defect, in check order, as (kind, details) pairs."""
        errors = []
        nodes = self._nodes
        for edge in self._edges:
            source, target = edge.source, edge.target
            source_node = nodes.get(source.node_name)
            if source_node is None:
                errors.append(("EdgeReferencesNonexistentNode", edge, source.node_name))
                continue
            target_node = nodes.get(target.node_name)
            if target_node is None:
                errors.append(("EdgeReferencesNonexistentNode", edge, target.node_name))
                continue
            if source.port_type == INPUT:
                errors.append(("EdgeSourceNotOutputPort", edge))
            elif source.port_name not in source_node.out_ports:
                errors.append(("EdgeReferencesNonexistentPort", edge, source))
            if target.port_type == OUTPUT:
                errors.append(("EdgeTargetNotInputPort", edge))
            elif target.port_name not in target_node.in_ports:
                errors.append(("EdgeReferencesNonexistentPort", edge, target))
        counts = {}
        for edge in self._edges:
            counts[edge.source] = counts.get(edge.source, 0) + 1
        for port, count in counts.items():
            if count >= 2:
                errors.append(("MultipleEdgesFromOutputPort", port, count))
        for node in nodes.values():
            for name, condition in node.in_salvo_conditions.items():
                if condition.max_salvos != 1:
                    errors.append(("InputSalvoConditionInvalidMaxSalvos", node.name, name))
                _check_condition(node, name, condition, node.in_ports, True, errors)
            for name, condition in node.out_salvo_conditions.items():
                _check_condition(node, name, condition, node.out_ports, False, errors)
        for edge in self._dependency_edges:
            if edge not in self._edges:
                errors.append(("DependencyEdgeNotInGraph", edge))
        reached = {edge.target.node_name for edge in self._dependency_edges
                   if edge.target.port_type == INPUT}
        for node in nodes.values():
            if node.dependency_request_config is not None and node.name not in reached:
                errors.append(("DependencyRequestConfigWithoutDependencyEdges", node.name))
        return errors


def _check_condition(node, name, condition, ports, is_input, errors):
    for port in condition.ports:
        if port not in ports:
            errors.append(("SalvoConditionReferencesNonexistentPort", node.name, name, is_input,
                           port))
    for port in condition.term.port_names(set()):
        if port not in ports:
            errors.append(("SalvoConditionTermReferencesNonexistentPort", node.name, name,
                           is_input, port))


class PacketLocation:
    __slots__ = ("kind", "a", "b", "_key")

    def __init__(self, kind, a=None, b=None):
        self.kind = kind
        self.a = a
        self.b = b
        self._key = (kind, a, b)

    def __eq__(self, other):
        return isinstance(other, PacketLocation) and self._key == other._key

    def __hash__(self):
        return hash(self._key)


OUTSIDE_NET = PacketLocation("OutsideNet")


class NetSim:
    __slots__ = ("graph", "_packets", "_packets_by_location", "_epochs", "_startable_epochs",
                 "_node_epochs", "_no_salvo_request_armed", "_pending_requests",
                 "_startup_requests_done")

    def __init__(self, graph):
        if not isinstance(graph, Graph):
            raise TypeError("graph must be a Graph")
        errors = graph.validate()
        if errors:
            raise GraphValidationError("Cannot create NetSim with invalid graph:" +
                                       "".join(f"\n  - {e}" for e in errors))
        index = {OUTSIDE_NET: {}}  # location -> ids in arrival order (dict as ordered set)
        for edge in graph._edges:
            index[PacketLocation("Edge", edge)] = {}
        armed = {}
        for name, node in graph._nodes.items():
            for port in node.in_ports:
                index[PacketLocation("InputPort", name, port)] = {}
            config = node.dependency_request_config
            if config is not None and ON_NO_SALVO_TRIGGERED in config.triggers:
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
