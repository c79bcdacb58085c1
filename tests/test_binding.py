import functools
import sys
import types

import pytest

import reference
import trelvane
from helpers import (
    SIBLINGS_DIR,
    EqRaises,
    STATEMENT_LINES,
    call_with_names_swapped,
    entry_at,
    line_of,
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
        [entry_at("def " + name)],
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


# --- keyword names of str subclasses ---------------------------------------
# Such a name is compared with the parameters' names by ==, which runs the
# subclass's own __eq__: first with those not bound by position, then with
# the others. Whatever the comparison does, the call does as the
# interpreter's does.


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


# (function, number of arguments by position, the keywords: each a name and
# the parameter whose value it carries, and what the call is like: the same
# call with each name replaced by that parameter's own name, or the same call
# made to the statements). A name equal to several parameters binds the
# first not bound by position, where the interpreter takes the first of all
# and may find it bound.
STR_SUBCLASS_CALLS = [
    (
        "get_k",
        0,
        [(Name("beta"), "beta"), (Name("y"), "y"), (Name("alpha"), "alpha"), (Name("x"), "x")],
        "names",
    ),
    ("get_b", 2, [(Name("k"), "k")], "names"),
    ("get_b", 0, [(AlwaysEqual("q"), "x"), ("y", "y"), ("k", "k")], "names"),
    ("get_b", 1, [(AlwaysEqual("q"), "y"), ("k", "k")], "names"),
    ("get_b", 2, [(AlwaysEqual("x"), "k")], "names"),
    ("get_b", 3, [(AlwaysEqual("z"), "x")], "statements"),
    # A name equal to none is unexpected, even with a parameter's text.
    ("get_b", 0, [(NeverEqual("x"), "x")], "statements"),
    ("get_b", 1, [(NeverEqual("x"), "y")], "statements"),
] + [
    # Names whose comparison or hash fails, or answers something other than
    # a bool: binding a parameter not given by position, naming one given
    # by position, naming none.
    ("get_b", positional, [(name_type(name), parameter) for name, parameter in keywords],
     "statements")
    for name_type in (EqRaises, EqNotImplemented, EqUnanswerable, HashRaises)
    for positional, keywords in [
        (1, [("y", "y"), ("k", "k")]),
        (3, [("x", "x")]),
        (2, [("zz", "k")]),
    ]
]


def call_id(call):
    function, positional, keywords, _ = call
    return "%s-%d-%s" % (
        function,
        positional,
        ",".join("%s(%s)" % (type(name).__name__, str.__str__(name)) for name, _ in keywords),
    )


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
        found = found[:2] + (message, [line_of("def " + name)])
    return found


class Named(Operand):
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


@pytest.mark.parametrize("route", DICTIONARY_ROUTES)
@pytest.mark.parametrize("call", STR_SUBCLASS_CALLS, ids=map(call_id, STR_SUBCLASS_CALLS))
def test_str_subclass_names(monkeypatch, call, route):
    function, positional, keywords, like = call
    # Values whose result shows where each one went: get_b's operands name
    # themselves, and get_k's result differs for every order of its four.
    if function == "get_b":
        values = [Named(parameter) for parameter in PARAMETERS["get_b"]]
    else:
        values = [0.3, 0.7, 1.0, 2.0]
        reference.set_global(
            monkeypatch, "corvash", types.SimpleNamespace(calc_distance=lambda x, y, a, b: (x, y))
        )
    args = tuple(values[:positional])
    kwargs = {name: values[PARAMETERS[function].index(parameter)] for name, parameter in keywords}
    if like == "names":
        like_kwargs = {parameter: kwargs[name] for name, parameter in keywords}
    else:
        like_kwargs = kwargs
    found = []
    for run in (
        lambda: outcome(lambda: ROUTES[route](getattr(trelvane, function), args, kwargs)),
        lambda: interpreter_outcome(function, route, args, like_kwargs),
    ):
        HashRaises.refusing = True
        try:
            found.append(run())
        finally:
            HashRaises.refusing = False
    assert found[0] == found[1]
    if found[0][:2] == ("raise", LookupError) and isinstance(keywords[0][0], EqRaises):
        # The comparison's own exception, not one like it.
        with pytest.raises(LookupError) as excinfo:
            ROUTES[route](getattr(trelvane, function), args, kwargs)
        assert excinfo.value is EqRaises.raised
        assert module_entries(excinfo.value) == [entry_at("def " + function)]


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
            [entry_at("def get_b")],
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
        "import_stub_scipy", SIBLINGS_DIR,
    )
    assert refused == (
        "TypeError",
        "get_b() keywords must be strings",
        [entry_at("def get_b")],
    )
