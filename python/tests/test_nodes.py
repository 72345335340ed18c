"""Port, DependencyRequestConfig and Node: conversion, error order, reads and text forms."""

import pytest

from vantle_sim import (
    DependencyRequestConfig,
    DependencyRequestTrigger,
    MaxSalvos,
    Node,
    Port,
    PortSlotSpec,
    PortSlotSpecFinite,
    SalvoCondition,
    SalvoConditionTerm,
)

T = SalvoConditionTerm
OnStartup = DependencyRequestTrigger.OnStartup
OnNoSalvo = DependencyRequestTrigger.OnNoSalvoTriggered


class Items(dict):
    pass


def condition(ports="in"):
    return SalvoCondition(MaxSalvos.finite(1), ports, T.true_())


# --- Port ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, text, capacity", [
    ((), {}, "Port(PortSlotSpec.Infinite)", None),
    ((None,), {}, "Port(PortSlotSpec.Infinite)", None),
    ((PortSlotSpec.Infinite,), {}, "Port(PortSlotSpec.Infinite)", None),
    ((PortSlotSpec.Finite,), {}, "Port(PortSlotSpec.Infinite)", None),  # carries no capacity
    ((PortSlotSpec.infinite(),), {}, "Port(PortSlotSpec.Infinite)", None),
    ((PortSlotSpec.finite(0),), {}, "Port(PortSlotSpec.finite(0))", 0),
    ((), {"slots_spec": PortSlotSpec.finite(2**64 - 1)},
     "Port(PortSlotSpec.finite(18446744073709551615))", 2**64 - 1),
])
def test_port(args, kwargs, text, capacity):
    port = Port(*args, **kwargs)
    assert repr(port) == str(port) == text
    spec = port.slots_spec
    if capacity is None:
        assert type(spec) is PortSlotSpec and spec == PortSlotSpec.Infinite
        assert spec is not PortSlotSpec.Infinite
    else:
        assert type(spec) is PortSlotSpecFinite and spec.capacity == capacity
    assert port.slots_spec is not spec


@pytest.mark.parametrize("value", [3, PortSlotSpecFinite, MaxSalvos.Infinite, "x"])
def test_port_refuses_other_values(value):
    with pytest.raises(TypeError) as info:
        Port(value)
    assert str(info.value) == "Expected PortSlotSpec or PortSlotSpecFinite"


def test_port_class():
    assert Port.__text_signature__ == "(slots_spec=None)"
    assert Port.__doc__ == "A port on a node."
    with pytest.raises(TypeError, match=r"takes from 0 to 1 positional arguments but 2 were given$"):
        Port(None, None)
    port = Port()
    assert port != Port() and port == port
    with pytest.raises(AttributeError):
        port.slots_spec = None


# --- DependencyRequestConfig ---------------------------------------------------------------------

@pytest.mark.parametrize("triggers, label, text", [
    ([], "", 'DependencyRequestConfig(triggers=[], label="")'),
    ((OnStartup,), "x", 'DependencyRequestConfig(triggers=[DependencyRequestTrigger.OnStartup], '
                        'label="x")'),
    ([OnNoSalvo, OnStartup, OnNoSalvo], 'q"\\',
     "DependencyRequestConfig(triggers=[DependencyRequestTrigger.OnNoSalvoTriggered, "
     "DependencyRequestTrigger.OnStartup, DependencyRequestTrigger.OnNoSalvoTriggered], "
     'label="q\\"\\\\")'),
])
def test_config(triggers, label, text):
    config = DependencyRequestConfig(triggers, label)
    assert repr(config) == str(config) == text
    assert config.label == label
    read = config.triggers
    assert type(read) is list and read == list(triggers)
    assert all(type(t) is DependencyRequestTrigger for t in read)
    assert all(a is not b for a, b in zip(read, triggers))
    read.append(OnStartup)
    assert len(config.triggers) == len(triggers)


@pytest.mark.parametrize("args, message", [
    ((5, "x"), "argument 'triggers': 'int' object cannot be converted to 'Sequence'"),
    (([OnStartup, 1], "x"),
     "argument 'triggers': 'int' object cannot be converted to 'DependencyRequestTrigger'"),
    (([0], "x"), "argument 'triggers': 'int' object cannot be converted to 'DependencyRequestTrigger'"),
    (([], 3), "argument 'label': 'int' object cannot be converted to 'str'"),
    ((5, 3), "argument 'triggers': 'int' object cannot be converted to 'Sequence'"),
])
def test_config_errors(args, message):
    with pytest.raises(TypeError) as info:
        DependencyRequestConfig(*args)
    assert str(info.value) == message


def test_config_refuses_a_str_for_triggers():
    with pytest.raises(TypeError, match="^argument 'triggers': ") as info:
        DependencyRequestConfig("OnStartup", "x")
    assert type(info.value.__cause__) is TypeError


def test_config_class():
    assert DependencyRequestConfig.__text_signature__ == "(triggers, label)"
    assert DependencyRequestConfig.__doc__ == (
        "Configuration for automatic dependency-edge request generation on a node.")
    assert DependencyRequestConfig(label="l", triggers=[]).label == "l"


