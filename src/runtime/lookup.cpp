#include "runtime/lookup.h"

#include "runtime/attributes.h"
#include "runtime/dict_versions.h"
#include "runtime/messages.h"

namespace trelvane {

bool type_is_subtype(PyTypeObject* a, PyTypeObject* b) {
    if (a == b) return true;
    if (PyObject* mro = a->tp_mro) {
        const Py_ssize_t size = PyTuple_GET_SIZE(mro);
        for (Py_ssize_t i = 0; i < size; ++i)
            if (PyTuple_GET_ITEM(mro, i) == reinterpret_cast<PyObject*>(b)) return true;
        return false;
    }
    // A type that has not been readied: follow its bases.
    for (PyTypeObject* base = a->tp_base; base != nullptr; base = base->tp_base)
        if (base == b) return true;
    return b == &PyBaseObject_Type;
}

bool type_is_either_by_bases(PyTypeObject* t, PyTypeObject* a, PyTypeObject* b) {
    if (PyObject* mro = t->tp_mro) {
        const Py_ssize_t size = PyTuple_GET_SIZE(mro);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* base = PyTuple_GET_ITEM(mro, i);
            if (base == reinterpret_cast<PyObject*>(a) || base == reinterpret_cast<PyObject*>(b))
                return true;
        }
        return false;
    }
    return type_is_subtype(t, a) || type_is_subtype(t, b);
}

bool exception_matches(PyObject* e, PyObject* c) {
    if (e == c) return true;
    if (PyExceptionClass_Check(e) && PyExceptionClass_Check(c))
        return type_is_subtype(reinterpret_cast<PyTypeObject*>(e),
                               reinterpret_cast<PyTypeObject*>(c));
    return PyErr_GivenExceptionMatches(e, c);
}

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
        if (pending != nullptr && exception_matches(pending, PyExc_AttributeError))
            PyErr_Clear();
    }
    return found;
}

void check_null_result(PyObject* callable) {
    if (!PyErr_Occurred() && compat::call_checks_result(callable))
        PyErr_Format(PyExc_SystemError, compat::null_result_text, callable);
}

namespace {

// `call()` of `callable` under the recursion guard. Inlined into both
// callers, so that a builtin call pays no call for it.
template <typename Call>
TRELVANE_FORCE_INLINE inline Ref call_guarded(PyObject* callable, Call call) {
    compat::RecursionGuard guard;
    if (guard.enter(messages::while_calling) < 0) return Ref();
    PyObject* result = call();
    guard.leave();
    if (result == nullptr) check_null_result(callable);
    return Ref::steal(result);
}

}  // namespace

Ref call_through_slot(PyObject* callable, PyObject* args) {
    ternaryfunc slot = Py_TYPE(callable)->tp_call;
    if (slot == nullptr) return Ref::steal(PyObject_Call(callable, args, nullptr));
    return call_guarded(callable, [&] { return slot(callable, args, nullptr); });
}

Ref call_c_entry(PyObject* function, PyObject* arg) {
    PyMethodDef* method = compat::builtin_method(function);
    PyObject* self =
        (method->ml_flags & METH_STATIC) ? nullptr : compat::builtin_bound_object(function);
    return call_guarded(function, [&] { return method->ml_meth(self, arg); });
}

Ref call_bound_method(Ref method, PyObject** slots, Operand* operands, size_t count) {
    Operand self_alone(static_cast<PyObject*>(nullptr));
    Operand* released = operands != nullptr ? operands : &self_alone;
    released[0] = Operand(Ref::borrow(PyMethod_GET_SELF(method.get())));
    slots[0] = released[0].get();
    Ref function = Ref::borrow(PyMethod_GET_FUNCTION(method.get()));
    if (!bound_method_held_through_call) method.reset();
    Ref result = call_object(function.get(), slots, count + 1);
    release_after_call(function, released, operands != nullptr ? count + 1 : 1);
    method.reset();
    return result;
}

Ref call_with_tuple(PyObject* callable, PyObject* const* args, Py_ssize_t count) {
    Ref tuple = Ref::steal(PyTuple_New(count));
    if (!tuple) return Ref();
    for (Py_ssize_t i = 0; i < count; ++i) PyTuple_SET_ITEM(tuple.get(), i, new_reference(args[i]));
    return call_through_slot(callable, tuple.get());
}

}  // namespace trelvane
