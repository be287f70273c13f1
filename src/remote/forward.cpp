#include "remote/forward.h"

#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "remote/callargs.h"
#include "remote/client.h"

namespace tvk {

ClientRec *forwardclient(Env *env) { return (env->master ? env->master : env)->client; }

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
