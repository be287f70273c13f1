// The piecewise-linear dual ratio test around its choice: the turn of a
// column at a breakpoint onto the piece that faces the step, and the ends
// of a test without a stop, without any candidate or without a pivot, and
// of a step that only moved the leaving column to another piece.
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "simplex/simplex.h"
#include "variants/pwldualwork.h"

namespace tvk {

// Handles what surrounds the choice of the dual ratio test when columns have pieces. Columns at a
// breakpoint can be turned to their neighbouring piece without changing value, and a leaving
// column can step on to its next piece. When no usable pivot comes out, the ending routines choose
// between a new factorization, a restart, a final status and a switch to the primal. They pass
// that choice on through refactorreason, restartflag and status in the LP, so a caller has to look
// at these fields as well as at the return code.
double pwlputdualpiece(LpWork *lp, int var, int k) { return pwlputscaled(lp, var, k, pwlcostfactor(lp)); }

bool pwlleavenext(LpWork *lp, int var, double *gap) {
  if (!pwlhaspieces(lp, var)) return false;
  PwlWork *pw = lp->pwlwork;
  int k = pw->piece[var];
  if (k + 1 >= pw->npieces[var] || !pwlfinitepiece(pw, var, k + 1)) return false;
  // The old cost has to be read first, because the move overwrites lp->obj. gap is written only
  // when the function returns true.
  double c0 = lp->obj[var];
  *gap = pwlputdualpiece(lp, var, k + 1) - c0;
  return true;
}

bool pwlfulltest(const LpWork *lp) {
  const PwlWork *pw = lp->pwlwork;
  // Needs a running dual round with all pieces installed; the full ranges (0) and pending pieces
  // (negative) do not qualify.
  return pw && pw->inround == PWL_DUALROUND && pw->piecemode == 1;
}

template <class T> int pwlfaceentries(LpWork *lp, SparseVecT<T> *row, T *d) {
  PwlWork *pw = lp->pwlwork;
  int turned = 0;
  for (int e = 0; e < row->count; e++) {
    int j = row->ind[e];
    if (!pwlhaspieces(lp, j)) continue;
    T a = row->val[e];
    if (!(a > T(PWL_ZEROALPHA))) continue;
    int st = lp->vstat[j], k = pw->piece[j], cnt = pw->npieces[j];
    int to;
    // The lower end of piece k is also the upper end of piece k - 1, and the reverse holds for a
    // column at upper, so the turn keeps the column's value.
    if (st == -1 && k > 0) to = k - 1;
    else if (st == -2 && k < cnt - 1) to = k + 1;
    else continue;
    if (!pwlfinitepiece(pw, j, to)) continue;
    // True reduced cost on the present piece, then on the new one.
    T dtrue = st == -1 ? d[j] : -d[j];
    double c0 = lp->obj[j];
    T dnew = dtrue + Scalar<T>::fromdouble(pwlputscaled(lp, j, to, pwlcostfactor(lp)) - c0);
    // Reduced costs at upper are stored negated, so status, d, row entry and matrix column must
    // flip together. For example, a column at lower with d = 1 whose cost drops from 5 to 2 has a
    // true reduced cost of -2 and is stored at upper as 2.
    lp->vstat[j] = st == -1 ? -2 : -1;
    d[j] = st == -1 ? -dnew : dnew;
    row->val[e] = -a;
    negatenonbasicmatcol(lp->nbrows, lp, j);
    turned++;
  }
  return turned;
}

template <class T> int pwldualnostop(LpWork *lp, const SparseVecT<T> *row, int nb, int nc, T slope, T delta) {
  Env *env = lp->model ? lp->model->env : nullptr;
  // A free nonbasic column in the row can still stop the step: the primal
  // decides.
  if (lp->nfreenonbasic > 0) {
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      if (lp->vstat[j] == -3 && Scalar<T>::abs(row->val[e]) >= T(1e-10)) {
        debugprintf(env, "switch to primal because the chance of primal infeasibility\n");
        lp->status = LPS_SWITCH;
        return PWLRT_STATUS;
      }
    }
  }
  bool upd = lpfactor<T>(lp)->updatecount > 0;
  bool asfresh = !upd;
  if (upd) {
    // The verdict may stand on updated factors only if a refactorization promises little and the
    // slope is clear or the solve is nested: with feastol 1e-6 the slope must be below -1e-4, or
    // the submip level at least 2.
    bool relaxed = ismarkowitzlow(lp) && lp->endfac == 0 &&
                   (submiplevel(env) >= 2 || slope < Scalar<T>::fromdouble(-100 * lp->feastol));
    if (!relaxed) {
      lp->refactorreason = 5;
      return PWLRT_STATUS;
    }
    if (lp->ndualinf > 0) {
      lp->restartflag = 1;
      return PWLRT_STATUS;
    }
    asfresh = true;
  }
  if (asfresh) {
    // The rounding level of the slope: nb = 1000 and |delta| = 10 give 1e-12. A smaller slope is
    // noise and proves nothing, so with more than one candidate the last breakpoint is taken
    // instead.
    T small = Scalar<T>::fromdouble(static_cast<double>(nb)) * Scalar<T>::abs(delta) * T(1e-16);
    if (Scalar<T>::abs(slope) < small && nc > 1) return PWLRT_LASTBREAK;
    if (lp->ndualinf > 0) {
      lp->restartflag = 1;
      return PWLRT_STATUS;
    }
    lp->status = 3;
    lp->proofrow = lp->leaverow;
    lp->pwlwork->dualverdict = 1;
  }
  return PWLRT_STATUS;
}

