/* Benchmark probe: calls C library functions on given doubles, round after
   round, so that floor.py can count and time those calls alone. Loaded with
   ctypes; built by floor.py for the run. */
/* For dladdr; gnu/lib-names.h names the C math library (LIBM_SO). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <math.h>
#include <string.h>

typedef double (*unary_function)(double);

static const char *const names[] = {"tan", "atan", "cos", "sin", "sqrt"};
/* Called through volatile pointers, so that the compiler neither folds a
   call nor puts an instruction of its own in its place (sqrt), and the
   library's own function runs, as when the interpreter's math calls it. */
static unary_function volatile functions[] = {tan, atan, cos, sin, sqrt};

/* Stored to, so that no call's result goes unused. */
static volatile double result;

/* The place of the library function `name` among those the probe calls, or
   -1. */
int libm_index(const char *name) {
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); ++i) {
        if (strcmp(names[i], name) == 0) return i;
    }
    return -1;
}

/* The file of the C library that defines the function at `index`, or NULL:
   the one whose instructions callgrind.py counts. Not the file that the
   probe's pointer leads into: where the interpreter's executable takes a
   function's address, that is a stub of the executable's that jumps on. */
const char *libm_file(int index) {
    void *const library = dlopen(LIBM_SO, RTLD_LAZY | RTLD_NOLOAD);
    if (library == NULL) return NULL;
    Dl_info found;
    const void *const defined = dlsym(library, names[index]);
    const char *const file = defined != NULL && dladdr(defined, &found) ? found.dli_fname : NULL;
    /* The library stays loaded: the probe links it. */
    dlclose(library);
    return file;
}

/* `rounds` rounds of functions[which[i]](args[i]) for i below `count`.
   With `call` 0 the same loop stores args[i] itself: its cost, taken from
   the other's, leaves the calls alone. */
void libm_rounds(long rounds, int count, const int *which, const double *args, int call) {
    for (long round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            result = call ? functions[which[i]](args[i]) : args[i];
        }
    }
}
