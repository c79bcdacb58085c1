"""The module caches what it read of its globals and of the modules they
name; every read must still give what an uncached read gives, whatever
changes between two calls or in the middle of one: made by a callee, by a
finalizer that a release runs, or by an attribute read. A deleted global is
one of those changes; where a global missing from the module is read from
instead, and the NameError when it is nowhere, are the lookups of
test_lookups.py."""

import gc
import json
import math
import sys
import types

import pytest

import reference
import trelvane
from helpers import (
    MATH_FUNCTIONS,
    MATH_NAMES,
    SIBLINGS_DIR,
    TESTS_DIR,
    corvash_returning,
    describe,
    math_with,
    outcome,
    run_python,
)

SIDES = (trelvane, reference)
REAL = {name: getattr(math, name) for name in MATH_NAMES}

# What was done with the stand-ins below, in order: (label, function name,
# argument) for a call, (label, "read", name) for a read of a plain object.
CALLS = []


def logged(label, name, function):
    def call(value):
        CALLS.append((label, name, describe(value)))
        return function(value)

    return call


class ReadsLogged:
    """A plain object whose attributes are read through __getattr__, which
    logs each read."""

    def __init__(self, label, attributes):
        self._label = label
        self._attributes = attributes

    def __getattr__(self, name):
        CALLS.append((self._label, "read", name))
        try:
            return self._attributes[name]
        except KeyError:
            raise AttributeError(name) from None


def math_like(kind, shift=0.0):
    """A stand-in for math (a module, or a plain object that also logs its
    reads) whose functions log their calls and whose sin, cos and pi are
    shifted by `shift`, so that the log and the results tell which one was
    read, and when."""
    attributes = vars(math_with(
        sin=lambda value: REAL["sin"](value) + shift,
        cos=lambda value: REAL["cos"](value) - shift,
        pi=REAL["pi"] + shift,
    ))
    for name in MATH_FUNCTIONS:
        attributes[name] = logged(shift, name, attributes[name])
    if kind == "module":
        module = types.ModuleType("math_" + str(shift).replace(".", "_"))
        module.__dict__.update(attributes)
        return module
    return ReadsLogged(shift, attributes)


def bind(name, value):
    for side in SIDES:
        setattr(side, name, value)


def unbind(name):
    for side in SIDES:
        if name in vars(side):
            delattr(side, name)


class Changes:
    """The changes of the table, each made to the module's globals and to
    the interpreter's alike; `prepare` runs before each side's first call."""

    @staticmethod
    def math_to_another_module():
        bind("math", math_like("module", 0.25))

    @staticmethod
    def math_to_a_plain_object():
        bind("math", math_like("object", 0.5))

    @staticmethod
    def math_deleted():
        unbind("math")

    @staticmethod
    def math_deleted_then_added():
        unbind("math")
        gc.collect()
        bind("math", math_like("module", 0.75))

    @staticmethod
    def real_math_sin_rebound():
        math.sin = logged("rebound", "sin", lambda value: REAL["sin"](value) * 0.5)

    @staticmethod
    def real_math_cos_rebound():
        # cos and sin of the same angle may be taken at once on doubles.
        math.cos = logged("rebound", "cos", lambda value: 0.25)

    @staticmethod
    def real_math_cos_deleted():
        if hasattr(math, "cos"):
            del math.cos

    @staticmethod
    def watched_dictionary_cleared():
        vars(trelvane.math).clear()
        vars(reference.math).clear()

    @staticmethod
    def watched_module_freed():
        # The module cached so far has no other reference: rebinding frees
        # it and its dictionary, whose memory the next modules may reuse.
        bind("math", None)
        gc.collect()
        made = [math_like("module", 0.125 * n) for n in range(1, 8)]
        bind("math", made[-1])


