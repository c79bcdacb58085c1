"""Builds the test-only `returns_null` extension for the running interpreter."""

import os

from helpers import build_extension

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "returns_null.c")


def build_returns_null(target_dir):
    return build_extension("returns_null", [SOURCE], target_dir)
