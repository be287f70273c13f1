// Models that live on a compute server: their creation, which sends the
// loaded data and takes the worker's counts, and their release.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/model.h"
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
#include "remote/terminate.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Waits for the end of the model's asynchronous optimize: busy rounds
// first, then a millisecond per round.
void waitforend(Model *model) {
  // There is no time limit, so the caller must have asked the optimize to stop first, as
  // remotefreemodel does. The first 200000 rounds only yield, which keeps the delay small when the
  // end is near.
  for (long round = 0; isasyncrunning(model); ++round) {
    if (round < 200000)
      sched_yield();
    else
      usleep(1000);
  }
}

}  // namespace

// Packs the names, sends the data in one call and stores the returned ids, then sends a
// begin-update command and lets remoteendupdate complete the exchange. Until the reply has passed
// its checks, model->remote is left as it was.
int remotenewmodel(Model *model, Env *env, const char *name, int numvars, int numconstrs, int objsense,
                   double objcon, const double *obj, const char *sense, const double *rhs, const int64_t *vbeg,
                   const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                   const char *vtype, int numqnz, const int *qrow, const int *qcol, const double *qval,
                   char **varnames, char **constrnames) {
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  NewModelData d{};
  d.envid = env->remoterole;
  d.name = name;
  d.numvars = numvars;
  d.numconstrs = numconstrs;
  d.objsense = objsense;
  d.objcon = objcon;
  d.obj = obj;
  d.sense = sense;
  d.rhs = rhs;
  d.vbeg = vbeg;
  d.vlen = vlen;
  d.vind = vind;
  d.vval = vval;
  d.lb = lb;
  d.ub = ub;
  d.vtype = vtype;
  d.numqnz = numqnz;
  d.qrow = qrow;
  d.qcol = qcol;
  d.qval = qval;
  char *vnames = nullptr, *cnames = nullptr;
  // A missing name array is packed as zero strings. The second packing is skipped if the first
  // fails, leaving cnames null for the shared cleanup.
  int rc = packstrings(env, varnames ? numvars : 0, varnames, &d.varnamesize, &vnames);
  if (!rc) rc = packstrings(env, constrnames ? numconstrs : 0, constrnames, &d.constrnamesize, &cnames);
  d.varnames = vnames;
  d.constrnames = cnames;
  CallArgs args{};
  if (!rc) rc = newmodelargs(&d, &args);
  if (rc) {
    envfree(env, vnames);
    envfree(env, cnames);
    return rc;
  }
  // Held through the creation and both update steps, so no other user of this lock can put a call
  // between them.
  lockclient(c);
  rc = remotecall(c, CMD_NEWMODEL, nullptr, 3, &args);
  int32_t status = 0, modelid = 0, envid = 0;
  if (!rc && !(replyint(c, 0, &status) && replyint(c, 1, &modelid) && replyint(c, 2, &envid)))
    rc = badreply(c, "the creation of a model");
  if (!rc) rc = status;
  // A status of 0 with model id 0 is still a failure: only ids from 1 up mark a model as remote.
  if (!rc && modelid < 1) rc = TVK_ERROR_NETWORK;
  if (!rc) {
    // Set before the update steps and kept if they fail, so remotefreemodel can still release the
    // worker's model.
    model->remote = modelid;
    model->env->remoterole = envid;
    CallArgs begin{};
    addcallarg(&begin, ARG_INT, 1, &modelid);
    rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_BEGINUPDATE, nullptr, &begin);
    if (!rc) rc = remoteendupdate(c, model);
  }
  unlockclient(c);
  // d points into both blocks, so they are freed only once the exchange is over.
  envfree(env, vnames);
  envfree(env, cnames);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remotefreemodel(Model *model) {
  Env *env = model->env;
  ClientRec *c = forwardclient(env);
  // Also makes a second release do nothing, since the first one sets the mark to 0.
  if (!c || model->remote < 1) return 0;
  if (isasyncrunning(model)) {
    logprintf(env, "Optimization still in progress - waiting\n");
    remoteterminate(model);
    waitforend(model);
  } else if (isasyncbusy(env)) {
    // Another model's optimize holds the worker: this one stays there.
    logprintf(env, "Warning: tried to free model while optimization in progress\n");
    // The mark is kept here, so a later call can still release the model.
    return 0;
  }
  // Taken only after the wait above, so the lock is not held while the optimize winds down.
  lockclient(c);
  envfreep(env, &c->kepttext);
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  int rc = remotecall(c, CMD_FREEMODEL, nullptr, 0, &args);
  unlockclient(c);
  // Cleared even when the call failed: the release is not tried again, and rc is the only sign of
  // the failure.
  model->remote = 0;
  return rc;
}

}  // namespace tvk
