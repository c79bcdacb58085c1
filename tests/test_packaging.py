"""The wheel installs the module and its stub at the top of site-packages and
the stub-only package trelvane-stubs, mypy finds the stub there, and
uninstalling removes them all; the sanitizer session really runs a sanitizer
build."""
import glob
import os
import site
import subprocess
import sys
import sysconfig

import pytest

from helpers import SIBLINGS_DIR, TESTS_DIR

ROOT = os.path.dirname(TESTS_DIR)

TYPE_CHECKED = """\
import trelvane
reveal_type(trelvane.get_k(0.5, 0.5, 1.0, 2.0))
"""


def run(*command, **env):
    # A PYTHONPATH of the caller must not decide which copy is found.
    full_env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    full_env.update(env)
    result = subprocess.run(
        command, capture_output=True, text=True, env=full_env, timeout=900
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


# Slow (a build and a fresh venv): the 3.8 test session turns it on.
@pytest.mark.skipif(
    not os.environ.get("TRELVANE_PACKAGING_TESTS"),
    reason="set TRELVANE_PACKAGING_TESTS=1 to build and install a wheel",
)
def test_wheel_installs_module_and_stubs_and_uninstalls_them(tmp_path):
    run(sys.executable, "-m", "pip", "wheel", "--no-deps", "-w", str(tmp_path), ROOT)
    (wheel,) = glob.glob(str(tmp_path / "trelvane-0.1.0-*.whl"))

    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", str(venv))
    python = str(venv / "bin" / "python")
    run(python, "-m", "pip", "install", "--no-deps", wheel)
    site_packages = run(
        python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"
    ).strip()
    installed = [
        os.path.join(site_packages, name)
        for name in (
            "trelvane" + sysconfig.get_config_var("EXT_SUFFIX"),
            "trelvane.pyi",
            os.path.join("trelvane-stubs", "__init__.pyi"),
        )
    ]
    assert [p for p in installed if not os.path.isfile(p)] == []

    # The fresh venv has no SciPy: borrow this interpreter's, behind the
    # venv's own site-packages so that the installed module is the one found.
    borrowed = os.pathsep.join([site_packages, *site.getsitepackages(), SIBLINGS_DIR])
    imported = run(
        python, "-c", "import trelvane; print(trelvane.__file__, trelvane.get_b(2, 10, 3))",
        PYTHONPATH=borrowed,
    )
    assert imported.split() == [installed[0], "4"]

    program = tmp_path / "program.py"
    program.write_text(TYPE_CHECKED)
    checked = run(
        sys.executable, "-m", "mypy", "--python-executable", python,
        "--cache-dir", str(tmp_path / "mypy-cache"), str(program),
    )
    assert 'Revealed type is "builtins.float"' in checked

    run(python, "-m", "pip", "uninstall", "-y", "trelvane")
    assert glob.glob(os.path.join(site_packages, "trelvane*")) == []


@pytest.mark.skipif(
    not os.environ.get("TRELVANE_SANITIZED"), reason="not the sanitizer session"
)
def test_sanitizer_session_runs_the_instrumented_build(trelvane_module):
    # Without the preloaded runtime, so that only what the module needs shows.
    libraries = run("ldd", trelvane_module.__file__, LD_PRELOAD="")
    assert "libasan" in libraries and "libubsan" in libraries
