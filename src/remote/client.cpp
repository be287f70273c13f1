#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/remote.h"

namespace tvk {

int remotesetparam(Env *env, const char *, const char *, int, int) {
  return unbuilt(env, "remote parameter changes are not available in this build");
}

int remoteresetparams(Env *env) { return unbuilt(env, "remote parameter resets are not available in this build"); }

int remotegettuneenv(Env *env, int) { return unbuilt(env, "remote tuning environments are not available in this build"); }

int remotereadsettings(Env *env, int) {
  return unbuilt(env, "remote tuning environments are not available in this build");
}

int remotediscardtuneenvs(Env *env) {
  return unbuilt(env, "remote tuning environments are not available in this build");
}

int remotegettrialresult(Model *model, double *) {
  return unbuilt(model->env, "remote tuning trials are not available in this build");
}

int remotetune(Env *env, int, Model **) { return unbuilt(env, "tuning remote models is not available in this build"); }

int remotegettunelog(Env *env, int, char **log) {
  *log = nullptr;
  return unbuilt(env, "tuning results of remote models are not available in this build");
}

int remotegettuneresults(Env *env) {
  return unbuilt(env, "tuning results of remote models are not available in this build");
}

int remotetuneworkers(Env *env) {
  return unbuilt(env, "distributed tuning on compute-server workers is not available in this build");
}

}  // namespace tvk
