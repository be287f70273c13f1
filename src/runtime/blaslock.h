// One process-wide lock around every BLAS and LAPACK call. The library
// links the single-threaded OpenBLAS, which keeps its own threads off but
// shares internal buffers between callers: calls from several threads at
// once (concurrent LP instances, factor threads) come out wrong without it.
#pragma once

#include <pthread.h>

namespace tvk {

// Constant-initialised: no start-up code runs for it.
inline pthread_mutex_t blasmutex = PTHREAD_MUTEX_INITIALIZER;

struct BlasLock {
  BlasLock() { pthread_mutex_lock(&blasmutex); }
  ~BlasLock() { pthread_mutex_unlock(&blasmutex); }
  BlasLock(const BlasLock &) = delete;
  BlasLock &operator=(const BlasLock &) = delete;
};

}  // namespace tvk
