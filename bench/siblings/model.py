"""Benchmark sibling: a Model whose two angles are fixed constants."""


class Model:
    def __init__(self):
        self.alpha = 0.35
        self.beta = 0.6
