#include "runtime/traceback.h"

#include "runtime/caches.h"
#include "runtime/compat.h"
#include "runtime/finalisation.h"
#include "runtime/frame_builders.h"
#include "runtime/messages.h"
#include "runtime/ref.h"
#include "runtime/state.h"

namespace trelvane {

namespace {

// Code objects of traceback entries by line: sorted, no line twice, grown in
// blocks of 64 entries and kept for the life of the runtime (the block too,
// which belongs to its allocator).
struct LineCodeCache {
    int count = 0;
    int capacity = 0;
    LineCode* entries = nullptr;
    FinalisationLink finalisation;
};

LineCodeCache line_cache;
constexpr int cache_block = 64;

// Whether a cached code object was made for this function and file: one
// line can be reached by several functions (a definition line is also the
// import's line for defining that function).
bool made_for(PyObject* code, const char* entry_name, const char* file_name) {
    return PyUnicode_CompareWithASCIIString(compat::code_name(code), entry_name) == 0 &&
           PyUnicode_CompareWithASCIIString(compat::code_file_name(code), file_name) == 0;
}

void cache_code(PyObject* code, int line) {
    forget_at_finalisation(line_cache);
    if (line_cache.entries == nullptr) {
        auto* block = static_cast<LineCode*>(PyMem_Malloc(cache_block * sizeof(LineCode)));
        if (block == nullptr) return;  // not cached; the entry is still added
        block[0] = {new_reference(code), line};
        line_cache.count = 1;
        line_cache.capacity = cache_block;
        line_cache.entries = block;
        return;
    }
    int position = find_cache_slot(line_cache.entries, line_cache.count, line);
    if (position < line_cache.count && line_cache.entries[position].line == line) {
        replace_reference(line_cache.entries[position].code, Ref::borrow(code));
        return;
    }
    if (line_cache.count == line_cache.capacity) {
        int grown_capacity = line_cache.capacity + cache_block;
        auto* grown = static_cast<LineCode*>(
            PyMem_Realloc(line_cache.entries, grown_capacity * sizeof(LineCode)));
        if (grown == nullptr) return;  // the cache stays as it was
        line_cache.entries = grown;
        line_cache.capacity = grown_capacity;
    }
    for (int i = line_cache.count; i > position; --i)
        line_cache.entries[i] = line_cache.entries[i - 1];
    line_cache.entries[position] = {new_reference(code), line};
    ++line_cache.count;
}

// A new code object for an entry: for one of the functions, with its
// variables; else an empty one.
Ref new_entry_code(const char* entry_name, int line, const char* file_name,
                   const FunctionDescription* function) {
    if (function == nullptr)
        return Ref::steal(reinterpret_cast<PyObject*>(
            PyCode_NewEmpty(file_name, entry_name, line)));
    Ref names = Ref::steal(PyTuple_New(function->variable_count));
    if (!names) return names;
    for (int i = 0; i < function->variable_count; ++i)
        PyTuple_SET_ITEM(names.get(), i, new_reference(function->variable_names[i]));
    return new_function_entry_code(file_name, entry_name, line, function->parameter_count,
                                   names.get());
}

// The cached code object for the line when it was made for this function and
// file; a fresh one otherwise, cached when its line has none yet.
Ref code_for_entry(const char* entry_name, int line, const char* file_name,
                   const FunctionDescription* function) {
    bool line_cached = false;
    if (line_cache.entries != nullptr) {
        int position = find_cache_slot(line_cache.entries, line_cache.count, line);
        if (position < line_cache.count && line_cache.entries[position].line == line) {
            PyObject* code = line_cache.entries[position].code;
            if (made_for(code, entry_name, file_name)) return Ref::borrow(code);
            line_cached = true;
        }
    }
    Ref code = new_entry_code(entry_name, line, file_name, function);
    if (code && !line_cached) cache_code(code.get(), line);
    return code;
}

// The frame of an entry, or null (with an exception set or not) when it
// cannot be made. A function's frame gets the variables' values, the
// numbers made floats.
Ref entry_frame(PyThreadState* tstate, PyObject* code, int line,
                const FunctionDescription* function, const FrameValue* values, int count) {
    if (count > max_entry_variables) return Ref();
    Ref made[max_entry_variables];
    PyObject* objects[max_entry_variables];
    for (int i = 0; i < count; ++i) {
        if (values[i].object == nullptr && values[i].is_number) {
            made[i] = Ref::steal(PyFloat_FromDouble(values[i].number));
            if (!made[i]) return Ref();
            objects[i] = made[i].get();
        } else {
            objects[i] = values[i].object;
        }
    }
    PyObject* const* names = count > 0 ? function->variable_names : nullptr;
    // Making a frame reads `__builtins__` from its globals (and from 3.12 on
    // `__name__`). Where a lookup there could run a key's __eq__, the frame is
    // made over a stand-in that holds only the builtins, and is then given
    // the globals: the interpreter's frame of a failing statement exists
    // already, and reads neither.
    Ref frame;
    if (lookups_run_no_code(state.globals_dict)) {
        frame = new_entry_frame(tstate, code, state.globals_dict, names, objects, count);
    } else {
        Ref stand_in = Ref::steal(PyDict_New());
        if (!stand_in ||
            PyDict_SetItemString(stand_in.get(), "__builtins__", state.builtins_module) < 0)
            return Ref();
        frame = new_entry_frame(tstate, code, stand_in.get(), names, objects, count);
        if (frame)
            give_entry_frame_globals(reinterpret_cast<PyFrameObject*>(frame.get()),
                                     state.globals_dict);
    }
    if (frame) set_frame_line(reinterpret_cast<PyFrameObject*>(frame.get()), line);
    return frame;
}

// Adds the entry to the pending exception. A failure that set none first
// raises what the interpreter's evaluation loop raises then. When the entry
// cannot be made, the exception of making it is raised with the reported
// one as its context, as the interpreter's PyTraceBack_Here does.
void add_entry(const char* entry_name, int line, const char* file_name,
               const FunctionDescription* function, const FrameValue* values, int count) {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, messages::error_without_exception);
    PyThreadState* tstate = compat::thread_state();
    compat::SavedException reported;
    Ref code = code_for_entry(entry_name, line, file_name, function);
    Ref frame;
    if (code) frame = entry_frame(tstate, code.get(), line, function, values, count);
    if (!frame && PyErr_Occurred()) {
        compat::SavedException making;
        making.restore_over(reported);
        return;
    }
    reported.restore();
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace

int find_cache_slot(const LineCode* entries, int count, int line) {
    if (line > entries[count - 1].line) return count;
    int start = 0, end = count - 1;
    while (start < end) {
        const int mid = start + (end - start) / 2;
        if (line < entries[mid].line)
            end = mid;
        else if (line > entries[mid].line)
            start = mid + 1;
        else
            return mid;
    }
    return start;
}

void record_traceback_entry(const char* entry_name, int line, const char* file_name) {
    add_entry(entry_name, line, file_name, nullptr, nullptr, 0);
}

void record_function_entry(const FunctionDescription& function, int line,
                           const FrameValue* values, int count) {
    add_entry(function.entry_name, line, function.file_name, &function, values, count);
}

}  // namespace trelvane