# --- Node ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs", [
    {},
    dict(in_ports=None, out_ports=None, in_salvo_conditions=None, out_salvo_conditions=None,
         dependency_request_config=None),
    dict(in_ports={}, out_ports=Items(), in_salvo_conditions={}, out_salvo_conditions={}),
])
def test_empty_node(kwargs):
    node = Node("a", **kwargs)
    assert node.name == "a"
    assert node.in_ports == {} and node.out_ports == {}
    assert node.in_salvo_conditions == {} and node.out_salvo_conditions == {}
    assert node.dependency_request_config is None
    assert repr(node) == str(node) == 'Node("a")'


def test_full_node_reads_copies():
    a, b = Port(PortSlotSpec.finite(2)), Port()
    config = DependencyRequestConfig([OnStartup], "lbl")
    node = Node("n", Items(a=a, b=b), {"o": Port()},
                {"z": condition("a"), "a": condition("b"), "m": condition([])},
                {"send": condition("o")}, config)
    ins = node.in_ports
    assert set(ins) == {"a", "b"}
    assert repr(ins["a"]) == "Port(PortSlotSpec.finite(2))" and ins["a"] is not a
    assert node.in_ports is not ins and node.in_ports["a"] is not ins["a"]
    del ins["a"]
    assert set(node.in_ports) == {"a", "b"}
    assert list(node.out_ports) == ["o"]
    # Input conditions keep the order of the dict they were given in.
    assert list(node.in_salvo_conditions) == ["z", "a", "m"]
    assert node.in_salvo_conditions["z"] is not node.in_salvo_conditions["z"]
    assert repr(node.in_salvo_conditions["a"]) == repr(condition("b"))
    assert list(node.out_salvo_conditions) == ["send"]
    read = node.dependency_request_config
    assert read is not config and repr(read) == repr(config)
    assert node.dependency_request_config is not read


def test_node_copies_its_arguments():
    ports = {"a": Port()}
    conditions = {"c": condition("a")}
    node = Node("n", in_ports=ports, in_salvo_conditions=conditions)
    ports["b"] = Port()
    conditions.clear()
    assert set(node.in_ports) == {"a"} and set(node.in_salvo_conditions) == {"c"}


D = {"x": condition()}


@pytest.mark.parametrize("args, kwargs, message", [
    ((1,), {}, "argument 'name': 'int' object cannot be converted to 'str'"),
    (("n", [Port()]), {}, "argument 'in_ports': 'list' object cannot be converted to 'dict'"),
    (("n", {1: Port()}), {}, "argument 'in_ports': 'int' object cannot be converted to 'str'"),
    (("n", {"a": PortSlotSpec.Infinite}), {},
     "argument 'in_ports': 'PortSlotSpec' object cannot be converted to 'Port'"),
    (("n",), {"out_ports": {"a": 1}}, "argument 'out_ports': 'int' object cannot be converted to "
                                      "'Port'"),
    (("n",), {"in_salvo_conditions": [condition()]},
     "argument 'in_salvo_conditions': 'list' object cannot be converted to 'dict'"),
    (("n",), {"out_salvo_conditions": 3},
     "argument 'out_salvo_conditions': 'int' object cannot be converted to 'dict'"),
    (("n",), {"dependency_request_config": [OnStartup]},
     "argument 'dependency_request_config': 'list' object cannot be converted to "
     "'DependencyRequestConfig'"),
    # The items of the condition dicts are read last, and their errors carry no prefix.
    (("n",), {"in_salvo_conditions": {1: condition()}},
     "'int' object cannot be converted to 'str'"),
    (("n",), {"out_salvo_conditions": {"s": T.true_()}},
     "'SalvoConditionTerm' object cannot be converted to 'SalvoCondition'"),
    # Step order: out_ports before the condition items, config before the condition items, the
    # condition dicts' kinds before config, input conditions before output conditions.
    (("n", None, {"a": 1}, {1: condition()}), {},
     "argument 'out_ports': 'int' object cannot be converted to 'Port'"),
    (("n", None, None, {1: condition()}, None, 5), {},
     "argument 'dependency_request_config': 'int' object cannot be converted to "
     "'DependencyRequestConfig'"),
    (("n", None, None, None, [], 5), {},
     "argument 'out_salvo_conditions': 'list' object cannot be converted to 'dict'"),
    (("n", None, None, {"a": 1}, {1: 1}), {},
     "'int' object cannot be converted to 'SalvoCondition'"),
    ((), {}, "Node.__new__() missing 1 required positional argument: 'name'"),
    (("n", None, None, None, None, None, None), {},
     "Node.__new__() takes from 1 to 6 positional arguments but 7 were given"),
])
def test_node_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        Node(*args, **kwargs)
    assert str(info.value) == message


def test_node_text_and_class():
    assert repr(Node('a"b\\c')) == 'Node("a\\"b\\\\c")'
    assert repr(Node("é")) == 'Node("é")'
    assert Node.__text_signature__ == (
        "(name, in_ports=None, out_ports=None, in_salvo_conditions=None, "
        "out_salvo_conditions=None, dependency_request_config=None)")
    assert Node.__doc__ == "A processing node in the graph."
    node = Node("a")
    assert node != Node("a") and len({node, node}) == 1
    for attribute in ("name", "in_ports", "dependency_request_config"):
        with pytest.raises(AttributeError):
            setattr(node, attribute, None)
    for cls in (Port, DependencyRequestConfig, Node):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
