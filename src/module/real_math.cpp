#include "module/real_math.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "runtime/compat.h"
#include "runtime/libc_functions.h"
#include "runtime/names.h"
#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane {

namespace {

// The entry of `dict` whose key is `key` itself: a search by identity, which
// compares no keys and so runs no code. Null when there is none.
PyObject* entry_by_identity(PyObject* dict, PyObject* key) {
    Py_ssize_t position = 0;
    PyObject* found_key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &found_key, &value))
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

// sin and cos of one angle. glibc's sincos runs the code of its sin and of
// its cos on one reduction of the angle, and so gives their bits; elsewhere
// the two are called apart.
#ifdef __GLIBC__
const auto sin_and_cos = libc::sincos;
#else
void sin_and_cos(double x, double* sine, double* cosine) {
    *sine = ::sin(x);
    *cosine = ::cos(x);
}
#endif

}  // namespace

void find_real_math(PyObject* math_module) {
    struct Wanted {
        Name name;
        MathFunction& found;
        double (*apply)(double);
    };
    RealMath& real = state.real_math;
    const Wanted wanted[] = {
        {Name::atan, real.atan, libc::atan}, {Name::tan, real.tan, libc::tan},
        {Name::sqrt, real.sqrt, libc::sqrt}, {Name::sin, real.sin, libc::sin},
        {Name::cos, real.cos, libc::cos},
    };
    for (const Wanted& function : wanted) {
        clear_reference(function.found.object);
        function.found.apply = nullptr;
    }
    real.sin_and_cos = nullptr;
    clear_reference(real.module);
    real.module_dict = nullptr;
    real.module_dict_version = nullptr;
    if (Py_TYPE(math_module) != &PyModule_Type) return;
    PyModuleDef* definition = PyModule_GetDef(math_module);
    if (definition == nullptr || definition->m_methods == nullptr ||
        std::strcmp(definition->m_name, runtime_names.text(Name::math)) != 0)
        return;
    PyObject* module_dict = PyModule_GetDict(math_module);
    PyObject* objects[std::size(wanted)];
    for (size_t i = 0; i < std::size(wanted); ++i) {
        objects[i] = entry_by_identity(module_dict, name(wanted[i].name));
        // All five or none: the steps on doubles need them all.
        if (!is_module_function(objects[i], math_module, definition,
                                runtime_names.text(wanted[i].name)))
            return;
    }
    for (size_t i = 0; i < std::size(wanted); ++i) {
        replace_reference(wanted[i].found.object, Ref::borrow(objects[i]));
        wanted[i].found.apply = wanted[i].apply;
    }
    real.sin_and_cos = sin_and_cos;
    replace_reference(real.module, Ref::borrow(math_module));
    if (const uint64_t* version_at = compat::watch_dict(module_dict)) {
        real.module_dict = module_dict;
        real.module_dict_version = version_at;
    }
}

}  // namespace trelvane
