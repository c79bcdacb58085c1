"""What the tests share: where things are, how an outcome is described, the
stand-ins that take the place of `math` and of the sibling modules, and the
runs of fresh interpreters.

Scripts that run in fresh interpreters import it too, so it imports nothing
of the project: the script decides when `trelvane` is first imported."""

import ast
import contextlib
import fcntl
import io
import json
import math
import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
import textwrap
import traceback
import types
import weakref

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
SIBLINGS_DIR = os.path.join(TESTS_DIR, "siblings")
FIXTURES_DIR = os.path.join(TESTS_DIR, "fixtures")
REPOSITORY = os.path.dirname(TESTS_DIR)
# The module's statements, which reference.py runs in its own globals.
STATEMENTS_FILE = os.path.join(REPOSITORY, "interpreted", "statements.py")
# The files whose traceback entries an outcome reports: the module's and the
# statements'.
SOURCE_FILES = ("trelvane.py", STATEMENTS_FILE)



def _statements():
    """(the function whose body holds it or None, line, source line) of each
    statement of the statements file: the top-level ones in the order an
    import runs them, each function's body after its definition."""
    with open(STATEMENTS_FILE) as source:
        text = source.read()
    source_lines = text.splitlines()
    found = []
    for node in ast.parse(text, STATEMENTS_FILE).body:
        found.append((None, node.lineno, source_lines[node.lineno - 1]))
        if isinstance(node, ast.FunctionDef):
            found.extend((node.name, statement.lineno, source_lines[statement.lineno - 1])
                         for statement in node.body)
    return found


def defined_by(source_line):
    """The name of the function a source line defines, or None."""
    if source_line.startswith("def "):
        return source_line[len("def "):].partition("(")[0]
    return None


def _statement_lines():
    found = {}
    for owner, line, source in STATEMENTS:
        defined = defined_by(source)
        if defined:
            found[defined] = (line,)
        elif owner is not None:
            found[owner] += (line,)
    return found


def _math_attributes():
    """The attributes of `math` that the statements read, each once in the
    order of their first read: those they call, and the others."""
    with open(STATEMENTS_FILE) as source:
        tree = ast.parse(source.read(), STATEMENTS_FILE)
    called = {id(node.func) for node in ast.walk(tree) if isinstance(node, ast.Call)}
    reads = sorted(
        (node for node in ast.walk(tree) if isinstance(node, ast.Attribute)
         and isinstance(node.value, ast.Name) and node.value.id == "math"),
        key=lambda node: (node.lineno, node.col_offset),
    )
    functions = tuple(dict.fromkeys(node.attr for node in reads if id(node) in called))
    others = tuple(dict.fromkeys(node.attr for node in reads if id(node) not in called))
    return functions, others


STATEMENTS = _statements()
# What the statements read of `math`: the functions they call, the constants
# (pi), and all of those names.
MATH_FUNCTIONS, MATH_CONSTANTS = _math_attributes()
MATH_NAMES = MATH_FUNCTIONS + MATH_CONSTANTS
# The lines of the top-level statements, in the order an import runs them.
TOP_LEVEL_LINES = [line for owner, line, _ in STATEMENTS if owner is None]
# Per function of the statements: the line of its definition, then the line
# of each statement of its body.
STATEMENT_LINES = _statement_lines()
# The line of each of get_k's reads of a math attribute, in order: one read
# for each `math.` in a statement's text.
MATH_READ_LINES = [line for owner, line, source in STATEMENTS if owner == "get_k"
                   for _ in range(source.count("math."))]


def line_of(text):
    """The line of the one statement of the statements file whose first line
    holds `text`, such as "Xw, Yw =" or "def get_b"."""
    found = [line for _, line, source in STATEMENTS if text in source]
    assert len(found) == 1, "%d statements hold %r" % (len(found), text)
    return found[0]


def import_entry_at(text):
    """The module's traceback entry for an import that failed in the
    top-level statement whose line holds `text`."""
    return ("trelvane.py", "init trelvane", line_of(text))


def entry_at(text):
    """The module's traceback entry for a failure of the statement of a
    function whose line holds `text`, or for a refused call of the function
    whose definition it is."""
    found = line_of(text)
    (function,) = {owner or defined_by(source) for owner, at, source in STATEMENTS
                   if at == found}
    return ("trelvane.py", "trelvane." + function, found)


