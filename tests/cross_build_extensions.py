"""Builds the test-only extensions for an interpreter of another machine,
with a cross compiler, into the folder that the tests there copy them from
(TRELVANE_PREBUILT_EXTENSIONS, tests/helpers.py):

    python tests/cross_build_extensions.py FOLDER CC CXX INCLUDE EXT_SUFFIX

with that interpreter's include folder and extension suffix as seen from
here. An extension not built here is compiled by the tests there; the
embedding test's host program, which links the interpreter's library, always
is."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main(folder, *target):
    os.environ["TRELVANE_EXTENSION_TARGET"] = json.dumps(target)
    from faultinject import build_allocfail
    from linecache_probe import build_probe
    from null_probe import build_returns_null
    from sincos_probe import build_same_bits
    from watcher_probe import build_take_watchers

    from helpers import prebuilt_folder

    suffix = target[3]
    out_dir = prebuilt_folder(folder, suffix)
    os.makedirs(out_dir, exist_ok=True)
    for build in (build_allocfail, build_probe, build_returns_null, build_same_bits,
                  build_take_watchers):
        build(out_dir)
    print("built for %s: %s" % (suffix, ", ".join(sorted(os.listdir(out_dir)))))


if __name__ == "__main__":
    main(*sys.argv[1:])
