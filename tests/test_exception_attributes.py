"""The attributes of the exceptions that reach the caller (`name` and `obj` of
an AttributeError, those of the ImportError of taking `stats` from `scipy`)
and the last line of their printed traceback, which on 3.10 and later reads
them for its "Did you mean" and import hints: each the same as when the
interpreter runs the same statements. The NameError of a missing global is
among the lookups of test_lookups.py."""
import ast
import math
import string
import textwrap
import types

import pytest
import scipy.stats

import corvash
import reference
import trelvane
from helpers import SIBLINGS_DIR, exception_description, run_python

ARGUMENTS = {
    "get_k": (0.3, 0.4, 1.0, 2.0),
    "linear_regression": ([1.0, 2.0, 3.0], [2.0, 4.1, 5.9]),
}

# The globals the functions read, the module each stands for, and the
# attributes read of it.
READ_GLOBALS = {
    "math": ("get_k", math, ("atan", "tan", "sqrt", "sin", "cos", "pi")),
    "corvash": ("get_k", corvash, ("calc_distance",)),
    "stats": ("linear_regression", scipy.stats, ("linregress",)),
}
ATTRIBUTE_READS = [
    (global_name, attribute)
    for global_name, (_, _, attributes) in READ_GLOBALS.items()
    for attribute in attributes
]


def raised(function, *args):
    with pytest.raises(Exception) as info:
        function(*args)
    return info.value


def both_raised(global_name):
    """What the function reading `global_name` raises in the module and in
    the interpreter's run of its statements."""
    function = READ_GLOBALS[global_name][0]
    return (
        raised(getattr(trelvane, function), *ARGUMENTS[function]),
        raised(getattr(reference, function), *ARGUMENTS[function]),
    )


class PlainObject:
    pass


def module_substitute(attributes):
    substitute = types.ModuleType("substitute")
    vars(substitute).update(attributes)
    return substitute


def plain_object_substitute(attributes):
    substitute = PlainObject()
    vars(substitute).update(attributes)
    return substitute


@pytest.mark.parametrize(
    "make_substitute", [module_substitute, plain_object_substitute], ids=["module", "object"]
)
@pytest.mark.parametrize("global_name, missing", ATTRIBUTE_READS)
def test_attribute_missing_from_a_substitute(monkeypatch, make_substitute, global_name, missing):
    _, real_module, attributes = READ_GLOBALS[global_name]
    present = {attribute: getattr(real_module, attribute) for attribute in attributes}
    # The missing attribute under a misspelt name, for the suggestion.
    present[missing + missing[-1]] = present.pop(missing)
    reference.set_global(monkeypatch, global_name, make_substitute(present))
    module_exc, interpreter_exc = both_raised(global_name)
    assert exception_description(module_exc) == exception_description(interpreter_exc)


class AttributeSubclassError(AttributeError):
    pass


def attribute_error_with(**attributes):
    error = AttributeError("refused")
    for attribute, value in attributes.items():
        setattr(error, attribute, value)
    return error


# What a substitute's __getattr__ raises: the attributes that its raiser
# set stay, even one of the two; only an AttributeError gets them.
GETATTR_RAISES = [
    pytest.param(lambda: AttributeError("refused"), id="AttributeError"),
    pytest.param(lambda: AttributeSubclassError("refused"), id="subclass"),
    pytest.param(lambda: attribute_error_with(name="elsewhere"), id="name-set"),
    pytest.param(lambda: attribute_error_with(obj=PlainObject), id="obj-set"),
    pytest.param(lambda: KeyError("refused"), id="KeyError"),
]


@pytest.mark.parametrize("make_error", GETATTR_RAISES)
def test_attribute_slot_raises(monkeypatch, make_error):
    class Refusing:
        def __getattr__(self, attribute):
            raise make_error()

    reference.set_global(monkeypatch, "math", Refusing())
    module_exc, interpreter_exc = both_raised("math")
    assert exception_description(module_exc) == exception_description(interpreter_exc)


# --- at import, in a fresh interpreter -------------------------------------

# Prints the description of the import's exception and of the exception that
# the same statement, run by the interpreter, raises. The printed line is
# compared after the message, which is the module's own.
IMPORT_SCENARIO = """
import sys
import traceback


def description(exc, same_object):
    attributes = {
        attribute: getattr(exc, attribute)
        for attribute in ("name", "path", "name_from")
        if hasattr(exc, attribute)
    }
    if hasattr(exc, "obj"):
        attributes["obj"] = same_object(exc.obj)
    line = traceback.format_exception(type(exc), exc, exc.__traceback__)[-1]
    return type(exc).__name__, attributes, line.partition(str(exc))[2]


def raised(run):
    try:
        run()
    except Exception as exc:
        return exc


$set_up
module_exc = raised(lambda: __import__("trelvane"))


def statement():
$statement


interpreter_exc = raised(statement)
print(repr([description(exc, $same_object) for exc in (module_exc, interpreter_exc)]))
"""


def scipy_package(tmp_path, init_source):
    package = tmp_path / "scipy"
    package.mkdir()
    (package / "__init__.py").write_text(init_source)
    return str(tmp_path)


# (scipy's __init__ or None for the stand-in scipy, model set-up, the
# statement, what `obj` must be the same as), `obj` by type when the module's
# and the statement's objects are made apart.
IMPORT_FAILURES = [
    pytest.param(
        "stat = None", "", "from scipy import stats", "lambda obj: obj", id="scipy-near-miss"
    ),
    pytest.param(
        "del __file__", "", "from scipy import stats", "lambda obj: obj", id="scipy-without-file"
    ),
    pytest.param(
        None,
        "import model; del model.Model",
        "import model; model.Model",
        "lambda obj: obj is sys.modules['model']",
        id="no-Model",
    ),
    pytest.param(
        None,
        "import model; model.omit = ('beta',)",
        "import model; model.Model().beta",
        "lambda obj: type(obj).__qualname__",
        id="no-beta",
    ),
]


@pytest.mark.parametrize("scipy_init, set_up, statement, same_object", IMPORT_FAILURES)
def test_import_failure(tmp_path, scipy_init, set_up, statement, same_object):
    scipy_path = (
        "import_stub_scipy" if scipy_init is None else scipy_package(tmp_path, scipy_init)
    )
    code = string.Template(IMPORT_SCENARIO).substitute(
        set_up=set_up, statement=textwrap.indent(statement, "    "), same_object=same_object
    )
    proc = run_python(code, "import_configurable_model", scipy_path, SIBLINGS_DIR)
    assert proc.returncode == 0, proc.stderr
    module_description, interpreter_description = ast.literal_eval(proc.stdout.splitlines()[-1])
    assert module_description == interpreter_description
