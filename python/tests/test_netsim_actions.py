"""NetSim actions end to end: do_action, run_step, run_until_blocked and undo_action."""

import gc
import signal
import warnings

import pytest

import vantle_sim
from vantle_sim import (
    EpochState,
    MaxSalvos,
    NetAction,
    NetActionResponseData as R,
    NetEvent,
    PacketLocation,
    PortState,
    Salvo,
    SalvoCondition,
)

from netsim_networks import (
    Scene,
    T,
    edge_location,
    network,
    never_blocking,
    never_blocking_scene,
    new_packet,
    pipeline,
    put,
    request_config,
    send_all,
    when_non_empty,
)

ZERO_ID = "0" * 26
A_IN = PacketLocation.input_port("a", "in")
OUTSIDE = PacketLocation.outside_net()


@pytest.fixture
def sim():
    return pipeline()


def kinds(events):
    return [e.kind for e in events]


def locations_of(sim, ids):
    return [sim.get_packet(i).location for i in ids]


# --- do_action ----------------------------------------------------------------------------------


def test_do_action_returns_response_and_events(sim):
    response, events = sim.do_action(action=NetAction.create_packet())
    assert type(response) is R.Packet
    assert len(response.packet_id) == 26
    assert kinds(events) == ["PacketCreated"]
    assert isinstance(events[0], NetEvent) and events[0].packet_id == response.packet_id
    assert type(events) is list


def test_response_variants_by_action(sim):
    """Each action answers with its own variant class."""
    pid = put(sim, A_IN)[0]
    response, _ = sim.do_action(NetAction.create_epoch("a", Salvo("manual", [("in", pid)])))
    assert type(response) is R.CreatedEpoch and response.epoch.state == EpochState.Startable
    eid = response.epoch.id
    response, _ = sim.do_action(NetAction.start_epoch(eid))
    assert type(response) is R.StartedEpoch and response.epoch.state == EpochState.Running
    response, events = sim.do_action(NetAction.cancel_epoch(eid))
    assert type(response) is R.CancelledEpoch
    assert response.destroyed_packets == [pid]
    assert kinds(events) == ["PacketDestroyed", "EpochCancelled"]
    response, _ = sim.do_action(NetAction.create_request("a", "label"))
    assert type(response) is R.Empty


def test_finish_epoch_response_and_event_states(sim):
    eid = sim.do_action(NetAction.create_epoch("a", Salvo("manual", [])))[0].epoch.id
    sim.do_action(NetAction.start_epoch(eid))
    response, events = sim.do_action(NetAction.finish_epoch(eid))
    assert type(response) is R.FinishedEpoch and response.epoch.state == EpochState.Finished
    assert kinds(events) == ["EpochFinished"]
    assert events[0].epoch.state == EpochState.Running and events[0].epoch_id == eid
    assert sim.get_epoch(eid) is None


def test_action_argument_must_be_a_net_action(sim):
    with pytest.raises(TypeError) as info:
        sim.do_action(5)
    assert str(info.value) == "argument 'action': 'int' object cannot be converted to 'NetAction'"


def test_malformed_id_is_refused_before_the_engine_runs(sim):
    pid = new_packet(sim)
    with pytest.raises(ValueError) as info:
        sim.do_action(NetAction.consume_packet("x"))
    assert str(info.value) == "Invalid ULID: invalid length"
    assert sim.get_packet(pid) is not None


@pytest.mark.parametrize(
    "action, error, message",
    [
        (NetAction.consume_packet(ZERO_ID), "PacketNotFoundError", f"Packet not found: {ZERO_ID}"),
        (NetAction.start_epoch(ZERO_ID), "EpochNotFoundError", f"Epoch not found: {ZERO_ID}"),
        (NetAction.create_packet(ZERO_ID), "EpochNotFoundError", f"Epoch not found: {ZERO_ID}"),
        (NetAction.create_request("nobody", "x"), "RequestNodeNotFoundError",
         "Request targets non-existent node 'nobody'"),
        (NetAction.transport_packet_to_location(ZERO_ID, OUTSIDE), "PacketNotFoundError",
         f"Packet not found: {ZERO_ID}"),
    ],
)
def test_engine_errors_raise_their_classes(sim, action, error, message):
    with pytest.raises(getattr(vantle_sim, error)) as info:
        sim.do_action(action)
    assert info.value.args == (message,)


