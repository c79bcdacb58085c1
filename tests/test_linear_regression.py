import fractions
import math
import operator
import random
import struct
import traceback
import types

import numpy
import pytest
from hypothesis import given, settings, strategies as st
from scipy import stats

import reference
import trelvane
from helpers import describe, module_entries, stats_returning


def test_fit_items_are_returned_as_they_came(monkeypatch):
    slope, intercept = object(), object()
    calls = []
    fit = stats_returning(lambda: (slope, intercept, 3, 4, 5), calls)
    monkeypatch.setattr(trelvane, "stats", fit)
    x, y = object(), object()
    result = trelvane.linear_regression(x, y)
    assert type(result) is tuple and len(result) == 3
    assert result[0] is slope and result[1] is intercept
    assert describe(result[2]) == (int, "9")
    ((args, kwargs),) = calls
    assert args[0] is x and args[1] is y and len(args) == 2 and kwargs == {}


@pytest.mark.parametrize(
    "make",
    [
        lambda: (1, 2, 3, 4, 5),
        lambda: (1, 2, True, 4, 5),
        lambda: (1, 2, 10**30, 4, 5),
        lambda: (1, 2, -3.5, 4, 5),
        lambda: (1, 2, 1j, 4, 5),
        lambda: (1, 2, numpy.float64(0.75), 4, 5),
        lambda: (1, 2, numpy.array([0.5, 2.0]), 4, 5),
        lambda: (1, 2, None, 4, 5),
        lambda: (1, 2, "r", 4, 5),
    ],
)
def test_result_matches_the_statements(monkeypatch, make):
    reference.set_global(monkeypatch, "stats", stats_returning(make))
    module, expected = reference.both_outcomes("linear_regression", [0, 1], [1, 2])
    assert module == expected


@pytest.mark.parametrize(
    "r_value",
    [
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        -0.3,
        # Squared by the interpreter's power, these differ from x * x.
        -0.9261120045793674,
        1.5453803786388183e43,
        1e-160,  # a subnormal square
        -1e-170,  # a square that underflows to zero
        5e-324,
        1.3407807929942596e154,  # the largest finite square
        1.3407807929942597e154,  # the square overflows
        1e200,
        -math.inf,
        math.nan,
    ],
)
def test_square_of_a_float_is_the_interpreters_power(monkeypatch, r_value):
    reference.set_global(monkeypatch, "stats", stats_returning(lambda: (1, 2, r_value, 4, 5)))
    module, expected = reference.both_outcomes("linear_regression", [0, 1], [1, 2])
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


def test_squares_over_the_range_are_the_interpreters_powers(monkeypatch):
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


def test_square_that_fails_is_reported_at_line_43(monkeypatch):
    monkeypatch.setattr(trelvane, "stats", stats_returning(lambda: (1, 2, None, 4, 5)))
    with pytest.raises(TypeError) as excinfo:
        trelvane.linear_regression(1, 2)
    assert module_entries(excinfo.value) == [
        ("trelvane.py", "trelvane.linear_regression", 43)
    ]


class FitterWithMethod:
    def __init__(self):
        self.received = []

    def linregress(self, x, y):
        self.received.append((self, x, y))
        return x, y, 2, 0, 0


class FitterWithStatic:
    @staticmethod
    def linregress(x, y):
        return x, y, 3, 0, 0


class FitterWithClassMethod:
    @classmethod
    def linregress(cls, x, y):
        return cls, x, 4, y, 0


class CallableFit:
    def __call__(self, x, y):
        return y, x, 5, 0, 0


@pytest.mark.parametrize(
    "make_stats, x, y",
    [
        (FitterWithMethod, 7, 8),
        (FitterWithStatic, 7, 8),
        (FitterWithStatic(), 7, 8),
        (FitterWithClassMethod, 7, 8),
        (FitterWithClassMethod(), 7, 8),
        (lambda: types.SimpleNamespace(linregress=CallableFit()), 7, 8),
        # A builtin with two arguments: it does the concatenation.
        (lambda: types.SimpleNamespace(linregress=operator.add), (1, 2), (3, 4, 5)),
        (lambda: types.SimpleNamespace(linregress=math.atan), 7, 8),
        (lambda: types.SimpleNamespace(linregress=globals), 7, 8),
        (lambda: types.SimpleNamespace(linregress=len), 7, 8),
        (lambda: types.SimpleNamespace(linregress=None), 7, 8),
        (lambda: types.SimpleNamespace(), 7, 8),
    ],
)
def test_any_kind_of_linregress(monkeypatch, make_stats, x, y):
    fitter = make_stats() if callable(make_stats) else make_stats
    reference.set_global(monkeypatch, "stats", fitter)
    module, expected = reference.both_outcomes("linear_regression", x, y)
    assert module == expected


def test_bound_method_receives_its_instance_first(monkeypatch):
    fitter = FitterWithMethod()
    monkeypatch.setattr(trelvane, "stats", fitter)
    x, y = object(), object()
    assert trelvane.linear_regression(x, y)[:2] == (x, y)
    ((self, first, second),) = fitter.received
    assert self is fitter and first is x and second is y


def test_scipy_fit_of_a_straight_line():
    slope, intercept, r_squared = trelvane.linear_regression([0, 1, 2, 3], [1, 3, 5, 7])
    assert abs(slope - 2.0) <= 8 * 2.0**-52
    assert abs(intercept - 1.0) <= 8 * 2.0**-52
    assert abs(r_squared - 1.0) <= 8 * 2.0**-52


samples = st.integers(3, 30).flatmap(
    lambda n: st.tuples(
        st.lists(st.floats(-1e3, 1e3), min_size=n, max_size=n),
        st.lists(st.floats(-1e3, 1e3), min_size=n, max_size=n),
    )
)


# SciPy warns about degenerate samples; both runs get the same warnings.
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@settings(max_examples=50, deadline=None)
@given(samples)
def test_scipy_fit_of_random_samples(sample):
    x, y = sample
    module, expected = reference.both_outcomes("linear_regression", x, y)
    assert module == expected


def test_scipy_fit_of_random_numpy_arrays():
    generator = numpy.random.default_rng(20260622)
    for size in (2, 3, 10, 1000):
        x = generator.normal(size=size)
        y = 3 * x + generator.normal(size=size)
        result = trelvane.linear_regression(x, y)
        fit = stats.linregress(x, y)
        assert describe(result) == describe(
            (fit[0], fit[1], fit[2] ** 2)
        )


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize(
    "x, y",
    [([0, 1, 2], [1, 2]), ([1], [2]), ([], []), ([1, 1, 1], [1, 2, 3]), ("ab", "cd")],
)
def test_scipy_refusal_passes_through(x, y):
    module, expected = reference.both_outcomes("linear_regression", x, y)
    assert module == expected
    if module[0] == "value":
        return
    with pytest.raises(expected[1]) as excinfo:
        trelvane.linear_regression(x, y)
    frames = traceback.extract_tb(excinfo.value.__traceback__)
    files = [frame.filename for frame in frames]
    assert module_entries(excinfo.value) == [
        ("trelvane.py", "trelvane.linear_regression", 42)
    ]
    # The module's entry stands between the caller and scipy's own frames.
    assert files.index("trelvane.py") == 1
    assert "scipy" in files[2]
