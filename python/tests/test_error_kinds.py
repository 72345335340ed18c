"""Every error a simulator returns, end to end: the exception class, its bases and its message.

One scenario per action error kind and per undo error kind that the engine returns, each on a
fresh simulator of one small network. The table must name every exception class of the module
but the bases and the classes that nothing raises, so that an engine error pointed at the wrong
class cannot pass unnoticed.
"""

import pytest

import vantle_sim
from vantle_sim import (
    Edge,
    MaxSalvos,
    NetAction,
    PacketLocation as L,
    PortRef,
    PortType,
    Salvo,
    SalvoCondition,
)

from netsim_networks import T, network, new_packet, put, send_all, when_non_empty

Z = "0" * 26
NEVER_RAISED = {"RequestCycleDetectedError", "UndoNotUndoableError", "UndoInternalError",
                "GraphValidationError"}
BASES = {"VantleError", "UndoError"}


def errors_network():
    """s -> m (in: capacity 1; out: capacity 1, loose: no edge); s2 -> q (fed, open) -> t, with a
    dependency edge into t, so that a request on t meets q's unconnected port."""
    never = SalvoCondition(MaxSalvos.infinite(), ["out"], T.false_())
    return network(
        {
            "s": ([], ["out"], {}, {"send": send_all("out")}),
            "m": ([("in", 1)], [("out", 1), "loose"], {"go": when_non_empty("in")},
                  {"send": send_all("out", max_salvos=MaxSalvos.finite(1)), "never": never}),
            "s2": ([], ["out"]),
            "q": (["fed", "open"], ["out"]),
            "t": (["in"],),
        },
        ["s.out -> m.in", "s2.out -> q.fed", "q.out -> t.in"],
        dependency_edges=["q.out -> t.in"],
    )


def running_epoch(sim):
    response, _ = sim.do_action(NetAction.create_epoch("m", Salvo("manual", [])))
    eid = response.epoch.id
    sim.do_action(NetAction.start_epoch(eid))
    return eid


def packet_in(sim, eid):
    return new_packet(sim, eid)


# Each scenario prepares a simulator and returns (the failing call, the message).


def packet_not_found(sim):
    return lambda: sim.do_action(NetAction.consume_packet(Z)), f"Packet not found: {Z}"


def epoch_not_found(sim):
    return lambda: sim.do_action(NetAction.start_epoch(Z)), f"Epoch not found: {Z}"


def epoch_not_running(sim):
    eid = sim.do_action(NetAction.create_epoch("m", Salvo("manual", [])))[0].epoch.id
    return lambda: sim.do_action(NetAction.finish_epoch(eid)), f"Epoch not running: {eid}"


def epoch_not_startable(sim):
    eid = running_epoch(sim)
    return lambda: sim.do_action(NetAction.start_epoch(eid)), f"Epoch not startable: {eid}"


def cannot_finish_non_empty_epoch(sim):
    eid = running_epoch(sim)
    packet_in(sim, eid)
    return (lambda: sim.do_action(NetAction.finish_epoch(eid)),
            f"Cannot finish epoch with packets remaining: {eid}")


def unsent_output_salvo(sim):
    eid = running_epoch(sim)
    sim.do_action(NetAction.load_packet_into_output_port(packet_in(sim, eid), "out"))
    return (lambda: sim.do_action(NetAction.finish_epoch(eid)),
            f"Cannot finish epoch {eid}: output port 'out' has unsent packets")


def packet_not_in_any_node(sim):
    pid = new_packet(sim)
    return (lambda: sim.do_action(NetAction.load_packet_into_output_port(pid, "out")),
            f"Packet {pid} is not inside any epoch")


def output_port_not_found(sim):
    eid = running_epoch(sim)
    pid = packet_in(sim, eid)
    return (lambda: sim.do_action(NetAction.load_packet_into_output_port(pid, "nope")),
            f"Output port 'nope' not found in epoch {eid}")


def salvo_condition_not_found(sim):
    eid = running_epoch(sim)
    return (lambda: sim.do_action(NetAction.send_output_salvo(eid, "nope")),
            f"Salvo condition 'nope' not found for epoch {eid}")


def max_salvos_exceeded(sim):
    eid = running_epoch(sim)
    sim.do_action(NetAction.load_packet_into_output_port(packet_in(sim, eid), "out"))
    sim.do_action(NetAction.send_output_salvo(eid, "send"))
    sim.do_action(NetAction.load_packet_into_output_port(packet_in(sim, eid), "out"))
    return (lambda: sim.do_action(NetAction.send_output_salvo(eid, "send")),
            f"Max salvos exceeded for condition 'send' in epoch {eid}")


def salvo_condition_not_met(sim):
    eid = running_epoch(sim)
    return (lambda: sim.do_action(NetAction.send_output_salvo(eid, "never")),
            f"Salvo condition 'never' not met for epoch {eid}")


def output_port_full(sim):
    eid = running_epoch(sim)
    sim.do_action(NetAction.load_packet_into_output_port(packet_in(sim, eid), "out"))
    pid = packet_in(sim, eid)
    return (lambda: sim.do_action(NetAction.load_packet_into_output_port(pid, "out")),
            f"Output port 'out' is full in epoch {eid}")


