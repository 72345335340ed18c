"""What small simulators and light epochs cost from Python, and bulk moves at scale.

Prints one `goal: measured (target)` line per goal:
- the resident memory of one `NetSim` of a two-node graph, 1,000 of them kept: at most 4 KB each
  (the plain pure-Python implementation of plain_sim.py beside it);
- the resident memory its first epoch adds (one packet taken in by a flow step, in each of the
  1,000): at most 1 KB;
- an idle Startable epoch holding its packet, 200,000 of them in one simulator: at most 256 bytes
  each (the plain implementation beside it);
- `cancel_epoch` of an epoch holding N packets, per packet, N = 1,000,000 vs 1,000: at most 1.3;
- the undo of that cancel, and the undo of a flow step that took All of N packets into an epoch,
  per event, N = 1,000,000 vs 1,000: at most 1.3 each.

Beside each bulk row, the page faults and the resident memory the large call grew by, per item:
what writing its results to fresh memory cost it. Memory is the growth of the resident set, after
the cyclic collector has run and the C allocator has handed its free memory back. Each bulk
measurement, of either size, is the first call of its kind in a fresh interpreter: the best of
three of each, rounds interleaved. Only the public API is used.

    python python/bench/bench_tables.py [--quick]

Exits with status 1 when a target is missed.
"""

import ctypes
import gc
import json
import os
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

SIMS = 1_000
IDLE_EPOCHS = 200_000
BULK_LARGE = 1_000_000
BULK_SMALL = 1_000


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def settled_resident_bytes() -> int:
    """The resident set once garbage is collected and the C heap's free memory given back."""
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (AttributeError, OSError):
        pass
    return resident_bytes()


def two_node_graph(api: ModuleType, take_all: bool = False) -> tuple[Any, Any]:
    """(graph, its edge) of src (out) -> sink (in), built with the classes of `api`; sink fires on
    one packet, or with `take_all` on any, taking every waiting packet."""
    ports: Any = "in" if take_all else {"in": api.PacketCount.count(1)}
    fire = api.SalvoCondition(api.MaxSalvos.finite(1), ports,
                              api.SalvoConditionTerm.port("in", api.PortState.NonEmpty))
    nodes = [
        api.Node("src", out_ports={"out": api.Port()}),
        api.Node("sink", in_ports={"in": api.Port()}, in_salvo_conditions={"go": fire}),
    ]
    edge = api.Edge(api.PortRef("src", api.PortType.Output, "out"),
                    api.PortRef("sink", api.PortType.Input, "in"))
    return api.Graph(nodes, [edge]), edge


def queue(api: ModuleType, sim: Any, at: Any, n: int) -> None:
    do, create, move = sim.do_action, api.NetAction.create_packet(), api.NetAction
    for _ in range(n):
        do(move.transport_packet_to_location(do(create)[0].packet_id, at))


# --- memory ------------------------------------------------------------------------------------


def small_sims(api: ModuleType) -> tuple[float, float]:
    """(bytes per simulator, bytes its first epoch adds), over SIMS simulators of one graph."""
    graph, edge = two_node_graph(api)
    at = api.PacketLocation.edge(edge)
    before = settled_resident_bytes()
    sims = [api.NetSim(graph) for _ in range(SIMS)]
    built = settled_resident_bytes()
    for sim in sims:
        queue(api, sim, at, 1)
    queued = settled_resident_bytes()
    step = api.NetAction.run_step()
    for sim in sims:
        sim.do_action(step)
    fired = settled_resident_bytes()
    if any(len(sim.get_startable_epochs()) != 1 for sim in sims):
        raise RuntimeError("an epoch was not made")
    return (built - before) / SIMS, (fired - queued) / SIMS


def idle_epochs(api: ModuleType, n: int) -> float:
    """Bytes per idle Startable epoch holding its packet, n of them in one simulator."""
    graph, edge = two_node_graph(api)
    sim = api.NetSim(graph)
    queue(api, sim, api.PacketLocation.edge(edge), n)
    before = settled_resident_bytes()
    step = api.NetAction.run_step()
    for _ in range(n):
        sim.do_action(step)
    after = settled_resident_bytes()
    if len(sim.get_startable_epochs()) != n:
        raise RuntimeError("the steps did not make an epoch per packet")
    return (after - before) / n


# --- bulk moves ----------------------------------------------------------------------------------


class Timed:
    """Times one call, with the page faults it took and the resident memory it grew by (what it
    returns is kept until both are read)."""

    def __init__(self, out: dict[str, dict[str, float]], key: str) -> None:
        self.out, self.key = out, key

    def __enter__(self) -> None:
        self.resident = resident_bytes()
        self.faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        self.start = time.perf_counter()

    def __exit__(self, *_: object) -> None:
        seconds = time.perf_counter() - self.start
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - self.faults
        self.out[self.key] = {"seconds": seconds, "faults": faults,
                              "growth": resident_bytes() - self.resident}


