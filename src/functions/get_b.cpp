// 31: def get_b(x, y, k):
// 32:     b = y - x * k
// 33:     return b
#include "functions/functions.h"

#include "runtime/body_frame.h"
#include "runtime/definition.h"
#include "runtime/expression_statements.h"
#include "runtime/expressions.h"
#include "runtime/locals.h"

namespace trelvane {

namespace {

struct GetB {
    static constexpr char function_name[] = "get_b";
    static constexpr int definition_line = 31;
    static constexpr const char* parameters[] = {"x", "y", "k"};
    static constexpr const char* locals[] = {"b"};
    // Inlined into the vector call slot, a call less on every call.
    TRELVANE_FORCE_INLINE static inline PyObject* body(Parameter x, Parameter y, Parameter k);
};

}  // namespace

const FunctionDescription& get_b_function = Defined<defining_module, GetB>::description;

namespace {

using namespace expression;

PyObject* GetB::body(Parameter x, Parameter y, Parameter k) {
    ReleasedLocals<1> released;
    Ref b;
    TRELVANE_BODY_FRAME(frame, get_b_function, released, (x, y, k), b);
    ExpressionStatements statements(frame);

    // 32: b = y - x * k
    if (statements.assign(b, 32, [&] { return y - x * k; }) < 0) return nullptr;

    // 33: return b
    return b.release();
}

}  // namespace

}  // namespace trelvane
