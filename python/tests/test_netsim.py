"""NetSim: the class, its constructor, queries, text form, and the reader/writer holds."""

import sys
import threading
import types
import warnings

import pytest
import ulid

import vantle_sim
from vantle_sim import (
    Epoch,
    EpochState,
    Graph,
    GraphValidationError,
    NetAction,
    NetSim,
    Node,
    Packet,
    PacketLocation,
    Port,
)

from netsim_networks import (
    edge_location,
    graph,
    network,
    never_blocking,
    new_packet,
    pipeline,
    put,
)

ZERO_ID = "0" * 26


@pytest.fixture
def sim():
    return pipeline()


def startable_epoch(sim):
    """Puts a packet at a.in and runs one step: a fires; returns the new epoch's id text."""
    put(sim, PacketLocation.input_port("a", "in"))
    _, events = sim.run_step()
    return next(e.epoch_id for e in events if e.kind == "EpochCreated")


# --- the class --------------------------------------------------------------------------------


def test_class_facts():
    assert NetSim.__module__ == "builtins"
    assert NetSim.__doc__ == "The runtime state of a flow-based network."
    assert NetSim.__text_signature__ == "(graph)"
    with pytest.raises(TypeError):
        type("Sub", (NetSim,), {})


METHOD_SIGNATURES = {
    "do_action": "($self, action)",
    "is_blocked": "($self)",
    "run_until_blocked": "($self)",
    "run_step": "($self)",
    "undo_action": "($self, action, events)",
    "packet_count_at": "($self, location)",
    "get_packets_at_location": "($self, location)",
    "get_epoch": "($self, epoch_id)",
    "get_startable_epochs": "($self)",
    "get_packet": "($self, packet_id)",
}


@pytest.mark.parametrize("name, signature", METHOD_SIGNATURES.items())
def test_method_signatures(name, signature):
    assert getattr(NetSim, name).__text_signature__ == signature


def test_method_docs():
    assert NetSim.do_action.__doc__ == (
        "Perform an action on the network.\nReturns (response_data, events) tuple on success.\n"
        "Raises an exception on error.")
    assert NetSim.run_step.__doc__.startswith("Run one step of automatic packet flow.\n\n")
    assert NetSim.undo_action.__doc__.endswith("UndoError: If the undo operation fails")
    assert NetSim.graph.__doc__ == "Get the underlying graph."


def test_objects_compare_by_identity(sim):
    other = pipeline()
    assert sim == sim and sim != other
    assert hash(sim) == hash(sim)
    with pytest.raises(AttributeError):
        sim.graph = None
    with pytest.raises(AttributeError):
        sim.anything = 1


def test_repr_counts_nodes_and_edges():
    sim = network({"a": ([], ["out"]), "b": (["in"],)}, ["a.out -> b.in"])
    assert repr(sim) == "Net(graph=Graph(nodes=2, edges=1))"
    assert str(sim) == repr(sim)


# --- constructor --------------------------------------------------------------------------------


def test_invalid_graph_raises_graph_validation_error_listing_every_error():
    g = graph({"a": ([], ["out"]), "b": (["in"],)}, ["a.out -> b.nope", "a.in -> b.in"])
    messages = [e.message for e in g.validate()]
    assert len(messages) >= 2
    with pytest.raises(GraphValidationError) as info:
        NetSim(g)
    text = str(info.value)
    assert text.startswith("Cannot create NetSim with invalid graph:\n  - ")
    assert sorted(text.split("\n  - ")[1:]) == sorted(messages)
    assert isinstance(info.value, vantle_sim.VantleError)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: NetSim("graph"),
         "argument 'graph': 'str' object cannot be converted to 'Graph'"),
        (lambda: NetSim(), "NetSim.__new__() missing 1 required positional argument: 'graph'"),
        (lambda: NetSim(Graph([], []), 1),
         "NetSim.__new__() takes 1 positional arguments but 2 were given"),
        (lambda: NetSim(grph=Graph([], [])),
         "NetSim.__new__() got an unexpected keyword argument 'grph'"),
    ],
)
def test_constructor_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_constructor_copies_the_graph():
    g = graph({"a": (["in"],)})
    sim = NetSim(graph=g)
    del g
    first, second = sim.graph, sim.graph
    assert isinstance(first, Graph) and first is not second
    assert list(first.nodes()) == ["a"]


