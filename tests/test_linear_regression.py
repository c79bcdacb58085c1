import math
import operator
import traceback
import types

import numpy
import pytest
from hypothesis import given, settings, strategies as st
from scipy import stats

import reference
import trelvane
from helpers import describe, entry_at, module_entries, stats_returning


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
    assert module_entries(excinfo.value) == [entry_at("stats.linregress")]
    # The module's entry stands between the caller and scipy's own frames.
    assert files.index("trelvane.py") == 1
    assert "scipy" in files[2]
