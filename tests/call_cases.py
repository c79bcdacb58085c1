"""The calls that the leak tests repeat (test_leaks.py counts blocks and the
references of the objects involved, test_refleaks.py the interpreter's total
of all reference counts): each way through the functions, its successes and
its failures."""

import math
import types

import trelvane
from helpers import Scripted, corvash_returning, math_with, stats_returning

# The arguments, watched for their reference counts: new objects, not the
# interpreter's cached small ints.
ALPHA, BETA = float("0.5"), float("0.7")
X, Y, K = 10**20 + 1, 10**20 + 2, 10**20 + 3
SAMPLE_X, SAMPLE_Y = [0.0, 1.0, 2.0, 3.0], [1.0, 2.9, 5.2, 7.0]
WATCHED = (ALPHA, BETA, X, Y, K, SAMPLE_X, SAMPLE_Y)

# A global that the case removes from the module.
MISSING = object()


class CallCase:
    """The globals to bind (MISSING: to delete) for the call, the call, and
    the exception it raises or None. `scipy`: the call runs SciPy's own
    linregress."""

    def __init__(self, bindings, call, raises=None, scipy=False):
        self.bindings = bindings
        self.call = call
        self.raises = raises
        self.scipy = scipy

    def bind(self, monkeypatch):
        for name, value in self.bindings.items():
            if value is MISSING:
                monkeypatch.delattr(trelvane, name)
            else:
                monkeypatch.setattr(trelvane, name, value)


class Raising(str):
    def __eq__(self, other):
        raise KeyError("no comparing")

    __hash__ = str.__hash__


class Methods:
    """A math and a stats whose functions are bound methods."""

    pi = math.pi

    def tan(self, value):
        return math.tan(value)

    def atan(self, value):
        return math.atan(value)

    def sqrt(self, value):
        return math.sqrt(value)

    def sin(self, value):
        return math.sin(value)

    def cos(self, value):
        return math.cos(value)

    def linregress(self, x, y):
        return 1.0, 2.0, 0.5, 0.0, 0.0


def five_values():
    yield from (ALPHA, BETA, X, Y, K)


NO_SQRT = types.SimpleNamespace(tan=math.tan, atan=math.atan)
MATH_COPY = math_with()


def get_k_with_math_rebound():
    """get_k with `math` rebound before each call, from the module to a
    namespace and back, so that every call sees the global changed."""
    trelvane.math = MATH_COPY if trelvane.math is math else math
    return trelvane.get_k(ALPHA, BETA, X, Y)


def point(make):
    return {"corvash": corvash_returning(make)}


def fit(make):
    return {"stats": stats_returning(make)}


def get_k(*args, **kwargs):
    return lambda: trelvane.get_k(*args, **kwargs)


def linear_regression(*args, **kwargs):
    return lambda: trelvane.linear_regression(*args, **kwargs)


