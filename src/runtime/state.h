// The module's process-wide state: made once by the execute step, read-only
// afterwards, and kept until the process ends.
//
// src/runtime is the bottom layer: it uses CPython and its own headers only.
// The function bodies (src/functions) and the module's assembly (src/module)
// read this state; it names none of them.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/compat.h"
#include "runtime/ref.h"

namespace trelvane {

// One interned, pre-hashed str for every identifier the module's code names.
// The order is that of the string table in state.cpp.
enum class Name : int {
    trelvane, trelvane_py, dot,
    math, model, corvash, scipy, stats, Model, alpha, beta, test_dict,
    atan, tan, sqrt, sin, cos, pi, calc_distance, linregress,
    spec, initializing, asyncio_coroutines, is_coroutine,
    count
};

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
    PyObject* names[static_cast<int>(Name::count)] = {};
    PyObject* const_one = nullptr;
    PyObject* const_two = nullptr;
    RealMath real_math;
};

extern ModuleState state;

inline PyObject* name(Name which) { return state.names[static_cast<int>(which)]; }

// Makes every name of the string table; -1 with an exception on failure.
int make_names();

// An interned str of `text` with its hash computed, or null with an exception.
Ref make_identifier(const char* text);

}  // namespace trelvane
