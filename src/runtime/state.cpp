#include "runtime/state.h"

#include "runtime/ref.h"

namespace trelvane {

ModuleState state;

namespace {

constexpr uint32_t text_string = 0x20;
constexpr uint32_t interned = 0x40;
constexpr uint32_t identifier = text_string | interned;  // UTF-8: encoding 0

struct StringRow {
    const char* text;
    uint16_t length;  // including the terminating NUL
    uint32_t flags;
};

#define ROW(text, flags) {text, sizeof(text), flags}

// One row per Name, in the same order, closed by a row with no text.
const StringRow string_table[] = {
    ROW("trelvane", identifier), ROW("trelvane.py", text_string), ROW(".", text_string),
    ROW("math", identifier), ROW("model", identifier), ROW("corvash", identifier),
    ROW("scipy", identifier), ROW("stats", identifier), ROW("Model", identifier),
    ROW("alpha", identifier), ROW("beta", identifier), ROW("__test__", identifier),
    ROW("atan", identifier), ROW("tan", identifier), ROW("sqrt", identifier),
    ROW("sin", identifier), ROW("cos", identifier), ROW("pi", identifier),
    ROW("calc_distance", identifier), ROW("linregress", identifier),
    ROW("__spec__", identifier), ROW("_initializing", identifier),
    ROW("asyncio.coroutines", identifier), ROW("_is_coroutine", identifier),
    {nullptr, 0, 0},
};

#undef ROW

static_assert(sizeof(string_table) / sizeof(string_table[0]) ==
                  static_cast<size_t>(Name::count) + 1,
              "one string-table row per name");

}  // namespace

Ref make_identifier(const char* text) {
    Ref made = Ref::steal(PyUnicode_InternFromString(text));
    if (made && PyObject_Hash(made.get()) == -1) return Ref();
    return made;
}

int make_names() {
    for (int i = 0; string_table[i].text != nullptr; ++i) {
        const StringRow& row = string_table[i];
        Ref made = (row.flags & interned)
                       ? make_identifier(row.text)
                       : Ref::steal(PyUnicode_FromStringAndSize(row.text, row.length - 1));
        if (!made) return -1;
        replace_reference(state.names[i], std::move(made));
    }
    return 0;
}

}  // namespace trelvane
