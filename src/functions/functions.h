// The call entries of the module's three functions.
#pragma once

#include <Python.h>

namespace trelvane {

PyObject* get_k_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* get_b_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* linear_regression_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);

}  // namespace trelvane
