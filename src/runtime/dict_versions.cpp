#include "runtime/dict_versions.h"

#include "runtime/compat.h"
#include "runtime/finalisation.h"

namespace trelvane {

#if PY_VERSION_HEX >= 0x030C0000

namespace {

struct WatchedDict {
    PyObject* dict = nullptr;  // borrowed; null for a free entry
    uint64_t version = 0;
};

constexpr int watched_capacity = 64;

// The watcher of the running runtime and the dictionaries it watches, which
// that runtime's finalisation forgets.
struct Watching {
    int dict_watcher = -1;
    WatchedDict watched[watched_capacity];
    FinalisationLink finalisation;
};

Watching watching;
// The last version given out, to any dictionary.
uint64_t last_version = 0;

// Runs before each change of a watched dictionary takes effect; nothing is
// cached between this and the change, which no Python code can interrupt.
int on_watched_dict_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
    for (WatchedDict& entry : watching.watched) {
        if (entry.dict != dict) continue;
        entry.version = ++last_version;
        if (event == PyDict_EVENT_DEALLOCATED) entry.dict = nullptr;
        break;
    }
    return 0;
}

}  // namespace

void start_dict_versions() {
    if (watching.dict_watcher >= 0) return;
    forget_at_finalisation(watching);
    compat::SavedException pending;
    watching.dict_watcher = PyDict_AddWatcher(on_watched_dict_change);
    PyErr_Clear();
    pending.restore();
}

const uint64_t* watch_dict(PyObject* dict) {
    if (watching.dict_watcher < 0) return nullptr;
    WatchedDict* free_entry = nullptr;
    for (WatchedDict& entry : watching.watched) {
        if (entry.dict == dict) return &entry.version;
        if (entry.dict == nullptr && free_entry == nullptr) free_entry = &entry;
    }
    if (free_entry == nullptr) return nullptr;
    if (PyDict_Watch(watching.dict_watcher, dict) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    free_entry->dict = dict;
    free_entry->version = ++last_version;
    return &free_entry->version;
}

#else

void start_dict_versions() {}

const uint64_t* watch_dict(PyObject* dict) { return compat::dict_version_tag(dict); }

#endif

}  // namespace trelvane