def test_empty_graph_is_blocked():
    sim = NetSim(Graph([], []))
    assert sim.is_blocked() is True
    assert sim.run_until_blocked() == []
    assert sim.run_step() == (False, [])


# --- queries ------------------------------------------------------------------------------------


def test_packets_at_a_location_in_arrival_order(sim):
    location = PacketLocation.input_port("b", "in")
    assert sim.get_packets_at_location(location) == []
    assert sim.packet_count_at(location) == 0
    first, second = put(sim, location, 2)
    ids = sim.get_packets_at_location(location)
    assert [str(i) for i in ids] == [first, second]
    assert all(isinstance(i, ulid.ULID) for i in ids)
    assert sim.packet_count_at(location=location) == 2


def test_locations_without_an_entry_hold_nothing(sim):
    for location in (PacketLocation.node(ZERO_ID), PacketLocation.output_port(ZERO_ID, "out"),
                     PacketLocation.input_port("a", "no_such_port"),
                     PacketLocation.input_port("nobody", "in")):
        assert sim.packet_count_at(location) == 0
        assert sim.get_packets_at_location(location) == []


def test_get_packet(sim):
    pid = new_packet(sim)
    packet = sim.get_packet(pid)
    assert isinstance(packet, Packet)
    assert packet.id == pid and packet.location.kind == "OutsideNet"
    sim.do_action(NetAction.transport_packet_to_location(pid, edge_location("s.out -> a.in")))
    assert packet.location.kind == "OutsideNet"  # a snapshot
    assert sim.get_packet(pid.lower()).location.kind == "Edge"
    assert sim.get_packet(ZERO_ID) is None


def test_get_epoch(sim):
    eid = startable_epoch(sim)
    epoch = sim.get_epoch(eid)
    assert isinstance(epoch, Epoch)
    assert (epoch.id, epoch.node_name, epoch.state) == (eid, "a", EpochState.Startable)
    assert sim.get_epoch(epoch_id=eid.lower()).id == eid
    assert sim.get_epoch(ulid.ULID.from_str(eid)).id == eid
    assert sim.get_epoch(ZERO_ID) is None


def test_get_startable_epochs(sim):
    assert sim.get_startable_epochs() == []
    eid = startable_epoch(sim)
    (only,) = sim.get_startable_epochs()
    assert isinstance(only, ulid.ULID) and str(only) == eid
    assert sim.get_epoch(only).id == eid
    sim.do_action(NetAction.start_epoch(eid))
    assert sim.get_startable_epochs() == []


@pytest.mark.parametrize(
    "bad_id, message",
    [
        (12, "Invalid ULID: invalid length"),
        ("x", "Invalid ULID: invalid length"),
        ("I" * 26, "Invalid ULID: invalid character"),
        ("0" * 25 + "é", "Invalid ULID: invalid length"),
    ],
)
@pytest.mark.parametrize("method", ["get_epoch", "get_packet"])
def test_bad_ids_raise_value_error(sim, method, bad_id, message):
    with pytest.raises(ValueError) as info:
        getattr(sim, method)(bad_id)
    assert str(info.value) == message


def test_str_errors_of_an_id_pass_unchanged(sim):
    class Broken:
        def __str__(self):
            raise TypeError("no text here")

    for method in (sim.get_epoch, sim.get_packet):
        with pytest.raises(TypeError) as info:
            method(Broken())
        assert str(info.value) == "no text here"


@pytest.mark.parametrize("method", ["packet_count_at", "get_packets_at_location"])
def test_location_argument_must_be_a_packet_location(sim, method):
    with pytest.raises(TypeError) as info:
        getattr(sim, method)("outside")
    assert str(info.value) == (
        "argument 'location': 'str' object cannot be converted to 'PacketLocation'")


