#include "runtime/compat.h"

#include "runtime/finalisation.h"

// A frame's data lies in the interpreter's own frame structure from 3.11 on.
#if PY_VERSION_HEX >= 0x030B0000
#define Py_BUILD_CORE 1
#include <internal/pycore_frame.h>
#if PY_VERSION_HEX >= 0x030E0000
#include <internal/pycore_stackref.h>
#endif
#undef Py_BUILD_CORE
#endif

#include "runtime/libc_functions.h"
#include "runtime/state.h"

namespace trelvane::compat {

#ifdef TRELVANE_DICT_WATCHERS

namespace {

struct WatchedDict {
    PyObject* dict = nullptr;  // borrowed; null for a free entry
    uint64_t version = 0;
};

constexpr int watched_capacity = 64;

// The watcher of the running runtime and the dictionaries it watches, which
// that runtime's finalisation forgets.
struct Watching {
    int dict_watcher = -1;
    WatchedDict watched[watched_capacity];
    FinalisationLink finalisation;
};

Watching watching;
// The last version given out, to any dictionary.
uint64_t last_version = 0;

// Runs before each change of a watched dictionary takes effect; nothing is
// cached between this and the change, which no Python code can interrupt.
int on_watched_dict_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
    for (WatchedDict& entry : watching.watched) {
        if (entry.dict != dict) continue;
        entry.version = ++last_version;
        if (event == PyDict_EVENT_DEALLOCATED) entry.dict = nullptr;
        break;
    }
    return 0;
}

}  // namespace

void start_dict_versions() {
    if (watching.dict_watcher >= 0) return;
    forget_at_finalisation(watching);
    compat::SavedException pending;
    watching.dict_watcher = PyDict_AddWatcher(on_watched_dict_change);
    PyErr_Clear();
    pending.restore();
}

const uint64_t* watch_dict(PyObject* dict) {
    if (watching.dict_watcher < 0) return nullptr;
    WatchedDict* free_entry = nullptr;
    for (WatchedDict& entry : watching.watched) {
        if (entry.dict == dict) return &entry.version;
        if (entry.dict == nullptr && free_entry == nullptr) free_entry = &entry;
    }
    if (free_entry == nullptr) return nullptr;
    if (PyDict_Watch(watching.dict_watcher, dict) < 0) {
        PyErr_Clear();
        return nullptr;
    }
    free_entry->dict = dict;
    free_entry->version = ++last_version;
    return &free_entry->version;
}

#else

void start_dict_versions() {}

const uint64_t* watch_dict(PyObject* dict) {
    return &reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}

#endif

#if PY_VERSION_HEX < 0x030E0000

namespace {

// What a call refused for a low stack must still find below it: its own
// frames, those of the Python code it called, and the RecursionError.
constexpr size_t stack_margin = 64 * 1024;

// The address below which this thread's stack runs low, found at the first
// question; null when the thread's stack cannot be had.
struct StackFloor {
    bool known = false;
    const char* floor = nullptr;
};
thread_local StackFloor stack_floor;

}  // namespace

// Out of line, so that the caller needs no frame of its own for the address.
TRELVANE_NOINLINE bool stack_runs_low() noexcept {
    StackFloor& thread = stack_floor;
    if (!thread.known) {
        thread.known = true;
        if (const char* lowest = libc::thread_stack_lowest()) thread.floor = lowest + stack_margin;
    }
    return thread.floor != nullptr &&
           static_cast<const char*>(__builtin_frame_address(0)) < thread.floor;
}

#endif

Ref finish_closed_type(Ref type, InstanceOffsets offsets) {
    // Some releases fail here without memory and without saying so.
    if (!type) {
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return type;
    }
    auto* made = reinterpret_cast<PyTypeObject*>(type.get());
#if PY_VERSION_HEX < 0x03090000
    made->tp_vectorcall_offset = offsets.vectorcall;
    made->tp_weaklistoffset = offsets.weak_references;
#else
    (void)offsets;
#endif
#if PY_VERSION_HEX < 0x030A0000
    made->tp_new = nullptr;
#else
    (void)made;
#endif
    return type;
}

