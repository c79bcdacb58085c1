// The statements of a function body on C doubles.
//
// A statement runs on doubles when its operands are exact floats and the
// global `math` is the interpreter's own math module, holding its own
// functions: then no Python code can run or see anything until the statement
// is done, and a double result is the float the interpreter would make. The
// C library functions are applied as the math module applies them, and the
// arithmetic is that of the float type.
//
// Where a statement cannot be computed so (another operand, another `math`,
// a result that the interpreter would refuse or treat specially), nothing of
// it has been seen, and it runs again the generic way from its start: the
// interpreter's reads, calls and operators in their order, which raise the
// interpreter's own errors.
#pragma once

#include <Python.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/caches.h"
#include "runtime/compat.h"
#include "runtime/lookup.h"
#include "runtime/names.h"
#include "runtime/ref.h"
#include "runtime/state.h"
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

inline RealMathCheck real_math_check;

bool check_real_math();

// Whether `math.<name>` would now give the interpreter's own function for
// each of atan, tan, sqrt, sin and cos, and a float for pi.
TRELVANE_FORCE_INLINE inline bool math_is_real() {
    if (is_current(real_math_check)) return real_math_check.real;
    return check_real_math();
}

// The recursion guard of the math calls of one call of a function body.
//
// Every call of a math function enters it at the same depth, the depth of
// the body, so one check stands for all of them until Python code that runs
// in between changes the limit. From 3.12 on the guard of calls from C
// counts against a limit that Python code cannot change; before,
// `sys.setrecursionlimit` moves it, and a changed limit is checked again.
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
        passed_ = compat::recursion_guard_has_room() || recursion_guard_passes();
        return passed_;
    }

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

}  // namespace trelvane::float_steps
