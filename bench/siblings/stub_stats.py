"""Benchmark stand-in for scipy.stats: a linregress that returns a constant
fit, so that the timings of linear_regression show the caller's own work."""

FIT = (2.0, 1.0, 0.5, 0.01, 0.1)


def linregress(x, y):
    return FIT
