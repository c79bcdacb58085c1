"""Builds the test-only `allocfail` extension for the running interpreter."""

import os
import shlex
import shutil
import subprocess
import sysconfig

import pytest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allocfail.c")


def build_allocfail(target_dir):
    """Compile allocfail.c into `target_dir`; returns the directory."""
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    if not shutil.which(compiler[0]):
        pytest.skip("no C compiler for the allocation fault injector")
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
def allocfail_dir(tmp_path_factory):
    return build_allocfail(str(tmp_path_factory.mktemp("allocfail")))
