"""Allocation failures: every refused allocation ends in a result or a Python
exception, never a crash, a lost exception or a leak."""

import json
import sys

import pytest

from call_cases import ALLOC, cases_for
from helpers import SIBLINGS_DIR, TESTS_DIR, built_once, import_entry_at, run_python
from faultinject import build_allocfail

FUNCTION_OPERATIONS = list(cases_for(ALLOC))


@pytest.fixture(scope="session")
def allocfail_dir(tmp_path_factory):
    return built_once(tmp_path_factory, "allocfail", build_allocfail)


def run_driver(allocfail_dir, *driver_args, fixtures=()):
    completed = run_python(
        "import runpy, sys; sys.argv[1:] = %r; runpy.run_module('alloc_driver', run_name='__main__')"
        % (list(driver_args),),
        *fixtures, "robust_alloc", "robust_scipy_stub", SIBLINGS_DIR, TESTS_DIR, allocfail_dir,
        args=("-X", "faulthandler"),
    )
    tail = "\n".join(completed.stderr.splitlines()[-30:])
    assert completed.returncode == 0, "driver ended with %d:\n%s" % (completed.returncode, tail)
    report = json.loads(completed.stdout.splitlines()[-1])
    print("%(operation)s: %(points)d fault points, %(faults)d faulted runs, "
          "%(survived)d survived, outcomes %(outcomes)s" % report)
    return report


@pytest.mark.parametrize("refusing", ["nth", "onward"])
@pytest.mark.parametrize("operation", FUNCTION_OPERATIONS)
def test_function_survives_every_refused_allocation(allocfail_dir, operation, refusing):
    report = run_driver(allocfail_dir, "function", operation, refusing)
    assert report["faults"] > 0
    assert report["problems"] == []
    refs_before, refs_after = report["refcounts"]
    assert refs_after == refs_before
    # A leak on a failure path gains blocks in every pass; the interpreter's
    # free lists and caches settle.
    assert min(report["blocks_gained_per_pass"]) <= 0, report["blocks_gained_per_pass"]


@pytest.mark.parametrize("fixtures, failing", [((), False), (("robust_model_raises",), True)],
                         ids=["import", "import of a failing model"])
def test_import_survives_every_refused_allocation(allocfail_dir, fixtures, failing):
    report = run_driver(allocfail_dir, "import", *(["failing"] if failing else []),
                        fixtures=fixtures)
    assert report["faults"] > 0
    assert report["problems"] == []
    assert report["survived"] == report["faults"]
    if failing:
        assert report["expected"] == {
            "type": "RuntimeError",
            "message": "no model available",
            "entries": [list(import_entry_at("model = model.Model()"))],
        }


TRACEBACK_CACHE_WITHOUT_MEMORY = r"""
import allocfail, trelvane
from helpers import entry_at, module_entries

def entry_code(exc):
    tb = exc.__traceback__
    while tb.tb_frame.f_code.co_filename != "trelvane.py":
        tb = tb.tb_next
    return tb.tb_frame.f_code

# No failure has happened yet, so the cache has no block: refuse it for the
# first failures. Making a code object with variables can itself ask for
# PyMem memory (from 3.11 on), before the block: refusing that leaves the
# entry out and the cache still empty, and raises the MemoryError with the
# TypeError as its context. The first PyMem allocation whose refusal leaves
# the entry in is the block's.
for refused in range(1, 100):
    counted, fired, raised, exc = allocfail.call(refused, trelvane.get_b, (1,), domains=["mem"])
    assert fired, "no entry made while refusing PyMem allocations"
    assert raised, exc
    if type(exc) is MemoryError:
        assert type(exc.__context__) is TypeError, exc.__context__
        assert not module_entries(exc)
        continue
    assert type(exc) is TypeError, exc
    if module_entries(exc):
        break
without_memory = [exc]
counted, fired, raised, exc = allocfail.call(refused, trelvane.get_b, (1,), domains=["mem"])
without_memory.append(exc)
for exc in without_memory:
    assert module_entries(exc) == [entry_at("def get_b")], module_entries(exc)
first, second = (entry_code(exc) for exc in without_memory)
assert first is not second, "an uncached line shared its code object"

cached = [allocfail.call(0, trelvane.get_b, (1,))[3] for _ in range(2)]
third, fourth = (entry_code(exc) for exc in cached)
assert module_entries(cached[1]) == [entry_at("def get_b")]
assert third is fourth, "the cache did not keep the code object once memory was back"
print("ok")
"""


