"""Calls the stub must refuse: mypy reports exactly the marked lines."""
import trelvane

trelvane.get_k(0.5, 0.5, 1)  # refused
trelvane.get_k(0.5, 0.5, 1, 2, 3)  # refused
trelvane.get_k("0.5", 0.5, 1, 2)  # refused
trelvane.get_b(1, 2)  # refused
trelvane.get_b(1, 2, z=3)  # refused
trelvane.linear_regression([1, 2])  # refused
name: str = trelvane.get_k(0.5, 0.5, 1, 2)  # refused
count: int = trelvane.get_b(2.0, 10, 3)  # refused
slope, intercept = trelvane.linear_regression([0, 1], [1, 2])  # refused
trelvane.no_such_function()  # refused
