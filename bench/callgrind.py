"""Instructions per call of each function of `trelvane` against the same
statements interpreted by CPython (interpreted/statements.py), counted by
callgrind.

    python bench/callgrind.py [--calls N]

with the module installed for that interpreter and valgrind on PATH.  For
each case and implementation a driver process makes a warm-up of calls and
then N calls, once with N and once with 2N, under `valgrind --tool=callgrind`;
(Ir(2N) - Ir(N)) / N cancels start-up and warm-up, and a driver that runs a
loop of `pass` gives the loop's own share, which is subtracted.  The parts
of each case's floor (floor.py) are counted the same way: the call made from
Python less the loop of `pass`; of the probe's rounds of C library calls,
only the instructions spent inside the library, which callgrind's call graph
gives.  Unlike the timings of bench.py these figures do not depend on the
machine's noise.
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
import floor

WARMUP_CALLS = 2000
PASS_LOOP = "pass"
# The drivers of a floor's parts (floor.py): the C library calls made by the
# probe, and the call made from Python.
LIBM_CALLS = "libm"
FLOOR_CALL = "floor-call"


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


def load_with_stubs():
    """The module and its statements, with the benchmark's siblings and the
    stub `linregress` bound."""
    sys.path.insert(0, bench.SIBLINGS_DIR)
    stats = install_stub_scipy()
    implementations = bench.load_implementations()
    bench.bind_stats(implementations, stats)
    return implementations


def drive(driver_name, case_index, calls, probe_path):
    """Body of a driver process: warm up, then make `calls` calls (rounds of
    the probe's calls)."""
    implementations = load_with_stubs()
    statements = implementations["interpreter"]
    case = bench.CASES[case_index]
    if driver_name == LIBM_CALLS:
        probe = floor.LibmProbe(probe_path, floor.libm_calls(statements, case))
        probe.run(WARMUP_CALLS)
        probe.run(calls)
        return
    if driver_name == PASS_LOOP:
        loop = bench.make_pass_loop(len(case.args))
        function, args = None, case.args
    elif driver_name == FLOOR_CALL:
        _, function, args = floor.python_call(statements, case)
        loop = bench.make_call_loop(len(args))
    else:
        function, args = getattr(implementations[driver_name], case.function), case.args
        loop = bench.make_call_loop(len(args))
    clock = int
    loop(function, *args, WARMUP_CALLS, clock)
    loop(function, *args, calls, clock)


def count_instructions(driver_name, case_index, calls, out_dir, probe_path, libm_files):
    """Ir of one driver run under callgrind: the total, or for the probe's
    C library calls the Ir spent inside `libm_files`."""
    out_file = os.path.join(out_dir, "{}-{}-{}.out".format(driver_name, case_index, calls))
    command = [
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
        sys.executable, os.path.abspath(__file__),
        "--driver", driver_name, str(case_index), str(calls), "--probe", probe_path,
    ]
    # Every driver compiles the same sources afresh (no .pyc written or read
    # by one run and not another), so that their cost cancels out.
    env = dict(os.environ, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("driver failed: {}\n{}".format(" ".join(command), result.stderr))
    with open(out_file) as counts:
        if driver_name == LIBM_CALLS:
            return instructions_inside(counts, libm_files)
        for line in counts:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("no instruction total in " + out_file)


def instructions_inside(counts, library_files):
    """Ir spent inside the libraries `library_files`: the inclusive cost of
    every call into one of them from outside, read from callgrind's output
    (its format: `ob=` names the object of the lines that follow, `cob=` the
    callee's object of the next `calls=`, by default the caller's; the line
    after `calls=` is the call's inclusive cost; a name is given once with
    its number in brackets, then only the number)."""
    object_names = {}

    def object_of(value):
        number, _, name = value.partition(" ")
        if name:
            object_names[number] = os.path.realpath(name)
        return object_names.get(number, number)

    ir_column = None
    caller = callee = None
    inside = 0
    lines = iter(counts)
    for line in lines:
        if line.startswith("events:"):
            ir_column = 1 + line.split()[1:].index("Ir")
        elif line.startswith("ob="):
            caller = object_of(line[3:].strip())
        elif line.startswith("cob="):
            callee = object_of(line[4:].strip())
        elif line.startswith("calls="):
            cost = next(lines).split()
            if (callee or caller) in library_files and caller not in library_files:
                inside += int(cost[ir_column])
            callee = None
    if not inside:
        raise RuntimeError("no calls into {} counted".format(", ".join(library_files)))
    return inside


def per_call(totals, key, calls):
    return (totals[key + (2 * calls,)] - totals[key + (calls,)]) / calls


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=20000, help="N (default 20000)")
    parser.add_argument("--driver", nargs=3, metavar=("DRIVER", "CASE", "CALLS"),
                        help=argparse.SUPPRESS)
    parser.add_argument("--probe", help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    if options.driver:
        driver_name, case_index, calls = options.driver
        drive(driver_name, int(case_index), int(calls), options.probe)
        return
    if shutil.which("valgrind") is None:
        sys.exit("valgrind not found on PATH")

    statements = load_with_stubs()["interpreter"]
    libm_calls = [floor.libm_calls(statements, case) for case in bench.CASES]
    python_calls = [floor.python_call(statements, case) for case in bench.CASES]
    calls = options.calls
    runs = [(PASS_LOOP, 0)]
    for case_index in range(len(bench.CASES)):
        runs += [("module", case_index), ("interpreter", case_index)]
        if libm_calls[case_index]:
            runs.append((LIBM_CALLS, case_index))
        if python_calls[case_index]:
            runs.append((FLOOR_CALL, case_index))
    with tempfile.TemporaryDirectory() as out_dir:
        probe_path = floor.build_probe(out_dir)
        libm_files = sorted({name for calls in libm_calls if calls
                             for name in floor.LibmProbe(probe_path, calls).library_files})
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            futures = {
                (name, index, n): pool.submit(
                    count_instructions, name, index, n, out_dir, probe_path, libm_files)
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
    floors = []
    for case_index, case in enumerate(bench.CASES):
        module = per_call(totals, ("module", case_index), calls) - loop_share
        interpreter = per_call(totals, ("interpreter", case_index), calls) - loop_share
        ratio = module / interpreter
        print("{:<28} {:>10.1f} {:>12.1f} {:>7.3f}   {}".format(
            case.label, module, interpreter, ratio, bench.format_target(case.function, ratio)))
        parts = []
        if libm_calls[case_index]:
            parts.append((floor.describe_libm(libm_calls[case_index]),
                          per_call(totals, (LIBM_CALLS, case_index), calls)))
        if python_calls[case_index]:
            parts.append((python_calls[case_index][0],
                          per_call(totals, (FLOOR_CALL, case_index), calls) - loop_share))
        if parts:
            floors.append((case.label, parts, module))
    print()
    print("Floor, instructions per call (see floor.py):")
    for case_label, parts, module in floors:
        print("\n".join(floor.report(case_label, parts, module)))
    print()
    print("loop share subtracted: {:.1f} instructions per iteration".format(loop_share))


if __name__ == "__main__":
    main()
