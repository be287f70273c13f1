// The IIS of a continuous model from the dual simplex: when the dual stops
// on an infeasible LP, the row of B^-1 [A I] of its infeasible basic
// variable is a Farkas certificate, and its support names the IIS: every
// row with a nonzero multiplier and, for every column it weighs, the bound
// the certificate pushes against. The LP is solved without its objective
// when the objective is quadratic or piecewise-linear, when the model is
// unbounded, and after numerical trouble; at most five simplex runs.
#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "iis/iis.h"
#include "iis/iisresult.h"
#include "iis/iiswork.h"
#include "lp/lp.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MAX_RUNS = 5;

// The four parameters the driver sets for its runs.
struct SavedParams {
  double cutoff;
  int32_t sifting, primdualswitch, simplexendfac;
  void save(Env *env) {
    cutoff = env->Cutoff;
    sifting = env->Sifting;
    primdualswitch = env->TORV_PAR_PRIMDUALSWITCH;
    simplexendfac = env->TORV_PAR_SIMPLEXENDFAC;
    env->Cutoff = 1e100;
    env->Sifting = 0;
    env->TORV_PAR_PRIMDUALSWITCH = 0;
    env->TORV_PAR_SIMPLEXENDFAC = 1;
  }
  void restore(Env *env) const {
    env->Cutoff = cutoff;
    env->Sifting = sifting;
    env->TORV_PAR_PRIMDUALSWITCH = primdualswitch;
    env->TORV_PAR_SIMPLEXENDFAC = simplexendfac;
  }
};

struct LpIis {
  Model *model;
  Env *env;
  WorkCounter *counter;
  int n, m;
  int32_t *members;
  int nb = 0, nc = 0;
  // The objective while it is removed.
  IisArray<double> savedobj;
  int32_t savedqnz = 0, savedpwl = 0, savedpieced = 0;
  bool removed = false, objzero = false, seeninf = false;
  bool minimal = true;
};

bool allzero(const double *v, int n) {
  for (int j = 0; j < n; j++)
    if (v[j] != 0) return false;
  return true;
}

// Solves go on without the objective from here on: the LP work of the
// scaled data goes, and so do the records made for the objective.
int removeobjective(LpIis &w) {
  Model *model = w.model;
  if (int rc = unscalemodel(model, 0)) return rc;
  ProblemData *pd = model->pdata;
  if (!w.removed) {
    if (!w.savedobj.alloc(w.env, static_cast<size_t>(w.n))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < w.n; j++) w.savedobj[j] = pd->obj[j];
    w.savedqnz = static_cast<int32_t>(pd->numqnz);
    w.savedpwl = pd->numpwl;
    w.savedpieced = pd->pwlnpieced;
  }
  freeproblemdata(w.env, &model->workpdata);
  freeproblemdata(w.env, &model->dualpdata);
  freemodelinternal(&model->presolved);
  freepresolverec(w.env, &model->presolverec);
  freewarmstart(model);
  model->status = TVK_LOADED;
  for (int j = 0; j < w.n; j++) pd->obj[j] = 0;
  pd->numqnz = 0;
  pd->numpwl = 0;
  pd->pwlnpieced = 0;
  w.removed = w.objzero = true;
  return 0;
}

void restoreobjective(LpIis &w) {
  if (!w.removed) return;
  Model *model = w.model;
  unscalemodel(model, 0);
  ProblemData *pd = model->pdata;
  pd->numqnz = w.savedqnz;
  pd->numpwl = w.savedpwl;
  pd->pwlnpieced = w.savedpieced;
  for (int j = 0; j < w.n; j++) pd->obj[j] = w.savedobj[j];
  w.removed = false;
}

// The dual ended infeasible on a fresh factorisation with a proof row.
bool usablebasis(const LpWork *lp) {
  return lp && getbasishead(lp) && getfactorupdates(lp) == 0 && lp->proofrow >= 0 && lp->proofrow < lp->m;
}

// The limit behind a status, as the log names it; null for any other.
const char *limitreason(int st) {
  switch (st) {
    case TVK_ITERATION_LIMIT: return "hitting iteration limit\n";
    case TVK_TIME_LIMIT: return "hitting time limit\n";
    case TVK_INTERRUPTED: return "interrupted\n";
    case TVK_WORK_LIMIT: return "hitting work limit\n";
    case TVK_MEM_LIMIT: return "hitting memory limit\n";
    default: return nullptr;
  }
}

void slackbounds(char sense, double *lo, double *hi) {
  *lo = sense == '>' ? -1e100 : 0.0;
  *hi = sense == '<' ? 1e100 : 0.0;
}

