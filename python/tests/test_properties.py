"""Property tests: random action sequences on small networks, undo, and junk arguments.

- Any sequence of actions only ever raises the module's action errors, and after every action the
  queries agree with one another (each packet is listed at the location it reports, counts match
  the lists, the startable set is the set of startable epochs).
- Undoing the most recent action with its events restores what the queries show, up to the
  documented differences: a packet brought back by undoing a consume, destroy or orphaning
  stands at the end of its location, and a flow step's resolved requests stay resolved.
- Junk arguments only ever raise TypeError, ValueError, OverflowError or the module's errors.
"""

import sys
import types

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import vantle_sim
from vantle_sim import (
    EpochState,
    MaxSalvos,
    NetAction,
    NetSim,
    PacketCount,
    PacketLocation,
    PortState,
    Salvo,
    SalvoCondition,
)

from netsim_networks import T, edge, graph, request_config, send_all, when_non_empty
from vantle_sim import DependencyRequestTrigger as Trigger

SETTINGS = settings(max_examples=60, deadline=None, derandomize=False,
                    suppress_health_check=[HealthCheck.too_slow])

# src --out--> mid.in (capacity 2) ; ext --out--> mid.aux ; mid --out--> dst.in
# src.loose has no edge (its packets are orphaned); feed --out--> x.fed, but x.open has no edge,
# so a request for y fails.
NODES = {
    "src": ([], ["out", "loose"], {}, {"send": send_all("out", "loose", max_salvos=MaxSalvos.finite(2))}),
    "ext": ([], ["out"], {}, {"send": send_all("out")}),
    "mid": (
        [("in", 2), "aux"],
        [("out", 3)],
        {
            "pair": SalvoCondition(MaxSalvos.finite(1),
                                   {"in": PacketCount.count(1), "aux": PacketCount.count(1)},
                                   T.and_([T.port("in", PortState.NonEmpty),
                                           T.port("aux", PortState.NonEmpty)])),
            "full": SalvoCondition(MaxSalvos.finite(1), {"in": PacketCount.all()},
                                   T.port("in", PortState.Full)),
        },
        {"send": send_all("out")},
        request_config("more", Trigger.OnNoSalvoTriggered),
    ),
    "dst": (["in"], [], {"take": when_non_empty("in")}, {}, request_config("boot")),
    "feed": ([], ["out"]),
    "x": (["fed", "open"], ["out"], {}, {"send": send_all("out")}),
    "y": (["in"], [], {"never": SalvoCondition(MaxSalvos.finite(1), [], T.false_())}),
}
EDGES = ["src.out -> mid.in", "ext.out -> mid.aux", "mid.out -> dst.in", "feed.out -> x.fed",
         "x.out -> y.in"]
DEPENDENCY_EDGES = ["mid.out -> dst.in", "src.out -> mid.in", "x.out -> y.in"]
GRAPH = graph(NODES, EDGES, DEPENDENCY_EDGES)
IN_PORTS = {name: [p[0] if isinstance(p, tuple) else p for p in parts[0]]
            for name, parts in NODES.items()}
OUT_PORTS = {name: [p[0] if isinstance(p, tuple) else p for p in parts[1]]
             for name, parts in NODES.items()}
CONDITIONS = ["send", "pair", "full", "take", "never", "nope"]
FIXED_LOCATIONS = (
    [("edge", e) for e in EDGES]
    + [("in", n, p) for n, ports in IN_PORTS.items() for p in ports]
    + [("outside",)]
)
UNKNOWN_ID = "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"


