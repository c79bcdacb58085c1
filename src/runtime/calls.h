// Calling objects with positional arguments, with exactly the result of the
// Python call it stands for: a builtin function of no argument or one called
// through its C entry, anything with a vector call entry through it, and
// the call's references released in the interpreter's order.
#pragma once

#include <Python.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "runtime/attributes.h"
#include "runtime/compat.h"
#include "runtime/evaluation_order.h"
#include "runtime/ref.h"
#include "runtime/state.h"
#include "runtime/type_checks.h"

namespace trelvane {

// callable(*args) through the type's call slot, under the recursion guard.
Ref call_through_slot(PyObject* callable, PyObject* args);
// A direct call of a builtin function that takes no argument or one.
Ref call_c_entry(PyObject* function, PyObject* arg);
Ref call_with_tuple(PyObject* callable, PyObject* const* args, Py_ssize_t count);

// After `callable` returned null: where no exception is set, raises what the
// interpreter's call raises there, when its call checks the result
// (compat::call_checks_result); otherwise the statement's entry raises what
// the interpreter's error label does. Out of line: only failures come here.
TRELVANE_NOINLINE void check_null_result(PyObject* callable);

// callable(*args); `nargsf` is the count, with the vectorcall offset flag
// when the slot in front of args[0] may be used by the callee.
inline Ref call_object(PyObject* callable, PyObject* const* args, size_t nargsf) {
    const Py_ssize_t count = compat::vectorcall_nargs(nargsf);
    PyTypeObject* type = Py_TYPE(callable);
    if (count <= 1 && type_is_either(type, &PyCFunction_Type, state.function_type)) {
        const int flags = compat::builtin_method(callable)->ml_flags;
        if (count == 0 && (flags & METH_NOARGS)) return call_c_entry(callable, nullptr);
        if (count == 1 && (flags & METH_O)) return call_c_entry(callable, args[0]);
    }
    if (vectorcallfunc entry = compat::vectorcall_function(callable)) {
        PyObject* result = entry(callable, args, nargsf, nullptr);
        if (result == nullptr) check_null_result(callable);
        return Ref::steal(result);
    }
    if (count == 0) return call_through_slot(callable, state.empty_tuple);
    return call_with_tuple(callable, args, count);
}

// Of `count` arguments of a call of the Python function `function`, the
// number that its frame binds to parameters.
inline size_t arguments_bound_by_frame(PyObject* function, size_t count) {
    PyObject* code = PyFunction_GET_CODE(function);
    const size_t parameters = static_cast<size_t>(compat::code_argument_count(code));
    return (compat::code_flags(code) & CO_VARARGS) && count > parameters ? parameters : count;
}

// The release of a call's references in the interpreter's order
// (runtime/evaluation_order.h).
inline void release_after_call(Ref& callable, Operand* arguments, size_t count) {
    size_t bound = 0;
    if constexpr (python_frame_takes_call) {
        if (Py_TYPE(callable.get()) != &PyFunction_Type) {
            callable.reset();
            for (size_t i = 0; i < count; ++i) arguments[i].reset();
            return;
        }
        bound = arguments_bound_by_frame(callable.get(), count);
    }
    for (size_t i = 0; i < bound; ++i) arguments[i].reset();
    for (size_t i = count; i-- > bound;) arguments[i].reset();
    callable.reset();
}

// A call of the bound method `method`: its function with `self` in the
// reserved slot 0, in front of `count` arguments, which are operands[1] on
// (operands[0] takes `self`), or all borrowed when `operands` is null. Kept
// out of line, off the path of the calls of functions.
Ref call_bound_method(Ref method, PyObject** slots, Operand* operands, size_t count);

// A call site: callable(*args) with positional arguments. A bound method is
// taken apart so that its function gets `self` in the slot reserved in front
// of the arguments. The call's references are released straight after it,
// in the interpreter's order (above).
template <typename... Arguments>
Ref call(Ref callable, Arguments&&... arguments) {
    constexpr size_t count = sizeof...(Arguments);
    // In front of the arguments, the slot of `self`: empty unless a bound
    // method fills it.
    Operand operands[1 + count] = {Operand(static_cast<PyObject*>(nullptr)),
                                   Operand(std::forward<Arguments>(arguments))...};
    PyObject* slots[1 + count];
    for (size_t i = 1; i <= count; ++i) slots[i] = operands[i].get();
    // Only consumed arguments have an order of release; with none, the
    // operands stay here, where the compiler sees that they hold nothing.
    constexpr bool consumes = (std::is_same_v<Arguments, Ref> || ...);
    if (Py_TYPE(callable.get()) == &PyMethod_Type)
        return call_bound_method(std::move(callable), slots, consumes ? operands : nullptr, count);
    Ref result = call_object(callable.get(), slots + 1, count | PY_VECTORCALL_ARGUMENTS_OFFSET);
    if constexpr (consumes) release_after_call(callable, operands + 1, count);
    return result;
}

}  // namespace trelvane
