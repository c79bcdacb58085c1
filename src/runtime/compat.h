// What differs between the supported CPython versions (3.8 to 3.15), and
// the interpreter-private means the module uses, each behind a function or
// class of its own that gives the same results on every one of them.
#pragma once

#include <Python.h>
#include <frameobject.h>
#include <structmember.h>

#include <cstdint>
#include <cstring>

#include "runtime/attributes.h"
#include "runtime/messages.h"
#include "runtime/ref.h"

namespace trelvane::compat {

#if PY_VERSION_HEX < 0x030C0000
// Where a dictionary's own version tag is kept, which the interpreter moves
// on every change of it. From 3.12 on a dictionary watcher sees the changes
// instead (3.14 has no tag).
inline const uint64_t* dict_version_tag(PyObject* dict) {
    return &reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}
#endif

inline PyThreadState* thread_state() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked();
#else
    return _PyThreadState_UncheckedGet();
#endif
}

// The interpreter's recursion guard, Py_EnterRecursiveCall and
// Py_LeaveRecursiveCall. 3.8's are macros that fetch the thread state
// through a function call at each use; here it is fetched once per call.
#if PY_VERSION_HEX < 0x03090000
class RecursionGuard {
public:
    RecursionGuard() noexcept : tstate_(thread_state()) {}
    explicit RecursionGuard(PyThreadState* tstate) noexcept : tstate_(tstate) {}
    // 0, or -1 when the guard trips, with the interpreter's RecursionError
    // set.
    int enter(const char* where) noexcept {
        if (_Py_MakeRecCheck(tstate_->recursion_depth) && _Py_CheckRecursiveCall(where)) return -1;
        return 0;
    }
    void leave() noexcept {
        if (_Py_MakeEndRecCheck(tstate_->recursion_depth)) tstate_->overflowed = 0;
    }

private:
    PyThreadState* tstate_;
};
#else
class RecursionGuard {
public:
    RecursionGuard() noexcept {}
    // The interpreter's own guard fetches the thread state itself.
    explicit RecursionGuard(PyThreadState*) noexcept {}
    int enter(const char* where) noexcept { return Py_EnterRecursiveCall(where) != 0 ? -1 : 0; }
    void leave() noexcept { Py_LeaveRecursiveCall(); }
};
#endif

// ---- safe points ------------------------------------------------------------

// Where the interpreter asks the running thread to stop at its next safe
// point (its eval breaker), as the entry of a Python function reads it: in
// the runtime's state on 3.8, in the interpreter's from 3.9, in the thread's
// own from 3.13 (whose low bits are the requests; the others count versions
// of the code's instrumentation). compat.cpp takes the places from the
// interpreter's own headers; constants there, which the link-time
// optimisation reads through.
#if PY_VERSION_HEX >= 0x030D0000
extern const uintptr_t eval_breaker_requests;
#elif PY_VERSION_HEX >= 0x03090000
extern const Py_ssize_t eval_breaker_offset;  // in the interpreter's state
#else
extern const int* const eval_breaker;
#endif

// Whether anything waits for the thread's next safe point: a signal, a
// pending call, another thread's request for the GIL, an asynchronous
// exception (and from 3.12 a scheduled collection).
TRELVANE_FORCE_INLINE inline bool safe_point_due(PyThreadState* tstate) noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return (__atomic_load_n(&tstate->eval_breaker, __ATOMIC_RELAXED) & eval_breaker_requests) != 0;
#elif PY_VERSION_HEX >= 0x03090000
    const auto* flag = reinterpret_cast<const int*>(reinterpret_cast<const char*>(tstate->interp) +
                                                    eval_breaker_offset);
    return __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
#else
    (void)tstate;
    return __atomic_load_n(eval_breaker, __ATOMIC_RELAXED) != 0;
#endif
}

// What the interpreter does at a safe point that is due: handles the
// pending signals (on the main thread), makes the pending calls, hands the
// GIL to the thread that asked for it and takes it back, and raises a
// pending asynchronous exception. -1 with the exception set when a signal
// handler, a pending call or the asynchronous exception raised.
TRELVANE_NOINLINE int handle_safe_point() noexcept;

// ---- the count of Python frames ---------------------------------------------

