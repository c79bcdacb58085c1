import functools
import math
import types
from fractions import Fraction

import pytest
from hypothesis import given, strategies as st

import reference
import trelvane
from helpers import (
    FloatSub,
    IntSub,
    OperandsKept,
    corvash_returning,
    describe,
    line_of,
    math_with,
    outcome,
    recording_math,
)


def calc_distance(x, y, alpha, beta):
    # Deterministic, and every argument counts.
    return x * math.cos(alpha) - y * 0.5, y * math.sin(beta) + x / 3


@pytest.fixture
def point_map(monkeypatch):
    reference.set_global(monkeypatch, "corvash", types.SimpleNamespace(calc_distance=calc_distance))


angles = st.one_of(st.floats(-3.2, 3.2), st.integers(-4, 4))
coordinates = st.one_of(st.floats(-1e6, 1e6), st.integers(-(10**6), 10**6))


@given(angles, angles, coordinates, coordinates)
def test_equals_the_statements_for_random_angles_and_points(alpha, beta, x, y):
    with pytest.MonkeyPatch.context() as monkeypatch:
        reference.set_global(
            monkeypatch, "corvash", types.SimpleNamespace(calc_distance=calc_distance)
        )
        module, expected = reference.both_outcomes("get_k", alpha, beta, x, y)
    assert module == expected


@pytest.mark.parametrize(
    "alpha, beta, x, y",
    [
        (0.35, 0.6, 1.0, 2.0),
        (math.pi / 4, math.pi / 4, 3.0, -4.0),
        (1, 2, 3, 4),
        (-1.2, 0.3, 0.0, 0.0),
        (3.0, 3.1, 1e6, -1e6),
        (1e-8, 1e-8, 1.0, 1.0),
        (math.pi / 2, 0.5, 2.0, 1.0),
    ],
)
def test_equals_the_statements_for_chosen_angles(point_map, alpha, beta, x, y):
    module, expected = reference.both_outcomes("get_k", alpha, beta, x, y)
    assert module == expected


def test_worked_example(monkeypatch):
    reference.set_global(monkeypatch, "corvash", corvash_returning(lambda: (1.0, 0.0)))
    k = trelvane.get_k(math.pi / 4, math.pi / 4, 0, 0)
    assert type(k) is float
    assert abs(k + math.sqrt(3)) <= 4 * 2.0**-52 * math.sqrt(3)
    assert describe(k) == describe(reference.get_k(math.pi / 4, math.pi / 4, 0, 0))


def test_calc_distance_receives_the_point_then_the_angles(monkeypatch):
    calls = []
    monkeypatch.setattr(trelvane, "corvash", corvash_returning(lambda: (1.0, 0.0), calls))
    alpha, beta, x, y = float("0.4"), float("0.9"), object(), object()
    trelvane.get_k(alpha, beta, x, y)
    (((first, second, third, fourth), keywords),) = calls
    assert first is x and second is y and third is alpha and fourth is beta
    assert keywords == {}


class Mapper:
    """calc_distance as a method, a class method, a static method, or the
    instance itself called."""

    def calc_distance(self, x, y, alpha, beta):
        assert isinstance(self, Mapper)
        return calc_distance(x, y, alpha, beta)

    @classmethod
    def by_class(cls, x, y, alpha, beta):
        assert cls is Mapper
        return calc_distance(x, y, alpha, beta)

    @staticmethod
    def static(x, y, alpha, beta):
        return calc_distance(x, y, alpha, beta)

    __call__ = calc_distance


class MappedPoint:
    """A class as calc_distance: its instances unpack into the pair."""

    def __init__(self, x, y, alpha, beta):
        self.pair = calc_distance(x, y, alpha, beta)

    def __iter__(self):
        return iter(self.pair)


@pytest.mark.parametrize(
    "function",
    [
        calc_distance,
        Mapper().calc_distance,
        Mapper.by_class,
        Mapper().static,
        Mapper(),
        functools.partial(calc_distance),
        functools.partial(calc_distance, 3.0),
        MappedPoint,
    ],
)
def test_calc_distance_of_any_kind(monkeypatch, function):
    reference.set_global(monkeypatch, "corvash", types.SimpleNamespace(calc_distance=function))
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1.0, 2.0)
    assert module == expected


class Unconvertible:
    def __float__(self):
        raise KeyError("no float")


def raise_value_error():
    raise ValueError("outside the map")


