// Reduced costs of the dual simplex: the update by the pivot row after an
// ordinary pivot; the recomputation from scratch after a refactorisation or
// a restart, with its accuracy check; the treatment of dual
// infeasibilities by flips, shifts and artificial bounds; and the cost
// perturbation against degeneracy with the power-of-two cost scale.
#include <algorithm>
#include <cmath>

#include "env/log.h"
#include "factor/rnmat.h"
#include "lp/simplexlog.h"
#include "model/pdata.h"
#include "simplex/dualwork.h"
#include "variants/pwl.h"

namespace tvk {

namespace {

// Multiplies every cost-like quantity of the record by s: costs, reduced
// costs, cost shifts and the objective scales.
template <class T> void scalecosts(LpWork *lp, double s) {
  int nm = lp->n + lp->m;
  T ts = fromd<T>(s);
  T *d = djs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  for (int j = 0; j < nm; j++) {
    lp->obj[j] *= s;
    d[j] *= ts;
    if (p) p->shift[j] *= ts;
  }
  lp->shiftobj *= s;
  lp->objscale *= s;
  ProblemData *pd = lp->model ? currentpdata(lp->model) : nullptr;
  if (pd) pd->objscale *= s;
}

template <class T> void incrementalupdate(LpWork *lp, WorkCounter *work) {
  T *d = djs<T>(lp);
  SparseVecT<T> *row = lpvecs<T>(lp).pivotrow;
  int q = lp->entercol;
  if (q < 0) return;
  T h = -d[q] / fromd<T>(lp->maxval);
  if (h != T(0)) {
    // The row's variables are distinct.
    int cnt = row->count;
    addscaled(d, row->ind, row->val, 0, cnt, h);
    addwork(lp, work, 3.0 * cnt);
  }
  d[q] = 0;
  int lv = lp->leavevar;
  if (lv >= 0 && lp->vstat[lv] == -2) d[lv] = -d[lv];
  if (lp->rcfixmode > 1 && std::fabs(dbl(h)) > 100 * lp->opttol && lp->precision == 0 && lp->objvalid &&
      lp->shiftlevel < 2 && lp->ntmpfix == 0) {
    int32_t *list = dpr<T>(lp)->picked;
    int c = 0;
    for (int t = 0; t < row->count; t++)
      if (row->ind[t] < lp->n) list[c++] = row->ind[t];
    rcfixcolumns<T>(lp, c, list, work);
  }
}

// The reduced costs from scratch: y = B^-T c_B and d = c - A^T y, with the
// shifts when keep is set.
template <class T> void recompute(LpWork *lp, bool keep, WorkCounter *work) {
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  T *d = v.dj;
  int n = lp->n, m = lp->m;
  const T *sh = keep ? p->shift : nullptr;
  bool push = lp->pushcount > 0;
  // Push variables keep their reduced costs.
  T *saved = v.scratch;
  if (push)
    for (int t = 0; t < lp->pushcount; t++) saved[t] = d[lp->pushlist[t]];
  SparseVecT<T> *cb = v.workvec1, *y = v.workvec2;
  for (int k = 0; k < m; k++) {
    int j = f->basishead[k];
    T c = fromd<T>(lp->obj[j]);
    if (sh) c += sh[j];
    cb->val[k] = c;
  }
  if (push)
    for (int t = 0; t < lp->pushcount; t++) {
      int j = lp->pushlist[t];
      if (lp->vstat[j] >= 0) cb->val[lp->vstat[j]] -= d[j];
    }
  cb->count = -1;
  btran(f, cb, y, work);
  T *yd = cb->val;  // dense row duals
  if (y->count < 0) {
    std::swap(cb->val, y->val);
    yd = cb->val;
  } else {
    for (int i = 0; i < m; i++) yd[i] = 0;
    for (int t = 0; t < y->count; t++) yd[y->ind[t]] = y->val[t];
  }
  for (int j = 0; j < n + m; j++) {
    int st = lp->vstat[j];
    if (st >= 0) {
      d[j] = 0;
      continue;
    }
    T c = fromd<T>(lp->obj[j]);
    if (sh) c += sh[j];
    // A slack starts from its shift at either bound: one held at an
    // artificial upper bound has its whole reduced cost negated below, and
    // negating its shift here too would let each recomputation double it.
    d[j] = st == -2 && j < n ? -c : c;
  }
  subtractrowproduct(lp->nbrows, d, yd, lp->zerotol);
  // Columns outside the nonbasic matrix (fixed or set aside) by their entries.
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    if (st >= 0 || st == -1 || st == -2 || st == -3) continue;
    T c = fromd<T>(lp->obj[j]);
    if (sh) c += sh[j];
    for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) c -= yd[lp->rowind[e]] * fromd<T>(lp->val[e]);
    d[j] = atupper(st) ? -c : c;
  }
  // Fixed slacks are not in the row product either.
  for (int i = 0; i < m; i++) {
    int st = lp->vstat[n + i];
    if (st >= 0 || st == -1 || st == -2 || st == -3) continue;
    T c = sh ? sh[n + i] : T(0);
    d[n + i] = atupper(st) ? -(c - yd[i]) : c - yd[i];
  }
  if (lp->ndualinf > 0)
    for (int i = 0; i < m; i++)
      if (lp->vstat[n + i] == -2) d[n + i] = -d[n + i];
  if (push)
    for (int t = 0; t < lp->pushcount; t++) d[lp->pushlist[t]] = saved[t];
  addwork(lp, work, n + 2.0 * m);
}

