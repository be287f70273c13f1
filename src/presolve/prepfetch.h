// A prefetch hint for the walks of presolve over scattered lists.
#pragma once

namespace tvk {

// Asks for the cache line at p ahead of its use; the hint never faults,
// so p may be null or stale. On x86-64 it is written out: the compiler's
// dead-code pass drops __builtin_prefetch from some loops.
inline void prepfetch(const void *p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace tvk
