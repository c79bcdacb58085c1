// Traceback entries for failures inside the module's native code, which has
// no Python frames of its own.
#pragma once

#include <Python.h>

#include "runtime/attributes.h"
#include "runtime/function.h"

namespace trelvane {

struct LineCode {
    PyObject* code;
    int line;
};

// Position of the entry for `line` in entries sorted by line (count >= 1), or
// where such an entry would keep the order.
int find_cache_slot(const LineCode* entries, int count, int line);

// Adds an entry (file, entry name, line) in front of the traceback of the
// pending exception. The exception's type and value stay as they are.
void record_traceback_entry(const char* entry_name, int line, const char* file_name);

// The value of one of a function's variables when a statement fails, as the
// body holds it: an object (borrowed), a double whose float the entry makes,
// or nothing while the variable is unbound.
struct FrameValue {
    FrameValue() noexcept = default;
    FrameValue(PyObject* borrowed) noexcept : object(borrowed) {}
    FrameValue(double value) noexcept : number(value), is_number(true) {}

    PyObject* object = nullptr;
    double number = 0.0;
    bool is_number = false;
};

// The most variables that an entry's frame is given.
inline constexpr int max_entry_variables = 16;

// Adds the entry of a statement of `function` at `line` that failed: its
// frame has the function's variables, the first `count` of them bound to
// `values` (unbound where a value holds nothing), the others unbound, and
// holds them until the traceback goes, as the interpreter's frame would.
// Out of line: only failures come here.
TRELVANE_NOINLINE void record_function_entry(
    const FunctionDescription& function, int line, const FrameValue* values, int count);

// The failure value of a function body or call entry, after its entry,
// whose frame has no variable bound.
inline PyObject* fail_at(const FunctionDescription& function, int line) {
    record_function_entry(function, line, nullptr, 0);
    return nullptr;
}

// The same, with the values of the function's first variables written out:
// the parameters, and the locals bound by then.
template <int count>
inline PyObject* fail_at(const FunctionDescription& function, int line,
                         const FrameValue (&values)[count]) {
    static_assert(count <= max_entry_variables);
    record_function_entry(function, line, values, count);
    return nullptr;
}

}  // namespace trelvane
