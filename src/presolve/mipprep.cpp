// The MIP presolve driver: the entries with their one retry under
// conservative settings, the set-up (working model, integral bounds,
// probing level, work budgets), the four loop levels of the pass sequence
// with their stopping rules, the final steps that build the presolved model,
// and the exit that turns the outcome into an error code and a status.
//
// A restart presolves the model its search wrote down with the search's
// MIP record: the record gives the cutoff, its copy of the branch
// priorities and the restart counters that select the variants of several
// steps. The MIP search keeps no learned relation list, so the steps that
// read one find nothing to do.
#include "presolve/mipprep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/qualattrs.h"
#include "env/rowmatrix.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "model/callback.h"
#include "model/gcpresolve.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/disaggregatenlp.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlenvelope.h"
#include "nonlinear/nlsolve.h"
#include "presolve/mipfinish.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepsos1rows.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/prepstrength.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsubstprod.h"
#include "presolve/prepsymm.h"
#include "presolve/prepsymmsubst.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/qcpconvert.h"
#include "presolve/qcpdriver.h"
#include "presolve/switchedcols.h"
#include "barrier/barrier.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool statusresult(int f) { return f == 3 || f == 4 || f == 5 || f == 9 || f == 11 || f == 16 || f == 17; }

int32_t livecols(const PresolveModel *pm) { return pm->ncols - pm->ncolsdel; }
int32_t liverows(const PresolveModel *pm) { return pm->nrows - pm->nrowsdel; }

int entry(Model *model, int probing, MipWork *mipwork, int mode, WorkCounter *counter, int *status) {
  Env *env = model->env;
  int aggfill = env->AggFill;
  if (aggfill == -1) env->AggFill = 0;
  int nonpsd = 0, numerics = 0;
  int rc = presolvemipmain(model, probing, mipwork, mode, counter, status, &nonpsd, &numerics);
  if (!nonpsd && !numerics) {
    env->AggFill = aggfill;
    return rc;
  }
  freepresolverec(env, &model->presolverec);
  freemodelinternal(&model->presolved);
  int qsubst = env->TORV_PAR_PREQSUBST, ageq = env->TORV_PAR_AGEQ;
  logprintf(env, "\n");
  if (nonpsd) {
    logprintf(env, "Q matrix is non-PSD after presolve substitutions\n");
    logprintf(env, "Trying again without substitutions in Q matrices...\n");
  } else {
    logprintf(env, "Presolved model has numerical issues\n");
    logprintf(env, "Trying again with more conservative settings...\n");
  }
  logprintf(env, "\n");
  env->TORV_PAR_PREQSUBST = 0;
  env->TORV_PAR_AGEQ = 0;
  rc = presolvemipmain(model, probing, mipwork, mode, counter, status, &nonpsd, &numerics);
  env->TORV_PAR_PREQSUBST = qsubst;
  env->TORV_PAR_AGEQ = ageq;
  env->AggFill = aggfill;
  return rc;
}

}  // namespace

int presolvemip(Model *model, int probing, MipWork *mipwork, WorkCounter *counter, int *status) {
  return entry(model, probing, mipwork, 1, counter, status);
}

int presolvemipmodel(Model *model, int probing, MipWork *mipwork, WorkCounter *counter, int *status) {
  return entry(model, probing, mipwork, 0, counter, status);
}

int presolvemipmain(Model *model, int probing, MipWork *mipwork, int mode, WorkCounter *counter, int *status,
                    int *nonpsd, int *numerics) {
  *status = 0;
  *nonpsd = *numerics = 0;
  WorkCounter local;
  if (!counter) {
    workcounterinit(&local, 1);
    counter = &local;
  }
  MipPresolve p;
  p.model = model;
  p.env = model->env;
  p.mipwork = mipwork;
  p.counter = counter;
  p.mode = mode;
  p.probing = probing;
  if (mipwork) {
    // Tree restarts begin a new series; root restarts since the last one
    // follow it up, and some of those were asked for by presolve's hint.
    const MipWork *top = mipwork->top ? mipwork->top : mipwork;
    p.restarts = top->treerestarts;
    p.followups = top->rootrestarts;
    p.hinted = top->contrestarts;
  }
  return p.run(status, nonpsd, numerics);
}

