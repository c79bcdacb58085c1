"""get_k on exact floats with the interpreter's own math functions, and every
way out of that: the results, errors and traceback lines are the
interpreter's, bit for bit, whichever step leaves the doubles."""

import cmath
import fractions
import math
import struct
import types

import pytest
from hypothesis import given, strategies as st

import reference
import trelvane
from helpers import outcome


def neighbours(value):
    """The doubles just below and above a positive finite `value`."""
    (bits,) = struct.unpack("<q", struct.pack("<d", value))
    return [struct.unpack("<d", struct.pack("<q", bits + step))[0] for step in (-1, 1)]


HALF_PI = math.pi / 2
EDGE_FLOATS = sorted(
    {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-310, 1e-200, 1e-160, 1e-8,
     1.0, -1.0, 0.35, 0.6, math.pi, -math.pi, 1e16, 1e300, 1.7976931348623157e308,
     math.inf, -math.inf, HALF_PI, -HALF_PI, *neighbours(HALF_PI), math.pi / 4,
     *neighbours(5e-324)},
    key=repr,
) + [math.nan]


class Pair:
    """corvash.calc_distance returning the point itself, or a fixed pair."""

    def __init__(self, pair=None):
        self.pair = pair
        self.calls = 0

    def calc_distance(self, x, y, alpha, beta):
        self.calls += 1
        return (x, y) if self.pair is None else self.pair


@pytest.fixture
def corvash(monkeypatch):
    pair = Pair()
    reference.set_global(monkeypatch, "corvash", pair)
    return pair


def assert_same(*args):
    module, interpreter = reference.both_outcomes("get_k", *args)
    assert module == interpreter


@pytest.mark.parametrize("alpha", EDGE_FLOATS)
@pytest.mark.parametrize("beta", [0.6, 1e-200, -HALF_PI, math.inf, math.nan, 5e-324])
def test_edge_angles(corvash, alpha, beta):
    assert_same(alpha, beta, 3.0, -4.0)


@pytest.mark.parametrize("point", [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (-0.0, 5e-324),
                                   (math.inf, 1.0), (1.0, math.nan), (1e308, 1e308),
                                   (1e-320, -1e-320)])
def test_edge_points(corvash, point):
    assert_same(0.35, 0.6, *point)


any_float = st.floats(allow_nan=True, allow_infinity=True)
angle = st.one_of(st.floats(-4.0, 4.0), any_float,
                  st.sampled_from([HALF_PI, *neighbours(HALF_PI), 5e-324, 1e-160]))


@given(angle, angle, any_float, any_float)
def test_random_floats_bit_for_bit(alpha, beta, x, y):
    with pytest.MonkeyPatch.context() as monkeypatch:
        reference.set_global(monkeypatch, "corvash", Pair())
        assert_same(alpha, beta, x, y)


class Half(float):
    pass


REAL = {name: getattr(math, name) for name in ("atan", "tan", "sqrt", "sin", "cos", "pi")}


def returning(value):
    return lambda v: value


def sequence(*values):
    """A stand-in for atan or tan that gives `values` one call after another,
    then the real function's results."""
    def make(name):
        remaining = list(values)
        return lambda v: remaining.pop(0) if remaining else REAL[name](v)
    return make


