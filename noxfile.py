"""Test sessions: the suite on every supported CPython, a sanitizer run and
a reference-leak run.

`nox -s tests` runs the suite on each of CPython 3.8 to 3.15 that is present
and fails when 3.8, the interpreter the module is made for, is missing
(unless TRELVANE_WITHOUT_PY38=1 says that it is absent on purpose, as in the
Debian root folder of .ci/sid-root, which has only 3.14 and 3.15).
`nox -s sanitize` runs the suite on 3.8 against an AddressSanitizer and
UndefinedBehaviorSanitizer build of the module.
`nox -s refleaks` runs tests/test_refleaks.py on the debug build
python3.14-dbg, whose sys.gettotalrefcount it needs.
`nox -s clang` runs the suite on 3.12 against a build by Clang (clang++ on
PATH); the other sessions build with the default compiler, GCC here.
"""
import glob
import os
import subprocess

import nox

nox.needs_version = ">=2026.2.9"
nox.options.sessions = ["tests"]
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


def install_project(session, *pip_args, version=None):
    """Install the pinned test requirements of CPython `version` (by default
    the session's) and then the module, built for the session's interpreter."""
    requirements = os.path.join(
        "requirements", "py" + (version or session.python).replace(".", "") + ".txt"
    )
    session.install("-r", requirements)
    session.install(*pip_args, ".")


@nox.session(python=False)
def interpreters(session):
    """Fail unless python3.8 is found and runs, or is declared absent."""
    command = "python" + REQUIRED_PYTHON
    if os.environ.get("TRELVANE_WITHOUT_PY38") == "1":
        session.log(f"{command} is not required here (TRELVANE_WITHOUT_PY38=1)")
        return
    try:
        found = subprocess.run(
            [command, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
            capture_output=True,
            text=True,
            check=False,
        )
    except OSError as error:
        session.error(f"{command} is required and was not found: {error}")
    if found.returncode != 0 or found.stdout.strip() != REQUIRED_PYTHON:
        session.error(
            f"{command} is required and does not run: {found.stderr.strip()}"
        )
    session.log(f"{command} found")


def build_for_required_python(session):
    """Build the module with python3.8 into a directory of this session and
    return the path of the built extension file."""
    target = os.path.join(session.create_tmp(), "py38-module")
    session.run(
        "python" + REQUIRED_PYTHON, "-m", "pip", "install", "--no-deps",
        "--upgrade", "--target", target, ".",
        external=True,
    )
    (built,) = glob.glob(os.path.join(target, "trelvane.cpython-38*.so"))
    return built


@nox.session(python=PYTHONS, requires=["interpreters"])
def tests(session):
    install_project(session)
    env = {}
    if session.python == REQUIRED_PYTHON:
        env["TRELVANE_PACKAGING_TESTS"] = "1"
    if session.python == CROSS_VERSION_PYTHON:
        env["TRELVANE_PY38_MODULE"] = build_for_required_python(session)
    session.run("pytest", *session.posargs, env=env)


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
    session.run("pytest", *session.posargs, env=env)


@nox.session(python=CLANG_PYTHON)
def clang(session):
    env = {"CXX": "clang++"}
    session.install("-r", os.path.join("requirements", "py" + CLANG_PYTHON.replace(".", "") + ".txt"))
    session.install(".", env=env)
    session.run("pytest", *session.posargs, env=env)


@nox.session(python=f"python{DEBUG_PYTHON}-dbg")
def refleaks(session):
    # The debug build loads extensions built for the release ABI too, so it
    # takes the release's pinned wheels; the module is built for its own ABI.
    install_project(session, version=DEBUG_PYTHON)
    # An interpreter that keeps no total fails here instead of skipping the tests.
    session.run("python", "-c", "import sys; sys.gettotalrefcount()", silent=True)
    session.run("pytest", os.path.join("tests", "test_refleaks.py"), *session.posargs)
