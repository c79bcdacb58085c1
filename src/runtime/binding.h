// Binding a call's arguments to the parameters of one of the module's
// functions. Every parameter is positional-or-keyword and none has a default.
#pragma once

#include <Python.h>

#include "module/state.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane {

template <int N>
struct Signature {
    const char* name;            // bare name, as the messages give it
    const char* qualified_name;  // name of the traceback entry of a refused call
    int definition_line;
    Name parameters[N];
};

void raise_count_error(const char* function_name, Py_ssize_t expected, Py_ssize_t given);

// Binds positional arguments and keywords into `values`; 0, or -1 with the
// exception set. `parameters` lists the parameter names, closed by null.
int bind_with_keywords(const char* function_name, PyObject* const* parameters, int count,
                       PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       Ref* values);

int bind_keywords(PyObject* kwnames, PyObject* const* kwvalues, PyObject* const* parameters,
                  Ref* values, Py_ssize_t nargs, Py_ssize_t nkeywords, const char* function_name);

int find_keyword_by_value(PyObject* keyword, PyObject* const* parameters, Py_ssize_t first_free,
                          Py_ssize_t* slot, const char* function_name);

// A call with keywords: binds them into slots of their own, which are
// released when the body is done. Kept out of line, off the positional path.
template <int N, typename Body>
[[gnu::noinline]] PyObject* call_with_keywords(const Signature<N>& signature,
                                               PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames, Body body) {
    Ref values[N];
    {
        PyObject* parameters[N + 1];
        for (int i = 0; i < N; ++i) parameters[i] = name(signature.parameters[i]);
        parameters[N] = nullptr;
        if (bind_with_keywords(signature.name, parameters, N, args, nargs, kwnames, values) < 0) {
            for (Ref& value : values) value.reset();
            return fail_at(signature.qualified_name, signature.definition_line);
        }
    }
    PyObject* bound[N];
    for (int i = 0; i < N; ++i) bound[i] = values[i].get();
    return body(bound);
}

// The call entry of a function: binds the arguments and runs `body` on the
// bound values. A refused call gets an entry at the function's definition.
// `body` takes the N bound values as an array of borrowed references.
template <int N, typename Body>
PyObject* call_with_bound_arguments(const Signature<N>& signature, PyObject* const* args,
                                    Py_ssize_t nargs, PyObject* kwnames, Body body) {
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0)
        return call_with_keywords(signature, args, nargs, kwnames, body);
    if (nargs != N) {
        raise_count_error(signature.name, N, nargs);
        return fail_at(signature.qualified_name, signature.definition_line);
    }
    // The caller holds its argument vector for the whole call: the values
    // are bound by plain copying.
    return body(args);
}

}  // namespace trelvane