@pytest.fixture(scope="module", autouse=True)
def fast_ulid():
    """Ids handed out as plain texts: the ulid package's own speed is not under test here."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setitem(sys.modules, "ulid", types.SimpleNamespace(ULID=types.SimpleNamespace(
            from_str=str)))
        yield


def location(spec):
    kind = spec[0]
    if kind == "edge":
        return PacketLocation.edge(edge(spec[1]))
    if kind == "in":
        return PacketLocation.input_port(spec[1], spec[2])
    if kind == "node":
        return PacketLocation.node(spec[1])
    if kind == "out":
        return PacketLocation.output_port(spec[1], spec[2])
    return PacketLocation.outside_net()


class Model:
    """The ids seen so far and a view of the simulator through its queries."""

    def __init__(self):
        self.sim = NetSim(GRAPH)
        self.packets = []
        self.epochs = {}  # id -> node name

    def learn(self, response, events):
        for event in events:
            if event.kind == "PacketCreated" and event.packet_id not in self.packets:
                self.packets.append(event.packet_id)
            if event.kind == "EpochCreated" and event.epoch_id not in self.epochs:
                self.epochs[event.epoch_id] = self.sim.get_epoch(event.epoch_id).node_name

    def locations(self):
        specs = list(FIXED_LOCATIONS)
        for eid, node in self.epochs.items():
            specs.append(("node", eid))
            specs += [("out", eid, p) for p in OUT_PORTS[node]]
        return specs

    def snapshot(self):
        sim = self.sim
        at = {spec: sim.get_packets_at_location(location(spec)) for spec in self.locations()}
        epochs = {}
        for eid in self.epochs:
            e = sim.get_epoch(eid)
            epochs[eid] = None if e is None else (
                e.node_name, int(e.state), e.in_salvo.salvo_condition, e.in_salvo.packets,
                [(s.salvo_condition, s.packets) for s in e.out_salvos],
                [(o.packet_id, o.from_port, o.salvo_condition) for o in e.orphaned_packets])
        packets = {}
        for pid in self.packets:
            p = sim.get_packet(pid)
            packets[pid] = None if p is None else repr(p.location)
        return {"at": at, "epochs": epochs, "packets": packets,
                "startable": sorted(sim.get_startable_epochs()), "blocked": sim.is_blocked()}

    def check_consistent(self):
        snap = self.snapshot()
        listed = {}
        for spec, ids in snap["at"].items():
            assert self.sim.packet_count_at(location(spec)) == len(ids)
            for pid in ids:
                assert pid not in listed, f"{pid} at two locations"
                listed[pid] = repr(location(spec))
        for pid, where in snap["packets"].items():
            assert listed.get(pid) == where
        startable = sorted(eid for eid, e in snap["epochs"].items() if e and e[1] == 0)
        assert snap["startable"] == startable
        return snap


def restored_at_end(events):
    return {e.packet_id for e in events
            if e.kind in ("PacketConsumed", "PacketDestroyed", "PacketOrphaned")}


def assert_restored(before, after, events, step):
    """`after` (the state after undo) shows what `before` showed, up to the documented
    differences; what the action made (new ids, new epoch locations) is gone again."""
    moved_to_end = restored_at_end(events)
    for spec, ids in after["at"].items():
        was = before["at"].get(spec, [])
        assert sorted(ids) == sorted(was), spec
        assert [i for i in ids if i not in moved_to_end] == [
            i for i in was if i not in moved_to_end], spec
    for table in ("epochs", "packets"):
        for key, value in after[table].items():
            assert value == before[table].get(key), (table, key)
    assert after["startable"] == before["startable"]
    if not step:  # undoing a flow step leaves the requests it resolved resolved
        assert after["blocked"] == before["blocked"]


@st.composite
def actions(draw, model):
    """One action, mostly over the live packets and epochs, now and then over dead or unknown
    ids and names, so that both successes and every kind of refusal come up."""
    sim = model.sim
    live = {p: sim.get_packet(p) for p in model.packets}
    live = {p: packet.location for p, packet in live.items() if packet is not None}
    epochs = {e: sim.get_epoch(e) for e in model.epochs}
    epochs = {e: epoch for e, epoch in epochs.items() if epoch is not None}

    # Candidates come in the order the model first saw them: ids are random, so any order
    # built from their values would make the generated actions differ from run to run.
    def pick(preferred, fallback):
        if preferred and draw(st.integers(0, 9)) > 0:
            return draw(st.sampled_from(preferred))
        return draw(st.sampled_from(list(fallback) + [UNKNOWN_ID]))

    def packet(where=lambda location: True):
        return pick([p for p, loc in live.items() if where(loc)], model.packets)

    def epoch(where=lambda e: True):
        return pick([e for e, ep in epochs.items() if where(ep)], model.epochs)

    kind = draw(st.sampled_from([
        "run_step", "run_step", "run_step", "run_until_blocked", "create_packet", "create_packet_in",
        "consume", "destroy", "start", "start", "finish", "cancel", "create_epoch", "load",
        "load", "send", "send", "send", "send", "transport", "transport", "transport", "request"]))
    if kind in ("consume", "destroy", "load", "transport") and not live and draw(st.booleans()):
        return NetAction.create_packet()  # something to work on first
    inside = [e for e, ep in epochs.items() if ep.state == EpochState.Running]
    if kind == "load" and inside and not any(loc.kind == "Node" for loc in live.values()):
        return NetAction.create_packet(draw(st.sampled_from(inside)))
    if kind == "run_step":
        return NetAction.run_step()
    if kind == "run_until_blocked":
        return "run_until_blocked"
    if kind == "create_packet":
        return NetAction.create_packet()
    if kind == "create_packet_in":
        return NetAction.create_packet(epoch(lambda e: e.state == EpochState.Running))
    if kind in ("consume", "destroy"):
        return getattr(NetAction, f"{kind}_packet")(packet())
    if kind == "start":
        return NetAction.start_epoch(epoch(lambda e: e.state == EpochState.Startable))
    if kind in ("finish", "cancel"):
        return getattr(NetAction, f"{kind}_epoch")(epoch())
    if kind == "create_epoch":
        name = draw(st.sampled_from(sorted(NODES) + ["nobody"]))
        waiting = [(loc.port_name, p) for p, loc in live.items()
                   if loc.kind == "InputPort" and loc.node_name == name]
        pairs = draw(st.lists(st.sampled_from(waiting + [("bogus", UNKNOWN_ID)]), max_size=3,
                              unique=True))
        return NetAction.create_epoch(name, Salvo(draw(st.sampled_from(CONDITIONS)), pairs))
    if kind == "load":
        pid = packet(lambda loc: loc.kind == "Node")
        eid = live[pid].epoch_id if pid in live and live[pid].kind == "Node" else None
        ports = OUT_PORTS[epochs[eid].node_name] if eid in epochs else []
        return NetAction.load_packet_into_output_port(pid, draw(st.sampled_from(ports + ["in"])))
    if kind == "send":
        # Work toward a salvo that can be sent: start an epoch, make a packet in it, load it.
        loaded = {loc.epoch_id for loc in live.values() if loc.kind == "OutputPort"}
        holding = [p for p, loc in live.items()
                   if loc.kind == "Node" and loc.epoch_id in epochs
                   and OUT_PORTS[epochs[loc.epoch_id].node_name]]
        startable = [e for e, ep in epochs.items() if ep.state == EpochState.Startable]
        if loaded or not draw(st.integers(0, 3)):
            return NetAction.send_output_salvo(epoch(lambda e: e.id in loaded),
                                               draw(st.sampled_from(["send"] * 5 + ["pair"])))
        if holding:
            pid = draw(st.sampled_from(holding))
            port = draw(st.sampled_from(OUT_PORTS[epochs[live[pid].epoch_id].node_name]))
            return NetAction.load_packet_into_output_port(pid, port)
        if inside:
            return NetAction.create_packet(draw(st.sampled_from(inside)))
        if startable:
            return NetAction.start_epoch(draw(st.sampled_from(startable)))
        return NetAction.create_request(draw(st.sampled_from(["dst", "mid"])), "a")
    if kind == "transport":
        # mostly into the network, where the flow step picks the packets up
        specs = model.locations() + [("node", UNKNOWN_ID), ("in", "mid", "bogus")]
        if draw(st.booleans()):
            specs = [spec for spec in FIXED_LOCATIONS if spec[0] in ("edge", "in")]
        return NetAction.transport_packet_to_location(packet(),
                                                      location(draw(st.sampled_from(specs))))
    node = draw(st.sampled_from(["dst", "mid", "y", "src", "nobody"]))
    return NetAction.create_request(node, draw(st.sampled_from(["a", "b"])))


def perform(model, action):
    """Performs `action`: its events on success, None when it was refused. A flow step that
    failed kept the epochs it made before failing: the model learns them from the startable
    set (the engine makes every epoch Startable)."""
    sim = model.sim
    try:
        if action == "run_until_blocked":
            return sim.run_until_blocked()
        response, events = sim.do_action(action)
    except vantle_sim.RequestUnconnectedPortError:
        return None
    except vantle_sim.VantleError as error:
        assert not isinstance(error, vantle_sim.UndoError)
        return None
    finally:
        made = {str(e): sim.get_epoch(e).node_name for e in sim.get_startable_epochs()
                if str(e) not in model.epochs}
        for eid in sorted(made, key=made.get):  # a step makes at most one epoch per node
            model.epochs[eid] = made[eid]
    model.learn(response, events)
    return events


@SETTINGS
@given(st.data())
def test_random_actions_keep_the_queries_consistent_and_undo_restores(data):
    model = Model()
    before = model.check_consistent()
    for _ in range(data.draw(st.integers(10, 60), label="length")):
        action = data.draw(actions(model), label="action")
        events = perform(model, action)
        after = model.check_consistent()
        step = action == "run_until_blocked" or repr(action) == "NetAction.run_step()"
        if events is None:
            if not step:  # a refused action changes nothing; a failed flow step keeps its moves
                assert after == before
        elif action != "run_until_blocked" and data.draw(st.booleans(), label="undo"):
            # (a run's failed steps are in no event list, so a whole run is not undone here)
            model.sim.undo_action(action, events)
            after = model.check_consistent()
            assert_restored(before, after, events, step)
        before = after


# --- junk arguments -----------------------------------------------------------------------------

ALLOWED = (TypeError, ValueError, OverflowError, vantle_sim.VantleError)

junk_leaf = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(),
    st.integers(min_value=2**63 - 2, max_value=2**130),
    st.integers(max_value=-1),
    st.floats(allow_nan=True),
    st.text(st.characters(blacklist_categories=()), max_size=30),
    st.just("0" * 26),
    st.just("01ARZ3NDEKTSV4RRFFQ69G5FAV"),
    st.binary(max_size=8),
    st.sampled_from([
        PacketLocation.outside_net(), NetAction.run_step(), Salvo("c", []), edge("a.x -> b.y"),
        GRAPH, int, object(), PortState.Empty,
    ]),
)
junk = st.recursive(
    junk_leaf,
    lambda inner: st.one_of(st.lists(inner, max_size=3),
                            st.tuples(inner, inner),
                            st.dictionaries(st.text(max_size=3), inner, max_size=2)),
    max_leaves=6,
)

SIM = NetSim(GRAPH)
CALLABLES = {
    "NetSim": NetSim,
    "do_action": SIM.do_action,
    "undo_action": SIM.undo_action,
    "packet_count_at": SIM.packet_count_at,
    "get_packets_at_location": SIM.get_packets_at_location,
    "get_epoch": SIM.get_epoch,
    "get_packet": SIM.get_packet,
    "Salvo": Salvo,
    **{f"PacketLocation.{n}": getattr(PacketLocation, n)
       for n in ("node", "input_port", "output_port", "edge", "outside_net")},
    **{f"NetAction.{n}": getattr(NetAction, n)
       for n in ("run_step", "create_packet", "consume_packet", "destroy_packet", "start_epoch",
                 "finish_epoch", "cancel_epoch", "create_epoch",
                 "load_packet_into_output_port", "send_output_salvo",
                 "transport_packet_to_location", "create_request")},
}


@SETTINGS
@given(name=st.sampled_from(sorted(CALLABLES)), args=st.lists(junk, max_size=3),
       kwargs=st.dictionaries(st.sampled_from(["epoch_id", "action", "events", "x"]), junk,
                              max_size=1))
def test_junk_arguments_raise_only_documented_errors(name, args, kwargs):
    try:
        CALLABLES[name](*args, **kwargs)
    except ALLOWED:
        pass
