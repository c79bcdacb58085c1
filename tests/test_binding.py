import functools
import sys
import types

import pytest

import reference
import trelvane
from helpers import (
    SIBLINGS_DIR,
    STATEMENT_LINES,
    call_with_names_swapped,
    entry,
    line,
    module_entries,
    outcome,
    raised,
    run_scenario,
)



def parameters(name):
    """The parameter names of the function, as its statements have them."""
    code = getattr(reference, name).__code__
    return code.co_varnames[: code.co_argcount]


PARAMETERS = {name: parameters(name) for name in STATEMENT_LINES}


def call_with_keywords_in_source(function, args, kwargs):
    # A call written out in source passes its keyword names as a constant
    # tuple of interned strings, without any dictionary.
    items = ["args[%d]" % i for i in range(len(args))]
    items += ["%s=kwargs[%r]" % (name, name) for name in kwargs]
    source = "function(%s)" % ", ".join(items)
    return eval(source, {"function": function, "args": args, "kwargs": kwargs})


# Ways of calling the function. The last four carry the keywords in a
# dictionary: `__call__` always hands it to the generic call slot, the others
# leave the interpreter to turn it into names for vectorcall.
ROUTES = {
    "source": call_with_keywords_in_source,
    "unpacked": lambda function, args, kwargs: function(*args, **kwargs),
    "__call__": lambda function, args, kwargs: function.__call__(*args, **kwargs),
    "type.__call__": lambda function, args, kwargs: type(function).__call__(
        function, *args, **kwargs
    ),
    "partial": lambda function, args, kwargs: functools.partial(
        function, *args, **kwargs
    )(),
}
DICTIONARY_ROUTES = [name for name in ROUTES if name != "source"]


class Operand:
    """Answers `*` and `-` with a record of the operands, so that the result
    of get_b shows which argument went where."""

    def __mul__(self, other):
        return ("mul", self, other)

    def __sub__(self, other):
        return ("sub", self, other)


@pytest.fixture
def seen_by_body(monkeypatch):
    """Calls a function and returns its argument values as its body saw
    them, in parameter order."""
    received = []

    def calc_distance(*args):
        received.append(args)
        return 1.0, 0.0

    def linregress(*args):
        received.append(args)
        return 1, 2, 3, 4, 5

    monkeypatch.setattr(trelvane, "corvash", types.SimpleNamespace(calc_distance=calc_distance))
    monkeypatch.setattr(trelvane, "stats", types.SimpleNamespace(linregress=linregress))

    def call(name, route, args, kwargs):
        result = ROUTES[route](getattr(trelvane, name), args, kwargs)
        if name == "get_b":
            _, y, (_, x, k) = result
            return x, y, k
        (args,) = received
        if name == "get_k":
            x, y, alpha, beta = args
            return alpha, beta, x, y
        return args

    return call


def fresh_values(name):
    if name == "get_k":
        # The angles go through math.tan; the point only to calc_distance.
        return float("0.3"), float("0.7"), object(), object()
    if name == "get_b":
        return Operand(), Operand(), Operand()
    return object(), object()


def split(name, values, positional, keywords):
    parameters = PARAMETERS[name]
    kwargs = {keyword: values[parameters.index(keyword)] for keyword in keywords}
    return tuple(values[:positional]), kwargs


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize(
    "name, positional, keywords",
    [
        ("get_k", 4, ()),
        ("get_k", 2, ("x", "y")),
        ("get_k", 2, ("y", "x")),
        ("get_k", 0, ("y", "x", "beta", "alpha")),
        ("get_k", 1, ("y", "beta", "x")),
        ("get_b", 3, ()),
        ("get_b", 0, ("k", "y", "x")),
        ("get_b", 1, ("k", "y")),
        ("get_b", 2, ("k",)),
        ("linear_regression", 2, ()),
        ("linear_regression", 0, ("y", "x")),
        ("linear_regression", 1, ("y",)),
    ],
)
def test_arguments_bind_by_position_and_keyword(seen_by_body, name, positional, keywords, route):
    values = fresh_values(name)
    args, kwargs = split(name, values, positional, keywords)
    seen = seen_by_body(name, route, args, kwargs)
    assert len(seen) == len(values)
    assert all(a is b for a, b in zip(seen, values))


def count_error(name, given):
    return "%s() takes exactly %d positional arguments (%d given)" % (
        name,
        len(PARAMETERS[name]),
        given,
    )


