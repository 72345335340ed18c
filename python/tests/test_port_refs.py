"""PortType, PortRef and Edge: construction, attributes, text forms, equality and hashing."""

import pytest

from vantle_sim import Edge, PortRef, PortType

from conftest import BadIndex, Index

In, Out = PortType.Input, PortType.Output


class Text(str):
    pass


# --- PortType ------------------------------------------------------------------------------------

@pytest.mark.parametrize("left, right, equal", [
    (In, In, True),
    (In, Out, False),
    (In, 0, True),
    (Out, 1, True),
    (Out, True, True),
    (In, False, True),
    (In, Index(0), True),
    (Out, Index(0), False),
    (In, 0.0, False),
    (In, "Input", False),
    (In, "0", False),
    (In, 2**70, False),
    (In, BadIndex(), False),
    (In, None, False),
])
def test_port_type_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal  # the reflected comparison
    assert (right != left) is not equal


def test_port_type_values():
    assert (int(In), int(Out)) == (0, 1)
    assert (repr(In), str(In), repr(Out), str(Out)) == (
        "PortType.Input", "PortType.Input", "PortType.Output", "PortType.Output")
    assert hash(In) == -4800647303603446203
    assert hash(Out) == 2206609067086327257
    assert In == 0 and hash(In) != hash(0)
    assert PortType.Input is PortType.Input
    assert bool(In)  # no truth-value conversion: every value is true
    with pytest.raises(TypeError):
        [0][In]  # no __index__


def test_port_type_class():
    assert PortType.__doc__ == "Whether a port is for input or output."
    assert PortType.__text_signature__ is None
    with pytest.raises(TypeError, match="^No constructor defined for PortType$"):
        PortType()
    with pytest.raises(TypeError):
        In < Out


# --- PortRef -------------------------------------------------------------------------------------

def test_port_ref_attributes_are_fresh_copies():
    ref = PortRef("a", Out, "x")
    assert (ref.node_name, ref.port_type, ref.port_name) == ("a", Out, "x")
    assert ref.port_type == Out and ref.port_type is not Out
    assert ref.port_type is not ref.port_type
    assert type(ref.port_type) is PortType


def test_port_ref_by_keyword_and_str_subclasses():
    ref = PortRef(port_name=Text("x"), node_name=Text("a"), port_type=In)
    assert type(ref.node_name) is str
    assert ref == PortRef("a", In, "x")


@pytest.mark.parametrize("ref, text, representation", [
    (PortRef("a", Out, "x"), "a.out.x", "PortRef('a', Output, 'x')"),
    (PortRef("", In, "x"), ".in.x", "PortRef('', Input, 'x')"),
    (PortRef("o'k", In, 'q"\n'), "o'k.in.q\"\n", "PortRef('o'k', Input, 'q\"\n')"),
])
def test_port_ref_text_forms(ref, text, representation):
    assert str(ref) == text
    assert repr(ref) == representation


def test_port_ref_equality_and_hash():
    a = PortRef("a", In, "x")
    assert hash(a) == 8069347297769235466
    same = PortRef("a", In, "x")
    assert a == same and not (a != same) and hash(a) == hash(same)
    assert {a: 1}[same] == 1
    assert a != PortRef("a", Out, "x")
    assert a != PortRef("b", In, "x")
    assert (a == "a.in.x") is False and (a != "a.in.x") is True
    with pytest.raises(TypeError):
        a < same


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, In, "x"), {}, "argument 'node_name': 'int' object cannot be converted to 'str'"),
    (("a", 0, "x"), {}, "argument 'port_type': 'int' object cannot be converted to 'PortType'"),
    (("a", In, None), {}, "argument 'port_name': 'NoneType' object cannot be converted to 'str'"),
    (("a", In), {}, "PortRef.__new__() missing 1 required positional argument: 'port_name'"),
    (("a",), {}, "PortRef.__new__() missing 2 required positional arguments: 'port_type' and 'port_name'"),
    ((), {}, "PortRef.__new__() missing 3 required positional arguments: 'node_name', 'port_type', and 'port_name'"),
    (("a", In, "x", "y"), {}, "PortRef.__new__() takes 3 positional arguments but 4 were given"),
    (("a", In, "x"), {"colour": 1}, "PortRef.__new__() got an unexpected keyword argument 'colour'"),
    (("a", In), {"node_name": "b", "port_name": "x"}, "PortRef.__new__() got multiple values for argument 'node_name'"),
])
def test_port_ref_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        PortRef(*args, **kwargs)
    assert str(caught.value) == message
    if message.startswith("argument "):
        cause = caught.value.__cause__
        assert type(cause) is TypeError
        assert str(cause) == message.split(": ", 1)[1]


