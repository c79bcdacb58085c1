// The locals of a function body. A statement on doubles
// (runtime/expressions.h) may leave a `Local` as a C double, made into its
// float at its first generic use; `ReturnedLocal` is the one the body
// returns, whose float the statement that gives it a double makes. All of
// them are released when the body returns, in the order in which the
// interpreter's frame releases its locals: in the order of the function's
// variables up to 3.13, and from 3.14 on the last first
// (runtime/evaluation_order.h).
//
// From 3.14 on that is C++'s own order for locals declared in the order of
// the variables, and the two objects below do nothing. Before, they stand
// around the locals. `FrameLocals`, declared after them, goes first: it
// takes their objects, and then the locals go, empty (which costs nothing:
// the compiler sees that they are). `ReleasedLocals`, declared before them,
// goes last and releases the objects in the variables' order.
//
// `FrameLocals` also gives the entry of a failed statement the values of
// the parameters and of the locals as they are then.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <new>
#include <tuple>
#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/evaluation_order.h"
#include "runtime/function.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane {

// A local variable of a function body: a double while the statements that
// made it ran on doubles, made into a float at its first generic use and
// then that one object at every later use.
class Local {
public:
    void set(double number) noexcept {
        number_ = number;
        is_number_ = true;
    }
    void set(Ref object) noexcept { object_ = std::move(object); }
    // The object, if one was made, handed over as the local goes away.
    Ref take() noexcept { return std::move(object_); }
    explicit operator bool() const noexcept { return is_number_ || object_; }
    bool has_object() const noexcept { return static_cast<bool>(object_); }

    bool exact_float(double* number) const noexcept {
        if (is_number_) {
            *number = number_;
            return true;
        }
        return trelvane::exact_float(object_.get(), number);
    }
    // The value as an object (borrowed from the local); null with the
    // exception when its float cannot be made.
    TRELVANE_FORCE_INLINE PyObject* object() noexcept {
        if (!object_) object_ = float_of(number_);
        return object_.get();
    }
    // What a failed statement's entry shows of the local.
    FrameValue frame_value() const noexcept {
        if (object_) return object_.get();
        if (is_number_) return number_;
        return {};
    }

private:
    double number_;  // read only once set; left unset, as a store costs every call
    bool is_number_ = false;
    Ref object_;
};

// The local that a body returns: the statement that gives it a double also
// makes the double's float, as its last act, where the interpreter's
// statement made the float.
class ReturnedLocal : public Local {
public:
    void set(double number) noexcept {
        Local::set(number);
        object();
    }
    using Local::set;
    // Whether it holds its object.
    explicit operator bool() const noexcept { return has_object(); }
};

template <std::size_t count>
class ReleasedLocals {
public:
    ReleasedLocals() noexcept {}
    ReleasedLocals(const ReleasedLocals&) = delete;
    ReleasedLocals& operator=(const ReleasedLocals&) = delete;

    TRELVANE_FORCE_INLINE ~ReleasedLocals() {
        if constexpr (!frame_releases_last_first)
            if (handed_over_) release(std::make_index_sequence<count>());
    }

private:
    template <std::size_t, typename...>
    friend class FrameLocals;

    // The objects, in the variables' order, made where they are kept.
    template <std::size_t... local, typename... Objects>
    TRELVANE_FORCE_INLINE void hand_over(std::index_sequence<local...>,
                                         Objects&&... objects) noexcept {
        (new (&taken_[local]) Ref(std::forward<Objects>(objects)), ...);
        handed_over_ = true;
    }

    template <std::size_t... local>
    TRELVANE_FORCE_INLINE void release(std::index_sequence<local...>) {
        (taken_[local].~Ref(), ...);
    }

    // The Refs are made only as the objects are handed over. Refs made at
    // the start would each be released, empty, as an object is assigned to
    // it, and in a large body GCC does not see that they are empty then: it
    // kept them in memory and tested each, and the locals after them.
    union {
        Ref taken_[count];
    };
    // Set by every frame as it goes; not when a body returns before it made
    // its frame.
    bool handed_over_ = false;
};

// A local's object, taken: a Ref itself, or what a local of another kind
// holds (its own `take()`).
inline Ref take_local(Ref& local) noexcept { return std::move(local); }
template <typename Variable>
inline Ref take_local(Variable& local) noexcept { return local.take(); }

// A local's value for a failed statement's entry: a Ref's object, or what a
// local of another kind holds (its own `frame_value()`).
inline FrameValue frame_value(const Ref& local) noexcept { return local.get(); }
template <typename Variable>
inline FrameValue frame_value(const Variable& local) noexcept { return local.frame_value(); }

template <std::size_t parameter_count, typename... Locals>
class FrameLocals {
public:
    // The function's parameters, and its locals in the order of its variables.
    FrameLocals(const FunctionDescription& function,
                PyObject* const (&parameters)[parameter_count],
                ReleasedLocals<sizeof...(Locals)>& released, Locals&... locals) noexcept
        : FrameLocals(function, parameters, std::make_index_sequence<parameter_count>(),
                      released, locals...) {}
    FrameLocals(const FrameLocals&) = delete;
    FrameLocals& operator=(const FrameLocals&) = delete;

    // The failure value of the body, whose statement at `line` failed. Its
    // entry is added as the body returns, before the locals go: one place
    // for every failure, which reads the locals as they are then, and which
    // a return with a result never reaches.
    PyObject* fail(int line) noexcept {
        failed_line_ = line;
        return nullptr;
    }

    TRELVANE_FORCE_INLINE ~FrameLocals() {
        if (failed_line_ != 0)
            add_entry(std::make_index_sequence<parameter_count>(),
                      std::index_sequence_for<Locals...>());
        if constexpr (!frame_releases_last_first)
            take_locals(std::index_sequence_for<Locals...>());
    }

private:
    // Every member is read at a constant index, so that the compiler keeps
    // none of them, nor the locals, in memory for this object.
    template <std::size_t... parameter>
    FrameLocals(const FunctionDescription& function,
                PyObject* const (&parameters)[parameter_count],
                std::index_sequence<parameter...>, ReleasedLocals<sizeof...(Locals)>& released,
                Locals&... locals) noexcept
        : function_(function), parameters_{parameters[parameter]...}, released_(released),
          locals_(locals...) {}

    // The entry's frame holds every variable's value as it is now.
    template <std::size_t... parameter, std::size_t... local>
    void add_entry(std::index_sequence<parameter...>, std::index_sequence<local...>) const {
        const FrameValue values[] = {FrameValue(std::get<parameter>(parameters_))...,
                                     frame_value(std::get<local>(locals_))...};
        fail_at(function_, failed_line_, values);
    }

    // Hands each local's object to `released_`, in the variables' order.
    template <std::size_t... local>
    TRELVANE_FORCE_INLINE void take_locals(std::index_sequence<local...>) {
        released_.hand_over(std::index_sequence<local...>(),
                            take_local(std::get<local>(locals_))...);
    }

    const FunctionDescription& function_;
    std::array<PyObject*, parameter_count> parameters_;
    ReleasedLocals<sizeof...(Locals)>& released_;
    std::tuple<Locals&...> locals_;
    int failed_line_ = 0;
};

}  // namespace trelvane
