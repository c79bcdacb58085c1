"""Builds the test-only `take_watchers` extension for the running
interpreter (3.12 and later, which have dictionary watchers)."""

import os

from helpers import build_extension

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "take_watchers.c")


def build_take_watchers(target_dir):
    return build_extension("take_watchers", [SOURCE], target_dir)
