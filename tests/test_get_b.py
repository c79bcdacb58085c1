import math
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, strategies as st

import reference
from helpers import entry_at, module_entries
import trelvane


class RightMultiplier:
    """Defines only the reflected multiplication."""

    def __init__(self, factor):
        self.factor = factor

    def __rmul__(self, other):
        return other * self.factor + 0.25


class Matrix:
    """2x2 matrices: their product depends on the order of the operands."""

    def __init__(self, a, b, c, d):
        self.cells = (a, b, c, d)

    def __mul__(self, other):
        a, b, c, d = self.cells
        e, f, g, h = other.cells
        return Matrix(a * e + b * g, a * f + b * h, c * e + d * g, c * f + d * h)

    def __rsub__(self, other):
        return tuple(other - cell for cell in self.cells)


CASES = [
    (2, 10, 3),
    (2.0, 10, 3),
    (0, 7, 3),
    (1, 0, 1),
    (-3, 5, 4),
    (0.1, 0.3, 3),
    (1 + 2j, 3, 2 - 1j),
    (2, 1.5, 1j),
    (10**40, 1, 10**45),
    (-(2**62), 2**63, 3),
    (True, False, True),
    (True, 2, 5),
    (Fraction(1, 3), Fraction(1, 2), 3),
    (Decimal("1.1"), Decimal("2.2"), 3),
    (Decimal("1.1"), 2.2, 3),
    (3, 10, RightMultiplier(2)),
    (3, 10, Fraction(2, 7)),
    (math.inf, math.inf, 1),
    (math.inf, 1, 0),
    (math.nan, 1, 2),
    (-0.0, 0.0, 1.0),
    (0.0, -0.0, 1.0),
    (1.0, 0, 10**400),
    ([1], 5, 2),
    (None, 1, 1),
    (1, None, 1),
    ("ab", "abab", 2),
    (1, 2, "k"),
]


@pytest.mark.parametrize("x, y, k", CASES)
def test_result_is_that_of_y_minus_x_times_k(x, y, k):
    module, expected = reference.both_outcomes("get_b", x, y, k)
    assert module == expected


@pytest.mark.parametrize(
    "x, y, k",
    [([1], 5, 2), (None, 1, 1), (1.0, 0, 10**400), (1, 2, "k")],
)
def test_failure_carries_one_entry_at_its_statement(x, y, k):
    with pytest.raises(Exception) as excinfo:
        trelvane.get_b(x, y, k)
    assert module_entries(excinfo.value) == [entry_at("b = y - x * k")]


def test_operands_keep_their_order():
    x = Matrix(1, 2, 3, 4)
    k = Matrix(0, 1, 1, 0)
    assert trelvane.get_b(x, 0, k) == reference.get_b(x, 0, k) == (-2, -1, -4, -3)
    assert trelvane.get_b(k, 0, x) == reference.get_b(k, 0, x) == (-3, -4, -1, -2)


def test_result_is_the_object_the_subtraction_made():
    made = object()

    class Minuend:
        def __sub__(self, other):
            return made

    assert trelvane.get_b(2, Minuend(), 3) is made


numbers = st.one_of(
    st.integers(),
    st.integers(min_value=-(2**70), max_value=2**70),
    st.floats(allow_nan=True, allow_infinity=True),
    st.booleans(),
)


@given(numbers, numbers, numbers)
def test_matches_the_interpreter_for_random_numbers(x, y, k):
    module, expected = reference.both_outcomes("get_b", x, y, k)
    assert module == expected
