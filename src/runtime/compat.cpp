// The safe points read the interpreter's own state, through its internal
// headers (of the core, whose atomics they take from the compiler's builtins
// in C++).
#define Py_BUILD_CORE 1
#include "runtime/compat.h"

#include "runtime/finalisation.h"

#undef HAVE_STD_ATOMIC
#include <internal/pycore_pystate.h>
#if PY_VERSION_HEX >= 0x03090000
#include <internal/pycore_interp.h>
#endif
#if PY_VERSION_HEX >= 0x030C0000
#include <internal/pycore_ceval.h>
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
