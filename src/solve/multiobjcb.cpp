// Callbacks of a multi-objective run: the relay the driver installs on its
// working copy, the host's queries and actions on the pass being solved,
// and the request to stop one pass.
#include "solve/multiobjcb.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "mip/mipcb.h"
#include "model/callback.h"
#include "model/cbaction.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/rowcrush.h"
#include "remote/async.h"
#include "remote/remotecb.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/multiobj.h"

namespace tvk {

namespace {

constexpr int NO_CODE = TVK_ERROR_CALLBACK;
// Crush mark of a solution a callback hands over.
constexpr int CRUSH_CALLBACK = -4;

int numvarsof(const Model *m) { return m && m->pdata ? m->pdata->numvars : 0; }

MultiObjRun *runof(const CallbackData *cb) { return cb ? static_cast<MultiObjRun *>(cb->multiobj) : nullptr; }

Model *workingcopy(const MultiObjRun *run) { return run->model ? run->model->multiobjmodel : nullptr; }

// The run behind an environment whose callback is the relay.
MultiObjRun *runofenv(Env *env) {
  if (!env || activecallback(env) != multiobjcallback || !env->cbdata) return nullptr;
  return static_cast<MultiObjRun *>(env->cbdata->usrdata);
}

bool passstopped(const MultiObjRun *run) {
  return run->pass >= 0 && run->model && atomicget(run->model->multiobjstop) == run->pass;
}

bool masked(const CallbackData *cb, int where) { return where >= 0 && where < 12 && ((cb->wheremask >> where) & 1); }

double recordwork(CallbackData *cb) {
  if (cb->mutex) lockmutex(cb->mutex);
  double w = cb->work;
  if (cb->mutex) unlockmutex(cb->mutex);
  return w;
}

// Grows the crush buffers to room entries each; the dense accumulator
// keeps ROWCRUSH_EMPTY in its new slots.
int growcrushbuffers(Env *env, MultiObjRun *run, int room) {
  if (run->crushroom >= room) return 0;
  auto n = static_cast<size_t>(room);
  if (!envresize(env, &run->crushind, n) || !envresize(env, &run->crushval, n) ||
      !envresize(env, &run->crushpreind, n) || !envresize(env, &run->crushpreval, n) ||
      !envresize(env, &run->crushdense, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = std::max(run->crushroom, 0); j < room; j++) run->crushdense[j] = ROWCRUSH_EMPTY;
  run->crushroom = room;
  return 0;
}

// The room a vector or row needs to travel between the model's space and
// the presolved working model's.
int crushneed(const MultiObjRun *run, int len) {
  const Model *copy = workingcopy(run);
  int need = std::max({len, numvarsof(run->model), numvarsof(run->presolved)});
  if (copy && copy->presolverec) need = std::max({need, copy->presolverec->mapcols, copy->presolverec->origcols});
  return need + 1;
}

// The host environment's values that a relayed call lends to the pass,
// put back on every return.
struct HostState {
  Model *model;
  Env *env;
  int32_t lazy;
  double nodelimit;
  double timelimit;
  double worklimit;
  int32_t incallback;
  explicit HostState(Model *m)
      : model(m), env(m->env), lazy(env->LazyConstraints), nodelimit(env->NodeLimit),
        timelimit(env->TimeLimit), worklimit(env->WorkLimit), incallback(m->incallback) {
    m->incallback = 1;
  }
  ~HostState() {
    env->LazyConstraints = lazy;
    env->NodeLimit = nodelimit;
    env->TimeLimit = timelimit;
    env->WorkLimit = worklimit;
    model->incallback = incallback;
  }
  HostState(const HostState &) = delete;
  HostState &operator=(const HostState &) = delete;
};

// The working copy logs nothing itself: its messages reach the host's log.
int relaymessage(Env *henv, CallbackData *sub) {
  if (!sub) return 0;
  char *text = nullptr;
  if (cbgetcore(sub, 6001, &text) == 0 && text) logprintf(henv, "%s", text);
  return 0;
}

// Calls that reach the host's callback only as polls: LP passes on a
// presolved model, presolve inside a pass, concurrent runs inside a pass,
// and every call when the host has no callback.
bool pollonly(const MultiObjRun *run, Env *henv, int where) {
  if (run->presolved && !ismip(run->presolved)) return true;
  if (run->pass >= 0 && where == CB_PRESOLVE) return true;
  if (run->concurrent) return true;
  return !hasactivecallback(henv);
}

// The pass's parameters as the host's callback sees them.
void takepassparams(Env *henv, Env *subenv) {
  if (!subenv) return;
  copysolveparams(henv, subenv);
  henv->LazyConstraints = subenv->LazyConstraints;
}

int callhost(Model *host, Env *henv, CallbackData *hcb, void *cbdata, int where) {
  double t0 = getwalltime();
  hcb->lastcalltime = t0;
  int rc = activecallback(henv)(reinterpret_cast<TVKmodel *>(host), cbdata, where, hcb->usrdata);
  if (!hcb->internal) {
    hcb->calls += 1;
    hcb->seconds += getwalltime() - t0;
  }
  return rc;
}

// What follows a relayed call, as for any callback of the host: the
// progress of an asynchronous optimisation and the intermediate solution
// files (not for a candidate the callback cut off with lazy constraints).
int aftercall(Model *host, Env *henv, CallbackData *hcb, int where) {
  if (where != CB_POLLING && host->asyncrec && hcb->capture == activecallback(henv)) {
    if (int rc = storeasyncprogress(host, hcb, where)) return rc;
  }
  const char *files = henv->SolFiles;
  if (where == CB_MIPSOL && host->remote >= 0 && files && files[0] && hcb->rowsadded == 0)
    return writesolfiles(hcb);
  return 0;
}

int forward(MultiObjRun *run, Env *henv, CallbackData *sub, Env *subenv, int where) {
  Model *host = run->model;
  CallbackData *hcb = henv->cbdata;
  hcb->where = where;
  hcb->rowsadded = 0;
  run->subcb = sub;
  bool call = masked(hcb, where);
  if (sub) {
    cbupdatework(hcb, recordwork(sub));
    takepassparams(henv, subenv);
    if (passstopped(run)) {
      run->stop.store(1);
      call = false;
    } else {
      sub->rowsadded = 0;
      if (run->presolved) sub->curmodel = run->presolved;
    }
  } else {
    takepassparams(henv, subenv);
  }
  if (call) {
    if (int rc = callhost(host, henv, hcb, sub ? static_cast<void *>(hcb) : nullptr, where)) return rc;
  }
  if (int rc = aftercall(host, henv, hcb, where)) return rc;
  // Parameter changes the host made in the callback reach the pass.
  if (subenv) copysolveparams(subenv, henv);
  return 0;
}

// The environment whose parameters a callback change addresses: the
// working copy's at MULTIOBJ (the next pass reads it), else that of the
// model the pass solves.
Env *paramtarget(const CallbackData *cb, const MultiObjRun *run) {
  Model *copy = workingcopy(run);
  if (cb->where != CB_MULTIOBJ && run->presolved) return run->presolved->env;
  return copy ? copy->env : nullptr;
}

// A relayed call copies the host environment's parameters back to the
// pass when it returns; a change made during it is applied to the host
// environment as well, so that the copy carries it instead of undoing it.
template <class Set>
int setpassparam(CallbackData *cb, Set set) {
  MultiObjRun *run = runof(cb);
  if (!run || !run->model) return NO_CODE;
  Env *target = paramtarget(cb, run);
  if (!target) return NO_CODE;
  int rc = set(target);
  if (!rc && cb->where != CB_MULTIOBJ && target != run->model->env) rc = set(run->model->env);
  return rc;
}

// Where 8: the results of the pass that just ended.
int passresult(const MultiObjRun *run, int what, void *result) {
  int p = run->pass;
  auto *i = static_cast<int *>(result);
  if (what == 8001 || what == 8002) {
    *i = what == 8001 ? p + 1 : run->keptcount;
    return 0;
  }
  if (what < 8003 || what > 8012) return NO_CODE;
  if (what == 8003) {
    int n = numvarsof(run->model);
    if (n == 0) return 0;
    if (!run->passsol) return TVK_ERROR_DATA_NOT_AVAILABLE;
    std::memcpy(result, run->passsol, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  if (p < 0 || p >= run->numpasses) return TVK_ERROR_DATA_NOT_AVAILABLE;
  auto *d = static_cast<double *>(result);
  switch (what) {
    case 8004: *d = run->passitercount[p]; return 0;
    case 8005: *d = run->passobjval[p]; return 0;
    case 8006: *d = run->passobjbound[p]; return 0;
    case 8007: *i = run->passstatus[p]; return 0;
    case 8008:
      if (run->passmipgap[p] == 1e101) return TVK_ERROR_DATA_NOT_AVAILABLE;
      *d = run->passmipgap[p];
      return 0;
    case 8009: *d = run->passnodecount[p]; return 0;
    case 8010: *d = run->passopennodes[p]; return 0;
    case 8011: *d = run->passruntime[p]; return 0;
    default: *d = run->passwork[p]; return 0;
  }
}

// A solution vector of the pass, in the presolved space when the pass
// solves the presolved model: read there and mapped to the model's columns.
int passvector(MultiObjRun *run, CallbackData *sub, int what, double *x) {
  Model *copy = workingcopy(run);
  if (!run->presolved || !copy) return cbgetcore(sub, what, x);
  Env *env = run->model->env;
  if (int rc = growcrushbuffers(env, run, crushneed(run, 0))) return rc;
  if (int rc = cbgetcore(sub, what, run->crushpreval)) return rc;
  return uncrushsol(copy, run->crushpreval, x, numvarsof(run->model));
}

// Hands x to the MIP search of the pass for model, with the run's saved
// ForceStart in force on model's environment meanwhile.
int handover(MultiObjRun *run, CallbackData *sub, Model *model, const double *x, double *objval) {
  Env *env = model->env;
  int saved = env->TORV_PAR_FORCESTART;
  env->TORV_PAR_FORCESTART = run->savedforcestart;
  int rc = addcbsol(sub, model, x, objval);
  env->TORV_PAR_FORCESTART = saved;
  return rc;
}

int stoplocalpass(Model *model, int objnum) {
  Model *copy = model->multiobjmodel;
  MultiObjRun *run = copy ? runofenv(copy->env) : nullptr;
  if (!run || (objnum >= 0 && objnum != run->pass)) return 0;
  atomicset(model->multiobjstop, run->pass);
  run->stop.store(1);
  return 0;
}

// A request from a host's callback to end one pass (objnum -1: whichever
// runs). A model on a server forwards it; a server-side model records it
// for its run.
int cbstoponemultiobj(Model *model, void *cbdata, int objnum) {
  auto *cb = static_cast<CallbackData *>(cbdata);
  if ((cb && (cb->tag != CBDATA_TAG || cb->model != model)) || !getnumobj(model)) {
    setmodelerror(model, NO_CODE, 1, "Model doesn't match cbdata");
    return NO_CODE;
  }
  if (model->remote > 0) {
    if (objnum >= 0) return remotecbstoponemultiobj(model, objnum);
    setmodelerror(model, NO_CODE, 1, "Negative objnum for compute server");
    return NO_CODE;
  }
  if (model->remote < 0) {
    atomicset(model->multiobjstop, objnum);
    return 0;
  }
  return stoplocalpass(model, objnum);
}

}  // namespace

int multiobjcallback(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *run = static_cast<MultiObjRun *>(usrdata);
  if (!run || !run->model || !run->model->env) return 0;
  auto *sub = static_cast<CallbackData *>(cbdata);
  if (sub && sub->tag != CBDATA_TAG) sub = nullptr;
  Model *submodel = reinterpret_cast<Model *>(model);
  Env *subenv = sub ? sub->env : submodel ? submodel->env : nullptr;
  Env *henv = run->model->env;
  HostState saved(run->model);
  if (where == CB_MESSAGE) return relaymessage(henv, sub);
  if (pollonly(run, henv, where)) {
    pollcallback(henv, nullptr);
  } else if (int rc = forward(run, henv, sub, subenv, where)) {
    return rc;
  }
  // The pass ends at its next limit check.
  if (sub && passstopped(run)) run->stop.store(1);
  return 0;
}

int multiobjcbget(CallbackData *cb, int what, void *result) {
  MultiObjRun *run = runof(cb);
  if (!run) return NO_CODE;
  if (cb->where == CB_MULTIOBJ) return passresult(run, what, result);
  CallbackData *sub = run->subcb;
  if (!sub) return NO_CODE;
  if (what == 4001 || what == 5002) return passvector(run, sub, what, static_cast<double *>(result));
  return cbgetcore(sub, what, result);
}

int multiobjcbsolution(CallbackData *cb, const double *x, double *objval) {
  MultiObjRun *run = runof(cb);
  CallbackData *sub = run ? run->subcb : nullptr;
  if (!sub || !sub->solver) return NO_CODE;
  Model *copy = workingcopy(run);
  if (!run->presolved || !copy || !copy->presolverec) return copy ? handover(run, sub, copy, x, objval) : NO_CODE;
  Env *env = run->model->env;
  if (int rc = growcrushbuffers(env, run, crushneed(run, 0))) return rc;
  WorkCounter counter{0.0, -1.0, 0.0, 0.0};
  int rc = crushsol(env, copy->presolverec, nullptr, run->presolved, x, run->crushpreval, nullptr, CRUSH_CALLBACK,
                    &counter);
  if (rc) return rc;
  return handover(run, sub, run->presolved, run->crushpreval, objval);
}

int multiobjcbcut(CallbackData *cb, int flags, int len, const int *ind, const double *val, char sense, double rhs) {
  MultiObjRun *run = runof(cb);
  CallbackData *sub = run ? run->subcb : nullptr;
  Model *copy = run ? workingcopy(run) : nullptr;
  if (!sub || !copy) return NO_CODE;
  void *node = cb->where == CB_MIPNODE ? sub->wheredata : nullptr;
  int rc;
  if (run->presolved && copy->presolverec) {
    Env *env = run->model->env;
    if ((rc = growcrushbuffers(env, run, crushneed(run, len)))) return rc;
    if (len > 0) {
      std::memcpy(run->crushind, ind, sizeof(int32_t) * static_cast<size_t>(len));
      std::memcpy(run->crushval, val, sizeof(double) * static_cast<size_t>(len));
    }
    int count = 0;
    rc = crushrow(env, copy->presolverec, len, run->crushind, run->crushval, &count, &rhs, run->crushpreind,
                  run->crushpreval, run->crushdense, nullptr, nullptr);
    // A lazy constraint must not be dropped.
    if (rc == ROWCRUSH_REFUSED && flags == CBROW_LAZY)
      return unbuilt(env, "lazy constraints that the presolved model cannot express");
    if (!rc)
      rc = addusercut(sub, run->presolved, sub->solver, node, flags, count, run->crushpreind, run->crushpreval,
                      sense, rhs);
  } else {
    rc = addusercut(sub, copy, sub->solver, node, flags, len, ind, val, sense, rhs);
  }
  if (!rc) sub->rowsadded++;
  return rc;
}

int multiobjcbsetintparam(CallbackData *cb, const char *name, int value) {
  return setpassparam(cb, [&](Env *env) { return setintparamenv(env, name, value, 1, 0); });
}

int multiobjcbsetdblparam(CallbackData *cb, const char *name, double value) {
  return setpassparam(cb, [&](Env *env) { return setdblparamenv(env, name, 1, 0, value); });
}

int multiobjcbsetparam(CallbackData *cb, const char *name, const char *value) {
  return setpassparam(cb, [&](Env *env) { return setparamstr(env, name, value, 1, 0); });
}

int multiobjcbproceed(CallbackData *cb) {
  MultiObjRun *run = runof(cb);
  Model *m = run ? run->model : nullptr;
  if (!m || m->tag != MODEL_TAG || !m->env || validateenv(m->env)) return TVK_ERROR_INVALID_ARGUMENT;
  Model *copy = m->multiobjmodel;
  Model *target = run->presolved && run->presolved != copy ? run->presolved : copy;
  if (!target || target->tag != MODEL_TAG || !target->env || validateenv(target->env))
    return TVK_ERROR_INVALID_ARGUMENT;
  target->env->proceed = 1;
  return 0;
}

int ismultiobjpassstopped(MultiObjRun *run) { return passstopped(run) ? 1 : 0; }

void markmultiobjconcurrent(Env *env, void *marker) {
  if (MultiObjRun *run = runofenv(env)) run->concurrent = marker;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKcbstoponemultiobj(TVKmodel *h, void *cbdata, int objnum) {
  auto *model = reinterpret_cast<Model *>(h);
  if (!model || model->tag != MODEL_TAG) return TVK_ERROR_CALLBACK;
  int rc = cbstoponemultiobj(model, cbdata, objnum);
  if (rc) setmodelerrortext(model, rc);
  return rc;
}
