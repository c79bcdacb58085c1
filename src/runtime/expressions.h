// A statement's value written once, as the expression of its Python text:
//
//     math.atan(one / (math.tan(a) * math.tan(b)))
//
// is a tree of the reads, calls and operators of the Python expression. From
// that one tree come both ways of computing it (runtime/expression_statements.h):
//
// - on C doubles, while every operand is an exact float and, where it applies
//   `math`, the global is the interpreter's own math module: each operation
//   is then the one the interpreter performs (the float type's IEEE
//   operation, the C library function that `math` calls), and a result that
//   the interpreter would refuse or treat specially (a zero divisor, a math
//   result that is not finite, a square that pow reports) sends
//   the statement the generic way. Nothing of it has then been seen.
// - the generic way: the interpreter's reads, calls and operators in its
//   order (left operand, right operand, operator; callee, arguments, call),
//   each read of a global with a cache of its own, and the consumed
//   temporaries released as the interpreter releases them.
//
// The leaves are a body's parameters, its locals, the module's ints `one`
// and `two`, and `math.pi`; the operators are `*`, `/`, `+`, `-`, unary `-`,
// `power(x, two)` for `x ** 2`, and calls of the math functions.
#pragma once

#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/caches.h"
#include "runtime/calls.h"
#include "runtime/locals.h"
#include "runtime/lookup.h"
#include "runtime/math_results.h"
#include "runtime/real_math.h"
#include "runtime/recursion.h"
#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane {

// A parameter of a function body: the argument it is bound to, borrowed from
// the call.
class Parameter {
public:
    Parameter(PyObject* argument) noexcept : object_(argument) {}
    operator PyObject*() const noexcept { return object_; }
    // The argument, as a Ref gives its object.
    PyObject* get() const noexcept { return object_; }

private:
    PyObject* object_;
};

namespace expression {

// A run of statements on doubles that apply the interpreter's math: between
// them no Python code runs, so one check of `math` and of the recursion
// guard stands for the whole run, and the math results of one statement may
// serve the next. A statement that goes the generic way ends the run.
struct MathRun {
    bool running = false;
    // The recursion guard refused the run's first math call: the statement
    // fails with the RecursionError, as that call would. Trying it again
    // would not raise it again in every version (3.8's guard lets the next
    // call pass while it recovers from an overflow).
    bool refused_by_guard = false;
    MathCalls calls;
    MathResults results;

    // The first math call of a run: whether it passes the recursion guard.
    TRELVANE_FORCE_INLINE bool start() noexcept {
        if (calls.pass_recursion_guard() < 0) {
            refused_by_guard = true;
            return false;
        }
        running = true;
        results.forget();
        return true;
    }
};

// A statement's computation on doubles, and what it would refuse: a zero
// divisor, a math result that is not finite, a square that the float type
// reports as an error, a math call that may not be made.
struct OnDoubles {
    MathRun& run;
    // The sum of every math result: finite when they all are (and, rarely,
    // not when it overflows: the statement then just goes the generic way).
    // The math module refuses a NaN or infinite result, and a result that
    // is not tiny whose C call set errno, which the C functions of the list
    // never do with a finite result: a finite result is never refused,
    // whatever the argument (atan of an infinity). A refusal makes the sum
    // NaN.
    double math_values = 0.0;
    // The product of every divisor: 0 when one of them is (and, rarely, when
    // it underflows: the statement then just goes the generic way).
    double divisors = 1.0;

    TRELVANE_FORCE_INLINE void refuse() noexcept { math_values = NAN; }
    // One test for all: a zero divisor makes the quotient infinite or NaN.
    TRELVANE_FORCE_INLINE bool refused() const noexcept {
        return !std::isfinite(math_values / divisors);
    }

    // Whether a math function may be applied here; the first call of a run
    // not after a refusal, which the generic way meets before this call.
    TRELVANE_FORCE_INLINE bool may_call_math() noexcept {
        if (run.running) return true;
        if (refused() || !run.start()) {
            refuse();
            return false;
        }
        return true;
    }
};

// The position of a node in its statement: a distinct type for each read,
// from which each read has a cache of its own.
template <typename Parent, int child>
struct ChildOf {};

template <typename Site>
TRELVANE_FORCE_INLINE inline AttributeSite& site_cache() {
    static AttributeSite cache;
    return cache;
}

// Every node type derives from Node, which marks it for the operators below.
// A node that is a variable (`is_variable`) is one whose math results a run
// keeps (runtime/math_results.h).
struct Node {
    static constexpr bool is_variable = false;
};

template <typename T>
inline constexpr bool is_node = std::is_base_of_v<Node, std::decay_t<T>>;

// A value that a generic step gave: a new reference (Ref) or one borrowed
// from a variable (PyObject*); null with the exception set when it failed.
inline bool failed(const Ref& value) noexcept { return !value; }
inline bool failed(PyObject* value) noexcept { return value == nullptr; }

// A parameter or a local held as a Ref: the object itself.
template <typename Variable>
struct ObjectLeaf : Node {
    static constexpr bool applies_math = false;
    static constexpr bool is_variable = true;
    Variable& variable;
    double number = 0.0;

