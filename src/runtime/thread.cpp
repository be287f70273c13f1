#include "runtime/thread.h"

#include <sched.h>

#include "env/env.h"
#include "env/errors.h"

namespace tvk {

int threadkeynew(ThreadKey *key) {
  return pthread_key_create(key, nullptr) == 0 ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void threadkeyfree(ThreadKey key) { pthread_key_delete(key); }

int threadkeyset(ThreadKey key, ThreadData *td) {
  return pthread_setspecific(key, td) == 0 ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

ThreadData *threadkeyget(ThreadKey key) { return static_cast<ThreadData *>(pthread_getspecific(key)); }

ThreadData *getthreaddata(Env *env) {
  if (!env || !env->master) return nullptr;
  Env *m = env->master;
  if (m->keymade) {
    ThreadData *td = threadkeyget(m->threadkey);
    if (td) return td;
  }
  return &m->mainthread;
}

int getthreadnum(Env *env) {
  ThreadData *td = getthreaddata(env);
  return td ? td->workernum : 0;
}

void spinyield() {
  for (int i = 0; i < 100; i++) __builtin_ia32_pause();
  sched_yield();
}

}  // namespace tvk
