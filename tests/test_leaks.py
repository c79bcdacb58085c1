import gc
import itertools
import math
import sys
import tracemalloc
import types

import pytest

import reference
import trelvane
from helpers import MATH_NAMES, Scripted, corvash_returning, stats_returning

# The arguments of the calls below, watched for their reference counts.
ALPHA, BETA = float("0.5"), float("0.7")
X, Y, K = 10**20 + 1, 10**20 + 2, 10**20 + 3
SAMPLE_X, SAMPLE_Y = [0.0, 1.0, 2.0, 3.0], [1.0, 2.9, 5.2, 7.0]
WATCHED = (ALPHA, BETA, X, Y, K, SAMPLE_X, SAMPLE_Y)


class Raising(str):
    def __eq__(self, other):
        raise KeyError("no comparing")

    __hash__ = str.__hash__


class Methods:
    """A math and a stats whose functions are bound methods."""

    pi = math.pi

    def tan(self, value):
        return math.tan(value)

    def atan(self, value):
        return math.atan(value)

    def sqrt(self, value):
        return math.sqrt(value)

    def sin(self, value):
        return math.sin(value)

    def cos(self, value):
        return math.cos(value)

    def linregress(self, x, y):
        return 1.0, 2.0, 0.5, 0.0, 0.0


