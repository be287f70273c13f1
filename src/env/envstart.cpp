#include "env/envstart.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "model/callback.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/osutil.h"
#include "runtime/signal.h"
#include "runtime/stringmap.h"
#include "solve/batch.h"

namespace tvk {

namespace {

constexpr int VERSION_WORD = TVK_VERSION_TECHNICAL + 32 * TVK_VERSION_MINOR + 1024 * TVK_VERSION_MAJOR;

int flagof(const Env *env, int e) { return env->flagwords[e]; }

// Frees an index that no environment links any more.
void dropindex(Env *env, ParamIndex *idx) {
  if (!idx) return;
  strmapfree(env, &idx->map);
  envfree(env, idx->entries);
  envfree(env, idx);
}

// Frees the string texts held in the slots of `holder`.
void freestrings(Env *env, Env *holder) {
  ParamIndex *idx = holder->paramindex;
  for (int e = 0; idx && e < idx->count; e++)
    if (idx->entries[e].type == PARAM_STR && idx->entries[e].slot) {
      char **slot = reinterpret_cast<char **>(reinterpret_cast<char *>(holder) + idx->entries[e].slot);
      envfreep(env, slot);
    }
}

// Clears the string slots of env; the texts stay with the snapshot.
void detachstrings(Env *env, const Env *snap) {
  ParamIndex *idx = snap->paramindex;
  for (int e = 0; idx && e < idx->count; e++)
    if (idx->entries[e].type == PARAM_STR && idx->entries[e].slot)
      *reinterpret_cast<char **>(reinterpret_cast<char *>(env) + idx->entries[e].slot) = nullptr;
}

// What the snapshot still owns once the start has succeeded.
void freesnapshot(Env *env, Env *snap) {
  freestrings(env, snap);  // the snapshot's texts, found through its own slots
  envfree(env, snap->logfilename);
  envfree(env, snap->flagwords);
  dropindex(env, snap->paramindex);
}

int positiveenv(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return 0;
  long n = std::strtol(v, nullptr, 10);
  return n > 0 && n <= 2000000000 ? static_cast<int>(n) : 0;
}

void readcores(Env *env) {
  int logical = 1, physical = 1;
  getcpucounts(&logical, &physical);
  if (logical > MAX_CORES) logical = MAX_CORES;
  int cap = MAX_CORES, a = 0, b = 0;
  if (getcputopology(&cap, env->coremap, &a, &b) != 0)
    for (int i = 0; i < MAX_CORES; i++) env->coremap[i] = -1;
  if (int n = positiveenv("TVK_CORES")) logical = n > MAX_CORES ? MAX_CORES : n;
  if (int n = positiveenv("TVK_PHYSICALCORES")) physical = n;
  env->logicalcores = logical;
  env->physicalcores = physical;
  env->allowedcores = getallowedcpus();
  if (const char *v = std::getenv("TVK_MAXCORES")) {
    long n = std::strtol(v, nullptr, 10);
    if (n > 0 && n < env->corecap) env->corecap = static_cast<int>(n);
  }
}

void applymemlimitenv(Env *env) {
  const char *v = std::getenv("TVK_MEMLIMIT");
  if (!v) return;
  char *end = nullptr;
  double x = std::strtod(v, &end);
  if (end == v) return;
  if (x >= 0 && x < 1e100) {
    if (x < env->MemLimit) env->MemLimit = x;
  } else if (x > -1e100 && x < 0) {
    if (-x < env->SoftMemLimit) env->SoftMemLimit = -x;
  }
}

int nolocaldisk(Env *env, const Env *snap) {
  if (!env->TORV_PAR_NOLOCALDISK && !snap->TORV_PAR_NOLOCALDISK) return 0;
  int e = findparam(env, "TORV_PAR_NOLOCALDISK");
  int quiet = (snap->flagwords[e] & PF_QUIETSET) ? 1 : 0;
  int rc = setintparamenv(env, "TORV_PAR_NOLOCALDISK", 1, quiet, 0);
  for (int k = 0; !rc && k < env->paramindex->count; k++)
    if (flagof(env, k) & PF_LOCALPATH) rc = refuseparam(env, env->paramindex->entries[k].name);
  return rc;
}

// Sets every parameter the host set before the start back on the new table.
int putback(Env *env, Env *snap) {
  ParamIndex *idx = env->paramindex;
  for (int e = 0; e < idx->count; e++) {
    int32_t sf = snap->flagwords[e];
    const ParamEntry &pe = idx->entries[e];
    // A value set quietly (the worker settings of createworkerenv) is the
    // caller's setting as much as one set aloud.
    if (!(sf & (PF_USERSET | PF_QUIETSET)) || pe.type == PARAM_MARK) continue;
    int quiet = (sf & PF_QUIETSET) ? 1 : 0;
    int rc = 0;
    if (pe.type == PARAM_INT) {
      rc = setintparamenv(env, pe.name, *intslot(snap, e), quiet, 0);
    } else if (pe.type == PARAM_DBL) {
      rc = setdblparamenv(env, pe.name, quiet, 0, *dblslot(snap, e));
    } else if (streqnocase(pe.name, "LogFile")) {
      // The file is open since the start began; keep its name readable.
      const char *t = *strslot(snap, e);
      if (t && t[0]) logprintf(env, "Set parameter %s to value \"%s\"\n", pe.name, t);
      if (setstrcopy(env, strslot(env, e), t)) rc = TVK_ERROR_OUT_OF_MEMORY;
    } else {
      rc = setstrparamenv(env, pe.name, strvalue(snap, e), quiet, 0);
    }
    if (rc) return rc;
    env->flagwords[e] |= sf;
  }
  return 0;
}

int connect(Env *env, Env *parent, int quiet) {
  switch (env->mode) {
    case CONN_COMPUTESERVER:
    case CONN_CSWORKER: return startcomputeserver(env, parent, quiet);
    case CONN_CLOUD: return startcloud(env);
    case CONN_CSMANAGER: return startmanager(env);
    case CONN_AUTO:
      if (env->CloudAccessID && env->CloudAccessID[0]) return startcloud(env);
      if (env->ComputeServer && env->ComputeServer[0]) return startcomputeserver(env, nullptr, 0);
      if (env->CSManager && env->CSManager[0]) return startmanager(env);
      return 0;
    default: return 0;
  }
}

void versionwarning(Env *env) {
  const char *api = getapiname(env->ClientKind);
  if (env->version == VERSION_WORD || !api[0]) return;
  int v = env->version;
  logprintf(env, "Warning: Torvek version mismatch between %s %d.%d.%d and C library %d.%d.%d\n", api,
            (v >> 10) & 31, (v >> 5) & 31, v & 31, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL);
}

int startrecord(Env *env) {
  if (!env->Record) return 0;
  if (env->CSBatchMode) {
    logprintf(env, "Warning: Recording currently not supported with Batch Optimization, disabling recording\n");
    env->Record = 0;
    return 0;
  }
  int rc = startrecording(env);
  return rc ? rc : recordenvstart(env);
}

// Steps of the start after the snapshot; any failure is rolled back by the caller.
int startsteps(Env *env, Env *snap, Env *parent, int readsettings, int quiet) {
  const char *logname = snap->logfilename ? snap->logfilename : snap->LogFile;
  if (logname && logname[0]) {
    if (openlogfile(env, logname, getapiname(env->ClientKind), 1) == TVK_ERROR_OUT_OF_MEMORY)
      return TVK_ERROR_OUT_OF_MEMORY;
  }
  int rc = newmutex(env, &env->startmutex);
  if (rc) return rc;
  readcores(env);
  if ((rc = buildparamindex(env, snap->paramindex)) || (rc = bindparams(env))) return rc;
  if ((rc = buildattrnamemap(env)) || (rc = buildbatchattrmap(env))) return rc;
  if ((rc = copyquietoutput(env, snap, 1))) return rc;
  if ((rc = nolocaldisk(env, snap))) return rc;
  if (readsettings) {
    env->settingsused = 1;
    rc = TVKreadparams(reinterpret_cast<TVKenv *>(env), "torvek.env");
    if (rc == TVK_ERROR_INVALID_ARGUMENT) {  // no settings file: nothing to read
      env->settingsused = 0;
      rc = 0;
    }
    if (rc) return rc;
  }
  if ((rc = copyquietoutput(env, snap, 1))) return rc;
  if ((rc = putback(env, snap))) return rc;
  if (env->ThreadLimit >= 1 && (rc = limitintparam(env, "Threads", env->ThreadLimit, 0))) return rc;
  if ((env->ClientKind == 6 || env->ClientKind == 7) && env->settingsused) logprintf(env, "Using torvek.env file\n");
  if (env->mode == CONN_LOCAL) env->flagwords[findparam(env, "Username")] |= PF_NOECHO;
  if ((rc = connect(env, parent, quiet))) return rc;
  if (env->CSBatchMode && env->mode != CONN_CSMANAGER) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Batch optimization (CSBatchMode) requires a cluster manager");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  versionwarning(env);
  if ((rc = startrecord(env))) return rc;
  applymemlimitenv(env);
  if (!env->TORV_PAR_NOMEMCOUNT && (rc = newmutex(env, &env->memmutex))) return rc;
  return 0;
}

// Releases what a failed start made and puts the snapshot back.
void rollback(Env *env, Env *snap, int rc) {
  freemutex(env, env->startmutex);
  freemutex(env, env->memmutex);
  strmapfree(env, &env->attrmaps[0]);
  strmapfree(env, &env->attrmaps[1]);
  if (env->logfile) std::fclose(env->logfile);
  envfree(env, env->logfilename);
  if (env->paramindex) {
    freestrings(env, env);
    dropindex(env, env->paramindex);
  }
  envfree(env, env->flagwords);
  std::memcpy(static_cast<void *>(env), static_cast<const void *>(snap), sizeof(Env));
  env->errorcode = rc;
}

}  // namespace

const char *getapiname(int kind) {
  static const char *const names[] = {"Python", "C++", "Java", ".NET", "Matlab", "R", "torvek_cl", "tvktune", "Batch"};
  return kind >= 0 && kind <= 8 ? names[kind] : "";
}

bool streqnocase(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return strcasecmp(a, b) == 0;
}

int startenvinternal(Env *env, Env *parent, int readsettings, int quiet) {
  int rc = validateenv(env);
  if (rc) {
    seterrortext(env, rc);
    return rc;
  }
  if (env->state != ENV_CREATED) {
    std::fputs("ERROR: Environment already started\n", stdout);
    std::fflush(stdout);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  auto *snap = static_cast<Env *>(envmalloc(env, sizeof(Env)));
  if (!snap) {
    seterrortext(env, TVK_ERROR_OUT_OF_MEMORY);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(static_cast<void *>(snap), static_cast<const void *>(env), sizeof(Env));
  env->state = ENV_STARTING;
  env->paramindex = nullptr;
  env->flagwords = nullptr;
  env->logfilename = nullptr;
  detachstrings(env, snap);
  rc = startsteps(env, snap, parent, readsettings, quiet);
  if (rc) {
    seterrortext(env, rc);
    rollback(env, snap, rc);
    envfree(env, snap);
    return rc;
  }
  env->state = ENV_STARTED;
  seterrortext(env, 0);
  freesnapshot(env, snap);
  envfree(env, snap);
  return 0;
}

int startcomputeserver(Env *env, Env *parent, int quiet) {
  if (!env->ComputeServer || !env->ComputeServer[0]) {
    seterror(env, TVK_ERROR_NO_SERVER, 1, "Must specify one or more Compute Servers");
    return TVK_ERROR_NO_SERVER;
  }
  return remoteconnect(env, parent, quiet);
}

int startmanager(Env *env) {
  if (!env->CSManager || !env->CSManager[0]) {
    seterror(env, TVK_ERROR_NO_SERVER, 1, "Must specify a Cluster Manager");
    return TVK_ERROR_NO_SERVER;
  }
  return remoteconnect(env, nullptr, 0);
}

int startcloud(Env *env) {
  if (!env->CloudAccessID || !env->CloudAccessID[0]) {
    seterror(env, TVK_ERROR_NO_SERVER, 1, "Must specify one or more Cloud Servers");
    return TVK_ERROR_NO_SERVER;
  }
  int rc = startcloudpool(env);
  if (!rc) rc = remoteconnect(env, nullptr, 0);
  if (rc == TVK_ERROR_NOT_SUPPORTED) {
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Kelvary Cloud is not supported with light library");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return rc;
}

int createworkerenv(Env *parent, Env **out, int priorityflag, int priority, const char *subgroup,
                    const char *workerbuild, int quiet, void *workerarg) {
  *out = nullptr;
  Env *env = nullptr;
  int rc = createenv(&env, -1, VERSION_WORD, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc) return rc;
  if (quiet)
    rc = setintparamenv(env, "OutputFlag", 0, 1, 0);
  else
    rc = copyquietoutput(env, parent, 1);
  if (!rc && priorityflag && env->CSPriority != priority) rc = setintparamenv(env, "CSPriority", priority, 1, 0);
  if (!rc && !priorityflag) rc = setdblparamenv(env, "CSQueueTimeout", 1, 0, 0.0);
  if (!rc && subgroup) rc = setstrparamenv(env, "TORV_PAR_CSSUBGROUP", subgroup, 1, 0);
  if (!rc && workerbuild) rc = setstrparamenv(env, "TORV_PAR_CSWORKERBUILD", workerbuild, 1, 0);
  if (!rc && parent->WorkerPool && parent->WorkerPool[0]) {
    rc = setstrparamenv(env, "ComputeServer", parent->WorkerPool, 1, 0);
    if (!rc) rc = setstrparamenv(env, "ServerPassword", parent->WorkerPassword, 1, 0);
  } else if (!rc) {
    const char *local = std::getenv("TVK_LOCAL_SERVER");
    rc = setstrparamenv(env, "ComputeServer", local ? local : parent->ComputeServer, 1, 0);
    const char *pw = std::getenv("TVK_CLUSTER_PASSWORD");
    if (!rc && pw) rc = setstrparamenv(env, "ServerPassword", pw, 1, 0);
  }
  if (!rc) {
    env->mode = CONN_CSWORKER;
    env->workerarg = workerarg;
    rc = startenvinternal(env, parent, 0, quiet);
  }
  if (!rc && quiet) rc = copyquietoutput(env, parent, 1);
  setenvcallback(env, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  seterrortext(env, rc);
  env->workerarg = nullptr;
  *out = env;
  return rc;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKstartenv(TVKenv *h) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  if (env->state == ENV_STARTED) return 0;
  bool handler = env->ClientKind == 0 || env->ClientKind == 6 || env->ClientKind == 7;
  if (handler) installenvsiginthandler(env);
  rc = startenvinternal(env, nullptr, 1, 0);
  if (handler) restoreenvsiginthandler(env);
  return rc;
}

TVK_API int TVKloadenvinternal(TVKenv **envP, const char *logfilename, int major, int minor, int technical) {
  int rc = TVKemptyenvinternal(envP, major, minor, technical);
  if (rc || !*envP) return rc;
  Env *env = reinterpret_cast<Env *>(*envP);
  rc = openlogfile(env, logfilename, nullptr, 0);
  if (!rc) rc = startenvinternal(env, nullptr, 1, 0);
  seterrortext(env, rc);
  return rc;
}

TVK_API int TVKloadenv(TVKenv **envP, const char *logfilename) {
  return TVKloadenvinternal(envP, logfilename, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL);
}

TVK_API int TVKloadenvadv(TVKenv **envP, const char *logfilename, int clientkind, int major, int minor,
                          int technical, const char *computeserver, const char *router, const char *password,
                          const char *group, int priority, int idletimeout, const char *cloudaccessid,
                          const char *cloudsecretkey, int (*cb)(TVKmodel *, void *, int, void *), void *usrdata,
                          int (*logcb)(char *, void *), void *logcbdata) {
  int rc = TVKemptyenvadvinternal(envP, clientkind, major, minor, technical, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
  if (rc || !*envP) return rc;
  Env *env = reinterpret_cast<Env *>(*envP);
  env->logcb = logcb;
  env->logcbdata = logcbdata;
  rc = setenvcallback(env, nullptr, cb, nullptr, usrdata, nullptr, 4095);
  if (!rc) rc = openlogfile(env, logfilename, nullptr, 0);
  const struct {
    const char *name, *value;
  } texts[] = {{"ComputeServer", computeserver}, {"CSRouter", router}, {"ServerPassword", password}, {"CSGroup", group}};
  for (const auto &t : texts)
    if (!rc && t.value) rc = setstrparamenv(env, t.name, t.value, 0, 0);
  if (!rc && priority >= -100 && priority <= 100 && priority != 0)
    rc = setintparamenv(env, "CSPriority", priority, 0, 0);
  if (!rc && idletimeout != -1) rc = setintparamenv(env, "CSIdleTimeout", idletimeout, 0, 0);
  if (!rc && cloudaccessid) rc = setstrparamenv(env, "CloudAccessID", cloudaccessid, 0, 0);
  if (!rc && cloudsecretkey) rc = setstrparamenv(env, "CloudSecretKey", cloudsecretkey, 0, 0);
  if (!rc) rc = startenvinternal(env, nullptr, 1, 0);
  setenvcallback(env, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  seterrortext(env, rc);
  return rc;
}
