// The crossover driver: from an interior solution or the start vectors to a
// start basis, the two push phases on it (with one restart when the basis
// turns out numerically poor), and the cleanup simplex from the basis
// reached.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossover/crossover.h"
#include "crossover/xcommon.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lp.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/prepstruct.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"

namespace tvk {

namespace {

// Takes an interior pair X, D or the user's start vectors to a simplex basis and hands that basis
// to runsimplex. One Driver holds the state of a call, and run goes through takeinput, setup,
// classify, candidates, pushes and cleanup in that order, since each step reads what the earlier
// ones left in lp, X, D and the candidate list. A step that sets done or returns nonzero ends the
// run. The trace is thread-local, so lastcrossovertrace reports only on runs made by the calling
// thread.
thread_local CrossoverTrace lasttrace;

// MarkowitzTol, PerturbValue and TORV_PAR_WARMBASIS as they were at the
// call, put back on every exit.
struct SavedParams {
  Env *env;
  double markowitz, perturb;
  int warmbasis;
  explicit SavedParams(Env *e)
      : env(e), markowitz(e->MarkowitzTol), perturb(e->PerturbValue), warmbasis(e->TORV_PAR_WARMBASIS) {
    // Only a positive setting is switched off for the run; zero and negative ones stay as they
    // are.
    if (warmbasis > 0) e->TORV_PAR_WARMBASIS = 0;
  }
  ~SavedParams() {
    env->MarkowitzTol = markowitz;
    env->PerturbValue = perturb;
    env->TORV_PAR_WARMBASIS = warmbasis;
  }
};

// The first four members are filled by position in the brace initialisation of runcrossover, so
// their order matters. The destructor frees the nine arrays, which is why a Driver must not be
// copied; lp and saved are borrowed and are not freed here.
struct Driver {
  Model *model;
  Env *env;
  WorkCounter *counter;
  int fromstart;
  LpWork *lp = nullptr;
  SavedParams *saved = nullptr;
  int n = 0, m = 0;
  int initstatus = 0;
  // Starts at 0 or 1 from the objective difference in takeinput. At most one restart adds 1, so 2
  // is the highest value; it reverses the order of the pushes and counts as numerical trouble in
  // cleanup.
  int gap = 0;          // push-order flag, raised at a restart
  int ordermark = 0;    // 1 or 2 for very many candidates
  int largemark = 0;
  double dualtol = 0;
  // Index v below n is a column and n + i is the slack of row i. X, D, the statuses and the
  // candidates share this numbering.
  double *X = nullptr;  // n + m values
  double *D = nullptr;  // n + m reduced costs
  double *savedX = nullptr;
  int32_t *savedstat = nullptr;
  int32_t *cand = nullptr;
  double *key = nullptr;
  char *excluded = nullptr;
  double *upx = nullptr, *upd = nullptr;  // copies of the user vectors
  int ncand = 0;
  int restarts = 0;
  int lumode = -1;
  // Read only after a restart; the first selection uses 0.1 directly.
  double nextpivottol = 0.1;
  int pending = 0;      // restart request left over
  int remaining = 0;    // R of the primal push
  WorkTimer whole{};
  WorkTimer timers[XT_COUNT]{};

  ~Driver() {
    envfreearray(env, X);
    envfreearray(env, D);
    envfreearray(env, savedX);
    envfreearray(env, savedstat);
    envfreearray(env, cand);
    envfreearray(env, key);
    envfreearray(env, excluded);
    envfreearray(env, upx);
    envfreearray(env, upd);
  }

