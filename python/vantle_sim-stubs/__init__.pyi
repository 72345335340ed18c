# Type information for the extension module vantle_sim (PEP 561 stub package).
#
# Every class, member and signature here is the one the module defines (python/src/vantle_py); the
# build checks the two against each other with mypy.stubtest. The docstrings are the module's
# docs, written here by scripts/stub_docs.sh; the Python suite checks that the two agree. Classes
# without a constructor cannot be made from Python: the engine hands out their objects.
#
# Identifier arguments take an id's text or a ulid.ULID (the module reads str() of the object);
# identifier attributes are texts, and get_id() and the id lists of NetSim give ulid.ULID
# objects.

from collections.abc import Sequence
from typing import ClassVar, Final, Literal, SupportsIndex, final

from typing_extensions import TypeAlias, disjoint_base
from ulid import ULID

__all__ = [
    "VantleError",
    "PacketNotFoundError",
    "EpochNotFoundError",
    "EpochNotRunningError",
    "EpochNotStartableError",
    "CannotFinishNonEmptyEpochError",
    "UnsentOutputSalvoError",
    "PacketNotInAnyNodeError",
    "OutputPortNotFoundError",
    "OutputPortFullError",
    "SalvoConditionNotFoundError",
    "SalvoConditionNotMetError",
    "MaxSalvosExceededError",
    "NodeNotFoundError",
    "PacketNotAtInputPortError",
    "InputPortNotFoundError",
    "InputPortFullError",
    "CannotMovePacketFromRunningEpochError",
    "CannotMovePacketIntoRunningEpochError",
    "EdgeNotFoundError",
    "GraphValidationError",
    "RequestCycleDetectedError",
    "RequestUnconnectedPortError",
    "RequestNodeNotFoundError",
    "UndoError",
    "UndoStateMismatchError",
    "UndoNotFoundError",
    "UndoNotUndoableError",
    "UndoInternalError",
    "PacketCount",
    "PacketCountN",
    "MaxSalvos",
    "MaxSalvosFinite",
    "PortSlotSpec",
    "PortSlotSpecFinite",
    "PortState",
    "PortStateNumeric",
    "SalvoConditionTerm",
    "DependencyRequestTrigger",
    "DependencyRequestConfig",
    "Port",
    "PortType",
    "PortRef",
    "Edge",
    "SalvoCondition",
    "Node",
    "GraphValidationErrorInfo",
    "Graph",
    "PacketLocation",
    "EpochState",
    "Packet",
    "Salvo",
    "OrphanedPacketInfo",
    "Epoch",
    "NetAction",
    "NetEvent",
    "NetActionResponseData",
    "NetSim",
]

_Id: TypeAlias = str | ULID

# --- exceptions ---------------------------------------------------------------------------------

class VantleError(Exception): ...
class PacketNotFoundError(VantleError): ...
class EpochNotFoundError(VantleError): ...
class EpochNotRunningError(VantleError): ...
class EpochNotStartableError(VantleError): ...
class CannotFinishNonEmptyEpochError(VantleError): ...
class UnsentOutputSalvoError(VantleError): ...
class PacketNotInAnyNodeError(VantleError): ...
class OutputPortNotFoundError(VantleError): ...
class OutputPortFullError(VantleError): ...
class SalvoConditionNotFoundError(VantleError): ...
class SalvoConditionNotMetError(VantleError): ...
class MaxSalvosExceededError(VantleError): ...
class NodeNotFoundError(VantleError): ...
class PacketNotAtInputPortError(VantleError): ...
class InputPortNotFoundError(VantleError): ...
class InputPortFullError(VantleError): ...
class CannotMovePacketFromRunningEpochError(VantleError): ...
class CannotMovePacketIntoRunningEpochError(VantleError): ...
class EdgeNotFoundError(VantleError): ...
class GraphValidationError(VantleError): ...
class RequestCycleDetectedError(VantleError): ...
class RequestUnconnectedPortError(VantleError): ...
class RequestNodeNotFoundError(VantleError): ...
class UndoError(VantleError): ...
class UndoStateMismatchError(UndoError): ...
class UndoNotFoundError(UndoError): ...
class UndoNotUndoableError(UndoError): ...
class UndoInternalError(UndoError): ...

