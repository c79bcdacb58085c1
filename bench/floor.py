"""The floor of a case: the work that its statements cannot do without, and
that the module cannot go below.  It has two parts, measured apart:

- the C library calls of the statements' `math` (tan, atan, ...), all of
  them as written, on the same doubles: a run of the statements with a
  `math` that notes its calls gives them, and libm_probe.c, built for the
  run and loaded with ctypes, makes them round after round in C.
  callgrind.py counts the instructions spent inside the library (the
  probe's loop and call instructions left out); bench.py times the rounds
  less the same loop without the calls;
- one call made from Python as the interpreter makes it, in the loop and
  less the loop of `pass` that the cases use: for get_k the sibling's
  `calc_distance(x, y, alpha, beta)`, for get_b CPython's own
  `math.fma(x, k, y)` (3.13 and later), a C function of the same shape as
  get_b (three positional floats, one float operation, one float made).
"""

import collections
import ctypes
import math
import os
import shlex
import shutil
import subprocess
import sysconfig

PROBE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libm_probe.c")


def build_probe(target_dir):
    """Compile libm_probe.c into a shared library in `target_dir`, with the
    interpreter's C compiler; returns its path."""
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    if shutil.which(compiler[0]) is None:
        raise RuntimeError("no C compiler ({}) to build the libm probe".format(compiler[0]))
    target = os.path.join(target_dir, "libm_probe.so")
    command = compiler + ["-O2", "-shared", "-fPIC", PROBE_SOURCE, "-o", target, "-lm", "-ldl"]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building the libm probe failed:\n" + built.stderr)
    return target


class RecordingMath:
    """Stands in for `math`: each function calls the real one and notes its
    name and argument."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        value = getattr(math, name)
        if not callable(value):
            return value

        def recorded(x):
            self.calls.append((name, x))
            return value(x)

        return recorded


def libm_calls(statements, case):
    """[(name, x)], the calls of `math` that the statements make in the
    case, in their order."""
    recorder = RecordingMath()
    real_math = statements.math
    statements.math = recorder
    try:
        getattr(statements, case.function)(*case.args)
    finally:
        statements.math = real_math
    return recorder.calls


def describe_libm(calls):
    counts = collections.Counter(name for name, _ in calls)
    return "C library, {} calls ({})".format(
        len(calls), ", ".join("{} {}".format(n, name) for name, n in counts.items()))


def python_call(statements, case):
    """(label, function, args) of the floor's call made from Python, or None."""
    if case.function == "get_k":
        alpha, beta, x, y = case.args
        return ("calc_distance(x, y, alpha, beta)", statements.corvash.calc_distance,
                (x, y, alpha, beta))
    if case.function == "get_b" and hasattr(math, "fma"):
        x, y, k = case.args
        return "math.fma(x, k, y)", math.fma, (x, k, y)
    return None


class LibmProbe:
    """The calls [(name, x)] made round after round in C."""

    def __init__(self, library_path, calls):
        library = ctypes.CDLL(library_path)
        library.libm_index.argtypes = [ctypes.c_char_p]
        library.libm_index.restype = ctypes.c_int
        library.libm_file.argtypes = [ctypes.c_int]
        library.libm_file.restype = ctypes.c_char_p
        self._rounds = library.libm_rounds
        self._rounds.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_double), ctypes.c_int]
        self._rounds.restype = None
        which = [library.libm_index(name.encode()) for name, _ in calls]
        missing = [name for (name, _), index in zip(calls, which) if index < 0]
        if missing:
            raise ValueError("the libm probe does not call " + ", ".join(sorted(set(missing))))
        files = {library.libm_file(index) for index in set(which)}
        if None in files:
            raise RuntimeError("the libm probe finds no C math library that defines its functions")
        self.library_files = sorted(os.path.realpath(os.fsdecode(file)) for file in files)
        self._count = len(calls)
        self._which = (ctypes.c_int * len(calls))(*which)
        self._args = (ctypes.c_double * len(calls))(*(x for _, x in calls))

    def run(self, rounds, call=True):
        """`rounds` rounds of the calls; with `call` False the same loop
        without them."""
        self._rounds(rounds, self._count, self._which, self._args, int(call))

    def elapsed(self, rounds, clock):
        """Time of `rounds` rounds of the calls, less the loop without them."""
        start = clock()
        self.run(rounds)
        middle = clock()
        self.run(rounds, call=False)
        return (middle - start) - (clock() - middle)


def report(case_label, parts, module):
    """Lines that show a case's floor: its parts [(label, figure per call)],
    their sum, the module's figure and its ratio to the floor."""
    total = sum(figure for _, figure in parts)
    rows = parts + [("floor", total)] if len(parts) > 1 else parts
    lines = [case_label]
    lines += ["  {:<56} {:>10.1f}".format(label, figure) for label, figure in rows]
    lines.append("  {:<56} {:>10.1f}".format("module", module))
    lines.append("  {:<56} {:>10.3f}".format("module / floor", module / total))
    return lines
