"""The exception classes: names, bases, identity and use from Python."""

import pytest

import vantle_sim
from test_module import EXCEPTIONS

UNDO_CLASSES = {"UndoStateMismatchError", "UndoNotFoundError", "UndoNotUndoableError",
                "UndoInternalError"}


def expected_base(name):
    if name == "VantleError":
        return Exception
    if name in UNDO_CLASSES:
        return vantle_sim.UndoError
    return vantle_sim.VantleError


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_class_facts(name):
    cls = getattr(vantle_sim, name)
    assert cls.__bases__ == (expected_base(name),)
    assert cls.__module__ == "vantle_sim"
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__doc__ is None


def test_hierarchy():
    assert issubclass(vantle_sim.UndoNotFoundError, vantle_sim.UndoError)
    assert issubclass(vantle_sim.UndoError, vantle_sim.VantleError)
    assert not issubclass(vantle_sim.UndoNotFoundError, vantle_sim.PacketNotFoundError)
    action_errors = [getattr(vantle_sim, n) for n in EXCEPTIONS
                     if n not in UNDO_CLASSES and n != "UndoError"]
    assert not any(issubclass(c, vantle_sim.UndoError) for c in action_errors)
    assert all(issubclass(c, vantle_sim.VantleError) for c in action_errors)


def test_classes_behave_like_ordinary_exceptions():
    class Mine(vantle_sim.EdgeNotFoundError):
        pass

    with pytest.raises(vantle_sim.VantleError) as caught:
        raise Mine("a", 2)
    assert caught.value.args == ("a", 2)
    error = vantle_sim.UndoNotFoundError("Entity not found: x")
    assert str(error) == "Entity not found: x"
    with pytest.raises(vantle_sim.UndoError):
        raise error


def test_the_internal_fault_class_is_not_public():
    assert not any("Fault" in name for name in dir(vantle_sim))