REFUSALS = [
    ("get_k", 3, (), count_error("get_k", 3)),
    ("get_k", 5, (), count_error("get_k", 5)),
    ("get_k", 0, (), count_error("get_k", 0)),
    ("get_b", 4, (), count_error("get_b", 4)),
    ("linear_regression", 0, (), count_error("linear_regression", 0)),
    ("linear_regression", 1, (), count_error("linear_regression", 1)),
    # More positional arguments than parameters: no keyword is looked at.
    ("get_k", 5, ("z",), count_error("get_k", 5)),
    ("get_k", 5, ("alpha",), count_error("get_k", 5)),
    ("linear_regression", 3, ("y",), count_error("linear_regression", 3)),
    # A parameter left without a value: the first such position is reported.
    ("get_k", 2, ("y",), count_error("get_k", 2)),
    ("get_k", 1, ("beta", "y"), count_error("get_k", 2)),
    ("get_k", 0, ("alpha", "x", "y"), count_error("get_k", 1)),
    ("get_k", 0, ("y",), count_error("get_k", 0)),
    ("get_b", 0, ("x", "k"), count_error("get_b", 1)),
    ("get_b", 1, ("k",), count_error("get_b", 1)),
    ("get_b", 3, ("x",), "get_b() got multiple values for keyword argument 'x'"),
    ("get_b", 3, ("k",), "get_b() got multiple values for keyword argument 'k'"),
    ("get_b", 1, ("y", "x"), "get_b() got multiple values for keyword argument 'x'"),
    ("get_k", 2, ("x", "beta"), "get_k() got multiple values for keyword argument 'beta'"),
    (
        "linear_regression",
        1,
        ("x",),
        "linear_regression() got multiple values for keyword argument 'x'",
    ),
    ("get_b", 3, ("z",), "get_b() got an unexpected keyword argument 'z'"),
    # Keyword errors come before a missing argument, in the order of the names.
    ("get_b", 2, ("z",), "get_b() got an unexpected keyword argument 'z'"),
    ("get_b", 1, ("z", "x"), "get_b() got an unexpected keyword argument 'z'"),
    ("get_b", 1, ("x", "z"), "get_b() got multiple values for keyword argument 'x'"),
    ("get_k", 0, ("Alpha",), "get_k() got an unexpected keyword argument 'Alpha'"),
    ("get_k", 0, ("alph",), "get_k() got an unexpected keyword argument 'alph'"),
    ("get_k", 0, ("alphas",), "get_k() got an unexpected keyword argument 'alphas'"),
    # Cyrillic "х": looks like the parameter, is stored two bytes wide.
    ("get_b", 0, ("\u0445",), "get_b() got an unexpected keyword argument '\u0445'"),
    (
        "linear_regression",
        0,
        ("x", "y", "z"),
        "linear_regression() got an unexpected keyword argument 'z'",
    ),
]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name, positional, keywords, message", REFUSALS)
def test_refused_call(name, positional, keywords, message, route):
    values = [object() for _ in range(positional + len(keywords))]
    args = tuple(values[:positional])
    kwargs = dict(zip(keywords, values[positional:]))
    counts = [sys.getrefcount(value) for value in values]
    function = getattr(trelvane, name)
    assert raised(lambda: ROUTES[route](function, args, kwargs)) == (
        "TypeError",
        message,
        [entry(name)],
    )
    assert [sys.getrefcount(value) for value in values] == counts


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
def test_keyword_names_built_at_run_time_bind(seen_by_body, route):
    names = ["".join(["al", "pha"]), "".join(["be", "ta"])]
    assert names[0] is not sys.intern("alpha")
    values = fresh_values("get_k")
    kwargs = {names[1]: values[1], "y": values[3], names[0]: values[0], "x": values[2]}
    seen = seen_by_body("get_k", route, (), kwargs)
    assert all(a is b for a, b in zip(seen, values))


class Name(str):
    pass


