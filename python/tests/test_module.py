"""The module object: doc, __all__, registration order and the once-per-process rule."""

import ctypes
import inspect

import pytest

import vantle_sim

EXCEPTIONS = [
    "VantleError",
    "PacketNotFoundError",
    "EpochNotFoundError",
    "EpochNotRunningError",
    "EpochNotStartableError",
    "CannotFinishNonEmptyEpochError",
    "UnsentOutputSalvoError",
    "PacketNotInAnyNodeError",
    "OutputPortNotFoundError",
    "OutputPortFullError",
    "SalvoConditionNotFoundError",
    "SalvoConditionNotMetError",
    "MaxSalvosExceededError",
    "NodeNotFoundError",
    "PacketNotAtInputPortError",
    "InputPortNotFoundError",
    "InputPortFullError",
    "CannotMovePacketFromRunningEpochError",
    "CannotMovePacketIntoRunningEpochError",
    "EdgeNotFoundError",
    "GraphValidationError",
    "RequestCycleDetectedError",
    "RequestUnconnectedPortError",
    "RequestNodeNotFoundError",
    "UndoError",
    "UndoStateMismatchError",
    "UndoNotFoundError",
    "UndoNotUndoableError",
    "UndoInternalError",
]
GRAPH_CLASSES = [
    "PacketCount",
    "PacketCountN",
    "MaxSalvos",
    "MaxSalvosFinite",
    "PortSlotSpec",
    "PortSlotSpecFinite",
    "PortState",
    "PortStateNumeric",
    "SalvoConditionTerm",
    "DependencyRequestTrigger",
    "DependencyRequestConfig",
    "Port",
    "PortType",
    "PortRef",
    "Edge",
    "SalvoCondition",
    "Node",
    "GraphValidationErrorInfo",
    "Graph",
]
NET_CLASSES = [
    "PacketLocation",
    "EpochState",
    "Packet",
    "Salvo",
    "OrphanedPacketInfo",
    "Epoch",
    "NetAction",
    "NetEvent",
    "NetActionResponseData",
    "NetSim",
]
ALL = EXCEPTIONS + GRAPH_CLASSES + NET_CLASSES
REGISTERED_NOW = ["PortType", "PortRef", "Edge", "EpochState"]


def test_doc():
    assert vantle_sim.__doc__ == (
        "Python bindings for vantle-sim, a flow-based development runtime simulation engine."
    )


def test_all_lists_registered_names_in_registration_order():
    names = vantle_sim.__all__
    assert isinstance(names, list)
    assert len(set(names)) == len(names)
    assert set(names) <= set(ALL)
    # Every known name that is registered stands at its place relative to the others.
    assert names == [n for n in ALL if n in names]
    assert names[: len(EXCEPTIONS)] == EXCEPTIONS
    for name in REGISTERED_NOW:
        assert name in names
    if "NetSim" in names:  # the last class: registration is complete
        assert names == ALL


def test_every_name_is_a_class_and_nothing_else_is_public():
    for name in vantle_sim.__all__:
        assert inspect.isclass(getattr(vantle_sim, name)), name
    public = {n for n in vars(vantle_sim) if not n.startswith("_")}
    assert public == set(vantle_sim.__all__)
    assert not any(callable(v) and not inspect.isclass(v) for v in vars(vantle_sim).values())


def test_classes_report_builtins_and_exceptions_the_module():
    for name in vantle_sim.__all__:
        cls = getattr(vantle_sim, name)
        expected = "vantle_sim" if name in EXCEPTIONS else "builtins"
        assert cls.__module__ == expected, name
        assert cls.__name__ == cls.__qualname__ == name


def test_second_initialisation_in_the_process_fails():
    entry = ctypes.PyDLL(vantle_sim.__file__).PyInit_vantle_sim
    entry.restype = ctypes.py_object
    with pytest.raises(ImportError, match="may only be initialized once per interpreter process$"):
        entry()
    # The module already imported is untouched.
    assert vantle_sim.__all__[0] == "VantleError"
