"""PacketCount, MaxSalvos, PortSlotSpec, DependencyRequestTrigger and their companions."""

import operator

import pytest

from vantle_sim import (
    DependencyRequestTrigger,
    MaxSalvos,
    MaxSalvosFinite,
    PacketCount,
    PacketCountN,
    PortSlotSpec,
    PortSlotSpecFinite,
    PortState,
    PortType,
)

from conftest import BadIndex, Index

Trigger = DependencyRequestTrigger


class Int(int):
    pass


# (class, [(attribute, ordinal, text)], [(static constructor, attribute it equals)], doc)
ENUMERATIONS = [
    (PacketCount, [("All", 0, "PacketCount.All")], [("all", "All")],
     "Specifies how many packets to take from a port in a salvo."),
    (MaxSalvos, [("Infinite", 0, "MaxSalvos.Infinite")], [("infinite", "Infinite")],
     "Specifies the maximum number of times a salvo condition can trigger."),
    (PortSlotSpec, [("Infinite", 0, "PortSlotSpec.Infinite"), ("Finite", 1, "PortSlotSpec.Finite")],
     [("infinite", "Infinite")], "Port capacity specification."),
    (Trigger,
     [("OnStartup", 0, "DependencyRequestTrigger.OnStartup"),
      ("OnNoSalvoTriggered", 1, "DependencyRequestTrigger.OnNoSalvoTriggered")],
     [("on_startup", "OnStartup"), ("on_no_salvo_triggered", "OnNoSalvoTriggered")],
     "When a node should automatically emit packet requests through its dependency edges."),
]

# (class, static constructor, attribute, text template, doc)
COMPANIONS = [
    (PacketCountN, PacketCount.count, "count", "PacketCount.count({})",
     "PacketCount with a specific count limit."),
    (MaxSalvosFinite, MaxSalvos.finite, "max", "MaxSalvos.finite({})",
     "Finite max salvos with a specific limit."),
    (PortSlotSpecFinite, PortSlotSpec.finite, "capacity", "PortSlotSpec.finite({})",
     "Finite port capacity with a specific limit."),
]


@pytest.mark.parametrize("cls, variants, constructors, doc", ENUMERATIONS)
def test_enumeration_values(cls, variants, constructors, doc):
    assert cls.__doc__ == doc
    assert cls.__text_signature__ is None
    assert cls.__module__ == "builtins"
    for name, ordinal, text in variants:
        value = getattr(cls, name)
        assert type(value) is cls
        assert getattr(cls, name) is value  # made once, with the class
        assert int(value) == ordinal
        assert repr(value) == str(value) == text
        assert bool(value)  # no truth-value conversion, even for ordinal 0
        with pytest.raises(TypeError):
            operator.index(value)
    for method, name in constructors:
        made = getattr(cls, method)()
        assert type(made) is cls
        assert made == getattr(cls, name) and made is not getattr(cls, name)
        assert getattr(cls, method)() is not made


