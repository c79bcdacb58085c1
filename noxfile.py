"""Build and test sessions: the distributions a user installs, the suite on
every supported CPython against them, a sanitizer run, a Clang build and a
reference-leak run.

`nox -s wheel` builds the wheel of each of CPython 3.8 to 3.15 that is
present with `python -m build` and repairs it with auditwheel into dist/,
which gives it its manylinux platform tag.
`nox -s tests` runs the suite on each of CPython 3.8 to 3.15 that is present,
against that interpreter's repaired wheel (each test session requires its
wheel session, which runs first), and fails when 3.8, the interpreter the
module is made for, is missing (unless TRELVANE_WITHOUT_PY38=1 says that it
is absent on purpose, as in the Debian root folder of .ci/sid-root, which has
only 3.14 and 3.15).
`nox -s aarch64_wheels` builds the aarch64 wheels of the interpreters of an
arm64 root folder on this machine with a cross compiler, for the wheel
sessions inside that folder to repair (.ci/sid-root runs it).
`nox -s sdist` builds the sdist into dist/, installs it into a fresh venv and
runs the suite from the sdist's own files.
`nox -s sanitize` runs the suite on 3.8 against an AddressSanitizer and
UndefinedBehaviorSanitizer build of the module.
`nox -s refleaks` runs tests/test_refleaks.py on the debug build
python3.14-dbg, whose sys.gettotalrefcount it needs.
`nox -s clang` runs the suite on 3.12 against a build by Clang (clang++ on
PATH); the other sessions build with the default compiler, GCC here.
`nox`, that is `nox -s suite`, runs the wheel and test sessions of every
interpreter present side by side, each in a nox process of its own;
`nox -s ci` runs those and the sdist, sanitizer, Clang and reference-leak
sessions so. Arguments after `--` go to the pytest of each.
"""
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import zipfile

import nox

nox.needs_version = ">=2026.2.9"
nox.options.sessions = ["suite"]
nox.options.default_venv_backend = "venv"
# Never fetch interpreters; an absent one other than 3.8 is skipped, also on
# CI, where nox would otherwise turn a missing interpreter into an error.
nox.options.download_python = "never"
nox.options.error_on_missing_interpreters = False

PYTHONS = ["3.8", "3.9", "3.10", "3.11", "3.12", "3.13", "3.14", "3.15"]
REQUIRED_PYTHON = "3.8"
# The interpreter whose session also loads a 3.8 build of the module.
CROSS_VERSION_PYTHON = "3.9"
# The debug build that keeps a total of all reference counts.
DEBUG_PYTHON = "3.14"
# The interpreter of the session that builds with Clang.
CLANG_PYTHON = "3.12"
# The interpreter of the session that installs the sdist.
SDIST_PYTHON = "3.13"

# The sdist and the repaired wheels; ignored by git, and so left out of the sdist.
DIST_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dist")
BUILD_REQUIREMENTS = os.path.join("requirements", "wheel.txt")
# pytest-xdist runs the suite in as many worker processes as the session may
# use cores (PYTEST_XDIST_AUTO_NUM_WORKERS, when set, gives their number; 0
# runs them in the pytest process), the tests of one xdist_group in the same
# worker.
PYTEST_PARALLEL = ("-n", "auto", "--dist", "loadgroup")
# Set by `nox -s suite` and `nox -s ci` for the test sessions they start, once
# those sessions' wheels are built: the sessions then leave them be.
WHEELS_BUILT = os.environ.get("TRELVANE_WHEELS_BUILT") == "1"
# What `nox -s ci` runs beside the wheel and test sessions, where the
# interpreter named is present.
CI_SESSIONS = {
    "sdist": "python" + SDIST_PYTHON,
    "sanitize": "python" + REQUIRED_PYTHON,
    "clang": "python" + CLANG_PYTHON,
    "refleaks": f"python{DEBUG_PYTHON}-dbg",
}


def requirements_of(version):
    """The pinned test requirements of CPython `version`."""
    return os.path.join("requirements", "py" + version.replace(".", "") + ".txt")


