"""Builds the test-only `same_bits` extension, which compares the C library's
sincos with its sin and cos, for the running interpreter."""

import os

from helpers import build_extension

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "same_bits.c")


def build_same_bits(target_dir):
    return build_extension("same_bits", [SOURCE], target_dir)
