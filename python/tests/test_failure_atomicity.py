"""A changing call that raises leaves the simulator as it was: each Python allocation it makes,
failed in turn.

For each call (do_action with every kind of action, run_step, run_until_blocked, undo_action)
the nth allocation of the interpreter's allocators is made to fail, for n = 0, 1, 2, ... until
the call gets through: each time it raised MemoryError, every query must show the simulator
exactly as before the call. The call that gets through at last must leave the simulator as the
same call leaves a simulator built the same way and never failed (ids relabelled), so failed
attempts leave nothing behind and later calls work. Documented errors count as getting through:
an action the engine refuses, a flow step that fails part way, an undo that stops part way.

Each case comes twice: on a small network, and with tables grown to a size at which the next
packet or epoch makes them grow again (the id tables grow at three quarters of a power of two:
384 packets, 96 epochs), plus flow calls that make many epochs in one call.

The allocation failures come from _testcapi.set_nomemory, where the interpreter has it. Garbage
collection is off while a failure is armed, so that a collection (whose own failures the
interpreter swallows) cannot end the count early.
"""

import gc
import re
import subprocess
import sys
import warnings

import pytest

from vantle_sim import NetAction, NetActionResponseData as R, PacketLocation, Salvo

from netsim_networks import (
    Scene,
    edge_location,
    network,
    never_blocking_scene,
    pipeline,
    request_config,
    when_non_empty,
)

try:
    import _testcapi
except ImportError:
    _testcapi = None

pytestmark = pytest.mark.skipif(not hasattr(_testcapi, "set_nomemory"),
                                reason="needs _testcapi.set_nomemory")

ZERO_ID = "0" * 26
A_IN = PacketLocation.input_port("a", "in")
B_IN = PacketLocation.input_port("b", "in")
OUTSIDE = PacketLocation.outside_net()
QUEUE = edge_location("s.out -> a.in")

GROWN_PACKETS = 384
GROWN_EPOCHS = 96
GROWN_QUEUE = 100  # packets on the edge into a for the grown flow calls: as many epochs


# --- observing ----------------------------------------------------------------------------------

ULID_TEXT = re.compile(r"[0-9A-HJKMNP-TV-Z]{26}")


def shape(scene):
    """scene.observe() with every id replaced by its place among the scene's known ids (P3, E0),
    or "?" for an id the scene does not know: equal for two scenes built the same way."""
    labels = {pid: f"P{i}" for i, pid in enumerate(scene.packets)}
    labels.update({eid: f"E{i}" for i, eid in enumerate(scene.epochs)})
    seen = scene.observe()
    startable = sorted(labels.get(e, "?") for e in seen.pop("startable"))
    text = ULID_TEXT.sub(lambda m: labels.get(m.group(0), "?"), repr(seen))
    return text, startable


def outcome_of(call):
    """("returned", result type) or ("raised", exception class) of call()."""
    try:
        return "returned", type(call())
    except Exception as error:  # noqa: BLE001 - the class is the outcome
        return "raised", type(error)


def objects_taking_every_kept_block():
    """Live objects of every class that reuses the memory of its dropped objects, more of each than
    it keeps: while they live, making one of them allocates, so that allocation can fail too."""
    sim = pipeline()
    pid = sim.do_action(NetAction.create_packet())[0].packet_id
    epoch = sim.do_action(NetAction.create_epoch("a", Salvo("manual", [])))[0].epoch
    makers = (
        lambda: R.Packet(pid),
        lambda: R.CreatedEpoch(epoch),
        lambda: R.StartedEpoch(epoch),
        lambda: R.FinishedEpoch(epoch),
        lambda: R.CancelledEpoch(epoch, []),
        lambda: R.StepResult(True),
        R.Empty,
        lambda: NetAction.consume_packet(pid),
    )
    return [make() for make in makers for _ in range(300)]


def call_failing_allocation(method, args, n):
    """method(*args) with the nth allocation from now failing."""
    # This frame's object is made now: when the call raises, the interpreter would make it to
    # record the traceback, and a failure there drops the call's exception for a MemoryError.
    sys._getframe()
    taking = objects_taking_every_kept_block()
    gc_was_enabled = gc.isenabled()
    gc.disable()
    _testcapi.set_nomemory(n, n + 1)
    try:
        return method(*args)
    finally:
        _testcapi.remove_mem_hooks()
        if gc_was_enabled:
            gc.enable()
        del taking