def install_project(session, *pip_args, version=None):
    """Install the pinned test requirements of CPython `version` (by default
    the session's) and then the module, built from the checkout for the
    session's interpreter."""
    session.install("-r", requirements_of(version or session.python))
    session.install(*pip_args, ".")


def wheels_of(python):
    """The repaired wheels of CPython `python` in dist/."""
    tag = "cp" + python.replace(".", "")
    return glob.glob(os.path.join(DIST_DIR, f"trelvane-*-{tag}-{tag}-manylinux*.whl"))


def version_of(command):
    """("X.Y", "") of the interpreter `command`, or (None, why it gives none)."""
    try:
        found = subprocess.run(
            [command, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
            capture_output=True,
            text=True,
            check=False,
        )
    except OSError as error:
        return None, str(error)
    if found.returncode != 0:
        return None, found.stderr.strip()
    return found.stdout.strip(), ""


@nox.session(python=False)
def interpreters(session):
    """Fail unless python3.8 is found and runs, or is declared absent."""
    command = "python" + REQUIRED_PYTHON
    if os.environ.get("TRELVANE_WITHOUT_PY38") == "1":
        session.log(f"{command} is not required here (TRELVANE_WITHOUT_PY38=1)")
        return
    version, why = version_of(command)
    if version != REQUIRED_PYTHON:
        session.error(f"{command} is required and does not run: {why or version}")
    session.log(f"{command} found")


def module_of_wheel(session, python):
    """The extension module of CPython `python`'s repaired wheel in dist/,
    unpacked into a directory of this session."""
    found = wheels_of(python)
    if len(found) != 1:
        session.error(
            f"want one wheel for {python} in {DIST_DIR}, found {found};"
            f" nox -s wheel-{python} makes it"
        )
    target = os.path.join(session.create_tmp(), "module-" + python)
    tag = "cpython-" + python.replace(".", "")
    with zipfile.ZipFile(found[0]) as wheel:
        (name,) = [n for n in wheel.namelist() if n.startswith("trelvane." + tag)]
        return wheel.extract(name, target)


def allowed_platform(session, wheel):
    """The manylinux tag that `auditwheel show` finds for `wheel`: that of
    the oldest glibc its symbols allow."""
    shown = session.run("auditwheel", "show", wheel, silent=True)
    (tag,) = re.findall(r'following platform tag: "([^"]+)"', shown)
    return tag


def cross_built_wheel(session, python):
    """The wheel of CPython `python` that `nox -s aarch64_wheels` built into
    the folder TRELVANE_CROSS_BUILT, or None when that is not set."""
    folder = os.environ.get("TRELVANE_CROSS_BUILT")
    if not folder:
        return None
    tag = "cp" + python.replace(".", "")
    found = glob.glob(os.path.join(folder, f"trelvane-*-{tag}-{tag}-linux_*.whl"))
    if len(found) != 1:
        session.error(f"want one wheel for {python} in {folder}, found {found}")
    return found[0]


@nox.session(python=PYTHONS)
def wheel(session):
    # One wheel per interpreter in dist/, the test session's; none while
    # this session has not made it.
    for old in wheels_of(session.python):
        os.remove(old)
    session.install("-r", BUILD_REQUIREMENTS)
    built = cross_built_wheel(session, session.python)
    if built is None:
        unrepaired = os.path.join(session.create_tmp(), "unrepaired")
        shutil.rmtree(unrepaired, ignore_errors=True)
        session.run("python", "-m", "build", "--wheel", "--outdir", unrepaired, ".")
        (built,) = glob.glob(os.path.join(unrepaired, "*.whl"))
    # The tag named, as the auditwheel that runs on 3.8 would otherwise aim
    # at manylinux_2_5 and fail.
    session.run(
        "auditwheel", "repair", "--plat", allowed_platform(session, built),
        "--wheel-dir", DIST_DIR, built,
    )
    (repaired,) = wheels_of(session.python)
    session.log(f"repaired wheel: {os.path.basename(repaired)}")


@nox.session
def aarch64_wheels(session):
    """Build on this machine, with Debian's cross compiler, the aarch64 wheel
    of each CPython of the arm64 root folder TRELVANE_CROSS_SYSROOT, into the
    folder TRELVANE_CROSS_WHEEL_DIR, unrepaired, and the test-only extensions
    for each into its folder extensions/. Its wheel sessions inside
    the root folder repair them (TRELVANE_CROSS_BUILT); .ci/sid-root runs
    this. The compiler, its flags and the sources are those of a build
    there; only the compiler runs at this machine's speed and not the
    emulator's."""
    sysroot = os.environ.get("TRELVANE_CROSS_SYSROOT")
    out_dir = os.environ.get("TRELVANE_CROSS_WHEEL_DIR")
    if not sysroot or not out_dir:
        session.error("needs TRELVANE_CROSS_SYSROOT and TRELVANE_CROSS_WHEEL_DIR")
    toolchain = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".ci",
                             "aarch64-linux-gnu.cmake")
    session.install("-r", BUILD_REQUIREMENTS)
    shutil.rmtree(out_dir, ignore_errors=True)
    env = {"TRELVANE_CROSS_SYSROOT": sysroot}
    for python in PYTHONS:
        interpreter = os.path.join(sysroot, "usr", "bin", "python" + python)
        if not os.path.exists(interpreter):
            continue
        tag = "cp" + python.replace(".", "")
        session.run(
            "python", "-m", "build", "--wheel", "--outdir", out_dir,
            "-C", "cmake.define.CMAKE_TOOLCHAIN_FILE=" + toolchain,
            # FindPython runs the root folder's interpreter through qemu for
            # its extension suffix and headers, and is told of no other.
            "-C", "cmake.define.CMAKE_POLICY_DEFAULT_CMP0190=NEW",
            "-C", "cmake.python-hints=false",
            "-C", "cmake.define.Python3_EXECUTABLE=" + interpreter,
            # The tags of that interpreter, not of the one running the build.
            "-C", f"wheel.tags={tag}-{tag}-linux_aarch64",
            ".",
            env=env,
        )
        # The test-only extensions for that interpreter too, which the tests
        # there copy (TRELVANE_PREBUILT_EXTENSIONS), with its include folder
        # and extension suffix as the interpreter itself gives them (run
        # from here, it finds its prefix below the root folder).
        facts = session.run(
            "qemu-aarch64-static", "-L", sysroot, interpreter, "-c",
            "import sysconfig; print(sysconfig.get_paths()['include']);"
            " print(sysconfig.get_config_var('EXT_SUFFIX'))",
            external=True, silent=True,
        )
        include, suffix = facts.split()
        session.run(
            "python", os.path.join("tests", "cross_build_extensions.py"),
            os.path.join(out_dir, "extensions"),
            "aarch64-linux-gnu-gcc --sysroot=" + sysroot,
            "aarch64-linux-gnu-g++ --sysroot=" + sysroot,
            include, suffix,
        )