  int fallback();
  int takeinput(bool *done);
  int setup(bool *done);
  void internalstart();
  void classify();
  void candidates();
  int initialbasis(bool *done);
  int pushes(bool *done);
  void slackbasis();
  int cleanup();
  int finishrun(int rc);
  int run();
};

// Gives 0 when there is no counter or its start time is negative, so no meaningless difference
// reaches the reported runtime.
double elapsedsince(const WorkCounter *c) {
  if (!c || c->start < 0) return 0.0;
  return getwalltime() - c->start;
}

// A concurrent instance whose sibling runs a simplex leaves a solve from
// scratch to it, except on models with one distinct cost and many distinct
// right-hand sides, where the sibling is not expected to be quicker.
bool declinesforsibling(Model *model) {
  Env *env = model->env;
  if (env->TORV_PAR_EARLYQUIT != 1) return false;
  const ProblemData *pd = model->pdata;
  // Costs all equal to 1 with right-hand sides 3 and 5 keep the solve here; the same costs with a
  // single right-hand side leave it to the sibling.
  bool onecost = countdistinctvalues(pd->numvars, pd->obj) == 1 && countdistinctvalues(pd->numconstrs, pd->rhs) > 1;
  return !onecost;
}

// The dual simplex from scratch in place of crossover.
int Driver::fallback() {
  lasttrace.fromscratch = 1;
  SolQuality *q = model->solquality;
  if (!q && newsolquality(env, &model->solquality)) return TVK_ERROR_OUT_OF_MEMORY;
  q = model->solquality;
  if (env->OutputFlag >= 0) q->runtime = elapsedsince(counter);
  q->itercount = 0;
  // The iteration counts of the interior solve are copied before the decision to decline, so they
  // are reported even when no simplex runs here.
  if (const InteriorSol *s = model->interiorsol) {
    q->bariter = s->bariter;
    q->pdhgiter = s->pdhgiter;
  }
  if (declinesforsibling(model)) {
    lasttrace.declined = 1;
    model->status = LPS_QUITEARLY;
    return 0;
  }
  freelpwork(env, &model->lpwork);
  // The automatic scaling picked its barrier method for these data: the
  // dual simplex gets the scaling the automatic choice makes for it.
  ProblemData *pd = model->pdata;
  if (env->ScaleFlag < 0 && pd->scaled && pd->scalemethod == 2) {
    if (int rc = unscalemodel(model, 0)) return rc;
    int method = env->Method;
    // Method is 1 just for the scaling call and is put back before rc is looked at, so a failed
    // scaling cannot leave it changed.
    env->Method = 1;
    int rc = scalemodel(model, env->ScaleFlag);
    env->Method = method;
    if (rc) return rc;
  }
  int rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  // Codes 10001 to 10034 go back to the caller as errors. Other values above 1 are solve statuses:
  // they are stored in the model and the call counts as successful. initialbasis and cleanup use
  // the same split.
  if (rc >= 10001 && rc <= 10034) return rc;
  if (rc > 1) model->status = rc;
  return 0;
}

// The user vectors: PStart and DStart, or the interior solution (whose row
// duals have the opposite sign to the user's). *done when nothing is to be
// crossed over.
int Driver::takeinput(bool *done) {
  *done = false;
  const ProblemData *pd = model->pdata;
  n = pd->numvars;
  m = pd->numconstrs;
  upx = envalloc<double>(env, static_cast<size_t>(n) + 1);
  upd = envalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!upx || !upd) return TVK_ERROR_OUT_OF_MEMORY;
  if (fromstart) {
    const WarmStart *ws = model->warmstart;
    if (!ws || !ws->start) {
      logprintf(env, "Primal and dual start vectors aren't available for crossover\n");
      *done = true;
      return 0;
    }
    // Entries at or above WS_UNDEFINED become 0, so a partly filled start is accepted. The vector
    // holds the n primal values first and the m row duals after them.
    for (int j = 0; j < n; j++) upx[j] = ws->start[j] >= WS_UNDEFINED ? 0.0 : ws->start[j];
    for (int i = 0; i < m; i++) upd[i] = ws->start[n + i] >= WS_UNDEFINED ? 0.0 : ws->start[n + i];
    return 0;
  }
  initstatus = model->status;
  if (model->status == STATUS_CUTOFF || stoppedbylimit(model->status)) {
    *done = true;
    return 0;
  }
  const InteriorSol *s = model->interiorsol;
  if (!s || !s->x || !s->slack || !s->pi || !s->rc) {
    *done = true;
    if (model->status == STATUS_NUMERIC) return fallback();
    logprintf(env, "Barrier solution isn't available for crossover\n");
    return 0;
  }
  double pobj = s->objval, dobj = s->dualobj, diff = std::fabs(pobj - dobj);
  // With objectives 100 and 40 the difference 60 exceeds 0.5 * 101 = 50.5, and the dual simplex
  // starts from scratch. With 100 and 60 the run goes on, but gap becomes 1 because 40 is far
  // above about 0.1.
  if (diff > 0.5 * (std::fabs(pobj) + 1) || model->status == STATUS_NUMERIC || s->primalinf > 1000 ||
      s->dualinf > 1000) {
    *done = true;
    return fallback();
  }
  gap = diff > 1e-3 * (std::fabs(pobj) + 1e-4) ? 1 : 0;
  for (int j = 0; j < n; j++) upx[j] = s->x[j];
  for (int i = 0; i < m; i++) upd[i] = -s->pi[i];
  return 0;
}

// X and D in the record's terms from the user vectors.
void Driver::internalstart() {
  const ProblemData *pd = model->pdata;
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  // An interior solution is held in the working record's own terms (scaled,
  // flipped, minimised); only the user's start vectors are mapped.
  for (int j = 0; j < n; j++) {
    double v = lpflipped(lp, j) ? -upx[j] : upx[j];
    X[j] = fromstart ? v / lpcolscale(lp, j) : upx[j];
  }
  for (int i = 0; i < m; i++) {
    double y = upd[i] * sense * lp->objscale / lprowscale(lp, i);
    if (lpgtrow(lp, i)) y = -y;
    D[n + i] = fromstart ? -y : upd[i];
    // Starts at the right-hand side; the column loop then takes off each entry times its X,
    // leaving rhs - Ax. The solution's own slack and rc vectors are only checked for presence, and
    // their values are recomputed here to fit X and the row duals.
    X[n + i] = lp->rhs[i];
  }
  for (int j = 0; j < n; j++) {
    // Adding val * D[n + i] subtracts the row duals, because D[n + i] is minus the dual. Cost 3
    // with one entry 2 in a row of dual 1.5 gives 3 + 2 * (-1.5) = 0. All row entries of D must
    // therefore be set before this loop.
    double d = lp->obj[j];
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) {
      int i = lp->rowind[e];
      X[n + i] -= lp->val[e] * X[j];
      d += lp->val[e] * D[n + i];
    }
    D[j] = d;
  }
  if (!fromstart) {
    // Columns at a bound with a tiny reduced cost stay out of the basis.
    double ot = env->OptimalityTol, ft = env->FeasibilityTol;
    // A null excluded ends the loop at once. The flags come from the pair before crossoveradjust
    // runs on it, so a column stays flagged whatever the adjustment does to its values.
    for (int j = 0; j < n && excluded; j++) {
      bool atbound = std::fabs(X[j] - lp->lb[j]) <= ft || std::fabs(lp->ub[j] - X[j]) <= ft;
      excluded[j] = std::fabs(D[j]) < ot && atbound;
    }
  }
}

