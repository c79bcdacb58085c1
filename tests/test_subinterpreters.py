"""Sub-interpreters: the module lives in the first interpreter that imports
it; every other interpreter's import is refused, and the first one's module
keeps working."""

import json

import pytest

from helpers import SIBLINGS_DIR, TESTS_DIR, import_entry_at, run_python

# Runs the steps in the main interpreter of a fresh process, printing one
# JSON line for each, or SKIP when there is no sub-interpreter module.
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

# What importing the module gave: the failure or None, whether the module is
# registered, and get_b(2, 10, 3) when it imported.
IMPORT_AND_REPORT = '''
import json, sys
from helpers import import_trelvane, raised

failure = raised(import_trelvane)
intercept = None if failure else sys.modules["trelvane"].get_b(2, 10, 3)
print(json.dumps([failure, "trelvane" in sys.modules, intercept]), flush=True)
'''


def import_in_main():
    exec(IMPORT_AND_REPORT, {})


def import_in_subinterpreter():
    interpreter = create()
    interpreters.run_string(interpreter, IMPORT_AND_REPORT)
    interpreters.destroy(interpreter)


def main_module_works():
    import trelvane, reference
    print(json.dumps(
        trelvane.get_b(2, 10, 3) == 4
        and trelvane.get_k(0.35, 0.6, 3.0, 4.0) == reference.get_k(0.35, 0.6, 3.0, 4.0)
        and trelvane.linear_regression([0, 1, 2], [1, 3, 5]) == reference.linear_regression(
            [0, 1, 2], [1, 3, 5])), flush=True)


STEP = {"main": import_in_main, "sub": import_in_subinterpreter, "works": main_module_works}
for step in STEPS:
    STEP[step]()
"""

IMPORTED = [None, True, 4]
# Refused before any statement ran, and not registered.
REFUSED = [
    ["ImportError", "Interpreter change detected - this module can only be loaded into one "
     "interpreter per process.", []],
    False,
    None,
]
MODEL_NOT_READY = [
    ["RuntimeError", "model not ready yet", [list(import_entry_at("model = model.Model()"))]],
    False,
    None,
]


# (fixtures, steps and what each gives): "main" imports in the main
# interpreter, "sub" in a new sub-interpreter, "works" checks the main
# interpreter's module against the statements.
@pytest.mark.parametrize(
    "fixtures, steps",
    [
        pytest.param(
            (),
            [("main", IMPORTED), ("sub", REFUSED), ("sub", REFUSED), ("works", True)],
            id="after-the-main-import",
        ),
        pytest.param(
            ("robust_model_fails_once",),
            [
                ("main", MODEL_NOT_READY),
                ("sub", REFUSED),
                ("main", IMPORTED),
                ("sub", REFUSED),
                ("works", True),
            ],
            id="after-a-failed-main-import",
        ),
        pytest.param(
            (),
            [("sub", IMPORTED), ("main", REFUSED), ("sub", REFUSED)],
            id="first-interpreter-keeps-the-module",
        ),
    ],
)
def test_one_interpreter_per_process(fixtures, steps):
    completed = run_python(
        "STEPS = %r\n" % [step for step, _ in steps] + HARNESS,
        *fixtures, "robust_scipy_stub", SIBLINGS_DIR, TESTS_DIR,
        args=("-X", "faulthandler"),
    )
    assert completed.returncode == 0, completed.stderr[-3000:]
    if completed.stdout.strip() == "SKIP":
        pytest.skip("no sub-interpreter module in this interpreter")
    reports = [json.loads(line) for line in completed.stdout.splitlines()]
    assert reports == [expected for _, expected in steps]
