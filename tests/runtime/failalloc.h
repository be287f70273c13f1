// An environment whose host allocator refuses every request once a given
// number of allocations has been granted, to drive the out-of-memory paths.
#pragma once

#include <cstdlib>

#include "env/env.h"
#include "torvek_c.h"

namespace tvktest {

struct FailAlloc {
  int remaining = -1;  // allocations still granted; -1 grants all
  int live = 0;        // blocks handed out and not yet freed

  bool grant() {
    if (remaining == 0) return false;
    if (remaining > 0) remaining--;
    return true;
  }
  static void *domalloc(size_t n, void *d) {
    auto *f = static_cast<FailAlloc *>(d);
    if (!f->grant()) return nullptr;
    f->live++;
    return std::malloc(n);
  }
  static void *docalloc(size_t c, size_t n, void *d) {
    auto *f = static_cast<FailAlloc *>(d);
    if (!f->grant()) return nullptr;
    f->live++;
    return std::calloc(c, n);
  }
  static void *dorealloc(void *p, size_t n, void *d) {
    auto *f = static_cast<FailAlloc *>(d);
    if (!f->grant()) return nullptr;
    if (!p) f->live++;
    return std::realloc(p, n);
  }
  static void dofree(void *p, void *d) {
    if (p) static_cast<FailAlloc *>(d)->live--;
    std::free(p);
  }
};

// Owns the environment; the record itself is made before any refusal.
struct FailEnv {
  FailAlloc alloc;
  tvk::Env *env = nullptr;
  FailEnv() {
    tvk::envrecordnew(&env, FailAlloc::domalloc, FailAlloc::docalloc, FailAlloc::dorealloc,
                      FailAlloc::dofree, &alloc);
  }
  ~FailEnv() { tvk::envrecordfree(&env); }
  FailEnv(const FailEnv &) = delete;
  FailEnv &operator=(const FailEnv &) = delete;
};

}  // namespace tvktest
