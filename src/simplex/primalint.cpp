// The integer-basis watch of the primal simplex: during phase 2 of the
// relaxation of a model with integer columns, the number of fractional
// basic integer columns is kept current at every pivot, integral basic
// solutions are recorded, the basis with the fewest fractional columns is
// kept, and the primal may be stopped early.
#include <cmath>

#include "env/errors.h"
#include "factor/factor.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "simplex/primal.h"
#include "torvek_c.h"

namespace tvk {

bool isfractional(double v) { return v - std::floor(v + 1e-5) > 1e-5; }

void freeintsols(Env *env, LpWork *lp) {
  IntSolNode *p = lp->intsols;
  while (p) {
    IntSolNode *next = p->next;
    envfree(env, p->x);
    envfree(env, p);
    p = next;
  }
  lp->intsols = nullptr;
}

namespace {

// The fractional test of the basic variable j at position i, on its value
// in the record's precision (the floor is taken of the rounded value).
template <class T> bool fracat(const LpWork *lp, int i, int j) {
  if (j >= lp->n || lp->vtype[j] == 'C') return false;
  T v = lpvecs<T>(const_cast<LpWork *>(lp)).xbasic[i];
  if (lp->colscale) v *= Scalar<T>::fromdouble(lp->colscale[j]);
  const T tol = Scalar<T>::fromdouble(1e-5);
  T f = Scalar<T>::fromdouble(std::floor(Scalar<T>::todouble(v + tol)));
  return v - f > tol;
}

// The model's primal values of the current basis (n entries, user terms).
template <class T> void currentx(LpWork *lp, double *x) {
  const T *xb = lpvecs<T>(lp).xbasic;
  double inf = lp->infbound;
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    if (st >= 0) x[j] = Scalar<T>::todouble(xb[st] + Scalar<T>::fromdouble(lp->lb[j] > -inf ? lp->lb[j] : 0.0));
    else if (st == -1 || st == -4) x[j] = lp->lb[j];
    else if (st == -2 || st == -5) x[j] = lp->ub[j];
    else x[j] = 0;
  }
  for (int k = 0; k < lp->nsuper; k++)
    if (lp->superidx[k] < lp->n && lp->vstat[lp->superidx[k]] == -3) x[lp->superidx[k]] = lp->superval[k];
  if (lp->colscale)
    for (int j = 0; j < lp->n; j++) x[j] *= lp->colscale[j];
  const ProblemData *pd = lp->model ? currentpdata(lp->model) : nullptr;
  if (pd) flipsolsigns(pd, x, nullptr, nullptr, nullptr);
}

// An integral solution in front of the list; the list keeps the newest
// PRIMAL_MAXINTSOLS (the primal only improves the objective, so these are
// also the best), dropping the oldest.
template <class T> int recordintsol(LpWork *lp) {
  Env *env = factorenv(lp);
  IntSolNode *node = envzalloc<IntSolNode>(env, 1);
  if (!node) return TVK_ERROR_OUT_OF_MEMORY;
  node->x = envalloc<double>(env, static_cast<size_t>(lp->n) + 1);
  if (!node->x) {
    envfree(env, node);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  currentx<T>(lp, node->x);
  node->next = lp->intsols;
  lp->intsols = node;
  int k = 1;
  for (IntSolNode *p = node; p->next; p = p->next, k++) {
    if (k < PRIMAL_MAXINTSOLS) continue;
    IntSolNode *rest = p->next;
    p->next = nullptr;
    while (rest) {
      IntSolNode *nx = rest->next;
      envfree(env, rest->x);
      envfree(env, rest);
      rest = nx;
    }
    break;
  }
  return 0;
}

// The common end of a count: record, keep the best basis, stop early.
template <class T> int countend(LpWork *lp, int f, bool full) {
  if (f == 0) {
    int rc = recordintsol<T>(lp);
    if (rc) return rc;
  }
  lp->fraccount = f;
  if (lp->intbasis <= 2) return 0;
  if (f < lp->bestfrac) {
    lp->bestfrac = f;
    lp->bestfraciter = lp->runiters;
    int rc = lp->intbasisarr ? getlpbasis(lp->model, lp->intbasisarr, lp->intbasisarr + lp->n) : 0;
    if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) {
      lp->bestfrac = lp->n + 1;
      lp->bestfraciter = -1;
    } else if (rc) {
      return rc;
    }
  }
  if (lp->intbasis == 4) {
    double margin = full ? 5.0 * lp->partialsize + 10 : lp->m / 5 + 10;
    if (lp->numtrouble > 0 || f == 0 || (lp->bestfrac < f && lp->runiters - lp->bestfraciter > margin))
      lp->status = LPS_INTBASISSTOP;
  }
  return 0;
}

// Fractional columns at the positions of the pivot column and at r, with
// var at r.
template <class T> int countpivotrows(LpWork *lp, int var) {
  const SparseVecT<T> *a = lpvecs<T>(lp).pivotcol;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  const T zt = static_cast<T>(lp->zerotol);
  int c = 0, r = lp->leaverow;
  if (a->count < 0) {
    for (int i = 0; i < lp->m; i++)
      if (i != r && Scalar<T>::abs(a->val[i]) > zt && fracat<T>(lp, i, head[i])) c++;
  } else {
    for (int t = 0; t < a->count; t++)
      if (a->ind[t] != r && fracat<T>(lp, a->ind[t], head[a->ind[t]])) c++;
  }
  if (r >= 0 && var >= 0 && fracat<T>(lp, r, var)) c++;
  return c;
}

}  // namespace

template <class T> int countfracbasics(LpWork *lp) {
  const int32_t *head = lpfactor<T>(lp)->basishead;
  int f = 0;
  for (int i = 0; i < lp->m; i++)
    if (fracat<T>(lp, i, head[i])) f++;
  return countend<T>(lp, f, true);
}

template <class T> int countfracpivotrows(LpWork *lp) { return countpivotrows<T>(lp, lp->leavevar); }

template <class T> int updatefraccount(LpWork *lp, int before) {
  int after = countpivotrows<T>(lp, lp->entercol);
  return countend<T>(lp, lp->fraccount - before + after, false);
}

#define TVK_INSTANTIATE(T)                      \
  template int countfracbasics<T>(LpWork *);    \
  template int countfracpivotrows<T>(LpWork *); \
  template int updatefraccount<T>(LpWork *, int);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
