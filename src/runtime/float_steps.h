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
    // Moves are forced inline, so that a double stays a register.
    TRELVANE_FORCE_INLINE Value(Value&& other) noexcept
        : number_(other.number_), unboxed_(other.unboxed_), object_(std::move(other.object_)) {}
    TRELVANE_FORCE_INLINE Value& operator=(Value&& other) noexcept {
        number_ = other.number_;
        unboxed_ = other.unboxed_;
        object_ = std::move(other.object_);
        return *this;
    }
    TRELVANE_FORCE_INLINE ~Value() = default;
    TRELVANE_FORCE_INLINE static Value of_double(double number) noexcept {
        Value value;
        value.number_ = number;
        value.unboxed_ = true;
        return value;
    }
    TRELVANE_FORCE_INLINE explicit operator bool() const noexcept { return unboxed_ || object_; }

    // Whether the value is an exact float, and its double.
    TRELVANE_FORCE_INLINE bool exact_float(double* number) const noexcept {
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
// constant), a local, borrowed, or a temporary, which the operand takes over.
class Argument {
public:
    Argument(PyObject* held) noexcept : held_(held) {}
    Argument(Value& local) noexcept : local_(&local) {}
    TRELVANE_FORCE_INLINE Argument(Value&& temporary) noexcept
        : temporary_(std::move(temporary)), consumed_(true) {}
    TRELVANE_FORCE_INLINE Argument(Argument&& other) noexcept
        : held_(other.held_), local_(other.local_), temporary_(std::move(other.temporary_)),
          consumed_(other.consumed_) {}
    TRELVANE_FORCE_INLINE ~Argument() = default;

    TRELVANE_FORCE_INLINE bool exact_float(double* number) const noexcept {
        if (consumed_) return temporary_.exact_float(number);
        if (local_ != nullptr) return local_->exact_float(number);
        if (Py_TYPE(held_) != &PyFloat_Type) return false;
        *number = PyFloat_AS_DOUBLE(held_);
        return true;
    }
    bool is(PyObject* object) const noexcept { return !consumed_ && local_ == nullptr && held_ == object; }

    // For a generic step: makes the operand an object; false with the
    // exception when its float cannot be made.
    bool make_object() noexcept {
        if (consumed_) return temporary_.object() != nullptr;
        return local_ == nullptr || local_->object() != nullptr;
    }
    // After make_object: the operand of the generic operation.
    Operand operand() noexcept {
        if (consumed_) return Operand(temporary_.take_object());
        if (local_ != nullptr) return Operand(local_->object());
        return Operand(held_);
    }

private:
    PyObject* held_ = nullptr;
    Value* local_ = nullptr;
    Value temporary_;
    bool consumed_ = false;
};

// The generic operation of Python's order, on the operands made objects.
// Out of line, and given its operands by value: the steps on doubles are
// inlined, and no operand of theirs need live in memory for this.
template <Ref (*operation)(Operand, Operand)>
[[gnu::noinline, gnu::cold]] Value generic(Argument left, Argument right) {
    if (!left.make_object() || !right.make_object()) return Value();
    Operand left_operand = left.operand();
    return Value(operation(std::move(left_operand), right.operand()));
}

TRELVANE_FORCE_INLINE inline Value multiply(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l * r);
    return generic<trelvane::multiply>(std::move(left), std::move(right));
}

TRELVANE_FORCE_INLINE inline Value subtract(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l - r);
    return generic<trelvane::subtract>(std::move(left), std::move(right));
}

TRELVANE_FORCE_INLINE inline Value add(Argument left, Argument right) {
    double l, r;
    if (left.exact_float(&l) && right.exact_float(&r)) return Value::of_double(l + r);
    return generic<trelvane::add>(std::move(left), std::move(right));
}

// A zero divisor goes the generic way, for the interpreter's own error.
TRELVANE_FORCE_INLINE inline Value true_divide(Argument left, Argument right) {
    double l, r;
    if (right.exact_float(&r) && r != 0.0) {
        if (left.exact_float(&l)) return Value::of_double(l / r);
        // The module's int 1 on the left, exactly 1.0 as a double.
        if (left.is(state.const_one)) return Value::of_double(1.0 / r);
    }
    return generic<trelvane::true_divide>(std::move(left), std::move(right));
}

