"""NetActionResponseData and its seven variant classes."""

import pytest

from vantle_sim import NetActionResponseData as R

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
    (lambda: R.StepResult(1), "argument 'made_progress': 'int' object cannot be converted to 'PyBool'"),
    (lambda: R.StepResult(0), "argument 'made_progress': 'int' object cannot be converted to 'PyBool'"),
    (lambda: R.StepResult(None),
     "argument 'made_progress': 'NoneType' object cannot be converted to 'PyBool'"),
    (lambda: R.Packet(5), "argument 'packet_id': 'int' object cannot be converted to 'PyString'"),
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
