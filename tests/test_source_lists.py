"""Lists of the C++ sources that the tests take from the statements file
instead: each must say what the statements say."""

import os
import re

from helpers import MATH_CONSTANTS, MATH_FUNCTIONS

SOURCES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src")


def source_text(path):
    with open(os.path.join(SOURCES_DIR, path)) as source:
        return source.read()


def macro_body(text, macro):
    """The body of a #define, its continued lines joined."""
    found = re.search(r"^#define %s\(X\)((?:[^\n]*\\\n)*[^\n]*)" % macro, text, re.M)
    assert found, macro + " not found"
    return found.group(1).replace("\\\n", " ")


def test_math_on_doubles_is_what_the_statements_read_of_math():
    # The names that the bodies read of `math` come from these lists: one
    # that the statements read and they lack cannot be read as the
    # statements read it, and one that no statement reads is dead.
    text = source_text("runtime/real_math.h")
    listed = re.findall(r"X\((\w+)\)", macro_body(text, "TRELVANE_REAL_MATH_FUNCTIONS"))
    assert sorted(listed) == sorted(MATH_FUNCTIONS)
    names = re.findall(r"X\((\w+)\)", macro_body(text, "TRELVANE_MATH_NAMES"))
    assert set(MATH_CONSTANTS) <= set(names)
