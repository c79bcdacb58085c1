"""Reference leaks: every call below, repeated in rounds, leaves the
interpreter's total of all reference counts unchanged (see refcount_rounds).
Only a debug build of CPython keeps that total, and the rounds clear caches
that only 3.13 and later let clear; elsewhere these tests skip.
`nox -s refleaks` runs them on python3.14-dbg."""

import math
import sys
import types

import pytest

from helpers import SIBLINGS_DIR, TESTS_DIR, run_python

if not hasattr(sys, "gettotalrefcount") or sys.version_info < (3, 13):
    pytest.skip(
        "needs a debug build of CPython 3.13 or later (sys.gettotalrefcount,"
        " sys._clear_internal_caches)",
        allow_module_level=True,
    )

import trelvane  # noqa: E402
from refcount_rounds import MEASURED_ROUNDS, measured_deltas  # noqa: E402

# Arguments that are new objects (not the interpreter's cached small ints).
ALPHA, BETA = float("0.5"), float("0.7")
X, Y, K = 10**20 + 1, 10**20 + 2, 10**20 + 3
SAMPLE_X, SAMPLE_Y = [0.0, 1.0, 2.0, 3.0], [1.0, 2.9, 5.2, 7.0]

# A global that the case removes from the module.
MISSING = object()


def point(make):
    """A corvash whose calc_distance returns what `make` makes."""
    return types.SimpleNamespace(calc_distance=lambda x, y, alpha, beta: make())


def fit(make):
    """A stats whose linregress returns what `make` makes. The real one is
    left out of the measured rounds: a release build of SciPy and NumPy adds
    and drops references that the debug build's total does not see."""
    return types.SimpleNamespace(linregress=lambda x, y: make())


def five_values():
    yield from (ALPHA, BETA, X, Y, K)


NO_SQRT = types.SimpleNamespace(tan=math.tan, atan=math.atan)
MATH_COPY = types.SimpleNamespace(
    **{name: getattr(math, name) for name in ("tan", "atan", "sqrt", "sin", "cos", "pi")}
)


def get_k_with_math_rebound():
    """get_k with `math` rebound before each call, from the module to a
    namespace and back, so that every call sees the global changed."""
    trelvane.math = MATH_COPY if trelvane.math is math else math
    return trelvane.get_k(ALPHA, BETA, X, Y)


# (globals to bind, the call, the exception it raises or None)
CASES = {
    "get_b": ({}, lambda: trelvane.get_b(X, Y, K), None),
    "get_b floats": ({}, lambda: trelvane.get_b(ALPHA, BETA, ALPHA), None),
    "get_b keywords": ({}, lambda: trelvane.get_b(X, k=K, y=Y), None),
    "get_b generic call slot": ({}, lambda: trelvane.get_b.__call__(X, k=K, y=Y), None),
    "get_b bad argument type": ({}, lambda: trelvane.get_b(None, Y, K), TypeError),
    "get_b too few arguments": ({}, lambda: trelvane.get_b(X, Y), TypeError),
    "get_b too many arguments": ({}, lambda: trelvane.get_b(X, Y, K, X), TypeError),
    "get_b unexpected keyword": ({}, lambda: trelvane.get_b(X, Y, K, z=K), TypeError),
    "get_b multiple values": ({}, lambda: trelvane.get_b(X, Y, x=K), TypeError),
    "get_b keyword not a string": ({}, lambda: trelvane.get_b.__call__(X, **{1: Y}), TypeError),
    "get_k": ({"corvash": point(lambda: (X, Y))}, lambda: trelvane.get_k(ALPHA, BETA, X, Y), None),
    "get_k keywords": (
        {"corvash": point(lambda: [ALPHA, BETA])},
        lambda: trelvane.get_k(ALPHA, y=Y, x=X, beta=BETA),
        None,
    ),
    "get_k zero divisor": ({}, lambda: trelvane.get_k(0, BETA, X, Y), ZeroDivisionError),
    "get_k bad argument type": ({}, lambda: trelvane.get_k(None, BETA, X, Y), TypeError),
    "get_k too many values": (
        {"corvash": point(lambda: (X, Y, K))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k too few values": (
        {"corvash": point(lambda: iter([X]))},
        lambda: trelvane.get_k(ALPHA, BETA, X, Y),
        ValueError,
    ),
    "get_k missing global": ({"corvash": MISSING}, lambda: trelvane.get_k(ALPHA, BETA, X, Y), NameError),
    "get_k missing attribute": ({"math": NO_SQRT}, lambda: trelvane.get_k(ALPHA, BETA, X, Y), AttributeError),
    "get_k global rebound between calls": ({"math": math}, get_k_with_math_rebound, None),
    "get_k too few arguments": ({}, lambda: trelvane.get_k(ALPHA, BETA, X), TypeError),
    "get_k unexpected keyword": ({}, lambda: trelvane.get_k(ALPHA, BETA, X, z=Y), TypeError),
    "linear_regression": (
        {"stats": fit(lambda: (X, Y, K, ALPHA, BETA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        None,
    ),
    "linear_regression keywords, generator result": (
        {"stats": fit(five_values)},
        lambda: trelvane.linear_regression(y=SAMPLE_Y, x=SAMPLE_X),
        None,
    ),
    "linear_regression fit fails": (
        {"stats": fit(lambda: 1 / 0)},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ZeroDivisionError,
    ),
    "linear_regression bad value type": (
        {"stats": fit(lambda: (X, Y, None, ALPHA, BETA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        TypeError,
    ),
    "linear_regression too few values": (
        {"stats": fit(lambda: (X, Y, K, ALPHA))},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression too many values": (
        {"stats": fit(lambda: [X, Y, K, ALPHA, BETA, X])},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression missing global": (
        {"stats": MISSING},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y),
        NameError,
    ),
    "linear_regression too many arguments": (
        {},
        lambda: trelvane.linear_regression(SAMPLE_X, SAMPLE_Y, SAMPLE_X),
        TypeError,
    ),
    "linear_regression unexpected keyword": (
        {},
        lambda: trelvane.linear_regression(SAMPLE_X, z=SAMPLE_Y),
        TypeError,
    ),
}


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("case", CASES)
def test_calls_leave_the_total_reference_count_unchanged(monkeypatch, case):
    bindings, call, expected = CASES[case]
    for name, value in bindings.items():
        if value is MISSING:
            monkeypatch.delattr(trelvane, name)
        else:
            monkeypatch.setattr(trelvane, name, value)
    if expected is None:
        call()
        caught = ()
    else:
        with pytest.raises(expected):
            call()
        caught = expected
    assert measured_deltas(call, caught) == [0] * MEASURED_ROUNDS


# The fixture's Model() fails while its list of calls is empty when it is
# called; emptying the list before each import makes that import fail again.
IMPORT_FAILS_THEN_SUCCEEDS = """
import model
from refcount_rounds import measured_deltas


def failed_import():
    model.calls.clear()
    try:
        import trelvane
    except RuntimeError:
        pass
    else:
        raise AssertionError("the import succeeded")


deltas = measured_deltas(failed_import)
import trelvane
print(repr((deltas, trelvane.get_b(1, 5, 2))))
"""


def test_failed_import_retried_leaves_the_total_reference_count_unchanged():
    completed = run_python(
        IMPORT_FAILS_THEN_SUCCEEDS, "robust_model_fails_once", SIBLINGS_DIR, TESTS_DIR,
        args=("-W", "ignore"),
    )
    assert completed.returncode == 0, completed.stderr
    deltas, intercept = eval(completed.stdout)
    assert deltas == [0] * MEASURED_ROUNDS
    assert intercept == 3
