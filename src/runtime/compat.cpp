// The safe points and the entries' frames read the interpreter's own state,
// through its internal headers (of the core, whose atomics they take from
// the compiler's builtins in C++).
#define Py_BUILD_CORE 1
#include "runtime/compat.h"

#include "runtime/finalisation.h"

#undef HAVE_STD_ATOMIC
#include <internal/pycore_pystate.h>
#if PY_VERSION_HEX >= 0x03090000
#include <internal/pycore_interp.h>
#endif
// A frame's data lies in the interpreter's own frame structure from 3.11 on.
#if PY_VERSION_HEX >= 0x030B0000
#include <internal/pycore_frame.h>
#endif
#if PY_VERSION_HEX >= 0x030C0000
#include <internal/pycore_ceval.h>
#endif
#if PY_VERSION_HEX >= 0x030E0000
#include <internal/pycore_stackref.h>
#endif

#include "runtime/state.h"

namespace trelvane::compat {

#if PY_VERSION_HEX >= 0x030D0000

const uintptr_t eval_breaker_requests = _PY_EVAL_EVENTS_MASK;

int handle_safe_point() noexcept { return _Py_HandlePending(thread_state()); }

#else

#if PY_VERSION_HEX >= 0x03090000
const Py_ssize_t eval_breaker_offset = offsetof(PyInterpreterState, ceval.eval_breaker);
#else
const int* const eval_breaker = &_PyRuntime.ceval.eval_breaker._value;
#endif

namespace {

// The interpreter's fields of the requests, as its evaluation loop reads
// them, and its computing of the eval breaker from them.
#if PY_VERSION_HEX >= 0x03090000
struct Requests {
    explicit Requests(PyInterpreterState* interp) : interp(interp), of_interp(interp->ceval) {}
    PyInterpreterState* interp;
    _ceval_state& of_interp;
    _ceval_runtime_state& of_runtime = _PyRuntime.ceval;

    bool gil_drop_requested() const {
        return _Py_atomic_load_relaxed(&of_interp.gil_drop_request);
    }
    int& async_exc() { return of_interp.pending.async_exc; }
    void compute_eval_breaker() {
        int breaker = _Py_atomic_load_relaxed(&of_interp.gil_drop_request) |
                      (_Py_atomic_load_relaxed(&of_runtime.signals_pending) &&
                       _Py_ThreadCanHandleSignals(interp)) |
                      of_interp.pending.async_exc;
#if PY_VERSION_HEX >= 0x030C0000
        breaker |= _Py_atomic_load_relaxed(&of_interp.pending.calls_to_do) |
                   (_Py_IsMainThread() && _Py_IsMainInterpreter(interp) &&
                    _Py_atomic_load_relaxed(&of_runtime.pending_mainthread.calls_to_do)) |
                   _Py_atomic_load_relaxed(&of_interp.gc_scheduled);
#else
        breaker |= _Py_atomic_load_relaxed(&of_interp.pending.calls_to_do) &&
                   _Py_ThreadCanHandlePendingCalls();
#endif
        _Py_atomic_store_relaxed(&of_interp.eval_breaker, breaker);
    }
};
#else
struct Requests {
    explicit Requests(PyInterpreterState*) {}
    _ceval_runtime_state& of_runtime = _PyRuntime.ceval;

