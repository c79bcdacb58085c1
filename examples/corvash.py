"""Ground coordinates of an image point, for the example application.

The camera is a pinhole at height `CAMERA_HEIGHT` above flat ground, tilted
down by `alpha` and panned by `beta` (see model.py).  An image point (x, y)
is given in units of the focal length, measured from the image centre, x to
the right and y downwards.  Its ray leaves the camera, before the pan, in the
direction

    (x,  cos(alpha) - y * sin(alpha),  -(sin(alpha) + y * cos(alpha)))

(ground axes X to the right, Y forward, Z up) and meets the ground at the
distance t = CAMERA_HEIGHT / (sin(alpha) + y * cos(alpha)).  The ground point
(t * x, t * (cos(alpha) - y * sin(alpha))) is then turned counter-clockwise by
the pan `beta` about the point below the camera, which is the origin.
"""

import math

CAMERA_HEIGHT = 1.5


def calc_distance(x, y, alpha, beta):
    """Return (Xw, Yw), the ground point that the image point (x, y) shows,
    in the same length unit as CAMERA_HEIGHT."""
    descent = math.sin(alpha) + y * math.cos(alpha)
    if descent <= 0.0:
        raise ValueError(
            "image point ({!r}, {!r}) lies on or above the horizon".format(x, y)
        )
    t = CAMERA_HEIGHT / descent
    across = t * x
    ahead = t * (math.cos(alpha) - y * math.sin(alpha))
    return (
        across * math.cos(beta) - ahead * math.sin(beta),
        across * math.sin(beta) + ahead * math.cos(beta),
    )
