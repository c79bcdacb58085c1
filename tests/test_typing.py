"""The type stub: mypy accepts it with the application's calls, reports wrong
calls, and the stub declares what the module has."""
import ast
import json
import os
import re
import subprocess
import sys

import pytest

from helpers import SIBLINGS_DIR, TESTS_DIR, run_python

STUB = os.path.join(os.path.dirname(TESTS_DIR), "trelvane.pyi")
SAMPLES = os.path.join(TESTS_DIR, "typing_sample")


@pytest.fixture(scope="module")
def run_mypy(tmp_path_factory):
    cache_dir = str(tmp_path_factory.mktemp("mypy-cache"))

    def run(*args):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--cache-dir", cache_dir, *args],
            capture_output=True,
            text=True,
            timeout=300,
        )

    return run


def test_stub_and_application_calls_pass_strict(run_mypy):
    sample = os.path.join(SAMPLES, "uses_trelvane.py")
    result = run_mypy("--strict", STUB, sample)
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
        SIBLINGS_DIR,
    )
    assert result.returncode == 0, result.stderr
    module = json.loads(result.stdout)
    names, parameters = stub_declarations()
    assert names == set(module) | {"__test__"}
    assert parameters.keys() == {name for name, params in module.items() if params}
    for function, overloads in parameters.items():
        assert overloads == [module[function]] * len(overloads), function