@pytest.mark.parametrize(
    "method", ["is_blocked", "run_step", "run_until_blocked", "get_startable_epochs"])
def test_methods_without_arguments_refuse_one(sim, method):
    with pytest.raises(TypeError):
        getattr(sim, method)(1)


def test_missing_ulid_package(sim, monkeypatch):
    """Ids are handed out through the ulid package; an empty result never imports it."""
    monkeypatch.setitem(sys.modules, "ulid", None)
    location = PacketLocation.input_port("b", "in")
    assert sim.get_startable_epochs() == []
    assert sim.get_packets_at_location(location) == []
    startable_epoch(sim)
    put(sim, location)
    with pytest.raises(ImportError):
        sim.get_startable_epochs()
    with pytest.raises(ImportError):
        sim.get_packets_at_location(location)


def test_ids_come_from_ulid_from_str_on_every_call(sim, monkeypatch):
    made = []

    class FakeUlid:
        @staticmethod
        def from_str(text):
            made.append(text)
            return ("fake", text)

    monkeypatch.setitem(sys.modules, "ulid", types.SimpleNamespace(ULID=FakeUlid))
    eid = startable_epoch(sim)
    assert sim.get_startable_epochs() == [("fake", eid)]
    assert sim.get_startable_epochs() == [("fake", eid)]
    assert made == [eid, eid]


# --- holds and re-entrancy ----------------------------------------------------------------------


def exclusive_calls(sim):
    return {
        "do_action": lambda: sim.do_action(NetAction.run_step()),
        "run_step": sim.run_step,
        "run_until_blocked": sim.run_until_blocked,
        "undo_action": lambda: sim.undo_action(NetAction.run_step(), []),
    }


def shared_calls(sim):
    location = PacketLocation.outside_net()
    return {
        "is_blocked": sim.is_blocked,
        "packet_count_at": lambda: sim.packet_count_at(location),
        "get_packets_at_location": lambda: sim.get_packets_at_location(location),
        "get_epoch": lambda: sim.get_epoch(ZERO_ID),
        "get_packet": lambda: sim.get_packet(ZERO_ID),
        "graph": lambda: sim.graph,
        "repr": lambda: repr(sim),
    }


def outcomes(calls):
    """Runs each call; the RuntimeError text it raised, or "ok"."""
    result = {}
    for name, call in calls.items():
        try:
            call()
            result[name] = "ok"
        except RuntimeError as error:
            result[name] = str(error)
    return result


def assert_inside_shared_hold(seen):
    assert seen["exclusive"] == dict.fromkeys(seen["exclusive"], "Already borrowed")
    assert seen["shared"] == dict.fromkeys(seen["shared"], "ok")


def test_reentry_through_str_of_an_id(sim):
    """str() of an id runs under the shared hold: more shared holds succeed, exclusive ones
    are refused."""
    eid = startable_epoch(sim)
    pid = new_packet(sim)
    seen = {}

    class Id:
        def __init__(self, text):
            self.text = text

        def __str__(self):
            seen["exclusive"] = outcomes(exclusive_calls(sim))
            seen["shared"] = outcomes(shared_calls(sim))
            return self.text

    assert sim.get_epoch(Id(eid)).id == eid
    assert_inside_shared_hold(seen)
    seen.clear()
    assert sim.get_packet(Id(pid)).id == pid
    assert_inside_shared_hold(seen)
    # every hold was released
    assert outcomes(exclusive_calls(sim)) == dict.fromkeys(exclusive_calls(sim), "ok")


@pytest.mark.parametrize("query", ["get_startable_epochs", "get_packets_at_location"])
def test_reentry_through_the_ulid_import(sim, monkeypatch, query):
    eid = startable_epoch(sim)
    seen = {}

    class ReentrantUlid:
        @staticmethod
        def from_str(text):
            seen["exclusive"] = outcomes(exclusive_calls(sim))
            seen["shared"] = outcomes(shared_calls(sim))
            return text

    monkeypatch.setitem(sys.modules, "ulid", types.SimpleNamespace(ULID=ReentrantUlid))
    if query == "get_startable_epochs":
        assert sim.get_startable_epochs() == [eid]
    else:
        pid = put(sim, PacketLocation.input_port("b", "in"))[0]
        assert sim.get_packets_at_location(PacketLocation.input_port("b", "in")) == [pid]
    assert_inside_shared_hold(seen)


