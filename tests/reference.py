"""The statements of trelvane's three functions, run by the interpreter:
what the tests compare the module with.

They stand in interpreted/statements.py at the top of the repository, on the
lines that the module's traceback entries name, and the benchmark runs them
too; they run here, in this module's globals, so that rebinding a global
here rebinds it for them."""

import trelvane
from helpers import STATEMENTS_FILE, outcome

with open(STATEMENTS_FILE) as source:
    exec(compile(source.read(), STATEMENTS_FILE, "exec"), globals())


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
