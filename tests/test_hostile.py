"""Hostile objects: keyword names, finalizers and callees that fight back
(hostile iterators are among the unpacking cases of test_unpacking.py).
Every scenario runs against the module and against the same Python
statements (tests/reference.py); both must end the same way."""

import math
import sys
import traceback
import types

import pytest

import reference
from helpers import corvash_returning, math_with, outcome

REBOUND_GLOBALS = ("math", "corvash", "stats")


@pytest.fixture
def namespaces(trelvane_module):
    """The module and the reference, with their globals restored afterwards."""
    spaces = (trelvane_module, reference)
    saved = [{name: ns.__dict__[name] for name in REBOUND_GLOBALS} for ns in spaces]
    yield spaces
    for ns, values in zip(spaces, saved):
        ns.__dict__.update(values)


def assert_same_outcome(namespaces, scenario, definition_line):
    """`scenario(ns)` prepares `ns` and returns the call to make in it."""
    module, ref = namespaces
    got = outcome(scenario(module))
    expected = outcome(scenario(ref))
    if expected[0] == "raise" and not expected[3]:
        # Python refuses a call before the function's frame exists; the
        # module reports it at the line of the definition, and words one
        # refusal its own way.
        message = expected[2].replace("multiple values for argument",
                                      "multiple values for keyword argument")
        expected = expected[:2] + (message, [definition_line])
    assert got == expected
    return got


# ------------------------------------------------------------ keyword names

class EqRaises(str):
    def __eq__(self, other):
        raise LookupError("no comparing " + str.__str__(self))

    __hash__ = str.__hash__


class EqNotImplemented(str):
    def __eq__(self, other):
        return NotImplemented

    __hash__ = str.__hash__


class Unanswerable:
    def __bool__(self):
        raise LookupError("no truth")


class EqUnanswerable(str):
    def __eq__(self, other):
        return Unanswerable()

    __hash__ = str.__hash__


class HashRaises(str):
    """Hashes normally while the dictionary is built, then refuses."""
    refusing = False

    def __hash__(self):
        if HashRaises.refusing:
            raise LookupError("no hashing")
        return str.__hash__(self)


@pytest.mark.parametrize("name_type", [EqRaises, EqNotImplemented, EqUnanswerable, HashRaises])
@pytest.mark.parametrize("positional, keywords", [
    ((1,), {"y": 2, "k": 3}),       # binds a parameter not given by position
    ((1, 2, 3), {"x": 4}),          # names a parameter given by position
    ((1, 2), {"zz": 3}),            # names no parameter
], ids=["free", "taken", "unknown"])
def test_str_subclass_keyword_names(namespaces, name_type, positional, keywords):
    def scenario(ns):
        hostile = {name_type(name): value for name, value in keywords.items()}

        def call():
            HashRaises.refusing = True
            try:
                return ns.get_b(*positional, **hostile)
            finally:
                HashRaises.refusing = False
        return call

    assert_same_outcome(namespaces, scenario, 31)


# --------------------------------------------------- finalizers and callees

