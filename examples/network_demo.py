"""A tour of vantle_sim: describe a small network, drive it as its nodes' code would, then undo.

The network:

    source --main--> [left: at most 2]              --out--> sink
           --side--> [right]           stage

- `source` has no input ports: work starts there when someone asks for it.
- `stage` fires one of two input salvo conditions, tried in order: "pair" takes one packet from
  each input port; "batch" takes everything at `left` once that port is full (it holds at most
  two packets).
- `sink` takes the packets at its input port once two have arrived. It asks for work on start-up: its dependency request walks upstream to `source` and makes
  an epoch there.

The engine runs no node code. This script plays that part: it starts epochs, creates packets,
loads them into output ports, sends output salvos, and finishes or cancels the epochs. Every
action returns the events it caused, and those events are enough to undo it.

Run it with `make demo`, or with `python examples/network_demo.py` where vantle_sim and the
`python-ulid` package are installed.
"""

from typing import TypeVar

from vantle_sim import (
    DependencyRequestConfig,
    DependencyRequestTrigger,
    Edge,
    Graph,
    MaxSalvos,
    NetAction,
    NetActionResponseData,
    NetEvent,
    NetSim,
    Node,
    PacketCount,
    PacketLocation,
    Port,
    PortRef,
    PortSlotSpec,
    PortState,
    PortType,
    SalvoCondition,
    SalvoConditionTerm as Term,
)

# --- describing the network ---------------------------------------------------------------------


def out_port(node: str, port: str) -> PortRef:
    return PortRef(node, PortType.Output, port)


def in_port(node: str, port: str) -> PortRef:
    return PortRef(node, PortType.Input, port)


def non_empty(port: str) -> Term:
    return Term.port(port, PortState.NonEmpty)


def build_graph() -> Graph:
    source = Node(
        "source",
        out_ports={"main": Port(), "side": Port()},
        # The source's code sends whatever it has loaded into its two output ports.
        out_salvo_conditions={
            "emit": SalvoCondition(
                MaxSalvos.infinite(), ["main", "side"], Term.or_([non_empty("main"),
                                                                  non_empty("side")])),
        },
    )
    stage = Node(
        "stage",
        in_ports={"left": Port(PortSlotSpec.finite(2)), "right": Port()},
        out_ports={"out": Port()},
        # Input salvo conditions must fire at most once per epoch: MaxSalvos.finite(1).
        in_salvo_conditions={
            "pair": SalvoCondition(
                MaxSalvos.finite(1),
                {"left": PacketCount.count(1), "right": PacketCount.count(1)},
                Term.and_([non_empty("left"), non_empty("right")])),
            "batch": SalvoCondition(
                MaxSalvos.finite(1), {"left": PacketCount.all()},
                Term.port("left", PortState.Full)),
        },
        out_salvo_conditions={
            "forward": SalvoCondition(MaxSalvos.infinite(), "out", non_empty("out")),
        },
    )
    sink = Node(
        "sink",
        in_ports={"in": Port()},
        in_salvo_conditions={
            # The sink waits until two packets have arrived, then takes them together.
            "take": SalvoCondition(MaxSalvos.finite(1), "in",
                                   Term.port("in", PortState.equals_or_greater_than(2))),
        },
        dependency_request_config=DependencyRequestConfig(
            [DependencyRequestTrigger.OnStartup], "warm-up"),
    )
    main = Edge(out_port("source", "main"), in_port("stage", "left"))
    side = Edge(out_port("source", "side"), in_port("stage", "right"))
    feed = Edge(out_port("stage", "out"), in_port("sink", "in"))
    # The dependency edge tells the sink's requests where to start walking upstream.
    return Graph([source, stage, sink], [main, side, feed], dependency_edges=[feed])


# --- showing what happened ----------------------------------------------------------------------


class Names:
    """Short names for ids, in the order they first appear: p1, p2, ... and e1, e2, ..."""

    def __init__(self) -> None:
        self.names: dict[str, str] = {}
        self.epochs: list[str] = []  # epoch ids, in order of appearance

    def packet(self, pid: object) -> str:
        return self._name(str(pid), "p")

    def epoch(self, eid: object) -> str:
        key = str(eid)
        if key not in self.names:
            self.epochs.append(key)
        return self._name(key, "e")

    def replace_ids(self, text: str) -> str:
        """`text` with every id it names written as its short name."""
        for key, name in self.names.items():
            text = text.replace(key, name)
        return text

    def _name(self, key: str, prefix: str) -> str:
        if key not in self.names:
            count = sum(1 for n in self.names.values() if n.startswith(prefix))
            self.names[key] = f"{prefix}{count + 1}"
        return self.names[key]