int Driver::setup(bool *done) {
  *done = false;
  // takeinput has already copied the start vectors into upx and upd, so the warm start can be
  // released; nothing later in the run may read it.
  freewarmstart(model);
  freelpwork(env, &model->lpwork);
  if (!model->solquality && newsolquality(env, &model->solquality)) return TVK_ERROR_OUT_OF_MEMORY;
  if (env->PerturbValue > 1e-6) env->PerturbValue = 1e-6;
  double mk = 0.1;
  if (!fromstart && model->interiorsol && model->interiorsol->inaccurate) mk = 0.5;
  // The tolerance is only ever raised here: a setting of 0.3 stays 0.3 for an ordinary solution
  // and becomes 0.5 for one marked inaccurate.
  env->MarkowitzTol = std::max(env->MarkowitzTol, mk);
  if (int rc = setuplpwork(model, 2, counter ? &counter->work : nullptr)) return rc;
  lp = model->lpwork;
  if (lp->status != 1) {
    model->status = lp->status;
    *done = true;
    return 0;
  }
  lp->crossphase = 1;
  lp->warmbasis = 0;
  lp->itercount = model->solquality->itercount;
  size_t N = static_cast<size_t>(n) + m + 1;
  X = envzalloc<double>(env, N);
  D = envzalloc<double>(env, N);
  savedX = envalloc<double>(env, N);
  savedstat = envalloc<int32_t>(env, N);
  cand = envalloc<int32_t>(env, N);
  key = envalloc<double>(env, N);
  if (!fromstart && !model->symstate && !(model->interiorsol && model->interiorsol->method == 6))
    excluded = envzalloc<char>(env, N);
  bool wantexcluded = !fromstart && !model->symstate && !(model->interiorsol && model->interiorsol->method == 6);
  if (!X || !D || !savedX || !savedstat || !cand || !key || (wantexcluded && !excluded))
    return TVK_ERROR_OUT_OF_MEMORY;
  internalstart();
  if (!fromstart) {
    if (int rc = crossoveradjust(lp, X, D, env->TORV_PAR_CROSSOVERADJ, model->symstate != 0, counter)) return rc;
  }
  double obj = 0;
  for (int j = 0; j < n; j++) obj += lp->obj[j] * X[j];
  lp->objval = obj;
  lp->primalinf = lp->dualinf = 0;
  if (!fromstart && model->interiorsol) {
    const InteriorSol *s = model->interiorsol;
    // Replaces the objective summed above by the mean of the primal and dual objectives, 10 and 12
    // giving 11, times objsense.
    lp->objval = lp->objsense * 0.5 * (s->objval + s->dualobj);
    lp->primalinf = s->primalinf;
    lp->dualinf = s->dualinf;
  }
  int code = checklimits(env, counter);
  if (!code) code = checksimplexlimits(lp, counter);
  if (code) {
    lp->status = code;
    // An early quit already recorded in the model is kept; the limit code then goes to the working
    // record alone.
    if (model->status != LPS_QUITEARLY) model->status = code;
    *done = true;
  }
  return 0;
}