@pytest.mark.parametrize(
    "alpha, beta, make, called",
    [
        (0, 0.5, lambda: (1.0, 0.0), False),
        (0.5, 0, lambda: (1.0, 0.0), False),
        (0.0, -0.0, lambda: (1.0, 0.0), False),
        ("0.5", 0.5, lambda: (1.0, 0.0), False),
        (0.5, None, lambda: (1.0, 0.0), False),
        (math.inf, 0.5, lambda: (1.0, 0.0), False),
        (Unconvertible(), 0.5, lambda: (1.0, 0.0), False),
        (0.5, 0.7, lambda: (0, 0), True),
        (0.5, 0.7, lambda: (0.0, -0.0), True),
        (0.5, 0.7, raise_value_error, True),
        (0.5, 0.7, lambda: ("a", "b"), True),
        (0.5, 0.7, lambda: (1.0, None), True),
        (0.5, 0.7, lambda: (1j, 2), True),
        (0.5, 0.7, lambda: (math.inf, math.inf), True),
    ],
)
def test_failures_match_the_statements(monkeypatch, alpha, beta, make, called):
    calls = []
    reference.set_global(monkeypatch, "corvash", corvash_returning(make, calls))
    module, expected = reference.both_outcomes("get_k", alpha, beta, 1, 2)
    assert module == expected
    assert len(calls) == (2 if called else 0)


def test_math_without_sqrt_fails_before_the_rest_of_setas_statement(monkeypatch):
    logs = []
    for module in (trelvane, reference):
        substitute, log = recording_math(missing=("sqrt",))
        logs.append(log)
        monkeypatch.setattr(module, "math", substitute)
    monkeypatch.setattr(trelvane, "corvash", corvash_returning(lambda: (1.0, 0.0)))
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
    assert module == expected == ("raise", AttributeError, "sqrt", [line_of("seta = ")])
    assert logs[0] == logs[1]
    assert logs[0][-2:] == [("read", "atan"), ("read", "sqrt")]


def test_zero_v_gives_tan_of_half_pi(monkeypatch):
    def turned_back(x, y, alpha, beta):
        gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
        return math.cos(gamma), -math.sin(gamma)

    reference.set_global(monkeypatch, "corvash", types.SimpleNamespace(calc_distance=turned_back))
    k = trelvane.get_k(0.5, 0.7, 1, 2)
    assert k == math.tan(math.pi / 2)
    assert describe(k) == describe(reference.get_k(0.5, 0.7, 1, 2))


class FloatWithOperators(float):
    """Overrides the operators the shortcuts stand for."""

    def __truediv__(self, other):
        return float(self) * 0.25

    def __radd__(self, other):
        return other + 2 * float(self)


class IntWithOperators(int):
    def __truediv__(self, other):
        return int(self) * 0.25

    def __radd__(self, other):
        return other + 2 * int(self)


class Squared:
    """Gives `square` when raised to a power (the powers themselves are the
    cases of test_squares.py)."""

    def __init__(self, square):
        self.square = square

    def __pow__(self, exponent):
        return self.square


class ScriptedMath:
    """A math whose functions are methods: each logs its argument; tan
    answers from a script, the others through the math module."""

    def __init__(self, pi, tan_answers):
        self.pi = pi
        self.log = []
        self._tan_answers = iter(tan_answers)

    def _called(self, name, arg):
        self.log.append((name, describe(arg)))

    def tan(self, arg):
        self._called("tan", arg)
        return next(self._tan_answers)

    def atan(self, arg):
        self._called("atan", arg)
        return math.atan(arg)

    def sqrt(self, arg):
        self._called("sqrt", arg)
        return math.sqrt(abs(arg))

    def sin(self, arg):
        self._called("sin", arg)
        return math.sin(arg)

    def cos(self, arg):
        self._called("cos", arg)
        return math.cos(arg)


def as_methods(scripted):
    return scripted


def as_functions(scripted):
    # Plain Python functions in place of the bound methods.
    return types.SimpleNamespace(
        pi=scripted.pi,
        tan=lambda arg: scripted.tan(arg),
        atan=lambda arg: scripted.atan(arg),
        sqrt=lambda arg: scripted.sqrt(arg),
        sin=lambda arg: scripted.sin(arg),
        cos=lambda arg: scripted.cos(arg),
    )


def scripted_outcomes(monkeypatch, flavour, make_pi, make_tan_answers):
    """Runs get_k in the module and in the statements, each with a fresh
    ScriptedMath, and returns (outcome, log, pi, tan answers) for both."""
    monkeypatch.setattr(trelvane, "corvash", corvash_returning(lambda: (1.0, 0.5)))
    monkeypatch.setattr(reference, "corvash", corvash_returning(lambda: (1.0, 0.5)))
    runs = []
    for module in (trelvane, reference):
        pi, answers = make_pi(), make_tan_answers()
        scripted = ScriptedMath(pi, answers)
        monkeypatch.setattr(module, "math", flavour(scripted))
        runs.append((outcome(module.get_k, 0.5, 0.7, 1, 2), scripted.log, pi, answers))
    return runs


