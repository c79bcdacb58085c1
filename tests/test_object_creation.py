"""What Python code can do to the objects the module makes: the function
type refuses to be instantiated or subclassed exactly as the interpreter's
builtin-function type does, copying, pickling and weak references work, and
running a function's code object raises as running the interpreter's own
placeholder code does.
Each case runs in a fresh interpreter, so that a crash fails the case."""

import json

import pytest

from helpers import SCENARIO_PATHS, TESTS_DIR, run_python

# Runs `code` with `f` a function of the module (or the builtin `len`) and
# `T` its type; prints its outcome as JSON: ["works", value] or [exception
# type, message with the type's name as "T"].
HARNESS = r"""
import copy, json, pickle, sys, types, weakref
import trelvane

f = {function}
T = type(f)
try:
    value = eval(compile({code!r}, "<case>", "exec" if {statement!r} else "eval"))
    result = ["works", value]
except Exception as exc:
    result = [type(exc).__name__, str(exc).replace(T.__module__ + "." + T.__name__, "T")
                                         .replace(T.__name__, "T")]
print(json.dumps(result))
"""


def outcome(code, function, statement=False):
    ran = run_python(HARNESS.format(code=code, function=function, statement=statement),
                     *SCENARIO_PATHS, TESTS_DIR)
    assert ran.returncode == 0, (code, function, ran.returncode, ran.stderr)
    return json.loads(ran.stdout.splitlines()[-1])


# Each refused as the builtin-function type refuses it, with the same
# exception and message (the type's name aside).
@pytest.mark.parametrize("code, statement", [
    ("T()", False),
    ("T(f)", False),
    ("T.__new__(T)", False),
    ("object.__new__(T)", False),
    ("type.__call__(T)", False),
    ("class Sub(T): pass", True),
    ("type('Sub', (T,), {})", False),
    ("f.__dict__", False),
    ("setattr(f, 'attribute', 1)", False),
    ("T.__init__(f) is None", False),
])
def test_refused_as_the_builtin_function_type_refuses(code, statement):
    mine = outcome(code, "trelvane.get_k", statement)
    builtin = outcome(code, "len", statement)
    assert mine == builtin
    assert mine[0] in ("TypeError", "AttributeError", "works"), mine


# What works: each expression is true.
@pytest.mark.parametrize("code", [
    "copy.copy(f) is f",
    "copy.deepcopy(f) is f",
    "copy.deepcopy({'f': [f]})['f'][0] is f",
    "all(pickle.loads(pickle.dumps(f, p)) is f for p in range(pickle.HIGHEST_PROTOCOL + 1))",
    "copy.copy(T) is T and pickle.loads(pickle.dumps(T)) is T",
    "weakref.ref(f)() is f",
    "copy.copy(f.__code__) == f.__code__ == f.__code__.replace()",
    "pickle.loads(pickle.dumps(f.__globals__['get_b']))(2, 10, 3) == 4",
    "f.__get__(None, object) is f and f.__get__(1).__self__ == 1",
])
def test_copies_pickles_and_references_work(code):
    assert outcome(code, "trelvane.get_k") == ["works", True]


# Running a function's code object as Python code: with its arguments, without
# them (exec binds none; a locals mapping gives none either), and with no
# parameters at all. Each raises what the same operation on PyCode_NewEmpty's
# code object raises (given the same parameters and variables), where an
# empty body would crash the interpreter from 3.11 on.
@pytest.mark.parametrize("code", [
    "types.FunctionType(f.__code__, {})(*[0.5] * f.__code__.co_argcount)",
    "exec(f.__code__, {})",
    "exec(f.__code__, {}, dict.fromkeys(f.__code__.co_varnames, 0.5))",
    "exec(f.__code__.replace(co_argcount=0), {})",
    "sys.settrace(lambda *event: None) or exec(f.__code__.replace(co_argcount=0), {})",
])
@pytest.mark.parametrize("name", ["get_k", "get_b", "linear_regression"])
def test_running_the_code_object_raises_as_the_interpreters_placeholder(code, name):
    mine = outcome(code, "trelvane." + name)
    placeholder = outcome(
        code, "types.FunctionType(__import__('helpers').empty_code_like(trelvane.%s.__code__), {})"
        % name)
    assert mine == placeholder
    assert mine[0] in ("AssertionError", "SystemError", "TypeError"), mine
