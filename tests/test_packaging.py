"""The repaired wheel holds the module and its stubs and nothing else, the
suite runs the module it installed, its long description shows on an index,
mypy finds the stub once it is installed, and uninstalling removes it all;
the sdist holds no file of the repository's own and every file its pages
link to; the sanitizer session really runs a sanitizer build."""
import glob
import os
import posixpath
import re
import site
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

import pytest

from helpers import SIBLINGS_DIR

# The repaired wheel the test session installed (set by `nox -s tests`).
WHEEL = os.environ.get("TRELVANE_WHEEL")
MODULE_FILE = "trelvane" + sysconfig.get_config_var("EXT_SUFFIX")
STUB_FILES = ("trelvane.pyi", "trelvane-stubs/__init__.pyi")

needs_wheel = pytest.mark.skipif(
    not WHEEL, reason="set TRELVANE_WHEEL to the wheel of this interpreter"
)
# The sdist that the suite runs from (set by `nox -s sdist`).
SDIST = os.environ.get("TRELVANE_SDIST")

# The target of a Markdown link or image.
LINK_TARGET = re.compile(r"\]\(([^)\s]+)")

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


@needs_wheel
def test_wheel_holds_module_and_stubs_only_and_is_what_the_suite_imports(
    trelvane_module,
):
    with zipfile.ZipFile(WHEEL) as wheel:
        # auditwheel's rewrite also lists the directories.
        names = [n for n in wheel.namelist() if not n.endswith("/")]
        (dist_info,) = {n.split("/")[0] for n in names if ".dist-info/" in n}
        # No typing marker at the top level, no grafted libraries.
        assert sorted(n for n in names if not n.startswith(dist_info + "/")) == sorted(
            (MODULE_FILE, *STUB_FILES)
        )
        tags = re.findall(r"^Tag: (.*)$", wheel.read(dist_info + "/WHEEL").decode(), re.M)
        module_bytes = wheel.read(MODULE_FILE)

    interpreter = "cp%d%d" % sys.version_info[:2]
    machine = sysconfig.get_platform().split("-", 1)[1]
    assert tags and all(
        re.fullmatch(rf"{interpreter}-{interpreter}-manylinux[_\d]+_{machine}", tag)
        for tag in tags
    ), tags
    # It loads on glibc 2.28 (RHEL 8 and its rebuilds, Debian 10) and older:
    # every C library function the module calls is bound to an old version.
    glibc_versions = [
        (int(major), int(minor))
        for major, minor in re.findall(r"-manylinux_(\d+)_(\d+)_", " ".join(tags))
    ]
    assert glibc_versions and max(glibc_versions) <= (2, 28), tags
    with open(trelvane_module.__file__, "rb") as imported:
        assert imported.read() == module_bytes


@needs_wheel
def test_long_description_is_the_readme_with_no_image_by_a_relative_path():
    # An index shows the README as it is, away from the files beside it.
    with zipfile.ZipFile(WHEEL) as wheel:
        (metadata,) = [n for n in wheel.namelist() if n.endswith(".dist-info/METADATA")]
        description = wheel.read(metadata).decode().split("\n\n", 1)[1]
    assert description.startswith("# trelvane\n")
    images = re.findall(r"!\[[^\]]*\]\(([^)\s]+)", description)
    images += re.findall(r"<img\s[^>]*src=[\"']([^\"']+)", description)
    assert [image for image in images if not re.match(r"https?://", image)] == []


@pytest.mark.skipif(not SDIST, reason="set TRELVANE_SDIST to the sdist")
def test_sdist_holds_no_hidden_file_and_every_file_its_pages_link_to():
    with tarfile.open(SDIST) as sdist:
        members = {m.name.split("/", 1)[1]: m for m in sdist.getmembers() if "/" in m.name}
        pages = {
            name: sdist.extractfile(member).read().decode()
            for name, member in members.items()
            if name.endswith(".md")
        }
    # Dot files and folders are the repository's and the editor's.
    assert [n for n in members if any(p.startswith(".") for p in n.split("/"))] == []
    missing = []
    for page, text in pages.items():
        for target in LINK_TARGET.findall(text):
            if re.match(r"[a-z]+:|#", target):
                continue
            path = posixpath.normpath(posixpath.join(posixpath.dirname(page), target))
            if not any(n == path or n.startswith(path + "/") for n in members):
                missing.append((page, target))
    assert missing == []


# Slow (a fresh venv and mypy): the 3.8 test session turns it on.
@needs_wheel
@pytest.mark.skipif(
    not os.environ.get("TRELVANE_PACKAGING_TESTS"),
    reason="set TRELVANE_PACKAGING_TESTS=1 to install the wheel into a fresh venv",
)
def test_wheel_installs_module_and_stubs_and_uninstalls_them(tmp_path):
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", str(venv))
    python = str(venv / "bin" / "python")
    run(python, "-m", "pip", "install", "--no-deps", WHEEL)
    site_packages = run(
        python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"
    ).strip()
    installed = [
        os.path.join(site_packages, name) for name in (MODULE_FILE, *STUB_FILES)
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
