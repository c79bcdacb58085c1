// Interned, pre-hashed strs for the identifiers that code reads by name.
//
// Each layer lists the names it uses once, as an X-macro of
// X(enumerator, text); from that one list come its enum (closed by `count`)
// and its table of texts, so that the two cannot drift apart:
//
//     #define LAYER_NAMES(X) X(stats, "stats") X(test_dict, "__test__")
//     enum class LayerName : int { LAYER_NAMES(TRELVANE_NAME_ENUMERATOR) count };
//     inline NameTable<LayerName> layer_names = {LAYER_NAMES(TRELVANE_NAME_TEXT)};
//
// The runtime's own names are those of the math module (runtime/real_math.h).
#pragma once

#include <Python.h>

#include <cstddef>

#include "runtime/finalisation.h"
#include "runtime/ref.h"

#define TRELVANE_NAME_ENUMERATOR(enumerator, text) enumerator,
#define TRELVANE_NAME_TEXT(enumerator, text) text,

namespace trelvane {

// An interned str of `text` with its hash computed, or null with an exception.
Ref make_identifier(const char* text);

// Makes the identifier of each text into the slot of the same index; -1
// with an exception on failure.
int make_identifiers(const char* const* texts, PyObject** slots, size_t count);

// The names of one enum, made by the module's execute step and kept for the
// process (a retried import makes them again).
template <typename Enum>
class NameTable {
public:
    static constexpr size_t count = static_cast<size_t>(Enum::count);

    template <typename... Texts>
    constexpr NameTable(Texts... texts) : texts_{texts...} {
        static_assert(sizeof...(Texts) == count, "one text per name");
    }

    // The names are forgotten, not released, at the runtime's finalisation.
    int make() {
        enter_finalisation_list(finalisation_, forget, this);
        return make_identifiers(texts_, objects_, count);
    }
    PyObject* operator[](Enum which) const { return objects_[static_cast<size_t>(which)]; }
    const char* text(Enum which) const { return texts_[static_cast<size_t>(which)]; }

private:
    static void forget(void* table) {
        for (PyObject*& object : static_cast<NameTable*>(table)->objects_) object = nullptr;
    }

    const char* texts_[count];
    PyObject* objects_[count] = {};
    FinalisationLink finalisation_;
};

}  // namespace trelvane
