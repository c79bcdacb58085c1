"""The frame of the module's traceback entry for a failed statement holds the
function's variables as the interpreter's frame for the same statements does:
the same names, the locals bound by then with their values, and what
tools that read a frame's locals show of them."""

import io
import math
import pdb
import traceback

import pytest

import reference
import trelvane
from call_cases import FRAME, cases_for
from helpers import STATEMENTS_FILE, line_of


# The doubles of get_k with the real math are held as doubles by the module
# until a float is needed: their entries make the floats.
FAILURES = cases_for(FRAME)


def entry_of(exc, file_name):
    """The innermost traceback entry of `exc` in the file."""
    found = None
    tb = exc.__traceback__
    while tb is not None:
        if tb.tb_frame.f_code.co_filename == file_name:
            found = tb
        tb = tb.tb_next
    return found


def failed_entries(monkeypatch, case):
    """The exception and the entry of the failed statement of the module's
    function and of the interpreted statements, each run with globals of its
    own."""
    found = []
    for namespace, file_name in ((trelvane, "trelvane.py"), (reference, STATEMENTS_FILE)):
        case.bind(monkeypatch, namespace)
        with pytest.raises(case.raises) as caught:
            case.call_in(namespace)()
        found.append((caught.value, entry_of(caught.value, file_name)))
    return found


def described(values):
    return [(name, type(value), repr(value)) for name, value in values.items()]


def callers(frame):
    """Where each frame that `frame` was called from stands, innermost first."""
    found = []
    frame = frame.f_back
    while frame is not None:
        found.append((frame.f_code.co_filename, frame.f_code.co_name, frame.f_lineno))
        frame = frame.f_back
    return found


@pytest.mark.parametrize("case", FAILURES)
def test_entry_frame_holds_the_locals_bound_by_the_failed_statement(monkeypatch, case):
    case = FAILURES[case]
    line = case.line()
    (module_error, module_entry), (error, interpreted_entry) = failed_entries(monkeypatch, case)
    assert type(module_error) is type(error)
    assert module_entry.tb_lineno == interpreted_entry.tb_lineno == line
    module_frame, interpreted_frame = module_entry.tb_frame, interpreted_entry.tb_frame
    assert module_frame.f_lineno == line
    module_code, interpreted_code = module_frame.f_code, interpreted_frame.f_code
    assert module_code.co_varnames == interpreted_code.co_varnames
    assert module_code.co_argcount == interpreted_code.co_argcount
    assert module_code.co_name == "trelvane." + case.function
    assert described(module_frame.f_locals) == described(interpreted_frame.f_locals)
    # Read again, the same: reading them does not consume them.
    assert described(module_frame.f_locals) == described(interpreted_frame.f_locals)
    # Its f_back is the frame the call came from, as the interpreter's is.
    assert callers(module_frame) and callers(module_frame) == callers(interpreted_frame)

    module_stack, interpreted_stack = (
        traceback.TracebackException(type(exc), exc, exc.__traceback__, capture_locals=True).stack
        for exc in (module_error, error))
    (module_summary,) = [s for s in module_stack if s.filename == "trelvane.py"]
    (interpreted_summary,) = [s for s in interpreted_stack if s.filename == STATEMENTS_FILE]
    assert module_summary.locals == interpreted_summary.locals


@pytest.mark.parametrize("name, call", [
    ("get_k", lambda: trelvane.get_k(1, 2, 3)),
    ("get_b", lambda: trelvane.get_b(1, 2, z=3)),
    ("linear_regression", lambda: trelvane.linear_regression()),
])
def test_refused_call_has_no_locals(name, call):
    with pytest.raises(TypeError) as caught:
        call()
    frame = entry_of(caught.value, "trelvane.py").tb_frame
    assert frame.f_code.co_varnames == getattr(reference, name).__code__.co_varnames
    assert frame.f_locals == {}
    assert frame.f_back.f_code is call.__code__


def test_post_mortem_prints_a_local():
    try:
        trelvane.get_k(0.3, 0.4, 0.0, 0.0)
    except ZeroDivisionError as exc:
        module_tb = exc.__traceback__
    try:
        reference.get_k(0.3, 0.4, 0.0, 0.0)
    except ZeroDivisionError as exc:
        gamma = entry_of(exc, STATEMENTS_FILE).tb_frame.f_locals["gamma"]
    out = io.StringIO()
    debugger = pdb.Pdb(stdin=io.StringIO("p gamma\np u\nq\n"), stdout=out, nosigint=True)
    debugger.reset()
    debugger.interaction(None, module_tb)
    printed = out.getvalue().splitlines()
    assert printed[0].startswith("> ")
    assert printed[0].endswith("trelvane.py(%d)trelvane.get_k()" % line_of("tanlamda = "))
    assert printed[1:3] == ["(Pdb) " + repr(gamma), "(Pdb) 0.0"]
    assert gamma == math.atan(1 / (math.tan(0.3) * math.tan(0.4)))
