// The statements of a function body, each written once as the expression of
// its Python text (runtime/expressions.h), over the body's statement frame
// (runtime/statement.h): `run` and `assign` of that frame, with the value of
// an `assign` tried on doubles first and else computed the generic way from
// the statement's start, both from the one expression.
//
//     statements.assign(c, 12, [&] {
//         return math.atan(one / (math.tan(a) * math.tan(b)));
//     })
//
// The lambda gives the expression; its type is the statement's own, from
// which each read in the expression has a cache of its own.
#pragma once

#include <Python.h>

#include <cmath>
#include <optional>
#include <type_traits>

#include "runtime/attributes.h"
#include "runtime/expressions.h"
#include "runtime/real_math.h"
#include "runtime/ref.h"
#include "runtime/statement.h"

namespace trelvane {

template <typename Frame>
class ExpressionStatements : private Statements<Frame> {
public:
    explicit ExpressionStatements(Frame& frame) noexcept : Statements<Frame>(frame) {}

    // A statement that is no expression: `statement()` gives 0, or -1 with
    // the exception set. Python code may run in it: it ends a run on doubles.
    template <typename Statement>
    TRELVANE_FORCE_INLINE int run(int line, Statement statement) {
        run_.running = false;
        return Statements<Frame>::run(line, statement);
    }

    // local = the expression that `written()` gives. The generic way makes
    // the expression again, so that the attempt's stays in registers, from a
    // copy of `written` of its own: its closure, which the out-of-line code
    // reads, is then made on that way alone. The answer of the attempt is
    // not const: GCC keeps a const aggregate in memory rather than in
    // registers, and then branches on its flag once stored and loaded again
    // in every statement.
    template <typename Variable, typename Written>
    TRELVANE_FORCE_INLINE int assign(Variable& local, int line, Written written) {
        if (std::optional<double> number = on_doubles(written())) {
            run_.results.forget(&local);
            return this->assign_number(local, line, *number);
        }
        // Refused by the recursion guard: the statement fails with its
        // RecursionError.
        if (run_.refused_by_guard) return this->fail(line);
        run_.running = false;
        return Statements<Frame>::assign(local, line, [written] {
            return new_reference_of(written().template object<Written>());
        });
    }

private:
    // The expression's value on doubles, or nothing: the statement then goes
    // the generic way (or fails, refused by the recursion guard).
    template <typename Expression>
    TRELVANE_FORCE_INLINE std::optional<double> on_doubles(Expression expression) {
        if (!expression.read_numbers()) return {};
        if constexpr (Expression::applies_math)
            if (!run_.running && !math_is_real()) return {};
        expression::OnDoubles doubles{run_};
        const double value = expression.value(doubles);
        if (doubles.refused()) return {};
        return value;
    }

    static Ref new_reference_of(Ref value) noexcept { return value; }
    static Ref new_reference_of(PyObject* value) noexcept { return Ref::borrow(value); }

    expression::MathRun run_;
};

}  // namespace trelvane