# --- enumerations and their companions ----------------------------------------------------------
#
# An enumeration value converts to int (its ordinal) and compares, with == and != only, with
# values of its own class and with integers.

@final
class PacketCount:
    """Specifies how many packets to take from a port in a salvo."""

    All: ClassVar[PacketCount]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    @staticmethod
    def all() -> PacketCount:
        """Take all packets from the port."""
    @staticmethod
    def count(n: SupportsIndex) -> PacketCountN:
        """Take at most n packets (takes fewer if port has fewer)."""
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

@final
class PacketCountN:
    """PacketCount with a specific count limit."""

    @property
    def count(self) -> int: ...

@final
class MaxSalvos:
    """Specifies the maximum number of times a salvo condition can trigger."""

    Infinite: ClassVar[MaxSalvos]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    @staticmethod
    def infinite() -> MaxSalvos:
        """No limit on triggers."""
    @staticmethod
    def finite(n: SupportsIndex) -> MaxSalvosFinite:
        """Finite limit on triggers."""
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

@final
class MaxSalvosFinite:
    """Finite max salvos with a specific limit."""

    @property
    def max(self) -> int: ...

@final
class PortSlotSpec:
    """Port capacity specification."""

    Infinite: ClassVar[PortSlotSpec]
    Finite: ClassVar[PortSlotSpec]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    @staticmethod
    def infinite() -> PortSlotSpec: ...
    @staticmethod
    def finite(n: SupportsIndex) -> PortSlotSpecFinite: ...
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

@final
class PortSlotSpecFinite:
    """Finite port capacity with a specific limit."""

    @property
    def capacity(self) -> int: ...

@final
class PortState:
    """Port state predicate for salvo conditions."""

    Empty: ClassVar[PortState]
    Full: ClassVar[PortState]
    NonEmpty: ClassVar[PortState]
    NonFull: ClassVar[PortState]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    @staticmethod
    def empty() -> PortState: ...
    @staticmethod
    def full() -> PortState: ...
    @staticmethod
    def non_empty() -> PortState: ...
    @staticmethod
    def non_full() -> PortState: ...
    @staticmethod
    def equals(n: SupportsIndex) -> PortStateNumeric: ...
    @staticmethod
    def less_than(n: SupportsIndex) -> PortStateNumeric: ...
    @staticmethod
    def greater_than(n: SupportsIndex) -> PortStateNumeric: ...
    @staticmethod
    def equals_or_less_than(n: SupportsIndex) -> PortStateNumeric: ...
    @staticmethod
    def equals_or_greater_than(n: SupportsIndex) -> PortStateNumeric: ...
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

@final
class PortStateNumeric:
    """Numeric port state predicate."""

    @property
    def kind(
        self,
    ) -> Literal[
        "equals", "less_than", "greater_than", "equals_or_less_than", "equals_or_greater_than"
    ]: ...
    @property
    def value(self) -> int: ...

@final
class DependencyRequestTrigger:
    """When a node should automatically emit packet requests through its dependency edges."""

    OnStartup: ClassVar[DependencyRequestTrigger]
    OnNoSalvoTriggered: ClassVar[DependencyRequestTrigger]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    @staticmethod
    def on_startup() -> DependencyRequestTrigger: ...
    @staticmethod
    def on_no_salvo_triggered() -> DependencyRequestTrigger: ...
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

@final
class PortType:
    """Whether a port is for input or output."""

    Input: ClassVar[PortType]
    Output: ClassVar[PortType]
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class EpochState:
    """The lifecycle state of an epoch."""

    Startable: ClassVar[EpochState]
    Running: ClassVar[EpochState]
    Finished: ClassVar[EpochState]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...

# --- the graph ----------------------------------------------------------------------------------

