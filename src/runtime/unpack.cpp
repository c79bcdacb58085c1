/*
 * Handles the unpackings that unpack_exact does not finish inline: lists, tuples of another size,
 * and other iterables. A sequence's size is checked before a slot is written, whereas an
 * iterator's length shows only as items are drawn, so finish_iteration must tell exhaustion from
 * an error.
 */
#include "runtime/unpack.h"

#include "runtime/lookup.h"
#include "runtime/messages.h"

namespace trelvane {

void raise_too_many_values(Py_ssize_t expected) {
    PyErr_Format(PyExc_ValueError, messages::too_many_values, expected);
}

void raise_need_more_values(Py_ssize_t found) {
    PyErr_Format(PyExc_ValueError, messages::need_more_values, found, found == 1 ? "" : "s");
}

int finish_iteration() {
    PyObject* pending = PyErr_Occurred();
    // tp_iternext may return null at the end without setting StopIteration.
    if (pending == nullptr) return 0;
    if (exception_matches(pending, PyExc_StopIteration)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

int unpack_sequence(Ref obj, Py_ssize_t n, Ref* slots) {
    const Py_ssize_t size = Py_SIZE(obj.get());
    if (size > n) {
        raise_too_many_values(n);
        return -1;
    }
    if (size < n) {
        raise_need_more_values(size);
        return -1;
    }
    const bool is_tuple = Py_TYPE(obj.get()) == &PyTuple_Type;
    // `obj` keeps the items alive while each slot takes its own reference.
    for (Py_ssize_t i = 0; i < n; ++i)
        slots[i] = Ref::borrow(is_tuple ? PyTuple_GET_ITEM(obj.get(), i)
                                        : PyList_GET_ITEM(obj.get(), i));
    return 0;
}

int unpack_iterable(Ref obj, Py_ssize_t n, Ref* slots) {
    Ref iterator = Ref::steal(PyObject_GetIter(obj.get()));
    obj.reset();
    if (!iterator) return -1;
    iternextfunc next = Py_TYPE(iterator.get())->tp_iternext;
    for (Py_ssize_t i = 0; i < n; ++i) {
        slots[i] = Ref::steal(next(iterator.get()));
        if (!slots[i]) {
            iterator.reset();
            // `i` counts the items already drawn: with n = 3 and two items, the call at i = 2
            // fails and 2 is reported.
            if (finish_iteration() == 0) raise_need_more_values(i);
            return -1;
        }
    }
    // One draw past n is enough to detect a surplus, so even an endless iterator is refused
    // promptly.
    Ref extra = Ref::steal(next(iterator.get()));
    if (extra) {
        extra.reset();
        iterator.reset();
        raise_too_many_values(n);
        return -1;
    }
    const int status = finish_iteration();
    iterator.reset();
    return status;
}

}  // namespace trelvane
