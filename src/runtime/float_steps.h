// The statements of a function body on C doubles.
//
// A statement runs on doubles when its operands are exact floats and, where
// it calls `math`, the global is the interpreter's own math module holding
// its own functions (runtime/real_math.h): then no Python code can run or
// see anything until the statement is done, and a double result is the
// float the interpreter would make. The C library functions are applied as
// the math module applies them, and the arithmetic is that of the float
// type.
//
// Where a statement cannot be computed so (another operand, another `math`,
// a result that the interpreter would refuse or treat specially), nothing of
// it has been seen, and it runs again the generic way from its start: the
// interpreter's reads, calls and operators in their order, which raise the
// interpreter's own errors.
#pragma once

#include <Python.h>

#include <cmath>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane::float_steps {

// Whether every value is finite. Their sum is not when any of them is not
// (and, rarely, when it overflows: the statement then just goes the generic
// way). A finite result of the math module's functions is never refused.
template <typename... Numbers>
TRELVANE_FORCE_INLINE inline bool all_finite(Numbers... numbers) {
    return std::isfinite((numbers + ...));
}

// A local variable of a function body: a double while the statements that
// made it ran on doubles, made into a float at its first generic use and
// then that one object at every later use.
class Local {
public:
    void set(double number) noexcept {
        number_ = number;
        is_number_ = true;
    }
    void set(Ref object) noexcept { object_ = std::move(object); }
    // The object, if one was made, handed over as the local goes away.
    Ref take() noexcept { return std::move(object_); }
    explicit operator bool() const noexcept { return is_number_ || object_; }
    bool has_object() const noexcept { return static_cast<bool>(object_); }

    bool exact_float(double* number) const noexcept {
        if (is_number_) {
            *number = number_;
            return true;
        }
        return trelvane::exact_float(object_.get(), number);
    }
    // The value as an object (borrowed from the local); null with the
    // exception when its float cannot be made.
    TRELVANE_FORCE_INLINE PyObject* object() noexcept {
        if (!object_) object_ = float_of(number_);
        return object_.get();
    }
    // The object, handed over; the local is then unbound.
    Ref take_object() noexcept {
        object();
        is_number_ = false;
        return std::move(object_);
    }
    // What a failed statement's entry shows of the local.
    FrameValue frame_value() const noexcept {
        if (object_) return object_.get();
        if (is_number_) return number_;
        return {};
    }

private:
    double number_ = 0.0;
    bool is_number_ = false;
    Ref object_;
};

// The local that a body returns: the statement that gives it a double also
// makes the double's float, as its last act, where the interpreter's
// statement made the float.
class ReturnedLocal : public Local {
public:
    void set(double number) noexcept {
        Local::set(number);
        object();
    }
    using Local::set;
    // Whether it holds its object.
    explicit operator bool() const noexcept { return has_object(); }
};

}  // namespace trelvane::float_steps
