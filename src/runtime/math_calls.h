// The recursion guard of the math calls of one call of a function body,
// checked once for all of them.
//
// Every call of a math function enters the guard at the same depth, the
// depth of the body, so one check stands for all of them until Python code
// that runs in between changes the limit (compat::c_call_recursion_limit).
#pragma once

#include "runtime/attributes.h"
#include "runtime/compat.h"
#include "runtime/messages.h"

namespace trelvane {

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