def show_progress(text):
    """Says on make test's stage line what a long case is at: make test loads the plugin that
    shows it (scripts/pytest_progress.py); without it, nothing."""
    plugin = sys.modules.get("pytest_progress")
    if plugin is not None:
        plugin.show(text)


def assert_each_allocation_failure_changes_nothing(build, call_of):
    """`build()` makes a Scene; `call_of(scene)` gives (bound method, args) of the call."""
    reference = build()
    method, args = call_of(reference)
    expected = outcome_of(lambda: method(*args)), shape(reference)

    documented = expected[0][1] if expected[0][0] == "raised" else None
    scene = build()
    before = scene.observe()
    method, args = call_of(scene)
    for n in range(100_000):
        # Under the sanitizers the rounds of a call with a thousand events last a minute.
        show_progress(f"allocation {n}")
        try:
            result = call_failing_allocation(method, args, n)
            outcome = "returned", type(result)
        except MemoryError as error:
            if documented is not None and isinstance(error.__context__, documented):
                # The call raised its error; the interpreter then failed to record where (the
                # traceback entry), and raised MemoryError in the context of that error.
                outcome = "raised", type(error.__context__)
                break
            assert scene.observe() == before, f"changed after allocation {n} failed"
            continue
        except Exception as error:  # noqa: BLE001 - a documented error gets through
            outcome = "raised", type(error)
        break
    else:
        pytest.fail("the call never got through")
    assert (outcome, shape(scene)) == expected


# --- scenes -------------------------------------------------------------------------------------


