"""A plain pure-Python implementation of the part of the vantle_sim API that the action script of
bench_actions.py uses: the yardstick of the script's goal.

It is written as a Python developer would write it against the documented behaviour: dicts and
lists, small classes with __slots__, one event object per event, and the same checks and
exceptions as vantle_sim on these paths. Its ids, 26-character texts, are made by its own small
function from the time and random bits, written for speed as the one hot helper of every
creating action; ids_of_the_ulid_package() makes them with the `ulid` package instead, for
comparison. Nothing is made slow on purpose.

What it covers: the graph classes with their argument checks and every validation check (the
construction benchmark's yardstick, plain_construction.py, builds on them); creating, consuming
and destroying packets; starting, finishing and cancelling epochs; creating an epoch from a
salvo; loading packets into output ports, sending output salvos and transporting packets; the
automatic flow step (deliveries from edges into input ports with room, then each waiting node
fires its first input salvo condition that holds); undoing an action from its events; a few
queries. The simulator makes no dependency requests, since the script makes none.

    python python/bench/plain_sim.py [--quick]

runs the script against this module and, when it can be imported, against vantle_sim with the
same seed, checks that both performed the same actions with the same events and ended in the same
state, and prints the cost per action of each.
"""

import contextlib
import enum
import os
import random
import sys
import time
from collections.abc import Sequence

from ulid import ULID

import action_script

# --- ids ----------------------------------------------------------------------------------------

# An id is 26 Crockford base32 digits of 128 bits: the millisecond time in the top 48 (the first
# ten digits) and 80 random bits (the last sixteen). The time's digits change once a millisecond,
# so they are kept; the random digits are written two at a time from a table.
_DIGITS = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
_PAIRS = [a + b for a in _DIGITS for b in _DIGITS]
_random_bits = random.Random(os.urandom(32)).getrandbits
_time_ns = time.time_ns
_ms = -1
_ms_digits = ""


def new_id():
    global _ms, _ms_digits
    ms = _time_ns() // 1_000_000
    p = _PAIRS
    if ms != _ms:
        _ms = ms
        _ms_digits = (p[ms >> 40 & 1023] + p[ms >> 30 & 1023] + p[ms >> 20 & 1023]
                      + p[ms >> 10 & 1023] + p[ms & 1023])
    r = _random_bits(80)
    return _ms_digits + "".join((p[r >> 70], p[r >> 60 & 1023], p[r >> 50 & 1023],
                                 p[r >> 40 & 1023], p[r >> 30 & 1023], p[r >> 20 & 1023],
                                 p[r >> 10 & 1023], p[r & 1023]))


def ulid_package_id():
    return str(ULID())


@contextlib.contextmanager
def ids_of_the_ulid_package():
    """Within the block, new ids come from the ulid package (ULID()) instead of new_id."""
    global new_id
    own = new_id
    new_id = ulid_package_id
    try:
        yield
    finally:
        new_id = own


def now_ms():
    return time.time_ns() // 1_000_000


# --- errors -------------------------------------------------------------------------------------


class VantleError(Exception):
    pass


class PacketNotFoundError(VantleError):
    pass


class EpochNotFoundError(VantleError):
    pass


class EpochNotRunningError(VantleError):
    pass


class EpochNotStartableError(VantleError):
    pass


class CannotFinishNonEmptyEpochError(VantleError):
    pass


class UnsentOutputSalvoError(VantleError):
    pass


class PacketNotInAnyNodeError(VantleError):
    pass


class OutputPortNotFoundError(VantleError):
    pass


class OutputPortFullError(VantleError):
    pass


class SalvoConditionNotFoundError(VantleError):
    pass


class SalvoConditionNotMetError(VantleError):
    pass


class MaxSalvosExceededError(VantleError):
    pass


class NodeNotFoundError(VantleError):
    pass


class PacketNotAtInputPortError(VantleError):
    pass


class InputPortNotFoundError(VantleError):
    pass


class InputPortFullError(VantleError):
    pass


class CannotMovePacketFromRunningEpochError(VantleError):
    pass


class CannotMovePacketIntoRunningEpochError(VantleError):
    pass


class EdgeNotFoundError(VantleError):
    pass


class GraphValidationError(VantleError):
    pass


class UndoError(VantleError):
    pass


class UndoStateMismatchError(UndoError):
    pass


class UndoNotFoundError(UndoError):
    pass


class UndoNotUndoableError(UndoError):
    pass


# --- graph --------------------------------------------------------------------------------------


class PortType(enum.Enum):
    Input = 0
    Output = 1

    # Members are singletons that compare by identity: they hash by identity too, in C, as
    # vantle_sim's PortType objects hash in C; Enum's own hash would run Python code in every
    # hash of a PortRef or an Edge.
    __hash__ = object.__hash__


# The two port types as globals, for the checks that read them once per edge (reading a member
# from its class costs more, on the older interpreters, than reading a global).
INPUT = PortType.Input
OUTPUT = PortType.Output


class PortRef:
    """An immutable value: compares and hashes by its fields."""
    __slots__ = ("node_name", "port_type", "port_name", "_key")

    def __init__(self, node_name, port_type, port_name):
        self.node_name = node_name
        self.port_type = port_type
        self.port_name = port_name
        self._key = (node_name, port_type, port_name)

    def __eq__(self, other):
        return isinstance(other, PortRef) and self._key == other._key

    def __hash__(self):
        return hash(self._key)

    def __repr__(self):
        return f"PortRef({self.node_name!r}, {self.port_type.name}, {self.port_name!r})"


class Edge:
    """An immutable value: compares and hashes by its two ends."""
    __slots__ = ("source", "target", "_key")

    def __init__(self, source, target):
        self.source = source
        self.target = target
        self._key = source._key + target._key

    def __eq__(self, other):
        return isinstance(other, Edge) and self._key == other._key

    def __hash__(self):
        return hash(self._key)

    def __repr__(self):
        return f"Edge({self.source!r}, {self.target!r})"


