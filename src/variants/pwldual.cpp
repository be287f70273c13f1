// The dual method for LPs with piecewise-linear objective terms: rounds of
// the dual simplex on the current pieces. A nonbasic column with pieces is
// a chain of boxed variables: sitting at breakpoint p (the lower end of
// piece p, or the upper end of the last piece for p = count) it is dual
// feasible when its reduced cost on the piece to its left is at most the
// tolerance and on the piece to its right at least minus the tolerance.
// After an optimal round every nonbasic column walks to such a breakpoint
// under the round's duals, which keeps the basis dual feasible; the next
// round restores primal feasibility. Within a round the dual keeps them
// there itself: every recomputation of its reduced costs walks the columns
// to such breakpoints (pwldualfixdj), and its ratio test is the one over
// the breakpoints of every piece (pwldualrt.cpp), so that an optimal round
// seldom leaves a move for the next. A round that ends infeasible or
// unbounded on the current pieces hands the solve to the primal method,
// which decides it over the columns' whole ranges.
#include <algorithm>
#include <cmath>

#include "env/limits.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "model/pdata.h"
#include "lp/pwapi.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"
#include "variants/pwldualwork.h"

namespace tvk {

namespace {

template <class T> T columndj(const LpWork *lp, const T *y, int j) {
  if (j >= lp->n) return -y[j - lp->n];
  T d = Scalar<T>::fromdouble(lp->obj[j]);
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
    d -= y[lp->rowind[e]] * Scalar<T>::fromdouble(lp->val[e]);
  return d;
}

}  // namespace

template <class T>
int pwlsearchpiece(int beg, int cur, int limit, const double *slopes, T theta, T alpha, T dj, double cost, double tol) {
  const T bound = alpha >= T(0) ? alpha * theta + Scalar<T>::fromdouble(tol) : alpha * theta - Scalar<T>::fromdouble(tol);
  auto holds = [&](int i, bool down) {
    T r = dj - Scalar<T>::fromdouble(cost) + Scalar<T>::fromdouble(slopes[beg + i]);
    if (down) r = -r;
    return alpha >= T(0) ? r <= bound : r >= bound;
  };
  if (limit >= cur) {
    for (int i = cur; i < limit; i++)
      if (holds(i, false)) return i;
    return limit;
  }
  for (int i = cur; i >= limit; i--)
    if (holds(i, true)) return i;
  return limit - 1;
}

template <class T> double pwlshiftcost(LpWork *lp, int var, int flag, T dj, T alpha) {
  (void)alpha;
  if (!(dj < T(0))) return 0.0;
  RandState *rs = reinterpret_cast<RandState *>(&lp->model->randstate);
  T shift = Scalar<T>::fromdouble(1.0 + randdbl(rs)) * -dj;
  double t = lp->opttol;
  T mdj = -dj;
  double range = lp->ub[var] - lp->lb[var];
  bool small = mdj < Scalar<T>::fromdouble(5e-4 * t) ||
               (mdj < Scalar<T>::fromdouble(0.05 * t) && Scalar<T>::fromdouble(range) * mdj < Scalar<T>::fromdouble(0.1 * t));
  if (small) {
    if (lp->shiftlevel == 0) lp->shiftlevel = 1;
  } else if (lp->shiftlevel <= 1) {
    lp->shiftlevel = 2;
  }
  T *d = lpvecs<T>(lp).dj;
  DualPricingT<T> *p = lpdualpricing<T>(lp);
  bool upper = flag || lp->vstat[var] == -2 || lp->vstat[var] == -5;
  d[var] += shift;
  // The shift raises the stored reduced cost: the cost itself rises for a
  // variable at lower and falls for one at upper (stored negated).
  if (upper) p->shift[var] -= shift;
  else p->shift[var] += shift;
  // The bound the variable sits at: with the flag it is at the lower end of
  // its piece, priced against the piece before.
  double at = upper && !flag ? lp->ub[var] : lp->lb[var];
  if (std::fabs(at) < lp->infbound)
    lp->shiftobj = Scalar<T>::todouble(Scalar<T>::fromdouble(lp->shiftobj) + (upper ? -shift : shift) * Scalar<T>::fromdouble(at));
  return Scalar<T>::todouble(shift);
}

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
    auto onpiece = [&](int i) { return d + Scalar<T>::fromdouble(pwlslopeof(pw, j, i) - pwlslopeof(pw, j, k)); };
    int p = upper ? k + 1 : k;
    bool goup = p < cnt && pwlfinitepiece(pw, j, p) && onpiece(p) < -t;
    for (;;) {
      bool right = p < cnt && pwlfinitepiece(pw, j, p) && (goup ? onpiece(p) < t : onpiece(p) < -t);
      bool back = !goup && p > 0 && pwlfinitepiece(pw, j, p - 1) && onpiece(p - 1) > t;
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
      if (p == cnt) status = -1;
    } else if (strict && ((p < cnt && Scalar<T>::abs(onpiece(p)) < t && pwlpiecehigh(pw, j, p) >= inf))) {
      left++;
    }
    if (piece != k || status != (upper ? -2 : -1)) {
      // A change of side at a shared breakpoint keeps the value: no move.
      double x0 = upper ? lp->ub[j] : lp->lb[j];
      if (piece != k) pwlputonpiece(lp, j, piece);
      lp->vstat[j] = status;
      dj[j] = onpiece(piece);
      if ((status == -2 ? lp->ub[j] : lp->lb[j]) != x0) moves++;
    }
  }
  for (int i = 0; i < lp->m; i++) {
    int v = lp->n + i;
    if (lp->vstat[v] == -1 && dj[v] < -t) left++;
  }
  if (count) *count = left;
  return moves;
}

