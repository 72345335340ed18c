"""Cost of simulator actions from Python, against the goals of the Python layer.

Prints one `goal: measured (target)` line per goal:
- each simple action costs at most a few times its floor: the same call building the same
  result objects (a tuple, a list, a response and an event object) through the C API in the
  small module vantle_floor (python/bench/floor.cc, built with the benchmarks), measured in the
  same process: creating a packet 2.2 times, moving one where no other packet is 2 times,
  consuming one 2 times with 2,000 packets alive and 2.6 times with 200,000 (a larger working
  set, whose cache misses the floor does not have); beside them, for comparison, what making a
  move's results and dropping them cost apart;
- reading a response's packet_id, an event's kind or its epoch_id costs at most twice a
  list.append, each above the cost of the bare loop;
- a fixed, seeded script of actions (action_script.py: packets created, queued, carried through a
  three-node pipeline by flow steps and epochs, consumed, destroyed, undone) runs at least 10
  times faster than a pure-Python implementation of the same API written for speed, whose ids are
  made by its own code (plain_sim.py beside this file), measured in the same process; beside it,
  for comparison, the same implementation with the ids of the ulid package;
- the resident memory that a drain's returned list keeps is at most 100 bytes per event (list slot
  included): run_until_blocked of 1,000,000 packets queued on the edge of a two-node pipeline,
  measured as the resident memory given back when the list is dropped, per event;
- the resident memory that drain grows by, per packet (its four kept events, the epoch, the
  tables): at most 560 bytes;
- that drain costs per packet at most 1.5 times what a drain of 1,000 packets costs per packet,
  and at most 1.15 times once the cost of writing as many fresh bytes as each drain grows by is
  taken off both (vantle_floor.write_fresh, measured as the drains are: the large in a fresh
  interpreter, the small as the best of many in one process). Each large drain runs in a fresh
  interpreter, as a first drain of that size does; the small one is the best of many in one
  process. Beside it, for comparison, the same ratio for building as many results in C and
  keeping them.

Only the public API is used, so the script runs against any implementation of this API. Times are
the best of several runs, the rounds of the two sides of a ratio interleaved; the loop overhead
of Python is included, as a caller pays it too.

    python python/bench/bench_actions.py [--quick] [--floor DIR]   # DIR holds vantle_floor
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
from action_script import REPEATS, SEED, non_empty, pipeline, run_script


# The classes come from a module given as `api` (vantle_sim or plain_sim), so the objects made
# from them are Any. NetSim.do_action as the timed loops call it: they read the fields of the
# response and of the events that they know the action gives (a packet id, an epoch id), without
# the checks that would narrow the declared types, since those checks would be timed too.
DoAction = Callable[[NetAction], tuple[Any, list[Any]]]


def two_node_pipeline() -> tuple[Any, PacketLocation]:
    """src (out) -> sink (in); sink fires on one packet, taking it into a new epoch. Returns the
    simulator and the location of its edge."""
    api = vantle_sim
    take_one = api.SalvoCondition(api.MaxSalvos.finite(1), {"in": api.PacketCount.count(1)},
                                  non_empty("in", api))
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
    """Creates, moves and consumes packets on one simulator, `alive` packets at a time, so that
    after the first round its tables have reached their size and every later round measures
    steady state.

    With `floor` (the vantle_floor module) the same loops call its functions in place of
    do_action: the same calls, attribute reads and actions built per call, over results built in
    C."""

    def __init__(self, alive: int, actions: int, floor: ModuleType | None = None) -> None:
        self.alive = alive
        self.batches = max(1, actions // alive)
        self.sim, _ = pipeline(vantle_sim)
        self.floor = floor
        do: DoAction = self.sim.do_action
        self.packet_call: DoAction = floor.packet_result if floor else do
        self.empty_call: DoAction = floor.empty_result if floor else do

    def create(self) -> tuple[float, list[str]]:
        """Keeps each new id, as a caller does: (seconds, ids)."""
        do = self.packet_call
        create = NetAction.create_packet()
        ids = []
        start = time.perf_counter()
        for _ in range(self.alive):
            ids.append(do(create)[0].packet_id)
        return time.perf_counter() - start, ids

    def consume(self, ids: list[str]) -> float:
        """Builds each consume action from the id, as a caller does: seconds."""
        do = self.empty_call
        consume = NetAction.consume_packet
        start = time.perf_counter()
        for pid in ids:
            do(consume(pid))
        return time.perf_counter() - start

    def move_actions(self) -> tuple[DoAction, NetAction, NetAction, str]:
        """(call, there, back, packet id): a packet moved between an input port and outside the
        network, where no other packet is."""
        pid = self.sim.do_action(NetAction.create_packet())[0].packet_id
        there = NetAction.transport_packet_to_location(pid, PacketLocation.input_port("dst", "in"))
        back = NetAction.transport_packet_to_location(pid, PacketLocation.outside_net())
        return self.empty_call, there, back, pid

    def move(self) -> float:
        do, there, back, pid = self.move_actions()
        half = self.alive * self.batches // 2
        start = time.perf_counter()
        for _ in range(half):
            do(there)
            do(back)
        seconds = time.perf_counter() - start
        self.sim.do_action(NetAction.consume_packet(pid))
        return seconds / (2 * half)

    def move_build_and_teardown(self, batch: int = 100) -> tuple[float, float]:
        """Seconds per move of making the call's results (the engine's work included) and of
        dropping them, apart: each batch of results is kept in a list, then the list is cleared."""
        do, there, back, pid = self.move_actions()
        kept: list[Any] = [None] * batch
        built = dropped = 0.0
        clock = time.perf_counter
        rounds = self.alive * self.batches // batch
        for _ in range(rounds):
            start = clock()
            for i in range(0, batch, 2):
                kept[i] = do(there)
                kept[i + 1] = do(back)
            middle = clock()
            kept[:] = ()
            end = clock()
            kept[:] = [None] * batch
            built += middle - start
            dropped += end - middle
        self.sim.do_action(NetAction.consume_packet(pid))
        return built / (rounds * batch), dropped / (rounds * batch)

    def round(self) -> tuple[float, float, float]:
        """(create, move, consume) seconds per action; the moves come first, while no packet is
        alive."""
        move = self.move()
        created = consumed = 0.0
        for _ in range(self.batches):
            seconds, ids = self.create()
            created += seconds
            consumed += self.consume(ids)
        count = self.alive * self.batches
        return created / count, move, consumed / count


# --- the action script --------------------------------------------------------------------------


def script_cost(rounds: int, api: ModuleType) -> float:
    seconds, actions = run_script(rounds, api)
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
    resident = resident_bytes()
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    start = time.perf_counter()
    events = sim.run_until_blocked()
    seconds = time.perf_counter() - start
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    if len(events) != DRAIN_EVENTS_PER_PACKET * n or sim.packet_count_at(edge) != 0:
        raise RuntimeError("the drain did not take every packet into an epoch")
    out = {"seconds": seconds, "faults": faults, "events": len(events),
           "growth": resident_bytes() - resident}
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


def fresh_bytes_child(n: int, rounds: int) -> None:
    """Prints, as JSON, the best seconds of `rounds` runs of vantle_floor.write_fresh(n)."""
    floor = load_floor()
    assert floor is not None
    print(json.dumps({"seconds": min(floor.write_fresh(n) for _ in range(rounds))}))


def fresh_bytes_in_child(n: int, rounds: int) -> float:
    floor_dir = sys.argv[sys.argv.index("--floor") + 1]
    seconds: float = in_child("--fresh-bytes-child", str(n), str(rounds), "--floor",
                              floor_dir)["seconds"]
    return seconds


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
    growth = measured["growth"] / large
    missed += goal(f"resident memory a drain grows by, per packet ({large} packets through a "
                   "two-node pipeline: four kept events, an epoch, the tables)",
                   f"{growth:.0f} bytes", "<= 560 bytes", growth <= 560)
    small_rounds = 50 if quick else 200
    larges, smalls = [measured], []
    for _ in range(2 if quick else 3):
        smalls.append(drain_in_child(DRAIN_SMALL, rounds=small_rounds))
        larges.append(drain_in_child(large))
    ratio, figures = per_item_ratio(larges, large, smalls, DRAIN_SMALL, "packet")
    missed += goal(f"drain per packet, {large} vs {DRAIN_SMALL} packets ({figures})",
                   f"{ratio:.2f}", "<= 1.5", ratio <= 1.5)
    if "--floor" in sys.argv:
        # The same bytes written fresh, per packet as much as the large drain grew by.
        total = int(growth * large)
        fresh_large = min(fresh_bytes_in_child(total, 1) for _ in range(3))
        fresh_small = min(fresh_bytes_in_child(int(growth * DRAIN_SMALL), small_rounds)
                          for _ in range(3))
        big = (min(r["seconds"] for r in larges) - fresh_large) / large
        small = (min(r["seconds"] for r in smalls) - fresh_small) / DRAIN_SMALL
        ratio = big / small
        missed += goal(f"drain per packet without writing as many fresh bytes, {large} vs "
                       f"{DRAIN_SMALL} packets ({big * 1e6:.3f} vs {small * 1e6:.3f} us; the "
                       f"bytes: {fresh_large / large * 1e6:.3f} vs "
                       f"{fresh_small / DRAIN_SMALL * 1e6:.3f} us per packet)", f"{ratio:.2f}",
                       "<= 1.15", ratio <= 1.15)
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


def event_reads() -> tuple[list[Any], list[Any]]:
    """Events of every common kind (moves, a salvo's firing, epochs made, packets created), and
    the responses of the packets created."""
    sim, _ = pipeline(vantle_sim)
    events = []
    responses = []
    for _ in range(200):
        created, made = sim.do_action(NetAction.create_packet())
        responses.append(created)
        events += made
        events += sim.do_action(NetAction.transport_packet_to_location(
            created.packet_id, PacketLocation.input_port("dst", "in")))[1]
    events += sim.run_until_blocked()
    return events, responses


def read_costs(items: list[Any], names: tuple[str, ...], loops: int) -> list[float]:
    """Seconds per item of: the bare loop over the items, appending each to a list, and reading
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
            body(items, name)
        costs.append((time.perf_counter() - start) / (loops * len(items)))
    return costs


def attribute_goals(quick: bool) -> int:
    """Each attribute read against list.append in the same run, both above the bare loop."""
    events, responses = event_reads()
    loops = 20 if quick else 200
    missed = 0
    for label, items, names in (("event", events, ("kind", "epoch_id", "packet_id")),
                                ("response", responses, ("packet_id",))):
        rows = [read_costs(items, names, loops) for _ in range(3 * REPEATS)]
        bare, append, *reads = (min(column) for column in zip(*rows))
        append -= bare
        for name, cost in zip(names, reads):
            ratio = (cost - bare) / append
            missed += goal(f"{label}.{name} read vs list.append, above the loop "
                           f"({(cost - bare) * 1e9:.1f} vs {append * 1e9:.1f} ns; {len(items)} "
                           f"{label}s of a pipeline)", f"{ratio:.2f}", "<= 2", ratio <= 2)
    return missed


def goal(name: str, measured: str, target: str, met: bool) -> int:
    print(f"{name}: {measured} ({target}){'' if met else ' FAIL'}")
    return 0 if met else 1


def main() -> int:
    if "--kept-floor-child" in sys.argv:
        at = sys.argv.index("--kept-floor-child")
        kept_floor_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]))
        return 0
    if "--fresh-bytes-child" in sys.argv:
        at = sys.argv.index("--fresh-bytes-child")
        fresh_bytes_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]))
        return 0
    if "--drain-child" in sys.argv:
        at = sys.argv.index("--drain-child")
        drain_child(int(sys.argv[at + 1]), int(sys.argv[at + 2]), "--memory" in sys.argv)
        return 0
    quick = "--quick" in sys.argv
    actions = 20_000 if quick else 200_000
    rounds = 2_000 if quick else 40_000
    print(f"vantle_sim actions from Python ({sys.implementation.name} "
          f"{sys.version.split()[0]}; best of {REPEATS})")
    us = 1e6
    missed = 0
    floor = load_floor()
    few, many = 2_000, actions
    sides = [PacketActions(few, actions), PacketActions(many, actions)]
    if floor is not None:
        sides += [PacketActions(few, actions, floor), PacketActions(many, actions, floor)]
    rows = [[cost for side in sides for cost in side.round()] for _ in range(REPEATS)]
    best_of = [min(column) for column in zip(*rows)]
    # (name, column of the module's cost, target): columns are (create, move, consume) of the
    # few-packet side, then of the many-packet side; the floor's follow.
    lines = [(f"create packet ({many} created, all kept alive)", 3, 2.2),
             ("move packet (no other packets at its two locations)", 1, 2.0),
             (f"consume packet, action built per call ({few} packets alive)", 2, 2.0),
             (f"consume packet, action built per call ({many} packets alive)", 5, 2.6)]
    if floor is None:
        print("the result floor (vantle_floor) is not built: pass --floor DIR")
        for name, column, _ in lines:
            print(f"{name}: {best_of[column] * us:.3f} us/action")
    else:
        for name, column, target in lines:
            cost, base = best_of[column], best_of[column + 6]
            ratio = cost / base
            missed += goal(f"{name} vs its result objects built in C ({cost * us:.3f} vs "
                           f"{base * us:.3f} us)", f"{ratio:.2f}", f"<= {target:g}",
                           ratio <= target)
        splits = [(sides[0].move_build_and_teardown(), sides[2].move_build_and_teardown())
                  for _ in range(REPEATS)]
        (built, dropped), (floor_built, floor_dropped) = (
            tuple(min(column) for column in zip(*side)) for side in zip(*splits))
        print(f"for comparison, a move's results made (engine included) and dropped: "
              f"{built * us:.3f} and {dropped * us:.3f} us; built in C: {floor_built * us:.3f} "
              f"and {floor_dropped * us:.3f} us")
    _, script_actions = run_script(rounds, vantle_sim)
    costs = [(script_cost(rounds, vantle_sim), script_cost(rounds, plain_sim))
             for _ in range(REPEATS)]
    ours, plain = (min(column) for column in zip(*costs))
    speedup = plain / ours
    missed += goal(f"action script ({script_actions} actions, seed {SEED}) vs the plain "
                   f"pure-Python implementation, its ids made by its own code ({ours * us:.3f} "
                   f"vs {plain * us:.3f} us/action)", f"{speedup:.1f}x faster", ">= 10x",
                   speedup >= 10)
    with plain_sim.ids_of_the_ulid_package():
        with_package = best(lambda: script_cost(rounds, plain_sim))
    print(f"for comparison, the plain implementation with the ids of the ulid package: "
          f"{with_package * us:.3f} us/action, {with_package / ours:.1f}x the module's")
    missed += attribute_goals(quick)
    missed += drain_goals(quick)
    return missed


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
