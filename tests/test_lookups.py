import builtins
import functools
import math
import sys
import types

import pytest

import reference
import trelvane
from helpers import (
    MATH_FUNCTIONS,
    MATH_NAMES,
    MATH_READ_LINES,
    describe,
    entry_at,
    exception_description,
    line_of,
    math_with,
    module_entries,
    outcome,
    reads,
    recording_math,
    source_lines,
)

SIDES = (trelvane, reference)


def fixed_point(x, y, alpha, beta):
    return 1.0, 0.5


def fit(label):
    # A module, as stats is: its attributes may be cached apart from others.
    stats = types.ModuleType("stats_" + label.replace(" ", "_"))
    stats.linregress = lambda x, y: (label, x, y, 0, 0)
    return stats


@pytest.fixture(autouse=True)
def fixed_corvash(monkeypatch):
    reference.set_global(monkeypatch, "corvash", types.SimpleNamespace(calc_distance=fixed_point))


def test_rebound_math_is_read_at_every_place(monkeypatch):
    expected = trelvane.get_k(0.5, 0.7, 1, 2)  # fills the caches
    substitute, log = recording_math()
    monkeypatch.setattr(trelvane, "math", substitute)
    assert trelvane.get_k(0.5, 0.7, 1, 2) == expected
    assert len(reads(log)) == len(MATH_READ_LINES)
    monkeypatch.setattr(trelvane, "math", math)
    assert trelvane.get_k(0.5, 0.7, 1, 2) == expected
    assert len(reads(log)) == len(MATH_READ_LINES)


def test_each_call_sees_the_object_bound_at_that_moment(monkeypatch):
    # Fresh objects each round, so that one may well take the place in
    # memory of its freed predecessor.
    for _ in range(20):
        substitute, log = recording_math()
        monkeypatch.setattr(trelvane, "math", substitute)
        trelvane.get_k(0.5, 0.7, 1, 2)
        assert len(reads(log)) == len(MATH_READ_LINES)
        del substitute


def test_rebound_corvash_and_stats_are_seen_at_the_next_call(monkeypatch):
    for label in ("first", "second", "first"):
        point = {"first": (1.0, 0.5), "second": (-2.0, 3.0)}[label]
        reference.set_global(
            monkeypatch,
            "corvash",
            types.SimpleNamespace(calc_distance=lambda x, y, alpha, beta: point),
        )
        reference.set_global(monkeypatch, "stats", fit(label))
        module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
        assert module == expected
        assert trelvane.linear_regression(3, 4) == (label, 3, 16)


def test_change_of_another_global_leaves_the_reads_right(monkeypatch):
    expected = trelvane.get_k(0.5, 0.7, 1, 2)
    for value in range(5):
        monkeypatch.setattr(trelvane, "unrelated", value, raising=False)
        assert trelvane.get_k(0.5, 0.7, 1, 2) == expected


# The globals the functions read, and the call that reads each.
GLOBAL_READERS = {
    "math": ("get_k", (0.5, 0.7, 1, 2)),
    "corvash": ("get_k", (0.5, 0.7, 1, 2)),
    "stats": ("linear_regression", (1, 2)),
}


def logging_stand_in(global_name, label, log):
    """A module in place of `global_name` whose functions log each call as
    (label, function name, ...) in `log`, so that the log tells which stand-in
    was read, and when."""
    stand_in = types.ModuleType(global_name + "_" + label)
    if global_name == "math":
        stand_in.pi = math.pi
        for name in MATH_FUNCTIONS:
            function = getattr(math, name)
            setattr(
                stand_in,
                name,
                lambda value, name=name, function=function: (
                    log.append((label, name, describe(value))) or function(value)
                ),
            )
    elif global_name == "corvash":
        stand_in.calc_distance = lambda x, y, alpha, beta: (
            log.append((label, "calc_distance")) or (len(label), 0.5)
        )
    else:
        stand_in.linregress = lambda x, y: log.append((label, "linregress")) or (label, x, y, 0, 0)
    return stand_in


def observed(namespace, global_name, log):
    """What the function reading `global_name` in `namespace` (the module or
    the statements) gives, in full for an exception, and what it logged."""
    function, args = GLOBAL_READERS[global_name]
    del log[:]
    try:
        result = getattr(namespace, function)(*args)
    except Exception as exc:
        found = ("raise", exception_description(exc), source_lines(exc))
    else:
        found = ("value", describe(result))
    return found, list(log)


