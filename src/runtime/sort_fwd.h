// The two key sorts the containers need, declared here until the sort
// routines' own header is in the tree. Weak so the shared library links
// while no definition exists yet; nothing in the library calls them
// through an exported path before then.
#pragma once

#include <cstdint>

namespace tvk {

// Ascending by key, the companion array moved alongside; ties unordered.
__attribute__((weak)) void sortintint(int64_t n, int *key, int *other);
__attribute__((weak)) void sortintdbl(int64_t n, int *key, double *vals);

}  // namespace tvk