// The statuses from the pair and the candidate list.
void Driver::classify() {
  // A negative parameter gives 0, so that only variables with equal bounds count as fixed, and the
  // value is capped at the feasibility tolerance.
  double fixtol = env->TORV_PAR_FIXTOL < 0 ? 0.0 : std::min(env->TORV_PAR_FIXTOL, env->FeasibilityTol);
  double ot = env->OptimalityTol, ft = env->FeasibilityTol;
  ncand = 0;
  for (int v = 0; v < n + m; v++) {
    double l = lp->lb[v], u = lp->ub[v], x = X[v];
    int st;
    if (u - l <= fixtol) {
      lp->vstat[v] = -4;
      continue;
    }
    // Both flags hold when the bounds are closer than the tolerance allows to tell apart. With
    // bounds 0 and 1e-6, tolerance 1e-6 and x = 5e-7, the sign of D decides: a negative reduced
    // cost puts the variable at its upper bound. Neither flag means superbasic, status -3.
    bool lower = x < l + ft, upper = x > u - ft;
    if (lower && !upper) st = -1;
    else if (lower) st = D[v] < 0 ? -2 : -1;
    else st = upper ? -2 : -3;
    lp->vstat[v] = st;
    // A reduced cost near 0 marks a variable that may be basic. Fixed variables never get here, so
    // they are never candidates.
    if (std::fabs(D[v]) < ot && !(excluded && v < n && excluded[v])) cand[ncand++] = v;
  }
  envfreep(env, &excluded);
  // Saved before any push changes them; a restart copies both arrays back.
  std::memcpy(savedstat, lp->vstat, sizeof(int32_t) * (static_cast<size_t>(n) + m));
  std::memcpy(savedX, X, sizeof(double) * (static_cast<size_t>(n) + m));
}

// The candidate count against the m basis positions, and the dual
// tolerance of the pushes.
void Driver::candidates() {
  double ot = env->OptimalityTol;
  int c = ncand;
  dualtol = ot;
  // Too few candidates: reduced costs up to 256 times the tolerance are considered too. For m =
  // 1000 and 900 candidates, fewer than 18 extra ones are ignored, 100 are all taken, and 200 are
  // cut to the best 150 for a total of 1050.
  if (c < 0.95 * m) {
    int added = 0;
    for (int v = 0; v < n + m; v++) {
      if (lp->vstat[v] == -4) continue;
      double a = std::fabs(D[v]);
      // The lower limit keeps the two groups apart, since existing candidates lie below ot. No
      // variable is listed twice and the arrays of n + m + 1 entries suffice.
      if (a >= ot && a < 256 * ot) {
        key[ncand + added] = -a;
        cand[ncand + added] = v;
        added++;
      }
    }
    if (added < 0.02 * c) {
      dualtol = ot;
    } else if (c + added >= 1.05 * m) {
      // The keys are negated magnitudes, so descending order puts the smallest reduced costs
      // first. dualtol then lies just above the last one kept and covers each kept candidate.
      sortdblintdesc(added, key + ncand, cand + ncand);
      int keep = std::max(0, static_cast<int>(std::floor(1.05 * m)) - c);
      keep = std::min(keep, added);
      ncand = c + keep;
      dualtol = keep > 0 ? -key[c + keep - 1] + 1e-10 : ot;
    } else {
      ncand = c + added;
      dualtol = 256 * ot;
    }
  } else if (c > 1.2 * m) {
    // Too many candidates: those farthest from their nearer bound rank first, and a distance that
    // is not finite ranks as 1e30.
    for (int t = 0; t < c; t++) {
      int v = cand[t];
      double l = lp->lb[v], u = lp->ub[v], x = X[v];
      double dist = 2 * x < l + u ? x - l : u - x;
      key[t] = std::isfinite(dist) ? dist : 1e30;
    }
    sortdblintdesc(c, key, cand);
    // With m = 1000 and 1500 candidates the first 1100 stay, and of the other 400 only the slacks.
    // k never passes t, so compacting in place overwrites no unread entry.
    int cut = static_cast<int>(std::floor(1.1 * m));
    int k = cut;
    for (int t = cut; t < c; t++)
      if (cand[t] >= n) cand[k++] = cand[t];
    ncand = k;
    if (env->Crossover == -1 && c > 10 * m) {
      ordermark = 1;
      // L is about 100 times the average column length: 5000 nonzeros in 999 columns give 500. A
      // column has at most m entries, so the scan for a longer one is worthwhile only when m
      // exceeds L.
      int64_t L = static_cast<int64_t>(std::floor(100.0 * lp->nnz / (n + 1)));
      if (m > L)
        for (int t = 0; t < ncand && ordermark == 1; t++)
          if (cand[t] < n && lp->collen[cand[t]] > L) ordermark = 2;
    }
  }
  // Long columns make the selection's LU dear on large models.
  if (m <= 1000) return;
  double nzc = 0, rm = std::sqrt(static_cast<double>(m));
  for (int t = 0; t < ncand; t++) nzc += cand[t] < n ? lp->collen[cand[t]] : 1;
  bool large = m > 3000 && lp->nnz > 100.0 * m;
  if (large) largemark = 1;
  // Compares the average candidate length with sqrt(m), or with three times that on models not
  // marked large. Only when the average is low are long columns dropped as outliers: for m = 10000
  // those with more than 1000 entries. Slacks always stay.
  bool drop = large ? rm * ncand >= nzc : 3 * ncand * rm > nzc;
  if (!drop) return;
  int longest = std::max(16, static_cast<int>(std::floor(10 * rm)));
  int k = 0;
  for (int t = 0; t < ncand; t++)
    if (cand[t] >= n || lp->collen[cand[t]] <= longest) cand[k++] = cand[t];
  ncand = k;
}

