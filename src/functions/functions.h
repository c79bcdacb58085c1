// The module's three functions, each defined beside its body in a file of
// its own (runtime/definition.h). This layer uses the runtime (src/runtime)
// and nothing above it: it knows nothing of the module that assembles the
// functions.
#pragma once

#include "runtime/function.h"
#include "runtime/names.h"

namespace trelvane {

// The module that the functions are defined in: their entries' names begin
// with it, and their file is named after it. The one spelling of the name.
inline constexpr char defining_module[] = "trelvane";

extern const FunctionDescription& get_k_function;
extern const FunctionDescription& get_b_function;
extern const FunctionDescription& linear_regression_function;

// The names that the bodies read, beside those of math (runtime/real_math.h):
// the application's modules and the functions they are asked for.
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
