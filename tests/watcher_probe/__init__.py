"""Builds the test-only `take_watchers` extension for the running
interpreter (3.12 and later, which have dictionary watchers)."""

import os
import shlex
import shutil
import subprocess
import sysconfig

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def build_take_watchers(target_dir):
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    if not shutil.which(compiler[0]):
        pytest.skip("no C compiler for the watcher probe")
    target = os.path.join(target_dir, "take_watchers" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = compiler + [
        "-shared", "-fPIC", "-O1", "-Wall",
        "-I", sysconfig.get_paths()["include"],
        os.path.join(HERE, "take_watchers.c"), "-o", target,
    ]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building take_watchers failed:\n" + built.stderr)
    return target_dir
