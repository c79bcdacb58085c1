// 41: def linear_regression(x, y):
// 42:     slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
// 43:     return slope, intercept, r_value ** 2
#include "functions/functions.h"

#include <iterator>

#include "runtime/arithmetic.h"
#include "runtime/binding.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/unpack.h"

namespace trelvane {

namespace {

PyObject* linear_regression_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);

constexpr const char* variables[] = {"x", "y", "slope", "intercept", "r_value", "p_value",
                                     "std_err"};
PyObject* variable_names[std::size(variables)];

}  // namespace

constexpr FunctionDescription linear_regression_function = {
    "linear_regression", "trelvane.linear_regression", 41, 2, variables, std::size(variables),
    variable_names, linear_regression_entry, vector_call_slot<linear_regression_entry>};

namespace {

// Inlined into the vector call slot, a call less on every call.
TRELVANE_FORCE_INLINE inline PyObject* linear_regression(PyObject* x, PyObject* y) {
    static AttributeSite stats_at_42;

    // 42: slope, intercept, r_value, p_value, std_err = stats.linregress(x, y)
    // The locals, released at return in the interpreter's order (runtime/locals.h).
    ReleasedLocals<5> released;
    Ref fit[5];
    FrameLocals locals(linear_regression_function, {x, y}, released, fit[0], fit[1], fit[2],
                       fit[3], fit[4]);
    auto fail = [&](int line) { return locals.fail(line); };
    Ref linregress = global_attribute(stats_at_42, name(BodyName::stats),
                                      name(BodyName::linregress));
                                                                          if (!linregress) return fail(42);
    Ref result = call(std::move(linregress), x, y);                     if (!result) return fail(42);
    if (unpack_exact(std::move(result), 5, fit) < 0) return fail(42);
    Ref& slope = fit[0];
    Ref& intercept = fit[1];
    Ref& r_value = fit[2];

    // 43: return slope, intercept, r_value ** 2
    Ref square = power(r_value, state.const_two);                        if (!square) return fail(43);
    Ref triple = Ref::steal(PyTuple_New(3));                              if (!triple) return fail(43);
    PyTuple_SET_ITEM(triple.get(), 0, slope.release());
    PyTuple_SET_ITEM(triple.get(), 1, intercept.release());
    PyTuple_SET_ITEM(triple.get(), 2, square.release());
    return triple.release();
}

PyObject* linear_regression_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
    return call_with_bound_arguments<linear_regression_function>(
        args, nargs, kwnames,
        [](PyObject* const* bound) { return linear_regression(bound[0], bound[1]); });
}

}  // namespace

}  // namespace trelvane
