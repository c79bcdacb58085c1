"""The source folders are layers: each may include its own headers and those
of the layers below it, never one above."""

import os
import re

import pytest

SOURCES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src")
# From the bottom up.
LAYERS = ["runtime", "functions", "module"]
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.M)


def project_includes(layer):
    folder = os.path.join(SOURCES_DIR, layer)
    for file_name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, file_name)) as source:
            for included_layer in PROJECT_INCLUDE.findall(source.read()):
                yield file_name, included_layer


def test_every_source_folder_is_a_layer():
    folders = {entry.name for entry in os.scandir(SOURCES_DIR) if entry.is_dir()}
    assert folders == set(LAYERS)


@pytest.mark.parametrize("layer", LAYERS)
def test_includes_point_down(layer):
    allowed = LAYERS[: LAYERS.index(layer) + 1]
    upward = [
        f"{layer}/{file_name} includes {included}/"
        for file_name, included in project_includes(layer)
        if included not in allowed
    ]
    assert upward == []
