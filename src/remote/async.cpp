#include "remote/async.h"

#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/export.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/stringmap.h"
#include "runtime/thread.h"
#include "solve/solve.h"

namespace tvk {

namespace {

// The model whose solve runs on the calling thread, if any.
thread_local Model *solvingmodel = nullptr;

constexpr int CAPTURE_MASK = (1 << CB_SIMPLEX) | (1 << CB_MIP) | (1 << CB_MIPSOL) | (1 << CB_BARRIER) |
                             (1 << CB_PDHG) | (1 << CB_NLBARRIER);

AsyncProgress *progressof(Model *model) { return static_cast<AsyncProgress *>(model->asyncrec); }

void freeprogress(Model *model) {
  AsyncProgress *p = progressof(model);
  if (!p) return;
  freemutex(model->env, p->mutex);
  envfree(model->env, p);
  model->asyncrec = nullptr;
}

int asyncdummycb(TVKmodel *, void *, int, void *) { return 0; }

void asyncoptthread(void *arg) {
  Model *model = static_cast<Model *>(arg);
  Env *env = model->env;
  solvingmodel = model;
  atomicset(model->async, 2);
  SavedLocale locale;
  setclocale(env, &locale);
  // Without a host callback the hook would not run, and no progress would
  // be stored.
  bool dummy = !activecallback(env);
  int rc = dummy ? installcb(env, model, asyncdummycb, nullptr, nullptr, 1, CAPTURE_MASK) : 0;
  if (env->cbdata) env->cbdata->capture = activecallback(env);
  if (!rc) rc = optimizemodel(model);
  seterrortext(env, rc);
  if (dummy && activecallback(env) == asyncdummycb) setactivecallback(env, nullptr);
  if (env->cbdata) env->cbdata->capture = nullptr;
  restorelocale(&locale);
  solvingmodel = nullptr;
  atomicset(model->asyncresult, rc);
  atomicset(model->asyncstart, 0);
  atomicset(model->async, 1);
}

bool iscount(int row) {
  switch (row) {
    case AR_NumConstrs: case AR_NumVars: case AR_NumSOS: case AR_NumQConstrs: case AR_NumGenConstrs:
    case AR_NumObj: case AR_NumScenarios: return true;
    default: return false;
  }
}

int countvalue(const ProblemData *pd, int row) {
  if (!pd) return 0;
  switch (row) {
    case AR_NumConstrs: return pd->numconstrs;
    case AR_NumVars: return pd->numvars;
    case AR_NumSOS: return pd->numsos;
    case AR_NumQConstrs: return pd->numqconstrs;
    case AR_NumGenConstrs: return pd->numgenconstrs;
    case AR_NumObj: return pd->numobj > 1 ? pd->numobj : 1;
    default: return pd->numscen;
  }
}

// The served double of a row, or null.
const double *progressvalue(const AsyncProgress *p, int row) {
  switch (row) {
    case AR_ObjVal: return &p->objval;
    case AR_ObjBound: return &p->objbound;
    case AR_ObjBoundC: return &p->objboundc;
    case AR_RunVTime: return &p->runvtime;
    case AR_NodeCount: return &p->nodecount;
    case AR_OpenNodeCount: return &p->opennodecount;
    case AR_TOpen: return &p->topen;
    case AR_IterCount: return &p->itercount;
    case AR_IterCount0: return &p->itercount0;
    case AR_PDHGIterCount: return &p->pdhgiter;
    default: return nullptr;
  }
}

// Recorded, not logged: the solve thread may be writing the log of this
// environment right now, and the log's line buffer is not shared safely.
int reject(Model *model, int code, const char *fmt, const char *name) {
  setmodelerror(model, code, 1, fmt, name);
  return code;
}

struct Query {
  int what;
  void *into;
};

// A value the solve cannot give yet (10005, as before the search has a
// record) keeps its previous reading: it must not stop the solve.
int fetch(CallbackData *cb, const Query *q, int count) {
  for (int k = 0; k < count; k++) {
    int rc = cbgetcore(cb, q[k].what, q[k].into);
    if (rc && rc != TVK_ERROR_DATA_NOT_AVAILABLE) return rc;
  }
  return 0;
}

}  // namespace

void initasyncprogress(Model *model, AsyncProgress *p) {
  double sense = model->pdata && model->pdata->modelsense == -1 ? -1.0 : 1.0;
  p->objval = sense * 1e100;
  p->objbound = p->objboundc = -sense * 1e100;
  p->runvtime = p->nodecount = p->itercount = p->itercount0 = p->pdhgiter = p->simplexobj = 0.0;
  p->opennodecount = p->topen = -1.0;
  p->bariter = p->nlbariter = 0;
}

int startasyncoptimize(Model *model) {
  Env *env = model->env;
  atomicset(model->asyncstart, 1);
  endasync(model);
  auto *p = envzalloc<AsyncProgress>(env, 1);
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  if (newmutex(env, &p->mutex)) {
    envfree(env, p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  initasyncprogress(model, p);
  model->asyncrec = p;
  int rc = threadcreate(env, asyncoptthread, model, &model->asyncthread, 0);
  if (rc) {
    freeprogress(model);
    atomicset(model->asyncstart, 0);
    return rc;
  }
  spinwait([model] { return atomicget(model->async) != 1 || atomicget(model->asyncstart) != 1; }, true);
  return 0;
}

int waitasync(Model *model) {
  if (model->remote < 0) return 0;
  RemoteAsync *ra = model->remote > 0 ? remoteasyncof(model->env) : nullptr;
  if (ra) spinwait([ra, model] { return ra->model != model || !ra->running.load(); }, true);
  for (int round = 0; round < 100 && atomicget(model->async) == 2; round++) {
    sleepusec(1000.0);
    spinyield();
  }
  while (atomicget(model->async) == 2) {
    sleepusec(10000.0);
    spinyield();
  }
  int rc = model->remote > 0 ? (ra ? ra->result.load() : 0) : atomicget(model->asyncresult);
  atomicset(model->async, 0);
  return rc;
}

int onsolvethread(const Model *model) { return solvingmodel == model ? 1 : 0; }

void endasync(Model *model) {
  if (solvingmodel == model) return;
  if (model->asyncthread) threadjoin(model->env, &model->asyncthread, 0);
  freeprogress(model);
}

int storeasyncprogress(Model *model, CallbackData *cb, int where) {
  AsyncProgress *p = progressof(model);
  if (!p) return 0;
  lockmutex(p->mutex);
  int rc = 0;
  switch (where) {
    case CB_SIMPLEX: {
      const Query q[] = {{2000, &p->itercount}, {2001, &p->simplexobj}};
      rc = fetch(cb, q, 2);
      break;
    }
    case CB_MIP: {
      const Query q[] = {{3000, &p->objval},   {3001, &p->objbound},  {3507, &p->objboundc},
                         {3500, &p->runvtime}, {3002, &p->nodecount}, {3005, &p->opennodecount},
                         {3502, &p->topen},    {3006, &p->itercount}, {3501, &p->itercount0}};
      rc = fetch(cb, q, 9);
      break;
    }
    case CB_MIPSOL: {
      const Query q[] = {{4003, &p->objval},
                         {4004, &p->objbound},
                         {4502, &p->objboundc},
                         {4501, &p->runvtime},
                         {4005, &p->nodecount}};
      rc = fetch(cb, q, 5);
      break;
    }
    case CB_BARRIER: rc = cbgetcore(cb, 7001, &p->bariter); break;
    case CB_PDHG: rc = cbgetcore(cb, 10001, &p->pdhgiter); break;
    case CB_NLBARRIER: rc = cbgetcore(cb, 11001, &p->nlbariter); break;
    default: break;
  }
  unlockmutex(p->mutex);
  return rc;
}

int getasyncattr(Model *model, const char *name, int type, void *value) {
  Env *env = model->env;
  // The model's own attribute index belongs to the solve while it runs; the
  // environment's name map gives the row.
  char norm[NAME_BUF];
  normalizename(name, norm);
  int row = env->attrmaps[0] ? strmapfind(env->attrmaps[0], norm) : -1;
  if (row < 0 || row >= attrinitrows) return reject(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  if (attrinit[row].type != type)
    return reject(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, "Incorrect type for attribute '%s'", name);
  if (iscount(row)) {
    *static_cast<int32_t *>(value) = countvalue(model->pdata, row);
    return 0;
  }
  if (row == AR_Status) {
    *static_cast<int32_t *>(value) = 14;
    return 0;
  }
  RemoteAsync *ra = model->remote > 0 ? remoteasyncof(env) : nullptr;
  AsyncProgress *p = model->remote > 0 ? (ra ? &ra->progress : nullptr) : progressof(model);
  int rc = TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  if (p) {
    lockmutex(p->mutex);
    if (const double *v = progressvalue(p, row)) {
      *static_cast<double *>(value) = *v;
      rc = 0;
    } else if (row == AR_BarIterCount || row == AR_NLBarIterCount) {
      *static_cast<int32_t *>(value) = row == AR_BarIterCount ? p->bariter : p->nlbariter;
      rc = 0;
    }
    unlockmutex(p->mutex);
  }
  if (rc) setmodelerror(model, rc, 1, "%s", errorcodetext(rc));
  return rc;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKsync(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = validatemodel(model, 1);
  // The solve cannot wait for its own end.
  if (!rc && onsolvethread(model)) return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
  bool pending = (rc == 0 || rc == TVK_ERROR_OPTIMIZATION_IN_PROGRESS) && atomicget(model->async) != 0;
  if (rc && !pending) return rc;
  rc = waitasync(model);
  Env *env = model->env;
  if (pending) {
    endasync(model);
    model->optimizing = 0;
    // The host's registered callback stays registered for later solves.
    setactivecallback(env, nullptr);
  }
  seterrortext(env, rc);
  return rc;
}
