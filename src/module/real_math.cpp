#include "module/real_math.h"

#include <cmath>
#include <cstring>

#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane {

namespace {

// The entry of `module`'s dictionary whose key is the interned name itself:
// a search by identity, which compares no keys and so runs no code.
PyObject* entry_by_identity(PyObject* module_dict, PyObject* key) {
    Py_ssize_t position = 0;
    PyObject* found_key;
    PyObject* value;
    while (PyDict_Next(module_dict, &position, &found_key, &value))
        if (found_key == key) return value;
    return nullptr;
}

// Whether `function` is the builtin function of one argument that the
// definition of `module` lists as `function_name`, bound to `module`.
bool is_module_function(PyObject* function, PyObject* module, PyModuleDef* definition,
                        const char* function_name) {
    if (function == nullptr || Py_TYPE(function) != &PyCFunction_Type) return false;
    auto* builtin = reinterpret_cast<PyCFunctionObject*>(function);
    if (builtin->m_self != module || builtin->m_ml->ml_flags != METH_O) return false;
    for (PyMethodDef* method = definition->m_methods; method->ml_name != nullptr; ++method)
        if (method == builtin->m_ml) return std::strcmp(method->ml_name, function_name) == 0;
    return false;
}

}  // namespace

void find_real_math(PyObject* math_module) {
    struct Wanted {
        Name name;
        const char* text;
        MathFunction& found;
        double (*apply)(double);
    };
    RealMath& real = state.real_math;
    const Wanted wanted[] = {
        {Name::atan, "atan", real.atan, ::atan}, {Name::tan, "tan", real.tan, ::tan},
        {Name::sqrt, "sqrt", real.sqrt, ::sqrt}, {Name::sin, "sin", real.sin, ::sin},
        {Name::cos, "cos", real.cos, ::cos},
    };
    for (const Wanted& function : wanted) {
        clear_reference(function.found.object);
        function.found.apply = nullptr;
    }
    if (Py_TYPE(math_module) != &PyModule_Type) return;
    PyModuleDef* definition = PyModule_GetDef(math_module);
    if (definition == nullptr || definition->m_methods == nullptr ||
        std::strcmp(definition->m_name, "math") != 0)
        return;
    PyObject* module_dict = PyModule_GetDict(math_module);
    for (const Wanted& function : wanted) {
        PyObject* object = entry_by_identity(module_dict, name(function.name));
        if (!is_module_function(object, math_module, definition, function.text)) continue;
        replace_reference(function.found.object, Ref::borrow(object));
        function.found.apply = function.apply;
    }
}

}  // namespace trelvane
