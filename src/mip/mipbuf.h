// A scratch array of the MIP set-up taken through the environment's
// allocator and freed on every return path.
#pragma once

#include <cstddef>

#include "runtime/malloc.h"

namespace tvk {

template <class T> struct MipBuf {
  Env *env;
  T *p = nullptr;
  size_t n = 0;
  explicit MipBuf(Env *e) : env(e) {}
  MipBuf(const MipBuf &) = delete;
  MipBuf &operator=(const MipBuf &) = delete;
  ~MipBuf() { envfreearray(env, p); }
  // n entries set to fill, in place of any array the buffer held; false
  // when memory runs out.
  bool alloc(size_t count, T fill) {
    release();
    p = envalloc<T>(env, count > 0 ? count : 1);
    if (!p) return false;
    n = count;
    for (size_t k = 0; k < count; k++) p[k] = fill;
    return true;
  }
  // Frees the array early; the buffer is empty again.
  void release() {
    envfreearray(env, p);
    p = nullptr;
    n = 0;
  }
  T &operator[](size_t k) { return p[k]; }
  const T &operator[](size_t k) const { return p[k]; }
};

}  // namespace tvk
