#include "runtime/state.h"

#include "runtime/float_steps.h"
#include "runtime/names.h"
#include "runtime/traceback.h"

namespace trelvane {

ModuleState state;

void forget_runtime_objects() {
    state = ModuleState();
    runtime_names.forget();
    float_steps::real_math_check = RealMathCheck();
    forget_line_codes();
    compat::forget_dict_versions();
}

}  // namespace trelvane
