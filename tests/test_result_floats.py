"""The module reuses the float it made last once nothing else refers to it.
Whoever holds one of its floats (the caller a result, a callee an argument)
must find it unchanged by every later call."""

import math

import pytest

import reference
import trelvane
from helpers import math_with

POINTS = [(0.1 * n, 1.0 + 0.25 * n) for n in range(1, 40)]


@pytest.mark.parametrize(
    "function, arguments",
    [
        ("get_b", lambda x, y: (x, y, -1.25)),
        ("get_k", lambda x, y: (0.35, 0.6, x, y)),
        ("linear_regression", lambda x, y: ([0.0, 1.0, 2.0], [x, y, x * y])),
    ],
)
def test_results_the_caller_keeps_stay_as_they_were(function, arguments):
    kept = [getattr(trelvane, function)(*arguments(x, y)) for x, y in POINTS]
    expected = [getattr(reference, function)(*arguments(x, y)) for x, y in POINTS]
    assert [repr(result) for result in kept] == [repr(result) for result in expected]


def test_arguments_a_callee_keeps_stay_as_they_were(monkeypatch):
    # gamma's and seta's statements run on doubles with the real math;
    # calc_distance then puts in a math whose functions keep their
    # arguments, so that gamma and the later values are made floats and
    # handed to them.
    def keeping(kept):
        def wrap(name):
            function = getattr(math, name)

            def call(value):
                kept.append(value)
                return function(value)

            return call

        return math_with(**{name: wrap(name) for name in ("atan", "tan", "sqrt", "sin", "cos")})

    def corvash_switching(namespace, kept):
        def calc_distance(x, y, alpha, beta):
            namespace.math = keeping(kept)
            return x, y

        return calc_distance

    kept = {"module": [], "statements": []}
    for side, namespace in (("module", trelvane), ("statements", reference)):
        monkeypatch.setattr(namespace, "corvash", math_with(calc_distance=corvash_switching(
            namespace, kept[side])))
        for x, y in POINTS:
            monkeypatch.setattr(namespace, "math", math)
            namespace.get_k(0.35, 0.6, x, y)
    assert len(kept["module"]) == 8 * len(POINTS)
    assert [repr(value) for value in kept["module"]] == [
        repr(value) for value in kept["statements"]
    ]