@pytest.mark.parametrize("cls", [c for c, *_ in ENUMERATIONS] + [c for c, *_ in COMPANIONS])
def test_no_constructor_and_no_subclass(cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("left, right, equal", [
    (PacketCount.All, PacketCount.all(), True),
    (PacketCount.All, 0, True),
    (PacketCount.All, 1, False),
    (PortSlotSpec.Finite, 1, True),
    (PortSlotSpec.Finite, True, True),
    (PortSlotSpec.Infinite, False, True),
    (PortSlotSpec.Infinite, Int(0), True),
    (PortSlotSpec.Infinite, Index(0), True),
    (PortSlotSpec.Finite, Index(0), False),
    (PortSlotSpec.Infinite, PortSlotSpec.Finite, False),
    (Trigger.OnNoSalvoTriggered, Trigger.on_no_salvo_triggered(), True),
    (Trigger.OnStartup, Trigger.OnNoSalvoTriggered, False),
    # Unreadable as a signed 64-bit integer: NotImplemented, so identity decides.
    (PortSlotSpec.Infinite, 0.0, False),
    (PortSlotSpec.Infinite, "0", False),
    (PortSlotSpec.Finite, 2**70, False),
    (PortSlotSpec.Infinite, -(2**70), False),
    (PortSlotSpec.Infinite, BadIndex(), False),
    (PortSlotSpec.Infinite, None, False),
    # Values of different enumerations never compare equal, whatever their ordinals.
    (PortSlotSpec.Infinite, PacketCount.All, False),
    (Trigger.OnStartup, MaxSalvos.Infinite, False),
    (PortSlotSpec.Finite, PortType.Output, False),
    (PortSlotSpec.Finite, PortState.Full, False),
    (PortSlotSpec.Finite, PortSlotSpec.finite(1), False),
])
def test_equality_rule(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal  # the reflected comparison
    assert (right != left) is not equal


@pytest.mark.parametrize("value", [PacketCount.All, MaxSalvos.Infinite, PortSlotSpec.Finite,
                                   Trigger.OnStartup])
def test_enumerations_are_unordered_and_unhashable(value):
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(value, value)
        with pytest.raises(TypeError):
            op(value, 0)
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError):
        {value}
    assert type(value).__hash__ is None


@pytest.mark.parametrize("cls, make, attribute, template, doc", COMPANIONS)
def test_companion_values(cls, make, attribute, template, doc):
    assert cls.__doc__ == doc
    assert cls.__text_signature__ is None
    assert getattr(cls, attribute).__doc__ is None
    for n in (0, 4, 2**64 - 1):
        value = make(n)
        assert type(value) is cls
        assert getattr(value, attribute) == n and type(getattr(value, attribute)) is int
        assert repr(value) == str(value) == template.format(n)
    a, b = make(3), make(3)
    assert a != b and not (a == b) and a == a  # identity
    assert {a: 1}[a] == 1 and hash(a) != hash(b)
    with pytest.raises(AttributeError):
        setattr(a, attribute, 4)
    with pytest.raises(AttributeError):
        a.other = 1  # no per-object dict


# (static method, text signature, doc)
STATIC_METHODS = [
    (PacketCount.all, "()", "Take all packets from the port."),
    (PacketCount.count, "(n)", "Take at most n packets (takes fewer if port has fewer)."),
    (MaxSalvos.infinite, "()", "No limit on triggers."),
    (MaxSalvos.finite, "(n)", "Finite limit on triggers."),
    (PortSlotSpec.infinite, "()", None),
    (PortSlotSpec.finite, "(n)", None),
    (Trigger.on_startup, "()", None),
    (Trigger.on_no_salvo_triggered, "()", None),
]


@pytest.mark.parametrize("method, signature, doc", STATIC_METHODS)
def test_static_method_signatures_and_docs(method, signature, doc):
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc
    if signature == "()":
        with pytest.raises(TypeError):
            method(1)


@pytest.mark.parametrize("make, cls", [
    (PacketCount.count, "PacketCount"), (MaxSalvos.finite, "MaxSalvos"),
    (PortSlotSpec.finite, "PortSlotSpec"),
])
def test_count_rule(make, cls):
    name = make.__name__
    assert repr(make(True)) == f"{cls}.{name}(1)"
    assert repr(make(Int(5))) == f"{cls}.{name}(5)"
    assert repr(make(Index(7))) == f"{cls}.{name}(7)"
    assert repr(make(n=2)) == f"{cls}.{name}(2)"
    with pytest.raises(TypeError, match="^argument 'n': 'float' object cannot be interpreted as an "
                                        "integer$") as info:
        make(1.5)
    assert isinstance(info.value.__cause__, TypeError)
    with pytest.raises(TypeError, match="^argument 'n': "):
        make("3")
    for bad in (-1, 2**64, Index(-1)):
        with pytest.raises(OverflowError) as info:
            make(bad)
        assert not str(info.value).startswith("argument")
    with pytest.raises(ValueError, match="^no$"):
        make(BadIndex())  # errors other than TypeError pass unchanged
    with pytest.raises(TypeError, match=rf"^{cls}\.{name}\(\) missing 1 required positional "
                                        r"argument: 'n'$"):
        make()
    with pytest.raises(TypeError, match=rf"^{cls}\.{name}\(\) takes 1 positional arguments but 2 "
                                        r"were given$"):
        make(1, 2)
    with pytest.raises(TypeError, match=rf"^{cls}\.{name}\(\) got an unexpected keyword argument "
                                        r"'m'$"):
        make(m=1)
