#include "runtime/real_math.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "runtime/arithmetic.h"
#include "runtime/compat.h"
#include "runtime/dict_versions.h"
#include "runtime/libc_functions.h"
#include "runtime/state.h"

namespace trelvane {

namespace {

// A function of the list: its name, where RealMath keeps it, and the C
// library function that the math module applies.
struct ListedFunction {
    MathName name;
    MathFunction RealMath::*found;
    double (*const* apply)(double);
};

#define TRELVANE_LISTED_FUNCTION(function) \
    {MathName::function, &RealMath::function, &libc::function},

const ListedFunction listed_functions[] = {TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_LISTED_FUNCTION)};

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
    PyMethodDef* made_of = compat::builtin_method(function);
    if (compat::builtin_bound_object(function) != module || made_of->ml_flags != METH_O)
        return false;
    for (PyMethodDef* method = definition->m_methods; method->ml_name != nullptr; ++method)
        if (method == made_of) return std::strcmp(method->ml_name, function_name) == 0;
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

// dict[name] with the name's own hash, or null; asked only of dictionaries
// whose keys are all exact strs, so that it runs no Python code.
PyObject* entry(PyObject* dict, MathName key) {
    PyObject* name_object = name(key);
    return compat::dict_get_known_hash(dict, name_object, compat::cached_hash(name_object));
}

}  // namespace

void find_real_math(PyObject* math_module) {
    RealMath& real = real_math;
    forget_at_finalisation(real);
    forget_at_finalisation(real_math_check);
    for (const ListedFunction& function : listed_functions) {
        clear_reference((real.*function.found).object);
        (real.*function.found).apply = nullptr;
    }
    real.sin_and_cos = nullptr;
    clear_reference(real.module);
    real.module_dict = nullptr;
    real.module_dict_version = nullptr;
    real_math_check = RealMathCheck();
    if (Py_TYPE(math_module) != &PyModule_Type) return;
    PyModuleDef* definition = PyModule_GetDef(math_module);
    if (definition == nullptr || definition->m_methods == nullptr ||
        std::strcmp(definition->m_name, math_names.text(MathName::math)) != 0)
        return;
    PyObject* module_dict = PyModule_GetDict(math_module);
    PyObject* objects[std::size(listed_functions)];
    for (size_t i = 0; i < std::size(listed_functions); ++i) {
        const MathName function_name = listed_functions[i].name;
        objects[i] = entry_by_identity(module_dict, name(function_name));
        // All of them or none: the steps on doubles need them all.
        if (!is_module_function(objects[i], math_module, definition,
                                math_names.text(function_name)))
            return;
    }
    for (size_t i = 0; i < std::size(listed_functions); ++i) {
        MathFunction& found = real.*listed_functions[i].found;
        replace_reference(found.object, Ref::borrow(objects[i]));
        found.apply = *listed_functions[i].apply;
    }
    real.sin_and_cos = sin_and_cos;
    replace_reference(real.module, Ref::borrow(math_module));
    if (const uint64_t* version_at = watch_dict(module_dict)) {
        real.module_dict = module_dict;
        real.module_dict_version = version_at;
    }
}

bool check_real_math() {
    RealMath& real = real_math;
    RealMathCheck& check = real_math_check;
    check = RealMathCheck();
    if (real.module_dict == nullptr) return false;
    // A check whose lookups could run Python code is never kept: the
    // generic way reads math afresh each time (runtime/caches.h).
    if (!lookups_run_no_code(state.globals_dict) || !lookups_run_no_code(real.module_dict))
        return false;
    bool found = entry(state.globals_dict, MathName::math) == real.module;
    for (const ListedFunction& function : listed_functions)
        found = found && entry(real.module_dict, function.name) == (real.*function.found).object;
    PyObject* pi = found ? entry(real.module_dict, MathName::pi) : nullptr;
    check.real = pi != nullptr && exact_float(pi, &real.pi);
    // With a version of 0 (no watcher) nothing is kept: the generic way then.
    check.versions = {*state.globals_version, *real.module_dict_version};
    if (check.versions.globals_version == 0 || check.versions.module_version == 0)
        check.real = false;
    return check.real &&
           is_current(check.versions, real.module_dict_version, real.module);
}

}  // namespace trelvane
