"""Sub-interpreters: the module lives in the first interpreter that imports
it; every other interpreter's import is refused, and the first one's module
keeps working."""

import json

import pytest

from conftest import SIBLINGS_DIR, TESTS_DIR, run_python

REFUSAL = ("ImportError", "Interpreter change detected - this module can only be "
           "loaded into one interpreter per process.")

# Runs in the main interpreter of a fresh process; prints one JSON line per
# event, or SKIP when the interpreter has no sub-interpreter module.
HARNESS = r"""
import json, sys

try:
    import _interpreters as interpreters

    def create():
        return interpreters.create("legacy")
except ImportError:
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        print("SKIP")
        sys.exit(0)

    def create():
        # A shared-GIL interpreter, so that the import reaches the module.
        if sys.version_info >= (3, 12):
            return interpreters.create(isolated=False)
        return interpreters.create()

def report(event, **fields):
    print(json.dumps(dict(fields, event=event)), flush=True)

IMPORT_AND_REPORT = '''
import json, sys, traceback
try:
    import trelvane
    outcome = {"imported": True, "get_b": trelvane.get_b(2, 10, 3)}
except BaseException as exc:
    outcome = {"imported": False, "type": type(exc).__name__, "message": str(exc),
               "entries": [f.name for f in traceback.extract_tb(exc.__traceback__)
                           if f.filename == "trelvane.py"],
               "registered": "trelvane" in sys.modules}
print(json.dumps(dict(outcome, event=%r)), flush=True)
'''

def import_in_subinterpreter(event):
    interpreter = create()
    interpreters.run_string(interpreter, IMPORT_AND_REPORT % event)
    interpreters.destroy(interpreter)

def import_in_main(event):
    exec(IMPORT_AND_REPORT % event, {})

def main_module_works(event):
    import trelvane, reference
    report(event, works=(
        trelvane.get_b(2, 10, 3) == 4
        and trelvane.get_k(0.35, 0.6, 3.0, 4.0) == reference.get_k(0.35, 0.6, 3.0, 4.0)
        and trelvane.linear_regression([0, 1, 2], [1, 3, 5]) == reference.linear_regression(
            [0, 1, 2], [1, 3, 5])))
"""


def run_scenario(steps, *fixtures):
    completed = run_python(HARNESS + steps, *fixtures, "robust_scipy_stub", SIBLINGS_DIR,
                           TESTS_DIR, args=("-X", "faulthandler"))
    assert completed.returncode == 0, completed.stderr[-3000:]
    if completed.stdout.strip() == "SKIP":
        pytest.skip("no sub-interpreter module in this interpreter")
    return {event["event"]: event
            for event in map(json.loads, completed.stdout.splitlines())}


def assert_refused(outcome):
    assert not outcome["imported"]
    assert (outcome["type"], outcome["message"]) == REFUSAL
    assert outcome["entries"] == []  # refused before any statement ran
    assert not outcome["registered"]


def test_subinterpreters_refused_after_the_main_import():
    events = run_scenario("""
import_in_main("main")
import_in_subinterpreter("first sub")
import_in_subinterpreter("second sub")
main_module_works("main after")
""")
    assert events["main"]["imported"]
    assert_refused(events["first sub"])
    assert_refused(events["second sub"])
    assert events["main after"]["works"]


def test_subinterpreter_refused_after_a_failed_main_import():
    events = run_scenario("""
import_in_main("failed main")
import_in_subinterpreter("sub")
import_in_main("main again")
import_in_subinterpreter("sub after")
main_module_works("main after")
""", "robust_model_fails_once")
    failed = events["failed main"]
    assert (failed["imported"], failed["type"], failed["message"], failed["entries"]) == (
        False, "RuntimeError", "model not ready yet", ["init trelvane"])
    assert_refused(events["sub"])
    assert events["main again"]["imported"]
    assert_refused(events["sub after"])
    assert events["main after"]["works"]


def test_first_interpreter_to_import_keeps_the_module():
    events = run_scenario("""
import_in_subinterpreter("sub")
import_in_main("main")
import_in_subinterpreter("another sub")
""")
    assert events["sub"] == {"imported": True, "get_b": 4, "event": "sub"}
    assert_refused(events["main"])
    assert_refused(events["another sub"])
