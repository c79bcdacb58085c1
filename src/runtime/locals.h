// The locals of a function body, released when it returns in the order in
// which the interpreter's frame releases its locals: in the order of the
// function's variables up to 3.13, and from 3.14 on the last first.
#pragma once

#include <Python.h>

#include <tuple>

#include "runtime/attributes.h"

namespace trelvane {

template <typename... Locals>
class FrameLocals {
public:
    // The locals in the order of the function's variables. Declared after
    // them, so that it runs before their own destructors, which then find
    // them empty.
    explicit FrameLocals(Locals&... locals) noexcept : locals_(locals...) {}
    FrameLocals(const FrameLocals&) = delete;
    FrameLocals& operator=(const FrameLocals&) = delete;

    TRELVANE_FORCE_INLINE ~FrameLocals() {
        std::apply([](Locals&... locals) { release(locals...); }, locals_);
    }

private:
    template <typename First, typename... Rest>
    TRELVANE_FORCE_INLINE static void release(First& first, Rest&... rest) {
#if PY_VERSION_HEX >= 0x030E0000
        if constexpr (sizeof...(Rest) != 0) release(rest...);
        first.reset();
#else
        first.reset();
        if constexpr (sizeof...(Rest) != 0) release(rest...);
#endif
    }

    std::tuple<Locals&...> locals_;
};

}  // namespace trelvane
