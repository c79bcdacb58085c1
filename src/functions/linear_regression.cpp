// 41: def linear_regression(x, y):
// 42:     slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
// 43:     return slope, intercept, r_value ** 2
#include "functions/functions.h"

#include "runtime/arithmetic.h"
#include "runtime/body_frame.h"
#include "runtime/caches.h"
#include "runtime/calls.h"
#include "runtime/definition.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/statement.h"
#include "runtime/unpack.h"

namespace trelvane {

namespace {

struct LinearRegression {
    static constexpr char function_name[] = "linear_regression";
    static constexpr int definition_line = 41;
    static constexpr const char* parameters[] = {"x", "y"};
    static constexpr const char* locals[] = {"slope", "intercept", "r_value", "p_value",
                                             "std_err"};
    // Inlined into the vector call slot, a call less on every call.
    TRELVANE_FORCE_INLINE static inline PyObject* body(PyObject* x, PyObject* y);
};

}  // namespace

const FunctionDescription& linear_regression_function =
    Defined<defining_module, LinearRegression>::description;

namespace {

PyObject* LinearRegression::body(PyObject* x, PyObject* y) {
    // The locals, released at return in the interpreter's order (runtime/locals.h).
    ReleasedLocals<5> released;
    Ref fit[5];
    Ref& slope = fit[0];
    Ref& intercept = fit[1];
    Ref& r_value = fit[2];
    Ref& p_value = fit[3];
    Ref& std_err = fit[4];
    TRELVANE_BODY_FRAME(frame, linear_regression_function, released, (x, y), slope, intercept,
                        r_value, p_value, std_err);
    Statements statements(frame);

    // 42: slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
    if (statements.run(42, [&] {
        Ref linregress = global_attribute(TRELVANE_OWN_CACHE(AttributeSite),
                                          name(BodyName::stats), name(BodyName::linregress));
                                                                        if (!linregress) return -1;
        Ref result = call(std::move(linregress), x, y);                 if (!result) return -1;
        return unpack_exact(std::move(result), 5, fit);
    }) < 0) return nullptr;

    // 43: return slope, intercept, r_value ** 2
    Ref triple;
    if (statements.run(43, [&] {
        Ref square = power(r_value, state.const_two);                   if (!square) return -1;
        triple = Ref::steal(PyTuple_New(3));                            if (!triple) return -1;
        PyTuple_SET_ITEM(triple.get(), 0, slope.release());
        PyTuple_SET_ITEM(triple.get(), 1, intercept.release());
        PyTuple_SET_ITEM(triple.get(), 2, square.release());
        return 0;
    }) < 0) return nullptr;
    return triple.release();
}

}  // namespace

}  // namespace trelvane
