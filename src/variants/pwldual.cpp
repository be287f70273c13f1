// The dual method for LPs with piecewise-linear objective terms: rounds of
// the dual simplex on the current pieces. A nonbasic column with pieces is
// a chain of boxed variables: sitting at breakpoint p (the lower end of
// piece p, or the upper end of the last piece for p = count) it is dual
// feasible when its reduced cost on the piece to its left is at most the
// tolerance and on the piece to its right at least minus the tolerance.
// After an optimal round every nonbasic column walks to such a breakpoint
// under the round's duals, which keeps the basis dual feasible; the next
// round restores primal feasibility. A round that ends infeasible or
// unbounded on the current pieces hands the solve to the primal method,
// which decides it over the columns' whole ranges.
#include <cmath>

#include "env/limits.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "model/pdata.h"
#include "lp/pwapi.h"
#include "runtime/malloc.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace tvk {

namespace {

double slopeof(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k]; }

template <class T> T columndj(const LpWork *lp, const T *y, int j) {
  if (j >= lp->n) return -y[j - lp->n];
  T d = Scalar<T>::fromdouble(lp->obj[j]);
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
    d -= y[lp->rowind[e]] * Scalar<T>::fromdouble(lp->val[e]);
  return d;
}

}  // namespace

void pwldualstart(LpWork *lp) {
  PwlWork *pw = lp->pwlwork;
  if (pw->piecemode > 0) return;
  if (pw->piecemode == 0) {
    for (int j = 0; j < lp->n; j++) {
      int cnt = pw->npieces[j];
      pw->piece[j] = cnt <= 0 ? -1 : (pw->origub[j] >= lp->infbound ? pwlpieceof(pw, j, lp->infbound)
                                                                     : pwlpieceof(pw, j, -lp->infbound));
    }
    pw->piecemode = -1;
  }
  pwlapplypieces(lp);
}

template <class T> int pwldualfixdj(LpWork *lp, T *dj, int strict, int *count) {
  PwlWork *pw = lp->pwlwork;
  const T t = Scalar<T>::fromdouble(lp->opttol);
  double inf = lp->infbound;
  int moves = 0, left = 0;
  for (int j = 0; j < lp->n; j++) {
    int cnt = pw->npieces[j], s = lp->vstat[j];
    if (cnt <= 0 || s >= 0 || s == -3 || s < -5) continue;
    int k = pw->piece[j];
    T d = dj[j];
    bool upper = s == -2 || s == -5;
    // Reduced cost on piece i, from the one on the current piece.
    auto onpiece = [&](int i) { return d + Scalar<T>::fromdouble(slopeof(pw, j, i) - slopeof(pw, j, k)); };
    int p = upper ? k + 1 : k;
    for (;;) {
      bool right = p < cnt && pwlfinitepiece(pw, j, p) && onpiece(p) < -t;
      bool back = p > 0 && pwlfinitepiece(pw, j, p - 1) && onpiece(p - 1) > t;
      if (right) p++;
      else if (back) p--;
      else break;
    }
    // The breakpoint p is a lower end of piece p, or the upper end of the
    // last piece; an infinite end there leaves the column dual infeasible.
    int piece = p < cnt ? p : cnt - 1;
    int status = p < cnt ? -1 : -2;
    double at = p < cnt ? pwlpiecelow(pw, j, p) : pwlpiecehigh(pw, j, cnt - 1);
    if (at <= -inf || at >= inf) {
      left++;
      if (p == 0) status = -2;
      if (p == cnt) status = -1;
    } else if (strict && ((p < cnt && Scalar<T>::abs(onpiece(p)) < t && pwlpiecehigh(pw, j, p) >= inf))) {
      left++;
    }
    if (piece != k || status != (upper ? -2 : -1)) {
      if (piece != k) pwlputonpiece(lp, j, piece);
      lp->vstat[j] = status;
      dj[j] = onpiece(piece);
      moves++;
    }
  }
  for (int i = 0; i < lp->m; i++) {
    int v = lp->n + i;
    if (lp->vstat[v] == -1 && dj[v] < -t) left++;
  }
  if (count) *count = left;
  return moves;
}

bool pwldualtakes(Model *model) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = currentpdata(model);
  if (!lp || !pd || pd->pwlstate <= 0 || pd->pwlnpieced <= 0 || !pd->pwlwork[PWL_PIECECNT]) return false;
  return !(lp->pwlwork && lp->pwlwork->inround);
}

template <class T> int pwldualrounds(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  Env *env = model->env;
  if (!lp->pwlwork) {
    if (int rc = pwlsetupwork(model)) return rc;
  } else {
    pwlrelink(lp);
  }
  PwlWork *pw = lp->pwlwork;
  pwldualstart(lp);
  pw->rounds = 0;
  int n = lp->n, m = lp->m;
  T *y = envalloc<T>(env, static_cast<size_t>(m) + 1);
  T *dj = envalloc<T>(env, static_cast<size_t>(n) + m + 1);
  int rc = 0;
  if (!y || !dj) rc = TVK_ERROR_OUT_OF_MEMORY;
  while (!rc) {
    if (pw->rounds >= PWL_MAXROUNDS) {
      lp->status = LPS_SWITCH;
      break;
    }
    lp->status = 1;
    pw->inround = 1;
    rc = dualsimplex<T>(model, work);
    pw->inround = 0;
    pw->rounds++;
    setslackstart(lp, 0);
    if (rc > 1) break;
    if (lp->status == STATUS_INFEASIBLE || lp->status == STATUS_UNBOUNDED || lp->status == STATUS_INF_OR_UNBD) {
      // Decided on the current pieces only: the primal decides on the whole ranges.
      lp->status = LPS_SWITCH;
      lp->primdualswitch++;
      break;
    }
    if (lp->status != STATUS_OPTIMAL) break;
    int err = pwlrowduals<T>(lp, y, work);
    if (err) {
      rc = err;
      break;
    }
    for (int v = 0; v < n + m; v++) dj[v] = lp->vstat[v] >= 0 ? T(0) : columndj<T>(lp, y, v);
    int left = 0;
    if (pwldualfixdj<T>(lp, dj, 0, &left) == 0) {
      pwlcheckartificial<T>(lp, dj);
      break;
    }
    invalidatenonbasicmat(lp->nbrows);
  }
  envfreearray(env, y);
  envfreearray(env, dj);
  if (rc <= 1 && lp->status == STATUS_OPTIMAL) {
    double obj = pwlobjective<T>(lp);
    lp->objval = lp->objbound = lp->dualobj = obj;
  }
  return rc;
}

#define TVK_INSTANTIATE(T)                                \
  template int pwldualfixdj<T>(LpWork *, T *, int, int *); \
  template int pwldualrounds<T>(Model *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
