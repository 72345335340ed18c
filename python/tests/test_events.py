"""NetEvent: the attributes and text form of every kind, read from events a simulator made."""

import time

import pytest

from vantle_sim import Epoch, EpochState, NetAction, NetEvent, PacketLocation, Salvo

from netsim_networks import network, send_all, when_non_empty

ODD = 'q"n'  # a node name that the text forms must escape


def q(text):
    """The quoted text form, for the plain texts of these networks."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def scenario():
    """Performs actions that record every kind of event; returns (events, start ms, end ms)."""
    sim = network(
        {
            "s1": ([], ["out"]),
            "s2": ([], ["out"]),
            ODD: (["in1", "in2"], ["loose"], {}, {"out": send_all("loose")}),
            "a": (["in"], [], {"go": when_non_empty("in")}),
        },
        [f"s1.out -> {ODD}.in1", f"s2.out -> {ODD}.in2"],
        dependency_edges=[f"s1.out -> {ODD}.in1", f"s2.out -> {ODD}.in2"],
    )
    events = []

    def do(action):
        response, new = sim.do_action(action)
        events.extend(new)
        return response

    start = time.time_ns() // 1_000_000
    p1 = do(NetAction.create_packet()).packet_id
    do(NetAction.transport_packet_to_location(p1, PacketLocation.input_port("a", "in")))
    do(NetAction.run_step())
    e1 = sim.get_packet(p1).location.epoch_id
    do(NetAction.start_epoch(e1))
    do(NetAction.consume_packet(p1))
    do(NetAction.finish_epoch(e1))
    do(NetAction.destroy_packet(do(NetAction.create_packet()).packet_id))
    e2 = do(NetAction.create_epoch(ODD, Salvo("manual", []))).epoch.id
    do(NetAction.start_epoch(e2))
    p3 = do(NetAction.create_packet(e2)).packet_id
    do(NetAction.load_packet_into_output_port(p3, "loose"))
    do(NetAction.send_output_salvo(e2, "out"))
    do(NetAction.cancel_epoch(e2))
    do(NetAction.create_request(ODD, "lbl"))
    do(NetAction.run_step())
    return events, start, time.time_ns() // 1_000_000


@pytest.fixture(scope="module")
def recorded():
    return scenario()


@pytest.fixture(scope="module")
def by_kind(recorded):
    out = {}
    for event in recorded[0]:
        out.setdefault(event.kind, event)
    return out


ATTRIBUTES = ["packet_id", "epoch_id", "epoch", "from_location", "to_location", "from_index",
              "location", "salvo_condition", "node_name", "label", "source_nodes",
              "request_source", "orphaned_port_name"]

# kind: (the attributes it carries, its text form filled from the attributes' text forms)
KINDS = {
    "PacketCreated": ({"packet_id"}, "NetEvent.PacketCreated(ts={ts}, packet_id='{packet_id}')"),
    "PacketConsumed": ({"packet_id", "location"},
                       "NetEvent.PacketConsumed(ts={ts}, packet_id='{packet_id}', "
                       "location={location})"),
    "PacketDestroyed": ({"packet_id", "location"},
                        "NetEvent.PacketDestroyed(ts={ts}, packet_id='{packet_id}', "
                        "location={location})"),
    "EpochCreated": ({"epoch_id"}, "NetEvent.EpochCreated(ts={ts}, epoch_id='{epoch_id}')"),
    "EpochStarted": ({"epoch_id"}, "NetEvent.EpochStarted(ts={ts}, epoch_id='{epoch_id}')"),
    "EpochFinished": ({"epoch_id", "epoch"}, "NetEvent.EpochFinished(ts={ts}, epoch={epoch})"),
    "EpochCancelled": ({"epoch_id", "epoch"}, "NetEvent.EpochCancelled(ts={ts}, epoch={epoch})"),
    "PacketMoved": ({"packet_id", "from_location", "to_location", "from_index"},
                    "NetEvent.PacketMoved(ts={ts}, packet_id='{packet_id}', from={from_location}, "
                    "to={to_location}, from_index={from_index})"),
    "InputSalvoTriggered": ({"epoch_id", "salvo_condition"},
                            "NetEvent.InputSalvoTriggered(ts={ts}, epoch_id='{epoch_id}', "
                            "condition={salvo_condition})"),
    "OutputSalvoTriggered": ({"epoch_id", "salvo_condition"},
                             "NetEvent.OutputSalvoTriggered(ts={ts}, epoch_id='{epoch_id}', "
                             "condition={salvo_condition})"),
    "PacketOrphaned": ({"packet_id", "epoch_id", "node_name", "orphaned_port_name",
                        "salvo_condition"},
                       "NetEvent.PacketOrphaned(ts={ts}, packet_id='{packet_id}', "
                       "epoch_id='{epoch_id}', node={node_name}, port={orphaned_port_name}, "
                       "condition={salvo_condition})"),
    "RequestCreated": ({"node_name", "label", "request_source"},
                       "NetEvent.RequestCreated(ts={ts}, node={node_name}, label={label}, "
                       "source={request_source})"),
    "RequestCascadeResolved": ({"source_nodes", "label"},
                               "NetEvent.RequestCascadeResolved(ts={ts}, "
                               "source_nodes={source_nodes}, label={label})"),
    "RequestEpochCreated": ({"epoch_id", "node_name", "label"},
                            "NetEvent.RequestEpochCreated(ts={ts}, epoch_id='{epoch_id}', "
                            "source_node={node_name}, label={label})"),
}


def text_forms(event):
    """The text form of each attribute as the event's own text form writes it."""
    out = {"ts": event.timestamp, "packet_id": event.packet_id, "epoch_id": event.epoch_id,
           "from_index": event.from_index}
    for name in ("epoch", "location", "from_location", "to_location"):
        out[name] = repr(getattr(event, name))
    for name in ("salvo_condition", "node_name", "label", "request_source", "orphaned_port_name"):
        value = getattr(event, name)
        out[name] = None if value is None else q(value)
    if event.source_nodes is not None:
        out["source_nodes"] = "[" + ", ".join(q(n) for n in event.source_nodes) + "]"
    return out


