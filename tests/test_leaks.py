import gc
import itertools
import sys
import tracemalloc

import pytest

import reference
import trelvane
from call_cases import LEAKS, WATCHED, cases_for
from helpers import MATH_NAMES


def watched_objects():
    """The arguments, and the globals and attributes that the calls read."""
    objects = list(WATCHED)
    for name, attributes in (
        ("math", MATH_NAMES),
        ("corvash", ("calc_distance",)),
        ("stats", ("linregress",)),
    ):
        owner = getattr(trelvane, name, None)
        objects.append(owner)
        objects.extend(getattr(owner, attribute, None) for attribute in attributes)
    return [obj for obj in objects if obj is not None]


def run(call, expected, rounds):
    for _ in range(rounds):
        try:
            call()
        except Exception as exc:
            if type(exc) is not expected:
                raise


def blocks_after(call, expected, rounds):
    run(call, expected, rounds)
    gc.collect()
    return sys.getallocatedblocks()


LEAK_CASES = cases_for(LEAKS)


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("case", LEAK_CASES)
def test_repeated_calls_hold_on_to_nothing(monkeypatch, case):
    case = LEAK_CASES[case]
    call, expected = case.first_call(monkeypatch, trelvane), case.raises
    rounds = 2000 if case.scipy else 3000
    start = blocks_after(call, expected, rounds // 3)  # warm-up: caches, free lists
    watched = watched_objects()
    counts = [sys.getrefcount(obj) for obj in watched]
    grown = blocks_after(call, expected, rounds) - start
    # Anything kept per call would grow by the number of calls at least.
    # SciPy itself keeps a few hundred blocks over such a run on 3.11 and
    # later, whoever calls it.
    assert grown < (rounds // 2 if case.scipy else rounds // 10)
    assert [sys.getrefcount(obj) for obj in watched] == counts


def positional_calls(function, times):
    for _ in times:
        function(1, 2, 0)


def keyword_calls(function, times):
    for _ in times:
        function(1, k=0, y=2)


def peak_of(loop, function):
    """Most memory held at once, above the start, while `loop` runs: the
    least of a few runs. tracemalloc counts what every thread of the process
    allocates meanwhile (an xdist worker has threads of its own), but what
    each call allocates shows in every run."""
    loop(function, itertools.repeat(None, 10))
    peaks = []
    for _ in range(5):
        times = itertools.repeat(None, 1000)
        tracemalloc.start()
        try:
            loop(function, times)
            peaks.append(tracemalloc.get_traced_memory()[1])
        finally:
            tracemalloc.stop()
    return min(peaks)


@pytest.mark.parametrize("loop", [positional_calls, keyword_calls])
def test_binding_allocates_nothing(loop):
    # get_b on small ints makes only cached ints, so anything allocated
    # would be the binding's.
    assert peak_of(loop, trelvane.get_b) <= peak_of(loop, reference.get_b)
    assert peak_of(loop, trelvane.get_b) == 0
