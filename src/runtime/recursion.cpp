#include "runtime/recursion.h"

#include <cstddef>

#include "runtime/libc_functions.h"

namespace trelvane {

namespace {

// What a call refused for a low stack must still find below it: its own
// frames, those of the Python code it called, and the RecursionError.
constexpr size_t stack_margin = 64 * 1024;

// The address below which this thread's stack runs low, found at the first
// question; null when the thread's stack cannot be had.
struct StackFloor {
    bool known = false;
    const char* floor = nullptr;
};
thread_local StackFloor stack_floor;

}  // namespace

// Out of line, so that the caller needs no frame of its own for the address.
TRELVANE_NOINLINE bool stack_runs_low() noexcept {
    StackFloor& thread = stack_floor;
    if (!thread.known) {
        thread.known = true;
        if (const char* lowest = libc::thread_stack_lowest()) thread.floor = lowest + stack_margin;
    }
    return thread.floor != nullptr &&
           static_cast<const char*>(__builtin_frame_address(0)) < thread.floor;
}

}  // namespace trelvane
