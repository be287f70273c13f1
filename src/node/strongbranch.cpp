// The state strong branching starts from: a relaxation whose working record
// holds an optimal basis with a freshly factorised basis matrix (no update
// etas), since every trial restores the factor by copying it back. The
// relaxation of a node is brought to that state here, and re-read into the
// node when that took a re-solve. Threaded strong branching splits a
// candidate list over copies of the relaxation, one per thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/quality.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/strongbranch.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

int lpreadyforsb(const Model *model) {
  const LpWork *lp = model ? model->lpwork : nullptr;
  if (!lp || lp->status != model->status) return 0;
  if (!lphasdualpricing(lp) && !lpqplayout(lp)) return 0;
  if (lp->status != TVK_OPTIMAL || !lphasfactor(lp)) return 0;
  return getfactorupdates(lp) == 0 ? 1 : 0;
}

namespace {

// Outcomes of the fresh-factor loop.
enum FreshOutcome { FRESH_READY, FRESH_GAVEUP, FRESH_INFEASIBLE, FRESH_NUMERIC, FRESH_OTHER };

// Re-solves the relaxation warm with a refactorisation at the end of each
// solve until its factor is fresh: at most six solves. *iterated tells
// whether a solve made iterations or a retry was needed.
int freshfactor(Model *lp, WorkCounter *counter, int *outcome, bool *iterated) {
  Env *env = lp->env;
  int savedend = env->TORV_PAR_SIMPLEXENDFAC;
  env->TORV_PAR_SIMPLEXENDFAC = 1;
  *iterated = false;
  int rc = 0;
  *outcome = FRESH_OTHER;
  for (int tries = 6;;) {
    rc = isqp(lp) ? resolvefrombasis(lp, 1, nullptr, nullptr, counter)
                  : runsimplex(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
    if (rc) break;
    if (lp->status != TVK_OPTIMAL) {
      if (lp->status == TVK_INFEASIBLE || lp->status == TVK_CUTOFF) *outcome = FRESH_INFEASIBLE;
      else if (lp->status == TVK_NUMERIC || lp->status == TVK_UNBOUNDED) *outcome = FRESH_NUMERIC;
      break;
    }
    const LpWork *w = lp->lpwork;
    if (w && (lphasdualpricing(w) || lpqplayout(w)) && getfactorupdates(w) == 0) {
      if (w->runiters != 0) *iterated = true;
      *outcome = FRESH_READY;
      break;
    }
    if (--tries == 0) {
      *outcome = FRESH_GAVEUP;
      break;
    }
    *iterated = true;
  }
  env->TORV_PAR_SIMPLEXENDFAC = savedend;
  return rc;
}

// The unscaled check of a re-read node that looks integral: a point that
// violates the MIP's own rows by more than ten times the feasibility
// tolerance is solved again without scaling.
int unscaledcheck(NodeHandle *node, Model *lp, int *status, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  Env *env = lp->env;
  if (!r || !r->x || r->nfrac > 0 || r->nsosviol > 0 || r->nbilinviol > 0 || r->nnlviol > 0) return 0;
  const LpWork *w = lp->lpwork;
  if (!w || w->exactnorm == 1 || mip->model->env->TORV_PAR_UNSCALEDVIO == 0) return 0;
  if (env->ScaleFlag == 0 || !w->colscale) return 0;
  double v = 0.0;
  if (int rc = maxsolvio(mip->model, r->x, 0, &v, nullptr, 0)) return rc;
  if (!(v > 10.0 * env->FeasibilityTol)) return 0;
  int savedscale = env->ScaleFlag;
  env->ScaleFlag = 0;
  int rc = unscalemodel(lp, 0);
  if (!rc) rc = runsimplex(lp, env->Method, d->colstat, d->rowstat, nullptr, nullptr, nullptr, nullptr, counter);
  env->ScaleFlag = savedscale;
  if (rc) return rc;
  if (lp->status == TVK_INFEASIBLE || lp->status == TVK_CUTOFF) {
    setnodestatus(mipenv(mip), node, NODE_INFEASIBLE);
    *status = -1;
  } else if (lp->status == TVK_OPTIMAL) {
    if (!lpreadyforsb(lp)) *status = 2;
    return readrelaxsol(lp, node, counter);
  } else {
    *status = 3;
  }
  return 0;
}

}  // namespace

int preparesbrelax(NodeHandle *node, Model *lp, int *status, int keepbasis, WorkCounter *counter) {
  Env *env = lp->env;
  int savedsift = env->Sifting, savedrcfix = env->TORV_PAR_RCFIX;
  env->Sifting = 0;
  if (env->TORV_PAR_RCFIX > 0) env->TORV_PAR_RCFIX = 1;
  int st = 0, rc = 0;
  auto done = [&](int code) {
    env->Sifting = savedsift;
    env->TORV_PAR_RCFIX = savedrcfix;
    if (status) *status = st;
    return code;
  };
  if (lp->workpdata) {
    freeproblemdata(env, &lp->workpdata);
    freelpwork(env, &lp->lpwork);
  }
  if ((rc = applypendingchanges(lp))) return done(rc);
  if (lpreadyforsb(lp)) return done(0);
  int outcome = FRESH_OTHER;
  bool iterated = false;
  if ((rc = freshfactor(lp, counter, &outcome, &iterated))) {
    st = iterated ? 1 : 0;
    return done(rc);
  }
  switch (outcome) {
    case FRESH_INFEASIBLE:
      if (node) setnodestatus(env, node, NODE_INFEASIBLE);
      logprintf(env, "Warning: relaxation becomes infeasible in strong branch.\n");
      st = -1;
      return done(0);
    case FRESH_NUMERIC:
      logprintf(env, "Warning: numeric error in strong branch.\n");
      st = 3;
      return done(0);
    case FRESH_GAVEUP:
      st = 2;
      break;
    case FRESH_READY:
      st = iterated ? 1 : 0;
      break;
    default:
      st = 3;
      return done(0);
  }
  if (!node || st == 0) return done(0);
  if ((rc = readrelaxsol(lp, node, counter))) return done(rc);
  if ((rc = unscaledcheck(node, lp, &st, counter))) return done(rc);
  if (st == -1 || st == 3) return done(0);
  if (!keepbasis) rc = packnodebasis(node);
  return done(rc);
}

namespace {

// The host's arguments: count valid column indices and arrays of count
// entries; nothing is written before they are checked.
int checkcandidates(const Model *model, int count, const int *candidates, const double *down, const double *up) {
  if (count < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (count == 0) return 0;
  if (!candidates || !down || !up) return TVK_ERROR_NULL_ARGUMENT;
  int n = model->pdata ? model->pdata->numvars : 0;
  for (int i = 0; i < count; i++)
    if (candidates[i] < 0 || candidates[i] >= n) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return 0;
}

// The relaxation brought to an optimal basis with a fresh factor without
// iterations; *ready false with *status 1 when that does not hold.
int readyforsb(Model *model, WorkCounter *counter, bool *ready, int *status) {
  *ready = true;
  if (lpreadyforsb(model)) return 0;
  *ready = false;
  Env *env = model->env;
  int outcome = FRESH_OTHER;
  bool iterated = false;
  if (int rc = freshfactor(model, counter, &outcome, &iterated)) {
    *status = iterated ? 1 : 0;
    return rc;
  }
  *status = 1;
  if (outcome == FRESH_INFEASIBLE) logprintf(env, "Warning: relaxation becomes infeasible in strong branch.\n");
  else if (outcome == FRESH_NUMERIC) logprintf(env, "Warning: numeric error in strong branch.\n");
  else if (outcome == FRESH_READY && !iterated) *ready = true, *status = 0;
  return 0;
}

}  // namespace

int strongbranch(Model *model, int count, const int *candidates, double *downbounds, double *upbounds, int *status) {
  Env *env = model->env;
  WorkCounter counter;
  workcounterinit(&counter, 1);
  if (model->remote > 0) return TVK_ERROR_NOT_SUPPORTED;
  bool maximise = model->pdata && model->pdata->modelsense == -1;
  SavedLocale locale{};
  if (int rc = setclocale(env, &locale)) {
    *status = maximise ? -1 : 0;
    restorelocale(&locale);
    return rc;
  }
  int busy = env->busy;
  env->busy = 1;
  beginsolve(model, &counter);
  char *types = nullptr;
  auto done = [&](int rc) {
    envfreep(env, &types);
    endsolve(model, &counter);
    restorelocale(&locale);
    env->busy = busy;
    return rc;
  };
  if (maximise) {
    *status = -1;
    return done(0);
  }
  double z = 0;
  bool ready = false;
  if (int rc = readyforsb(model, &counter, &ready, status)) return done(rc);
  if (!ready) return done(0);
  if (TVKgetdblattr(reinterpret_cast<TVKmodel *>(model), "ObjVal", &z)) z = -1e100;
  int n = model->pdata ? model->pdata->numvars : 0;
  if (n > 0) {
    types = envalloc<char>(env, static_cast<size_t>(n));
    if (!types) {
      *status = 0;
      return done(TVK_ERROR_OUT_OF_MEMORY);
    }
    for (int j = 0; j < n; j++) types[j] = 'I';
  }
  double iterations = 0;
  if (int rc = strongbranchvars(model, nullptr, count, 1, candidates, types, 2000000000, downbounds, 1e100, upbounds,
                                &iterations, &counter)) {
    *status = 0;
    return done(rc);
  }
  for (int i = 0; i < count; i++) {
    downbounds[i] = std::max(downbounds[i], z);
    upbounds[i] = std::max(upbounds[i], z);
  }
  *status = 0;
  return done(0);
}

void sbworkertask(void *arg) {
  SbTask *task = static_cast<SbTask *>(arg);
  Model *copy = task->copy;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  int n = copy->pdata ? copy->pdata->numvars : 0, m = copy->pdata ? copy->pdata->numconstrs : 0;
  int rc = TVKsetintattrarray(h, "VBasis", 0, n, task->basis);
  if (!rc) rc = TVKsetintattrarray(h, "CBasis", 0, m, task->basis + n);
  if (!rc && task->norms) {
    rc = chgdualnorms(copy, 0, n, nullptr, task->norms, 0);
    if (!rc) rc = chgdualnorms(copy, 0, m, nullptr, task->norms + n, 1);
  }
  if (!rc) rc = applypendingchanges(copy);
  if (!rc)
    rc = isqp(copy) ? resolvefrombasis(copy, 1, nullptr, nullptr, task->counterref)
                    : runsimplex(copy, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, task->counterref);
  if (rc) {
    task->status = rc;
  } else {
    // A copy that needs iterations has a factor and dual weights that do
    // not match the model's: its trials would differ from a sequential run.
    double it = 0;
    if (TVKgetdblattr(h, "IterCount", &it)) it = 1;
    if (it > 0 || copy->status != TVK_OPTIMAL) {
      task->status = SBTASK_FAILED;
    } else {
      task->status = strongbranchvars(copy, task->node, task->count, task->stride, task->candidates, task->types,
                                      task->maxfail, task->down, task->budget, task->up, &task->iterations,
                                      task->counterref);
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  task->done.store(1, std::memory_order_release);
}

namespace {

// Waits for a task on the pool to finish, polling the host meanwhile.
void waitsbtask(Env *env, SbTask *task) {
  long spins = 0;
  while (!task->done.load(std::memory_order_acquire)) {
    if (spins <= 200000) {
      spinyield();
      if (++spins % 10000 == 0) pollcallback(env, nullptr);
    } else {
      sleepusec(1000.0);
      pollcallback(env, nullptr);
    }
  }
  threadpoolwait(env, task->pooltask);
  task->pooltask = nullptr;
}

// Gives the copy the scale factors of the model, consumed when the copy is
// scaled, so that its dual norms mean the same.
int presetscaling(Env *env, const Model *model, Model *copy) {
  const ProblemData *pd = model->pdata;
  ProblemData *cd = copy->pdata;
  if (!pd || !pd->colscale || !cd) return 0;
  int n = pd->numvars, m = pd->numconstrs;
  double *v = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  if (!v) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) v[j] = pd->colscale[j];
  for (int i = 0; i < m; i++) v[n + i] = pd->rowscale ? pd->rowscale[i] : 1.0;
  envfree(copy->env, cd->savedscale);
  cd->savedscale = v;
  cd->savedscalelen = n + m;
  cd->savedobjscale = pd->objscale;
  return 0;
}

// The distinct candidates when symmetric binaries of one orbit are tried
// once: *list (M entries) and *map (position to list entry), both null
// when grouping removes nothing. 0 or 10001.
int groupbyorbit(Env *env, const SymmetryRec *orbits, int ncols, int n, const int *candidates, const char *types,
                 int **list, int **map, int *M) {
  *list = *map = nullptr;
  *M = n;
  if (!orbits || orbits->nsimple <= 0 || n <= 0 || orbits->ncols != ncols) return 0;
  int *L = envalloc<int>(env, static_cast<size_t>(n));
  int *P = envalloc<int>(env, static_cast<size_t>(n));
  int *T = envalloc<int>(env, static_cast<size_t>(ncols) + 1);
  if (!L || !P || !T) {
    envfree(env, L);
    envfree(env, P);
    envfree(env, T);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(T, T + ncols + 1, -1);
  int k = 0;
  for (int i = 0; i < n; i++) {
    int c = candidates[i];
    int start = c >= 0 && c < ncols ? orbits->orbitstart[c] : ncols;
    if (types && types[c] == 'B' && start >= 0 && start < ncols) {
      if (T[start] < 0) {
        T[start] = k;
        L[k++] = c;
      }
      P[i] = T[start];
    } else {
      P[i] = k;
      L[k++] = c;
    }
  }
  envfree(env, T);
  if (k < n) {
    *list = L;
    *map = P;
    *M = k;
  } else {
    envfree(env, L);
    envfree(env, P);
  }
  return 0;
}

}  // namespace

int threadedstrongbranch(Model *model, NodeHandle *node, const SymmetryRec *orbits, int n, const int *candidates,
                         int threads, const char *types, int maxfail, double budget, double *down, double *up,
                         double *iterations, WorkCounter *counter) {
  Env *env = model->env;
  int savedsift = env->Sifting;
  env->Sifting = 0;
  double total = 0;
  int *list = nullptr, *map = nullptr, *basis = nullptr;
  double *norms = nullptr;
  SbTask *tasks = nullptr;
  int ntasks = 0;
  auto done = [&](int rc) {
    env->Sifting = savedsift;
    if (iterations) *iterations = total;
    for (int t = 0; t < ntasks; t++) {
      if (tasks[t].pooltask) {
        // Only reached on an error before the merge: the task still reads
        // the copy, so it is waited for first.
        while (!tasks[t].done.load(std::memory_order_acquire)) sleepusec(100.0);
        threadpoolwait(env, tasks[t].pooltask);
      }
      if (tasks[t].copy) freemodelinternal(&tasks[t].copy);
      tasks[t].~SbTask();
    }
    envfree(env, tasks);
    envfree(env, basis);
    envfree(env, norms);
    envfree(env, list);
    envfree(env, map);
    return rc;
  };
  int ncols = model->pdata ? model->pdata->numvars : 0, nrows = model->pdata ? model->pdata->numconstrs : 0;
  int M = n;
  if (int rc = groupbyorbit(env, orbits, ncols, n, candidates, types, &list, &map, &M)) return done(rc);
  const int *cand = list ? list : candidates;
  bool parallel = threads > 1 && M > 5;
  if (parallel) {
    tasks = static_cast<SbTask *>(envcalloc(env, static_cast<size_t>(threads), sizeof(SbTask)));
    basis = envalloc<int>(env, static_cast<size_t>(ncols) + nrows + 1);
    if (!tasks || !basis) return done(TVK_ERROR_OUT_OF_MEMORY);
    for (int t = 0; t < threads; t++) new (&tasks[t]) SbTask{};
    ntasks = threads;
    TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
    if (int rc = TVKgetintattrarray(h, "VBasis", 0, ncols, basis)) return done(rc);
    if (int rc = TVKgetintattrarray(h, "CBasis", 0, nrows, basis + ncols)) return done(rc);
    int hasnorm = 0;
    if (int rc = TVKgetintattr(h, "HasDualNorm", &hasnorm)) return done(rc);
    if (hasnorm == 2) {
      norms = envalloc<double>(env, static_cast<size_t>(ncols) + nrows + 1);
      if (!norms) return done(TVK_ERROR_OUT_OF_MEMORY);
      if (int rc = getdualnorms(ncols, nrows, model, norms)) return done(rc);
    }
    for (int t = 0; t < threads; t++) {
      SbTask &T = tasks[t];
      T.model = model;
      T.node = node;
      T.types = types;
      T.count = M - t;
      T.stride = threads;
      T.candidates = cand + t;
      T.down = down + t;
      T.up = up + t;
      T.basis = basis;
      T.norms = norms;
      T.budget = budget;
      T.maxfail = maxfail;
      if (counter) workcountercopy(&T.own, counter);
      else workcounterinit(&T.own, 0);
      T.counterref = t == 0 ? counter : &T.own;
      if (int rc = dupmodel(model, env, &T.copy)) return done(rc);
      if (norms)
        if (int rc = presetscaling(env, model, T.copy)) return done(rc);
    }
    if (int rc = forwardcallback(model, tasks[0].copy)) return done(rc);
    for (int t = 1; t < threads; t++) {
      tasks[t].pooltask = threadpoolsubmit(env, sbworkertask, &tasks[t]);
      if (!tasks[t].pooltask) {
        tasks[t].status = SBTASK_FAILED;
        tasks[t].done.store(1, std::memory_order_release);
      }
    }
    sbworkertask(&tasks[0]);
    bool allok = true;
    for (int t = 0; t < threads; t++) {
      SbTask &T = tasks[t];
      if (T.pooltask) waitsbtask(env, &T);
      total += T.iterations;
      // Work is merged by maximum, so that it does not depend on how the
      // threads were scheduled.
      if (t > 0 && counter) workcountermax(counter, &T.own);
      allok = allok && T.status == 0;
      freemodelinternal(&T.copy);
    }
    parallel = allok;
  }
  if (!parallel) {
    // One run on the calling thread: the threads' results, if any, are
    // discarded.
    if (int rc = strongbranchvars(model, node, M, 1, cand, types, maxfail, down, budget, up, &total, counter))
      return done(rc);
  }
  if (map)
    for (int i = n - 1; i >= 0; i--) {
      down[i] = down[map[i]];
      up[i] = up[map[i]];
    }
  return done(0);
}

}  // namespace tvk

TVK_API int TVKstrongbranch(TVKmodel *handle, int count, const int *candidates, double *downbounds, double *upbounds,
                            int *status) {
  using namespace tvk;
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = validatemodel(model, 1);
  if (rc) return rc;
  clearerror(model->env);
  if (!status) rc = TVK_ERROR_NULL_ARGUMENT;
  else *status = 0;
  if (!rc) rc = checkcandidates(model, count, candidates, downbounds, upbounds);
  if (!rc) rc = strongbranch(model, count, candidates, downbounds, upbounds, status);
  if (rc) setmodelerrortext(model, rc);
  return rc;
}
