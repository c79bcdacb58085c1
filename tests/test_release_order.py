"""The order in which the module's functions release what they made: the
operands of each operator, the callable and arguments of each call, the
unpacked value and its iterator, and the locals at the end of a call. Objects
that log their release see it; it differs between versions of the
interpreter, and the same statements run by the interpreter running the
tests give the order to match."""

import types
import weakref

import pytest

import reference
import trelvane
from helpers import MATH_READ_LINES, line_of

log = []
# Weak references whose callbacks log a release; each leaves when it fires.
watching = set()


def log_release_of(value, name):
    def released(reference):
        watching.discard(reference)
        log.append("release " + name)

    watching.add(weakref.ref(value, released))


def name_of(value):
    return value.name if isinstance(value, (Logged, Opaque)) else repr(value)


class Logged:
    """A number that logs its release; what its arithmetic makes is another,
    named after the expression. As a float it is 0.5, for the real math
    functions."""

    def __init__(self, name):
        self.name = name

    def __del__(self):
        log.append("release " + self.name)

    def __float__(self):
        return 0.5

    def __neg__(self):
        return Logged("(-%s)" % self.name)


def _operator(symbol, reflected):
    def operate(self, other):
        left, right = (other, self) if reflected else (self, other)
        return Logged("(%s %s %s)" % (name_of(left), symbol, name_of(right)))

    return operate


for _method, _symbol in [("mul", "*"), ("truediv", "/"), ("sub", "-"), ("add", "+"), ("pow", "**")]:
    setattr(Logged, "__%s__" % _method, _operator(_symbol, False))
    setattr(Logged, "__r%s__" % _method, _operator(_symbol, True))


class LoggedFunction(Logged):
    """A callable whose result is named after the call: make(name, args)."""

    def __init__(self, name, make):
        super().__init__(name)
        self.make = make

    def __call__(self, *args):
        return self.make(self.name, args)

    def method(self, *args):
        return self.make(self.name, args)


def named_call(name, args):
    return Logged("%s(%s)" % (name, ", ".join(map(name_of, args))))


def python_function(name, make):
    def function(*args):
        return make(name, args)

    log_release_of(function, name)
    return function


def bound_method(name, make):
    """A method bound to the object that logs, itself logging its release."""
    method = LoggedFunction(name, make).method
    log_release_of(method, name + " bound")
    return method


def method_of_object(name, make):
    """A bound method whose function is no Python function, and whose self
    is the call's first argument."""
    method = types.MethodType(LoggedFunction(name, make), Logged(name + ".self"))
    log_release_of(method, name + " bound")
    return method


# How a callable read from a stand-in module is made, fresh at every read.
CALLABLES = {
    "object": LoggedFunction,
    "bound method": bound_method,
    "method of an object": method_of_object,
    "function": python_function,
}


class StandIn:
    """A module whose every attribute is read through __getattr__ and made
    afresh, named after the attribute and the count of reads: a callable of
    the kind given, or a Logged for `pi`."""

    def __init__(self, callable_kind, make=named_call):
        self.callable_kind = callable_kind
        self.make = make
        self.reads = 0

    def __getattr__(self, name):
        self.reads += 1
        name = "%s#%d" % (name, self.reads)
        if name.startswith("pi#"):
            return Logged(name)
        return CALLABLES[self.callable_kind](name, self.make)


class Iterator(Logged):
    def __init__(self, values):
        super().__init__("iterator")
        self.values = list(values)

    def __next__(self):
        if not self.values:
            raise StopIteration
        return self.values.pop(0)


class Iterable(Logged):
    """An iterable whose iterator is another object, holding none of it."""

    def __init__(self, values):
        super().__init__("iterable")
        self.values = values

    def __iter__(self):
        values, self.values = self.values, None
        return Iterator(values)


class ListSubclass(list):
    def __del__(self):
        log.append("release list")


def generator(values):
    marker = Logged("generator frame")  # noqa: F841 (released when the generator finishes)
    yield from values


def logged_generator(values):
    made = generator(values)
    log_release_of(made, "generator")
    return made


# What a stand-in callee returns, made from its values.
CONTAINERS = {
    "tuple": tuple,
    "list": list,
    "list subclass": ListSubclass,
    "iterable": Iterable,
    "generator": logged_generator,
}


def returning(names, container):
    """make() of a callee whose result is `container` of new Logged values,
    or of floats for names that are floats."""

    def make(name, args):
        return CONTAINERS[container](
            [value if isinstance(value, float) else Logged("%s.%s" % (name, value))
             for value in names]
        )

    return make


