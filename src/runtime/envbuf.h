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

}  // namespace tvk
