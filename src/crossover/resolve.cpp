// The optimality system of a quadratic model, the installation of a basis
// into its working record, and the warm re-solve by the QP simplex.
#include <algorithm>
#include <cmath>

#include "crossover/kkt.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpquality.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace tvk {

namespace {

// Column counts of the system: for every model column its Q entries and
// matrix entries, for every row its matrix entries.
void countentries(const ProblemData *pd, int32_t *len) {
  int n = pd->numvars, m = pd->numconstrs;
  // Counted with the same rules by which buildkktproblem later calls put, because the counts fix
  // where each column starts. A diagonal Q term adds one entry, while a term in row 0 and column 1
  // adds one to len[0] and one to len[1]. If the two places disagree, entries of one column run
  // over into the next.
  for (int j = 0; j < n + m; j++) len[j] = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    len[pd->qrow[t]]++;
    if (pd->qrow[t] != pd->qcol[t]) len[pd->qcol[t]]++;
  }
  for (int j = 0; j < n; j++) {
    len[j] += pd->vlen[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) len[n + pd->vind[e]]++;
  }
}

// Appends one entry to a column. fill[col] counts what the column already holds, so vbeg must be
// final before the first call and fill must start at zero. Nothing here checks the column's
// length; the count made by countentries is the only limit.
void put(KktProblem *k, int32_t *fill, int col, int row, double v) {
  int64_t e = k->vbeg[col] + fill[col]++;
  k->vind[e] = row;
  k->vval[e] = v;
}

bool allocarrays(Env *env, KktProblem *k, int N, int64_t nnz) {
  // Variable-indexed arrays hold the N columns followed by the N row slacks, hence the double
  // size. With n = 2 and m = 1, x takes indices 0 and 1, y index 2, z indices 3 and 4, and s index
  // 5.
  size_t two = 2 * static_cast<size_t>(N);
  k->vbeg = envalloc<int64_t>(env, static_cast<size_t>(N) + 1);
  k->vlen = envzalloc<int32_t>(env, two);
  // At least one element is requested, so a system without entries does not ask for an array of
  // size zero.
  k->vind = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(nnz, 1)));
  k->vval = envalloc<double>(env, static_cast<size_t>(std::max<int64_t>(nnz, 1)));
  k->obj = envzalloc<double>(env, two);
  k->lb = envzalloc<double>(env, two);
  k->ub = envzalloc<double>(env, two);
  k->rhs = envzalloc<double>(env, std::max<size_t>(N, 1));
  k->sense = envzalloc<char>(env, std::max<size_t>(N, 1));
  // On failure the arrays already obtained stay in the record, and the caller releases them
  // together with it.
  return k->vbeg && k->vlen && k->vind && k->vval && k->obj && k->lb && k->ub && k->rhs && k->sense;
}

}  // namespace