class PortSlotSpec:
    """A port's capacity: `capacity` is None for no limit."""
    __slots__ = ("capacity",)

    def __init__(self, capacity=None):
        self.capacity = capacity

    @staticmethod
    def infinite():
        return PortSlotSpec()

    @staticmethod
    def finite(capacity):
        return PortSlotSpec(capacity)


PortSlotSpec.Infinite = PortSlotSpec()


class Port:
    __slots__ = ("slots_spec",)

    def __init__(self, slots_spec=None):
        self.slots_spec = slots_spec if slots_spec is not None else PortSlotSpec.Infinite

    def is_full(self, count):
        capacity = self.slots_spec.capacity
        return capacity is not None and count >= capacity


class PacketCount:
    """How many packets a salvo condition takes from a port: `limit` is None for all of them."""
    __slots__ = ("limit",)

    def __init__(self, limit=None):
        self.limit = limit

    @staticmethod
    def all():
        return PacketCount()

    @staticmethod
    def count(n):
        return PacketCount(n)


PacketCount.All = PacketCount()


class MaxSalvos:
    """How many salvos of one condition an epoch may send: `max` is None for no limit."""
    __slots__ = ("max",)

    def __init__(self, max=None):
        self.max = max

    @staticmethod
    def infinite():
        return MaxSalvos()

    @staticmethod
    def finite(n):
        return MaxSalvos(n)


MaxSalvos.Infinite = MaxSalvos()


class PortState:
    """A state of a port that a term asks about; `value` is the number of the numeric states."""
    __slots__ = ("kind", "value")

    def __init__(self, kind, value=None):
        self.kind = kind
        self.value = value

    def holds(self, count, port):
        kind = self.kind
        if kind == "Empty":
            return count == 0
        if kind == "NonEmpty":
            return count != 0
        if kind == "Full":
            return port is not None and port.is_full(count)
        if kind == "NonFull":
            return port is None or not port.is_full(count)
        if kind == "equals":
            return count == self.value
        if kind == "less_than":
            return count < self.value
        if kind == "greater_than":
            return count > self.value
        if kind == "equals_or_less_than":
            return count <= self.value
        if kind == "equals_or_greater_than":
            return count >= self.value
        raise ValueError(f"unknown port state {kind}")

    @staticmethod
    def empty():
        return PortState.Empty

    @staticmethod
    def full():
        return PortState.Full

    @staticmethod
    def non_empty():
        return PortState.NonEmpty

    @staticmethod
    def non_full():
        return PortState.NonFull

    @staticmethod
    def equals(n):
        return PortState("equals", n)

    @staticmethod
    def less_than(n):
        return PortState("less_than", n)

    @staticmethod
    def greater_than(n):
        return PortState("greater_than", n)

    @staticmethod
    def equals_or_less_than(n):
        return PortState("equals_or_less_than", n)

    @staticmethod
    def equals_or_greater_than(n):
        return PortState("equals_or_greater_than", n)


PortState.Empty = PortState("Empty")
PortState.Full = PortState("Full")
PortState.NonEmpty = PortState("NonEmpty")
PortState.NonFull = PortState("NonFull")


class SalvoConditionTerm:
    __slots__ = ("kind", "port_name", "state", "terms", "inner")

    def __init__(self, kind, port_name=None, state=None, terms=None, inner=None):
        self.kind = kind
        self.port_name = port_name
        self.state = state
        self.terms = terms
        self.inner = inner

    @staticmethod
    def true_():
        return SalvoConditionTerm("True")

    @staticmethod
    def false_():
        return SalvoConditionTerm("False")

    @staticmethod
    def port(port_name, state):
        return SalvoConditionTerm("Port", port_name=port_name, state=state)

    @staticmethod
    def and_(terms):
        return SalvoConditionTerm("And", terms=list(terms))

    @staticmethod
    def or_(terms):
        return SalvoConditionTerm("Or", terms=list(terms))

    @staticmethod
    def not_(term):
        return SalvoConditionTerm("Not", inner=term)

    def port_names(self, into):
        """Adds the names of every port the term reads to the set `into`; returns it."""
        if self.kind == "Port":
            into.add(self.port_name)
        elif self.kind == "Not":
            self.inner.port_names(into)
        else:
            for term in self.terms or ():
                term.port_names(into)
        return into

    def evaluate(self, counts, ports):
        """Whether the term holds, given the packet count of each port (missing: 0) and the ports
        of that side of the node (which give the capacities)."""
        kind = self.kind
        if kind == "Port":
            return self.state.holds(counts.get(self.port_name, 0), ports.get(self.port_name))
        if kind == "True":
            return True
        if kind == "False":
            return False
        if kind == "And":
            return all(term.evaluate(counts, ports) for term in self.terms)
        if kind == "Or":
            return any(term.evaluate(counts, ports) for term in self.terms)
        return not self.inner.evaluate(counts, ports)


class SalvoCondition:
    __slots__ = ("max_salvos", "ports", "term")

    def __init__(self, max_salvos, ports, term):
        """`ports`: a port name, a list of port names (each taking all its packets), or a dict
        from port name to PacketCount."""
        if not isinstance(term, SalvoConditionTerm):
            raise TypeError("term must be a SalvoConditionTerm")
        if isinstance(ports, str):
            ports = {ports: PacketCount.All}
        elif isinstance(ports, dict):
            ports = dict(ports)
        else:
            ports = {name: PacketCount.All for name in ports}
        self.max_salvos = max_salvos
        self.ports = ports
        self.term = term


