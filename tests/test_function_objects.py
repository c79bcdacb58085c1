"""The module's function objects: attributes, code objects, introspection,
pickling and copying."""
import ast
import asyncio
import copy
import inspect
import io
import os
import pickle
import pydoc
import re
import sys

import pytest

import reference
from helpers import (REPOSITORY, SCENARIO_PATHS, STATEMENT_LINES, STATEMENTS_FILE, empty_code,
                     run_scenario)

FUNCTION_NAMES = list(STATEMENT_LINES)
STUB = os.path.join(REPOSITORY, "trelvane.pyi")


def statements_code(name):
    return getattr(reference, name).__code__


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_attributes(trelvane_module, name):
    function = getattr(trelvane_module, name)
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__module__ == "trelvane"
    assert function.__doc__ is None
    assert function.__globals__ is vars(trelvane_module)
    assert function.__closure__ is None
    assert function.__defaults__ is None
    assert function.__kwdefaults__ is None
    assert function._is_coroutine is False


# The fields of a code object that say what the function is, the same for the
# module's function as for its statements run by the interpreter: name,
# definition line, parameters, local names, and flags (CO_OPTIMIZED and
# CO_NEWLOCALS, and CO_NOFREE where the interpreter still sets it, up to 3.10).
CODE_FIELDS = [
    "co_name",
    "co_firstlineno",
    "co_argcount",
    "co_posonlyargcount",
    "co_kwonlyargcount",
    "co_varnames",
    "co_nlocals",
    "co_cellvars",
    "co_freevars",
    "co_flags",
] + (["co_qualname"] if sys.version_info >= (3, 11) else [])

# The fields of a code object's body: its instructions, what they use, and
# its line table (and exception table from 3.11 on).
BODY_FIELDS = [
    "co_code",
    "co_consts",
    "co_names",
    "co_stacksize",
    "co_linetable" if sys.version_info >= (3, 10) else "co_lnotab",
] + (["co_exceptiontable"] if sys.version_info >= (3, 11) else [])


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_code_object_is_that_of_the_statements(trelvane_module, name):
    code = getattr(trelvane_module, name).__code__
    expected = statements_code(name)
    assert {field: getattr(code, field) for field in CODE_FIELDS} == {
        field: getattr(expected, field) for field in CODE_FIELDS
    }
    # The one difference: the module's entries name a file of its own.
    assert expected.co_filename == STATEMENTS_FILE
    assert code.co_filename == "trelvane.py"
    # Its body is the interpreter's own for code it never runs.
    placeholder = empty_code(code.co_filename, code.co_name, code.co_firstlineno)
    assert {field: getattr(code, field) for field in BODY_FIELDS} == {
        field: getattr(placeholder, field) for field in BODY_FIELDS
    }


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_signature_is_that_of_the_statements(trelvane_module, name):
    assert inspect.signature(getattr(trelvane_module, name)) == inspect.signature(
        getattr(reference, name)
    )


def stub_signatures():
    """{function name: the signature of each of its definitions in the stub},
    without annotations."""
    with open(STUB) as source:
        tree = ast.parse(source.read(), STUB)
    found = {}
    for node in tree.body:
        if not isinstance(node, ast.FunctionDef):
            continue
        args = node.args
        defaults = args.defaults + [d for d in args.kw_defaults if d is not None]
        assert not defaults, node.name + " has defaults in the stub, none in the module"
        kinds = [
            (args.posonlyargs, inspect.Parameter.POSITIONAL_ONLY),
            (args.args, inspect.Parameter.POSITIONAL_OR_KEYWORD),
            ([args.vararg] if args.vararg else [], inspect.Parameter.VAR_POSITIONAL),
            (args.kwonlyargs, inspect.Parameter.KEYWORD_ONLY),
            ([args.kwarg] if args.kwarg else [], inspect.Parameter.VAR_KEYWORD),
        ]
        parameters = [inspect.Parameter(a.arg, kind) for group, kind in kinds for a in group]
        found.setdefault(node.name, []).append(inspect.Signature(parameters))
    return found


