// The interpreter's own math module, for the statements that run on C
// doubles (runtime/float_steps.h): which of its functions those statements
// apply, finding them in the module that `import math` gave, checking that
// the global `math` still holds them, and the run of statements that calls
// them under the recursion guard.
//
// A math function is added to the doubles path in the list below (and, when
// its C function is new to the module, in the list of
// runtime/libc_functions.h, which binds its symbol version); the body that
// uses it calls it as `math->name(x)`.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>

#include "runtime/attributes.h"
#include "runtime/caches.h"
#include "runtime/compat.h"
#include "runtime/finalisation.h"
#include "runtime/lookup.h"
#include "runtime/names.h"
#include "runtime/ref.h"
#include "runtime/statement.h"

// The functions of one double argument that the statements on doubles apply,
// each by its name in the math module and in the C library.
#define TRELVANE_REAL_MATH_FUNCTIONS(X) X(atan) X(tan) X(sqrt) X(sin) X(cos)

#define TRELVANE_MATH_FUNCTION_ENUMERATOR(function) function,
#define TRELVANE_MATH_FUNCTION_TEXT(function) #function,

namespace trelvane {

// The names that the math checks read, and that the bodies read of `math`.
enum class MathName : int {
    math,
    pi,
    TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_MATH_FUNCTION_ENUMERATOR) count
};

inline NameTable<MathName> math_names = {
    "math", "pi", TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_MATH_FUNCTION_TEXT)};

inline PyObject* name(MathName which) { return math_names[which]; }

// A function of the interpreter's math module: the function object, and the
// C library function that it applies to a float.
// The C function is called through the pointer, which the compiler cannot
// see through: it can neither fold nor pair calls (sin and cos of one angle
// into sincos) in ways that the math module's own calls are not.
struct MathFunction {
    PyObject* object = nullptr;
    double (*apply)(double) = nullptr;
    double operator()(double x) const { return apply(x); }
};

#define TRELVANE_MATH_FUNCTION_MEMBER(function) MathFunction function;

// The math module that `import math` gave, when it was the interpreter's own
// (else all null), and its functions as it held them then.
struct RealMath {
    PyObject* module = nullptr;
    PyObject* module_dict = nullptr;  // borrowed from the module
    const uint64_t* module_dict_version = nullptr;
    TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_MATH_FUNCTION_MEMBER)
    // sin and cos of one angle at once, with the bits of sin.apply and
    // cos.apply (the C library's sincos where tests/test_sincos.py shows
    // that it holds).
    void (*sin_and_cos)(double, double*, double*) = nullptr;
    // math.pi, a float, as the last check of the global `math` found it.
    double pi = 0.0;
    FinalisationLink finalisation;
};

inline RealMath real_math;

// What was last found of the global `math`: whether it was the interpreter's
// math module with its own functions and a float pi.
struct RealMathCheck {
    GlobalModuleCheck versions;
    bool real = false;
    FinalisationLink finalisation;
};

inline RealMathCheck real_math_check;

// Fills real_math from `math_module` when it is the interpreter's math
// module; leaves it empty otherwise. Reads the module's dictionary directly,
// so that no Python code can run or see a read.
void find_real_math(PyObject* math_module);

bool check_real_math();

// Whether `math.<name>` would now give the interpreter's own function for
// each function of the list, and a float for pi.
TRELVANE_FORCE_INLINE inline bool math_is_real() {
    if (is_current(real_math_check.versions, real_math.module_dict_version, real_math.module))
        return real_math_check.real;
    return check_real_math();
}

// The recursion guard of the math calls of one call of a function body.
//
// Every call of a math function enters it at the same depth, the depth of
// the body, so one check stands for all of them until Python code that runs
// in between changes the limit (compat::c_call_recursion_limit).
class MathCalls {
public:
    // 0 where a math function may be called here; -1 with the
    // RecursionError that the call would raise.
    TRELVANE_FORCE_INLINE int pass_recursion_guard() noexcept {
        const int limit = compat::c_call_recursion_limit();
        if (passed_ && limit == limit_) return 0;
        limit_ = limit;
        passed_ = compat::recursion_guard_has_room() || check_recursion_guard() == 0;
        return passed_ ? 0 : -1;
    }

private:
    int limit_ = 0;
    bool passed_ = false;
};

// The statements of one call of a body that apply the interpreter's math to
// doubles, built on the body's statement frame (runtime/statement.h), whose
// `run` and `assign` these stand for.
//
// A statement's attempt on doubles asks `math()` once its operands are
// doubles. Between statements that ran on doubles no Python code can run,
// so one check stands for a run of them; a statement that runs the generic
// way ends the run. When the math calls would trip the recursion guard, the
// statement fails with the RecursionError, as its first math call would:
// trying it again would not raise it again in every version (3.8's guard
// lets the next call pass while it recovers from an overflow).
template <typename Frame>
class OnRealMath : private Statements<Frame> {
public:
    explicit OnRealMath(Frame& frame) noexcept : Statements<Frame>(frame) {}

    // The interpreter's math, when a statement may apply it to doubles now;
    // null when the statement goes the generic way.
    TRELVANE_FORCE_INLINE const RealMath* math() noexcept {
        if (in_run_) return &real_math;
        if (!math_is_real()) return nullptr;
        if (calls_.pass_recursion_guard() < 0) {
            refused_ = true;
            return nullptr;
        }
        in_run_ = true;
        return &real_math;
    }

    // A statement with no attempt on doubles.
    template <typename Statement>
    TRELVANE_FORCE_INLINE int run(int line, Statement statement) {
        in_run_ = false;
        return Statements<Frame>::run(line, statement);
    }

    // local = value, by `attempt(run)` on doubles where it gives one. The
    // attempt is handed this run, whose `math()` it asks, rather than
    // capturing it: no closure then holds its address, and the compiler keeps
    // it, and the body's frame under it, out of memory. The answer is not
    // const, as in Statements::assign.
    template <typename Local, typename Attempt, typename Value>
    TRELVANE_FORCE_INLINE int assign(Local& local, int line, Attempt attempt, Value value) {
        if (std::optional<double> number = attempt(*this))
            return this->assign_number(local, line, *number);
        if (refused_) return this->fail(line);
        in_run_ = false;
        return Statements<Frame>::assign(local, line, value);
    }

private:
    MathCalls calls_;
    bool in_run_ = false;
    bool refused_ = false;
};

}  // namespace trelvane
