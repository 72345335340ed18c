"""NetAction: the twelve static constructors, their text forms and argument errors, and the
conversion of an action into the engine's when it is performed."""

import pytest
import ulid

import vantle_sim
from vantle_sim import NetAction, PacketLocation, Salvo

from netsim_networks import new_packet, pipeline, put

ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV"


@pytest.mark.parametrize("action, text", [
    (NetAction.run_step(), "NetAction.run_step()"),
    (NetAction.create_packet(), "NetAction.create_packet()"),
    (NetAction.create_packet(None), "NetAction.create_packet()"),
    (NetAction.create_packet(epoch_id=None), "NetAction.create_packet()"),
    (NetAction.create_packet(""), "NetAction.create_packet('')"),
    (NetAction.create_packet(ID), f"NetAction.create_packet('{ID}')"),
    (NetAction.consume_packet(5), "NetAction.consume_packet('5')"),
    (NetAction.destroy_packet("it's"), "NetAction.destroy_packet('it's')"),
    (NetAction.start_epoch(ID.lower()), f"NetAction.start_epoch('{ID.lower()}')"),
    (NetAction.finish_epoch(epoch_id=ID), f"NetAction.finish_epoch('{ID}')"),
    (NetAction.cancel_epoch(ID), f"NetAction.cancel_epoch('{ID}')"),
    (NetAction.create_epoch('n"1', Salvo("c", [])), 'NetAction.create_epoch("n\\"1", ...)'),
    (NetAction.load_packet_into_output_port(ID, "out\n"),
     f"NetAction.load_packet_into_output_port('{ID}', \"out\\n\")"),
    (NetAction.send_output_salvo(ID, "send"), f"NetAction.send_output_salvo('{ID}', \"send\")"),
    (NetAction.transport_packet_to_location(ID, PacketLocation.input_port("b", "in")),
     f"NetAction.transport_packet_to_location('{ID}', PacketLocation.input_port(\"b\", \"in\"))"),
    (NetAction.create_request('a"', "l"), 'NetAction.create_request("a\\"", "l")'),
    (NetAction.create_request(label="l", node_name="a"), 'NetAction.create_request("a", "l")'),
])
def test_text_forms(action, text):
    assert repr(action) == str(action) == text


def test_an_id_with_one_lower_case_letter_keeps_its_text():
    # Wherever the letter stands, the text form shows the id as it was given.
    for i, c in enumerate(ID):
        if c.isalpha():
            text = ID[:i] + c.lower() + ID[i + 1:]
            assert repr(NetAction.consume_packet(text)) == f"NetAction.consume_packet('{text}')"


def test_ids_are_the_text_of_str():
    class Named:
        def __str__(self):
            return "named"

    assert repr(NetAction.consume_packet(Named())) == "NetAction.consume_packet('named')"
    assert repr(NetAction.start_epoch(None)) == "NetAction.start_epoch('None')"
    # Lone surrogates, which UTF-8 cannot hold, are kept as U+FFFD.
    assert repr(NetAction.consume_packet("a\udc80b")) == "NetAction.consume_packet('a\ufffdb')"


class FailingStr:
    def __str__(self):
        raise KeyError("str failed")


@pytest.mark.parametrize("call, exc, message", [
    (lambda: NetAction.create_epoch(1, Salvo("c", [])), TypeError,
     "argument 'node_name': 'int' object cannot be converted to 'str'"),
    (lambda: NetAction.create_epoch("a", [("in", ID)]), TypeError,
     "argument 'salvo': 'list' object cannot be converted to 'Salvo'"),
    (lambda: NetAction.create_request("a", 3), TypeError,
     "argument 'label': 'int' object cannot be converted to 'str'"),
    (lambda: NetAction.send_output_salvo(ID, b"send"), TypeError,
     "argument 'salvo_condition_name': 'bytes' object cannot be converted to 'str'"),
    (lambda: NetAction.transport_packet_to_location(ID, "outside"), TypeError,
     "argument 'destination': 'str' object cannot be converted to 'PacketLocation'"),
    # Every other argument is read before str() of the id runs.
    (lambda: NetAction.load_packet_into_output_port(FailingStr(), 5), TypeError,
     "argument 'port_name': 'int' object cannot be converted to 'str'"),
    (lambda: NetAction.load_packet_into_output_port(FailingStr(), "out"), KeyError,
     "'str failed'"),
    (lambda: NetAction.create_packet(FailingStr()), KeyError, "'str failed'"),
    (lambda: NetAction.consume_packet(), TypeError,
     "NetAction.consume_packet() missing 1 required positional argument: 'packet_id'"),
    (lambda: NetAction.create_packet(ID, ID), TypeError,
     "NetAction.create_packet() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: NetAction.create_request("a", node_name="b"), TypeError,
     "NetAction.create_request() got multiple values for argument 'node_name'"),
    (lambda: NetAction.finish_epoch(id=ID), TypeError,
     "NetAction.finish_epoch() got an unexpected keyword argument 'id'"),
])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message
    assert type(info.value) is exc


def test_a_type_error_of_str_is_not_prefixed():
    class Bad:
        def __str__(self):
            raise TypeError("plain")

    with pytest.raises(TypeError) as info:
        NetAction.consume_packet(Bad())
    assert str(info.value) == "plain"


def test_unicode_encode_error_of_a_name():
    with pytest.raises(UnicodeEncodeError):
        NetAction.create_request("\ud800", "l")


