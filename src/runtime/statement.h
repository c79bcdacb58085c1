// The frame of a function body's statements: each runs on doubles where it
// can, else the generic way from its start, and a failure adds the entry of
// the statement's own line. The statements write only what they compute.
#pragma once

#include <Python.h>

#include <utility>

#include "runtime/attributes.h"
#include "runtime/float_steps.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane {

// How a statement's attempt on doubles ended.
enum class OnDoubles {
    computed,  // the result is the double given
    not_here,  // nothing was seen: the generic way computes it
    failed,    // with the exception that the generic way would raise first
};

// `Frame` is the body's FrameLocals (runtime/locals.h), whose values a
// failed statement's entry shows.
template <typename Frame>
class Statements {
public:
    explicit Statements(Frame& frame) noexcept : frame_(frame) {}

    // Whether the math functions may be applied to doubles now: `math` is the
    // interpreter's own and its calls pass the recursion guard. Checked once
    // for a run of statements on doubles, between which no Python code can
    // run; a statement that runs the generic way ends the run. When not,
    // `not_ready()` says how the statement's attempt ends.
    TRELVANE_FORCE_INLINE bool math_ready() noexcept {
        if (in_run_) return true;
        if (!float_steps::math_is_real()) {
            not_ready_ = OnDoubles::not_here;
            return false;
        }
        if (!calls_.pass_recursion_guard()) {
            not_ready_ = OnDoubles::failed;
            return false;
        }
        in_run_ = true;
        return true;
    }
    OnDoubles not_ready() const noexcept { return not_ready_; }

    // A statement with no doubles path: `generic()` is true, or false with
    // the exception set.
    template <typename Generic>
    TRELVANE_FORCE_INLINE bool run(int line, Generic generic) {
        in_run_ = false;
        return generic() || fail(line);
    }

    // local = <the statement's value>: `on_doubles(&number)` tries doubles;
    // `generic()` gives the value, or an empty Ref with the exception set.
    template <typename OnDoublesStep, typename Generic>
    TRELVANE_FORCE_INLINE bool assign(float_steps::Local& local, int line,
                                      OnDoublesStep on_doubles, Generic generic) {
        double number;
        switch (on_doubles(&number)) {
        case OnDoubles::computed: local.set(number); return true;
        case OnDoubles::not_here:
            return run(line, [&] {
                local.set(generic());
                return static_cast<bool>(local);
            });
        case OnDoubles::failed: break;
        }
        return fail(line);
    }

private:
    // The statement's line, for the entry that the frame adds to the
    // pending exception as the body returns.
    TRELVANE_FORCE_INLINE bool fail(int line) {
        frame_.fail(line);
        return false;
    }

    Frame& frame_;
    float_steps::MathCalls calls_;
    bool in_run_ = false;
    OnDoubles not_ready_ = OnDoubles::not_here;
};

}  // namespace trelvane
