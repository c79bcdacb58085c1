"""Importing the module: its globals, failures at import, the lifecycle of the
module object, and the create and execute steps (the one-interpreter rule is
in test_subinterpreters.py).

The module can be initialised only once per process, so every scenario
beyond the plain import of the test process runs in a fresh interpreter.
"""
import builtins
import math
import sys

import pytest

import corvash
import model
from helpers import SCENARIO_PATHS, SIBLINGS_DIR, import_entry_at, run_scenario


def init_entry(statement):
    """The entries of an import that failed in the statement whose line
    holds `statement`."""
    return [import_entry_at(statement)]


# --- the module after the test process's own import -------------------------


def test_globals_bound_by_the_import(trelvane_module):
    import scipy.stats

    assert isinstance(trelvane_module.model, model.Model)
    assert trelvane_module.alpha is trelvane_module.model.alpha
    assert trelvane_module.beta is trelvane_module.model.beta
    assert trelvane_module.math is math
    assert trelvane_module.corvash is corvash
    assert trelvane_module.stats is scipy.stats
    assert "scipy" not in vars(trelvane_module)
    assert type(trelvane_module.__test__) is dict and trelvane_module.__test__ == {}
    assert trelvane_module.__builtins__ is builtins
    assert trelvane_module.__doc__ is None
    assert trelvane_module.__file__ == trelvane_module.__spec__.origin
    assert sys.modules["trelvane"] is trelvane_module


def test_module_dictionary_order():
    # In a fresh process: tests of the test process may rebind globals.
    keys = run_scenario(
        """
        import trelvane
        print(repr(list(vars(trelvane))))
        """,
        *SCENARIO_PATHS,
    )
    assert keys == [
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
        "__builtins__", "math", "model", "corvash", "stats", "alpha", "beta",
        "get_k", "get_b", "linear_regression", "__test__",
    ]


# --- failures at import ---------------------------------------------------------

# (fixture paths, set-up, the Python statement that fails the same way, the
# module's statement that fails)
# A reference given as a tuple is the module's own (type, message).
IMPORT_FAILURES = [
    pytest.param((), "", "import model", "import model", id="no-model"),
    pytest.param(("import_configurable_model",), "", "import corvash", "import corvash",
                 id="no-corvash"),
    pytest.param(
        SCENARIO_PATHS, "sys.modules['math'] = None", "import math", "import math",
        id="math-blocked",
    ),
    pytest.param(
        ("import_configurable_model", "import_scipy_without_stats", SIBLINGS_DIR),
        "",
        ("ImportError", "cannot import name stats"),
        "from scipy import stats",
        id="scipy-without-stats",
    ),
    pytest.param(
        SCENARIO_PATHS,
        "import model; model.failure = LookupError",
        "import model; model.Model()",
        "model = model.Model()",
        id="Model-raises",
    ),
    pytest.param(
        SCENARIO_PATHS,
        "import model; del model.Model",
        "import model; model.Model",
        "model = model.Model()",
        id="no-Model",
    ),
    pytest.param(
        SCENARIO_PATHS,
        "import model; model.omit = ('alpha',)",
        "import model; model.Model().alpha",
        "alpha = model.alpha",
        id="no-alpha",
    ),
    pytest.param(
        SCENARIO_PATHS,
        "import model; model.omit = ('beta',)",
        "import model; model.Model().beta",
        "beta = model.beta",
        id="no-beta",
    ),
] + [
    # Binding a name fails when the module dictionary holds a key with that
    # name's hash whose comparison raises; the model's Model() plants one.
    pytest.param(
        SCENARIO_PATHS,
        "import model; model.collide_with = {!r}".format(name),
        ("CollisionError", name),
        statement,
        id="binding-" + name,
    )
    # The module reports the binding of `__test__` at its first line.
    for name, statement in [
        ("get_k", "def get_k"),
        ("get_b", "def get_b"),
        ("linear_regression", "def linear_regression"),
        ("__test__", "import math"),
    ]
]


@pytest.mark.parametrize("paths, setup, reference, statement", IMPORT_FAILURES)
def test_import_failure(paths, setup, reference, statement):
    failure, expected = run_scenario(
        """
        {setup}
        reference = {reference!r}
        if isinstance(reference, str):
            reference = raised(lambda: exec(reference, {{}}))[:2]
        print(repr((raised(import_trelvane), reference)))
        """.format(setup=setup, reference=reference),
        *paths,
    )
    assert failure is not None, "the import succeeded"
    assert failure[:2] == tuple(expected)
    assert failure[2] == init_entry(statement)


def test_stats_taken_from_the_module_registry():
    bound = run_scenario(
        """
        import trelvane
        print(repr((
            trelvane.stats is sys.modules["scipy.stats"],
            hasattr(sys.modules["scipy"], "stats"),
        )))
        """,
        "import_scipy_registers_stats",
        SIBLINGS_DIR,
    )
    assert bound == (True, False)


# --- the function type, shared through a runtime-support module --------------


