// Set-up and run of PDHG on a prepared LP: scaling, the shared work record
// and thread contexts, bound strengthening, the lock-step threads, and the
// result stored as the model's interior solution.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/lpwarm.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "pdhg/pdhgwork.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/osutil.h"
#include "torvek_c.h"

namespace tvk {

static double elapsed(const WorkCounter *counter) {
  return counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
}

void freepdhgwork(Env *env, PdhgWork **pw) {
  PdhgWork *w = *pw;
  if (!w) return;
  double **vecs[] = {&w->x,       &w->y,        &w->xplus,    &w->yplus,     &w->lambda,  &w->xrefl,
                     &w->yrefl,   &w->xrestart, &w->yrestart, &w->ax,        &w->aty,     &w->lb,
                     &w->ub,      &w->colweight, &w->rowweight, &w->powervec, &w->scratch, &w->partial,
                     &w->slotmax,  &w->xbest,    &w->ybest};
  for (double **v : vecs) envfree(env, *v);
  freematvecplan(env, &w->plan);
  if (w->barrier) freethreadbarrier(w->barrier);
  if (w->plan.mutex) freemutex(env, w->plan.mutex);
  w->~PdhgWork();
  envfree(env, w);
  *pw = nullptr;
}

int newpdhgwork(Model *model, int T, PdhgWork **out) {
  Env *env = model->env;
  *out = nullptr;
  if (buildrowmatrix(model)) return TVK_ERROR_OUT_OF_MEMORY;
  ProblemData *pd = model->pdata;
  const int m = pd->numconstrs, n = pd->numvars;
  T = std::max(1, T);
  auto *w = static_cast<PdhgWork *>(envcalloc(env, 1, sizeof(PdhgWork)));
  if (!w) return TVK_ERROR_OUT_OF_MEMORY;
  new (w) PdhgWork{};
  w->m = m;
  w->n = n;
  w->nnz = pd->numnz;
  w->threads = T;
  size_t cn = static_cast<size_t>(n) + 1, rm = static_cast<size_t>(m) + 1;
  bool ok = true;
  auto get = [&](double *&v, size_t len) {
    v = envzalloc<double>(env, len);
    ok = ok && v;
  };
  get(w->x, cn), get(w->xplus, cn), get(w->lambda, cn), get(w->xrefl, cn), get(w->xrestart, cn);
  get(w->aty, cn), get(w->lb, cn), get(w->ub, cn), get(w->colweight, cn), get(w->xbest, cn);
  get(w->y, rm), get(w->yplus, rm), get(w->yrefl, rm), get(w->yrestart, rm), get(w->ax, rm);
  get(w->rowweight, rm), get(w->powervec, rm), get(w->ybest, rm);
  get(w->scratch, cn + rm);
  get(w->partial, (std::max(n, m) + PDHG_CHUNK - 1) / PDHG_CHUNK + 1);
  get(w->slotmax, static_cast<size_t>(T));
  if (!ok) {
    freepdhgwork(env, &w);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  const RowMatrix *rmx = pd->rowmatrix;
  w->c = pd->obj;
  w->b = pd->rhs;
  w->rowsense = pd->sense;
  w->vbeg = pd->vbeg;
  w->vlen = pd->vlen;
  w->vind = pd->vind;
  w->vval = pd->vval;
  w->rbeg = rmx ? rmx->rowbeg : nullptr;
  w->rend = rmx ? rmx->rowend : nullptr;
  w->rind = rmx ? rmx->rowind : nullptr;
  w->rval = rmx ? rmx->rowval : nullptr;
  bool scaled = pd->scaled && pd->colscale && pd->rowscale;
  w->objscale = scaled && pd->objscale > 0 ? pd->objscale : 1.0;
  w->objconst = pd->objcon;
  w->sense = pd->modelsense == -1 ? -1 : 1;
  w->logsign = w->sense;
  for (int j = 0; j < n; j++) {
    w->lb[j] = pd->lb[j];
    w->ub[j] = pd->ub[j];
    w->colweight[j] = scaled ? 1.0 / pd->colscale[j] : 1.0;
  }
  for (int i = 0; i < m; i++) w->rowweight[i] = scaled ? 1.0 / pd->rowscale[i] : 1.0;
  double cn2 = 0.0, bn2 = 0.0;
  for (int j = 0; j < n; j++) cn2 += (w->colweight[j] * w->c[j]) * (w->colweight[j] * w->c[j]);
  for (int i = 0; i < m; i++) bn2 += (w->rowweight[i] * w->b[i]) * (w->rowweight[i] * w->b[i]);
  w->cnorm = std::sqrt(cn2);
  w->bnorm = std::sqrt(bn2);
  w->boundedcount = countboundedslots(model, w);
  w->omega0 = w->cnorm > 0 && w->bnorm > 0 ? w->cnorm / w->bnorm : 1.0;
  w->omega = w->omega0;
  w->powertol = 1e-4;
  if (m > 0 && n > 0) {
    w->eta = 0.0;
    w->powerres = 1e100;
  } else {
    w->eta = 1.0;
    w->powerres = 0.0;
  }
  w->lastlogtime = -1e100;
  w->kbest = 1e100;
  w->winner = -1;
  w->rand.state = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(env->Seed);
  for (auto &t : w->timers) worktimerinit(&t, 1);
  int rc = newmutex(env, &w->plan.mutex);
  if (!rc && T > 1) rc = newthreadbarrier(T, &w->barrier);
  if (!rc) rc = initmatvecplan(&w->plan, model, w->barrier, w->plan.mutex, T);
  if (rc) {
    freepdhgwork(env, &w);
    return rc;
  }
  *out = w;
  return 0;
}

// Minimum of g·(row activity) over the bounds, finite part, and the number
// of terms whose needed bound is infinite.
static void minactivity(const PdhgWork *w, int i, double g, double *finite, int *infinite) {
  double s = 0.0;
  int k = 0;
  for (int64_t p = w->rbeg[i]; p < w->rend[i]; p++) {
    int j = w->rind[p];
    double v = g * w->rval[p];
    double bnd = v > 0 ? w->lb[j] : w->ub[j];
    if (v == 0) continue;
    if (std::fabs(bnd) >= 1e30) k++;
    else s += v * bnd;
  }
  *finite = s;
  *infinite = k;
}

// One sweep of bound strengthening on the work record's bound copies.
// 1 when a row cannot be satisfied within the bounds, else 0.
static int strengthensweep(Model *model, PdhgWork *w, WorkCounter *counter) {
  const double M = model->env->TORV_PAR_INFBOUND;
  for (int i = 0; i < w->m; i++) {
    const double gs[2] = {-1.0, 1.0};
    for (int r = w->rowsense[i] == '=' ? 0 : 1; r < 2; r++) {
      double g = gs[r], fin;
      int k;
      minactivity(w, i, g, &fin, &k);
      double L = fin - g * w->b[i];
      if (k == 0 && L > 1e-6 * std::max(1.0, std::fabs(w->b[i]))) return 1;
      for (int64_t p = w->rbeg[i]; p < w->rend[i]; p++) {
        int j = w->rind[p];
        double v = g * w->rval[p];
        if (k == 0) {
          double s = -std::min(L, 0.0);
          if (v > 1e-8) w->ub[j] = std::min(w->ub[j], w->lb[j] + s / v);
          else if (v < -1e-8) w->lb[j] = std::max(w->lb[j], w->ub[j] + s / v);
        } else if (k == 1) {
          if (v > 1e-8 && w->lb[j] <= -M) w->ub[j] = std::min(w->ub[j], -L / v);
          else if (v < -1e-8 && w->ub[j] >= M) w->lb[j] = std::max(w->lb[j], -L / v);
        } else {
          w->lb[j] = std::max(w->lb[j], -1e100);
          w->ub[j] = std::min(w->ub[j], 1e100);
        }
      }
      if (counter) counter->work += 3.0 * static_cast<double>(w->rend[i] - w->rbeg[i]);
    }
  }
  return 0;
}

void pdhgstrengthenbounds(Model *model, PdhgWork *w, WorkCounter *counter) {
  if (strengthensweep(model, w, counter) && model->status == 1) model->status = 3;
}

static void threadentry(void *arg) { pdhgthreadloop(arg); }

int runpdhgthreads(Model *model, PdhgWork *w, WorkCounter *counter) {
  Env *env = model->env;
  const int T = w->threads, m = w->m, n = w->n;
  PdhgThread *ctx = envzalloc<PdhgThread>(env, static_cast<size_t>(T));
  WorkCounter *counters = envzalloc<WorkCounter>(env, static_cast<size_t>(T));
  if (!ctx || !counters) {
    envfree(env, ctx);
    envfree(env, counters);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int j = 0; j < T; j++) {
    PdhgThread *t = &ctx[j];
    t->model = model;
    t->work = w;
    t->barrier = w->barrier;
    t->slots = w->slotmax;
    // Only thread 0 charges work; the others count into their own slot.
    t->counter = j == 0 ? counter : &counters[j];
    t->index = j;
    t->threads = T;
    t->error = &w->error;
    t->rowstart = static_cast<int>(static_cast<int64_t>(j) * m / T);
    t->rowcount = static_cast<int>(static_cast<int64_t>(j + 1) * m / T) - t->rowstart;
    t->colstart = static_cast<int>(static_cast<int64_t>(j) * n / T);
    t->colcount = static_cast<int>(static_cast<int64_t>(j + 1) * n / T) - t->colstart;
  }
  int rc = 0;
  for (int j = 1; j < T && !rc; j++) {
    ctx[j].task = threadpoolsubmit(env, threadentry, &ctx[j]);
    if (!ctx[j].task) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!rc) pdhgthreadloop(&ctx[0]);
  for (int j = 1; j < T; j++)
    if (ctx[j].task) threadpoolwait(env, ctx[j].task);
  envfree(env, ctx);
  envfree(env, counters);
  if (!rc) rc = w->error.load();
  return rc;
}

int storepdhgsol(Model *model, PdhgWork *w) {
  Env *env = model->env;
  if (!model->interiorsol && newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  InteriorSol *sol = model->interiorsol;
  const int m = w->m, n = w->n;
  envfree(env, sol->x);
  envfree(env, sol->slack);
  envfree(env, sol->pi);
  envfree(env, sol->rc);
  sol->x = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  sol->rc = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  sol->slack = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  sol->pi = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!sol->x || !sol->rc || !sol->slack || !sol->pi) return TVK_ERROR_OUT_OF_MEMORY;
  // ax and aty hold A·x⁺ and Aᵀ·y⁺ from the final evaluation.
  for (int j = 0; j < n; j++) {
    sol->x[j] = w->xplus[j];
    sol->rc[j] = w->c[j] - w->aty[j];
  }
  for (int i = 0; i < m; i++) {
    sol->pi[i] = w->yplus[i];
    sol->slack[i] = w->b[i] - w->ax[i];
  }
  sol->pdhgiter = static_cast<double>(w->iterations);
  sol->bariter = 0;
  sol->objval = w->logsign * w->pobj;
  sol->dualobj = w->logsign * w->dobj;
  sol->primalinf = w->maxpres;
  sol->dualinf = w->maxdres;
  sol->method = 6;
  sol->objbound = w->logsign * 1e100;
  sol->threads = w->threads;
  sol->status = model->status;
  bindbarresultattrs(model);
  return 0;
}

static const char *endmessage(int status) {
  switch (status) {
    case 3: return "Model is infeasible\n";
    case 4: return "Model is infeasible or unbounded\n";
    case 5: return "Model is unbounded\n";
    case 7: return "Iteration limit reached\n";
    case 9: return "Time limit reached\n";
    case 12: return "Numerical trouble encountered\n";
    case 16: return "Work limit reached\n";
    case 17: return "Memory limit reached\n";
    default: return nullptr;
  }
}

namespace {

// The exact problem data of a model that PDHG scales with factors that are
// not powers of two, so that the model can get its own values back.
struct SavedMatrix {
  Env *env = nullptr;
  double *val = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr;
  int32_t colflipped = 0;
  int64_t nnz = 0;
  ~SavedMatrix() {
    for (double *p : {val, obj, lb, ub, rhs}) envfree(env, p);
  }
};

int64_t columnentries(const ProblemData *pd) {
  int64_t k = 0;
  for (int j = 0; j < pd->numvars; j++) k += pd->vlen[j];
  return k;
}

int savepdhgmatrix(Env *env, const ProblemData *pd, SavedMatrix *s) {
  int n = pd->numvars, m = pd->numconstrs;
  s->env = env;
  s->nnz = columnentries(pd);
  s->colflipped = pd->colflipped;
  s->val = envalloc<double>(env, static_cast<size_t>(s->nnz) + 1);
  s->obj = envalloc<double>(env, static_cast<size_t>(n) + 1);
  s->lb = envalloc<double>(env, static_cast<size_t>(n) + 1);
  s->ub = envalloc<double>(env, static_cast<size_t>(n) + 1);
  s->rhs = envalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!s->val || !s->obj || !s->lb || !s->ub || !s->rhs) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t k = 0;
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) s->val[k++] = pd->vval[e];
  std::memcpy(s->obj, pd->obj, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s->lb, pd->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s->ub, pd->ub, sizeof(double) * static_cast<size_t>(n));
  if (m > 0) std::memcpy(s->rhs, pd->rhs, sizeof(double) * static_cast<size_t>(m));
  return 0;
}

// Writes the saved exact data back under power-of-two factors: the interior
// solution goes to user scale, the model is unscaled keeping its factors,
// the saved values are written back, the factors are rounded to powers of
// two and the model is scaled again (which is exact), and the solution is
// brought to the new scale.
int restorepdhgmatrix(Model *model, SavedMatrix *saved) {
  ProblemData *pd = model->pdata;
  if (!saved->val || !pd->scaled) return 0;
  if (columnentries(pd) != saved->nnz) return 0;
  InteriorSol *sol = model->interiorsol;
  if (sol) unscalesol(model, sol->x, sol->slack, sol->rc, sol->pi);
  // Back to the state the copy was taken in: flipped columns stay flipped
  // only when they were flipped before.
  if (int rc = unscalemodel(model, saved->colflipped == 1 ? 2 : 1)) return rc;
  int n = pd->numvars, m = pd->numconstrs;
  int64_t k = 0;
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) pd->vval[e] = saved->val[k++];
  std::memcpy(pd->obj, saved->obj, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(pd->lb, saved->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(pd->ub, saved->ub, sizeof(double) * static_cast<size_t>(n));
  if (m > 0) std::memcpy(pd->rhs, saved->rhs, sizeof(double) * static_cast<size_t>(m));
  if (pd->savedscale && pd->savedscalelen == n + m) {
    roundscalepow2(model, pd->savedscale + n, pd->savedscale);
    if (pd->savedobjscale > 0.0) pd->savedobjscale = floorpow2(pd->savedobjscale);
  }
  if (int rc = scalemodel(model, model->env->ScaleFlag == -1 ? 4 : model->env->ScaleFlag)) return rc;
  if (sol) scalesol(model, sol->x, sol->slack, sol->rc, sol->pi);
  return 0;
}

}  // namespace

// Steps of one run on the model PDHG works on: scaling, the work record,
// bound strengthening, the threads, the stored result and the wrap-up.
// timers hold the overall, symmetry and the (not yet started) scaling,
// bound-strengthening and set-up timers of the run.
static int runonmodel(Model *model, WorkCounter *counter, WorkTimer *timers) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (model->interiorsol) resetinteriorsol(env, model->interiorsol);
  model->status = 1;
  Model *xtemplate = nullptr;
  if (env->TORV_PAR_PDHGCROSSOVER < 1e100 && cancrossover(model))
    if (int rc = dupmodel(model, nullptr, &xtemplate)) return rc;
  SavedMatrix saved;
  worktimerstart(&timers[2], counter);
  if (!pd->scaled) {
    // The PDHG scalings: 5 for a user's model, 4 for a derived one or when
    // the exact data are to be kept; a user's model keeps its exact data
    // unless TORV_PAR_PDHGSAVEMATRIX is 0, and any model when it is 1.
    int mode = env->ScaleFlag;
    const int keep = env->TORV_PAR_PDHGSAVEMATRIX;
    const bool user = pd->scaleword == 0;
    if (mode == -1) {
      mode = keep == 0 && user ? 5 : 4;
      if (keep == 1 || (keep == -1 && user)) {
        if (int rc = savepdhgmatrix(env, pd, &saved)) {
          freemodelinternal(&xtemplate);
          return rc;
        }
      }
    }
    if (int rc = scalemodel(model, mode)) {
      freemodelinternal(&xtemplate);
      return rc;
    }
  }
  worktimerstop(&timers[2], counter);
  worktimerstart(&timers[4], counter);
  int T = pd->numnz <= 150000 ? 1 : getthreadcount(env);
  if (xtemplate) {
    int c = getthreadcount(env), k = pdhgcrossoverslots(c);
    if (k > 0) T = std::max(1, std::min(T, c - k));
  }
  // There is no GPU back end: a GPU request runs on the CPU.
  if (env->PDHGGPU && !(isgpubuild() && isgpusupported()))
    logprintf(env, "Not a GPU build - running on CPU instead\n");
  PdhgWork *w = nullptr;
  if (int rc = newpdhgwork(model, T, &w)) {
    freemodelinternal(&xtemplate);
    return rc;
  }
  if (env->relaxlog < 0) w->logsign = -w->logsign;
  w->startwork = counter->work;
  if (xtemplate) setuppdhgcrossover(model, xtemplate, 0, w, w->plan.mutex);
  counter->work += static_cast<double>(pd->numnz) + 5.0 * w->m + 9.0 * w->n;
  worktimerstop(&timers[4], counter);
  worktimerstart(&timers[3], counter);
  int p = env->TORV_PAR_PDHGBNDSTRENGTH;
  for (int s = 0; s < (p < 0 ? 2 : p) && model->status == 1; s++) pdhgstrengthenbounds(model, w, counter);
  worktimerstop(&timers[3], counter);
  for (int k = 0; k < 5; k++) worktimercopy(&w->timers[k], &timers[k]);
  pdhgstartvectors(model, w);
  int rc = 0;
  if (model->status == 1) {
    logprintf(env, "Start PDHG using %d threads\n", w->threads);
    rc = runpdhgthreads(model, w, counter);
  }
  if (!rc) rc = storepdhgsol(model, w);
  if (!rc) {
    InteriorSol *sol = model->interiorsol;
    logprintf(env, "\n");
    if (model->status == 2) {
      logprintf(env, "PDHG solved model in %.0f iterations and %.2f seconds (%.2f work units)\n", sol->pdhgiter,
                elapsed(counter), counter->work / 1e9);
      logprintf(env, "Optimal objective %.8e\n", sol->objval);
    } else {
      logprintf(env, "PDHG performed %.0f iterations in %.2f seconds (%.2f work units)\n", sol->pdhgiter,
                elapsed(counter), counter->work / 1e9);
      if (const char *msg = endmessage(model->status)) logprintf(env, "%s", msg);
    }
    logprintf(env, "\n");
  }
  if (!rc) rc = restorepdhgmatrix(model, &saved);
  // Every exit joins the attempts and unlinks the stop flag before the
  // record goes.
  int xrc = finishpdhgcrossover(model, w, rc == 0, counter);
  if (!rc) rc = xrc;
  freepdhgwork(env, &w);
  freemodelinternal(&xtemplate);
  return rc;
}

