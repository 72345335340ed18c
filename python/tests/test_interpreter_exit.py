"""The interpreter exits cleanly while a daemon thread is inside a call of the module.

When the process exits, the interpreter ends every daemon thread that asks for the interpreter
lock by unwinding its stack (a forced unwind). Such a thread here waits in Python code that a
member of the module runs (the str() of an id argument, a warning hook), so the unwinding passes
through the module's frames: it must run their destructors and go on to the thread's end,
neither swallowed (an abort) nor turned into an exception (a crash), and without releasing
objects, which the thread may no longer do without the lock (a crash).

Each case runs in a child interpreter: the thread parks inside the call, some of them holding
objects that only the call's frames own; a finalizer that runs while the interpreter exits wakes
it and then waits until the unwinding has released the simulator's hold.
"""

import os
import subprocess
import sys
import textwrap

import pytest

# AddressSanitizer does not follow a forced unwind: the frames it unwinds keep their stack
# poisoning, and the sanitizer's own unpoisoning then trips over it ("CHECK failed:
# asan_thread.cpp ... kCurrentStackFrameMagic").
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="AddressSanitizer does not follow a forced unwind")

CHILD = textwrap.dedent("""
    import os, sys, threading, time, types, warnings
    from vantle_sim import MaxSalvos, NetAction, NetSim, Node, Graph, PacketLocation, Port
    from vantle_sim import SalvoCondition, SalvoConditionTerm

    inside, release = threading.Event(), threading.Event()

    def park(*args, **kwargs):
        inside.set()
        release.wait()
        return "0" * 26

    class Id:
        __str__ = park

    # n fires in every step without taking its packet: run_until_blocked warns.
    always = SalvoCondition(MaxSalvos.finite(1), [], SalvoConditionTerm.true_())
    sim = NetSim(Graph([Node("n", {"in": Port()}, {}, {"always": always}, {})], []))
    pid = sim.do_action(NetAction.create_packet())[0].packet_id
    sim.do_action(NetAction.transport_packet_to_location(
        pid, PacketLocation.input_port("n", "in")))

    {setup}
    threading.Thread(target=lambda: {call}, daemon=True).start()
    inside.wait()

    class Waker:
        # Runs while the interpreter exits: wakes the thread, which then asks for the lock.
        def __del__(self, sim=sim, release=release, sleep=time.sleep, write=os.write):
            release.set()
            for _ in range(2000):
                try:
                    sim.run_step()  # refused while the thread holds the simulator
                    write(2, b"unwound\\n")
                    return
                except RuntimeError:
                    sleep(0.005)
            write(2, b"still held\\n")

    # Kept only by a module of its own, which the interpreter drops while it exits (the thread's
    # frames keep this module's globals alive).
    holder = types.ModuleType("holder")
    holder.waker = Waker()
    sys.modules["holder"] = holder
    del holder
""")

PARK_IN_ULID = textwrap.dedent("""
    # The second id handed out parks: the list of the result is then half made.
    class ParkingUlid:
        made = 0
        @staticmethod
        def from_str(text):
            ParkingUlid.made += 1
            return park() if ParkingUlid.made == 2 else text
    sys.modules["ulid"] = types.SimpleNamespace(ULID=ParkingUlid)
    for _ in range(3):
        sim.do_action(NetAction.create_packet())
""")

CASES = {
    "str of an id under a shared hold": ("", "sim.get_packet(Id())"),
    "ulid conversion with a result half made": (
        PARK_IN_ULID, "sim.get_packets_at_location(PacketLocation.outside_net())"),
    "warning hook while run_until_blocked ends": (
        "warnings.simplefilter('always'); warnings.showwarning = park",
        "sim.run_until_blocked()"),
}


@pytest.mark.parametrize("setup, call", CASES.values(), ids=CASES.keys())
def test_exit_with_a_daemon_thread_inside_a_call(setup, call):
    code = CHILD.replace("{setup}", setup).replace("{call}", call)
    child = subprocess.run([sys.executable, "-c", code],
                           capture_output=True, text=True, timeout=120)
    assert "FATAL" not in child.stderr
    assert "internal fault" not in child.stderr
    assert child.returncode == 0, child.stderr
    assert "unwound" in child.stderr
