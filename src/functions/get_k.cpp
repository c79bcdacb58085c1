// 15: def get_k(alpha, beta, x, y):
// 16:     gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
// 17:     seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
// 18:     Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
// 19:     u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
// 20:     v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
// 21:     tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
// 22:     lamda = math.atan(tanlamda)
// 23:     k = math.tan(math.pi / 2 - lamda)
// 24:     return k
#include "functions/functions.h"

#include <optional>

#include "runtime/arithmetic.h"
#include "runtime/caches.h"
#include "runtime/definition.h"
#include "runtime/float_steps.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/real_math.h"
#include "runtime/statement.h"
#include "runtime/unpack.h"

namespace trelvane {

namespace {

struct GetK {
    static constexpr char function_name[] = "get_k";
    static constexpr int definition_line = 15;
    static constexpr const char* parameters[] = {"alpha", "beta", "x", "y"};
    static constexpr const char* locals[] = {"gamma", "seta", "Xw",       "Yw", "u",
                                             "v",     "tanlamda", "lamda", "k"};
    static PyObject* body(PyObject* alpha, PyObject* beta, PyObject* x, PyObject* y);
};

}  // namespace

const FunctionDescription& get_k_function = Defined<defining_module, GetK>::description;

namespace {

using float_steps::all_finite;
using float_steps::Local;
using float_steps::ReturnedLocal;
using Number = std::optional<double>;

// math.<attribute>, with `math` read afresh at the read's own site.
Ref from_math(AttributeSite& site, MathName attribute) {
    return global_attribute(site, name(MathName::math), name(attribute));
}

// Each statement runs on doubles where it can (runtime/float_steps.h), and
// else the generic way, from its start (runtime/statement.h). A math
// function applied again to the same double within one run on doubles gives
// the same bits: it is applied once.
PyObject* GetK::body(PyObject* alpha, PyObject* beta, PyObject* x, PyObject* y) {
    PyObject* const one = state.const_one;
    PyObject* const two = state.const_two;
    // The locals, declared in the order of the variables and released at
    // return in the interpreter's order (runtime/locals.h).
    ReleasedLocals<9> released;
    Local gamma, seta;
    Ref pair[2];
    Local u, v, tanlamda, lamda;
    ReturnedLocal k;
    FrameLocals frame(get_k_function, {alpha, beta, x, y}, released, gamma, seta, pair[0],
                      pair[1], u, v, tanlamda, lamda, k);
    OnRealMath doubles(frame);
    double a = 0.0, b = 0.0;
    const bool float_angles = exact_float(alpha, &a) && exact_float(beta, &b);
    bool tangents_known = false;
    double tan_alpha = 0.0, tan_beta = 0.0;

    // 16: gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    if (doubles.assign(gamma, 16, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        if (!float_angles) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        tan_alpha = math->tan(a), tan_beta = math->tan(b);
        const double product = tan_alpha * tan_beta;
        if (product == 0.0) return {};
        const double inverse = 1.0 / product, angle = math->atan(inverse);
        if (!all_finite(a, b, tan_alpha, tan_beta, inverse, angle)) return {};
        tangents_known = true;
        return angle;
    }, [&]() -> Ref {
        Ref atan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::atan);
                                                                        if (!atan) return {};
        Ref tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        Ref alpha_tangent = call(std::move(tan), alpha);                if (!alpha_tangent) return {};
        tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        Ref beta_tangent = call(std::move(tan), beta);                  if (!beta_tangent) return {};
        Ref t = multiply(std::move(alpha_tangent), std::move(beta_tangent));
                                                                        if (!t) return {};
        t = true_divide(one, std::move(t));                             if (!t) return {};
        return call(std::move(atan), std::move(t));
    }) < 0) return nullptr;

    // 17: seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    if (doubles.assign(seta, 17, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        if (!float_angles) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        if (!tangents_known) tan_beta = math->tan(b), tan_alpha = math->tan(a);
        double p1, p2;
        if (!float_square(tan_beta, &p1) || !float_square(tan_alpha, &p2) || p2 == 0.0)
            return {};
        const double sum = p1 + 1.0 / p2, root = math->sqrt(sum);
        if (root == 0.0) return {};
        const double inverse = 1.0 / root, angle = math->atan(inverse);
        if (!all_finite(a, b, tan_beta, tan_alpha, sum, root, inverse, angle)) return {};
        return angle;
    }, [&]() -> Ref {
        Ref atan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::atan);
                                                                        if (!atan) return {};
        Ref sqrt = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::sqrt);
                                                                        if (!sqrt) return {};
        Ref tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        Ref t = call(std::move(tan), beta);                             if (!t) return {};
        Ref p1 = power(std::move(t), two);                              if (!p1) return {};
        tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        t = call(std::move(tan), alpha);                                if (!t) return {};
        t = power(std::move(t), two);                                   if (!t) return {};
        Ref q = true_divide(one, std::move(t));                         if (!q) return {};
        t = add(std::move(p1), std::move(q));                           if (!t) return {};
        t = call(std::move(sqrt), std::move(t));                        if (!t) return {};
        t = true_divide(one, std::move(t));                             if (!t) return {};
        return call(std::move(atan), std::move(t));
    }) < 0) return nullptr;

    // 18: Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    if (doubles.run(18, [&]() TRELVANE_FORCE_INLINE_LAMBDA {
        Ref calc_distance = global_attribute(TRELVANE_OWN_CACHE(AttributeSite),
                                             name(BodyName::corvash),
                                             name(BodyName::calc_distance));
                                                                        if (!calc_distance) return -1;
        Ref result = call(std::move(calc_distance), x, y, alpha, beta); if (!result) return -1;
        return unpack_exact(std::move(result), 2, pair);
    }) < 0) return nullptr;
    const Ref& Xw = pair[0];
    const Ref& Yw = pair[1];
    double xw, yw, g;
    const bool float_point = exact_float(Xw.get(), &xw) && exact_float(Yw.get(), &yw);
    bool gamma_turned = false;
    double cos_gamma = 0.0, sin_gamma = 0.0;

    // 19: u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    if (doubles.assign(u, 19, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        if (!float_point || !gamma.exact_float(&g)) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        math->sin_and_cos(g, &sin_gamma, &cos_gamma);
        if (!all_finite(g, cos_gamma, sin_gamma)) return {};
        gamma_turned = true;
        return xw * cos_gamma - yw * sin_gamma;
    }, [&]() -> Ref {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return {};
        Ref cos = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::cos);
                                                                        if (!cos) return {};
        Ref t = call(std::move(cos), gamma_object);                     if (!t) return {};
        Ref left = multiply(Xw, std::move(t));                          if (!left) return {};
        Ref sin = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::sin);
                                                                        if (!sin) return {};
        t = call(std::move(sin), gamma_object);                         if (!t) return {};
        t = multiply(Yw, std::move(t));                                 if (!t) return {};
        return subtract(std::move(left), std::move(t));
    }) < 0) return nullptr;

    // 20: v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    if (doubles.assign(v, 20, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        if (!float_point || !gamma.exact_float(&g)) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        if (!gamma_turned) {
            math->sin_and_cos(g, &sin_gamma, &cos_gamma);
            if (!all_finite(g, sin_gamma, cos_gamma)) return {};
        }
        return xw * sin_gamma + yw * cos_gamma;
    }, [&]() -> Ref {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return {};
        Ref sin = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::sin);
                                                                        if (!sin) return {};
        Ref t = call(std::move(sin), gamma_object);                     if (!t) return {};
        Ref left = multiply(Xw, std::move(t));                          if (!left) return {};
        Ref cos = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::cos);
                                                                        if (!cos) return {};
        t = call(std::move(cos), gamma_object);                         if (!t) return {};
        t = multiply(Yw, std::move(t));                                 if (!t) return {};
        return add(std::move(left), std::move(t));
    }) < 0) return nullptr;

    // 21: tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    if (doubles.assign(tanlamda, 21, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        double v_number, u_number, s;
        if (!v.exact_float(&v_number) || !u.exact_float(&u_number) || u_number == 0.0 ||
            !seta.exact_float(&s))
            return {};
        const RealMath* math = run.math();                              if (!math) return {};
        const double quotient = (-v_number) / u_number;
        const double angle = math->pi / 2.0 - s, tangent = math->tan(angle);
        double square;
        if (!float_square(tangent, &square)) return {};
        const double sum = 1.0 + square, root = math->sqrt(sum);
        if (!all_finite(angle, tangent, sum, root)) return {};
        return quotient / root;
    }, [&]() -> Ref {
        PyObject* v_object = v.object();                                if (!v_object) return {};
        PyObject* u_object = u.object();                                if (!u_object) return {};
        PyObject* seta_object = seta.object();                          if (!seta_object) return {};
        Ref t = negative(v_object);                                     if (!t) return {};
        Ref d = true_divide(std::move(t), u_object);                    if (!d) return {};
        Ref sqrt = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::sqrt);
                                                                        if (!sqrt) return {};
        Ref tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        t = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::pi); if (!t) return {};
        t = divide_int_right(std::move(t), two);                        if (!t) return {};
        t = subtract(std::move(t), seta_object);                        if (!t) return {};
        t = call(std::move(tan), std::move(t));                         if (!t) return {};
        t = power(std::move(t), two);                                   if (!t) return {};
        t = add_int_left(one, std::move(t));                            if (!t) return {};
        t = call(std::move(sqrt), std::move(t));                        if (!t) return {};
        return true_divide(std::move(d), std::move(t));
    }) < 0) return nullptr;

    // 22: lamda = math.atan(tanlamda)
    if (doubles.assign(lamda, 22, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        double t;
        if (!tanlamda.exact_float(&t)) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        const double angle = math->atan(t);
        if (!all_finite(t, angle)) return {};
        return angle;
    }, [&]() -> Ref {
        PyObject* tanlamda_object = tanlamda.object();                  if (!tanlamda_object) return {};
        Ref atan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::atan);
                                                                        if (!atan) return {};
        return call(std::move(atan), tanlamda_object);
    }) < 0) return nullptr;

    // 23: k = math.tan(math.pi / 2 - lamda)
    // k is returned: a double is made into its float by this statement.
    if (doubles.assign(k, 23, [&](auto& run) TRELVANE_FORCE_INLINE_LAMBDA -> Number {
        double l;
        if (!lamda.exact_float(&l)) return {};
        const RealMath* math = run.math();                              if (!math) return {};
        const double angle = math->pi / 2.0 - l, tangent = math->tan(angle);
        if (!all_finite(angle, tangent)) return {};
        return tangent;
    }, [&]() -> Ref {
        PyObject* lamda_object = lamda.object();                        if (!lamda_object) return {};
        Ref tan = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::tan);
                                                                        if (!tan) return {};
        Ref t = from_math(TRELVANE_OWN_CACHE(AttributeSite), MathName::pi);
                                                                        if (!t) return {};
        t = divide_int_right(std::move(t), two);                        if (!t) return {};
        t = subtract(std::move(t), lamda_object);                       if (!t) return {};
        return call(std::move(tan), std::move(t));
    }) < 0) return nullptr;

    // 24: return k
    return k.take().release();
}

}  // namespace

}  // namespace trelvane
