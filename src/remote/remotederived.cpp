#include "remote/remotederived.h"

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/remote.h"
#include "remote/remoteopt.h"
#include "remote/replies.h"
#include "remote/session.h"

namespace tvk {

int fetchremotemodel(Model *model, Env *, Model **, int) { return unbuilt(model->env, "copies of remote models"); }

int remotederivedmodel(Model *model, Env *, Model **, int) {
  return unbuilt(model->env, "derived models of remote models");
}

int remoteconverttofixed(Model *model) { return unbuilt(model->env, "fixing remote models"); }

int remotefeasrelax(Model *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                    const double *rhspen, double *feasobjP) {
  Env *env = model->env;
  if (isasyncbusy(env)) {
    seterror(env, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, 1, "Optimization in progress");
    return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) {
    seterror(env, TVK_ERROR_NETWORK, 1, "No connection to the compute server");
    return TVK_ERROR_NETWORK;
  }
  ProblemData *pd = model->pdata;
  uint64_t nv = pd && pd->numvars > 0 ? static_cast<uint64_t>(pd->numvars) : 0;
  uint64_t nc = pd && pd->numconstrs > 0 ? static_cast<uint64_t>(pd->numconstrs) : 0;
  int32_t id = model->remote, type = relaxobjtype, minr = minrelax;
  int32_t mask = activecallback(env) && env->cbdata ? env->cbdata->wheremask : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &mask);
  addcallarg(&args, ARG_INT, 1, &type);
  addcallarg(&args, ARG_INT, 1, &minr);
  // An absent penalty array (no relaxation of that kind) goes empty.
  addcallarg(&args, ARG_DOUBLES, lbpen ? nv : 0, lbpen);
  addcallarg(&args, ARG_DOUBLES, ubpen ? nv : 0, ubpen);
  addcallarg(&args, ARG_DOUBLES, rhspen ? nc : 0, rhspen);
  lockclient(c);
  int rc = startrelayed(model, CMD_FEASRELAX, &args, 0);
  if (!rc) {
    // The relaxation's values follow the relay whatever its outcome.
    int got = remoterecvreplies(c, TRANSPORT_HTTP, 10, FETCHDEFAULT);
    double obj = 0.0;
    int32_t v[9] = {};
    bool ok = !got && replydbl(c, 0, &obj);
    for (int k = 0; ok && k < 9; ++k) ok = replyint(c, 1 + k, &v[k]);
    if (!got && !ok) {
      seterror(env, TVK_ERROR_NETWORK, 1, "Unexpected reply to a feasibility relaxation");
      got = TVK_ERROR_NETWORK;
    }
    RemoteAsync *ra = remoteasyncof(env);
    rc = ra ? relayoutcome(ra) : 0;
    if (!rc) rc = got;
    if (!rc) {
      if (feasobjP) *feasobjP = obj;
      if (pd) {
        pd->numconstrs = v[0];
        pd->numvars = v[1];
        pd->numsos = v[2];
        pd->numqconstrs = v[3];
        pd->numbilinear = v[4];
        pd->numgenconstrs = v[5];
        pd->numnlconstrs = v[6];
        pd->numobj = v[7];
        pd->numscen = v[8];
      }
    }
  }
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

}  // namespace tvk
