// The module `trelvane`: its entry point, its definition, and the create and
// execute steps that make `import trelvane` run the module's top-level
// statements once per process. This layer is the top one: it assembles the
// functions (src/functions) on the runtime (src/runtime).
#include <Python.h>

#include <cstdio>
#include <iterator>

#include "functions/functions.h"
#include "runtime/calls.h"
#include "runtime/code_objects.h"
#include "runtime/compat.h"
#include "runtime/dict_versions.h"
#include "runtime/finalisation.h"
#include "runtime/function_type.h"
#include "runtime/imports.h"
#include "runtime/joined_text.h"
#include "runtime/lookup.h"
#include "runtime/messages.h"
#include "runtime/names.h"
#include "runtime/real_math.h"
#include "runtime/ref.h"
#include "runtime/state.h"
#include "runtime/statement.h"
#include "runtime/traceback.h"

namespace trelvane {

namespace {

// The module's name is that of the module that its functions are defined in.
constexpr const char* module_name = defining_module;
constexpr const char* source_file = source_file_of<defining_module>;
constexpr char init_prefix[] = "init ";
// The name of the entry of a failed top-level statement.
constexpr const char* init_name = joined<init_prefix, defining_module>;

// The names that only the module's own steps use: its import statements and
// top-level statements (the rest are the bodies' and the runtime's names),
// and the name of its file.
#define TRELVANE_MODULE_NAMES(X)                                                         \
    X(trelvane, module_name) X(trelvane_py, source_file) X(model, "model") X(scipy, "scipy") \
    X(Model, "Model") X(alpha, "alpha") X(beta, "beta") X(test_dict, "__test__")

enum class ModuleName : int { TRELVANE_MODULE_NAMES(TRELVANE_NAME_ENUMERATOR) count };

NameTable<ModuleName> module_names = {TRELVANE_MODULE_NAMES(TRELVANE_NAME_TEXT)};

PyObject* name(ModuleName which) { return module_names[which]; }

template <typename Entry>
PyCFunction as_method(Entry entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(entry));
}

constexpr size_t function_count = std::size(module_functions);

// The method entries and code objects of the functions, in the order of
// module_functions; made by the execute step, the code objects kept until
// the runtime's finalisation forgets them.
PyMethodDef method_entries[function_count];
PyObject* code_objects[function_count];
FinalisationLink code_objects_finalisation;

// ---- create step ----------------------------------------------------------

struct SpecCopy {
    const char* spec_attribute;
    const char* module_key;
    bool skip_none;
};

const SpecCopy spec_copies[] = {
    {"loader", "__loader__", false},
    {"origin", "__file__", false},
    {"parent", "__package__", false},
    {"submodule_search_locations", "__path__", true},
};

PyObject* module_create(PyObject* spec, PyModuleDef*) {
    PyThreadState* tstate = PyThreadState_Get();
    const int64_t interpreter_id = PyInterpreterState_GetID(compat::interpreter_of(tstate));
    if (interpreter_id == -1) return nullptr;
    if (state.owner_interpreter_id == -1) {
        forget_at_finalisation(state);
        state.owner_interpreter_id = interpreter_id;
    } else if (state.owner_interpreter_id != interpreter_id) {
        PyErr_SetString(PyExc_ImportError, messages::interpreter_change);
        return nullptr;
    }
    if (state.module_object != nullptr) return new_reference(state.module_object);

    Ref spec_name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!spec_name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(spec_name.get()));
    spec_name.reset();
    if (!module) return nullptr;
    PyObject* module_dict = PyModule_GetDict(module.get());
    if (module_dict == nullptr) return nullptr;
    for (const SpecCopy& copy : spec_copies) {
        Ref value = Ref::steal(PyObject_GetAttrString(spec, copy.spec_attribute));
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
            PyErr_Clear();
            continue;
        }
        if (copy.skip_none && value.get() == Py_None) continue;
        if (PyDict_SetItemString(module_dict, copy.module_key, value.get()) < 0) return nullptr;
    }
    return module.release();
}

// ---- execute step: process-wide state ---------------------------------------

// The packed version of the running interpreter: one byte each for major,
// minor, micro and the fourth number, from the most significant down.
uint32_t parse_runtime_version(const char* text) {
    uint32_t factor = 0x1000000, sum = 0;
    const char* position = text;
    for (;;) {
        uint32_t number = 0;
        while (*position >= '0' && *position <= '9') number = number * 10 + (*position++ - '0');
        sum += number * factor;
        if (*position != '.') break;
        ++position;
        factor >>= 8;
        if (factor == 0) break;
    }
    return sum;
}

