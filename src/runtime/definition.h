// A function written once: its definition gives its name, the line of its
// `def`, its parameters and its locals, and its body; from that come the
// description that the assembly reads (runtime/function.h): the arity, the
// variables of its code object, the name and file of its traceback entries,
// its call entry and its vector call slot.
//
// A definition is a struct of its own:
//
//     struct Area {
//         static constexpr char function_name[] = "area";
//         static constexpr int definition_line = 3;
//         static constexpr const char* parameters[] = {"width", "height"};
//         static constexpr const char* locals[] = {"product"};
//         static PyObject* body(PyObject* width, PyObject* height);
//     };
//     const FunctionDescription& area_function = Defined<module, Area>::description;
//
// where `module` is the name of the module that the function is defined in.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "runtime/binding.h"
#include "runtime/function.h"
#include "runtime/joined_text.h"
#include "runtime/traceback.h"

namespace trelvane {

namespace definition {

// The parameters and then the locals, the order of the code object's
// variables.
template <std::size_t parameter_count, std::size_t local_count>
constexpr std::array<const char*, parameter_count + local_count> variables_of(
    const char* const (&parameters)[parameter_count], const char* const (&locals)[local_count]) {
    std::array<const char*, parameter_count + local_count> variables{};
    for (std::size_t i = 0; i < parameter_count; ++i) variables[i] = parameters[i];
    for (std::size_t i = 0; i < local_count; ++i) variables[parameter_count + i] = locals[i];
    return variables;
}

}  // namespace definition

template <const char* module, typename Definition>
class Defined {
    static constexpr std::size_t parameter_count = std::size(Definition::parameters);
    static constexpr auto variables =
        definition::variables_of(Definition::parameters, Definition::locals);

    // The variables as interned, pre-hashed strs, made by the execute step.
    static inline PyObject* variable_names[variables.size()] = {};

    // The body on the bound values, one parameter each.
    template <std::size_t... parameter>
    TRELVANE_FORCE_INLINE static PyObject* run_body(PyObject* const* bound,
                                                    std::index_sequence<parameter...>) {
        return Definition::body(bound[parameter]...);
    }

    // The safe point at the entry of the body (runtime/function.h): 0, or -1
    // with its exception set and the entry at the `def` line, where the
    // frame has its parameters bound.
    static int pass_safe_point(PyObject* const* bound) {
        if (compat::handle_safe_point() == 0) return 0;
        FrameValue values[parameter_count];
        for (std::size_t i = 0; i < parameter_count; ++i) values[i] = FrameValue(bound[i]);
        fail_at(description, Definition::definition_line, values);
        return -1;
    }

    static PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
        return call_with_bound_arguments<description>(
            args, nargs, kwnames, [](PyObject* const* bound) {
                return run_body(bound, std::make_index_sequence<parameter_count>());
            });
    }

    // The entry of a call that is a safe point something waits for: once
    // the arguments are bound, the safe point, and then the call entry on
    // the bound values, so that the body keeps its one call. Neither entry
    // reads the function object (its own `self`). Cold: nothing is inlined
    // into it that makes it bigger.
    [[gnu::cold]] TRELVANE_NOINLINE static PyObject* entry_at_safe_point(
        PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return call_with_bound_arguments<description>(
            args, nargs, kwnames, [](PyObject* const* bound) -> PyObject* {
                if (pass_safe_point(bound) < 0) return nullptr;
                return entry(nullptr, bound, parameter_count, nullptr);
            });
    }

public:
    static constexpr FunctionDescription description = {
        Definition::function_name,
        joined<module, joined_text::dot, Definition::function_name>,
        source_file_of<module>,
        Definition::definition_line,
        static_cast<int>(parameter_count),
        variables.data(),
        static_cast<int>(variables.size()),
        variable_names,
        entry,
        vector_call_slot<entry, entry_at_safe_point>};
};

}  // namespace trelvane
