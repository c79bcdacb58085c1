"""Instructions per call of each function of `trelvane` against the same
statements interpreted by CPython (interpreted/statements.py), counted by
callgrind.

    python bench/callgrind.py [--calls N]

with the module installed for that interpreter and valgrind on PATH.  For
each case and implementation a driver process makes a warm-up of calls and
then N calls, once with N and once with 2N, under `valgrind --tool=callgrind`;
(Ir(2N) - Ir(N)) / N cancels start-up and warm-up, and a driver that runs a
loop of `pass` gives the loop's own share, which is subtracted.  Unlike the
timings of bench.py these figures do not depend on the machine's noise.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import types

import bench

WARMUP_CALLS = 2000
PASS_LOOP = "pass"


def install_stub_scipy():
    """Make `from scipy import stats` give the stub, so that the drivers do not
    spend minutes of valgrind time importing SciPy: start-up cancels out of
    the figures anyway, and every case binds the stub."""
    import stub_stats

    scipy = types.ModuleType("scipy")
    scipy.stats = stub_stats
    sys.modules["scipy"] = scipy
    sys.modules["scipy.stats"] = stub_stats
    return stub_stats


def drive(implementation_name, case_index, calls):
    """Body of a driver process: warm up, then make `calls` calls."""
    sys.path.insert(0, bench.SIBLINGS_DIR)
    stats = install_stub_scipy()
    case = bench.CASES[case_index]
    clock = int
    if implementation_name == PASS_LOOP:
        loop = bench.make_pass_loop(len(case.args))
        function = None
    else:
        implementations = bench.load_implementations()
        bench.bind_stats(implementations, stats)
        loop = bench.make_call_loop(len(case.args))
        function = getattr(implementations[implementation_name], case.function)
    loop(function, *case.args, WARMUP_CALLS, clock)
    loop(function, *case.args, calls, clock)


def count_instructions(implementation_name, case_index, calls, out_dir):
    """Total Ir of one driver run under callgrind."""
    out_file = os.path.join(
        out_dir, "{}-{}-{}.out".format(implementation_name, case_index, calls))
    command = [
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
        sys.executable, os.path.abspath(__file__),
        "--driver", implementation_name, str(case_index), str(calls),
    ]
    # Every driver compiles the same sources afresh (no .pyc written or read
    # by one run and not another), so that their cost cancels out.
    env = dict(os.environ, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("driver failed: {}\n{}".format(" ".join(command), result.stderr))
    with open(out_file) as counts:
        for line in counts:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("no instruction total in " + out_file)


def per_call(totals, key, calls):
    return (totals[key + (2 * calls,)] - totals[key + (calls,)]) / calls


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=20000, help="N (default 20000)")
    parser.add_argument("--driver", nargs=3, metavar=("IMPL", "CASE", "CALLS"),
                        help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    if options.driver:
        implementation_name, case_index, calls = options.driver
        drive(implementation_name, int(case_index), int(calls))
        return
    if shutil.which("valgrind") is None:
        sys.exit("valgrind not found on PATH")

    calls = options.calls
    runs = [(PASS_LOOP, 0)] + [
        (implementation_name, case_index)
        for case_index in range(len(bench.CASES))
        for implementation_name in ("module", "interpreter")
    ]
    with tempfile.TemporaryDirectory() as out_dir:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            futures = {
                (name, index, n): pool.submit(count_instructions, name, index, n, out_dir)
                for name, index in runs
                for n in (calls, 2 * calls)
            }
            totals = {key: future.result() for key, future in futures.items()}

    loop_share = per_call(totals, (PASS_LOOP, 0), calls)
    print("CPython {} ({})".format(sys.version.split()[0], sys.executable))
    print("instructions (Ir) per call: (Ir(2N) - Ir(N)) / N with N = {}, "
          "loop share subtracted; stub calc_distance and linregress".format(calls))
    print()
    header = "{:<28} {:>10} {:>12} {:>7}   {}".format(
        "case", "module", "interpreter", "ratio", "target")
    print(header)
    print("-" * len(header))
    for case_index, case in enumerate(bench.CASES):
        module = per_call(totals, ("module", case_index), calls) - loop_share
        interpreter = per_call(totals, ("interpreter", case_index), calls) - loop_share
        ratio = module / interpreter
        print("{:<28} {:>10.1f} {:>12.1f} {:>7.3f}   {}".format(
            case.label, module, interpreter, ratio, bench.format_target(case.function, ratio)))
    print()
    print("loop share subtracted: {:.1f} instructions per iteration".format(loop_share))


if __name__ == "__main__":
    main()
