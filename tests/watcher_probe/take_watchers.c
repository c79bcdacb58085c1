/* Test-only extension: takes every free dictionary watcher of the
   interpreter, so that a module imported afterwards finds none. */
#include <Python.h>

static int ignore_change(PyDict_WatchEvent event, PyObject *dict, PyObject *key,
                         PyObject *new_value) {
    (void)event;
    (void)dict;
    (void)key;
    (void)new_value;
    return 0;
}

static PyObject *take_all(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    long taken = 0;
    while (PyDict_AddWatcher(ignore_change) >= 0) ++taken;
    PyErr_Clear();
    return PyLong_FromLong(taken);
}

static PyMethodDef methods[] = {
    {"take_all", take_all, METH_NOARGS, "Take every free dictionary watcher; return how many."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "take_watchers", NULL, -1, methods};

PyMODINIT_FUNC PyInit_take_watchers(void) { return PyModule_Create(&definition); }
