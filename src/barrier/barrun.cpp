// The interior-point run around its iterations: the bound check, the
// symmetry-reduced or Q-split replacement of the model, the working record,
// dense columns and ordering, the symbolic factorisation, the precision
// choice and the start point; after the iterations the result record, the
// mapping back of a replaced model and the clean-up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barrier.h"
#include "barrier/barrun.h"
#include "barrier/barsolve.h"
#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "barrier/itersolve.h"
#include "barrier/numeric.h"
#include "barrier/ordering.h"
#include "barrier/qpsd.h"
#include "barrier/symbolic.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// TIMER_ORDERWALL is the one timer of the record that also reads the
// clock: the ordering driver reports its seconds.
enum BarTimer { TIMER_SETUP = 6, TIMER_ORDER = 7, TIMER_SYMBOLIC = 8, TIMER_GPUSYMB = 10, TIMER_ORDERWALL = 11 };

double elapsedof(const WorkCounter *counter) {
  return counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
}

bool islimitstatus(int s) {
  return s == STATUS_TIME_LIMIT || s == STATUS_INTERRUPTED || s == STATUS_WORK_LIMIT || s == STATUS_MEM_LIMIT;
}

// What the run changes in the environment and the models and gives back on
// every path.
struct RunState {
  Model *model = nullptr;
  Env *env = nullptr;
  WorkCounter *counter = nullptr;
  Model *solved = nullptr;
  int presymm = 0;
  int outputflag = 0;
  // The caller's column-wise matrix arrays while the run works on copies.
  ProblemData *protectedpd = nullptr;
  int32_t *savedind = nullptr;
  double *savedval = nullptr;
};

