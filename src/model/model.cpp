// Creation, release and reset of model records.
#include "model/model.h"
#include "remote/remoteopt.h"

#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "iis/iisresult.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "mip/progtrace.h"
#include "mipsets/mipsets.h"
#include "model/callback.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "remote/async.h"
#include "remote/record.h"
#include "remote/remote.h"
#include "remote/remoteupdate.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/thread.h"
#include "tune/tune.h"

namespace tvk {

namespace {

// Per-element arrays a reset with clearall drops (all of them but the last
// group, which every reset drops).
void freeattrarrays(Env *env, Model *m) {
  envfreep(env, &m->branchpriority);
  envfreep(env, &m->varhintpri);
  envfreep(env, &m->partition);
  envfreep(env, &m->poolignore);
  envfreep(env, &m->iislbforce);
  envfreep(env, &m->iisubforce);
  envfreep(env, &m->varhintval);
  envfreep(env, &m->lazy);
  envfreep(env, &m->iisconstrforce);
  envfreep(env, &m->iissosforce);
  envfreep(env, &m->iisqconstrforce);
  envfreep(env, &m->iisgenconstrforce);
}

void freemipstarts(Env *env, Model *m) {
  // A remote model keeps the worker's start count without the vectors.
  for (int i = 0; m->mipstarts && i < m->nmipstarts; i++) envfree(env, m->mipstarts[i]);
  envfreep(env, &m->mipstarts);
  m->nmipstarts = 0;
}

void freeresults(Model *m) {
  freelpwork(m->env, &m->lpwork);
  freesolquality(m);
  freeinteriorsol(m);
  freemipresult(m);
  dropiisresult(m);
  droptuneresult(m);
}

// An asynchronous solve uses the whole model: it ends before anything of
// the model is freed.
void joinasync(Model *m) {
  endasync(m);
  if (!m->asyncthread) atomicset(m->async, 0);
}

}  // namespace

Model *allocmodel(Env *env, int privateenv, int copystrings) {
  auto *m = static_cast<Model *>(envcalloc(env, 1, sizeof(Model)));
  if (!m) return nullptr;
  m->tag = MODEL_TAG;
  m->self = m;
  m->usermodel = m;
  m->objsentinel = 1e100;
  m->env = env;
  if (privateenv) {
    Env *copy = nullptr;
    if (cloneenv(env, &copy, nullptr, copystrings)) {
      freemodelinternal(&m);
      return nullptr;
    }
    m->env = copy;
    m->privateenv = 1;
  }
  if (newsolquality(env, &m->solquality)) {
    freemodelinternal(&m);
    return nullptr;
  }
  setmodelseed(m, 0, nullptr);
  return m;
}

void freemodelinternal(Model **pm) {
  if (!pm || !*pm) return;
  Model *m = *pm;
  Env *env = m->env;
  joinasync(m);
  // The free goes on whatever the recording says.
  if (m->recording) recordfreemodel(m);
  // The search record refers to this model's data: it goes first.
  freemipwork(env, &m->mipwork);
  clearmodelcuts(m);
  freeprogresstrace(env, &m->progresstrace);
  freemodelinternal(&m->multiobjmodel);
  freemodelinternal(&m->scenariomodel);
  freemodelinternal(&m->presolved);
  freepresolverec(env, &m->presolverec);
  freesymmodel(m);
  freemodelinternal(&m->qsplitmodel);
  freemipstarts(env, m);
  freeattrarrays(env, m);
  envfreep(env, &m->lastmipsol);
  envfreep(env, &m->aggstart);
  freeattrindex(m);
  freeresults(m);
  freeproblemdata(env, &m->pdata);
  freeproblemdata(env, &m->dualpdata);
  freeproblemdata(env, &m->workpdata);
  freependingchanges(env, &m->pending);
  freewarmstartrecord(env, &m->warmstart);
  freeconcurrentenvs(m);
  freemultiobjenvs(m);
  m->tag = 0;
  if (env->cbdata && env->cbdata->model == m) env->cbdata->model = nullptr;
  if (env->cbdata && env->cbdata->curmodel == m) env->cbdata->curmodel = nullptr;
  int owned = m->privateenv;
  // The record was made through the creating environment; its private copy
  // shares that allocator and counters, so it can release the record.
  envfree(env, m);
  *pm = nullptr;
  if (owned) releaseenv(&env);
}

int resetmodel(Model *m, int clearall) {
  int rc = applypendingchanges(m);
  if (rc) {
    setmodelerror(m, rc, 1, "Problem resetting model");
    return rc;
  }
  joinasync(m);
  // A reset model solves as a freshly loaded one: the data go back to the
  // user's form (scaling and column flips undone, no factors kept for
  // re-use), else the next solve starts from data scaled by the last one
  // and takes another path.
  if (ProblemData *pd = m->pdata) {
    pd->savedscalemark = 0;
    unscalemodel(m, 0);
    envfreep(m->env, &pd->savedscale);
    pd->savedscalelen = 0;
    pd->scaleword = 0;
    pd->lugrowths = 0;
  }
  if (clearall) {
    freemipstarts(m->env, m);
    freeattrarrays(m->env, m);
    m->fingerprint = 0;
  }
  freemodelinternal(&m->scenariomodel);
  freemodelinternal(&m->multiobjmodel);
  freemodelinternal(&m->presolved);
  freepresolverec(m->env, &m->presolverec);
  freesymmodel(m);
  freemodelinternal(&m->qsplitmodel);
  clearmodelcuts(m);
  m->symstate = 0;
  freeproblemdata(m->env, &m->dualpdata);
  freeproblemdata(m->env, &m->workpdata);
  freewarmstartrecord(m->env, &m->warmstart);
  freeresults(m);
  freeconcurrentenvs(m);
  freemultiobjenvs(m);
  freetuneenvs(m->env);
  envfreep(m->env, &m->lastmipsol);
  m->status = 1;
  setmodelseed(m, 0, nullptr);
  if (m->env->cbdata) resetcbdata(m->env->cbdata);
  return 0;
}

int setaggstart(Model *m, int ncols, int nrows, const double *values) {
  envfreep(m->env, &m->aggstart);
  m->aggstartcols = m->aggstartrows = 0;
  const size_t count = static_cast<size_t>(ncols) + static_cast<size_t>(nrows);
  double *copy = envalloc<double>(m->env, count + 1);
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  if (count > 0) std::memcpy(copy, values, count * sizeof(double));
  m->aggstart = copy;
  m->aggstartcols = ncols;
  m->aggstartrows = nrows;
  return 0;
}

void freesymmodel(Model *m) {
  freemodelinternal(&m->symmodel);
  envfreep(m->env, &m->symcolmap);
  envfreep(m->env, &m->symrowmap);
}

void setmodelseed(Model *m, int64_t offset, int64_t *old) {
  uint64_t seed = static_cast<uint64_t>(static_cast<int64_t>(m->env->Seed));
  if (old) *old = static_cast<int64_t>(m->randstate - seed);
  m->randstate = static_cast<uint64_t>(offset) + seed;
}

ProblemData *currentpdata(Model *m) {
  if (m->workpdata) return m->workpdata;
  if (m->dualpdata) return m->dualpdata;
  return m->pdata;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKfreemodel(TVKmodel *h) {
  if (!h) return 0;
  int rc = TVKcheckmodel(h);
  Model *m = reinterpret_cast<Model *>(h);
  // A model with an asynchronous solve may be freed: the free waits for
  // that solve first.
  if (rc == TVK_ERROR_OPTIMIZATION_IN_PROGRESS && atomicget(m->async) != 0 && !onsolvethread(m)) rc = 0;
  if (rc) return rc;
  if (m->env->TORV_PAR_LOGMODELS) logprintf(m->env, "MODEL LOG: TVKfreemodel %p\n", static_cast<void *>(m));
  if (m->remote > 0) remotefreemodel(m);
  freemodelinternal(&m);
  return 0;
}

TVK_API int TVKreset(TVKmodel *h, int clearall) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *m = reinterpret_cast<Model *>(h);
  if (m->recording && !(rc = recordmodelupdate(m))) rc = recordreset(m, clearall);
  if (!rc) rc = m->remote > 0 ? remotereset(m, clearall) : resetmodel(m, clearall);
  setmodelerrortext(m, rc);
  return rc;
}
