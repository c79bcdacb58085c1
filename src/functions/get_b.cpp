// 31: def get_b(x, y, k):
// 32:     b = y - x * k
// 33:     return b
#include "functions/functions.h"

#include <optional>

#include "runtime/arithmetic.h"
#include "runtime/definition.h"
#include "runtime/locals.h"
#include "runtime/statement.h"

namespace trelvane {

namespace {

struct GetB {
    static constexpr char function_name[] = "get_b";
    static constexpr int definition_line = 31;
    static constexpr const char* parameters[] = {"x", "y", "k"};
    static constexpr const char* locals[] = {"b"};
    // Inlined into the vector call slot, a call less on every call.
    TRELVANE_FORCE_INLINE static inline PyObject* body(PyObject* x, PyObject* y, PyObject* k);
};

}  // namespace

const FunctionDescription& get_b_function = Defined<defining_module, GetB>::description;

namespace {

PyObject* GetB::body(PyObject* x, PyObject* y, PyObject* k) {
    ReleasedLocals<1> released;
    Ref b;
    FrameLocals frame(get_b_function, {x, y, k}, released, b);
    Statements statements(frame);

    // 32: b = y - x * k
    if (statements.assign(b, 32, [&]() -> std::optional<double> {
        double x_number, y_number, k_number;
        if (!exact_float(x, &x_number) || !exact_float(y, &y_number) ||
            !exact_float(k, &k_number))
            return {};
        return y_number - x_number * k_number;
    }, [&] {
        Ref product = multiply(x, k);                                   if (!product) return product;
        return subtract(y, std::move(product));
    }) < 0) return nullptr;

    // 33: return b
    return b.release();
}

}  // namespace

}  // namespace trelvane