def node_not_found(sim):
    return (lambda: sim.do_action(NetAction.create_epoch("nobody", Salvo("x", []))),
            "Node not found: nobody")


def packet_not_at_input_port(sim):
    pid = new_packet(sim)
    return (lambda: sim.do_action(NetAction.create_epoch("m", Salvo("go", [("in", pid)]))),
            f"Packet {pid} not at input port 'in' on node 'm'")


def input_port_not_found(sim):
    pid = new_packet(sim)
    move = NetAction.transport_packet_to_location(pid, L.input_port("m", "nope"))
    return (lambda: sim.do_action(move),
            "Input port 'nope' not found on node m")


def input_port_full(sim):
    put(sim, L.input_port("m", "in"))
    pid = new_packet(sim)
    move = NetAction.transport_packet_to_location(pid, L.input_port("m", "in"))
    return (lambda: sim.do_action(move),
            "Input port 'in' is full on node m")


def cannot_move_packet_from_running_epoch(sim):
    eid = running_epoch(sim)
    pid = packet_in(sim, eid)
    return (lambda: sim.do_action(NetAction.transport_packet_to_location(pid, L.outside_net())),
            f"Cannot move packet {pid} from running epoch {eid}")


def cannot_move_packet_into_running_epoch(sim):
    eid = running_epoch(sim)
    pid = new_packet(sim)
    return (lambda: sim.do_action(NetAction.transport_packet_to_location(pid, L.node(eid))),
            f"Cannot move packet {pid} into running epoch {eid}")


def edge_not_found(sim):
    pid = new_packet(sim)
    edge = Edge(PortRef("m", PortType.Output, "out"), PortRef("t", PortType.Input, "in"))
    return (lambda: sim.do_action(NetAction.transport_packet_to_location(pid, L.edge(edge))),
            f"Edge not found: {edge}")


def request_unconnected_port(sim):
    sim.do_action(NetAction.create_request("t", "x"))
    return sim.run_step, "Request cascade reached unconnected input port 'open' on node 'q'"


def request_node_not_found(sim):
    return (lambda: sim.do_action(NetAction.create_request("nobody", "x")),
            "Request targets non-existent node 'nobody'")


def undo_not_found(sim):
    create = NetAction.create_packet()
    response, events = sim.do_action(create)
    sim.do_action(NetAction.consume_packet(response.packet_id))
    return (lambda: sim.undo_action(create, events),
            f"Entity not found: packet {response.packet_id} not found")


def undo_state_mismatch(sim):
    pid = new_packet(sim)
    consume = NetAction.consume_packet(pid)
    _, events = sim.do_action(consume)
    sim.undo_action(consume, events)
    return (lambda: sim.undo_action(consume, events),
            f"State mismatch: packet {pid} already exists")


CASES = [
    ("PacketNotFoundError", packet_not_found),
    ("EpochNotFoundError", epoch_not_found),
    ("EpochNotRunningError", epoch_not_running),
    ("EpochNotStartableError", epoch_not_startable),
    ("CannotFinishNonEmptyEpochError", cannot_finish_non_empty_epoch),
    ("UnsentOutputSalvoError", unsent_output_salvo),
    ("PacketNotInAnyNodeError", packet_not_in_any_node),
    ("OutputPortNotFoundError", output_port_not_found),
    ("SalvoConditionNotFoundError", salvo_condition_not_found),
    ("MaxSalvosExceededError", max_salvos_exceeded),
    ("SalvoConditionNotMetError", salvo_condition_not_met),
    ("OutputPortFullError", output_port_full),
    ("NodeNotFoundError", node_not_found),
    ("PacketNotAtInputPortError", packet_not_at_input_port),
    ("InputPortNotFoundError", input_port_not_found),
    ("InputPortFullError", input_port_full),
    ("CannotMovePacketFromRunningEpochError", cannot_move_packet_from_running_epoch),
    ("CannotMovePacketIntoRunningEpochError", cannot_move_packet_into_running_epoch),
    ("EdgeNotFoundError", edge_not_found),
    ("RequestUnconnectedPortError", request_unconnected_port),
    ("RequestNodeNotFoundError", request_node_not_found),
    ("UndoNotFoundError", undo_not_found),
    ("UndoStateMismatchError", undo_state_mismatch),
]


@pytest.mark.parametrize("name, scenario", CASES, ids=[name for name, _ in CASES])
def test_each_error_raises_its_class_with_its_message(name, scenario):
    call, message = scenario(errors_network())
    with pytest.raises(vantle_sim.VantleError) as info:
        call()
    assert type(info.value).__name__ == name
    assert type(info.value) is getattr(vantle_sim, name)
    expected_bases = ("UndoError", "VantleError") if name.startswith("Undo") else ("VantleError",)
    assert [c.__name__ for c in type(info.value).__mro__[1:-3]] == list(expected_bases)
    assert info.value.args == (message,)


def test_the_table_covers_every_raised_class():
    classes = {n for n in vantle_sim.__all__ if n.endswith("Error")}
    assert classes - BASES - NEVER_RAISED == {name for name, _ in CASES}
