import os
import subprocess
import sys
import textwrap
import traceback

import pytest

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
SIBLINGS_DIR = os.path.join(TESTS_DIR, "siblings")
FIXTURES_DIR = os.path.join(TESTS_DIR, "fixtures")

# The module imports its sibling modules `model` and `corvash` at import time,
# and can be imported only once per process: make the stand-ins importable
# before any test module imports it.
sys.path.insert(0, SIBLINGS_DIR)


def module_entries(exc):
    """(file, name, line) of the traceback entries the module added to `exc`."""
    return [
        (frame.filename, frame.name, frame.lineno)
        for frame in traceback.extract_tb(exc.__traceback__)
        if frame.filename == "trelvane.py"
    ]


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
        timeout=300,
    )


@pytest.fixture
def trelvane_module():
    import trelvane

    return trelvane