// Largest |c_B - B^T y| over the basis positions, y the row duals that
// recompute left dense in workvec1.
template <class T> double basicdualresidual(LpWork *lp, bool keep, WorkCounter *work) {
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const T *yd = v.workvec1->val;
  const T *sh = keep ? dpr<T>(lp)->shift : nullptr;
  double t = 0;
  for (int k = 0; k < lp->m; k++) {
    int j = f->basishead[k];
    T c = fromd<T>(lp->obj[j]);
    if (sh) c += sh[j];
    if (j < lp->n) {
      for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) c -= yd[lp->rowind[e]] * fromd<T>(lp->val[e]);
    } else {
      c -= yd[j - lp->n];
    }
    t = std::max(t, std::fabs(dbl(c)));
  }
  addwork(lp, work, static_cast<double>(lp->nnz) + lp->m);
  return t;
}

// Status change of nonbasic j between its bounds (-1 <-> -2, or from free).
template <class T> void flipstatus(LpWork *lp, int j, int to) {
  T *d = djs<T>(lp);
  int from = lp->vstat[j];
  lp->vstat[j] = to;
  if ((from == -2) != (to == -2)) {
    d[j] = -d[j];
    if (j < lp->n) negatenonbasicmatcol(lp->nbrows, lp, j);
  }
}

struct InfCounts {
  int count = 0;   // variables held at an artificial bound
  int shifts = 0;  // cost changes made
};

// Nonbasic variables held at an artificial (infinite) upper bound. Those
// at an infinite lower bound are not counted: the end test releases only
// the upper ones, so counting the lower ones would keep the artificial
// phase, with its wide pricing tolerance, alive without end.
int artificialcount(const LpWork *lp) {
  int c = 0;
  for (int j = 0; j < lp->n + lp->m; j++)
    if (lp->vstat[j] == -2 && infub(lp, j)) c++;
  return c;
}

template <class T> void shiftall(LpWork *lp, InfCounts &c) {
  T *d = djs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  T tol = fromd<T>(lp->opttol);
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st == -1 && d[j] < -tol) {
      p->shift[j] -= d[j];
      lp->shiftobj += dbl(d[j]) * lp->lb[j];
      d[j] = 0;
      c.shifts++;
    } else if (st == -2 && d[j] < -tol) {
      p->shift[j] += d[j];
      lp->shiftobj -= dbl(d[j]) * lp->ub[j];
      d[j] = 0;
      c.shifts++;
    } else if (st == -3 && tabs(d[j]) > tol) {
      p->shift[j] -= d[j];
      d[j] = 0;
      c.shifts++;
      lp->primdualswitch = std::max(lp->primdualswitch, 1);
    } else {
      continue;
    }
    lp->shiftlevel = std::max(lp->shiftlevel, 2);
  }
}