def test_traceback_entries_without_memory_for_their_cache(allocfail_dir):
    completed = run_python(TRACEBACK_CACHE_WITHOUT_MEMORY, "robust_scipy_stub",
                           SIBLINGS_DIR, TESTS_DIR, allocfail_dir)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.split() == ["ok"]


# A callee that raised can come back without its exception: from 3.11 on,
# the interpreter's clean-up of the callee's frame drops the exception when
# it has no memory for the frame object of the caller's frame. The
# interpreter's caller then raises SystemError at its own statement.
LOST_CALLEE_EXCEPTION = r"""
import gc, json, sys, types
import allocfail, reference, trelvane
from helpers import math_with, source_lines

def raising(*args):
    raise ValueError("callee")

CASES = {
    "calc_distance": ("get_k", (0.3, 0.4, 1.0, 2.0),
                      {"corvash": types.SimpleNamespace(calc_distance=raising)}),
    "math.tan": ("get_k", (0.3, 0.4, 1.0, 2.0), {"math": math_with(tan=raising)}),
    "linregress": ("linear_regression", ([1, 2, 3], [2, 4, 7]),
                   {"stats": types.SimpleNamespace(linregress=raising)}),
}

def outcomes(ns, name, args):
    func = getattr(ns, name)
    # The module's caller is a Python frame that has no frame object yet, as
    # the callee's caller is in the statements.
    call = lambda: func(*args)
    for _ in range(3):
        try:
            call()
        except ValueError:
            pass
    found = set()
    for n in range(1, 400):
        counted, fired, raised, value = allocfail.call(n, call)
        if not fired:
            break
        if raised and not isinstance(value, (ValueError, MemoryError)):
            found.add((type(value).__name__, str(value), tuple(source_lines(value))))
        del value
    return found

report = {}
gc.disable()
for case, (name, args, bindings) in CASES.items():
    report[case] = []
    for ns in (trelvane, reference):
        saved = {key: getattr(ns, key) for key in bindings}
        vars(ns).update(bindings)
        report[case].append(sorted(outcomes(ns, name, args)))
        vars(ns).update(saved)
print(json.dumps(report))
"""


def test_callee_exception_lost_without_memory(allocfail_dir):
    completed = run_python(LOST_CALLEE_EXCEPTION, "robust_scipy_stub", SIBLINGS_DIR,
                           TESTS_DIR, allocfail_dir, args=("-X", "faulthandler"))
    assert completed.returncode == 0, completed.stderr[-3000:]
    report = json.loads(completed.stdout.splitlines()[-1])
    # The interpreter can also lose the SystemError itself, in the clean-up
    # of the statements' frame, and raise another in the caller's: the
    # module, which has no frame of its own, gives no more than the first.
    for case, (module, interpreted) in report.items():
        module, interpreted = ({(name, text, tuple(lines)) for name, text, lines in found}
                               for found in (module, interpreted))
        assert module <= interpreted, case
        lost_at_statement = {found for found in interpreted if found[2] and found[:2] == (
            "SystemError", "error return without exception set")}
        assert lost_at_statement <= module, case
        # 3.8 to 3.10 have no such loss, and 3.14 keeps the callee's exception.
        assert bool(lost_at_statement) == ((3, 11) <= sys.version_info < (3, 14)), case