def logs_of_both(monkeypatch, function_name, make_arguments, globals_made, call):
    """The log of call(function, arguments) for the module's function and for
    the interpreted statements, which must be the same, each with arguments
    and globals made afresh for it and ending with the release of the
    arguments. Some rounds, for the interpreter's order once it has
    specialised its code; the module's log of the last is returned."""
    for _ in range(3):
        found = []
        for implementation in (trelvane, reference):
            for name, make_global in globals_made.items():
                monkeypatch.setattr(implementation, name, make_global())
            arguments = make_arguments()
            del log[:]
            call(getattr(implementation, function_name), arguments)
            del arguments
            found.append(list(log))
        module_log, interpreter_log = found
        assert module_log == interpreter_log
    return module_log


def returned(function, arguments):
    """The call's result is released as it returns. A call that fails to
    unpack logs its error where it returns; its frame then holds nothing
    that logs."""
    try:
        result = function(*arguments)
    except ValueError as error:
        log.append("raised " + type(error).__name__)
    else:
        log.append("returned")
        del result


def assert_same_order(monkeypatch, function_name, make_arguments, globals_made):
    """The module's function and the interpreted statements release in the
    same order."""
    logs_of_both(monkeypatch, function_name, make_arguments, globals_made, returned)


def logged(*names):
    return lambda: tuple(Logged(name) if isinstance(name, str) else name for name in names)


def real_math():
    import math

    return math


# The `math` of a case: the real one, or a stand-in of each kind of callable.
MATH = {"real": real_math, **{kind: (lambda kind=kind: StandIn(kind)) for kind in CALLABLES}}

# (math, the callable of calc_distance, its container, its values)
GET_K_CASES = [
    *[("object", "object", container, ("Xw", "Yw")) for container in CONTAINERS],
    *[("real", "object", container, ("Xw", "Yw")) for container in CONTAINERS],
    *[("real", "object", container, (3.0, 4.0)) for container in CONTAINERS],
    *[(kind, kind, "tuple", ("Xw", "Yw")) for kind in CALLABLES],
    *[(kind, kind, "iterable", ("Xw", 4.0)) for kind in CALLABLES],
    *[("real", "object", container, values) for container in CONTAINERS
      for values in [("Xw",), ("Xw", "Yw", "Zw")]],
]


@pytest.mark.parametrize("math_kind, callee_kind, container, values", GET_K_CASES)
def test_get_k(monkeypatch, math_kind, callee_kind, container, values):
    corvash = lambda: StandIn(callee_kind, returning(values, container))
    angles = (0.5, 0.7) if math_kind == "real" else ("alpha", "beta")
    assert_same_order(monkeypatch, "get_k", logged(*angles, "x", "y"),
                      {"math": MATH[math_kind], "corvash": corvash})


# (x, y, k)
GET_B_CASES = [
    ("x", "y", "k"),
    (2.0, "y", "k"),
    ("x", 2.0, "k"),
    ("x", "y", 2.0),
    (3, 2.5, "k"),
]


@pytest.mark.parametrize("arguments", GET_B_CASES)
def test_get_b(monkeypatch, arguments):
    assert_same_order(monkeypatch, "get_b", logged(*arguments), {})


FIT = ("slope", "intercept", "r_value", "p_value", "std_err")

# (the callable of linregress, its container, its values)
LINEAR_REGRESSION_CASES = [
    *[("object", container, FIT) for container in CONTAINERS],
    *[(kind, "tuple", FIT) for kind in CALLABLES],
    ("function", "generator", FIT),
    ("object", "iterable", ("slope", 2.0, 0.5, "p_value", "std_err")),
    *[("object", container, values) for container in CONTAINERS
      for values in [FIT[:4], FIT + ("extra",)]],
]


@pytest.mark.parametrize("callee_kind, container, values", LINEAR_REGRESSION_CASES)
def test_linear_regression(monkeypatch, callee_kind, container, values):
    stats = lambda: StandIn(callee_kind, returning(values, container))
    assert_same_order(monkeypatch, "linear_regression", logged("x", "y"), {"stats": stats})


# ---- failed calls: what the failed statement's frame holds goes when the
# caller drops the exception, in the interpreter's order.


class Opaque:
    """A value that logs its release and supports no operator."""

    def __init__(self, name):
        self.name = name

    def __del__(self):
        log.append("release " + self.name)


class Refusing(Opaque):
    """One that supports `*` alone, whose product is another of its kind."""

    def __mul__(self, other):
        return Refusing("(%s * %s)" % (self.name, name_of(other)))


def opaque_call(name, args):
    return Opaque("%s(%s)" % (name, ", ".join(map(name_of, args))))


def raising_at(failing_name):
    """make() of a stand-in whose call of the callable read as
    `failing_name` raises, and whose other calls are named calls."""

    def make(name, args):
        if name == failing_name:
            raise LookupError(name)
        return named_call(name, args)

    return make


class FailingStandIn(StandIn):
    """A stand-in whose `failing_read`-th read raises LookupError."""

    def __init__(self, callable_kind, make=named_call, failing_read=None):
        super().__init__(callable_kind, make)
        self.failing_read = failing_read

    def __getattr__(self, name):
        if self.reads + 1 == self.failing_read:
            self.reads += 1
            raise LookupError(name)
        return super().__getattr__(name)