// The column-wise matrix of the solved model is replaced by copies that
// the run may renumber and sort; the originals come back at the end.
int protectmatrix(RunState &rs) {
  Env *env = rs.env;
  const int mode = env->TORV_PAR_BARSAVEMATRIX;
  Model *s = rs.solved;
  const bool own = s->usermodel == nullptr || s->usermodel == s;
  if (!(mode == 1 || (mode == -1 && own))) return 0;
  ProblemData *pd = currentpdata(s);
  int64_t len = 0;
  for (int j = 0; j < pd->numvars; j++) len = std::max(len, pd->vbeg[j] + pd->vlen[j]);
  int32_t *ind = envalloc<int32_t>(env, static_cast<size_t>(len) + 1);
  double *val = envalloc<double>(env, static_cast<size_t>(len) + 1);
  if (!ind || !val) {
    envfree(env, ind);
    envfree(env, val);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (len > 0) {
    std::memcpy(ind, pd->vind, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(val, pd->vval, sizeof(double) * static_cast<size_t>(len));
  }
  rs.protectedpd = pd;
  rs.savedind = pd->vind;
  rs.savedval = pd->vval;
  pd->vind = ind;
  pd->vval = val;
  return 0;
}

void restorematrix(RunState &rs) {
  ProblemData *pd = rs.protectedpd;
  if (!pd) return;
  envfree(rs.env, pd->vind);
  envfree(rs.env, pd->vval);
  pd->vind = rs.savedind;
  pd->vval = rs.savedval;
  // The row-wise copy followed the copies; it is rebuilt on demand.
  freerowmatrix(rs.env, &pd->rowmatrix);
  rs.protectedpd = nullptr;
}

void clearnoiterations(Model *model) {
  if (!model->solquality) return;
  model->solquality->bariter = 0;
  model->solquality->pdhgiter = 0;
}

// A row without a nonzero coefficient whose right-hand side its sense
// rejects ('=' away from 0, '<' below 0; a '>' row is stored negated). The
// normal equations carry no pivot for such a row, so its residual can never
// shrink and the iterations would only stall on it. *bad is left alone when
// the mark array cannot be allocated (an error then).
int violatedemptyrow(const ProblemData *pd, Env *env, bool *bad) {
  const int m = pd->numconstrs;
  if (m == 0) return 0;
  char *used = envzalloc<char>(env, static_cast<size_t>(m));
  if (!used) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (pd->vval[e] != 0.0) used[pd->vind[e]] = 1;
  const double tol = env->FeasibilityTol;
  for (int i = 0; i < m && !*bad; i++) {
    if (used[i]) continue;
    const double b = pd->rhs[i];
    *bad = pd->sense[i] == '=' ? std::fabs(b) > tol : b < -tol;
  }
  envfree(env, used);
  return 0;
}

// A column with its upper bound below its lower bound, or an empty
// row that cannot hold. Sets *done when the run ends here as infeasible.
int inconsistentbounds(Model *model, WorkCounter *counter, bool *done) {
  const ProblemData *pd = currentpdata(model);
  Env *env = model->env;
  bool bad = false;
  *done = false;
  for (int j = 0; j < pd->numvars && !bad; j++) bad = pd->ub[j] - pd->lb[j] < 0;
  if (!bad)
    if (int err = violatedemptyrow(pd, env, &bad)) return err;
  if (!bad) return 0;
  logprintf(env, "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n", elapsedof(counter),
            workof(counter) / 1e9);
  const double sense = pd->modelsense < 0 ? -1.0 : 1.0;
  InteriorSol *sol = model->interiorsol;
  model->status = sol->status = STATUS_INFEASIBLE;
  sol->bariter = 0;
  sol->pdhgiter = 0;
  sol->objval = sense * 1e100;
  sol->dualobj = sol->objbound = -sense * 1e100;
  clearnoiterations(model);
  bindbarresultattrs(model);
  logprintf(env, "Model is infeasible\n");
  *done = true;
  return 0;
}

// The symmetry reduction and the presolve of the reduced
// model. *done is set when the run ends here with the model's status.
int reducesymmetry(RunState &rs, int *done) {
  Model *model = rs.model;
  Env *env = rs.env;
  *done = 0;
  const bool wanted = (rs.presymm > 0 || model->symstate != 0) && model->symstate >= -2 &&
                      objqkind(model) != 2 && !ispureqcp(model);
  if (!wanted) return 0;
  int outcome = 0;
  int rc = reducelpsymmetry(model, &outcome, rs.counter);
  if (islimitstatus(rc)) {
    model->status = model->interiorsol->status = rc;
    *done = 1;
    return 0;
  }
  if (rc) return rc;
  model->symstate = outcome;
  if (!model->symmodel) {
    freesymmodel(model);
    return 0;
  }
  Model *red = model->symmodel;
  if (env->Presolve != 0) {
    Env *renv = red->env;
    const int flag = renv->OutputFlag;
    renv->OutputFlag = -1;
    int pstatus = 0;
    rc = presolvelp(red, rs.counter, &pstatus, 0);
    renv->OutputFlag = flag;
    if (rc) return rc;
    if (pstatus) {
      model->status = pstatus;
    } else if (!red->presolved && red->presolverec) {
      rc = newmodelinternal(renv, &red->presolved, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (rc) return rc;
      red->presolved->usermodel = red->usermodel;
      red->presolved->pdata->modelsense = currentpdata(red)->modelsense;
      red->presolved->pdata->objcon = presolveobjconst(renv, red->presolverec);
    }
  }
  if (model->status == STATUS_LOADED) return 0;
  model->interiorsol->status = model->status;
  *done = 1;
  switch (model->status) {
    case STATUS_TIME_LIMIT: logprintf(env, "\nTime limit reached\n"); break;
    case STATUS_WORK_LIMIT: logprintf(env, "\nWork limit reached\n"); break;
    case STATUS_MEM_LIMIT: logprintf(env, "\nMemory limit reached\n"); break;
    case STATUS_INTERRUPTED: break;
    default:
      logprintf(env, "\nBarrier solved model in 0 iterations and %.2f seconds\n", elapsedof(rs.counter));
      if (model->status == STATUS_INFEASIBLE) logprintf(env, "Model is infeasible\n");
      if (model->status == STATUS_UNBOUNDED) logprintf(env, "Model is unbounded\n");
      if (model->status == STATUS_INF_OR_UNBD) logprintf(env, "Model is infeasible or unbounded\n");
      break;
  }
  return 0;
}

void dropdense(Env *env, BarrierWork *w) {
  w->ndense = 0;
  w->densecones = 0;
  envfreep(env, &w->denselist);
  for (int j = 0; j < w->cols; j++) w->densecol[j] = -1;
  for (int c = 0; w->conepos && c < w->ncones; c++) w->conepos[c] = -1;
}

// Dense columns and ordering in at most three attempts. 0 or an
// error; a status other than 1 on the model ends the set-up.
int orderattempts(Model *s, BarrierWork *w, BarrierFactor **factor, WorkCounter *counter) {
  Env *env = s->env;
  double ops[3] = {0, 0, 0};
  for (int attempt = 0; attempt < 3; attempt++) {
    if (int err = detectdensecols(s, w, counter)) return err;
    if (s->status != STATUS_LOADED) return 0;
    freebarrierfactor(env, *factor);
    *factor = nullptr;
    if (int err = newbarrierfactor(env, 0, w->baserows + w->ndense, factor)) return err;
    BarrierFactor *f = *factor;
    f->nrows = w->baserows;
    f->densecols = w->ndense > 0 && (env->TORV_PAR_BARDENSEGS != 0 || w->densecones != 0) ? 1 : 0;
    freenormalgraph(env, w);
    WorkTimer *ot = &w->timers[TIMER_ORDER];
    worktimerstart(ot, counter);
    int err = buildnormalgraph(s, w, counter);
    int64_t nz = 0;
    if (!err && s->status == STATUS_LOADED)
      err = computeordering(s, w, f, 1, &nz, &ops[attempt], &w->timers[TIMER_ORDERWALL], counter);
    worktimerstop(ot, counter);
    if (err) return err;
    if (s->status != STATUS_LOADED) return 0;
    if (attempt == 0) {
      if (w->densesep == env->TORV_PAR_BARDENSESEP) return 0;
      dropdense(env, w);
    } else if (attempt == 1) {
      if (ops[1] <= ops[0]) return 0;
      w->densesep = 0;
      dropdense(env, w);
    }
  }
  return 0;
}

// Symbolic factorisation, memory, precision, start point.
// *symbolic is set once the rows are in factor order. 0 or an error; a
// status other than 1 skips the iterations.
int prepareiterations(Model *s, BarrierWork *w, BarrierFactor *f, WorkCounter *counter, int *symbolic) {
  Env *env = s->env;
  WorkTimer *st = &w->timers[TIMER_SYMBOLIC];
  worktimerstart(st, counter);
  auto fail = [&](int err) {
    worktimerstopifon(st, counter);
    return err;
  };
  if (int err = symbolicfactor(s, w, f, counter)) return fail(err);
  if (s->status != STATUS_LOADED) return fail(0);
  if (f->factorops < 1e6 && f->formops < 1e6) {
    if (int err = singlethreadfactor(s, w, f)) return fail(err);
  }
  permutebarrierrows(s, w, f->perm, w->refwork1);
  *symbolic = 1;
  if (int err = buildrowmatrix(s)) return fail(err);
  if (int err = prepbarbounds(s, w, counter)) return fail(err);
  if (int err = buildrowpositions(s, w)) return fail(err);
  if (int err = setupcolumnblocks(s, w, f)) return fail(err);
  if (int err = printbarstats(s, w, f)) return fail(err);
  double bytes = 0;
  if (int err = probefactorcost(s, w, f, &bytes, nullptr)) return fail(err);
  if (softmemlimitreached(env, static_cast<int64_t>(bytes)) || env->TORV_PAR_BARMEMLIMIT * 1e9 < bytes) {
    setmemlimitmark(env, 1);
    s->status = STATUS_MEM_LIMIT;
    return fail(0);
  }
  shiftlowerbounds(s, w);
  worktimerstop(st, counter);
  if (w->gpu) {
    WorkTimer *gt = &w->timers[TIMER_GPUSYMB];
    worktimerstart(gt, counter);
    int err = gpusymbolic(s, w);
    worktimerstop(gt, counter);
    if (err) return err;
    logprintf(env, " cuDSS symb : %.2fs\n", worktimerwall(gt, counter));
  }
  const int pureqcp = ispureqcp(s);
  if (env->TORV_PAR_BARQUICKSTART != 0 && !pureqcp && !f->densecols && !w->gpu) {
    const double nz = static_cast<double>(currentpdata(s)->numnz);
    f->single = choosesingleprecision(f, env->TORV_PAR_BARQUICKSTART, pureqcp, f->densecols, w->gpu, nz);
  }
  if (int err = newfactorthreads(s, w, f, counter)) return err;
  projectbarrierwork(s, w, f, counter);
  int status = barriertermination(s, w, counter);
  if (status != STATUS_LOADED) {
    s->status = status;
    return 0;
  }
  if (!w->gpu) {
    if (int err = allocfactorvalues(env, f)) return err;
  }
  updateiterativemode(s, w, f);
  if (int err = barrierstart(s, w, f, counter)) return err;
  if (s->status != STATUS_LOADED) return 0;
  projectbarrierwork(s, w, f, counter);
  status = barriertermination(s, w, counter);
  if (status != STATUS_LOADED) s->status = status;
  return 0;
}

// Ordering, iterations and their end on the solved model with its record.
int runphases(RunState &rs, BarrierWork *w) {
  Model *s = rs.solved;
  Env *env = s->env;
  WorkCounter *counter = rs.counter;
  s->status = STATUS_LOADED;
  w->stepprod1 = w->stepprod2 = w->stepprod3 = 1e100;
  if (env->relaxlog != 0) logprintf(env, "Root barrier log...\n\n");
  BarrierFactor *f = nullptr;
  int symbolic = 0;
  int err = orderattempts(s, w, &f, counter);
  if (!err && s->status == STATUS_LOADED) {
    if (env->nestedbasisbuild) {
      double last = 0;
      logbasisprogress(env, &last, counter);
    }
    err = prepareiterations(s, w, f, counter, &symbolic);
  }
  if (!err && s->status == STATUS_LOADED) {
    logprintf(env, "\n");
    logprintf(env, "                  Objective                Residual\n");
    logprintf(env, "Iter       Primal          Dual         Primal    Dual     Compl     Time\n");
    err = runbarrierloop(s, w, f, counter);
  }
  return endbarrierloop(s, w, &f, counter, err, symbolic);
}

// The result record of the solved model. 0 or 10001.
int storeresult(Model *s, BarrierWork *w) {
  Env *env = s->env;
  if (!s->interiorsol && newinteriorsol(env, &s->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  InteriorSol *sol = s->interiorsol;
  sol->bariter = std::max(w->iter, 0);
  sol->primalinf = w->pres;
  sol->dualinf = w->dres;
  sol->method = 2;
  sol->objval = w->pobj * w->objsense;
  sol->dualobj = w->dobj * w->objsense;
  sol->objbound = w->bestbound * w->objsense;
  sol->threads = getthreadcount(env);
  sol->status = s->presolved ? s->presolved->status : s->status;
  const int n = w->cols, m = w->rows;
  if (w->x) {
    envfreep(env, &sol->x);
    envfreep(env, &sol->slack);
    envfreep(env, &sol->pi);
    envfreep(env, &sol->rc);
    sol->x = envzalloc<double>(env, static_cast<size_t>(n) + 1);
    sol->slack = envzalloc<double>(env, static_cast<size_t>(m) + 1);
    sol->pi = envzalloc<double>(env, static_cast<size_t>(m) + 1);
    sol->rc = envzalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!sol->x || !sol->slack || !sol->pi || !sol->rc) return TVK_ERROR_OUT_OF_MEMORY;
    if (!s->presolved) {
      for (int j = 0; j < n; j++) {
        sol->x[j] = w->x[j];
        sol->rc[j] = w->z[j] - w->v[j];
      }
      for (int i = 0; i < m; i++) {
        sol->slack[i] = w->x[n + i];
        sol->pi[i] = w->y[i];
      }
    }
  }
  bindbarresultattrs(s);
  return 0;
}

// The solution of a symmetry-reduced model mapped back to the model. 0 or an
// error.
int mapreduced(RunState &rs) {
  Model *model = rs.model;
  Model *red = model->symmodel;
  if (!red) return 0;
  // Solved directly, the reduced model's record is in its scaled internal
  // form; after postsolve it is in user scale.
  if (!red->presolved) return mapsymmetrysol(model, 1, rs.counter);
  Env *env = red->env;
  freeinteriorsol(red);
  if (newinteriorsol(env, &red->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  resetinteriorsol(env, red->interiorsol);
  if (int err = postsolvelp(red, 0, rs.counter)) return err;
  const InteriorSol *rsol = red->interiorsol;
  if (rsol->x) return mapsymmetrysol(model, 0, rs.counter);
  InteriorSol *sol = model->interiorsol;
  sol->status = rsol->status;
  model->status = red->status;
  sol->objval = rsol->objval;
  sol->dualobj = rsol->dualobj;
  sol->objbound = rsol->objbound;
  sol->primalinf = rsol->primalinf;
  sol->dualinf = rsol->dualinf;
  sol->bariter = rsol->bariter;
  sol->method = 2;
  sol->threads = rsol->threads;
  bindbarresultattrs(model);
  return 0;
}

// Restores the matrix and settings the run changed, drops the reduced model
// and fills the solution quality.
void cleanup(RunState &rs) {
  Model *model = rs.model;
  Env *env = rs.env;
  restorematrix(rs);
  env->TORV_PAR_PRESYMMPASSES = rs.presymm;
  env->OutputFlag = rs.outputflag;
  model->symstate = 0;
  freesymmodel(model);
  SolQuality *q = model->solquality;
  const InteriorSol *sol = model->interiorsol;
  if (!q || !sol) return;
  if (sol->status == STATUS_CUTOFF) {
    q->objval = q->objbound = sol->objbound;
  } else {
    q->objval = sol->objval;
    q->objbound = sol->objbound;
  }
}

}  // namespace

void scaleinteriorsol(Model *model) {
  InteriorSol *sol = model->interiorsol;
  if (!sol || !model->pdata) return;
  scalesol(model, sol->x, sol->slack, sol->rc, sol->pi);
  negaterowvec(model, sol->pi);
  flipsolsigns(model->pdata, sol->x, sol->slack, sol->rc, sol->pi);
}

int runbarrier(Model *model, BarrierWork **work, WorkCounter *counter) {
  *work = nullptr;
  Env *env = model->env;
  if (!model->interiorsol && newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  model->status = model->interiorsol->status = STATUS_LOADED;
  bool infeasible = false;
  if (int err = inconsistentbounds(model, counter, &infeasible)) return err;
  if (infeasible) return 0;
  RunState rs;
  rs.model = model;
  rs.env = env;
  rs.counter = counter;
  rs.presymm = env->TORV_PAR_PRESYMMPASSES;
  rs.outputflag = env->OutputFlag;
  Model *split = nullptr;
  int err = 0;
  if (objqkind(model) == 2) {
    err = buildfactoredqmodel(model, counter);
    split = model->qsplitmodel;
  }
  int done = 0;
  if (!err && !split) err = reducesymmetry(rs, &done);
  if (err || done) {
    cleanup(rs);
    return err;
  }
  // The model the iterations run on.
  if (split) {
    rs.solved = split;
  } else if (model->symmodel) {
    rs.solved = model->symmodel->presolved ? model->symmodel->presolved : model->symmodel;
    if (!model->symmodel->presolved) env->TORV_PAR_PRESYMMPASSES = 0;
  } else {
    rs.solved = model;
  }
  Model *s = rs.solved;
  BarrierWork *w = nullptr;
  err = newbarrierwork(s, &w);
  if (!err) {
    *work = w;
    err = protectmatrix(rs);
  }
  if (err) {
    cleanup(rs);
    return err;
  }
  worktimeradd(&w->timers[TIMER_SETUP], elapsedof(counter), workof(counter));
  if (model->interiorsol->status != STATUS_LOADED) {
    // A result already settled: no iterations; the stored solution takes
    // the working form that the result of an iteration run has, so that the
    // caller's conversion back to user terms holds for both.
    if (w->crossoverplanned) scaleinteriorsol(model);
  } else if (s->status == STATUS_LOADED) {
    err = runphases(rs, w);
    if (!err) err = storeresult(s, w);
  }
  if (!err) {
    if (split)
      err = copyfactoredqsol(model);
    else if (model->symmodel)
      err = mapreduced(rs);
  }
  cleanup(rs);
  if (split) {
    // The record belongs to the split model (which the model keeps).
    freebarrierwork(split->env, w);
    *work = nullptr;
  }
  return err;
}

}  // namespace tvk
