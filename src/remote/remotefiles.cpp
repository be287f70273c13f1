#include "remote/remotefiles.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotemsgf(Env *env, const char *, ...) {
  return unbuilt(env, "messages to a remote server are not available in this build");
}

int remoteaddtuneparam(Env *env, const char *, int, const double *, const double *, double, double, double) {
  return unbuilt(env, "remote tune parameter registration is not available in this build");
}

int remotereadbasis(Model *model, int, long long, const int *, const char *, int, long long, const char *) {
  return unbuilt(model->env, "basis files of remote models");
}

int remotesetattrints(Model *model, const char *, int, int, long long, const char *, long long, const char *) {
  return unbuilt(model->env, "attribute files of remote models");
}

int remotesetattrdbls(Model *model, const char *, int, int, long long, const char *, long long, const char *) {
  return unbuilt(model->env, "attribute files of remote models");
}

int remotesetattrtags(Model *model, const char *, int, int, long long, const char *, long long, const char *) {
  return unbuilt(model->env, "attribute files of remote models");
}

int remotegetjsonsol(Model *model, char **) { return unbuilt(model->env, "JSON solutions of remote models"); }

}  // namespace tvk