def test_transport_errors_name_ports_and_edges(sim):
    pid = new_packet(sim)
    missing_edge = edge_location("a.out -> s.in")
    with pytest.raises(vantle_sim.EdgeNotFoundError) as info:
        sim.do_action(NetAction.transport_packet_to_location(pid, missing_edge))
    assert str(info.value) == "Edge not found: a.out.out -> s.in.in"
    with pytest.raises(vantle_sim.InputPortNotFoundError) as info:
        sim.do_action(NetAction.transport_packet_to_location(
            pid, PacketLocation.input_port("a", "side")))
    assert str(info.value) == "Input port 'side' not found on node a"


def test_failed_action_changes_nothing(sim):
    first, second = put(sim, A_IN, 2)
    eid = sim.do_action(NetAction.create_epoch("a", Salvo("manual", [("in", first)])))[0].epoch.id
    sim.do_action(NetAction.start_epoch(eid))
    with pytest.raises(vantle_sim.EpochNotStartableError):
        sim.do_action(NetAction.start_epoch(eid))
    with pytest.raises(vantle_sim.CannotFinishNonEmptyEpochError):
        sim.do_action(NetAction.finish_epoch(eid))
    assert sim.get_epoch(eid).state == EpochState.Running
    assert [str(i) for i in sim.get_packets_at_location(A_IN)] == [second]


# --- run_step and run_until_blocked -------------------------------------------------------------


def test_run_step_and_do_action_run_step_agree(sim):
    response, events = sim.do_action(NetAction.run_step())
    assert type(response) is R.StepResult and response.made_progress is False and events == []
    assert sim.run_step() == (False, [])
    put(sim, edge_location("s.out -> a.in"))
    made_progress, events = sim.run_step()
    assert made_progress is True
    assert kinds(events) == ["PacketMoved", "InputSalvoTriggered", "EpochCreated", "PacketMoved"]


def test_run_until_blocked_runs_the_pipeline(sim):
    pid = put(sim, edge_location("s.out -> a.in"))[0]
    assert sim.is_blocked() is False
    events = sim.run_until_blocked()
    assert kinds(events) == ["PacketMoved", "InputSalvoTriggered", "EpochCreated", "PacketMoved"]
    assert sim.is_blocked() is True
    (eid,) = [str(e) for e in sim.get_startable_epochs()]
    assert sim.get_packet(pid).location.epoch_id == eid
    assert sim.run_until_blocked() == []


def test_a_long_run_returns_every_steps_events_in_step_order(sim):
    """Each step's events join the returned list as the step ends: every queued packet, oldest
    first, is delivered, taken into its own epoch and moved inside it, and each event keeps its
    own fields."""
    queue = edge_location("s.out -> a.in")
    ids = put(sim, queue, 3000)
    events = sim.run_until_blocked()
    assert len(events) == 4 * len(ids)
    assert set(kinds(events[0::4])) == {"PacketMoved"}
    assert set(kinds(events[1::4])) == {"InputSalvoTriggered"}
    assert set(kinds(events[2::4])) == {"EpochCreated"}
    assert set(kinds(events[3::4])) == {"PacketMoved"}
    assert [e.packet_id for e in events[0::4]] == ids
    assert [e.packet_id for e in events[3::4]] == ids
    port = repr(PacketLocation.input_port("a", "in"))
    assert {(repr(e.from_location), repr(e.to_location), e.from_index)
            for e in events[0::4]} == {(repr(queue), port, 0)}
    assert {e.salvo_condition for e in events[1::4]} == {"go"}
    epochs = [e.epoch_id for e in events[2::4]]
    assert [e.epoch_id for e in events[1::4]] == epochs
    assert [e.to_location.epoch_id for e in events[3::4]] == epochs
    assert {repr(e.from_location) for e in events[3::4]} == {port}
    assert len(set(epochs)) == len(ids)


