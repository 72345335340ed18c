"""Salvo (built by callers), and Packet, Epoch and OrphanedPacketInfo (copies of the engine's)."""

import sys

import pytest
import ulid

from vantle_sim import (Epoch, EpochState, NetAction, OrphanedPacketInfo, Packet, PacketLocation,
                        Salvo)

from netsim_networks import network, new_packet, pipeline, put, send_all

ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV"


# --- Salvo ---------------------------------------------------------------------------------------

class Pairs:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class PairTuple(tuple):
    pass


@pytest.mark.parametrize("packets", [
    [("in", ID), ("in2", "not an id")],
    (("in", ID), ("in2", "not an id")),
    Pairs([("in", ID), PairTuple(("in2", "not an id"))]),
])
def test_salvo_accepts_any_sequence_of_pairs(packets):
    salvo = Salvo("go", packets)
    assert salvo.salvo_condition == "go"
    assert salvo.packets == [("in", ID), ("in2", "not an id")]
    assert all(type(p) is tuple for p in salvo.packets)
    assert salvo.packets is not salvo.packets
    assert repr(salvo) == str(salvo) == (
        f'Salvo(salvo_condition="go", packets=[("in", "{ID}"), ("in2", "not an id")])')


def test_salvo_text_form():
    assert repr(Salvo("c", [])) == 'Salvo(salvo_condition="c", packets=[])'
    assert Salvo(packets=[], salvo_condition="c").packets == []
    assert repr(Salvo('a"\n', [("p\\", "x'y")])) == (
        r'Salvo(salvo_condition="a\"\n", packets=[("p\\", "x'"'"'y")])')


def test_salvo_keeps_its_own_copy():
    packets = [("in", ID)]
    salvo = Salvo("c", packets)
    packets.append(("in", "other"))
    salvo.packets.append(("x", "y"))
    assert salvo.packets == [("in", ID)]


@pytest.mark.parametrize("args, message", [
    ((1, []), "argument 'salvo_condition': 'int' object cannot be converted to 'str'"),
    (("c", "in"), "argument 'packets': a str cannot be taken as a sequence of items; pass a list "
                  "or a tuple"),
    (("c", 5), "argument 'packets': 'int' object cannot be converted to 'Sequence'"),
    (("c", [["in", ID]]), "argument 'packets': 'list' object cannot be converted to 'tuple'"),
    (("c", [("in",)]), "argument 'packets': expected tuple of length 2, but got tuple of length 1"),
    (("c", [("in", ID, 1)]),
     "argument 'packets': expected tuple of length 2, but got tuple of length 3"),
    (("c", [("in", 5)]), "argument 'packets': 'int' object cannot be converted to 'str'"),
    (("c", [(None, ID)]), "argument 'packets': 'NoneType' object cannot be converted to 'str'"),
    (("c",), "Salvo.__new__() missing 1 required positional argument: 'packets'"),
    (("c", [], 1), "Salvo.__new__() takes 2 positional arguments but 3 were given"),
])
def test_salvo_argument_errors(args, message):
    with pytest.raises(TypeError) as info:
        Salvo(*args)
    assert str(info.value) == message


def test_salvo_errors_while_iterating():
    class Failing(Pairs):
        def __getitem__(self, i):
            raise TypeError("broken")

    class FailingValue(Pairs):
        def __getitem__(self, i):
            raise KeyError("broken")

    with pytest.raises(TypeError, match="^argument 'packets': broken$"):
        Salvo("c", Failing([1]))
    with pytest.raises(KeyError):
        Salvo("c", FailingValue([1]))
    with pytest.raises(UnicodeEncodeError):
        Salvo("c", [("\udc80", ID)])


def test_salvo_class_facts():
    assert Salvo.__doc__ == "A collection of packets entering or exiting a node."
    assert Salvo.__text_signature__ == "(salvo_condition, packets)"
    assert Salvo.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (Salvo,), {})
    s = Salvo("c", [])
    assert s != Salvo("c", []) and s == s
    with pytest.raises(AttributeError):
        s.salvo_condition = "d"


# --- Packet, Epoch and OrphanedPacketInfo from a simulator ----------------------------------------

def decode(text):
    """The 128-bit value of an id text."""
    return int(text.translate(str.maketrans("JKMNPQRSTVWXYZ", "IJKLMNOPQRSTUV")), 32)


@pytest.fixture
def sim():
    return pipeline()


def running_epoch(sim):
    """A packet fires a's condition; the epoch is started. Returns (epoch id, packet id)."""
    pid = put(sim, PacketLocation.input_port("a", "in"))[0]
    _, events = sim.run_step()
    eid = next(e.epoch_id for e in events if e.kind == "EpochCreated")
    sim.do_action(NetAction.start_epoch(eid))
    return eid, pid


