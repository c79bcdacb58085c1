// The code objects and frames that the module builds for its functions and
// for its traceback entries, as each version's structures make them: code
// objects with the interpreter's own body for code it never runs, and
// frames made off the stack of frames.
#pragma once

#include <Python.h>
#include <frameobject.h>

#include "runtime/ref.h"

namespace trelvane {

// The code object of a function defined at `first_line` of the file
// `file_name`, with its variables (`parameter_count` parameters first) as
// its fast locals, and the body of PyCode_NewEmpty's code object for that
// file, name and line: the interpreter's own for code it never runs, which
// raises if Python code runs it (AssertionError from 3.11 on, SystemError
// before) and gives a frame of it that line. Null with an exception set.
Ref new_function_code(PyObject* file_name, PyObject* name, int first_line, int parameter_count,
                      PyObject* variable_names);

// The same for a traceback entry's frame for a function's statement at
// `line`, named `entry_name`.
Ref new_function_entry_code(const char* file_name, const char* entry_name, int line,
                            int parameter_count, PyObject* variable_names);

// A frame of such a code object, made by PyFrame_New, whose first `count`
// variables are given `values[i]` (borrowed), the variable named `names[i]`,
// skipping nulls (unbound). The frame then holds them, and releases them
// when it goes, in its own order. Null with an exception set.
Ref new_entry_frame(PyThreadState* tstate, PyObject* code, PyObject* globals,
                    PyObject* const* names, PyObject* const* values, int count);

// Gives a frame made for a traceback entry the globals `globals` in place of
// those it was made over, which it then holds instead. From 3.11 on the
// frame's function holds them, and the frame borrows them from it.
void give_entry_frame_globals(PyFrameObject* frame, PyObject* globals);

// Gives a frame made for a traceback entry its current line. From 3.11 on a
// fresh frame reports its code's first line, which the entry's code carries.
inline void set_frame_line(PyFrameObject* frame, int line) {
#if PY_VERSION_HEX < 0x030B0000
    frame->f_lineno = line;
#else
    (void)frame;
    (void)line;
#endif
}

}  // namespace trelvane
