#include "remote/remoteupdate.h"

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pending.h"
#include "model/pdata.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remoteattr.h"
#include "remote/replies.h"
#include "remote/callqueue.h"
#include "remote/remote.h"
#include "remote/session.h"
#include "model/pending.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// What a confirmed update leaves behind: no pending changes, no warm
// start, and an empty name store for the names of the next changes.
int dropsent(Model *model) {
  Env *env = model->env;
  freependingchanges(env, &model->pending);
  freewarmstart(model);
  ProblemData *pd = model->pdata;
  // The names of a remote model live on the worker; the store only holds
  // those of the changes just sent, unless the model keeps names locally.
  if (pd && pd->namearena && !pd->varnames && !pd->constrnames && !pd->qconstrnames) {
    arenafree(env, &pd->namearena);
    if (!(pd->namearena = arenanew(env, 1024))) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int sendupdate(Model *model, ClientRec *c) {
  int32_t id = model->remote;
  CallArgs begin{};
  addcallarg(&begin, ARG_INT, 1, &id);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_BEGINUPDATE, nullptr, &begin);
  if (!rc) rc = writechangerecords(model, c, 0);
  if (!rc) rc = remoteendupdate(c, model);
  return rc;
}

}  // namespace

int remoteupdatemodel(Model *model) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  clearattrcache(model);
  if (!model->pending && !model->warmstart) return 0;
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  lockclient(c);
  // The exchange reads the switch from the client's environment (the
  // master), not from the model's copy of it.
  Env *cenv = c->env;
  int savedbuffer = cenv->TORV_PAR_BUFFERRPC;
  if (savedbuffer == -1) cenv->TORV_PAR_BUFFERRPC = 1;
  int rc = sendupdate(model, c);
  // Records held back for a batch that never left would otherwise go out
  // ahead of the next update, which sends them again.
  if (rc && c->codec.deferred) resetcallqueue(c->codec.deferred);
  if (!rc) freecallqueue(env, &c->codec.deferred);
  cenv->TORV_PAR_BUFFERRPC = savedbuffer;
  unlockclient(c);
  if (!rc) rc = dropsent(model);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remoteendupdate(ClientRec *c, Model *model) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_ENDUPDATE, nullptr, &args);
  if (!rc) rc = remoterecvreplies(c, TRANSPORT_HTTP, 19, FETCHDEFAULT);
  if (rc) return rc;
  int32_t v[19];
  if (!replyints(c, 0, 19, v)) return badreply(c, "the end of a model update");
  // The worker's counts stand for the model's, whatever the status: they
  // are those of its model as it now is.
  ProblemData *pd = model->pdata;
  if (pd) {
    pd->numconstrs = v[1];
    pd->numvars = v[2];
    pd->modelsense = v[3];
    pd->numsos = v[4];
    pd->numqconstrs = v[5];
    pd->numbilinear = v[6];
    pd->numgenconstrs = v[7];
    pd->numnlconstrs = v[8];
    pd->numobj = v[9];
    pd->remotecounts[0] = v[10];
    pd->remotecounts[3] = v[11];
    pd->numscen = v[12];
    pd->remotecounts[1] = v[14];
    pd->numint = v[15];
    pd->numbin = v[16];
    pd->numqnz = v[17];
    pd->remotecounts[2] = v[18];
  }
  model->nmipstarts = v[13];
  return v[0];
}

}  // namespace tvk
