// Reading globals and attributes, each with exactly the result of the Python
// expression it stands for. A read whose cache still holds is inline and
// pays no call; a read that looks again goes through the functions.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/caches.h"
#include "runtime/state.h"
#include "runtime/compat.h"
#include "runtime/exception_attributes.h"
#include "runtime/ref.h"

namespace trelvane {

Ref lookup_builtin(PyObject* name);
Ref lookup_global_slow(GlobalCache& cache, PyObject* name);

// The global `name`, as read inside one of the module's functions.
inline Ref lookup_global(GlobalCache& cache, PyObject* name) {
    if (is_current(cache)) {
        if (cache.value != nullptr) return Ref::borrow(cache.value);
        return lookup_builtin(name);
    }
    return lookup_global_slow(cache, name);
}

// obj.name
inline Ref get_attribute(PyObject* obj, PyObject* name) {
    getattrofunc getattro = Py_TYPE(obj)->tp_getattro;
    if (getattro == nullptr) return Ref::steal(PyObject_GetAttr(obj, name));
    Ref found = Ref::steal(getattro(obj, name));
    if (!found) add_attribute_error_context(obj, name);
    return found;
}

// obj.name, or null without an exception when the attribute is absent.
Ref get_attribute_quiet(PyObject* obj, PyObject* name);

Ref global_attribute_slow(AttributeSite& site, PyObject* global, PyObject* attribute);

// global.attribute, the global read afresh through its site's cache, and the
// attribute taken from the cache while it is current (runtime/caches.h).
inline Ref global_attribute(AttributeSite& site, PyObject* global, PyObject* attribute) {
    if (is_current(site)) return Ref::borrow(site.value);
    return global_attribute_slow(site, global, attribute);
}

}  // namespace trelvane