@final
class SalvoConditionTerm:
    """Boolean expression over port states."""

    # Terms nest at most 1000 levels deep.
    @staticmethod
    def true_() -> SalvoConditionTerm:
        """Create a term that is always true. Useful for source nodes with no input ports."""
    @staticmethod
    def false_() -> SalvoConditionTerm:
        """Create a term that is always false. Useful as a placeholder or with Not."""
    @staticmethod
    def port(port_name: str, state: PortState | PortStateNumeric) -> SalvoConditionTerm:
        """Create a port state check term."""
    @staticmethod
    def and_(terms: Sequence[SalvoConditionTerm]) -> SalvoConditionTerm:
        """Create an AND term (all sub-terms must be true)."""
    @staticmethod
    def or_(terms: Sequence[SalvoConditionTerm]) -> SalvoConditionTerm:
        """Create an OR term (at least one sub-term must be true)."""
    @staticmethod
    def not_(term: SalvoConditionTerm) -> SalvoConditionTerm:
        """Create a NOT term (sub-term must be false)."""
    @property
    def kind(self) -> Literal["True", "False", "Port", "And", "Or", "Not"]:
        """Get the term kind: "True", "False", "Port", "And", "Or", or "Not"."""
    def get_port_name(self) -> str | None:
        """Get the port name (for Port terms only)."""
    def get_port_state(self) -> PortState | PortStateNumeric | None:
        """Get the port state (for Port terms only)."""
    def get_terms(self) -> list[SalvoConditionTerm] | None:
        """Get the sub-terms (for And and Or terms only)."""
    def get_inner(self) -> SalvoConditionTerm | None:
        """Get the inner term (for Not terms only)."""

@final
class DependencyRequestConfig:
    """Configuration for automatic dependency-edge request generation on a node."""

    def __new__(
        cls, triggers: Sequence[DependencyRequestTrigger], label: str
    ) -> DependencyRequestConfig: ...
    @property
    def triggers(self) -> list[DependencyRequestTrigger]: ...
    @property
    def label(self) -> str: ...

@final
class Port:
    """A port on a node."""

    def __new__(cls, slots_spec: PortSlotSpec | PortSlotSpecFinite | None = None) -> Port: ...
    @property
    def slots_spec(self) -> PortSlotSpec | PortSlotSpecFinite: ...

@final
class PortRef:
    """A reference to a specific port on a specific node."""

    def __new__(cls, node_name: str, port_type: PortType, port_name: str) -> PortRef: ...
    @property
    def node_name(self) -> str:
        """The name of the node containing this port."""
    @property
    def port_type(self) -> PortType:
        """Whether this is an input or output port."""
    @property
    def port_name(self) -> str:
        """The name of the port on the node."""
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Edge:
    """A connection between two ports in the graph.

    Edges connect output ports to input ports, allowing packets to flow
    between nodes.
    """

    def __new__(cls, source: PortRef, target: PortRef) -> Edge: ...
    @property
    def source(self) -> PortRef:
        """The output port where this edge originates."""
    @property
    def target(self) -> PortRef:
        """The input port where this edge terminates."""
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SalvoCondition:
    """A condition that defines when packets can trigger an epoch or be sent."""

    def __new__(
        cls,
        max_salvos: MaxSalvos | MaxSalvosFinite,
        ports: str | Sequence[str] | dict[str, PacketCount | PacketCountN],
        term: SalvoConditionTerm,
    ) -> SalvoCondition: ...
    @property
    def max_salvos(self) -> MaxSalvos | MaxSalvosFinite:
        """Get the max_salvos value."""
    @property
    def ports(self) -> dict[str, PacketCount | PacketCountN]:
        """Get the ports as a dict mapping port names to their packet counts."""
    @property
    def term(self) -> SalvoConditionTerm: ...

@final
class Node:
    """A processing node in the graph."""

    def __new__(
        cls,
        name: str,
        in_ports: dict[str, Port] | None = None,
        out_ports: dict[str, Port] | None = None,
        in_salvo_conditions: dict[str, SalvoCondition] | None = None,
        out_salvo_conditions: dict[str, SalvoCondition] | None = None,
        dependency_request_config: DependencyRequestConfig | None = None,
    ) -> Node: ...
    @property
    def name(self) -> str: ...
    @property
    def in_ports(self) -> dict[str, Port]: ...
    @property
    def out_ports(self) -> dict[str, Port]: ...
    @property
    def in_salvo_conditions(self) -> dict[str, SalvoCondition]: ...
    @property
    def out_salvo_conditions(self) -> dict[str, SalvoCondition]: ...
    @property
    def dependency_request_config(self) -> DependencyRequestConfig | None: ...

