// Finding the interpreter's own math functions in the module that
// `import math` gave, for the steps that compute in doubles.
#pragma once

#include <Python.h>

namespace trelvane {

// Fills state.real_math from `math_module` when it is the interpreter's math
// module; leaves it empty otherwise. Reads the module's dictionary directly,
// so that no Python code can run or see a read.
void find_real_math(PyObject* math_module);

}  // namespace trelvane
