"""SalvoCondition: the three forms of `ports`, conversion order, reads and the text form."""

import pytest

from vantle_sim import (
    MaxSalvos,
    MaxSalvosFinite,
    PacketCount,
    PacketCountN,
    PortState,
    SalvoCondition,
    SalvoConditionTerm,
)

T = SalvoConditionTerm
All = PacketCount.All
PORTS_MESSAGE = "ports must be a str, list of str, or dict mapping str to PacketCount"


class Text(str):
    pass


class Names:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *names):
        self.names = names

    def __len__(self):
        return len(self.names)

    def __getitem__(self, i):
        return self.names[i]


class Counts(dict):
    pass


def counts(condition):
    """The ports map as {name: None for All, n for a count}."""
    out = {}
    for name, count in condition.ports.items():
        if type(count) is PacketCountN:
            out[name] = count.count
        else:
            assert type(count) is PacketCount and count == All
            out[name] = None
    return out


@pytest.mark.parametrize("ports, expected", [
    ("in", {"in": None}),
    (Text("in"), {"in": None}),
    ("", {"": None}),
    (["a", "b", "a"], {"a": None, "b": None}),
    (("a",), {"a": None}),
    ([Text("a")], {"a": None}),
    (Names("x", "y"), {"x": None, "y": None}),
    ([], {}),
    ({}, {}),
    ({"a": All, "b": PacketCount.all(), "c": PacketCount.count(0), "d": PacketCount.count(2**64 - 1)},
     {"a": None, "b": None, "c": 0, "d": 2**64 - 1}),
    (Counts(a=PacketCount.count(3)), {"a": 3}),
])
def test_ports_forms(ports, expected):
    condition = SalvoCondition(MaxSalvos.finite(1), ports, T.true_())
    assert counts(condition) == expected
    for name in condition.ports:
        assert type(name) is str


@pytest.mark.parametrize("ports, message", [
    (["a", 1], PORTS_MESSAGE),  # an item error is not raised: the form is refused as a whole
    ({"a", "b"}, PORTS_MESSAGE),
    (None, PORTS_MESSAGE),
    (3, PORTS_MESSAGE),
    (b"ab", PORTS_MESSAGE),
    ("\udc80", PORTS_MESSAGE),
    (["a", "\udc80"], PORTS_MESSAGE),
    ({1: All}, "'int' object cannot be converted to 'str'"),
    ({"a": 3}, "Expected PacketCount or PacketCountN"),
    ({"a": All, "b": PortState.Empty}, "Expected PacketCount or PacketCountN"),
    ({"a": PacketCount}, "Expected PacketCount or PacketCountN"),
])
def test_ports_errors(ports, message):
    with pytest.raises(TypeError) as info:
        SalvoCondition(MaxSalvos.Infinite, ports, T.true_())
    assert str(info.value) == message