def product_finalizer_deletes_math(ns):
    class Product(float):
        def __del__(self):
            ns.__dict__.pop("math", None)

    class Coordinate:
        def __init__(self, value):
            self.value = value

        def __mul__(self, other):
            return Product(self.value * other)

    ns.corvash = corvash_returning(lambda: (Coordinate(3.0), 4.0))
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def callable_finalizer_deletes_corvash(ns):
    class Tan:
        def __call__(self, value):
            return math.tan(value)

        def __del__(self):
            ns.__dict__.pop("corvash", None)

    class DisposableMath:
        atan, sqrt, sin, cos, pi = math.atan, math.sqrt, math.sin, math.cos, math.pi

        @property
        def tan(self):
            return Tan()

    ns.math = DisposableMath()
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def math_replaces_itself_while_read(ns):
    class Fleeting:
        def __getattr__(self, name):
            ns.math = math  # drops the last other reference to this object
            return getattr(math, name)

        def __del__(self):
            ns.corvash = corvash_returning(lambda: (5.0, 1.0))

    ns.math = Fleeting()
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def pair_finalizer_rebinds_math(ns):
    class Pair:
        def __iter__(self):
            return iter((3.0, 4.0))

        def __del__(self):
            ns.math = math_with(sin=lambda v: 2 * math.sin(v))

    ns.corvash = corvash_returning(Pair)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def replaced_math_finalizer_rebinds_math(ns):
    class Replaced:
        atan, tan, sqrt, sin, cos, pi = (math.atan, math.tan, math.sqrt, math.sin,
                                         math.cos, math.pi)

        def __del__(self):
            ns.math = math_with(cos=lambda v: -math.cos(v))

    def calc_distance(x, y, alpha, beta):
        ns.math = math  # frees the old math, whose finalizer binds a third
        return x, y

    ns.math = Replaced()
    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def local_finalizer_deletes_math(ns):
    class Coordinate(float):
        def __del__(self):
            ns.__dict__.pop("math", None)

    ns.corvash = corvash_returning(lambda: (Coordinate(3.0), 4.0))
    # The first call's locals die as it returns; the second finds no math.
    return lambda: (ns.get_k(0.35, 0.6, 3.0, 4.0), ns.get_k(0.35, 0.6, 3.0, 4.0))


def calc_distance_rebinds_math(ns):
    def calc_distance(x, y, alpha, beta):
        ns.math = math_with(cos=lambda v: math.cos(v) / 3, pi=3.0)
        return x, y

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def calc_distance_reenters(ns):
    def calc_distance(x, y, alpha, beta):
        inner = ns.get_k(beta, alpha, -y, x) if x > 0 else 1.0
        return x - 10, y * inner

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def calc_distance_reenters_failing_call(ns):
    def calc_distance(x, y, alpha, beta):
        for bad in [(0, 1, 2, 3), (1, 2, 3), ([], 1, 2, 3)]:
            try:
                ns.get_k(*bad)
            except (ZeroDivisionError, TypeError):
                pass
        return x, y

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def calc_distance_deletes_itself_and_math(ns):
    def calc_distance(x, y, alpha, beta):
        del ns.corvash
        ns.__dict__.pop("math")
        return x, y

    ns.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)


def linregress_rebinds_stats(ns):
    def linregress(x, y):
        ns.stats = None
        return [x, y, 3, 4, 5]

    ns.stats = types.SimpleNamespace(linregress=linregress)
    return lambda: (ns.linear_regression(1, 2), ns.linear_regression(1, 2))


@pytest.mark.parametrize("scenario", [
    product_finalizer_deletes_math,
    callable_finalizer_deletes_corvash,
    math_replaces_itself_while_read,
    pair_finalizer_rebinds_math,
    replaced_math_finalizer_rebinds_math,
    local_finalizer_deletes_math,
    calc_distance_rebinds_math,
    calc_distance_reenters,
    calc_distance_reenters_failing_call,
    calc_distance_deletes_itself_and_math,
    linregress_rebinds_stats,
], ids=lambda f: f.__name__)
def test_callees_and_finalizers_that_change_the_globals(namespaces, scenario):
    assert_same_outcome(namespaces, scenario, None)


# ------------------------------------------------------------ NotImplemented

class Refuses:
    """Every operator declines."""

    def __mul__(self, other):
        return NotImplemented

    __rmul__ = __sub__ = __rsub__ = __add__ = __radd__ = __mul__
    __truediv__ = __rtruediv__ = __pow__ = __rpow__ = __neg__ = __mul__


class RightHanded:
    def __init__(self, tag):
        self.tag = tag

    def __rmul__(self, other):
        return RightHanded("(%r * %s)" % (other, self.tag))

    def __rsub__(self, other):
        return "%r - %s" % (other, self.tag)

    def __rtruediv__(self, other):
        return RightHanded("(%r / %s)" % (other, self.tag))

    def __radd__(self, other):
        return RightHanded("(%r + %s)" % (other, self.tag))


