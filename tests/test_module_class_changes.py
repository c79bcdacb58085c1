"""Lazy loaders and deprecation wrappers assign `module.__class__` to a
subclass of ModuleType. When a module that the functions read from changes
its class after the caches were filled, a class assignment changes no
dictionary; every read after it must still give what the statements give."""

import types
from typing import Any, NamedTuple, Tuple

import pytest

import reference
import trelvane
from helpers import describe, outcome

# Enough calls for every cache and every specialising interpreter to be warm.
WARM_CALLS = 300

GET_K_ARGS = (0.3, 0.4, 1.0, 2.0)
FIT_ARGS = ([0.0, 1.0, 2.0], [2.0, 3.0, 4.0])


class Mover(NamedTuple):
    """A module global of the functions, one attribute that `function` reads
    from it, and what the changed module gives for that attribute."""

    global_name: str
    attribute: str
    function: str
    args: Tuple[Any, ...]
    replacement: Any


MOVERS = [
    Mover("math", "tan", "get_k", GET_K_ARGS, lambda value: 2.0),
    Mover("math", "atan", "get_k", GET_K_ARGS, lambda value: 0.25),
    Mover("math", "sqrt", "get_k", GET_K_ARGS, lambda value: 2.0),
    Mover("math", "sin", "get_k", GET_K_ARGS, lambda value: 0.25),
    Mover("math", "cos", "get_k", GET_K_ARGS, lambda value: 0.5),
    Mover("math", "pi", "get_k", GET_K_ARGS, 3.0),
    Mover("corvash", "calc_distance", "get_k", GET_K_ARGS, lambda *args: (2.0, 3.0)),
    Mover(
        "stats", "linregress", "linear_regression", FIT_ARGS, lambda *args: (1.0, 2.0, 0.5, 0.1, 0.2)
    ),
]
GLOBALS = sorted({mover.global_name for mover in MOVERS})


# --- the kinds of class change -------------------------------------------------
# Each is made to the module after warm calls; `warm_up` makes more of them
# where a kind has a step of its own after them.


def given_a_property(module, attribute, replacement, warm_up):
    class WithProperty(types.ModuleType):
        pass

    # A data descriptor of the type wins over the module's dictionary entry.
    setattr(WithProperty, attribute, property(lambda self: replacement))
    module.__class__ = WithProperty


def answered_by_getattribute(module, attribute, replacement, warm_up):
    class Answering(types.ModuleType):
        def __getattribute__(self, name):
            if name == attribute:
                return replacement
            return super().__getattribute__(name)

    module.__class__ = Answering


def deleted_and_answered_by_getattr(module, attribute, replacement, warm_up):
    class Fallback(types.ModuleType):
        def __getattr__(self, name):
            if name == attribute:
                return replacement
            raise AttributeError(name)

    delattr(module, attribute)
    module.__class__ = Fallback


def restored_after_warm_calls_with_a_property(module, attribute, replacement, warm_up):
    given_a_property(module, attribute, replacement, warm_up)
    warm_up()
    module.__class__ = types.ModuleType


def property_added_to_the_class_later(module, attribute, replacement, warm_up):
    class GainsProperty(types.ModuleType):
        pass

    module.__class__ = GainsProperty
    warm_up()
    # Changes the subclass, not the module: only its type version tells.
    setattr(GainsProperty, attribute, property(lambda self: replacement))


KINDS = [
    given_a_property,
    answered_by_getattribute,
    deleted_and_answered_by_getattr,
    restored_after_warm_calls_with_a_property,
    property_added_to_the_class_later,
]


@pytest.fixture
def movable_modules(monkeypatch):
    """The modules bound to the functions' globals, each put back after the
    test: its class first (a property without a setter would refuse the
    assignment), then the attributes that the movers read."""
    for mover in MOVERS:
        module = getattr(trelvane, mover.global_name)
        assert type(module) is types.ModuleType
        monkeypatch.setattr(module, mover.attribute, getattr(module, mover.attribute))
    yield
    for name in GLOBALS:
        getattr(trelvane, name).__class__ = types.ModuleType


@pytest.mark.parametrize("kind", KINDS, ids=[kind.__name__ for kind in KINDS])
@pytest.mark.parametrize(
    "mover", MOVERS, ids=["%s.%s" % (mover.global_name, mover.attribute) for mover in MOVERS]
)
def test_calls_after_a_class_change_follow_the_statements(movable_modules, mover, kind):
    module = getattr(trelvane, mover.global_name)
    function = getattr(trelvane, mover.function)

    def warm_up():
        for _ in range(WARM_CALLS):
            function(*mover.args)

    before = outcome(function, *mover.args)
    warm_up()
    kind(module, mover.attribute, mover.replacement, warm_up)
    expected = reference.cold_outcome(mover.function, *mover.args)
    # Only a restored class leaves the result as it was: every other change
    # shows in it.
    assert (expected == before) == (kind is restored_after_warm_calls_with_a_property)
    after = [outcome(function, *mover.args) for _ in range(WARM_CALLS)]
    assert after == [expected] * WARM_CALLS


@pytest.mark.parametrize(
    "mover, result",
    [(MOVERS[0], 2.0), (MOVERS[-1], (1.0, 2.0, 0.25))],
    ids=["math.tan", "stats.linregress"],
)
def test_the_cold_statements_read_a_property_of_the_class(movable_modules, mover, result):
    # The results that the property gives whatever else is read.
    given_a_property(getattr(trelvane, mover.global_name), mover.attribute, mover.replacement, None)
    assert reference.cold_outcome(mover.function, *mover.args) == ("value", describe(result))
