#include "remote/terminate.h"

#include <pthread.h>

#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/remoteattr.h"

namespace tvk {

int remoteterminate(Model *model) {
  Env *env = model->env;
  // The relay of this model's asynchronous optimize sends the request.
  if (RemoteAsync *ra = remoteasyncof(env); ra && isasyncrunning(model) && atomicget(model->async) == 2) {
    ra->terminatereq.store(1);
    return 0;
  }
  // The flag first: a relay that holds the client lock right now (on this
  // thread, from a callback, or on another) sends command 30 itself when it
  // sees the flag, so the request is not held up behind that exchange.
  requestterminate(env);
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c || !c->mutex || pthread_mutex_trylock(c->mutex) != 0) return 0;
  c->mutexheld = 1;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_TERMINATE, nullptr, &args);
  unlockclient(c);
  return rc;
}

}  // namespace tvk