def failed(function, arguments):
    """The caller logs where it catches the exception and where it has
    dropped it: what the failed frame held goes between the two."""
    try:
        function(*arguments)
    except Exception as error:
        log.append("caught " + type(error).__name__)
    else:
        raise AssertionError("the call returned")
    log.append("dropped")


def assert_same_order_after_failure(monkeypatch, function_name, make_arguments, globals_made):
    """As assert_same_order, for a call that fails."""
    return logs_of_both(monkeypatch, function_name, make_arguments, globals_made, failed)


def between_catch_and_drop(found):
    caught = next(i for i, entry in enumerate(found) if entry.startswith("caught "))
    return found[caught + 1:found.index("dropped")]


def pair_of(kind, values=("Xw", "Yw"), container="tuple"):
    return lambda: StandIn(kind, returning(values, container))


# (the line that fails, math, corvash)
GET_K_FAILURES = [
    # A read of math fails in each statement that reads it, at its first.
    *[(line, lambda read=read: FailingStandIn("object", failing_read=read), pair_of("object"))
      for read, line in enumerate(MATH_READ_LINES, 1)
      if MATH_READ_LINES.index(line) == read - 1],
    # A call of math fails, its arguments consumed: the n-th read's callable.
    *[(MATH_READ_LINES[read - 1],
       lambda failing="%s#%d" % (name, read), kind=kind: StandIn(kind, raising_at(failing)),
       pair_of("object"))
      for name, read in [("tan", 3), ("sqrt", 5), ("tan", 13), ("atan", 15)]
      for kind in CALLABLES],
    # The operands of a failed `*`, both consumed.
    *[(line_of("gamma = "), lambda kind=kind: StandIn(kind, opaque_call), pair_of("object"))
      for kind in CALLABLES],
    # calc_distance raises, or its result does not unpack.
    *[(line_of("Xw, Yw = "), MATH["object"],
       lambda kind=kind: StandIn(kind, raising_at("calc_distance#1")))
      for kind in CALLABLES],
    *[(line_of("Xw, Yw = "), MATH["object"], pair_of("object", values, container))
      for container in CONTAINERS for values in [("Xw",), ("Xw", "Yw", "Zw")]],
    # Xw supports no operator but `*`: u's statement fails with the locals bound.
    (line_of("u = "), MATH["object"],
     lambda: StandIn("object", lambda name, args: (Refusing("Xw"), Refusing("Yw")))),
    (line_of("u = "), MATH["real"],
     lambda: StandIn("object", lambda name, args: (Refusing("Xw"), 4.0))),
]


@pytest.mark.parametrize("line, math_made, corvash_made", GET_K_FAILURES)
def test_get_k_failure(monkeypatch, line, math_made, corvash_made):
    real = math_made is MATH["real"]
    angles = (0.5, 0.7) if real else ("alpha", "beta")
    found = assert_same_order_after_failure(
        monkeypatch, "get_k", logged(*angles, "x", "y"),
        {"math": math_made, "corvash": corvash_made})
    if not real and line > line_of("gamma = "):
        # gamma, at least, is held by the frame until the exception goes.
        assert any(entry.startswith("release ") for entry in between_catch_and_drop(found))


# (x, y, k): `y - x * k` fails at the subtraction, its right operand consumed.
def test_get_b_failure(monkeypatch):
    assert_same_order_after_failure(
        monkeypatch, "get_b", lambda: (Refusing("x"), Refusing("y"), Logged("k")), {})


def refusing_r_value(name, args):
    return (Logged("slope"), Logged("intercept"), Refusing("r_value"), Logged("p_value"),
            Logged("std_err"))


# (the callable of linregress, what it does)
LINEAR_REGRESSION_FAILURES = [
    *[(kind, raising_at("linregress#1")) for kind in CALLABLES],
    *[(kind, refusing_r_value) for kind in CALLABLES],
    *[(kind, returning(values, container)) for kind in ["object"] for container in CONTAINERS
      for values in [FIT[:4], FIT + ("extra",)]],
]


@pytest.mark.parametrize("callee_kind, make", LINEAR_REGRESSION_FAILURES)
def test_linear_regression_failure(monkeypatch, callee_kind, make):
    found = assert_same_order_after_failure(
        monkeypatch, "linear_regression", logged("x", "y"),
        {"stats": lambda: StandIn(callee_kind, make)})
    if make is refusing_r_value:
        assert "release slope" in between_catch_and_drop(found)


def test_failed_read_of_stats(monkeypatch):
    assert_same_order_after_failure(
        monkeypatch, "linear_regression", logged("x", "y"),
        {"stats": lambda: FailingStandIn("object", failing_read=1)})
