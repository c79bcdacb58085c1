#include "runtime/float_steps.h"

namespace trelvane::float_steps {

PyObject* entry_by_identity(PyObject* dict, PyObject* key) {
    Py_ssize_t position = 0;
    PyObject* found_key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &found_key, &value))
        if (found_key == key) return value;
    return nullptr;
}

bool check_real_math() {
    const RealMath& real = state.real_math;
    RealMathCheck& check = real_math_check;
    check = RealMathCheck();
    if (real.module_dict == nullptr) return false;
    const MathFunction* functions[] = {&real.atan, &real.tan, &real.sqrt, &real.sin, &real.cos};
    const Name names[] = {Name::atan, Name::tan, Name::sqrt, Name::sin, Name::cos};
    bool found = entry_by_identity(state.globals_dict, name(Name::math)) == real.module;
    for (int i = 0; found && i < 5; ++i)
        found = entry_by_identity(real.module_dict, name(names[i])) == functions[i]->object;
    PyObject* pi = found ? entry_by_identity(real.module_dict, name(Name::pi)) : nullptr;
    check.real = pi != nullptr && exact_float(pi, &check.pi);
    // With a version of 0 (no watcher) nothing is kept: the generic way then.
    check.globals_version = compat::dict_version(state.globals_dict);
    check.math_version = compat::dict_version(real.module_dict);
    if (check.globals_version == 0 || check.math_version == 0) check.real = false;
    return check.real;
}

}  // namespace trelvane::float_steps
