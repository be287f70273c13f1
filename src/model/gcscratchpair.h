// An int and a double work array of a translation family: the shared
// scratch of the translation when it is long enough, else arrays of its
// own that go with the object.
#pragma once

#include <algorithm>
#include <cstdint>

#include "env/errors.h"
#include "runtime/malloc.h"

namespace tvk {

struct GcScratchPair {
  Env *env = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  bool own = false;
  // 0 or 10001.
  int take(Env *e, int32_t *si, double *sv, int64_t len, int64_t n) {
    env = e;
    if (si && sv && len >= n) {
      ind = si;
      val = sv;
      return 0;
    }
    own = true;
    ind = envalloc<int32_t>(e, static_cast<size_t>(std::max<int64_t>(n, 1)));
    val = envalloc<double>(e, static_cast<size_t>(std::max<int64_t>(n, 1)));
    return ind && val ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  GcScratchPair() = default;
  GcScratchPair(const GcScratchPair &) = delete;
  GcScratchPair &operator=(const GcScratchPair &) = delete;
  ~GcScratchPair() {
    if (!own) return;
    envfreearray(env, ind);
    envfreearray(env, val);
  }
};

}  // namespace tvk
