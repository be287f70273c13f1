/*
 * Wraps POSIX mutexes and barriers in separately allocated objects whose pointer is published only
 * after initialisation succeeds. On failure the output stays null, which the free functions
 * accept.
 */
#include "runtime/lock.h"

#include <cstdlib>

#include "env/errors.h"

namespace tvk {

int newmutex(Env *, Mutex *out) {
  *out = nullptr;
  auto *m = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
  if (!m) return TVK_ERROR_OUT_OF_MEMORY;
  if (pthread_mutex_init(m, nullptr) != 0) {
    std::free(m);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = m;
  return 0;
}

void freemutex(Env *, Mutex m) {
  if (!m) return;
  pthread_mutex_destroy(m);
  std::free(m);
}

void lockmutex(Mutex m) { pthread_mutex_lock(m); }
void unlockmutex(Mutex m) { pthread_mutex_unlock(m); }

int newthreadbarrier(int count, ThreadBarrier *out) {
  *out = nullptr;
  // One thread has nobody to wait for, so success with a null barrier is enough and the wait
  // returns at once.
  if (count == 1) return 0;
  auto *b = static_cast<pthread_barrier_t *>(std::malloc(sizeof(pthread_barrier_t)));
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  // The count is tested before the cast, which would turn a negative value into a huge unsigned
  // one.
  if (count < 1 || pthread_barrier_init(b, nullptr, static_cast<unsigned>(count)) != 0) {
    std::free(b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = b;
  return 0;
}

void freethreadbarrier(ThreadBarrier b) {
  if (!b) return;
  pthread_barrier_destroy(b);
  std::free(b);
}

void waitthreadbarrier(ThreadBarrier b) {
  if (b) pthread_barrier_wait(b);
}

}  // namespace tvk