// The start basis: the slack basis without candidates, else the
// candidates the dependent-row LU keeps, completed by slacks.
int Driver::initialbasis(bool *done) {
  *done = false;
  int32_t *head = const_cast<int32_t *>(getbasishead(lp));
  for (int v = 0; v < n + m; v++)
    if (lp->vstat[v] >= 0) lp->vstat[v] = savedstat[v] >= 0 ? -1 : savedstat[v];
  setslackstart(lp, 0);
  lasttrace.candidates = ncand;
  if (ncand == 0) {
    lasttrace.slackstart = 1;
    for (int i = 0; i < m; i++) {
      lp->vstat[n + i] = i;
      head[i] = n + i;
    }
    return 0;
  }
  worktimerstart(&timers[XT_BASIS], counter);
  // Holds for the selection only; the parameter's value is put back before any result code is
  // acted on.
  lp->pivottol = restarts ? nextpivottol : 0.1;
  int rc = 0;
  // This mode makes the first m candidates basic without a dependency check. The factors are
  // marked not fresh because the basis list has changed under them. With fewer than m candidates
  // the selection below runs instead.
  if (lumode == 2 && ncand >= m) {
    std::memcpy(lp->savedvstat, lp->vstat, sizeof(int32_t) * (static_cast<size_t>(n) + m));
    for (int k = 0; k < m; k++) {
      lp->vstat[cand[k]] = k;
      head[k] = cand[k];
    }
    if (LuFactor *f = lp->lufactor) f->fresh = 0;
    if (lp->lufactorquad) lp->lufactorquad->fresh = 0;
  } else {
    int mode = lumode == 1 ? 1 : (lumode == 0 ? 0 : -1);
    if (mode == -1 && (lp->model->pdata->scaleword == 1 || largemark || restarts)) mode = 0;
    CrossoverBasisRec rec{lp->model->pdata, lp, ncand, cand, env->NumericFocus == 0 && !restarts ? 1 : 0, mode};
    rc = finddeprows(nullptr, &rec, env, nullptr, 0, counter, 1.0);
    // In automatic mode this one code earns a second attempt with mode 0; a forced mode returns it
    // to the caller.
    if (rc == 10025 && mode == -1) {
      CrossoverBasisRec again{lp->model->pdata, lp, ncand, cand, rec.augment, 0};
      rc = finddeprows(nullptr, &again, env, nullptr, 0, counter, 1.0);
    }
  }
  lp->pivottol = env->TORV_PAR_PIVOTTOL;
  worktimerstop(&timers[XT_BASIS], counter);
  if (rc == 10025) return rc;
  if (rc) {
    if (rc >= 10001 && rc <= 10034) return rc;
    model->status = rc;
    *done = true;
    return 0;
  }
  // Positions the selection left empty take slacks.
  int filled = 0;
  for (int v = 0; v < n + m; v++)
    if (lp->vstat[v] >= 0) filled++;
  if (filled < m) {
    char *used = envzalloc<char>(env, static_cast<size_t>(m) + 1);
    if (!used) return TVK_ERROR_OUT_OF_MEMORY;
    for (int v = 0; v < n + m; v++)
      if (lp->vstat[v] >= 0 && lp->vstat[v] < m) used[lp->vstat[v]] = 1;
    int p = 0;
    // Slacks not yet basic go to the empty positions in row order. With m = 3, positions 0 and 2
    // taken and the slack of row 0 basic, the slack of row 1 gets position 1 and the loop stops at
    // row 2.
    for (int i = 0; i < m; i++) {
      if (lp->vstat[n + i] >= 0) continue;
      while (p < m && used[p]) p++;
      if (p >= m) break;
      lp->vstat[n + i] = p;
      head[p] = n + i;
      used[p] = 1;
    }
    envfree(env, used);
  }
  int s = lp->status;
  if (s == 9 || s == 16 || s == 17) {
    model->status = s;
    *done = true;
  }
  return 0;
}

