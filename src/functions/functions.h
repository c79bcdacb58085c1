// The call entries of the module's three functions, and their vector call
// slots.
#pragma once

#include <Python.h>

#include "runtime/compat.h"

namespace trelvane {

using CallEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The vector call slot of a function: the caller's vector and names go
// unchanged to its call entry, which is compiled into the slot itself. The
// function object is its own `self`.
template <CallEntry entry>
PyObject* vector_call_slot(PyObject* function, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
    return entry(function, args, compat::vectorcall_nargs(nargsf), kwnames);
}

PyObject* get_k_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_b_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* linear_regression_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);

extern const vectorcallfunc get_k_vectorcall;
extern const vectorcallfunc get_b_vectorcall;
extern const vectorcallfunc linear_regression_vectorcall;

}  // namespace trelvane