int buildkktproblem(Model *model, KktProblem **out) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  // The sum is taken in 64 bits because n + m may exceed an int. The check below also keeps 2N,
  // the number of columns and slacks together, within int range, so the narrowing casts further
  // down lose nothing.
  int64_t N = int64_t{n} + m;
  if (2 * N > 2000000000) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t offdiag = 0;
  for (int t = 0; t < pd->numqnz; t++) offdiag += pd->qrow[t] != pd->qcol[t];
  // Every matrix entry appears twice, once in its x column and once in its y column, and an
  // off-diagonal Q term also appears twice. One diagonal term, one off-diagonal term and two
  // matrix entries give 2 + 1 + 4 = 7.
  int64_t nnz = pd->numqnz + offdiag + 2 * pd->numnz;
  KktProblem *k = nullptr;
  if (newproblemdata(env, &k)) return TVK_ERROR_OUT_OF_MEMORY;
  if (!allocarrays(env, k, static_cast<int>(N), nnz)) {
    freeproblemdata(env, &k);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  k->numvars = k->numconstrs = static_cast<int>(N);
  k->colcap = k->rowcap = static_cast<int>(2 * N);
  k->nzcap = nnz;
  k->numnz = nnz;
  k->modelsense = pd->modelsense;
  k->objcon = pd->objcon;
  // A scale of zero leaves the value that newproblemdata put there.
  if (pd->objscale != 0) k->objscale = pd->objscale;
  countentries(pd, k->vlen);
  k->vbeg[0] = 0;
  // Prefix sums over the counts turn the lengths into column starts; vbeg[N] becomes the total
  // number of entries.
  for (int j = 0; j < N; j++) k->vbeg[j + 1] = k->vbeg[j] + k->vlen[j];
  int32_t *fill = envzalloc<int32_t>(env, static_cast<size_t>(N) + 1);
  if (!fill) {
    freeproblemdata(env, &k);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int t = 0; t < pd->numqnz; t++) {
    int r = pd->qrow[t], c = pd->qcol[t];
    double v = pd->qval[t];
    if (r == c) {
      put(k, fill, r, r, -v);
    } else {
      // The coefficient is split evenly between the two mirrored positions: v = 6 puts -3 in
      // column r, row c, and -3 in column c, row r.
      put(k, fill, r, c, -0.5 * v);
      put(k, fill, c, r, -0.5 * v);
    }
  }
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      put(k, fill, j, n + pd->vind[e], pd->vval[e]);
      put(k, fill, n + pd->vind[e], j, pd->vval[e]);
    }
  envfree(env, fill);
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++) {
    k->sense[j] = '=';
    k->rhs[j] = pd->obj[j];
    k->lb[j] = pd->lb[j];
    k->ub[j] = pd->ub[j];
    k->lb[N + j] = -inf;
    k->ub[N + j] = inf;
  }
  for (int i = 0; i < m; i++) {
    bool eq = pd->sense[i] == '=';
    k->sense[n + i] = eq ? '=' : '<';
    k->rhs[n + i] = pd->rhs[i];
    k->lb[n + i] = -inf;
    // The sign limit on y_i belongs to an inequality row alone. The slack bounds set below
    // complement it: an equality row has a free y and a slack fixed at 0, an inequality row has y
    // at most 0 and a slack of at least 0.
    k->ub[n + i] = eq ? inf : 0.0;
    k->lb[N + n + i] = 0.0;
    k->ub[N + n + i] = eq ? 0.0 : inf;
  }
  *out = k;
  return 0;
}

// Each pair (x_j, z_j) and (y_i, s_i) gets exactly one basic member, which makes N basic variables
// for N rows whatever the codes say. The record must already carry the bounds of x, since the
// nonbasic statuses are derived from them and not just copied.
void installvcbasis(Model *model, const int *vbasis, const int *cbasis) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, N = n + m;
  double inf = lp->infbound;
  for (int j = 0; j < n; j++) {
    int s = vbasis[j];
    if (s >= 0) {
      // Zero marks the variable as basic without giving its real position in the basis. Its
      // partner z_j is free and so rests at no bound, which is status -3.
      lp->vstat[j] = 0;
      lp->vstat[N + j] = -3;
      continue;
    }
    lp->vstat[N + j] = 0;
    double l = lp->lb[j], u = lp->ub[j];
    // The bounds overrule the code given. A code of -2 on a variable with bounds [0, inf] becomes
    // -1, and bounds closer than fixtol give -4 whatever the code was. With two finite, distinct
    // bounds the codes -1, -2 and -3 are kept and lower ones become -1.
    if (u - l <= lp->fixtol) s = -4;
    else if (u >= inf) s = l <= -inf ? -3 : -1;
    else if (l <= -inf) s = -2;
    else if (s < -3) s = -1;
    lp->vstat[j] = s;
  }
  for (int i = 0; i < m; i++) {
    bool eq = pd->sense[i] == '=';
    int s = cbasis[i];
    if (s >= 0) {
      lp->vstat[N + n + i] = 0;
      // A nonbasic y_i has status -3 when its row is an equality, because it is free there;
      // otherwise it sits at its upper bound 0, status -2.
      lp->vstat[n + i] = eq ? -3 : -2;
      continue;
    }
    lp->vstat[N + n + i] = eq ? -4 : -1;
    lp->vstat[n + i] = 0;
  }
  setslackstart(lp, 0);
}

