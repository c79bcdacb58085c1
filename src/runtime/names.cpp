/*
 * Walks the linked tables, filling their slots text by text until the first failure.
 */
#include "runtime/names.h"

namespace trelvane {

Ref make_identifier(const char* text) {
    Ref made = Ref::steal(PyUnicode_InternFromString(text));
    // Hashing stores the hash in the str, where lookups by known hash later read it.
    if (made && PyObject_Hash(made.get()) == -1) return Ref();
    return made;
}

int make_identifiers(const char* const* texts, PyObject** slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Ref made = make_identifier(texts[i]);
        // Slots already filled keep their names; a later run replaces them.
        if (!made) return -1;
        replace_reference(slots[i], std::move(made));
    }
    return 0;
}

int NameTables::make_all() {
    for (NameTables* table = first_; table != nullptr; table = table->next_)
        if (table->make_(*table) < 0) return -1;
    return 0;
}

}  // namespace trelvane
