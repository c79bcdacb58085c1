// Binding a call's arguments to the parameters of one of the module's
// functions. Every parameter is positional-or-keyword and none has a default.
#pragma once

#include <Python.h>

#include "runtime/attributes.h"
#include "runtime/function.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane {

void raise_count_error(const char* function_name, Py_ssize_t expected, Py_ssize_t given);

// Binds positional arguments and keywords to the function's parameters in
// `values`; 0, or -1 with the exception set.
int bind_with_keywords(const FunctionDescription& function, PyObject* const* args,
                       Py_ssize_t nargs, PyObject* kwnames, Ref* values);

// A call with keywords: binds them into slots of their own, which are
// released when the body is done. Kept out of line, off the positional path.
template <const FunctionDescription& function, typename Body>
TRELVANE_NOINLINE PyObject* call_with_keywords(PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames, Body body) {
    constexpr int count = function.parameter_count;
    Ref values[count];
    if (bind_with_keywords(function, args, nargs, kwnames, values) < 0) {
        for (Ref& value : values) value.reset();
        return fail_at(function, function.definition_line);
    }
    PyObject* bound[count];
    for (int i = 0; i < count; ++i) bound[i] = values[i].get();
    return body(bound);
}

// The call entry of a function: binds the arguments and runs `body` on the
// bound values. A refused call gets an entry at the function's definition.
// `body` takes the bound values as an array of borrowed references.
template <const FunctionDescription& function, typename Body>
PyObject* call_with_bound_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                    Body body) {
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0)
        return call_with_keywords<function>(args, nargs, kwnames, body);
    if (nargs != function.parameter_count) {
        raise_count_error(function.name, function.parameter_count, nargs);
        return fail_at(function, function.definition_line);
    }
    // The caller holds its argument vector for the whole call: the body
    // borrows the values from it in place, with no copy and no new reference.
    return body(args);
}

}  // namespace trelvane
