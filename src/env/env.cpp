// Creation and release of environments.
#include "env/env.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/osutil.h"
#include "runtime/stringmap.h"
#include "tune/tune.h"

namespace tvk {

namespace {

// An environment that carries only the host's allocator callbacks, so that
// the record itself is made and released through them, unbooked.
void allocatoronly(Env *tmp, const Env *from) {
  tmp->hostmalloc = from->hostmalloc;
  tmp->hostcalloc = from->hostcalloc;
  tmp->hostrealloc = from->hostrealloc;
  tmp->hostfree = from->hostfree;
  tmp->cbuserdata = from->cbuserdata;
}

void freestrslots(Env *env) {
  ParamIndex *idx = env->paramindex;
  if (!idx) return;
  for (int e = 0; e < idx->count; e++)
    if (idx->entries[e].type == PARAM_STR && idx->entries[e].slot) envfreep(env, strslot(env, e));
}


// A recording ends with the free of its environment (after the disconnect
// of a remote one), then its end mark.
void endrecording(Env *env) {
  // A batch-mode session has a client record but no worker environment.
  if (env->remoterole >= 0 && env->client) remotedisconnect(env);
  if (env->recording) {
    recordenvfree(env);
    stoprecording(env);
  }
}

bool versionaccepted(int major, int minor) {
  return (major == TVK_VERSION_MAJOR || major == -1) && (minor == TVK_VERSION_MINOR || minor == -1);
}

}  // namespace

int createenv(Env **out, int clientkind, int version, const ParamIndex *tmpl, HostMalloc m, HostCalloc c,
              HostRealloc r, HostFree f, HostThreadCreate tc, HostThreadJoin tj, void *ud) {
  *out = nullptr;
  Env *tmp = static_cast<Env *>(std::calloc(1, sizeof(Env)));
  if (!tmp) return TVK_ERROR_OUT_OF_MEMORY;
  tmp->hostmalloc = m;
  tmp->hostcalloc = c;
  tmp->hostrealloc = r;
  tmp->hostfree = f;
  tmp->cbuserdata = ud;
  void *block = envcalloc(tmp, 1, sizeof(Env));
  std::free(tmp);
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  Env *env = new (block) Env();
  env->tag = ENV_TAG;
  env->ClientKind = clientkind;
  env->version = version;
  env->hostmalloc = m;
  env->hostcalloc = c;
  env->hostrealloc = r;
  env->hostfree = f;
  env->hostthreadcreate = tc;
  env->hostthreadjoin = tj;
  env->cbuserdata = ud;
  env->corecap = 2000000000;
  env->self = env;
  initlimitfields(env);
  envmeminit(env);
  int rc = newmutex(env, &env->refmutex);
  env->master = env;
  env->references = 1;
  if (!rc) {
    env->message = static_cast<char *>(envcalloc(env, 513, 1));
    if (!env->message) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!rc) {
    TVKgetcpu(env->cpumodel);
    clearisatext(env->cpuisa);
    TVKgetdistro(env->distro);
    rc = buildparamindex(env, tmpl);
  }
  if (!rc) rc = bindparams(env);
  if (!rc) rc = threadpoolinit(env);
  if (!rc) initgpuinfo(env);
  if (rc) {
    freeenvrecord(&env);
    return rc;
  }
  *out = env;
  return 0;
}

void freeenvrecord(Env **penv) {
  if (!penv || !*penv) return;
  Env *env = *penv;
  *penv = nullptr;
  bool master = env->master == env || !env->master;
  if (master) endrecording(env);
  freetuneenvs(env);
  freeusertuneparams(env);
  if (master) threadpoolfree(env);
  freestrslots(env);
  freecbdata(env, &env->cbdata);
  freeasyncrec(env);
  freemutex(env, env->startmutex);
  env->startmutex = nullptr;
  freemutex(env, env->memmutex);
  env->memmutex = nullptr;
  if (master) {
    freeparamindex(env);
    envfreep(env, &env->message);
    strmapfree(env, &env->attrmaps[0]);
    strmapfree(env, &env->attrmaps[1]);
  }
  envfreep(env, &env->flagwords);
  freemutex(env, env->refmutex);
  env->refmutex = nullptr;
  env->tag = 0;
  if (env->logfile) std::fclose(env->logfile);
  env->logfile = nullptr;
  envfreep(env, &env->logfilename);
  if (master) {
    Env tmp{};
    allocatoronly(&tmp, env);
    env->~Env();
    envfree(&tmp, env);
  } else {
    Env *m = env->master;
    env->~Env();
    envfree(m, env);
  }
}

namespace {

// References of the master held by the tuning families an environment
// owns, with the families of those children in turn.
int64_t ownedrefs(const Env *env) {
  int64_t n = 0;
  for (int k = 0; k < env->numtuneenvs; k++)
    if (env->tuneenvs[k]) n += 1 + ownedrefs(env->tuneenvs[k]);
  for (int k = 0; k < env->numtuneignoreenvs; k++)
    if (env->tuneignoreenvs[k]) n += 1 + ownedrefs(env->tuneignoreenvs[k]);
  return n;
}

// Gives back one reference of the master (under its mutex) and says
// whether the master is to be freed now: the host has freed it and only
// its own tuning families still name it. Only one caller is told so.
bool droprefmaster(Env *m, bool host) {
  lockmutex(m->refmutex);
  if (host) m->hostreleased = 1;
  int left = --m->references;
  bool last = m->hostreleased && !m->releasing && left == ownedrefs(m);
  if (last) m->releasing = 1;
  unlockmutex(m->refmutex);
  return last;
}

}  // namespace

int releaseenv(Env **penv) {
  if (!penv || !*penv) return 0;
  Env *env = *penv;
  *penv = nullptr;
  Env *m = env->master;
  if (!m) {
    freeenvrecord(&env);
    return 0;
  }
  if (env == m) {
    // The host frees the master. While models or other copies still use
    // it nothing is freed, its own tuning children included, so that
    // their handles stay valid until the master really goes.
    if (!droprefmaster(m, true)) {
      if (m->remoterole > 0) logprintf(m, "Warning: environment still referenced so free is deferred\n");
      return 0;
    }
    freeenvrecord(&m);
    return 0;
  }
  // A copy goes with everything it owns (its tuning children release
  // their references on the way) while its own reference still keeps the
  // master and its allocator alive; the master, when due, goes last.
  freeenvrecord(&env);
  if (droprefmaster(m, false)) freeenvrecord(&m);
  return 0;
}

int envrecordnew(Env **out, HostMalloc m, HostCalloc c, HostRealloc r, HostFree f, void *ud) {
  return createenv(out, -1, TVK_VERSION_TECHNICAL + 32 * TVK_VERSION_MINOR + 1024 * TVK_VERSION_MAJOR, nullptr, m, c, r,
                   f, nullptr, nullptr, ud);
}

void envrecordfree(Env **env) { releaseenv(env); }

}  // namespace tvk

