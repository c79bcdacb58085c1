// 31: def get_b(x, y, k):
// 32:     b = y - x * k
// 33:     return b
#include "functions/functions.h"

#include <iterator>

#include "runtime/arithmetic.h"
#include "runtime/binding.h"

namespace trelvane {

namespace {

PyObject* get_b_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

constexpr const char* variables[] = {"x", "y", "k", "b"};
PyObject* variable_names[std::size(variables)];

}  // namespace

constexpr FunctionDescription get_b_function = {
    "get_b", "trelvane.get_b", 31, 3, variables, std::size(variables), variable_names,
    get_b_entry, vector_call_slot<get_b_entry>};

namespace {

// Inlined into the vector call slot, a call less on every call.
TRELVANE_FORCE_INLINE inline PyObject* get_b(PyObject* x, PyObject* y, PyObject* k) {
    // b is not bound yet when its statement fails.
    auto fail = [&](int line) { return fail_at(get_b_function, line, {x, y, k}); };

    // 32: b = y - x * k
    double x_number, y_number, k_number;
    if (exact_float(x, &x_number) && exact_float(y, &y_number) && exact_float(k, &k_number)) {
        Ref b = float_of(y_number - x_number * k_number);
                                                     if (!b) return fail(32);
        return b.release();
    }
    Ref product = multiply(x, k);                    if (!product) return fail(32);
    Ref b = subtract(y, std::move(product));         if (!b) return fail(32);
    return b.release();
}

PyObject* get_b_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_with_bound_arguments<get_b_function>(
        args, nargs, kwnames,
        [](PyObject* const* bound) { return get_b(bound[0], bound[1], bound[2]); });
}

}  // namespace

}  // namespace trelvane