class DependencyRequestTrigger(enum.Enum):
    OnStartup = 0
    OnNoSalvoTriggered = 1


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

    def __repr__(self):
        return f"Node({self.name!r})"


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
    """The nodes by name, the edges once each in the order given (a dict as an ordered set), the
    edge of each source port (the one given last), the edges into each target port in the order
    given, and the dependency edges."""
    __slots__ = ("_nodes", "_edges", "edge_by_tail", "_edges_by_head", "_dependency_edges")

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
        edge_set = {}
        by_tail = {}
        by_head = {}
        for edge in edges:
            by_tail[edge.source] = edge
            heads = by_head.get(edge.target)
            if heads is None:
                by_head[edge.target] = [edge]
            else:
                heads.append(edge)
            edge_set[edge] = None
        self._nodes = by_name
        self._edges = edge_set
        self.edge_by_tail = by_tail
        self._edges_by_head = by_head
        self._dependency_edges = set(dependency_edges) if dependency_edges is not None else set()

    def nodes(self):
        return dict(self._nodes)

    def edges(self):
        return list(self._edges)

    def node(self, name):
        return self._nodes.get(name)

    def has_edge(self, edge):
        return self.edge_by_tail.get(edge.source) == edge

    def validate(self):
        """Every defect, in check order, as (kind, details) pairs; empty for a valid graph."""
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
            if source.port_type is INPUT:
                errors.append(("EdgeSourceNotOutputPort", edge))
            elif source.port_name not in source_node.out_ports:
                errors.append(("EdgeReferencesNonexistentPort", edge, source))
            if target.port_type is OUTPUT:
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
                if condition.max_salvos.max != 1:
                    errors.append(("InputSalvoConditionInvalidMaxSalvos", node.name, name))
                _check_condition(node, name, condition, node.in_ports, True, errors)
            for name, condition in node.out_salvo_conditions.items():
                _check_condition(node, name, condition, node.out_ports, False, errors)
        for edge in self._dependency_edges:
            if edge not in self._edges:
                errors.append(("DependencyEdgeNotInGraph", edge))
        reached = {edge.target.node_name for edge in self._dependency_edges
                   if edge.target.port_type is INPUT}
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


def validation_message(errors):
    """The message of the GraphValidationError that NetSim raises for a graph with `errors`."""
    return "Cannot create NetSim with invalid graph:" + "".join(f"\n  - {e}" for e in errors)


# --- simulation values --------------------------------------------------------------------------


class EpochState(enum.Enum):
    Startable = 0
    Running = 1
    Finished = 2


class PacketLocation:
    """Where a packet is. An immutable value that compares and hashes by its fields: the
    simulator's index is keyed by it."""
    __slots__ = ("kind", "node_name", "port_name", "epoch_id", "_edge", "_key")

    def __init__(self, kind, node_name=None, port_name=None, epoch_id=None, edge=None):
        self.kind = kind
        self.node_name = node_name
        self.port_name = port_name
        self.epoch_id = epoch_id
        self._edge = edge
        self._key = (kind, node_name, port_name, epoch_id, edge._key if edge else None)

    @staticmethod
    def node(epoch_id):
        return PacketLocation("Node", epoch_id=str(epoch_id))

    @staticmethod
    def input_port(node_name, port_name):
        return PacketLocation("InputPort", node_name=node_name, port_name=port_name)

    @staticmethod
    def output_port(epoch_id, port_name):
        return PacketLocation("OutputPort", port_name=port_name, epoch_id=str(epoch_id))

    @staticmethod
    def edge(edge):
        return PacketLocation("Edge", edge=edge)

    @staticmethod
    def outside_net():
        return OUTSIDE_NET

    def get_edge(self):
        return self._edge

    def __eq__(self, other):
        return isinstance(other, PacketLocation) and self._key == other._key

    def __hash__(self):
        return hash(self._key)

    def __repr__(self):
        if self.kind == "Node":
            return f"PacketLocation.node({self.epoch_id!r})"
        if self.kind == "InputPort":
            return f"PacketLocation.input_port({self.node_name!r}, {self.port_name!r})"
        if self.kind == "OutputPort":
            return f"PacketLocation.output_port({self.epoch_id!r}, {self.port_name!r})"
        if self.kind == "Edge":
            return f"PacketLocation.edge({self._edge!r})"
        return "PacketLocation.outside_net()"


OUTSIDE_NET = PacketLocation("OutsideNet")


class Packet:
    __slots__ = ("id", "location")

    def __init__(self, id, location):
        self.id = id
        self.location = location

    def get_id(self):
        return ULID.from_str(self.id)


class Salvo:
    __slots__ = ("salvo_condition", "packets")

    def __init__(self, salvo_condition, packets):
        self.salvo_condition = salvo_condition
        self.packets = list(packets)  # (port name, packet id) pairs


class OrphanedPacketInfo:
    __slots__ = ("packet_id", "from_port", "salvo_condition")

    def __init__(self, packet_id, from_port, salvo_condition):
        self.packet_id = packet_id
        self.from_port = from_port
        self.salvo_condition = salvo_condition


class Epoch:
    __slots__ = ("id", "node_name", "in_salvo", "out_salvos", "state", "orphaned_packets")

    def __init__(self, id, node_name, in_salvo, out_salvos=None, state=EpochState.Startable,
                 orphaned_packets=None):
        self.id = id
        self.node_name = node_name
        self.in_salvo = in_salvo
        self.out_salvos = out_salvos if out_salvos is not None else []
        self.state = state
        self.orphaned_packets = orphaned_packets if orphaned_packets is not None else []

    def copy(self):
        """A snapshot: later changes of this epoch do not show in it (salvos are not changed
        once made, so they are shared)."""
        return Epoch(self.id, self.node_name, self.in_salvo, list(self.out_salvos), self.state,
                     list(self.orphaned_packets))

    def get_id(self):
        return ULID.from_str(self.id)

    def start_time(self):
        return ULID.from_str(self.id).milliseconds

    def __repr__(self):
        return f"Epoch(id={self.id!r}, node_name={self.node_name!r}, state={self.state})"


