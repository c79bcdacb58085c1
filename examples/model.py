"""Camera model of the example application.

`Model()` describes one camera mounted above flat ground:

- `alpha`: the tilt, the angle in radians by which the optical axis points
  down from the horizontal (0 < alpha < pi/2);
- `beta`: the pan, the angle in radians by which the camera is turned
  counter-clockwise about the vertical, away from the ground's Y axis.

`trelvane` makes one instance when it is imported and copies both angles
into its own globals `trelvane.alpha` and `trelvane.beta`.
"""

DEFAULT_TILT = 0.5
DEFAULT_PAN = 0.3


class Model:
    def __init__(self, alpha=DEFAULT_TILT, beta=DEFAULT_PAN):
        self.alpha = alpha
        self.beta = beta

    def __repr__(self):
        return "Model(alpha={!r}, beta={!r})".format(self.alpha, self.beta)
