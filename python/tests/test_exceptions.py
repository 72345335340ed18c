"""The exception classes: names, bases, identity and use from Python."""

import os
import subprocess
import sys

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


# The engine copies a node's name: under an address-space limit that leaves no room for a second
# copy of a 256 MB name, that copy (a C++ allocation) fails, and the call raises MemoryError.
ENGINE_OUT_OF_MEMORY = """
import resource
from vantle_sim import Node
name = "n" * (256 << 20)
with open("/proc/self/statm") as f:
    size = int(f.read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + (128 << 20), hard))
try:
    Node(name)
except MemoryError as error:
    print(type(error).__name__, error.args)
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(Node(name[:8]).name)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", "") or not sys.platform.startswith(
    "linux"), reason="AddressSanitizer reserves more address space than the limit leaves")
def test_an_engine_allocation_that_fails_raises_memory_error():
    child = subprocess.run([sys.executable, "-c", ENGINE_OUT_OF_MEMORY],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split("\n") == ["MemoryError ()", "nnnnnnnn", ""]
    assert "internal fault" not in child.stderr
