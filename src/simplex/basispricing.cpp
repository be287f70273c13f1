/*
 * Keeps the dual pricing record in step with the basis and routes primal work to its own branch.
 * After a factorisation the weight update of the pending pivot runs first, then the per-position
 * data moves into pivot order, and last the row densities are estimated anew. Between
 * factorisations the densities are carried along one basis update at a time. All state hangs off
 * LpWork, in double or quad arithmetic as T selects.
 */
#include "simplex/basispricing.h"

#include <algorithm>

#include "env/env.h"
#include "env/errors.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "variants/qpsimplex.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"

namespace tvk {

namespace {

// The dual record's part of a refactorisation: the weight update of the
// pending pivot, then the basis positions renumbered into pivot order with
// the weights, varstatus and leaverow.
template <class T> void dualrenumber(LpWork *lp, int reason, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  DualPricingT<T> *p = lpdualpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = f->dim;
  bool onlymap = reason == 1 || reason == 9 || lp->restartflag || lp->entercol < 0;
  // The weight update works with leaverow and pivotcol in the old position order, so it must come
  // before renumberbasis.
  if (!onlymap && lp->leaverow >= 0) {
    if (lp->pricemode == 2) updatedevexweights<T>(lp, work);
    else if (lp->pricemode == 1 || lp->pricemode == 3)
      updatedseweights<T>(lp, lp->leaverow, v.pivotcol, v.rho, p->weight, work, lp->colpivot, lp->rhonorm2);
  }
  renumberbasis(lp, f);
  bool keep = reason == 1 && !(lp->pricemode == 1 && lp->weightinit == 3);
  // Score serves as the target buffer and the pointers are then swapped: colperm {2,0,1} turns
  // weights {5,7,9} into {9,5,7}. Afterwards score holds the old weights in old order, not scores.
  if (!keep && p->weight && p->score) {
    for (int i = 0; i < m; i++) p->score[i] = p->weight[f->colperm[i]];
    std::swap(p->weight, p->score);
  }
  if (p) p->nnewlisted = -1;
  if (work) work->work += 3.0 * m * f->workweight;
}

template <class T> void refreshdensity(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = lpdualpricing<T>(lp);
  if (p->scoremode <= 0 || !p->rowdensity) return;
  Env *env = factorenv(lp);
  const ProblemData *pd = lp->model ? currentpdata(lp->model) : nullptr;
  int kind = pd ? pd->scaleword : 0;
  // With m = 1000 the estimates are dropped once runiters exceeds 2000. While scoremode stays 0,
  // the test above and the one in pricingafterupdate skip them.
  if (kind == 4 && env && env->NormAdjust == -1 && lp->runiters > 2.0 * lp->m) {
    p->scoremode = 0;
    envfreep(env, &p->rowdensity);
    envfreep(env, &p->colweight);
    return;
  }
  estimaterowdensity(lpfactor<T>(lp), &p->scoremode, lp->m, p->rowdensity, work);
}

}  // namespace

template <class T> int pricingrenumber(LpWork *lp, int reason, int hadupdates, WorkCounter *work) {
  if (lpdualpricing<T>(lp)) {
    dualrenumber<T>(lp, reason, work);
    refreshdensity<T>(lp, work);
    return 0;
  }
  if (lpprimalpricing<T>(lp)) return primalpricingrenumber<T>(lp, reason, hadupdates, work);
  return 0;
}

// Needs a dual record, which is read without a test.
template <class T> int pricingafterupdate(LpWork *lp, int p) {
  DualPricingT<T> *d = lpdualpricing<T>(lp);
  if (d->scoremode > 0 && d->rowdensity)
    updaterowdensity(lp->m, lpvecs<T>(lp).pivotcol, p, d->rowdensity, d->lastrholen);
  return 0;
}

// Precision decides which dual record is asked; without one, just the count is cleared.
int releaserejected(LpWork *lp) {
  if (lp->precision) {
    if (lp->dualpricingquad) releaserejectedrows<quad>(lp, 0);
  } else if (lp->dualpricing) {
    releaserejectedrows<double>(lp, 0);
  }
  lp->nrejected = 0;
  return 0;
}

template <class T> int qpbasischange(LpWork *lp, WorkCounter *work) { return qpbasisupdate<T>(lp, work); }

#define TVK_INSTANTIATE(T)                                          \
  template int pricingrenumber<T>(LpWork *, int, int, WorkCounter *); \
  template int pricingafterupdate<T>(LpWork *, int);                \
  template int qpbasischange<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
