// The locals of a function body that a statement on doubles
// (runtime/expressions.h) may leave as a C double: `Local`, made into its
// float at its first generic use, and `ReturnedLocal`, the one the body
// returns, whose float the statement that gives it a double makes.
#pragma once

#include <Python.h>

#include <utility>

#include "runtime/arithmetic.h"
#include "runtime/attributes.h"
#include "runtime/ref.h"
#include "runtime/traceback.h"

namespace trelvane::float_steps {

// A local variable of a function body: a double while the statements that
// made it ran on doubles, made into a float at its first generic use and
// then that one object at every later use.
class Local {
public:
    void set(double number) noexcept {
        number_ = number;
        is_number_ = true;
    }
    void set(Ref object) noexcept { object_ = std::move(object); }
    // The object, if one was made, handed over as the local goes away.
    Ref take() noexcept { return std::move(object_); }
    explicit operator bool() const noexcept { return is_number_ || object_; }
    bool has_object() const noexcept { return static_cast<bool>(object_); }

    bool exact_float(double* number) const noexcept {
        if (is_number_) {
            *number = number_;
            return true;
        }
        return trelvane::exact_float(object_.get(), number);
    }
    // The value as an object (borrowed from the local); null with the
    // exception when its float cannot be made.
    TRELVANE_FORCE_INLINE PyObject* object() noexcept {
        if (!object_) object_ = float_of(number_);
        return object_.get();
    }
    // The object, handed over; the local is then unbound.
    Ref take_object() noexcept {
        object();
        is_number_ = false;
        return std::move(object_);
    }
    // What a failed statement's entry shows of the local.
    FrameValue frame_value() const noexcept {
        if (object_) return object_.get();
        if (is_number_) return number_;
        return {};
    }

private:
    double number_;  // read only once set; left unset, as a store costs every call
    bool is_number_ = false;
    Ref object_;
};

// The local that a body returns: the statement that gives it a double also
// makes the double's float, as its last act, where the interpreter's
// statement made the float.
class ReturnedLocal : public Local {
public:
    void set(double number) noexcept {
        Local::set(number);
        object();
    }
    using Local::set;
    // Whether it holds its object.
    explicit operator bool() const noexcept { return has_object(); }
};

}  // namespace trelvane::float_steps