@pytest.mark.parametrize("global_name", list(GLOBAL_READERS))
def test_global_from_the_module_then_from_builtins_else_name_error(monkeypatch, global_name):
    """A global is read from the module's dictionary, in its absence from the
    builtins module, in the absence of both it is a NameError; every call
    reads afresh where it now stands."""
    log = []
    for name in GLOBAL_READERS:
        reference.set_global(monkeypatch, name, logging_stand_in(name, "other", log))
    first = logging_stand_in(global_name, "first", log)
    second = logging_stand_in(global_name, "second", log)
    monkeypatch.delattr(builtins, global_name, raising=False)

    def in_the_module(stand_in):
        reference.set_global(monkeypatch, global_name, stand_in)

    def missing():
        reference.del_global(monkeypatch, global_name)
        # A misspelt global, for the suggestion of the printed line.
        reference.set_global(monkeypatch, global_name + global_name[-1], first)

    def in_builtins(stand_in):
        monkeypatch.setattr(builtins, global_name, stand_in, raising=False)

    steps = [
        lambda: in_the_module(first),
        missing,
        lambda: in_builtins(second),
        lambda: in_builtins(first),
        lambda: in_the_module(second),
        missing,  # and in builtins still
        lambda: monkeypatch.delattr(builtins, global_name),
    ]
    seen = []
    for step in steps:
        step()
        module, expected = (observed(namespace, global_name, log) for namespace in SIDES)
        assert module == expected
        seen.append(module)
    # Each step shows in what the call did.
    assert [seen.index(found) for found in seen] == [0, 1, 2, 0, 2, 0, 1]
    assert seen[1][0][1][0] is NameError


class KeyedBuiltins:
    """Builtins that are no dictionary: read by subscription."""

    def __init__(self, **entries):
        self.entries = entries

    def __getitem__(self, name):
        return self.entries[name]


class MissingBuiltins(dict):
    def __missing__(self, name):
        return fit("missing " + name)


# What the module's `__builtins__` entry is replaced with (None: deleted).
# Before 3.10 a call's frame takes its builtins from that entry; from 3.10 on
# a function keeps the builtins it was made with.
BUILTINS_ENTRIES = {
    "dictionary": lambda: {"stats": fit("entry")},
    "module": lambda: types.SimpleNamespace(stats=fit("namespace")),
    "module object": lambda: module_with("fake_builtins", stats=fit("module")),
    "mapping": lambda: KeyedBuiltins(stats=fit("mapping")),
    "mapping without it": lambda: KeyedBuiltins(),
    "dict subclass": lambda: MissingBuiltins(),
    "deleted": lambda: None,
}


@pytest.mark.parametrize("entry", list(BUILTINS_ENTRIES))
def test_builtins_entry_of_the_module(monkeypatch, entry):
    reference.del_global(monkeypatch, "stats")
    monkeypatch.setattr(builtins, "stats", fit("builtins module"), raising=False)
    results = []
    for namespace in SIDES:
        replacement = BUILTINS_ENTRIES[entry]()
        if replacement is None:
            monkeypatch.delitem(vars(namespace), "__builtins__")
        else:
            monkeypatch.setitem(vars(namespace), "__builtins__", replacement)
        results.append(outcome(namespace.linear_regression, 1, 2))
    assert results[0] == results[1]


def test_caller_of_the_same_globals_lends_its_builtins(monkeypatch):
    """Before 3.10 a frame whose caller has the same globals takes the
    caller's builtins, not the entry as it is now."""
    reference.del_global(monkeypatch, "stats")
    monkeypatch.setattr(builtins, "stats", fit("builtins module"), raising=False)
    results = []
    for namespace in SIDES:
        code = ("def caller(replacement):\n"
                "    globals()['__builtins__'] = replacement\n"
                "    return linear_regression(1, 2)\n")
        monkeypatch.setitem(vars(namespace), "__builtins__", vars(builtins))
        exec(code, vars(namespace))
        results.append(outcome(namespace.caller, {"stats": fit("entry")}))
        monkeypatch.delitem(vars(namespace), "caller")
    assert results[0] == results[1]


class Absent(AttributeError):
    pass


@pytest.mark.parametrize(
    "answer, expected",
    [
        # From 3.10 the fallback reads builtins.stats, so the module's
        # __getattr__ hook of the builtins module takes part.
        (lambda: fit("hook"), ("hook", 1, 4)),
        (Absent, NameError("name 'stats' is not defined")),
        (AttributeError, NameError("name 'stats' is not defined")),
        (KeyError, KeyError("stats")),
    ],
)
def test_builtins_module_getattr_hook(monkeypatch, answer, expected):
    def hook(name):
        if name != "stats":
            raise AttributeError(name)
        result = answer()
        if isinstance(result, BaseException):
            raise type(result)(name)
        return result

    monkeypatch.setattr(builtins, "__getattr__", hook, raising=False)
    if sys.version_info < (3, 10):
        # The builtins are the dictionary that a frame takes, as there.
        reference.del_global(monkeypatch, "stats")
        assert outcome(trelvane.linear_regression, 1, 2) == outcome(
            reference.linear_regression, 1, 2)
        return
    monkeypatch.delattr(trelvane, "stats")
    if not isinstance(expected, BaseException):
        assert trelvane.linear_regression(1, 2) == expected
        return
    with pytest.raises(type(expected)) as excinfo:
        trelvane.linear_regression(1, 2)
    assert excinfo.value.args == expected.args
    assert module_entries(excinfo.value) == [entry_at("stats.linregress")]