// Every variable at a bound with d < -tol moves to its other bound, a free
// one to the bound its reduced cost points to. While artificial bounds are
// released, a variable at an infinite upper bound that no longer needs it
// (d <= tol) goes to its lower bound, and free variables stay. Returns the
// number of free variables moved to a bound: each is held at an artificial
// one for the current round.
template <class T> int flipall(LpWork *lp, bool releasing) {
  T *d = djs<T>(lp);
  T tol = fromd<T>(lp->opttol);
  int freed = 0;
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st == -1 && d[j] < -tol) {
      flipstatus<T>(lp, j, -2);
    } else if (st == -2) {
      if (d[j] < -tol || (releasing && infub(lp, j) && d[j] <= tol)) flipstatus<T>(lp, j, -1);
    } else if (!releasing && st == -3 && (d[j] < -tol || d[j] > tol)) {
      flipstatus<T>(lp, j, d[j] < -tol ? -2 : -1);
      lp->primdualswitch = std::max(lp->primdualswitch, 1);
      if (lp->vstat[j] == -1) freed++;
    }
  }
  return freed;
}

template <class T> void perturb(LpWork *lp, InfCounts &c) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  T *d = djs<T>(lp);
  int n = lp->n, nm = n + lp->m;
  double o;
  if (lp->shiftlevel == 3) {
    if (lp->perturbation >= 0.01) {
      lp->status = LPS_SWITCH;
      return;
    }
    o = lp->perturbation;
  } else {
    o = lp->perturbation;
    if (lp->shiftlevel < 2 && lp->objscale >= 1) {
      double q = 0;
      for (int j = 0; j < nm; j++) {
        int st = lp->vstat[j];
        if (st == -1 || st == -2) q = std::max(q, -dbl(d[j]));
        else if (st == -3) q = std::max(q, std::fabs(dbl(d[j])));
      }
      double s = perturbcostscale(q, lp->opttol);
      if (s > 1) {
        scalecosts<T>(lp, s);
        lp->costscale = std::max(lp->costscale, 1.0) * s;
      }
    }
  }
  lp->objvalid = 0;
  lp->perturbrefobj = -1e100;
  lp->shiftlevel = 3;
  int64_t old = 0;
  setmodelseed(lp->model, static_cast<int64_t>(lp->runiters), &old);
  RandState *rs = modelrand(lp);
  double sum = 0;
  bool clean = lp->numtrouble <= 2;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    if (st != -1 && st != -2) continue;
    int r = randint(rs);
    double qk;
    if (j < n) qk = clean && integral(lp, j) ? lp->collen[j] * 1.15 + 1 : lp->collen[j] + 1.0;
    else qk = clean && adaptiveorcut(lp, j - n) ? 1.98125 : 2.0;
    double rv = ((r % 250) + 1) * (o / 500) * std::log2(qk);
    T tr = fromd<T>(rv);
    if (st == -2 && infub(lp, j)) {
      if (!(d[j] <= fromd<T>(lp->opttol))) continue;
      flipstatus<T>(lp, j, -1);
      st = -1;
    }
    if (st == -1) {
      p->shift[j] += tr;
      d[j] += tr;
      sum -= rv * lp->lb[j];
    } else {
      p->shift[j] -= tr;
      d[j] += tr;
      sum += rv * lp->ub[j];
    }
  }
  setmodelseed(lp->model, old, nullptr);
  (void)c;
  lp->shiftobj += sum;
  lp->perturbiter = -1;
  if (lp->perturbrounds <= 1) lp->primdualswitch = std::max(lp->primdualswitch, 1);
  lp->perturbrounds--;
  double cap = env && env->PerturbValue == 2e-4 ? 0.01 : 1000 * lp->perturbvalue;
  lp->perturbation = std::min(lp->perturbation * 3, cap);
  lp->perturbcheckiter = lp->runiters;
  lp->degenatcheck = lp->degencount;
}

