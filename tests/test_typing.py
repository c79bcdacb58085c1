"""The type stub: mypy accepts it with the application's calls, reports wrong
calls, sees the signatures that inspect sees, and the stub declares what the
module has."""
import ast
import inspect
import json
import os
import re
import subprocess
import sys

import pytest

from helpers import CHILD_TIMEOUT, SIBLINGS_DIR, TESTS_DIR, run_python

# The mypy runs in one worker, one after another, and all with the same
# options (--strict), so that all but the first find its cache of the
# standard library's stubs filled (pytest-xdist's loadgroup distribution):
# a cache made with other options is made again.
pytestmark = pytest.mark.xdist_group("mypy")

STUB = os.path.join(os.path.dirname(TESTS_DIR), "trelvane.pyi")
SAMPLES = os.path.join(TESTS_DIR, "typing_sample")


@pytest.fixture(scope="module")
def run_mypy(tmp_path_factory):
    cache_dir = str(tmp_path_factory.mktemp("mypy-cache"))

    def run(*args):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache_dir, *args],
            capture_output=True,
            text=True,
            timeout=CHILD_TIMEOUT,
        )

    return run


def test_stub_and_application_calls_pass_strict(run_mypy):
    sample = os.path.join(SAMPLES, "uses_trelvane.py")
    result = run_mypy(STUB, sample)
    assert result.returncode == 0, result.stdout + result.stderr


def test_each_wrong_call_is_reported_on_its_line(run_mypy):
    sample = os.path.join(SAMPLES, "wrong_calls.py")
    with open(sample) as source:
        marked = {
            number
            for number, line in enumerate(source, start=1)
            if line.rstrip().endswith("# refused")
        }
    result = run_mypy(STUB, sample)
    reported = {
        int(match.group(1))
        for match in re.finditer(r"wrong_calls\.py:(\d+): error:", result.stdout)
    }
    assert result.returncode == 1, result.stdout + result.stderr
    assert reported == marked, result.stdout


def stub_declarations():
    """Names the stub exports, and the parameter lists of its functions
    (one per overload)."""
    with open(STUB) as source:
        tree = ast.parse(source.read())
    names = set()
    parameters = {}
    for node in tree.body:
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            # Only `import x as x` re-exports a name from a stub.
            names.update(a.asname for a in node.names if a.asname == a.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
            args = node.args
            assert not (args.posonlyargs or args.kwonlyargs or args.vararg or args.kwarg)
            assert not args.defaults, f"{node.name} has no defaults"
            parameters.setdefault(node.name, []).append([a.arg for a in args.args])
    return names, parameters


def test_stub_declares_the_module_globals_and_parameters():
    # A fresh import, so that what other tests bind in the module is not seen.
    result = run_python(
        """
        import json, trelvane
        print(json.dumps({
            name: list(value.__code__.co_varnames[: value.__code__.co_argcount])
            if hasattr(value, "__code__") else None
            for name, value in vars(trelvane).items()
            if not (name.startswith("__") and name.endswith("__"))
        }))
        """,
        "import_stub_scipy", SIBLINGS_DIR,
    )
    assert result.returncode == 0, result.stderr
    module = json.loads(result.stdout)
    names, parameters = stub_declarations()
    assert names == set(module) | {"__test__"}
    assert parameters.keys() == {name for name, params in module.items() if params}
    for function, overloads in parameters.items():
        assert overloads == [module[function]] * len(overloads), function


def parameter_of(text, kind):
    """The inspect.Parameter of one parameter as mypy prints it ("x: T",
    "*args: T", "y: T =")."""
    name = text.split(":", 1)[0]
    default = "=" in text.rsplit("]", 1)[-1]
    if name.startswith("**"):
        name, kind = name[2:], inspect.Parameter.VAR_KEYWORD
    elif name.startswith("*"):
        name, kind = name[1:], inspect.Parameter.VAR_POSITIONAL
    return inspect.Parameter(name, kind, default=... if default else inspect.Parameter.empty)


def signature_of(printed):
    """The inspect.Signature of a mypy callable's parameter list, without
    annotations."""
    parts, depth, start = [], 0, 0
    for i, char in enumerate(printed):
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(printed[start:i].strip())
            start = i + 1
    parts.append(printed[start:].strip())
    parameters = []
    kind = inspect.Parameter.POSITIONAL_OR_KEYWORD
    for part in filter(None, parts):
        if part == "/":
            parameters = [p.replace(kind=inspect.Parameter.POSITIONAL_ONLY) for p in parameters]
        elif part == "*":
            kind = inspect.Parameter.KEYWORD_ONLY
        else:
            parameters.append(parameter_of(part, kind))
            if parameters[-1].kind == inspect.Parameter.VAR_POSITIONAL:
                kind = inspect.Parameter.KEYWORD_ONLY
    return inspect.Signature(parameters)


def test_mypy_sees_the_signatures_that_inspect_sees(run_mypy, tmp_path, trelvane_module):
    names = ["get_k", "get_b", "linear_regression"]
    program = tmp_path / "reveal.py"
    program.write_text("import trelvane\n" + "".join(
        f"reveal_type(trelvane.{name})\n" for name in names))
    result = run_mypy(STUB, str(program))
    assert result.returncode == 0, result.stdout + result.stderr
    revealed = re.findall(r'reveal\.py:(\d+): note: Revealed type is "(.*)"', result.stdout)
    assert [int(number) for number, _ in revealed] == [2, 3, 4], result.stdout
    for name, (_, printed) in zip(names, revealed):
        # One "def (...) -> ..." per overload, each parameter list without
        # nested parentheses.
        overloads = re.findall(r"def \((.*?)\) ->", printed)
        assert overloads, printed
        expected = inspect.signature(getattr(trelvane_module, name))
        assert [signature_of(p) for p in overloads] == [expected] * len(overloads), printed
