"""Hostile objects: callees that reenter, operators that decline, and the
recursion limit (hostile keyword names are among the binding cases of
test_binding.py, hostile iterators among the unpacking cases of
test_unpacking.py, finalizers and callees that change the globals among the
changes of test_cache_changes.py).
Every scenario runs against the module and against the same Python
statements (tests/reference.py); both must end the same way."""

import sys
import traceback
import types

import pytest

import reference
from helpers import (
    SCENARIO_PATHS, STATEMENT_LINES, corvash_returning, describe, entry_at, math_with, outcome,
    run_scenario,
)

REBOUND_GLOBALS = ("math", "corvash", "stats")


@pytest.fixture
def namespaces(trelvane_module):
    """The module and the reference, with their globals restored afterwards."""
    spaces = (trelvane_module, reference)
    saved = [{name: ns.__dict__[name] for name in REBOUND_GLOBALS} for ns in spaces]
    yield spaces
    for ns, values in zip(spaces, saved):
        ns.__dict__.update(values)


def assert_same_outcome(namespaces, scenario):
    """`scenario(ns)` prepares `ns` and returns the call to make in it."""
    module, ref = namespaces
    assert outcome(scenario(module)) == outcome(scenario(ref))


# ----------------------------------------------------- callees that reenter

def calc_distance_reenters(ns):
    def calc_distance(x, y, alpha, beta):
        inner = ns.get_k(beta, alpha, -y, x) if x > 0 else 1.0
        return x - 10, y * inner

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def calc_distance_reenters_failing_call(ns):
    def calc_distance(x, y, alpha, beta):
        for bad in [(0, 1, 2, 3), (1, 2, 3), ([], 1, 2, 3)]:
            try:
                ns.get_k(*bad)
            except (ZeroDivisionError, TypeError):
                pass
        return x, y

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


@pytest.mark.parametrize("scenario", [
    calc_distance_reenters,
    calc_distance_reenters_failing_call,
], ids=lambda f: f.__name__)
def test_callees_that_reenter(namespaces, scenario):
    assert_same_outcome(namespaces, scenario)


# ------------------------------------------------------------ NotImplemented

class Refuses:
    """Every operator declines."""

    def __mul__(self, other):
        return NotImplemented

    __rmul__ = __sub__ = __rsub__ = __add__ = __radd__ = __mul__
    __truediv__ = __rtruediv__ = __pow__ = __rpow__ = __neg__ = __mul__


class RightHanded:
    def __init__(self, tag):
        self.tag = tag

    def __rmul__(self, other):
        return RightHanded("(%r * %s)" % (other, self.tag))

    def __rsub__(self, other):
        return "%r - %s" % (other, self.tag)

    def __rtruediv__(self, other):
        return RightHanded("(%r / %s)" % (other, self.tag))

    def __radd__(self, other):
        return RightHanded("(%r + %s)" % (other, self.tag))


def get_b_with(x, y, k):
    return lambda ns: lambda: ns.get_b(x, y, k)


def get_k_with(math_overrides, pair=(3.0, 4.0)):
    def scenario(ns):
        ns.math = math_with(**math_overrides)
        ns.corvash = corvash_returning(lambda: pair)
        return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)
    return scenario


@pytest.mark.parametrize("scenario", [
    get_b_with(Refuses(), 5, RightHanded("k")),      # k.__rmul__ answers
    get_b_with(3, 5, RightHanded("k")),
    get_b_with(Refuses(), 5, Refuses()),             # nobody multiplies
    get_b_with(2, Refuses(), 3),                     # nobody subtracts
    get_b_with(2, 7, Refuses()),
    get_k_with({}, pair=(Refuses(), 4.0)),           # Xw * cos(gamma)
    get_k_with({}, pair=(3.0, RightHanded("Yw"))),   # Yw * sin(gamma)
    get_k_with({"pi": Refuses()}),                   # math.pi / 2
    get_k_with({"tan": lambda v: RightHanded("t")}),  # 1 / (t * t)
    get_k_with({"sqrt": lambda v: Refuses()}),       # 1 / sqrt(...)
])
def test_operators_returning_not_implemented(namespaces, scenario):
    assert_same_outcome(namespaces, scenario)


# ---------------------------------------------------------------- recursion

def current_depth():
    frame, depth = sys._getframe(), 0
    while frame is not None:
        frame, depth = frame.f_back, depth + 1
    return depth


def dive(levels, call):
    return call() if levels == 0 else dive(levels - 1, call)


def at_depth(levels, call):
    """call()'s result, `levels` frames deeper than here, or RecursionError."""
    try:
        return describe(dive(levels, call))
    except RecursionError:
        return RecursionError


@pytest.fixture
def low_recursion_limit():
    old = sys.getrecursionlimit()
    limit = current_depth() + 40
    sys.setrecursionlimit(limit)
    yield limit
    sys.setrecursionlimit(old)


def point_and_fit(ns):
    ns.corvash = types.SimpleNamespace(calc_distance=lambda x, y, alpha, beta: (x, y))
    ns.stats = types.SimpleNamespace(linregress=lambda x, y: (x, y, 3, 4, 5))