// Whether the progress of the objective asks for a perturbation.
bool perturbdue(LpWork *lp, int count) {
  if (!(lp->perturbation > 0) || count < lp->ndualinf) return false;
  double a = std::min(1 + std::fabs(lp->dualobj), 10000000001.0);
  double f = lp->minabsobj < 1e-6 ? 0.97 : 0.9;
  if (lp->degencount - lp->degenatcheck > (lp->runiters - lp->perturbcheckiter) * f) return true;
  if (lp->objvalid && lp->dualobj < lp->perturbrefobj + a * lp->zerotol) return true;
  if (lp->objvalid) lp->perturbrefobj = std::max(lp->perturbrefobj, lp->dualobj);
  return false;
}

template <class T> void accuracycheck(LpWork *lp, bool keep, WorkCounter *work) {
  Env *env = dualenv(lp);
  int stats = env ? env->TORV_PAR_LPSTATS : 0;
  int reason = lp->refactorreason;
  bool due = lp->refactorcount % 5 == 4 || reason == 4 || reason == 6;
  if (!(due || stats == 2 || stats == -3) || lp->pushcount > 0) return;
  double t = basicdualresidual<T>(lp, keep, work);
  lp->dualerr = t;
  recordlpstat(&lp->lpstats.stat[LPST_DUALRES], t);
  if (!due || t <= lp->opttol) return;
  if (++lp->dualerrcount <= 5) return;
  if (lp->opttol < 0.001) {
    lp->dualerrcount = 0;
    lp->opttol *= 10;
  } else if (lp->precision == 0 && env && env->Quad == -1) {
    lp->status = LPS_RECOVER;
  }
}

}  // namespace

double perturbcostscale(double q, double tol) {
  return tol > 128 * q ? 128 : 1;
}

template <class T> void undocostscale(LpWork *lp) {
  if (!(lp->costscale > 1)) return;
  scalecosts<T>(lp, 1.0 / lp->costscale);
  lp->costscale = 1;
}

template <class T> void removecostmods(LpWork *lp) {
  if (lp->perturbrounds <= 1) lp->primdualswitch = std::max(lp->primdualswitch, 1);
  lp->perturbrounds--;
  lp->perturbation /= 10;
  if (lp->perturbation != 0 && lp->perturbation < 1e-7) lp->perturbation = 1e-7;
  lp->shiftlevel = 0;
  lp->objvalid = 0;
  lp->shiftobj = 0;
  DualPricingT<T> *p = dpr<T>(lp);
  for (int j = 0; j < lp->n + lp->m; j++) p->shift[j] = 0;
  undocostscale<T>(lp);
}

// Hands the run over to sifting once the reduced costs are dual feasible
// without artificial bounds, unless most columns would stay in the working
// set anyway or the LP is one dense column away from its optimum.
template <class T> void siftinghandover(LpWork *lp) {
  int r = lp->refactorreason;
  if (lp->status != 1 || lp->ndualinf > 0 || lp->pushcount > 0 || (r >= 4 && r <= 8)) return;
  if (lp->sifting == 2) {
    if (lp->runiters > lp->m / 5.0) lp->sifting = -2;
    if (lp->sifting == -2 || lp->shiftlevel != 3) return;
  }
  if (dualenv(lp)->Sifting == -1) {
    const T *d = djs<T>(lp);
    int count = 0, costly = 0, last = -1;
    for (int j = 0; j < lp->n; j++) {
      if (lp->vstat[j] >= -2 && d[j] < fromd<T>(1e-4)) count++;
      if (lp->obj[j] != 0) costly++, last = j;
    }
    bool onecolumn = costly == 1 && lp->collen[last] == lp->m;
    if (4.5 * count > lp->n || (lp->itercount + lp->runiters > lp->m / 2.0 && onecolumn)) {
      lp->sifting = 0;
      return;
    }
  }
  lp->status = LPS_TOSIFTING;
}