// ---- Step bookkeeping ---------------------------------------------------------

int MipPresolve::progress() { return presolveprogress(env, pm); }

int MipPresolve::counted(int rc) {
  if (rc) return rc;
  steps++;
  if (steps >= pm->steplimit) return MP_FINAL;
  return progress();
}

bool MipPresolve::budgetleft(int t) { return worktimerbudgetfrac(&timers[t], counter) < 0.8; }

int MipPresolve::check(bool withhint) {
  int rc = presolvecheck(env, pm, withhint ? &hint : nullptr);
  if (rc) return rc;
  return withhint && hint ? MP_LEAVE : 0;
}

// ---- Set-up -----------------------------------------------------------------

int MipPresolve::run(int *status, int *nonpsd, int *numerics) {
  int rc = setup();
  if (!rc) rc = loops();
  if (!rc || rc == MP_FINAL || rc == MP_LEAVE) rc = finalsteps();
  if (rc == MP_FINAL) rc = 0;
  // A quadratic part that is not convex only after the substitutions made
  // it so: the entry presolves again without substituting into them.
  if (qsubstrisk && (rc == TVK_ERROR_Q_NOT_PSD || rc == TVK_ERROR_QCP_EQUALITY_CONSTRAINT)) *nonpsd = 1;
  return exit(rc, status, numerics);
}

// The substitutions the search of the MIP record found for its restart
// (column = scale * master + shift), applied before any other reduction:
// the restart model has the record's columns. Entries on the auxiliary
// column are left out; the count made goes back to the record.
int MipPresolve::restartsubsts() {
  MipWork *w = mipwork;
  if (!w || !w->substmap || w->substcount <= 0) return 0;
  const ProblemData *pd = w->model->pdata;
  int n = pm->ncols;
  if (pd->numvars != n) return 0;
  EnvBuf<int32_t> target;
  EnvBuf<double> scale, shift;
  if (!target.make(env, n) || !scale.make(env, n) || !shift.make(env, n)) return OOM;
  int usable = pd->auxcol >= 0 ? pd->auxcol : n, any = 0;
  for (int j = 0; j < n; j++) {
    int k = w->substmap[j];
    target[j] = k >= 0 && j < usable && k < usable ? k : -1;
    scale[j] = w->substscale[j];
    shift[j] = w->substoffset[j];
    any += target[j] >= 0;
  }
  if (!any) return 0;
  int count = 0;
  if (int rc = prepsubstcols(pm, env, target.get(), scale.get(), shift.get(), 0, &count)) return rc;
  w->substapplied = count;
  if (int rc = counted(0)) return rc;
  return check(false);
}

// Symmetric columns of the previous search merged before any other
// substitution, while the activities are not yet kept.
int MipPresolve::symmsubsts() {
  const SymmetryRec *rec = mipwork ? mipwork->symmetry : nullptr;
  if (!rec || env->Aggregate == 0 || rec->ngens <= rec->nsimple) return 0;
  int count = 0;
  int rc = prepsymmsubst(pm, env, mipwork, 0, &count);
  symmsubstcount = count;
  return rc;
}

int MipPresolve::integralbounds() {
  double tol = env->IntFeasTol;
  int n = pm->ncols;
  pm->nintcols = pm->nbincols = 0;
  for (int j = 0; j < n; j++) {
    char &t = pm->coltype[j];
    if (t == 'C') continue;
    double &l = pm->lb[j], &u = pm->ub[j];
    if (l == u) {
      double v = l;
      bool bad = (t == 'B' && (v < -tol || v > 1 + tol)) || v - std::floor(v + tol) > tol;
      if (bad) {
        prepcharge(pm, 3.0 * (j + 1));
        pm->verdict[0] = j;
        return 3;
      }
      if (v != std::floor(v)) {
        t = 'C';
        continue;
      }
    } else {
      l = std::ceil(l - tol);
      u = std::floor(u + tol);
      if (t == 'B') {
        l = std::max(l, 0.0);
        u = std::min(u, 1.0);
      } else if (l == 0.0 && u == 1.0) {
        t = 'B';
      }
    }
    pm->nintcols++;
    if (t == 'B') pm->nbincols++;
  }
  prepcharge(pm, 3.0 * n);
  return 0;
}

