"""The statements of trelvane's three functions, run by the interpreter:
what the tests compare the module with.

They stand in interpreted/statements.py at the top of the repository, on the
lines that the module's traceback entries name, and the benchmark runs them
too; they run here, in this module's globals, so that rebinding a global
here rebinds it for them."""

import types

import trelvane
from helpers import STATEMENTS_FILE, outcome

with open(STATEMENTS_FILE) as source:
    STATEMENTS_SOURCE = source.read()
exec(compile(STATEMENTS_SOURCE, STATEMENTS_FILE, "exec"), globals())


def both_outcomes(name, *args, **kwargs):
    """The outcomes of the module's function `name` and of its statements
    here, for the same arguments."""
    return (
        outcome(getattr(trelvane, name), *args, **kwargs),
        outcome(globals()[name], *args, **kwargs),
    )


def fresh_function(name):
    """The statements' function `name`, compiled anew so that it has never
    run (and none of its calls is specialised), over the globals here."""
    statements = compile(STATEMENTS_SOURCE, STATEMENTS_FILE, "exec")
    (code,) = [
        constant
        for constant in statements.co_consts
        if isinstance(constant, types.CodeType) and constant.co_name == name
    ]
    return types.FunctionType(code, globals())


def cold_outcome(name, *args):
    """The outcome of the first call of the statements' function `name`,
    compiled anew so that it has never run, over the globals here.

    From 3.14 on CPython's specialised attribute read of a module, once it
    has run, skips the data descriptors of a ModuleType subclass and reads
    the module's dictionary, so warm statements are no measure of such a
    module. A first call reads through the type, by the rule that a data
    descriptor of the type wins; every version takes the copy, so that a test
    means the same everywhere."""
    return outcome(fresh_function(name), *args)


def set_global(monkeypatch, name, value):
    """Bind the global `name` to `value` in the module and here alike."""
    monkeypatch.setattr(trelvane, name, value, raising=False)
    monkeypatch.setitem(globals(), name, value)


def del_global(monkeypatch, name):
    monkeypatch.delattr(trelvane, name)
    monkeypatch.delitem(globals(), name)
