// Unpacking a value into a fixed number of names.
#pragma once

#include <Python.h>

#include "runtime/ref.h"

namespace trelvane {

void raise_too_many_values(Py_ssize_t expected);
void raise_need_more_values(Py_ssize_t found);
// Ends an iteration: 0 when it stopped (a StopIteration is cleared), -1 when
// another exception is pending.
int finish_iteration();

// t1, ..., tn = obj. Takes over the reference to `obj`; fills the n slots
// with new references and returns 0, or returns -1 with the exception set
// (slots filled so far are the caller's to release).
int unpack_exact(Ref obj, Py_ssize_t n, Ref* slots);

}  // namespace trelvane
