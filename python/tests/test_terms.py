"""PortState, PortStateNumeric and SalvoConditionTerm: states, term trees, text forms, depth."""

import gc

import pytest

from vantle_sim import (
    Node,
    MaxSalvos,
    PortSlotSpec,
    PortState,
    PortStateNumeric,
    SalvoCondition,
    SalvoConditionTerm,
)

T = SalvoConditionTerm
MAX_DEPTH = 1000
TOO_DEEP = "^salvo condition term exceeds the maximum nesting depth of 1000$"

PLAIN = [("Empty", "empty", 0), ("Full", "full", 1), ("NonEmpty", "non_empty", 2),
         ("NonFull", "non_full", 3)]
NUMERIC = [("equals", "Equals"), ("less_than", "LessThan"), ("greater_than", "GreaterThan"),
           ("equals_or_less_than", "EqualsOrLessThan"),
           ("equals_or_greater_than", "EqualsOrGreaterThan")]


def not_chain(depth):
    """A Not chain over True, `depth` deep (True alone has depth 1)."""
    term = T.true_()
    for _ in range(depth - 1):
        term = T.not_(term)
    return term


# --- PortState and PortStateNumeric --------------------------------------------------------------

@pytest.mark.parametrize("attribute, method, ordinal", PLAIN)
def test_plain_states(attribute, method, ordinal):
    value = getattr(PortState, attribute)
    assert getattr(PortState, attribute) is value
    assert int(value) == ordinal and value == ordinal and ordinal == value
    assert repr(value) == str(value) == f"PortState.{attribute}"
    made = getattr(PortState, method)()
    assert type(made) is PortState and made == value and made is not value
    assert getattr(PortState, method).__text_signature__ == "()"
    assert getattr(PortState, method).__doc__ is None


@pytest.mark.parametrize("kind, debug", NUMERIC)
def test_numeric_states(kind, debug):
    make = getattr(PortState, kind)
    assert make.__text_signature__ == "(n)" and make.__doc__ is None
    state = make(3)
    assert type(state) is PortStateNumeric
    assert (state.kind, state.value) == (kind, 3)
    assert repr(state) == str(state) == f"PortState.{kind}(3)"
    assert make(3) != state and state == state  # identity
    # Round trip through a port term: same kind and value, engine debug form in the text.
    term = T.port("p", state)
    back = term.get_port_state()
    assert type(back) is PortStateNumeric and back is not state
    assert (back.kind, back.value) == (kind, 3)
    assert repr(term) == f'SalvoConditionTerm.port("p", {debug}(3))'
    assert make(2**64 - 1).value == 2**64 - 1
    with pytest.raises(OverflowError):
        make(-1)
    with pytest.raises(TypeError, match="^argument 'n': "):
        make(1.0)


def test_port_state_classes():
    assert PortState.__doc__ == "Port state predicate for salvo conditions."
    assert PortStateNumeric.__doc__ == "Numeric port state predicate."
    for cls in (PortState, PortStateNumeric, SalvoConditionTerm):
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert PortState.__hash__ is None
    with pytest.raises(TypeError):
        hash(PortState.Empty)
    with pytest.raises(TypeError):
        PortState.Empty < PortState.Full
    assert PortState.Full != PortSlotSpec.Finite  # equal ordinals, different enumerations
    assert PortState.NonFull != PortState.equals(3)
    state = PortState.less_than(1)
    for attribute in ("kind", "value"):
        with pytest.raises(AttributeError):
            setattr(state, attribute, 2)


# --- SalvoConditionTerm: construction and reading -----------------------------------------------

