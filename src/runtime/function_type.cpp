#include "runtime/function_type.h"

#include <cstddef>

#include "runtime/state.h"
#include "runtime/compat.h"
#include "runtime/joined_text.h"
#include "runtime/messages.h"
#include "runtime/ref.h"

namespace trelvane {

// The leading fields sit exactly where PyCFunctionObject keeps its own, so code that reads a
// function through that struct finds the right values. Moving or inserting a field among them
// stops the build here.
static_assert(offsetof(FunctionObject, method) == offsetof(PyCFunctionObject, m_ml));
static_assert(offsetof(FunctionObject, self) == offsetof(PyCFunctionObject, m_self));
static_assert(offsetof(FunctionObject, module_name) == offsetof(PyCFunctionObject, m_module));
static_assert(offsetof(FunctionObject, weak_references) ==
              offsetof(PyCFunctionObject, m_weakreflist));
static_assert(offsetof(FunctionObject, vectorcall) == offsetof(PyCFunctionObject, vectorcall));

namespace {

// Shared by every module built on this runtime support, under a versioned name.
constexpr char support_module_name[] = "_trelvane_support_v1";
constexpr char type_short_name[] = "native_function";
constexpr const char* type_full_name =
    joined<support_module_name, joined_text::dot, type_short_name>;

FunctionObject* as_function(PyObject* object) { return reinterpret_cast<FunctionObject*>(object); }

// The vector of a converted call; it owns the keyword values behind the
// positional items, and gives them back when the call is over.
struct ConvertedVector {
    // Items before `owned_from` are borrowed from the argument tuple; those from there up to
    // `size` are owned. Both counts start at zero, so an early return releases nothing that was
    // not stored.
    PyObject** items = nullptr;
    Py_ssize_t owned_from = 0;
    Py_ssize_t size = 0;
    ~ConvertedVector() {
        if (items == nullptr) return;
        for (Py_ssize_t i = owned_from; i < size; ++i) Ref::steal(items[i]).reset();
        PyMem_Free(items);
    }
};

// The generic call slot: a tuple and a keyword dictionary become a vector
// and a names tuple, for the vector call slot.
PyObject* function_call(PyObject* callable, PyObject* args, PyObject* kwargs) {
    FunctionObject* function = as_function(callable);
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0)
        return function->vectorcall(callable, &PyTuple_GET_ITEM(args, 0), nargs, nullptr);

    const Py_ssize_t nkeywords = PyDict_GET_SIZE(kwargs);
    ConvertedVector vector;
    vector.items = static_cast<PyObject**>(PyMem_Malloc((nargs + nkeywords) * sizeof(PyObject*)));
    if (vector.items == nullptr) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < nargs; ++i) vector.items[i] = PyTuple_GET_ITEM(args, i);
    vector.owned_from = vector.size = nargs;
    Ref kwnames = Ref::steal(PyTuple_New(nkeywords));
    if (!kwnames) return nullptr;

    Py_ssize_t position = 0, k = 0;
    PyObject *key, *value;
    while (k < nkeywords && PyDict_Next(kwargs, &position, &key, &value)) {
        PyTuple_SET_ITEM(kwnames.get(), k, new_reference(key));
        vector.items[nargs + k] = new_reference(value);
        vector.size = nargs + ++k;
    }
    for (Py_ssize_t i = 0; i < k; ++i) {
        if (!PyUnicode_Check(PyTuple_GET_ITEM(kwnames.get(), i))) {
            PyErr_SetString(PyExc_TypeError, messages::keywords_not_strings);
            return nullptr;
        }
    }
    return function->vectorcall(callable, vector.items, nargs, kwnames.get());
}

// The references that a function object owns, in the order in which they
// are released: empty when it is made, until filled; visited and released
// by the collector.
constexpr PyObject* FunctionObject::*owned_references[] = {
    &FunctionObject::module_name, &FunctionObject::qualified_name, &FunctionObject::globals,
    &FunctionObject::code,        &FunctionObject::name,           &FunctionObject::annotations,
};

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* function = as_function(self);
    for (PyObject* FunctionObject::*owned : owned_references) Py_VISIT(function->*owned);
    if (compat::closed_types_are_heap_types) Py_VISIT(Py_TYPE(self));
    return 0;
}

int function_clear(PyObject* self) {
    FunctionObject* function = as_function(self);
    for (PyObject* FunctionObject::*owned : owned_references) clear_reference(function->*owned);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weak_references != nullptr) PyObject_ClearWeakRefs(self);
    function_clear(self);
    PyObject_GC_Del(self);
    // A heap type is held by its instances: this one's reference goes.
    if (compat::closed_types_are_heap_types) Ref::steal(reinterpret_cast<PyObject*>(type)).reset();
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualified_name, self);
}

// Attribute reads: `__module__` is the function's own module name, not the
// type's (which the type dictionary holds under the same key).
PyObject* function_getattro(PyObject* self, PyObject* attribute) {
    // The comparison needs a str, hence the check before it; any other attribute object goes on to
    // the generic lookup, which raises the usual TypeError.
    if (PyUnicode_Check(attribute) &&
        PyUnicode_CompareWithASCIIString(attribute, "__module__") == 0) {
        PyObject* module_name = as_function(self)->module_name;
        return new_reference(module_name ? module_name : Py_None);
    }
    return PyObject_GenericGetAttr(self, attribute);
}

// Made from the method table's C string at the first read and kept, so later reads return the same
// object.
PyObject* get_name(PyObject* self, void*) {
    FunctionObject* function = as_function(self);
    if (function->name == nullptr) {
        Ref made = Ref::steal(PyUnicode_InternFromString(function->method->ml_name));
        if (!made) return nullptr;
        replace_reference(function->name, std::move(made));
    }
    return new_reference(function->name);
}

