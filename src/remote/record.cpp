#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/remote.h"
#include "remote/remotederived.h"
#include "remote/remoteopt.h"
#include "remote/remoteupdate.h"
#include "remote/remotewrite.h"

namespace tvk {

int startrecording(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

int recordenvstart(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

// A recording can only exist once the recorder is built; nothing to close.
void recordenvfree(Env *) {}
void stoprecording(Env *env) { env->recording = nullptr; }

int recordsetparam(Env *env, const char *, const char *) {
  return unbuilt(env, "API recording is not available in this build");
}

int recordresetparams(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

int recordtunemodels(Env *env, int, Model **) { return unbuilt(env, "recording tuning calls"); }

int recordcall(Env *env, int, const CallArgs *) { return unbuilt(env, "recording remote calls"); }

int recordoptimize(Model *model) { return unbuilt(model->env, "recording optimize calls"); }

int recordresult(Model *model) { return unbuilt(model->env, "recording optimization results"); }

int recordcomputeiis(Model *model) { return unbuilt(model->env, "recording IIS computations"); }

int recordwrite(Model *model, const char *) { return unbuilt(model->env, "recording file writes"); }

int recordmodelupdate(Model *model) { return unbuilt(model->env, "recording model updates"); }

int recordmodelsize(Model *model) { return unbuilt(model->env, "recording model sizes"); }

int recordderivedmodel(Model *model, Env *, Model *, int) {
  return unbuilt(model->env, "recording derived models");
}

int recordfeasrelax(Model *model, int, int, const double *, const double *, const double *) {
  return unbuilt(model->env, "recording feasibility relaxations");
}

int recordnewmodel(Model *, Env *env, const char *, int, int, int, double, const double *, const char *,
                   const double *, const int64_t *, const int *, const int *, const double *, const double *,
                   const double *, const char *, int, const int *, const int *, const double *, char **, char **) {
  return unbuilt(env, "API recording is not available in this build");
}

}  // namespace tvk
