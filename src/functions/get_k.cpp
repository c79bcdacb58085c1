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

#include "runtime/body_frame.h"
#include "runtime/caches.h"
#include "runtime/calls.h"
#include "runtime/definition.h"
#include "runtime/expression_statements.h"
#include "runtime/expressions.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/unpack.h"

namespace trelvane {

namespace {

struct GetK {
    static constexpr char function_name[] = "get_k";
    static constexpr int definition_line = 15;
    static constexpr const char* parameters[] = {"alpha", "beta", "x", "y"};
    static constexpr const char* locals[] = {"gamma", "seta", "Xw",       "Yw", "u",
                                             "v",     "tanlamda", "lamda", "k"};
    static PyObject* body(Parameter alpha, Parameter beta, Parameter x, Parameter y);
};

}  // namespace

// Bound before the body is defined because the body itself names get_k_function when it sets up
// its frame.
const FunctionDescription& get_k_function = Defined<defining_module, GetK>::description;

namespace {

using namespace expression;

// Each statement is tried on doubles, and else runs the generic way from its
// start (runtime/expression_statements.h).
PyObject* GetK::body(Parameter alpha, Parameter beta, Parameter x, Parameter y) {
    // The locals, declared in the order of the variables and released at
    // return in the interpreter's order (runtime/locals.h).
    ReleasedLocals<9> released;
    Local gamma, seta;
    Ref unpacked[2];
    Ref& Xw = unpacked[0];
    Ref& Yw = unpacked[1];
    Local u, v, tanlamda, lamda;
    ReturnedLocal k;
    TRELVANE_BODY_FRAME(frame, get_k_function, released, (alpha, beta, x, y), gamma, seta, Xw, Yw,
                        u, v, tanlamda, lamda, k);
    ExpressionStatements statements(frame);

    // 16: gamma = math.atan(1 / (math.tan(alpha) * math.tan(beta)))
    if (statements.assign(gamma, 16, [&] {
        return math.atan(one / (math.tan(alpha) * math.tan(beta)));
    }) < 0) return nullptr;

    // 17: seta = math.atan(1 / math.sqrt(math.tan(beta) ** 2 + 1 / math.tan(alpha) ** 2))
    if (statements.assign(seta, 17, [&] {
        return math.atan(one / math.sqrt(power(math.tan(beta), two) +
                                         one / power(math.tan(alpha), two)));
    }) < 0) return nullptr;

    // 18: Xw, Yw = corvash.calc_distance(x, y, alpha, beta)
    // Inlined: out of line, its call and closure cost the body more than its code.
    if (statements.run(18, [&]() TRELVANE_FORCE_INLINE_LAMBDA {
        Ref calc_distance = global_attribute(TRELVANE_OWN_CACHE(AttributeSite),
                                             name(BodyName::corvash),
                                             name(BodyName::calc_distance));
                                                                        if (!calc_distance) return -1;
        Ref result = call(std::move(calc_distance), x, y, alpha, beta); if (!result) return -1;
        return unpack_exact(std::move(result), 2, unpacked);
    }) < 0) return nullptr;

    // 19: u = Xw * math.cos(gamma) - Yw * math.sin(gamma)
    if (statements.assign(u, 19, [&] {
        return Xw * math.cos(gamma) - Yw * math.sin(gamma);
    }) < 0) return nullptr;

    // 20: v = Xw * math.sin(gamma) + Yw * math.cos(gamma)
    if (statements.assign(v, 20, [&] {
        return Xw * math.sin(gamma) + Yw * math.cos(gamma);
    }) < 0) return nullptr;

    // 21: tanlamda = ((-v) / u) / math.sqrt(1 + math.tan(math.pi / 2 - seta) ** 2)
    if (statements.assign(tanlamda, 21, [&] {
        return ((-v) / u) / math.sqrt(one + power(math.tan(math.pi / two - seta), two));
    }) < 0) return nullptr;

    // 22: lamda = math.atan(tanlamda)
    if (statements.assign(lamda, 22, [&] {
        return math.atan(tanlamda);
    }) < 0) return nullptr;

    // 23: k = math.tan(math.pi / 2 - lamda)
    // k is returned: a double is made into its float by this statement.
    if (statements.assign(k, 23, [&] {
        return math.tan(math.pi / two - lamda);
    }) < 0) return nullptr;

    // 24: return k
    return k.take().release();
}

}  // namespace

}  // namespace trelvane