# (change, what math is before it)
TABLE = [
    (Changes.math_to_another_module, "real"),
    (Changes.math_to_another_module, "module"),
    (Changes.math_to_a_plain_object, "real"),
    (Changes.math_to_a_plain_object, "module"),
    (Changes.math_deleted, "real"),
    (Changes.math_deleted_then_added, "module"),
    (Changes.real_math_sin_rebound, "real"),
    (Changes.real_math_cos_rebound, "real"),
    (Changes.real_math_cos_deleted, "real"),
    (Changes.watched_dictionary_cleared, "module"),
    (Changes.watched_module_freed, "module"),
]


@pytest.fixture
def restored(monkeypatch):
    """Puts back the real math, its attributes and the corvash stand-in
    after the test; returns a function that does so between the sides."""
    for name, value in REAL.items():
        monkeypatch.setattr(math, name, value)
    for side in SIDES:
        monkeypatch.setattr(side, "math", math, raising=False)
        monkeypatch.setattr(side, "corvash", side.corvash, raising=False)
        monkeypatch.setattr(side, "stats", side.stats, raising=False)

    def restore(math_kind):
        for name, value in REAL.items():
            setattr(math, name, value)
        bind("math", math if math_kind == "real" else math_like("module", -0.25))

    return restore


def corvash_calling(change):
    def calc_distance(x, y, alpha, beta):
        if change is not None:
            change()
        return 1.5, -0.5

    return types.SimpleNamespace(calc_distance=calc_distance)


def outcomes(restore, math_kind, change, in_the_call):
    """For the module and then the interpreter: a first call that fills the
    caches, the change (between the calls, or from calc_distance during
    the second call), and the outcome of the second call with the calls of
    the stand-ins it made."""
    found = []
    for side in SIDES:
        restore(math_kind)
        bind("corvash", corvash_calling(None))
        side.get_k(0.5, 0.7, 1.0, 2.0)
        if in_the_call:
            bind("corvash", corvash_calling(change))
        else:
            change()
        del CALLS[:]
        found.append((outcome(side.get_k, 0.5, 0.7, 1.0, 2.0), list(CALLS)))
        restore("real")
    return found


@pytest.mark.parametrize("in_the_call", [False, True], ids=["between calls", "in the call"])
@pytest.mark.parametrize(
    "change, math_kind", TABLE, ids=[f"{c.__name__}, from {k} math" for c, k in TABLE]
)
def test_reads_after_a_change_are_uncached_reads(restored, change, math_kind, in_the_call):
    module, expected = outcomes(restored, math_kind, change, in_the_call)
    assert module == expected


def test_freed_modules_never_stand_for_their_successors(restored):
    # Many rounds, so that a module or dictionary is made where a cached
    # one was freed; each result must be that of the module bound now. The
    # objects that exist before the rounds are frozen, so that each
    # collection looks only at those the rounds made.
    gc.freeze()
    try:
        for round_number in range(200):
            shift = (round_number % 7) * 0.0625
            bind("math", math_like("module", shift))
            module, expected = (outcome(side.get_k, 0.5, 0.7, 1.0, 2.0) for side in SIDES)
            assert module == expected
            bind("math", None)
            gc.collect()
    finally:
        gc.unfreeze()


@pytest.mark.parametrize(
    "global_name, attribute, function, args, result",
    [
        ("corvash", "calc_distance", "get_k", (0.5, 0.7, 1.0, 2.0), (2.0, 3.0)),
        ("stats", "linregress", "linear_regression", ([0.0, 1.0], [1.0, 3.0]), (1.0, 2.0, 0.5, 0, 0)),
    ],
)
def test_attributes_of_the_other_modules_rebound_and_deleted(
    monkeypatch, global_name, attribute, function, args, result
):
    owner = types.ModuleType(global_name + "_stand_in")
    reference.set_global(monkeypatch, global_name, owner)
    first = lambda *a: result
    second = lambda *a: tuple(-item for item in result)
    for value in (first, second, None, "absent", first):
        if value == "absent":
            vars(owner).pop(attribute, None)
        else:
            setattr(owner, attribute, value)
        module, expected = reference.both_outcomes(function, *args)
        assert module == expected