def test_packet(sim):
    pid = new_packet(sim)
    packet = sim.get_packet(pid)
    assert isinstance(packet, Packet)
    assert packet.id == pid and packet.location.kind == "OutsideNet"
    assert packet.location is not packet.location
    assert repr(packet) == str(packet) == f"Packet(id='{pid}', location=PacketLocation.outside_net())"
    identifier = packet.get_id()
    assert isinstance(identifier, ulid.ULID) and str(identifier) == pid
    assert packet.get_id() is not identifier
    # A copy: the packet object keeps the location it was made with.
    sim.do_action(NetAction.transport_packet_to_location(pid, PacketLocation.input_port("b", "in")))
    assert packet.location.kind == "OutsideNet"
    assert repr(sim.get_packet(pid).location) == 'PacketLocation.input_port("b", "in")'


def test_epoch(sim):
    eid, pid = running_epoch(sim)
    epoch = sim.get_epoch(eid)
    assert isinstance(epoch, Epoch)
    assert (epoch.id, epoch.node_name) == (eid, "a")
    assert epoch.state == EpochState.Running and isinstance(epoch.state, EpochState)
    assert epoch.state is not epoch.state
    salvo = epoch.in_salvo
    assert isinstance(salvo, Salvo) and salvo is not epoch.in_salvo
    assert (salvo.salvo_condition, salvo.packets) == ("go", [("in", pid)])
    assert epoch.out_salvos == [] and epoch.orphaned_packets == []
    assert repr(epoch) == str(epoch) == f"Epoch(id='{eid}', node_name=\"a\", state=EpochState.Running)"
    assert str(epoch.get_id()) == eid and isinstance(epoch.get_id(), ulid.ULID)
    assert epoch.start_time() == decode(eid) >> 80 == epoch.get_id().milliseconds
    assert epoch != sim.get_epoch(eid)


def test_epoch_is_a_snapshot(sim):
    eid, pid = running_epoch(sim)
    before = sim.get_epoch(eid)
    sim.do_action(NetAction.consume_packet(pid))
    out = new_packet(sim, eid)
    sim.do_action(NetAction.load_packet_into_output_port(out, "out"))
    sim.do_action(NetAction.send_output_salvo(eid, "send"))
    sim.do_action(NetAction.finish_epoch(eid))
    assert before.state == EpochState.Running and before.out_salvos == []
    assert before.start_time() == decode(eid) >> 80


def test_out_salvos_and_orphaned_packets():
    sim = network({"n": ([], ["loose", "tied"], {}, {"out": send_all("loose", "tied")}),
                   "m": (["in"],)}, ["n.tied -> m.in"])
    eid = sim.do_action(NetAction.create_epoch("n", Salvo("manual", [])))[0].epoch.id
    sim.do_action(NetAction.start_epoch(eid))
    loose, tied = new_packet(sim, eid), new_packet(sim, eid)
    sim.do_action(NetAction.load_packet_into_output_port(loose, "loose"))
    sim.do_action(NetAction.load_packet_into_output_port(tied, "tied"))
    sim.do_action(NetAction.send_output_salvo(eid, "out"))
    epoch = sim.get_epoch(eid)
    (salvo,) = epoch.out_salvos
    assert salvo.salvo_condition == "out"
    assert sorted(salvo.packets) == sorted([("loose", loose), ("tied", tied)])
    (orphan,) = epoch.orphaned_packets
    assert isinstance(orphan, OrphanedPacketInfo)
    assert (orphan.packet_id, orphan.from_port, orphan.salvo_condition) == (loose, "loose", "out")
    assert repr(orphan) == str(orphan) == (
        f"OrphanedPacketInfo(packet_id='{loose}', from_port=\"loose\", salvo_condition=\"out\")")
    assert epoch.orphaned_packets[0] is not orphan


def test_escaped_names_in_text_forms():
    sim = network({'a"\n': ([], [])})
    epoch = sim.do_action(NetAction.create_epoch('a"\n', Salvo("manual", [])))[0].epoch
    assert epoch.node_name == 'a"\n'
    assert repr(epoch) == f"Epoch(id='{epoch.id}', node_name=\"a\\\"\\n\", state=EpochState.Startable)"


def test_get_id_imports_ulid_on_every_call(sim, monkeypatch):
    eid, pid = running_epoch(sim)
    epoch, packet = sim.get_epoch(eid), sim.get_packet(pid)
    monkeypatch.setitem(sys.modules, "ulid", None)
    with pytest.raises(ImportError):
        epoch.get_id()
    with pytest.raises(ImportError):
        packet.get_id()
    assert epoch.id == eid and epoch.start_time() == decode(eid) >> 80


@pytest.mark.parametrize("cls", [Packet, Epoch, OrphanedPacketInfo])
def test_engine_value_class_facts(cls):
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ is None
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_docs():
    assert Packet.__doc__ == "A packet in the network."
    assert Epoch.__doc__ == "An execution instance of a node."
    assert OrphanedPacketInfo.__doc__ == (
        "Information about a packet sent to an unconnected output port.")
    for method in (Packet.get_id, Epoch.get_id, Epoch.start_time):
        assert method.__text_signature__ == "($self)" and method.__doc__ is None
    assert Epoch.state.__doc__ is None and Packet.location.__doc__ is None