namespace {

bool islimitstatus(int s) { return s == 9 || s == 11 || s == 16 || s == 17; }

// The symmetry-reduced model, presolved when presolve is on, with the start
// vectors carried onto it; *d is the model PDHG then runs on. *ended is set
// when the reduction or its presolve decided the model (its status set).
int symmetrystep(Model *model, WorkCounter *counter, Model **d, bool *ended) {
  Env *env = model->env;
  *d = model;
  *ended = false;
  int outcome = 0;
  int rc = reducelpsymmetry(model, &outcome, counter);
  if (islimitstatus(rc)) {
    model->status = model->interiorsol->status = rc;
    *ended = true;
    return 0;
  }
  if (rc) return rc;
  model->symstate = outcome;
  Model *red = model->symmodel;
  if (!red) {
    freesymmodel(model);
    return 0;
  }
  if (env->Presolve != 0) {
    Env *renv = red->env;
    const int flag = renv->OutputFlag;
    renv->OutputFlag = -1;
    int pstatus = 0;
    rc = presolvelp(red, counter, &pstatus, 0);
    renv->OutputFlag = flag;
    if (rc) return rc;
    if (pstatus) {
      model->status = model->interiorsol->status = pstatus;
      *ended = true;
      return 0;
    }
    if (!red->presolved && red->presolverec) {
      // Presolve removed everything: a model of one column and no rows
      // carries the objective constant through PDHG to the postsolve.
      double zero = 0.0;
      rc = newmodelinternal(renv, &red->presolved, 0, nullptr, 1, &zero, &zero, &zero, nullptr, nullptr);
      if (rc) return rc;
      red->presolved->usermodel = red->usermodel;
      red->presolved->pdata->modelsense = currentpdata(red)->modelsense;
      red->presolved->pdata->objcon = presolveobjconst(renv, red->presolverec);
    }
  }
  if ((rc = aggregatestartvectors(model, red))) return rc;
  if (red->presolved && (rc = crushstartvectors(red, red->presolved))) return rc;
  *d = red->presolved ? red->presolved : red;
  env->TORV_PAR_PRESYMMPASSES = 0;
  return 0;
}

// The answer of the reduced model back on the model: through the reduced
// model's postsolve when it was presolved, then expanded over the orbits.
int mapreduced(Model *model, WorkCounter *counter) {
  Model *red = model->symmodel;
  // Solved directly, the reduced model's answer is in its scaled form.
  if (!red->presolved) return mapsymmetrysol(model, 1, counter);
  Env *env = red->env;
  freeinteriorsol(red);
  if (newinteriorsol(env, &red->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  resetinteriorsol(env, red->interiorsol);
  if (int rc = postsolvelp(red, 0, counter)) return rc;
  const InteriorSol *rsol = red->interiorsol;
  if (rsol->x) return mapsymmetrysol(model, 0, counter);
  // No point to expand (the reduced model ended without one): its scalars.
  InteriorSol *sol = model->interiorsol;
  copyinteriorresult(sol, rsol);
  sol->status = rsol->status;
  model->status = red->status;
  sol->method = 6;
  bindbarresultattrs(model);
  return 0;
}

}  // namespace

int runpdhg(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  if (!model->interiorsol && newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  resetinteriorsol(env, model->interiorsol);
  model->status = 1;
  // Timers 0 to 4: overall (from the counter's start), symmetry, scaling,
  // bound strengthening, set-up; the loop keeps the other three.
  WorkTimer timers[5];
  for (WorkTimer &t : timers) worktimerinit(&t, 1);
  worktimerstart(&timers[0], counter);
  worktimeradd(&timers[0], elapsed(counter), counter->work);
  const int presymm = env->TORV_PAR_PRESYMMPASSES, symstate = model->symstate;
  Model *d = model;
  bool ended = false;
  int rc = 0;
  if ((presymm > 0 || symstate != 0) && symstate >= -2) {
    worktimerstart(&timers[1], counter);
    rc = symmetrystep(model, counter, &d, &ended);
    worktimerstop(&timers[1], counter);
  }
  if (!rc && !ended) rc = runonmodel(d, counter, timers);
  if (!rc && !ended && model->symmodel) rc = mapreduced(model, counter);
  env->TORV_PAR_PRESYMMPASSES = presymm;
  model->symstate = symstate;
  if (model->symmodel) freesymmodel(model);
  return rc;
}

}  // namespace tvk
