// The text of every message the module raises or warns with, in one place:
// formats for PyErr_Format and PyOS_snprintf. Names of modules and functions
// come in as arguments, so that the texts can stand here, below every layer
// that raises them.
#pragma once

namespace trelvane::messages {

// Reads of globals, and calls.
inline constexpr char name_not_defined[] = "name '%U' is not defined";
// A failure without an exception set: the interpreter's check of a call's
// result (with the callee's repr; "an error" before 3.10), and its evaluation
// loop's error label.
inline constexpr char null_result_without_error[] = "%R returned NULL without setting an error";
inline constexpr char null_result_without_exception[] =
    "%R returned NULL without setting an exception";
inline constexpr char error_without_exception[] = "error return without exception set";
// Where the recursion guard says a call was being made.
inline constexpr char while_calling[] = " while calling a Python object";
// A call of one of the module's functions refused at the recursion limit, as
// the frame of a Python function is.
inline constexpr char recursion_depth[] = "maximum recursion depth exceeded";

// Unpacking into a fixed number of names.
inline constexpr char too_many_values[] = "too many values to unpack (expected %zd)";
inline constexpr char need_more_values[] = "need more than %zd value%.1s to unpack";

// Binding a call's arguments to the parameters.
inline constexpr char positional_count[] =
    "%.200s() takes exactly %zd positional argument%.1s (%zd given)";
inline constexpr char multiple_values[] = "%s() got multiple values for keyword argument '%U'";
inline constexpr char unexpected_keyword[] = "%s() got an unexpected keyword argument '%U'";
inline constexpr char function_keywords_not_strings[] = "%.200s() keywords must be strings";
inline constexpr char keywords_not_strings[] = "keywords must be strings";

// Importing.
inline constexpr char cannot_import_name[] = "cannot import name %S";
inline constexpr char interpreter_change[] =
    "Interpreter change detected - this module can only be loaded into one interpreter per "
    "process.";
inline constexpr char already_imported[] =
    "Module '%s' has already been imported. Re-initialisation is not supported.";
inline constexpr char version_mismatch[] =
    "compile time Python version %d.%d of module '%.100s' does not match runtime version %d.%d";
inline constexpr char no_exit_hook[] =
    "Module '%s' cannot register its clean-up at the runtime's finalisation (Py_AtExit)";
inline constexpr char not_a_type[] = "%.200s is not a type object";
inline constexpr char foreign_type[] =
    "%.200s is not the function type of the module's runtime support";
inline constexpr char wrong_type_size[] = "%.200s has the wrong size, try recompiling the module";

}  // namespace trelvane::messages
