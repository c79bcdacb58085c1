#include "runtime/code_objects.h"

#include "runtime/compat.h"
#include "runtime/frame_builders.h"
#include "runtime/names.h"

namespace trelvane {

Ref make_code_object(const FunctionDescription& function, PyObject* file_name,
                     PyObject* tuple_map) {
    const int nlocals = function.variable_count;
    Ref names = Ref::steal(PyTuple_New(nlocals));
    if (!names) return names;
    for (int i = 0; i < nlocals; ++i) {
        Ref variable = make_identifier(function.variables[i]);
        if (!variable) return variable;
        PyTuple_SET_ITEM(names.get(), i, new_reference(variable.get()));
        replace_reference(function.variable_names[i], std::move(variable));
    }
    Ref function_name = make_identifier(function.name);
    if (!function_name) return function_name;
    PyObject* shared_names = PyDict_SetDefault(tuple_map, names.get(), names.get());
    if (shared_names == nullptr) return Ref();
    return new_function_code(file_name, function_name.get(), function.definition_line,
                             function.parameter_count, shared_names);
}

int make_code_objects(const FunctionDescription* const* functions, size_t count,
                      PyObject* file_name, PyObject** code_objects) {
    Ref tuple_map = Ref::steal(PyDict_New());
    if (!tuple_map) return -1;
    for (size_t i = 0; i < count; ++i) {
        Ref code = make_code_object(*functions[i], file_name, tuple_map.get());
        // Failing at i = 2 leaves entries 0 and 1 filled.
        if (!code) return -1;
        replace_reference(code_objects[i], std::move(code));
    }
    return 0;
}

void forget_code_objects(const FunctionDescription* const* functions, size_t count,
                         PyObject** code_objects) {
    for (size_t i = 0; i < count; ++i) {
        const FunctionDescription& function = *functions[i];
        // Plain stores leave a later make_code_objects no stale pointers to replace.
        for (int v = 0; v < function.variable_count; ++v) function.variable_names[v] = nullptr;
        code_objects[i] = nullptr;
    }
}

}  // namespace trelvane
