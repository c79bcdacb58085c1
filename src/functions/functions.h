// The call entries of the module's three functions, and their vector call
// slots.
#pragma once

#include <Python.h>

#include "module/function_type.h"

namespace trelvane {

PyObject* get_k_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_b_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* linear_regression_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);

extern const vectorcallfunc get_k_vectorcall;
extern const vectorcallfunc get_b_vectorcall;
extern const vectorcallfunc linear_regression_vectorcall;

}  // namespace trelvane
