"""The ways through the module's functions, each a case of one table that
the tests draw from: the leak tests repeat them (test_leaks.py counts blocks
and the references of the objects involved, test_refleaks.py the
interpreter's total of all reference counts), the allocation fault loops
refuse their allocations one by one (fixtures/robust_alloc),
test_frame_locals.py compares the frames of their failures with the
interpreter's, and test_traceback_entries.py fails at one line after
another. Fresh interpreters import it too, so it imports nothing of the
project: a case calls the function of the module it is given."""

import math
import types

from helpers import (
    EqRaises, Scripted, corvash_returning, line_of, math_with, recording_math, stats_returning,
)

# The arguments, watched for their reference counts: new objects, not the
# interpreter's cached small ints.
ALPHA, BETA = float("0.5"), float("0.7")
X, Y, K = 10**20 + 1, 10**20 + 2, 10**20 + 3
SAMPLE_X, SAMPLE_Y = [0.0, 1.0, 2.0, 3.0], [1.0, 2.9, 5.2, 7.0]
WATCHED = (ALPHA, BETA, X, Y, K, SAMPLE_X, SAMPLE_Y)

# A global that the case removes from the module.
MISSING = object()

# The users of the cases.
LEAKS, ALLOC, FRAME = "leaks", "alloc", "frame"


class CallCase:
    """A call of the module's function `function` with `args` and `kwargs`,
    with the globals of `bindings` bound for it ({name: a callable that
    makes the value afresh, or MISSING to delete the global}); the exception
    it raises or None, and the text of the statement it fails in.
    `route(function, module)`: what is called in place of the function.
    `scipy`: the call runs SciPy's own linregress. `users`: the tests that
    run it."""

    def __init__(self, function, args=(), kwargs=None, bindings=None, raises=None,
                 fails_at=None, route=None, scipy=False, users=(LEAKS,)):
        self.function = function
        self.args = args
        self.kwargs = kwargs or {}
        self.bindings = bindings or {}
        self.raises = raises
        self.fails_at = fails_at
        self.route = route
        self.scipy = scipy
        self.users = users

    def line(self):
        """The line of the statement the call fails in."""
        return line_of(self.fails_at)

    def made_bindings(self):
        """The globals to bind, made afresh; MISSING for those to delete."""
        return {name: value if value is MISSING else value()
                for name, value in self.bindings.items()}

    def bind(self, monkeypatch, module):
        for name, value in self.made_bindings().items():
            if value is MISSING:
                monkeypatch.delattr(module, name)
            else:
                monkeypatch.setattr(module, name, value)

    def call_in(self, module):
        """The call, of the function of `module`, as a function of nothing."""
        function = getattr(module, self.function)
        if self.route is not None:
            function = self.route(function, module)
        return lambda: function(*self.args, **self.kwargs)

    def first_call(self, monkeypatch, module):
        """The call in `module` with the case's globals bound there, made
        once and found to return or raise as the case says."""
        self.bind(monkeypatch, module)
        call = self.call_in(module)
        try:
            call()
        except Exception as exc:
            if self.raises is None or not isinstance(exc, self.raises):
                raise
        else:
            assert self.raises is None, "the call returned instead of raising"
        return call


def cases_for(user):
    """{name: case} of the cases that `user` runs."""
    return {name: case for name, case in CALL_CASES.items() if user in case.users}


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


class Pair:
    """calc_distance results taken through the iterator protocol."""

    def __init__(self, *values):
        self.values = values

    def __iter__(self):
        return iter(self.values)


class Subtrahend:
    """What `Xw * math.cos(gamma)` makes of an Xw of this type: a value that
    can be subtracted from (u's statement goes on) but not added to (v's
    fails)."""

    def __mul__(self, other):
        return self

    def __sub__(self, other):
        return 1.5

    def __repr__(self):
        return "Subtrahend()"


NO_SQRT = types.SimpleNamespace(tan=math.tan, atan=math.atan)
MATH_COPY = math_with()
BIG = 7 ** 90


def with_math_rebound(function, module):
    """The function, with `math` rebound before each call, from the module
    to a namespace and back, so that every call sees the global changed."""

    def call(*args, **kwargs):
        module.math = MATH_COPY if module.math is math else math
        return function(*args, **kwargs)

    return call


def through_call_slot(function, module):
    return function.__call__


def point(make):
    """The bindings of a corvash whose calc_distance returns make()."""
    return {"corvash": lambda: corvash_returning(make)}


def fit(make):
    """The bindings of a stats whose linregress returns make()."""
    return {"stats": lambda: stats_returning(make)}


def failing_math_read(read):
    """The bindings of a math whose `read`-th read raises LookupError."""
    return {"math": lambda: recording_math(failing_read=read)[0]}


