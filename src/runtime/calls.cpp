#include "runtime/calls.h"

#include "runtime/messages.h"

namespace trelvane {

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
