"""`** 2`: tan(beta) ** 2 and tan(alpha) ** 2 in get_k's second statement,
the tangent squared in its sixth, and r_value ** 2 in linear_regression.
A float is squared as the float type's power squares it, bit for bit, also
where that differs from x * x, with its overflow and its underflow to zero;
any other base is raised by its own operator to the int 2. Each the same as
when the interpreter runs the statements."""

import fractions
import math
import random
import struct
import types

import numpy
import pytest

import reference
import trelvane
from helpers import (
    FloatSub, IntSub, OperandsKept, corvash_returning, describe, outcome, stats_returning,
)

SIDES = (trelvane, reference)

# Floats whose squares take every way the float type has: 0 and 1, a
# subnormal square and one that underflows to zero, the largest finite
# square and the first that overflows, infinities, NaN, and squares by the
# interpreter's power that are not the rounded x * x.
FLOAT_BASES = [
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    -0.3,
    -0.9261120045793674,
    0.03250563735646317,
    -0.4833968279219796,
    -1.147121161291147e80,
    1.5453803786388183e43,
    1e-160,
    -1e-170,
    5e-324,
    1.3407807929942596e154,
    1.3407807929942597e154,
    1e200,
    -math.inf,
    math.nan,
]


class OwnPower(float):
    def __pow__(self, exponent):
        return float(self) * 3


OTHER_BASES = [
    lambda: 0,
    lambda: 3,
    lambda: 2**15 - 1,
    lambda: 2**15,  # its square takes two digits of an int
    lambda: 2**30,
    lambda: 10**30,
    lambda: True,
    lambda: IntSub(4),
    lambda: FloatSub(1.5),
    lambda: OwnPower(0.5),
    lambda: fractions.Fraction(1, 3),
    lambda: 1j,
    lambda: numpy.float64(0.75),
    lambda: numpy.array([0.5, 2.0]),
    lambda: None,
    lambda: "r",
    OperandsKept,
]


# Where the base is squared: the answers of get_k's six calls of tan, or the
# five values that linregress returns. In the second statement the other
# square is so large, or 0, that the square of the base reaches sqrt as it
# is, in the first; sqrt logs its arguments.
PLACES = {
    "tan(beta) ** 2": ("tan", lambda base: [1e100, 0.5, base, 1e100, 0.5, 0.75]),
    "tan(alpha) ** 2": ("tan", lambda base: [1e100, 0.5, 0.0, base, 0.5, 0.75]),
    "1 + tan(...) ** 2": ("tan", lambda base: [1e100, 0.5, 0.5, 1e100, base, 0.75]),
    "r_value ** 2": ("linregress", lambda base: (1, 2, base, 4, 5)),
}


def squared_at(monkeypatch, place, make_base):
    """The outcome of the module's and of the statements' call, each with a
    fresh base squared at `place`, with the arguments of sqrt and the base.
    sqrt answers 1.5 to every argument, so that each call runs to its end."""
    callee, values = PLACES[place]
    found = []
    for side in SIDES:
        base = make_base()
        sqrt_arguments = []
        if callee == "linregress":
            monkeypatch.setattr(side, "stats", stats_returning(lambda: values(base)))
            function, args = side.linear_regression, (0, 1)
        else:
            answers = iter(values(base))
            monkeypatch.setattr(math, "tan", lambda value: next(answers))
            monkeypatch.setattr(
                math, "sqrt", lambda value: sqrt_arguments.append(describe(value)) or 1.5
            )
            monkeypatch.setattr(side, "corvash", corvash_returning(lambda: (1.0, 0.5)))
            function, args = side.get_k, (0.5, 0.7, 1, 2)
        found.append((outcome(function, *args), sqrt_arguments, base))
        monkeypatch.undo()  # the real math again for the other side
    return found


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("base", FLOAT_BASES)
def test_float_base(monkeypatch, place, base):
    module, expected = squared_at(monkeypatch, place, lambda: base)
    assert module[:2] == expected[:2]


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("make_base", OTHER_BASES, ids=[repr(make()) for make in OTHER_BASES])
def test_other_base(monkeypatch, place, make_base):
    module, expected = squared_at(monkeypatch, place, make_base)
    assert module[:2] == expected[:2]
    if isinstance(module[2], OperandsKept):
        assert module[2].operands == expected[2].operands == [(int, "2")]