class NetAction:
    __slots__ = ("kind", "packet_id", "epoch_id", "node_name", "port_name", "salvo", "destination",
                 "salvo_condition_name")

    def __init__(self, kind, packet_id=None, epoch_id=None, node_name=None, port_name=None,
                 salvo=None, destination=None, salvo_condition_name=None):
        self.kind = kind
        self.packet_id = packet_id
        self.epoch_id = epoch_id
        self.node_name = node_name
        self.port_name = port_name
        self.salvo = salvo
        self.destination = destination
        self.salvo_condition_name = salvo_condition_name

    @staticmethod
    def run_step():
        return NetAction("run_step")

    @staticmethod
    def create_packet(epoch_id=None):
        return NetAction("create_packet", epoch_id=None if epoch_id is None else str(epoch_id))

    @staticmethod
    def consume_packet(packet_id):
        return NetAction("consume_packet", packet_id=str(packet_id))

    @staticmethod
    def destroy_packet(packet_id):
        return NetAction("destroy_packet", packet_id=str(packet_id))

    @staticmethod
    def start_epoch(epoch_id):
        return NetAction("start_epoch", epoch_id=str(epoch_id))

    @staticmethod
    def finish_epoch(epoch_id):
        return NetAction("finish_epoch", epoch_id=str(epoch_id))

    @staticmethod
    def cancel_epoch(epoch_id):
        return NetAction("cancel_epoch", epoch_id=str(epoch_id))

    @staticmethod
    def create_epoch(node_name, salvo):
        return NetAction("create_epoch", node_name=node_name,
                         salvo=Salvo(salvo.salvo_condition, salvo.packets))

    @staticmethod
    def load_packet_into_output_port(packet_id, port_name):
        return NetAction("load_packet_into_output_port", packet_id=str(packet_id),
                         port_name=port_name)

    @staticmethod
    def send_output_salvo(epoch_id, salvo_condition_name):
        return NetAction("send_output_salvo", epoch_id=str(epoch_id),
                         salvo_condition_name=salvo_condition_name)

    @staticmethod
    def transport_packet_to_location(packet_id, destination):
        return NetAction("transport_packet_to_location", packet_id=str(packet_id),
                         destination=destination)

    def __repr__(self):
        return f"NetAction.{self.kind}(...)"


class NetEvent:
    """One thing an action did, stamped with the wall-clock time in milliseconds. Attributes that
    the event's kind does not carry are None."""
    __slots__ = ("kind", "timestamp", "packet_id", "epoch_id", "epoch", "location",
                 "from_location", "to_location", "from_index", "salvo_condition", "node_name",
                 "orphaned_port_name")

    def __init__(self, kind, packet_id=None, epoch_id=None, epoch=None, location=None,
                 from_location=None, to_location=None, from_index=None, salvo_condition=None,
                 node_name=None, orphaned_port_name=None):
        self.kind = kind
        self.timestamp = now_ms()
        self.packet_id = packet_id
        self.epoch_id = epoch.id if epoch is not None else epoch_id
        self.epoch = epoch
        self.location = location
        self.from_location = from_location
        self.to_location = to_location
        self.from_index = from_index
        self.salvo_condition = salvo_condition
        self.node_name = node_name
        self.orphaned_port_name = orphaned_port_name

    def __repr__(self):
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__[1:]
                           if getattr(self, name) is not None)
        return f"NetEvent.{self.kind}({fields})"


class NetActionResponseData:
    pass


class NetActionResponseData_Packet(NetActionResponseData):
    __slots__ = ("packet_id",)

    def __init__(self, packet_id):
        self.packet_id = packet_id


class NetActionResponseData_CreatedEpoch(NetActionResponseData):
    __slots__ = ("epoch",)

    def __init__(self, epoch):
        self.epoch = epoch


class NetActionResponseData_StartedEpoch(NetActionResponseData_CreatedEpoch):
    __slots__ = ()


class NetActionResponseData_FinishedEpoch(NetActionResponseData_CreatedEpoch):
    __slots__ = ()


class NetActionResponseData_CancelledEpoch(NetActionResponseData):
    __slots__ = ("epoch", "destroyed_packets")

    def __init__(self, epoch, destroyed_packets):
        self.epoch = epoch
        self.destroyed_packets = destroyed_packets


class NetActionResponseData_StepResult(NetActionResponseData):
    __slots__ = ("made_progress",)

    def __init__(self, made_progress):
        self.made_progress = made_progress


class NetActionResponseData_Empty(NetActionResponseData):
    __slots__ = ()


NetActionResponseData.Packet = NetActionResponseData_Packet
NetActionResponseData.CreatedEpoch = NetActionResponseData_CreatedEpoch
NetActionResponseData.StartedEpoch = NetActionResponseData_StartedEpoch
NetActionResponseData.FinishedEpoch = NetActionResponseData_FinishedEpoch
NetActionResponseData.CancelledEpoch = NetActionResponseData_CancelledEpoch
NetActionResponseData.StepResult = NetActionResponseData_StepResult
NetActionResponseData.Empty = NetActionResponseData_Empty


# --- the simulator ------------------------------------------------------------------------------


