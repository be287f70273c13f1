#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/remote.h"

namespace tvk {

int remoteconnect(Env *env, Env *, int) { return unbuilt(env, "remote solving is not available in this build"); }

// Without a session there is nothing to end.
void remotedisconnect(Env *) {}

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

// No asynchronous remote call can run without a session.
int isasyncbusy(Env *) { return 0; }

void stopkeepalive(Env *, ClientRec *) {}

void freeasyncrec(Env *env) { env->asyncrec = nullptr; }

}  // namespace tvk