def test_startup_requests_make_epochs_upstream():
    sim = network(
        {"s": ([], ["out"]), "r": (["in"], [], {}, {}, request_config("boot"))},
        ["s.out -> r.in"], dependency_edges=["s.out -> r.in"])
    events = sim.run_until_blocked()
    assert kinds(events) == [
        "RequestCreated", "RequestCascadeResolved", "EpochCreated", "RequestEpochCreated"]
    assert events[0].request_source == "OnStartup"
    assert events[1].source_nodes == ["s"]
    assert sim.get_epoch(events[2].epoch_id).in_salvo.salvo_condition == "__request__"
    assert sim.is_blocked()


def test_a_failing_step_is_skipped_by_run_until_blocked():
    """A request whose walk meets an unconnected port fails its step: run_step raises,
    run_until_blocked drops it silently."""
    nodes = {"s": ([], ["out"]), "m": (["in", "loose"], ["out"]), "r": (["in"],)}
    edges = ["s.out -> m.in", "m.out -> r.in"]
    sim = network(nodes, edges, dependency_edges=["m.out -> r.in"])
    sim.do_action(NetAction.create_request("r", "x"))
    with pytest.raises(vantle_sim.RequestUnconnectedPortError) as info:
        sim.run_step()
    assert str(info.value) == "Request cascade reached unconnected input port 'loose' on node 'm'"
    assert sim.is_blocked()
    sim.do_action(NetAction.create_request("r", "x"))
    assert sim.run_until_blocked() == []
    assert sim.is_blocked() and sim.get_startable_epochs() == []


def test_run_until_blocked_returns_from_a_network_that_never_blocks():
    sim, pid = never_blocking()
    with pytest.warns(RuntimeWarning, match="node 'n' fires again in every step") as record:
        events = sim.run_until_blocked()
    assert len(record) == 1
    assert kinds(events) == ["InputSalvoTriggered", "EpochCreated"]
    assert len(sim.get_startable_epochs()) == 1
    assert sim.get_packet(pid).location.kind == "InputPort"
    assert sim.is_blocked() is False


def never_blocking_behind_an_edge():
    """Two packets queued on the edge into n, which fires in every step without taking any: the
    run ends after the step that moved neither of them, the third."""
    always = SalvoCondition(MaxSalvos.finite(1), [], T.true_())
    sim = network({"s": ([], ["out"]), "n": (["in"], [], {"always": always})}, ["s.out -> n.in"])
    put(sim, edge_location("s.out -> n.in"), count=2)
    return sim


@pytest.mark.parametrize("make, steps", [
    (lambda: never_blocking()[0], "1 step"),
    (never_blocking_behind_an_edge, "3 steps"),
])
def test_never_blocks_warning_names_the_node_and_counts_the_steps(make, steps):
    sim = make()
    with pytest.warns(RuntimeWarning) as record:
        sim.run_until_blocked()
    assert [str(w.message) for w in record] == [
        "run_until_blocked: the network can never become blocked: node 'n' fires again in every"
        f" step without taking the packets that enable it; stopped after {steps}"]


@pytest.mark.parametrize("name", ["n\0x", "n\0", "\0", "nœud ünïcode \U0001F600"])
def test_never_blocks_warning_names_the_node_in_full(name):
    """The node name reaches the warning's text whole, a NUL or any other character included."""
    condition = SalvoCondition(MaxSalvos.finite(1), [], T.true_())
    sim = network({name: (["in"], [], {"always": condition})})
    put(sim, PacketLocation.input_port(name, "in"))
    with pytest.warns(RuntimeWarning) as record:
        sim.run_until_blocked()
    assert str(record[0].message) == (
        f"run_until_blocked: the network can never become blocked: node '{name}' fires again in "
        "every step without taking the packets that enable it; stopped after 1 step")