void MipPresolve::binaryequalities() {
  if (env->Presolve == 0 || env->submiplevel != 0 || mipwork) return;
  if (pm->nbincols < 0.99 * pm->ncols || pm->nrows <= 1.2 * pm->ncols) return;
  int eq = 0;
  for (int r = 0; r < pm->nrows; r++) eq += pm->sense[r] == '=';
  prepcharge(pm, pm->nrows);
  if (pm->nrows < 1000.0 * eq) binmodeleq = 1;
}

void MipPresolve::probinglevel() {
  if (env->Presolve == 0 || env->submiplevel != 0) return;
  int n = pm->ncols, b = pm->nbincols;
  if (!(n > 10000 && b < n / 5 && b > n / 50 + 1 && probing == 1)) return;
  if (env->TORV_PAR_PREPROBE != 1) return;
  int c = 0, c20 = 0, scanned = 0;
  int64_t total = 0;
  for (int j = 0; j < n; j++) {
    scanned++;
    bool costed = std::fabs(pm->obj[j]) > 1e-10;
    if (pm->coltype[j] != 'B') {
      if (costed) {
        prepcharge(pm, 3.0 * scanned);
        return;
      }
      continue;
    }
    total += std::max(pm->colcnt[j], 0);
    if (costed) {
      c++;
      c20 += pm->colcnt[j] > 20;
    }
  }
  prepcharge(pm, 3.0 * scanned);
  if (c < 50 && c20 < 20 && total > pm->nnz * std::max(0.5, 5.0 * b / n)) probing = 3;
}

void MipPresolve::setpresolvebudgets() {
  const ProblemData *pd = currentpdata(model);
  double S = static_cast<double>(pm->nnz) + std::max(pd->numqnz, 0);
  if (pd->numsos > 0) S += pd->sosbeg[pd->numsos];
  if (pd->numqconstrs > 0) S += 2.0 * (static_cast<double>(pd->qclbeg[pd->numqconstrs]) + pd->qcqbeg[pd->numqconstrs]);
  if (pd->numgenconstrs > 0) {
    double size = static_cast<double>(genconstrsize(pd));
    S += 2.0 * size + size;
  }
  double B;
  if (env->Presolve == 2 || env->PrePasses > 1 || env->TORV_PAR_PREPROBE > 1 || env->PreSparsify > 0)
    B = 1e100;
  else
    B = S * (env->Presolve == 1 ? 500.0 : 2500.0) + 1e7;
  for (WorkTimer &t : timers) worktimersetbudget(&t, B);
  for (int t : {7, 12, 14, 15, 16, 17, 18, 20, 23}) worktimersetbudget(&timers[t], B / 2);
  worktimersetbudget(&timers[24], 2 * B);
  worktimersetbudget(&timers[21], 4 * B);
  if (binmodeleq || probing > 2)
    for (int t : {8, 9, 10}) worktimersetbudget(&timers[t], 3 * B);
}

int MipPresolve::setup() {
  savednonconvex = env->NonConvex;
  worktimerinitstart(&timer, counter, 1);
  for (WorkTimer &t : timers) worktimerinit(&t, 0);
  entrywork = counter->work;
  freesolquality(model);
  freeinteriorsol(model);
  double buildstart = getwalltime();
  int rc = buildpresolvemodel(model, mipwork, 1, counter, &pm);
  if (rc) return rc;
  if (!pm) return OOM;
  // The progress line reads presolve's wall-clock time off the working
  // model's timer, which then counts from the start of the build.
  double work = pm->timer.work;
  worktimerinitstart(&pm->timer, counter, 1);
  pm->timer.work = work;
  pm->timer.seconds -= getwalltime() - buildstart;
  if ((rc = createprepcliquetable(env, &pm->cliquetable))) return rc;
  pm->workstart = entrywork;
  if (env->cbdata && activecallback(env)) env->cbdata->presolve = pm;
  if ((rc = progress()) || (rc = check(false))) return rc;
  if (env->TORV_PAR_DISTRIBUTED > 1) {
    skipcleanup = true;
    return MP_FINAL;
  }
  steps = 1;
  if ((rc = symmsubsts())) return rc;
  if ((rc = restartsubsts())) return rc;
  maxpasses = env->PrePasses >= 0 ? env->PrePasses
              : env->Presolve == 2 ? 2000000000
              : env->Presolve == 1 ? 20
                                   : 100;
  if ((rc = integralbounds())) return rc;
  if (steps >= pm->steplimit) return MP_FINAL;
  binaryequalities();
  probinglevel();
  setpresolvebudgets();
  if ((rc = counted(prepremoveemptyrows(pm, env)))) return rc;
  if ((rc = progress())) return rc;
  if (pm->ngenconstrs > 0 && (rc = counted(prepgenconstrbounds(pm, pm->lb, pm->ub)))) return rc;
  prepcomputeactivity(pm, env, 0, nullptr);
  if ((rc = progress())) return rc;
  if (env->Presolve == 0) {
    skipcleanup = true;
    return MP_FINAL;
  }
  return 0;
}