PyObject* get_qualified_name(PyObject* self, void*) {
    return new_reference(as_function(self)->qualified_name);
}

PyObject* get_globals(PyObject* self, void*) { return new_reference(as_function(self)->globals); }

PyObject* get_code(PyObject* self, void*) { return new_reference(as_function(self)->code); }

PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }

PyObject* get_false(PyObject*, void*) { Py_RETURN_FALSE; }

// The dictionary is made empty at the first read and then kept, so entries that a caller adds are
// there at the next read.
PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* function = as_function(self);
    if (function->annotations == nullptr) {
        Ref made = Ref::steal(PyDict_New());
        if (!made) return nullptr;
        replace_reference(function->annotations, std::move(made));
    }
    return new_reference(function->annotations);
}

// As an attribute of a class it binds to the instance, as a def function does.
PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject*) {
    // Read from the class, the attribute is the function itself; read from an instance, it is a
    // method object that puts the instance before the call's arguments.
    if (instance == nullptr || instance == Py_None) return new_reference(self);
    return PyMethod_New(self, instance);
}

// Pickled by reference, as module-level functions are: by qualified name.
PyObject* function_reduce(PyObject* self, PyObject*) {
    // A str result tells pickle to store a global of that name, looked up in the module that
    // `__module__` gives; this relies on the attribute read above answering with the function's
    // own module.
    return new_reference(as_function(self)->qualified_name);
}

// The setters are all null, so assigning to any of these attributes raises AttributeError. The
// None entries are what a `def` without docstring, closure or defaults reports.
PyGetSetDef function_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualified_name, nullptr, nullptr, nullptr},
    {"__doc__", get_none, nullptr, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"_is_coroutine", get_false, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot function_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
    {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
    {Py_tp_call, reinterpret_cast<void*>(function_call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(function_descr_get)},
    {Py_tp_getattro, reinterpret_cast<void*>(function_getattro)},
    {Py_tp_getset, function_getset},
    {Py_tp_methods, function_methods},
};

compat::ClosedTypeStorage function_type_storage;

// Only the module makes its functions: like the interpreter's builtin
// functions, the type can neither be called, subclassed (no
// Py_TPFLAGS_BASETYPE) nor changed.
Ref create_function_type() {
    return compat::new_closed_type(
        function_type_storage, type_full_name, sizeof(FunctionObject),
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | compat::tpflags_have_vectorcall, function_slots,
        {offsetof(FunctionObject, vectorcall), offsetof(FunctionObject, weak_references)});
}

Ref checked_function_type(Ref found) {
    if (!PyType_Check(found.get())) {
        PyErr_Format(PyExc_TypeError, messages::not_a_type, type_full_name);
        return Ref();
    }
    auto* type = reinterpret_cast<PyTypeObject*>(found.get());
    // A module built with a different size of FunctionObject but the same support name ends here
    // with a TypeError, instead of reading fields at the wrong places.
    if (type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(FunctionObject))) {
        PyErr_Format(PyExc_TypeError, messages::wrong_type_size, type_full_name);
        return Ref();
    }
    // A class of the right size put there by Python code (every class can be
    // subclassed, and none has the vector call slot of this layout) would
    // get function objects that it cannot call, release or collect.
    const unsigned long flags = PyType_GetFlags(type);
    const auto vectorcall_offset = static_cast<Py_ssize_t>(offsetof(FunctionObject, vectorcall));
    if ((flags & Py_TPFLAGS_BASETYPE) || !(flags & Py_TPFLAGS_HAVE_GC) ||
        !(flags & compat::tpflags_have_vectorcall) ||
        type->tp_vectorcall_offset != vectorcall_offset) {
        PyErr_Format(PyExc_TypeError, messages::foreign_type, type_full_name);
        return Ref();
    }
    return found;
}

}  // namespace

// Gives the shared type, creating it only when the dictionary has none; null with an exception on
// failure. A newly created type passes through the same check as a found one.
Ref obtain_function_type() {
    Ref short_name = Ref::steal(PyUnicode_FromString(type_short_name));
    if (!short_name) return Ref();
    Ref support_module = compat::add_module(support_module_name);
    if (!support_module) return Ref();
    PyObject* support_dict = PyModule_GetDict(support_module.get());
    if (support_dict == nullptr) return Ref();
    PyObject* found = PyDict_GetItemWithError(support_dict, short_name.get());
    if (found == nullptr) {
        // A null result means either a missing key or a failed lookup; only the pending exception
        // tells them apart.
        if (PyErr_Occurred()) return Ref();
        Ref created = create_function_type();
        if (!created) return Ref();
        // Another module may have stored its type in the meantime; that one wins.
        found = PyDict_SetDefault(support_dict, short_name.get(), created.get());
        if (found == nullptr) return Ref();
    }
    return checked_function_type(Ref::borrow(found));
}

Ref make_function(PyMethodDef* method, vectorcallfunc vectorcall, PyObject* qualified_name,
                  PyObject* module_name, PyObject* globals, PyObject* code) {
    FunctionObject* function = PyObject_GC_New(FunctionObject, state.function_type);
    if (function == nullptr) return Ref();
    for (PyObject* FunctionObject::*owned : owned_references) function->*owned = nullptr;
    function->method = method;
    function->self = reinterpret_cast<PyObject*>(function);
    function->weak_references = nullptr;
    function->vectorcall = vectorcall;
    function->module_name = new_reference(module_name);
    function->qualified_name = new_reference(qualified_name);
    function->globals = new_reference(globals);
    function->code = new_reference(code);
    PyObject_GC_Track(function);
    return Ref::steal(reinterpret_cast<PyObject*>(function));
}

}  // namespace trelvane
