// A host allocator that fails the n-th allocation once armed and counts the
// blocks it holds, so a test can see that a failed call leaves nothing
// behind.
#pragma once

#include <atomic>
#include <cstdlib>

#include "torvek_c.h"

namespace failingalloc {

inline std::atomic<long> countdown{-1};  // the allocation to fail; -1 none
inline std::atomic<long> live{0};        // blocks held

inline bool failnow() {
  if (countdown.load() < 0) return false;
  return countdown.fetch_sub(1) == 0;
}
inline void *fmalloc(size_t n, void *) {
  if (failnow()) return nullptr;
  void *p = std::malloc(n);
  if (p) live++;
  return p;
}
inline void *fcalloc(size_t c, size_t n, void *) {
  if (failnow()) return nullptr;
  void *p = std::calloc(c, n);
  if (p) live++;
  return p;
}
inline void *frealloc(void *p, size_t n, void *) {
  if (failnow()) return nullptr;
  void *q = std::realloc(p, n);
  if (!p && q) live++;
  return q;
}
inline void ffree(void *p, void *) {
  if (p) live--;
  std::free(p);
}

// A started environment on the allocator, quiet.
inline int newenv(TVKenv **env) {
  int rc = TVKemptyenvadvnocheck(env, fmalloc, fcalloc, frealloc, ffree, nullptr, nullptr, nullptr);
  if (!rc) rc = TVKsetintparam(*env, "OutputFlag", 0);
  if (!rc) rc = TVKstartenv(*env);
  return rc;
}

// True when the armed allocation was reached; disarms.
inline bool disarm() {
  bool reached = countdown.load() < 0;
  countdown = -1;
  return reached;
}

}  // namespace failingalloc