def test_port_ref_arguments_convert_in_order():
    with pytest.raises(TypeError, match="^argument 'node_name'"):
        PortRef(1, 2, 3)


def test_lone_surrogate_raises_unicode_encode_error_without_prefix():
    with pytest.raises(UnicodeEncodeError):
        PortRef("a\udc80", In, "x")


def test_port_ref_class():
    assert PortRef.__doc__ == "A reference to a specific port on a specific node."
    assert PortRef.__text_signature__ == "(node_name, port_type, port_name)"
    assert PortRef.node_name.__doc__ == "The name of the node containing this port."
    assert PortRef.port_type.__doc__ == "Whether this is an input or output port."
    assert PortRef.port_name.__doc__ == "The name of the port on the node."


# --- Edge ----------------------------------------------------------------------------------------

def test_edge_values():
    edge = Edge(PortRef("a", Out, "x"), PortRef("b", In, "y"))
    assert str(edge) == "a.out.x -> b.in.y"
    assert repr(edge) == "Edge(a.out.x, b.in.y)"
    assert edge.source == PortRef("a", Out, "x")
    assert edge.target == PortRef("b", In, "y")
    assert edge.source is not edge.source
    assert Edge(target=PortRef("b", In, "y"), source=PortRef("a", Out, "x")) == edge


def test_edge_direction_is_not_enforced():
    edge = Edge(PortRef("a", In, "x"), PortRef("b", Out, "y"))
    assert str(edge) == "a.in.x -> b.out.y"


def test_edge_equality_and_hash():
    a, b = PortRef("a", Out, "x"), PortRef("b", In, "y")
    edge = Edge(a, b)
    assert edge == Edge(a, b) and hash(edge) == hash(Edge(a, b))
    assert {edge} == {Edge(a, b)}
    assert edge != Edge(b, a)
    assert edge != Edge(a, PortRef("b", In, "z"))
    assert (edge == a) is False
    with pytest.raises(TypeError):
        edge <= edge


@pytest.mark.parametrize("args, message", [
    ((1, PortRef("b", In, "y")), "argument 'source': 'int' object cannot be converted to 'PortRef'"),
    ((PortRef("a", Out, "x"), "b.in.y"), "argument 'target': 'str' object cannot be converted to 'PortRef'"),
    ((PortRef("a", Out, "x"),), "Edge.__new__() missing 1 required positional argument: 'target'"),
])
def test_edge_argument_errors(args, message):
    with pytest.raises(TypeError) as caught:
        Edge(*args)
    assert str(caught.value) == message


def test_edge_class():
    assert Edge.__doc__ == (
        "A connection between two ports in the graph.\n\nEdges connect output ports to input "
        "ports, allowing packets to flow\nbetween nodes."
    )
    assert Edge.__text_signature__ == "(source, target)"
    assert Edge.source.__doc__ == "The output port where this edge originates."
    assert Edge.target.__doc__ == "The input port where this edge terminates."


# --- shared class facts --------------------------------------------------------------------------

@pytest.mark.parametrize("obj, attribute", [
    (PortRef("a", In, "x"), "node_name"),
    (PortRef("a", In, "x"), "anything"),
    (Edge(PortRef("a", Out, "x"), PortRef("b", In, "y")), "source"),
    (In, "value"),
])
def test_objects_are_immutable(obj, attribute):
    with pytest.raises(AttributeError):
        setattr(obj, attribute, 1)


@pytest.mark.parametrize("cls", [PortType, PortRef, Edge])
def test_classes_are_final_and_builtin(cls):
    assert cls.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert "__dict__" not in cls.__dict__
    assert "__weakref__" not in dir(cls)
