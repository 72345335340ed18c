"""NetActionResponseData and its seven variant classes."""

import pytest

from vantle_sim import Epoch, EpochState, NetAction, NetActionResponseData as R, Salvo

from netsim_networks import new_packet, pipeline

VARIANTS = [
    ("Packet", "(packet_id)", ("packet_id",)),
    ("CreatedEpoch", "(epoch)", ("epoch",)),
    ("StartedEpoch", "(epoch)", ("epoch",)),
    ("FinishedEpoch", "(epoch)", ("epoch",)),
    ("CancelledEpoch", "(epoch, destroyed_packets)", ("epoch", "destroyed_packets")),
    ("StepResult", "(made_progress)", ("made_progress",)),
    ("Empty", "()", ()),
]


def test_base_class():
    assert R.__doc__ == "Response data from a successful action."
    assert R.__module__ == "builtins"
    assert R.__text_signature__ is None
    assert R.__bases__ == (object,)
    with pytest.raises(TypeError, match="^No constructor defined for NetActionResponseData$"):
        R()
    assert [n for n in vars(R) if n[0].isupper()] == [v[0] for v in VARIANTS]


def test_python_subclass_has_no_constructor():
    class Mine(R):
        pass

    with pytest.raises(TypeError, match="^No constructor defined for Mine$"):
        Mine()


@pytest.mark.parametrize("variant, signature, match_args", VARIANTS)
def test_variant_classes(variant, signature, match_args):
    import vantle_sim

    cls = getattr(R, variant)
    name = f"NetActionResponseData_{variant}"
    assert cls.__name__ == name
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (R,)
    assert cls.__text_signature__ == signature
    assert not cls.__doc__
    assert cls.__match_args__ == match_args
    assert cls.Packet is R.Packet  # the class attributes are inherited
    assert not hasattr(vantle_sim, name) and name not in vantle_sim.__all__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_packet_and_step_result():
    r = R.Packet("not an id")
    assert type(r) is R.Packet and isinstance(r, R)
    assert r.packet_id == "not an id"
    assert repr(r).startswith("<builtins.NetActionResponseData_Packet object at ")
    assert R.Packet(packet_id="x") != R.Packet(packet_id="x")
    assert R.StepResult(True).made_progress is True
    assert R.StepResult(made_progress=False).made_progress is False
    with pytest.raises(AttributeError):
        r.packet_id = "y"


def test_empty():
    e = R.Empty()
    assert type(e) is R.Empty and isinstance(e, R)
    with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
        R.Empty(1)


class NumpyLikeBool:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


NumpyLikeBool.__module__ = "numpy"
NumpyLikeBool.__name__ = "bool_"


def test_step_result_reads_numpy_booleans_through_bool():
    assert R.StepResult(NumpyLikeBool(True)).made_progress is True
    assert R.StepResult(NumpyLikeBool(False)).made_progress is False


