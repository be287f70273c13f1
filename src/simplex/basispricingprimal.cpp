// What the basis change does for the primal pricing record: the iteration
// counters at a refactorisation, the renumbering of everything the primal
// keeps per basis position, and the primal side of a basis repair.
#include "env/errors.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"
#include "simplex/basispricing.h"
#include "simplex/primal.h"

namespace tvk {

// Needs a primal record. The duals do not outlive the refactorisation, because
// primalpricingrenumber uses their array as a buffer.
template <class T> int pricingrefactorstart(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->itersincefactor = 0;
  pp->dualstate = 0;
  return 0;
}

namespace {

// Packs a dense vector to its entries above tol.
template <class T> void pack(SparseVecT<T> *v, int m, double tol) {
  // A negative count marks a dense vector; a packed one is left alone. Packing in place works
  // because k never passes i, and val[i] is cleared before val[k] is written, which matters when
  // they coincide. {0,3,0,-2} becomes ind {1,3}, val {3,-2,0,0}, count 2.
  if (v->count >= 0) return;
  const T t = static_cast<T>(tol);
  int k = 0;
  for (int i = 0; i < m; i++) {
    T x = v->val[i];
    v->val[i] = 0;
    if (Scalar<T>::abs(x) > t) {
      v->ind[k] = i;
      v->val[k] = x;
      k++;
    }
  }
  v->count = k;
}

}  // namespace

template <class T> int primalpricingrenumber(LpWork *lp, int reason, int hadupdates, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = f->dim;
  if (lp->pricemode != 0 && (lp->nsuper != 0 || lp->nrejected != 0)) {
    pp->scanlimit = 0;
  } else if (hadupdates) {
    // Half the average spike, but at least 10: avgspike 50 gives 25, avgspike 12 gives 10.
    int s = f->avgspike / 2;
    pp->scanlimit = s > 10 ? s : 10;
  } else {
    pp->scanlimit = 10;
  }
  const int32_t *from = f->colperm;      // new position i holds old position from[i]
  const int32_t *to = f->colperminv;     // old position o is now to[o]
  // The packed column needs just its indices mapped from old to new, while the dense xbasic has to
  // be permuted through scratch. In the other cases both are left as they are here.
  if (lp->pricemode == 0 && reason != 9 && pp->carryperiod != 0) {
    SparseVecT<T> *pc = v.pivotcol;
    pack(pc, m, lp->zerotol);
    for (int t = 0; t < pc->count; t++) pc->ind[t] = to[pc->ind[t]];
    T *x = v.scratch;
    for (int i = 0; i < m; i++) x[i] = v.xbasic[from[i]];
    for (int i = 0; i < m; i++) v.xbasic[i] = x[i];
  }
  // Scratch is reused as bytes; its earlier contents were already copied back to xbasic.
  char *rs = reinterpret_cast<char *>(v.scratch);
  if (lp->rowstate) {
    for (int i = 0; i < m; i++) rs[i] = lp->rowstate[from[i]];
    for (int i = 0; i < m; i++) lp->rowstate[i] = rs[i];
  }
  // The duals array receives the permuted ranges and the pointers are exchanged, so duals then
  // holds old ranges rather than duals.
  for (int i = 0; i < m; i++) pp->duals[i] = pp->basicrange[from[i]];
  T *t = pp->basicrange;
  pp->basicrange = pp->duals;
  pp->duals = t;
  if (lp->exactnorm > 0 && pp->dualnorms) {
    T *d = v.scratch;
    for (int i = 0; i < m; i++) d[i] = pp->dualnorms[from[i]];
    for (int i = 0; i < m; i++) pp->dualnorms[i] = d[i];
  }
  // The new head is built in the spike's index array, whose contents are lost, and the two arrays
  // trade places. A basic variable's vstat is its position, so it must be rewritten together with
  // the head.
  int32_t *nh = f->spike->ind;
  for (int i = 0; i < m; i++) {
    nh[i] = f->basishead[from[i]];
    lp->vstat[nh[i]] = i;
  }
  f->spike->ind = f->basishead;
  f->basishead = nh;
  // With colperm {2,0,1} the inverse is {1,2,0}, so leaverow 2 becomes 0. Values outside 0 to m-1
  // name no position and stay.
  if (lp->leaverow >= 0 && lp->leaverow < m) lp->leaverow = to[lp->leaverow];
  if (work) work->work += 3.0 * m * f->workweight;
  return 0;
}

template <class T> int pricingnumtrouble(LpWork *lp) {
  lpprimalpricing<T>(lp)->ratioparam = 0;
  return 0;
}

template <class T> int pricingtmpfix(LpWork *lp, int q, int i) {
  lpprimalpricing<T>(lp)->basicrange[q] = static_cast<T>(lp->ub[lp->n + i]);
  return 0;
}

template <class T> int pricingtmpfixdone(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  // With a carry period the repair just requests a refactorisation. Otherwise the reference
  // framework restarts from the current nonbasic set: weight 1 for nonbasic variables, 0 for basic
  // ones.
  if (pp->carryperiod != 0) {
    lp->refactorreason = 6;
    return 0;
  }
  for (int j = 0; j < lp->n + lp->m; j++) {
    bool nb = lp->vstat[j] < 0;
    pp->weights[j] = nb ? T(1) : T(0);
    if (lp->refframe) lp->refframe[j] = nb ? 1 : 0;
  }
  return 0;
}

#define TVK_INSTANTIATE(T)                                                  \
  template int pricingrefactorstart<T>(LpWork *);                           \
  template int primalpricingrenumber<T>(LpWork *, int, int, WorkCounter *); \
  template int pricingnumtrouble<T>(LpWork *);                              \
  template int pricingtmpfix<T>(LpWork *, int, int);                        \
  template int pricingtmpfixdone<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