def install_wheel(session):
    """Install the pinned test requirements and the repaired wheel of the
    session's interpreter; return the wheel's path."""
    found = wheels_of(session.python)
    if len(found) != 1:
        session.error(
            f"want one wheel for {session.python} in {DIST_DIR}, found {found};"
            f" nox -s wheel-{session.python} makes it"
        )
    session.install("-r", requirements_of(session.python))
    # The requirements above hold its dependencies; forced, so that a reused
    # venv takes the new build of the same version.
    session.install("--no-deps", "--force-reinstall", found[0])
    return found[0]


@nox.session(
    python=PYTHONS,
    requires=["interpreters"] + ([] if WHEELS_BUILT else ["wheel-{python}"]),
)
def tests(session):
    env = {"TRELVANE_WHEEL": install_wheel(session)}
    if session.python == REQUIRED_PYTHON:
        env["TRELVANE_PACKAGING_TESTS"] = "1"
    if session.python == CROSS_VERSION_PYTHON:
        # The 3.8 wheel's module, which `nox -s tests` has built by now (the
        # 3.8 session comes first); run alone, this session needs
        # `nox -s wheel-3.8` before it.
        env["TRELVANE_PY38_MODULE"] = module_of_wheel(session, REQUIRED_PYTHON)
    session.run("pytest", *PYTEST_PARALLEL, *session.posargs, env=env)


