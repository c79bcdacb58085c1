"""Test stand-in for the application's `corvash` module."""


def calc_distance(x, y, alpha, beta):
    return x, y
