#include "remote/remotefiles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/remote.h"

namespace tvk {

int remotemsgf(Env *env, const char *fmt, ...) {
  if (env->remoterole < 1 || !env->TORV_PAR_CSREMOTEMSG || isasyncbusy(env)) return 0;
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) return 0;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  int32_t id = env->remoterole;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_STRING, std::strlen(text) + 1, text);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_MSG, nullptr, &args);
  unlockclient(c);
  return rc;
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

}  // namespace tvk
