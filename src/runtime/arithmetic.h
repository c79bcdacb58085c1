// The number operations of the function bodies, operands in Python's order.
// `1 + x` and `x / 2` take shortcuts by exact type that give the same
// results as the generic operations.
//
// The double operations here must each round on their own, as the float
// type's do: CMakeLists.txt builds with -ffp-contract=off so that no compiler
// fuses a multiply and an add into one operation (GCC does by default on
// targets with a fused multiply-add, and its result can differ in the last
// bit).
#pragma once

#include <Python.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/attributes.h"
#include "runtime/compat.h"
#include "runtime/evaluation_order.h"
#include "runtime/finalisation.h"
#include "runtime/libc_functions.h"
#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane {

// Exact floats are combined directly, with the IEEE operation that the float
// type's own method performs. Whatever could raise (a zero divisor, a power
// that overflows) goes the generic way, for the interpreter's own error.
inline bool both_exact_floats(PyObject* left, PyObject* right) {
    return Py_TYPE(left) == &PyFloat_Type && Py_TYPE(right) == &PyFloat_Type;
}

// Whether `object` is an exact float; its value in `number` when it is.
inline bool exact_float(PyObject* object, double* number) {
    if (Py_TYPE(object) != &PyFloat_Type) return false;
    *number = PyFloat_AS_DOUBLE(object);
    return true;
}

// A new float of `number`. The float made last is kept, and made the result
// again once nothing but the module refers to it: no one else can see it
// then, and the allocation is saved, as the float type's free list saves it.
// It is an object of its runtime, forgotten at that runtime's finalisation.
struct KeptFloat {
    PyObject* object = nullptr;
    FinalisationLink finalisation;
};

inline KeptFloat kept_float;

TRELVANE_FORCE_INLINE inline Ref float_of(double number) {
    PyObject* kept = kept_float.object;
    if (kept != nullptr && Py_REFCNT(kept) == 1) {
        compat::set_float_value(kept, number);
        return Ref::borrow(kept);
    }
    Ref made = Ref::steal(PyFloat_FromDouble(number));
    if (made) {
        forget_at_finalisation(kept_float);
        replace_reference(kept_float.object, Ref::borrow(made.get()));
    }
    return made;
}

// A float result, written into a consumed float operand that nothing else
// refers to (as the interpreter does) instead of a new float object. Forced
// inline: left out of line, as it was where a body squares an object, it
// costs a call on the path of every float result.
TRELVANE_FORCE_INLINE inline Ref float_result(double value, Operand& left) {
    if (Ref reused = left.take_unshared_float()) {
        compat::set_float_value(reused.get(), value);
        return reused;
    }
    return float_of(value);
}

TRELVANE_FORCE_INLINE inline Ref float_result(double value, Operand& left, Operand& right) {
    if (Ref reused = right.take_unshared_float()) {
        compat::set_float_value(reused.get(), value);
        return reused;
    }
    return float_result(value, left);
}

// The generic operation, and then the release of its consumed operands in
// the interpreter's order (runtime/evaluation_order.h). Out of line, off the path of the shortcuts.
template <OperandOrder order = other_operands>
TRELVANE_NOINLINE Ref generic_operation(binaryfunc operation, Operand& left, Operand& right) {
    Ref result = Ref::steal(operation(left.get(), right.get()));
    if (order == OperandOrder::right_first ||
        (failed_operation_releases_right_first && !result)) {
        right.reset();
        left.reset();
    } else {
        left.reset();
        right.reset();
    }
    return result;
}

inline Ref multiply(Operand left, Operand right) {
    if (both_exact_floats(left.get(), right.get()))
        return float_result(PyFloat_AS_DOUBLE(left.get()) * PyFloat_AS_DOUBLE(right.get()),
                            left, right);
    return generic_operation(PyNumber_Multiply, left, right);
}

inline Ref subtract(Operand left, Operand right) {
    if (both_exact_floats(left.get(), right.get()))
        return float_result(PyFloat_AS_DOUBLE(left.get()) - PyFloat_AS_DOUBLE(right.get()),
                            left, right);
    return generic_operation<subtraction_operands>(PyNumber_Subtract, left, right);
}

inline Ref add(Operand left, Operand right) {
    if (both_exact_floats(left.get(), right.get()))
        return float_result(PyFloat_AS_DOUBLE(left.get()) + PyFloat_AS_DOUBLE(right.get()),
                            left, right);
    return generic_operation(PyNumber_Add, left, right);
}

inline Ref true_divide(Operand left, Operand right) {
    PyObject* l = left.get();
    PyObject* r = right.get();
    if (Py_TYPE(r) == &PyFloat_Type && PyFloat_AS_DOUBLE(r) != 0.0) {
        if (Py_TYPE(l) == &PyFloat_Type)
            return float_result(PyFloat_AS_DOUBLE(l) / PyFloat_AS_DOUBLE(r), left, right);
        // The module's int 1 on the left, exactly 1.0 as a double.
        if (l == state.const_one) return float_result(1.0 / PyFloat_AS_DOUBLE(r), right);
    }
    return generic_operation(PyNumber_TrueDivide, left, right);
}