@pytest.mark.parametrize(
    "alpha, beta",
    [
        # The three squares on doubles, each of a tangent whose square by the
        # interpreter's power is not the rounded x * x, in a way that shows in
        # the result.
        (0.5, 0.8850863999992433),  # tan(beta) ** 2
        (0.7250252941688701, 0.5),  # tan(alpha) ** 2
        (0.5, 0.7470434999996348),  # tan(...) ** 2 in the sixth statement
        # A square that underflows to zero, as a divisor and as a summand.
        (1e-200, 0.5),
        (0.5, 1e-200),
    ],
)
def test_squares_on_doubles(monkeypatch, alpha, beta):
    reference.set_global(monkeypatch, "corvash", corvash_returning(lambda: (1.0, 2.0)))
    module, expected = reference.both_outcomes("get_k", alpha, beta, 1.0, 2.0)
    assert module == expected


def rounding_error_in_ulps(x):
    """|x*x - exact square| in units of the last place of x*x (a normal)."""
    product = x * x
    _, exponent = math.frexp(product)
    ulp = fractions.Fraction(2) ** (exponent - 53)
    return abs(fractions.Fraction(x) ** 2 - fractions.Fraction(product)) / ulp


def next_float(x, steps):
    """The float `steps` places after the positive float x."""
    (bits,) = struct.unpack("<q", struct.pack("<d", x))
    return struct.unpack("<d", struct.pack("<q", bits + steps))[0]


def squares_to_sweep():
    """Floats whose squares test every way `r ** 2` can be taken: exact
    powers of two over the whole range, squares next to a power of two, the
    ends of the range, and products whose rounding error lies on either side
    of where x * x and the interpreter's power begin to differ."""
    rng = random.Random(20261222)
    values = [2.0**e for e in range(-1074, 1024)]
    values += [math.sqrt(2.0) * 2.0**e for e in range(-500, 500)]
    values += [next_float(v, steps) for v in values[-1000:] for steps in (-2, -1, 1, 2)]
    for exponent in (-537, -520, -500, -450, 450, 498, 500, 511):
        values += [rng.uniform(1.0, 2.0) * 2.0**exponent for _ in range(200)]
    by_error = {"small": [], "near 7/16": [], "near 1/2": []}
    while min(len(found) for found in by_error.values()) < 1500:
        x = rng.uniform(1.0, 2.0) * 2.0 ** rng.randint(-400, 400)
        error = rounding_error_in_ulps(x)
        if error < 0.40:
            group = "small"
        elif error < 0.47:
            group = "near 7/16"
        elif error > 0.48:
            group = "near 1/2"
        else:
            continue
        by_error[group].append(x)
    for found in by_error.values():
        values += found[:1500]
    return values + [-v for v in values[::7]]


def test_squares_over_the_range(monkeypatch):
    values = squares_to_sweep()
    fit = [None]
    monkeypatch.setattr(trelvane, "stats", types.SimpleNamespace(linregress=lambda x, y: fit[0]))
    mismatches = []
    for r_value in values:
        fit[0] = (1.0, 2.0, r_value, 4.0, 5.0)
        try:
            expected = (r_value ** 2).hex()
        except OverflowError:
            expected = "OverflowError"
        try:
            got = trelvane.linear_regression(0, 1)[2].hex()
        except OverflowError:
            got = "OverflowError"
        if got != expected:
            mismatches.append((r_value.hex(), got, expected))
    assert mismatches == []
    # The sweep does reach the products that x * x gets wrong.
    assert any((v * v) != v ** 2 for v in values if abs(v) < 1e150)
