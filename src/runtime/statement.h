// The frame of a body's statements: each runs, or assigns its value to a
// local, and a failure adds the entry of the statement's own line. Each
// statement names its line once, in its `run` or `assign`.
//
// A statement's attempt on doubles (runtime/expressions.h) gives its value
// as a double, or nothing, and then the statement runs the generic way from
// its start. A body's statements go through the expression statements over
// this frame (runtime/expression_statements.h).
#pragma once

#include <Python.h>

#include <type_traits>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/locals.h"
#include "runtime/ref.h"

namespace trelvane {

// A local given its value: a Ref holds the object; a local of the doubles
// kind keeps a double as it is, and a Ref holds its float.
inline void set_local(Ref& local, Ref value) noexcept { local = std::move(value); }
inline void set_local(Local& local, Ref value) noexcept {
    local.set(std::move(value));
}
TRELVANE_FORCE_INLINE inline void set_local(Ref& local, double value) { local = float_of(value); }
inline void set_local(Local& local, double value) noexcept { local.set(value); }
TRELVANE_FORCE_INLINE inline void set_local(ReturnedLocal& local, double value) {
    local.set(value);
}

// `Frame` gives the entry of a failed statement: `frame.fail(line)`. For a
// function body that is its FrameLocals (runtime/locals.h), whose values
// the entry shows.
template <typename Frame>
class Statements {
public:
    explicit Statements(Frame& frame) noexcept : frame_(frame) {}

    // A statement: `statement()` gives 0, or -1 with the exception set.
    template <typename Statement>
    TRELVANE_FORCE_INLINE int run(int line, Statement statement) {
        static_assert(std::is_same_v<decltype(statement()), int>,
                      "a statement gives 0, or -1 with the exception set");
        return statement() < 0 ? fail(line) : 0;
    }

    // local = value: `value()` gives it, or an empty Ref with the exception
    // set.
    template <typename Variable, typename Value>
    TRELVANE_FORCE_INLINE int assign(Variable& local, int line, Value value) {
        return run(line, [&] {
            set_local(local, value());
            return local ? 0 : -1;
        });
    }

    // local = the double that the statement's attempt gave.
    template <typename Variable>
    TRELVANE_FORCE_INLINE int assign_number(Variable& local, int line, double number) {
        set_local(local, number);
        return local ? 0 : fail(line);
    }

    // The statement's line, for the entry that the frame adds to the
    // pending exception; -1.
    TRELVANE_FORCE_INLINE int fail(int line) {
        frame_.fail(line);
        return -1;
    }

private:
    Frame& frame_;
};

}  // namespace trelvane
