/*
 * Each function here checks that a call can be made, packs its values into one CallArgs list and
 * sends them as one status call, holding the client lock only around that exchange. The first
 * argument is the role of the environment or the remote mark of the model. The three attribute
 * functions differ only in the command they pass to a shared sender. Optional or empty arrays
 * travel with length 0, so the number and order of the arguments stay fixed.
 */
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
#include "model/pending.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/session.h"

namespace tvk {

// Returns 0 without sending when the role is below 1, the parameter is zero, an asynchronous
// optimize is running or there is no client, so 0 does not prove that a message went out.
int remotemsgf(Env *env, const char *fmt, ...) {
  if (env->remoterole < 1 || !env->TORV_PAR_CSREMOTEMSG || isasyncbusy(env)) return 0;
  // An environment with a master uses the master's client, not its own.
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) return 0;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // A message is cut at 1023 characters plus the terminator.
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  int32_t id = env->remoterole;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  // The length counts the terminating NUL: "abc" is sent as 4 bytes.
  addcallarg(&args, ARG_STRING, std::strlen(text) + 1, text);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_MSG, nullptr, &args);
  unlockclient(c);
  return rc;
}

int remoteaddtuneparam(Env *env, const char *name, int count, const double *values, const double *weights,
                       double min, double max, double weight) {
  // The order differs between the two: count, values and weights move behind the three scalars.
  // Swapped doubles would still compile.
  return remotereadtuneparams(env, name, min, max, weight, count, values, weights);
}

int remotereadtuneparams(Env *env, const char *name, double min, double max, double weight, int count,
                         const double *values, const double *weights) {
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = env->remoterole, n = count;
  // Guards the unsigned conversion: a count of -1 gives length 0 rather than a huge one.
  uint64_t k = count > 0 ? static_cast<uint64_t>(count) : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
  addcallarg(&args, ARG_DOUBLE, 1, &min);
  addcallarg(&args, ARG_DOUBLE, 1, &max);
  addcallarg(&args, ARG_DOUBLE, 1, &weight);
  addcallarg(&args, ARG_INT, 1, &n);
  // A null array is sent empty while n keeps its value, so count 3 without weights travels as n =
  // 3, three values and no weights.
  addcallarg(&args, ARG_DOUBLES, values ? k : 0, values);
  addcallarg(&args, ARG_DOUBLES, weights ? k : 0, weights);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_TUNEPARAM, nullptr, &args);
  unlockclient(c);
  // Runs after the unlock, and only for a nonzero code.
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remotesendbasisfile(Model *model, int ncols, long long colbytes, const int *codes, const char *colnames,
                        int nrows, long long rowbytes, const char *rownames) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = model->remote, nc = ncols, nr = nrows;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &nc);
  addcallarg(&args, ARG_INTS, ncols > 0 ? static_cast<uint64_t>(ncols) : 0, codes);
  // The packed names contain NULs, so they go as counted bytes: "x" and "y1" take 2 + 3 = 5 bytes.
  // A string argument measured with strlen would end after "x".
  addcallarg(&args, ARG_CHARS, colbytes > 0 ? static_cast<uint64_t>(colbytes) : 0, colnames);
  addcallarg(&args, ARG_INT, 1, &nr);
  addcallarg(&args, ARG_CHARS, rowbytes > 0 ? static_cast<uint64_t>(rowbytes) : 0, rownames);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_READBASIS, nullptr, &args);
  unlockclient(c);
  return rc;
}

int remotesendattrfile(Model *model, int command, const char *attr, int kind, int count, long long namebytes,
                       const char *names, long long valuebytes, const char *values) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  // The values change the model as a change call would.
  int rc = openpendingchanges(model);
  // Nothing has been sent yet, so the worker sees no values when the pending changes cannot be
  // opened.
  if (rc) return rc;
  int32_t id = model->remote, k = kind, n = count;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_STRING, std::strlen(attr) + 1, attr);
  addcallarg(&args, ARG_INT, 1, &k);
  addcallarg(&args, ARG_INT, 1, &n);
  addcallarg(&args, ARG_CHARS, namebytes > 0 ? static_cast<uint64_t>(namebytes) : 0, names);
  addcallarg(&args, ARG_CHARS, valuebytes > 0 ? static_cast<uint64_t>(valuebytes) : 0, values);
  lockclient(c);
  // The command comes straight from the caller and is not checked here; the wrappers below each
  // fix one.
  rc = remotecallstatus(c, command, nullptr, &args);
  unlockclient(c);
  return rc;
}

int remotesetattrfileints(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values) {
  return remotesendattrfile(model, CMD_INTATTRFILE, attr, kind, count, namebytes, names, valuebytes, values);
}

int remotesetattrfiledbls(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values) {
  return remotesendattrfile(model, CMD_DBLATTRFILE, attr, kind, count, namebytes, names, valuebytes, values);
}

int remotesetattrfiletags(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                          long long valuebytes, const char *values) {
  return remotesendattrfile(model, CMD_TAGATTRFILE, attr, kind, count, namebytes, names, valuebytes, values);
}

}  // namespace tvk
