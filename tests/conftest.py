import sys

import pytest

from helpers import SIBLINGS_DIR

# The module imports its sibling modules `model` and `corvash` at import time,
# and can be imported only once per process: make the stand-ins importable
# before any test module imports it.
sys.path.insert(0, SIBLINGS_DIR)


@pytest.fixture
def trelvane_module():
    import trelvane

    return trelvane
