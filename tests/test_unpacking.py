"""Unpacking what a callee returns: `Xw, Yw = corvash.calc_distance(...)` in
get_k and the five names of `stats.linregress(...)` in linear_regression,
for sequences, iterators of every kind, wrong counts and iterators that
fight back, against the same statements run by the interpreter."""

import collections
import sys
from fractions import Fraction

import pytest

import reference
import trelvane
from helpers import Scripted, corvash_returning, line_of, stats_returning

Pair = collections.namedtuple("Pair", "first second")
Triple = collections.namedtuple("Triple", "first second third")
Fit = collections.namedtuple("Fit", "slope intercept rvalue pvalue stderr")

ARGUMENTS = {"get_k": (0.5, 0.7, 1, 2), "linear_regression": (1, 2)}
CALLEES = {"get_k": ("corvash", corvash_returning), "linear_regression": ("stats", stats_returning)}


class Finished(StopIteration):
    pass


class Sentinel:
    """A value of its own, so that a test can see whether anything holds it."""


class IterRaises:
    def __iter__(self):
        raise OSError("no iterator today")


def sentinels(count):
    return [Sentinel() for _ in range(count)]


def generator(*values):
    return (value for value in values)



def too_many(expected):
    """The module's one wording, where 3.14 and later add the count of an exact
    tuple or list ("..., got 3)")."""
    if sys.version_info >= (3, 14):
        return "too many values to unpack (expected %d)" % expected
    return None


# The lines of the two unpacking statements, and of the one after the second.
XW_YW = line_of("Xw, Yw = ")
FIT = line_of("slope, intercept, r_value, p_value, std_err = ")
R_SQUARED = line_of("r_value ** 2")

