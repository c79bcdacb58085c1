"""Threads: callers of the three functions race a thread that rebinds and
deletes the module's globals; every outcome must be one the interpreter
allows for the globals of that moment."""

import json

from helpers import SIBLINGS_DIR, TESTS_DIR, run_python

RACE = r"""
import json, math, sys, threading, time, types
import corvash, trelvane
from scipy import stats
from helpers import MATH_READ_LINES, entry_at, line_of, module_entries

def through_python(function):
    # A Python frame in every math call gives the threads room to switch.
    return lambda value: function(value)

math_b = types.SimpleNamespace(pi=math.pi, **{
    name: through_python(getattr(math, name)) for name in ("atan", "tan", "sqrt", "sin", "cos")})
corvash_b = types.SimpleNamespace(calc_distance=lambda x, y, alpha, beta: (y, x))
stats_b = types.SimpleNamespace(linregress=lambda x, y: (1, 2, 3, 4, 5))
SUBSTITUTES = {"math": (math, math_b), "corvash": (corvash, corvash_b), "stats": (stats, stats_b)}

K_ARGS = (0.35, 0.6, 3.0, 4.0)
FIT_ARGS = ([0.0, 1.0, 2.0, 4.0], [1.0, 3.0, 4.0, 9.0])

def value_with(**chosen):
    for name, index in chosen.items():
        setattr(trelvane, name, SUBSTITUTES[name][index])
    return trelvane.get_k(*K_ARGS), trelvane.linear_regression(*FIT_ARGS)

# Both maths give the same floats, so a call that mixes them is still exact;
# the two corvash and the two stats give results that tell them apart.
(k_a, fit_a), (k_b, fit_b) = value_with(corvash=0, stats=0), value_with(corvash=1, stats=1)
assert value_with(math=1, corvash=0, stats=0) == (k_a, fit_a)
assert k_a != k_b and fit_a != fit_b
value_with(math=0, corvash=0, stats=0)

NAME_ERROR_LINES = {"math": set(MATH_READ_LINES), "corvash": {line_of("Xw, Yw = ")},
                    "stats": {line_of("stats.linregress")}}

def name_error(exc, function):
    message = str(exc)
    for name, lines in NAME_ERROR_LINES.items():
        if message == "name '%s' is not defined" % name:
            entries = module_entries(exc)
            return len(entries) == 1 and entries[0][1] == "trelvane." + function \
                and entries[0][2] in lines
    return False

CALLS = [
    ("get_k", lambda: trelvane.get_k(*K_ARGS), {k_a, k_b}),
    ("linear_regression", lambda: trelvane.linear_regression(*FIT_ARGS), {fit_a, fit_b}),
    ("get_b", lambda: trelvane.get_b(2.5, 10.0, 3.0), {2.5}),
    ("get_k", lambda: trelvane.get_k(1, 2, 3), TypeError),
    ("get_b", lambda: trelvane.get_b([1], 5, 2), TypeError),
]
EXPECTED_ENTRY = {"get_k": entry_at("def get_k"), "get_b": entry_at("b = y - x * k")}

seen = {}
bad = []
# The outcomes the test wants seen: both bindings of corvash and of stats,
# and their absence.
WANTED = (repr(k_a), repr(k_b), repr(fit_a), repr(fit_b),
          "name 'corvash' is not defined", "name 'stats' is not defined")
start = time.monotonic()

def racing():
    # At least 1.5 s, and on a loaded machine on until every wanted outcome
    # has come up (or a minute has passed).
    elapsed = time.monotonic() - start
    if elapsed < 1.5:
        return True
    return elapsed < 60 and not all(seen.get(key) for key in WANTED)

def caller(offset):
    i = offset
    while racing():
        function, call, allowed = CALLS[i % len(CALLS)]
        i += 1
        try:
            result = call()
            key = repr(result)
            if allowed is TypeError or result not in allowed:
                bad.append("%s gave %r" % (function, result))
        except NameError as exc:
            key = str(exc)
            if allowed is TypeError or not name_error(exc, function):
                bad.append("%s: %r with %r" % (function, exc, module_entries(exc)))
        except TypeError as exc:
            key = "TypeError"
            if allowed is not TypeError or module_entries(exc) != [EXPECTED_ENTRY[function]]:
                bad.append("%s: %r with %r" % (function, exc, module_entries(exc)))
        except Exception as exc:
            key = type(exc).__name__
            bad.append("%s: %r with %r" % (function, exc, module_entries(exc)))
        seen[key] = seen.get(key, 0) + 1

def mutator():
    i = 0
    while racing():
        name = ("math", "corvash", "stats")[i % 3]
        step = (i // 3) % 3
        if step == 1:
            trelvane.__dict__.pop(name, None)
        else:
            setattr(trelvane, name, SUBSTITUTES[name][step // 2])
        i += 1
        time.sleep(0)

sys.setswitchinterval(1e-5)
threads = [threading.Thread(target=caller, args=(i,)) for i in range(4)]
threads.append(threading.Thread(target=mutator))
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()

value_with(math=0, corvash=0, stats=0)
after = (trelvane.get_k(*K_ARGS), trelvane.linear_regression(*FIT_ARGS))
print(json.dumps({"seen": seen, "bad": bad[:20], "restored": after == (k_a, fit_a),
                  "results": [repr(k_a), repr(k_b), repr(fit_a), repr(fit_b)]}))
"""


def test_callers_racing_a_thread_that_rebinds_the_globals():
    completed = run_python(RACE, "robust_scipy_stub", SIBLINGS_DIR, TESTS_DIR,
                           args=("-X", "faulthandler"))
    assert completed.returncode == 0, completed.stderr[-3000:]
    report = json.loads(completed.stdout.splitlines()[-1])
    print(report["seen"])
    assert report["bad"] == []
    assert report["restored"]
    seen = report["seen"]
    k_a, k_b, fit_a, fit_b = report["results"]
    # The callers saw both bindings of corvash and of stats, and their absence.
    assert seen.get(k_a) and seen.get(k_b) and seen.get(fit_a) and seen.get(fit_b)
    assert seen.get("name 'corvash' is not defined") and seen.get("name 'stats' is not defined")
