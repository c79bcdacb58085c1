#include "runtime/compat.h"

#if defined(__linux__) && PY_VERSION_HEX < 0x030E0000
#include <pthread.h>
#endif

namespace trelvane::compat {

#ifdef TRELVANE_DICT_WATCHERS

namespace {

struct WatchedDict {
    PyObject* dict = nullptr;  // borrowed; null for a free entry
    uint64_t version = 0;
};

constexpr int watched_capacity = 64;
WatchedDict watched[watched_capacity];
// The last version given out, to any dictionary.
uint64_t last_version = 0;
int dict_watcher = -1;

// Runs before each change of a watched dictionary takes effect; nothing is
// cached between this and the change, which no Python code can interrupt.
int on_watched_dict_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
    for (WatchedDict& entry : watched) {
        if (entry.dict != dict) continue;
        entry.version = ++last_version;
        if (event == PyDict_EVENT_DEALLOCATED) entry.dict = nullptr;
        break;
    }
    return 0;
}

}  // namespace

void start_dict_versions() {
    if (dict_watcher >= 0) return;
    compat::SavedException pending;
    dict_watcher = PyDict_AddWatcher(on_watched_dict_change);
    PyErr_Clear();
    pending.restore();
}

void forget_dict_versions() {
    dict_watcher = -1;
    for (WatchedDict& entry : watched) entry.dict = nullptr;
}

const uint64_t* watch_dict(PyObject* dict) {
    if (dict_watcher < 0) return nullptr;
    WatchedDict* free_entry = nullptr;
    for (WatchedDict& entry : watched) {
        if (entry.dict == dict) return &entry.version;
        if (entry.dict == nullptr && free_entry == nullptr) free_entry = &entry;
    }
    if (free_entry == nullptr) return nullptr;
    if (PyDict_Watch(dict_watcher, dict) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    free_entry->dict = dict;
    free_entry->version = ++last_version;
    return &free_entry->version;
}

#else

void start_dict_versions() {}

// The dictionaries' own version tags come from one counter of the process.
void forget_dict_versions() {}

const uint64_t* watch_dict(PyObject* dict) {
    return &reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}

#endif

#if PY_VERSION_HEX < 0x030E0000

namespace {

// What a call refused for a low stack must still find below it: its own
// frames, those of the Python code it called, and the RecursionError.
constexpr size_t stack_margin = 64 * 1024;

// The address below which this thread's stack runs low, found at the first
// question; null when the thread's stack cannot be had.
struct StackFloor {
    bool known = false;
    const char* floor = nullptr;
};
thread_local StackFloor stack_floor;

}  // namespace

// Out of line, so that the caller needs no frame of its own for the address.
TRELVANE_NOINLINE bool stack_runs_low() noexcept {
#ifdef __linux__
    StackFloor& thread = stack_floor;
    if (!thread.known) {
        thread.known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* lowest;
            size_t size;
            if (pthread_attr_getstack(&attributes, &lowest, &size) == 0)
                thread.floor = static_cast<const char*>(lowest) + stack_margin;
            pthread_attr_destroy(&attributes);
        }
    }
    return thread.floor != nullptr &&
           static_cast<const char*>(__builtin_frame_address(0)) < thread.floor;
#else
    return false;
#endif
}

#endif

Ref new_code(int argcount, int posonlyargcount, int kwonlyargcount, int nlocals, int stacksize,
             int flags, PyObject* code, PyObject* consts, PyObject* names, PyObject* varnames,
             PyObject* freevars, PyObject* cellvars, PyObject* filename, PyObject* name,
             int firstlineno, PyObject* linetable) {
#if PY_VERSION_HEX >= 0x030C0000
    PyCodeObject* made = PyUnstable_Code_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, name, firstlineno, linetable, linetable);
#elif PY_VERSION_HEX >= 0x030B0000
    // From 3.11 a code object also carries a qualified name and an exception
    // table; the module's functions are defined at module level.
    PyCodeObject* made = PyCode_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, name, firstlineno, linetable, linetable);
#else
    PyCodeObject* made = PyCode_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, firstlineno, linetable);
#endif
    return Ref::steal(reinterpret_cast<PyObject*>(made));
}

}  // namespace trelvane::compat
