"""Cost of building graphs and simulators from Python, against the goals of scale and speed.

Prints one `goal: measured (target)` line per goal, on a chain of 10,000 nodes (a -> b -> c ...:
each node one input port "in", one output port "out", one input salvo condition firing on "in",
the edges out -> in):
- the resident memory a simulator adds, per node: at most 1.5 KB;
- `NetSim(graph)`, per node: at least 5 times faster than the plain pure-Python implementation
  of plain_construction.py;
- `Graph(nodes, edges)`, per node: not slower than that implementation;
and two on chains of 1,000 and 100,000 nodes, each build in a fresh interpreter whose heap holds
no free memory (as a first build of that size meets it), best of 3, the sizes and sides
interleaved:
- `Graph(nodes, edges)` costs per node at 100,000 nodes at most 1.3 times what it costs at 1,000;
- `Graph(nodes, edges)` at 100,000 nodes is at least 2 times faster than the plain
  implementation's.

Each side gets the node and edge objects of its own implementation, built before the timed part.
Times are the best of several rounds, the rounds of the two sides interleaved; what a timed call
returns is dropped after the clock has stopped. The memory is the
growth of the resident set while several simulators are built on one graph and kept, after the
C allocator has handed its free memory back, divided by their number of nodes.

    python python/bench/bench_construction.py [--quick]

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

import vantle_sim as v

import plain_construction as plain

NODES = 10_000
GRAPH_SMALL = 1_000
GRAPH_LARGE = 100_000
SCALE_ROUNDS = 3


def chain(api: ModuleType, n: int) -> tuple[list[Any], list[Any]]:
    """(nodes, edges) of an n-node chain built with the classes of `api` (vantle_sim or
    plain_construction)."""
    into, out_of = api.PortType.Input, api.PortType.Output
    fire = api.SalvoCondition(api.MaxSalvos.finite(1), "in",
                              api.SalvoConditionTerm.port("in", api.PortState.NonEmpty))
    names = [f"n{i}" for i in range(n)]
    nodes = [api.Node(name, in_ports={"in": api.Port()}, out_ports={"out": api.Port()},
                      in_salvo_conditions={"fire": fire}) for name in names]
    edges = [api.Edge(api.PortRef(a, out_of, "out"), api.PortRef(b, into, "in"))
             for a, b in zip(names, names[1:])]
    return nodes, edges


def best_pair(run_ours: Callable[[], float], run_plain: Callable[[], float],
              rounds: int) -> tuple[float, float]:
    """The best seconds of each of the two, rounds interleaved."""
    ours = theirs = float("inf")
    for _ in range(rounds):
        ours = min(ours, run_ours())
        theirs = min(theirs, run_plain())
    return ours, theirs


def timed(f: Callable[..., Any], *args: Any) -> Callable[[], float]:
    """A measurement of one call of f(*args): its result is kept until the clock has stopped, so
    that its destruction is not timed."""
    def run() -> float:
        gc.disable()
        try:
            start = time.perf_counter()
            result = f(*args)
            seconds = time.perf_counter() - start
            del result
            return seconds
        finally:
            gc.enable()
    return run


def speed_text(speedup: float) -> str:
    return f"{speedup:.1f}x faster" if speedup >= 1 else f"{1 / speedup:.1f}x slower"


def report(goal: str, measured: str, target: str, met: bool) -> int:
    print(f"{goal}: {measured} ({target}){'' if met else ' FAIL'}", flush=True)
    return 0 if met else 1


def resident_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def give_back_free_memory() -> None:
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (OSError, AttributeError):
        pass


def memory_per_node(graph: v.Graph, n: int, sims: int) -> float:
    give_back_free_memory()
    before = resident_bytes()
    kept = [v.NetSim(graph) for _ in range(sims)]
    after = resident_bytes()
    del kept
    return (after - before) / (sims * n)


def graph_child(api_name: str, n: int) -> None:
    """Prints, as JSON, the seconds and page faults of one `Graph(nodes, edges)` of an n-node
    chain built with the classes of `api_name`, on a heap that holds no free memory."""
    api = v if api_name == "vantle_sim" else plain
    nodes, edges = chain(api, n)
    give_back_free_memory()
    gc.disable()
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    start = time.perf_counter()
    graph = api.Graph(nodes, edges)
    seconds = time.perf_counter() - start
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    del graph
    print(json.dumps({"seconds": seconds, "faults": faults}))


def graph_in_child(api_name: str, n: int) -> dict[str, Any]:
    """What graph_child() prints when run in a fresh interpreter."""
    done = subprocess.run([sys.executable, __file__, "--graph-child", api_name, str(n)],
                          check=True, capture_output=True, text=True)
    measured: dict[str, Any] = json.loads(done.stdout)
    return measured


def per_node(runs: list[dict[str, Any]], n: int) -> tuple[float, float]:
    """The best run's seconds and page faults per node."""
    run = min(runs, key=lambda r: r["seconds"])
    return run["seconds"] / n, run["faults"] / n