template <class T> void updatereducedcosts(LpWork *lp, WorkCounter *work) {
  int restart = lp->restartflag;
  int reason = lp->refactorreason;
  bool request = lp->shiftlevel == 0 && lp->itercount + lp->runiters == lp->perturbiter;
  bool fresh = updates<T>(lp) == 0;
  if (!request && !fresh && restart != 1) {
    incrementalupdate<T>(lp, work);
    return;
  }
  bool remove;
  if (request) remove = restart == 1;
  else if (fresh && restart == 0) remove = lp->shiftlevel > 0 && reason == 4 && lp->primdualswitch == 0;
  else remove = true;
  if (remove) removecostmods<T>(lp);
  bool keep = lp->shiftlevel > 0;
  recompute<T>(lp, keep, work);
  accuracycheck<T>(lp, keep, work);
  // Columns with pieces go to the pieces on which their reduced costs are
  // dual feasible; the basic values follow at the next pricing, which
  // recomputes them on a fresh factor.
  if (lp->pwlwork && pwlfulltest(lp) && (fresh || restart)) {
    int held = 0;
    if (pwldualfixdj<T>(lp, restart || reason == 4 ? 1 : 0, &held) > 0) lp->objvalid = 0;
  }

  // Dual infeasibilities.
  InfCounts c;
  int hadinf = lp->ndualinf, freed = 0;
  T *d = djs<T>(lp);
  if (lp->ndualinf > 0 && (restart || reason == 4)) {
    flipall<T>(lp, true);
    if (artificialcount(lp) > 0 && lp->primdualswitch > 0) {
      lp->status = LPS_DUALINFEASIBLE;
      return;
    }
  } else if (lp->ndualinf > 0) {
    if (reason != 1) shiftall<T>(lp, c);
  } else if (reason != 1) {
    if (restart || (reason == 4 && lp->primdualswitch == 0)) freed = flipall<T>(lp, false);
    else shiftall<T>(lp, c);
  } else {
    if (lp->shiftpending) {
      lp->shiftpending = 0;
      T tol = fromd<T>(-lp->opttol);
      for (int j = 0; j < lp->n + lp->m; j++) {
        int st = lp->vstat[j];
        if ((st == -1 || st == -2) && d[j] < tol) {
          randomshift<T>(lp, j);
          c.shifts++;
        }
      }
    }
    freed = flipall<T>(lp, false);
  }
  c.count = artificialcount(lp) + freed;

  // Perturbation against degeneracy.
  int sw = lp->primdualswitch, sl = lp->shiftlevel;
  int kk = (sw > 2 && sl > 2) ? 10000 : ((sw > 2) != (sl > 2) ? 5 : 2);
  if (request || (restart == 0 && lp->pushcount <= 0 && lp->refactorcount % kk == 1)) {
    if (request || perturbdue(lp, c.count)) {
      perturb<T>(lp, c);
      if (lp->status == LPS_SWITCH) return;
    } else {
      lp->perturbcheckiter = lp->runiters;
      lp->degenatcheck = lp->degencount;
    }
  }
  if (c.shifts > 0) {
    lp->degenrun = 0;
    if (c.shifts > 10 && lp->runiters > 0 && reason != 4 && restart == 0 && lp->markowitztol < 0.125)
      lp->markowitztol *= 2;
  }
  if (hadinf > 0 && c.count == 0) {
    lp->shiftobj = 0;
    if (lp->refactorreason == 4 && lp->primdualswitch <= 1) lp->refactorreason = 8;
  }
  lp->ndualinf = c.count;
  if (lp->nondegenflip == 0 && (lp->shiftlevel > 2 || 3 * lp->runiters > lp->m || lp->numtrouble > 0))
    lp->nondegenflip = -1;
  if (lp->sifting > 0) siftinghandover<T>(lp);
}

#define TVK_INSTANTIATE(T)                                   \
  template void updatereducedcosts<T>(LpWork *, WorkCounter *); \
  template void removecostmods<T>(LpWork *);                 \
  template void undocostscale<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
