#include "mip/relaxlp.h"

#include <algorithm>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "mip/adaptrows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/attrset.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Slack upper bounds of the model rows in the search's global domain;
// null when the record keeps no domain store (no row is known tight then).
const double *globalslackub(MipWork *mip) {
  if (!mip->bounds) return nullptr;
  DomainView v{};
  if (viewdomain(mipenv(mip), mip->bounds, &v) || !v.ub) return nullptr;
  return v.ub + mip->model->pdata->numvars;
}

const AdaptRowMap *adaptmapof(const MipWork *mip) { return static_cast<const AdaptRowMap *>(mip->adaptmap); }

// A row that is not an equality but whose slack cannot grow is treated as
// one in the relaxation; adaptive rows keep their sense since their
// coefficients follow the bounds.
bool tightrow(MipWork *mip, const double *slackub, int i, char sense) {
  return sense != '=' && slackub && slackub[i] <= 1e-10 && !isadaptrow(adaptmapof(mip), i);
}

// The MIP's linear part in the loader's signs: '>' rows are stored negated.
struct UserRows {
  Env *env;
  double *rhs = nullptr;
  double *val = nullptr;
  ~UserRows() {
    envfree(env, rhs);
    envfree(env, val);
  }
};

int userrows(const ProblemData *pd, UserRows *u) {
  int m = pd->numconstrs, n = pd->numvars;
  int64_t nz = n > 0 ? pd->vbeg[n - 1] + pd->vlen[n - 1] : 0;
  u->rhs = envalloc<double>(u->env, static_cast<size_t>(m) + 1);
  u->val = envalloc<double>(u->env, static_cast<size_t>(nz) + 1);
  if (!u->rhs || !u->val) return TVK_ERROR_OUT_OF_MEMORY;
  bool negated = pd->gtmarker != 0;
  for (int i = 0; i < m; i++) u->rhs[i] = negated && pd->sense[i] == '>' && pd->rhs[i] != 0 ? -pd->rhs[i] : pd->rhs[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double v = pd->vval[e];
      u->val[e] = negated && pd->sense[pd->vind[e]] == '>' && v != 0 ? -v : v;
    }
  return 0;
}

int addqconstrs(MipWork *mip, Model *lp) {
  const ProblemData *pd = mip->model->pdata;
  auto *h = reinterpret_cast<TVKmodel *>(lp);
  for (int k = 0; k < pd->numqconstrs; k++) {
    int lb = pd->qclbeg[k], le = pd->qclbeg[k + 1], qb = pd->qcqbeg[k], qe = pd->qcqbeg[k + 1];
    if (int rc = TVKaddqconstr(h, le - lb, pd->qclind + lb, pd->qclval + lb, qe - qb, pd->qcqrow + qb,
                               pd->qcqcol + qb, pd->qcqval + qb, pd->qcsense[k], pd->qcrhs[k], nullptr))
      return rc;
  }
  return 0;
}