// Reads the IIS off the proof row of the final basis. The row comes in the
// user's terms (unscaled, flips undone): a column entry a with s*a > 0
// would have to move the column below its lower bound to repair the basic
// variable, so that bound is a member; s*a < 0 names the upper bound.
// An entry above the tolerance whose bound is infinite (one the dual's
// ratio test passed over as too small to pivot on) lets that column repair
// the basic variable: the row proves nothing, and *clean is false.
int readiis(LpIis &w, bool *clean) {
  *clean = true;
  Model *model = w.model;
  LpWork *lp = model->lpwork;
  int n = w.n, m = w.m;
  size_t nm = static_cast<size_t>(n) + m;
  int r = lp->proofrow;
  int v = getbasishead(lp)[r];
  IisArray<double> val, xs, bounds;
  IisArray<int> ind;
  if (!val.alloc(w.env, nm) || !xs.alloc(w.env, nm) || !bounds.alloc(w.env, 2 * static_cast<size_t>(n)) ||
      !ind.alloc(w.env, nm))
    return TVK_ERROR_OUT_OF_MEMORY;
  SparseVec row{0, ind.data(), val.data()};
  if (int rc = computebinvarow(model, r, &row, w.counter)) return rc;
  if (int rc = getlpxslack(model, xs.data(), xs.data() + n)) return rc;
  double *lb = bounds.data(), *ub = lb + n;
  getvarlbs(model, 0, n, nullptr, lb);
  getvarubs(model, 0, n, nullptr, ub);
  double x = xs[v], lo = 0, hi = 0;
  if (v < n) lo = lb[v], hi = ub[v];
  else slackbounds(model->pdata->sense[v - n], &lo, &hi);
  double s = x >= hi + w.env->FeasibilityTol ? -1.0 : 1.0;
  double tol = w.env->TORV_PAR_IISTOL;
  bool own = false;
  auto entry = [&](int k, double a) {
    own |= k == v;
    if (k < n) {
      double c = s * a;
      if (c > tol) {
        if (lb[k] > -1e30) w.members[k] = 1;
        else *clean = false;
      } else if (c < -tol) {
        if (ub[k] < 1e30) w.members[k] = 2;
        else *clean = false;
      }
    } else if (std::fabs(a) > tol) {
      w.members[k] = 1;
    }
  };
  if (row.count < 0) {
    for (size_t k = 0; k < nm; k++) entry(static_cast<int>(k), row.val[k]);
  } else {
    for (int t = 0; t < row.count; t++) entry(row.ind[t], row.val[t]);
  }
  // The row of a basic variable may leave out its own unit entry.
  if (!own) entry(v, 1.0);
  if (!*clean && !w.objzero) {
    // A restart without objective may give a clean row.
    for (size_t k = 0; k < nm; k++) w.members[k] = 0;
    return 0;
  }
  for (int j = 0; j < n; j++) w.nb += w.members[j] != 0;
  for (int i = 0; i < m; i++) w.nc += w.members[n + i] != 0;
  return 0;
}

// The state machine over the status each simplex run leaves.
int solveloop(LpIis &w, bool *haveiis) {
  Model *model = w.model;
  *haveiis = false;
  for (int attempt = 1;; attempt++) {
    int st = model->status;
    bool trouble = false;
    if (st == TVK_OPTIMAL) {
      if (!w.seeninf || w.objzero) {
        setmodelerror(model, TVK_ERROR_IIS_NOT_INFEASIBLE, 1, "Cannot compute IIS on a feasible model");
        return TVK_ERROR_IIS_NOT_INFEASIBLE;
      }
      trouble = true;
    } else if (st == TVK_INFEASIBLE) {
      if (usablebasis(model->lpwork)) {
        bool clean = false;
        if (int rc = readiis(w, &clean)) return rc;
        // Without an objective to remove there is nothing left to try: the
        // set is kept, but not claimed irreducible.
        if (clean || w.objzero) {
          *haveiis = true;
          w.minimal = clean;
          return 0;
        }
        trouble = true;
      } else {
        w.seeninf = true;
      }
    } else if (attempt > 1) {
      if (const char *why = limitreason(st)) {
        logprintf(w.env, "\n");
        logprintf(w.env, "IIS computation: %s", why);
        return 0;
      }
      trouble = true;
    }
    if (trouble) {
      if (w.objzero) return TVK_ERROR_NUMERIC;
      logprintf(w.env, "\n");
      logprintf(w.env, "Restart IIS computation due to numeric trouble...\n");
      if (int rc = removeobjective(w)) return rc;
      w.seeninf = true;
    }
    if (int rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, w.counter)) return rc;
    if (attempt == MAX_RUNS) return 0;
  }
}