// The primal and the dual push in the order of the parameter and the gap
// flag, restarting once from the saved classification when asked.
int Driver::pushes(bool *done) {
  *done = false;
  for (;;) {
    if (int rc = initialbasis(done)) return rc;
    if (*done) return 0;
    lp->runiters = 0;
    lp->itercount = model->solquality->itercount;
    if (hasactivecallback(env)) {
      if (int rc = invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, counter ? &counter->work : nullptr)) return rc;
    }
    int code = checklimits(env, counter);
    if (!code) code = checksimplexlimits(lp, counter);
    if (code) {
      lp->status = model->status = code;
      *done = true;
      return 0;
    }
    int cx = env->Crossover;
    bool primalfirst;
    // True until gap reaches 2. Settings 1 and 2 thus run the dual push first and the primal one
    // first only after gap has risen to 2; settings from 3 up do the opposite, and 0 is always
    // dual first. The automatic setting follows 1 unless ordermark is 2.
    auto late = [&]() { return gap <= 1; };
    if (cx == 0) primalfirst = false;
    else if (cx == 1 || cx == 2) primalfirst = !late();
    else if (cx >= 3) primalfirst = late();
    else primalfirst = ordermark == 2 ? late() : !late();
    lasttrace.dualfirst = primalfirst ? 0 : 1;
    bool allowrestart = env->TORV_PAR_RECROSSOVER == 1 && restarts == 0;
    int norestart = allowrestart ? 0 : 1;
    pending = 0;
    double kappa = 0;
    int temporaryfix = 0;
    for (int phase = 0; phase < 2; phase++) {
      bool primal = (phase == 0) == primalfirst;
      int first = phase == 0 ? 1 : 0;
      int rc;
      PushResult r;
      if (primal) {
        rc = lp->precision ? primalpushquad(lp, initstatus, norestart, X, first, env->FeasibilityTol, &r, timers,
                                            counter)
                           : primalpush<double>(lp, initstatus, norestart, X, first, env->FeasibilityTol, &r,
                                                timers, counter);
        remaining = r.remaining;
        lasttrace.primal = r;
      } else {
        rc = lp->precision ? dualpushquad(lp, initstatus, norestart, D, X, first, dualtol, &r, timers, counter)
                           : dualpush<double>(lp, initstatus, norestart, D, X, first, dualtol, &r, timers, counter);
        lasttrace.dual = r;
      }
      if (rc) return rc;
      if (lp->status != 1) {
        model->status = lp->status;
        *done = true;
        return 0;
      }
      kappa = r.kappa;
      if (lp->ntmpfix > 0) temporaryfix = 1;
      // A request from the first phase skips the second, as its result would be thrown away.
      if (r.restart) {
        pending = 1;
        break;
      }
    }
    // When no restart is allowed, pending stays set and tells cleanup to give up the pushed basis.
    if (!pending || !allowrestart) return 0;
    // One restart from the saved classification.
    restarts++;
    lasttrace.restarts = restarts;
    lp->markowitztol = std::max(lp->markowitztol, 0.9);
    std::memcpy(lp->vstat, savedstat, sizeof(int32_t) * (static_cast<size_t>(n) + m));
    std::memcpy(X, savedX, sizeof(double) * (static_cast<size_t>(n) + m));
    // Taking the candidates unchecked is not repeated; the second pass lets the LU select.
    if (lumode == 2) lumode = -1;
    logprintf(env, "\n");
    logprintf(env, "Restart crossover...\n");
    logprintf(env, "\n");
    if (temporaryfix) {
      nextpivottol = 0.3;
      gap++;
      setupdatelimit(lp);
    } else {
      // For kappa = 1e15 and gap 0 the pivot tolerance stays 0.1 and gap becomes 1; with gap
      // already 1 it is 0.3 and gap becomes 2, which reverses the push order.
      nextpivottol = (kappa > 1e17 || (gap > 0 && kappa > 1e14)) ? 0.3 : 0.1;
      if (kappa > 1e14) {
        gap++;
        setupdatelimit(lp);
      }
    }
    lp->ntmpfix = 0;
    lp->troublecount = 0;
    lp->numtrouble = 0;
  }
}