class NetSim:
    """The runtime state of a flow-based network."""

    def __init__(self, graph):
        if not isinstance(graph, Graph):
            raise TypeError("graph must be a Graph")
        errors = graph.validate()
        if errors:
            raise GraphValidationError(validation_message(errors))
        self.graph = graph
        self._nodes = graph.nodes()
        self._packets = {}             # packet id -> Packet
        self._at = {}                  # PacketLocation -> packet ids there, oldest first
        self._epochs = {}              # epoch id -> Epoch, until finished or cancelled
        self._startable = set()        # ids of the epochs not started yet
        self._node_epochs = {}         # node name -> its epoch ids, oldest first
        # The fixed locations: every edge, every input port, outside the network.
        self._edge_routes = []         # (edge location, target input-port location, target Port)
        for edge in graph.edges():
            target = edge.target
            here = PacketLocation.edge(edge)
            self._at[here] = []
            self._edge_routes.append((here, PacketLocation.input_port(target.node_name,
                                                                      target.port_name),
                                      self._nodes[target.node_name].in_ports[target.port_name]))
        self._input_locations = {}     # node name -> {input port name: location}
        for name, node in self._nodes.items():
            locations = {port: PacketLocation.input_port(name, port) for port in node.in_ports}
            self._input_locations[name] = locations
            for location in locations.values():
                self._at[location] = []
        self._at[OUTSIDE_NET] = []
        self._actions = {
            "run_step": self._run_step,
            "create_packet": self._create_packet,
            "consume_packet": self._consume_packet,
            "destroy_packet": self._destroy_packet,
            "start_epoch": self._start_epoch,
            "finish_epoch": self._finish_epoch,
            "cancel_epoch": self._cancel_epoch,
            "create_epoch": self._create_epoch,
            "load_packet_into_output_port": self._load_packet_into_output_port,
            "send_output_salvo": self._send_output_salvo,
            "transport_packet_to_location": self._transport_packet_to_location,
        }
        self._undoers = {
            "PacketCreated": self._undo_packet_created,
            "PacketConsumed": self._undo_packet_removed,
            "PacketDestroyed": self._undo_packet_removed,
            "EpochCreated": self._undo_epoch_created,
            "EpochStarted": self._undo_epoch_started,
            "EpochFinished": self._undo_epoch_removed,
            "EpochCancelled": self._undo_epoch_removed,
            "PacketMoved": self._undo_packet_moved,
            "InputSalvoTriggered": None,
            "OutputSalvoTriggered": self._undo_output_salvo,
            "PacketOrphaned": self._undo_packet_orphaned,
        }

    # --- the public methods ---

    def do_action(self, action):
        """Performs the action; returns (response data, events) or raises."""
        return self._actions[action.kind](action)

    def run_step(self):
        response, events = self._run_step(None)
        return response.made_progress, events

    def undo_action(self, action, events):
        """Reverts the action from its events, the last first."""
        for event in reversed(events):
            undo = self._undoers.get(event.kind, False)
            if undo is False:
                raise UndoNotUndoableError(f"cannot undo an event of kind {event.kind}")
            if undo is not None:
                undo(action, event)

    def packet_count_at(self, location):
        return len(self._at.get(location, ()))

    def get_packets_at_location(self, location):
        return [ULID.from_str(packet_id) for packet_id in self._at.get(location, ())]

    def get_packet(self, packet_id):
        return self._packets.get(str(packet_id))

    def get_epoch(self, epoch_id):
        epoch = self._epochs.get(str(epoch_id))
        return epoch.copy() if epoch is not None else None

    def get_startable_epochs(self):
        return [ULID.from_str(epoch_id) for epoch_id in self._startable]

    # --- helpers ---

    def _packet(self, packet_id):
        packet = self._packets.get(packet_id)
        if packet is None:
            raise PacketNotFoundError(f"packet {packet_id} not found")
        return packet

    def _epoch(self, epoch_id):
        epoch = self._epochs.get(epoch_id)
        if epoch is None:
            raise EpochNotFoundError(f"epoch {epoch_id} not found")
        return epoch

    def _move(self, packet, destination):
        """Moves the packet to the end of the destination's packets; returns its index in the
        packets of the location it left."""
        here = self._at[packet.location]
        index = here.index(packet.id)
        del here[index]
        packet.location = destination
        self._at[destination].append(packet.id)
        return index

    def _add_epoch(self, node, salvo):
        epoch = Epoch(new_id(), node.name, salvo)
        self._epochs[epoch.id] = epoch
        self._startable.add(epoch.id)
        self._node_epochs.setdefault(node.name, []).append(epoch.id)
        self._add_epoch_locations(epoch.id, node)
        return epoch

    def _add_epoch_locations(self, epoch_id, node):
        self._at[PacketLocation.node(epoch_id)] = []
        for port in node.out_ports:
            self._at[PacketLocation.output_port(epoch_id, port)] = []

    def _remove_epoch_locations(self, epoch_id, node):
        del self._at[PacketLocation.node(epoch_id)]
        for port in node.out_ports:
            del self._at[PacketLocation.output_port(epoch_id, port)]

    def _forget_epoch(self, epoch):
        del self._epochs[epoch.id]
        self._startable.discard(epoch.id)
        ids = self._node_epochs.get(epoch.node_name)
        if ids is not None and epoch.id in ids:
            ids.remove(epoch.id)

    # --- packets ---

    def _create_packet(self, action):
        if action.epoch_id is None:
            location = OUTSIDE_NET
        else:
            epoch = self._epoch(action.epoch_id)
            if epoch.state != EpochState.Running:
                raise EpochNotRunningError(f"epoch {epoch.id} is not running")
            location = PacketLocation.node(epoch.id)
        packet_id = new_id()
        self._packets[packet_id] = Packet(packet_id, location)
        self._at.setdefault(location, []).append(packet_id)
        return NetActionResponseData_Packet(packet_id), [NetEvent("PacketCreated",
                                                                  packet_id=packet_id)]

    def _remove_packet(self, action, kind):
        packet = self._packet(action.packet_id)
        self._at[packet.location].remove(packet.id)
        del self._packets[packet.id]
        return NetActionResponseData_Empty(), [NetEvent(kind, packet_id=packet.id,
                                                        location=packet.location)]

    def _consume_packet(self, action):
        return self._remove_packet(action, "PacketConsumed")

    def _destroy_packet(self, action):
        return self._remove_packet(action, "PacketDestroyed")

    # --- epochs ---

    def _start_epoch(self, action):
        epoch = self._epoch(action.epoch_id)
        if epoch.id not in self._startable:
            raise EpochNotStartableError(f"epoch {epoch.id} is not startable")
        epoch.state = EpochState.Running
        self._startable.remove(epoch.id)
        return (NetActionResponseData_StartedEpoch(epoch.copy()),
                [NetEvent("EpochStarted", epoch_id=epoch.id)])

    def _finish_epoch(self, action):
        epoch = self._epoch(action.epoch_id)
        if epoch.state != EpochState.Running:
            raise EpochNotRunningError(f"epoch {epoch.id} is not running")
        if self._at[PacketLocation.node(epoch.id)]:
            raise CannotFinishNonEmptyEpochError(f"epoch {epoch.id} still holds packets")
        node = self._nodes[epoch.node_name]
        for port in node.out_ports:
            if self._at[PacketLocation.output_port(epoch.id, port)]:
                raise UnsentOutputSalvoError(
                    f"epoch {epoch.id} has packets at output port {port!r} that were not sent")
        before = epoch.copy()
        self._forget_epoch(epoch)
        self._remove_epoch_locations(epoch.id, node)
        epoch.state = EpochState.Finished
        return NetActionResponseData_FinishedEpoch(epoch), [NetEvent("EpochFinished",
                                                                     epoch=before)]

    def _cancel_epoch(self, action):
        epoch = self._epoch(action.epoch_id)
        node = self._nodes[epoch.node_name]
        before = epoch.copy()
        doomed = list(self._at[PacketLocation.node(epoch.id)])
        for port in node.out_ports:
            doomed.extend(self._at[PacketLocation.output_port(epoch.id, port)])
        events = []
        for packet_id in doomed:
            packet = self._packets.pop(packet_id)
            self._at[packet.location].remove(packet_id)
            events.append(NetEvent("PacketDestroyed", packet_id=packet_id,
                                   location=packet.location))
        self._remove_epoch_locations(epoch.id, node)
        self._forget_epoch(epoch)
        events.append(NetEvent("EpochCancelled", epoch=before))
        return NetActionResponseData_CancelledEpoch(epoch, doomed), events

    def _create_epoch(self, action):
        node = self._nodes.get(action.node_name)
        if node is None:
            raise NodeNotFoundError(f"node {action.node_name!r} not found")
        salvo = action.salvo
        packets = []
        for port, packet_id in salvo.packets:
            if port not in node.in_ports:
                raise InputPortNotFoundError(f"node {node.name!r} has no input port {port!r}")
            packet = self._packet(packet_id)
            if packet.location != self._input_locations[node.name][port]:
                raise PacketNotAtInputPortError(
                    f"packet {packet_id} is not at input port {port!r} of node {node.name!r}")
            packets.append(packet)
        epoch = self._add_epoch(node, Salvo(salvo.salvo_condition, salvo.packets))
        events = [NetEvent("EpochCreated", epoch_id=epoch.id)]
        inside = PacketLocation.node(epoch.id)
        for packet in packets:
            source = packet.location
            index = self._move(packet, inside)
            events.append(NetEvent("PacketMoved", packet_id=packet.id, from_location=source,
                                   to_location=inside, from_index=index))
        return NetActionResponseData_CreatedEpoch(epoch.copy()), events

    # --- output ports, salvos, transport ---

    def _load_packet_into_output_port(self, action):
        packet = self._packet(action.packet_id)
        source = packet.location
        if source.kind != "Node":
            raise PacketNotInAnyNodeError(f"packet {packet.id} is not inside an epoch")
        epoch = self._epochs[source.epoch_id]
        port = self._nodes[epoch.node_name].out_ports.get(action.port_name)
        if port is None:
            raise OutputPortNotFoundError(
                f"output port {action.port_name!r} not found on the node of epoch {epoch.id}")
        destination = PacketLocation.output_port(epoch.id, action.port_name)
        if port.is_full(len(self._at[destination])):
            raise OutputPortFullError(f"output port {action.port_name!r} of epoch {epoch.id} "
                                      f"is full")
        index = self._move(packet, destination)
        return NetActionResponseData_Empty(), [NetEvent("PacketMoved", packet_id=packet.id,
                                                        from_location=source,
                                                        to_location=destination,
                                                        from_index=index)]

    def _send_output_salvo(self, action):
        epoch = self._epoch(action.epoch_id)
        name = action.salvo_condition_name
        node = self._nodes[epoch.node_name]
        condition = node.out_salvo_conditions.get(name)
        if condition is None:
            raise SalvoConditionNotFoundError(
                f"output salvo condition {name!r} not found on the node of epoch {epoch.id}")
        limit = condition.max_salvos.max
        if limit is not None:
            sent = sum(1 for salvo in epoch.out_salvos if salvo.salvo_condition == name)
            if sent >= limit:
                raise MaxSalvosExceededError(f"epoch {epoch.id} has sent salvo condition {name!r} "
                                             f"{sent} times already")
        ports = {port: PacketLocation.output_port(epoch.id, port) for port in node.out_ports}
        counts = {port: len(self._at[location]) for port, location in ports.items()}
        if not condition.term.evaluate(counts, node.out_ports):
            raise SalvoConditionNotMetError(f"salvo condition {name!r} does not hold for epoch "
                                            f"{epoch.id}")
        selected = []  # (port, packet id, destination or None for outside the network)
        for port, count in condition.ports.items():
            edge = self.graph.edge_by_tail.get(PortRef(node.name, PortType.Output, port))
            destination = PacketLocation.edge(edge) if edge is not None else None
            waiting = self._at[ports[port]]
            n = len(waiting) if count.limit is None else min(count.limit, len(waiting))
            selected.extend((port, packet_id, destination) for packet_id in waiting[:n])
        epoch.out_salvos.append(Salvo(name, [(port, packet_id)
                                             for port, packet_id, _ in selected]))
        events = []
        for port, packet_id, destination in selected:
            packet = self._packets[packet_id]
            if destination is None:
                events.append(NetEvent("PacketOrphaned", packet_id=packet_id, epoch_id=epoch.id,
                                       node_name=node.name, orphaned_port_name=port,
                                       salvo_condition=name))
                epoch.orphaned_packets.append(OrphanedPacketInfo(packet_id, port, name))
                self._move(packet, OUTSIDE_NET)
            else:
                source = packet.location
                index = self._move(packet, destination)
                events.append(NetEvent("PacketMoved", packet_id=packet_id, from_location=source,
                                       to_location=destination, from_index=index))
        events.append(NetEvent("OutputSalvoTriggered", epoch_id=epoch.id, salvo_condition=name))
        return NetActionResponseData_Empty(), events

    def _transport_packet_to_location(self, action):
        packet = self._packet(action.packet_id)
        source = packet.location
        if source.kind in ("Node", "OutputPort"):
            epoch = self._epochs.get(source.epoch_id)
            if epoch is not None and epoch.state == EpochState.Running:
                raise CannotMovePacketFromRunningEpochError(
                    f"packet {packet.id} is in running epoch {epoch.id}")
        destination = action.destination
        kind = destination.kind
        if kind == "Node" or kind == "OutputPort":
            epoch = self._epoch(destination.epoch_id)
            if epoch.state == EpochState.Running:
                raise CannotMovePacketIntoRunningEpochError(
                    f"cannot move packet {packet.id} into running epoch {epoch.id}")
            if kind == "OutputPort" and destination.port_name not in \
                    self._nodes[epoch.node_name].out_ports:
                raise OutputPortNotFoundError(f"output port {destination.port_name!r} not found "
                                              f"on the node of epoch {epoch.id}")
        elif kind == "InputPort":
            node = self._nodes.get(destination.node_name)
            if node is None:
                raise NodeNotFoundError(f"node {destination.node_name!r} not found")
            port = node.in_ports.get(destination.port_name)
            if port is None:
                raise InputPortNotFoundError(
                    f"node {node.name!r} has no input port {destination.port_name!r}")
            if port.is_full(len(self._at[destination])):
                raise InputPortFullError(f"input port {destination.port_name!r} of node "
                                         f"{node.name!r} is full")
        elif kind == "Edge":
            if not self.graph.has_edge(destination.get_edge()):
                raise EdgeNotFoundError(f"edge {destination.get_edge()!r} is not in the graph")
        index = self._move(packet, destination)
        return NetActionResponseData_Empty(), [NetEvent("PacketMoved", packet_id=packet.id,
                                                        from_location=source,
                                                        to_location=destination,
                                                        from_index=index)]

    # --- the automatic flow step ---

    def _run_step(self, action):
        """Delivers the oldest packet of every edge whose target port has room, then lets every
        node with packets waiting fire its first input salvo condition that holds."""
        events = []
        progress = False
        # Edges into input ports; deliveries planned in this step count against the capacity.
        planned = {}
        deliveries = []
        for here, target, port in self._edge_routes:
            queue = self._at[here]
            if not queue:
                continue
            waiting = len(self._at[target]) + planned.get(target, 0)
            if port.is_full(waiting):
                continue
            planned[target] = planned.get(target, 0) + 1
            deliveries.append((self._packets[queue[0]], here, target))
        for packet, here, target in deliveries:
            index = self._move(packet, target)
            events.append(NetEvent("PacketMoved", packet_id=packet.id, from_location=here,
                                   to_location=target, from_index=index))
            progress = True
        # Input salvo conditions of the nodes with packets waiting.
        for name, node in self._nodes.items():
            locations = self._input_locations[name]
            counts = {port: len(self._at[location]) for port, location in locations.items()}
            if not any(counts.values()):
                continue
            for condition_name, condition in node.in_salvo_conditions.items():
                if not condition.term.evaluate(counts, node.in_ports):
                    continue
                taken = []
                for port, count in condition.ports.items():
                    waiting = self._at.get(locations.get(port), ())
                    n = len(waiting) if count.limit is None else min(count.limit, len(waiting))
                    taken.extend((port, packet_id) for packet_id in waiting[:n])
                epoch = self._add_epoch(node, Salvo(condition_name, taken))
                events.append(NetEvent("InputSalvoTriggered", epoch_id=epoch.id,
                                       salvo_condition=condition_name))
                events.append(NetEvent("EpochCreated", epoch_id=epoch.id))
                inside = PacketLocation.node(epoch.id)
                for port, packet_id in taken:
                    index = self._move(self._packets[packet_id], inside)
                    events.append(NetEvent("PacketMoved", packet_id=packet_id,
                                           from_location=locations[port], to_location=inside,
                                           from_index=index))
                progress = True
                break
        return NetActionResponseData_StepResult(progress), events

    # --- undo, one event at a time; each makes its checks before changing anything ---

    def _undo_packet(self, packet_id):
        packet = self._packets.get(packet_id)
        if packet is None:
            raise UndoNotFoundError(f"packet {packet_id} not found")
        return packet

    def _undo_epoch(self, epoch_id):
        epoch = self._epochs.get(epoch_id)
        if epoch is None:
            raise UndoNotFoundError(f"epoch {epoch_id} not found")
        return epoch

    def _undo_packet_created(self, action, event):
        packet = self._undo_packet(event.packet_id)
        self._at[packet.location].remove(packet.id)
        del self._packets[packet.id]

    def _undo_packet_removed(self, action, event):
        if event.packet_id in self._packets:
            raise UndoStateMismatchError(f"packet {event.packet_id} already exists")
        self._packets[event.packet_id] = Packet(event.packet_id, event.location)
        self._at.setdefault(event.location, []).append(event.packet_id)

    def _undo_epoch_created(self, action, event):
        epoch = self._undo_epoch(event.epoch_id)
        self._forget_epoch(epoch)
        if self._node_epochs.get(epoch.node_name) == []:
            del self._node_epochs[epoch.node_name]
        self._remove_epoch_locations(epoch.id, self._nodes[epoch.node_name])

    def _undo_epoch_started(self, action, event):
        epoch = self._undo_epoch(event.epoch_id)
        if epoch.state != EpochState.Running:
            raise UndoStateMismatchError(f"epoch {epoch.id} is not in Running state, cannot "
                                         f"undo start")
        epoch.state = EpochState.Startable
        self._startable.add(epoch.id)

    def _undo_epoch_removed(self, action, event):
        record = event.epoch
        if record.id in self._epochs:
            raise UndoStateMismatchError(f"epoch {record.id} already exists")
        epoch = record.copy()
        self._epochs[epoch.id] = epoch
        self._add_epoch_locations(epoch.id, self._nodes[epoch.node_name])
        self._node_epochs.setdefault(epoch.node_name, []).append(epoch.id)
        if event.kind == "EpochCancelled" and epoch.state == EpochState.Startable:
            self._startable.add(epoch.id)

    def _undo_packet_moved(self, action, event):
        packet = self._undo_packet(event.packet_id)
        if packet.location != event.to_location:
            raise UndoStateMismatchError(f"packet {packet.id} is not at expected location "
                                         f"{event.to_location!r}, found at {packet.location!r}")
        self._at[event.to_location].remove(packet.id)
        self._at.setdefault(event.from_location, []).insert(event.from_index, packet.id)
        packet.location = event.from_location

    def _undo_output_salvo(self, action, event):
        if action.kind != "send_output_salvo":
            return
        epoch = self._undo_epoch(event.epoch_id)
        if not epoch.out_salvos:
            raise UndoStateMismatchError(f"epoch {epoch.id} has no out_salvos to pop")
        epoch.out_salvos.pop()

    def _undo_packet_orphaned(self, action, event):
        packet = self._undo_packet(event.packet_id)
        if packet.location != OUTSIDE_NET:
            raise UndoStateMismatchError(f"packet {packet.id} is not at OutsideNet, found at "
                                         f"{packet.location!r}")
        self._at[OUTSIDE_NET].remove(packet.id)
        port = PacketLocation.output_port(event.epoch_id, event.orphaned_port_name)
        self._at.setdefault(port, []).append(packet.id)
        packet.location = port
        epoch = self._epochs.get(event.epoch_id)
        if epoch is not None:
            epoch.orphaned_packets = [info for info in epoch.orphaned_packets
                                      if info.packet_id != packet.id]