    TRELVANE_FORCE_INLINE bool read_numbers() { return exact_float(variable.get(), &number); }
    TRELVANE_FORCE_INLINE double value(OnDoubles&) const { return number; }
    template <typename Site>
    TRELVANE_FORCE_INLINE PyObject* object() const {
        return variable.get();
    }
};

// A local that a statement on doubles may have left as a double: made into
// its float at its first generic use.
struct NumberLeaf : Node {
    static constexpr bool applies_math = false;
    static constexpr bool is_variable = true;
    Local& variable;
    double number = 0.0;

    TRELVANE_FORCE_INLINE bool read_numbers() { return variable.exact_float(&number); }
    TRELVANE_FORCE_INLINE double value(OnDoubles&) const { return number; }
    template <typename Site>
    TRELVANE_FORCE_INLINE PyObject* object() const {
        return variable.object();
    }
};

TRELVANE_FORCE_INLINE inline ObjectLeaf<Parameter> leaf(Parameter& variable) { return {{}, variable}; }
TRELVANE_FORCE_INLINE inline ObjectLeaf<const Ref> leaf(const Ref& variable) { return {{}, variable}; }
TRELVANE_FORCE_INLINE inline ObjectLeaf<Ref> leaf(Ref& variable) { return {{}, variable}; }
TRELVANE_FORCE_INLINE inline NumberLeaf leaf(Local& variable) { return {{}, variable}; }
template <typename T, std::enable_if_t<is_node<T>, int> = 0>
TRELVANE_FORCE_INLINE inline T leaf(T node) { return node; }

template <typename T>
using LeafOf = decltype(leaf(std::declval<T&>()));

// The module's int 1 or 2 (state.h), exactly 1.0 or 2.0 as a double.
template <int number>
struct Int : Node {
    static_assert(number == 1 || number == 2, "the module keeps the ints 1 and 2");
    static constexpr bool applies_math = false;

    TRELVANE_FORCE_INLINE bool read_numbers() const { return true; }
    TRELVANE_FORCE_INLINE double value(OnDoubles&) const { return number; }
    template <typename Site>
    TRELVANE_FORCE_INLINE PyObject* object() const {
        return number == 1 ? state.const_one : state.const_two;
    }
};

inline constexpr Int<1> one{};
inline constexpr Int<2> two{};

// math.<name>, with the global `math` read afresh.
template <MathName attribute, typename Site>
TRELVANE_FORCE_INLINE inline Ref read_math() {
    return global_attribute(site_cache<Site>(), name(MathName::math), name(attribute));
}

// math.pi
struct Pi : Node {
    static constexpr bool applies_math = true;

    TRELVANE_FORCE_INLINE bool read_numbers() const { return true; }
    TRELVANE_FORCE_INLINE double value(OnDoubles&) const { return real_math.pi; }
    template <typename Site>
    TRELVANE_FORCE_INLINE Ref object() const {
        return read_math<MathName::pi, Site>();
    }
};

// math.<function>(argument)
template <MathName function, typename Argument>
struct MathCall : Node {
    static constexpr bool applies_math = true;
    Argument argument;

    TRELVANE_FORCE_INLINE bool read_numbers() { return argument.read_numbers(); }
    TRELVANE_FORCE_INLINE double value(OnDoubles& doubles) {
        const double x = argument.value(doubles);
        if (!doubles.may_call_math()) return 0.0;
        // A result that the run kept was found finite where it was made.
        if constexpr (Argument::is_variable)
            return doubles.run.results.apply<function>(&argument.variable, x,
                                                       doubles.math_values);
        const double result = (real_math.*RealMath::function_of<function>())(x);
        doubles.math_values += result;
        return result;
    }
    template <typename Site>
    TRELVANE_FORCE_INLINE Ref object() {
        Ref callee = read_math<function, ChildOf<Site, 0>>();
        if (!callee) return callee;
        auto x = argument.template object<ChildOf<Site, 1>>();
        if (failed(x)) return Ref();
        return call(std::move(callee), std::move(x));
    }
};

// A math function as `math.<function>` reads it, called with one argument.
template <MathName function>
struct MathFunction {
    template <typename Argument>
    TRELVANE_FORCE_INLINE MathCall<function, LeafOf<Argument>> operator()(Argument&& argument) const {
        return {{}, leaf(argument)};
    }
};

#define TRELVANE_MATH_FUNCTION_READ(function) MathFunction<MathName::function> function;

// The global `math` as the statements name it: `math.tan(x)`, `math.pi`.
struct Math {
    TRELVANE_REAL_MATH_FUNCTIONS(TRELVANE_MATH_FUNCTION_READ)
    Pi pi;
};

inline constexpr Math math{};

#undef TRELVANE_MATH_FUNCTION_READ

// The operators: each names its operation on doubles and its generic one.
enum class Operator { multiply, true_divide, add, subtract };

template <Operator operation, typename Left, typename Right>
struct Binary : Node {
    static constexpr bool applies_math = Left::applies_math || Right::applies_math;
    Left left;
    Right right;

