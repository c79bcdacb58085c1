"""Benchmark sibling: a calc_distance that costs next to nothing, so that the
timings show the caller's own work."""


def calc_distance(x, y, alpha, beta):
    return x, y
