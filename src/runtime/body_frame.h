// A body's frame of locals (runtime/locals.h) made under the names of its
// C++ parameters and locals, which the build checks against the names of its
// definition (runtime/definition.h), one by one and in their order: the two
// lists are paired by name, not only by count.
//
//     TRELVANE_BODY_FRAME(frame, get_b_function, released, (x, y, k), b);
//
// declares `frame`, the FrameLocals of the parameters x, y, k and the local
// b, in a body whose definition lists the parameters "x", "y", "k" and the
// local "b".
#pragma once

#include <cstddef>

#include "runtime/locals.h"

namespace trelvane::body_frame {

// Whether `written`, the text of a list of C++ names as the preprocessor
// spells it ("(a, b, x, y)", "c, d"), is `names`, in order.
template <std::size_t count>
constexpr bool names_are(const char* const (&names)[count], const char* written) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (written[at] == ' ' || written[at] == '(') ++at;
        for (const char* letter = names[i]; *letter != '\0'; ++letter, ++at)
            if (written[at] != *letter) return false;
        while (written[at] == ' ' || written[at] == ')') ++at;
        if (i + 1 < count && written[at++] != ',') return false;
    }
    return written[at] == '\0';
}

}  // namespace trelvane::body_frame

#define TRELVANE_BODY_FRAME_UNPARENTHESISED(...) __VA_ARGS__

// In a body, a static member of its definition: `parameters` and `locals`
// are the definition's lists.
#define TRELVANE_BODY_FRAME(frame, function, released, parameter_list, ...)                      \
    static_assert(::trelvane::body_frame::names_are(parameters, #parameter_list),               \
                  "the body's parameters are not its definition's, in the same order");        \
    static_assert(::trelvane::body_frame::names_are(locals, #__VA_ARGS__),                      \
                  "the body's locals are not its definition's, in the same order");            \
    ::trelvane::FrameLocals frame(function, {TRELVANE_BODY_FRAME_UNPARENTHESISED parameter_list}, \
                                  released, __VA_ARGS__)