template <class T> int pwldualfixdj(LpWork *lp, int strict, int *count) {
  PwlWork *pw = lp->pwlwork;
  T *d = lpvecs<T>(lp).dj;
  const T t = Scalar<T>::fromdouble(lp->opttol);
  const double cs = pwlcostfactor(lp), inf = lp->infbound;
  int moves = 0, left = 0;
  for (int j = 0; j < lp->n; j++) {
    int cnt = pw->npieces[j], st = lp->vstat[j];
    if (cnt <= 0 || pw->piece[j] < 0 || (st != -1 && st != -2)) continue;
    int k0 = pw->piece[j], k = k0;
    // D: the reduced cost at the lower end of piece k (true sign), or the
    // stored one at the upper end of the last piece.
    T D = st == -2 ? -d[j] : d[j];
    auto gap = [&](int a, int b) { return Scalar<T>::fromdouble(cs * (pwlslopeof(pw, j, b) - pwlslopeof(pw, j, a))); };
    bool atupper = st == -2;
    if (atupper && k < cnt - 1 && pwlfinitepiece(pw, j, k + 1)) {
      // The upper end of a piece below the last is the lower end of the next.
      D += gap(k, k + 1);
      k++;
      atupper = false;
    }
    int piece = k, status = atupper ? -2 : -1;
    // A walk down that ends on a first piece without a lower end leaves
    // the column at its artificial end, dual infeasible.
    auto openbelow = [&](int p) {
      if (p == 0 && pwlpiecelow(pw, j, 0) <= -inf) left++;
      return p;
    };
    if (!atupper) {
      bool lowinf = pwlpiecelow(pw, j, k) <= -inf;
      if (lowinf && D >= -t && (!strict || D >= t)) {
        left++;
      } else if (!lowinf && D >= -t) {
        while (piece > 0 && pwlfinitepiece(pw, j, piece - 1) && D + gap(k, piece - 1) > t) piece--;
        piece = openbelow(piece);
      } else {
        int p = k + 1;
        while (p < cnt && pwlfinitepiece(pw, j, p) && D + gap(k, p) < t) p++;
        if (p < cnt && pwlfinitepiece(pw, j, p)) {
          piece = p;
        } else if (pwlpiecehigh(pw, j, p - 1) >= inf) {
          // No piece prices in and the last one has no end: it waits at
          // the lower end of that piece, dual infeasible.
          piece = p - 1;
          left++;
        } else {
          piece = p - 1;
          status = -2;
        }
      }
    } else {
      T S = -D;  // as stored at the upper end
      bool hiinf = pwlpiecehigh(pw, j, k) >= inf;
      if (hiinf && S >= -t && (!strict || S >= t)) {
        left++;
      } else if (!(S >= -t)) {
        T dt = -S;
        while (piece > 0 && pwlfinitepiece(pw, j, piece - 1) && dt + gap(k, piece - 1) > t) piece--;
        piece = openbelow(piece);
        status = -1;
        D = dt;
      }
    }
    if (piece == k0 && status == st) continue;
    T dtrue = D + gap(k, piece);
    if (piece != k0) pwlputscaled(lp, j, piece, cs);
    if ((status == -2) != (st == -2)) negatenonbasicmatcol(lp->nbrows, lp, j);
    lp->vstat[j] = status;
    d[j] = status == -2 ? -dtrue : dtrue;
    moves++;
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
    pw->inround = PWL_DUALROUND;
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

#define TVK_INSTANTIATE(T)                                                                   \
  template int pwldualfixdj<T>(LpWork *, T *, int, int *);                                    \
  template int pwldualfixdj<T>(LpWork *, int, int *);                                      \
  template int pwldualrounds<T>(Model *, WorkCounter *);                                     \
  template int pwlsearchpiece<T>(int, int, int, const double *, T, T, T, double, double);     \
  template double pwlshiftcost<T>(LpWork *, int, int, T, T);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