@pytest.mark.parametrize(
    "planting, expected_type",
    [
        pytest.param("setattr(support, short_name, 42)", "TypeError", id="not-a-type"),
        pytest.param(
            "setattr(support, short_name, type(short_name, (), {}))",
            "TypeError",
            id="wrong-size",
        ),
        pytest.param(
            # A class of the function type's size, which a class statement
            # can make: refused, as its objects could not be called, released
            # or collected.
            "setattr(support, short_name, type(short_name, (), {'__slots__': "
            "tuple('s%d' % i for i in range(SLOTS))}))",
            "TypeError",
            id="class-of-the-right-size",
        ),
        pytest.param(
            "vars(support)[model.CollidingKey(short_name)] = None",
            "CollisionError",
            id="lookup-raises",
        ),
    ],
)
def test_function_type_check(trelvane_module, planting, expected_type):
    function_type = type(trelvane_module.get_k)
    failure = run_scenario(
        """
        import types
        import model

        short_name = {short_name!r}
        support = types.ModuleType({support_name!r})
        sys.modules[support.__name__] = support
        {planting}
        print(repr(raised(import_trelvane)))
        """.format(
            short_name=function_type.__name__,
            support_name=function_type.__module__,
            planting=planting.replace(
                "SLOTS", str((function_type.__basicsize__ - object.__basicsize__) // 8)),
        ),
        *SCENARIO_PATHS,
    )
    exc_type, message, module_entries = failure
    assert exc_type == expected_type
    if expected_type == "TypeError":
        assert function_type.__name__ in message
    assert module_entries == []


def test_function_type_is_registered(trelvane_module):
    function_type = type(trelvane_module.get_k)
    support = sys.modules[function_type.__module__]
    assert vars(support)[function_type.__name__] is function_type


# --- the version check -------------------------------------------------------


def test_no_version_warning_on_the_runtime_built_for():
    failure = run_scenario(
        "print(repr(raised(import_trelvane)))",
        *SCENARIO_PATHS,
        args=("-W", "error::RuntimeWarning"),
    )
    assert failure is None


# The module's two steps driven one at a time, as the host's
# PyModule_FromDefAndSpec2 and PyModule_ExecDef run them with the module's
# definition: create() with a spec of any shape, execute() with any module,
# however the import system marked it.
NATIVE_STEPS = """
import ctypes
import importlib.util
import types

origin = importlib.util.find_spec("trelvane").origin
entry_point = ctypes.PyDLL(origin).PyInit_trelvane
entry_point.restype = ctypes.c_void_p
from_definition = ctypes.pythonapi.PyModule_FromDefAndSpec2
from_definition.restype = ctypes.py_object
from_definition.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]
execute_definition = ctypes.pythonapi.PyModule_ExecDef
execute_definition.argtypes = [ctypes.py_object, ctypes.c_void_p]
API_VERSION = 1013


class Loader:
    pass


class FailingParent:
    name = "trelvane"

    @property
    def parent(self):
        raise LookupError("no parent today")


def create(spec):
    module = from_definition(entry_point(), spec, API_VERSION)
    namespace = vars(module)
    return (
        list(namespace),
        namespace.get("__name__"),
        namespace.get("__file__"),
        namespace.get("__package__"),
        namespace.get("__path__"),
        namespace.get("__loader__") is getattr(spec, "loader", None),
    )


def execute(module):
    return execute_definition(module, entry_point())
"""


# --- lifecycle -----------------------------------------------------------------


def test_retry_after_failed_import_runs_everything_again():
    result = run_scenario(
        """
        import model

        model.failure = RuntimeError
        first = raised(import_trelvane)
        (failed_module,) = model.executing_modules
        model.failure = None
        import trelvane
        print(repr((
            first,
            model.calls,
            trelvane is failed_module,
            sys.modules["trelvane"] is trelvane,
            [key for key in vars(failed_module) if not key.startswith("__")],
            failed_module.model is model,
            isinstance(trelvane.model, model.Model),
            (trelvane.alpha, trelvane.beta),
            [key for key in vars(trelvane) if not key.startswith("__")],
        )))
        """,
        *SCENARIO_PATHS,
    )
    (first, calls, same_object, registered, failed_globals, failed_model_is_module,
     has_instance, alpha_beta, new_globals) = result
    assert first == (
        "RuntimeError", "calibration data is missing", init_entry("model = model.Model()"))
    assert calls == 2
    assert not same_object
    assert registered
    # What was bound before the failure stays in the failed module.
    assert failed_globals == ["math", "model", "corvash", "stats"]
    assert failed_model_is_module
    assert has_instance
    assert alpha_beta == (0.35, 0.6)
    assert new_globals == [
        "math", "model", "corvash", "stats", "alpha", "beta",
        "get_k", "get_b", "linear_regression",
    ]


@pytest.mark.parametrize(
    "again",
    [
        pytest.param("del sys.modules['trelvane']; import trelvane", id="reimport"),
        pytest.param("importlib.reload(trelvane)", id="reload"),
        pytest.param("_imp.exec_dynamic(trelvane)", id="exec-dynamic"),
        pytest.param("execute(trelvane)", id="execute-step"),
    ],
)
def test_same_module_again_runs_nothing(again):
    result = run_scenario(
        NATIVE_STEPS
        + """
import _imp
import importlib
import model
import trelvane

first = trelvane
before = dict(vars(trelvane))
{again}
after = vars(trelvane)
# A reload lets the import system set these again, to equal values.
import_system_keys = ("__name__", "__package__", "__loader__", "__spec__", "__file__")
print(repr((
    trelvane is first,
    sys.modules["trelvane"] is first,
    model.calls,
    [
        key for key, value in before.items()
        if after.get(key) is not value and key not in import_system_keys
    ],
    [key for key in import_system_keys[:2] + import_system_keys[4:]
     if after[key] != before[key]],
    list(after) == list(before),
)))
""".format(again=again),
        *SCENARIO_PATHS,
    )
    same_object, registered, calls, changed, unequal, same_keys = result
    assert same_object and registered
    assert calls == 1
    assert changed == [] and unequal == []
    assert same_keys


# The import system runs the execute step at most once on a module object,
# so another module reaches it either made by the create step alone, before
# the import, or through the host's PyModule_ExecDef.
@pytest.mark.parametrize(
    "execute_other",
    [
        pytest.param("_imp.exec_dynamic(created_only)", id="exec-dynamic"),
        pytest.param("spec.loader.exec_module(created_only)", id="loader-exec"),
        pytest.param("execute(failed_module)", id="execute-step"),
    ],
)
def test_execute_step_refuses_another_module(execute_other):
    result = run_scenario(
        NATIVE_STEPS
        + """
import _imp
import importlib.util
import model

spec = importlib.util.find_spec("trelvane")
created_only = importlib.util.module_from_spec(spec)
model.failure = RuntimeError
raised(import_trelvane)
(failed_module,) = model.executing_modules
model.failure = None
import trelvane

refused = raised(lambda: {execute_other})
del sys.modules["trelvane"]
import trelvane as again
print(repr((
    refused,
    again is trelvane,
    model.calls,
    [key for key in vars(created_only) if not key.startswith("__")],
)))
""".format(execute_other=execute_other),
        *SCENARIO_PATHS,
    )
    refused, still_held, calls, globals_of_other = result
    assert refused == (
        "RuntimeError",
        "Module 'trelvane' has already been imported. Re-initialisation is not supported.",
        [],
    )
    assert still_held
    assert calls == 2
    assert globals_of_other == []


@pytest.mark.parametrize(
    "taken, registered_as_trelvane",
    [pytest.param(False, True, id="free"), pytest.param(True, False, id="taken")],
)
def test_import_under_another_name(taken, registered_as_trelvane):
    # The entry point is found from the last part of the name, so the other
    # name keeps "trelvane" as its last part.
    result = run_scenario(
        """
        import importlib.util

        origin = importlib.util.find_spec("trelvane").origin
        placeholder = object()
        if {taken}:
            sys.modules["trelvane"] = placeholder
        spec = importlib.util.spec_from_file_location("application.trelvane", origin)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        print(repr((
            module.__name__,
            module.__package__,
            sys.modules.get("trelvane") is module,
            sys.modules.get("trelvane") is placeholder,
            module.get_k.__module__,
            module.get_b(2, 10, 3),
        )))
        """.format(taken=taken),
        *SCENARIO_PATHS,
    )
    name, package, registered, placeholder_kept, function_module, intercept = result
    assert (name, package) == ("application.trelvane", "application")
    assert registered is registered_as_trelvane
    assert placeholder_kept is not registered_as_trelvane
    assert function_module == "trelvane"
    assert intercept == 4


@pytest.mark.parametrize(
    "spec, expected",
    [
        pytest.param(
            "types.SimpleNamespace(name='trelvane')",
            (["__name__", "__doc__", "__package__", "__loader__", "__spec__"],
             "trelvane", None, None, None, True),
            id="name-only",
        ),
        pytest.param(
            "types.SimpleNamespace(name='x.trelvane', loader=Loader(), origin='/nowhere/t.so',"
            " parent='x', submodule_search_locations=None)",
            (["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"],
             "x.trelvane", "/nowhere/t.so", "x", None, True),
            id="no-search-locations",
        ),
        pytest.param(
            "types.SimpleNamespace(name='trelvane', submodule_search_locations=['here'])",
            (["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__path__"],
             "trelvane", None, None, ["here"], True),
            id="search-locations",
        ),
    ],
)
def test_create_step_with_spec(spec, expected):
    assert run_scenario(NATIVE_STEPS + "print(repr(create({})))".format(spec)) == expected


@pytest.mark.parametrize(
    "spec, failing_attribute",
    [
        pytest.param("types.SimpleNamespace(origin='/nowhere/t.so')", "name", id="no-name"),
        pytest.param("FailingParent()", "parent", id="parent-raises"),
    ],
)
def test_create_step_refuses_spec(spec, failing_attribute):
    failure, reference = run_scenario(
        NATIVE_STEPS
        + "spec = {}\n".format(spec)
        + "print(repr((raised(lambda: create(spec)), raised(lambda: spec.{}))))".format(
            failing_attribute
        )
    )
    assert failure == reference
