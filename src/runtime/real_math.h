// The interpreter's own math module, for the statements that run on C
// doubles (runtime/expressions.h): which of its functions those statements
// apply, finding them in the module that `import math` gave, and checking
// that the global `math` still holds them.
//
// A math function is added to the doubles path in the list below (and, when
// its C function is new to the module, in runtime/libc_functions.h/.cpp,
// which binds its symbol version); a statement applies it as
// `math.name(x)`.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/attributes.h"
#include "runtime/caches.h"
#include "runtime/finalisation.h"
#include "runtime/names.h"
#include "runtime/ref.h"

// The functions of one double argument that the statements on doubles apply,
// each by its name in the math module and in the C library.
#define TRELVANE_REAL_MATH_FUNCTIONS(X) X(atan) X(tan) X(sqrt) X(sin) X(cos)

// The names that the math checks read, and that the statements read of
// `math`: the module, its pi and its functions, each an identifier spelled
// as its text.
#define TRELVANE_MATH_NAMES(X) X(math) X(pi) TRELVANE_REAL_MATH_FUNCTIONS(X)

#define TRELVANE_MATH_NAME_ENUMERATOR(identifier) identifier,
#define TRELVANE_MATH_NAME_TEXT(identifier) #identifier,

namespace trelvane {

enum class MathName : int { TRELVANE_MATH_NAMES(TRELVANE_MATH_NAME_ENUMERATOR) count };

inline NameTable<MathName> math_names = {TRELVANE_MATH_NAMES(TRELVANE_MATH_NAME_TEXT)};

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
#define TRELVANE_MATH_FUNCTION_OF(name) \
    if constexpr (function == MathName::name) return &RealMath::name;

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

    // The member that holds the function named `function`.
    template <MathName function>
    static constexpr MathFunction RealMath::*function_of() {
        TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_MATH_FUNCTION_OF)
    }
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

}  // namespace trelvane