def raising_hook(*args, **kwargs):
    raise LookupError("from the hook")


@pytest.mark.parametrize("waiting", [0, 300], ids=["one step", "many steps"])
@pytest.mark.parametrize("use_hook, raised", [(False, RuntimeWarning), (True, LookupError)],
                         ids=["warnings as errors", "raising hook"])
def test_a_never_blocks_warning_that_raises_reverts_the_run(use_hook, raised, waiting):
    """The warning turned into an error (or a showwarning hook that raises) ends the call with
    that exception and every step of the run reverted: 300 deliveries and as many epochs."""
    scene = never_blocking_scene(waiting)
    before = scene.observe()
    with warnings.catch_warnings():
        if use_hook:
            warnings.simplefilter("always")
            warnings.showwarning = raising_hook
        else:
            warnings.simplefilter("error")
        with pytest.raises(raised):
            scene.sim.run_until_blocked()
    assert scene.observe() == before
    with pytest.warns(RuntimeWarning, match=f"stopped after {waiting + 1} steps?$"):
        events = scene.sim.run_until_blocked()  # and the next call works
    assert len(events) == 3 * waiting + 2
    assert len(scene.sim.get_startable_epochs()) == waiting + 1


def long_run(waiting_nodes=200, queued=3 * 4096 + 100):
    """A network whose run takes many steps, each of them evaluating the conditions of many
    waiting nodes: the edge s.out -> t.in delivers one of its `queued` packets per step.
    Returns a Scene."""
    never = SalvoCondition(MaxSalvos.finite(1), ["in"], T.port("in", PortState.equals(10**9)))
    nodes = {"s": ([], ["out"]), "t": (["in"],)}
    for i in range(waiting_nodes):
        nodes[f"w{i}"] = (["in"], [], {"never": never})
    scene = Scene(network(nodes, ["s.out -> t.in"]))
    for i in range(waiting_nodes):
        scene.put(PacketLocation.input_port(f"w{i}", "in"))
    scene.put(edge_location("s.out -> t.in"), queued)
    return scene


def test_ctrl_c_stops_a_long_run_and_reverts_it():
    """Signals are checked every 4096 steps; the handler runs inside the exclusive hold, and its
    KeyboardInterrupt ends the run with every step so far reverted."""
    scene = long_run()
    before = scene.observe()
    sim = scene.sim
    seen = {}

    def on_alarm(signum, frame):
        if _try(sim.is_blocked) == "ok":  # the run has not started yet: try again shortly
            signal.setitimer(signal.ITIMER_REAL, 0.001)
            return
        seen["inside"] = (_try(sim.is_blocked), _try(sim.run_step))
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.001)
        with pytest.raises(KeyboardInterrupt):
            sim.run_until_blocked()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert seen["inside"] == ("Already mutably borrowed", "Already borrowed")
    assert scene.observe() == before
    assert sim.run_step()[0] is True  # the hold is free again


def _try(call):
    try:
        call()
        return "ok"
    except RuntimeError as error:
        return str(error)


# --- undo_action --------------------------------------------------------------------------------


def test_undo_reverts_an_action(sim):
    action = NetAction.create_packet()
    response, events = sim.do_action(action)
    assert sim.undo_action(action, events) is None
    assert sim.get_packet(response.packet_id) is None
    with pytest.raises(vantle_sim.UndoNotFoundError) as info:
        sim.undo_action(action=action, events=events)
    assert str(info.value) == f"Entity not found: packet {response.packet_id} not found"