// ---- The loops ----------------------------------------------------------------

int MipPresolve::loops() {
  int rc = setupsteps();
  if (rc) return rc;
  for (major = 0; major < 2; major++) {
    for (stage = 0; stage < 5; stage++) {
      stagepasses = 0;
      while (totalpasses < maxpasses) {
        for (int k = 1;; k++) {
          presolvesnapshot(pm, &quick);
          if ((rc = quickcycle())) return rc;
          double score = presolvescore(pm, &quick);
          if (score <= (k <= 6 ? 0.0 : (k - 6) * 0.001)) break;
        }
        if ((rc = translation()) || (rc = check(true))) return rc;
        int p = totalpasses;
        if (p >= 1 && presolvescore(pm, &passsnap) <= (p < 3 ? 0.0 : (p - 2) * 0.001)) break;
        presolvesnapshot(pm, &passsnap);
        prepstartsweep(pm->stacks, pm);
        if ((rc = passsteps())) return rc;
        if (presolvescore(pm, &quick) <= 0.0001) break;
        totalpasses++;
        stagepasses++;
      }
      if (major > 0 || stage > 0) {
        double threshold = major == 1 ? 0.05 : stage > 1 && probing < 2 && env->Presolve < 2 ? 0.05 : 0.01;
        if (presolvescore(pm, &heavy) <= threshold) break;
      }
      binarymodelcheck();
      presolvesnapshot(pm, &heavy);
      prepstartsweep(pm->stacks, pm);
      if ((rc = heavysteps())) return rc;
      if (presolvescore(pm, &quick) <= 0.0001) break;
    }
    prepsetstackmode(pm->stacks, 0);
    if ((rc = check(true))) return rc;
    if (major == 1) break;
    presolvesnapshot(pm, &gub);
    bool ran = false;
    if ((rc = gubprobing(&ran))) return rc;
    if (!ran || presolvescore(pm, &gub) <= 0.0001) break;
  }
  return closingsteps();
}

void MipPresolve::binarymodelcheck() {
  if (probing > 2 || binmodeleq || env->submiplevel != 0 || env->Presolve == 0 || mipwork) return;
  int cols = livecols(pm), rows = liverows(pm);
  if (rows <= 1.2 * cols) return;
  int bins = 0;
  for (int j = 0; j < pm->ncols; j++) bins += pm->colcnt[j] > 0 && pm->coltype[j] == 'B';
  prepcharge(pm, 2.0 * pm->ncols);
  if (bins < 0.99 * cols) return;
  int eq = 0;
  for (int r = 0; r < pm->nrows; r++) eq += pm->rowcnt[r] > 0 && pm->sense[r] == '=';
  prepcharge(pm, 2.0 * pm->nrows);
  if (rows >= 1000.0 * eq) return;
  binmodeleq = 1;
  for (int t : {8, 9, 10}) worktimersetbudget(&timers[t], 2 * worktimerbudget(&timers[t]));
}

// ---- Final steps --------------------------------------------------------------

