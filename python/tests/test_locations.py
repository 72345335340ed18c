"""PacketLocation: static constructors, attributes, text forms and argument errors."""

import pytest

from vantle_sim import Edge, PacketLocation, PortRef, PortType

ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV"
EDGE = Edge(PortRef("a", PortType.Output, "x"), PortRef("b", PortType.Input, "y"))


def attributes(location):
    return (location.kind, location.node_name, location.port_name, location.epoch_id)


@pytest.mark.parametrize("make, attrs, text", [
    (lambda: PacketLocation.node(ID), ("Node", None, None, ID), f"PacketLocation.node('{ID}')"),
    (lambda: PacketLocation.input_port("b", "in"), ("InputPort", "b", "in", None),
     'PacketLocation.input_port("b", "in")'),
    (lambda: PacketLocation.output_port(ID, "out"), ("OutputPort", None, "out", ID),
     f"PacketLocation.output_port('{ID}', \"out\")"),
    (lambda: PacketLocation.edge(EDGE), ("Edge", None, None, None),
     "PacketLocation.edge(a.out.x -> b.in.y)"),
    (lambda: PacketLocation.outside_net(), ("OutsideNet", None, None, None),
     "PacketLocation.outside_net()"),
], ids=["node", "input_port", "output_port", "edge", "outside_net"])
def test_kinds(make, attrs, text):
    location = make()
    assert attributes(location) == attrs
    assert repr(location) == str(location) == text
    if location.kind == "Edge":
        assert location.get_edge() == EDGE
        assert location.get_edge() is not location.get_edge()
    else:
        assert location.get_edge() is None


def test_keyword_arguments():
    location = PacketLocation.output_port(port_name="p", epoch_id=ID.lower())
    assert (location.epoch_id, location.port_name) == (ID, "p")
    assert PacketLocation.edge(edge=EDGE).get_edge() == EDGE


def test_texts_are_escaped_only_in_the_text_form():
    location = PacketLocation.input_port('n"\n', "p\\")
    assert location.node_name == 'n"\n'
    assert location.port_name == "p\\"
    assert repr(location) == r'PacketLocation.input_port("n\"\n", "p\\")'
    assert repr(PacketLocation.output_port(ID, "\u200b")) == (
        f"PacketLocation.output_port('{ID}', \"\\u{{200b}}\")")


def test_edge_location_copies_the_edge():
    location = PacketLocation.edge(EDGE)
    assert location.get_edge() == EDGE
    assert repr(PacketLocation.edge(Edge(PortRef("a b", PortType.Output, "'"),
                                         PortRef("c", PortType.Input, "d")))) == (
        "PacketLocation.edge(a b.out.' -> c.in.d)")


def test_identity_semantics():
    a, b = PacketLocation.outside_net(), PacketLocation.outside_net()
    assert a != b and not (a == b) and a == a
    assert len({a, b}) == 2  # hashable, by identity


@pytest.mark.parametrize("call, exc, message", [
    (lambda: PacketLocation.input_port(1, "in"), TypeError,
     "argument 'node_name': 'int' object cannot be converted to 'str'"),
    (lambda: PacketLocation.input_port("b", None), TypeError,
     "argument 'port_name': 'NoneType' object cannot be converted to 'str'"),
    # port_name is read before the id is parsed
    (lambda: PacketLocation.output_port(5, 7), TypeError,
     "argument 'port_name': 'int' object cannot be converted to 'str'"),
    (lambda: PacketLocation.output_port("bad", "out"), ValueError, "Invalid ULID: invalid length"),
    (lambda: PacketLocation.node(ID[:-1] + "U"), ValueError, "Invalid ULID: invalid character"),
    (lambda: PacketLocation.edge("a.out.x -> b.in.y"), TypeError,
     "argument 'edge': 'str' object cannot be converted to 'Edge'"),
    (lambda: PacketLocation.edge(PortRef("a", PortType.Output, "x")), TypeError,
     "argument 'edge': 'PortRef' object cannot be converted to 'Edge'"),
    (lambda: PacketLocation.node(), TypeError,
     "PacketLocation.node() missing 1 required positional argument: 'epoch_id'"),
    (lambda: PacketLocation.input_port(), TypeError,
     "PacketLocation.input_port() missing 2 required positional arguments: 'node_name' and "
     "'port_name'"),
    (lambda: PacketLocation.input_port("a", "b", "c"), TypeError,
     "PacketLocation.input_port() takes 2 positional arguments but 3 were given"),
    (lambda: PacketLocation.node(ID, epoch=ID), TypeError,
     "PacketLocation.node() got an unexpected keyword argument 'epoch'"),
])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message
    assert type(info.value) is exc


def test_outside_net_takes_no_arguments():
    with pytest.raises(TypeError, match="takes no arguments"):
        PacketLocation.outside_net(1)


def test_unicode_encode_error_is_not_prefixed():
    with pytest.raises(UnicodeEncodeError):
        PacketLocation.input_port("\udc80", "in")


def test_str_failure_of_epoch_id_passes_unchanged():
    class Bad:
        def __str__(self):
            raise TypeError("no text")

    with pytest.raises(TypeError) as info:
        PacketLocation.node(Bad())
    assert str(info.value) == "no text"


def test_class_facts():
    assert PacketLocation.__doc__ == "Where a packet is located in the network."
    assert PacketLocation.__module__ == "builtins"
    assert PacketLocation.__text_signature__ is None
    with pytest.raises(TypeError, match="^No constructor defined for PacketLocation$"):
        PacketLocation()
    with pytest.raises(TypeError):
        type("Sub", (PacketLocation,), {})
    location = PacketLocation.outside_net()
    with pytest.raises(AttributeError):
        location.kind = "Node"
    with pytest.raises(AttributeError):
        location.extra = 1
    assert PacketLocation.node.__text_signature__ == "(epoch_id)"
    assert PacketLocation.output_port.__text_signature__ == "(epoch_id, port_name)"
    assert PacketLocation.outside_net.__text_signature__ == "()"
    assert PacketLocation.edge.__doc__ == "Create an Edge location."
    assert PacketLocation.get_edge.__text_signature__ == "($self)"
    assert PacketLocation.get_edge.__doc__ == "Get the edge (for Edge locations)."
    assert PacketLocation.kind.__doc__ == "Get the location kind."
