// What the module's caches keep, and how long each stands for a fresh read.
//
// A cache keeps what a read found, borrowed, and stands for that read only
// while everything the read depended on is unchanged:
//
// - the dictionary read from keeps the version it had then (the place where
//   compat::watch_dict keeps it; 0 is never a version, so an empty cache
//   never matches). A dictionary keeps what it holds alive while unchanged.
// - for an attribute of a module, the module's type is still exactly
//   ModuleType. Its attribute read is then its dictionary's entry: ModuleType
//   defines none of the names read, and as a static type it can gain none.
//   Assigning a module's `__class__` (to a subclass with descriptors,
//   __getattribute__ or __getattr__, which it may also gain later) changes
//   no dictionary, so the type is compared at every use. A module of any
//   other type is never cached from: it is read the generic way each time.
//
// A fill is kept only for what it saw. A dictionary lookup compares keys,
// and a key of a str subclass runs Python code (its __eq__) that can change
// any dictionary; so every version a fill depends on is read before its
// lookups and compared after them (`Unchanged`), and a fill that saw a
// change keeps nothing.
//
// Every cache checks itself here, and nowhere else.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/state.h"

namespace trelvane {

// One per place in the code that reads a module global: what the module
// dictionary held under the name (null: nothing) at the version seen there.
struct GlobalCache {
    uint64_t version = 0;
    PyObject* value = nullptr;
};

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

    void keep_no_entry() noexcept {
        owner_version_at = &no_version;
        owner_version = unmatched;
    }
};

// What was last found of the global `math`: whether it was the interpreter's
// math module with its own functions and a float pi, at the versions of the
// module's globals and of the math module's dictionary then.
struct RealMathCheck {
    uint64_t globals_version = 0;
    uint64_t math_version = 0;
    bool real = false;
    double pi = 0.0;
};

// The versions of up to two dictionaries as a fill begins; `still()` tells
// whether neither changed since, and neither was unseen (0).
class Unchanged {
public:
    explicit Unchanged(const uint64_t* first, const uint64_t* second = nullptr) noexcept
        : first_at_(first), second_at_(second), first_(*first), second_(second ? *second : 1) {}
    bool still() const noexcept {
        return first_ != 0 && second_ != 0 && *first_at_ == first_ &&
               (second_at_ == nullptr || *second_at_ == second_);
    }
    uint64_t first() const noexcept { return first_; }
    uint64_t second() const noexcept { return second_; }

private:
    const uint64_t* first_at_;
    const uint64_t* second_at_;
    uint64_t first_, second_;
};

inline bool is_exact_module(PyObject* object) { return Py_TYPE(object) == &PyModule_Type; }

inline bool is_current(const GlobalCache& cache) {
    const uint64_t version = *state.globals_version;
    return version == cache.version && version != 0;
}

inline bool is_current(const AttributeSite& site) {
    return *state.globals_version == site.global.version &&
           *site.owner_version_at == site.owner_version && is_exact_module(site.global.value);
}

inline bool is_current(const RealMathCheck& check) {
    const RealMath& real = state.real_math;
    return real.module_dict_version != nullptr && check.globals_version != 0 &&
           check.globals_version == *state.globals_version &&
           check.math_version == *real.module_dict_version && is_exact_module(real.module);
}

}  // namespace trelvane
