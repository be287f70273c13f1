// Checks and repairs of a relaxation solve beyond the simplex's own: the
// violation of the search's cut rows at an integral point of a scaled LP,
// and the homogeneous-barrier solve of a copy of the LP for a node whose
// discrete decisions are all made.
#include <algorithm>
#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The kept copy's results mapped back onto the relaxation's rows: the rows
// left out of the copy get their slack from the relaxation's own row and a
// zero dual.
int remaprows(Model *lp, NodeLpResult *r, Env *env, int n, const int32_t *keep, int mc) {
  int m = lp->pdata->numconstrs;
  double *x = envalloc<double>(env, 2 * static_cast<size_t>(n + m) + 1);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  double *slack = x + n, *rc = slack + m, *pi = rc + n;
  std::copy(r->x, r->x + n, x);
  for (int i = 0; i < m; i++) {
    slack[i] = 0;
    pi[i] = 0;
  }
  for (int t = 0; t < mc; t++) {
    slack[keep[t]] = r->slack[t];
    if (r->pi) pi[keep[t]] = r->pi[t];
  }
  for (int j = 0; j < n; j++) rc[j] = r->rc ? r->rc[j] : 0.0;
  MipBuf<char> kept(env);
  if (!kept.alloc(static_cast<size_t>(m), 0)) {
    envfree(env, x);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int t = 0; t < mc; t++) kept[keep[t]] = 1;
  MipBuf<int> beg(env), ind(env);
  MipBuf<double> val(env);
  if (!beg.alloc(2, 0) || !ind.alloc(static_cast<size_t>(n) + 1, 0) || !val.alloc(static_cast<size_t>(n) + 1, 0.0)) {
    envfree(env, x);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < m; i++) {
    if (kept[i]) continue;
    int nz = 0;
    double rhs = 0;
    int rc2 = TVKgetconstrs(handle(lp), &nz, beg.p, ind.p, val.p, i, 1);
    if (!rc2) rc2 = TVKgetdblattrelement(handle(lp), "RHS", i, &rhs);
    if (rc2) {
      envfree(env, x);
      return rc2;
    }
    double act = 0;
    for (int e = 0; e < nz; e++) act += val[e] * x[ind[e]];
    slack[i] = rhs - act;
  }
  bool hadduals = r->rc != nullptr;
  envfree(env, r->x);
  r->x = x;
  r->slack = slack;
  r->rc = hadduals ? rc : nullptr;
  r->pi = hadduals ? pi : nullptr;
  return 0;
}

}  // namespace

int nodedecided(MipWork *mip, const double *lb, const double *ub, int *decided) {
  // Exact: a discrete column is decided when its bounds meet, an SOS
  // member when both its bounds are 0.
  *decided = 0;
  for (int j = 0; j < mip->model->pdata->numvars; j++)
    if (mip->vtype[j] != 'C' && lb[j] != ub[j]) return 0;
  return constraintssettled(mip->model, lb, ub, 0.0, decided);
}

int repairnodebybarrier(NodeHandle **nodep, MipRelax *relax, double cutoffused, WorkCounter *counter) {
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  Model *lp = relax->lpmodel;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m0 = pd->numconstrs, m = lp->pdata->numconstrs;
  const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->lb ? d->ub : getglobalub(mip);
  Model *copy = nullptr;
  if (int rc = dupmodel(lp, nullptr, &copy)) return rc;
  Env *ce = copy->env;
  ce->BarHomogeneous = 1;
  ce->Method = 2;
  ce->Threads = std::max(1, lp->env->Threads);
  ce->OutputFlag = 0;
  // The search's own cut rows leave; outer-approximation rows and rows the
  // user or the model asked for stay.
  MipBuf<int32_t> drop(env), keep(env), cols(env);
  MipBuf<double> lo(env), hi(env);
  int rc = 0;
  if (!drop.alloc(static_cast<size_t>(m) + 1, 0) || !keep.alloc(static_cast<size_t>(m) + 1, 0) ||
      !cols.alloc(static_cast<size_t>(n) + 1, 0) || !lo.alloc(static_cast<size_t>(n) + 1, 0.0) ||
      !hi.alloc(static_cast<size_t>(n) + 1, 0.0))
    rc = TVK_ERROR_OUT_OF_MEMORY;
  int ndrop = 0, nkeep = 0;
  const CutList *cuts = mip->cutpool ? &mip->cutpool->relaxlist : nullptr;
  for (int i = 0; !rc && i < m; i++) {
    const CutRec *cut = i >= m0 && cuts && i - m0 < cuts->count ? cuts->cuts[i - m0] : nullptr;
    if (cut && cut->origin == 0 && cut->type != CUT_QCOUTER)
      drop[ndrop++] = i;
    else
      keep[nkeep++] = i;
  }
  if (!rc && ndrop > 0) rc = TVKdelconstrs(handle(copy), ndrop, drop.p);
  // The node's bounds on every column whose value the search decides.
  int nb = 0;
  for (int j = 0; !rc && j < n; j++) {
    bool member = mip->vtype[j] != 'C';
    for (int k = 0; !member && k < pd->numsos; k++)
      for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) member |= pd->sosind[t] == j;
    if (!member) continue;
    cols[nb] = j;
    lo[nb] = lb[j];
    hi[nb++] = ub[j];
  }
  if (!rc && nb > 0) rc = TVKsetdblattrlist(handle(copy), "LB", nb, cols.p, lo.p);
  if (!rc && nb > 0) rc = TVKsetdblattrlist(handle(copy), "UB", nb, cols.p, hi.p);
  if (!rc) rc = TVKupdatemodel(handle(copy));
  if (!rc) rc = solvemodel(copy, counter);
  NodeLpResult *r = d->lpresult;
  if (!rc) rc = readrelaxstatus(copy, mip, node, r, cutoffused);
  if (!rc && r->lpstatus == TVK_OPTIMAL) {
    rc = readrelaxsol(copy, node, counter);
    // The copy's basis has other rows than the relaxation: not kept.
    envfreep(env, &d->colstat);
    d->rowstat = nullptr;
    d->basisrows = 0;
    envfreep(env, &d->packedbasis);
    if (!rc) rc = remaprows(lp, r, env, n, keep.p, nkeep);
  }
  freemodelinternal(&copy);
  return rc;
}

bool cutlistviolated(MipWork *mip, const double *x, double tol) {
  const CutPool *pool = mip->cutpool;
  if (!pool) return false;
  bool inlp = false;
  for (int k = 0; k < pool->relaxlist.count && !inlp; k++) {
    const CutRec *c = pool->relaxlist.cuts[k];
    inlp = c && c->nnz > 0 && getcutviol(c, x) * c->scale > tol;
  }
  if (!inlp) return false;
  for (int k = 0; k < pool->poollist.count; k++) {
    const CutRec *c = pool->poollist.cuts[k];
    if (c && c->relpos < 0 && c->nnz > 0 && getcutviol(c, x) * c->scale > tol) return false;
  }
  return true;
}

}  // namespace tvk
