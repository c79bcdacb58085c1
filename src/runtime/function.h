// What the module's assembly needs to know of one of its functions, made
// from its definition beside its body (runtime/definition.h): names,
// definition line, variables and the call entry. From it the assembly makes
// the method entry, the code object and the function object, and binds the
// function in the module.
#pragma once

#include <Python.h>

#include "runtime/attributes.h"
#include "runtime/compat.h"
#include "runtime/recursion.h"

namespace trelvane {

// The call entry of a function: the function object, the argument vector,
// the positional count and the keyword names (or null).
using CallEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A call of a function's call entry, counted against the recursion limit
// as the call of a Python function is (runtime/recursion.h): a refused call
// runs nothing of it, and, as a frame the interpreter refuses, adds no
// traceback entry. Then it is the safe point that a Python function's entry
// is: where something waits for one (a signal, a pending call, a request for
// the GIL, an asynchronous exception), the call goes to
// `entry_at_safe_point`, which handles that once the arguments are bound
// (runtime/definition.h).
TRELVANE_FORCE_INLINE inline PyObject* call_as_frame(CallEntry entry, CallEntry entry_at_safe_point,
                                                     PyObject* function, PyObject* const* args,
                                                     Py_ssize_t nargs, PyObject* kwnames) {
    FrameGuard frame;
    if (frame.enter() < 0) return nullptr;
    PyObject* result = frame.safe_point_due()
                           ? entry_at_safe_point(function, args, nargs, kwnames)
                           : entry(function, args, nargs, kwnames);
    frame.leave();
    return result;
}

// The vector call slot of a function, through which both call slots go:
// the caller's vector and names go unchanged to its call entry, which is
// compiled into the slot itself. The function object is its own `self`.
template <CallEntry entry, CallEntry entry_at_safe_point>
PyObject* vector_call_slot(PyObject* function, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
    return call_as_frame(entry, entry_at_safe_point, function, args,
                         compat::vectorcall_nargs(nargsf), kwnames);
}

struct FunctionDescription {
    const char* name;            // bare name: the global, and the messages' name
    const char* entry_name;      // name of its traceback entries: "module.name"
    const char* file_name;       // file of its traceback entries: its module's
    int definition_line;         // line of the `def`, also that of a refused call
    int parameter_count;         // all positional-or-keyword, the first variables
    const char* const* variables;
    int variable_count;
    // The variables as interned, pre-hashed strs, made by the execute step.
    PyObject** variable_names;
    CallEntry entry;
    vectorcallfunc vectorcall;
};

}  // namespace trelvane
