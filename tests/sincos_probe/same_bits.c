/* Test-only extension: calls the C library's sincos, sin and cos on the same
   doubles and reports where sincos gives other bits than sin and cos. */
/* Python.h defines _GNU_SOURCE, which declares sincos in glibc. */
#include <Python.h>

#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#if defined(__GLIBC__)
#define HAVE_SINCOS 1
/* Called through pointers, so that the compiler neither folds the calls nor
   pairs sin(x) and cos(x) into one sincos call itself. */
static void (*volatile sincos_of)(double, double *, double *) = sincos;
#else
#define HAVE_SINCOS 0
#endif
static double (*volatile sin_of)(double) = sin;
static double (*volatile cos_of)(double) = cos;

static int same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

/* mismatches(doubles, limit) -> (count, [(x, sincos sin, sincos cos, sin, cos), ...])
   with at most `limit` entries listed. */
static PyObject *mismatches(PyObject *self, PyObject *args) {
    (void)self;
    Py_buffer view;
    Py_ssize_t limit;
    if (!PyArg_ParseTuple(args, "y*n", &view, &limit)) return NULL;
    PyObject *listed = PyList_New(0);
    if (listed == NULL) {
        PyBuffer_Release(&view);
        return NULL;
    }
    Py_ssize_t count = 0;
#if HAVE_SINCOS
    const double *x = (const double *)view.buf;
    const Py_ssize_t n = view.len / (Py_ssize_t)sizeof(double);
    for (Py_ssize_t i = 0; i < n; ++i) {
        double s, c;
        sincos_of(x[i], &s, &c);
        const double separate_sin = sin_of(x[i]), separate_cos = cos_of(x[i]);
        if (same_bits(s, separate_sin) && same_bits(c, separate_cos)) continue;
        if (count++ < limit) {
            PyObject *entry = Py_BuildValue("(ddddd)", x[i], s, c, separate_sin, separate_cos);
            if (entry == NULL || PyList_Append(listed, entry) < 0) {
                Py_XDECREF(entry);
                Py_DECREF(listed);
                PyBuffer_Release(&view);
                return NULL;
            }
            Py_DECREF(entry);
        }
    }
#endif
    PyBuffer_Release(&view);
    return Py_BuildValue("(nN)", count, listed);
}

/* Where the three names lead, as offsets into the library that holds them:
   glibc picks among variants of each by the processor's features when the
   library is loaded. */
static PyObject *implementations(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
#if HAVE_SINCOS
    void *const functions[] = {(void *)sincos_of, (void *)sin_of, (void *)cos_of};
    unsigned long long offsets[3];
    for (int i = 0; i < 3; ++i) {
        Dl_info found;
        if (!dladdr(functions[i], &found)) Py_RETURN_NONE;
        offsets[i] = (unsigned long long)((uintptr_t)functions[i] - (uintptr_t)found.dli_fbase);
    }
    return Py_BuildValue("(KKK)", offsets[0], offsets[1], offsets[2]);
#else
    Py_RETURN_NONE;
#endif
}

static PyMethodDef methods[] = {
    {"mismatches", mismatches, METH_VARARGS,
     "Count the doubles whose sincos differs from sin and cos; list the first few."},
    {"implementations", implementations, METH_NOARGS,
     "Offsets of sincos, sin and cos as called in their library; None without sincos."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "same_bits", NULL, -1, methods};

PyMODINIT_FUNC PyInit_same_bits(void) {
    PyObject *module = PyModule_Create(&definition);
    if (module != NULL && PyModule_AddIntConstant(module, "has_sincos", HAVE_SINCOS) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
