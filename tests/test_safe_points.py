"""A call of a module function is the safe point that a Python function's
entry is: a pending signal, a pending call, an asynchronous exception and
another thread's request for the GIL are handled there, once the arguments
are bound, as the interpreter handles them at the entry of the same
statements (tests/reference.py). Each scenario runs in a fresh interpreter,
which a stray KeyboardInterrupt could end."""

import pytest

from helpers import SCENARIO_PATHS, run_scenario

# Runs `call` right after `make_pending()`, with no safe point of the caller
# between them: both are called from C, one after the other.
PRELUDE = """
import ctypes, functools, operator, signal, threading, traceback, _thread
import trelvane, reference
from helpers import math_with

# A test runner's worker may ignore SIGINT, and so its children.
signal.signal(signal.SIGINT, signal.default_int_handler)

def entries(exc):
    return [(entry.name.rpartition(".")[2], entry.lineno)
            for entry in traceback.extract_tb(exc.__traceback__)][1:]

def after(make_pending, call):
    outcome = []
    try:
        try:
            outcome.append(("value", list(map(operator.methodcaller("__call__"),
                                              [make_pending, call]))[1]))
        except BaseException as exc:
            outcome.append((type(exc).__name__, str(exc), entries(exc)))
        sum(range(3))
    except BaseException as exc:
        outcome.append(("later", type(exc).__name__))
    return outcome

CALLS = {
    "get_b": (1.0, 2.0, 3.0),
    "failing get_b": (None, 1, 1),
    "get_k": (0.35, 0.6, 3.0, 4.0),
    "linear_regression": ([1, 2, 3], [2, 4, 7]),
}

def each_side(make_pending):
    return [[after(make_pending, functools.partial(getattr(side, name.split()[-1]), *args))
             for name, args in CALLS.items()]
            for side in (trelvane, reference)]
"""

# Each a callable of C, which leaves its request pending to the next safe
# point.
PENDING = {
    "interrupt_main": "_thread.interrupt_main",
    "signal handler raising": "(signal.signal(signal.SIGINT, lambda *a: 1 / 0), _thread.interrupt_main)[1]",
    "async exception": """functools.partial(ctypes.pythonapi.PyThreadState_SetAsyncExc,
        ctypes.c_ulong(threading.get_ident()), ctypes.py_object(LookupError))""",
}


@pytest.mark.parametrize("pending", list(PENDING))
def test_pending_before_the_call_is_raised_at_its_entry(pending):
    module, expected = run_scenario(
        PRELUDE + "print(repr(each_side(%s)))" % PENDING[pending], *SCENARIO_PATHS)
    assert module == expected
    # Raised inside the call, at the `def` line (by a signal handler called
    # there).
    assert [outcome[0][2][0] for outcome in module] == [
        ("get_b", 31), ("get_b", 31), ("get_k", 15), ("linear_regression", 41)]


PENDING_CALL = PRELUDE + """
fake = math_with(sqrt=lambda x: x)
pending_call = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
results = []
for side in (trelvane, reference):
    def rebind_math(arg, side=side):
        side.math = fake
        return 0
    callback = pending_call(rebind_math)
    schedule = functools.partial(ctypes.pythonapi.Py_AddPendingCall, callback, None)
    results.append(after(schedule, functools.partial(side.get_k, 0.35, 0.6, 3.0, 4.0)))
    side.math = math_with()
print(repr(results))
"""


def test_pending_call_runs_at_the_entry():
    """A pending call made at the entry rebinds `math` before line 17 reads
    `math.sqrt`."""
    module, expected = run_scenario(PENDING_CALL, *SCENARIO_PATHS)
    assert module == expected
    assert module[0][0] == "value"


# The main thread loops over module calls in C, with no Python frame of its
# own; another thread wants the GIL, notes that it got it, and interrupts
# the loop, which stops at the next call. Before, the other thread waited
# for the whole loop (bounded by its length).
GIL_REQUEST = """
import itertools, signal, threading, time, traceback, _thread
import trelvane, reference

signal.signal(signal.SIGINT, signal.default_int_handler)

def entries(exc):
    return [(entry.name.rpartition(".")[2], entry.lineno)
            for entry in traceback.extract_tb(exc.__traceback__)][1:]

results = []
for side in (trelvane, reference):
    marks = []
    def other_thread():
        time.sleep(0.05)
        marks.append("other thread ran")
        _thread.interrupt_main()
    thread = threading.Thread(target=other_thread)
    thread.start()
    try:
        sum(map(side.get_b, itertools.repeat(1.0, 2 * 10**7), itertools.repeat(2.0),
                itertools.repeat(3.0)))
        marks.append("loop ended")
    except KeyboardInterrupt as exc:
        marks.append(("interrupted", entries(exc)))
    thread.join()
    results.append(marks)
print(repr(results))
"""


def test_other_thread_gets_the_gil_during_a_loop_of_calls():
    module, expected = run_scenario(GIL_REQUEST, *SCENARIO_PATHS)
    assert module == ["other thread ran", ("interrupted", [("get_b", 31)])]
    # Up to 3.10 the interpreter looks between instructions too, and may stop
    # in the body.
    assert expected[0] == module[0] and expected[1][0] == "interrupted"
    assert [name for name, line in expected[1][1]] == ["get_b"]
