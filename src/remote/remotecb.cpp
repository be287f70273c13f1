// Callback services of remote models: queries answered from the values
// the relay kept, and the requests a callback makes of the worker.
#include "remote/remotecb.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remoteopt.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The record while an operation of this model is being relayed, else null.
RemoteAsync *relayof(Model *model) {
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return nullptr;
  lockmutex(ra->progress.mutex);
  bool mine = ra->model == model && ra->running.load();
  unlockmutex(ra->progress.mutex);
  return mine ? ra : nullptr;
}

// A one-way command of ints under the client lock, for a model with no
// operation in flight.
int sendlocked(Model *model, int command, int n, const int32_t *v) {
  ClientRec *c = forwardclient(model->env);
  if (!c) return TVK_ERROR_NETWORK;
  CallArgs args{};
  for (int k = 0; k < n; ++k) addcallarg(&args, ARG_INT, 1, &v[k]);
  lockclient(c);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, command, nullptr, &args);
  unlockclient(c);
  return rc;
}

double localmem(Env *env, int what) {
  Env *m = forwardmaster(env);
  return static_cast<double>(what == 6004 ? m->memused.load() : m->mempeak.load()) / 1e9;
}

constexpr int32_t LAZYMAX = 1999999999;

}  // namespace

int remotecbget(Model *model, int where, int what, void *result) {
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return TVK_ERROR_CALLBACK;
  int numvars = model->pdata ? model->pdata->numvars : 0;
  lockmutex(ra->progress.mutex);
  int rc = 0;
  if (what == 6004 || what == 6005) {
    double local = localmem(model->env, what), stored = ra->workermem[what - 6004];
    *static_cast<double *>(result) = local > stored ? local : stored;
  } else {
    rc = relayvalue(ra, where, what, result, numvars);
  }
  unlockmutex(ra->progress.mutex);
  return rc;
}

int remotecblazy(Model *model, int len, const int *ind, const double *val, char sense, double rhs) {
  Env *master = forwardmaster(model->env);
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return TVK_ERROR_CALLBACK;
  if (len < 0 || (len > 0 && (!ind || !val))) return TVK_ERROR_INVALID_ARGUMENT;
  if (ra->lazycount >= LAZYMAX) return TVK_ERROR_OUT_OF_MEMORY;
  int32_t count = ra->lazycount;
  if (count >= ra->lazycap) {
    int32_t cap = static_cast<int32_t>((count + 1) * 1.2 + 100);
    if (!envresize(master, &ra->lazybeg, static_cast<size_t>(cap) + 1) ||
        !envresize(master, &ra->lazysense, static_cast<size_t>(cap)) ||
        !envresize(master, &ra->lazyrhs, static_cast<size_t>(cap)))
      return TVK_ERROR_OUT_OF_MEMORY;
    ra->lazybeg[0] = 0;
    ra->lazycap = cap;
  }
  int64_t beg = count > 0 ? ra->lazybeg[count] : 0;
  if (beg + len > ra->lazynzcap) {
    int64_t cap = static_cast<int64_t>(static_cast<double>(beg + len) * 1.2 + 100);
    if (!envresize(master, &ra->lazyind, static_cast<size_t>(cap)) ||
        !envresize(master, &ra->lazyval, static_cast<size_t>(cap)))
      return TVK_ERROR_OUT_OF_MEMORY;
    ra->lazynzcap = cap;
  }
  ra->lazybeg[count] = beg;
  ra->lazybeg[count + 1] = beg + len;
  if (len > 0) {
    std::memcpy(ra->lazyind + beg, ind, static_cast<size_t>(len) * sizeof(int));
    std::memcpy(ra->lazyval + beg, val, static_cast<size_t>(len) * sizeof(double));
  }
  ra->lazysense[count] = sense;
  ra->lazyrhs[count] = rhs;
  ra->lazycount = count + 1;
  return 0;
}

int remotecbproceed(Model *model) {
  // While the model's operation is relayed, the relay sends the request;
  // a callback on the relay's thread and any other thread alike.
  if (RemoteAsync *ra = relayof(model)) {
    ra->proceedreq.store(1);
    return 0;
  }
  int32_t id = model->remote;
  return sendlocked(model, CMD_CBPROCEED, 1, &id);
}

int remotecbsolution(Model *model, const double *x) {
  // Called by a callback on the relay's thread, which holds the lock.
  ClientRec *c = forwardclient(model->env);
  if (!c) return forwardnoclient(model->env);
  uint64_t n = model->pdata && model->pdata->numvars > 0 ? static_cast<uint64_t>(model->pdata->numvars) : 0;
  CallArgs args{};
  addcallarg(&args, ARG_DOUBLES, x ? n : 0, x);
  return remotesendoneway(c, TRANSPORT_HTTP, CMD_CBSOLUTION, nullptr, &args);
}

int remotecbstoponemultiobj(Model *model, int objnum) {
  if (RemoteAsync *ra = relayof(model)) {
    ra->stopobjreq.store(objnum);
    return 0;
  }
  int32_t v[2] = {model->remote, objnum};
  return sendlocked(model, CMD_STOPONEMULTIOBJ, 2, v);
}

}  // namespace tvk