@pytest.mark.parametrize("flavour", [as_methods, as_functions])
@pytest.mark.parametrize(
    "make_pi",
    [
        lambda: 0,
        lambda: 3,
        lambda: -7,
        lambda: 2**30 - 1,
        lambda: 2**30,
        lambda: 2**53 + 1,
        lambda: 2**60 + 1,
        lambda: -(2**61) - 3,
        lambda: 2**1024,  # too large for a float, not so its half
        lambda: -(2**1024),
        lambda: 2**1025,
        lambda: True,
        lambda: False,
        lambda: IntSub(7),
        lambda: 3.0,
        lambda: -0.0,
        lambda: 5e-324,
        lambda: math.inf,
        lambda: -math.inf,
        lambda: math.nan,
        lambda: FloatSub(3.5),
        lambda: FloatWithOperators(3.5),
        lambda: IntWithOperators(3),
        lambda: Fraction(22, 7),
        lambda: 1 + 1j,
        OperandsKept,
        lambda: None,
    ],
)
def test_half_pi_is_pi_divided_by_two(monkeypatch, flavour, make_pi):
    module, expected = scripted_outcomes(
        monkeypatch, flavour, make_pi, lambda: [0.5, 2.0, 2.0, 0.5, 3.0, 0.75]
    )
    assert module[:2] == expected[:2]
    if isinstance(module[2], OperandsKept):
        assert module[2].operands == expected[2].operands == [(int, "2")] * 2


@pytest.mark.parametrize("flavour", [as_methods, as_functions])
@pytest.mark.parametrize(
    "line_21_tan",
    [
        lambda: Squared(0),
        lambda: Squared(1),
        lambda: Squared(-1),
        lambda: Squared(2**30 - 1),
        lambda: Squared(2**30),
        lambda: Squared(-(2**30)),
        lambda: Squared(-(2**30) + 1),
        lambda: Squared(2**60 - 1),
        lambda: Squared(2**60),
        lambda: Squared(-(2**60) + 1),
        lambda: Squared(-(2**60)),
        lambda: Squared(2**100),
        lambda: Squared(True),
        lambda: Squared(False),
        lambda: Squared(IntSub(4)),
        lambda: Squared(0.5),
        lambda: Squared(-1.0),
        lambda: Squared(FloatSub(0.25)),
        lambda: Squared(FloatWithOperators(0.25)),
        lambda: Squared(IntWithOperators(5)),
        lambda: Squared(Fraction(1, 4)),
        lambda: Squared(None),
    ],
)
def test_one_plus_the_square(monkeypatch, flavour, line_21_tan):
    module, expected = scripted_outcomes(
        monkeypatch, flavour, lambda: math.pi, lambda: [0.5, 2.0, 2.0, 0.5, line_21_tan(), 0.75]
    )
    assert module[:2] == expected[:2]


@pytest.mark.parametrize(
    "pi",
    [
        0,
        3,
        2**30,
        2**60 + 1,
        2**1024,
        -7,
        True,
        -0.0,
        math.inf,
        math.nan,
        FloatSub(3.25),
        Fraction(1, 3),
    ],
)
def test_half_pi_with_the_builtin_functions(point_map, monkeypatch, pi):
    reference.set_global(monkeypatch, "math", math_with(pi=pi))
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1.0, 2.0)
    assert module == expected


def test_floats_held_elsewhere_keep_their_values(monkeypatch):
    # Results may be stored in float temporaries that only the call holds;
    # floats that a callee hands out and also keeps must stay as they are.
    kept = [0.75, 1.25, 0.5, 2.0]
    # By text: the literals here are the very objects in `kept`.
    before = [value.hex() for value in kept]
    shared = types.SimpleNamespace(
        atan=lambda value: kept[0], tan=lambda value: kept[1], sqrt=lambda value: kept[2],
        sin=lambda value: kept[3], cos=lambda value: kept[0], pi=kept[1],
    )
    reference.set_global(monkeypatch, "math", shared)
    reference.set_global(
        monkeypatch, "corvash", types.SimpleNamespace(calc_distance=lambda *args: (kept[2], kept[3]))
    )
    module, expected = reference.both_outcomes("get_k", 0.3, 0.4, 1.0, 2.0)
    assert module == expected
    assert [value.hex() for value in kept] == before