names = Names()

T = TypeVar("T")


def known(value: T | None) -> T:
    """An attribute that is None only for other kinds of event or location than the one at hand,
    or the result of a lookup that finds what is known to be there."""
    assert value is not None
    return value


def where(location: PacketLocation) -> str:
    kind = location.kind
    if kind == "Node":
        return f"inside {names.epoch(location.epoch_id)}"
    if kind == "InputPort":
        return f"at {location.node_name}.{location.port_name}"
    if kind == "OutputPort":
        return f"in {names.epoch(location.epoch_id)}'s output port '{location.port_name}'"
    if kind == "Edge":
        edge = known(location.get_edge())
        source, target = edge.source, edge.target
        return (f"on edge {source.node_name}.{source.port_name}"
                f"->{target.node_name}.{target.port_name}")
    return "outside the network"


def describe(event: NetEvent) -> str:
    kind = event.kind
    if kind == "PacketCreated":
        return f"{names.packet(event.packet_id)} created"
    if kind in ("PacketConsumed", "PacketDestroyed"):
        verb = "consumed" if kind == "PacketConsumed" else "destroyed"
        return f"{names.packet(event.packet_id)} {verb} ({where(known(event.location))})"
    if kind == "PacketMoved":
        return (f"{names.packet(event.packet_id)}: {where(known(event.from_location))}"
                f"  =>  {where(known(event.to_location))}")
    if kind in ("EpochCreated", "EpochStarted"):
        return f"{names.epoch(event.epoch_id)} {kind[5:].lower()}"
    if kind in ("EpochFinished", "EpochCancelled"):
        return f"{names.epoch(event.epoch_id)} of {known(event.epoch).node_name} {kind[5:].lower()}"
    if kind == "InputSalvoTriggered":
        return f"input salvo '{event.salvo_condition}' fired, making {names.epoch(event.epoch_id)}"
    if kind == "OutputSalvoTriggered":
        return f"{names.epoch(event.epoch_id)} sent output salvo '{event.salvo_condition}'"
    if kind == "PacketOrphaned":
        return f"{names.packet(event.packet_id)} left the network from '{event.orphaned_port_name}'"
    if kind == "RequestCreated":
        return (f"request '{event.label}' made for {event.node_name}"
                f" ({event.request_source})")
    if kind == "RequestCascadeResolved":
        return f"request '{event.label}' walked upstream to {', '.join(known(event.source_nodes))}"
    if kind == "RequestEpochCreated":
        return (f"{names.epoch(event.epoch_id)} made at {event.node_name}"
                f" for request '{event.label}'")
    return repr(event)


def show_events(title: str, events: list[NetEvent]) -> None:
    print(f"\n{title}")
    for event in events:
        print(f"    {describe(event)}")
    if not events:
        print("    (no events)")


def show_state(sim: NetSim, title: str) -> None:
    """Every location that holds packets, and every epoch the simulator still has."""
    print(f"\n  -- {title} --")
    locations = [PacketLocation.edge(e) for e in sorted(sim.graph.edges(), key=str)]
    for node_name in ("stage", "sink"):
        for port in sorted(sim.graph.nodes()[node_name].in_ports):
            locations.append(PacketLocation.input_port(node_name, port))
    for eid in names.epochs:
        epoch = sim.get_epoch(eid)
        if epoch is None:
            continue
        print(f"    {names.epoch(eid)}: {epoch.node_name}, {epoch.state}")
        locations.append(PacketLocation.node(eid))
        for port in sorted(sim.graph.nodes()[epoch.node_name].out_ports):
            locations.append(PacketLocation.output_port(eid, port))
    locations.append(PacketLocation.outside_net())
    for location in locations:
        packets = sim.get_packets_at_location(location)
        if packets:
            print(f"    {where(location)}: {', '.join(names.packet(p) for p in packets)}")
    print(f"    blocked: {sim.is_blocked()}")


# --- driving the network ------------------------------------------------------------------------