def graph_scale_goals() -> int:
    small, large = GRAPH_SMALL, GRAPH_LARGE
    ours_small: list[dict[str, Any]] = []
    ours_large: list[dict[str, Any]] = []
    plain_large: list[dict[str, Any]] = []
    for _ in range(SCALE_ROUNDS):
        ours_small.append(graph_in_child("vantle_sim", small))
        ours_large.append(graph_in_child("vantle_sim", large))
        plain_large.append(graph_in_child("plain", large))
    (big, big_faults), (little, little_faults) = per_node(ours_large, large), per_node(ours_small,
                                                                                        small)
    ratio = big / little
    missed = report(f"Graph(nodes, edges) time per node, a {large}-node vs a {small}-node chain "
                    f"({big * 1e6:.3f} vs {little * 1e6:.3f} us, {big_faults:.3f} vs "
                    f"{little_faults:.3f} page faults per node; fresh interpreters, best of "
                    f"{SCALE_ROUNDS})", f"{ratio:.2f}", "<= 1.3", ratio <= 1.3)
    theirs, _ = per_node(plain_large, large)
    speedup = theirs / big
    missed += report(f"Graph(nodes, edges) time per node, a {large}-node chain ({big * 1e6:.3f} "
                     f"us vs {theirs * 1e6:.3f} us pure Python; fresh interpreters, best of "
                     f"{SCALE_ROUNDS})", speed_text(speedup), ">= 2x faster", speedup >= 2)
    return missed


def main() -> int:
    quick = "--quick" in sys.argv
    rounds = 3 if quick else 9
    sims = 3 if quick else 10
    n = NODES
    missed = 0
    print(f"vantle_sim construction from Python ({sys.implementation.name} "
          f"{sys.version.split()[0]}; {n}-node chain, best of {rounds})")

    ours_parts, plain_parts = chain(v, n), chain(plain, n)
    graph, plain_graph = v.Graph(*ours_parts), plain.Graph(*plain_parts)

    per_node = min(memory_per_node(graph, n, sims) for _ in range(3))
    missed += report(f"NetSim(graph) resident memory per node ({n}-node chain, {sims} kept)",
                     f"{per_node:.0f} bytes", "<= 1536 bytes", per_node <= 1536)

    ours, theirs = best_pair(timed(v.NetSim, graph), timed(plain.NetSim, plain_graph), rounds)
    speedup = theirs / ours
    missed += report(f"NetSim(graph) time per node ({ours / n * 1e6:.3f} us vs "
                     f"{theirs / n * 1e6:.3f} us pure Python)", speed_text(speedup),
                     ">= 5x faster", speedup >= 5)

    ours, theirs = best_pair(timed(v.Graph, *ours_parts), timed(plain.Graph, *plain_parts), rounds)
    speedup = theirs / ours
    missed += report(f"Graph(nodes, edges) time per node ({ours / n * 1e6:.3f} us vs "
                     f"{theirs / n * 1e6:.3f} us pure Python)", speed_text(speedup),
                     "not slower", speedup >= 1)
    missed += graph_scale_goals()
    return missed


if __name__ == "__main__":
    if "--graph-child" in sys.argv:
        at = sys.argv.index("--graph-child")
        graph_child(sys.argv[at + 1], int(sys.argv[at + 2]))
        sys.exit(0)
    sys.exit(1 if main() else 0)