_ValidationDetail: TypeAlias = int | str | bool | PortRef | Edge | MaxSalvos | MaxSalvosFinite

@final
class GraphValidationErrorInfo:
    """Structured validation error from graph validation.

    Provides access to the error variant name, human-readable message,
    and a dict of variant-specific fields (node names, port refs, etc.).
    """

    @property
    def kind(self) -> str:
        """The error variant name (e.g., "MultipleEdgesFromOutputPort")."""
    @property
    def message(self) -> str:
        """The human-readable error message."""
    @property
    def details(self) -> dict[str, _ValidationDetail]:
        """Dict of variant-specific fields (node names, port refs, counts, etc.)."""

@final
class Graph:
    """The static topology of a flow-based network."""

    def __new__(
        cls,
        nodes: Sequence[Node],
        edges: Sequence[Edge],
        dependency_edges: Sequence[Edge] | None = None,
    ) -> Graph: ...
    def nodes(self) -> dict[str, Node]:
        """Returns a dict of all nodes, keyed by name."""
    def edges(self) -> list[Edge]:
        """Returns a list of all edges."""
    def dependency_edges(self) -> list[Edge]:
        """Returns the set of dependency edges as a list."""
    def get_edges_by_head(self, input_port_ref: PortRef) -> list[Edge]:
        """Returns all edges that have the given input port as their target (head).
        Fan-in is allowed, so multiple edges can connect to the same input port.
        """
    def is_dependency_edge(self, edge: Edge) -> bool:
        """Check if an edge is a dependency edge."""
    def validate(self) -> list[GraphValidationErrorInfo]:
        """Validate the graph and return a list of structured validation errors."""

# --- the simulation -----------------------------------------------------------------------------

@final
class PacketLocation:
    """Where a packet is located in the network."""

    @staticmethod
    def node(epoch_id: _Id) -> PacketLocation:
        """Create a Node location (inside an epoch)."""
    @staticmethod
    def input_port(node_name: str, port_name: str) -> PacketLocation:
        """Create an InputPort location."""
    @staticmethod
    def output_port(epoch_id: _Id, port_name: str) -> PacketLocation:
        """Create an OutputPort location."""
    @staticmethod
    def edge(edge: Edge) -> PacketLocation:
        """Create an Edge location."""
    @staticmethod
    def outside_net() -> PacketLocation:
        """Create an OutsideNet location."""
    @property
    def kind(self) -> Literal["Node", "InputPort", "OutputPort", "Edge", "OutsideNet"]:
        """Get the location kind."""
    @property
    def node_name(self) -> str | None:
        """Get the node name (for InputPort locations)."""
    @property
    def port_name(self) -> str | None:
        """Get the port name (for InputPort and OutputPort locations)."""
    @property
    def epoch_id(self) -> str | None:
        """Get the epoch ID (for Node and OutputPort locations)."""
    def get_edge(self) -> Edge | None:
        """Get the edge (for Edge locations)."""

@final
class Packet:
    """A packet in the network."""

    @property
    def id(self) -> str: ...
    @property
    def location(self) -> PacketLocation: ...
    def get_id(self) -> ULID: ...

@final
class Salvo:
    """A collection of packets entering or exiting a node."""

    def __new__(cls, salvo_condition: str, packets: Sequence[tuple[str, str]]) -> Salvo: ...
    @property
    def salvo_condition(self) -> str: ...
    @property
    def packets(self) -> list[tuple[str, str]]: ...  # (port name, packet id) pairs

@final
class OrphanedPacketInfo:
    """Information about a packet sent to an unconnected output port."""

    @property
    def packet_id(self) -> str: ...
    @property
    def from_port(self) -> str: ...
    @property
    def salvo_condition(self) -> str: ...

