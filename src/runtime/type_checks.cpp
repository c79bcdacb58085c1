/*
 * Answers subtype questions by scanning type structures directly for identical pointers, and
 * exception matching builds on that scan when both sides are exception classes.
 */
#include "runtime/type_checks.h"

namespace trelvane {

bool type_is_subtype(PyTypeObject* a, PyTypeObject* b) {
    if (a == b) return true;
    if (PyObject* mro = a->tp_mro) {
        const Py_ssize_t size = PyTuple_GET_SIZE(mro);
        for (Py_ssize_t i = 0; i < size; ++i)
            if (PyTuple_GET_ITEM(mro, i) == reinterpret_cast<PyObject*>(b)) return true;
        // The resolution order lists every ancestor, so a miss here is final and the base chain
        // need not be followed.
        return false;
    }
    // A type that has not been readied: follow its bases.
    for (PyTypeObject* base = a->tp_base; base != nullptr; base = base->tp_base)
        if (base == b) return true;
    // An unreadied type may have no base recorded yet, but object is still its ancestor.
    return b == &PyBaseObject_Type;
}

// One pass over the resolution order tests both candidates, instead of one pass for each.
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
    // A tuple of classes in the except clause, for example, is matched here.
    return PyErr_GivenExceptionMatches(e, c);
}

}  // namespace trelvane
