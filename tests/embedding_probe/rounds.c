/* A host program that embeds CPython and runs the same script in several
 * runtimes one after the other: initialise, run, finalise, and again.
 *
 *     rounds SCRIPT ROUNDS
 *
 * Prints "round N" before each run; exits with 0 when every round ran and
 * finalised, or with 10 + N (the script failed) or 20 + N (the
 * finalisation failed) for the first round N that did not. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCRIPT ROUNDS\n", argv[0]);
        return 2;
    }
    const int rounds = atoi(argv[2]);
    for (int round = 0; round < rounds; ++round) {
        printf("round %d\n", round);
        fflush(stdout);
        Py_Initialize();
        if (PyRun_SimpleString(argv[1]) != 0) return 10 + round;
        fflush(stdout);
        if (Py_FinalizeEx() < 0) return 20 + round;
    }
    return 0;
}