@final
class Epoch:
    """An execution instance of a node."""

    @property
    def id(self) -> str: ...
    @property
    def node_name(self) -> str: ...
    @property
    def in_salvo(self) -> Salvo: ...
    @property
    def out_salvos(self) -> list[Salvo]: ...
    @property
    def state(self) -> EpochState: ...
    @property
    def orphaned_packets(self) -> list[OrphanedPacketInfo]: ...
    def get_id(self) -> ULID: ...
    def start_time(self) -> int: ...  # the id's timestamp: milliseconds since the Unix epoch

@final
class NetAction:
    """An action to perform on the network."""

    @staticmethod
    def run_step() -> NetAction:
        """Execute one step of automatic packet flow.
        Returns whether progress was made (i.e., not blocked).
        """
    @staticmethod
    def create_packet(epoch_id: _Id | None = None) -> NetAction:
        """Create a new packet, optionally inside an epoch."""
    @staticmethod
    def consume_packet(packet_id: _Id) -> NetAction:
        """Consume a packet (normal removal from the network)."""
    @staticmethod
    def destroy_packet(packet_id: _Id) -> NetAction:
        """Destroy a packet (abnormal removal, e.g., due to error or cancellation)."""
    @staticmethod
    def start_epoch(epoch_id: _Id) -> NetAction:
        """Transition a startable epoch to running."""
    @staticmethod
    def finish_epoch(epoch_id: _Id) -> NetAction:
        """Complete a running epoch."""
    @staticmethod
    def cancel_epoch(epoch_id: _Id) -> NetAction:
        """Cancel an epoch and destroy packets."""
    @staticmethod
    def create_epoch(node_name: str, salvo: Salvo) -> NetAction:
        """Manually create an epoch with specified packets.
        The epoch is created in Startable state - call start_epoch to begin execution.
        """
    @staticmethod
    def load_packet_into_output_port(packet_id: _Id, port_name: str) -> NetAction:
        """Move a packet to an output port."""
    @staticmethod
    def send_output_salvo(epoch_id: _Id, salvo_condition_name: str) -> NetAction:
        """Send packets from output ports onto edges."""
    @staticmethod
    def create_request(node_name: str, label: str) -> NetAction:
        """Create a packet request targeting a node.
        The request will be resolved during the next RunStep.
        """
    @staticmethod
    def transport_packet_to_location(packet_id: _Id, destination: PacketLocation) -> NetAction:
        """Transport a packet to a new location."""

@final
class NetEvent:
    """An event that occurred during a network action."""

    # One event of an action; each attribute that the event's kind has no field for is None.
    @property
    def kind(
        self,
    ) -> Literal[
        "PacketCreated",
        "PacketConsumed",
        "PacketDestroyed",
        "EpochCreated",
        "EpochStarted",
        "EpochFinished",
        "EpochCancelled",
        "PacketMoved",
        "InputSalvoTriggered",
        "OutputSalvoTriggered",
        "PacketOrphaned",
        "RequestCreated",
        "RequestCascadeResolved",
        "RequestEpochCreated",
    ]: ...
    @property
    def timestamp(self) -> int: ...  # milliseconds since the Unix epoch
    @property
    def packet_id(self) -> str | None: ...
    @property
    def epoch_id(self) -> str | None: ...
    @property
    def epoch(self) -> Epoch | None:
        """Get the epoch (for EpochFinished and EpochCancelled events)."""
    @property
    def from_location(self) -> PacketLocation | None: ...
    @property
    def to_location(self) -> PacketLocation | None: ...
    @property
    def from_index(self) -> int | None:
        """Get the from_index (for PacketMoved events - used for undo)."""
    @property
    def location(self) -> PacketLocation | None:
        """Get the location (for PacketConsumed and PacketDestroyed events)."""
    @property
    def salvo_condition(self) -> str | None: ...
    @property
    def node_name(self) -> str | None:
        """Get the node name (for PacketOrphaned, RequestCreated, RequestEpochCreated events)."""
    @property
    def label(self) -> str | None:
        """Get the label (for RequestCreated, RequestCascadeResolved, RequestEpochCreated events)."""
    @property
    def source_nodes(self) -> list[str] | None:
        """Get the source nodes (for RequestCascadeResolved events)."""
    @property
    def request_source(self) -> Literal["External", "OnStartup", "OnNoSalvoTriggered"] | None:
        """Get the request source (for RequestCreated events).
        Returns "External", "OnStartup", or "OnNoSalvoTriggered".
        """
    @property
    def orphaned_port_name(self) -> str | None:
        """Get the port name (for PacketOrphaned events - the output port the packet was sent from)."""

