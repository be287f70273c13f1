// Scratch arrays of the IIS drivers: taken from the environment's
// allocator, zeroed, and given back on every way out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/malloc.h"

namespace tvk {

template <class T> class IisArray {
 public:
  IisArray() = default;
  ~IisArray() { envfree(env_, data_); }
  IisArray(const IisArray &) = delete;
  IisArray &operator=(const IisArray &) = delete;
  // Room for n elements (at least one); false when memory runs out.
  bool alloc(Env *env, size_t n) {
    envfree(env_, data_);
    env_ = env;
    data_ = envzalloc<T>(env, n > 0 ? n : 1);
    return data_ != nullptr;
  }
  T *data() const { return data_; }
  T &operator[](int64_t i) const { return data_[i]; }

 private:
  Env *env_ = nullptr;
  T *data_ = nullptr;
};

}  // namespace tvk
