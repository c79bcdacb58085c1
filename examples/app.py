"""Example application: lines through image points, and a fitted line.

Run it from this directory, after installing the module:

    pip install .
    cd examples && python app.py

(`python examples/app.py` works as well: Python puts the script's directory
first on sys.path, which is where `trelvane` finds this application's
`model` and `corvash`.)
"""

import math

import corvash
import trelvane

IMAGE_POINTS = [(0.0, 0.1), (0.2, 0.3), (-0.15, 0.25), (0.1, 0.5)]

# Image points picked along an edge in the picture, with some scatter.
EDGE_X = [0.0, 0.1, 0.2, 0.3, 0.4]
EDGE_Y = [0.12, 0.19, 0.31, 0.38, 0.52]


def main():
    alpha, beta = trelvane.alpha, trelvane.beta
    print(
        "Camera {!r}: tilt {:.4f} rad ({:.1f} deg), pan {:.4f} rad ({:.1f} deg), "
        "height {}".format(
            trelvane.model, alpha, math.degrees(alpha), beta, math.degrees(beta),
            corvash.CAMERA_HEIGHT,
        )
    )
    print()
    print("Line through each image point:")
    print("{:>8} {:>8}   {:>9} {:>9}   {:>11} {:>11}".format(
        "x", "y", "Xw", "Yw", "slope k", "intercept b"))
    for x, y in IMAGE_POINTS:
        ground_x, ground_y = corvash.calc_distance(x, y, alpha, beta)
        k = trelvane.get_k(alpha, beta, x, y)
        b = trelvane.get_b(x, y, k)
        print("{:8.3f} {:8.3f}   {:9.4f} {:9.4f}   {:11.5f} {:11.5f}".format(
            x, y, ground_x, ground_y, k, b))
    print()
    slope, intercept, r_squared = trelvane.linear_regression(EDGE_X, EDGE_Y)
    print("Least-squares line through {} edge points:".format(len(EDGE_X)))
    print("  y = {:.5f} * x + {:.5f}    (r^2 = {:.5f})".format(slope, intercept, r_squared))


if __name__ == "__main__":
    main()
