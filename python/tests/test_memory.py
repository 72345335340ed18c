"""The process's memory stays flat over many repeated actions: nothing leaks per call.

Each round of cycles leaves the simulator as it found it, so any growth of the resident set after
the warm-up is memory that a call failed to give back (engine values, Python objects, exceptions,
hold bookkeeping). This checks memory, not time.
"""

import gc
import os

import pytest

import vantle_sim
from vantle_sim import NetAction, PacketLocation

from netsim_networks import edge_location, pipeline

pytestmark = [
    pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads /proc/self/statm"),
    # AddressSanitizer keeps freed memory in quarantine, so the resident set grows regardless.
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                       reason="resident set is no measure under AddressSanitizer"),
]

SLACK = 1024 * 1024  # allocator and interpreter noise


def resident_bytes():
    gc.collect()
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def packet_cycle(sim, create=NetAction.create_packet()):
    """create, consume, undo the consume, undo the create."""
    response, created = sim.do_action(create)
    consume = NetAction.consume_packet(response.packet_id)
    _, consumed = sim.do_action(consume)
    sim.undo_action(consume, consumed)
    sim.undo_action(create, created)


def flow_cycle(sim):
    """A packet through the pipeline, its epoch undone and redone, then consumed."""
    pid = sim.do_action(NetAction.create_packet())[0].packet_id
    sim.do_action(NetAction.transport_packet_to_location(pid, edge_location("s.out -> a.in")))
    _, events = sim.run_step()
    eid = events[1].epoch_id
    start = NetAction.start_epoch(eid)
    sim.undo_action(start, sim.do_action(start)[1])
    sim.do_action(start)
    sim.do_action(NetAction.load_packet_into_output_port(pid, "out"))
    sim.do_action(NetAction.send_output_salvo(eid, "send"))
    finish = NetAction.finish_epoch(eid)
    sim.undo_action(finish, sim.do_action(finish)[1])
    sim.do_action(finish)
    sim.run_until_blocked()
    sim.do_action(NetAction.consume_packet(pid))


def query_cycle(sim, epoch_id, location=PacketLocation.input_port("a", "in")):
    """Queries that hand out objects, and errors that raise exceptions."""
    sim.get_epoch(epoch_id).in_salvo.packets
    sim.get_startable_epochs()
    sim.get_packets_at_location(location)
    sim.graph.nodes()
    repr(sim)
    for call in (lambda: sim.do_action(NetAction.consume_packet("0" * 26)),
                 lambda: sim.get_packet("not an id"),
                 lambda: sim.undo_action(NetAction.run_step(), [1])):
        try:
            call()
        except (vantle_sim.VantleError, ValueError, TypeError):
            pass


def repeat(cycle, times, *args):
    for _ in range(times):
        cycle(*args)


@pytest.mark.parametrize(
    "cycle, times",
    [(packet_cycle, 100_000), (flow_cycle, 10_000), (query_cycle, 10_000)],
    ids=["packets", "flow", "queries"],
)
def test_memory_stays_flat(cycle, times):
    sim = pipeline()
    args = [sim]
    if cycle is query_cycle:
        pid = sim.do_action(NetAction.create_packet())[0].packet_id
        sim.do_action(NetAction.transport_packet_to_location(pid, edge_location("s.out -> a.in")))
        sim.run_step()
        sim.do_action(NetAction.transport_packet_to_location(
            sim.do_action(NetAction.create_packet())[0].packet_id,
            PacketLocation.input_port("a", "in")))
        args.append(sim.get_startable_epochs()[0])
    repeat(cycle, times // 10, *args)  # warm-up: tables, free lists and caches reach their size
    before = resident_bytes()
    repeat(cycle, times, *args)
    grown = resident_bytes() - before
    assert grown < SLACK, f"resident set grew by {grown / 1e6:.1f} MB over {times} cycles"
