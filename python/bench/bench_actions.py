"""Cost of simulator actions from Python, against the goals of the Python layer.

Prints one `goal: measured (target)` line per goal:
- each simple action (creating, moving, consuming a packet) costs at most twice its floor: the
  same call building the same result objects (a tuple, a list, a response and an event object)
  through the C API in the small module vantle_floor (python/bench/floor.cc, built with the
  benchmarks), measured in the same process;
- a fixed, seeded script of actions (packets created, queued, carried through a three-node
  pipeline by flow steps and epochs, consumed, destroyed, undone) runs at least 10 times faster
  than a straightforward pure-Python implementation of the same API (plain_sim.py beside this
  file), measured in the same process;
- the resident memory that a drain's returned list keeps is at most 100 bytes per event (list slot
  included): run_until_blocked of 1,000,000 packets queued on the edge of a two-node pipeline,
  measured as the resident memory given back when the list is dropped, per event;
- that drain costs per packet at most 1.15 times what a drain of 1,000 packets costs per packet.
  Each large drain runs in a fresh interpreter, as a first drain of that size does; the small one
  is the best of many in one process. Beside it, for comparison, the same ratio for building as
  many results in C and keeping them: what fresh memory costs on the machine.

Only the public API is used, so the script runs against any implementation of this API. Times are
the best of several runs, the rounds of the two sides of a ratio interleaved; the loop overhead
of Python is included, as a caller pays it too.

    python python/bench/bench_actions.py [--quick] [--floor DIR]   # DIR holds vantle_floor
"""

import ctypes
import gc
import json
import os
import random
import resource
import subprocess
import sys
import time
from collections.abc import Callable
from types import ModuleType
from typing import Any

import vantle_sim
from vantle_sim import NetAction, PacketLocation

import plain_sim

SEED = 20260101
REPEATS = 5

# The classes come from a module given as `api` (vantle_sim or plain_sim), so the objects made
# from them are Any. NetSim.do_action as the timed loops call it: they read the fields of the
# response and of the events that they know the action gives (a packet id, an epoch id), without
# the checks that would narrow the declared types, since those checks would be timed too.
DoAction = Callable[[NetAction], tuple[Any, list[Any]]]


def non_empty(port: str, api: ModuleType = vantle_sim) -> Any:
    return api.SalvoConditionTerm.port(port, api.PortState.NonEmpty)


def pipeline(api: ModuleType | None = None) -> tuple[Any, list[Any]]:
    """src (out) -> mid (in -> out) -> dst (in); mid and dst fire on one packet each. The classes
    come from `api`: vantle_sim when None, or another module with its API (plain_sim.py)."""
    api = api or vantle_sim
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


def two_node_pipeline() -> tuple[Any, PacketLocation]:
    """src (out) -> sink (in); sink fires on one packet, taking it into a new epoch. Returns the
    simulator and the location of its edge."""
    api = vantle_sim
    take_one = api.SalvoCondition(api.MaxSalvos.finite(1), {"in": api.PacketCount.count(1)},
                                  non_empty("in"))
    nodes = [
        api.Node("src", out_ports={"out": api.Port()}),
        api.Node("sink", in_ports={"in": api.Port()}, in_salvo_conditions={"go": take_one}),
    ]
    edge = api.Edge(api.PortRef("src", api.PortType.Output, "out"),
                    api.PortRef("sink", api.PortType.Input, "in"))
    return api.NetSim(api.Graph(nodes, [edge])), PacketLocation.edge(edge)


def best(measure: Callable[[], float], repeats: int = REPEATS) -> float:
    """The smallest of `repeats` results of `measure()` (seconds per operation)."""
    return min(measure() for _ in range(repeats))


# --- simple actions -----------------------------------------------------------------------------