// The closing clean-up: the reductions that must run last, the clean-up
// loop that settles the columns left without nonzeros while it removes
// columns, implied-integer scaling and the symmetry transformation.
int MipPresolve::cleanup() {
  int rc;
  bool dual = env->DualReductions != 0;
  double inf = env->TORV_PAR_INFBOUND;
  if (pm->nsos - pm->nsosdel > 0) {
    if ((rc = counted(prepsos(env, pm, inf)))) return rc;
    if (pm->nsos - pm->nsosdel > 0 && (env->PreSOS1BigM != 0 || env->PreSOS2BigM != 0) &&
        (rc = counted(prepsosreform(env, pm, restarts > 0, counter))))
      return rc;
  }
  if (pm->nsemi > 0 && (rc = counted(prepsemicontbounds(env, pm, inf)))) return rc;
  if (pm->npwlcols > 0 && (rc = counted(preppwlobj(pm, env)))) return rc;
  if (pm->qdiag && dual && env->Presolve != 0) {
    if ((rc = counted(prepfixemptyqcols(env, pm)))) return rc;
    // Probing substitutes columns whose products then collapse; the dual
    // step may find more on what is left, so both repeat while probing
    // removes columns.
    while (pm->qdiag) {
      if ((rc = counted(prepqobjdual(env, pm)))) return rc;
      if (env->TORV_PAR_PREQOBJPROBE == 0 || !pm->qbeg) break;
      int removed = pm->ncolsdel;
      if ((rc = counted(prepqobjprobe(env, pm)))) return rc;
      if (pm->ncolsdel == removed) break;
    }
  }
  if (pm->nqc > 0 && (rc = counted(presolvequad(env, pm, nullptr, nullptr, 1, hinted)))) return rc;
  if (pm->nqc > 0 && env->PreQLinearize >= 1 && (rc = counted(prepqlinearize(env, pm)))) return rc;
  if ((pm->nnlconstrs > 0 || pm->nldag) && (rc = counted(prepnonlinear(env, pm, followups, restarts, 1)))) return rc;
  if (env->TORV_PAR_PREBIGMSOS1 < 1e100 && (rc = counted(prepbigmtosos1(env, pm, counter)))) return rc;
  if (pm->nsos - pm->nsosdel > 0 && (rc = counted(prepsos1vubrows(env, pm, counter)))) return rc;
  if (env->Presolve != 0 && (rc = counted((prepdropnegligible(pm, env), 0)))) return rc;
  if ((rc = counted(prepcleanuploop(env, pm)))) return rc;
  if (env->TORV_PAR_IMPLIEDINT != 0 && env->Presolve != 0 && env->submiplevel == 0 &&
      (rc = counted(prepimpliedintscale(env, pm))))
    return rc;
  if ((rc = check(false))) return rc;
  // Without a MIP record the transformation runs only when asked for
  // outright.
  if (env->Symmetry != 0 && dual && env->submiplevel == 0 && env->TORV_PAR_SYMMTRANS > 1 &&
      (rc = counted(prepsymmtrans(env, pm))))
    return rc;
  return 0;
}

// The expanded piecewise-linear objective replaces the presolved model.
int MipPresolve::expandpwl() {
  Model *pre = model->presolved;
  const ProblemData *pd = pre->pdata;
  if (pd->numpwl <= 0 && pd->pwlnpieced <= 0) return 0;
  return expandpresolvedpwl(model);
}

// The expressions of the presolved model become elementary pieces the
// search relaxes: new columns for their inner nodes, linear rows, bilinear
// equations and function constraints. The node bounds the expression graph
// left behind give the new columns their bounds.
int MipPresolve::disaggregatenl() {
  Model *pre = model->presolved;
  int has = 0;
  if (int rc = modelhasnlexpr(pre, &has)) return rc;
  if (!has) return 0;
  int done = 0, maplen = 0, before = pre->pdata->numvars;
  int32_t *map = nullptr;
  int rc = disaggregatenlexprs(pre, &done, pm->nldagnorder, pm->nldaglb, pm->nldagub, &maplen, &map, counter);
  envfree(env, map);
  if (rc || !done) return rc;
  // The new columns come after the presolved ones; postsolve drops them.
  if (model->presolverec) model->presolverec->nexpand += pre->pdata->numvars - before;
  if ((rc = buildrowmatrix(pre))) return rc;
  return sortmodelrows(pre, pre->pdata->vtype, counter);
}

// The function constraints of the presolved model get their envelope rows,
// which the search keeps current as bounds change.
int MipPresolve::envelopenl() {
  Model *pre = model->presolved;
  if (!pre || pre->pdata->numnlconstrs <= 0) return 0;
  return addnlenveloperows(pre, counter);
}

