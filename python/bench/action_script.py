"""The seeded action script of the Python benchmark, and the network it runs on.

Both sides of the script's goal run it: vantle_sim (bench_actions.py) and the plain pure-Python
implementation of the same API (plain_sim.py), which checks itself against vantle_sim with it. It
uses only the public API, with the classes of the module it is given, so it imports neither.
"""

import random
import time
from types import ModuleType
from typing import Any

SEED = 20260101
REPEATS = 5


def non_empty(port: str, api: ModuleType) -> Any:
    return api.SalvoConditionTerm.port(port, api.PortState.NonEmpty)


def pipeline(api: ModuleType) -> tuple[Any, list[Any]]:
    """src (out) -> mid (in -> out) -> dst (in); mid and dst fire on one packet each. The classes
    come from `api`: vantle_sim, or another module with its API (plain_sim.py)."""
    Edge, Graph, MaxSalvos, NetSim, Node = api.Edge, api.Graph, api.MaxSalvos, api.NetSim, api.Node
    PacketCount, Port, PortRef, PortType = api.PacketCount, api.Port, api.PortRef, api.PortType
    SalvoCondition = api.SalvoCondition
    take_one = SalvoCondition(MaxSalvos.finite(1), {"in": PacketCount.count(1)},
                              non_empty("in", api))
    send = SalvoCondition(MaxSalvos.infinite(), "out", non_empty("out", api))
    nodes = [
        Node("src", out_ports={"out": Port()}, out_salvo_conditions={"send": send}),
        Node("mid", in_ports={"in": Port()}, out_ports={"out": Port()},
             in_salvo_conditions={"go": take_one}, out_salvo_conditions={"send": send}),
        Node("dst", in_ports={"in": Port()}, in_salvo_conditions={"go": take_one}),
    ]
    edges = [
        Edge(PortRef("src", PortType.Output, "out"), PortRef("mid", PortType.Input, "in")),
        Edge(PortRef("mid", PortType.Output, "out"), PortRef("dst", PortType.Input, "in")),
    ]
    return NetSim(Graph(nodes, edges)), edges


def run_script(rounds: int, api: ModuleType, seed: int = SEED) -> tuple[float, int]:
    """Performs the seeded script with the classes of `api`, as pipeline() does; returns (seconds,
    actions performed)."""
    NetAction, PacketLocation, Salvo = api.NetAction, api.PacketLocation, api.Salvo
    rng = random.Random(seed)
    sim, (first_edge, _) = pipeline(api)
    do = sim.do_action
    undo = sim.undo_action
    create = NetAction.create_packet()
    step = NetAction.run_step()
    queue = PacketLocation.edge(first_edge)
    mid_in = PacketLocation.input_port("mid", "in")
    A = NetAction
    actions = 0
    start = time.perf_counter()
    for _ in range(rounds):
        path = rng.random()
        if path < 0.55:
            # A packet through the whole pipeline: queued, taken by mid, sent on, consumed at dst.
            pid = do(create)[0].packet_id
            do(A.transport_packet_to_location(pid, queue))
            mid = do(step)[1][1].epoch_id  # moved, InputSalvoTriggered, created, moved
            do(A.start_epoch(mid))
            do(A.load_packet_into_output_port(pid, "out"))
            do(A.send_output_salvo(mid, "send"))
            do(A.finish_epoch(mid))
            dst = do(step)[1][1].epoch_id
            do(A.start_epoch(dst))
            do(A.consume_packet(pid))
            do(A.finish_epoch(dst))
            actions += 11
        elif path < 0.75:
            # An epoch made by hand from waiting packets, then cancelled with them.
            k = rng.randint(1, 3)
            ids = []
            for _ in range(k):
                pid = do(create)[0].packet_id
                do(A.transport_packet_to_location(pid, mid_in))
                ids.append(pid)
            eid = do(A.create_epoch("mid", Salvo("go", [("in", p) for p in ids])))[0].epoch.id
            do(A.start_epoch(eid))
            do(A.cancel_epoch(eid))
            actions += 2 * k + 3
        elif path < 0.9:
            # Packets made and removed outside the network.
            for _ in range(rng.randint(1, 4)):
                pid = do(create)[0].packet_id
                do(A.destroy_packet(pid) if rng.random() < 0.5 else A.consume_packet(pid))
                actions += 2
        else:
            # An action undone from its events.
            pid = do(create)[0].packet_id
            move = A.transport_packet_to_location(pid, mid_in)
            undo(move, do(move)[1])
            do(A.consume_packet(pid))
            actions += 4
    return time.perf_counter() - start, actions