// x ** 2, with `two` the module's int 2.
TRELVANE_FORCE_INLINE inline Value power(Argument base, PyObject* two) {
    double b, square;
    if (base.exact_float(&b) && float_square(b, &square)) return Value::of_double(square);
    return generic<trelvane::power>(std::move(base), Argument(two));
}

[[gnu::noinline, gnu::cold]] inline Value generic_negative(Argument operand) {
    if (!operand.make_object()) return Value();
    return Value(trelvane::negative(operand.operand()));
}

TRELVANE_FORCE_INLINE inline Value negative(Argument operand) {
    double x;
    if (operand.exact_float(&x)) return Value::of_double(-x);
    return generic_negative(std::move(operand));
}

// 1 + x, with `one` the module's int 1.
[[gnu::noinline, gnu::cold]] inline Value generic_add_int_left(PyObject* one, Argument x) {
    if (!x.make_object()) return Value();
    return Value(trelvane::add_int_left(one, x.operand()));
}

TRELVANE_FORCE_INLINE inline Value add_int_left(PyObject* one, Argument x) {
    double value;
    if (x.exact_float(&value)) return Value::of_double(1.0 + value);
    return generic_add_int_left(one, std::move(x));
}

// x / 2, with `two` the module's int 2.
[[gnu::noinline, gnu::cold]] inline Value generic_divide_int_right(Argument x, PyObject* two) {
    if (!x.make_object()) return Value();
    return Value(trelvane::divide_int_right(x.operand(), two));
}

TRELVANE_FORCE_INLINE inline Value divide_int_right(Argument x, PyObject* two) {
    double value;
    if (x.exact_float(&value)) return Value::of_double(value * 0.5);
    return generic_divide_int_right(std::move(x), two);
}

// What the math calls of one call of a function body share.
//
// The recursion guard: every call of a math function enters it at the same
// depth, the depth of the body, so one check stands for all of them until
// Python code that runs in between changes the limit. From 3.12 on the
// guard of calls from C counts against a limit that Python code cannot
// change; before, `sys.setrecursionlimit` moves it, and a changed limit is
// checked again.
class MathCalls {
public:
    // Whether a math function may be called here; false with the
    // RecursionError that the call would raise.
    TRELVANE_FORCE_INLINE bool pass_recursion_guard() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        if (passed_) return true;
#else
        const int limit = recursion_limit();
        if (passed_ && limit == limit_) return true;
        limit_ = limit;
#endif
        passed_ = recursion_guard_passes();
        return passed_;
    }

    // errno, found once.
    int& error_number = errno;

private:
#if PY_VERSION_HEX < 0x030C0000
    // 3.8's guard compares with the limit kept in _Py_CheckRecursionLimit,
    // which `sys.setrecursionlimit` sets; it is read there without a call.
    static int recursion_limit() noexcept {
#if PY_VERSION_HEX < 0x03090000
        return _Py_CheckRecursionLimit;
#else
        return Py_GetRecursionLimit();
#endif
    }
    int limit_ = 0;
#endif
    bool passed_ = false;
};

// function(argument) by the generic call.
[[gnu::noinline, gnu::cold]] inline Value call_generic(Ref function, Argument argument) {
    if (!argument.make_object()) return Value();
    return Value(call(std::move(function), argument.operand()));
}

// function(argument), where `function` was just read as `math.<name>` and
// `real` is the interpreter's own function of that name. On a double, with
// the very function, the C library function is applied as the math module
// applies it. A result the math module would refuse (or look at twice: errno
// set, a NaN from a number, an infinity from a finite number) is left to the
// function itself, which gives its own result or error.
TRELVANE_FORCE_INLINE inline Value call_math(Ref function, const MathFunction& real,
                                             Argument argument, MathCalls& calls) {
    double x;
    if (function.get() == real.object && argument.exact_float(&x)) {
        if (!calls.pass_recursion_guard()) return Value();
        calls.error_number = 0;
        const double result = real.apply(x);
        const bool accepted = calls.error_number == 0 && (std::isnan(result) ? std::isnan(x)
                                                                : !std::isinf(result) || std::isinf(x));
        if (accepted) return Value::of_double(result);
    }
    return call_generic(std::move(function), std::move(argument));
}

}  // namespace trelvane::float_steps
