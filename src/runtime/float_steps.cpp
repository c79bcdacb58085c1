#include "runtime/float_steps.h"

namespace trelvane::float_steps {

namespace {

// dict[name] with the name's own hash, or null; asked only of dictionaries
// whose keys are all exact strs, so that it runs no Python code.
PyObject* entry(PyObject* dict, Name key) {
    PyObject* name_object = name(key);
    return compat::dict_get_known_hash(dict, name_object, compat::cached_hash(name_object));
}

}  // namespace

bool check_real_math() {
    const RealMath& real = state.real_math;
    RealMathCheck& check = real_math_check;
    check = RealMathCheck();
    if (real.module_dict == nullptr) return false;
    // A check whose lookups could run Python code is never kept: the
    // generic way reads math afresh each time (runtime/caches.h).
    if (!lookups_run_no_code(state.globals_dict) || !lookups_run_no_code(real.module_dict))
        return false;
    bool found = entry(state.globals_dict, Name::math) == real.module &&
                 entry(real.module_dict, Name::atan) == real.atan.object &&
                 entry(real.module_dict, Name::tan) == real.tan.object &&
                 entry(real.module_dict, Name::sqrt) == real.sqrt.object &&
                 entry(real.module_dict, Name::sin) == real.sin.object &&
                 entry(real.module_dict, Name::cos) == real.cos.object;
    PyObject* pi = found ? entry(real.module_dict, Name::pi) : nullptr;
    check.real = pi != nullptr && exact_float(pi, &check.pi);
    // With a version of 0 (no watcher) nothing is kept: the generic way then.
    check.globals_version = *state.globals_version;
    check.math_version = *real.module_dict_version;
    if (check.globals_version == 0 || check.math_version == 0) check.real = false;
    return check.real && is_current(check);
}

}  // namespace trelvane::float_steps