def bulk_round(n: int) -> dict[str, dict[str, float]]:
    """One flow step taking All of n packets into an epoch, the undo of that step, the cancel of
    the epoch and the undo of the cancel (each on a fresh fill), as Timed measures them."""
    sim = vantle_sim.NetSim(two_node_graph(vantle_sim, take_all=True)[0])
    waiting = PacketLocation.input_port("sink", "in")
    queue(vantle_sim, sim, waiting, n)
    step = NetAction.run_step()
    gc.collect()
    gc.disable()
    try:
        out: dict[str, dict[str, float]] = {}
        with Timed(out, "step"):
            _, step_events = sim.do_action(step)
        with Timed(out, "undo_step"):
            sim.undo_action(step, step_events)
        del step_events
        _, step_events = sim.do_action(step)
        (epoch,) = sim.get_startable_epochs()
        del step_events
        cancel = NetAction.cancel_epoch(epoch)
        with Timed(out, "cancel"):
            _, cancel_events = sim.do_action(cancel)
        with Timed(out, "undo_cancel"):
            sim.undo_action(cancel, cancel_events)
        if len(cancel_events) != n + 1 or sim.packet_count_at(PacketLocation.node(epoch)) != n:
            raise RuntimeError("the cancel or its undo did not take every packet")
        del cancel_events
    finally:
        gc.enable()
    return out


def bulk_child(n: int, rounds: int) -> None:
    """Prints, as JSON, the best round of each measurement of bulk_round() over `rounds`."""
    results = [bulk_round(n) for _ in range(rounds)]
    print(json.dumps({key: min((r[key] for r in results), key=lambda m: m["seconds"])
                      for key in results[0]}))


def in_child(*args: str) -> dict[str, Any]:
    """What this script prints as JSON when run in a fresh interpreter with `args`."""
    done = subprocess.run([sys.executable, __file__, *args], check=True, capture_output=True,
                          text=True)
    measured: dict[str, Any] = json.loads(done.stdout)
    return measured


def goal(name: str, measured: str, target: str, met: bool) -> int:
    print(f"{name}: {measured} ({target}){'' if met else ' FAIL'}", flush=True)
    return 0 if met else 1


def bulk_goals(quick: bool) -> int:
    large = BULK_LARGE // 10 if quick else BULK_LARGE
    larges, smalls = [], []
    for _ in range(2 if quick else 3):
        smalls.append(in_child("--bulk-child", str(BULK_SMALL), "1"))
        larges.append(in_child("--bulk-child", str(large), "1"))
    missed = 0
    # Per item: packets for the cancel, events for the undos (a cancel's events are its packets'
    # and one more; a step's are two and one per packet).
    rows = (("cancel", "cancel_epoch of an epoch holding N packets, per packet", 0),
            ("undo_cancel", "undo of that cancel, per event", 1),
            ("undo_step", "undo of a flow step that took All of N packets, per event", 2))
    for key, name, extra in rows:
        big_run = min((r[key] for r in larges), key=lambda m: m["seconds"])
        small_run = min((r[key] for r in smalls), key=lambda m: m["seconds"])
        big = big_run["seconds"] / (large + extra)
        small = small_run["seconds"] / (BULK_SMALL + extra)
        ratio = big / small
        # What the large call wrote to fresh memory (its results, mostly), per item.
        fresh = (f"{big_run['faults'] / (large + extra):.2f} vs "
                 f"{small_run['faults'] / (BULK_SMALL + extra):.2f} page faults, "
                 f"{big_run['growth'] / (large + extra):.0f} resident bytes grown per item")
        missed += goal(f"{name}, N={large} vs {BULK_SMALL} ({big * 1e9:.0f} vs {small * 1e9:.0f} "
                       f"ns, {fresh})", f"{ratio:.2f}", "<= 1.3", ratio <= 1.3)
    return missed


def memory_goals(quick: bool) -> int:
    missed = 0
    per_sim, first_epoch = in_child("--sims-child", "vantle_sim")["measured"]
    plain_sim_bytes, plain_epoch = in_child("--sims-child", "plain_sim")["measured"]
    missed += goal(f"resident memory of one NetSim of a two-node graph ({SIMS} kept; the plain "
                   f"pure-Python implementation: {plain_sim_bytes:.0f} bytes)",
                   f"{per_sim:.0f} bytes", "<= 4096 bytes", per_sim <= 4096)
    missed += goal(f"resident memory its first epoch adds ({SIMS} kept; the plain pure-Python "
                   f"implementation: {plain_epoch:.0f} bytes)", f"{first_epoch:.0f} bytes",
                   "<= 1024 bytes", first_epoch <= 1024)
    n = IDLE_EPOCHS // 10 if quick else IDLE_EPOCHS
    ours = min(in_child("--idle-child", "vantle_sim", str(n))["measured"] for _ in range(3))
    plain = in_child("--idle-child", "plain_sim", str(n))["measured"]
    missed += goal(f"resident memory per idle Startable epoch holding its packet ({n} epochs; the "
                   f"plain pure-Python implementation: {plain:.0f} bytes)", f"{ours:.0f} bytes",
                   "<= 256 bytes", ours <= 256)
    return missed


def main() -> int:
    apis = {"vantle_sim": vantle_sim, "plain_sim": plain_sim}
    if "--sims-child" in sys.argv:
        api = apis[sys.argv[sys.argv.index("--sims-child") + 1]]
        print(json.dumps({"measured": small_sims(api)}))
        return 0
    if "--idle-child" in sys.argv:
        at = sys.argv.index("--idle-child")
        print(json.dumps({"measured": idle_epochs(apis[sys.argv[at + 1]], int(sys.argv[at + 2]))}))
        return 0
    if "--bulk-child" in sys.argv:
        at = sys.argv.index("--bulk-child")
        bulk_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]))
        return 0
    if not os.path.exists("/proc/self/statm"):
        print("table goals: skipped (they read /proc/self/statm)")
        return 0
    quick = "--quick" in sys.argv
    print(f"vantle_sim tables from Python ({sys.implementation.name} {sys.version.split()[0]})")
    missed = memory_goals(quick)
    missed += bulk_goals(quick)
    return missed


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
