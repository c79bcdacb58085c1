"""A host program that embeds CPython and initialises and finalises it
again and again: each runtime's import gives a working module of its own,
with the results and traceback entries of the interpreted statements, and a
sub-interpreter of that runtime is still refused. Each runtime calls every
function several times, so that what a call keeps (caches, a reused float,
an entry's code object) is filled in one call and read in the next, and
what the runtime before left behind is reached if anything was."""

import json
import os
import subprocess

import pytest

from embedding_probe import build_rounds
from helpers import (
    CHILD_TIMEOUT, FIXTURES_DIR, SCENARIO_PATHS, SIBLINGS_DIR, TESTS_DIR, entry_at,
    run_python,
)

ROUNDS = 3

# One round: import the module, compare its calls with the statements, each
# call made CALL_REPEATS times over, and try an import in a sub-interpreter;
# prints one JSON line.
ROUND = r"""
import json, sys, types
import trelvane, reference
from helpers import raised, import_trelvane

fit = types.SimpleNamespace(linregress=lambda x, y: (1.5, 2.0, 0.5, 0.1, 0.2))
trelvane.stats = reference.stats = fit
# On floats and on other numbers, succeeding and failing (with an entry).
CALLS = [
    ("get_k", (0.35, 0.6, 3.0, 4.0)),
    ("get_k", (0.35, 0.6, 3, 4)),
    ("get_k", (0, 0.3, 0.0, 0.1)),
    ("get_b", (1.0, 2.0, 3.0)),
    ("get_b", (2, 10, 3)),
    ("get_b", ([1], 5, 2.5)),
    ("linear_regression", ([0, 1], [1, 3])),
]
CALL_REPEATS = 5
outcomes = [reference.both_outcomes(name, *args)
            for _ in range(CALL_REPEATS) for name, args in CALLS]


def subinterpreter_import():
    try:
        import _interpreters as interpreters
        create = lambda: interpreters.create("legacy")
    except ImportError:
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            return "no sub-interpreters"
        create = (lambda: interpreters.create(isolated=False)) \
            if sys.version_info >= (3, 12) else interpreters.create
    interpreter = create()
    failed = interpreters.run_string(interpreter, '''
import json
from helpers import raised, import_trelvane
print("sub " + json.dumps(raised(import_trelvane)), flush=True)
''')
    interpreters.destroy(interpreter)
    # From 3.14 a failure in the sub-interpreter is returned, not raised.
    return repr(failed) if failed is not None else "ran"


print(json.dumps({
    "same as the statements": [repr(mine) == repr(theirs) for mine, theirs in outcomes],
    "outcomes": [repr(mine) for mine, _ in outcomes],
    "failed calls": sum(mine[0] == "raise" for mine, _ in outcomes),
    "refused call": raised(lambda: trelvane.get_k(1, 2, 3)),
    "model": type(trelvane.model).__name__,
    "sub-interpreter": subinterpreter_import(),
}), flush=True)
"""


def test_every_runtime_imports_a_working_module(tmp_path):
    program, reason = build_rounds(str(tmp_path))
    if program is None:
        pytest.skip(reason)
    import trelvane

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([
        os.path.join(FIXTURES_DIR, "import_stub_scipy"), SIBLINGS_DIR, TESTS_DIR,
        os.path.dirname(os.path.abspath(trelvane.__file__)),
    ])
    ran = subprocess.run([program, ROUND, str(ROUNDS)], env=env, capture_output=True,
                         text=True, timeout=CHILD_TIMEOUT)
    assert ran.returncode == 0, (ran.returncode, ran.stdout, ran.stderr)
    lines = ran.stdout.splitlines()
    assert [line for line in lines if line.startswith("round ")] == [
        "round %d" % n for n in range(ROUNDS)]
    reports = [json.loads(line) for line in lines if line.startswith("{")]
    assert len(reports) == ROUNDS
    # 3.14's own module of sub-interpreters imports only in the first runtime.
    subinterpreters = [report.pop("sub-interpreter") for report in reports]
    assert all(report == reports[0] for report in reports)
    assert all(reports[0]["same as the statements"])
    # get_k(0, ...) and get_b([1], ...), in each of the five repeats.
    assert reports[0]["failed calls"] == 2 * 5
    assert reports[0]["model"] == "Model"
    assert reports[0]["refused call"] == [
        "TypeError", "get_k() takes exactly 4 positional arguments (3 given)",
        [list(entry_at("def get_k"))]]
    assert set(subinterpreters) <= {"ran", "no sub-interpreters"}
    refused = [json.loads(line[4:]) for line in lines if line.startswith("sub ")]
    assert refused == [["ImportError",
                        "Interpreter change detected - this module can only be loaded"
                        " into one interpreter per process.", []]] * subinterpreters.count("ran")


def test_no_room_for_the_finalisation_step_refuses_the_import():
    """The module needs to hear of the runtime's finalisation; when the
    runtime has no room left for one more step (Py_AtExit), the import
    fails with RuntimeError instead of leaving a module that a later
    runtime would find dead."""
    ran = run_python("""
        import ctypes, json
        from helpers import raised, import_trelvane

        at_exit = ctypes.pythonapi.Py_AtExit
        at_exit.argtypes = [ctypes.c_void_p]
        # A C function that takes and gives nothing, harmless at exit.
        sync = ctypes.cast(ctypes.CDLL(None).sync, ctypes.c_void_p)
        while at_exit(sync) == 0:
            pass
        print(json.dumps(raised(import_trelvane)))
    """, *SCENARIO_PATHS, TESTS_DIR)
    assert ran.returncode == 0, ran.stderr
    assert json.loads(ran.stdout.splitlines()[-1]) == [
        "RuntimeError",
        "Module 'trelvane' cannot register its clean-up at the runtime's finalisation"
        " (Py_AtExit)", []]
