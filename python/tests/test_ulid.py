"""Identifier texts read from Python (parse_ulid, ulid_from_python) and ULID objects handed out
(ulid_to_python)."""

import sys
import types

import pytest
import ulid

from vantle_sim import PacketLocation

from netsim_networks import new_packet, pipeline

ID = "01ARZ3NDEKTSV4RRFFQ69G5FAV"


def read(obj):
    """The id text that an identifier argument `obj` names, read by ulid_from_python."""
    return PacketLocation.node(obj).epoch_id


@pytest.mark.parametrize("text, expected", [
    (ID, ID),
    (ID.lower(), ID),
    ("0" * 26, "0" * 26),
    ("7" + "Z" * 25, "7" + "Z" * 25),  # the largest 128-bit value
    ("7zZz" + "z" * 22, "7" + "Z" * 25),
])
def test_valid_texts(text, expected):
    assert read(text) == expected


@pytest.mark.parametrize("text, reason", [
    ("", "invalid length"),
    (ID[:-1], "invalid length"),
    (ID + "0", "invalid length"),
    ("I" * 27, "invalid length"),           # the length is tested first
    (ID[:-1] + "\u00e9", "invalid length"),  # 26 characters, 27 bytes
    (ID[:-1] + "I", "invalid character"),
    (ID[:-1] + "l", "invalid character"),
    ("O" + ID[1:], "invalid character"),
    (ID[:-1] + "u", "invalid character"),
    (ID[:-1] + "-", "invalid character"),
    (ID[:-1] + "\x00", "invalid character"),
    ("8" + "0" * 25, "value too large"),     # more than 128 bits
    ("z" + "0" * 25, "value too large"),
    ("Z" + "U" * 25, "invalid character"),   # characters before size
])
def test_invalid_texts(text, reason):
    with pytest.raises(ValueError) as info:
        read(text)
    assert str(info.value) == f"Invalid ULID: {reason}"


class Text(str):
    def __str__(self):
        return "not read"


class Named:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


def test_objects_are_read_through_str():
    assert read(ulid.ULID.from_str(ID)) == ID
    assert read(Named(ID.lower())) == ID
    assert read(Text(ID)) == ID  # a str subclass is read as it is, not through __str__
    with pytest.raises(ValueError, match="^Invalid ULID: invalid length$"):
        read(12)
    with pytest.raises(ValueError, match="^Invalid ULID: invalid length$"):
        read(None)


@pytest.mark.parametrize("exc", [KeyError("k"), TypeError("t"), RecursionError("r")])
def test_exception_of_str_passes_unchanged(exc):
    class Failing:
        def __str__(self):
            raise exc

    with pytest.raises(type(exc)) as info:
        read(Failing())
    assert info.value is exc


def test_str_returning_a_non_str_is_the_interpreters_type_error():
    with pytest.raises(TypeError, match="__str__ returned non-string"):
        read(Named(5))


def test_lone_surrogate_is_replaced_and_refused():
    # 25 characters and one surrogate: the surrogate becomes U+FFFD, 3 bytes long.
    with pytest.raises(ValueError, match="^Invalid ULID: invalid length$"):
        read(ID[:-1] + "\udc80")
    with pytest.raises(ValueError, match="^Invalid ULID: invalid length$"):
        read(Named(ID[:-1] + "\ud800"))


# --- ulid_to_python, through Packet.get_id ----------------------------------------------------------

@pytest.fixture
def packet():
    sim = pipeline()
    return sim.get_packet(new_packet(sim))


def fake_ulid_module(made, tag):
    class FakeUlid:
        @staticmethod
        def from_str(text):
            made.append(text)
            return (tag, text)

    return types.SimpleNamespace(ULID=FakeUlid)


def test_ulid_objects(packet):
    first, second = packet.get_id(), packet.get_id()
    assert type(first) is ulid.ULID and first == ulid.ULID.from_str(packet.id)
    assert first is not second


def test_ulid_is_imported_and_looked_up_on_every_call(packet, monkeypatch):
    made = []
    monkeypatch.setitem(sys.modules, "ulid", fake_ulid_module(made, "one"))
    assert packet.get_id() == ("one", packet.id)
    monkeypatch.setitem(sys.modules, "ulid", fake_ulid_module(made, "two"))
    assert packet.get_id() == ("two", packet.id)
    sys.modules["ulid"].ULID.from_str = staticmethod(lambda text: "three")
    assert packet.get_id() == "three"
    assert made == [packet.id, packet.id]


@pytest.mark.parametrize("module, exc", [
    (None, ImportError),
    (types.SimpleNamespace(), AttributeError),
    (types.SimpleNamespace(ULID=object()), AttributeError),
])
def test_failures_of_the_package_pass_unchanged(packet, monkeypatch, module, exc):
    monkeypatch.setitem(sys.modules, "ulid", module)
    with pytest.raises(exc):
        packet.get_id()


def test_an_exception_of_from_str_passes_unchanged(packet, monkeypatch):
    failure = LookupError("refused")

    def from_str(text):
        raise failure

    monkeypatch.setitem(sys.modules, "ulid",
                        types.SimpleNamespace(ULID=types.SimpleNamespace(from_str=from_str)))
    with pytest.raises(LookupError) as info:
        packet.get_id()
    assert info.value is failure


@pytest.mark.parametrize("text, error", [
    # With a surrogate, each character is encoded by hand: 2 + 3 + 21 and 4 + 3 + 19 bytes make
    # the 26 of an id, which is then refused for its characters, and one byte less for its length.
    ("\u00e9\udc80" + "0" * 21, "invalid character"),
    ("\U0001f600\udc80" + "0" * 19, "invalid character"),
    ("\u00e9\udc80" + "0" * 20, "invalid length"),
])
def test_text_with_a_surrogate_is_measured_in_utf8_bytes(text, error):
    with pytest.raises(ValueError, match=f"^Invalid ULID: {error}$"):
        read(text)


def test_the_text_that_str_made_is_released_once_the_call_has_let_go():
    # Its finalizer runs when the call ends, with the simulator free again (a finalizer may do
    # anything, end the thread included, and no module frame is left that it could pass).
    sim = pipeline()
    steps = []

    class Finalized(str):
        def __del__(self):
            steps.append(sim.run_step())  # refused while the call holds the simulator

    class Id:
        def __str__(self):
            return Finalized(ID)

    assert sim.get_packet(Id()) is None
    assert steps == [(False, [])]
