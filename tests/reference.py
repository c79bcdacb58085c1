"""The statements of trelvane's three functions, run by the interpreter:
what the tests compare the module with.

They stand in interpreted/statements.py at the top of the repository, on the
lines that the module's traceback entries name, and the benchmark runs them
too; they run here, in this module's globals, so that rebinding a global
here rebinds it for them."""

import os
import traceback

import trelvane

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STATEMENTS_FILE = os.path.join(REPOSITORY, "interpreted", "statements.py")
with open(STATEMENTS_FILE) as statements:
    exec(compile(statements.read(), STATEMENTS_FILE, "exec"), globals())

SOURCE_FILES = (STATEMENTS_FILE, "trelvane.py")


def describe(value):
    """Type and exact text of a value, item by item for tuples: two results
    that describe alike are alike bit for bit."""
    if type(value) is tuple:
        return tuple, tuple(describe(item) for item in value)
    return type(value), repr(value)


def outcome(function, *args, **kwargs):
    """("value", description) of what the call returned, or ("raise", type,
    message, lines) of what it raised, with the lines of the traceback
    entries that the function's own source file contributed."""
    try:
        result = function(*args, **kwargs)
    except Exception as exc:
        lines = [
            entry.lineno
            for entry in traceback.extract_tb(exc.__traceback__.tb_next)
            if entry.filename in SOURCE_FILES
        ]
        return "raise", type(exc), str(exc), lines
    return "value", describe(result)


def both_outcomes(name, *args, **kwargs):
    """The outcomes of the module's function `name` and of its statements
    here, for the same arguments."""
    return (
        outcome(getattr(trelvane, name), *args, **kwargs),
        outcome(globals()[name], *args, **kwargs),
    )


def set_global(monkeypatch, name, value):
    """Bind the global `name` to `value` in the module and here alike."""
    monkeypatch.setattr(trelvane, name, value, raising=False)
    monkeypatch.setitem(globals(), name, value)


def del_global(monkeypatch, name):
    monkeypatch.delattr(trelvane, name)
    monkeypatch.delitem(globals(), name)


class Scripted:
    """An iterator that yields its values, then raises `end`, counting how
    often it was asked."""

    def __init__(self, values, end):
        self.values = list(values)
        self.end = end
        self.asked = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.asked += 1
        if self.values:
            return self.values.pop(0)
        raise self.end
