// The locals of a function body, released when it returns in the order in
// which the interpreter's frame releases its locals: in the order of the
// function's variables up to 3.13, and from 3.14 on the last first.
//
// Two objects do it, around the locals. `FrameLocals`, declared after them,
// goes first: it takes their objects, and then the locals go, empty (which
// costs nothing: the compiler sees that they are). `ReleasedLocals`,
// declared before them, goes last and releases the objects in that order.
#pragma once

#include <Python.h>

#include <cstddef>
#include <tuple>
#include <utility>

#include "runtime/attributes.h"
#include "runtime/ref.h"

namespace trelvane {

template <std::size_t count>
class ReleasedLocals {
public:
    ReleasedLocals() noexcept = default;
    ReleasedLocals(const ReleasedLocals&) = delete;
    ReleasedLocals& operator=(const ReleasedLocals&) = delete;

    TRELVANE_FORCE_INLINE ~ReleasedLocals() {
#if PY_VERSION_HEX >= 0x030E0000
        for (std::size_t i = count; i-- > 0;) taken_[i].reset();
#else
        for (std::size_t i = 0; i < count; ++i) taken_[i].reset();
#endif
    }

private:
    template <typename... Locals>
    friend class FrameLocals;
    Ref taken_[count];
};

// A local's object, taken: a Ref itself, or what a local of another kind
// holds (its own `take()`).
inline Ref take_local(Ref& local) noexcept { return std::move(local); }
template <typename Local>
inline Ref take_local(Local& local) noexcept { return local.take(); }

template <typename... Locals>
class FrameLocals {
public:
    // The locals in the order of the function's variables.
    FrameLocals(ReleasedLocals<sizeof...(Locals)>& released, Locals&... locals) noexcept
        : released_(released), locals_(locals...) {}
    FrameLocals(const FrameLocals&) = delete;
    FrameLocals& operator=(const FrameLocals&) = delete;

    TRELVANE_FORCE_INLINE ~FrameLocals() {
        std::apply(
            [this](Locals&... locals) {
                std::size_t i = 0;
                ((released_.taken_[i++] = take_local(locals)), ...);
            },
            locals_);
    }

private:
    ReleasedLocals<sizeof...(Locals)>& released_;
    std::tuple<Locals&...> locals_;
};

}  // namespace trelvane