namespace {

// The bounds of the slacks of the system: z free, s as its model row.
void kktslackbounds(Model *model) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, N = n + m;
  double inf = lp->infbound;
  for (int j = 0; j < n; j++) {
    // The same slack bounds as in the problem data, written again with the record's own infinity.
    // resolve calls this after each setuplpwork and before a basis is chosen.
    lp->lb[N + j] = -inf;
    lp->ub[N + j] = inf;
    lp->obj[N + j] = 0.0;
  }
  for (int i = 0; i < m; i++) {
    lp->lb[N + n + i] = 0.0;
    lp->ub[N + n + i] = pd->sense[i] == '=' ? 0.0 : inf;
    lp->obj[N + n + i] = 0.0;
  }
}

// Only these results let resolve answer from the stored record without running the simplex.
// STATUS_CUTOFF and STATUS_NUMERIC, for example, lead to a new run.
bool decidedstatus(int s) {
  return s == STATUS_OPTIMAL || s == STATUS_INFEASIBLE || s == STATUS_INF_OR_UNBD || s == STATUS_UNBOUNDED;
}

// A previous optimal basis, kept and corrected for changed bounds.
void keepprevious(Model *model) {
  LpWork *lp = model->lpwork;
  int n = model->pdata->numvars;
  double inf = lp->infbound;
  for (int j = 0; j < n; j++) {
    int s = lp->vstat[j];
    // Basic variables keep their status, since a changed bound does not alter which columns form
    // the basis. A nonbasic variable that was fixed (-4) and now has the bounds [2, 5] moves to
    // -1, its lower bound.
    if (s >= 0) continue;
    double l = lp->lb[j], u = lp->ub[j];
    if (l <= -inf && u >= inf) s = -3;
    else if (u >= inf) s = s == -4 ? -1 : s;
    else if (l <= -inf) s = -2;
    else if (u - l <= lp->fixtol) s = -4;
    else if (s == -4) s = -1;
    lp->vstat[j] = s;
  }
}

// State shared by the steps of one re-solve. The work counter may be null, and q stays null until
// resolve has made sure that the model owns a quality record.
struct Resolve {
  Model *model;
  Env *env;
  WorkCounter *work;
  SolQuality *q;
  WorkTimer timer;
};

int results(Resolve &r) {
  Model *model = r.model;
  LpWork *lp = model->lpwork;
  SolQuality *q = r.q;
  Env *env = r.env;
  // The record's objective is in minimising sense, so it is negated for a maximisation model: an
  // objval of -12 is reported as 12. The cutoff test below compares the unnegated value.
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  q->itercount = lp->itercount + lp->runiters;
  if (lp->headerdone) q->headerdone = 1;
  int t = lp->status;
  model->status = t;
  int rc = 0;
  if (t == STATUS_OPTIMAL) {
    double v = lp->objval;
    lp->objbound = v;
    q->objval = q->objbound = sense * v;
    if (v > lp->cutoff) {
      t = STATUS_CUTOFF;
    } else if (lp->troublescore > 49) {
      // Only a run with a high trouble score pays for this check. A huge value alone does not
      // spoil the result: a solution beyond 1e20 becomes STATUS_NUMERIC only if a matching
      // violation also exceeds 1.
      double maxprimal = 0.0, maxdual = 0.0;
      rc = computesolquality(model, &maxprimal, &maxdual);
      if (maxprimal > 1e20 && std::max(q->boundvio, q->constrvio) > 1) {
        logprintf(env, "Numeric error: very large primal solution due to numerically bad basis matrix\n");
        t = STATUS_NUMERIC;
      }
      if (maxdual > 1e20 && q->dualvio > 1) {
        logprintf(env, "Numeric error: very large dual solution due to numerically bad basis matrix\n");
        t = STATUS_NUMERIC;
      }
    }
    if (t == STATUS_OPTIMAL && lp->rootlog && lp->outputflag >= 0) logclosingline(lp, r.work, q->objval);
  } else if (t == STATUS_CUTOFF) {
    q->objval = sense * lp->objval;
    q->objbound = sense * lp->objbound;
  } else {
    // Without a solution, the objective is the worst possible value and the bound the weakest:
    // 1e100 and -1e100 when minimising, the reverse when maximising.
    q->objval = sense * 1e100;
    q->objbound = -sense * 1e100;
  }
  lp->status = model->status = t;
  if (env->OutputFlag >= 0) q->runtime = worktimerwall(&r.timer, r.work);
  if (lp->lufactor && lusharemode(lp->lufactor) == 0) {
    ProblemData *pd = model->pdata;
    pd->lugrowths = std::max(pd->lugrowths, lustoregrowths(lp->lufactor));
  }
  bindlpresultattrs(model);
  return rc;
}

