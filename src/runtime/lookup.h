// Reading globals and attributes, and calling objects with positional
// arguments, each with exactly the result of the Python expression it stands
// for. A read whose cache still holds is inline and pays no call; a read
// that looks again, and the calls themselves, go through the functions.
#pragma once

#include <Python.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/caches.h"
#include "runtime/state.h"
#include "runtime/compat.h"
#include "runtime/evaluation_order.h"
#include "runtime/exception_attributes.h"
#include "runtime/ref.h"

namespace trelvane {

bool type_is_subtype(PyTypeObject* a, PyTypeObject* b);
bool type_is_either_by_bases(PyTypeObject* t, PyTypeObject* a, PyTypeObject* b);
inline bool type_is_either(PyTypeObject* t, PyTypeObject* a, PyTypeObject* b) {
    return t == a || t == b || type_is_either_by_bases(t, a, b);
}
// Whether `except c:` catches an exception of type e.
bool exception_matches(PyObject* e, PyObject* c);

Ref lookup_builtin(PyObject* name);
Ref lookup_global_slow(GlobalCache& cache, PyObject* name);

// The global `name`, as read inside one of the module's functions.
inline Ref lookup_global(GlobalCache& cache, PyObject* name) {
    if (is_current(cache)) {
        if (cache.value != nullptr) return Ref::borrow(cache.value);
        return lookup_builtin(name);
    }
    return lookup_global_slow(cache, name);
}

// obj.name
inline Ref get_attribute(PyObject* obj, PyObject* name) {
    getattrofunc getattro = Py_TYPE(obj)->tp_getattro;
    if (getattro == nullptr) return Ref::steal(PyObject_GetAttr(obj, name));
    Ref found = Ref::steal(getattro(obj, name));
    if (!found) add_attribute_error_context(obj, name);
    return found;
}

// obj.name, or null without an exception when the attribute is absent.
Ref get_attribute_quiet(PyObject* obj, PyObject* name);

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

Ref global_attribute_slow(AttributeSite& site, PyObject* global, PyObject* attribute);

// global.attribute, the global read afresh through its site's cache, and the
// attribute taken from the cache while it is current (runtime/caches.h).
inline Ref global_attribute(AttributeSite& site, PyObject* global, PyObject* attribute) {
    if (is_current(site)) return Ref::borrow(site.value);
    return global_attribute_slow(site, global, attribute);
}

}  // namespace trelvane
