// The tune parameter specifications of an environment.
#include <cstring>
#include <strings.h>

#include "env/env.h"
#include "env/envstart.h"
#include "env/errors.h"
#include "env/param.h"
#include "remote/remotefiles.h"
#include "runtime/malloc.h"
#include "tune/tune.h"

namespace tvk {

namespace {

UserTuneParam *specs(Env *env) { return static_cast<UserTuneParam *>(env->tunespecs); }

// A copy of n doubles (null for none); false when out of memory.
bool copyvalues(Env *env, const double *src, int n, double **out) {
  *out = nullptr;
  if (!src || n == 0) return true;
  *out = envalloc<double>(env, static_cast<size_t>(n));
  if (!*out) return false;
  std::memcpy(*out, src, static_cast<size_t>(n) * sizeof(double));
  return true;
}

// The record index of an entry, made on first use; -1 when out of memory.
int specindex(Env *env, int entry) {
  int count = env->paramindex->count;
  if (!env->tunespecmap) {
    env->tunespecmap = envalloc<int32_t>(env, static_cast<size_t>(count));
    if (!env->tunespecmap) return -1;
    for (int e = 0; e < count; e++) env->tunespecmap[e] = -1;
  }
  int idx = env->tunespecmap[entry];
  if (idx >= 0) return idx;
  UserTuneParam *arr = specs(env);
  if (!envresize(env, &arr, static_cast<size_t>(env->numtunespecs) + 1)) return -1;
  env->tunespecs = arr;
  idx = env->numtunespecs++;
  arr[idx] = UserTuneParam{entry, 0, nullptr, nullptr, -1e100, 1e100, 0};
  env->tunespecmap[entry] = idx;
  return idx;
}

}  // namespace

int isnontunableparam(Env *env, int entry) {
  if (!env || !env->paramindex || entry < 0 || entry >= env->paramindex->count) return 1;
  const ParamEntry &pe = env->paramindex->entries[entry];
  if (pe.type == PARAM_MARK || pe.slot == 0) return 1;
  if (env->flagwords[entry] & (PF_KIND | PF_NOECHO | PF_BEFORESTART | PF_LOCALONLY)) return 1;
  // Settings that describe the run rather than the solver: changing them
  // would measure something else, not solve faster.
  static const char *const kept[] = {"Seed",          "TimeLimit",    "WorkLimit",    "MemLimit",
                                     "SoftMemLimit",  "OutputFlag",   "CSQueueTimeout", "CSIdleTimeout",
                                     "CSPriority",    "CSTLSInsecure", "TSPort",      "Record",
                                     "ResultFile",    "LogToConsole", "LogFile",      "CSClientLog"};
  for (const char *k : kept)
    if (streqnocase(pe.name, k)) return 1;
  return strncasecmp(pe.name, "Tune", 4) == 0 || strncasecmp(pe.name, "TORV_PAR_TUNE", 13) == 0;
}

int addusertuneparam(Env *env, const char *name, int count, const double *values, const double *weights, double min,
                 double max, double weight) {
  int e = name ? findparam(env, name) : -1;
  if (e < 0 || env->paramindex->entries[e].slot == 0) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'", name ? name : "");
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  int type = env->paramindex->entries[e].type;
  if ((type != PARAM_INT && type != PARAM_DBL) || isnontunableparam(env, e)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Parameter cannot be tuned: '%s'", name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (count < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (count > 0 && !values) return TVK_ERROR_NULL_ARGUMENT;
  if (env->remoterole > 0) {
    int rc = remoteaddtuneparam(env, name, count, values, weights, min, max, weight);
    if (rc) return rc;
  }
  double *v, *w = nullptr;
  if (!copyvalues(env, values, count, &v) || !copyvalues(env, weights, count, &w)) {
    envfree(env, v);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int idx = specindex(env, e);
  if (idx < 0) {
    envfree(env, v);
    envfree(env, w);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  UserTuneParam &s = specs(env)[idx];
  envfree(env, s.values);
  envfree(env, s.weights);
  s = UserTuneParam{e, count, v, w, min, max, weight};
  return 0;
}

const UserTuneParam *getusertuneparam(Env *env, int entry) {
  if (!env || !env->tunespecmap || !env->paramindex || entry < 0 || entry >= env->paramindex->count) return nullptr;
  int idx = env->tunespecmap[entry];
  return idx < 0 ? nullptr : &specs(env)[idx];
}

void freeusertuneparams(Env *env) {
  UserTuneParam *arr = specs(env);
  for (int i = 0; arr && i < env->numtunespecs; i++) {
    envfree(env, arr[i].values);
    envfree(env, arr[i].weights);
  }
  envfreep(env, &env->tunespecs);
  envfreep(env, &env->tunespecmap);
  env->numtunespecs = 0;
}

}  // namespace tvk
