#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/replies.h"
#include "remote/remote.h"
#include "remote/session.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

char *copytext(Env *env, const char *text) {
  size_t n = std::strlen(text) + 1;
  char *p = static_cast<char *>(envmalloc(env, n));
  if (p) std::memcpy(p, text, n);
  return p;
}

// Hands a parameter change to the relay of the running optimize and waits
// until the relay has taken it or the optimize has ended. *taken is false
// when the optimize ended first: the change is then still to be made.
int handtorelay(Env *env, RemoteAsync *ra, const char *name, const char *value, bool *taken) {
  Env *master = forwardmaster(env);
  char *n = copytext(master, name), *v = copytext(master, value);
  if (!n || !v) {
    envfree(master, n);
    envfree(master, v);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  lockmutex(ra->progress.mutex);
  envfree(master, ra->pendingname);
  envfree(master, ra->pendingvalue);
  ra->pendingvalue = v;
  ra->pendingname = n;
  ra->pendingenvid = env->remoterole;
  int64_t ticket = ra->pendingticket = ++ra->ticketseq;
  unlockmutex(ra->progress.mutex);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (long round = 0;; ++round) {
    lockmutex(ra->progress.mutex);
    bool waiting = ra->pendingname != nullptr && ra->running.load();
    unlockmutex(ra->progress.mutex);
    if (!waiting) break;
    if (round < 200000)
      sched_yield();
    else
      usleep(1000);
  }
  // An optimize that ended before its relay looked leaves the change here.
  lockmutex(ra->progress.mutex);
  *taken = !(ra->pendingname && ra->pendingticket == ticket);
  if (!*taken) {
    ra->pendingticket = 0;
    envfreep(master, &ra->pendingname);
    envfreep(master, &ra->pendingvalue);
  }
  unlockmutex(ra->progress.mutex);
  return 0;
}

}  // namespace

int remotesetparam(Env *env, const char *name, const char *value, int quiet, int echoalways) {
  if (!value) return TVK_ERROR_NULL_ARGUMENT;
  if (std::strcmp(name, "NodefileStart") == 0 && std::strtod(value, nullptr) != 1e100) {
    logprintf(env, "Warning: Use node files with caution on Torvek Cloud or Vazuvoz Arurid.\n");
    logprintf(env, "         Check the server log files to verify!\n");
  }
  ClientRec *c = forwardclient(env);
  if (!c) return 0;
  int32_t envid = env->remoterole;
  CallArgs args{};
  if (RemoteAsync *ra = remoteasyncof(env); ra && isasyncbusy(env)) {
    if (!incallback(env)) {
      bool taken = false;
      int rc = handtorelay(env, ra, name, value, &taken);
      if (rc || taken) return rc;
      return remotesetparam(env, name, value, quiet, echoalways);
    }
    // The callback runs on the relay's thread, which holds the lock.
    addcallarg(&args, ARG_INT, 1, &envid);
    addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
    addcallarg(&args, ARG_STRING, std::strlen(value) + 1, value);
    return remotesendoneway(c, TRANSPORT_HTTP, CMD_CBSETPARAM, nullptr, &args);
  }
  int32_t flags[2] = {quiet, echoalways};
  int rc = setparamargs(&envid, name, value, flags, &args);
  if (rc) return rc;
  lockclient(c);
  rc = remotecallstatus(c, CMD_SETPARAM, nullptr, &args);
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remoteresetparams(Env *env) {
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return 0;
  int32_t envid = env->remoterole;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_RESETPARAMS, nullptr, &args);
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

namespace {

// One call with an owner id and an index, answered by a status and the env
// id of the server's counterpart of a new child environment, which becomes
// the child's remote role.
int askchild(Env *errenv, int command, int32_t owner, int index, Env *child) {
  if (isasyncbusy(errenv)) return forwardbusy(errenv);
  ClientRec *c = forwardclient(errenv);
  if (!c) return forwardnoclient(errenv);
  if (!child) return TVK_ERROR_INVALID_ARGUMENT;
  int32_t i = index;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &owner);
  addcallarg(&args, ARG_INT, 1, &i);
  lockclient(c);
  int rc = remotecall(c, command, nullptr, 2, &args);
  int32_t status = 0, envid = 0;
  if (!rc && (!replyint(c, 0, &status) || !replyint(c, 1, &envid))) rc = badreply(c, "a child environment");
  if (!rc) rc = status;
  if (!rc && envid <= 0) rc = badreply(c, "a child environment");
  unlockclient(c);
  if (rc) {
    remotecheckerror(errenv, rc);
    return rc;
  }
  child->remoterole = envid;
  return 0;
}

// A call with one id and no reply values; the status is not examined
// further (the worker's text stays on the worker).
int discardfamily(Env *errenv, int command, int32_t owner) {
  if (isasyncbusy(errenv)) return forwardbusy(errenv);
  ClientRec *c = forwardclient(errenv);
  if (!c) return forwardnoclient(errenv);
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &owner);
  lockclient(c);
  int rc = remotecall(c, command, nullptr, 0, &args);
  unlockclient(c);
  return rc;
}

Env *member(Env **list, int32_t count, int index) { return list && index >= 0 && index < count ? list[index] : nullptr; }

}  // namespace

int remotegetchildenv(Model *model, Env **list, int32_t count, int index, int command) {
  return askchild(model->env, command, model->remote, index, member(list, count, index));
}

int remotegetconcurrentenv(Model *model, int index) {
  return remotegetchildenv(model, model->concurrentenvs, model->numconcurrentenvs, index, CMD_GETCONCURRENTENV);
}

int remotegetmultiobjenv(Model *model, int index) {
  return remotegetchildenv(model, model->multiobjenvs, model->nummultiobjenvs, index, CMD_GETMULTIOBJENV);
}

int remotediscardchildenvs(Model *model, int command) { return discardfamily(model->env, command, model->remote); }

int remotediscardconcurrentenvs(Model *model) { return remotediscardchildenvs(model, CMD_DISCARDCONCURRENTENVS); }

int remotediscardmultiobjenvs(Model *model) { return remotediscardchildenvs(model, CMD_DISCARDMULTIOBJENVS); }

int remotegettuneenv(Env *env, int index) {
  return askchild(env, CMD_GETTUNEENV, env->remoterole, index, member(env->tuneenvs, env->numtuneenvs, index));
}

int remotereadsettings(Env *env, int index) {
  return askchild(env, CMD_READSETTINGS, env->remoterole, index,
                  member(env->tuneignoreenvs, env->numtuneignoreenvs, index));
}

int remotediscardtuneenvs(Env *env) { return discardfamily(env, CMD_DISCARDTUNEENVS, env->remoterole); }

int remotetuneworkers(Env *env) {
  return unbuilt(env, "distributed tuning on compute-server workers is not available in this build");
}

}  // namespace tvk
