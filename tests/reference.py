import math
import model
import corvash
from scipy import stats

model = model.Model()
alpha = model.alpha
beta = model.beta

# The statements of trelvane's three functions, on the lines its traceback
# entries name. Run by the interpreter, they are what the tests compare the
# module with.


def get_k(alpha, beta, x, y):
    gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    lamda = math.atan(tanlamda)
    k = math.tan(math.pi / 2 - lamda)
    return k






def get_b(x, y, k):
    b = y - x * k
    return b







def linear_regression(x, y):
    slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
    return slope, intercept, r_value ** 2


# Helpers the tests share, kept below the statements so that the lines
# above stay those of the module.

import traceback  # noqa: E402

import trelvane  # noqa: E402

SOURCE_FILES = (__file__, "trelvane.py")


def describe(value):
    """Type and exact text of a value, item by item for tuples: two results
    that describe alike are alike bit for bit."""
    if type(value) is tuple:
        return tuple, tuple(describe(item) for item in value)
    return type(value), repr(value)


def outcome(function, *args, **kwargs):
    """("value", description) of what the call returned, or ("raise", type,
    message, lines) of what it raised, with the lines of the traceback
    entries that the function's own source file contributed."""
    try:
        result = function(*args, **kwargs)
    except Exception as exc:
        lines = [
            entry.lineno
            for entry in traceback.extract_tb(exc.__traceback__.tb_next)
            if entry.filename in SOURCE_FILES
        ]
        return "raise", type(exc), str(exc), lines
    return "value", describe(result)


def both_outcomes(name, *args, **kwargs):
    """The outcomes of the module's function `name` and of its statements
    here, for the same arguments."""
    return (
        outcome(getattr(trelvane, name), *args, **kwargs),
        outcome(globals()[name], *args, **kwargs),
    )


def set_global(monkeypatch, name, value):
    """Bind the global `name` to `value` in the module and here alike."""
    monkeypatch.setattr(trelvane, name, value, raising=False)
    monkeypatch.setitem(globals(), name, value)


def del_global(monkeypatch, name):
    monkeypatch.delattr(trelvane, name)
    monkeypatch.delitem(globals(), name)