// Every slack basic at its own position and every column at a bound.
void Driver::slackbasis() {
  lasttrace.fallback = 1;
  // Lifts the cap of 1e-6 from setup for the simplex that follows.
  env->PerturbValue = saved->perturb;
  double fixtol = env->TORV_PAR_FIXTOL < 0 ? 0.0 : std::min(env->TORV_PAR_FIXTOL, env->FeasibilityTol);
  double inf = lp->infbound;
  int32_t *head = const_cast<int32_t *>(getbasishead(lp));
  for (int i = 0; i < m; i++) {
    lp->vstat[n + i] = i;
    head[i] = n + i;
  }
  for (int j = 0; j < n; j++) {
    double l = lp->lb[j], u = lp->ub[j];
    // Between finite bounds the nearer one is taken, ties going up: with bounds 0 and 10, x = 5
    // goes to the upper bound and x = 4 to the lower. A column with one finite bound takes that
    // one, and a free column stays superbasic.
    if (u - l <= fixtol) lp->vstat[j] = -4;
    else if (l <= -inf && u >= inf) lp->vstat[j] = -3;
    else if (u < inf && (l <= -inf || 2 * X[j] >= l + u)) lp->vstat[j] = -2;
    else lp->vstat[j] = -1;
  }
  lp->troublecount = 0;
  lp->ntmpfix = 0;
  setslackstart(lp, 0);
  if (lp->lufactor) lp->lufactor->fresh = 0;
  if (lp->lufactorquad) lp->lufactorquad->fresh = 0;
}

