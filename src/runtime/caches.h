// What the module's caches keep, and how long each stands for a fresh read.
//
// A cache keeps what a read found, borrowed, and stands for that read only
// while everything the read depended on is unchanged:
//
// - the dictionary read from keeps the version it had then (the place where
//   watch_dict keeps it; 0 is never a version, so an empty cache
//   never matches). A dictionary keeps what it holds alive while unchanged.
// - for an attribute of a module, the module's type is still exactly
//   ModuleType. Its attribute read is then its dictionary's entry: ModuleType
//   defines none of the names read, and as a static type it can gain none.
//   Assigning a module's `__class__` (to a subclass with descriptors,
//   __getattribute__ or __getattr__, which it may also gain later) changes
//   no dictionary, so the type is compared at every use. A module of any
//   other type is never cached from: it is read the generic way each time.
//
// A fill is kept only when its lookups ran no Python code: the dictionaries
// it looked in held only exact strs as keys (`lookups_run_no_code`). Any
// other key (a str subclass, say) whose hash meets the name's has its
// __eq__ run by every lookup that reaches it, in the interpreter's reads as
// in the module's; that code can change any dictionary after the lookup
// looked. So nothing is cached from such a dictionary: each read looks
// afresh, and runs that code where the interpreter's read does.
//
// Nothing is cached from the builtins: a global absent from the module
// dictionary (a cache holding null) is looked up in the builtins at each
// read, so that no cache outlives a change of which builtins a call uses
// (before 3.10, the globals' `__builtins__` at each call).
//
// A cache holds borrowed pointers and versions of one runtime: each enters
// the list of runtime/finalisation.h at its first fill, and the runtime's
// finalisation empties it, so that no cache can match in a later runtime.
//
// Every cache checks itself here, and nowhere else.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/finalisation.h"
#include "runtime/state.h"

namespace trelvane {

// One per place in the code that reads a module global: what the module
// dictionary held under the name (null: nothing) at the version seen there.
struct GlobalCache {
    uint64_t version = 0;
    PyObject* value = nullptr;
    FinalisationLink finalisation;
};

// The cache of the read that it is written in: each use is a lambda of a
// type of its own, and so a cache of its own, declared at its read. No two
// reads can share one, and a read added anywhere changes no other's.
#define TRELVANE_OWN_CACHE(Cache)                      \
    ([]() -> ::trelvane::Cache& {                      \
        static ::trelvane::Cache own_cache;            \
        return own_cache;                              \
    }())

// One per place that reads an attribute of a module global: the global's
// cache, and the entry that the global's dictionary held under the attribute
// name at that dictionary's version seen there. All borrowed: while the
// module dictionary's version stands, it holds the module, the module holds
// its dictionary, and while that dictionary's version stands, it holds the
// entry. A site keeps an entry only with a global cache of a version (not
// 0); without one, its owner's version is one that none matches, so that
// its check needs no more comparisons than one with an entry.
struct AttributeSite {
    static constexpr uint64_t no_version = 0;
    static constexpr uint64_t unmatched = ~uint64_t{0};

    GlobalCache global;
    const uint64_t* owner_version_at = &no_version;  // of the module's dictionary
    uint64_t owner_version = unmatched;
    PyObject* value = nullptr;
    FinalisationLink finalisation;

    void keep_no_entry() noexcept {
        owner_version_at = &no_version;
        owner_version = unmatched;
    }
};

// What a check of a global that is a module found, at the versions of the
// module's globals and of that module's own dictionary then (0: nothing is
// kept).
struct GlobalModuleCheck {
    uint64_t globals_version = 0;
    uint64_t module_version = 0;
};

// Whether looking a str up in `dict` runs no Python code: every key is an
// exact str, compared as a str. Asked by fills before they look, and by the
// frames of traceback entries (runtime/traceback.cpp).
inline bool lookups_run_no_code(PyObject* dict) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &position, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

inline bool is_exact_module(PyObject* object) { return Py_TYPE(object) == &PyModule_Type; }

inline bool is_current(const GlobalCache& cache) {
    const uint64_t version = *state.globals_version;
    return version == cache.version && version != 0;
}

inline bool is_current(const AttributeSite& site) {
    return *state.globals_version == site.global.version &&
           *site.owner_version_at == site.owner_version && is_exact_module(site.global.value);
}

// `module` is the module checked, and `module_version_at` where its
// dictionary's version is kept (null: none is).
inline bool is_current(const GlobalModuleCheck& check, const uint64_t* module_version_at,
                       PyObject* module) {
    return module_version_at != nullptr && check.globals_version != 0 &&
           check.globals_version == *state.globals_version &&
           check.module_version == *module_version_at && is_exact_module(module);
}

}  // namespace trelvane
