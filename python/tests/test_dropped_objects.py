"""Objects that a call lets go of: their finalizers run on the thread whose call dropped them,
each once, by the time the call returns, and a long sequence does not keep its items alive."""

import sys
import threading
import types

import pytest

from vantle_sim import (MaxSalvos, NetAction, NetActionResponseData, PacketLocation, Salvo,
                        SalvoCondition, SalvoConditionTerm)

from netsim_networks import pipeline


class Tracked(str):
    """A str whose finalizer records itself and the thread that ran it."""
    finalized: list = []
    live = 0
    most_live = 0

    @staticmethod
    def made():
        """Counts one more object alive, Tracked or another kind that the test follows."""
        Tracked.live += 1
        Tracked.most_live = max(Tracked.most_live, Tracked.live)

    def __new__(cls, text):
        Tracked.made()
        return super().__new__(cls, text)

    def __del__(self):
        Tracked.live -= 1
        Tracked.finalized.append((str(self), threading.get_ident()))


@pytest.fixture(autouse=True)
def tracked():
    Tracked.finalized, Tracked.live, Tracked.most_live = [], 0, 0
    yield
    Tracked.finalized = []


class Fresh:
    """A sequence of n items that makes a new item each time one is read."""

    def __init__(self, n, make):
        self.n, self.make = n, make

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return self.make(i)


def a_cancelled_epoch(sequence):
    sim = pipeline()
    epoch = sim.do_action(NetAction.create_epoch("a", Salvo("x", [])))[0].epoch
    return NetActionResponseData.CancelledEpoch(epoch, sequence)


# The readers of a sequence whose items Python code can make, each given n new items.
READERS = {
    "condition ports": lambda n: SalvoCondition(
        MaxSalvos.infinite(), Fresh(n, lambda i: Tracked(f"p{i}")), SalvoConditionTerm.true_()),
    "salvo pairs": lambda n: Salvo("x", Fresh(n, lambda i: (Tracked(f"p{i}"), "0" * 26))),
    "destroyed packets": lambda n: a_cancelled_epoch(Fresh(n, lambda i: Tracked(f"p{i}"))),
}


@pytest.mark.parametrize("read", READERS.values(), ids=READERS.keys())
def test_every_finalizer_has_run_once_on_the_calling_thread_by_the_return(read):
    read(10_000)
    names = [name for name, _ in Tracked.finalized]
    assert sorted(names) == sorted(f"p{i}" for i in range(10_000))
    assert {thread for _, thread in Tracked.finalized} == {threading.get_ident()}


def test_the_objects_that_made_the_ids_are_released_as_each_id_is_handed_out(monkeypatch):
    sim = pipeline()
    for _ in range(100):
        sim.do_action(NetAction.create_packet())
    released = []

    class Maker:
        # What from_str is to the module: a new object each time it is read, as a bound
        # classmethod is.
        def __init__(self):
            Tracked.made()

        def __call__(self, text):
            return text

        def __del__(self):
            Tracked.live -= 1
            released.append(threading.get_ident())

    class FromStr:
        def __get__(self, obj, cls):
            return Maker()

    monkeypatch.setitem(sys.modules, "ulid",
                        types.SimpleNamespace(ULID=type("ULID", (), {"from_str": FromStr()})))
    assert len(sim.get_packets_at_location(PacketLocation.outside_net())) == 100
    assert released == [threading.get_ident()] * 100
    assert Tracked.most_live <= 2


def test_a_million_new_items_are_not_kept_alive_until_the_call_ends():
    condition = SalvoCondition(MaxSalvos.infinite(), Fresh(1_000_000, lambda i: Tracked("p")),
                               SalvoConditionTerm.true_())
    assert list(condition.ports) == ["p"]
    assert len(Tracked.finalized) == 1_000_000
    assert Tracked.most_live <= 2


def test_a_finalizer_runs_on_its_own_thread_not_in_another_threads_call():
    # The worker waits while reading its third pair, with the interpreter lock released; the
    # main thread meanwhile makes a call while holding a lock that the finalizers of the
    # worker's pairs take. Run on the main thread, they would wait for it forever.
    sim = pipeline()
    lock, reading, go = threading.Lock(), threading.Event(), threading.Event()
    took = []

    class Locking(str):
        def __del__(self):
            took.append((lock.acquire(timeout=5), threading.get_ident()))
            if took[-1][0]:
                lock.release()

    def pair(i):
        if i == 2:
            reading.set()
            go.wait()
        return (Locking(f"i{i}"), "0" * 26)

    worker = threading.Thread(target=lambda: Salvo("x", Fresh(3, pair)))
    worker.start()
    assert reading.wait(10)
    with lock:
        assert sim.is_blocked()
    go.set()
    worker.join(10)
    assert took == [(True, worker.ident)] * 3
