/* Test-only allocation fault injector.
 *
 * Wraps the interpreter's allocators of the RAW, MEM and OBJ domains (whatever
 * allocators are installed: pymalloc, malloc, debug hooks) and, while armed,
 * counts the malloc/calloc/realloc calls of the selected domains and makes the
 * n-th one (or every one from the n-th on) return NULL.  It also keeps a count
 * of the blocks that are live through the wrappers, which works with any
 * underlying allocator (sys.getallocatedblocks() is 0 under PYTHONMALLOC=malloc).
 *
 * The RAW domain can be entered without the GIL, so the shared counters are
 * updated with atomic operations.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define DOMAIN_COUNT 3

typedef struct {
    PyMemAllocatorDomain domain;
    PyMemAllocatorEx original;
    long long live;
} wrapped_domain;

static wrapped_domain wrapped[DOMAIN_COUNT] = {
    {PYMEM_DOMAIN_RAW, {0}, 0},
    {PYMEM_DOMAIN_MEM, {0}, 0},
    {PYMEM_DOMAIN_OBJ, {0}, 0},
};

static int installed;
static int armed_mask;               /* bit i: wrapped[i] counts */
static unsigned long long fail_at;   /* 1-based index of the refused call */
static int fail_onward;              /* refuse every call from fail_at on */
static unsigned long long counted;
static unsigned long long fired;

static int
refuse_this_call(wrapped_domain *w)
{
    int bit = 1 << (int)(w - wrapped);
    if (!(__atomic_load_n(&armed_mask, __ATOMIC_ACQUIRE) & bit)) {
        return 0;
    }
    unsigned long long n = __atomic_add_fetch(&counted, 1, __ATOMIC_RELAXED);
    if (n == fail_at || (fail_onward && n > fail_at)) {
        __atomic_add_fetch(&fired, 1, __ATOMIC_RELAXED);
        return 1;
    }
    return 0;
}

static void
count_block(wrapped_domain *w, long long delta)
{
    __atomic_add_fetch(&w->live, delta, __ATOMIC_RELAXED);
}

static void *
wrapped_malloc(void *ctx, size_t size)
{
    wrapped_domain *w = (wrapped_domain *)ctx;
    if (refuse_this_call(w)) {
        return NULL;
    }
    void *block = w->original.malloc(w->original.ctx, size);
    if (block != NULL) {
        count_block(w, 1);
    }
    return block;
}

static void *
wrapped_calloc(void *ctx, size_t nelem, size_t elsize)
{
    wrapped_domain *w = (wrapped_domain *)ctx;
    if (refuse_this_call(w)) {
        return NULL;
    }
    void *block = w->original.calloc(w->original.ctx, nelem, elsize);
    if (block != NULL) {
        count_block(w, 1);
    }
    return block;
}

static void *
wrapped_realloc(void *ctx, void *ptr, size_t new_size)
{
    wrapped_domain *w = (wrapped_domain *)ctx;
    if (refuse_this_call(w)) {
        return NULL;
    }
    void *block = w->original.realloc(w->original.ctx, ptr, new_size);
    if (block != NULL && ptr == NULL) {
        count_block(w, 1);
    }
    return block;
}

static void
wrapped_free(void *ctx, void *ptr)
{
    wrapped_domain *w = (wrapped_domain *)ctx;
    if (ptr != NULL) {
        count_block(w, -1);
    }
    w->original.free(w->original.ctx, ptr);
}

static void
install_wrappers(void)
{
    if (installed) {
        return;
    }
    for (int i = 0; i < DOMAIN_COUNT; i++) {
        PyMemAllocatorEx hook = {&wrapped[i], wrapped_malloc, wrapped_calloc,
                                 wrapped_realloc, wrapped_free};
        PyMem_GetAllocator(wrapped[i].domain, &wrapped[i].original);
        PyMem_SetAllocator(wrapped[i].domain, &hook);
    }
    installed = 1;
}

static const char *const domain_names[DOMAIN_COUNT] = {"raw", "mem", "obj"};

/* Turns a sequence of domain names into a bit mask; -1 with an exception. */
static int
parse_domains(PyObject *domains)
{
    if (domains == NULL || domains == Py_None) {
        return (1 << DOMAIN_COUNT) - 1;
    }
    PyObject *seq = PySequence_Fast(domains, "domains must be a sequence");
    if (seq == NULL) {
        return -1;
    }
    int mask = 0;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); i++) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
        const char *text = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : NULL;
        int bit = 0;
        for (int d = 0; text != NULL && d < DOMAIN_COUNT; d++) {
            if (strcmp(text, domain_names[d]) == 0) {
                bit = 1 << d;
            }
        }
        if (bit == 0) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "unknown domain %R", item);
            }
            Py_DECREF(seq);
            return -1;
        }
        mask |= bit;
    }
    Py_DECREF(seq);
    return mask;
}

static void
start_counting(unsigned long long n, int onward, int mask)
{
    install_wrappers();
    __atomic_store_n(&armed_mask, 0, __ATOMIC_RELEASE);
    fail_at = n;
    fail_onward = onward;
    __atomic_store_n(&counted, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&fired, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&armed_mask, mask, __ATOMIC_RELEASE);
}