// _Py_EnterRecursivePy and _Py_LeaveRecursiveCallPy: a frame of a Python
// function counted against the recursion limit, 3.8 to 3.11 in the one count
// of all calls (Py_EnterRecursiveCall with no text of where), 3.12 on in the
// count of Python frames (apart from that of C calls). Entering gives 0, or
// -1 with the interpreter's RecursionError set and the count as it was.
// Refusing takes a frame that entered the count out of it again, and raises
// the RecursionError of a refused frame: -1.
TRELVANE_NOINLINE int refuse_recursive_call_py(PyThreadState* tstate) noexcept;

TRELVANE_FORCE_INLINE inline int enter_recursive_call_py(PyThreadState* tstate) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    if (tstate->py_recursion_remaining-- > 0) return 0;
    return refuse_recursive_call_py(tstate);
#else
    return RecursionGuard(tstate).enter("");
#endif
}

TRELVANE_FORCE_INLINE inline void leave_recursive_call_py(PyThreadState* tstate) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    ++tstate->py_recursion_remaining;
#else
    RecursionGuard(tstate).leave();
#endif
}

// The depth of the count that enter_recursive_call_py enters.
TRELVANE_FORCE_INLINE inline int recursion_depth_py(PyThreadState* tstate) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return tstate->py_recursion_limit - tstate->py_recursion_remaining;
#elif PY_VERSION_HEX >= 0x030B0000
    return tstate->recursion_limit - tstate->recursion_remaining;
#else
    return tstate->recursion_depth;
#endif
}

// Whether the interpreter's own calls look at the thread's C stack: from
// 3.14 on. Before, it counts calls but never looks at the stack, so a thread
// with a small stack would overflow before the count reaches the limit.
inline constexpr bool interpreter_checks_stack = PY_VERSION_HEX >= 0x030E0000;

// True when Py_EnterRecursiveCall would surely pass now, read without the
// call; false when only the call can tell. 3.12's and 3.13's guard counts
// tstate->c_recursion_remaining down and trips only once it is spent.
inline bool recursion_guard_has_room() noexcept {
#if PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000 && !defined(USE_STACKCHECK)
    return thread_state()->c_recursion_remaining >= 0;
#elif PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000 && !defined(USE_STACKCHECK)
    return thread_state()->c_recursion_remaining > 0;
#else
    return false;
#endif
}

inline PyInterpreterState* interpreter_of(PyThreadState* tstate) {
#if PY_VERSION_HEX >= 0x03090000
    return PyThreadState_GetInterpreter(tstate);
#else
    return tstate->interp;
#endif
}

#if PY_VERSION_HEX < 0x03090000
inline constexpr unsigned long tpflags_have_vectorcall = _Py_TPFLAGS_HAVE_VECTORCALL;
#else
inline constexpr unsigned long tpflags_have_vectorcall = Py_TPFLAGS_HAVE_VECTORCALL;
#endif

// The vector call entry of a callable, or null when it has none. Read here
// as 3.8's own inline function reads it: from 3.9 on the interpreter's
// PyVectorcall_Function is a call into it, paid on every call made.
inline vectorcallfunc vectorcall_function(PyObject* callable) {
    PyTypeObject* type = Py_TYPE(callable);
    if (!(type->tp_flags & tpflags_have_vectorcall)) return nullptr;
    vectorcallfunc entry;
    std::memcpy(&entry, reinterpret_cast<char*>(callable) + type->tp_vectorcall_offset,
                sizeof entry);
    return entry;
}

inline Py_ssize_t vectorcall_nargs(size_t nargsf) { return PyVectorcall_NARGS(nargsf); }

// The fields of a builtin function, and of a function of the module's own
// type, which is laid out as one (runtime/function_type.cpp): the method
// definition it was made of, and the object it was bound to. (The
// interpreter's PyCFunction_GET_FLAGS and PyCFunction_GET_SELF read them,
// and in a debug build assert that the type is the builtin one.)
inline PyMethodDef* builtin_method(PyObject* function) {
    return reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
}
inline PyObject* builtin_bound_object(PyObject* function) {
    return reinterpret_cast<PyCFunctionObject*>(function)->m_self;
}

