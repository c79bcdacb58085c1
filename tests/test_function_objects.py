"""The module's function objects: attributes, code objects, introspection,
pickling and copying."""
import asyncio
import copy
import inspect
import io
import pickle
import pydoc
import sys

import pytest


def reference_get_k(alpha, beta, x, y):
    pass


def reference_get_b(x, y, k):
    pass


def reference_linear_regression(x, y):
    pass


SIGNATURES = {
    "get_k": "(alpha, beta, x, y)",
    "get_b": "(x, y, k)",
    "linear_regression": "(x, y)",
}
FUNCTION_NAMES = list(SIGNATURES)

# name, a plain Python function with the same parameters, local names, first
# line, signature text
FUNCTIONS = [
    pytest.param(
        "get_k",
        reference_get_k,
        ("alpha", "beta", "x", "y", "gamma", "seta", "Xw", "Yw", "u", "v",
         "tanlamda", "lamda", "k"),
        15,
        SIGNATURES["get_k"],
        id="get_k",
    ),
    pytest.param(
        "get_b", reference_get_b, ("x", "y", "k", "b"), 31, SIGNATURES["get_b"], id="get_b"
    ),
    pytest.param(
        "linear_regression",
        reference_linear_regression,
        ("x", "y", "slope", "intercept", "r_value", "p_value", "std_err"),
        41,
        SIGNATURES["linear_regression"],
        id="linear_regression",
    ),
]


@pytest.mark.parametrize("name, reference, local_names, first_line, signature", FUNCTIONS)
def test_attributes(trelvane_module, name, reference, local_names, first_line, signature):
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


@pytest.mark.parametrize("name, reference, local_names, first_line, signature", FUNCTIONS)
def test_code_object(trelvane_module, name, reference, local_names, first_line, signature):
    code = getattr(trelvane_module, name).__code__
    expected = reference.__code__
    assert code.co_argcount == expected.co_argcount
    assert code.co_posonlyargcount == 0
    assert code.co_kwonlyargcount == 0
    # The flags the interpreter gives a plain function without closures.
    assert code.co_flags == expected.co_flags
    assert code.co_varnames == local_names
    assert code.co_nlocals == len(local_names)
    assert code.co_firstlineno == first_line
    assert code.co_filename == "trelvane.py"
    assert code.co_name == name
    if sys.version_info[:2] == (3, 8):
        assert code.co_code == b""
    else:
        assert isinstance(code.co_code, bytes)


@pytest.mark.parametrize("name, reference, local_names, first_line, signature", FUNCTIONS)
def test_signature(trelvane_module, name, reference, local_names, first_line, signature):
    found = inspect.signature(getattr(trelvane_module, name))
    assert str(found) == signature
    assert found == inspect.signature(reference)


@pytest.mark.parametrize("name", FUNCTION_NAMES)
def test_annotations_made_once(trelvane_module, name):
    function = getattr(trelvane_module, name)
    annotations = function.__annotations__
    assert type(annotations) is dict and annotations == {}
    assert function.__annotations__ is annotations


def test_one_function_type(trelvane_module):
    assert type(trelvane_module.get_k) is type(trelvane_module.get_b)
    assert type(trelvane_module.get_k) is type(trelvane_module.linear_regression)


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
    assert name + SIGNATURES[name] in pydoc.render_doc(function, renderer=pydoc.plaintext)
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