# (function, what its callee returns, the line of the module's entry or None
# for a result, the message where the module words the failure its own way)
UNPACKING = [
    ("get_k", lambda: (1.0, 0.0), None, None),
    ("get_k", lambda: (1, 0), None, None),
    ("get_k", lambda: [1.0, 0.0], None, None),
    ("get_k", lambda: Pair(1.0, 0.0), None, None),
    ("get_k", lambda: Pair(2, -3), None, None),
    ("get_k", lambda: (Fraction(1, 3), 0.25), None, None),
    ("get_k", lambda: generator(1.0, 0.0), None, None),
    ("get_k", lambda: iter([0.5, True]), None, None),
    ("get_k", lambda: {1.0: None, 0.0: None}, None, None),
    ("get_k", lambda: Scripted([1.0, 0.0]), None, None),
    ("get_k", lambda: Scripted([1.0, 0.0], Finished("with a value")), None, None),
    ("get_k", lambda: (1, 2, 3), XW_YW, too_many(2)),
    ("get_k", lambda: [1, 2, 3], XW_YW, too_many(2)),
    ("get_k", lambda: Triple(1, 2, 3), XW_YW, None),
    ("get_k", lambda: generator(1, 2, 3), XW_YW, None),
    ("get_k", lambda: "abc", XW_YW, None),
    ("get_k", lambda: Scripted(sentinels(3)), XW_YW, None),
    ("get_k", lambda: (1,), XW_YW, "need more than 1 value to unpack"),
    ("get_k", lambda: [1], XW_YW, "need more than 1 value to unpack"),
    ("get_k", lambda: generator(1), XW_YW, "need more than 1 value to unpack"),
    ("get_k", lambda: Scripted(sentinels(1), Finished), XW_YW, "need more than 1 value to unpack"),
    ("get_k", lambda: (), XW_YW, "need more than 0 values to unpack"),
    ("get_k", lambda: [], XW_YW, "need more than 0 values to unpack"),
    ("get_k", lambda: generator(), XW_YW, "need more than 0 values to unpack"),
    ("get_k", lambda: "", XW_YW, "need more than 0 values to unpack"),
    ("get_k", lambda: Scripted([], KeyError("mid-way")), XW_YW, None),
    ("get_k", lambda: Scripted(sentinels(1), KeyError("mid-way")), XW_YW, None),
    ("get_k", lambda: Scripted(sentinels(2), KeyError("mid-way")), XW_YW, None),
    ("get_k", lambda: 1.5, XW_YW, "'float' object is not iterable"),
    ("get_k", IterRaises, XW_YW, None),
    ("linear_regression", lambda: (1, 2, 3, 4, 5), None, None),
    ("linear_regression", lambda: [1.5, 0.5, 0.5, 0.1, 0.2], None, None),
    ("linear_regression", lambda: Fit(1.5, 0.5, -0.5, 0.1, 0.2), None, None),
    ("linear_regression", lambda: generator(1, 2, 3, 4, 5), None, None),
    ("linear_regression", lambda: iter([2.0, 1.0, 0.25, 0.0, 0.0]), None, None),
    ("linear_regression", lambda: Scripted([1, 2, 3, 4, 5]), None, None),
    ("linear_regression", lambda: Scripted([1, 2, 3, 4, 5], Finished), None, None),
    ("linear_regression", lambda: Scripted([1, 2, 3, 4, 5], Finished("with a value")), None, None),
    # Unpacked, and then "c" ** 2 fails.
    ("linear_regression", lambda: "abcde", R_SQUARED, None),
    ("linear_regression", lambda: (1, 2, 3, 4, 5, 6), FIT, too_many(5)),
    ("linear_regression", lambda: list(range(100)), FIT, too_many(5)),
    ("linear_regression", lambda: generator(1, 2, 3, 4, 5, 6), FIT, None),
    ("linear_regression", lambda: Scripted(sentinels(6)), FIT, None),
    ("linear_regression", lambda: (1, 2, 3, 4), FIT, "need more than 4 values to unpack"),
    ("linear_regression", lambda: generator(1, 2, 3, 4), FIT,
     "need more than 4 values to unpack"),
    ("linear_regression", lambda: Scripted([1, 2], Finished), FIT,
     "need more than 2 values to unpack"),
    ("linear_regression", lambda: [1], FIT, "need more than 1 value to unpack"),
    ("linear_regression", lambda: generator(1), FIT, "need more than 1 value to unpack"),
    ("linear_regression", lambda: (), FIT, "need more than 0 values to unpack"),
    ("linear_regression", lambda: generator(), FIT, "need more than 0 values to unpack"),
    ("linear_regression", lambda: Scripted([], KeyError("mid-way")), FIT, None),
    ("linear_regression", lambda: Scripted(sentinels(3), KeyError("mid-way")), FIT, None),
    ("linear_regression", lambda: Scripted(sentinels(5), KeyError("mid-way")), FIT, None),
    ("linear_regression", lambda: 2.5, FIT, "'float' object is not iterable"),
    ("linear_regression", IterRaises, FIT, None),
]


def bind_callee(monkeypatch, namespace, function, found):
    """Make the callee of `function` in `namespace` return found() afresh;
    returns the list of what it returned."""
    returned = []

    def make():
        returned.append(found())
        return returned[-1]

    name, stand_in = CALLEES[function]
    monkeypatch.setattr(namespace, name, stand_in(make))
    return returned


@pytest.mark.parametrize("function, found, line, message", UNPACKING)
def test_unpacking_of_what_the_callee_returns(monkeypatch, function, found, line, message):
    module_found = bind_callee(monkeypatch, trelvane, function, found)
    expected_found = bind_callee(monkeypatch, reference, function, found)
    module, expected = reference.both_outcomes(function, *ARGUMENTS[function])
    if message is not None:
        assert expected[0] == "raise"
        expected = expected[:2] + (message,) + expected[3:]
    assert module == expected
    if line is None:
        assert module[0] == "value"
    else:
        assert module[0] == "raise" and module[3] == [line]

    (made,), (made_for_the_statements,) = module_found, expected_found
    if not isinstance(made, Scripted):
        return
    assert made.asked == made_for_the_statements.asked
    if module[0] == "raise":
        # Nothing holds the values the module took before the failure.
        assert [value() for value in made.given] == [None] * len(made.given)
    if module[0] == "raise" and module[1] is type(made.end):
        # The iterator's own exception, not one like it.
        with pytest.raises(module[1]) as excinfo:
            getattr(trelvane, function)(*ARGUMENTS[function])
        assert excinfo.value is module_found[-1].end
