"""Builds the test-only `traceback_probe` extension from the module's own
traceback-entry sources, for the running interpreter."""

import os
import shlex
import shutil
import subprocess
import sysconfig

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES_DIR = os.path.join(HERE, os.pardir, os.pardir, "src")
SOURCES = [
    os.path.join(HERE, "probe.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "traceback.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "state.cpp"),
]


def build_probe(target_dir):
    compiler = shlex.split(os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++")
    if not shutil.which(compiler[0]):
        pytest.skip("no C++ compiler for the traceback-entry probe")
    target = os.path.join(target_dir, "traceback_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = compiler + [
        "-std=c++17", "-shared", "-fPIC", "-O1", "-Wall",
        "-I", sysconfig.get_paths()["include"], "-I", SOURCES_DIR,
        *SOURCES, "-o", target,
    ]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building traceback_probe failed:\n" + built.stderr)
    return target_dir