class PacketActions:
    """Creates, moves and consumes packets on one simulator, so that after the first round its
    tables have reached their size and every later round measures steady state.

    With `floor` (the vantle_floor module) the same loops call its functions in place of
    do_action: the same calls, attribute reads and actions built per call, over results built in
    C."""

    def __init__(self, n: int, floor: ModuleType | None = None) -> None:
        self.n = n
        self.sim, _ = pipeline()
        self.ids: list[str] = []
        self.floor = floor
        do: DoAction = self.sim.do_action
        self.packet_call: DoAction = floor.packet_result if floor else do
        self.empty_call: DoAction = floor.empty_result if floor else do

    def create(self) -> float:
        """Keeps each new id, as a caller does."""
        do = self.packet_call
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
        do = self.empty_call
        consume = NetAction.consume_packet
        start = time.perf_counter()
        for pid in self.ids:
            do(consume(pid))
        return (time.perf_counter() - start) / self.n

    def move(self) -> float:
        do = self.empty_call
        pid = self.sim.do_action(NetAction.create_packet())[0].packet_id
        there = NetAction.transport_packet_to_location(pid, PacketLocation.input_port("dst", "in"))
        back = NetAction.transport_packet_to_location(pid, PacketLocation.outside_net())
        half = self.n // 2
        start = time.perf_counter()
        for _ in range(half):
            do(there)
            do(back)
        seconds = time.perf_counter() - start
        self.sim.do_action(NetAction.consume_packet(pid))
        return seconds / (2 * half)

    def round(self) -> tuple[float, float, float]:
        """(create, move, consume) seconds per action."""
        return self.create(), self.move(), self.consume()


# --- the action script --------------------------------------------------------------------------


def run_script(rounds: int, seed: int = SEED, api: ModuleType | None = None) -> tuple[float, int]:
    """Performs the seeded script, with the classes of `api` as in pipeline(); returns (seconds,
    actions performed)."""
    api = api or vantle_sim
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


def script_cost(rounds: int, api: ModuleType | None = None) -> float:
    seconds, actions = run_script(rounds, api=api)
    return seconds / actions


# --- drains ------------------------------------------------------------------------------------

DRAIN_LARGE = 1_000_000
DRAIN_SMALL = 1_000
DRAIN_EVENTS_PER_PACKET = 4  # onto the input port, InputSalvoTriggered, EpochCreated, into the epoch


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def give_back_free_memory() -> None:
    """Returns the C heap's free memory to the system, where the C library can (glibc)."""
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (AttributeError, OSError):
        pass


def queued_drain(n: int) -> tuple[Any, PacketLocation]:
    """A two-node pipeline with `n` packets queued on its edge; returns (sim, edge)."""
    sim, edge = two_node_pipeline()
    do = sim.do_action
    create = NetAction.create_packet()
    for _ in range(n):
        do(NetAction.transport_packet_to_location(do(create)[0].packet_id, edge))
    return sim, edge


def drain(n: int, measure_memory: bool) -> dict[str, Any]:
    """Drains `n` queued packets once; returns seconds, page faults and, with `measure_memory`,
    the resident bytes given back when the returned list is dropped."""
    sim, edge = queued_drain(n)
    gc.collect()
    give_back_free_memory()
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    start = time.perf_counter()
    events = sim.run_until_blocked()
    seconds = time.perf_counter() - start
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    if len(events) != DRAIN_EVENTS_PER_PACKET * n or sim.packet_count_at(edge) != 0:
        raise RuntimeError("the drain did not take every packet into an epoch")
    out = {"seconds": seconds, "faults": faults, "events": len(events)}
    if measure_memory:
        kept = resident_bytes()
        del events
        gc.collect()
        give_back_free_memory()
        out["list_bytes"] = kept - resident_bytes()
    return out


def drain_child(n: int, rounds: int, measure_memory: bool) -> None:
    """Prints the best of `rounds` drains of `n` packets, as JSON (see drain())."""
    results = [drain(n, measure_memory) for _ in range(rounds)]
    print(json.dumps(min(results, key=lambda r: r["seconds"])))


def in_child(*args: str) -> dict[str, Any]:
    """What this script prints as JSON when run in a fresh interpreter with `args`."""
    done = subprocess.run([sys.executable, __file__, *args], check=True, capture_output=True,
                          text=True)
    measured: dict[str, Any] = json.loads(done.stdout)
    return measured


def drain_in_child(n: int, rounds: int = 1, measure_memory: bool = False) -> dict[str, Any]:
    return in_child("--drain-child", str(n), str(rounds), *(["--memory"] if measure_memory else []))


