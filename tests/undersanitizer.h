// A build with a sanitizer runs the solvers ten to fifty times slower: the
// solves that take seconds in a release build are left to the other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