// Gives a float that nothing else refers to another value, as the
// interpreter's float operations reuse a float operand of its own.
inline void set_float_value(PyObject* number, double value) {
    reinterpret_cast<PyFloatObject*>(number)->ob_fval = value;
}

// The name of a code object and the name of its file.
inline PyObject* code_name(PyObject* code) { return reinterpret_cast<PyCodeObject*>(code)->co_name; }
inline PyObject* code_file_name(PyObject* code) {
    return reinterpret_cast<PyCodeObject*>(code)->co_filename;
}

// The number of positional parameters of a code object, and its flags.
inline int code_argument_count(PyObject* code) {
    return reinterpret_cast<PyCodeObject*>(code)->co_argcount;
}
inline int code_flags(PyObject* code) { return reinterpret_cast<PyCodeObject*>(code)->co_flags; }

// ---- the builtins of a call -------------------------------------------------

// Whether a call takes its builtins from the globals' `__builtins__` when it
// starts, as a frame does before 3.10; from 3.10 on a function keeps those
// it was made with.
inline constexpr bool calls_take_builtins_from_globals = PY_VERSION_HEX < 0x030A0000;

// The builtins that a frame of a function of `globals` starts with: those of
// the calling frame where it has the same globals, else the globals'
// `__builtins__` (a module's dictionary for a module, a dictionary holding
// only None when there is none). Null with an exception set. Defined only
// where calls_take_builtins_from_globals.
Ref frame_builtins(PyObject* globals);

// ---- types made from a spec ----------------------------------------------

// Whether a closed type (below) is a heap type, which its instances hold
// and whose instances' traversal visits it: from 3.10 on, where a heap type
// can be made immutable. Before, only a static type refuses changes from
// Python code, as the builtin function type does there.
inline constexpr bool closed_types_are_heap_types = PY_VERSION_HEX >= 0x030A0000;

// Where instances keep their vector call entry and their list of weak
// references.
struct InstanceOffsets {
    Py_ssize_t vectorcall;
    Py_ssize_t weak_references;
};

// The storage of a closed type before 3.10: a static type object, made
// ready once and kept for the life of the process, as the interpreter's own
// static types are. From 3.10 on the type is made anew on the heap.
#if PY_VERSION_HEX >= 0x030A0000
struct ClosedTypeStorage {};
#else
using ClosedTypeStorage = PyTypeObject;

// Fills `type` from the spec's fields and slots and makes it ready; the
// type made, or null with an exception set.
Ref ready_static_type(PyTypeObject& type, const PyType_Spec& spec, InstanceOffsets offsets);
#endif

