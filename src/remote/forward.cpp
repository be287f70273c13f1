#include "remote/forward.h"

#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/callargs.h"
#include "remote/client.h"

namespace tvk {

Env *forwardmaster(Env *env) { return env->master ? env->master : env; }

ClientRec *forwardclient(Env *env) { return forwardmaster(env)->client; }

int forwardbusy(Env *env) {
  seterror(env, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, 1, "Optimization in progress");
  return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
}

int forwardnoclient(Env *env) {
  seterror(env, TVK_ERROR_NETWORK, 1, "No connection to the compute server");
  return TVK_ERROR_NETWORK;
}

int badreply(ClientRec *c, const char *what) {
  std::snprintf(c->errortext, sizeof c->errortext, "Unexpected reply to %s", what);
  seterror(c->env, TVK_ERROR_NETWORK, 1, "%s", c->errortext);
  return TVK_ERROR_NETWORK;
}

void setderivedcounts(Model *m, const int32_t *v) {
  ProblemData *pd = m->pdata;
  if (!pd) return;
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

void replycallargs(ClientRec *c, CallArgs *args) {
  const FrameCodec &f = c->codec;
  *args = CallArgs{};
  int n = f.numreplies < 0 ? 0 : f.numreplies > MAXREPLYARGS ? MAXREPLYARGS : f.numreplies;
  for (int k = 0; k < n; ++k) {
    CallSlot &s = args->arg[k];
    s.type = f.replytype[k];
    s.count = f.replycount[k] > 0 ? static_cast<uint64_t>(f.replycount[k]) : 0;
    s.data = f.replycount[k] > 0 ? f.replydata[k] : nullptr;
  }
  args->numargs = n;
}

}  // namespace tvk
