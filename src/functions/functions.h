// The module's three functions, each described beside its body. This layer
// uses the runtime (src/runtime) and nothing above it: it knows nothing of
// the module that assembles the functions.
#pragma once

#include "runtime/function.h"
#include "runtime/names.h"

namespace trelvane {

extern const FunctionDescription get_k_function;
extern const FunctionDescription get_b_function;
extern const FunctionDescription linear_regression_function;

// The names that the bodies read, beside the runtime's names of math: the
// application's modules and the functions they are asked for.
#define TRELVANE_BODY_NAMES(X)                                                       \
    X(corvash, "corvash") X(calc_distance, "calc_distance") X(stats, "stats") \
    X(linregress, "linregress")

enum class BodyName : int { TRELVANE_BODY_NAMES(TRELVANE_NAME_ENUMERATOR) count };

inline NameTable<BodyName> body_names = {TRELVANE_BODY_NAMES(TRELVANE_NAME_TEXT)};

inline PyObject* name(BodyName which) { return body_names[which]; }

// In the order of their definitions in the module.
inline const FunctionDescription* const module_functions[] = {
    &get_k_function, &get_b_function, &linear_regression_function};

}  // namespace trelvane
