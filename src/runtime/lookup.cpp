#include "runtime/lookup.h"

#include "runtime/attributes.h"
#include "runtime/dict_versions.h"
#include "runtime/messages.h"
#include "runtime/type_checks.h"

namespace trelvane {

namespace {

// name in the builtins that the call's frame would take, as the
// interpreter's global read looks there: in a dictionary as such, in
// anything else by subscription, whose KeyError is the NameError.
Ref lookup_in_frame_builtins(PyObject* name) {
    Ref builtins = compat::frame_builtins(state.globals_dict);
    if (!builtins) return builtins;
    if (PyDict_CheckExact(builtins.get())) {
        PyObject* found = PyDict_GetItemWithError(builtins.get(), name);
        if (found == nullptr && !PyErr_Occurred()) raise_name_error(name);
        return Ref::borrow(found);
    }
    Ref found = Ref::steal(PyObject_GetItem(builtins.get(), name));
    if (!found && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        raise_name_error(name);
    }
    return found;
}

}  // namespace

Ref lookup_builtin(PyObject* name) {
    if constexpr (compat::calls_take_builtins_from_globals) return lookup_in_frame_builtins(name);
    Ref found = get_attribute_quiet(state.builtins_module, name);
    if (!found && !PyErr_Occurred()) raise_name_error(name);
    return found;
}

Ref lookup_global_slow(GlobalCache& cache, PyObject* name) {
    forget_at_finalisation(cache);
    const bool kept = lookups_run_no_code(state.globals_dict);
    PyObject* found = compat::dict_get_known_hash(state.globals_dict, name,
                                                  compat::cached_hash(name));
    // A lookup that raised (a key whose comparison fails) fails the read, as
    // it does in the interpreter; nothing is cached from it.
    if (found == nullptr && PyErr_Occurred()) {
        cache = GlobalCache();
        return Ref();
    }
    cache = GlobalCache();
    if (kept) {
        cache.version = *state.globals_version;
        cache.value = found;
    }
    if (found != nullptr) return Ref::borrow(found);
    return lookup_builtin(name);
}

Ref global_attribute_slow(AttributeSite& site, PyObject* global, PyObject* attribute) {
    forget_at_finalisation(site);
    site.keep_no_entry();
    Ref owner = lookup_global(site.global, global);
    if (!owner) return owner;
    // Only a global found in the module dictionary (and so cached there)
    // can stand for the module in later reads.
    if (is_exact_module(owner.get()) && site.global.value == owner.get()) {
        PyObject* module_dict = PyModule_GetDict(owner.get());
        const bool kept = lookups_run_no_code(module_dict);
        PyObject* found = compat::dict_get_known_hash(module_dict, attribute,
                                                      compat::cached_hash(attribute));
        if (found != nullptr) {
            const uint64_t* version_at = kept ? watch_dict(module_dict) : nullptr;
            if (version_at != nullptr && site.global.version != 0) {
                site.owner_version_at = version_at;
                site.owner_version = *version_at;
                site.value = found;
            }
            return Ref::borrow(found);
        }
        if (PyErr_Occurred()) return Ref();
    }
    return get_attribute(owner.get(), attribute);
}

Ref get_attribute_quiet(PyObject* obj, PyObject* name) {
    getattrofunc getattro = Py_TYPE(obj)->tp_getattro;
    if (getattro == PyObject_GenericGetAttr)
        return Ref::steal(compat::generic_getattr_quiet(obj, name));
    Ref found = Ref::steal(getattro ? getattro(obj, name) : PyObject_GetAttr(obj, name));
    if (!found) {
        PyObject* pending = PyErr_Occurred();
        // Errors other than AttributeError stay pending, so a caller that gets null must ask
        // PyErr_Occurred before it takes the attribute as absent.
        if (pending != nullptr && exception_matches(pending, PyExc_AttributeError))
            PyErr_Clear();
    }
    return found;
}

}  // namespace trelvane