class Tangent:
    def __call__(self, value):
        return math.tan(value)


class WithMethod:
    def tan(self, value):
        assert isinstance(self, WithMethod)
        return math.tan(value)

    @classmethod
    def tan_of_class(cls, value):
        assert cls is WithMethod
        return math.tan(value)

    @staticmethod
    def tan_static(value):
        return math.tan(value)


@pytest.mark.parametrize(
    "tan",
    [
        math.tan,  # a builtin of one argument
        float,  # a type
        abs,
        functools.partial(math.tan),
        Tangent(),
        WithMethod().tan,
        WithMethod.tan_of_class,
        WithMethod.tan_static,
        (0.25).__add__,  # a method of a builtin object
        lambda value: math.tan(value),
        globals,  # takes no argument
        max,  # takes a variable number
        divmod,  # takes two
        None,
        math,
    ],
)
def test_any_kind_of_callable(monkeypatch, tan):
    reference.set_global(monkeypatch, "math", math_with(tan=tan))
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
    assert module == expected


def module_with(name, **attributes):
    module = types.ModuleType(name)
    module.__dict__.update(attributes)
    return module


def test_attribute_rebound_in_an_imported_module_is_seen(monkeypatch):
    expected = trelvane.get_k(0.5, 0.7, 1, 2)  # fills the caches
    calls = []
    real_tan = math.tan

    def tan(value):
        calls.append(value)
        return real_tan(value)

    monkeypatch.setattr(math, "tan", tan)
    assert trelvane.get_k(0.5, 0.7, 1, 2) == expected
    assert len(calls) == 6
    monkeypatch.undo()
    trelvane.get_k(0.5, 0.7, 1, 2)
    assert len(calls) == 6


def test_attribute_deleted_from_an_imported_module(monkeypatch):
    trelvane.get_k(0.5, 0.7, 1, 2)
    monkeypatch.delattr(math, "sqrt")
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
    assert module == expected
    assert module[3] == [line_of("seta = ")]


def test_modules_with_the_same_attribute_names_are_kept_apart(monkeypatch):
    first = module_with("first", calc_distance=lambda x, y, alpha, beta: (1.0, 0.5))
    second = module_with("second", calc_distance=lambda x, y, alpha, beta: (-2.0, 3.0))
    for module in (first, second, first, second):
        reference.set_global(monkeypatch, "corvash", module)
        outcome, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
        assert outcome == expected
    results = set()
    for module in (first, second):
        monkeypatch.setattr(trelvane, "corvash", module)
        results.add(trelvane.get_k(0.5, 0.7, 1, 2))
    assert len(results) == 2


def test_module_getattr_hook_supplies_a_missing_attribute(monkeypatch):
    asked = []

    def hook(name):
        asked.append(name)
        if name == "sqrt":
            return math.sqrt
        raise AttributeError(name)

    functions = {name: getattr(math, name) for name in MATH_NAMES if name != "sqrt"}
    substitute = module_with("substitute_math", __getattr__=hook, **functions)
    reference.set_global(monkeypatch, "math", substitute)
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1, 2)
    assert module == expected
    assert asked == ["sqrt", "sqrt"] * 2


class PropertyMath(types.ModuleType):
    """A module type whose `tan` is a property of the type, ahead of the
    module's own entry."""

    @property
    def tan(self):
        return lambda value: 2 * math.tan(value)


def test_module_subclass_attributes_follow_the_type(monkeypatch):
    substitute = PropertyMath("property_math")
    substitute.__dict__.update({name: getattr(math, name) for name in MATH_NAMES})
    reference.set_global(monkeypatch, "math", substitute)
    expected = reference.cold_outcome("get_k", 0.5, 0.7, 1, 2)
    for _ in range(3):  # the module's caches filled and then read
        assert outcome(trelvane.get_k, 0.5, 0.7, 1, 2) == expected
    monkeypatch.setattr(trelvane, "math", math)
    assert expected != outcome(trelvane.get_k, 0.5, 0.7, 1, 2)


def test_linregress_rebound_in_the_stats_module(monkeypatch):
    trelvane.linear_regression([0, 1, 2], [1, 2, 4])
    monkeypatch.setattr(trelvane.stats, "linregress", lambda x, y: (x, y, 3, 4, 5))
    assert trelvane.linear_regression(1, 2) == (1, 2, 9)
