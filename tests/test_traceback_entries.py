"""Traceback entries the module adds to the exceptions it lets out."""
import sys
import traceback
import types

import pytest

import reference
import trelvane
from call_cases import CALL_CASES
from helpers import (
    MATH_READ_LINES, SCENARIO_PATHS, entry_at, import_entry_at, module_entries, recording_math,
    run_scenario,
)


@pytest.mark.parametrize(
    "name, args",
    [
        ("get_k", (1, 2, 3)),
        ("get_b", ()),
        ("linear_regression", (1,)),
    ],
)
def test_repeated_failure_gives_the_same_entry(trelvane_module, name, args):
    for _ in range(2):
        with pytest.raises(TypeError) as caught:
            getattr(trelvane_module, name)(*args)
        assert module_entries(caught.value) == [entry_at("def " + name)]


def walk_traceback(exc):
    tb = exc.__traceback__
    while tb is not None:
        yield tb
        tb = tb.tb_next


class CalleeError(Exception):
    pass


class RaisingCallee:
    """Stand-in for a global the module calls into: its one function raises."""

    def __init__(self, function_name):
        self.raised = CalleeError("raised by " + function_name)
        setattr(self, function_name, self.callee)

    def callee(self, *args):
        raise self.raised


@pytest.mark.parametrize(
    "global_name, function_name, call, entry",
    [
        pytest.param(
            "corvash",
            "calc_distance",
            lambda module: module.get_k(0.5, 0.7, 1.0, 2.0),
            entry_at("Xw, Yw = "),
            id="calc_distance",
        ),
        pytest.param(
            "stats",
            "linregress",
            lambda module: module.linear_regression([1, 2], [3, 4]),
            entry_at("stats.linregress"),
            id="linregress",
        ),
    ],
)
def test_callee_exception_passes_through(
    trelvane_module, monkeypatch, global_name, function_name, call, entry
):
    stand_in = RaisingCallee(function_name)
    monkeypatch.setattr(trelvane_module, global_name, stand_in)
    with pytest.raises(CalleeError) as caught:
        call(trelvane_module)
    exc = caught.value
    assert exc is stand_in.raised
    assert exc.args == ("raised by " + function_name,)
    assert exc.__context__ is None
    frames = [
        (frame.filename, frame.name, frame.lineno)
        for frame in traceback.extract_tb(exc.__traceback__)
    ]
    # The module's entry, then the callee's frame, last.
    position = frames.index(entry)
    assert [frame[1] for frame in frames[position + 1:]] == ["callee"]
    assert module_entries(exc) == [entry]
    (module_frame,) = [
        tb.tb_frame for tb in walk_traceback(exc)
        if tb.tb_frame.f_code.co_filename == "trelvane.py"
    ]
    assert module_frame.f_globals is vars(trelvane_module)


# (n, the line of the statement whose read of a math attribute is get_k's
# n-th); the read after the last is never made.
MATH_READS = [*enumerate(MATH_READ_LINES, 1), (len(MATH_READ_LINES) + 1, None)]


@pytest.mark.parametrize("kind", [object, types.ModuleType], ids=["object", "module"])
@pytest.mark.parametrize("failing_read, line", MATH_READS)
def test_failing_read_of_math_is_reported_at_its_statement(monkeypatch, kind, failing_read, line):
    logs = []
    for namespace in (trelvane, reference):
        substitute, log = recording_math(kind, failing_read=failing_read)
        monkeypatch.setattr(namespace, "math", substitute)
        logs.append(log)
    module, expected = reference.both_outcomes("get_k", 0.5, 0.7, 1.0, 2.0)
    assert module == expected
    assert logs[0] == logs[1]
    if line is None:
        assert module[0] == "value"
    else:
        assert module[:2] == ("raise", LookupError) and module[3] == [line]


# Failures at distinct lines, run in a fresh process so that the line cache
# starts empty: once in an order that inserts lines before, between and after
# those cached, then again in the reverse order, when every line is cached
# and its entry reuses the code object of the first failure at that line.
LINE_FAILURES = """
import operator

import trelvane
from call_cases import CALL_CASES


def failing_call(case):
    def call():
        bindings = case.made_bindings()
        saved = {name: getattr(trelvane, name) for name in bindings}
        vars(trelvane).update(bindings)
        try:
            case.call_in(trelvane)()
        finally:
            vars(trelvane).update(saved)

    return call


failing_calls = [failing_call(CALL_CASES[name]) for name in %r]


def entries_and_codes(call):
    try:
        call()
    except Exception as exc:
        codes = []
        tb = exc.__traceback__
        while tb is not None:
            if tb.tb_frame.f_code.co_filename == "trelvane.py":
                codes.append(tb.tb_frame.f_code)
            tb = tb.tb_next
        return module_entries(exc), codes


first = [entries_and_codes(call) for call in failing_calls]
again = [entries_and_codes(call) for call in failing_calls[::-1]][::-1]
print(repr((
    [seen for seen, _ in first + again],
    [codes == codes_again and all(map(operator.is_, codes, codes_again))
     for (_, codes), (_, codes_again) in zip(first, again)],
)))
"""

