// The compiler attributes the module's code uses, spelled once.
#pragma once

// Forces a function inline. Used only where a measurement showed that the
// call costs more than the function's own work (link-time optimisation
// otherwise keeps some of these out of line).
#define TRELVANE_FORCE_INLINE [[gnu::always_inline]]

// The same for a lambda, written after its parameter list: a statement's
// attempt on doubles, inlined before the body's frame objects are broken up
// into registers, so that none of them has to stay in memory.
#define TRELVANE_FORCE_INLINE_LAMBDA __attribute__((always_inline))

// Keeps a function out of line: a path that is rarely taken, kept out of
// the code of the common one.
#define TRELVANE_NOINLINE [[gnu::noinline]]