// The presolved model takes nonlinear constraints as records: the DAG is
// written back and the expressions it leaves split once more.
int MipPresolve::writebacknldag() {
  if (!pm->nldag) return 0;
  if (int rc = nldagtonlconstrs(env, pm, counter)) return rc;
  return pm->nlhasexpr ? prepsplitnlexprs(env, pm, 1, counter) : 0;
}

int MipPresolve::finalsteps() {
  int rc = 0;
  if (!hint && !skipcleanup && steps < pm->steplimit) {
    rc = cleanup();
    if (rc && rc != MP_FINAL) return rc;
  }
  if (pm->ngenconstrs - pm->ngencondel > 0 && (rc = translategenconstrs(env, model, pm))) return rc;
  if ((rc = writebacknldag())) return rc;
  prepfinalround(pm);
  if ((rc = prepremoveemptyrows(pm, env))) return rc;
  // The local solver takes products as they are: columns they define go.
  if (env->OptimalityTarget == 1 && env->Presolve != 0 && env->PreCrush == 0 && pm->nqc > 0 &&
      (rc = substprodcols(env, pm, counter)))
    return rc;
  if ((rc = buildpresolvedmodel(model, pm, mipwork))) return rc;
  if (model->presolverec) model->presolverec->restarthint = hint;
  if (!model->presolved) return progress();
  model->presolved->symaggcount = symcount;
  if ((rc = expandpwl())) return rc;
  if ((rc = disaggregatenl())) return rc;
  if ((rc = qubocomplement())) return rc;
  if ((rc = perspectivesplit())) return rc;
  qsubstrisktest();
  if ((rc = quadraticform())) return rc;
  if ((rc = envelopenl())) return rc;
  return progress();
}

// A binary quadratic model without constraints whose objective is
// unchanged under x -> 1 - x has every solution twice; fixing one column
// at 0 keeps one of each pair. It rests on the symmetry of the objective
// and on dual reasoning, so both must be allowed.
int MipPresolve::qubocomplement() {
  Model *pre = model->presolved;
  if (env->Presolve == 0 || env->DualReductions == 0 || env->Symmetry == 0 || !isqubo(pre)) return 0;
  return prepqubocomplement(pre, model->presolverec, counter);
}

// Substitutions into quadratic terms can turn a convex quadratic part into
// one that the convexity tests reject (cancellation, scaling). Unless a
// quadratic equality that no linearisation removes makes the model
// non-convex anyway, a non-convex verdict is then taken as the
// substitutions' doing: NonConvex -1 becomes 1 for the rest of the run, so
// the conversion reports it instead of reformulating, and the entry tries
// once more without substitutions into quadratic parts.
void MipPresolve::qsubstrisktest() {
  if (env->TORV_PAR_PREQSUBST != -1 || env->NonConvex > 1 || pm->nqsubst <= 0) return;
  const ProblemData *pd = model->presolved->pdata;
  for (int i = 0; i < pd->numqconstrs; i++) {
    const int b = pd->qcqbeg[i], n = pd->qcqbeg[i + 1] - b;
    // Without column types every column is continuous: no equality with
    // quadratic terms can be linearised.
    if (!pd->vtype) {
      if (pd->qcsense[i] == '=' && n > 0) return;
      continue;
    }
    if (isnonlinearizableeq(env, n, pd->qcqrow + b, pd->qcqcol + b, pd->qcqval + b, pd->vtype, pd->lb, pd->ub,
                            pd->qcsense[i]))
      return;
  }
  if (pm->nnlconstrs > 0 || pm->nldag) return;
  qsubstrisk = 1;
  if (env->NonConvex == -1) env->NonConvex = 1;
}

// Diagonal objective terms of columns that a binary switches off move
// onto new columns, so that the search can use the switch.
int MipPresolve::perspectivesplit() {
  Model *pre = model->presolved;
  if (env->Presolve == 0 || env->TORV_PAR_QOBJSPLIT != 1 || pre->pdata->numqnz <= 0) return 0;
  return splitqobjperspective(pre, model->presolverec, counter);
}

