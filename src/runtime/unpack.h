// Unpacking a value into a fixed number of names.
#pragma once

#include <Python.h>

#include "runtime/attributes.h"
#include "runtime/ref.h"

namespace trelvane {

void raise_too_many_values(Py_ssize_t expected);
void raise_need_more_values(Py_ssize_t found);
// Ends an iteration: 0 when it stopped (a StopIteration is cleared), -1 when
// another exception is pending.
int finish_iteration();

// t1, ..., tn = obj. Takes over the reference to `obj`; fills the n slots
// with new references and returns 0, or returns -1 with the exception set
// and the slots empty. Exact tuples and lists are read by index, anything
// else is iterated.
int unpack_sequence(Ref obj, Py_ssize_t n, Ref* slots);
int unpack_iterable(Ref obj, Py_ssize_t n, Ref* slots);

TRELVANE_FORCE_INLINE inline int unpack_exact(Ref obj, Py_ssize_t n, Ref* slots) {
    PyTypeObject* type = Py_TYPE(obj.get());
    if (type == &PyTuple_Type && PyTuple_GET_SIZE(obj.get()) == n) {
        PyObject* tuple = obj.get();
        if (Py_REFCNT(tuple) == 1) {
            // No one else sees the tuple: its items move out, and it is
            // released empty, when and as it would be released full.
            for (Py_ssize_t i = 0; i < n; ++i) {
                slots[i] = Ref::steal(PyTuple_GET_ITEM(tuple, i));
                PyTuple_SET_ITEM(tuple, i, nullptr);
            }
        } else {
            for (Py_ssize_t i = 0; i < n; ++i) slots[i] = Ref::borrow(PyTuple_GET_ITEM(tuple, i));
        }
        return 0;
    }
    if (type == &PyTuple_Type || type == &PyList_Type)
        return unpack_sequence(std::move(obj), n, slots);
    return unpack_iterable(std::move(obj), n, slots);
}

}  // namespace trelvane