# --- checking it against vantle_sim and timing both ---------------------------------------------


class Recorder:
    """Stands for a simulator in the script: passes every call on and keeps, for each action, the
    kind of its response and the kinds of its events (with the from_index of each move), so that
    two runs can be compared action by action."""

    def __init__(self, sim):
        self.sim = sim
        self.trace = []
        self.kinds = {}
        self.undone = 0

    def do_action(self, action):
        response, events = self.sim.do_action(action)
        self.trace.append((type(response).__name__,
                           tuple((event.kind, event.from_index) for event in events)))
        for event in events:
            self.kinds[event.kind] = self.kinds.get(event.kind, 0) + 1
        return response, events

    def undo_action(self, action, events):
        self.sim.undo_action(action, events)
        self.undone += 1


class Recording:
    """A module's API whose NetSim hands out Recorders; the last one made is kept."""

    def __init__(self, module):
        self.module = module
        self.recorder = None

    def __getattr__(self, name):
        return getattr(self.module, name)

    def NetSim(self, graph):
        self.recorder = Recorder(self.module.NetSim(graph))
        return self.recorder


def end_state(module, recorder):
    """What the network holds at the end: packets per fixed location, packets and epochs left."""
    sim, kinds = recorder.sim, recorder.kinds
    graph = sim.graph
    state = {}
    for edge in graph.edges():
        state[f"edge {edge.source.node_name} -> {edge.target.node_name}"] = sim.packet_count_at(
            module.PacketLocation.edge(edge))
    for name, node in graph.nodes().items():
        for port in node.in_ports:
            state[f"input port {name}.{port}"] = sim.packet_count_at(
                module.PacketLocation.input_port(name, port))
    state["outside the network"] = sim.packet_count_at(module.PacketLocation.outside_net())
    state["packets"] = kinds.get("PacketCreated", 0) - kinds.get("PacketConsumed", 0) \
        - kinds.get("PacketDestroyed", 0)
    state["epochs"] = kinds.get("EpochCreated", 0) - kinds.get("EpochFinished", 0) \
        - kinds.get("EpochCancelled", 0)
    state["startable epochs"] = len(sim.get_startable_epochs())
    return state