// The settings of the relaxation environment L from the MIP environment E.
int relaxsettings(MipWork *mip, Model *lp, int nocallback) {
  Env *E = mipenv(mip), *L = lp->env;
  ProblemData *lpd = lp->pdata;
  L->OutputFlag = E->OutputFlag == -1 ? -1 : (E->OutputFlag > 2 ? 1 : 0);
  // The column types stay continuous in the LP: under the integer-basis
  // setting the simplex ends "optimal" at an integral vertex that is not
  // optimal (min x + y, x + 2y >= 4, 3x + y >= 6 with x integer gives 6, not
  // 2.8), which would make the relaxation bound wrong.
  L->TORV_PAR_INTBASIS = E->TORV_PAR_INTBASIS == -1 ? 1 : E->TORV_PAR_INTBASIS;
  if (L->TORV_PAR_CUTBASIS == -1) L->TORV_PAR_CUTBASIS = mip->top->restarts > 0 ? 1 : 0;
  if (L->TORV_PAR_CUTBASIS != 0) lpd->firstcutrow = mip->model->pdata->numconstrs;
  if (L->TORV_PAR_ADAPTCONSBAS == -1) L->TORV_PAR_ADAPTCONSBAS = mip->adaptmap ? 1 : 0;
  if (L->TORV_PAR_ADAPTCONSBAS != 0) lp->adaptmap = adaptmapof(mip);
  // The relaxation keeps the model's columns, so the relief column keeps its index.
  lpd->auxcol = mip->model->pdata->auxcol;
  if (E->TORV_PAR_UNSCALEDVIO == -2) L->TORV_PAR_UNSCALEDVIO = E->NumericFocus > 1 ? 1 : 0;
  L->Method = 1;
  L->Threads = 1;
  L->TORV_PAR_PRESYMMPASSES = E->TORV_PAR_PRESYMMPASSES;
  L->NonConvex = 1;
  L->TORV_PAR_DUMP = 0;
  L->Disconnected = 0;
  if (E->TORV_PAR_PLPCONCURRENT == -1 && E->PreDual == -1 && lpd->numconstrs < 10 * lpd->numvars) {
    double factor = 0;
    if (shoulddualize(L, lp, lpd, nullptr, &factor) > 0) L->TORV_PAR_PLPCONCURRENT = 0;
  }
  L->FeasibilityTol = mip->tolerances[0] > 0 ? mip->tolerances[0] : E->FeasibilityTol;
  L->OptimalityTol = mip->tolerances[1] > 0 ? mip->tolerances[1] : E->OptimalityTol;
  L->MarkowitzTol = mip->tolerances[2] > 0 ? mip->tolerances[2] : E->MarkowitzTol;
  L->Quad = mip->quad;
  if (L->ConcurrentMethod < 0) L->ConcurrentMethod = 0;
  if (nocallback) setactivecallback(L, nullptr);
  lp->usermodel = mip->model->usermodel ? mip->model->usermodel : mip->model;
  return 0;
}

}  // namespace

