"""Salvo (built by callers), and Packet, Epoch and OrphanedPacketInfo (copies of the engine's)."""

import pytest

from vantle_sim import Salvo

ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV"


# --- Salvo ---------------------------------------------------------------------------------------

class Pairs:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class PairTuple(tuple):
    pass


@pytest.mark.parametrize("packets", [
    [("in", ID), ("in2", "not an id")],
    (("in", ID), ("in2", "not an id")),
    Pairs([("in", ID), PairTuple(("in2", "not an id"))]),
])
def test_salvo_accepts_any_sequence_of_pairs(packets):
    salvo = Salvo("go", packets)
    assert salvo.salvo_condition == "go"
    assert salvo.packets == [("in", ID), ("in2", "not an id")]
    assert all(type(p) is tuple for p in salvo.packets)
    assert salvo.packets is not salvo.packets
    assert repr(salvo) == str(salvo) == (
        f'Salvo(salvo_condition="go", packets=[("in", "{ID}"), ("in2", "not an id")])')


def test_salvo_text_form():
    assert repr(Salvo("c", [])) == 'Salvo(salvo_condition="c", packets=[])'
    assert Salvo(packets=[], salvo_condition="c").packets == []
    assert repr(Salvo('a"\n', [("p\\", "x'y")])) == (
        r'Salvo(salvo_condition="a\"\n", packets=[("p\\", "x'"'"'y")])')


def test_salvo_keeps_its_own_copy():
    packets = [("in", ID)]
    salvo = Salvo("c", packets)
    packets.append(("in", "other"))
    salvo.packets.append(("x", "y"))
    assert salvo.packets == [("in", ID)]


@pytest.mark.parametrize("args, message", [
    ((1, []), "argument 'salvo_condition': 'int' object cannot be converted to 'PyString'"),
    (("c", "in"), "argument 'packets': a str cannot be taken as a sequence of items; pass a list "
                  "or a tuple"),
    (("c", 5), "argument 'packets': 'int' object cannot be converted to 'Sequence'"),
    (("c", [["in", ID]]), "argument 'packets': 'list' object cannot be converted to 'PyTuple'"),
    (("c", [("in",)]), "argument 'packets': expected tuple of length 2, but got tuple of length 1"),
    (("c", [("in", ID, 1)]),
     "argument 'packets': expected tuple of length 2, but got tuple of length 3"),
    (("c", [("in", 5)]), "argument 'packets': 'int' object cannot be converted to 'PyString'"),
    (("c", [(None, ID)]), "argument 'packets': 'NoneType' object cannot be converted to 'PyString'"),
    (("c",), "Salvo.__new__() missing 1 required positional argument: 'packets'"),
    (("c", [], 1), "Salvo.__new__() takes 2 positional arguments but 3 were given"),
])
def test_salvo_argument_errors(args, message):
    with pytest.raises(TypeError) as info:
        Salvo(*args)
    assert str(info.value) == message


def test_salvo_errors_while_iterating():
    class Failing(Pairs):
        def __getitem__(self, i):
            raise TypeError("broken")

    class FailingValue(Pairs):
        def __getitem__(self, i):
            raise KeyError("broken")

    with pytest.raises(TypeError, match="^argument 'packets': broken$"):
        Salvo("c", Failing([1]))
    with pytest.raises(KeyError):
        Salvo("c", FailingValue([1]))
    with pytest.raises(UnicodeEncodeError):
        Salvo("c", [("\udc80", ID)])


def test_salvo_class_facts():
    assert Salvo.__doc__ == "A collection of packets entering or exiting a node."
    assert Salvo.__text_signature__ == "(salvo_condition, packets)"
    assert Salvo.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (Salvo,), {})
    s = Salvo("c", [])
    assert s != Salvo("c", []) and s == s
    with pytest.raises(AttributeError):
        s.salvo_condition = "d"