// A type of these fields and `slots` (without the closing entry), with no
// base, that Python code can neither change nor subclass, nor call, nor have
// object.__new__ make an instance of: only C code makes them. Its instances
// keep their vector call entry and weak references at `offsets`. Null with
// an exception set.
//
// From 3.10 on a heap type, flagged immutable and refusing creation; the
// offsets are given as special members after the slots. Before, the static
// type in `storage`: without a creation slot of its own, a static type
// inherits none from object, and refuses as the builtin function type does.
template <size_t slot_count>
Ref new_closed_type(ClosedTypeStorage& storage, const char* name, int basic_size,
                    unsigned int flags, const PyType_Slot (&slots)[slot_count],
                    InstanceOffsets offsets) {
#if PY_VERSION_HEX >= 0x030A0000
    (void)storage;
    PyMemberDef offset_members[] = {
        {"__vectorcalloffset__", T_PYSSIZET, offsets.vectorcall, READONLY, nullptr},
        {"__weaklistoffset__", T_PYSSIZET, offsets.weak_references, READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    PyType_Slot all_slots[slot_count + 2] = {};
    for (size_t i = 0; i < slot_count; ++i) all_slots[i] = slots[i];
    all_slots[slot_count] = {Py_tp_members, offset_members};
    const auto closed_flags = static_cast<unsigned int>(
        flags | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE);
    PyType_Spec spec = {name, basic_size, 0, closed_flags, all_slots};
    Ref type = Ref::steal(PyType_FromSpecWithBases(&spec, nullptr));
    // Some releases fail here without memory and without saying so.
    if (!type && !PyErr_Occurred()) PyErr_NoMemory();
    return type;
#else
    PyType_Slot all_slots[slot_count + 1] = {};
    for (size_t i = 0; i < slot_count; ++i) all_slots[i] = slots[i];
    PyType_Spec spec = {name, basic_size, 0, flags, all_slots};
    return ready_static_type(storage, spec, offsets);
#endif
}

// The pending exception, taken out of the thread state and put back.
class SavedException {
public:
    SavedException() {
#if PY_VERSION_HEX >= 0x030C0000
        value_ = Ref::steal(PyErr_GetRaisedException());
#else
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        type_ = Ref::steal(type);
        value_ = Ref::steal(value);
        traceback_ = Ref::steal(traceback);
#endif
    }
    // The exception object itself; before 3.12 a pending exception may be
    // held as a type and an argument, which this turns into the object.
    PyObject* normalized() {
#if PY_VERSION_HEX < 0x030C0000
        PyObject* type = type_.release();
        PyObject* value = value_.release();
        PyObject* traceback = traceback_.release();
        PyErr_NormalizeException(&type, &value, &traceback);
        type_ = Ref::steal(type);
        value_ = Ref::steal(value);
        traceback_ = Ref::steal(traceback);
#endif
        return value_.get();
    }
    void restore() {
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(value_.release());
#else
        PyErr_Restore(type_.release(), value_.release(), traceback_.release());
#endif
    }
    // Sets this exception, raised while `earlier` was pending, with `earlier`
    // as its context, as the interpreter chains them.
    void restore_over(SavedException& earlier) {
        PyObject* value = normalized();
        PyObject* earlier_value = earlier.normalized();
#if PY_VERSION_HEX < 0x030C0000
        if (earlier.traceback_) PyException_SetTraceback(earlier_value, earlier.traceback_.get());
#endif
        if (earlier_value != value) PyException_SetContext(value, earlier.value_.release());
        restore();
    }

private:
#if PY_VERSION_HEX < 0x030C0000
    Ref type_;
    Ref traceback_;
#endif
    Ref value_;
};

// ---- a failure without an exception set -------------------------------------

// The interpreter's text for a callee that returned null without setting an
// exception, where its call checks the result: a format for the callee.
inline constexpr const char* null_result_text = PY_VERSION_HEX >= 0x030A0000
                                                    ? messages::null_result_without_exception
                                                    : messages::null_result_without_error;

// Whether the interpreter's call of `callable` from a Python function checks
// the result there. Before 3.11 every call does. From 3.11 on the
// evaluation loop runs a Python function's frame itself (when no other
// frame evaluator is set), and, once warm, calls builtin functions of the
// kinds its specialised calls take (one argument, or fast calls) straight
// through their C entry; neither result is checked, and a null without an
// exception reaches the loop's error label.
bool call_checks_result(PyObject* callable);

// ---- the attributes of the interpreter's exceptions -------------------------

// Whether AttributeError carries its `name` and `obj` and NameError its
// `name`: from 3.10 on.
inline constexpr bool errors_carry_names = PY_VERSION_HEX >= 0x030A0000;

// Whether the raiser of the AttributeError `error` set its `name` or its
// `obj`. Only where errors_carry_names.
inline bool attribute_error_names_set(PyObject* error) {
#if PY_VERSION_HEX >= 0x030A0000
    const auto* set = reinterpret_cast<PyAttributeErrorObject*>(error);
    return set->name != nullptr || set->obj != nullptr;
#else
    (void)error;
    return false;
#endif
}

// Gives the NameError `error` its `name`. Only where errors_carry_names.
inline void set_name_error_name(PyObject* error, PyObject* name) {
#if PY_VERSION_HEX >= 0x030A0000
    replace_reference(reinterpret_cast<PyNameErrorObject*>(error)->name, Ref::borrow(name));
#else
    (void)error;
    (void)name;
#endif
}

// Gives the ImportError `error` its `name` and `path`, as the interpreter's
// import does: its fields, which a keyword of ImportError() sets.
inline void set_import_error_name_and_path(PyObject* error, Ref name, Ref path) {
    auto* fields = reinterpret_cast<PyImportErrorObject*>(error);
    replace_reference(fields->name, std::move(name));
    replace_reference(fields->path, std::move(path));
}

// Gives the ImportError `error` of `from <package> import <name_from>` its
// `name_from`: from 3.12 on, where it has one.
inline void set_import_error_name_from(PyObject* error, PyObject* name_from) {
#if PY_VERSION_HEX >= 0x030C0000
    replace_reference(reinterpret_cast<PyImportErrorObject*>(error)->name_from,
                      Ref::borrow(name_from));
#else
    (void)error;
    (void)name_from;
#endif
}

// Whether the interpreter that runs the module names the origin of the
// package's spec first in that ImportError: 3.14 and later, and 3.13 from
// its first bug-fix release on (3.13.1 takes the origin also where the spec
// has no location). A module built for 3.13 loads on every 3.13, so that one
// asks the running interpreter.
inline bool import_error_names_spec_origin() {
#if PY_VERSION_HEX >= 0x030E0000
    return true;
#elif PY_VERSION_HEX >= 0x030D0000
    return Py_Version >= 0x030D01F0;
#else
    return false;
#endif
}

// obj.name, where a missing attribute gives null without an exception.
// Only for types whose attribute slot is PyObject_GenericGetAttr.
inline PyObject* generic_getattr_quiet(PyObject* obj, PyObject* name) {
    return _PyObject_GenericGetAttrWithDict(obj, name, nullptr, 1);
}

inline PyObject* dict_get_known_hash(PyObject* dict, PyObject* key, Py_hash_t hash) {
    return _PyDict_GetItem_KnownHash(dict, key, hash);
}

// The str's hash, which the module computed when it made its names.
inline Py_hash_t cached_hash(PyObject* str) {
    return reinterpret_cast<PyASCIIObject*>(str)->hash;
}

// Strings made by the interpreter are ready; legacy ones are made so here.
inline int ensure_ready(PyObject* str) {
#if PY_VERSION_HEX < 0x030C0000
    return PyUnicode_READY(str);
#else
    (void)str;
    return 0;
#endif
}

// The registered module of that name (an owned reference); the registry
// makes an empty one when there is none.
inline Ref add_module(const char* name) {
#if PY_VERSION_HEX >= 0x030D0000
    return Ref::steal(PyImport_AddModuleRef(name));
#else
    return Ref::borrow(PyImport_AddModule(name));
#endif
}

// The value of an exact int when its magnitude is below 2**60 (at most two
// 30-bit digits); false for larger ones.
inline bool small_int_value(PyObject* x, long long* value) {
#if PY_VERSION_HEX < 0x030C0000
    const PyLongObject* number = reinterpret_cast<PyLongObject*>(x);
    const Py_ssize_t size = Py_SIZE(x);
    static_assert(PyLong_SHIFT == 30, "the shortcuts expect 30-bit digits");
    switch (size) {
    case 0: *value = 0; return true;
    case 1: *value = static_cast<long long>(number->ob_digit[0]); return true;
    case -1: *value = -static_cast<long long>(number->ob_digit[0]); return true;
    case 2:
    case -2: {
        long long magnitude = static_cast<long long>(number->ob_digit[0]) |
                              (static_cast<long long>(number->ob_digit[1]) << PyLong_SHIFT);
        *value = size < 0 ? -magnitude : magnitude;
        return true;
    }
    default: return false;
    }
#else
    if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(x))) {
        *value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(x));
        return true;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (overflow || v >= (1LL << 60) || v <= -(1LL << 60)) return false;
    *value = v;
    return true;
#endif
}

// Whether an exact int has a single 30-bit digit or none (|x| < 2**30).
inline bool is_one_digit_int(PyObject* x, long long* value) {
    return small_int_value(x, value) && *value < (1LL << 30) && *value > -(1LL << 30);
}

// ---- the limit of the recursion guard of calls from C ----------------------

// The limit that the guard of a call from C compares with, as it is now.
// From 3.12 on Python code cannot change it, and it reads as 0; before,
// `sys.setrecursionlimit` sets it (3.8 keeps it in _Py_CheckRecursionLimit,
// read there without a call).
inline int c_call_recursion_limit() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return 0;
#elif PY_VERSION_HEX >= 0x03090000
    return Py_GetRecursionLimit();
#else
    return _Py_CheckRecursionLimit;
#endif
}

}  // namespace trelvane::compat
