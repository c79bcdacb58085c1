// The C library functions that give the module's float results, and the
// thread functions that find its stack, bound on x86-64 and 64-bit ARM to
// the symbol versions of the oldest glibc there.
//
// A link against a newer glibc takes each function's newest version: for
// pow that is GLIBC_2.29, and a module that needs it loads on no older
// glibc. The oldest version of pow is the same function behind a wrapper
// that only reports errors in the ways of older programs (SVID's, which no
// program built against glibc 2.27 or later can ask for): where it runs, it
// gives the bits and the errno of the newest. The interpreter's own `**` and
// math module call whichever version the interpreter was built against,
// and so reach the same code.
#pragma once

// Defines __GLIBC__ where the C library is glibc.
#include <cmath>

namespace trelvane::libc {

// The C library functions that give float results, each by its name and
// type, listed once for their pointers and their symbol versions; sincos
// only where the C library is glibc, which has it.
#ifdef __GLIBC__
#define TRELVANE_GLIBC_ONLY(entry) entry
#else
#define TRELVANE_GLIBC_ONLY(entry)
#endif
#define TRELVANE_LIBC_FLOAT_FUNCTIONS(X)                                            \
    X(pow, double(double, double)) X(atan, double(double)) X(tan, double(double)) \
    X(sqrt, double(double)) X(sin, double(double)) X(cos, double(double))        \
    TRELVANE_GLIBC_ONLY(X(sincos, void(double, double*, double*)))

// Pointers to the functions, set in a source file of their own that the
// build keeps out of link-time optimisation: there the calls cannot be
// inlined or the pointers read through into other files, which would call
// the functions by their default (newest) versions.
template <typename Function>
using Pointer = Function*;

#define TRELVANE_LIBC_POINTER_DECLARATION(function, type) extern const Pointer<type> function;
TRELVANE_LIBC_FLOAT_FUNCTIONS(TRELVANE_LIBC_POINTER_DECLARATION)

// fma is called directly: it has one version, or is an instruction of the
// processor, and a call through a pointer costs the exact squares more.

// Whether pow is within 0.54 ulp of the exact result, and exact where the
// result is a power of two: glibc's from 2.29 on (its own error bound), as
// the glibc that runs the module says, not the one it was built against.
bool pow_within_0_54_ulp();

// The lowest address of the calling thread's stack; null when it cannot be
// had. (pthread_getattr_np's newest version is GLIBC_2.32's, and
// pthread_attr_getstack's GLIBC_2.34's, where glibc took in libpthread:
// the oldest ones are the same functions.)
const char* thread_stack_lowest();

}  // namespace trelvane::libc