def test_run_step_takes_no_arguments():
    with pytest.raises(TypeError, match="takes no arguments"):
        NetAction.run_step(1)


def test_class_facts():
    assert NetAction.__doc__ == "An action to perform on the network."
    assert NetAction.__module__ == "builtins"
    assert NetAction.__text_signature__ is None
    with pytest.raises(TypeError, match="^No constructor defined for NetAction$"):
        NetAction()
    with pytest.raises(TypeError):
        type("Sub", (NetAction,), {})
    a = NetAction.run_step()
    assert a != NetAction.run_step() and a == a
    with pytest.raises(AttributeError):
        a.kind = 1
    names = [n for n in vars(NetAction) if not n.startswith("_")]
    assert names == ["run_step", "create_packet", "consume_packet", "destroy_packet",
                     "start_epoch", "finish_epoch", "cancel_epoch", "create_epoch",
                     "load_packet_into_output_port", "send_output_salvo", "create_request",
                     "transport_packet_to_location"]
    assert NetAction.create_packet.__text_signature__ == "(epoch_id=None)"
    assert NetAction.run_step.__text_signature__ == "()"
    assert NetAction.send_output_salvo.__text_signature__ == "(epoch_id, salvo_condition_name)"
    assert NetAction.create_epoch.__doc__ == (
        "Manually create an epoch with specified packets.\nThe epoch is created in Startable "
        "state - call start_epoch to begin execution.")


# --- performing: the conversion into the engine's action --------------------------------------

@pytest.fixture
def sim():
    return pipeline()


def test_ids_are_parsed_when_performed(sim):
    pid = new_packet(sim)
    action = NetAction.transport_packet_to_location(pid.lower(), PacketLocation.input_port("b", "in"))
    sim.do_action(action)
    assert sim.get_packets_at_location(PacketLocation.input_port("b", "in")) == [ulid.ULID.from_str(pid)]
    # The same object performed again: its texts are parsed afresh.
    _, events = sim.do_action(action)
    assert events[0].from_index == 0


def test_a_str_made_where_a_handed_out_id_text_was_is_read_as_its_own_text(sim):
    # The module remembers the id texts it handed out lately, so as not to parse them again
    # when they come back; a str made later in the same memory must be read for what it says.
    kept = new_packet(sim)
    for _ in range(20):
        gone = list(new_packet(sim))  # the id text itself is dropped here
        lower = "".join(c.lower() for c in gone)
        assert repr(NetAction.consume_packet(lower)) == f"NetAction.consume_packet('{lower}')"
        del lower
        other = "".join(c for c in kept)
        _, events = sim.do_action(NetAction.transport_packet_to_location(
            other, PacketLocation.input_port("b", "in")))
        assert events[0].packet_id == kept
        sim.do_action(NetAction.transport_packet_to_location(kept, PacketLocation.outside_net()))
        sim.do_action(NetAction.consume_packet("".join(gone)))


def test_absent_and_zero_epoch_ids(sim):
    response, _ = sim.do_action(NetAction.create_packet(None))
    assert sim.get_packet(response.packet_id).location.kind == "OutsideNet"
    with pytest.raises(vantle_sim.EpochNotFoundError) as info:
        sim.do_action(NetAction.create_packet("0" * 26))
    assert "0" * 26 in str(info.value)


@pytest.mark.parametrize("action, reason", [
    (NetAction.create_packet(""), "invalid length"),
    (NetAction.consume_packet(5), "invalid length"),
    (NetAction.start_epoch("I" * 26), "invalid character"),
    (NetAction.send_output_salvo("8" + "0" * 25, "send"), "value too large"),
    (NetAction.load_packet_into_output_port("x", "out"), "invalid length"),
    # 13 two-byte characters: 26 bytes, none of them a digit
    (NetAction.transport_packet_to_location("\u00e9" * 13, PacketLocation.outside_net()),
     "invalid character"),
    # The salvo's ids are parsed in list order; the first bad one decides.
    (NetAction.create_epoch("a", Salvo("c", [("in", "U" * 26), ("in", "x")])), "invalid character"),
])
def test_malformed_ids_are_refused_before_the_engine_runs(sim, action, reason):
    pid = new_packet(sim)
    with pytest.raises(ValueError) as info:
        sim.do_action(action)
    assert str(info.value) == f"Invalid ULID: {reason}"
    assert sim.get_packet(pid).location.kind == "OutsideNet"
    assert sim.get_startable_epochs() == []


def test_create_epoch_takes_the_salvo_it_was_built_with(sim):
    pid = put(sim, PacketLocation.input_port("a", "in"))[0]
    response, events = sim.do_action(NetAction.create_epoch("a", Salvo("manual", [("in", pid.lower())])))
    assert response.epoch.in_salvo.packets == [("in", pid)]
    assert [e.kind for e in events] == ["EpochCreated", "PacketMoved"]


def test_create_request_is_performed_with_its_texts(sim):
    _, (event,) = sim.do_action(NetAction.create_request("b", 'l"1'))
    assert (event.node_name, event.label, event.request_source) == ("b", 'l"1', "External")


def test_a_keyword_that_utf8_cannot_encode_is_refused():
    with pytest.raises(TypeError, match=r"^NetAction\.create_request\(\) keywords must be strings$"):
        NetAction.create_request("a", **{"\udc80": "L"})
