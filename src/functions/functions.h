// The module's three functions, each described beside its body. This layer
// uses the runtime (src/runtime) and nothing above it: it knows nothing of
// the module that assembles the functions.
#pragma once

#include "runtime/function.h"

namespace trelvane {

extern const FunctionDescription get_k_function;
extern const FunctionDescription get_b_function;
extern const FunctionDescription linear_regression_function;

// In the order of their definitions in the module.
inline const FunctionDescription* const module_functions[] = {
    &get_k_function, &get_b_function, &linear_regression_function};

}  // namespace trelvane