@pytest.mark.parametrize("call, message", [
    (lambda: R.StepResult(1), "argument 'made_progress': 'int' object cannot be converted to 'bool'"),
    (lambda: R.StepResult(0), "argument 'made_progress': 'int' object cannot be converted to 'bool'"),
    (lambda: R.StepResult(None),
     "argument 'made_progress': 'NoneType' object cannot be converted to 'bool'"),
    (lambda: R.Packet(5), "argument 'packet_id': 'int' object cannot be converted to 'str'"),
    (lambda: R.CreatedEpoch("e"), "argument 'epoch': 'str' object cannot be converted to 'Epoch'"),
    (lambda: R.CancelledEpoch(None, []),
     "argument 'epoch': 'NoneType' object cannot be converted to 'Epoch'"),
    (lambda: R.Packet(), "NetActionResponseData_Packet.__new__() missing 1 required positional "
                         "argument: 'packet_id'"),
    (lambda: R.StepResult(True, x=1), "NetActionResponseData_StepResult.__new__() got an "
                                      "unexpected keyword argument 'x'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# --- responses of a simulator ---------------------------------------------------------------------

@pytest.fixture
def sim():
    return pipeline()


def created_epoch(sim):
    return sim.do_action(NetAction.create_epoch("a", Salvo("manual", [])))[0]


def test_responses_are_objects_of_the_variant_classes(sim):
    response, _ = sim.do_action(NetAction.create_packet())
    assert type(response) is R.Packet and isinstance(response, R)
    match response:
        case R.Packet(packet_id):
            assert packet_id == response.packet_id
    response, _ = sim.do_action(NetAction.run_step())
    match response:
        case R.StepResult(made_progress=False):
            pass
        case _:
            pytest.fail(f"unexpected {response}")


def test_cancelled_epoch_matches_with_two_positional_captures(sim):
    epoch = created_epoch(sim).epoch
    sim.do_action(NetAction.start_epoch(epoch.id))
    pid = new_packet(sim, epoch.id)
    response, _ = sim.do_action(NetAction.cancel_epoch(epoch.id))
    match response:
        case R.CancelledEpoch(cancelled, destroyed):
            assert cancelled.id == epoch.id and destroyed == [pid]
        case _:
            pytest.fail(f"unexpected {response}")
    assert response.destroyed_packets is not response.destroyed_packets


def test_a_response_keeps_the_epoch_it_was_made_with(sim):
    eid = created_epoch(sim).epoch.id
    started, _ = sim.do_action(NetAction.start_epoch(eid))
    sim.do_action(NetAction.finish_epoch(eid))
    first, second = started.epoch, started.epoch
    assert first is not second and isinstance(first, Epoch)
    assert (first.id, first.node_name, first.state) == (eid, "a", EpochState.Running)
    assert (second.id, second.state) == (eid, EpochState.Running)


def test_variants_built_from_fields(sim):
    epoch = created_epoch(sim).epoch
    for cls in (R.CreatedEpoch, R.StartedEpoch, R.FinishedEpoch):
        made = cls(epoch)
        assert type(made) is cls and made.epoch.id == epoch.id
        assert made.epoch is not epoch
    cancelled = R.CancelledEpoch(epoch=epoch, destroyed_packets=("x", "not an id"))
    assert cancelled.destroyed_packets == ["x", "not an id"]
    assert R.CancelledEpoch(epoch, []).destroyed_packets == []


@pytest.mark.parametrize("destroyed, message", [
    ("abc", "argument 'destroyed_packets': a str cannot be taken as a sequence of items; pass a "
            "list or a tuple"),
    (5, "argument 'destroyed_packets': 'int' object cannot be converted to 'Sequence'"),
    (["a", 1], "argument 'destroyed_packets': 'int' object cannot be converted to 'str'"),
])
def test_cancelled_epoch_argument_errors(sim, destroyed, message):
    epoch = created_epoch(sim).epoch
    with pytest.raises(TypeError) as info:
        R.CancelledEpoch(epoch, destroyed)
    assert str(info.value) == message


def test_objects_made_where_dropped_ones_were_read_their_own_fields(sim):
    """Responses and actions reuse the memory of dropped ones: each new object must read as what
    it was made from, never as the object whose memory it took (a kept id text, an old action)."""
    for round_ in range(300):  # more objects of each class than the module keeps for reuse
        response, events = sim.do_action(NetAction.create_packet())
        assert response.packet_id == events[0].packet_id
        assert response.packet_id is not response.packet_id  # every read a new str
        made = R.Packet(f"text {round_}")
        assert made.packet_id == f"text {round_}" and made.packet_id is not made.packet_id
        consume = NetAction.consume_packet(response.packet_id)
        del response, events, made
        assert repr(consume).startswith("NetAction.consume_packet(")
        response, events = sim.do_action(consume)
        assert type(response) is R.Empty and [e.kind for e in events] == ["PacketConsumed"]
        del consume, response
        step = R.StepResult(round_ % 2 == 0)
        assert step.made_progress is (round_ % 2 == 0)


def test_step_result_reads_the_boolean_scalar_of_numpy_2_by_its_name():
    numpy_2_bool = type("bool", (NumpyLikeBool,), {"__module__": "numpy"})
    assert R.StepResult(numpy_2_bool(True)).made_progress is True
    other = type("int_", (NumpyLikeBool,), {"__module__": "numpy"})
    with pytest.raises(TypeError, match="'int_' object cannot be converted to 'bool'"):
        R.StepResult(other(True))