def get_b_with(x, y, k):
    return lambda ns: lambda: ns.get_b(x, y, k)


def get_k_with(math_overrides, pair=(3.0, 4.0)):
    def scenario(ns):
        ns.math = math_with(**math_overrides)
        ns.corvash = corvash_returning(lambda: pair)
        return lambda: ns.get_k(0.35, 0.6, 3.0, 4.0)
    return scenario


@pytest.mark.parametrize("scenario", [
    get_b_with(Refuses(), 5, RightHanded("k")),      # k.__rmul__ answers
    get_b_with(3, 5, RightHanded("k")),
    get_b_with(Refuses(), 5, Refuses()),             # nobody multiplies
    get_b_with(2, Refuses(), 3),                     # nobody subtracts
    get_b_with(2, 7, Refuses()),
    get_k_with({}, pair=(Refuses(), 4.0)),           # Xw * cos(gamma)
    get_k_with({}, pair=(3.0, RightHanded("Yw"))),   # Yw * sin(gamma)
    get_k_with({"pi": Refuses()}),                   # math.pi / 2
    get_k_with({"tan": lambda v: RightHanded("t")}),  # 1 / (t * t)
    get_k_with({"sqrt": lambda v: Refuses()}),       # 1 / sqrt(...)
])
def test_operators_returning_not_implemented(namespaces, scenario):
    assert_same_outcome(namespaces, scenario, None)


# ---------------------------------------------------------------- recursion

def current_depth():
    frame, depth = sys._getframe(), 0
    while frame is not None:
        frame, depth = frame.f_back, depth + 1
    return depth


@pytest.fixture
def low_recursion_limit():
    old = sys.getrecursionlimit()
    limit = current_depth() + 40
    sys.setrecursionlimit(limit)
    yield limit
    sys.setrecursionlimit(old)


def dive(levels, call):
    return call() if levels == 0 else dive(levels - 1, call)


def test_calls_at_the_edge_of_the_recursion_limit(trelvane_module, namespaces,
                                                  low_recursion_limit):
    module = trelvane_module
    module.stats = types.SimpleNamespace(linregress=lambda x, y: (x, y, 3, 4, 5))
    calls = [
        (lambda: module.get_k(0.35, 0.6, 3.0, 4.0), reference.get_k(0.35, 0.6, 3.0, 4.0)),
        (lambda: module.get_b(2, 10, 3), 4),
        (lambda: module.linear_regression(1, 2), (1, 2, 9)),
        (lambda: module.get_k(0.35, 0.6, x=3.0, y=4.0), reference.get_k(0.35, 0.6, 3.0, 4.0)),
    ]
    seen = set()
    for levels in range(0, 45):
        for call, expected in calls:
            try:
                assert dive(levels, call) == expected
                seen.add("result")
            except RecursionError:
                seen.add("RecursionError")
    assert "result" in seen
    for call, expected in calls:
        assert call() == expected


def test_unbounded_reentry_ends_in_recursion_error(trelvane_module, namespaces,
                                                   low_recursion_limit):
    module = trelvane_module

    def calc_distance(x, y, alpha, beta):
        return module.get_k(alpha, beta, x, y), y

    module.corvash = types.SimpleNamespace(calc_distance=calc_distance)
    with pytest.raises(RecursionError) as info:
        module.get_k(0.35, 0.6, 3.0, 4.0)
    entries = [f for f in traceback.extract_tb(info.value.__traceback__)
               if f.filename == "trelvane.py"]
    assert entries
    assert {(f.name, f.lineno) for f in entries[:-1]} <= {("trelvane.get_k", 18)}
    assert entries[-1].name == "trelvane.get_k" and 15 <= entries[-1].lineno <= 23
    module.corvash = reference.corvash
    assert module.get_k(0.35, 0.6, 3.0, 4.0) == reference.get_k(0.35, 0.6, 3.0, 4.0)