# What replaces one thing that the steps on doubles rely on, at a place where
# the statement has already started on doubles, or makes a step fail. A
# callable value makes a stand-in afresh for each run (it keeps a count).
@pytest.mark.parametrize("arguments, pair, math_attributes", [
    # operands that are not exact floats
    ((Half(0.35), 0.6), None, {}),                        # gamma, seta: tan(alpha)
    ((0.35, 1), None, {}),                                # an int
    ((fractions.Fraction(1, 3), 0.6), None, {}),
    ((0.35, 0.6), (3, 4.0), {}),                          # u, v: Xw * ...
    ((0.35, 0.6), (3.0, Half(4.0)), {}),                  # Yw * ...
    ((0.35, 0.6), (fractions.Fraction(1, 2), 4.0), {}),
    ((0.35, 0.6), [3.0, 4.0], {}),
    # rebound math functions: generic calls, mid-statement
    ((0.35, 0.6), None, {"tan": lambda v: REAL["tan"](v)}),
    ((0.35, 0.6), None, {"atan": lambda v: REAL["atan"](v)}),
    ((0.35, 0.6), None, {"sqrt": lambda v: REAL["sqrt"](v)}),
    ((0.35, 0.6), None, {"sin": lambda v: REAL["sin"](v)}),
    ((0.35, 0.6), None, {"cos": lambda v: REAL["cos"](v)}),
    ((0.35, 0.6), None, {"tan": lambda v: fractions.Fraction(REAL["tan"](v))}),
    ((0.35, 0.6), None, {"sqrt": returning(2)}),
    ((0.35, 0.6), None, {"pi": 3}),
    ((0.35, 0.6), None, {"pi": fractions.Fraction(22, 7)}),
    ((0.35, 0.6), None, {"pi": Half(math.pi)}),
    ((0.35, 0.6), None, {"sin": cmath.sin}),
    ((0.35, 0.6), None, {"tan": cmath.tan}),
    # errors of each statement
    ((0.0, 0.6), None, {}),                               # gamma: zero divisor
    ((math.inf, 0.6), None, {}),                          # gamma: tan domain error
    ((0.35, 0.6), None, {"sqrt": returning(0.0)}),        # seta: zero divisor
    ((0.35, 0.6), None, {"sqrt": returning(-0.0)}),
    ((0.35, 0.6), None, {"atan": sequence(math.inf)}),    # u: cos domain error
    ((0.35, 0.6), None, {"atan": sequence(0.5, -math.inf)}),  # tanlamda: tan domain error
    ((0.35, 0.6), (0.0, 0.0), {}),                        # tanlamda: zero divisor
    ((0.35, 0.6), None, {"sqrt": returning(-1.0)}),
    ((0.35, 0.6), None, {"atan": sequence(0.5, 0.25, math.nan)}),
    ((0.35, 0.6), None, {"atan": sequence(0.5, 0.25, math.inf)}),  # k: tan domain error
    ((0.35, 0.6), None, {"atan": sequence(0.5, 0.25, 0.0)}),  # k: tan(pi / 2)
])
def test_fallbacks_and_errors_match_the_statements(monkeypatch, arguments, pair, math_attributes):
    reference.set_global(monkeypatch, "corvash", Pair(pair))
    outcomes = []
    for get_k in (trelvane.get_k, reference.get_k):
        for name, value in math_attributes.items():
            stand_in = value(name) if getattr(value, "__name__", "") == "make" else value
            monkeypatch.setattr(math, name, stand_in)
        outcomes.append(outcome(get_k, *arguments, 3.0, 4.0))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("missing", ["atan", "tan", "sqrt", "sin", "cos", "pi"])
def test_deleted_math_attribute(corvash, monkeypatch, missing):
    monkeypatch.delattr(math, missing)
    assert_same(0.35, 0.6, 3.0, 4.0)


def test_substitute_math_modules(corvash, monkeypatch):
    # The real functions in another module are the same objects: doubles.
    same_functions = types.ModuleType("math")
    same_functions.__dict__.update(math.__dict__)
    # Wrappers of the real functions: generic calls throughout.
    wrappers = types.ModuleType("math")
    for name in ("atan", "tan", "sqrt", "sin", "cos"):
        setattr(wrappers, name, (lambda f: lambda v: f(v))(getattr(math, name)))
    wrappers.pi = math.pi
    for substitute in (same_functions, wrappers, types.SimpleNamespace(**vars(wrappers))):
        reference.set_global(monkeypatch, "math", substitute)
        for args in [(0.35, 0.6, 3.0, 4.0), (0.0, 0.6, 3.0, 4.0), (math.inf, 0.6, 1.0, 2.0)]:
            assert_same(*args)


def test_a_local_made_an_object_stays_one_object(corvash, monkeypatch):
    """gamma goes to a stand-in for cos in u's statement and again in v's:
    the interpreter hands the very same float object to both calls."""
    def identities(get_k):
        received = []

        def cos(value):
            received.append(value)
            return REAL["cos"](value)

        monkeypatch.setattr(math, "cos", cos)
        get_k(0.35, 0.6, 3.0, 4.0)
        return received[0] is received[1], received[0] == received[1]

    assert identities(trelvane.get_k) == identities(reference.get_k) == (True, True)
