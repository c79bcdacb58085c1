"""The C library's sincos(x) gives the bits of its sin(x) and cos(x), on
every kind of double: the module may take sin and cos of one angle in one
call only on a library where that holds. The loop runs in C (tests/sincos_probe)
over well over a million arguments."""

import array
import functools
import os
import random
import sys

import pytest

from helpers import built_once, run_python, TESTS_DIR

SIGN = 1 << 63
MAGNITUDE = SIGN - 1
# pi to 100 decimals: k * pi / 2 correctly rounded for any k below 2**1023.
PI_DIGITS = 31415926535897932384626433832795028841971693993751058209749445923078164062862089986280348253421170679
PI_SCALE = 10 ** 100


def bits(x):
    """The 64-bit pattern of a double, as an unsigned int."""
    (pattern,) = array.array("Q", array.array("d", [x]).tobytes())
    return pattern


def doubles(bit_patterns):
    """The doubles of 64-bit patterns (unsigned ints)."""
    return array.array("d", array.array("Q", bit_patterns).tobytes())


def ordinal(x):
    """The double's place among all doubles in order (both zeros at 0), so
    that ordinals one apart are neighbours, as nextafter steps."""
    pattern = bits(x)
    return -(pattern & MAGNITUDE) if pattern & SIGN else pattern


def neighbours(x, steps):
    """The 2 * steps + 1 doubles around x, x included (none past infinity)."""
    centre = ordinal(x)
    limit = 0x7FF0000000000000
    return [o if o >= 0 else (-o) | SIGN
            for o in range(max(centre - steps, -limit), min(centre + steps, limit) + 1)]


def with_exponents(rng, count, low, high):
    """Random doubles of either sign with biased exponents in [low, high]."""
    return [(rng.getrandbits(1) << 63) | (rng.randint(low, high) << 52) | rng.getrandbits(52)
            for _ in range(count)]


def near_multiples_of_half_pi(rng):
    """The doubles nearest k * pi / 2 and their neighbours: small k of both
    signs (0 among them, so the smallest subnormals too), and k up to the
    largest doubles, where the reduction of the argument is hardest."""
    ks = list(range(-10000, 10001))
    ks += [rng.choice((-1, 1)) * rng.getrandbits(rng.randint(15, 1023)) for _ in range(5000)]
    patterns = []
    for k in ks:
        patterns += neighbours(k * PI_DIGITS / (2 * PI_SCALE), 16)
    # The double closest to a multiple of pi / 2 of all.
    patterns += neighbours(6381956970095103 * 2.0 ** 797, 1000)
    return patterns


# Where glibc's sin and cos change method (the high words that they compare
# |x| with), and the neighbours on both sides.
METHOD_BOUNDS = (0x3E500000, 0x3FEB6000, 0x400368FD, 0x419921FB, 0x42F00000)
SPECIALS = (0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, sys.float_info.max,
            -sys.float_info.max, float("inf"), float("-inf"), float("nan"), 1.0, -1.0)


def method_bounds(rng):
    patterns = []
    for high_word in METHOD_BOUNDS:
        bound = doubles([high_word << 32])[0]
        patterns += neighbours(bound, 2000) + neighbours(-bound, 2000)
    return patterns


# Each family's bit patterns, made by the tests that use it: over a million
# of them take a while to make, far longer under an emulator, and every
# worker process would otherwise make all of them when it imports this file.
FAMILY_MAKERS = {
    "random bits, every exponent": lambda rng: [rng.getrandbits(64) for _ in range(300000)],
    "random in [-4 pi, 4 pi]": lambda rng: [bits(rng.uniform(-12.57, 12.57))
                                            for _ in range(100000)],
    "near multiples of pi / 2": near_multiples_of_half_pi,
    "tiny, below 2**-26": lambda rng: with_exponents(rng, 100000, 1, 1023 - 27),
    "subnormal": lambda rng: with_exponents(rng, 100000, 0, 0),
    "huge, above 2**27": lambda rng: with_exponents(rng, 100000, 1023 + 27, 2046),
    "method bounds": method_bounds,
    "specials": lambda rng: [bits(x) for x in SPECIALS],
}


@functools.lru_cache(maxsize=None)
def family(name, seed=20240622):
    """The bit patterns of one family, from a generator of its own."""
    return FAMILY_MAKERS[name](random.Random("%d %s" % (seed, name)))


@pytest.fixture(scope="module")
def same_bits(tmp_path_factory):
    from sincos_probe import build_same_bits

    probe_dir = built_once(tmp_path_factory, "same_bits", build_same_bits)
    sys.path.insert(0, probe_dir)
    try:
        import same_bits
    finally:
        sys.path.remove(probe_dir)
    if not same_bits.has_sincos:
        pytest.skip("the C library has no sincos")
    return same_bits


@pytest.mark.parametrize("name", sorted(FAMILY_MAKERS))
def test_sincos_gives_the_bits_of_sin_and_cos(same_bits, name):
    count, listed = same_bits.mismatches(doubles(family(name)).tobytes(), 20)
    assert count == 0, [tuple(x.hex() for x in entry) for entry in listed]


def test_the_arguments_are_over_a_million():
    assert sum(len(family(name)) for name in FAMILY_MAKERS) > 1000000


# Prints the variants that the C library picked in this process and, unless
# they are the ones of the test's own process, the families that mismatch.
CHILD = """
import sys
sys.path.insert(0, {probe_dir!r})
import same_bits
from test_sincos import doubles, family, FAMILY_MAKERS
print(same_bits.implementations())
if same_bits.implementations() != {picked!r}:
    for name in sorted(FAMILY_MAKERS):
        count, listed = same_bits.mismatches(doubles(family(name)).tobytes(), 5)
        if count:
            print(name, count, [tuple(x.hex() for x in entry) for entry in listed])
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="glibc's tunables")
def test_also_the_variants_without_fma_and_avx2(same_bits):
    # glibc picks its sin, cos and sincos among variants by the processor's
    # features at load time; a process that is told the processor has
    # neither FMA nor AVX2 gets the plain ones.
    probe_dir = os.path.dirname(same_bits.__file__)
    picked = same_bits.implementations()
    proc = run_python(CHILD.format(probe_dir=probe_dir, picked=picked), TESTS_DIR,
                      env={"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX2_Usable,-FMA_Usable"})
    assert proc.returncode == 0, proc.stderr
    addresses, *mismatched = proc.stdout.splitlines()
    if addresses == repr(picked):
        pytest.skip("the same variants were picked without FMA and AVX2")
    assert mismatched == []
