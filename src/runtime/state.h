// The module's process-wide state: made by the execute step, again by each
// retried import after a failed one, and kept until the runtime's
// finalisation forgets it.
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime/dict_versions.h"
#include "runtime/finalisation.h"
#include "runtime/ref.h"

namespace trelvane {

struct ModuleState {
    int64_t owner_interpreter_id = -1;
    PyObject* module_object = nullptr;
    PyObject* globals_dict = nullptr;
    // Where the version of globals_dict is kept (watch_dict).
    const uint64_t* globals_version = &unseen_version;
    PyObject* builtins_module = nullptr;
    uint32_t runtime_version = 0;
    PyObject* empty_tuple = nullptr;
    PyTypeObject* function_type = nullptr;
    PyObject* const_one = nullptr;
    PyObject* const_two = nullptr;
    FinalisationLink finalisation;
};

extern ModuleState state;

}  // namespace trelvane
