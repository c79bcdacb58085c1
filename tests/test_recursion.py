"""A recursion through the sibling: calc_distance calls get_k again, as a
user can write by mistake. A call of the module's function counts against
the recursion limit as the call of the statements' Python function does, so
RecursionError comes at the interpreter's depth; in a thread with a small
C stack the module still ends in RecursionError, never in a crash. Each
case runs in a fresh interpreter, so that a crash fails the case."""

import json

import pytest

from helpers import SCENARIO_PATHS, TESTS_DIR, run_python

RECURSE = r"""
import json, sys, threading, types
import reference, trelvane

side = {side}
depth = 0

def calc_distance(x, y, alpha, beta):
    global depth
    depth += 1
    return side.get_k(alpha, beta, x, y), y

side.corvash = types.SimpleNamespace(calc_distance=calc_distance)
result = []

def recurse():
    try:
        side.get_k(0.35, 0.6, 3.0, 4.0)
        result.append(["returned", depth])
    except Exception as exc:
        result.append([type(exc).__name__, depth])

if {stack_size}:
    threading.stack_size({stack_size})
    thread = threading.Thread(target=recurse)
    thread.start()
    thread.join()
else:
    recurse()
# The module works as before afterwards.
side.corvash = reference.corvash = types.SimpleNamespace(calc_distance=lambda x, y, a, b: (x, y))
assert trelvane.get_k(0.35, 0.6, 3.0, 4.0) == reference.get_k(0.35, 0.6, 3.0, 4.0)
print(json.dumps(result[0]))
"""


def recursion(side, stack_size=0):
    ran = run_python(RECURSE.format(side=side, stack_size=stack_size),
                     *SCENARIO_PATHS, TESTS_DIR)
    assert ran.returncode == 0, (side, stack_size, ran.returncode, ran.stderr[-2000:])
    return json.loads(ran.stdout.splitlines()[-1])


def test_main_thread_ends_at_the_interpreters_depth():
    ended, depth = recursion("trelvane")
    interpreted_ended, interpreted_depth = recursion("reference")
    assert ended == interpreted_ended == "RecursionError"
    assert abs(depth - interpreted_depth) <= 2, (depth, interpreted_depth)


@pytest.mark.parametrize("stack_size", [1024 * 1024, 512 * 1024], ids=["1MiB", "512KiB"])
def test_small_thread_stack_ends_in_recursion_error(stack_size):
    ended, depth = recursion("trelvane", stack_size)
    _, interpreted_depth = recursion("reference")
    assert ended == "RecursionError"
    assert 0 < depth <= interpreted_depth + 2