/* Stops counting; returns a new (counted, fired) tuple or NULL. */
static PyObject *
stop_counting(void)
{
    __atomic_store_n(&armed_mask, 0, __ATOMIC_RELEASE);
    return Py_BuildValue("(KO)", __atomic_load_n(&counted, __ATOMIC_RELAXED),
                         __atomic_load_n(&fired, __ATOMIC_RELAXED) ? Py_True : Py_False);
}

static char *arm_keywords[] = {"n", "domains", "onward", NULL};

static PyObject *
allocfail_arm(PyObject *self, PyObject *args, PyObject *kwargs)
{
    unsigned long long n;
    PyObject *domains = NULL;
    int onward = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "K|$Op:arm", arm_keywords,
                                     &n, &domains, &onward)) {
        return NULL;
    }
    int mask = parse_domains(domains);
    if (mask < 0) {
        return NULL;
    }
    start_counting(n, onward, mask);
    Py_RETURN_NONE;
}

static PyObject *
allocfail_disarm(PyObject *self, PyObject *unused)
{
    return stop_counting();
}

static char *call_keywords[] = {"n", "func", "args", "kwargs", "domains", "onward", NULL};

/* call(n, func, args=(), kwargs=None, *, domains=None, onward=False)
 *
 * Arms just around func(*args, **kwargs), so that no allocation of the calling
 * Python code is refused.  Returns (counted, fired, raised, value): value is the
 * result, or the exception instance (with its traceback) when raised is True. */
static PyObject *
allocfail_call(PyObject *self, PyObject *args, PyObject *kwargs)
{
    unsigned long long n;
    PyObject *func;
    PyObject *call_args = NULL;
    PyObject *call_kwargs = NULL;
    PyObject *domains = NULL;
    int onward = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "KO|O!O$Op:call", call_keywords,
                                     &n, &func, &PyTuple_Type, &call_args,
                                     &call_kwargs, &domains, &onward)) {
        return NULL;
    }
    if (call_kwargs == Py_None) {
        call_kwargs = NULL;
    }
    if (call_kwargs != NULL && !PyDict_Check(call_kwargs)) {
        PyErr_SetString(PyExc_TypeError, "kwargs must be a dict or None");
        return NULL;
    }
    int mask = parse_domains(domains);
    if (mask < 0) {
        return NULL;
    }
    PyObject *empty = NULL;
    if (call_args == NULL) {
        empty = PyTuple_New(0);
        if (empty == NULL) {
            return NULL;
        }
        call_args = empty;
    }

    start_counting(n, onward, mask);
    PyObject *result = PyObject_Call(func, call_args, call_kwargs);
    PyObject *exc_type = NULL, *exc_value = NULL, *exc_tb = NULL;
    PyErr_Fetch(&exc_type, &exc_value, &exc_tb);
    PyObject *tally = stop_counting();
    Py_XDECREF(empty);

    if (tally == NULL) {
        Py_XDECREF(result);
        Py_XDECREF(exc_type);
        Py_XDECREF(exc_value);
        Py_XDECREF(exc_tb);
        return NULL;
    }
    int raised = result == NULL;
    PyObject *value = result;
    if (raised) {
        if (exc_type == NULL) {
            /* Only reachable if the interpreter stopped checking call results. */
            Py_DECREF(tally);
            PyErr_SetString(PyExc_AssertionError, "call failed without an exception");
            return NULL;
        }
        PyErr_NormalizeException(&exc_type, &exc_value, &exc_tb);
        if (exc_tb != NULL) {
            PyException_SetTraceback(exc_value, exc_tb);
        }
        value = exc_value;
        exc_value = NULL;
    }
    Py_XDECREF(exc_type);
    Py_XDECREF(exc_value);
    Py_XDECREF(exc_tb);
    if (value == NULL) {
        Py_DECREF(tally);
        return NULL;
    }
    PyObject *outcome = Py_BuildValue("(OOON)", PyTuple_GET_ITEM(tally, 0),
                                      PyTuple_GET_ITEM(tally, 1),
                                      raised ? Py_True : Py_False, value);
    Py_DECREF(tally);
    return outcome;
}

static PyObject *
allocfail_live_blocks(PyObject *self, PyObject *unused)
{
    long long total = 0;
    for (int i = 0; i < DOMAIN_COUNT; i++) {
        total += __atomic_load_n(&wrapped[i].live, __ATOMIC_RELAXED);
    }
    return PyLong_FromLongLong(total);
}

static PyMethodDef allocfail_methods[] = {
    {"arm", (PyCFunction)(void (*)(void))allocfail_arm, METH_VARARGS | METH_KEYWORDS,
     "arm(n, *, domains=None, onward=False): refuse the n-th allocation from now on."},
    {"disarm", allocfail_disarm, METH_NOARGS,
     "disarm() -> (allocations counted, whether a refusal fired)."},
    {"call", (PyCFunction)(void (*)(void))allocfail_call, METH_VARARGS | METH_KEYWORDS,
     "call(n, func, args=(), kwargs=None, *, domains=None, onward=False)\n"
     "-> (counted, fired, raised, result or exception)."},
    {"live_blocks", allocfail_live_blocks, METH_NOARGS,
     "Net number of blocks allocated through the wrappers and not yet freed."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef allocfail_module = {
    PyModuleDef_HEAD_INIT, "allocfail", NULL, -1, allocfail_methods,
};

PyMODINIT_FUNC
PyInit_allocfail(void)
{
    PyObject *module = PyModule_Create(&allocfail_module);
    if (module != NULL) {
        install_wrappers();
    }
    return module;
}
