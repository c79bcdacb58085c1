// What the math functions gave within one run of statements on doubles
// (runtime/expression_statements.h), for the variables they were applied to.
// No Python code runs within a run, so a C library function applied again to
// the same double gives the same bits: applied to a variable whose value the
// run has not changed, it is applied once, and its result serves every later
// statement of the run (`math.tan(b)` of two statements, `math.sin(c)`
// beside `math.cos(c)`). Keyed by the variable's address, which the
// compiler knows: a lookup that cannot find anything costs nothing.
#pragma once

#include "runtime/attributes.h"
#include "runtime/real_math.h"

namespace trelvane {

class MathResults {
public:
    // A new run: nothing is known of it yet.
    TRELVANE_FORCE_INLINE void forget() noexcept {
        tan_.forget();
        atan_.forget();
        sqrt_.forget();
        sin_and_cos_.variable = nullptr;
    }

    // The variable at `variable` was given a new value.
    TRELVANE_FORCE_INLINE void forget(const void* variable) noexcept {
        tan_.forget(variable);
        atan_.forget(variable);
        sqrt_.forget(variable);
        if (sin_and_cos_.variable == variable) sin_and_cos_.variable = nullptr;
    }

    // function(x), as the math module computes it, of the variable at
    // `variable`, whose value is x. A result that is made here is added to
    // `made`, whose sum the statement finds finite or not.
    template <MathName function>
    TRELVANE_FORCE_INLINE double apply(const void* variable, double x, double& made) noexcept {
        if constexpr (function == MathName::sin || function == MathName::cos) {
            // Both from one call, with the bits of each (runtime/real_math.h).
            if (sin_and_cos_.variable != variable) {
                // Into doubles of their own: the results' own addresses,
                // given out, would keep all of them in memory.
                double sine, cosine;
                real_math.sin_and_cos(x, &sine, &cosine);
                sin_and_cos_ = {variable, sine, cosine};
                made += sine + cosine;
            }
            return function == MathName::sin ? sin_and_cos_.sin : sin_and_cos_.cos;
        } else {
            Results& results = of<function>();
            if (results.last.variable == variable) return results.last.value;
            if (results.before.variable == variable) return results.before.value;
            const double value = (real_math.*RealMath::function_of<function>())(x);
            made += value;
            results.before = results.last;
            results.last = {variable, value};
            return value;
        }
    }

private:
    struct Result {
        const void* variable = nullptr;
        double value = 0.0;
    };

    // The last two variables of a function: a statement applies one to two
    // variables at most (`math.tan(a) * math.tan(b)`).
    struct Results {
        Result last;
        Result before;

        TRELVANE_FORCE_INLINE void forget() noexcept {
            last.variable = nullptr;
            before.variable = nullptr;
        }
        TRELVANE_FORCE_INLINE void forget(const void* variable) noexcept {
            if (last.variable == variable) last.variable = nullptr;
            if (before.variable == variable) before.variable = nullptr;
        }
    };

    template <MathName which>
    TRELVANE_FORCE_INLINE Results& of() noexcept {
        if constexpr (which == MathName::tan) return tan_;
        if constexpr (which == MathName::atan) return atan_;
        if constexpr (which == MathName::sqrt) return sqrt_;
    }

    Results tan_, atan_, sqrt_;
    struct SinAndCos {
        const void* variable = nullptr;
        double sin = 0.0;
        double cos = 0.0;
    } sin_and_cos_;
};

}  // namespace trelvane
