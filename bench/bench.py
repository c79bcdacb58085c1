"""Time each function of `trelvane` against the same statements interpreted
by CPython (interpreted/statements.py at the top of the repository), in one
process, on the same inputs and siblings.

    python bench/bench.py [--repeats N]

with the module installed for that interpreter.  Every case runs a fixed
`for` loop of calls, timed with time.perf_counter_ns; each repeat times the
module, the statements and the parts of the case's floor (floor.py), in an
order reversed every other repeat, each less a loop of `pass` of the same
length timed right after it.  The figure is the median over the repeats, in
ns per call.
"""

import argparse
import collections
import gc
import os
import statistics
import sys
import tempfile
import time

import floor

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SIBLINGS_DIR = os.path.join(BENCH_DIR, "siblings")
# Holds only the statements module, so that no other `trelvane` comes ahead
# of the installed module on sys.path.
STATEMENTS_DIR = os.path.join(os.path.dirname(BENCH_DIR), "interpreted")

SAMPLE_X = [0.0, 1.0, 2.0, 3.0, 4.0]
SAMPLE_Y = [1.1, 2.9, 5.2, 6.8, 9.1]

# `stats` names what both modules get bound as their global `stats`;
# `calls` is the length of one timed loop.
Case = collections.namedtuple("Case", "label function args stats calls")
CASES = [
    Case("get_b(3.0, 4.0, -1.25)", "get_b", (3.0, 4.0, -1.25), "stub", 2000),
    Case("get_k(0.35, 0.6, 3.0, 4.0)", "get_k", (0.35, 0.6, 3.0, 4.0), "stub", 2000),
    Case("linear_regression(x, y)", "linear_regression", (SAMPLE_X, SAMPLE_Y), "stub", 2000),
]
SCIPY_CASE = Case("linear_regression(x, y)", "linear_regression", (SAMPLE_X, SAMPLE_Y), "scipy", 20)

# Ratio module / interpreter to reach, in time and in instructions.
# The ratio each interpreter should reach, from the oldest version each row
# holds for; none is set for 3.9 and 3.10.
TARGETS = [
    ((3, 8), "<=", {"get_b": 0.29, "get_k": 0.22, "linear_regression": 0.40}),
    ((3, 9), None, None),
    ((3, 11), "<", {"get_b": 0.60, "get_k": 0.90, "linear_regression": 0.70}),
    ((3, 12), "<=", {"get_b": 0.57, "get_k": 0.38, "linear_regression": 0.70}),
    ((3, 14), "<=", {"get_b": 0.60, "get_k": 0.40, "linear_regression": 0.75}),
]

LOOP_SOURCE = """
def run(function, {params}, number, clock):
    calls = range(number)
    start = clock()
    for _ in calls:
        {body}
    return clock() - start
"""


def make_loop(arg_count, body):
    """A loop over `number` iterations whose body is `body`, written out so
    that each call is an ordinary call with its arguments in fast locals."""
    params = ", ".join("a{}".format(i) for i in range(arg_count))
    namespace = {}
    exec(LOOP_SOURCE.format(params=params, body=body.format(params=params)), namespace)
    return namespace["run"]


def make_call_loop(arg_count):
    return make_loop(arg_count, "function({params})")


def make_pass_loop(arg_count):
    return make_loop(arg_count, "pass")


def load_implementations():
    """Import the module and its statements with the benchmark's siblings
    ahead on sys.path; return {"module": trelvane, "interpreter": statements}."""
    for path in (SIBLINGS_DIR, STATEMENTS_DIR):
        if path not in sys.path:
            sys.path.insert(0, path)
    import trelvane
    import statements

    return {"module": trelvane, "interpreter": statements}


def stats_modules():
    import stub_stats
    from scipy import stats

    return {"stub": stub_stats, "scipy": stats}


def bind_stats(implementations, stats):
    for implementation in implementations.values():
        implementation.stats = stats


def target_for(function_name, version=sys.version_info[:2]):
    """(comparison, ratio) to reach on this interpreter, or None."""
    found = None
    for since, comparison, ratios in TARGETS:
        if version >= since:
            found = (comparison, ratios[function_name]) if ratios else None
    return found


def meets(ratio, target):
    comparison, limit = target
    return ratio <= limit if comparison == "<=" else ratio < limit


def check_same_result(implementations, case):
    """Warn when the module and the statements disagree: the same operations in
    the same order give bit-identical values, so any difference is a fault."""
    results = {name: getattr(impl, case.function)(*case.args)
               for name, impl in implementations.items()}
    if results["module"] != results["interpreter"]:
        print("warning: {} gives {!r} in the module but {!r} in the interpreter".format(
            case.label, results["module"], results["interpreter"]), file=sys.stderr)


