"""Cost of simulator actions from Python, against the goals of the Python layer.

Prints one `goal: measured (target)` line per goal:
- a simple action (creating or moving a packet) costs under 1 microsecond;
- for comparison, building in Python the result objects such an action returns (a tuple, a list
  and two small objects);
- a fixed, seeded script of actions (packets created, queued, carried through a three-node
  pipeline by flow steps and epochs, consumed, destroyed, undone) runs at least 10 times faster
  than a straightforward pure-Python implementation of the same API, which spends 5 to 8
  microseconds per action: so at most 0.5 to 0.8 microseconds per action on average.

Only the public API is used, so the script runs against any implementation of this API found on
the import path. Times are the best of several runs; the loop overhead of Python is included, as
a caller pays it too.

    python python/bench/bench_actions.py [--quick]
"""

import random
import sys
import time
from collections.abc import Callable
from typing import Any

from vantle_sim import (
    Edge,
    Graph,
    MaxSalvos,
    NetAction,
    NetSim,
    Node,
    PacketCount,
    PacketLocation,
    Port,
    PortRef,
    PortState,
    PortType,
    Salvo,
    SalvoCondition,
    SalvoConditionTerm as Term,
)

SEED = 20260101
REPEATS = 5

# NetSim.do_action as the timed loops call it: they read the fields of the response and of the
# events that they know the action gives (a packet id, an epoch id), without the checks that
# would narrow the declared types, since those checks would be timed too.
DoAction = Callable[[NetAction], tuple[Any, list[Any]]]


def non_empty(port: str) -> Term:
    return Term.port(port, PortState.NonEmpty)


def pipeline() -> tuple[NetSim, list[Edge]]:
    """src (out) -> mid (in -> out) -> dst (in); mid and dst fire on one packet each."""
    take_one = SalvoCondition(MaxSalvos.finite(1), {"in": PacketCount.count(1)}, non_empty("in"))
    send = SalvoCondition(MaxSalvos.infinite(), "out", non_empty("out"))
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


def best(measure: Callable[[], float], repeats: int = REPEATS) -> float:
    """The smallest of `repeats` results of `measure()` (seconds per operation)."""
    return min(measure() for _ in range(repeats))


# --- simple actions -----------------------------------------------------------------------------


class PacketActions:
    """Creates and consumes packets on one simulator, so that after the first round its tables
    have reached their size and every later round measures steady state."""

    def __init__(self, n: int) -> None:
        self.n = n
        self.sim, _ = pipeline()
        self.ids: list[str] = []

    def create(self) -> float:
        """Keeps each new id, as a caller does."""
        do: DoAction = self.sim.do_action
        create = NetAction.create_packet()
        ids = []
        start = time.perf_counter()
        for _ in range(self.n):
            ids.append(do(create)[0].packet_id)
        seconds = time.perf_counter() - start
        self.ids = ids
        return seconds / self.n

    def consume(self) -> float:
        """Builds each consume action from the id, as a caller does."""
        do: DoAction = self.sim.do_action
        consume = NetAction.consume_packet
        start = time.perf_counter()
        for pid in self.ids:
            do(consume(pid))
        return (time.perf_counter() - start) / self.n

    def move(self) -> float:
        do: DoAction = self.sim.do_action
        pid = do(NetAction.create_packet())[0].packet_id
        there = NetAction.transport_packet_to_location(pid, PacketLocation.input_port("dst", "in"))
        back = NetAction.transport_packet_to_location(pid, PacketLocation.outside_net())
        half = self.n // 2
        start = time.perf_counter()
        for _ in range(half):
            do(there)
            do(back)
        seconds = time.perf_counter() - start
        do(NetAction.consume_packet(pid))
        return seconds / (2 * half)

    def round(self) -> tuple[float, float, float]:
        """(create, move, consume) seconds per action."""
        return self.create(), self.move(), self.consume()


class Response:
    __slots__ = ("packet_id",)

    def __init__(self, packet_id: str) -> None:
        self.packet_id = packet_id


class Event:
    __slots__ = ("kind", "timestamp", "packet_id")

    def __init__(self, kind: str, timestamp: int, packet_id: str) -> None:
        self.kind = kind
        self.timestamp = timestamp
        self.packet_id = packet_id


def result_objects(n: int) -> float:
    """Builds, in Python, what creating a packet returns: (response, [event])."""
    pid = "01ARZ3NDEKTSV4RRFFQ69G5FAV"
    start = time.perf_counter()
    for i in range(n):
        (Response(pid), [Event("PacketCreated", i, pid)])
    return (time.perf_counter() - start) / n


# --- the action script --------------------------------------------------------------------------


def run_script(rounds: int, seed: int = SEED) -> tuple[float, int]:
    """Performs the seeded script; returns (seconds, actions performed)."""
    rng = random.Random(seed)
    sim, (first_edge, _) = pipeline()
    do: DoAction = sim.do_action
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


def script_cost(rounds: int) -> float:
    seconds, actions = run_script(rounds)
    return seconds / actions


def main() -> None:
    quick = "--quick" in sys.argv
    n = 20_000 if quick else 200_000
    rounds = 2_000 if quick else 40_000
    print(f"vantle_sim actions from Python ({sys.implementation.name} "
          f"{sys.version.split()[0]}; best of {REPEATS})")
    us = 1e6
    packets = PacketActions(n)
    create, move, consume = (min(column) for column in zip(
        *(packets.round() for _ in range(REPEATS))))
    print(f"create packet: {create * us:.3f} us/action (target < 1 us)")
    print(f"move packet: {move * us:.3f} us/action (target < 1 us)")
    print(f"consume packet, action built per call: {consume * us:.3f} us/action (target < 1 us)")
    print(f"the same result objects built in Python (tuple + list + 2 small objects): "
          f"{best(lambda: result_objects(n)) * us:.3f} us (comparison)")
    _, actions = run_script(rounds)
    per_action = best(lambda: script_cost(rounds))
    print(f"action script ({actions} actions, seed {SEED}): {per_action * us:.3f} us/action, "
          f"{1 / per_action / 1e6:.2f} M actions/s (target <= 0.5-0.8 us/action: 10x faster than "
          f"a pure-Python implementation at 5-8 us/action)")


if __name__ == "__main__":
    main()
