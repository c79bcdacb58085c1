// The attributes that the interpreter's own exceptions carry, given to the
// exceptions that the module raises itself or that come from a slot it calls
// directly. Tools and the traceback printer read them: on 3.10 and later the
// printed traceback's "Did you mean" and import hints come from them.
#pragma once

#include <Python.h>

namespace trelvane {

// After the attribute slot of obj's type failed for `name`: a pending
// AttributeError whose `name` and `obj` are both unset gets them (3.10 and
// later), as PyObject_GetAttr gives them.
void add_attribute_error_context(PyObject* obj, PyObject* name);

// NameError "name '%U' is not defined", carrying the name (3.10 and later).
void raise_name_error(PyObject* name);

// ImportError "cannot import name %S" for `from package import taken`,
// carrying the package's name and file, and (3.12 and later) the name taken.
// It takes the place of any pending exception.
void raise_cannot_import(PyObject* package, PyObject* taken);

}  // namespace trelvane