def test_undo_of_a_flow_step_restores_places_and_order(sim):
    queued = put(sim, edge_location("s.out -> a.in"), 2)
    before = [str(i) for i in sim.get_packets_at_location(edge_location("s.out -> a.in"))]
    action = NetAction.run_step()
    _, events = sim.do_action(action)
    sim.undo_action(action, events)
    after = [str(i) for i in sim.get_packets_at_location(edge_location("s.out -> a.in"))]
    assert before == after == queued
    assert sim.get_startable_epochs() == []


@pytest.mark.parametrize("detour", ["undone", "carried back"])
def test_a_packet_that_left_and_came_back_enters_as_if_it_never_left(detour):
    """Two edges feed a port of capacity 1: the packet of the graph's first edge enters, whatever
    the order the packets came in and whether it went away and came back meanwhile."""
    sim = network({"a": ([], ["out"]), "b": ([], ["out"]), "j": ([("x", 1)],)},
                  ["a.out -> j.x", "b.out -> j.x"])
    put(sim, edge_location("b.out -> j.x"))
    (first,) = put(sim, edge_location("a.out -> j.x"))
    away = NetAction.transport_packet_to_location(first, OUTSIDE)
    _, events = sim.do_action(away)
    if detour == "undone":
        sim.undo_action(away, events)
    else:
        put_back = NetAction.transport_packet_to_location(first, edge_location("a.out -> j.x"))
        sim.do_action(put_back)
    _, events = sim.run_step()
    assert [(e.kind, e.packet_id) for e in events] == [("PacketMoved", first)]


def test_undo_consume_puts_the_packet_at_the_end(sim):
    a, b, c = put(sim, A_IN, 3)
    action = NetAction.consume_packet(b)
    _, events = sim.do_action(action)
    sim.undo_action(action, events)
    assert [str(i) for i in sim.get_packets_at_location(A_IN)] == [a, c, b]


def test_undo_send_output_salvo_with_orphans():
    sim = network({"n": ([], ["loose"], {}, {"out": send_all("loose")})})
    eid = sim.do_action(NetAction.create_epoch("n", Salvo("manual", [])))[0].epoch.id
    sim.do_action(NetAction.start_epoch(eid))
    pid = new_packet(sim, eid)
    sim.do_action(NetAction.load_packet_into_output_port(pid, "loose"))
    action = NetAction.send_output_salvo(eid, "out")
    _, events = sim.do_action(action)
    assert kinds(events) == ["PacketOrphaned", "OutputSalvoTriggered"]
    assert [o.packet_id for o in sim.get_epoch(eid).orphaned_packets] == [pid]
    sim.undo_action(action, events)
    epoch = sim.get_epoch(eid)
    assert epoch.out_salvos == [] and epoch.orphaned_packets == []
    assert sim.get_packet(pid).location.kind == "OutputPort"


def test_undo_after_the_state_moved_on_raises_state_mismatch(sim):
    pid = new_packet(sim)
    action = NetAction.transport_packet_to_location(pid, A_IN)
    _, events = sim.do_action(action)
    sim.do_action(NetAction.transport_packet_to_location(pid, OUTSIDE))
    with pytest.raises(vantle_sim.UndoStateMismatchError) as info:
        sim.undo_action(action, events)
    assert str(info.value).startswith(f"State mismatch: packet {pid} is not at expected location")
    assert isinstance(info.value, vantle_sim.UndoError)


@pytest.mark.parametrize(
    "action, events, message",
    [
        ("run", [], "argument 'action': 'str' object cannot be converted to 'NetAction'"),
        (NetAction.run_step(), (), "argument 'events': 'tuple' object cannot be converted to "
                                   "'list'"),
        (NetAction.run_step(), [1], "'int' object cannot be converted to 'NetEvent'"),
    ],
)
def test_undo_argument_errors(sim, action, events, message):
    with pytest.raises(TypeError) as info:
        sim.undo_action(action, events)
    assert str(info.value) == message


