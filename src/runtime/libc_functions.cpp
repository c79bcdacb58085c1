#include "runtime/libc_functions.h"

#include <cmath>

#ifdef __GLIBC__
#include <gnu/libc-version.h>
#endif
#ifdef __linux__
#include <pthread.h>
#endif

// Every reference to these functions in this file is to the oldest version:
// GLIBC_2.2.5 on x86-64, GLIBC_2.17 on 64-bit ARM. Not in a build with
// AddressSanitizer, which is never shipped: its runtime's own sincos, which
// has no version, stands in for the C library's there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVANE_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TRELVANE_ADDRESS_SANITIZER)
#elif defined(__GLIBC__) && defined(__x86_64__) && defined(__LP64__)
#define TRELVANE_OLDEST_GLIBC "GLIBC_2.2.5"
#elif defined(__GLIBC__) && defined(__aarch64__) && defined(__LP64__)
#define TRELVANE_OLDEST_GLIBC "GLIBC_2.17"
#endif

#ifdef TRELVANE_OLDEST_GLIBC
#define TRELVANE_BIND_OLDEST(function) \
    __asm__(".symver " #function "," #function "@" TRELVANE_OLDEST_GLIBC);
#define TRELVANE_BIND_OLDEST_FLOAT_FUNCTION(function, type) TRELVANE_BIND_OLDEST(function)
TRELVANE_LIBC_FLOAT_FUNCTIONS(TRELVANE_BIND_OLDEST_FLOAT_FUNCTION)
TRELVANE_BIND_OLDEST(gnu_get_libc_version)
TRELVANE_BIND_OLDEST(pthread_self)
TRELVANE_BIND_OLDEST(pthread_getattr_np)
TRELVANE_BIND_OLDEST(pthread_attr_getstack)
TRELVANE_BIND_OLDEST(pthread_attr_destroy)
#endif

namespace trelvane::libc {

namespace {

// The number at the start of `text`, and `text` moved past it.
int leading_number(const char*& text) {
    int number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) number = number * 10 + (*text - '0');
    return number;
}

// Whether the glibc that runs the module is `major`.`minor` or later. Read
// by hand, as the C library's readers of numbers come in newer versions.
bool glibc_at_least(int major, int minor) {
#ifdef __GLIBC__
    const char* version = gnu_get_libc_version();
    const int running_major = leading_number(version);
    if (*version++ != '.') return false;
    const int running_minor = leading_number(version);
    return running_major > major || (running_major == major && running_minor >= minor);
#else
    (void)major;
    (void)minor;
    return false;
#endif
}

}  // namespace

#define TRELVANE_LIBC_POINTER(function, type) const Pointer<type> function = ::function;
TRELVANE_LIBC_FLOAT_FUNCTIONS(TRELVANE_LIBC_POINTER)

bool pow_within_0_54_ulp() { return glibc_at_least(2, 29); }

const char* thread_stack_lowest() {
    const char* lowest_address = nullptr;
#ifdef __linux__
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* lowest;
        size_t size;
        if (pthread_attr_getstack(&attributes, &lowest, &size) == 0)
            lowest_address = static_cast<const char*>(lowest);
        pthread_attr_destroy(&attributes);
    }
#endif
    return lowest_address;
}

}  // namespace trelvane::libc
