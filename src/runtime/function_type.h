// The type of the function objects of the modules built on this runtime,
// one type for all of them, kept in the runtime-support module. Its
// instances begin with the fields of the interpreter's builtin-function
// objects (method definition, self, module name, weak references, vector
// call entry), so that calls can treat both alike.
#pragma once

#include <Python.h>

#include "runtime/function.h"
#include "runtime/ref.h"

namespace trelvane {

struct FunctionObject {
    PyObject_HEAD
    PyMethodDef* method;
    PyObject* self;         // the function object itself (not an own reference)
    PyObject* module_name;
    PyObject* weak_references;
    vectorcallfunc vectorcall;
    PyObject* qualified_name;
    PyObject* globals;
    PyObject* code;
    PyObject* name;         // made from the method entry at the first read
    PyObject* annotations;  // made at the first read
};

// The shared function type (the type object): found in, or else added to,
// the runtime-support module. Null with an exception set on failure.
Ref obtain_function_type();

// A new function object, or null with an exception set. `vectorcall` is its
// vector call slot, which passes calls on to the method entry's function.
Ref make_function(PyMethodDef* method, vectorcallfunc vectorcall, PyObject* qualified_name,
                        PyObject* module_name, PyObject* globals, PyObject* code);

}  // namespace trelvane
