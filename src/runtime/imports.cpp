/*
 * Imports modules through the interpreter's registry where it can, and through the full import
 * call otherwise. For a `from` import the name list comes first, as the package import takes it,
 * and names are then read from the package it returned. A null Ref with the exception set carries
 * a failure from step to step.
 */
#include "runtime/imports.h"

#include "runtime/calls.h"
#include "runtime/exception_attributes.h"
#include "runtime/lookup.h"
#include "runtime/state.h"

namespace trelvane {

namespace {

// The truth of `__spec__._initializing`; -1 when the test raises.
int is_true(PyObject* value) {
    if (value == Py_True) return 1;
    if (value == Py_False || value == Py_None) return 0;
    return PyObject_IsTrue(value);
}

}  // namespace

Ref import_level_zero(PyObject* module_name, PyObject* from_list) {
    Ref locals = Ref::steal(PyDict_New());
    if (!locals) return Ref();
    return Ref::steal(PyImport_ImportModuleLevelObject(module_name, state.globals_dict,
                                                       locals.get(), from_list, 0));
}

Ref import_module(PyObject* module_name) {
    Ref registered = Ref::steal(PyImport_GetModule(module_name));
    // None in the registry blocks the import: the import system says so.
    if (!registered || registered.get() == Py_None) {
        PyErr_Clear();
        return import_level_zero(module_name, nullptr);
    }
    // A registered module may still be running its body in another thread or in an import cycle. A
    // spec or flag that cannot be read, for whatever reason, counts as initialised, and its
    // exception is dropped.
    Ref spec = get_attribute_quiet(registered.get(), name(ImportName::spec));
    if (!spec) {
        PyErr_Clear();
        return registered;
    }
    Ref initializing = get_attribute_quiet(spec.get(), name(ImportName::initializing));
    spec.reset();
    if (!initializing) {
        PyErr_Clear();
        return registered;
    }
    const int truth = is_true(initializing.get());
    initializing.reset();
    // Unlike a failed read of the flag, a truth test that raises fails the import.
    if (truth < 0) return Ref();
    if (truth == 0) return registered;
    registered.reset();
    return import_level_zero(module_name, nullptr);
}

// With a list that is not empty, the import gives the module named last: for "a.b" it gives a.b,
// where a null list would give a.
Ref import_with_names(PyObject* package_name, PyObject* name_list) {
    return import_level_zero(package_name, name_list);
}

Ref make_name_list(std::initializer_list<PyObject*> names) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return list;
    Py_ssize_t i = 0;
    // PyList_SET_ITEM steals a reference, so each borrowed name needs a new one.
    for (PyObject* item : names) PyList_SET_ITEM(list.get(), i++, new_reference(item));
    return list;
}

Ref take_name_from(PyObject* package, PyObject* taken) {
    Ref value = get_attribute(package, taken);
    if (value) return value;
    // Only a missing attribute sends the search to the registry; any other
    // failure is reported as it is, as the interpreter's own import does.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return value;
    PyErr_Clear();
    // The registry's key is built from the package's own name: package "a.b" and taken "c" look up
    // "a.b.c". A null at any step leaves `value` empty and ends in the ImportError.
    if (const char* package_name = PyModule_GetName(package)) {
        Ref prefix = Ref::steal(PyUnicode_FromString(package_name));
        Ref dotted =
            prefix ? Ref::steal(PyUnicode_Concat(prefix.get(), name(ImportName::dot))) : Ref();
        Ref full_name = dotted ? Ref::steal(PyUnicode_Concat(dotted.get(), taken)) : Ref();
        if (full_name) value = Ref::steal(PyImport_GetModule(full_name.get()));
    }
    if (!value) raise_cannot_import(package, taken);
    return value;
}

}  // namespace trelvane
