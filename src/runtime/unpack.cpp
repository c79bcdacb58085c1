#include "runtime/unpack.h"

#include "runtime/messages.h"
#include "runtime/type_checks.h"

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

namespace {

// Fills the slots from `iterator` and checks that it then stops; on a
// failure releases the values taken, the last taken first.
int take_values(PyObject* iterator, Py_ssize_t n, Ref* slots) {
    iternextfunc next = Py_TYPE(iterator)->tp_iternext;
    Py_ssize_t taken = 0;
    for (; taken < n; ++taken) {
        slots[taken] = Ref::steal(next(iterator));
        if (!slots[taken]) {
            if (finish_iteration() == 0) raise_need_more_values(taken);
            break;
        }
    }
    if (taken == n) {
        Ref extra = Ref::steal(next(iterator));
        if (extra) {
            extra.reset();
            raise_too_many_values(n);
        } else if (finish_iteration() == 0) {
            return 0;
        }
    }
    while (taken > 0) slots[--taken].reset();
    return -1;
}

}  // namespace

// As the interpreter does, the iterator is released before the object it
// came from, on every path.
int unpack_iterable(Ref obj, Py_ssize_t n, Ref* slots) {
    Ref iterator = Ref::steal(PyObject_GetIter(obj.get()));
    if (!iterator) return -1;
    const int status = take_values(iterator.get(), n, slots);
    iterator.reset();
    obj.reset();
    return status;
}

}  // namespace trelvane
