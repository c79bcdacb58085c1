"""The cache of traceback code objects, driven through a probe built from
the module's own sources, with far more distinct lines than the module has."""

import importlib
import random
import sys

import pytest

from helpers import built_once
from linecache_probe import build_probe


@pytest.fixture(scope="module")
def probe(tmp_path_factory):
    sys.path.insert(0, built_once(tmp_path_factory, "traceback_probe", build_probe))
    try:
        yield importlib.import_module("traceback_probe")
    finally:
        sys.path.pop(0)


def entry_code(probe, name, line):
    """The code object of the entry that a failure at (name, line) gets."""
    with pytest.raises(ValueError) as raised:
        probe.fail_at_line(name, line)
    tb = raised.value.__traceback__
    codes = []
    while tb is not None:
        if tb.tb_frame.f_code.co_filename == "trelvane.py":
            codes.append((tb.tb_frame.f_code, tb.tb_lineno))
        tb = tb.tb_next
    (code, lineno), = codes
    assert (code.co_name, lineno) == (name, line)
    return code


def test_hundreds_of_lines_in_any_order_are_cached_and_found_again(probe):
    # More than four blocks of 64 entries, inserted before, between and after
    # the lines cached so far.
    lines = list(range(1000, 1300))
    random.Random(7).shuffle(lines)
    first = {line: entry_code(probe, "probe.many", line) for line in lines}
    for line in sorted(lines, reverse=True):
        assert entry_code(probe, "probe.many", line) is first[line]


def test_a_line_cached_for_another_name_gets_its_own_code(probe):
    cached = entry_code(probe, "probe.first", 2000)
    other = entry_code(probe, "probe.second", 2000)
    assert other is not cached
    assert entry_code(probe, "probe.first", 2000) is cached