# --- outcomes ----------------------------------------------------------------


def module_entries(exc):
    """(file, name, line) of the traceback entries the module added to `exc`."""
    return [
        (frame.filename, frame.name, frame.lineno)
        for frame in traceback.extract_tb(exc.__traceback__)
        if frame.filename == "trelvane.py"
    ]


def describe(value):
    """Type and exact text of a value, item by item for tuples: two results
    that describe alike are alike bit for bit."""
    if type(value) is tuple:
        return tuple, tuple(describe(item) for item in value)
    return type(value), repr(value)


def source_lines(exc):
    """The lines of the traceback entries of the module's source file and of
    the statements file in `exc`: the same for the module and for its
    statements when both failed at the same place."""
    return [
        entry.lineno
        for entry in traceback.extract_tb(exc.__traceback__)
        if entry.filename in SOURCE_FILES
    ]


def outcome(function, *args, **kwargs):
    """("value", description) of what the call returned, or ("raise", type,
    message, source lines) of what it raised."""
    try:
        result = function(*args, **kwargs)
    except Exception as exc:
        return "raise", type(exc), str(exc), source_lines(exc)
    return "value", describe(result)


EXCEPTION_ATTRIBUTES = ("name", "obj", "path", "name_from")


def last_printed_lines(exc):
    """The last line of the formatted traceback and of the one that the
    interpreter prints itself (through its own code on 3.10 and 3.11)."""
    printed = io.StringIO()
    with contextlib.redirect_stderr(printed):
        sys.__excepthook__(type(exc), exc, exc.__traceback__)
    return (
        traceback.format_exception(type(exc), exc, exc.__traceback__)[-1],
        printed.getvalue().splitlines()[-1],
    )


def exception_description(exc):
    """Type, message, attributes and the last printed line of an exception
    (which on 3.10 and later reads the attributes for its "Did you mean" and
    import hints); `obj` by identity."""
    attributes = {
        attribute: getattr(exc, attribute)
        for attribute in EXCEPTION_ATTRIBUTES
        if hasattr(exc, attribute)
    }
    if "obj" in attributes:
        attributes["obj"] = id(attributes["obj"])
    return type(exc), str(exc), attributes, last_printed_lines(exc)


def failure(exc):
    """(type name, message, module entries) of an exception: printable, so
    that a fresh interpreter can report it."""
    return type(exc).__name__, str(exc), module_entries(exc)


def raised(call):
    """The failure() of what call() raises, or None."""
    try:
        call()
    except Exception as exc:
        return failure(exc)
    return None


# --- stand-ins ---------------------------------------------------------------


class FloatSub(float):
    pass


class IntSub(int):
    pass


class OperandsKept:
    """Answers 0.25 to `/` and `**`, remembering the right operands: the
    divisors and the exponents."""

    def __init__(self):
        self.operands = []

    def __truediv__(self, other):
        self.operands.append(describe(other))
        return 0.25

    __pow__ = __truediv__

    def __repr__(self):
        return "OperandsKept()"


class EqRaises(str):
    """A str that refuses every comparison with a LookupError, the last one
    it raised kept."""

    raised = None

    def __eq__(self, other):
        EqRaises.raised = LookupError("no comparing " + str.__str__(self))
        raise EqRaises.raised

    __hash__ = str.__hash__


def math_with(**overrides):
    """A math of the math module's own functions and pi, some replaced."""
    return types.SimpleNamespace(**dict({name: getattr(math, name) for name in MATH_NAMES},
                                        **overrides))


