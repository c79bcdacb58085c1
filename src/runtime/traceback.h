// Traceback entries for failures inside the module's native code, which has
// no Python frames of its own.
#pragma once

#include <Python.h>

namespace trelvane {

struct LineCode {
    PyObject* code;
    int line;
};

// Position of the entry for `line` in entries sorted by line (count >= 1), or
// where such an entry would keep the order.
int find_cache_slot(const LineCode* entries, int count, int line);

// Adds an entry (file, qualified name, line) in front of the traceback of the
// pending exception. The exception's type and value stay as they are.
void record_traceback_entry(const char* qualified_name, int line, const char* file_name);

// Drops the cached code objects of a finalised runtime without releasing
// them (nor their block, which belonged to its allocator).
void forget_line_codes();

inline constexpr const char* source_file = "trelvane.py";

// The failure value of a function body or call entry, after its entry.
inline PyObject* fail_at(const char* qualified_name, int line) {
    record_traceback_entry(qualified_name, line, source_file);
    return nullptr;
}

}  // namespace trelvane
