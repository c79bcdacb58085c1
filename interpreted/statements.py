import math
import model
import corvash
from scipy import stats

model = model.Model()
alpha = model.alpha
beta = model.beta

# The interpreted counterpart of `trelvane`: the same globals, functions and
# statements, on the lines that the module's traceback entries name, run by
# CPython's evaluation loop; bench/ times it and tests/ compare with it.


def get_k(alpha, beta, x, y):
    gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    lamda = math.atan(tanlamda)
    k = math.tan(math.pi / 2 - lamda)
    return k


# Intercept of the line of slope k through (x, y).



def get_b(x, y, k):
    b = y - x * k
    return b


# Slope, intercept and r squared of a least-squares fit.




def linear_regression(x, y):
    slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
    return slope, intercept, r_value ** 2


__test__ = {}