// The simplex from the basis reached.
int Driver::cleanup() {
  int cx = env->Crossover;
  int R = remaining;
  bool primal;
  if (pending) {
    if (env->TORV_PAR_EARLYQUIT == 1) {
      // The pushes failed: a sibling's simplex is left to finish.
      lasttrace.declined = 1;
      lp->status = model->status = LPS_QUITEARLY;
      return 0;
    }
    slackbasis();
    R = 0;
    primal = cx == -1 || cx == 1 || cx == 3;
  } else if (cx == 1 || cx == 3) {
    primal = true;
  } else if (cx == -1) {
    primal = true;
    // Variables left over by the primal push select the dual simplex. With none left over, the
    // dual is also taken when the basis is primal infeasible and freshly computed reduced costs
    // confirm dual feasibility; a basis without primal infeasibility stays with the primal.
    if (R > 0) {
      primal = false;
    } else if (lp->dualinf <= 0 && lp->primalinf > 0 && lp->precision == 0) {
      double s[6];
      if (int rc = computereducedcosts<double>(lp, D, 0, nullptr, nullptr, nullptr, counter)) return rc;
      dualinfeasmeasures<double>(n + m, D, lp->vstat, env->OptimalityTol, s);
      if (s[4] + s[0] < env->OptimalityTol) primal = false;
    }
  } else {
    primal = R < 0;
  }
  if (gap == 2) lp->numtrouble += 10;
  lasttrace.cleanup = primal ? 0 : 1;
  worktimerstart(&timers[XT_CLEANUP], counter);
  int rc;
  // A nonzero R means the basis alone does not describe the point, so statuses and values are
  // passed along. With R = 0 runsimplex gets no start arrays.
  if (primal && R != 0) {
    // The statuses and values as the start installation reads them: the
    // record's scale, flipped columns in the user's sign.
    int32_t *cst = envalloc<int32_t>(env, static_cast<size_t>(n) + m + 1);
    double *xs = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
    EnvArrayGuard<int32_t> g1(env, cst);
    EnvArrayGuard<double> g2(env, xs);
    if (!cst || !xs) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(cst, lp->vstat, sizeof(int32_t) * (static_cast<size_t>(n) + m));
    for (int v = 0; v < n + m; v++) xs[v] = v < n && lpflipped(lp, v) ? -X[v] : X[v];
    rc = runsimplex(model, 0, cst, cst + n, xs, xs + n, nullptr, nullptr, counter);
  } else {
    rc = runsimplex(model, primal ? 0 : 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  }
  worktimerstop(&timers[XT_CLEANUP], counter);
  // The record is read through the model again and tested for null, not through lp, which may be
  // stale after runsimplex.
  if (model->lpwork) model->lpwork->crossphase = 0;
  if (rc >= 10001 && rc <= 10034) return rc;
  if (rc > 1) {
    model->status = rc;
    return 0;
  }
  if (rc) return rc;
  logprintf(env, "Crossover time: %.2f seconds (%.2f work units)\n", worktimerwall(&whole, counter),
            worktimerwork(&whole, counter) / WORK_UNIT);
  return 0;
}

int Driver::run() {
  worktimerinitstart(&whole, counter, 1);
  for (WorkTimer &t : timers) worktimerinit(&t, 0);
  lumode = env->TORV_PAR_CROSSOVERLU;
  bool done = false;
  if (int rc = takeinput(&done)) return rc;
  if (done) return 0;
  if (int rc = setup(&done)) return rc;
  if (done) return 0;
  classify();
  candidates();
  if (int rc = pushes(&done)) return rc;
  if (done) return 0;
  // End of the pushes.
  lp->runiters++;
  // With a failed push or in quad precision, the dual infeasibility already in the record is
  // logged instead.
  if (!pending && lp->precision == 0) {
    if (int rc = computereducedcosts<double>(lp, D, 0, nullptr, nullptr, nullptr, counter)) return rc;
    double s[6];
    dualinfeasmeasures<double>(n + m, D, lp->vstat, env->OptimalityTol, s);
    lp->dualinf = s[5] + s[1];
  }
  logsimplexline(lp, LOG_PUSHDONE, 1, counter, lp->itercount + lp->runiters, lp->objval, lp->primalinf,
                 lp->dualinf);
  SolQuality *q = model->solquality;
  if (env->OutputFlag >= 0) q->runtime = elapsedsince(counter);
  q->itercount = lp->itercount + lp->runiters;
  // The cleanup simplex continues this log and its iteration count.
  q->logcarry = 1;
  q->headerdone = lp->headerdone;
  // Hands the tolerance reached during the pushes to the cleanup simplex; SavedParams puts the
  // caller's value back afterwards.
  env->MarkowitzTol = lp->markowitztol;
  int code = checklimits(env, counter);
  if (code) {
    lp->status = model->status = code;
    return 0;
  }
  return cleanup();
}

}  // namespace

// The pointer stays valid for the life of the thread, but the next runcrossover on it overwrites
// the contents.
const CrossoverTrace *lastcrossovertrace() { return &lasttrace; }

int runcrossover(Model *model, int fromstart, WorkCounter *counter) {
  lasttrace = CrossoverTrace{};
  // Stays -1 when the run ends before a cleanup simplex is chosen; otherwise 0 means primal and 1
  // dual.
  lasttrace.cleanup = -1;
  Env *env = model->env;
  // Declared before the Driver so that it is destroyed after it, keeping the saved pointer valid,
  // and created before setup changes any parameter.
  SavedParams saved(env);
  Driver d{model, env, counter, fromstart};
  d.saved = &saved;
  int rc = d.run();
  if (model->lpwork) model->lpwork->crossphase = 0;
  return rc;
}

// Setting 5 runs crossover concurrently when more than one thread is available. With one thread it
// runs as the automatic setting -1, since the driver would otherwise read 5 as one of the
// primal-first settings, and 5 is put back afterwards, whatever rc is.
int dispatchcrossover(Model *model, int threads, WorkCounter *counter, double timeleft) {
  Env *env = model->env;
  if (env->Crossover != 5) return runcrossover(model, 0, counter);
  if (threads > 1) return concurrentcrossover(model, counter, timeleft);
  env->Crossover = -1;
  int rc = runcrossover(model, 0, counter);
  env->Crossover = 5;
  return rc;
}

}  // namespace tvk