# (term, kind, port name, text)
TERMS = [
    (T.true_(), "True", None, "SalvoConditionTerm.true_()"),
    (T.false_(), "False", None, "SalvoConditionTerm.false_()"),
    (T.port("in", PortState.Full), "Port", "in", 'SalvoConditionTerm.port("in", Full)'),
    (T.and_([]), "And", None, "SalvoConditionTerm.and_([])"),
    (T.or_(()), "Or", None, "SalvoConditionTerm.or_([])"),
    (T.not_(T.not_(T.false_())), "Not", None,
     "SalvoConditionTerm.not_(SalvoConditionTerm.not_(SalvoConditionTerm.false_()))"),
    (T.not_(T.and_([T.port("ctl", PortState.less_than(2)), T.true_()])), "Not", None,
     'SalvoConditionTerm.not_(SalvoConditionTerm.and_([SalvoConditionTerm.port("ctl", '
     'LessThan(2)), SalvoConditionTerm.true_()]))'),
    (T.or_((T.true_(), T.port("b", PortState.NonEmpty))), "Or", None,
     'SalvoConditionTerm.or_([SalvoConditionTerm.true_(), SalvoConditionTerm.port("b", NonEmpty)'
     '])'),
    (T.port('q"\\\n\té', PortState.Empty), "Port", 'q"\\\n\té',
     'SalvoConditionTerm.port("q\\"\\\\\\n\\té", Empty)'),
]


@pytest.mark.parametrize("term, kind, port_name, text", TERMS)
def test_term_reading(term, kind, port_name, text):
    assert term.kind == kind
    assert repr(term) == str(term) == text
    assert term.get_port_name() == port_name
    assert (term.get_port_state() is None) == (kind != "Port")
    assert (term.get_terms() is None) == (kind not in ("And", "Or"))
    assert (term.get_inner() is None) == (kind != "Not")
    if kind == "Not":
        assert repr(term) == f"SalvoConditionTerm.not_({term.get_inner()!r})"
    if kind in ("And", "Or"):
        inner = ", ".join(repr(t) for t in term.get_terms())
        assert repr(term) == f"SalvoConditionTerm.{kind.lower()}_([{inner}])"


def test_reads_are_fresh_copies():
    a, b = T.true_(), T.port("x", PortState.Full)
    term = T.and_([a, b])
    first, second = term.get_terms(), term.get_terms()
    assert first is not second and first[0] is not second[0]
    assert first[0] is not a  # the term holds copies, not the objects given
    first.clear()
    assert len(term.get_terms()) == 2
    state = term.get_terms()[1].get_port_state()
    assert state == PortState.Full and state is not PortState.Full
    assert T.not_(a).get_inner() is not a


def test_terms_compare_and_hash_by_identity():
    a = T.true_()
    assert a != T.true_() and a == a
    assert len({a, T.true_(), a}) == 2
    with pytest.raises(AttributeError):
        a.kind = "False"


# (call, exception, message)
TERM_ERRORS = [
    (lambda: T.port("a", 3), TypeError, "Expected PortState or PortStateNumeric"),
    (lambda: T.port("a", PortSlotSpec.Infinite), TypeError,
     "Expected PortState or PortStateNumeric"),
    (lambda: T.port(3, 3), TypeError,
     "argument 'port_name': 'int' object cannot be converted to 'str'"),
    (lambda: T.and_(5), TypeError, "argument 'terms': 'int' object cannot be converted to "
                                   "'Sequence'"),
    (lambda: T.or_({T.true_()}), TypeError, "argument 'terms': 'set' object cannot be converted "
                                            "to 'Sequence'"),
    (lambda: T.and_([T.true_(), 5]), TypeError,
     "argument 'terms': 'int' object cannot be converted to 'SalvoConditionTerm'"),
    (lambda: T.not_(PortState.Empty), TypeError,
     "argument 'term': 'PortState' object cannot be converted to 'SalvoConditionTerm'"),
    (lambda: T.port(), TypeError, "SalvoConditionTerm.port() missing 2 required positional "
                                  "arguments: 'port_name' and 'state'"),
    (lambda: T.not_(T.true_(), T.true_()), TypeError,
     "SalvoConditionTerm.not_() takes 1 positional arguments but 2 were given"),
    (lambda: T.and_(term=[]), TypeError,
     "SalvoConditionTerm.and_() got an unexpected keyword argument 'term'"),
]