@disjoint_base
class NetActionResponseData:
    """Response data from a successful action."""

    # The response of an action: an object of one of the variant classes below.
    @final
    class Packet(NetActionResponseData):
        __match_args__: Final = ("packet_id",)
        def __new__(cls, packet_id: str) -> NetActionResponseData.Packet: ...
        @property
        def packet_id(self) -> str: ...

    @final
    class CreatedEpoch(NetActionResponseData):
        __match_args__: Final = ("epoch",)
        def __new__(cls, epoch: Epoch) -> NetActionResponseData.CreatedEpoch: ...
        @property
        def epoch(self) -> Epoch: ...

    @final
    class StartedEpoch(NetActionResponseData):
        __match_args__: Final = ("epoch",)
        def __new__(cls, epoch: Epoch) -> NetActionResponseData.StartedEpoch: ...
        @property
        def epoch(self) -> Epoch: ...

    @final
    class FinishedEpoch(NetActionResponseData):
        __match_args__: Final = ("epoch",)
        def __new__(cls, epoch: Epoch) -> NetActionResponseData.FinishedEpoch: ...
        @property
        def epoch(self) -> Epoch: ...

    @final
    class CancelledEpoch(NetActionResponseData):
        __match_args__: Final = ("epoch", "destroyed_packets")
        def __new__(
            cls, epoch: Epoch, destroyed_packets: Sequence[str]
        ) -> NetActionResponseData.CancelledEpoch: ...
        @property
        def epoch(self) -> Epoch: ...
        @property
        def destroyed_packets(self) -> list[str]: ...

    @final
    class StepResult(NetActionResponseData):
        __match_args__: Final = ("made_progress",)
        def __new__(cls, made_progress: bool) -> NetActionResponseData.StepResult: ...
        @property
        def made_progress(self) -> bool: ...

    @final
    class Empty(NetActionResponseData):
        __match_args__: Final = ()
        def __new__(cls) -> NetActionResponseData.Empty: ...

@final
class NetSim:
    """The runtime state of a flow-based network."""

    def __new__(cls, graph: Graph) -> NetSim: ...
    @property
    def graph(self) -> Graph:  # a new copy of the simulator's graph on every read
        """Get the underlying graph."""
    def do_action(self, action: NetAction) -> tuple[NetActionResponseData, list[NetEvent]]:
        """Perform an action on the network.
        Returns (response_data, events) tuple on success.
        Raises an exception on error.
        """
    def is_blocked(self) -> bool:
        """Check if the network is blocked (no progress can be made)."""
    def run_until_blocked(self) -> list[NetEvent]:
        """Run the network until blocked, returning all events."""
    def run_step(self) -> tuple[bool, list[NetEvent]]:
        """Run one step of automatic packet flow.

        Convenience method equivalent to `do_action(NetAction.run_step())`.

        Returns:
            A tuple of (made_progress, events) where made_progress indicates
            whether any packets were moved.
        """
    def undo_action(self, action: NetAction, events: list[NetEvent]) -> None:
        """Undo a previously executed action.

        Args:
            action: The original action that was executed
            events: The events that were produced by the action

        Raises:
            UndoError: If the undo operation fails
        """
    def packet_count_at(self, location: PacketLocation) -> int:
        """Get the number of packets at a location."""
    def get_packets_at_location(self, location: PacketLocation) -> list[ULID]:
        """Get all packet IDs at a location."""
    def get_epoch(self, epoch_id: _Id) -> Epoch | None:
        """Get an epoch by ID."""
    def get_startable_epochs(self) -> list[ULID]:
        """Get all startable epoch IDs."""
    def get_packet(self, packet_id: _Id) -> Packet | None:
        """Get a packet by ID."""
