#include "runtime/float_steps.h"

namespace trelvane::float_steps {

namespace {

// dict[name] with the name's own hash, or null. A key of a str subclass
// that collides with the name runs its __eq__, which may change either
// dictionary: the check then keeps nothing (runtime/caches.h). A lookup that
// fails (a key whose comparison raises) counts as not found, and the
// statement's generic reads then meet the same failure.
PyObject* entry(PyObject* dict, Name key) {
    PyObject* name_object = name(key);
    PyObject* found =
        compat::dict_get_known_hash(dict, name_object, compat::cached_hash(name_object));
    if (found == nullptr) PyErr_Clear();
    return found;
}

}  // namespace

bool check_real_math() {
    const RealMath& real = state.real_math;
    RealMathCheck& check = real_math_check;
    check = RealMathCheck();
    if (real.module_dict == nullptr) return false;
    const Unchanged seen(state.globals_version, real.module_dict_version);
    bool found = entry(state.globals_dict, Name::math) == real.module &&
                 entry(real.module_dict, Name::atan) == real.atan.object &&
                 entry(real.module_dict, Name::tan) == real.tan.object &&
                 entry(real.module_dict, Name::sqrt) == real.sqrt.object &&
                 entry(real.module_dict, Name::sin) == real.sin.object &&
                 entry(real.module_dict, Name::cos) == real.cos.object;
    PyObject* pi = found ? entry(real.module_dict, Name::pi) : nullptr;
    check.real = pi != nullptr && exact_float(pi, &check.pi);
    // Kept only when no lookup changed either dictionary; with a version of
    // 0 (no watcher) nothing is kept: the generic way then.
    if (!seen.still()) {
        check = RealMathCheck();
        return false;
    }
    check.globals_version = seen.first();
    check.math_version = seen.second();
    return check.real && is_current(check);
}

}  // namespace trelvane::float_steps