def main():
    plain = sys.modules[__name__]
    try:
        import vantle_sim
    except ImportError:
        vantle_sim = None

    rounds = 2_000 if "--quick" in sys.argv else 40_000
    apis = [("plain_sim", plain)] + ([("vantle_sim", vantle_sim)] if vantle_sim else [])
    print(f"action script, seed {action_script.SEED}, {rounds} rounds "
          f"({sys.implementation.name} {sys.version.split()[0]})")
    runs = {}
    for label, module in apis:
        recording = Recording(module)
        _, actions = action_script.run_script(rounds, recording)
        recorder = recording.recorder
        runs[label] = (actions, recorder.trace, recorder.undone, end_state(module, recorder))
        print(f"{label}: {actions} actions, {recorder.undone} of them undos; events "
              f"{dict(sorted(recorder.kinds.items()))}; at the end {runs[label][3]}")
    if vantle_sim is None:
        print("vantle_sim cannot be imported: nothing to compare with")
    else:
        names = ("number of actions", "responses and events, action by action",
                 "number of undos", "end state")
        differ = [name for name, a, b in zip(names, runs["plain_sim"], runs["vantle_sim"])
                  if a != b]
        if differ:
            print(f"MISMATCH between plain_sim and vantle_sim: {', '.join(differ)}")
            sys.exit(1)
        print("plain_sim and vantle_sim agree: the same actions, the same responses and events "
              "action by action, the same end state")

    def cost(module):
        return min(seconds / actions for seconds, actions in
                   (action_script.run_script(rounds, module)
                    for _ in range(action_script.REPEATS)))

    costs = {}
    for label, module in apis:
        costs[label] = cost(module)
        print(f"{label}: {costs[label] * 1e6:.3f} us/action (best of {action_script.REPEATS})")
    with ids_of_the_ulid_package():
        package = cost(plain)
    print(f"plain_sim with the ids of the ulid package: {package * 1e6:.3f} us/action")
    if vantle_sim is not None:
        print(f"plain_sim / vantle_sim: {costs['plain_sim'] / costs['vantle_sim']:.1f}x")


if __name__ == "__main__":
    main()
