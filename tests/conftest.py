import os
import sys

import hypothesis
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


# Under an emulator (TRELVANE_EMULATED=1, as in .ci/sid-root's arm64 folder)
# the times are the emulator's: no deadline, and no failure for slow data.
if os.environ.get("TRELVANE_EMULATED") == "1":
    hypothesis.settings.register_profile(
        "emulated", deadline=None, suppress_health_check=[hypothesis.HealthCheck.too_slow]
    )
    hypothesis.settings.load_profile("emulated")