// x ** 2 of a float, as the float type computes it: pow(|x|, 2.0) for |x|
// finite and other than 0 and 1, through libm.
//
// glibc's pow from 2.29 on is within 0.54 ulp of the exact result, and exact
// where the result is a power of two. The exact square of m = |x| is m * m
// plus the rounding error that fma recovers. When that error is 0, m * m is
// the exact square; when it is at most 7/16 ulp and m * m is not a power of
// two, m * m is the only double within 0.54 ulp of the exact square. Either
// way m * m is pow's result, and pow would leave errno alone. The range of
// exponents keeps out 0, infinities, NaN, and squares so small or so large
// that the error is not exact or pow might overflow; those, and every other
// case, take pow itself.
//
// The range is empty where the glibc that runs the module is older: a module
// built against one glibc loads on older ones too, whose pow is not known to
// be as close. Read once, when the module is loaded, and checked with the
// range at no cost.
inline const std::uint64_t lowest_product_exponent = 1023 - 899;
inline const std::uint64_t product_exponents =
    libc::pow_within_0_54_ulp() ? (1023 + 999) - lowest_product_exponent + 1 : 0;

inline bool square_by_product(double magnitude, double* square) {
#if defined(__GLIBC__) && FLT_EVAL_METHOD == 0
    const double product = magnitude * magnitude;
    std::uint64_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    const std::uint64_t biased_exponent = bits >> 52;
    if (biased_exponent - lowest_product_exponent >= product_exponents) return false;
    const double error = std::fabs(std::fma(magnitude, magnitude, -product));
    const std::uint64_t ulp_bits = (biased_exponent - 52) << 52;
    double ulp;
    std::memcpy(&ulp, &ulp_bits, sizeof ulp);
    const bool power_of_two = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
    if (error == 0.0 || (!power_of_two && error <= 0.4375 * ulp)) {
        *square = product;
        return true;
    }
#else
    (void)magnitude;
    (void)square;
#endif
    return false;
}

// x ** 2 of the float x, as the float type computes it; false where the float
// type would report an error (errno set by pow) or take a special case.
inline bool float_square(double x, double* square) {
    const double magnitude = std::fabs(x);
    if (square_by_product(magnitude, square)) return true;
    if (Py_IS_FINITE(magnitude) && magnitude != 0.0 && magnitude != 1.0) {
        errno = 0;
        // Through the pointer, which the compiler cannot see through: it
        // would otherwise turn pow(x, 2.0) into x * x, which can differ
        // from pow in the last bit.
        *square = libc::pow(magnitude, 2.0);
        return (errno == 0 && Py_IS_FINITE(*square)) || (errno == ERANGE && *square == 0.0);
    }
    return false;
}

inline PyObject* power_without_modulus(PyObject* base, PyObject* exponent) {
    return PyNumber_Power(base, exponent, Py_None);
}

// base ** exponent, without a modulus. A float base with the module's int 2
// is squared here unless the float type would report an error or take a
// special case; those go the generic way.
inline Ref power(Operand base, Operand exponent) {
    PyObject* b = base.get();
    double square;
    if (Py_TYPE(b) == &PyFloat_Type && exponent.get() == state.const_two &&
        float_square(PyFloat_AS_DOUBLE(b), &square))
        return float_result(square, base);
    return generic_operation(power_without_modulus, base, exponent);
}

inline Ref negative(Operand operand) {
    if (Py_TYPE(operand.get()) == &PyFloat_Type)
        return float_result(-PyFloat_AS_DOUBLE(operand.get()), operand);
    return Ref::steal(PyNumber_Negative(operand.get()));
}

// 1 + x, with `one` the module's int 1.
inline Ref add_int_left(PyObject* one, Operand x) {
    PyObject* value = x.get();
    if (Py_TYPE(value) == &PyLong_Type) {
        long long small;
        if (compat::small_int_value(value, &small)) {
            if (small == 0) return Ref::borrow(one);
            return Ref::steal(PyLong_FromLongLong(1 + small));
        }
        return Ref::steal(PyLong_Type.tp_as_number->nb_add(one, value));
    }
    if (Py_TYPE(value) == &PyFloat_Type) return float_result(1.0 + PyFloat_AS_DOUBLE(value), x);
    return Ref::steal(PyNumber_Add(one, value));
}

// x / 2, with `two` the module's int 2. Halving by multiplying with 0.5 gives
// the double nearest to the exact half, as the division does.
inline Ref divide_int_right(Operand x, PyObject* two) {
    PyObject* value = x.get();
    if (Py_TYPE(value) == &PyLong_Type) {
        long long small;
        if (compat::is_one_digit_int(value, &small))
            return float_of(static_cast<double>(small) * 0.5);
        return Ref::steal(PyLong_Type.tp_as_number->nb_true_divide(value, two));
    }
    if (Py_TYPE(value) == &PyFloat_Type) return float_result(PyFloat_AS_DOUBLE(value) * 0.5, x);
    return Ref::steal(PyNumber_TrueDivide(value, two));
}

}  // namespace trelvane
