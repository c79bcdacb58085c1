// The module's process-wide state: made by the execute step, again by each
// retried import after a failed one, and kept until the process ends.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/compat.h"
#include "runtime/ref.h"

namespace trelvane {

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

// The math module that `import math` gave, when it was the interpreter's own
// (else all null), and its functions as it held them then.
struct RealMath {
    PyObject* module = nullptr;
    PyObject* module_dict = nullptr;  // borrowed from the module
    const uint64_t* module_dict_version = nullptr;
    MathFunction atan, tan, sqrt, sin, cos;
    // sin and cos of one angle at once, with the bits of sin.apply and
    // cos.apply (the C library's sincos where tests/test_sincos.py shows
    // that it holds).
    void (*sin_and_cos)(double, double*, double*) = nullptr;
};

struct ModuleState {
    int64_t owner_interpreter_id = -1;
    PyObject* module_object = nullptr;
    PyObject* globals_dict = nullptr;
    // Where the version of globals_dict is kept (compat::watch_dict).
    const uint64_t* globals_version = &compat::unseen_version;
    PyObject* builtins_module = nullptr;
    uint32_t runtime_version = 0;
    PyObject* empty_tuple = nullptr;
    PyObject* empty_bytes = nullptr;
    PyTypeObject* function_type = nullptr;
    PyObject* const_one = nullptr;
    PyObject* const_two = nullptr;
    RealMath real_math;
};

extern ModuleState state;

}  // namespace trelvane
