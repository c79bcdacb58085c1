// The steps of a statement on doubles. While the operands are exact floats
// and the math functions called are the interpreter's own (state.real_math),
// a step computes on C doubles exactly what the float type or the math
// function computes, and makes no object. Any other step, and any step whose
// result the interpreter would refuse or might treat specially, is the
// generic operation: its operands are first made into Python floats, so the
// statement goes on from there as the interpreter runs it, and raises its
// errors.
#pragma once

#include <Python.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/lookup.h"
#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane::float_steps {

// The value of a step or of a local: a double not made into an object, or
// an object; neither when the step failed.
class Value {
public:
    Value() noexcept = default;
    Value(Ref object) noexcept : object_(std::move(object)) {}
    static Value of_double(double number) noexcept {
        Value value;
        value.number_ = number;
        value.unboxed_ = true;
        return value;
    }
    explicit operator bool() const noexcept { return unboxed_ || object_; }

    // Whether the value is an exact float, and its double.
    bool exact_float(double* number) const noexcept {
        if (unboxed_) {
            *number = number_;
            return true;
        }
        if (Py_TYPE(object_.get()) != &PyFloat_Type) return false;
        *number = PyFloat_AS_DOUBLE(object_.get());
        return true;
    }

    // The value as an object. A double is made into a float once, which the
    // value keeps: a local stays one object at every later use. Null with
    // the exception when the float cannot be made.
    PyObject* object() noexcept {
        if (!object_) object_ = Ref::steal(PyFloat_FromDouble(number_));
        return object_.get();
    }
    // The object, handed over: the value is done with.
    Ref take_object() noexcept {
        object();
        return std::move(object_);
    }

private:
    double number_ = 0.0;
    bool unboxed_ = false;
    Ref object_;
};

// An operand of a step: an object the caller holds (an argument, a
// constant), a local, borrowed, or a temporary, consumed.
class Argument {
public:
    Argument(PyObject* held) noexcept : held_(held) {}
    Argument(Value& local) noexcept : value_(&local) {}
    Argument(Value&& temporary) noexcept : value_(&temporary), consumed_(true) {}

    bool exact_float(double* number) const noexcept {
        if (value_ != nullptr) return value_->exact_float(number);
        if (Py_TYPE(held_) != &PyFloat_Type) return false;
        *number = PyFloat_AS_DOUBLE(held_);
        return true;
    }
    bool is(PyObject* object) const noexcept { return value_ == nullptr && held_ == object; }

    // For a generic step: makes the operand an object; false with the
    // exception when its float cannot be made.
    bool make_object() noexcept { return value_ == nullptr || value_->object() != nullptr; }
    // After make_object: the operand of the generic operation.
    Operand operand() noexcept {
        if (value_ == nullptr) return Operand(held_);
        if (consumed_) return Operand(value_->take_object());
        return Operand(value_->object());
    }

private:
    PyObject* held_ = nullptr;
    Value* value_ = nullptr;
    bool consumed_ = false;
};

// The generic operation of Python's order, on the operands made objects.
template <Ref (*operation)(Operand, Operand)>
Value generic(Argument& left, Argument& right) {
    if (!left.make_object() || !right.make_object()) return Value();
    Operand left_operand = left.operand();
    return Value(operation(std::move(left_operand), right.operand()));
}

inline Value multiply(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l * r);
    return generic<trelvane::multiply>(left, right);
}

inline Value subtract(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l - r);
    return generic<trelvane::subtract>(left, right);
}

inline Value add(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l + r);
    return generic<trelvane::add>(left, right);
}

// A zero divisor goes the generic way, for the interpreter's own error.
inline Value true_divide(Argument left, Argument right) {
    double l, r;
    if (right.exact_float(&r) && r != 0.0) {
        if (left.exact_float(&l)) return Value::of_double(l / r);
        // The module's int 1 on the left, exactly 1.0 as a double.
        if (left.is(state.const_one)) return Value::of_double(1.0 / r);
    }
    return generic<trelvane::true_divide>(left, right);
}

// x ** 2, with `two` the module's int 2.
inline Value power(Argument base, PyObject* two) {
    double b, square;
    if (base.exact_float(&b) && float_square(b, &square)) return Value::of_double(square);
    Argument exponent(two);
    return generic<trelvane::power>(base, exponent);
}

inline Value negative(Argument operand) {
    double x;
    if (operand.exact_float(&x)) return Value::of_double(-x);
    if (!operand.make_object()) return Value();
    return Value(trelvane::negative(operand.operand()));
}

// 1 + x, with `one` the module's int 1.
inline Value add_int_left(PyObject* one, Argument x) {
    double value;
    if (x.exact_float(&value)) return Value::of_double(1.0 + value);
    if (!x.make_object()) return Value();
    return Value(trelvane::add_int_left(one, x.operand()));
}

// x / 2, with `two` the module's int 2.
inline Value divide_int_right(Argument x, PyObject* two) {
    double value;
    if (x.exact_float(&value)) return Value::of_double(value * 0.5);
    if (!x.make_object()) return Value();
    return Value(trelvane::divide_int_right(x.operand(), two));
}

// The recursion guard of the math calls of one call of a function body.
// Every call of a math function enters the guard at the same depth, the
// depth of the body, so one check stands for all of them until the Python
// code that may run in between changes the limit. From 3.12 on the guard of
// calls from C counts against a limit that Python code cannot change; before,
// `sys.setrecursionlimit` moves it, and a changed limit is checked again.
class RecursionCheck {
public:
    // Whether a math function may be called here; false with the
    // RecursionError that the call would raise.
    bool passes() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        if (passed_) return true;
#else
        const int limit = Py_GetRecursionLimit();
        if (passed_ && limit == limit_) return true;
        limit_ = limit;
#endif
        passed_ = recursion_guard_passes();
        return passed_;
    }

private:
    bool passed_ = false;
#if PY_VERSION_HEX < 0x030C0000
    int limit_ = 0;
#endif
};

// function(argument), where `function` was just read as `math.<name>` and
// `real` is the interpreter's own function of that name. On a double, with
// the very function, the C library function is applied as the math module
// applies it. A result the math module would refuse (or look at twice: errno
// set, a NaN from a number, an infinity from a finite number) is left to the
// function itself, which gives its own result or error.
inline Value call_math(Ref function, const MathFunction& real, Argument argument,
                       RecursionCheck& recursion) {
    double x;
    if (function.get() == real.object && argument.exact_float(&x)) {
        if (!recursion.passes()) return Value();
        errno = 0;
        const double result = real.apply(x);
        const bool accepted = errno == 0 && (std::isnan(result) ? std::isnan(x)
                                                                : !std::isinf(result) || std::isinf(x));
        if (accepted) return Value::of_double(result);
    }
    if (!argument.make_object()) return Value();
    return Value(call(std::move(function), argument.operand()));
}

}  // namespace trelvane::float_steps
