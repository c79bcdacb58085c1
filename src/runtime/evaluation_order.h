// What each version's evaluation loop does, where the module must do the
// same: the order in which it takes operands and lets go of references. One
// table, so that a new CPython is read against it in one place; every other
// difference between versions is behind runtime/compat.h.
//
// | fact                                  | 3.8-3.10 | 3.11-3.13 | 3.14 | 3.15 |
// |---------------------------------------|----------|-----------|------|------|
// | subtraction releases first            | right    | left      | left | right|
// | other binary operators release first  | left     | left      | left | right|
// | a failed operator releases first      | as above | as above  | right| right|
// | a frame releases its locals           | in order | in order  | last first  |
// | a bound method is held through a call | yes      | no        | no   | no   |
// | a Python function's frame takes a call| no       | yes       | no   | no   |
#pragma once

#include <Python.h>

// The newest CPython whose loop was read against the table above. A newer one
// builds only when asked to (TRELVANE_ALLOW_UNRECORDED_PYTHON, the CMake
// option of that name), as it would build silently on 3.15's facts.
#define TRELVANE_NEWEST_RECORDED_PYTHON 0x030F0000
#if PY_VERSION_HEX >= TRELVANE_NEWEST_RECORDED_PYTHON + 0x00010000 && \
    !defined(TRELVANE_ALLOW_UNRECORDED_PYTHON)
#error "CPython newer than 3.15: read its evaluation loop against the table of runtime/evaluation_order.h (operand and release orders) and its C API against runtime/compat.* and its structures against runtime/frame_builders.cpp, record its facts there, or build anyway with -DTRELVANE_ALLOW_UNRECORDED_PYTHON=ON"
#endif

namespace trelvane {

// Which of a binary operator's consumed operands the interpreter releases
// first once it has the result. Before 3.11 the subtraction's opcode
// released the right operand first and every other operator's the left;
// from 3.11 on one opcode serves all operators and releases the left first,
// and from 3.15 on the right.
enum class OperandOrder { left_first, right_first };

inline constexpr OperandOrder subtraction_operands =
    PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030F0000 ? OperandOrder::right_first
                                                                : OperandOrder::left_first;
inline constexpr OperandOrder other_operands =
    PY_VERSION_HEX >= 0x030F0000 ? OperandOrder::right_first : OperandOrder::left_first;

// When the operator fails, from 3.14 on the opcode leaves its operands on
// the stack, whose unwinding releases the right one first; before, it
// releases them as it does after a result.
inline constexpr bool failed_operation_releases_right_first = PY_VERSION_HEX >= 0x030E0000;

// A returning frame releases its locals in the order of the function's
// variables up to 3.13, and from 3.14 on the last first.
inline constexpr bool frame_releases_last_first = PY_VERSION_HEX >= 0x030E0000;

// The order in which the interpreter lets go of a call's references once the
// call has returned:
// - before 3.11, the arguments, the last first, and then the callable; a
//   bound method is held to the end, as the callable;
// - from 3.11 to 3.13, the callable and then the arguments in their order. A
//   bound method is taken apart and released before the call, and `self` is
//   the first argument. The loop runs a call of a Python function itself: the
//   new frame takes over the references and releases those bound to
//   parameters in their order, those gathered into *args the last first (as
//   their tuple does), and then the function. (An installed frame evaluator,
//   PEP 523, turns that call into one like any other; it is not looked for.)
// - from 3.14 on, the arguments, the last first (`self` is the first), and
//   then the callable; a bound method is released before the call.
inline constexpr bool bound_method_held_through_call = PY_VERSION_HEX < 0x030B0000;
inline constexpr bool python_frame_takes_call =
    PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000;

}  // namespace trelvane