def test_an_error_inside_a_hold_releases_it(sim, monkeypatch):
    startable_epoch(sim)

    class FailingUlid:
        @staticmethod
        def from_str(text):
            raise KeyError(text)

    monkeypatch.setitem(sys.modules, "ulid", types.SimpleNamespace(ULID=FailingUlid))
    with pytest.raises(KeyError):
        sim.get_startable_epochs()
    monkeypatch.undo()
    assert outcomes(exclusive_calls(sim)) == dict.fromkeys(exclusive_calls(sim), "ok")


def test_reentry_from_the_never_blocks_warning_reads_but_cannot_change():
    """run_until_blocked emits its warning under a shared hold: a warning hook may call every
    shared member, sees the state the run left, and is refused every changing one."""
    sim, pid = never_blocking()
    seen = {}

    def hook(*args, **kwargs):
        seen["exclusive"] = outcomes(exclusive_calls(sim))
        seen["shared"] = outcomes(shared_calls(sim))
        seen["startable"] = len(sim.get_startable_epochs())

    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = hook
        events = sim.run_until_blocked()
    assert_inside_shared_hold(seen)
    assert seen["startable"] == 1 and len(events) == 2
    assert sim.get_packet(pid).location.kind == "InputPort"
    sim.run_step()  # the hold is free again


@pytest.mark.parametrize("hook_raises", [False, True], ids=["returns", "raises"])
def test_a_reader_parked_during_the_warning_keeps_its_shared_hold(hook_raises):
    """A warning hook lets another thread into a shared member, where it waits in Python code;
    run_until_blocked then ends (with its result, or reverted when the hook raises) while that
    reader still holds the simulator shared, and the hold is free once the reader is done."""
    sim, _ = never_blocking()
    inside, release = threading.Event(), threading.Event()
    found = []

    class ParkedId:
        def __str__(self):
            inside.set()
            release.wait()
            return ZERO_ID

    reader = threading.Thread(target=lambda: found.append(sim.get_packet(ParkedId())),
                              daemon=True)

    def hook(*args, **kwargs):
        reader.start()
        inside.wait()
        if hook_raises:
            raise LookupError("from the hook")

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            warnings.showwarning = hook
            if hook_raises:
                with pytest.raises(LookupError):
                    sim.run_until_blocked()
            else:
                assert len(sim.run_until_blocked()) == 2
        assert outcomes({"run_step": sim.run_step}) == {"run_step": "Already borrowed"}
        assert len(sim.get_startable_epochs()) == (0 if hook_raises else 1)
    finally:
        release.set()
        reader.join()
    assert found == [None]
    sim.run_step()  # the hold is free again


# --- registration -------------------------------------------------------------------------------

VARIANTS = ["Packet", "CreatedEpoch", "StartedEpoch", "FinishedEpoch", "CancelledEpoch",
            "StepResult", "Empty"]


def test_registration_is_complete_with_netsim_last():
    names = vantle_sim.__all__
    assert len(names) == 58 and len(set(names)) == 58
    assert names[-10:] == ["PacketLocation", "EpochState", "Packet", "Salvo",
                           "OrphanedPacketInfo", "Epoch", "NetAction", "NetEvent",
                           "NetActionResponseData", "NetSim"]
    assert vantle_sim.NetSim is NetSim


@pytest.mark.parametrize("variant", VARIANTS)
def test_variant_classes_only_through_net_action_response_data(variant):
    name = f"NetActionResponseData_{variant}"
    assert not hasattr(vantle_sim, name) and name not in vantle_sim.__all__
    cls = getattr(vantle_sim.NetActionResponseData, variant)
    assert cls.__name__ == name and issubclass(cls, vantle_sim.NetActionResponseData)