    TRELVANE_FORCE_INLINE bool read_numbers() {
        return left.read_numbers() && right.read_numbers();
    }

    TRELVANE_FORCE_INLINE double value(OnDoubles& doubles) {
        const double l = left.value(doubles);
        const double r = right.value(doubles);
        switch (operation) {
            case Operator::multiply: return l * r;
            case Operator::add: return l + r;
            case Operator::subtract: return l - r;
            case Operator::true_divide:
                if constexpr (!std::is_same_v<Right, Int<2>>) doubles.divisors *= r;
                return l / r;
        }
        return 0.0;
    }

    template <typename Site>
    TRELVANE_FORCE_INLINE Ref object() {
        auto l = left.template object<ChildOf<Site, 0>>();
        if (failed(l)) return Ref();
        auto r = right.template object<ChildOf<Site, 1>>();
        if (failed(r)) return Ref();
        switch (operation) {
            case Operator::multiply: return multiply(std::move(l), std::move(r));
            case Operator::subtract: return subtract(std::move(l), std::move(r));
            case Operator::true_divide:
                if constexpr (std::is_same_v<Right, Int<2>>)
                    return divide_int_right(std::move(l), r);
                else
                    return true_divide(std::move(l), std::move(r));
            case Operator::add:
                if constexpr (std::is_same_v<Left, Int<1>>)
                    return add_int_left(l, std::move(r));
                else
                    return add(std::move(l), std::move(r));
        }
        return Ref();
    }
};

// x ** 2
template <typename Base>
struct Square : Node {
    static constexpr bool applies_math = Base::applies_math;
    Base base;

    TRELVANE_FORCE_INLINE bool read_numbers() { return base.read_numbers(); }
    TRELVANE_FORCE_INLINE double value(OnDoubles& doubles) {
        double square = 0.0;
        if (!float_square(base.value(doubles), &square)) doubles.refuse();
        return square;
    }
    template <typename Site>
    TRELVANE_FORCE_INLINE Ref object() {
        auto b = base.template object<ChildOf<Site, 0>>();
        if (failed(b)) return Ref();
        return trelvane::power(std::move(b), state.const_two);
    }
};

// -x
template <typename Operand>
struct Negative : Node {
    static constexpr bool applies_math = Operand::applies_math;
    Operand operand;

    TRELVANE_FORCE_INLINE bool read_numbers() { return operand.read_numbers(); }
    TRELVANE_FORCE_INLINE double value(OnDoubles& doubles) { return -operand.value(doubles); }
    template <typename Site>
    TRELVANE_FORCE_INLINE Ref object() {
        auto o = operand.template object<ChildOf<Site, 0>>();
        if (failed(o)) return Ref();
        return negative(std::move(o));
    }
};

// The operators take nodes and variables (parameters, locals); on any other
// operand (a double, say) LeafOf is no type and they are not candidates.
#define TRELVANE_EXPRESSION_OPERATOR(symbol, operation)                                  \
    template <typename Left, typename Right>                                             \
    TRELVANE_FORCE_INLINE inline Binary<Operator::operation, LeafOf<Left>, LeafOf<Right>> \
    operator symbol(Left&& left, Right&& right) {                                        \
        return {{}, leaf(left), leaf(right)};                                            \
    }

TRELVANE_EXPRESSION_OPERATOR(*, multiply)
TRELVANE_EXPRESSION_OPERATOR(/, true_divide)
TRELVANE_EXPRESSION_OPERATOR(+, add)
TRELVANE_EXPRESSION_OPERATOR(-, subtract)

#undef TRELVANE_EXPRESSION_OPERATOR

template <typename Operand>
TRELVANE_FORCE_INLINE inline Negative<LeafOf<Operand>> operator-(Operand&& operand) {
    return {{}, leaf(operand)};
}

// base ** 2: the only power the statements take.
template <typename Base>
TRELVANE_FORCE_INLINE inline Square<LeafOf<Base>> power(Base&& base, Int<2>) {
    return {{}, leaf(base)};
}

}  // namespace expression

}  // namespace trelvane