// The quadratic parts of the presolved model in the forms the search
// takes: with quadratic constraints, or with an objective that is not
// positive semi-definite (whose products the conversion linearises where
// they have binary factors), the QCP conversion runs.
int MipPresolve::quadraticform() {
  Model *pre = model->presolved;
  const ProblemData *pd = pre->pdata;
  bool convert = pd->numqconstrs > 0;
  if (!convert && pd->numqnz > 0) {
    int rc = checkobjqpsd(pre, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
    if (rc && rc != TVK_ERROR_Q_NOT_PSD) return rc;
    convert = rc == TVK_ERROR_Q_NOT_PSD;
    // Squares of integer columns may be what spoils the form: written over
    // binaries they are linear, and the rest may pass.
    if (convert && env->TORV_PAR_QPSDADJUST != 0 && env->PreQLinearize != 0) {
      rc = prepqpsdadjust(model, counter);
      if (rc && rc != TVK_ERROR_Q_NOT_PSD) return rc;
      convert = rc != 0;
    }
  }
  // At a restart the objective form is the one root processing chose; a
  // form other than the plain objective needs the conversion even for a
  // model whose only quadratic part is a convex objective.
  int objform = mipwork ? mipwork->qobjtoconstr : env->TORV_PAR_QOBJTOCONSTR;
  if (!convert && objform >= 1 && isqp(pre)) convert = true;
  if (!convert) return 0;
  return convertqcpmodel(model, 0, 0, objform, counter);
}

// ---- Exit ----------------------------------------------------------------------

int MipPresolve::exit(int result, int *status, int *numerics) {
  worktimerstop(&timer, counter);
  if (env->cbdata && env->cbdata->presolve == pm) env->cbdata->presolve = nullptr;
  if (model->presolverec) model->presolverec->presolvestatus = result;
  env->NonConvex = savednonconvex;
  if (result == 0 && model->presolved && numcheck) {
    double stats[16];
    int rc = computecoeffstats(model->presolved, stats);
    if (rc) {
      result = rc;
    } else {
      double maxobj = stats[0], maxrhs = stats[4], maxbound = stats[6], maxcoef = stats[8], mincoef = stats[9];
      if (maxcoef > 1e12 * mincoef || maxcoef > 1e8 || maxbound > 1e9 || maxrhs > 1e9 || maxobj > 1e9)
        *numerics = 1;
    }
  }
  if (pm) {
    if (env->Presolve != 0 && !env->quietsolve) {
      int addrows = std::max(0, pm->nrows - pm->nrows0), addcols = std::max(0, pm->ncols - pm->ncols0);
      int netrows = addrows - pm->nrowsdel, netcols = addcols - pm->ncolsdel;
      if (netcols > 0 || netrows > 0)
        logprintf(env, "Presolve added %d rows and %d columns\n", std::max(0, netrows), std::max(0, netcols));
      if (netcols < 0 || netrows < 0)
        logprintf(env, "Presolve removed %d rows and %d columns\n", std::max(0, -netrows), std::max(0, -netcols));
      if (pm->nprobefix || pm->nprobeagg || pm->nprobeimpl)
        logprintf(env, "Probing fixed %d columns, aggregated %d columns and found %lld implications\n", pm->nprobefix,
                  pm->nprobeagg, static_cast<long long>(pm->nprobeimpl));
      if (pm->nbndtight || pm->ncoefmod)
        debugprintf(env, "Presolve tightened %d bounds and modified %d coefficients\n", pm->nbndtight, pm->ncoefmod);
      if (pm->nmadeeq) debugprintf(env, "Presolve changed %d inequalities to equalities\n", pm->nmadeeq);
      logprintf(env, "Presolve time: %.2fs\n", worktimerwall(&timer, counter));
    }
    model->presolvework = timer.work;
    model->presolvetime = timer.seconds;
    freepresolvemodel(env, &pm);
  }
  if (result == 0) return 0;
  freemodelinternal(&model->presolved);
  if (!statusresult(result)) {
    // Nothing of a failed run may stay on the model.
    freepresolverec(env, &model->presolverec);
    return result;
  }
  double inf = std::min(env->TORV_PAR_PREINFBND, env->TORV_PAR_INFBOUND);
  bool dual = env->DualReductions != 0;
  if ((result == 3 && dual) || result == 4 || (result == 5 && !isboundonly(model)))
    *status = isobjbounded(model, inf) ? 3 : 4;
  else
    *status = result;
  return 0;
}

}  // namespace tvk