    bool gil_drop_requested() const {
        return _Py_atomic_load_relaxed(&of_runtime.gil_drop_request);
    }
    int& async_exc() { return of_runtime.pending.async_exc; }
    void compute_eval_breaker() {
        _Py_atomic_store_relaxed(&of_runtime.eval_breaker,
                                 _Py_atomic_load_relaxed(&of_runtime.gil_drop_request) |
                                     _Py_atomic_load_relaxed(&of_runtime.signals_pending) |
                                     _Py_atomic_load_relaxed(&of_runtime.pending.calls_to_do) |
                                     of_runtime.pending.async_exc);
    }
};
#endif

// The interpreter's handling of signals and pending calls, each on the
// threads where it runs them.
int make_pending_calls(PyThreadState* tstate) {
#if PY_VERSION_HEX >= 0x030C0000
    return _PyEval_MakePendingCalls(tstate);
#else
    (void)tstate;
    return Py_MakePendingCalls();
#endif
}

}  // namespace

// As the evaluation loop does before 3.13, where its handling is its own:
// signals and pending calls, the GIL, then the asynchronous exception. A
// collection that 3.12 schedules is left to the loop, which has the only
// entry to it.
int handle_safe_point() noexcept {
    PyThreadState* tstate = thread_state();
    if (make_pending_calls(tstate) != 0) return -1;
    Requests requests(tstate->interp);
    if (requests.gil_drop_requested()) {
        PyEval_SaveThread();
        PyEval_RestoreThread(tstate);
    }
    if (tstate->async_exc != nullptr) {
        Ref exception = Ref::steal(tstate->async_exc);
        tstate->async_exc = nullptr;
        requests.async_exc() = 0;
        requests.compute_eval_breaker();
        PyErr_SetNone(exception.get());
        return -1;
    }
    return 0;
}

#endif

// Takes a refused frame out of the count again, and raises.
TRELVANE_NOINLINE int refuse_recursive_call_py(PyThreadState* tstate) noexcept {
    leave_recursive_call_py(tstate);
    PyErr_SetString(PyExc_RecursionError, messages::recursion_depth);
    return -1;
}

#if PY_VERSION_HEX < 0x030A0000

Ref ready_static_type(PyTypeObject& type, const PyType_Spec& spec, InstanceOffsets offsets) {
    // Made ready by an earlier import, in this runtime or a finalised one.
    if (type.tp_flags & Py_TPFLAGS_READY) return Ref::borrow(reinterpret_cast<PyObject*>(&type));
    type = PyTypeObject{PyVarObject_HEAD_INIT(&PyType_Type, 0)};
    type.tp_name = spec.name;
    type.tp_basicsize = spec.basicsize;
    type.tp_flags = spec.flags;
    type.tp_vectorcall_offset = offsets.vectorcall;
    type.tp_weaklistoffset = offsets.weak_references;
    for (const PyType_Slot* slot = spec.slots; slot->slot != 0; ++slot) {
        switch (slot->slot) {
        case Py_tp_dealloc: type.tp_dealloc = reinterpret_cast<destructor>(slot->pfunc); break;
        case Py_tp_traverse: type.tp_traverse = reinterpret_cast<traverseproc>(slot->pfunc); break;
        case Py_tp_clear: type.tp_clear = reinterpret_cast<inquiry>(slot->pfunc); break;
        case Py_tp_repr: type.tp_repr = reinterpret_cast<reprfunc>(slot->pfunc); break;
        case Py_tp_call: type.tp_call = reinterpret_cast<ternaryfunc>(slot->pfunc); break;
        case Py_tp_descr_get: type.tp_descr_get = reinterpret_cast<descrgetfunc>(slot->pfunc); break;
        case Py_tp_getattro: type.tp_getattro = reinterpret_cast<getattrofunc>(slot->pfunc); break;
        case Py_tp_getset: type.tp_getset = static_cast<PyGetSetDef*>(slot->pfunc); break;
        case Py_tp_methods: type.tp_methods = static_cast<PyMethodDef*>(slot->pfunc); break;
        default:
            PyErr_Format(PyExc_SystemError, "%s: slot %d has no place here", spec.name,
                         slot->slot);
            type = PyTypeObject{};
            return Ref();
        }
    }
    if (PyType_Ready(&type) < 0) return Ref();
    return Ref::borrow(reinterpret_cast<PyObject*>(&type));
}

#endif

#if PY_VERSION_HEX < 0x030A0000

Ref frame_builtins(PyObject* globals) {
    PyFrameObject* caller = PyEval_GetFrame();
    if (caller != nullptr && caller->f_globals == globals) return Ref::borrow(caller->f_builtins);
    _Py_IDENTIFIER(__builtins__);
    PyObject* found = _PyDict_GetItemIdWithError(globals, &PyId___builtins__);
    if (found == nullptr) {
        if (PyErr_Occurred()) return Ref();
        Ref made = Ref::steal(PyDict_New());
        if (!made || PyDict_SetItemString(made.get(), "None", Py_None) < 0) return Ref();
        return made;
    }
    if (PyModule_Check(found)) return Ref::borrow(PyModule_GetDict(found));
    return Ref::borrow(found);
}

#endif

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