@pytest.mark.parametrize("call, exception, message", TERM_ERRORS)
def test_term_errors(call, exception, message):
    with pytest.raises(exception) as info:
        call()
    assert str(info.value) == message


def test_term_text_arguments():
    with pytest.raises(TypeError, match="^argument 'terms': ") as info:
        T.and_("ab")
    assert type(info.value.__cause__) is TypeError
    assert str(info.value) == f"argument 'terms': {info.value.__cause__}"
    with pytest.raises(UnicodeEncodeError):
        T.port("\udc80", PortState.Empty)
    with pytest.raises(TypeError):
        T.true_(1)  # the interpreter's own refusal of arguments
    assert T.port(state=PortState.Empty, port_name="k").get_port_name() == "k"


def test_term_class_members():
    assert T.__doc__ == "Boolean expression over port states."
    assert T.kind.__doc__ == (
        'Get the term kind: "True", "False", "Port", "And", "Or", or "Not".')
    expected = {
        "true_": ("()", "Create a term that is always true. Useful for source nodes with no input "
                        "ports."),
        "false_": ("()", "Create a term that is always false. Useful as a placeholder or with "
                         "Not."),
        "port": ("(port_name, state)", "Create a port state check term."),
        "and_": ("(terms)", "Create an AND term (all sub-terms must be true)."),
        "or_": ("(terms)", "Create an OR term (at least one sub-term must be true)."),
        "not_": ("(term)", "Create a NOT term (sub-term must be false)."),
        "get_port_name": ("($self)", "Get the port name (for Port terms only)."),
        "get_port_state": ("($self)", "Get the port state (for Port terms only)."),
        "get_terms": ("($self)", "Get the sub-terms (for And and Or terms only)."),
        "get_inner": ("($self)", "Get the inner term (for Not terms only)."),
    }
    for name, (signature, doc) in expected.items():
        member = getattr(T, name)
        assert (member.__text_signature__, member.__doc__) == (signature, doc), name


# --- depth bound ---------------------------------------------------------------------------------

@pytest.mark.parametrize("wrap", [
    lambda t: T.not_(t),
    lambda t: T.and_([t]),
    lambda t: T.or_([T.false_(), t]),
], ids=["not", "and", "or"])
def test_depth_limit(wrap):
    term = T.port("p", PortState.NonEmpty)
    for _ in range(MAX_DEPTH - 1):
        term = wrap(term)
    before = repr(term)
    with pytest.raises(RecursionError, match=TOO_DEEP):
        wrap(term)
    assert repr(term) == before  # the given term is unchanged by the refusal


def test_deepest_term_survives_every_use():
    term = not_chain(MAX_DEPTH)
    text = repr(term)
    assert text.count("not_(") == MAX_DEPTH - 1
    assert text.endswith("SalvoConditionTerm.true_()" + ")" * (MAX_DEPTH - 1))
    # Walking it down by copies.
    inner, steps = term, 0
    while inner.kind == "Not":
        inner, steps = inner.get_inner(), steps + 1
    assert steps == MAX_DEPTH - 1 and inner.kind == "True"
    # Copied into a condition and a node, and back.
    condition = SalvoCondition(MaxSalvos.Infinite, [], term)
    assert repr(condition.term) == text
    node = Node("n", out_salvo_conditions={"s": condition})
    assert repr(node.out_salvo_conditions["s"].term) == text
    # Freed, with all its copies.
    del term, condition, node, inner
    gc.collect()


def test_long_sequence_of_refusals_and_wide_terms():
    deep = not_chain(MAX_DEPTH)
    for _ in range(100):
        with pytest.raises(RecursionError):
            T.and_([T.true_(), deep])
    wide = T.or_([T.true_()] * 100_000)
    assert len(wide.get_terms()) == 100_000
    assert T.not_(wide).kind == "Not"
