// Questions of types, answered as the interpreter answers them: whether a
// type is a subtype of another (by its method resolution order, or its bases
// before it is readied), and whether `except c:` catches an exception of a
// type.
#pragma once

#include <Python.h>

namespace trelvane {

bool type_is_subtype(PyTypeObject* a, PyTypeObject* b);
bool type_is_either_by_bases(PyTypeObject* t, PyTypeObject* a, PyTypeObject* b);
inline bool type_is_either(PyTypeObject* t, PyTypeObject* a, PyTypeObject* b) {
    return t == a || t == b || type_is_either_by_bases(t, a, b);
}
// Whether `except c:` catches an exception of type e.
bool exception_matches(PyObject* e, PyObject* c);

}  // namespace trelvane
