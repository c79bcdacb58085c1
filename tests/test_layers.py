"""The source folders are layers: each may include its own headers and those
of the layers below it, never one above, and the runtime names nothing of
the module."""

import ast
import os
import re

import pytest

from helpers import STATEMENTS_FILE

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


def names_of_the_module():
    """What the runtime must not name: the module's own name and those of
    its statements (globals, imported modules, functions, their variables,
    the attributes they read), but for math's, which are the runtime's own,
    and for one-letter variables (x, k, ...), which any code has."""
    with open(STATEMENTS_FILE) as source:
        tree = ast.parse(source.read(), STATEMENTS_FILE)
    names = {"trelvane"}
    for node in ast.walk(tree):
        if isinstance(node, ast.Name):
            names.add(node.id)
        elif isinstance(node, ast.arg):
            names.add(node.arg)
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
        elif isinstance(node, ast.ImportFrom):
            names.add(node.module)
        elif isinstance(node, ast.alias):
            names.add(node.asname or node.name)
        elif isinstance(node, ast.Attribute) and not (
            isinstance(node.value, ast.Name) and node.value.id == "math"
        ):
            names.add(node.attr)
    return {name for name in names if len(name) > 1} - {"math"}


# The project's namespace, which is no name the module gives out.
NAMESPACE = re.compile(r"\bnamespace trelvane\b|\btrelvane::")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def test_names_of_the_module_include_its_functions_and_siblings():
    assert {"trelvane", "get_k", "linear_regression", "corvash", "calc_distance", "model",
            "Model", "stats", "linregress", "gamma", "Xw"} <= names_of_the_module()


def test_runtime_names_nothing_of_the_module():
    forbidden = names_of_the_module()
    folder = os.path.join(SOURCES_DIR, "runtime")
    named = {}
    for file_name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, file_name)) as source:
            words = set(WORD.findall(NAMESPACE.sub(" ", source.read())))
        if words & forbidden:
            named[file_name] = sorted(words & forbidden)
    assert named == {}
