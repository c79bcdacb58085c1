#include "runtime/compat.h"

namespace trelvane::compat {

PyCodeObject* new_code(int argcount, int posonlyargcount, int kwonlyargcount, int nlocals,
                       int stacksize, int flags, PyObject* code, PyObject* consts,
                       PyObject* names, PyObject* varnames, PyObject* freevars,
                       PyObject* cellvars, PyObject* filename, PyObject* name,
                       int firstlineno, PyObject* linetable) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyUnstable_Code_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                              stacksize, flags, code, consts, names, varnames,
                                              freevars, cellvars, filename, name, name,
                                              firstlineno, linetable, linetable);
#elif PY_VERSION_HEX >= 0x030B0000
    // From 3.11 a code object also carries a qualified name and an exception
    // table; the module's functions are defined at module level.
    return PyCode_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                     stacksize, flags, code, consts, names, varnames,
                                     freevars, cellvars, filename, name, name, firstlineno,
                                     linetable, linetable);
#else
    return PyCode_NewWithPosOnlyArgs(argcount, posonlyargcount, kwonlyargcount, nlocals,
                                     stacksize, flags, code, consts, names, varnames,
                                     freevars, cellvars, filename, name, firstlineno,
                                     linetable);
#endif
}

}  // namespace trelvane::compat
