// Owned references to Python objects: the one place that releases a
// reference by hand.
//
// `Ref` owns exactly one reference (or none) and releases it when it goes out
// of scope, so that every path through the module's code, success or failure,
// gives back what it took. A Ref is made either by stealing a new reference
// (`Ref::steal`) or by taking a new one to a borrowed object (`Ref::borrow`).
#pragma once

#include <Python.h>

#include <utility>

#include "runtime/attributes.h"

namespace trelvane {

// The few lines that release a reference are forced inline: they run at the
// end of every Ref's life, and a call would cost more than they do.
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    TRELVANE_FORCE_INLINE Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    // Unlike reset(), leaves the field as it is: no code can look at a Ref
    // whose lifetime is ending, and the store would be paid on every path.
    TRELVANE_FORCE_INLINE ~Ref() {
        if (object_ != nullptr) Py_DECREF(object_);
    }

    // Takes over a new reference (which may be null).
    [[nodiscard]] static Ref steal(PyObject* object) noexcept { return Ref(object); }
    // Takes a new reference to an object the caller only borrows.
    [[nodiscard]] static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Hands the reference to the caller, who becomes its owner.
    [[nodiscard]] PyObject* release() noexcept {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }

    // Releases the reference now. The field is cleared before the release,
    // because releasing can run arbitrary code (a __del__) that may look here.
    TRELVANE_FORCE_INLINE void reset() noexcept {
        PyObject* object = object_;
        object_ = nullptr;
        if (object != nullptr) Py_DECREF(object);
    }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

// An operand of an operation: either borrowed (a local, an argument) or a
// temporary whose reference the operation consumes and releases when done.
class Operand {
public:
    Operand(PyObject* borrowed) noexcept : object_(borrowed) {}
    Operand(const Ref& borrowed) noexcept : object_(borrowed.get()) {}
    Operand(Ref&& consumed) noexcept : object_(consumed.get()), owned_(std::move(consumed)) {}
    PyObject* get() const noexcept { return object_; }

    // Releases a consumed temporary now (a borrowed operand is left alone):
    // an operation releases its operands in the interpreter's order.
    void reset() noexcept { owned_.reset(); }

    // The consumed temporary, when it is an exact float that nothing else
    // refers to: the operation may then store its result in it.
    Ref take_unshared_float() noexcept {
        if (owned_ && Py_TYPE(object_) == &PyFloat_Type && Py_REFCNT(object_) == 1)
            return std::move(owned_);
        return Ref();
    }

private:
    PyObject* object_;
    Ref owned_;
};

// A new reference to a borrowed object, for a caller that stores it raw.
inline PyObject* new_reference(PyObject* object) noexcept { return Ref::borrow(object).release(); }

// Replaces the reference held in a long-lived slot (module state), releasing
// the previous one after the slot has been written.
inline void replace_reference(PyObject*& slot, Ref value) noexcept {
    Ref previous = Ref::steal(slot);
    slot = value.release();
}

inline void clear_reference(PyObject*& slot) noexcept { replace_reference(slot, Ref()); }

}  // namespace trelvane
