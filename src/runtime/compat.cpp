#include "runtime/compat.h"

namespace trelvane::compat {

#ifdef TRELVANE_DICT_WATCHERS

uint64_t watched_dicts_version = 0;

namespace {

int dict_watcher = -1;

// Runs before each change of a watched dictionary takes effect; nothing is
// cached between this and the change, which no Python code can interrupt.
int on_watched_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    ++watched_dicts_version;
    return 0;
}

}  // namespace

void start_dict_versions() {
    if (dict_watcher >= 0) return;
    compat::SavedException pending;
    dict_watcher = PyDict_AddWatcher(on_watched_dict_change);
    if (dict_watcher >= 0) watched_dicts_version = 1;
    PyErr_Clear();
    pending.restore();
}

bool watch_dict(PyObject* dict) {
    if (dict_watcher < 0) return false;
    if (PyDict_Watch(dict_watcher, dict) == 0) return true;
    PyErr_Clear();
    return false;
}

#else

void start_dict_versions() {}

bool watch_dict(PyObject*) { return true; }

#endif

PyCodeObject* new_code(int argcount, int posonlyargcount, int kwonlyargcount, int nlocals,
                       int stacksize, int flags, PyObject* code, PyObject* consts,
                       PyObject* names, PyObject* varnames, PyObject* freevars,
                       PyObject* cellvars, PyObject* filename, PyObject* name,
                       int firstlineno, PyObject* linetable) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Code_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                              stacksize, flags, code, consts, names, varnames,
                                              freevars, cellvars, filename, name, name,
                                              firstlineno, linetable, linetable);
#elif PY_VERSION_HEX >= 0x030B0000
    // From 3.11 a code object also carries a qualified name and an exception
    // table; the module's functions are defined at module level.
    return PyCode_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                     stacksize, flags, code, consts, names, varnames,
                                     freevars, cellvars, filename, name, name, firstlineno,
                                     linetable, linetable);
#else
    return PyCode_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                     stacksize, flags, code, consts, names, varnames,
                                     freevars, cellvars, filename, name, firstlineno,
                                     linetable);
#endif
}

}  // namespace trelvane::compat
