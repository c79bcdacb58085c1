// The recursion limit as the module's code meets it, in one place: a call
// of one of the module's functions counted as the frame of a Python
// function is, with the thread's stack looked at deep in a recursion
// (FrameGuard), and the guard of the math calls of a run on doubles, checked
// once for all of them (MathCalls). Every other call that the bodies make
// goes through the interpreter's own guard (compat::RecursionGuard, in
// runtime/calls.cpp), as the interpreter's calls do.
#pragma once

#include <Python.h>

#include "runtime/attributes.h"
#include "runtime/compat.h"
#include "runtime/messages.h"

namespace trelvane {

// Whether the calling thread's C stack has less than a safe margin left
// below the caller's frame. Out of line; asked only deep in a recursion,
// where the interpreter does not look at the stack itself.
bool stack_runs_low() noexcept;

// The depth below which the stack is not looked at: shallower calls cannot
// have spent a thread's stack.
inline constexpr int stack_checked_from_depth = 64;

// A call of one of the module's functions, counted against the recursion
// limit as the interpreter counts the frame of a Python function
// (compat::enter_recursive_call_py). Where the interpreter does not look
// at the stack (before 3.14), a call deep in a recursion is also refused
// while the thread's stack runs low. A refused call raises RecursionError
// with the interpreter's text for a Python frame.
class FrameGuard {
public:
    FrameGuard() noexcept : tstate_(compat::thread_state()) {}
    // 0, or -1 when the call is refused, with the RecursionError set.
    TRELVANE_FORCE_INLINE int enter() noexcept {
        if (compat::enter_recursive_call_py(tstate_) < 0) return -1;
        if (!compat::interpreter_checks_stack &&
            compat::recursion_depth_py(tstate_) > stack_checked_from_depth && stack_runs_low())
            return compat::refuse_recursive_call_py(tstate_);
        return 0;
    }
    // Whether the call's entry is a safe point that something waits for.
    TRELVANE_FORCE_INLINE bool safe_point_due() const noexcept {
        return compat::safe_point_due(tstate_);
    }
    TRELVANE_FORCE_INLINE void leave() noexcept { compat::leave_recursive_call_py(tstate_); }

private:
    PyThreadState* tstate_;
};

// The recursion guard of the math calls of one call of a function body.
// Every call of a math function enters the guard at the same depth, the
// depth of the body, so one check stands for all of them until Python code
// that runs in between changes the limit (compat::c_call_recursion_limit).
class MathCalls {
public:
    // 0 where a math function may be called here; -1 with the
    // RecursionError that the call would raise.
    TRELVANE_FORCE_INLINE int pass_recursion_guard() noexcept {
        const int limit = compat::c_call_recursion_limit();
        if (passed_ && limit == limit_) return 0;
        limit_ = limit;
        passed_ = compat::recursion_guard_has_room() || enter_and_leave_guard() == 0;
        return passed_ ? 0 : -1;
    }

private:
    // Enters the guard and leaves it, as a call made here would: 0, or -1
    // with the call's RecursionError set. Inline: out of line, its call cost
    // the body about as much as its work.
    TRELVANE_FORCE_INLINE static int enter_and_leave_guard() noexcept {
        compat::RecursionGuard guard;
        if (guard.enter(messages::while_calling) < 0) return -1;
        guard.leave();
        return 0;
    }

    int limit_ = 0;
    bool passed_ = false;
};

}  // namespace trelvane
