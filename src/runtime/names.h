// Interned, pre-hashed strs for the identifiers that code reads by name.
//
// Each layer lists the names it uses once, as an X-macro of
// X(enumerator, text); from that one list come its enum (closed by `count`)
// and its table of texts, so that the two cannot drift apart:
//
//     #define LAYER_NAMES(X) X(path, "path") X(all, "__all__")
//     enum class LayerName : int { LAYER_NAMES(TRELVANE_NAME_ENUMERATOR) count };
//     inline NameTable<LayerName> layer_names = {LAYER_NAMES(TRELVANE_NAME_TEXT)};
//
// The runtime's own names are those of the math module (runtime/real_math.h)
// and of the import system (runtime/imports.h).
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

// Every table of names is on one list from its construction: the module's
// execute step makes them all with one call (a retried import makes them
// again), so that no table can be left out of it, and each table forgets
// its names at the runtime's finalisation.
class NameTables {
public:
    // Makes the names of every table; -1 with an exception on failure.
    static int make_all();

protected:
    explicit NameTables(int (*make)(NameTables&)) noexcept : make_(make), next_(first_) {
        first_ = this;
    }

private:
    static inline NameTables* first_ = nullptr;
    int (*make_)(NameTables&);
    NameTables* next_;
};

// The names of one enum.
template <typename Enum>
class NameTable : private NameTables {
public:
    static constexpr size_t count = static_cast<size_t>(Enum::count);

    template <typename... Texts>
    NameTable(Texts... texts) noexcept : NameTables(make), texts_{texts...} {
        static_assert(sizeof...(Texts) == count, "one text per name");
    }

    PyObject* operator[](Enum which) const { return objects_[static_cast<size_t>(which)]; }
    const char* text(Enum which) const { return texts_[static_cast<size_t>(which)]; }

private:
    // The names are forgotten, not released, at the runtime's finalisation.
    static int make(NameTables& tables) {
        auto& table = static_cast<NameTable&>(tables);
        enter_finalisation_list(table.finalisation_, forget, &table);
        return make_identifiers(table.texts_, table.objects_, count);
    }
    static void forget(void* table) {
        for (PyObject*& object : static_cast<NameTable*>(table)->objects_) object = nullptr;
    }

    const char* texts_[count];
    PyObject* objects_[count] = {};
    FinalisationLink finalisation_;
};

}  // namespace trelvane