@pytest.mark.parametrize("call", [
    lambda ns: ns.get_k(0.35, 0.6, 3.0, 4.0),
    lambda ns: ns.get_k(0.35, 0.6, x=3.0, y=4.0),
    lambda ns: ns.get_b(2, 10, 3),
    lambda ns: ns.linear_regression(1, 2),
], ids=["get_k", "get_k keywords", "get_b", "linear_regression"])
def test_recursion_error_at_the_interpreters_depth(namespaces, call):
    """Near the limit the module raises RecursionError exactly where the
    interpreter does: a call of the module's function counts as the frame of
    the interpreter's function does. Below that level both give the same
    result, above it both raise; afterwards the calls work as before."""
    module, ref = namespaces
    for ns in namespaces:
        point_and_fit(ns)
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(current_depth() + 60)
    try:
        outcomes = [(at_depth(levels, lambda: call(module)),
                     at_depth(levels, lambda: call(ref)))
                    for levels in range(20, 70)]
    finally:
        sys.setrecursionlimit(old)
    assert all(in_module == in_interpreter for in_module, in_interpreter in outcomes)
    assert RecursionError in {in_module for in_module, _ in outcomes}
    assert outcomes[0][0] is not RecursionError
    assert outcome(lambda: call(module)) == outcome(lambda: call(ref))


def test_limit_changed_by_calc_distance(namespaces):
    """calc_distance lowers the limit as far as it may between the math calls
    of the statements before it and those after it."""
    old = sys.getrecursionlimit()

    def calc_distance(x, y, alpha, beta):
        limit = current_depth()
        while True:
            try:
                sys.setrecursionlimit(limit)
                return x, y
            except RecursionError:
                limit += 1

    for ns in namespaces:
        ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    module, ref = namespaces
    try:
        in_module = outcome(module.get_k, 0.35, 0.6, 3.0, 4.0)
        sys.setrecursionlimit(old)
        in_interpreter = outcome(ref.get_k, 0.35, 0.6, 3.0, 4.0)
    finally:
        sys.setrecursionlimit(old)
    assert in_module == in_interpreter


def test_unbounded_reentry_ends_in_recursion_error(trelvane_module, namespaces,
                                                   low_recursion_limit):
    module = trelvane_module

    def calc_distance(x, y, alpha, beta):
        return module.get_k(alpha, beta, x, y), y

    module.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    with pytest.raises(RecursionError) as info:
        module.get_k(0.35, 0.6, 3.0, 4.0)
    entries = [f for f in traceback.extract_tb(info.value.__traceback__)
               if f.filename == "trelvane.py"]
    assert entries
    # Each level's entry is at the call of calc_distance, the last one's
    # somewhere in get_k.
    assert {(f.filename, f.name, f.lineno) for f in entries[:-1]} <= {entry_at("Xw, Yw = ")}
    assert entries[-1].name == "trelvane.get_k"
    assert entries[-1].lineno in STATEMENT_LINES["get_k"]
    module.corvash = reference.corvash
    assert module.get_k(0.35, 0.6, 3.0, 4.0) == reference.get_k(0.35, 0.6, 3.0, 4.0)


# ------------------------------------------- callees failing without exception

# A C callee that returns NULL without setting an exception: the interpreter's
# call checks the result and raises SystemError naming the callee, or, from
# 3.11 on, where its warm specialised call runs the C entry itself (builtin
# functions of one argument or fast calls), its evaluation loop's error label
# raises SystemError at the statement.
NULL_CALLEES = """
import types
import reference, returns_null, trelvane
from helpers import math_with, outcome

def described(found):
    return found[:1] + (found[1].__name__,) + found[2:]

found = []
for name in ["one", "fast", "tuple", "slot"]:
    callee = getattr(returns_null, name)
    for binding, function, args in [
            ("math", "get_k", (0.3, 0.4, 1.0, 2.0)),
            ("corvash", "get_k", (0.3, 0.4, 1.0, 2.0))]:
        value = (math_with(tan=callee) if binding == "math"
                 else types.SimpleNamespace(calc_distance=callee))
        pair = []
        for ns in (trelvane, reference):
            saved = getattr(ns, binding)
            setattr(ns, binding, value)
            # Warm, so that the interpreter's specialised calls run; compiled
            # anew, so that no earlier callee has specialised them.
            called = getattr(ns, function) if ns is trelvane else reference.fresh_function(function)
            for _ in range(20):
                last = outcome(called, *args)
            setattr(ns, binding, saved)
            pair.append(described(last))
        found.append((name, binding, pair))
print(repr(found))
"""


def test_c_callees_failing_without_exception(tmp_path):
    from null_probe import build_returns_null

    probe_dir = build_returns_null(str(tmp_path))
    found = run_scenario(NULL_CALLEES, probe_dir, *SCENARIO_PATHS)
    for name, binding, (module, interpreted) in found:
        assert module == interpreted, (name, binding)
        assert module[1] == ("TypeError" if (name, binding) == ("one", "corvash")
                             else "SystemError"), (name, binding)