template <class T> int pwldualnocandidate(LpWork *lp, T delta) {
  bool upd = lpfactor<T>(lp)->updatecount > 0;
  T left = Scalar<T>::abs(delta);
  double x = std::fabs(Scalar<T>::todouble(lpvecs<T>(lp).xbasic[lp->leaverow]));
  if (left < Scalar<T>::fromdouble(0.9999999999 * lp->feastol)) {
    if (upd) {
      lp->refactorreason = 6;
    } else if (3e14 * lp->feastol > x || lp->feastol >= 0.1) {
      // The violation is already below tolerance on fresh factors. With feastol 1e-6 this branch
      // covers basic values below 3e8.
      lp->status = 12;
    } else {
      lp->refactorreason = 6;
      // For larger values the tolerance is loosened instead. This happens once at most, since a
      // feastol of 0.1 leads to the branch above.
      lp->feastol = 0.1;
    }
  } else if (upd) {
    lp->refactorreason = 6;
  } else if (lp->ndualinf > 0) {
    lp->restartflag = 1;
  } else {
    lp->status = 3;
    lp->proofrow = lp->leaverow;
    lp->pwlwork->dualverdict = 1;
  }
  // Cleared last, because proofrow is taken from leaverow.
  lp->leaverow = lp->entercol = -1;
  return PWLRT_END;
}

template <class T> void pwldualnopivot(LpWork *lp) {
  lp->leaverow = lp->entercol = -1;
  if (lpfactor<T>(lp)->updatecount > 0) lp->refactorreason = 6;
  else lp->status = LPS_SWITCH;
}

template <class T> void pwldualrowstep(LpWork *lp, T before, T after) {
  PwlWork *pw = lp->pwlwork;
  if (lp->rowstate) restatesteppedrow<T>(lp, lp->leaverow);
  T left = after < T(0) ? -after : T(0);
  T b = -before;
  pw->rowsteps++;
  // A step is bad if the violation grew beyond rounding: from -2 to -2.1 gives 2.1 > 2.0000004 and
  // counts, from -2 to -1 does not.
  if (left > (Scalar<T>::fromdouble(1e-7) * b + T(1)) * b) pw->badrowsteps++;
  if (pw->badrowsteps > 5 || pw->rowsteps > 500) {
    // The sixth bad step or the 501st step ends the series. Bad steps on fresh factors cannot be
    // blamed on updates, so they end the solve with status 12; otherwise a refactorization is
    // requested.
    if (pw->badrowsteps > 5 && !(lpfactor<T>(lp)->updatecount > 0)) lp->status = 12;
    else lp->refactorreason = 6;
    pw->rowsteps = pw->badrowsteps = 0;
  } else {
    // The basis did not change, but the step still counts as an iteration, so iteration counts
    // advance.
    lp->runiters++;
    lp->iterflips++;
  }
  lp->leaverow = lp->entercol = -1;
}

#define TVK_INSTANTIATE(T)                                                             \
  template int pwlfaceentries<T>(LpWork *, SparseVecT<T> *, T *);                      \
  template int pwldualnostop<T>(LpWork *, const SparseVecT<T> *, int, int, T, T);      \
  template int pwldualnocandidate<T>(LpWork *, T);                                     \
  template void pwldualnopivot<T>(LpWork *);                                           \
  template void pwldualrowstep<T>(LpWork *, T, T);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