def grow(scene):
    """Fills the scene up to GROWN_EPOCHS epochs and GROWN_PACKETS packets, on node b (which has
    no conditions) and outside, away from the flow through s and a: startable epochs of b holding
    one packet each, then packets waiting at b.in and outside."""
    while len(scene.epochs) < GROWN_EPOCHS:
        (pid,) = scene.put(B_IN)
        scene.act(NetAction.create_epoch("b", Salvo("manual", [("in", pid)])))
    missing = GROWN_PACKETS - len(scene.packets)
    scene.put(B_IN, missing // 2)
    scene.put(OUTSIDE, missing - missing // 2)
    assert (len(scene.packets), len(scene.epochs)) == (GROWN_PACKETS, GROWN_EPOCHS)


def running_epoch(scene, *packets_at_a_in):
    """A running epoch of a holding the given packets of a.in; returns its id."""
    salvo = Salvo("manual", [("in", pid) for pid in packets_at_a_in])
    eid = scene.act(NetAction.create_epoch("a", salvo)).epoch.id
    scene.act(NetAction.start_epoch(eid))
    return eid


def do(action_of):
    """call_of for do_action with the action that action_of(scene, ids) makes."""
    return lambda scene, ids: (scene.sim.do_action, (action_of(scene, ids),))


def set_up_loaded_epoch(scene):
    pid, other = scene.put(A_IN, 2)
    eid = running_epoch(scene, pid, other)
    scene.act(NetAction.load_packet_into_output_port(pid, "out"))
    return {"epoch": eid, "packet": other}


def set_up_partial_undo(scene):
    """Undo events of which the last reverts and the first no longer can: p2's consume reverts,
    then p1's move to a.in cannot (p1 has moved on since)."""
    p1, p2 = scene.put(OUTSIDE, 2)
    moved = NetAction.transport_packet_to_location(p1, A_IN)
    _, first = scene.sim.do_action(moved)
    _, consumed = scene.sim.do_action(NetAction.consume_packet(p2))
    scene.act(NetAction.transport_packet_to_location(p1, OUTSIDE))
    return {"action": moved, "events": first + consumed}


def set_up_undo_within_a_location(scene):
    """The move of the oldest of three packets at a.in to the end of a.in, to be undone: its undo
    puts the packet back in front."""
    first, _, _ = scene.put(A_IN, 3)
    moved = NetAction.transport_packet_to_location(first, A_IN)
    _, events = scene.sim.do_action(moved)
    return {"action": moved, "events": events}


# name: (set_up(scene) -> ids, call_of(scene, ids) -> (method, args))
ACTIONS = {
    "create packet": (lambda s: {}, do(lambda s, ids: NetAction.create_packet())),
    "create packet in an epoch": (
        lambda s: {"epoch": running_epoch(s)},
        do(lambda s, ids: NetAction.create_packet(ids["epoch"]))),
    "consume": (lambda s: {"packet": s.put(A_IN)[0]},
                do(lambda s, ids: NetAction.consume_packet(ids["packet"]))),
    "destroy": (lambda s: {"packet": s.put(OUTSIDE)[0]},
                do(lambda s, ids: NetAction.destroy_packet(ids["packet"]))),
    "transport": (
        lambda s: {"packet": s.put(OUTSIDE)[0]},
        do(lambda s, ids: NetAction.transport_packet_to_location(ids["packet"], QUEUE))),
    "create epoch": (
        lambda s: {"packets": s.put(A_IN, 2)},
        do(lambda s, ids: NetAction.create_epoch(
            "a", Salvo("manual", [("in", p) for p in ids["packets"]])))),
    "start epoch": (
        lambda s: {"epoch": s.act(NetAction.create_epoch("a", Salvo("manual", []))).epoch.id},
        do(lambda s, ids: NetAction.start_epoch(ids["epoch"]))),
    "load into an output port": (
        lambda s: {"packet": (p := s.put(A_IN)[0]), "epoch": running_epoch(s, p)},
        do(lambda s, ids: NetAction.load_packet_into_output_port(ids["packet"], "out"))),
    "send output salvo": (set_up_loaded_epoch,
                          do(lambda s, ids: NetAction.send_output_salvo(ids["epoch"], "send"))),
    "finish epoch": (lambda s: {"epoch": running_epoch(s)},
                     do(lambda s, ids: NetAction.finish_epoch(ids["epoch"]))),
    "cancel epoch": (lambda s: {"epoch": running_epoch(s, *s.put(A_IN, 3))},
                     do(lambda s, ids: NetAction.cancel_epoch(ids["epoch"]))),
    "create request": (lambda s: {}, do(lambda s, ids: NetAction.create_request("a", "x"))),
    "refused action": (lambda s: {}, do(lambda s, ids: NetAction.consume_packet(ZERO_ID))),
    "flow step as an action": (lambda s: {"queued": s.put(QUEUE, 2)},
                               do(lambda s, ids: NetAction.run_step())),
    "run_step": (lambda s: {"queued": s.put(QUEUE, 2)},
                 lambda s, ids: (s.sim.run_step, ())),
    "run_until_blocked": (
        lambda s: {"queued": s.put(QUEUE, 3)},
        lambda s, ids: (s.sim.run_until_blocked, ())),
    "undo of a move within one location": (
        set_up_undo_within_a_location,
        lambda s, ids: (s.sim.undo_action, (ids["action"], ids["events"]))),
    "undo that stops part way": (
        set_up_partial_undo, lambda s, ids: (s.sim.undo_action, (ids["action"], ids["events"]))),
}


@pytest.mark.parametrize("grown", [False, True], ids=["small", "grown"])
@pytest.mark.parametrize("set_up, call_of", ACTIONS.values(), ids=ACTIONS.keys())
def test_each_allocation_failure_of_a_call_changes_nothing(set_up, call_of, grown):
    def build():
        scene = Scene(pipeline())
        scene.ids = set_up(scene)
        if grown:
            grow(scene)
        return scene

    assert_each_allocation_failure_changes_nothing(build, lambda s: call_of(s, s.ids))


# --- calls that make many epochs at once, and the ones whose errors keep their effects ---------


def fan_scene(nodes):
    """`nodes` nodes w0, w1, ... each firing on a packet at its input port, each holding one:
    one flow step makes `nodes` epochs."""
    scene = Scene(network({f"w{i}": (["in"], [], {"go": when_non_empty("in")})
                           for i in range(nodes)}))
    for i in range(nodes):
        scene.put(PacketLocation.input_port(f"w{i}", "in"))
    return scene


def queue_scene(queued):
    """The pipeline with `queued` packets on the edge into a: run_until_blocked takes a step per
    packet, each making an epoch of a."""
    scene = Scene(pipeline())
    scene.put(QUEUE, queued)
    return scene


def unconnected_request_scene():
    """A flow step that delivers a packet on an edge, then fails: the request it resolves meets
    the unconnected input port `loose` of m (RequestUnconnectedPortError); the delivery stays."""
    nodes = {"s": ([], ["out"]), "m": (["in", "loose"], ["out"]), "r": (["in"],)}
    scene = Scene(network(nodes, ["s.out -> m.in", "m.out -> r.in"],
                          dependency_edges=["m.out -> r.in"]))
    scene.put(edge_location("s.out -> m.in"))
    scene.act(NetAction.create_request("r", "x"))
    return scene


def startup_request_scene():
    """A start-up request resolved upstream in the first step."""
    return Scene(network({"s": ([], ["out"]), "r": (["in"], [], {}, {}, request_config("boot"))},
                         ["s.out -> r.in"], dependency_edges=["s.out -> r.in"]))


FLOWS = {
    "run_step making many epochs": (lambda: fan_scene(120), "run_step"),
    "run_until_blocked making many epochs": (lambda: queue_scene(GROWN_QUEUE),
                                             "run_until_blocked"),
    "run_step that fails part way": (unconnected_request_scene, "run_step"),
    "run_until_blocked with start-up requests": (startup_request_scene, "run_until_blocked"),
}


@pytest.mark.parametrize("build, method", FLOWS.values(), ids=FLOWS.keys())
def test_each_allocation_failure_of_a_flow_call_changes_nothing(build, method):
    assert_each_allocation_failure_changes_nothing(
        build, lambda scene: (getattr(scene.sim, method), ()))


def test_each_allocation_failure_of_a_call_whose_events_pass_in_chunks_changes_nothing():
    """The cancel of an epoch holding more packets than the event objects made in one go while the
    call runs (1,024): a failure while the call is still running changes nothing either, and the
    call that gets through returns every event."""
    packets = 1030

    def build():
        scene = Scene(pipeline())
        scene.ids = {"epoch": running_epoch(scene, *scene.put(A_IN, packets))}
        return scene

    def call_of(scene):
        def cancel():
            result = scene.sim.do_action(NetAction.cancel_epoch(scene.ids["epoch"]))
            result[1][packets]  # IndexError short of every event; allocates nothing
            return result

        return cancel, ()

    assert_each_allocation_failure_changes_nothing(build, call_of)


@pytest.mark.parametrize("waiting", [3, GROWN_QUEUE], ids=["small", "grown"])
@pytest.mark.parametrize("warning_filter", ["ignore", "always", "error"])
def test_each_allocation_failure_of_a_run_that_never_blocks_changes_nothing(
        warning_filter, waiting):
    """The allocations of the warning count too; under "error" the call gets through with the
    RuntimeWarning, its steps reverted."""
    with warnings.catch_warnings(record=True):
        warnings.simplefilter(warning_filter)
        assert_each_allocation_failure_changes_nothing(
            lambda: never_blocking_scene(waiting), lambda scene: (scene.sim.run_until_blocked, ()))


# --- attribute reads ---------------------------------------------------------------------------

# The first read of a kind's name in a process makes the text it is copied from, then the copy:
# each of the two allocations failed in turn raises MemoryError, and the next read succeeds.
FIRST_KIND_READ = """
import gc
import _testcapi
from vantle_sim import Graph, NetAction, NetSim, Node
event = NetSim(Graph([Node("a")], [])).do_action(NetAction.create_packet())[1][0]
gc.disable()
for failing in range(1000):
    _testcapi.set_nomemory(failing, failing + 1)
    try:
        kind = event.kind
    except MemoryError:
        continue
    finally:
        _testcapi.remove_mem_hooks()
    break
assert kind == "PacketCreated" and event.kind == kind and event.kind is not kind, kind
print(failing)
"""


def test_each_allocation_failure_of_a_first_kind_read_raises_memory_error():
    child = subprocess.run([sys.executable, "-c", FIRST_KIND_READ],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert int(child.stdout) == 2
