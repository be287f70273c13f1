#include "env/env.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "env/errors.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The record itself is made before any accounting exists, through the
// host's allocator when it gave one.
void *allocrecord(HostMalloc m, HostCalloc c, void *ud, size_t n) {
  if (c) return c(1, n, ud);
  if (m) {
    void *p = m(n, ud);
    if (p) std::memset(p, 0, n);
    return p;
  }
  return std::calloc(1, n);
}

void freerecord(HostFree f, void *ud, void *p) {
  if (f)
    f(p, ud);
  else
    std::free(p);
}

void setslotdefaults(Env *env) {
  env->MemLimit = 1e100;
  env->SoftMemLimit = 1e100;
  env->IntFeasTol = 1e-5;
  env->OutputFlag = 1;
  env->LogToConsole = 1;
  env->Threads = 0;
  env->TORV_PAR_NOMEMCOUNT = 0;
  env->TORV_PAR_CPUAFFINITY = 0;
  env->TORV_PAR_KEEPLOCALE = 0;
  env->TORV_PAR_VTIMELIMIT = 1e100;
}

}  // namespace

int envrecordnew(Env **out, HostMalloc m, HostCalloc c, HostRealloc r, HostFree f, void *ud) {
  *out = nullptr;
  void *block = allocrecord(m, c, ud, sizeof(Env));
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  Env *env = new (block) Env();
  env->tag = ENV_TAG;
  env->self = env;
  env->master = env;
  env->references = 1;
  env->ClientKind = -1;
  env->corecap = 2000000000;
  env->hostmalloc = m;
  env->hostcalloc = c;
  env->hostrealloc = r;
  env->hostfree = f;
  env->cbuserdata = ud;
  setslotdefaults(env);
  envmeminit(env);
  env->message = static_cast<char *>(envcalloc(env, 513, 1));
  if (!env->message) {
    env->~Env();
    freerecord(f, ud, block);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = env;
  return 0;
}

void envrecordfree(Env **penv) {
  if (!penv || !*penv) return;
  Env *env = *penv;
  envfree(env, env->message);
  env->message = nullptr;
  freemutex(env, env->memmutex);
  freemutex(env, env->refmutex);
  freemutex(env, env->startmutex);
  env->tag = 0;
  HostFree f = env->hostfree;
  void *ud = env->cbuserdata;
  env->~Env();
  freerecord(f, ud, env);
  *penv = nullptr;
}

}  // namespace tvk
