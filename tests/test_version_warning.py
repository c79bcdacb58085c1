"""A build of the module for CPython 3.8, loaded into 3.9, warns that the
versions differ and goes on; with warnings as errors the import fails.

The 3.9 test session builds the module with python3.8 and passes the path of
the built file in TRELVANE_PY38_MODULE; elsewhere these tests skip."""
import json
import os
import sys

import pytest

from helpers import SIBLINGS_DIR, run_python

EXPECTED = (
    "compile time Python version 3.8 of module 'trelvane' "
    "does not match runtime version 3.9"
)

# The 3.9 import system does not look for the cpython-38 suffix: load the
# file explicitly, as the import system would, and report what happened.
LOAD = """
    import importlib.machinery, importlib.util, json, os, sys, traceback, warnings
    path = os.environ["TRELVANE_PY38_MODULE"]
    loader = importlib.machinery.ExtensionFileLoader("trelvane", path)
    spec = importlib.util.spec_from_file_location("trelvane", path, loader=loader)
    report = {}
    with warnings.catch_warnings(record=True) as caught:
        if not sys.warnoptions:
            warnings.simplefilter("always")
        try:
            module = importlib.util.module_from_spec(spec)
            loader.exec_module(module)
        except BaseException as exc:
            report["raised"] = [type(exc).__name__, str(exc)]
            report["entries"] = [
                frame.filename
                for frame in traceback.extract_tb(exc.__traceback__)
                if frame.filename == "trelvane.py"
            ]
        else:
            import scipy.stats
            report["stats_bound"] = module.stats is scipy.stats
            report["registered"] = sys.modules.get("trelvane") is module
    report["warnings"] = [
        [w.category.__name__, str(w.message)]
        for w in caught
        if "compile time Python version" in str(w.message)
    ]
    report["in_sys_modules"] = "trelvane" in sys.modules
    print(json.dumps(report))
"""


@pytest.fixture(scope="module")
def py38_module():
    if sys.version_info[:2] != (3, 9):
        pytest.skip("needs a CPython 3.9 runtime")
    path = os.environ.get("TRELVANE_PY38_MODULE")
    if not path or not os.path.isfile(path):
        pytest.skip("TRELVANE_PY38_MODULE does not name a 3.8 build of the module")
    return path


def load_report(*interpreter_args):
    result = run_python(LOAD, SIBLINGS_DIR, args=interpreter_args)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.splitlines()[-1])


def test_mismatch_warns_and_the_import_goes_on(py38_module):
    report = load_report()
    assert "raised" not in report, report
    assert report["warnings"] == [["RuntimeWarning", EXPECTED]]
    assert report["stats_bound"] and report["registered"]


def test_warnings_as_errors_fail_the_import_without_a_module_entry(py38_module):
    report = load_report("-W", "error")
    assert report["raised"] == ["RuntimeWarning", EXPECTED]
    assert report["entries"] == []
    assert not report["in_sys_modules"]