class SideBySide:
    """Runs nox sessions of this noxfile, each in a nox process of its own, a
    few at a time, and keeps what each printed and how it ended."""

    def __init__(self, session, jobs):
        self.session = session
        cores = len(os.sched_getaffinity(0))
        # Twice as many sessions as cores: a session spends part of its time
        # waiting for pip and the disk.
        at_once = min(jobs, 2 * cores)
        self.at_once = threading.Semaphore(at_once)
        self.env = dict(os.environ)
        # The cores shared among the sessions that run at the same time,
        # unless the caller has chosen the number of pytest workers. With
        # less than a core for each, a session runs its tests in its pytest
        # process itself (0: no workers): a worker's start, its imports and
        # its collection are a cost of their own, which the sessions side by
        # side already keep the cores busy without.
        share = cores / at_once
        self.env.setdefault(
            "PYTEST_XDIST_AUTO_NUM_WORKERS", str(math.ceil(share) if share >= 1 else 0)
        )
        self.env["TRELVANE_WHEELS_BUILT"] = "1"
        self.printing = threading.Lock()
        self.failed = []
        # (name, how it ended, seconds, pytest's counts or "") of each
        # session, in the order they ended.
        self.ended = []

    def run(self, name):
        """Run `nox -s name`, with the arguments for pytest given to this
        session; True when it succeeded (or nox skipped it)."""
        command = [sys.executable, "-m", "nox", "--noxfile", os.path.abspath(__file__),
                   "-s", name, "--", *self.session.posargs]
        with self.at_once:
            started = time.monotonic()
            done = subprocess.run(command, env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, check=False)
            took = time.monotonic() - started
        ended = "success" if done.returncode == 0 else "failed"
        with self.printing:
            print(done.stdout, end="", flush=True)
            self.session.log(f"{name}: {ended} in {took:.0f} s")
            if done.returncode != 0:
                self.failed.append(name)
            self.ended.append((name, ended, took, pytest_counts(done.stdout)))
        return done.returncode == 0

    def log_summary(self):
        """One line per session that ran: how it ended, in how long, and
        what its pytest counted, for the last lines of a log."""
        for name, ended, took, counts in self.ended:
            self.session.log(f"summary: {name} {ended}"
                             + (f" in {took:.0f} s" if took is not None else "")
                             + (f", {counts}" if counts else ""))


def pytest_counts(output):
    """What the last closing line of pytest in `output` counted ("1500
    passed, 7 skipped"), or ""."""
    found = re.findall(r"^(?:=+ )?(\d+ \w+.*?) in [\d.]+s(?: \([\d:]+\))?(?: =+)?$",
                       output, re.M)
    return found[-1] if found else ""


def run_side_by_side(session, extra_sessions):
    """The wheel and then the test session of every interpreter present, and
    the sessions of `extra_sessions` ({name: its interpreter}) whose
    interpreter is present, all side by side. The test session of 3.9 also
    waits for the 3.8 wheel."""
    pythons = [p for p in PYTHONS if version_of("python" + p)[0] == p]
    session.log(f"interpreters present: {', '.join(pythons)}")
    extras = []
    for name, command in extra_sessions.items():
        if version_of(command)[0] is None:
            session.log(f"{name}: skipped, {command} not found")
        else:
            extras.append(name)
    runner = SideBySide(session, len(pythons) + len(extras))
    wheel_done = {python: threading.Event() for python in pythons}
    wheel_made = {}

    def pipeline(python):
        wheel_made[python] = runner.run("wheel-" + python)
        wheel_done[python].set()
        needed = [python]
        if python == CROSS_VERSION_PYTHON and REQUIRED_PYTHON in wheel_done:
            needed.append(REQUIRED_PYTHON)
        for wanted in needed:
            wheel_done[wanted].wait()
        if not all(wheel_made[wanted] for wanted in needed):
            with runner.printing:
                runner.failed.append("tests-" + python)
                runner.ended.append(("tests-" + python, "not run, its wheel failed", None, ""))
                session.log(f"tests-{python}: not run, its wheel failed")
            return
        runner.run("tests-" + python)

    threads = [threading.Thread(target=pipeline, args=(python,)) for python in pythons]
    threads += [threading.Thread(target=runner.run, args=(name,)) for name in extras]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    runner.log_summary()
    if runner.failed:
        session.error("failed: " + ", ".join(runner.failed))


