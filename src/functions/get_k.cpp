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

#include <iterator>

#include "runtime/arithmetic.h"
#include "runtime/binding.h"
#include "runtime/float_steps.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/statement.h"
#include "runtime/unpack.h"

namespace trelvane {

namespace {

PyObject* get_k_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

constexpr const char* variables[] = {"alpha", "beta", "x", "y", "gamma", "seta", "Xw",
                                     "Yw", "u", "v", "tanlamda", "lamda", "k"};
PyObject* variable_names[std::size(variables)];

}  // namespace

constexpr FunctionDescription get_k_function = {
    "get_k", "trelvane.get_k", 15, 4, variables, std::size(variables), variable_names,
    get_k_entry, vector_call_slot<get_k_entry>};

namespace {

using float_steps::all_finite;
using float_steps::Local;

// math.<attribute>, with `math` read afresh at its own site.
Ref from_math(AttributeSite& site, Name attribute) {
    return global_attribute(site, name(Name::math), name(attribute));
}

// Each statement runs on doubles where it can (runtime/float_steps.h), and
// else the generic way, from its start (runtime/statement.h). A math
// function applied again to the same double within one run on doubles gives
// the same bits: it is applied once.
PyObject* get_k(PyObject* alpha, PyObject* beta, PyObject* x, PyObject* y) {
    // One cache for each place that reads a global, in source order.
    static AttributeSite site[18];
    PyObject* const one = state.const_one;
    PyObject* const two = state.const_two;
    const RealMath& real = state.real_math;
    const double& pi = float_steps::real_math_check.pi;
    constexpr OnDoubles computed = OnDoubles::computed, not_here = OnDoubles::not_here;
    // The locals, declared in the order of the variables and released at
    // return in the interpreter's order (runtime/locals.h).
    ReleasedLocals<9> released;
    Local gamma, seta;
    Ref pair[2];
    Local u, v, tanlamda, lamda, k;
    FrameLocals locals(get_k_function, {alpha, beta, x, y}, released, gamma, seta, pair[0],
                       pair[1], u, v, tanlamda, lamda, k);
    Statements statements(locals);
    double a, b;
    const bool float_angles = exact_float(alpha, &a) && exact_float(beta, &b);
    bool tangents_known = false;
    double tan_alpha = 0.0, tan_beta = 0.0;

    // 16: gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    if (!statements.assign(gamma, 16, [&](double* result) {
        if (!float_angles) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        tan_alpha = real.tan(a), tan_beta = real.tan(b);
        const double product = tan_alpha * tan_beta;
        if (product == 0.0) return not_here;
        const double inverse = 1.0 / product, angle = real.atan(inverse);
        if (!all_finite(a, b, tan_alpha, tan_beta, inverse, angle)) return not_here;
        tangents_known = true;
        *result = angle;
        return computed;
    }, [&]() -> Ref {
        Ref atan = from_math(site[0], Name::atan);                      if (!atan) return {};
        Ref tan = from_math(site[1], Name::tan);                        if (!tan) return {};
        Ref tan_alpha = call(std::move(tan), alpha);                    if (!tan_alpha) return {};
        tan = from_math(site[2], Name::tan);                            if (!tan) return {};
        Ref tan_beta = call(std::move(tan), beta);                      if (!tan_beta) return {};
        Ref t = multiply(std::move(tan_alpha), std::move(tan_beta));    if (!t) return {};
        t = true_divide(one, std::move(t));                             if (!t) return {};
        return call(std::move(atan), std::move(t));
    })) return nullptr;

    // 17: seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    if (!statements.assign(seta, 17, [&](double* result) {
        if (!float_angles) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        if (!tangents_known) tan_beta = real.tan(b), tan_alpha = real.tan(a);
        double p1, p2;
        if (!float_square(tan_beta, &p1) || !float_square(tan_alpha, &p2) || p2 == 0.0)
            return not_here;
        const double sum = p1 + 1.0 / p2, root = real.sqrt(sum);
        if (root == 0.0) return not_here;
        const double inverse = 1.0 / root, angle = real.atan(inverse);
        if (!all_finite(a, b, tan_beta, tan_alpha, sum, root, inverse, angle)) return not_here;
        *result = angle;
        return computed;
    }, [&]() -> Ref {
        Ref atan = from_math(site[3], Name::atan);                      if (!atan) return {};
        Ref sqrt = from_math(site[4], Name::sqrt);                      if (!sqrt) return {};
        Ref tan = from_math(site[5], Name::tan);                        if (!tan) return {};
        Ref t = call(std::move(tan), beta);                             if (!t) return {};
        Ref p1 = power(std::move(t), two);                              if (!p1) return {};
        tan = from_math(site[6], Name::tan);                            if (!tan) return {};
        t = call(std::move(tan), alpha);                                if (!t) return {};
        t = power(std::move(t), two);                                   if (!t) return {};
        Ref q = true_divide(one, std::move(t));                         if (!q) return {};
        t = add(std::move(p1), std::move(q));                           if (!t) return {};
        t = call(std::move(sqrt), std::move(t));                        if (!t) return {};
        t = true_divide(one, std::move(t));                             if (!t) return {};
        return call(std::move(atan), std::move(t));
    })) return nullptr;

    // 18: Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    if (!statements.run(18, [&] {
        Ref calc_distance = global_attribute(site[7], name(BodyName::corvash),
                                                         name(BodyName::calc_distance));
                                                                        if (!calc_distance) return false;
        Ref result = call(std::move(calc_distance), x, y, alpha, beta); if (!result) return false;
        return unpack_exact(std::move(result), 2, pair) == 0;
    })) return nullptr;
    const Ref& Xw = pair[0];
    const Ref& Yw = pair[1];
    double xw, yw, g;
    const bool float_point = exact_float(Xw.get(), &xw) && exact_float(Yw.get(), &yw);
    bool gamma_turned = false;
    double cos_gamma = 0.0, sin_gamma = 0.0;

    // 19: u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    if (!statements.assign(u, 19, [&](double* result) {
        if (!float_point || !gamma.exact_float(&g)) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        real.sin_and_cos(g, &sin_gamma, &cos_gamma);
        if (!all_finite(g, cos_gamma, sin_gamma)) return not_here;
        gamma_turned = true;
        *result = xw * cos_gamma - yw * sin_gamma;
        return computed;
    }, [&]() -> Ref {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return {};
        Ref cos = from_math(site[8], Name::cos);                        if (!cos) return {};
        Ref t = call(std::move(cos), gamma_object);                     if (!t) return {};
        Ref left = multiply(Xw, std::move(t));                          if (!left) return {};
        Ref sin = from_math(site[9], Name::sin);                        if (!sin) return {};
        t = call(std::move(sin), gamma_object);                         if (!t) return {};
        t = multiply(Yw, std::move(t));                                 if (!t) return {};
        return subtract(std::move(left), std::move(t));
    })) return nullptr;

    // 20: v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    if (!statements.assign(v, 20, [&](double* result) {
        if (!float_point || !gamma.exact_float(&g)) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        if (!gamma_turned) {
            real.sin_and_cos(g, &sin_gamma, &cos_gamma);
            if (!all_finite(g, sin_gamma, cos_gamma)) return not_here;
        }
        *result = xw * sin_gamma + yw * cos_gamma;
        return computed;
    }, [&]() -> Ref {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return {};
        Ref sin = from_math(site[10], Name::sin);                       if (!sin) return {};
        Ref t = call(std::move(sin), gamma_object);                     if (!t) return {};
        Ref left = multiply(Xw, std::move(t));                          if (!left) return {};
        Ref cos = from_math(site[11], Name::cos);                       if (!cos) return {};
        t = call(std::move(cos), gamma_object);                         if (!t) return {};
        t = multiply(Yw, std::move(t));                                 if (!t) return {};
        return add(std::move(left), std::move(t));
    })) return nullptr;

    // 21: tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    if (!statements.assign(tanlamda, 21, [&](double* result) {
        double v_number, u_number, s;
        if (!v.exact_float(&v_number) || !u.exact_float(&u_number) || u_number == 0.0 ||
            !seta.exact_float(&s))
            return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        const double quotient = (-v_number) / u_number;
        const double angle = pi / 2.0 - s, tangent = real.tan(angle);
        double square;
        if (!float_square(tangent, &square)) return not_here;
        const double sum = 1.0 + square, root = real.sqrt(sum);
        if (!all_finite(angle, tangent, sum, root)) return not_here;
        *result = quotient / root;
        return computed;
    }, [&]() -> Ref {
        PyObject* v_object = v.object();                                if (!v_object) return {};
        PyObject* u_object = u.object();                                if (!u_object) return {};
        PyObject* seta_object = seta.object();                          if (!seta_object) return {};
        Ref t = negative(v_object);                                     if (!t) return {};
        Ref d = true_divide(std::move(t), u_object);                    if (!d) return {};
        Ref sqrt = from_math(site[12], Name::sqrt);                     if (!sqrt) return {};
        Ref tan = from_math(site[13], Name::tan);                       if (!tan) return {};
        t = from_math(site[14], Name::pi);                              if (!t) return {};
        t = divide_int_right(std::move(t), two);                        if (!t) return {};
        t = subtract(std::move(t), seta_object);                        if (!t) return {};
        t = call(std::move(tan), std::move(t));                         if (!t) return {};
        t = power(std::move(t), two);                                   if (!t) return {};
        t = add_int_left(one, std::move(t));                            if (!t) return {};
        t = call(std::move(sqrt), std::move(t));                        if (!t) return {};
        return true_divide(std::move(d), std::move(t));
    })) return nullptr;

    // 22: lamda = math.atan(tanlamda)
    if (!statements.assign(lamda, 22, [&](double* result) {
        double t;
        if (!tanlamda.exact_float(&t)) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        const double angle = real.atan(t);
        if (!all_finite(t, angle)) return not_here;
        *result = angle;
        return computed;
    }, [&]() -> Ref {
        PyObject* tanlamda_object = tanlamda.object();                  if (!tanlamda_object) return {};
        Ref atan = from_math(site[15], Name::atan);                     if (!atan) return {};
        return call(std::move(atan), tanlamda_object);
    })) return nullptr;

    // 23: k = math.tan(math.pi / 2 - lamda)
    if (!statements.assign(k, 23, [&](double* result) {
        double l;
        if (!lamda.exact_float(&l)) return not_here;
        if (!statements.math_ready()) return statements.not_ready();
        const double angle = pi / 2.0 - l, tangent = real.tan(angle);
        if (!all_finite(angle, tangent)) return not_here;
        *result = tangent;
        return computed;
    }, [&]() -> Ref {
        PyObject* lamda_object = lamda.object();                        if (!lamda_object) return {};
        Ref tan = from_math(site[16], Name::tan);                       if (!tan) return {};
        Ref t = from_math(site[17], Name::pi);                          if (!t) return {};
        t = divide_int_right(std::move(t), two);                        if (!t) return {};
        t = subtract(std::move(t), lamda_object);                       if (!t) return {};
        return call(std::move(tan), std::move(t));
    })) return nullptr;

    // 24: return k
    // Making k's float belongs to its statement: a failure is line 23's.
    Ref k_object;
    if (!statements.run(23, [&] { return static_cast<bool>(k_object = k.take_object()); }))
        return nullptr;
    return k_object.release();
}

PyObject* get_k_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_with_bound_arguments<get_k_function>(
        args, nargs, kwnames,
        [](PyObject* const* bound) { return get_k(bound[0], bound[1], bound[2], bound[3]); });
}

}  // namespace

}  // namespace trelvane
