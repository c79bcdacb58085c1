"""Calls of trelvane as the application makes them, for the type checker."""
import math
from typing import Dict, List, Tuple

import trelvane


def line_through(x: float, y: float) -> Tuple[float, float]:
    k: float = trelvane.get_k(math.pi / 4, math.pi / 3, x, y)
    b: float = trelvane.get_b(x, y, k)
    return k, b


def line_by_keywords(point: Tuple[int, int]) -> float:
    k = trelvane.get_k(alpha=trelvane.alpha, beta=trelvane.beta, x=point[0], y=point[1])
    return trelvane.get_b(k=k, y=point[1], x=point[0])


def whole_intercept() -> int:
    return trelvane.get_b(2, 10, 3)


def fit(xs: List[float], ys: List[float]) -> Dict[str, float]:
    slope, intercept, r_squared = trelvane.linear_regression(xs, ys)
    return {"slope": slope, "intercept": intercept, "r_squared": r_squared}


def module_globals() -> float:
    trelvane.__test__["fit"] = fit
    fitted_slope: float = trelvane.stats.linregress([0, 1, 2], [1, 3, 5]).slope
    model_alpha: float = trelvane.model.alpha
    return trelvane.math.sqrt(2.0) + fitted_slope + model_alpha
