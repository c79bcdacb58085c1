// Dictionary versions, for caches of what a dictionary held. `watch_dict`
// gives the place where a dictionary's version is kept: a number that
// differs from every earlier one there once the dictionary has changed, and
// is never 0. Null when the dictionary's changes cannot be seen; nothing may
// then be cached from it (runtime/caches.h).
//
// Before 3.12 the place is the dictionary's own version tag, which the
// interpreter moves on every change. From 3.12 on (3.14 has no tag) it is an
// entry of the module's own table, which a dictionary watcher of the
// module's moves on every change of that dictionary, its freeing included;
// a freed dictionary's entry goes on to the next one watched, its version
// still moving on. When the interpreter has no free watcher, or the table
// is full, nothing can be seen. The watcher and the table are the running
// runtime's: its finalisation forgets them (runtime/finalisation.h), as it
// forgets every cache that holds a version.
#pragma once

#include <Python.h>

#include <cstdint>

namespace trelvane {

// Takes a dictionary watcher, once per process. Having none (all taken) is
// no error: caches are then off.
void start_dict_versions();

// Never raises.
const uint64_t* watch_dict(PyObject* dict);

// Where nothing can be seen: a version that no cache takes.
inline constexpr uint64_t unseen_version = 0;

}  // namespace trelvane