// Sources of a start are tried in order: the basis passed in, the model's warm-start basis, the
// basis of the previous optimal run, and last the simplex's own start. keepbasis is 1 only in the
// third case, where the record already holds the basis.
int startbasis(Resolve &r, const int *cbasis, const int *rbasis, int previous) {
  Model *model = r.model;
  LpWork *lp = model->lpwork;
  WarmStart *ws = model->warmstart;
  int n = model->pdata->numvars;
  bool hasqp = lp->qpwork || lp->qpworkquad;
  auto keep = [&](int mark) {
    if (lp->qpwork) lp->qpwork->keepbasis = mark;
    if (lp->qpworkquad) lp->qpworkquad->keepbasis = mark;
  };
  if (cbasis && rbasis) {
    if (ws) invalidatewarmstart(r.env, ws);
    installvcbasis(model, cbasis, rbasis);
    keep(0);
    return 0;
  }
  if (ws && haswarmbasis(model)) {
    // The stored basis holds n variable codes followed by the row codes. It is installed before
    // the warm start is invalidated because it is read from there.
    installvcbasis(model, ws->basis, ws->basis + n);
    invalidatewarmstart(r.env, ws);
    ws->basisstate = 0;
    keep(0);
    return 0;
  }
  if (previous == STATUS_OPTIMAL && lp->vstat && hasqp) {
    keepprevious(model);
    setslackstart(lp, 0);
    keep(1);
    if (ws) ws->basisstate = 0;
    return 0;
  }
  keep(0);
  setslackstart(lp, 1);
  return 0;
}

// An end in infeasibility, unboundedness or numerical trouble after
// pivots may come from the numerics of one flavour's path: the other
// flavour, from its own start, confirms or corrects it once.
bool retryotherflavour(LpWork *lp, bool *retried) {
  int t = lp->status;
  // With no pivots made there is no path to blame, so the result stands. The flag limits the
  // switch to one, which keeps the loop in run from alternating between the two methods.
  if (*retried || lp->runiters == 0) return false;
  if (t != STATUS_INFEASIBLE && t != STATUS_UNBOUNDED && t != STATUS_NUMERIC) return false;
  *retried = true;
  const Env *env = lpenv(lp);
  lp->method = lp->method == 0 ? 1 : 0;
  lp->status = 1;
  // Tolerances go back to the parameter values, so changes made during the first attempt do not
  // carry over into the second.
  lp->feastol = env->FeasibilityTol;
  lp->markowitztol = env->MarkowitzTol;
  setslackstart(lp, 1);
  return true;
}

// Repeats the simplex until a result stands. Return codes up to 1 mean that lp->status tells what
// to do next; larger codes are errors, requests for a restart, or statuses to be stored as they
// are.
int run(Resolve &r) {
  Model *model = r.model;
  bool retried = false;
  int restarts = 0;
  int method = model->lpwork->method;
  for (;;) {
    int rc = runqpsimplex(model, r.work);
    LpWork *lp = model->lpwork;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
    if (rc <= 1) {
      if (lp->status == LPS_TOQUAD) {
        if (int e = switchtoquad(lp)) return e;
        continue;
      }
      if (lp->status == LPS_RECOVER) {
        lp->status = 1;
        setslackstart(lp, 1);
        continue;
      }
      if (retryotherflavour(lp, &retried)) continue;
      // retryotherflavour may have switched the method. The original is put back because a later
      // resolve compares it with the method requested.
      lp->method = method;
      return results(r);
    }
    if (lp->itercount + lp->runiters == 0 && rc == LP_WARMBASIS_REFUSED) return rc;
    // A start basis found singular before its first pivot: the simplex's
    // own start, at most twice.
    if (rc == LP_RESTART_SLACK && restarts++ < 2) {
      // Status 1 marks the record as ready to run. The third such request is not honoured and is
      // turned into STATUS_NUMERIC below.
      lp->status = 1;
      setslackstart(lp, 1);
      continue;
    }
    if (rc == LP_RESTART_SLACK) rc = STATUS_NUMERIC;
    lp->status = model->status = rc;
    r.q->itercount = lp->itercount + lp->runiters;
    bindlpresultattrs(model);
    return 0;
  }
}

