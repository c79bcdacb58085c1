# Type stub of the native module trelvane.
import math as math
from types import ModuleType
from typing import Any, Dict, SupportsFloat, SupportsIndex, Tuple, Union, overload

# An angle is anything math.tan accepts.
_Angle = Union[SupportsFloat, SupportsIndex]

# The application's sibling module, and the instance of its model.Model()
# that replaced the module at import. Their types belong to the application.
corvash: ModuleType
model: Any
# Copied from model at import: whatever the application's Model holds.
alpha: Any
beta: Any
# scipy.stats, which ships no type information of its own.
stats: ModuleType
__test__: Dict[str, Any]

# x and y only reach corvash.calc_distance; the slope is math.tan's float.
def get_k(alpha: _Angle, beta: _Angle, x: Any, y: Any) -> float:
    """Slope k of the straight line y = k * x + b through the point (x, y).

    alpha: the camera's tilt, in radians.
    beta: the camera's pan, in radians.
    x, y: the point, in the application's coordinates; passed on as
        corvash.calc_distance(x, y, alpha, beta), which returns its ground
        coordinates Xw, Yw.

    Returns k, a float without unit: in exact arithmetic
    -u * sqrt(1 + tan(beta)**2 + 1 / tan(alpha)**2) / v, where (u, v) is
    (Xw, Yw) turned counter-clockwise by gamma = atan(1 / (tan(alpha) *
    tan(beta))); computed with the math module, bit for bit as the Python
    statements of the function give it.

    Raises ZeroDivisionError when alpha or beta is 0, or u is 0;
    ValueError when calc_distance does not return exactly two values;
    NameError when math or corvash is deleted from the module; whatever
    math.tan or calc_distance raise, unchanged.
    """

# y - x * k with Python's own operators: the result has the type that the
# operators give, so the numeric cases are spelled out and any other operands
# give Any. The docstring is written once, on the first of them.
@overload
def get_b(x: int, y: int, k: int) -> int:
    """Intercept b = y - x * k of the line of slope k through (x, y).

    x, y: the point; k: the slope (get_k's, for its line). Python's own
    operators compute it, so b has the unit of y and the type the operators
    give: an int for ints, a float for floats.

    Raises TypeError when the operands do not support * and -, and whatever
    their own operators raise.
    """
@overload
def get_b(x: float, y: float, k: float) -> float: ...
@overload
def get_b(x: complex, y: complex, k: complex) -> complex: ...
@overload
def get_b(x: Any, y: Any, k: Any) -> Any: ...

# SciPy's linregress takes array-likes and gives numpy.float64 values, a
# float subclass: slope, intercept and the squared correlation coefficient.
def linear_regression(x: Any, y: Any) -> Tuple[float, float, float]:
    """Least-squares line y = slope * x + intercept through two samples.

    x, y: the samples, sequences or arrays of numbers of equal length,
        passed to scipy.stats.linregress(x, y).

    Returns (slope, intercept, r_value ** 2): the slope in units of y per
    unit of x, the intercept in units of y (both as linregress returned
    them) and the squared correlation coefficient, between 0 and 1.

    Raises what linregress raises for samples it refuses (ValueError, for
    samples of different lengths); ValueError when it does not return
    exactly five values; NameError when stats is deleted from the module.
    """
