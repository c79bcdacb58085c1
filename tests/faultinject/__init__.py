"""Builds the test-only `allocfail` extension for the running interpreter."""

import os

from helpers import build_extension

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allocfail.c")


def build_allocfail(target_dir):
    """Compile allocfail.c into `target_dir`; returns the directory."""
    return build_extension("allocfail", [SOURCE], target_dir)
