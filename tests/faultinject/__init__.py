"""Builds the test-only `allocfail` extension for the running interpreter."""

import functools
import os
import shlex
import shutil
import subprocess
import sysconfig
import tempfile

import pytest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allocfail.c")


@functools.lru_cache(maxsize=None)
def build_allocfail():
    """Compile allocfail.c into a temporary directory; returns the directory."""
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    if not shutil.which(compiler[0]):
        pytest.skip("no C compiler for the allocation fault injector")
    target_dir = tempfile.mkdtemp(prefix="allocfail-")
    target = os.path.join(target_dir, "allocfail" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = compiler + [
        "-shared", "-fPIC", "-O1", "-Wall",
        "-I", sysconfig.get_paths()["include"],
        SOURCE, "-o", target,
    ]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building allocfail failed:\n" + built.stderr)
    return target_dir


@pytest.fixture(scope="session")
def allocfail_dir():
    return build_allocfail()
