// The optimize-type operations of a remote model: each sends its command
// one-way and relays the worker's events until the final reply.
#include "remote/remoteopt.h"

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/remoteattr.h"
#include "remote/remoteupdate.h"
#include "remote/replies.h"
#include "remote/session.h"

namespace tvk {

namespace {

// The where-mask of the host's callback, 0 without one.
int32_t callbackmask(Env *env) { return activecallback(env) && env->cbdata ? env->cbdata->wheremask : 0; }

// The result of a relayed operation for its forwarder: the worker's error
// text comes with a worker status; a callback's error keeps its own text.
int finishrelayed(Model *model) {
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return 0;
  int rc = relayoutcome(ra);
  if (rc && (ra->workerstatus || rc == TVK_ERROR_NETWORK)) remotecheckerror(model->env, rc);
  return rc;
}

// One optimize-type command with the model id and the event mask, relayed
// on this thread (or the record's for an asynchronous optimize).
int relayed(Model *model, int command, int32_t mask, bool async) {
  Env *env = model->env;
  ClientRec *c = forwardclient(env);
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &mask);
  lockclient(c);
  int rc = startrelayed(model, command, &args, async ? 1 : 0);
  unlockclient(c);
  if (rc) {
    remotecheckerror(env, rc);
    return rc;
  }
  return async ? 0 : finishrelayed(model);
}

int optimizetype(Model *model, int command, bool optimize) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  if (!forwardclient(env)) return forwardnoclient(env);
  bool async = optimize && atomicget(model->async) == 1;
  int rc = remoteupdatemodel(model);
  if (rc) return rc;
  const char *solfiles = env->SolFiles;
  bool writesols = optimize && solfiles && solfiles[0];
  // The solution files are written while the relay holds the exchange:
  // the variable names they carry must be at hand before it starts.
  if (writesols && (rc = fetchcachedattr(model, "VarName")) && rc != TVK_ERROR_DATA_NOT_AVAILABLE) return rc;
  int32_t mask = optimize ? optimizeeventmask(callbackmask(env), writesols ? 1 : 0, async ? 1 : 0)
                          : callbackmask(env);
  return relayed(model, command, mask, async);
}




}  // namespace

int remoteoptimize(Model *model) { return optimizetype(model, CMD_OPTIMIZE, true); }

int remotecomputeiis(Model *model) { return optimizetype(model, CMD_COMPUTEIIS, false); }

int remotereset(Model *model, int clearall) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = model->remote, all = clearall;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &all);
  lockclient(c);
  int rc = startrelayed(model, CMD_RESET, &args, 0);
  unlockclient(c);
  if (rc) {
    remotecheckerror(env, rc);
    return rc;
  }
  return finishrelayed(model);
}

int remotepresolvemodel(Model *model, Model **out) {
  *out = nullptr;
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  Model *shell = nullptr;
  int rc = newemptymodel(env, &shell);
  if (rc) return rc;
  int32_t id = model->remote, mask = callbackmask(env);
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &mask);
  lockclient(c);
  rc = startrelayed(model, CMD_PRESOLVEMODEL, &args, 0);
  int32_t v[11] = {};
  // The worker sends the new model's values whatever the relay's outcome.
  if (!rc) {
    int got = remoterecvreplies(c, TRANSPORT_HTTP, 11, FETCHDEFAULT);
    if (!got && !replyints(c, 0, 11, v)) got = badreply(c, "the presolve of a model");
    rc = relayoutcome(remoteasyncof(env));
    if (!rc) rc = got;
  }
  unlockclient(c);
  if (!rc && v[0] > 0) {
    shell->remote = v[0];
    shell->env->remoterole = v[1];
    setderivedcounts(shell, v + 2);
    *out = shell;
    return 0;
  }
  freemodelinternal(&shell);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

}  // namespace tvk
