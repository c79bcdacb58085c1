// The code objects of a module's functions, as `def` statements in the
// module's file would have made them: each function's parameters first
// among its variable names, and its definition line as the first line. The
// functions run in C; the body of their code objects is the interpreter's
// own for code it never runs (runtime/frame_builders.h), so that Python
// code that runs one gets an exception.
#pragma once

#include <Python.h>

#include <cstddef>

#include "runtime/function.h"
#include "runtime/ref.h"

namespace trelvane {

// The code object of `function`, defined in the file `file_name`; equal
// tuples of variable names are shared through the dictionary `tuple_map`.
// Makes the description's variable names. Null with an exception set.
Ref make_code_object(const FunctionDescription& function, PyObject* file_name,
                     PyObject* tuple_map);

// The code objects of `count` functions into `code_objects`, in their order,
// sharing their equal tuples of names; -1 with an exception on failure.
int make_code_objects(const FunctionDescription* const* functions, size_t count,
                      PyObject* file_name, PyObject** code_objects);

// Drops the code objects and the variable names of a finalised runtime
// without releasing them: they went with it.
void forget_code_objects(const FunctionDescription* const* functions, size_t count,
                         PyObject** code_objects);

}  // namespace trelvane