int resolve(Resolve &r, int method, const int *cbasis, const int *rbasis) {
  Model *model = r.model;
  Env *env = r.env;
  if (!model->solquality)
    if (int rc = newsolquality(env, &model->solquality)) return rc;
  r.q = model->solquality;
  freeinteriorsol(model);
  LpWork *old = model->lpwork;
  int given = cbasis && rbasis;
  // A record without QP work data was not left by this solver, so its status cannot serve as an
  // earlier answer here.
  if (!given && old && old->qpwork == nullptr && old->qpworkquad == nullptr) old = nullptr;
  if (!given && old && old->status == model->status && old->method == method && decidedstatus(old->status) &&
      (env->TORV_PAR_SIMPLEXENDFAC == 0 || getfactorupdates(old) <= 0)) {
    r.q->runtime = 0.0;
    r.q->itercount = 0.0;
    r.q->bariter = 0;
    bindlpresultattrs(model);
    return 0;
  }
  if (method == -1) method = env->Method == 0 ? 0 : 1;
  ProblemData *pd = model->pdata;
  double w = 0.0;
  if (!((pd->colscale && pd->rowscale) || env->ScaleFlag == 0)) {
    // The optimality system and its working record are built from scaled data, so both are dropped
    // before the scaling changes. The work is only noted in w, because the factor that converts it
    // belongs to the record set up later.
    freeproblemdata(env, &model->workpdata);
    freelpwork(env, &model->lpwork);
    if (int rc = scalemodel(model, env->ScaleFlag)) return rc;
    w = 2.0 * (static_cast<double>(pd->numnz) + pd->numqnz);
  }
  if (!model->workpdata) {
    freelpwork(env, &model->lpwork);
    if (int rc = buildkktproblem(model, &model->workpdata)) return rc;
  }
  // Read before setuplpwork, after which the status tells whether the run may start. If the record
  // was freed above, this is 0 and startbasis cannot reuse an earlier basis.
  int previous = model->lpwork ? model->lpwork->status : 0;
  if (int rc = setuplpwork(model, method, r.work ? &r.work->work : nullptr)) return rc;
  LpWork *lp = model->lpwork;
  kktslackbounds(model);
  if (lp->status != 1) {
    model->status = lp->status;
    r.q->itercount = 0;
    bindlpresultattrs(model);
    return 0;
  }
  if (r.work) r.work->work += w * lp->workfactor;
  if (!lp->qpwork && !lp->qpworkquad)
    if (int rc = allocqpwork(lp)) return rc;
  if (int rc = startbasis(r, cbasis, rbasis, previous)) return rc;
  return run(r);
}

}  // namespace

int resolvefrombasis(Model *model, int method, const int *cbasis, const int *rbasis, WorkCounter *timer) {
  Resolve r{model, model->env, timer, nullptr, {}};
  worktimerinitstart(&r.timer, timer, model->env->OutputFlag >= 0);
  // The solve runs under a fixed seed and the model's own seed is restored afterwards, also when
  // resolve returns an error.
  int64_t oldseed = 0, unused = 0;
  setmodelseed(model, 101, &oldseed);
  int rc = resolve(r, method, cbasis, rbasis);
  setmodelseed(model, oldseed, &unused);
  return rc;
}

}  // namespace tvk