namespace {

// A new code object, or null with an exception set. The exception table is
// used from 3.11 on.
Ref new_code(int argcount, int posonlyargcount, int kwonlyargcount, int nlocals, int stacksize,
             int flags, PyObject* code, PyObject* consts, PyObject* names, PyObject* varnames,
             PyObject* freevars, PyObject* cellvars, PyObject* filename, PyObject* name,
             int firstlineno, PyObject* linetable, PyObject* exceptiontable) {
#if PY_VERSION_HEX >= 0x030C0000
    PyCodeObject* made = PyUnstable_Code_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, name, firstlineno, linetable,
        exceptiontable);
#elif PY_VERSION_HEX >= 0x030B0000
    // From 3.11 a code object also carries a qualified name and an exception
    // table; the module's functions are defined at module level.
    PyCodeObject* made = PyCode_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, name, firstlineno, linetable,
        exceptiontable);
#else
    (void)exceptiontable;
    PyCodeObject* made = PyCode_NewWithPosOnlyArgs(
        argcount, posonlyargcount, kwonlyargcount, nlocals, stacksize, flags, code, consts, names,
        varnames, freevars, cellvars, filename, name, firstlineno, linetable);
#endif
    return Ref::steal(reinterpret_cast<PyObject*>(made));
}

// A code object with the body of `empty`, which PyCode_NewEmpty made, and the
// function's variables (`parameter_count` parameters first) as its fast
// locals. That body is the interpreter's own for code it never runs: from
// 3.11 on, instructions that raise AssertionError at the first line if
// anything runs them (the evaluation loop would crash on none), with their
// line table and stack size; a fresh frame's line is read from that table at
// the first instruction. Before 3.11 it has no instructions, which the loop
// refuses with SystemError.
Ref new_code_with_body_of(PyCodeObject* empty, PyObject* file_name, PyObject* name,
                          int first_line, int parameter_count, PyObject* variable_names) {
    const int variable_count = static_cast<int>(PyTuple_GET_SIZE(variable_names));
    constexpr int flags = CO_OPTIMIZED | CO_NEWLOCALS;
#if PY_VERSION_HEX >= 0x030B0000
    Ref instructions = Ref::steal(PyCode_GetCode(empty));
    if (!instructions) return instructions;
    PyObject* line_table = empty->co_linetable;
    PyObject* exception_table = empty->co_exceptiontable;
#else
    Ref instructions = Ref::borrow(empty->co_code);
#if PY_VERSION_HEX >= 0x030A0000
    PyObject* line_table = empty->co_linetable;
#else
    PyObject* line_table = empty->co_lnotab;
#endif
    PyObject* exception_table = nullptr;
#endif
    return new_code(parameter_count, 0, 0, variable_count, empty->co_stacksize, flags,
                    instructions.get(), empty->co_consts, empty->co_names, variable_names,
                    state.empty_tuple, state.empty_tuple, file_name, name, first_line, line_table,
                    exception_table);
}

Ref new_empty_code(const char* file_name, const char* name, int first_line) {
    return Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(file_name, name, first_line)));
}

}  // namespace

Ref new_function_code(PyObject* file_name, PyObject* name, int first_line, int parameter_count,
                      PyObject* variable_names) {
    const char* file_text = PyUnicode_AsUTF8(file_name);
    if (file_text == nullptr) return Ref();
    const char* name_text = PyUnicode_AsUTF8(name);
    if (name_text == nullptr) return Ref();
    Ref empty = new_empty_code(file_text, name_text, first_line);
    if (!empty) return empty;
    return new_code_with_body_of(reinterpret_cast<PyCodeObject*>(empty.get()), file_name, name,
                                 first_line, parameter_count, variable_names);
}

Ref new_function_entry_code(const char* file_name, const char* qualified_name, int line,
                            int parameter_count, PyObject* variable_names) {
    Ref empty = new_empty_code(file_name, qualified_name, line);
    if (!empty) return empty;
    auto* empty_code = reinterpret_cast<PyCodeObject*>(empty.get());
    return new_code_with_body_of(empty_code, empty_code->co_filename, empty_code->co_name, line,
                                 parameter_count, variable_names);
}

