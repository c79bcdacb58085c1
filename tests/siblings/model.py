"""Test stand-in for the application's `model` module."""


class Model:
    def __init__(self):
        self.alpha = 0.35
        self.beta = 0.6
