"""EpochState: a simple enumeration without a hash."""

import operator

import pytest

from vantle_sim import EpochState, PortType

from conftest import Index

Startable, Running, Finished = EpochState.Startable, EpochState.Running, EpochState.Finished


@pytest.mark.parametrize("left, right, equal", [
    (Running, Running, True),
    (Running, Finished, False),
    (Running, 1, True),
    (Running, True, True),
    (Startable, 0, True),
    (Running, 2, False),
    (Finished, Index(2), True),
    (Running, "Running", False),
    (Running, 1.0, False),
    (Running, 2**70, False),
    (Startable, PortType.Input, False),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal
    assert (right != left) is not equal


def test_values():
    assert [int(s) for s in (Startable, Running, Finished)] == [0, 1, 2]
    assert repr(Finished) == str(Finished) == "EpochState.Finished"
    assert repr(Startable) == "EpochState.Startable"
    assert EpochState.Running is EpochState.Running
    assert bool(Startable)
    with pytest.raises(TypeError):
        operator.index(Running)


def test_class_facts():
    assert EpochState.__doc__ == "The lifecycle state of an epoch."
    assert EpochState.__text_signature__ is None
    assert EpochState.__module__ == "builtins"
    assert EpochState.__hash__ is None
    with pytest.raises(TypeError):
        hash(Running)
    with pytest.raises(TypeError):
        {Running}
    with pytest.raises(TypeError, match="^No constructor defined for EpochState$"):
        EpochState()
    with pytest.raises(TypeError):
        Startable < Running
    with pytest.raises(TypeError):
        type("Sub", (EpochState,), {})
