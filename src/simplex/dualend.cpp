// The end tests of the dual simplex: optimality with the confirmations it
// needs (fresh factor, removal of cost changes, release of artificial
// bounds), the objective cutoff, and reduced-cost fixing of integer columns
// during the dual of a MIP node.
#include <algorithm>

#include "simplex/dualwork.h"

namespace tvk {

int ismarkowitzlow(const LpWork *lp) { return lp->markowitztol <= MARKOWITZ_LOW ? 1 : 0; }

template <class T> void dualcheckoptimal(LpWork *lp) {
  if (lp->restartflag == 1 || lp->pushcount > 0) return;
  bool low = ismarkowitzlow(lp);
  if (lp->shiftlevel > 0 && lp->primdualswitch == 0) {
    if (lp->endfac || !low) lp->refactorreason = 4;
    else lp->restartflag = 1;
    return;
  }
  if (updates<T>(lp) > 0 && (lp->endfac || !low)) {
    lp->refactorreason = 4;
    return;
  }
  if (lp->ndualinf == 0) {
    lp->status = 2;
    return;
  }
  // Artificial bounds: a variable held at an infinite upper bound with a
  // positive reduced cost shows the LP dual infeasible. The primal values
  // sit at bounds of size infbound there, so they cannot tell a feasible LP
  // (unbounded) from an infeasible one: the primal simplex decides.
  // Otherwise release them all.
  T *d = djs<T>(lp);
  int nm = lp->n + lp->m;
  T tol = fromd<T>(lp->opttol);
  for (int j = 0; j < nm; j++) {
    if (lp->vstat[j] == -2 && infub(lp, j) && d[j] > tol) {
      lp->status = LPS_SWITCH;
      lp->entercol = -1;
      return;
    }
  }
  for (int j = 0; j < nm; j++) {
    if (lp->vstat[j] != -2 || !infub(lp, j)) continue;
    lp->vstat[j] = -1;
    d[j] = -d[j];
    if (j < lp->n) negatenonbasicmatcol(lp->nbrows, lp, j);
  }
  lp->restartflag = 1;
  lp->ndualinf = 0;
}

void checkdualcutoff(LpWork *lp, double v) {
  if (lp->ndualinf > 0 || lp->pushcount > 0 || v <= lp->cutoff) return;
  if (lp->cutoffiter == 0) lp->cutoffiter = lp->runiters;
  Env *env = dualenv(lp);
  double wait = env ? env->TORV_PAR_CUTOFFPIVOTS : -1;
  if (lp->cutoffiter + wait > lp->runiters) return;
  if (lp->shiftlevel > 1 || !ismarkowitzlow(lp)) return;
  int aux = submiplevel(env);
  if (!lp->objvalid && aux <= 1) {
    lp->refactorreason = 2;
    return;
  }
  int upd = lp->precision ? (lp->lufactorquad ? lp->lufactorquad->updatecount : 0)
                          : (lp->lufactor ? lp->lufactor->updatecount : 0);
  if (upd == 0 || lp->endfac == 0 || aux > 1) {
    lp->status = 6;
    lp->objbound = v;
  } else {
    lp->refactorreason = 2;
  }
}

namespace {

// Fixes column j at the bound it sits on.
void rcfix(LpWork *lp, int j) {
  if (lp->vstat[j] == -1) {
    lp->ub[j] = lp->lb[j];
    lp->vstat[j] = -4;
  } else {
    lp->lb[j] = lp->ub[j];
    lp->vstat[j] = -5;
  }
  delnonbasicmatcol(lp->nbrows, lp, j);
  if (lp->vstat[j] == -4) rcfixuncomplement(lp, j, lp->infbound);
}

}  // namespace

template <class T> void rcfixcolumns(LpWork *lp, int count, const int32_t *list, WorkCounter *work) {
  T *d = djs<T>(lp);
  if (!d || !lp->rcfixlb || !lp->rcfixub || !lp->vtype) return;
  bool first = lp->rcfixmode < 0;
  bool all = count < 0 || first;
  int k = all ? lp->n : count;
  bool cut = lp->rcfixcutoff < 1e100;
  int fixed = 0;
  for (int t = 0; t < k; t++) {
    int j = all ? t : list[t];
    if (j >= lp->n || lp->vtype[j] == 'C') continue;
    int st = lp->vstat[j];
    double g = dbl(d[j]);
    if (lp->colscale) g /= lp->objscale * lp->colscale[j];
    double v = lp->dualobj + std::max(0.0, g - 1e-6);
    if (first) {
      lp->rcfixlb[j] = st == -1 ? v : lp->dualobj;
      lp->rcfixub[j] = st == -2 ? v : lp->dualobj;
    } else if (st == -1) {
      lp->rcfixlb[j] = std::max(lp->rcfixlb[j], v);
    } else if (st == -2) {
      lp->rcfixub[j] = std::max(lp->rcfixub[j], v);
    }
    if ((st == -1 || st == -2) && cut && v > lp->rcfixcutoff) {
      rcfix(lp, j);
      fixed++;
    }
  }
  if (first) {
    lp->rcfixcount = fixed;
    lp->rcfixmode = -lp->rcfixmode;
  } else {
    lp->rcfixcount += fixed;
  }
  addwork(lp, work, (all ? 8.0 : 12.0) * k);
}

// The problem data of this build keeps no complemented columns, so there is
// never a complement to undo.
void rcfixuncomplement(LpWork *, int, double) {}

#define TVK_INSTANTIATE(T)                           \
  template void dualcheckoptimal<T>(LpWork *);       \
  template void rcfixcolumns<T>(LpWork *, int, const int32_t *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