def recording_math(kind=object, missing=(), failing_read=None):
    """A math that logs what is done with it, and its log: ("read", name) for
    every read of one of math's names and ("call", name, description of the
    argument) for every call of a function so read. It is an instance of a
    subclass of `kind` (object, or types.ModuleType for a module); the names
    in `missing` are absent from it, and its `failing_read`-th read raises
    LookupError."""
    log = []

    # Holds none of math's names itself, so that every read of one comes to
    # __getattr__; others, such as the __class__ that isinstance() reads, are
    # neither logged nor counted.
    class RecordingMath(kind):
        def __getattr__(self, name):
            log.append(("read", name))
            count = len(reads(log))
            if count == failing_read:
                raise LookupError("read %d: math.%s" % (count, name))
            if name in missing:
                raise AttributeError(name)
            value = getattr(math, name)
            if not callable(value):
                return value

            def call(arg):
                log.append(("call", name, describe(arg)))
                return value(arg)

            return call

    if issubclass(kind, types.ModuleType):
        return RecordingMath("math"), log
    return RecordingMath(), log


def reads(log):
    """The names read, in order, from a log of recording_math()."""
    return [entry[1] for entry in log if entry[0] == "read"]


def returning(function_name, make, calls=None):
    """A stand-in module whose function `function_name` returns make() afresh
    at each call; each call's (args, kwargs) is appended to `calls` when a
    list is given."""

    def function(*args, **kwargs):
        if calls is not None:
            calls.append((args, kwargs))
        return make()

    return types.SimpleNamespace(**{function_name: function})


def corvash_returning(make, calls=None):
    """A corvash whose calc_distance returns make()."""
    return returning("calc_distance", make, calls)


def stats_returning(make, calls=None):
    """A stats whose linregress returns make()."""
    return returning("linregress", make, calls)


class Scripted:
    """An iterator that yields its values, then raises `end`. It counts how
    often it was asked, and keeps weak references to the values it gave that
    take them, so that a test can see whether anything still holds them."""

    def __init__(self, values, end=StopIteration):
        self.values = list(values)
        self.end = end
        self.asked = 0
        self.given = []

    def __iter__(self):
        return self

    def __next__(self):
        self.asked += 1
        if not self.values:
            raise self.end
        value = self.values.pop(0)
        try:
            self.given.append(weakref.ref(value))
        except TypeError:
            pass
        return value


def call_with_names_swapped(function, names):
    """function(2, 10, k=3), the call's tuple of keyword names swapped for
    `names`: no compiler makes such a call, the interpreter passes it on."""

    def call(function):
        return function(2, 10, k=3)

    code = call.__code__
    consts = tuple(names if c == ("k",) else c for c in code.co_consts)
    assert consts != code.co_consts
    call.__code__ = code.replace(co_consts=consts)
    return call(function)


def empty_code(file_name, name, first_line):
    """The code object that the interpreter's PyCode_NewEmpty makes: its own
    placeholder for code that it never runs."""
    import ctypes

    new_empty = ctypes.pythonapi.PyCode_NewEmpty
    new_empty.restype = ctypes.py_object
    new_empty.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    return new_empty(file_name.encode(), name.encode(), first_line)


def empty_code_like(code):
    """PyCode_NewEmpty's code object for `code`'s file, name and first line,
    with `code`'s parameters, variables and flags."""
    return empty_code(code.co_filename, code.co_name, code.co_firstlineno).replace(
        co_argcount=code.co_argcount,
        co_nlocals=code.co_nlocals,
        co_varnames=code.co_varnames,
        co_flags=code.co_flags,
    )


# --- fresh interpreters ------------------------------------------------------


# How long a child process may take before the test fails instead of
# hanging: under an emulator (TRELVANE_EMULATED=1) every instruction takes
# many times as long, and a fresh mypy more than five minutes.
CHILD_TIMEOUT = 3000 if os.environ.get("TRELVANE_EMULATED") == "1" else 300


def run_python(code, *paths, args=(), env=None):
    """Run `code` in a fresh interpreter with `paths` (fixture directory
    names under tests/fixtures, or absolute paths) ahead on sys.path."""
    search = [p if os.path.isabs(p) else os.path.join(FIXTURES_DIR, p) for p in paths]
    full_env = dict(os.environ)
    full_env.update(env or {})
    full_env["PYTHONPATH"] = os.pathsep.join(
        search + [p for p in [os.environ.get("PYTHONPATH")] if p]
    )
    return subprocess.run(
        [sys.executable, *args, "-c", textwrap.dedent(code)],
        env=full_env,
        capture_output=True,
        text=True,
        timeout=CHILD_TIMEOUT,
    )


