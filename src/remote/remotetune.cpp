// Tuning of remote models: the tuning run on the server with its events
// relayed to the tuning environment's callback, and the results, log lines
// and trial statistics of a model tuned there, fetched into the model's
// own records.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/param.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/remoteattr.h"
#include "remote/remoteopt.h"
#include "remote/replies.h"
#include "remote/session.h"
#include "runtime/malloc.h"
#include "tune/tune.h"

namespace tvk {

namespace {

// Refuses while an asynchronous optimisation runs or without a session;
// else takes the client lock.
int begin(Env *env, ClientRec **c) {
  if (isasyncbusy(env)) return forwardbusy(env);
  *c = forwardclient(env);
  if (!*c) return forwardnoclient(env);
  lockclient(*c);
  return 0;
}

int finish(Env *env, ClientRec *c, int rc) {
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

// The call with the model id and the extra ints given, and its status.
int modelcall(ClientRec *c, int command, int expected, Model *model, int n, const int32_t *extra, const char *what) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  for (int k = 0; k < n; ++k) addcallarg(&args, ARG_INT, 1, &extra[k]);
  int rc = remotecall(c, command, nullptr, expected, &args);
  if (rc) return rc;
  int32_t status = 0;
  if (!replyint(c, 0, &status)) return badreply(c, what);
  return status;
}

template <class T>
T *copyarray(Env *env, const void *data, int64_t count) {
  T *p = envalloc<T>(env, count > 0 ? static_cast<size_t>(count) : 1);
  if (p && count > 0) std::memcpy(p, data, sizeof(T) * static_cast<size_t>(count));
  return p;
}

// The record of command 36's four arrays: the parameter snapshot, the list
// parameters (their count is P), the result rows (their count is K) and
// the value table, P values per tested set.
int buildresult(Model *model, ClientRec *c, TuneResult **out) {
  static const char what[] = "the tuning results";
  Env *env = model->env;
  *out = nullptr;
  const void *snap = nullptr, *params = nullptr, *rows = nullptr, *values = nullptr;
  int64_t nsnap = 0, nparams = 0, nrows = 0, nvalues = 0;
  if (!replyarray(c, 1, ARG_DOUBLES, &snap, &nsnap) || !replyarray(c, 2, ARG_INTS, &params, &nparams) ||
      !replyarray(c, 3, ARG_INTS, &rows, &nrows) || !replyarray(c, 4, ARG_DOUBLES, &values, &nvalues))
    return badreply(c, what);
  int numparams = env->paramindex->count;
  int64_t tested = nparams > 0 ? nvalues / nparams : 0;
  // Every index must point into this build's tables.
  if ((nsnap != 0 && nsnap != numparams) || (nparams > 0 && nvalues != tested * nparams) ||
      nrows > 2000000000 || tested > 2000000000)
    return badreply(c, what);
  for (int64_t j = 0; j < nparams; ++j) {
    int32_t e = static_cast<const int32_t *>(params)[j];
    if (e < 0 || e >= numparams) return badreply(c, what);
  }
  for (int64_t k = 0; k < nrows; ++k) {
    int32_t r = static_cast<const int32_t *>(rows)[k];
    if (r < 0 || r >= tested) return badreply(c, what);
  }
  TuneResult *r = envzalloc<TuneResult>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  r->count = static_cast<int32_t>(nrows);
  r->listsize = static_cast<int32_t>(nparams);
  r->tested = static_cast<int32_t>(tested);
  r->rows = copyarray<int32_t>(env, rows, nrows);
  r->listparams = copyarray<int32_t>(env, params, nparams);
  r->values = copyarray<double>(env, values, nvalues);
  r->snapshot = nsnap > 0 ? copyarray<double>(env, snap, nsnap) : nullptr;
  if (!r->rows || !r->listparams || !r->values || (nsnap > 0 && !r->snapshot)) {
    freetuneresult(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = r;
  return 0;
}

// The callback settings of the tuning environment lent to the environment
// of the model whose relay runs, and given back after it.
struct LentCallback {
  Env::CbSlot callback;
  Env::CbSlot regcallback;
  CallbackData *cbdata;
  void *cbuserdata;
};

LentCallback lendcallback(Env *from, Env *to) {
  LentCallback saved{to->callback, to->regcallback, to->cbdata, to->cbuserdata};
  to->callback = from->callback;
  to->regcallback = from->regcallback;
  to->cbdata = from->cbdata;
  to->cbuserdata = from->cbuserdata;
  return saved;
}

void giveback(Env *to, const LentCallback &saved) {
  to->callback = saved.callback;
  to->regcallback = saved.regcallback;
  to->cbdata = saved.cbdata;
  to->cbuserdata = saved.cbuserdata;
}

}  // namespace

int remotetune(Env *env, int count, Model **models) {
  int32_t *ids = envalloc<int32_t>(env, static_cast<size_t>(count));
  if (!ids) return TVK_ERROR_OUT_OF_MEMORY;
  for (int m = 0; m < count; ++m) ids[m] = models[m]->remote;
  Model *first = models[0];
  ClientRec *c = nullptr;
  int rc = begin(env, &c);
  if (rc) {
    envfree(env, ids);
    return rc;
  }
  int32_t envid = env->remoterole, zero = 0, n = count;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  addcallarg(&args, ARG_INT, 1, &ids[0]);
  addcallarg(&args, ARG_INT, 1, &zero);
  addcallarg(&args, ARG_INT, 1, &n);
  addcallarg(&args, ARG_INTS, static_cast<uint64_t>(count), ids);
  // The relay calls the callback of the model's environment: that of the
  // tuning environment for the time of the run.
  bool lend = first->env != env;
  LentCallback saved{};
  if (lend) saved = lendcallback(env, first->env);
  rc = startrelayed(first, CMD_TUNE, &args, 0);
  if (lend) giveback(first->env, saved);
  unlockclient(c);
  envfree(env, ids);
  for (int m = 0; m < count; ++m) clearattrcache(models[m]);
  if (rc) {
    remotecheckerror(env, rc);
    return rc;
  }
  RemoteAsync *ra = remoteasyncof(first->env);
  rc = ra ? relayoutcome(ra) : 0;
  if (rc && ra && (ra->workerstatus || rc == TVK_ERROR_NETWORK)) remotecheckerror(env, rc);
  return rc;
}

int remotegettuneresults(Model *model) {
  Env *env = model->env;
  ClientRec *c = nullptr;
  int rc = begin(env, &c);
  if (rc) return rc;
  if (model->tuneresult) {
    unlockclient(c);
    return 0;
  }
  rc = modelcall(c, CMD_GETTUNERESULTS, 5, model, 0, nullptr, "the tuning results");
  TuneResult *r = nullptr;
  if (!rc) rc = buildresult(model, c, &r);
  if (!rc) {
    model->tuneresult = r;
    env->numtuneresults = r->count;
  }
  return finish(env, c, rc);
}

int remotegettunelog(Model *model, int index, char **log) {
  *log = nullptr;
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  int rc = remotegettuneresults(model);
  if (rc) return rc;
  TuneResult *r = model->tuneresult;
  if (index < 0 || index >= r->count) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  // A fetched line is kept, an empty one as an empty text, so that it is
  // asked for once; callers get no text for it, as for a local result.
  auto handout = [&](char *text) {
    *log = text && text[0] ? text : nullptr;
    return 0;
  };
  if (r->logs && r->logs[index]) return handout(r->logs[index]);
  if (!r->logs) {
    r->logs = envzalloc<char *>(env, r->count > 0 ? static_cast<size_t>(r->count) : 1);
    if (!r->logs) return TVK_ERROR_OUT_OF_MEMORY;
  }
  ClientRec *c = nullptr;
  if ((rc = begin(env, &c))) return rc;
  int32_t i = index;
  rc = modelcall(c, CMD_GETTUNELOG, 2, model, 1, &i, "a tuning log");
  const FrameCodec &f = c->codec;
  if (!rc && (f.replytype[1] != ARG_STRING || f.replycount[1] < 0 || (f.replycount[1] > 0 && !f.replydata[1])))
    rc = badreply(c, "a tuning log");
  if (!rc) {
    size_t n = static_cast<size_t>(f.replycount[1]);
    const char *text = static_cast<const char *>(f.replydata[1]);
    while (n > 0 && text[n - 1] == '\0') --n;
    char *copy = envalloc<char>(env, n + 1);
    if (!copy) {
      rc = TVK_ERROR_OUT_OF_MEMORY;
    } else {
      if (n) std::memcpy(copy, text, n);
      copy[n] = '\0';
      r->logs[index] = copy;
    }
  }
  rc = finish(env, c, rc);
  return rc ? rc : handout(r->logs[index]);
}

int remotegettrialresult(Model *model, double *stats) {
  static const char what[] = "a trial result";
  Env *env = model->env;
  ClientRec *c = nullptr;
  int rc = begin(env, &c);
  if (rc) return rc;
  rc = modelcall(c, CMD_GETTRIALRESULT, 2, model, 0, nullptr, what);
  const void *data = nullptr;
  int64_t n = 0;
  if (!rc && (!replyarray(c, 1, ARG_DOUBLES, &data, &n) || n > TUNE_STATS)) rc = badreply(c, what);
  if (!rc && n > 0) std::memcpy(stats, data, sizeof(double) * static_cast<size_t>(n));
  return finish(env, c, rc);
}

}  // namespace tvk
