#include "runtime/exception_attributes.h"

#include <utility>

#include "runtime/compat.h"
#include "runtime/messages.h"
#include "runtime/ref.h"

namespace trelvane {

namespace {

// Runs `amend` on the pending exception object of the class `kind` and leaves
// it pending; when `amend` fails, its own exception stands in its place.
template <typename Amend>
void amend_pending(PyObject* kind, Amend amend) {
    compat::SavedException pending;
    PyObject* error = pending.normalized();
    if (PyErr_GivenExceptionMatches(error, kind) && !amend(error)) return;
    pending.restore();
}

// The file that the interpreter names first where it names the spec's
// origin (compat::import_error_names_spec_origin): the origin of the
// package's spec, when the spec says it has a location. Null (maybe with an
// exception) when there is none.
Ref spec_origin(PyObject* package) {
    if (compat::import_error_names_spec_origin()) {
        Ref spec = Ref::steal(PyObject_GetAttrString(package, "__spec__"));
        if (!spec || spec.get() == Py_None) return Ref();
        Ref has_location = Ref::steal(PyObject_GetAttrString(spec.get(), "has_location"));
        if (!has_location || PyObject_IsTrue(has_location.get()) <= 0) return Ref();
        Ref origin = Ref::steal(PyObject_GetAttrString(spec.get(), "origin"));
        if (origin && PyUnicode_Check(origin.get())) return origin;
    }
    return Ref();
}

}  // namespace

void add_attribute_error_context(PyObject* obj, PyObject* name) {
    if constexpr (compat::errors_carry_names) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
        amend_pending(PyExc_AttributeError, [&](PyObject* error) {
            // What the raiser set, even one of the two, stays.
            if (compat::attribute_error_names_set(error)) return true;
            return PyObject_SetAttrString(error, "name", name) == 0 &&
                   PyObject_SetAttrString(error, "obj", obj) == 0;
        });
    }
}

void raise_name_error(PyObject* name) {
    PyErr_Format(PyExc_NameError, messages::name_not_defined, name);
    if constexpr (compat::errors_carry_names) {
        amend_pending(PyExc_NameError, [&](PyObject* error) {
            compat::set_name_error_name(error, name);
            return true;
        });
    }
}

void raise_cannot_import(PyObject* package, PyObject* taken) {
    PyErr_Clear();
    // Where the interpreter's import finds them; either may be missing.
    Ref package_name = Ref::steal(PyObject_GetAttrString(package, "__name__"));
    if (package_name && !PyUnicode_Check(package_name.get())) package_name.reset();
    PyErr_Clear();
    Ref package_file = spec_origin(package);
    PyErr_Clear();
    if (!package_file) package_file = Ref::steal(PyModule_GetFilenameObject(package));
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError, messages::cannot_import_name, taken);
    amend_pending(PyExc_ImportError, [&](PyObject* error) {
        compat::set_import_error_name_and_path(error, std::move(package_name),
                                               std::move(package_file));
        compat::set_import_error_name_from(error, taken);
        return true;
    });
}

}  // namespace trelvane