# --- test-only extensions ----------------------------------------------------


def built_once(tmp_path_factory, name, build):
    """The folder into which `build(folder)` has built `name` for this pytest
    run: the first process of the run that asks builds it, under a lock, and
    every other worker process takes it as it is (a compiler run is slow,
    most of all under an emulator)."""
    base = tmp_path_factory.getbasetemp()
    # A pytest-xdist worker's folder lies in the one of the run.
    shared = base.parent if os.environ.get("PYTEST_XDIST_WORKER") else base
    folder = os.path.join(str(shared), "built-" + name)
    done = os.path.join(folder, ".built")
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(done):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            build(folder)
            open(done, "w").close()
    return folder


# Test-only extensions built beforehand, elsewhere, for the interpreters of
# this machine: .ci/sid-root's arm64 folder has them made on the machine
# that runs it, by the cross compiler (tests/cross_build_extensions.py), as
# the compiler under emulation takes up to a minute for one. One folder per
# extension suffix, with the builds from the sources of this checkout.
PREBUILT_EXTENSIONS = os.environ.get("TRELVANE_PREBUILT_EXTENSIONS")


def prebuilt_folder(prebuilt, suffix):
    """The folder of the builds for the extension suffix `suffix` (such as
    ".cpython-313-aarch64-linux-gnu.so") in the folder `prebuilt`."""
    return os.path.join(prebuilt, suffix.split(".")[1])


def extension_target():
    """(C compiler, C++ compiler, include folder, extension suffix) that the
    test-only extensions are built with: the running interpreter's, unless
    TRELVANE_EXTENSION_TARGET (a JSON list of the four) names another's."""
    named = os.environ.get("TRELVANE_EXTENSION_TARGET")
    if named:
        return tuple(json.loads(named))
    return (
        sysconfig.get_config_var("CC") or "cc",
        os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++",
        sysconfig.get_paths()["include"],
        sysconfig.get_config_var("EXT_SUFFIX"),
    )


def build_extension(module_name, sources, target_dir, cxx=False, include_dirs=()):
    """Compile a test-only extension module for the running interpreter into
    `target_dir` (C, or C++17 with the module's compiler), or copy its build
    from PREBUILT_EXTENSIONS; returns the directory. Skips the test when
    there is no compiler."""
    c_compiler, cxx_compiler, include, suffix = extension_target()
    target = os.path.join(target_dir, module_name + suffix)
    if PREBUILT_EXTENSIONS:
        prebuilt = os.path.join(prebuilt_folder(PREBUILT_EXTENSIONS, suffix), module_name + suffix)
        if os.path.exists(prebuilt):
            shutil.copy(prebuilt, target)
            return target_dir
    if cxx:
        compiler = cxx_compiler
        language = ["-std=c++17"]
    else:
        compiler = c_compiler
        language = []
    compiler = shlex.split(compiler)
    if not shutil.which(compiler[0]):
        import pytest

        pytest.skip("no compiler for the test extension " + module_name)
    command = compiler + language + ["-shared", "-fPIC", "-O1", "-Wall"]
    for folder in [include, *include_dirs]:
        command += ["-I", folder]
    built = subprocess.run(command + [*sources, "-o", target], capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building %s failed:\n%s" % (module_name, built.stderr))
    return target_dir


# Fixtures of most import scenarios: a model the scenario can set up, a SciPy
# that imports at once, and the sibling `corvash`.
SCENARIO_PATHS = ("import_configurable_model", "import_stub_scipy", SIBLINGS_DIR)

# Code every scenario starts with.
SCENARIO_PRELUDE = """
import sys

from helpers import import_trelvane, module_entries, raised
"""


def import_trelvane():
    """`import trelvane`, as a call that raised() can report on."""
    import trelvane  # noqa: F401


def run_scenario(code, *paths, args=()):
    """Run a scenario in a fresh interpreter, with `paths` ahead of this
    folder on sys.path, and return the value whose repr() it printed last."""
    proc = run_python(SCENARIO_PRELUDE + textwrap.dedent(code), *paths, TESTS_DIR, args=args)
    assert proc.returncode == 0, proc.stderr
    return ast.literal_eval(proc.stdout.splitlines()[-1])