@pytest.mark.skipif(sys.version_info < (3, 12), reason="dictionary watchers are 3.12 and later")
def test_without_a_free_watcher_the_module_works_uncached(tmp_path, monkeypatch):
    from watcher_probe import build_take_watchers

    probe_dir = build_take_watchers(str(tmp_path))
    script = """
        import math, sys, types, warnings
        warnings.simplefilter("error")
        import take_watchers
        assert take_watchers.take_all() > 0
        import trelvane
        first = trelvane.get_k(0.5, 0.7, 1.0, 2.0)
        shifted = types.ModuleType("shifted")
        shifted.__dict__.update(vars(math))
        shifted.sin = lambda value: math.sin(value) + 0.25
        trelvane.math = shifted
        second = trelvane.get_k(0.5, 0.7, 1.0, 2.0)
        trelvane.math = math
        assert trelvane.get_k(0.5, 0.7, 1.0, 2.0) == first != second
        shifted.sin = math.sin
        trelvane.math = shifted
        assert trelvane.get_k(0.5, 0.7, 1.0, 2.0) == first
        print(repr(first), repr(second))
    """
    ran = run_python(script, probe_dir, "import_stub_scipy", SIBLINGS_DIR)
    assert ran.returncode == 0, ran.stderr
    assert ran.stderr == ""
    shifted = types.ModuleType("shifted")
    shifted.__dict__.update(vars(math))
    shifted.sin = lambda value: math.sin(value) + 0.25
    first = reference.get_k(0.5, 0.7, 1.0, 2.0)
    monkeypatch.setitem(vars(reference), "math", shifted)
    second = reference.get_k(0.5, 0.7, 1.0, 2.0)
    assert ran.stdout.split() == [repr(first), repr(second)]


def test_more_live_modules_than_the_watched_table_holds(restored):
    # All stay alive, so that their dictionaries stay watched; past the
    # module's table of watched dictionaries, reads go uncached.
    modules = [math_like("module", 0.001 * n) for n in range(100)]
    for module in modules + modules[::-1]:
        bind("math", module)
        outcome_here, expected = (outcome(side.get_k, 0.5, 0.7, 1.0, 2.0) for side in SIDES)
        assert outcome_here == expected


# --- changes made within a statement ------------------------------------------
# Each scenario prepares `ns`, the module or the statements' namespace, and
# returns the call to make in it; a finalizer that a release runs, a read of
# math, or a callee makes the change.

def product_finalizer_deletes_math(ns):
    class Product(float):
        def __del__(self):
            ns.__dict__.pop("math", None)

    class Coordinate:
        def __init__(self, value):
            self.value = value

        def __mul__(self, other):
            return Product(self.value * other)

    ns.corvash = corvash_returning(lambda: (Coordinate(3.0), 4.0))
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def callable_finalizer_deletes_corvash(ns):
    class Tan:
        def __call__(self, value):
            return math.tan(value)

        def __del__(self):
            ns.__dict__.pop("corvash", None)

    class DisposableMath:
        atan, sqrt, sin, cos, pi = math.atan, math.sqrt, math.sin, math.cos, math.pi

        @property
        def tan(self):
            return Tan()

    ns.math = DisposableMath()
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def math_replaces_itself_while_read(ns):
    class Fleeting:
        def __getattr__(self, name):
            ns.math = math  # drops the last other reference to this object
            return getattr(math, name)

        def __del__(self):
            ns.corvash = corvash_returning(lambda: (5.0, 1.0))

    ns.math = Fleeting()
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def pair_finalizer_rebinds_math(ns):
    class Pair:
        def __iter__(self):
            return iter((3.0, 4.0))

        def __del__(self):
            ns.math = math_with(sin=lambda v: 2 * math.sin(v))

    ns.corvash = corvash_returning(Pair)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def replaced_math_finalizer_rebinds_math(ns):
    class Replaced:
        atan, tan, sqrt, sin, cos, pi = (math.atan, math.tan, math.sqrt, math.sin,
                                         math.cos, math.pi)

        def __del__(self):
            ns.math = math_with(cos=lambda v: -math.cos(v))

    def calc_distance(x, y, alpha, beta):
        ns.math = math  # frees the old math, whose finalizer binds a third
        return x, y

    ns.math = Replaced()
    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def local_finalizer_deletes_math(ns):
    class Coordinate(float):
        def __del__(self):
            ns.__dict__.pop("math", None)

    ns.corvash = corvash_returning(lambda: (Coordinate(3.0), 4.0))
    # The first call's locals die as it returns; the second finds no math.
    return lambda: (ns.get_k(0.35, 0.6, 3.0, 4.0), ns.get_k(0.35, 0.6, 3.0, 4.0))


