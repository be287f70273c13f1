// A zeroed array taken through the environment's allocator and given back
// on every way out of the scope that holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/malloc.h"

namespace tvk {

template <class T> class EnvBuf {
 public:
  EnvBuf() = default;
  ~EnvBuf() { envfreearray(env_, data_); }
  EnvBuf(const EnvBuf &) = delete;
  EnvBuf &operator=(const EnvBuf &) = delete;
  // n zeroed entries (at least one); false when memory runs out.
  bool make(Env *env, int64_t n) {
    envfreearray(env_, data_);
    env_ = env;
    data_ = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
    return data_ != nullptr;
  }
  T *get() const { return data_; }
  T &operator[](int64_t i) const { return data_[i]; }
  // Hands the array over; the holder forgets it.
  T *release() {
    T *p = data_;
    data_ = nullptr;
    return p;
  }
  // Takes over an array allocated from env (null allowed).
  void adopt(Env *env, T *p) {
    envfreearray(env_, data_);
    env_ = env;
    data_ = p;
  }

 private:
  Env *env_ = nullptr;
  T *data_ = nullptr;
};

// An array that grows on the environment's allocator as entries are
// pushed; n entries are in use out of cap.
template <class T> struct GrowBuf {
  Env *env;
  T *p = nullptr;
  int n = 0, cap = 0;
  explicit GrowBuf(Env *e) : env(e) {}
  ~GrowBuf() { envfreearray(env, p); }
  GrowBuf(const GrowBuf &) = delete;
  GrowBuf &operator=(const GrowBuf &) = delete;
  bool reserve(int need) {
    if (need <= cap) return true;
    int c = need > 2 * cap ? need : 2 * cap;
    if (c < 16) c = 16;
    if (!envresize(env, &p, static_cast<size_t>(c))) return false;
    cap = c;
    return true;
  }
  bool push(T v) {
    if (!reserve(n + 1)) return false;
    p[n++] = v;
    return true;
  }
  void clear() { n = 0; }
};

}  // namespace tvk