# (globals to bind, the call, the exception it raises or None)
CASES = {
    "get_b ints": ({}, lambda: trelvane.get_b(X, Y, K), None),
    "get_b floats": ({}, lambda: trelvane.get_b(ALPHA, BETA, ALPHA), None),
    "get_b keywords": ({}, lambda: trelvane.get_b(K, k=X, y=Y), None),
    "get_b generic slot": ({}, lambda: trelvane.get_b.__call__(X, k=K, y=Y), None),
    "get_b multiply fails": ({}, lambda: trelvane.get_b(None, Y, K), TypeError),
    "get_b subtract fails": ({}, lambda: trelvane.get_b([X], Y, 2), TypeError),
    "get_b too few": ({}, lambda: trelvane.get_b(X, Y), TypeError),
    "get_b too many": ({}, lambda: trelvane.get_b(X, Y, K, X), TypeError),
    "get_b too many with keywords": ({}, lambda: trelvane.get_b(X, Y, K, X, z=Y), TypeError),
    "get_b multiple values": ({}, lambda: trelvane.get_b(X, Y, x=K), TypeError),
    "get_b unexpected keyword": ({}, lambda: trelvane.get_b(X, Y, K, z=K), TypeError),
    "get_b missing after keywords": ({}, lambda: trelvane.get_b(X, k=K), TypeError),
    "get_b comparison raises": ({}, lambda: trelvane.get_b(X, Y, **{Raising("k"): K}), KeyError),
    "get_b key not a string": ({}, lambda: trelvane.get_b.__call__(X, **{1: Y}), TypeError),
    "get_k": (
        {"corvash": corvash_returning(lambda: (X, Y))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        None,
    ),
    "get_k run-time names": (
        {"corvash": corvash_returning(lambda: (X, Y))},
        lambda: trelvane.get_k(**{"".join(["al", "pha"]): ALPHA, "beta": BETA, "x": X, "y": Y}),
        None,
    ),
    "get_k keywords": (
        {"corvash": corvash_returning(lambda: [ALPHA, BETA])},
        lambda: trelvane.get_k(ALPHA, y=Y, x=X, beta=BETA),
        None,
    ),
    "get_k generator pair": (
        {"corvash": corvash_returning(lambda: (value for value in (ALPHA, BETA)))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        None,
    ),
    "get_k bound methods": (
        {"corvash": corvash_returning(lambda: (X, Y)), "math": Methods()},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        None,
    ),
    "get_k line 16": ({}, lambda: trelvane.get_k(0, BETA, X, Y), ZeroDivisionError),
    "get_k line 17": ({}, lambda: trelvane.get_k(1e-200, BETA, X, Y), ZeroDivisionError),
    "get_k too many values": (
        {"corvash": corvash_returning(lambda: (X, Y, K))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k too few values": (
        {"corvash": corvash_returning(lambda: [X])},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k generator too long": (
        {"corvash": corvash_returning(lambda: (value for value in (X, Y, K)))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k generator too short": (
        {"corvash": corvash_returning(lambda: (value for value in (X,)))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k iterator raises": (
        {"corvash": corvash_returning(lambda: Scripted([X, Y], KeyError(K)))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        KeyError,
    ),
    "get_k not iterable": (
        {"corvash": corvash_returning(lambda: ALPHA)},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        TypeError,
    ),
    "get_k line 19": (
        {"corvash": corvash_returning(lambda: (None, Y))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        TypeError,
    ),
    "get_k line 21": (
        {"corvash": corvash_returning(lambda: (0, 0))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ZeroDivisionError,
    ),
    "get_k line 22": (
        {"corvash": corvash_returning(lambda: (1j, 2))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        TypeError,
    ),
    "get_k no sqrt": (
        {"math": types.SimpleNamespace(tan=math.tan, atan=math.atan)},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        AttributeError,
    ),
    "get_k no corvash": ({"corvash": None}, lambda: trelvane.get_k(ALPHA, BETA, X, Y), AttributeError),
    "get_k refused": ({}, lambda: trelvane.get_k(ALPHA, BETA, X), TypeError),
    "linear_regression tuple": (
        {"stats": stats_returning(lambda: (X, Y, K, ALPHA, BETA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        None,
    ),
    "linear_regression list": (
        {"stats": stats_returning(lambda: [X, Y, ALPHA, K, BETA])},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        None,
    ),
    "linear_regression generator": (
        {"stats": stats_returning(lambda: (value for value in (X, Y, K, ALPHA, BETA)))},
        lambda: trelvane.linear_regression(y=SAMPLE_Y, x=SAMPLE_X),
        None,
    ),
    "linear_regression bound method": (
        {"stats": Methods()},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        None,
    ),
    "linear_regression scipy": ({}, lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y), None),
    "linear_regression scipy refuses": (
        {},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y[:2]),
        ValueError,
    ),
    "linear_regression too few": (
        {"stats": stats_returning(lambda: (X, Y, K, ALPHA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression too many": (
        {"stats": stats_returning(lambda: [X, Y, K, ALPHA, BETA, X])},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression generator too short": (
        {"stats": stats_returning(lambda: (value for value in (X, Y, K)))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression generator too long": (
        {"stats": stats_returning(lambda: (value for value in (X, Y, K, X, Y, K)))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression iterator raises": (
        {"stats": stats_returning(lambda: Scripted([X, Y, K], KeyError(X)))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        KeyError,
    ),
    "linear_regression square fails": (
        {"stats": stats_returning(lambda: (X, Y, None, ALPHA, BETA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        TypeError,
    ),
    "linear_regression refused": ({}, lambda: trelvane.linear_regression(SAMPLE_X, x=SAMPLE_Y), TypeError),
}


def watched_objects():
    """The arguments, and the globals and attributes that the calls read."""
    objects = list(WATCHED)
    for name, attributes in (
        ("math", MATH_NAMES),
        ("corvash", ("calc_distance",)),
        ("stats", ("linregress",)),
    ):
        owner = getattr(trelvane, name)
        objects.append(owner)
        objects.extend(getattr(owner, attribute, None) for attribute in attributes)
    return [obj for obj in objects if obj is not None]


def run(call, expected, rounds):
    for _ in range(rounds):
        try:
            call()
        except Exception as exc:
            if type(exc) is not expected:
                raise


def blocks_after(call, expected, rounds):
    run(call, expected, rounds)
    gc.collect()
    return sys.getallocatedblocks()


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("case", CASES)
def test_repeated_calls_hold_on_to_nothing(monkeypatch, case):
    bindings, call, expected = CASES[case]
    for name, value in bindings.items():
        monkeypatch.setattr(trelvane, name, value)
    if expected is None:
        call()
    else:
        with pytest.raises(expected):
            call()
    rounds = 2000 if "scipy" in case else 3000
    start = blocks_after(call, expected, rounds // 3)  # warm-up: caches, free lists
    watched = watched_objects()
    counts = [sys.getrefcount(obj) for obj in watched]
    grown = blocks_after(call, expected, rounds) - start
    # Anything kept per call would grow by the number of calls at least.
    # SciPy itself keeps a few hundred blocks over such a run on 3.11 and
    # later, whoever calls it.
    assert grown < (rounds // 2 if "scipy" in case else rounds // 10)
    assert [sys.getrefcount(obj) for obj in watched] == counts


def positional_calls(function, times):
    for _ in times:
        function(1, 2, 0)


def keyword_calls(function, times):
    for _ in times:
        function(1, k=0, y=2)


def peak_of(loop, function):
    """Most memory held at once, above the start, while `loop` runs."""
    loop(function, itertools.repeat(None, 10))
    times = itertools.repeat(None, 1000)
    tracemalloc.start()
    try:
        loop(function, times)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("loop", [positional_calls, keyword_calls])
def test_binding_allocates_nothing(loop):
    # get_b on small ints makes only cached ints, so anything allocated
    # would be the binding's.
    assert peak_of(loop, trelvane.get_b) <= peak_of(loop, reference.get_b)
    assert peak_of(loop, trelvane.get_b) == 0
