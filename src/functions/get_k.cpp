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

using float_steps::call_math;
using float_steps::MathCalls;
using float_steps::Value;

// math.<attribute>, with `math` read afresh at its own site.
TRELVANE_FORCE_INLINE inline Ref from_math(AttributeSite& site, Name attribute) {
    return global_attribute(site, Name::math, attribute);
}

// The statements run on doubles where they can (runtime/float_steps.h): a
// call makes no float but `k`, unless a step has to go the generic way.
PyObject* get_k(PyObject* alpha, PyObject* beta, PyObject* x, PyObject* y) {
    // One cache for each place that reads a global, in source order.
    static AttributeSite site[18];
    auto fail = [](int line) { return fail_at(get_k_function.qualified_name, line); };
    PyObject* const one = state.const_one;
    PyObject* const two = state.const_two;
    const RealMath& real = state.real_math;
    MathCalls calls;

    // 16: gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    Ref atan = from_math(site[0], Name::atan);                      if (!atan) return fail(16);
    Ref tan = from_math(site[1], Name::tan);                        if (!tan) return fail(16);
    Value tan_alpha = call_math(std::move(tan), real.tan, alpha, calls);
                                                                    if (!tan_alpha) return fail(16);
    tan = from_math(site[2], Name::tan);                            if (!tan) return fail(16);
    Value tan_beta = call_math(std::move(tan), real.tan, beta, calls);
                                                                    if (!tan_beta) return fail(16);
    Value t = multiply(std::move(tan_alpha), std::move(tan_beta));  if (!t) return fail(16);
    t = true_divide(one, std::move(t));                             if (!t) return fail(16);
    Value gamma = call_math(std::move(atan), real.atan, std::move(t), calls);
                                                                    if (!gamma) return fail(16);

    // 17: seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    atan = from_math(site[3], Name::atan);                          if (!atan) return fail(17);
    Ref sqrt = from_math(site[4], Name::sqrt);                      if (!sqrt) return fail(17);
    tan = from_math(site[5], Name::tan);                            if (!tan) return fail(17);
    t = call_math(std::move(tan), real.tan, beta, calls);       if (!t) return fail(17);
    Value p1 = power(std::move(t), two);                            if (!p1) return fail(17);
    tan = from_math(site[6], Name::tan);                            if (!tan) return fail(17);
    t = call_math(std::move(tan), real.tan, alpha, calls);      if (!t) return fail(17);
    t = power(std::move(t), two);                                   if (!t) return fail(17);
    Value q = true_divide(one, std::move(t));                       if (!q) return fail(17);
    t = add(std::move(p1), std::move(q));                           if (!t) return fail(17);
    t = call_math(std::move(sqrt), real.sqrt, std::move(t), calls);
                                                                    if (!t) return fail(17);
    t = true_divide(one, std::move(t));                             if (!t) return fail(17);
    Value seta = call_math(std::move(atan), real.atan, std::move(t), calls);
                                                                    if (!seta) return fail(17);

    // 18: Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    Ref pair[2];
    Ref calc_distance = global_attribute(site[7], Name::corvash, Name::calc_distance);
                                                                    if (!calc_distance) return fail(18);
    Ref result = call(std::move(calc_distance), x, y, alpha, beta); if (!result) return fail(18);
    if (unpack_exact(std::move(result), 2, pair) < 0) return fail(18);
    Value Xw = std::move(pair[0]);
    Value Yw = std::move(pair[1]);

    // 19: u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    Ref cos = from_math(site[8], Name::cos);                        if (!cos) return fail(19);
    t = call_math(std::move(cos), real.cos, gamma, calls);      if (!t) return fail(19);
    Value left = multiply(Xw, std::move(t));                        if (!left) return fail(19);
    Ref sin = from_math(site[9], Name::sin);                        if (!sin) return fail(19);
    t = call_math(std::move(sin), real.sin, gamma, calls);      if (!t) return fail(19);
    t = multiply(Yw, std::move(t));                                 if (!t) return fail(19);
    Value u = subtract(std::move(left), std::move(t));              if (!u) return fail(19);

    // 20: v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    sin = from_math(site[10], Name::sin);                           if (!sin) return fail(20);
    t = call_math(std::move(sin), real.sin, gamma, calls);      if (!t) return fail(20);
    left = multiply(Xw, std::move(t));                              if (!left) return fail(20);
    cos = from_math(site[11], Name::cos);                           if (!cos) return fail(20);
    t = call_math(std::move(cos), real.cos, gamma, calls);      if (!t) return fail(20);
    t = multiply(Yw, std::move(t));                                 if (!t) return fail(20);
    Value v = add(std::move(left), std::move(t));                   if (!v) return fail(20);

    // 21: tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    t = negative(v);                                                if (!t) return fail(21);
    Value d = true_divide(std::move(t), u);                         if (!d) return fail(21);
    sqrt = from_math(site[12], Name::sqrt);                         if (!sqrt) return fail(21);
    tan = from_math(site[13], Name::tan);                           if (!tan) return fail(21);
    t = Value(from_math(site[14], Name::pi));                       if (!t) return fail(21);
    t = divide_int_right(std::move(t), two);                        if (!t) return fail(21);
    t = subtract(std::move(t), seta);                               if (!t) return fail(21);
    t = call_math(std::move(tan), real.tan, std::move(t), calls);
                                                                    if (!t) return fail(21);
    t = power(std::move(t), two);                                   if (!t) return fail(21);
    t = add_int_left(one, std::move(t));                            if (!t) return fail(21);
    t = call_math(std::move(sqrt), real.sqrt, std::move(t), calls);
                                                                    if (!t) return fail(21);
    Value tanlamda = true_divide(std::move(d), std::move(t));       if (!tanlamda) return fail(21);

    // 22: lamda = math.atan(tanlamda)
    atan = from_math(site[15], Name::atan);                         if (!atan) return fail(22);
    Value lamda = call_math(std::move(atan), real.atan, tanlamda, calls);
                                                                    if (!lamda) return fail(22);

    // 23: k = math.tan(math.pi / 2 - lamda)
    tan = from_math(site[16], Name::tan);                           if (!tan) return fail(23);
    t = Value(from_math(site[17], Name::pi));                       if (!t) return fail(23);
    t = divide_int_right(std::move(t), two);                        if (!t) return fail(23);
    t = subtract(std::move(t), lamda);                              if (!t) return fail(23);
    Value k = call_math(std::move(tan), real.tan, std::move(t), calls);
                                                                    if (!k) return fail(23);

    // 24: return k
    Ref k_object = k.take_object();                                 if (!k_object) return fail(23);
    return k_object.release();
}

PyObject* get_k_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_with_bound_arguments<get_k_function>(
        args, nargs, kwnames,
        [](PyObject* const* bound) { return get_k(bound[0], bound[1], bound[2], bound[3]); });
}

}  // namespace

}  // namespace trelvane