def test_undo_checks_the_events_list_before_the_action_ids(sim):
    bad = NetAction.consume_packet("not an id")
    with pytest.raises(TypeError):
        sim.undo_action(bad, ())
    with pytest.raises(ValueError) as info:
        sim.undo_action(bad, [1])
    assert str(info.value) == "Invalid ULID: invalid length"


def test_undo_with_an_empty_list_changes_nothing(sim):
    pid = new_packet(sim)
    assert sim.undo_action(NetAction.consume_packet(pid), []) is None
    assert sim.get_packet(pid) is not None


def test_undo_reads_events_whose_simulator_and_graph_are_gone():
    """The events are the only holders of the first graph's names: undo reads them from the
    event objects, on a simulator of an equal graph built anew."""
    first = pipeline()
    packets = put(first, A_IN, 2)
    salvo = Salvo("manual", [("in", pid) for pid in packets])
    eid = first.do_action(NetAction.create_epoch("a", salvo))[0].epoch.id
    cancel = NetAction.cancel_epoch(eid)
    _, events = first.do_action(cancel)
    del first
    gc.collect()
    other = pipeline()
    other.undo_action(cancel, events)
    back = [str(i) for i in other.get_packets_at_location(PacketLocation.node(eid))]
    assert back == packets[::-1]  # each put back at the end, the last destroyed first
    epoch = other.get_epoch(eid)
    assert (epoch.node_name, epoch.in_salvo.salvo_condition) == ("a", "manual")
    assert [port for port, _ in epoch.in_salvo.packets] == ["in", "in"]


def test_events_of_one_simulator_undo_on_another_only_where_the_state_matches(sim):
    other = pipeline()
    action = NetAction.create_packet()
    _, events = sim.do_action(action)
    with pytest.raises(vantle_sim.UndoNotFoundError):
        other.undo_action(action, events)
    sim.undo_action(action, events)


def test_undo_of_a_stale_move_within_one_location_is_refused(sim):
    """A move within one location goes back among the location's other packets, at an index no
    greater than their count: once one of them is gone, the last packet's old index is past."""
    b_in = PacketLocation.input_port("b", "in")
    first, second, last = put(sim, b_in, 3)
    in_place = NetAction.transport_packet_to_location(last, b_in)
    _, events = sim.do_action(in_place)
    assert [e.from_index for e in events] == [2]
    sim.do_action(NetAction.consume_packet(first))
    with pytest.raises(vantle_sim.UndoStateMismatchError) as info:
        sim.undo_action(in_place, events)
    assert str(info.value).startswith(f"State mismatch: packet {last} cannot return to index 2 of ")
    assert str(info.value).endswith(", which holds 1 packets")
    assert [str(i) for i in sim.get_packets_at_location(b_in)] == [second, last]


@pytest.mark.parametrize("count", [1, 3])
def test_undo_refuses_the_destroyed_packets_of_a_cancel_without_its_epoch(sim, count):
    """The PacketDestroyed events of a cancel, given without its EpochCancelled, would put the
    packets inside an epoch that does not exist: refused, one packet or several."""
    packets = put(sim, A_IN, count)
    salvo = Salvo("manual", [("in", pid) for pid in packets])
    eid = sim.do_action(NetAction.create_epoch("a", salvo))[0].epoch.id
    cancel = NetAction.cancel_epoch(eid)
    _, events = sim.do_action(cancel)
    assert kinds(events) == ["PacketDestroyed"] * count + ["EpochCancelled"]
    with pytest.raises(vantle_sim.UndoStateMismatchError) as info:
        sim.undo_action(cancel, events[:-1])
    assert str(info.value).startswith(f"State mismatch: packet {packets[-1]} cannot be placed at ")
    assert str(info.value).endswith(", which no existing epoch has")
    assert all(sim.get_packet(pid) is None for pid in packets)
    assert sim.get_packets_at_location(PacketLocation.node(eid)) == []
    sim.undo_action(cancel, events)
    assert [str(i) for i in sim.get_packets_at_location(PacketLocation.node(eid))] == packets[::-1]