class AlwaysEqual(str):
    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class NeverEqual(str):
    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize(
    "name, positional, keywords",
    [
        # (keyword, parameter whose value it carries)
        (
            "get_k",
            0,
            ((Name("beta"), "beta"), (Name("y"), "y"), (Name("alpha"), "alpha"), (Name("x"), "x")),
        ),
        ("get_b", 2, ((Name("k"), "k"),)),
        # A name equal to every parameter takes the first one not bound by
        # position.
        ("get_b", 0, ((AlwaysEqual("q"), "x"), ("y", "y"), ("k", "k"))),
        ("get_b", 1, ((AlwaysEqual("q"), "y"), ("k", "k"))),
        ("get_b", 2, ((AlwaysEqual("x"), "k"),)),
    ],
)
def test_str_subclass_names_bind_by_equality(seen_by_body, name, positional, keywords, route):
    values = fresh_values(name)
    kwargs = {
        keyword: values[PARAMETERS[name].index(parameter)] for keyword, parameter in keywords
    }
    seen = seen_by_body(name, route, values[:positional], kwargs)
    assert all(a is b for a, b in zip(seen, values))


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize(
    "positional, keyword, message",
    [
        (0, NeverEqual("x"), "get_b() got an unexpected keyword argument 'x'"),
        (1, NeverEqual("x"), "get_b() got an unexpected keyword argument 'x'"),
        (3, AlwaysEqual("z"), "get_b() got multiple values for keyword argument 'z'"),
    ],
)
def test_str_subclass_names_refused(positional, keyword, message, route):
    args = (1, 2, 3)[:positional]
    assert raised(lambda: ROUTES[route](trelvane.get_b, args, {keyword: 4})) == (
        "TypeError",
        message,
        [entry("get_b")],
    )


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize("positional", [0, 2, 3])
def test_comparison_that_raises_refuses_the_call_with_its_exception(positional, route):
    failure = KeyError("no comparing")

    class Raising(str):
        def __eq__(self, other):
            raise failure

        __hash__ = str.__hash__

    args = (1, 2, 3)[:positional]
    with pytest.raises(KeyError) as excinfo:
        ROUTES[route](trelvane.get_b, args, {Raising("k"): 4})
    assert excinfo.value is failure
    assert module_entries(excinfo.value) == [entry("get_b")]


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


def interpreter_outcome(name, route, args, kwargs):
    """The outcome of the statements' function for the call, in the module's
    terms: a call that Python refuses before the function's frame exists the
    module reports at the line of the definition, and words one refusal its
    own way."""
    found = outcome(lambda: ROUTES[route](getattr(reference, name), args, kwargs))
    if found[0] == "raise" and not found[3]:
        message = found[2].replace(
            "multiple values for argument", "multiple values for keyword argument"
        )
        found = found[:2] + (message, [line(name)])
    return found


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize("name_type", [EqRaises, EqNotImplemented, EqUnanswerable, HashRaises])
@pytest.mark.parametrize(
    "positional, keywords",
    [
        ((1,), {"y": 2, "k": 3}),  # binds a parameter not given by position
        ((1, 2, 3), {"x": 4}),  # names a parameter given by position
        ((1, 2), {"zz": 3}),  # names no parameter
    ],
    ids=["free", "taken", "unknown"],
)
def test_str_subclass_names_that_fight_back(name_type, positional, keywords, route):
    hostile = {name_type(name): value for name, value in keywords.items()}
    found = []
    for call in (
        lambda: outcome(lambda: ROUTES[route](trelvane.get_b, positional, hostile)),
        lambda: interpreter_outcome("get_b", route, positional, hostile),
    ):
        HashRaises.refusing = True
        try:
            found.append(call())
        finally:
            HashRaises.refusing = False
    assert found[0] == found[1]


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize("key", [1, b"k", None])
def test_dictionary_key_that_is_not_a_string(key, route):
    values = [object(), object(), object()]
    args, kwargs = (values[0],), {key: values[2], "y": values[1]}
    counts = [sys.getrefcount(value) for value in values]
    # Before 3.9 the interpreter hands the keys of a ** dictionary on to
    # vectorcall unchecked, and so does functools.partial from 3.15 on.
    unchecked = sys.version_info < (3, 9) or (route == "partial" and sys.version_info >= (3, 15))
    if route in ("__call__", "type.__call__") or not unchecked:
        # The generic call slot, or the interpreter itself, refuses the
        # dictionary before the call entry is reached.
        expected = ("TypeError", "keywords must be strings", [])
    else:
        # The call entry refuses them.
        expected = (
            "TypeError",
            "get_b() keywords must be strings",
            [entry("get_b")],
        )
    assert raised(lambda: ROUTES[route](trelvane.get_b, args, kwargs)) == expected
    assert [sys.getrefcount(value) for value in values] == counts


def test_empty_tuple_of_keyword_names_is_no_keywords():
    assert call_with_names_swapped(trelvane.get_b, ()) == 4
    assert call_with_names_swapped(reference.get_b, ()) == 4


def test_name_that_is_not_a_string_reaching_the_call_entry():
    # Run apart: the module sees a name no compiler makes.
    refused = run_scenario(
        """
        import trelvane
        from helpers import call_with_names_swapped

        print(repr(raised(lambda: call_with_names_swapped(trelvane.get_b, (b"k",)))))
        """,
        SIBLINGS_DIR,
    )
    assert refused == (
        "TypeError",
        "get_b() keywords must be strings",
        [entry("get_b")],
    )
