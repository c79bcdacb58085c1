// A test-only extension around the module's traceback entries, so that the
// tests can reach many more distinct lines than the module's own code has.
#include <Python.h>

#include "runtime/state.h"
#include "runtime/traceback.h"

namespace {

// fail_at_line(entry_name, line): raises ValueError with one entry for
// (trelvane.py, entry_name, line).
PyObject* fail_at_line(PyObject*, PyObject* args) {
    const char* entry_name;
    int line;
    if (!PyArg_ParseTuple(args, "si", &entry_name, &line)) return nullptr;
    PyErr_SetString(PyExc_ValueError, "probe");
    trelvane::record_traceback_entry(entry_name, line, "trelvane.py");
    return nullptr;
}

PyMethodDef probe_methods[] = {
    {"fail_at_line", fail_at_line, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_definition = {
    PyModuleDef_HEAD_INIT, "traceback_probe", nullptr, -1, probe_methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

#pragma GCC visibility push(default)
PyMODINIT_FUNC PyInit_traceback_probe(void) {
    PyObject* module = PyModule_Create(&probe_definition);
    // The entries' frames take these globals; the module keeps its dictionary.
    if (module != nullptr) trelvane::state.globals_dict = PyModule_GetDict(module);
    return module;
}
#pragma GCC visibility pop