@nox.session(python=False, requires=["interpreters"])
def suite(session):
    """The whole suite: every present interpreter's wheel and test sessions,
    side by side."""
    run_side_by_side(session, {})


@nox.session(python=False, requires=["interpreters"])
def ci(session):
    """What CI runs on a machine: the whole suite and the sdist, sanitizer,
    Clang and reference-leak sessions, side by side."""
    run_side_by_side(session, CI_SESSIONS)


@nox.session(python=SDIST_PYTHON)
def sdist(session):
    session.install("-r", BUILD_REQUIREMENTS)
    for old in glob.glob(os.path.join(DIST_DIR, "trelvane-*.tar.gz")):
        os.remove(old)
    session.run("python", "-m", "build", "--sdist", "--outdir", DIST_DIR, ".")
    (built,) = glob.glob(os.path.join(DIST_DIR, "trelvane-*.tar.gz"))
    session.log(f"sdist: {os.path.basename(built)}")
    # The module is built from the sdist alone, and the suite runs from the
    # sdist's files: a file that the sdist lacks fails here.
    session.install("-r", requirements_of(session.python))
    session.install("--no-deps", "--force-reinstall", built)
    unpacked = os.path.join(session.create_tmp(), "sdist")
    shutil.rmtree(unpacked, ignore_errors=True)
    os.makedirs(unpacked)
    session.run("tar", "-xzf", built, "-C", unpacked, external=True)
    (top,) = glob.glob(os.path.join(unpacked, "trelvane-*"))
    session.chdir(top)
    session.run("pytest", *PYTEST_PARALLEL, *session.posargs,
                env={"TRELVANE_SDIST": built})


def sanitizer_runtime(session):
    """Path of the AddressSanitizer runtime of the compiler that builds the
    module, which has to be loaded ahead of everything else."""
    compiler = os.environ.get("CXX", "c++")
    path = subprocess.run(
        [compiler, "-print-file-name=libasan.so"],
        capture_output=True, text=True, check=True,
    ).stdout.strip()
    if not os.path.isabs(path) or not os.path.exists(path):
        session.error(f"{compiler} has no AddressSanitizer runtime (libasan)")
    return os.path.realpath(path)


# The sanitizer, Clang and debug-build sessions below test builds of their
# own that are never shipped (instrumented, another compiler, the debug ABI),
# so they build the module from the checkout.
@nox.session(python=REQUIRED_PYTHON, requires=["interpreters"])
def sanitize(session):
    install_project(session, "--config-settings=cmake.define.TRELVANE_SANITIZE=ON")
    env = {
        "LD_PRELOAD": sanitizer_runtime(session),
        # CPython leaves memory allocated at exit; leak reports would be noise.
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
        # Every object allocation goes through malloc, where ASan sees it.
        "PYTHONMALLOC": "malloc",
        # Tests that cannot run under the sanitizers skip on this.
        "TRELVANE_SANITIZED": "1",
    }
    session.run("pytest", *PYTEST_PARALLEL, *session.posargs, env=env)


@nox.session(python=CLANG_PYTHON)
def clang(session):
    env = {"CXX": "clang++"}
    session.install("-r", requirements_of(CLANG_PYTHON))
    session.install(".", env=env)
    session.run("pytest", *PYTEST_PARALLEL, *session.posargs, env=env)


@nox.session(python=f"python{DEBUG_PYTHON}-dbg")
def refleaks(session):
    # The debug build loads extensions built for the release ABI too, so it
    # takes the release's pinned wheels; the module is built for its own ABI,
    # as the total counts only the references of code built with Py_DEBUG.
    install_project(session, version=DEBUG_PYTHON)
    # An interpreter that keeps no total fails here instead of skipping the tests.
    session.run("python", "-c", "import sys; sys.gettotalrefcount()", silent=True)
    # In one process: in a pytest-xdist worker, the worker's own exchanges
    # with pytest's main process move the total between rounds.
    session.run("pytest", os.path.join("tests", "test_refleaks.py"), *session.posargs)
