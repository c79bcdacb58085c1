"""Builds the test-only host program `rounds` (rounds.c) against the
running interpreter's shared library, which a program that embeds CPython
links with."""

import os
import shlex
import shutil
import subprocess
import sysconfig

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rounds.c")


def shared_library():
    """The path of the interpreter's shared library, or None (with the
    reason) when it has none."""
    if not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        return None, "the interpreter is not built with a shared library (Py_ENABLE_SHARED)"
    library = os.path.join(sysconfig.get_config_var("LIBDIR") or "",
                           sysconfig.get_config_var("LDLIBRARY") or "")
    if not os.path.isfile(library):
        return None, "the interpreter's shared library %s is not installed" % library
    return library, None


def build_rounds(target_dir):
    """Compile and link the host program into `target_dir`; returns its path,
    or None (with the reason) when it cannot be built here."""
    library, reason = shared_library()
    if library is None:
        return None, reason
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    if not shutil.which(compiler[0]):
        return None, "no C compiler (%s)" % compiler[0]
    program = os.path.join(target_dir, "rounds")
    command = compiler + [
        "-O1", "-Wall", "-I", sysconfig.get_paths()["include"], SOURCE, "-o", program,
        library, "-Wl,-rpath," + os.path.dirname(library),
    ] + shlex.split(sysconfig.get_config_var("LIBS") or "")
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError("building the host program failed:\n" + built.stderr)
    return program, None
