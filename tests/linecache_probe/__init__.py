"""Builds the test-only `traceback_probe` extension from the module's own
traceback-entry sources, for the running interpreter."""

import os

from helpers import build_extension

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES_DIR = os.path.join(HERE, os.pardir, os.pardir, "src")
SOURCES = [
    os.path.join(HERE, "probe.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "traceback.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "compat.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "finalisation.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "frame_builders.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "libc_functions.cpp"),
    os.path.join(SOURCES_DIR, "runtime", "state.cpp"),
]


def build_probe(target_dir):
    return build_extension("traceback_probe", SOURCES, target_dir, cxx=True,
                           include_dirs=[SOURCES_DIR])
