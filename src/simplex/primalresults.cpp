// The state of the primal pricing record that the LP results read: row
// duals, parked dual norms and the phase-one infeasibilities behind a
// Farkas certificate.
#include "factor/factor.h"
#include "lp/lpview.h"
#include "simplex/primal.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

template <class T> int primalsyncduals(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (!pp || !pp->duals) return 0;
  T *dj = lpvecs<T>(lp).dj;
  for (int i = 0; i < lp->m; i++) {
    int s = lp->vstat[lp->n + i];
    if (s >= 0) continue;
    T d = -pp->duals[i];
    if ((s == -2 || s == -5) && lpdjnegatedatupper(lp)) d = -d;
    dj[lp->n + i] = d;
  }
  return 0;
}

template <class T> int primalweight(LpWork *lp, int position, double *weight) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (!pp || !pp->dualnorms) return TVK_ERROR_DATA_NOT_AVAILABLE;
  *weight = Scalar<T>::todouble(pp->dualnorms[position]);
  return 0;
}

template <class T> int primalphase1proof(LpWork *lp, double *rhs, double *proof) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const LuFactorT<T> *f = lpfactor<T>(lp);
  if (!pp || !f || !lp->rowstate || !pp->basicrange) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const T *xb = lpvecs<T>(lp).xbasic;
  // The proof is accumulated in the record's precision and narrowed once.
  T total = T(0);
  for (int i = 0; i < lp->m; i++) {
    int v = f->basishead[i];
    double t = v < lp->n ? lpcolscale(lp, v) : lpvarfactor(lp, v);
    char mark = lp->rowstate[i];
    rhs[i] = 0;
    if (mark == 'B') {
      rhs[i] = 1.0 / t;
      total -= xb[i];
    } else if (mark == 'A') {
      rhs[i] = -1.0 / t;
      total += xb[i] - pp->basicrange[i];
    }
  }
  *proof = Scalar<T>::todouble(total);
  return 0;
}

template int primalsyncduals<double>(LpWork *);
template int primalsyncduals<quad>(LpWork *);
template int primalweight<double>(LpWork *, int, double *);
template int primalweight<quad>(LpWork *, int, double *);
template int primalphase1proof<double>(LpWork *, double *, double *);
template int primalphase1proof<quad>(LpWork *, double *, double *);

}  // namespace tvk
