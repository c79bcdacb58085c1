// The locals of a function body, released when it returns in the order in
// which the interpreter's frame releases its locals: in the order of the
// function's variables up to 3.13, and from 3.14 on the last first.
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
#include <tuple>
#include <utility>

#include "runtime/attributes.h"
#include "runtime/function.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane {

inline constexpr bool frame_releases_last_first = PY_VERSION_HEX >= 0x030E0000;

template <std::size_t count>
class ReleasedLocals {
public:
    ReleasedLocals() noexcept = default;
    ReleasedLocals(const ReleasedLocals&) = delete;
    ReleasedLocals& operator=(const ReleasedLocals&) = delete;

    TRELVANE_FORCE_INLINE ~ReleasedLocals() {
        if constexpr (!frame_releases_last_first)
            for (std::size_t i = 0; i < count; ++i) taken_[i].reset();
    }

private:
    template <std::size_t, typename...>
    friend class FrameLocals;
    std::array<Ref, frame_releases_last_first ? 0 : count> taken_;
};

// A local's object, taken: a Ref itself, or what a local of another kind
// holds (its own `take()`).
inline Ref take_local(Ref& local) noexcept { return std::move(local); }
template <typename Local>
inline Ref take_local(Local& local) noexcept { return local.take(); }

// A local's value for a failed statement's entry: a Ref's object, or what a
// local of another kind holds (its own `frame_value()`).
inline FrameValue frame_value(const Ref& local) noexcept { return local.get(); }
template <typename Local>
inline FrameValue frame_value(const Local& local) noexcept { return local.frame_value(); }

template <std::size_t parameter_count, typename... Locals>
class FrameLocals {
public:
    // The function's parameters, and its locals in the order of its variables.
    FrameLocals(const FunctionDescription& function,
                PyObject* const (&parameters)[parameter_count],
                ReleasedLocals<sizeof...(Locals)>& released, Locals&... locals) noexcept
        : function_(function), released_(released), locals_(locals...) {
        for (std::size_t i = 0; i < parameter_count; ++i) parameters_[i] = parameters[i];
    }
    FrameLocals(const FrameLocals&) = delete;
    FrameLocals& operator=(const FrameLocals&) = delete;

    // The failure value of the body, after the entry of its statement at
    // `line`, whose frame holds every variable's value as it is now.
    TRELVANE_FORCE_INLINE PyObject* fail(int line) const {
        FrameValue values[parameter_count + sizeof...(Locals)];
        for (std::size_t i = 0; i < parameter_count; ++i) values[i] = parameters_[i];
        std::apply(
            [&values](const Locals&... locals) {
                std::size_t i = parameter_count;
                ((values[i++] = frame_value(locals)), ...);
            },
            locals_);
        return fail_at(function_, line, values);
    }

    TRELVANE_FORCE_INLINE ~FrameLocals() {
        if constexpr (!frame_releases_last_first)
            std::apply(
                [this](Locals&... locals) {
                    std::size_t i = 0;
                    ((released_.taken_[i++] = take_local(locals)), ...);
                },
                locals_);
    }

private:
    const FunctionDescription& function_;
    std::array<PyObject*, parameter_count> parameters_;
    ReleasedLocals<sizeof...(Locals)>& released_;
    std::tuple<Locals&...> locals_;
};

}  // namespace trelvane