def call_timer(function, args):
    """timer(number, clock): ns of `number` calls of function(*args) in a
    function-local loop, less a loop of `pass` of the same length."""
    call_loop = make_call_loop(len(args))
    pass_loop = make_pass_loop(len(args))

    def timer(number, clock):
        return call_loop(function, *args, number, clock) - pass_loop(None, *args, number, clock)

    return timer


def time_calls(timers, number, repeats):
    """Median ns per call of each of `timers` (name -> timer(number, clock)),
    after a warm-up, their order reversed every other repeat."""
    clock = time.perf_counter_ns
    order = list(timers)
    for timer in timers.values():
        timer(number, clock)
    samples = {name: [] for name in order}
    for repeat in range(repeats):
        for name in order if repeat % 2 == 0 else reversed(order):
            samples[name].append(timers[name](number, clock) / number)
    return {name: statistics.median(values) for name, values in samples.items()}


def case_timers(implementations, case):
    return {name: call_timer(getattr(impl, case.function), case.args)
            for name, impl in implementations.items()}


def floor_timers(statements, case, probe_path):
    """{label: timer} of the parts of the case's floor (floor.py); empty
    where it has none."""
    timers = {}
    calls = floor.libm_calls(statements, case)
    if calls:
        timers[floor.describe_libm(calls)] = floor.LibmProbe(probe_path, calls).elapsed
    python_call = floor.python_call(statements, case)
    if python_call:
        label, function, args = python_call
        timers[label] = call_timer(function, args)
    return timers


def format_target(function_name, ratio):
    target = target_for(function_name)
    if target is None:
        return "(none set)"
    return "{} {:.2f}  {}".format(target[0], target[1], "met" if meets(ratio, target) else "MISSED")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=201, help="repeats per case (default 201)")
    options = parser.parse_args(argv)

    implementations = load_implementations()
    stats = stats_modules()
    trelvane = implementations["module"]
    print("CPython {} ({}), trelvane from {}".format(
        sys.version.split()[0], sys.executable, trelvane.__file__))
    print("ns per call: median of {} repeats, `pass` loop subtracted; "
          "stub calc_distance and linregress".format(options.repeats))
    print()
    header = "{:<28} {:>10} {:>12} {:>7}   {}".format(
        "case", "module", "interpreter", "ratio", "target")
    print(header)
    print("-" * len(header))

    gc_was_enabled = gc.isenabled()
    gc.disable()
    floors = []
    try:
        with tempfile.TemporaryDirectory() as probe_dir:
            probe_path = floor.build_probe(probe_dir)
            for case in CASES:
                bind_stats(implementations, stats[case.stats])
                check_same_result(implementations, case)
                timers = case_timers(implementations, case)
                floor_parts = floor_timers(implementations["interpreter"], case, probe_path)
                timers.update(floor_parts)
                medians = time_calls(timers, case.calls, options.repeats)
                ratio = medians["module"] / medians["interpreter"]
                print("{:<28} {:>10.1f} {:>12.1f} {:>7.3f}   {}".format(
                    case.label, medians["module"], medians["interpreter"], ratio,
                    format_target(case.function, ratio)))
                if floor_parts:
                    parts = [(label, medians[label]) for label in floor_parts]
                    floors.append((case.label, parts, medians["module"]))

        scipy_repeats = max(11, options.repeats // 5)
        bind_stats(implementations, stats[SCIPY_CASE.stats])
        check_same_result(implementations, SCIPY_CASE)
        timers = case_timers(implementations, SCIPY_CASE)
        timers["linregress"] = call_timer(stats["scipy"].linregress, SCIPY_CASE.args)
        medians = time_calls(timers, SCIPY_CASE.calls, scipy_repeats)
    finally:
        if gc_was_enabled:
            gc.enable()

    print()
    print("Floor, ns per call, timed in the same repeats as its case (see floor.py):")
    for case_label, parts, module in floors:
        print("\n".join(floor.report(case_label, parts, module)))
    print()
    print("In proportion, with SciPy's linregress ({} repeats of {} calls):".format(
        scipy_repeats, SCIPY_CASE.calls))
    print("{:<28} {:>10.1f} {:>12.1f} {:>7.3f}".format(
        SCIPY_CASE.label, medians["module"], medians["interpreter"],
        medians["module"] / medians["interpreter"]))
    print("{:<28} {:>10.1f}".format("stats.linregress(x, y)", medians["linregress"]))


if __name__ == "__main__":
    main()
