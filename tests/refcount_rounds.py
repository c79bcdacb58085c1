"""Repeated calls measured the way CPython's own `-R` option measures them:
a few warm-up rounds, then several measured rounds, every round ending with
the caches cleared and a collection, and the interpreter's total of all
reference counts read after each. Needs a debug build (sys.gettotalrefcount)
of CPython 3.13 or later (sys._clear_internal_caches)."""

import gc
import sys

WARMUP_ROUNDS = 3
MEASURED_ROUNDS = 5
CALLS_PER_ROUND = 20


def total_after_round(call, caught):
    for _ in range(CALLS_PER_ROUND):
        try:
            call()
        except caught:
            pass
    # The type attribute cache holds references to the names last looked
    # up, which would move the total.
    sys._clear_internal_caches()
    gc.collect()
    return sys.gettotalrefcount()


def measured_deltas(call, caught=()):
    """How the total moved over each measured round of `call`, whose
    exceptions of the types `caught` are let pass. The warm-up rounds run
    the same loop, so that what it holds is the same at every reading."""
    deltas = [0] * (WARMUP_ROUNDS + MEASURED_ROUNDS)
    before = total_after_round(call, caught)
    for i in range(len(deltas)):
        after = total_after_round(call, caught)
        deltas[i] = after - before
        before = after
    return deltas[WARMUP_ROUNDS:]