def kept_floor_child(n: int, rounds: int) -> None:
    """Prints, as JSON, the best of `rounds` runs that build `n` results in C (vantle_floor: a
    tuple, a list and two objects each, about 250 bytes) and keep them in a list, as a drain
    keeps its events: seconds and page faults. The cyclic collector is off, as it never visits a
    drain's events."""
    floor = load_floor()
    assert floor is not None
    gc.disable()
    action = NetAction.run_step()
    results = []
    for _ in range(rounds):
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        start = time.perf_counter()
        kept = [floor.empty_result(action) for _ in range(n)]
        seconds = time.perf_counter() - start
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
        del kept
        results.append({"seconds": seconds, "faults": faults})
    print(json.dumps(min(results, key=lambda r: r["seconds"])))


def kept_floor_in_child(n: int, rounds: int) -> dict[str, Any]:
    floor_dir = sys.argv[sys.argv.index("--floor") + 1]
    return in_child("--kept-floor-child", str(n), str(rounds), "--floor", floor_dir)


def per_item_ratio(larges: list[dict[str, Any]], large: int, smalls: list[dict[str, Any]],
                   small: int, item: str) -> tuple[float, str]:
    """The best large run's cost per item over the best small run's, and the figures behind it
    (time and page faults per item), from runs of `large` and `small` items."""
    big_run = min(larges, key=lambda r: r["seconds"])
    small_run = min(smalls, key=lambda r: r["seconds"])
    per_big, per_small = big_run["seconds"] / large, small_run["seconds"] / small
    figures = (f"{per_big * 1e6:.3f} vs {per_small * 1e6:.3f} us, {big_run['faults'] / large:.2f} "
               f"vs {small_run['faults'] / small:.2f} page faults per {item}")
    return per_big / per_small, figures


def drain_goals(quick: bool) -> int:
    large = DRAIN_LARGE // 10 if quick else DRAIN_LARGE
    missed = 0
    if not os.path.exists("/proc/self/statm"):
        print("drain goals: skipped (they read /proc/self/statm)")
        return 0
    measured = drain_in_child(large, measure_memory=True)
    per_event = measured["list_bytes"] / measured["events"]
    missed += goal(f"resident memory per event kept in a drain's returned list ({large} packets, "
                   f"{measured['events']} events)", f"{per_event:.1f} bytes", "<= 100 bytes",
                   per_event <= 100)
    larges, smalls = [measured], []
    for _ in range(2 if quick else 3):
        smalls.append(drain_in_child(DRAIN_SMALL, rounds=50 if quick else 200))
        larges.append(drain_in_child(large))
    ratio, figures = per_item_ratio(larges, large, smalls, DRAIN_SMALL, "packet")
    missed += goal(f"drain per packet, {large} vs {DRAIN_SMALL} packets ({figures})",
                   f"{ratio:.2f}", "<= 1.15", ratio <= 1.15)
    if "--floor" in sys.argv:
        # What fresh memory costs on this machine, whatever builds the objects: no target.
        ratio, figures = per_item_ratio([kept_floor_in_child(large, 1) for _ in range(3)], large,
                                        [kept_floor_in_child(DRAIN_SMALL, 200) for _ in range(3)],
                                        DRAIN_SMALL, "result")
        print(f"for comparison, keeping results built in C, per result, {large} vs {DRAIN_SMALL} "
              f"({figures}): {ratio:.2f}")
    return missed


def load_floor() -> ModuleType | None:
    """The vantle_floor module, from the folder after --floor, or None."""
    if "--floor" not in sys.argv:
        return None
    sys.path.insert(0, sys.argv[sys.argv.index("--floor") + 1])
    try:
        import vantle_floor
    except ImportError:
        return None
    floor: ModuleType = vantle_floor  # a module without type information
    floor.set_argument_type(NetAction)
    return floor


# --- attribute reads -----------------------------------------------------------------------------


def event_reads() -> list[Any]:
    """Events of every common kind: moves, a salvo's firing, epochs made, packets created."""
    sim, _ = pipeline()
    events = []
    for _ in range(200):
        created, made = sim.do_action(NetAction.create_packet())
        events += made
        events += sim.do_action(NetAction.transport_packet_to_location(
            created.packet_id, PacketLocation.input_port("dst", "in")))[1]
    events += sim.run_until_blocked()
    return events