class Failing:
    """A sequence whose reading raises `error`."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise self.error


@pytest.mark.parametrize("error, raised", [
    (LookupError("x"), TypeError),  # an ordinary failure: the form is refused as a whole
    (KeyboardInterrupt(), KeyboardInterrupt),  # an interrupt is never swallowed
    (MemoryError(), MemoryError),
])
def test_ports_sequence_that_fails_while_read(error, raised):
    with pytest.raises(raised):
        SalvoCondition(MaxSalvos.Infinite, Failing(error), T.true_())


def test_ports_dict_key_that_cannot_be_encoded():
    with pytest.raises(UnicodeEncodeError):
        SalvoCondition(MaxSalvos.Infinite, {"\udc80": All}, T.true_())


@pytest.mark.parametrize("args, message", [
    # term, then max_salvos, then ports: the earliest wrong one is reported.
    ((1, 2, 3), "argument 'term': 'int' object cannot be converted to 'SalvoConditionTerm'"),
    ((1, 2, T.true_()), "Expected MaxSalvos or MaxSalvosFinite"),
    ((MaxSalvos.Infinite, 2, T.true_()), PORTS_MESSAGE),
    ((PacketCount.All, "a", T.true_()), "Expected MaxSalvos or MaxSalvosFinite"),
    ((MaxSalvos.Infinite, "a", PortState.Empty),
     "argument 'term': 'PortState' object cannot be converted to 'SalvoConditionTerm'"),
])
def test_conversion_order(args, message):
    with pytest.raises(TypeError) as info:
        SalvoCondition(*args)
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError, match=r"missing 3 required positional arguments: 'max_salvos', "
                                        r"'ports', and 'term'$"):
        SalvoCondition()
    with pytest.raises(TypeError, match=r"got multiple values for argument 'ports'$"):
        SalvoCondition(MaxSalvos.Infinite, "a", ports="b", term=T.true_())
    made = SalvoCondition(term=T.true_(), ports="p", max_salvos=MaxSalvos.Infinite)
    assert counts(made) == {"p": None}


def test_reads_are_fresh_copies():
    term = T.port("in", PortState.NonEmpty)
    condition = SalvoCondition(MaxSalvos.finite(5), {"in": PacketCount.count(2)}, term)
    first, second = condition.max_salvos, condition.max_salvos
    assert type(first) is MaxSalvosFinite and first.max == 5
    assert first is not second and first != second  # companions compare by identity
    ports = condition.ports
    assert ports is not condition.ports
    ports["other"] = All
    ports["in"] = All
    assert counts(condition) == {"in": 2}
    assert condition.term is not condition.term and condition.term is not term
    assert repr(condition.term) == repr(term)
    infinite = SalvoCondition(MaxSalvos.Infinite, [], T.true_()).max_salvos
    assert type(infinite) is MaxSalvos and infinite == MaxSalvos.Infinite
    assert infinite is not MaxSalvos.Infinite


@pytest.mark.parametrize("args, text", [
    ((MaxSalvos.finite(1), "in", T.true_()),
     'SalvoCondition(max_salvos=MaxSalvos.finite(1), ports={"in": PacketCount.All}, '
     'term=SalvoConditionTerm.true_())'),
    ((MaxSalvos.Infinite, [], T.false_()),
     "SalvoCondition(max_salvos=MaxSalvos.Infinite, ports={}, term=SalvoConditionTerm.false_())"),
    ((MaxSalvos.finite(0), {'a"\\\n': PacketCount.count(7)}, T.not_(T.true_())),
     'SalvoCondition(max_salvos=MaxSalvos.finite(0), ports={"a\\"\\\\\\n": PacketCount.count(7)}, '
     'term=SalvoConditionTerm.not_(SalvoConditionTerm.true_()))'),
])
def test_text_form(args, text):
    condition = SalvoCondition(*args)
    assert repr(condition) == str(condition) == text


def test_text_form_lists_every_port_once():
    condition = SalvoCondition(MaxSalvos.Infinite, ["b", "a", "b"], T.true_())
    text = repr(condition)
    entries = text[text.index("{") + 1:text.index("}")].split(", ")
    assert sorted(entries) == ['"a": PacketCount.All', '"b": PacketCount.All']


def test_class():
    assert SalvoCondition.__text_signature__ == "(max_salvos, ports, term)"
    assert SalvoCondition.__doc__ == (
        "A condition that defines when packets can trigger an epoch or be sent.")
    assert SalvoCondition.max_salvos.__doc__ == "Get the max_salvos value."
    assert SalvoCondition.ports.__doc__ == (
        "Get the ports as a dict mapping port names to their packet counts.")
    assert SalvoCondition.term.__doc__ is None
    condition = SalvoCondition(MaxSalvos.Infinite, "a", T.true_())
    assert condition != SalvoCondition(MaxSalvos.Infinite, "a", T.true_())
    assert len({condition, condition}) == 1
    with pytest.raises(AttributeError):
        condition.term = T.false_()
    with pytest.raises(TypeError):
        type("Sub", (SalvoCondition,), {})
