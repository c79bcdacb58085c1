// The number operations of the function bodies, operands in Python's order.
// `1 + x` and `x / 2` take shortcuts by exact type that give the same
// results as the generic operations.
#pragma once

#include <Python.h>

#include "runtime/compat.h"
#include "runtime/ref.h"

namespace trelvane {

inline Ref multiply(Operand left, Operand right) {
    return Ref::steal(PyNumber_Multiply(left.get(), right.get()));
}
inline Ref true_divide(Operand left, Operand right) {
    return Ref::steal(PyNumber_TrueDivide(left.get(), right.get()));
}
inline Ref subtract(Operand left, Operand right) {
    return Ref::steal(PyNumber_Subtract(left.get(), right.get()));
}
inline Ref add(Operand left, Operand right) {
    return Ref::steal(PyNumber_Add(left.get(), right.get()));
}
inline Ref power(Operand base, Operand exponent) {
    return Ref::steal(PyNumber_Power(base.get(), exponent.get(), Py_None));
}
inline Ref negative(Operand operand) { return Ref::steal(PyNumber_Negative(operand.get())); }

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
    if (Py_TYPE(value) == &PyFloat_Type)
        return Ref::steal(PyFloat_FromDouble(1.0 + PyFloat_AS_DOUBLE(value)));
    return Ref::steal(PyNumber_Add(one, value));
}

// x / 2, with `two` the module's int 2. Halving by multiplying with 0.5 gives
// the double nearest to the exact half, as the division does.
inline Ref divide_int_right(Operand x, PyObject* two) {
    PyObject* value = x.get();
    if (Py_TYPE(value) == &PyLong_Type) {
        long long small;
        if (compat::is_one_digit_int(value, &small))
            return Ref::steal(PyFloat_FromDouble(static_cast<double>(small) * 0.5));
        return Ref::steal(PyLong_Type.tp_as_number->nb_true_divide(value, two));
    }
    if (Py_TYPE(value) == &PyFloat_Type)
        return Ref::steal(PyFloat_FromDouble(PyFloat_AS_DOUBLE(value) * 0.5));
    return Ref::steal(PyNumber_TrueDivide(value, two));
}

}  // namespace trelvane
