// The steps of the import statements of a module's top level, as the
// interpreter's import runs them, with the globals of the module being
// initialised (state.globals_dict) as the importer's. Each takes the names it
// imports as its parameters; only the import system's own names are here.
#pragma once

#include <Python.h>

#include <initializer_list>

#include "runtime/names.h"
#include "runtime/ref.h"

namespace trelvane {

#define TRELVANE_IMPORT_NAMES(X) \
    X(spec, "__spec__") X(initializing, "_initializing") X(dot, ".")

enum class ImportName : int { TRELVANE_IMPORT_NAMES(TRELVANE_NAME_ENUMERATOR) count };

inline NameTable<ImportName> import_names = {TRELVANE_IMPORT_NAMES(TRELVANE_NAME_TEXT)};

inline PyObject* name(ImportName which) { return import_names[which]; }

// __import__(module_name, globals, {}, from_list, 0); null with an exception
// on failure.
Ref import_level_zero(PyObject* module_name, PyObject* from_list);

// import <module_name>: the registered module, unless it is still being
// initialised.
Ref import_module(PyObject* module_name);

// The package of `from <package_name> import <names...>`, imported with the
// list of the names taken from it.
Ref import_with_names(PyObject* package_name, PyObject* name_list);

// A new list of the names (borrowed) of a `from` import.
Ref make_name_list(std::initializer_list<PyObject*> names);

// from <package> import <taken>: the attribute, or else the registered
// submodule of that name; ImportError "cannot import name" when neither is.
Ref take_name_from(PyObject* package, PyObject* taken);

}  // namespace trelvane