def read_costs(events: list[Any], names: tuple[str, ...], loops: int) -> list[float]:
    """Seconds per event of: the bare loop over the events, appending each to a list, and reading
    each attribute of `names`, in this order."""
    def bare(items: list[Any], _: str) -> None:
        for _item in items:
            pass

    def append(items: list[Any], _: str) -> None:
        kept: list[Any] = []
        add = kept.append
        for item in items:
            add(item)

    def reader(name: str) -> Callable[[list[Any], str], None]:
        """A loop that reads item.{name} as a caller's code does (getattr would add a call)."""
        namespace: dict[str, Any] = {}
        exec(f"def read(items, _):\n    for item in items:\n        item.{name}\n", namespace)
        return namespace["read"]  # type: ignore[no-any-return]

    costs = []
    for body, name in ((bare, ""), (append, ""), *((reader(name), name) for name in names)):
        start = time.perf_counter()
        for _ in range(loops):
            body(events, name)
        costs.append((time.perf_counter() - start) / (loops * len(events)))
    return costs


def attribute_goals(quick: bool) -> int:
    """Each attribute read against list.append in the same run, both above the bare loop."""
    events = event_reads()
    loops = 20 if quick else 200
    names = ("kind", "epoch_id", "packet_id")
    rows = [read_costs(events, names, loops) for _ in range(3 * REPEATS)]
    bare, append, *reads = (min(column) for column in zip(*rows))
    append -= bare
    missed = 0
    for name, cost in zip(names, reads):
        ratio = (cost - bare) / append
        missed += goal(f"event.{name} read vs list.append, above the loop "
                       f"({(cost - bare) * 1e9:.1f} vs {append * 1e9:.1f} ns; {len(events)} "
                       f"events of a pipeline)", f"{ratio:.2f}", "<= 2", ratio <= 2)
    return missed


def goal(name: str, measured: str, target: str, met: bool) -> int:
    print(f"{name}: {measured} ({target}){'' if met else ' FAIL'}")
    return 0 if met else 1


def main() -> int:
    if "--kept-floor-child" in sys.argv:
        at = sys.argv.index("--kept-floor-child")
        kept_floor_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]))
        return 0
    if "--drain-child" in sys.argv:
        at = sys.argv.index("--drain-child")
        drain_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]), "--memory" in sys.argv)
        return 0
    quick = "--quick" in sys.argv
    n = 20_000 if quick else 200_000
    rounds = 2_000 if quick else 40_000
    print(f"vantle_sim actions from Python ({sys.implementation.name} "
          f"{sys.version.split()[0]}; best of {REPEATS})")
    us = 1e6
    missed = 0
    packets = PacketActions(n)
    floor = load_floor()
    floors = PacketActions(n, floor) if floor is not None else None
    rows = []
    for _ in range(REPEATS):
        rows.append(list(packets.round()) + (list(floors.round()) if floors else []))
    best_of = [min(column) for column in zip(*rows)]
    create, move, consume = best_of[:3]
    if floor is None:
        print("the result floor (vantle_floor) is not built: pass --floor DIR")
        for name, cost in (("create packet", create), ("move packet", move),
                           ("consume packet, action built per call", consume)):
            print(f"{name}: {cost * us:.3f} us/action")
    else:
        for name, cost, base in zip(("create packet", "move packet",
                                     "consume packet, action built per call"),
                                    best_of[:3], best_of[3:]):
            ratio = cost / base
            missed += goal(f"{name} vs its result objects built in C ({cost * us:.3f} vs "
                           f"{base * us:.3f} us)", f"{ratio:.2f}", "<= 2", ratio <= 2)
    _, actions = run_script(rounds)
    costs = [(script_cost(rounds), script_cost(rounds, plain_sim)) for _ in range(REPEATS)]
    ours, plain = (min(column) for column in zip(*costs))
    speedup = plain / ours
    missed += goal(f"action script ({actions} actions, seed {SEED}) vs the plain pure-Python "
                   f"implementation ({ours * us:.3f} vs {plain * us:.3f} us/action)",
                   f"{speedup:.1f}x faster", ">= 10x", speedup >= 10)
    missed += attribute_goals(quick)
    missed += drain_goals(quick)
    return missed


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
