"""Draw the example's geometry from the module's own results into
docs/geometry.png.

    pip install . -r requirements/plot.txt
    python examples/make_figure.py [--output PATH]

Left: the ground points that corvash.calc_distance gives for the example's
image points, and the same points turned by the angle gamma that get_k turns
them by.  Middle: the line of slope get_k(...) and intercept get_b(...)
through each image point.  Right: the edge points of the example and the
line that linear_regression fits to them.
"""

import argparse
import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend is chosen first)

import app  # noqa: E402
import corvash  # noqa: E402
import trelvane  # noqa: E402

EXAMPLES_DIR = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(os.path.dirname(EXAMPLES_DIR), "docs", "geometry.png")

IMAGE_X_RANGE = (-0.4, 0.4)
IMAGE_Y_RANGE = (-0.05, 0.65)
ARC_STEPS = 40


def turn(point, angle):
    x, y = point
    return (x * math.cos(angle) - y * math.sin(angle),
            x * math.sin(angle) + y * math.cos(angle))


def draw_ground(axes, alpha, beta, colours):
    gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    axes.plot([0], [0], marker="^", color="black", markersize=9, linestyle="none",
              label="below the camera")
    # The optical axis meets the ground this far ahead of the camera.
    centre = turn((0.0, corvash.CAMERA_HEIGHT / math.tan(alpha)), beta)
    axes.plot([0, centre[0]], [0, centre[1]], color="grey", linestyle="--",
              label="to the image centre")
    for (x, y), colour in zip(app.IMAGE_POINTS, colours):
        ground = corvash.calc_distance(x, y, alpha, beta)
        arc = [turn(ground, gamma * step / ARC_STEPS) for step in range(ARC_STEPS + 1)]
        axes.plot([p[0] for p in arc], [p[1] for p in arc], color=colour, alpha=0.5,
                  linewidth=1)
        axes.plot(*ground, marker="o", color=colour)
        axes.plot(*arc[-1], marker="s", color=colour, fillstyle="none")
    axes.plot([], [], marker="o", color="grey", linestyle="none", label="(Xw, Yw)")
    axes.plot([], [], marker="s", color="grey", fillstyle="none", linestyle="none",
              label="(u, v): turned by gamma = {:.1f} deg".format(math.degrees(gamma)))
    axes.set_title("Ground plane")
    axes.set_xlabel("X (same unit as the camera height)")
    axes.set_ylabel("Y")
    axes.set_aspect("equal", adjustable="datalim")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="best", fontsize="small")


def draw_image_lines(axes, alpha, beta, colours):
    xs = IMAGE_X_RANGE
    for (x, y), colour in zip(app.IMAGE_POINTS, colours):
        k = trelvane.get_k(alpha, beta, x, y)
        b = trelvane.get_b(x, y, k)
        axes.plot(xs, [k * end + b for end in xs], color=colour,
                  label="k = {:.2f}, b = {:.2f}".format(k, b))
        axes.plot(x, y, marker="o", color=colour)
    axes.set_xlim(*IMAGE_X_RANGE)
    axes.set_ylim(IMAGE_Y_RANGE[1], IMAGE_Y_RANGE[0])  # image y points down
    axes.set_title("Image plane: y = k x + b through each point")
    axes.set_xlabel("x (focal lengths)")
    axes.set_ylabel("y (focal lengths, downwards)")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="lower left", fontsize="small")


def draw_regression(axes):
    slope, intercept, r_squared = trelvane.linear_regression(app.EDGE_X, app.EDGE_Y)
    axes.plot(app.EDGE_X, app.EDGE_Y, marker="o", linestyle="none", color="tab:blue",
              label="edge points")
    ends = (min(app.EDGE_X), max(app.EDGE_X))
    axes.plot(ends, [slope * end + intercept for end in ends], color="tab:red",
              label="y = {:.3f} x + {:.3f}\nr^2 = {:.4f}".format(slope, intercept, r_squared))
    axes.set_title("linear_regression of the edge points")
    axes.set_xlabel("x")
    axes.set_ylabel("y")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="upper left", fontsize="small")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="PNG to write")
    options = parser.parse_args(argv)

    alpha, beta = trelvane.alpha, trelvane.beta
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:purple"]
    figure, (ground, image, regression) = plt.subplots(1, 3, figsize=(16, 5.2))
    figure.suptitle("Camera tilted down by alpha = {:.2f} rad and panned by beta = {:.2f} rad, "
                    "{} above the ground".format(alpha, beta, corvash.CAMERA_HEIGHT))
    draw_ground(ground, alpha, beta, colours)
    draw_image_lines(image, alpha, beta, colours)
    draw_regression(regression)
    figure.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    figure.savefig(options.output, dpi=100)
    print("wrote", options.output)


if __name__ == "__main__":
    main()