Ref new_entry_frame(PyThreadState* tstate, PyObject* code, PyObject* globals,
                    PyObject* const* names, PyObject* const* values, int count) {
    auto* code_object = reinterpret_cast<PyCodeObject*>(code);
#if PY_VERSION_HEX >= 0x030D0000
    // The frame's locals are written through its f_locals proxy.
    Ref frame = Ref::steal(
        reinterpret_cast<PyObject*>(PyFrame_New(tstate, code_object, globals, nullptr)));
    if (!frame || count == 0) return frame;
    Ref proxy = Ref::steal(PyFrame_GetLocals(reinterpret_cast<PyFrameObject*>(frame.get())));
    if (!proxy) return Ref();
    for (int i = 0; i < count; ++i)
        if (values[i] != nullptr && PyObject_SetItem(proxy.get(), names[i], values[i]) < 0)
            return Ref();
    return frame;
#elif PY_VERSION_HEX >= 0x030B0000
    // The frame's locals dictionary is copied into its fast locals, once it
    // has been made from them (which lets the copy happen). Made from them,
    // it drops each unbound variable: the dictionary the frame starts with
    // has every variable, so that none is missing. Given the values, it is
    // copied into the fast locals and emptied, as the fast locals alone hold
    // a frame's locals, and it is refilled from them at every read.
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return dict;
    if (count > 0)
        for (int i = 0; i < PyTuple_GET_SIZE(code_object->co_localsplusnames); ++i)
            if (PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(code_object->co_localsplusnames, i),
                               Py_None) < 0)
                return Ref();
    Ref frame = Ref::steal(
        reinterpret_cast<PyObject*>(PyFrame_New(tstate, code_object, globals, dict.get())));
    if (!frame || count == 0) return frame;
    auto* frame_object = reinterpret_cast<PyFrameObject*>(frame.get());
    if (PyFrame_FastToLocalsWithError(frame_object) < 0) return Ref();
    for (int i = 0; i < count; ++i)
        if (values[i] != nullptr && PyDict_SetItem(dict.get(), names[i], values[i]) < 0)
            return Ref();
    PyFrame_LocalsToFast(frame_object, 0);
    PyDict_Clear(dict.get());
    return frame;
#else
    (void)names;
    Ref frame = Ref::steal(
        reinterpret_cast<PyObject*>(PyFrame_New(tstate, code_object, globals, nullptr)));
    if (!frame) return frame;
    auto* frame_object = reinterpret_cast<PyFrameObject*>(frame.get());
    for (int i = 0; i < count; ++i)
        frame_object->f_localsplus[i] = Ref::borrow(values[i]).release();
    return frame;
#endif
}

void give_entry_frame_globals(PyFrameObject* frame, PyObject* globals) {
#if PY_VERSION_HEX >= 0x030B0000
    _PyInterpreterFrame* data = frame->f_frame;
#if PY_VERSION_HEX >= 0x030E0000
    PyObject* function = PyStackRef_AsPyObjectBorrow(data->f_funcobj);
#elif PY_VERSION_HEX >= 0x030C0000
    PyObject* function = data->f_funcobj;
#else
    PyObject* function = reinterpret_cast<PyObject*>(data->f_func);
#endif
    PyObject*& held = reinterpret_cast<PyFunctionObject*>(function)->func_globals;
    replace_reference(held, Ref::borrow(globals));
    data->f_globals = held;
#else
    replace_reference(frame->f_globals, Ref::borrow(globals));
#endif
}

bool call_checks_result(PyObject* callable) {
#if PY_VERSION_HEX >= 0x030B0000
    if (Py_TYPE(callable) == &PyFunction_Type)
        return _PyInterpreterState_GetEvalFrameFunc(interpreter_of(thread_state())) !=
               _PyEval_EvalFrameDefault;
    if (Py_TYPE(callable) == &PyCFunction_Type) {
        const int kind = PyCFunction_GET_FLAGS(callable) &
                         (METH_VARARGS | METH_FASTCALL | METH_NOARGS | METH_O | METH_KEYWORDS |
                          METH_METHOD);
        return kind != METH_O && kind != METH_FASTCALL && kind != (METH_FASTCALL | METH_KEYWORDS);
    }
    return true;
#else
    (void)callable;
    return true;
#endif
}

}  // namespace trelvane::compat