# The cases of the calls, each failing at a line of its own.
LINE_FAILURE_CASES = [
    "get_b multiply fails",
    "get_k too few arguments",
    "linear_regression too many arguments",
    "get_k zero divisor, first statement",
    "linear_regression square fails",
    "get_k too few values",
    "get_b too few",
    "get_k zero divisor after the call",
    "linear_regression too few values",
    "get_k multiply fails",
]


def test_entries_at_many_lines():
    seen, code_reused = run_scenario(LINE_FAILURES % (LINE_FAILURE_CASES,), *SCENARIO_PATHS)
    expected = [[entry_at(CALL_CASES[name].fails_at)] for name in LINE_FAILURE_CASES]
    assert seen == expected + expected
    assert code_reused == [True] * len(LINE_FAILURE_CASES)


# A definition line is both the line of a refused call and the line of the
# import's statement defining the function. A failed import at that line
# must not leave its name on the later entries of the function, nor the
# other way round.

@pytest.mark.parametrize(
    "name, call",
    [
        ("get_k", "trelvane.get_k(1, 2, 3)"),
        ("get_b", "trelvane.get_b(1)"),
        ("linear_regression", "trelvane.linear_regression()"),
    ],
)
def test_function_entry_after_import_failed_at_its_line(name, call):
    import_failure, refused = run_scenario(
        """
        import model

        model.collide_with = {name!r}
        import_failure = raised(import_trelvane)
        model.collide_with = None
        import trelvane
        print(repr((import_failure, raised(lambda: {call}))))
        """.format(name=name, call=call),
        *SCENARIO_PATHS,
    )
    definition = "def " + name
    assert import_failure == ("CollisionError", name, [import_entry_at(definition)])
    assert refused[2] == [entry_at(definition)]


def test_import_entry_after_function_failed_at_its_line():
    result = run_scenario(
        """
        import model

        # Fails after get_k is defined, leaving it in the failed module.
        model.collide_with = "get_b"
        raised(import_trelvane)
        failed_get_k = vars(model.executing_modules[-1])["get_k"]
        refused_before = raised(lambda: failed_get_k(1, 2, 3))
        model.collide_with = "get_k"
        import_failure = raised(import_trelvane)
        model.collide_with = None
        import trelvane
        refused_after = raised(lambda: trelvane.get_k(1, 2, 3))
        print(repr((refused_before[2], import_failure[2], refused_after[2])))
        """,
        *SCENARIO_PATHS,
    )
    refused = entry_at("def get_k")
    import_failure = import_entry_at("def get_k")
    assert result == ([refused], [import_failure], [refused])


# Making an entry's frame reads `__builtins__` from the globals (and from
# 3.12 on `__name__`). A key of the module's dictionary that is a str
# subclass with the same hash would have its __eq__ run there, which the
# interpreter's failing statement never runs: its frame exists already. (On
# 3.8 and 3.9 the interpreter's call itself reads `__builtins__` when it
# starts, and raises there.)
HOSTILE_KEY = """
import builtins, types
import reference

compared = []

class Key(str):
    __hash__ = str.__hash__

    def __eq__(self, other):
        compared.append(str(other))
        raise KeyboardInterrupt("compared")

def entries(exc):
    # Walked by hand: traceback.extract_tb reads each frame's globals.
    tb, found = exc.__traceback__, []
    while tb is not None:
        frame = tb.tb_frame
        if frame.f_code.co_filename in SOURCE_FILES:
            found.append((tb.tb_lineno, frame.f_globals is vars(ns),
                          frame.f_builtins is vars(builtins), sorted(frame.f_locals)))
        tb = tb.tb_next
    return found

def refuse(x, y):
    raise ValueError("fit")

outcomes = []
for ns in (trelvane, reference):
    ns.stats = types.SimpleNamespace(linregress=refuse)
    globals_dict = vars(ns)
    globals_dict[Key({key!r})] = globals_dict.pop({key!r})
    found = []
    for name, args in [("get_b", (None, 1, 1)), ("get_k", (0, 0.3, 0.0, 0.1)),
                       ("linear_regression", ([1, 2], [3, 4]))]:
        try:
            getattr(ns, name)(*args)
        except BaseException as exc:
            found.append((type(exc).__name__, str(exc), entries(exc)))
    outcomes.append(found)
print(repr((outcomes, compared)))
"""


@pytest.mark.parametrize("key", [
    pytest.param("__builtins__", marks=pytest.mark.skipif(
        sys.version_info < (3, 10), reason="the interpreter's call reads it as it starts")),
    "__name__",
])
def test_entry_frame_runs_no_code_of_module_keys(key):
    (module, interpreted), compared = run_scenario(
        "import trelvane\nfrom helpers import SOURCE_FILES\n" + HOSTILE_KEY.format(key=key),
        *SCENARIO_PATHS)
    assert compared == []
    assert module == interpreted
    assert [entries for _, _, entries in module] == [
        [(32, True, True, ["k", "x", "y"])],
        [(16, True, True, ["alpha", "beta", "x", "y"])],
        [(42, True, True, ["x", "y"])],
    ]
