"""Reference leaks: every call below, repeated in rounds, leaves the
interpreter's total of all reference counts unchanged (see refcount_rounds).
Only a debug build of CPython keeps that total, and the rounds clear caches
that only 3.13 and later let clear; elsewhere these tests skip.
`nox -s refleaks` runs them on python3.14-dbg."""

import sys

import pytest

from helpers import SIBLINGS_DIR, TESTS_DIR, run_python

if not hasattr(sys, "gettotalrefcount") or sys.version_info < (3, 13):
    pytest.skip(
        "needs a debug build of CPython 3.13 or later (sys.gettotalrefcount,"
        " sys._clear_internal_caches)",
        allow_module_level=True,
    )

import trelvane  # noqa: E402
from call_cases import LEAKS, cases_for  # noqa: E402
from refcount_rounds import MEASURED_ROUNDS, measured_deltas  # noqa: E402

# A release build of SciPy and NumPy adds and drops references that the debug
# build's total does not see: the calls of the real linregress are left out.
MEASURED_CASES = {name: case for name, case in cases_for(LEAKS).items() if not case.scipy}


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("case", MEASURED_CASES)
def test_calls_leave_the_total_reference_count_unchanged(monkeypatch, case):
    case = MEASURED_CASES[case]
    call = case.first_call(monkeypatch, trelvane)
    assert measured_deltas(call, case.raises or ()) == [0] * MEASURED_ROUNDS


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
