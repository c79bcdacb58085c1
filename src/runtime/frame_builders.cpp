// The frames of the entries are the interpreter's own structures: from 3.11
// on their data lies in its frame structure, which only its internal headers
// lay out (of the core, whose atomics they take from the compiler's builtins
// in C++).
#define Py_BUILD_CORE 1
#include "runtime/frame_builders.h"

#include "runtime/compat.h"
#include "runtime/state.h"

#undef HAVE_STD_ATOMIC
#include <internal/pycore_pystate.h>
#if PY_VERSION_HEX >= 0x03090000
#include <internal/pycore_interp.h>
#endif
#if PY_VERSION_HEX >= 0x030B0000
#include <internal/pycore_frame.h>
#endif
#if PY_VERSION_HEX >= 0x030E0000
#include <internal/pycore_stackref.h>
#endif

namespace trelvane {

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

// A frame made by PyFrame_New, whose f_back is the thread's current frame:
// the entry's caller, as for the interpreter's frame of a failed call. Before
// 3.11 PyFrame_New links it itself. From 3.11 on it links none, and the
// caller's frame object is made (skipping frames not yet started) as the
// interpreter's take_ownership makes it for a frame that outlives its call:
// without one when it cannot be made.
Ref new_frame(PyThreadState* tstate, PyCodeObject* code, PyObject* globals, PyObject* locals) {
    Ref frame =
        Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(tstate, code, globals, locals)));
#if PY_VERSION_HEX >= 0x030B0000
    // A new reference, which the frame holds and releases.
    if (frame)
        reinterpret_cast<PyFrameObject*>(frame.get())->f_back = PyThreadState_GetFrame(tstate);
#endif
    return frame;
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

Ref new_function_entry_code(const char* file_name, const char* entry_name, int line,
                            int parameter_count, PyObject* variable_names) {
    Ref empty = new_empty_code(file_name, entry_name, line);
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
    Ref frame = new_frame(tstate, code_object, globals, nullptr);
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
    Ref frame = new_frame(tstate, code_object, globals, dict.get());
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
    Ref frame = new_frame(tstate, code_object, globals, nullptr);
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

}  // namespace trelvane
