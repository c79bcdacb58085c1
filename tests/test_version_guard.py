"""A build for a CPython newer than the newest whose evaluation loop the
runtime records stops with a message that names what to review, unless it
is asked to build on the newest's facts."""

import os
import shlex
import shutil
import subprocess
import sysconfig

import pytest

from helpers import REPOSITORY

SOURCES_DIR = os.path.join(REPOSITORY, "src")


def compile_guard(tmp_path, version_hex, *flags):
    """Compile a file that includes runtime/evaluation_order.h against a
    stand-in Python.h of the version `version_hex`; the compiler's result."""
    compiler = shlex.split(os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++")
    if not shutil.which(compiler[0]):
        pytest.skip("no C++ compiler")
    include = tmp_path / "include"
    include.mkdir()
    (include / "Python.h").write_text("#define PY_VERSION_HEX %#010x\n" % version_hex)
    source = tmp_path / "guard.cpp"
    source.write_text('#include "runtime/evaluation_order.h"\n')
    return subprocess.run(
        compiler + ["-std=c++17", "-fsyntax-only", "-I", str(include), "-I", SOURCES_DIR,
                    *flags, str(source)],
        capture_output=True, text=True,
    )


@pytest.mark.parametrize("version_hex, flags, builds", [
    (0x030F02F0, (), True),
    (0x031000A1, (), False),
    (0x031000A1, ("-DTRELVANE_ALLOW_UNRECORDED_PYTHON",), True),
], ids=["3.15 recorded", "3.16 refused", "3.16 allowed"])
def test_unrecorded_version_stops_the_build(tmp_path, version_hex, flags, builds):
    compiled = compile_guard(tmp_path, version_hex, *flags)
    assert (compiled.returncode == 0) == builds, compiled.stderr
    if not builds:
        assert "evaluation_order.h" in compiled.stderr
        assert "TRELVANE_ALLOW_UNRECORDED_PYTHON=ON" in compiled.stderr
