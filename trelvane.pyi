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
def get_k(alpha: _Angle, beta: _Angle, x: Any, y: Any) -> float: ...

# y - x * k with Python's own operators: the result has the type that the
# operators give, so the numeric cases are spelled out and any other operands
# give Any.
@overload
def get_b(x: int, y: int, k: int) -> int: ...
@overload
def get_b(x: float, y: float, k: float) -> float: ...
@overload
def get_b(x: complex, y: complex, k: complex) -> complex: ...
@overload
def get_b(x: Any, y: Any, k: Any) -> Any: ...

# SciPy's linregress takes array-likes and gives numpy.float64 values, a
# float subclass: slope, intercept and the squared correlation coefficient.
def linear_regression(x: Any, y: Any) -> Tuple[float, float, float]: ...