int drive(LpIis &w, bool *haveiis) {
  Model *model = w.model;
  ProblemData *pd = model->pdata;
  if (w.env->TORV_PAR_IISPRESOLVE) {
    if (int rc = trivialiis(w.env, model, 0, w.members, nullptr, &w.nb, &w.nc)) return rc;
    if (w.nb + w.nc > 0) {
      *haveiis = true;
      return 0;
    }
  }
  w.seeninf = model->status == TVK_INFEASIBLE;
  if (isqp(model) || pd->numpwl > 0 || model->status == TVK_UNBOUNDED) {
    if (int rc = removeobjective(w)) return rc;
  } else {
    w.objzero = allzero(pd->obj, w.n);
  }
  return solveloop(w, haveiis);
}

bool excludes(const int32_t *force, int count) {
  if (!force) return false;
  for (int k = 0; k < count; k++)
    if (force[k] == 0) return true;
  return false;
}

// The user's force flags set to 0 take an element out of every IIS. The
// Farkas row cannot be told to avoid an element, so the IIS is computed on
// a copy without the excluded rows and bounds and mapped back; a copy that
// is feasible means no IIS avoids them.
int excludedlpiis(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Model *copy = nullptr;
  if (int rc = dupmodel(model, nullptr, &copy)) return rc;
  copy->env->OutputFlag = 0;
  // The copy itself carries no exclusions.
  envfreep(copy->env, &copy->iislbforce);
  envfreep(copy->env, &copy->iisubforce);
  envfreep(copy->env, &copy->iisconstrforce);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  IisArray<int> keptrows, dropped;
  if (!keptrows.alloc(env, static_cast<size_t>(m)) || !dropped.alloc(env, static_cast<size_t>(m))) {
    freemodelinternal(&copy);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0, nk = 0, nd = 0;
  for (int j = 0; j < n && !rc; j++) {
    if (model->iislbforce && model->iislbforce[j] == 0) rc = TVKsetdblattrelement(h, "LB", j, -1e100);
    if (!rc && model->iisubforce && model->iisubforce[j] == 0) rc = TVKsetdblattrelement(h, "UB", j, 1e100);
  }
  for (int i = 0; i < m; i++) {
    if (model->iisconstrforce && model->iisconstrforce[i] == 0) dropped[nd++] = i;
    else keptrows[nk++] = i;
  }
  if (!rc && nd > 0) rc = TVKdelconstrs(h, nd, dropped.data());
  if (!rc) rc = TVKupdatemodel(h);
  if (!rc) rc = computelpiis(copy, counter);
  if (rc == TVK_ERROR_IIS_NOT_INFEASIBLE)
    setmodelerror(model, rc, 1, "Cannot compute IIS on a feasible model");
  IisResult *iis = nullptr;
  if (!rc && !(iis = newiisresult(env, static_cast<int64_t>(n) + m))) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    const IisResult *got = copy->iisresult;
    int nb = 0, nc = 0;
    for (int j = 0; j < n; j++) nb += (iis->members[j] = got->members[j]) != 0;
    for (int k = 0; k < nk; k++) nc += (iis->members[n + keptrows[k]] = got->members[n + k]) != 0;
    iis->minimal = got->minimal;
    model->status = copy->status;
    model->iisresult = iis;
    if (nb + nc > 0) {
      logprintf(env, "\n");
      logprintf(env, "IIS computed: %d constraints and %d bounds\n", nc, nb);
    }
  }
  freemodelinternal(&copy);
  return rc;
}

}  // namespace

int computelpiis(Model *model, WorkCounter *counter) {
  {
    const ProblemData *pd = model->pdata;
    if (excludes(model->iislbforce, pd->numvars) || excludes(model->iisubforce, pd->numvars) ||
        excludes(model->iisconstrforce, pd->numconstrs)) {
      dropiisresult(model);
      return excludedlpiis(model, counter);
    }
  }
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  SavedParams params;
  params.save(env);
  dropiisresult(model);
  LpIis w{model, env, counter, pd->numvars, pd->numconstrs, nullptr, 0, 0, {}};
  IisResult *iis = newiisresult(env, static_cast<int64_t>(w.n) + w.m);
  if (!iis) {
    params.restore(env);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  w.members = iis->members;
  bool haveiis = false;
  int rc = drive(w, &haveiis);
  restoreobjective(w);
  if (!rc && haveiis) {
    iis->minimal = w.minimal ? 1 : 0;
    model->status = TVK_INFEASIBLE;
  } else if (!rc) {
    // Stopped early: an empty set, not minimal.
    for (int64_t k = 0; k < iis->nmembers; k++) iis->members[k] = 0;
    w.nb = w.nc = 0;
  }
  if (!rc && w.nb + w.nc > 0) {
    logprintf(env, "\n");
    logprintf(env, "IIS computed: %d constraints and %d bounds\n", w.nc, w.nb);
  }
  params.restore(env);
  if (rc) freeiisresult(env, &iis);
  else model->iisresult = iis;
  return rc;
}

}  // namespace tvk