int buildrelaxmodel(MipWork *mip, int nocallback, int withcuts, Model **lp) {
  *lp = nullptr;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  char *sense = envalloc<char>(env, static_cast<size_t>(m) + 1);
  if (!sense) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard senseguard(env, sense);
  const double *slackub = globalslackub(mip);
  for (int i = 0; i < m; i++) sense[i] = tightrow(mip, slackub, i, pd->sense[i]) ? '=' : pd->sense[i];
  UserRows u{env};
  if (int rc = userrows(pd, &u)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  if (int rc = loadmodelinternal(env, lp, 1, 1, nullptr, n, m, 1, pd->objcon - pd->objoffset, pd->obj, sense, u.rhs,
                                 pd->vbeg, pd->vlen, pd->vind, u.val, lb, ub, nullptr, pd->numqnz, pd->qrow, pd->qcol,
                                 pd->qval, nullptr, nullptr, 0))
    return rc;
  Model *L = *lp;
  L->env->TORV_PAR_FINGERPRINT = 0;
  bool outer = withcuts && mip->miqcp[0] >= 1;
  if (!outer && pd->numqconstrs > 0)
    if (int rc = addqconstrs(mip, L)) return rc;
  if (int rc = applypendingchanges(L)) return rc;
  if (int rc = relaxsettings(mip, L, nocallback)) return rc;
  if (int rc = addrelaxcuts(mip, L, withcuts)) return rc;
  L->env->Cutoff = getcutoff(mip);
  if (L->lpwork) L->lpwork->cutoff = L->env->Cutoff;
  if (env->TORV_PAR_QPSDCHECK == -1) L->env->TORV_PAR_QPSDCHECK = 0;
  return 0;
}

namespace {

// Cut rows join the LP under the scaling it has: the old rows' factors
// stay valid, so the warm basis keeps its meaning and the scaling need not
// be computed again. Only linear relaxations solved by the dual (or
// automatic) simplex do this.
bool keepsscaling(Model *lp) {
  const Env *L = lp->env;
  auto simplex = [](int code) { return code == -1 || code == 1; };
  return simplex(L->Method) && simplex(L->NodeMethod) && L->ScaleFlag != 0 && !isqp(lp) && !ispureqcp(lp);
}

void dropsavedscaling(Env *env, ProblemData *pd) {
  envfreep(env, &pd->savedscale);
  pd->savedscalelen = 0;
  pd->savedscalemark = 0;
}

// Unscales the LP and leaves its factors (columns, then rows) in the saved
// block with room for extra rows; an LP never scaled is scaled first. *kept
// is false when the LP ends without factors (nothing to scale).
int savescaling(Model *lp, int extra, bool *kept) {
  *kept = false;
  ProblemData *pd = lp->pdata;
  Env *env = lp->env;
  int n = pd->numvars, m = pd->numconstrs;
  bool saved = !pd->colscale && pd->savedscale && pd->savedscalelen == n + m;
  if (!pd->colscale && !saved)
    if (int rc = scalemodel(lp, lp->env->ScaleFlag)) return rc;
  if (int rc = unscalemodel(lp, 1)) return rc;
  if (!pd->savedscale || pd->savedscalelen != n + m) return 0;
  if (!envresize(env, &pd->savedscale, static_cast<size_t>(n) + m + extra + 1)) {
    dropsavedscaling(env, pd);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Marked for re-use, so that the update that appends the rows keeps them.
  pd->savedscalemark = 1;
  *kept = true;
  return 0;
}

}  // namespace

int addrelaxcuts(MipWork *mip, Model *lp, int withcuts) {
  CutPool *pool = mip->cutpool;
  if (!pool) return 0;
  int R = mip->model->pdata->numconstrs, L = lp->pdata->numconstrs, K = pool->relaxlist.count;
  if (L - R >= K) return 0;
  Env *env = lp->env;
  bool kept = false;
  if (keepsscaling(lp))
    if (int rc = savescaling(lp, K - (L - R), &kept)) return rc;
  auto *h = reinterpret_cast<TVKmodel *>(lp);
  // Rows (counted from the first new one) of cuts that carry their
  // creation flag or are lazy model rows: their scaling decides below
  // whether the factors are worth keeping.
  int32_t *special = envalloc<int32_t>(env, static_cast<size_t>(K - (L - R)) + 1);
  EnvGuard specialguard(env, special);
  if (!special) {
    if (kept) dropsavedscaling(env, lp->pdata);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int added = 0, nspecial = 0, rc = 0;
  for (int k = L - R; k < K && !rc; k++) {
    const CutRec *c = pool->relaxlist.cuts[k];
    if (c->type == CUT_QCOUTER && !withcuts) continue;
    if (c->origin != 0 || c->type == CUT_MODELLAZY) special[nspecial++] = added;
    rc = TVKaddconstr(h, c->nnz, c->indices, c->coefs, c->sense, c->rhs, nullptr);
    added++;
  }
  if (!rc) rc = applypendingchanges(lp);
  // The update may have moved the problem data.
  ProblemData *pd = lp->pdata;
  if (rc || !kept) {
    if (kept) dropsavedscaling(env, pd);
    return rc;
  }
  // The new rows get power-of-two factors against the kept column factors.
  double minfactor = 1e100;
  if ((rc = scalenewrows(lp, pd, L, &minfactor))) {
    dropsavedscaling(env, pd);
    return rc;
  }
  // A user or lazy row that needs a very small factor is badly scaled
  // against the kept columns: the LP then scales afresh.
  if (nspecial > 0 && minfactor < 0.01) {
    int n = pd->numvars;
    for (int t = 0; t < nspecial; t++)
      if (pd->savedscale[n + L + special[t]] < 0.01) {
        dropsavedscaling(env, pd);
        break;
      }
  }
  return 0;
}

void setupworkerrelax(MipRelax *relax) {
  Env *L = relax->lpmodel->env;
  const ProblemData *pd = relax->lpmodel->pdata;
  L->Presolve = relax->coldmethod == 2 ? -1 : 0;
  L->Sifting = L->Sifting == 2 ? 1 : 0;
  if (L->TORV_PAR_SIMPLEXENDFAC <= 1) L->TORV_PAR_SIMPLEXENDFAC = 0;
  L->PerturbValue = std::min(L->PerturbValue, 1e-6);
  double limit = 10.0 * (pd->numconstrs + pd->numvars);
  L->IterationLimit = isqp(relax->lpmodel) ? 4.0 * limit : limit;
  L->Threads = 1;
  if (L->BarHomogeneous == -1) L->BarHomogeneous = 1;
}

void freerelaxmodel(MipRelax *relax) {
  if (!relax) return;
  if (relax->viewbuf) envfreep(mipenv(relax->mip), &relax->viewbuf);
  if (relax->lpmodel) freemodelinternal(&relax->lpmodel);
  relax->lpmodel = nullptr;
}

int relaxsetnodebounds(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  Model *lp = relax->lpmodel;
  MipWork *mip = node->data->mip;
  if (int rc = applypendingchanges(lp)) return rc;
  int n = lp->pdata->numvars;
  const double *lb = node->data->lb ? node->data->lb : getgloballb(mip);
  const double *ub = node->data->ub ? node->data->ub : getglobalub(mip);
  if (int rc = replacebounds(lp, lb, ub)) return rc;
  if (counter) counter->work += 2.0 * n;
  if (relax->adaptrows) queueadaptbounds(relax->adaptrows, mip->adaptmap, lb, ub, counter);
  const double *slackub = globalslackub(mip);
  int R = mip->model->pdata->numconstrs;
  const char eq = '=';
  for (int i = 0; slackub && i < R; i++)
    if (tightrow(mip, slackub, i, lp->pdata->sense[i]))
      if (int rc = chgsense(lp, i, 1, nullptr, &eq)) return rc;
  return applypendingchanges(lp);
}

static void relaxchgcutoff(Model *lp, double value) {
  if (value < lp->env->Cutoff) lp->env->Cutoff = value;
  if (lp->lpwork && value < lp->lpwork->cutoff) lp->lpwork->cutoff = value;
}

void relaxsetcutoff(MipRelax *relax, double value) {
  if (relax && relax->lpmodel) relaxchgcutoff(relax->lpmodel, value);
}

int relaxchgbounds(NodeHandle *, MipRelax *relax, int n, const int32_t *cols, const char *senses,
                   const double *values, WorkCounter *counter) {
  if (n <= 0) return 0;
  if (int rc = chgbounds(relax->lpmodel, n, cols, values, senses)) return rc;
  if (counter) counter->work += 7.0 * n;
  if (relax->adaptrows) queueadaptbdchg(relax->adaptrows, relax->mip->adaptmap, n, cols, senses, values, counter);
  return 0;
}

}  // namespace tvk

namespace tvk {

int nlconstrcols(Model *model, int, int *argcol, int *rescol) {
  *argcol = *rescol = -1;
  return unbuilt(model->env, "the columns of nonlinear constraints");
}

int constraintssettled(Model *model, const double *lb, const double *ub, double sostol, int *settled) {
  *settled = 0;
  const ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numsos; k++) {
    int b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
    if (!sossatisfiedraw(sostol, pd->sostype[k], e - b, pd->sosind + b, lb, ub)) return 0;
  }
  for (int k = 0; k < pd->numbilinear; k++) {
    int linear = 0, holds = 0;
    if (int rc = isbilinrowlinear(model, k, lb, ub, &linear)) return rc;
    if (!linear) {
      if (int rc = checkbilinrow(model, k, lb, ub, &holds)) return rc;
      if (!holds) return 0;
    }
  }
  for (int k = 0; k < pd->numnlconstrs; k++) {
    int feasible = 0;
    if (int rc = nlconstrfeasible(model, k, lb, ub, &feasible)) return rc;
    if (!feasible) return 0;
  }
  *settled = 1;
  return 0;
}

}  // namespace tvk