def test_stub_signatures_are_the_modules(trelvane_module):
    stub = stub_signatures()
    assert stub.keys() == set(FUNCTION_NAMES)
    for name, signatures in stub.items():
        assert signatures == [inspect.signature(getattr(trelvane_module, name))] * len(signatures)


def test_stub_documents_each_function_its_parameters_and_errors():
    # What editors show for the functions, whose own __doc__ is None: the
    # docstring of the stub's first definition of each.
    with open(STUB) as source:
        tree = ast.parse(source.read(), STUB)
    first = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            first.setdefault(node.name, node)
    assert first.keys() == set(FUNCTION_NAMES)
    for name, node in first.items():
        text = ast.get_docstring(node)
        assert text, name + " has no docstring in the stub"
        undocumented = [a.arg for a in node.args.args if not re.search(rf"\b{a.arg}\b", text)]
        assert undocumented == [], name
        assert "\nRaises " in text, name


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_annotations_made_once(trelvane_module, name):
    function = getattr(trelvane_module, name)
    annotations = function.__annotations__
    assert type(annotations) is dict and annotations == {}
    assert function.__annotations__ is annotations


def test_one_function_type(trelvane_module):
    assert type(trelvane_module.get_k) is type(trelvane_module.get_b)
    assert type(trelvane_module.get_k) is type(trelvane_module.linear_regression)


# Changes of the type from Python code, each refused as the builtin function
# type refuses it (an immutable type from 3.10, a static one before); run
# apart, as a change let through would redirect every function of the type.
TYPE_CHANGES = """
import builtins

def refusal(target, change):
    try:
        change(target)
    except TypeError as exc:
        return str(exc).replace(target.__module__ + ".", "").replace(target.__name__, "T")
    return None

class Other:
    pass

changes = [
    lambda t: setattr(t, "__call__", lambda self, *args: "hijacked"),
    lambda t: delattr(t, "__repr__"),
    lambda t: setattr(t, "attribute", 1),
    lambda t: type.__setattr__(t, "__call__", None),
    lambda t: t(),
    lambda t: object.__new__(t),
    lambda t: type("Sub", (t,), {}),
]
import_trelvane()
import trelvane
native = type(trelvane.get_b)
builtin = type(len)
refused = [refusal(native, change) for change in changes]
objects = [refusal(trelvane.get_b, lambda f: setattr(f, "__class__", Other)),
           refusal(len, lambda f: setattr(f, "__class__", Other))]
print(repr((refused, [refusal(builtin, change) for change in changes], objects,
            trelvane.get_b(1.0, 2.0, 3.0), repr(trelvane.get_k).startswith("<function get_k"))))
"""


def test_type_refuses_changes_as_the_builtin_function_type():
    refused, builtin_refused, objects, value, repr_kept = run_scenario(TYPE_CHANGES,
                                                                       *SCENARIO_PATHS)
    assert None not in refused
    assert refused == builtin_refused
    assert objects[0] is not None and objects[0] == objects[1]
    assert value == -1.0 and repr_kept


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_pickled_by_reference(trelvane_module, name, protocol):
    function = getattr(trelvane_module, name)
    assert pickle.loads(pickle.dumps(function, protocol)) is function


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_copies_are_the_function(trelvane_module, name, copier):
    function = getattr(trelvane_module, name)
    assert copier(function) is function
    assert copier([function])[0] is function


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_introspection_tools(trelvane_module, name):
    function = getattr(trelvane_module, name)
    assert name in repr(function)
    rendered = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert name + str(inspect.signature(function)) in rendered
    shown = io.StringIO()
    pydoc.Helper(output=shown)(function)
    assert name in shown.getvalue()
    # asyncio's own test is deprecated from 3.14 on, and goes in 3.16.
    if sys.version_info < (3, 14):
        assert asyncio.iscoroutinefunction(function) is False
    assert inspect.iscoroutinefunction(function) is False


def test_module_documentation_renders(trelvane_module):
    text = pydoc.render_doc(trelvane_module, renderer=pydoc.plaintext)
    for name in FUNCTION_NAMES:
        assert name in text