CALL_CASES = {
    "get_b ints": CallCase({}, lambda: trelvane.get_b(X, Y, K)),
    "get_b floats": CallCase({}, lambda: trelvane.get_b(ALPHA, BETA, ALPHA)),
    "get_b keywords": CallCase({}, lambda: trelvane.get_b(K, k=X, y=Y)),
    "get_b generic call slot": CallCase({}, lambda: trelvane.get_b.__call__(X, k=K, y=Y)),
    "get_b multiply fails": CallCase({}, lambda: trelvane.get_b(None, Y, K), TypeError),
    "get_b subtract fails": CallCase({}, lambda: trelvane.get_b([X], Y, 2), TypeError),
    "get_b too few": CallCase({}, lambda: trelvane.get_b(X, Y), TypeError),
    "get_b too many": CallCase({}, lambda: trelvane.get_b(X, Y, K, X), TypeError),
    "get_b too many with keywords": CallCase(
        {}, lambda: trelvane.get_b(X, Y, K, X, z=Y), TypeError
    ),
    "get_b multiple values": CallCase({}, lambda: trelvane.get_b(X, Y, x=K), TypeError),
    "get_b unexpected keyword": CallCase({}, lambda: trelvane.get_b(X, Y, K, z=K), TypeError),
    "get_b missing after keywords": CallCase({}, lambda: trelvane.get_b(X, k=K), TypeError),
    "get_b comparison raises": CallCase(
        {}, lambda: trelvane.get_b(X, Y, **{Raising("k"): K}), KeyError
    ),
    "get_b keyword not a string": CallCase(
        {}, lambda: trelvane.get_b.__call__(X, **{1: Y}), TypeError
    ),
    "get_k": CallCase(point(lambda: (X, Y)), get_k(ALPHA, BETA, X, Y)),
    "get_k run-time names": CallCase(
        point(lambda: (X, Y)),
        get_k(**{"".join(["al", "pha"]): ALPHA, "beta": BETA, "x": X, "y": Y}),
    ),
    "get_k keywords": CallCase(point(lambda: [ALPHA, BETA]), get_k(ALPHA, y=Y, x=X, beta=BETA)),
    "get_k generator pair": CallCase(
        point(lambda: (value for value in (ALPHA, BETA))), get_k(ALPHA, BETA, X, Y)
    ),
    "get_k bound methods": CallCase(
        dict(point(lambda: (X, Y)), math=Methods()), get_k(ALPHA, BETA, X, Y)
    ),
    "get_k global rebound between calls": CallCase({"math": math}, get_k_with_math_rebound),
    "get_k zero divisor, first statement": CallCase(
        {}, get_k(0, BETA, X, Y), ZeroDivisionError
    ),
    "get_k zero divisor, second statement": CallCase(
        {}, get_k(1e-200, BETA, X, Y), ZeroDivisionError
    ),
    "get_k bad argument type": CallCase({}, get_k(None, BETA, X, Y), TypeError),
    "get_k too many values": CallCase(
        point(lambda: (X, Y, K)), get_k(ALPHA, BETA, X, Y), ValueError
    ),
    "get_k too few values": CallCase(point(lambda: [X]), get_k(ALPHA, BETA, X, Y), ValueError),
    "get_k iterator too long": CallCase(
        point(lambda: (value for value in (X, Y, K))), get_k(ALPHA, BETA, X, Y), ValueError
    ),
    "get_k iterator too short": CallCase(
        point(lambda: (value for value in (X,))), get_k(ALPHA, BETA, X, Y), ValueError
    ),
    "get_k iterator raises": CallCase(
        point(lambda: Scripted([X, Y], KeyError(K))), get_k(ALPHA, BETA, X, Y), KeyError
    ),
    "get_k not iterable": CallCase(point(lambda: ALPHA), get_k(ALPHA, BETA, X, Y), TypeError),
    "get_k multiply fails": CallCase(point(lambda: (None, Y)), get_k(ALPHA, BETA, X, Y), TypeError),
    "get_k zero divisor after the call": CallCase(
        point(lambda: (0, 0)), get_k(ALPHA, BETA, X, Y), ZeroDivisionError
    ),
    "get_k complex tangent": CallCase(point(lambda: (1j, 2)), get_k(ALPHA, BETA, X, Y), TypeError),
    "get_k missing attribute": CallCase({"math": NO_SQRT}, get_k(ALPHA, BETA, X, Y), AttributeError),
    "get_k attribute of None": CallCase({"corvash": None}, get_k(ALPHA, BETA, X, Y), AttributeError),
    "get_k missing global": CallCase({"corvash": MISSING}, get_k(ALPHA, BETA, X, Y), NameError),
    "get_k too few arguments": CallCase({}, get_k(ALPHA, BETA, X), TypeError),
    "get_k unexpected keyword": CallCase({}, get_k(ALPHA, BETA, X, z=Y), TypeError),
    "linear_regression tuple": CallCase(
        fit(lambda: (X, Y, K, ALPHA, BETA)), linear_regression(SAMPLE_X, SAMPLE_Y)
    ),
    "linear_regression list": CallCase(
        fit(lambda: [X, Y, ALPHA, K, BETA]), linear_regression(SAMPLE_X, SAMPLE_Y)
    ),
    "linear_regression keywords, generator": CallCase(
        fit(five_values), linear_regression(y=SAMPLE_Y, x=SAMPLE_X)
    ),
    "linear_regression bound method": CallCase(
        {"stats": Methods()}, linear_regression(SAMPLE_X, SAMPLE_Y)
    ),
    "linear_regression scipy": CallCase({}, linear_regression(SAMPLE_X, SAMPLE_Y), scipy=True),
    "linear_regression scipy refuses": CallCase(
        {}, linear_regression(SAMPLE_X, SAMPLE_Y[:2]), ValueError, scipy=True
    ),
    "linear_regression fit fails": CallCase(
        fit(lambda: 1 / 0), linear_regression(SAMPLE_X, SAMPLE_Y), ZeroDivisionError
    ),
    "linear_regression too few values": CallCase(
        fit(lambda: (X, Y, K, ALPHA)), linear_regression(SAMPLE_X, SAMPLE_Y), ValueError
    ),
    "linear_regression too many values": CallCase(
        fit(lambda: [X, Y, K, ALPHA, BETA, X]), linear_regression(SAMPLE_X, SAMPLE_Y), ValueError
    ),
    "linear_regression iterator too short": CallCase(
        fit(lambda: (value for value in (X, Y, K))),
        linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression iterator too long": CallCase(
        fit(lambda: (value for value in (X, Y, K, X, Y, K))),
        linear_regression(SAMPLE_X, SAMPLE_Y),
        ValueError,
    ),
    "linear_regression iterator raises": CallCase(
        fit(lambda: Scripted([X, Y, K], KeyError(X))),
        linear_regression(SAMPLE_X, SAMPLE_Y),
        KeyError,
    ),
    "linear_regression square fails": CallCase(
        fit(lambda: (X, Y, None, ALPHA, BETA)), linear_regression(SAMPLE_X, SAMPLE_Y), TypeError
    ),
    "linear_regression missing global": CallCase(
        {"stats": MISSING}, linear_regression(SAMPLE_X, SAMPLE_Y), NameError
    ),
    "linear_regression too many arguments": CallCase(
        {}, linear_regression(SAMPLE_X, SAMPLE_Y, SAMPLE_X), TypeError
    ),
    "linear_regression multiple values": CallCase(
        {}, linear_regression(SAMPLE_X, x=SAMPLE_Y), TypeError
    ),
    "linear_regression unexpected keyword": CallCase(
        {}, linear_regression(SAMPLE_X, z=SAMPLE_Y), TypeError
    ),
}
