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

// Whether the interpreter that runs the module names the spec's origin
// first: 3.14 and later, and 3.13 from its first bug-fix release on (3.13.1
// takes the origin also where the spec has no location). A module built for
// 3.13 loads on every 3.13, so that one asks the running interpreter.
bool names_spec_origin() {
#if PY_VERSION_HEX >= 0x030E0000
    return true;
#elif PY_VERSION_HEX >= 0x030D0000
    return Py_Version >= 0x030D01F0;
#else
    return false;
#endif
}

// The file that the interpreter names first where names_spec_origin: the
// origin of the package's spec, when the spec says it has a location. Null
// (maybe with an exception) when there is none.
Ref spec_origin(PyObject* package) {
    if (names_spec_origin()) {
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
#if PY_VERSION_HEX >= 0x030A0000
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    amend_pending(PyExc_AttributeError, [&](PyObject* error) {
        // What the raiser set, even one of the two, stays.
        const auto* set = reinterpret_cast<PyAttributeErrorObject*>(error);
        if (set->name != nullptr || set->obj != nullptr) return true;
        return PyObject_SetAttrString(error, "name", name) == 0 &&
               PyObject_SetAttrString(error, "obj", obj) == 0;
    });
#else
    (void)obj;
    (void)name;
#endif
}

void raise_name_error(PyObject* name) {
    PyErr_Format(PyExc_NameError, messages::name_not_defined, name);
#if PY_VERSION_HEX >= 0x030A0000
    amend_pending(PyExc_NameError, [&](PyObject* error) {
        replace_reference(reinterpret_cast<PyNameErrorObject*>(error)->name, Ref::borrow(name));
        return true;
    });
#endif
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
        auto* fields = reinterpret_cast<PyImportErrorObject*>(error);
        replace_reference(fields->name, std::move(package_name));
        replace_reference(fields->path, std::move(package_file));
#if PY_VERSION_HEX >= 0x030C0000
        replace_reference(fields->name_from, Ref::borrow(taken));
#endif
        return true;
    });
}

}  // namespace trelvane