# (action, events) of every action, newest last: what undo needs
history: list[tuple[NetAction, list[NetEvent]]] = []


def do(sim: NetSim, action: NetAction) -> tuple[NetActionResponseData, list[NetEvent]]:
    """Performs an action and remembers it, with its events, for undo."""
    response, events = sim.do_action(action)
    history.append((action, events))
    return response, events


def main() -> None:
    graph = build_graph()
    print("The graph:", graph)
    print("Validation errors:", graph.validate())
    sim = NetSim(graph)
    print("The simulator:", sim)
    show_state(sim, "a new simulator")

    # 1. Nothing is queued yet, but the sink's start-up request is due: the flow step walks it
    #    upstream and makes an epoch at the source.
    show_events("run_until_blocked(): the start-up request", sim.run_until_blocked())
    (source_epoch,) = [str(e) for e in sim.get_startable_epochs()]

    # 2. Play the source's code: start the epoch, make four packets, load three into `main` and
    #    one into `side`, send them on together and finish.
    _, events = do(sim, NetAction.start_epoch(source_epoch))
    made = []
    for _ in range(4):
        response, more = do(sim, NetAction.create_packet(source_epoch))
        assert isinstance(response, NetActionResponseData.Packet)
        made.append(response.packet_id)
        events += more
    for pid, port in zip(made, ["main", "main", "main", "side"]):
        events += do(sim, NetAction.load_packet_into_output_port(pid, port))[1]
    events += do(sim, NetAction.send_output_salvo(source_epoch, "emit"))[1]
    events += do(sim, NetAction.finish_epoch(source_epoch))[1]
    show_events("The source's code runs:", events)
    show_state(sim, "packets on their way")

    # 3. Let the packets flow. Each step moves the oldest packet of every edge into its port;
    #    `stage` fires "pair" first, then "batch" once `left` is full.
    show_events("run_until_blocked(): packets flow into stage", sim.run_until_blocked())
    pair_epoch, batch_epoch = sorted(
        (str(e) for e in sim.get_startable_epochs()),
        key=lambda eid: known(sim.get_epoch(eid)).in_salvo.salvo_condition != "pair")

    # 4. Play the stage's code for the pair: forward both packets to the sink. The batch is not
    #    needed: cancelling its epoch destroys the packets inside.
    _, events = do(sim, NetAction.start_epoch(pair_epoch))
    for port, pid in known(sim.get_epoch(pair_epoch)).in_salvo.packets:
        events += do(sim, NetAction.load_packet_into_output_port(pid, "out"))[1]
    events += do(sim, NetAction.send_output_salvo(pair_epoch, "forward"))[1]
    events += do(sim, NetAction.finish_epoch(pair_epoch))[1]
    cancelled, more = do(sim, NetAction.cancel_epoch(batch_epoch))
    assert isinstance(cancelled, NetActionResponseData.CancelledEpoch)
    events += more
    show_events("The stage's code runs (and the batch is cancelled):", events)
    print(f"    destroyed with {names.epoch(batch_epoch)}:",
          ", ".join(names.packet(p) for p in cancelled.destroyed_packets))

    # 5. The forwarded packets reach the sink, one per step; with both there it fires "take".
    show_events("run_until_blocked(): packets reach the sink", sim.run_until_blocked())
    (sink_epoch,) = [str(e) for e in sim.get_startable_epochs()]

    # 6. Play the sink's code: consume what arrived and finish.
    _, events = do(sim, NetAction.start_epoch(sink_epoch))
    for pid in [str(p) for p in sim.get_packets_at_location(PacketLocation.node(sink_epoch))]:
        events += do(sim, NetAction.consume_packet(pid))[1]
    events += do(sim, NetAction.finish_epoch(sink_epoch))[1]
    show_events("The sink's code runs:", events)
    show_state(sim, "all work done")

    # 7. Undo the last three actions, newest first, from the events each of them returned.
    #    A consumed packet comes back as the newest arrival at its place.
    print("\nUndo the last three actions:")
    for action, events in reversed(history[-3:]):
        sim.undo_action(action, events)
        print(f"    undone: {names.replace_ids(repr(action))}")
    del history[-3:]
    show_state(sim, "after undo: the sink's epoch runs again, holding its packets")


if __name__ == "__main__":
    main()
