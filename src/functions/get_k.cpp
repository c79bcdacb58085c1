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
#include "runtime/lookup.h"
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
using float_steps::math_is_real;

// math.<attribute>, with `math` read afresh at its own site.
Ref from_math(AttributeSite& site, Name attribute) {
    return global_attribute(site, name(Name::math), name(attribute));
}

// Each statement runs on doubles where it can (runtime/float_steps.h), and
// else the generic way, from its start.
PyObject* get_k(PyObject* alpha, PyObject* beta, PyObject* x, PyObject* y) {
    // One cache for each place that reads a global, in source order.
    static AttributeSite site[18];
    auto fail = [](int line) { return fail_at(get_k_function.qualified_name, line); };
    PyObject* const one = state.const_one;
    PyObject* const two = state.const_two;
    const RealMath& real = state.real_math;
    const double& pi = float_steps::real_math_check.pi;
    float_steps::MathCalls calls;
    Local gamma, seta, u, v, tanlamda, lamda, k;
    double a, b;
    const bool float_angles = exact_float(alpha, &a) && exact_float(beta, &b);

    // 16: gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    if (float_angles && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(16);
        const double tan_alpha = real.tan(a), tan_beta = real.tan(b);
        const double product = tan_alpha * tan_beta;
        if (product != 0.0) {
            const double inverse = 1.0 / product, angle = real.atan(inverse);
            if (all_finite(a, b, tan_alpha, tan_beta, inverse, angle)) gamma.set(angle);
        }
    }
    if (!gamma) {
        Ref atan = from_math(site[0], Name::atan);                      if (!atan) return fail(16);
        Ref tan = from_math(site[1], Name::tan);                        if (!tan) return fail(16);
        Ref tan_alpha = call(std::move(tan), alpha);                    if (!tan_alpha) return fail(16);
        tan = from_math(site[2], Name::tan);                            if (!tan) return fail(16);
        Ref tan_beta = call(std::move(tan), beta);                      if (!tan_beta) return fail(16);
        Ref t = multiply(std::move(tan_alpha), std::move(tan_beta));    if (!t) return fail(16);
        t = true_divide(one, std::move(t));                             if (!t) return fail(16);
        gamma.set(call(std::move(atan), std::move(t)));                 if (!gamma) return fail(16);
    }

    // 17: seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    if (float_angles && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(17);
        const double tan_beta = real.tan(b), tan_alpha = real.tan(a);
        double p1, p2;
        if (float_square(tan_beta, &p1) && float_square(tan_alpha, &p2) && p2 != 0.0) {
            const double sum = p1 + 1.0 / p2, root = real.sqrt(sum);
            if (root != 0.0) {
                const double inverse = 1.0 / root, angle = real.atan(inverse);
                if (all_finite(a, b, tan_beta, tan_alpha, sum, root, inverse, angle))
                    seta.set(angle);
            }
        }
    }
    if (!seta) {
        Ref atan = from_math(site[3], Name::atan);                      if (!atan) return fail(17);
        Ref sqrt = from_math(site[4], Name::sqrt);                      if (!sqrt) return fail(17);
        Ref tan = from_math(site[5], Name::tan);                        if (!tan) return fail(17);
        Ref t = call(std::move(tan), beta);                             if (!t) return fail(17);
        Ref p1 = power(std::move(t), two);                              if (!p1) return fail(17);
        tan = from_math(site[6], Name::tan);                            if (!tan) return fail(17);
        t = call(std::move(tan), alpha);                                if (!t) return fail(17);
        t = power(std::move(t), two);                                   if (!t) return fail(17);
        Ref q = true_divide(one, std::move(t));                         if (!q) return fail(17);
        t = add(std::move(p1), std::move(q));                           if (!t) return fail(17);
        t = call(std::move(sqrt), std::move(t));                        if (!t) return fail(17);
        t = true_divide(one, std::move(t));                             if (!t) return fail(17);
        seta.set(call(std::move(atan), std::move(t)));                  if (!seta) return fail(17);
    }

    // 18: Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    Ref pair[2];
    {
        Ref calc_distance = global_attribute(site[7], name(BodyName::corvash),
                                             name(BodyName::calc_distance));
                                                                        if (!calc_distance) return fail(18);
        Ref result = call(std::move(calc_distance), x, y, alpha, beta); if (!result) return fail(18);
        if (unpack_exact(std::move(result), 2, pair) < 0) return fail(18);
    }
    const Ref& Xw = pair[0];
    const Ref& Yw = pair[1];
    double xw, yw, g;
    const bool float_point = exact_float(Xw.get(), &xw) && exact_float(Yw.get(), &yw);

    // 19: u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    if (float_point && gamma.exact_float(&g) && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(19);
        const double cos_gamma = real.cos(g), sin_gamma = real.sin(g);
        if (all_finite(g, cos_gamma, sin_gamma)) u.set(xw * cos_gamma - yw * sin_gamma);
    }
    if (!u) {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return fail(19);
        Ref cos = from_math(site[8], Name::cos);                        if (!cos) return fail(19);
        Ref t = call(std::move(cos), gamma_object);                     if (!t) return fail(19);
        Ref left = multiply(Xw, std::move(t));                          if (!left) return fail(19);
        Ref sin = from_math(site[9], Name::sin);                        if (!sin) return fail(19);
        t = call(std::move(sin), gamma_object);                         if (!t) return fail(19);
        t = multiply(Yw, std::move(t));                                 if (!t) return fail(19);
        u.set(subtract(std::move(left), std::move(t)));                 if (!u) return fail(19);
    }

    // 20: v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    if (float_point && gamma.exact_float(&g) && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(20);
        const double sin_gamma = real.sin(g), cos_gamma = real.cos(g);
        if (all_finite(g, sin_gamma, cos_gamma)) v.set(xw * sin_gamma + yw * cos_gamma);
    }
    if (!v) {
        PyObject* gamma_object = gamma.object();                        if (!gamma_object) return fail(20);
        Ref sin = from_math(site[10], Name::sin);                       if (!sin) return fail(20);
        Ref t = call(std::move(sin), gamma_object);                     if (!t) return fail(20);
        Ref left = multiply(Xw, std::move(t));                          if (!left) return fail(20);
        Ref cos = from_math(site[11], Name::cos);                       if (!cos) return fail(20);
        t = call(std::move(cos), gamma_object);                         if (!t) return fail(20);
        t = multiply(Yw, std::move(t));                                 if (!t) return fail(20);
        v.set(add(std::move(left), std::move(t)));                      if (!v) return fail(20);
    }

    // 21: tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    double v_number, u_number, s;
    if (v.exact_float(&v_number) && u.exact_float(&u_number) && u_number != 0.0 &&
        seta.exact_float(&s) && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(21);
        const double quotient = (-v_number) / u_number;
        const double angle = pi / 2.0 - s, tangent = real.tan(angle);
        double square;
        if (float_square(tangent, &square)) {
            const double sum = 1.0 + square, root = real.sqrt(sum);
            if (all_finite(angle, tangent, sum, root)) tanlamda.set(quotient / root);
        }
    }
    if (!tanlamda) {
        PyObject* v_object = v.object();                                if (!v_object) return fail(21);
        PyObject* u_object = u.object();                                if (!u_object) return fail(21);
        PyObject* seta_object = seta.object();                          if (!seta_object) return fail(21);
        Ref t = negative(v_object);                                     if (!t) return fail(21);
        Ref d = true_divide(std::move(t), u_object);                    if (!d) return fail(21);
        Ref sqrt = from_math(site[12], Name::sqrt);                     if (!sqrt) return fail(21);
        Ref tan = from_math(site[13], Name::tan);                       if (!tan) return fail(21);
        t = from_math(site[14], Name::pi);                              if (!t) return fail(21);
        t = divide_int_right(std::move(t), two);                        if (!t) return fail(21);
        t = subtract(std::move(t), seta_object);                        if (!t) return fail(21);
        t = call(std::move(tan), std::move(t));                         if (!t) return fail(21);
        t = power(std::move(t), two);                                   if (!t) return fail(21);
        t = add_int_left(one, std::move(t));                            if (!t) return fail(21);
        t = call(std::move(sqrt), std::move(t));                        if (!t) return fail(21);
        tanlamda.set(true_divide(std::move(d), std::move(t)));          if (!tanlamda) return fail(21);
    }

    // 22: lamda = math.atan(tanlamda)
    double t_number;
    if (tanlamda.exact_float(&t_number) && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(22);
        const double angle = real.atan(t_number);
        if (all_finite(t_number, angle)) lamda.set(angle);
    }
    if (!lamda) {
        PyObject* tanlamda_object = tanlamda.object();                  if (!tanlamda_object) return fail(22);
        Ref atan = from_math(site[15], Name::atan);                     if (!atan) return fail(22);
        lamda.set(call(std::move(atan), tanlamda_object));              if (!lamda) return fail(22);
    }

    // 23: k = math.tan(math.pi / 2 - lamda)
    double l;
    if (lamda.exact_float(&l) && math_is_real()) {
        if (!calls.pass_recursion_guard()) return fail(23);
        const double angle = pi / 2.0 - l, tangent = real.tan(angle);
        if (all_finite(angle, tangent)) k.set(tangent);
    }
    if (!k) {
        PyObject* lamda_object = lamda.object();                        if (!lamda_object) return fail(23);
        Ref tan = from_math(site[16], Name::tan);                       if (!tan) return fail(23);
        Ref t = from_math(site[17], Name::pi);                          if (!t) return fail(23);
        t = divide_int_right(std::move(t), two);                        if (!t) return fail(23);
        t = subtract(std::move(t), lamda_object);                       if (!t) return fail(23);
        k.set(call(std::move(tan), std::move(t)));                      if (!k) return fail(23);
    }

    // 24: return k
    Ref k_object = k.take_object();                                     if (!k_object) return fail(23);
    return k_object.release();
}

PyObject* get_k_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_with_bound_arguments<get_k_function>(
        args, nargs, kwnames,
        [](PyObject* const* bound) { return get_k(bound[0], bound[1], bound[2], bound[3]); });
}

}  // namespace

}  // namespace trelvane