int check_runtime_version() {
    if (state.runtime_version == 0) state.runtime_version = parse_runtime_version(Py_GetVersion());
    constexpr uint32_t built_for = (PY_MAJOR_VERSION << 8) | PY_MINOR_VERSION;
    if ((state.runtime_version >> 16) == built_for) return 0;
    char message[200];
    PyOS_snprintf(message, sizeof(message), messages::version_mismatch, PY_MAJOR_VERSION,
                  PY_MINOR_VERSION, module_name, static_cast<int>(state.runtime_version >> 24),
                  static_cast<int>((state.runtime_version >> 16) & 0xFF));
    return PyErr_WarnEx(nullptr, message, 1);
}

// Puts a newly made object into its state field; -1 when none could be made.
int store(PyObject*& field, Ref made) {
    if (!made) return -1;
    replace_reference(field, std::move(made));
    return 0;
}

// Steps up to the module's names and constants: a failure here adds no
// traceback entry.
int set_up_state(PyObject* module) {
    replace_reference(state.module_object, Ref::borrow(module));
    if (store(state.globals_dict, Ref::borrow(PyModule_GetDict(module))) < 0) return -1;
    start_dict_versions();
    const uint64_t* globals_version = watch_dict(state.globals_dict);
    state.globals_version = globals_version ? globals_version : &unseen_version;
    if (store(state.builtins_module, compat::add_module("builtins")) < 0) return -1;
    if (PyObject_SetAttrString(module, "__builtins__", state.builtins_module) < 0) return -1;
    if (check_runtime_version() < 0) return -1;
    if (store(state.empty_tuple, Ref::steal(PyTuple_New(0))) < 0) return -1;
    Ref function_type = obtain_function_type();
    if (!function_type) return -1;
    Ref previous_type = Ref::steal(reinterpret_cast<PyObject*>(state.function_type));
    state.function_type = reinterpret_cast<PyTypeObject*>(function_type.release());
    if (NameTables::make_all() < 0) return -1;
    if (store(state.const_one, Ref::steal(PyLong_FromLong(1))) < 0) return -1;
    return store(state.const_two, Ref::steal(PyLong_FromLong(2)));
}

// ---- execute step: top-level statements --------------------------------------

// global = value; `global` is a name of any layer's table.
template <typename Global>
int bind(Global global, Ref value) {
    return PyDict_SetItem(state.globals_dict, name(global), value.get());
}

// import <module>, bound to its name.
template <typename Global>
int bind_imported(Global module) {
    Ref imported = import_module(name(module));                         if (!imported) return -1;
    return bind(module, std::move(imported));
}

// <attribute> = model.<attribute>, the global `model` read through its cache.
int bind_attribute_of_model(GlobalCache& model_read, ModuleName attribute) {
    Ref instance = lookup_global(model_read, name(ModuleName::model));  if (!instance) return -1;
    Ref value = get_attribute(instance.get(), name(attribute));
    instance.reset();
                                                                        if (!value) return -1;
    return bind(attribute, std::move(value));
}

// The frame of the top-level statements: the line of the one that failed,
// whose entry the execute step adds.
struct TopLevelFrame {
    int failed_line = 0;
    void fail(int line) { failed_line = line; }
};

// The steps before the first statement, whose failure takes the entry of the
// first line.
int prepare_statements() {
    if (PyErr_Occurred()) return -1;
    PyObject* registry = PyImport_GetModuleDict();
    if (registry == nullptr) return -1;
    if (PyDict_GetItemString(registry, module_name) == nullptr &&
        PyDict_SetItemString(registry, module_name, state.module_object) < 0)
        return -1;
    enter_finalisation_list(
        code_objects_finalisation,
        [](void*) { forget_code_objects(module_functions, function_count, code_objects); },
        nullptr);
    return make_code_objects(module_functions, function_count, name(ModuleName::trelvane_py),
                             code_objects);
}

