// An array taken from an environment's allocator for one call and given
// back on every way out. Private to the derived-model folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/malloc.h"

namespace tvk {

template <class T> class EnvArray {
 public:
  explicit EnvArray(Env *env) : env_(env) {}
  ~EnvArray() { envfree(env_, data_); }
  EnvArray(const EnvArray &) = delete;
  EnvArray &operator=(const EnvArray &) = delete;
  // Room for n elements (at least one), zeroed; false when memory runs out.
  bool make(int64_t n) {
    envfree(env_, data_);
    data_ = envzalloc<T>(env_, static_cast<size_t>(n > 0 ? n : 1));
    return data_ != nullptr;
  }
  T *get() const { return data_; }
  T &operator[](int64_t i) const { return data_[i]; }

 private:
  Env *env_;
  T *data_ = nullptr;
};

}  // namespace tvk