CALL_CASES = {
    "get_b ints": CallCase("get_b", (X, Y, K), users=(LEAKS, ALLOC)),
    "get_b floats": CallCase("get_b", (ALPHA, BETA, ALPHA)),
    "get_b keywords": CallCase("get_b", (K,), {"k": X, "y": Y}),
    "get_b keywords only": CallCase("get_b", (), {"k": 0.5, "y": 5.5, "x": 1.5}, users=(ALLOC,)),
    "get_b generic call slot": CallCase("get_b", (X,), {"k": K, "y": Y}, route=through_call_slot),
    "get_b multiply fails": CallCase(
        "get_b", (None, Y, K), raises=TypeError, fails_at="b = ", users=(LEAKS, FRAME)
    ),
    "get_b sequence times a float": CallCase(
        "get_b", ("x", [1], 2.5), raises=TypeError, fails_at="b = ", users=(FRAME,)
    ),
    "get_b subtract fails": CallCase(
        "get_b", ([X], Y, 2), raises=TypeError, fails_at="b = ", users=(LEAKS, ALLOC)
    ),
    "get_b too few": CallCase("get_b", (X, Y), raises=TypeError, fails_at="def get_b"),
    "get_b too many": CallCase("get_b", (X, Y, K, X), raises=TypeError),
    "get_b too many with keywords": CallCase("get_b", (X, Y, K, X), {"z": Y}, raises=TypeError),
    "get_b multiple values": CallCase("get_b", (X, Y), {"x": K}, raises=TypeError),
    "get_b unexpected keyword": CallCase("get_b", (X, Y, K), {"z": K}, raises=TypeError),
    "get_b missing after keywords": CallCase("get_b", (X,), {"k": K}, raises=TypeError),
    "get_b comparison raises": CallCase("get_b", (X, Y), {EqRaises("k"): K}, raises=LookupError),
    "get_b keyword not a string": CallCase(
        "get_b", (X,), {1: Y}, raises=TypeError, route=through_call_slot
    ),
    "get_k": CallCase("get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (X, Y))),
    "get_k floats": CallCase("get_k", (0.35, 0.6, 3.0, 4.0), users=(ALLOC,)),
    "get_k run-time names": CallCase(
        "get_k", (), {"".join(["al", "pha"]): ALPHA, "beta": BETA, "x": X, "y": Y},
        bindings=point(lambda: (X, Y)),
    ),
    "get_k keywords": CallCase(
        "get_k", (ALPHA,), {"y": Y, "x": X, "beta": BETA}, bindings=point(lambda: [ALPHA, BETA]),
        users=(LEAKS, ALLOC),
    ),
    "get_k generator pair": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (value for value in (ALPHA, BETA)))
    ),
    "get_k iterated pair": CallCase(
        "get_k", (0.35, 0.6, BIG, -BIG), bindings=point(lambda: Pair(BIG, -BIG)), users=(ALLOC,)
    ),
    "get_k bound methods": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=dict(point(lambda: (X, Y)), math=Methods)
    ),
    "get_k global rebound between calls": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings={"math": lambda: math}, route=with_math_rebound
    ),
    "get_k zero divisor, first statement": CallCase(
        "get_k", (0, BETA, X, Y), raises=ZeroDivisionError, fails_at="gamma = ",
        users=(LEAKS, ALLOC, FRAME),
    ),
    "get_k zero divisor, second statement": CallCase(
        "get_k", (1e-200, BETA, X, Y), raises=ZeroDivisionError, fails_at="seta = ",
        users=(LEAKS, FRAME),
    ),
    "get_k bad argument type": CallCase("get_k", (None, BETA, X, Y), raises=TypeError),
    "get_k too many values": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (X, Y, K)), raises=ValueError
    ),
    "get_k too few values": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: [X]), raises=ValueError,
        fails_at="Xw, Yw = ", users=(LEAKS, FRAME),
    ),
    "get_k iterator too long": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (value for value in (X, Y, K))),
        raises=ValueError,
    ),
    "get_k three values": CallCase(
        "get_k", (0.35, 0.6, 3.0, 4.0), bindings=point(lambda: Pair(1.0, 2.0, 3.0)),
        raises=ValueError, users=(ALLOC,),
    ),
    "get_k iterator too short": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (value for value in (X,))),
        raises=ValueError,
    ),
    "get_k iterator raises": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: Scripted([X, Y], KeyError(K))),
        raises=KeyError,
    ),
    "get_k not iterable": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: ALPHA), raises=TypeError
    ),
    "get_k multiply fails": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (None, Y)), raises=TypeError,
        fails_at="u = ", users=(LEAKS, FRAME),
    ),
    "get_k add fails": CallCase(
        "get_k", (0.5, 0.7, 1.0, 2.0), bindings=point(lambda: (Subtrahend(), 2.0)),
        raises=TypeError, fails_at="v = ", users=(FRAME,),
    ),
    "get_k zero divisor after the call": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (0, 0)), raises=ZeroDivisionError,
        fails_at="tanlamda = ", users=(LEAKS, FRAME),
    ),
    # Fails with gamma, seta, u and v held as doubles: the entry's frame
    # makes their floats.
    "get_k zero divisor with locals": CallCase(
        "get_k", (0.35, 0.6, 3.0, 4.0), bindings=point(lambda: (0.0, 0.0)),
        raises=ZeroDivisionError, fails_at="tanlamda = ", users=(ALLOC, FRAME),
    ),
    # get_k's n-th read of math fails, one in each statement that reads it.
    **{
        "get_k read %d of math fails" % read: CallCase(
            "get_k", (0.5, 0.7, 1.0, 2.0), bindings=failing_math_read(read), raises=LookupError,
            fails_at=statement, users=(FRAME,),
        )
        for read, statement in [(1, "gamma = "), (5, "seta = "), (9, "u = "), (11, "v = "),
                                (14, "tanlamda = "), (15, "lamda = math.atan"), (17, "k = ")]
    },
    "get_k complex tangent": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings=point(lambda: (1j, 2)), raises=TypeError
    ),
    "get_k missing attribute": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings={"math": lambda: NO_SQRT}, raises=AttributeError
    ),
    "get_k attribute of None": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings={"corvash": lambda: None}, raises=AttributeError
    ),
    "get_k missing global": CallCase(
        "get_k", (ALPHA, BETA, X, Y), bindings={"corvash": MISSING}, raises=NameError
    ),
    "get_k math missing": CallCase(
        "get_k", (0.35, 0.6, 3.0, 4.0), bindings={"math": MISSING}, raises=NameError,
        users=(ALLOC,),
    ),
    "get_k too few arguments": CallCase(
        "get_k", (ALPHA, BETA, X), raises=TypeError, fails_at="def get_k", users=(LEAKS, ALLOC)
    ),
    "get_k unexpected keyword": CallCase(
        "get_k", (ALPHA, BETA, X), {"z": Y}, raises=TypeError, users=(LEAKS, ALLOC)
    ),
    "linear_regression tuple": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: (X, Y, K, ALPHA, BETA))
    ),
    "linear_regression list": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: [X, Y, ALPHA, K, BETA])
    ),
    "linear_regression keywords, generator": CallCase(
        "linear_regression", (), {"y": SAMPLE_Y, "x": SAMPLE_X}, bindings=fit(five_values)
    ),
    "linear_regression iterated": CallCase(
        "linear_regression", (None, None), bindings=fit(lambda: iter((1, 2, 3, 4, 5))),
        users=(ALLOC,),
    ),
    "linear_regression bound method": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings={"stats": Methods}
    ),
    # The module's own stats: SciPy's, or the stand-in of the fault loops.
    "linear_regression scipy": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), scipy=True, users=(LEAKS, ALLOC)
    ),
    "linear_regression scipy refuses": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y[:2]), raises=ValueError, scipy=True
    ),
    "linear_regression fit fails": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: 1 / 0),
        raises=ZeroDivisionError,
    ),
    "linear_regression too few values": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: (X, Y, K, ALPHA)),
        raises=ValueError, fails_at="stats.linregress", users=(LEAKS, FRAME),
    ),
    "linear_regression four values": CallCase(
        "linear_regression", (None, None), bindings=fit(lambda: iter((1, 2, 3, 4))),
        raises=ValueError, users=(ALLOC,),
    ),
    "linear_regression too many values": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: [X, Y, K, ALPHA, BETA, X]),
        raises=ValueError,
    ),
    "linear_regression iterator too short": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y),
        bindings=fit(lambda: (value for value in (X, Y, K))), raises=ValueError,
    ),
    "linear_regression iterator too long": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y),
        bindings=fit(lambda: (value for value in (X, Y, K, X, Y, K))), raises=ValueError,
    ),
    "linear_regression iterator raises": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y),
        bindings=fit(lambda: Scripted([X, Y, K], KeyError(X))), raises=KeyError,
    ),
    "linear_regression square fails": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings=fit(lambda: (X, Y, None, ALPHA, BETA)),
        raises=TypeError, fails_at="return slope", users=(LEAKS, FRAME),
    ),
    "linear_regression no square": CallCase(
        "linear_regression", (None, None), bindings=fit(lambda: iter((1, 2, None, 4, 5))),
        raises=TypeError, users=(ALLOC,),
    ),
    "linear_regression missing global": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y), bindings={"stats": MISSING}, raises=NameError,
        users=(LEAKS, ALLOC),
    ),
    "linear_regression too many arguments": CallCase(
        "linear_regression", (SAMPLE_X, SAMPLE_Y, SAMPLE_X), raises=TypeError,
        fails_at="def linear_regression",
    ),
    "linear_regression multiple values": CallCase(
        "linear_regression", (SAMPLE_X,), {"x": SAMPLE_Y}, raises=TypeError
    ),
    "linear_regression unexpected keyword": CallCase(
        "linear_regression", (SAMPLE_X,), {"z": SAMPLE_Y}, raises=TypeError
    ),
}