// 0, or -1 with the exception set and the line of the statement that failed
// in `frame`.
int run_statements(TopLevelFrame& frame) {
    Statements statements(frame);
    if (statements.run(1, prepare_statements) < 0) return -1;

    // 1: import math
    if (statements.run(1, [] {
        Ref math_module = import_module(name(MathName::math));          if (!math_module) return -1;
        find_real_math(math_module.get());
        return bind(MathName::math, std::move(math_module));
    }) < 0) return -1;

    // 2: import model
    if (statements.run(2, [] { return bind_imported(ModuleName::model); }) < 0) return -1;

    // 3: import corvash
    if (statements.run(3, [] { return bind_imported(BodyName::corvash); }) < 0) return -1;

    // 4: from scipy import stats
    if (statements.run(4, [] {
        Ref from_list = make_name_list({name(BodyName::stats)});        if (!from_list) return -1;
        Ref scipy_package = import_with_names(name(ModuleName::scipy), from_list.get());
        from_list.reset();
                                                                        if (!scipy_package) return -1;
        Ref stats_module = take_name_from(scipy_package.get(), name(BodyName::stats));
                                                                        if (!stats_module) return -1;
        return bind(BodyName::stats, std::move(stats_module));
    }) < 0) return -1;

    // 6: model = model.Model()
    if (statements.run(6, [] {
        Ref model_module = lookup_global(TRELVANE_OWN_CACHE(GlobalCache), name(ModuleName::model));
                                                                        if (!model_module) return -1;
        Ref model_class = get_attribute(model_module.get(), name(ModuleName::Model));
        model_module.reset();
                                                                        if (!model_class) return -1;
        PyObject* no_arguments[1] = {nullptr};
        Ref instance = call_object(model_class.get(), no_arguments + 1,
                                   0 | PY_VECTORCALL_ARGUMENTS_OFFSET);
        model_class.reset();
                                                                        if (!instance) return -1;
        return bind(ModuleName::model, std::move(instance));
    }) < 0) return -1;

    // 7: alpha = model.alpha
    if (statements.run(7, [] {
        return bind_attribute_of_model(TRELVANE_OWN_CACHE(GlobalCache), ModuleName::alpha);
    }) < 0) return -1;

    // 8: beta = model.beta
    if (statements.run(8, [] {
        return bind_attribute_of_model(TRELVANE_OWN_CACHE(GlobalCache), ModuleName::beta);
    }) < 0) return -1;

    // def <function>(<parameters>): ..., for each function of
    // module_functions at the line of its definition (src/functions).
    for (size_t i = 0; i < function_count; ++i) {
        const FunctionDescription& definition = *module_functions[i];
        if (statements.run(definition.definition_line, [&] {
            method_entries[i] = {definition.name, as_method(definition.entry),
                                 METH_FASTCALL | METH_KEYWORDS, nullptr};
            Ref function_name = make_identifier(definition.name);       if (!function_name) return -1;
            Ref function = make_function(&method_entries[i], definition.vectorcall,
                                         function_name.get(), name(ModuleName::trelvane),
                                         state.globals_dict, code_objects[i]);
                                                                        if (!function) return -1;
            return PyDict_SetItem(state.globals_dict, function_name.get(), function.get());
        }) < 0) return -1;
    }

    // The module's own `__test__ = {}`, whose entry is that of the first line.
    if (statements.run(1, [] {
        Ref test_dict = Ref::steal(PyDict_New());                       if (!test_dict) return -1;
        return bind(ModuleName::test_dict, std::move(test_dict));
    }) < 0) return -1;
    return 0;
}

// ---- finalisation of the runtime ---------------------------------------------

// Whether the running runtime will tell the module when it is finalised.
bool finalisation_hooked = false;

// Runs at the end of Py_FinalizeEx, when no object of that runtime is left:
// the module forgets everything it kept of it (runtime/finalisation.h), so
// that an import in a runtime initialised afterwards starts afresh (a new
// module object, state, names and empty caches) and the rule of one
// interpreter holds anew.
void on_runtime_finalised() {
    forget_finalised_runtime();
    finalisation_hooked = false;
}

int hook_finalisation() {
    if (finalisation_hooked) return 0;
    if (Py_AtExit(on_runtime_finalised) < 0) {
        PyErr_Format(PyExc_RuntimeError, messages::no_exit_hook, module_name);
        return -1;
    }
    finalisation_hooked = true;
    return 0;
}

int module_exec(PyObject* module) {
    if (state.module_object != nullptr) {
        if (state.module_object == module) return 0;
        PyErr_Format(PyExc_RuntimeError, messages::already_imported, module_name);
        return -1;
    }
    if (hook_finalisation() < 0) return -1;
    // A failure before the statements adds no entry.
    TopLevelFrame frame;
    if (set_up_state(module) == 0 && run_statements(frame) == 0) return 0;
    if (frame.failed_line != 0) record_traceback_entry(init_name, frame.failed_line, source_file);
    clear_reference(state.module_object);
    return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    // The caches and the reused result floats are safe only under the GIL.
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
    {0, nullptr},
};

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    module_name,
    nullptr,
    0,
    no_methods,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace trelvane

// The only exported symbol (3.8's PyMODINIT_FUNC does not mark it visible).
#pragma GCC visibility push(default)
PyMODINIT_FUNC PyInit_trelvane(void) { return PyModuleDef_Init(&trelvane::module_definition); }
#pragma GCC visibility pop
