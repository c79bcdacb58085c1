/* Test-only extension: callables that fail without setting an exception, one
   of each way a call reaches C code (one argument, a fast call, a tuple of
   arguments, the call slot of a type). */
#include <Python.h>

static PyObject *one(PyObject *self, PyObject *arg) {
    (void)self;
    (void)arg;
    return NULL;
}

static PyObject *fast(PyObject *self, PyObject *const *args, Py_ssize_t count) {
    (void)self;
    (void)args;
    (void)count;
    return NULL;
}

static PyObject *tuple(PyObject *self, PyObject *args) {
    (void)self;
    (void)args;
    return NULL;
}

static PyObject *slot_call(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    (void)args;
    (void)kwargs;
    return NULL;
}

static PyType_Slot slot_type_slots[] = {{Py_tp_call, slot_call}, {0, NULL}};
static PyType_Spec slot_type_spec = {"returns_null.Slot", sizeof(PyObject), 0,
                                     Py_TPFLAGS_DEFAULT, slot_type_slots};

static PyMethodDef methods[] = {
    {"one", one, METH_O, "Fails without an exception."},
    {"fast", (PyCFunction)(void (*)(void))fast, METH_FASTCALL, "Fails without an exception."},
    {"tuple", tuple, METH_VARARGS, "Fails without an exception."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "returns_null", NULL, -1, methods};

PyMODINIT_FUNC PyInit_returns_null(void) {
    PyObject *module = PyModule_Create(&definition);
    if (module == NULL) return NULL;
    PyObject *type = PyType_FromSpec(&slot_type_spec);
    if (type == NULL) {
        Py_DECREF(module);
        return NULL;
    }
    PyObject *instance = PyObject_CallObject(type, NULL);
    Py_DECREF(type);
    if (instance == NULL || PyModule_AddObject(module, "slot", instance) < 0) {
        Py_XDECREF(instance);
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
