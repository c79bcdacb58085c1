// 31: def get_b(x, y, k):
// 32:     b = y - x * k
// 33:     return b
#include "functions/functions.h"
#include "runtime/arithmetic.h"
#include "runtime/binding.h"

namespace trelvane {

namespace {

constexpr const char* qualified_name = "trelvane.get_b";

// Inlined into the vector call slot, a call less on every call.
[[gnu::always_inline]] inline PyObject* get_b(PyObject* x, PyObject* y, PyObject* k) {
    // 32: b = y - x * k
    Ref product = multiply(x, k);                    if (!product) return fail_at(qualified_name, 32);
    Ref b = subtract(y, std::move(product));         if (!b) return fail_at(qualified_name, 32);
    return b.release();
}

const Signature<3> signature = {"get_b", qualified_name, 31, {Name::x, Name::y, Name::k}};

}  // namespace

PyObject* get_b_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_with_bound_arguments(signature, args, nargs, kwnames, [](PyObject* const* bound) {
        return get_b(bound[0], bound[1], bound[2]);
    });
}

const vectorcallfunc get_b_vectorcall = vector_call_slot<get_b_entry>;

}  // namespace trelvane
