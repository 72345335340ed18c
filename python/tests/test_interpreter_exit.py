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

# The text that str() of this id gives is dropped by the module: its finalizer parks.
DROPPED_TEXT = textwrap.dedent("""
    class Text(str):
        __del__ = park
    class TextId:
        def __str__(self):
            return Text("0" * 26)
""")

CASES = {
    "str of an id under a shared hold": ("", "sim.get_packet(Id())"),
    "finalizer of the text of an id": (DROPPED_TEXT, "sim.get_packet(TextId())"),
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


# A call whose events become objects while the engine is still inside it: a cancel or a flow
# step of more than one chunk of events (1,024), and a run of more than 4,096 steps, which checks
# for signals in between. The worker thread repeats the call and its undo; a collection that
# starts inside the call (3.10 and 3.11 collect when a list is made, 3.12 and later when signals
# are checked) runs a finalizer that, finding the simulator held, sleeps there. The main thread
# then exits; a finalizer that runs while the interpreter exits waits until the unwinding has
# released the simulator and reads it back as it was before the call.
CHUNKED = textwrap.dedent("""
    import gc, os, sys, threading, time, types
    from vantle_sim import (Edge, Graph, MaxSalvos, NetAction, NetSim, Node, PacketCount,
                            PacketLocation, Port, PortRef, PortState, PortType, Salvo,
                            SalvoCondition, SalvoConditionTerm)

    case, n = sys.argv[1], int(sys.argv[2])
    def take(count):
        return SalvoCondition(MaxSalvos.finite(1), {"i": count},
                              SalvoConditionTerm.port("i", PortState.NonEmpty))
    def put(sim, where):
        for _ in range(n):
            packet = sim.do_action(NetAction.create_packet())[0].packet_id
            sim.do_action(NetAction.transport_packet_to_location(packet, where))

    if case == "cancel":  # an epoch holding n packets
        sim = NetSim(Graph([Node("t", in_ports={"i": Port()}, out_ports={"o": Port()})], []))
        epoch = sim.do_action(NetAction.create_epoch("t", Salvo("x", [])))[0].epoch.id
        sim.do_action(NetAction.start_epoch(epoch))
        for _ in range(n):
            sim.do_action(NetAction.create_packet(epoch))
        where, action = PacketLocation.node(epoch), NetAction.cancel_epoch(epoch)
        call = lambda: sim.do_action(action)[1]
    elif case == "step":  # n packets at an input port, all taken into an epoch by one step
        sim = NetSim(Graph([Node("t", in_ports={"i": Port()},
                                 in_salvo_conditions={"all": take(PacketCount.All)})], []))
        where, action = PacketLocation.input_port("t", "i"), NetAction.run_step()
        put(sim, where)
        call = lambda: sim.run_step()[1]
    else:  # n packets on an edge, one taken into an epoch per step
        edge = Edge(PortRef("a", PortType.Output, "o"), PortRef("b", PortType.Input, "i"))
        sim = NetSim(Graph([Node("a", out_ports={"o": Port()}),
                            Node("b", in_ports={"i": Port()},
                                 in_salvo_conditions={"one": take(PacketCount.count(1))})],
                           [edge]))
        where, action = PacketLocation.edge(edge), NetAction.run_step()
        put(sim, where)
        call = sim.run_until_blocked

    parked, gave_up = threading.Event(), threading.Event()

    class Parker:
        # Cyclic garbage; its finalizer, when it runs inside the call, stays there sleeping.
        def __init__(self):
            self.me = self
        def __del__(self, sleep=time.sleep):
            Parker()
            try:
                sim.is_blocked()
                return  # not inside the call
            except RuntimeError:
                pass
            parked.set()
            while True:
                sleep(0.0005)

    def worker():
        gc.set_threshold(1, 1, 1)
        Parker()
        for _ in range(50):
            hold = [[] for _ in range(200)]  # empties the free list of lists
            gc.collect()
            one = [None]  # the next list made starts a collection (or schedules one)
            events = call()
            sim.undo_action(action, events)
            del hold, one, events
        gave_up.set()

    threading.Thread(target=worker, daemon=True).start()
    while not (parked.wait(0.05) or gave_up.is_set()):
        pass
    if not parked.is_set():
        sys.exit(2)
    gc.set_threshold(700, 10, 10)

    class Waker:
        # Runs while the interpreter exits, once the parked thread has been ended.
        def __del__(self, sim=sim, where=where, sleep=time.sleep, write=os.write):
            for _ in range(2000):
                try:
                    count = sim.packet_count_at(where)
                except RuntimeError:  # still held
                    sleep(0.005)
                    continue
                sim.run_step()
                write(2, b"unwound with %d packets\\n" % count)
                return
            write(2, b"still held\\n")

    holder = types.ModuleType("holder")
    holder.waker = Waker()
    sys.modules["holder"] = holder
    del holder
""")

# The calls, and the interpreters on which the collection surely starts inside them.
CHUNKED_CASES = {
    "cancel of 3,000 packets": ("cancel", 3000, sys.version_info < (3, 12)),
    "flow step of 3,000 events": ("step", 3000, sys.version_info < (3, 12)),
    "run of 5,000 steps": ("run", 5000, sys.version_info >= (3, 12)),
}


@pytest.mark.parametrize("case, n, parks", CHUNKED_CASES.values(), ids=CHUNKED_CASES.keys())
def test_exit_while_a_call_makes_its_event_objects(case, n, parks):
    # The thread is ended at a point that differs from run to run: several children at once.
    children = [subprocess.Popen([sys.executable, "-c", CHUNKED, case, str(n)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                for _ in range(6)]
    for child in children:
        _, stderr = child.communicate(timeout=120)
        assert child.returncode in (0, 2), stderr
        if parks:
            assert child.returncode == 0, "the thread never parked inside the call"
        if child.returncode == 0:
            assert f"unwound with {n} packets" in stderr, stderr


# A call that lets go of many objects that Python code made, the nth of which sleeps in its
# finalizer (releasing the interpreter lock) when it goes; the main thread then exits. However
# many objects the call lets go of, and whatever another thread holds, the finalizer runs where
# the unwind can pass: never inside a destructor of the module.
DROPPED = textwrap.dedent("""
    import sys, threading, time, types
    from vantle_sim import (Graph, MaxSalvos, NetAction, NetActionResponseData, NetSim, Node,
                            PacketLocation, Port, Salvo, SalvoCondition, SalvoConditionTerm)

    case, n = sys.argv[1], int(sys.argv[2])
    parked = threading.Semaphore(0)

    def park(*args, sleep=time.sleep):  # also a finalizer: __del__ = park
        parked.release()
        while True:
            sleep(0.0005)

    class Item(str):
        def __del__(self):
            if self.endswith(f"#{n}"):
                park()

    class Fresh:
        # A sequence that makes a new item each time one is read.
        def __init__(self, make):
            self.make = make
        def __len__(self):
            return n + 1
        def __getitem__(self, i):
            if i > n:
                raise IndexError(i)
            return self.make(i)

    sim = NetSim(Graph([Node("t", in_ports={"i": Port()}, out_ports={"o": Port()})], []))
    epoch = sim.do_action(NetAction.create_epoch("t", Salvo("x", [])))[0].epoch
    true = SalvoConditionTerm.true_()

    class Made:
        # What the bound from_str is to the module: a new callable for every id handed out.
        def __init__(self, i):
            self.i = i
        def __call__(self, text):
            return text
        def __del__(self):
            if self.i == n:
                park()

    class FromStr:
        made = 0
        def __get__(self, obj, cls):
            FromStr.made += 1
            return Made(FromStr.made)

    def ids():
        for _ in range(n):
            sim.do_action(NetAction.create_packet())
        sys.modules["ulid"] = types.SimpleNamespace(ULID=type("ULID", (), {"from_str": FromStr()}))
        sim.get_packets_at_location(PacketLocation.outside_net())

    {dropped_text}
    def holder():  # parks while reading the nth item, having let go of those before it
        SalvoCondition(MaxSalvos.infinite(), Fresh(lambda i: park() if i == n else Item(i)), true)

    calls = {
        "condition": lambda: SalvoCondition(MaxSalvos.infinite(),
                                            Fresh(lambda i: Item(f"p#{i}")), true),
        "salvo": lambda: Salvo("x", Fresh(lambda i: (Item(f"i#{i}"), "0" * 26))),
        "cancelled": lambda: NetActionResponseData.CancelledEpoch(
            epoch, Fresh(lambda i: Item(f"p#{i}"))),
        "ids": ids,
        "other thread": lambda: sim.get_packet(TextId()),
    }
    if case == "other thread":
        threading.Thread(target=holder, daemon=True).start()
        if not parked.acquire(timeout=30):
            sys.exit(2)
    threading.Thread(target=calls[case], daemon=True).start()
    if not parked.acquire(timeout=30):
        sys.exit(2)
""")

DROPPED_CASES = {
    "70 items of a condition's ports": ("condition", 70),
    "1,000 items of a condition's ports": ("condition", 1000),
    "70 pairs of a salvo": ("salvo", 70),
    "1,000 pairs of a salvo": ("salvo", 1000),
    "1,000 texts of a cancelled epoch's response": ("cancelled", 1000),
    "70 ids handed out": ("ids", 70),
    "one text while another thread is inside a call of 1,000 items": ("other thread", 1000),
}


@pytest.mark.parametrize("case, n", DROPPED_CASES.values(), ids=DROPPED_CASES.keys())
def test_exit_while_a_finalizer_of_what_a_call_let_go_of_sleeps(case, n):
    # The point at which the thread is ended differs from run to run: several children at once.
    code = DROPPED.replace("{dropped_text}", DROPPED_TEXT)
    children = [subprocess.Popen([sys.executable, "-c", code, case, str(n)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                for _ in range(4)]
    for child in children:
        _, stderr = child.communicate(timeout=120)
        assert child.returncode == 0, stderr