def calc_distance_deletes_itself_and_math(ns):
    def calc_distance(x, y, alpha, beta):
        del ns.corvash
        ns.__dict__.pop("math")
        return x, y

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def linregress_rebinds_stats(ns):
    def linregress(x, y):
        ns.stats = None
        return [x, y, 3, 4, 5]

    ns.stats = types.SimpleNamespace(linregress=linregress)
    return lambda: (ns.linear_regression(1, 2), ns.linear_regression(1, 2))


@pytest.mark.parametrize("scenario", [
    product_finalizer_deletes_math,
    callable_finalizer_deletes_corvash,
    math_replaces_itself_while_read,
    pair_finalizer_rebinds_math,
    replaced_math_finalizer_rebinds_math,
    local_finalizer_deletes_math,
    calc_distance_deletes_itself_and_math,
    linregress_rebinds_stats,
], ids=lambda f: f.__name__)
def test_changes_from_finalizers_reads_and_callees(restored, scenario):
    module, expected = [outcome(scenario(side)) for side in SIDES]
    assert module == expected


# A key whose hash is that of a name the functions look up, and whose __eq__
# (which every lookup of that name that reaches it runs) rebinds math.tan
# to a substitute and back. The module's reads must run it where the
# interpreter's do, and no check or cache may stand for a lookup after it:
# each call gives the statements' result, with as many comparisons.
# How many comparisons one lookup makes depends on where the dictionary put
# its keys (a probe may reach the key twice), so the statements run in the
# module's own globals: both read the same dictionaries, laid out alike.
COLLIDING_KEY = r"""
import json, math, sys, types
import reference, trelvane
from helpers import outcome

statements = types.FunctionType(reference.get_k.__code__, vars(trelvane), "get_k")

real_tan = math.tan
compared, busy = [], []

class Colliding(str):
    def __hash__(self):
        return hash(self.collides_with)
    def __eq__(self, other):
        # Rebinding math.tan looks "tan" up again: not counted, nor rebound.
        if not busy:
            busy.append(True)
            compared.append(other)
            math.tan = real_tan if vars(math)["tan"] is not real_tan else (lambda value: 99.0)
            busy.pop()
        return False
    __ne__ = lambda self, other: not self.__eq__(other)

def plant(namespace, name):
    key = Colliding("colliding " + name)
    key.collides_with = name
    # Taken out and put back behind the key, so that lookups reach the key first.
    busy.append(True)
    value = namespace.pop(name)
    namespace[key] = None
    namespace[name] = value
    busy.pop()

{planting}
results = []
for get_k in (trelvane.get_k, statements) * 3:
    math.tan = real_tan
    del compared[:]
    results.append([repr(outcome(get_k, 0.35, 0.6, 3.0, 4.0)), len(compared)])
print(json.dumps(results))
"""


@pytest.mark.parametrize("planting", [
    'plant(vars(math), "pi")',
    'plant(vars(math), "tan")',
    'plant(vars(trelvane), "math")',
    'plant(vars(trelvane), "corvash")',
], ids=["math-pi", "math-tan", "globals-math", "globals-corvash"])
def test_key_whose_comparison_rebinds_math(planting):
    ran = run_python(COLLIDING_KEY.format(planting=planting), "import_stub_scipy", SIBLINGS_DIR,
                     TESTS_DIR)
    assert ran.returncode == 0, ran.stderr
    results = json.loads(ran.stdout.splitlines()[-1])
    module, interpreted = results[0::2], results[1::2]
    assert module == interpreted
    assert all(count > 0 for _, count in interpreted)