using namespace tvk;

TVK_API int TVKemptyenvadvinternal(TVKenv **envP, int clientkind, int major, int minor, int technical,
                                   void *(*mallocfn)(size_t, void *), void *(*callocfn)(size_t, size_t, void *),
                                   void *(*reallocfn)(void *, size_t, void *), void (*freefn)(void *, void *),
                                   int (*threadcreatefn)(void **, void *(*)(void *), void *, void *),
                                   void (*threadjoinfn)(void *, void *), void *cbdata) {
  if (envP) *envP = nullptr;
  if (!versionaccepted(major, minor)) {
    std::fputs("Invalid Torvek major or minor version (incompatible Torvek header vs library)\n", stderr);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (!envP) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = nullptr;
  int rc = createenv(&env, clientkind, technical + 32 * minor + 1024 * major, nullptr, mallocfn, callocfn, reallocfn,
                     freefn, threadcreatefn, threadjoinfn, cbdata);
  if (env) seterrortext(env, rc);
  *envP = reinterpret_cast<TVKenv *>(env);
  return rc;
}

TVK_API int TVKemptyenvinternal(TVKenv **envP, int major, int minor, int technical) {
  return TVKemptyenvadvinternal(envP, -1, major, minor, technical, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
}

TVK_API int TVKemptyenv(TVKenv **envP) {
  return TVKemptyenvinternal(envP, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL);
}

TVK_API int TVKemptyenvadvnocheck(TVKenv **envP, void *(*mallocfn)(size_t, void *),
                                  void *(*callocfn)(size_t, size_t, void *), void *(*reallocfn)(void *, size_t, void *),
                                  void (*freefn)(void *, void *),
                                  int (*threadcreatefn)(void **, void *(*)(void *), void *, void *),
                                  void (*threadjoinfn)(void *, void *), void *cbdata) {
  return TVKemptyenvadvinternal(envP, -1, -1, -1, -1, mallocfn, callocfn, reallocfn, freefn, threadcreatefn,
                                threadjoinfn, cbdata);
}

TVK_API int TVKfreeenv(TVKenv *h) {
  Env *env = reinterpret_cast<Env *>(h);
  if (!env) return 0;
  int rc = validateenv(env);
  if (rc) return rc;
  return releaseenv(&env);
}

// Validates without clearing the last error: hosts read a failed call's
// message through TVKgeterrormsg(TVKgetenv(model)).
TVK_API TVKenv *TVKgetenv(TVKmodel *h) {
  if (validatemodel(reinterpret_cast<Model *>(h), 1) != 0) return nullptr;
  return reinterpret_cast<TVKenv *>(reinterpret_cast<Model *>(h)->env);
}

TVK_API void TVKgetcommstats(TVKenv *h, double *recvtime, double *recvbytes, double *recvmsgs, double *sendtime,
                             double *sendbytes, double *sendmsgs) {
  // Communication statistics exist only for a remote session; a local
  // environment leaves the outputs as they are.
  (void)h, (void)recvtime, (void)recvbytes, (void)recvmsgs, (void)sendtime, (void)sendbytes, (void)sendmsgs;
}