def test_every_kind_is_recorded(by_kind):
    assert set(by_kind) == set(KINDS)


@pytest.mark.parametrize("kind", KINDS)
def test_attributes_of_each_kind(by_kind, kind):
    event = by_kind[kind]
    carried, _ = KINDS[kind]
    assert event.kind == kind
    assert {a for a in ATTRIBUTES if getattr(event, a) is not None} == carried


@pytest.mark.parametrize("kind", KINDS)
def test_text_form_of_each_kind(by_kind, kind):
    event = by_kind[kind]
    assert repr(event) == str(event) == KINDS[kind][1].format(**text_forms(event))


def test_field_values(by_kind):
    created = by_kind["PacketCreated"]
    assert len(created.packet_id) == 26 and created.packet_id == created.packet_id.upper()
    moved = by_kind["PacketMoved"]
    assert (moved.from_location.kind, moved.to_location.kind) == ("OutsideNet", "InputPort")
    assert moved.from_index == 0 and repr(moved).endswith(", from_index=0)")
    assert by_kind["PacketConsumed"].location.kind == "Node"
    assert by_kind["PacketDestroyed"].location.kind == "OutsideNet"
    assert by_kind["InputSalvoTriggered"].salvo_condition == "go"
    orphaned = by_kind["PacketOrphaned"]
    assert (orphaned.node_name, orphaned.orphaned_port_name, orphaned.salvo_condition) == (
        ODD, "loose", "out")
    assert ", node=\"q\\\"n\", " in repr(orphaned)
    request = by_kind["RequestCreated"]
    assert (request.node_name, request.label, request.request_source) == (ODD, "lbl", "External")
    assert repr(request).endswith(', source="External")')
    cascade = by_kind["RequestCascadeResolved"]
    assert sorted(cascade.source_nodes) == ["s1", "s2"]
    assert by_kind["RequestEpochCreated"].node_name in ("s1", "s2")


def test_epoch_of_finished_and_cancelled_events(by_kind):
    finished, cancelled = by_kind["EpochFinished"], by_kind["EpochCancelled"]
    first, second = finished.epoch, finished.epoch
    assert isinstance(first, Epoch) and first is not second
    assert (first.id, first.node_name, first.state) == (second.id, second.node_name, second.state)
    assert finished.epoch_id == first.id
    assert first.state == EpochState.Running  # the epoch as it was before it finished
    assert cancelled.epoch.node_name == ODD and cancelled.epoch_id == cancelled.epoch.id
    assert [o.packet_id for o in cancelled.epoch.orphaned_packets] == [
        by_kind["PacketOrphaned"].packet_id]


def test_every_read_makes_a_new_object(by_kind):
    moved = by_kind["PacketMoved"]
    assert moved.to_location is not moved.to_location
    assert moved.packet_id == moved.packet_id and moved.packet_id is not moved.packet_id
    assert moved.kind == moved.kind and moved.kind is not moved.kind
    cascade = by_kind["RequestCascadeResolved"]
    names = cascade.source_nodes
    names.append("x")
    assert len(cascade.source_nodes) == 2


def test_timestamps_are_wall_clock_milliseconds(recorded):
    events, start, end = recorded
    stamps = [e.timestamp for e in events]
    assert all(type(t) is int for t in stamps)
    assert start <= stamps[0] and stamps[-1] <= end
    assert stamps == sorted(stamps)
    assert events[0].timestamp == events[0].timestamp


def test_class_facts(by_kind):
    assert NetEvent.__doc__ == "An event that occurred during a network action."
    assert NetEvent.__module__ == "builtins"
    assert NetEvent.__text_signature__ is None
    with pytest.raises(TypeError, match="^No constructor defined for NetEvent$"):
        NetEvent()
    with pytest.raises(TypeError):
        type("Sub", (NetEvent,), {})
    event = by_kind["PacketCreated"]
    with pytest.raises(AttributeError):
        event.kind = "PacketMoved"
    with pytest.raises(AttributeError):
        event.extra = 1
    assert event == event and event != by_kind["PacketMoved"]
    assert NetEvent.kind.__doc__ is None
    assert NetEvent.request_source.__doc__ == (
        'Get the request source (for RequestCreated events).\nReturns "External", '
        '"OnStartup", or "OnNoSalvoTriggered".')
    assert NetEvent.from_index.__doc__ == (
        "Get the from_index (for PacketMoved events - used for undo).")
    members = [n for n in vars(NetEvent) if not n.startswith("_")]
    assert members == ["kind", "timestamp"] + ATTRIBUTES
