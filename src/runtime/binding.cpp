/*
 * Turns the positional and keyword arguments of a call into one value per parameter, slot by slot
 * in `values`, or leaves an exception set. The positional arguments take the first `nargs` slots,
 * then each keyword is matched against the parameter names, and a last pass looks for slots still
 * empty. A keyword is tried by identity first, then by text if it is an exact str, or with == if
 * it is of a str subclass. On failure `values` may be partly filled, and the caller releases it.
 */
#include "runtime/binding.h"

#include <cstring>

#include "runtime/compat.h"
#include "runtime/messages.h"

namespace trelvane {

void raise_count_error(const char* function_name, Py_ssize_t expected, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, messages::positional_count, function_name, expected,
                 expected == 1 ? "" : "s", given);
}

namespace {

void raise_multiple_values(const char* function_name, PyObject* keyword) {
    PyErr_Format(PyExc_TypeError, messages::multiple_values, function_name, keyword);
}

void raise_unexpected_keyword(const char* function_name, PyObject* keyword) {
    PyErr_Format(PyExc_TypeError, messages::unexpected_keyword, function_name, keyword);
}

// Equal strs: the same cached hash, length, character width and characters.
bool same_text(PyObject* a, Py_hash_t a_hash, PyObject* b) {
    // The hash rejects most different names before any text is read.
    if (compat::cached_hash(b) != a_hash) return false;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    if (PyUnicode_GET_LENGTH(b) != length) return false;
    // A str is stored at the narrowest width that fits it, so equal texts have equal widths. The
    // width is also the bytes per character: 3 characters of width 2 compare 6 bytes.
    const int width = PyUnicode_KIND(a);
    if (static_cast<int>(PyUnicode_KIND(b)) != width) return false;
    return std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b),
                       static_cast<size_t>(length) * width) == 0;
}

// A keyword given as an instance of a str subclass, compared with ==.
int bind_subclass_keyword(PyObject* keyword, PyObject* value, PyObject* const* parameters,
                          Py_ssize_t count, Ref* values, Py_ssize_t nargs,
                          const char* function_name) {
    // The free parameters come first. A match there stores the value here, since the == may run
    // Python code and is not repeated by the caller.
    for (Py_ssize_t i = nargs; i < count; ++i) {
        const int equal = PyObject_RichCompareBool(parameters[i], keyword, Py_EQ);
        if (equal < 0) return -1;
        if (equal) {
            values[i] = Ref::borrow(value);
            return 0;
        }
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        const int equal = PyObject_RichCompareBool(parameters[i], keyword, Py_EQ);
        if (equal < 0) return -1;
        if (equal) {
            raise_multiple_values(function_name, keyword);
            return -1;
        }
    }
    raise_unexpected_keyword(function_name, keyword);
    return -1;
}

// Returns 1 with `slot` set, 0 when no parameter has this name, or -1 with an exception set.
int find_keyword_by_value(PyObject* keyword, PyObject* const* parameters, Py_ssize_t count,
                          Py_ssize_t first_free, Py_ssize_t* slot, const char* function_name) {
    const Py_hash_t hash = PyObject_Hash(keyword);
    if (hash == -1) return -1;
    // Comes before same_text, which reads the length, width and characters directly.
    if (compat::ensure_ready(keyword) < 0) return -1;
    for (Py_ssize_t i = first_free; i < count; ++i) {
        if (same_text(keyword, hash, parameters[i])) {
            *slot = i;
            return 1;
        }
    }
    // A match among the positional slots means a second value: for parameters (a, b), the call
    // f(1, a=2) has `first_free` 1, finds no `a` from there on, and finds it here at 0.
    for (Py_ssize_t i = 0; i < first_free; ++i) {
        if (same_text(keyword, hash, parameters[i])) {
            raise_multiple_values(function_name, keyword);
            return -1;
        }
    }
    return 0;
}

int bind_keywords(PyObject* kwnames, PyObject* const* kwvalues, PyObject* const* parameters,
                  Py_ssize_t count, Ref* values, Py_ssize_t nargs, const char* function_name) {
    const Py_ssize_t nkeywords = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkeywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = kwvalues[k];
        Py_ssize_t slot = -1;
        // Starts at `nargs`, so a name already filled by position is left to the slower search,
        // which raises the error.
        for (Py_ssize_t i = nargs; i < count; ++i) {
            if (parameters[i] == keyword) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            if (PyUnicode_CheckExact(keyword)) {
                const int found =
                    find_keyword_by_value(keyword, parameters, count, nargs, &slot,
                                          function_name);
                if (found < 0) return -1;
                if (found == 0) {
                    raise_unexpected_keyword(function_name, keyword);
                    return -1;
                }
            } else if (PyUnicode_Check(keyword)) {
                if (bind_subclass_keyword(keyword, value, parameters, count, values, nargs,
                                          function_name) < 0)
                    return -1;
                // The value is already stored and `slot` is still -1, so the store below must be
                // skipped.
                continue;
            } else {
                PyErr_Format(PyExc_TypeError, messages::function_keywords_not_strings,
                             function_name);
                return -1;
            }
        }
        values[slot] = Ref::borrow(value);
    }
    return 0;
}

}  // namespace

int bind_with_keywords(const FunctionDescription& function, PyObject* const* args,
                       Py_ssize_t nargs, PyObject* kwnames, Ref* values) {
    const Py_ssize_t count = function.parameter_count;
    // Must precede the copy, as `values` has only `count` slots.
    if (nargs > count) {
        raise_count_error(function.name, count, nargs);
        return -1;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) values[i] = Ref::borrow(args[i]);
    // The keyword values follow the positional ones in `args`, in the order of `kwnames`.
    if (bind_keywords(kwnames, args + nargs, function.variable_names, count, values, nargs,
                      function.name) < 0)
        return -1;
    // Relies on `values` having been empty at the start. The first empty slot's index is reported
    // as the count given: for (a, b, c), f(1, c=3) reports 1.
    for (Py_ssize_t i = nargs; i < count; ++i) {
        if (!values[i]) {
            raise_count_error(function.name, count, i);
            return -1;
        }
    }
    return 0;
}

}  // namespace trelvane
