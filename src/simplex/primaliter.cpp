// One primal simplex iteration: the choice of the entering variable, its
// column, the ratio test, unbounded directions and small pivots, and the
// bookkeeping of the pivot (statuses, basis head, shifts, weights and
// reduced costs). Also the basis change with its refactorisation decision,
// the recomputation of all duals with the optimality and infeasibility
// decisions, the numerical fallback and two accuracy measures.
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "variants/pwl.h"
#include "simplex/primalkit.h"
#include "simplex/simplex.h"

namespace tvk {

namespace {

Env *lpenvof(const LpWork *lp) { return lp->model ? lp->model->env : nullptr; }

// Only the double instance may ask for binary128, and only while Quad is
// automatic (-1); the binary128 instance takes the numeric ending instead.
template <class T> bool quadswitchallowed(const LpWork *lp) {
  if constexpr (std::is_same_v<T, double>) {
    const Env *env = lpenvof(lp);
    return lp->precision == 0 && (!env || env->Quad == -1);
  } else {
    (void)lp;
    return false;
  }
}

// Pure phase 1: the true costs leave the phase-1 objective.
template <class T> void purephase1(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->composite = 0;
  pp->dualstate = 0;
  pp->liststart = 0;
  lp->refactorreason = 5;
}

double phase1floor(const LpWork *lp) { return lp->pivottol < 1e-9 ? lp->pivottol : 1e-9; }

}  // namespace

template <class T> bool primalinfeasproven(LpWork *lp, WorkCounter *work, double tol) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int n = lp->n, m = lp->m;
  SparseVecT<T> *w = v.workvec1, *y = v.workvec2;
  bool any = false;
  for (int i = 0; i < m; i++) {
    char s = lp->rowstate[i];
    w->val[i] = s == 'B' ? T(1) : (s == 'A' ? T(-1) : T(0));
    any = any || s == 'B' || s == 'A';
  }
  w->count = -1;
  if (!any) return false;
  if (btran(f, w, y, work)) return false;
  densify(y, m, v.zerofill);
  const T *yv = y->val;
  T ymax = T(0);
  for (int i = 0; i < m; i++)
    if (Scalar<T>::abs(yv[i]) > ymax) ymax = Scalar<T>::abs(yv[i]);
  bool proven = ymax > T(0);
  // Sums of y / ymax, so that the threshold is that of a multiplier whose
  // largest entry is 1.
  T yb = T(0), size = T(0), low = T(0), reach = T(0);
  for (int i = 0; proven && i < m; i++) {
    T t = yv[i] / ymax * static_cast<T>(lp->rhs[i]);
    yb += t;
    size += Scalar<T>::abs(t);
  }
  double inf = lp->infbound, ops = 4.0 * m;
  for (int j = 0; proven && j < n + m; j++) {
    T g = T(0), amax = T(1);
    if (j < n) {
      for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
        T a = static_cast<T>(lp->val[e]);
        g += yv[lp->rowind[e]] * a;
        if (Scalar<T>::abs(a) > amax) amax = Scalar<T>::abs(a);
      }
      ops += 3.0 * lp->collen[j];
    } else {
      g = yv[j - n];
    }
    g /= ymax;
    if (g == T(0)) continue;
    double bound = g > T(0) ? lp->lb[j] : lp->ub[j];
    if (std::fabs(bound) >= inf) {
      // A weight that is rounding noise on such a column is no weight.
      if (Scalar<T>::abs(g) > static_cast<T>(1e-9) * amax) proven = false;
      continue;
    }
    T t = g * static_cast<T>(bound);
    low += t;
    size += Scalar<T>::abs(t);
    reach += Scalar<T>::abs(g);
  }
  proven = proven && low - yb > static_cast<T>(1e-9) * (T(1) + size) + static_cast<T>(tol) * reach;
  for (int i = 0; i < m; i++) y->val[i] = T(0);
  y->count = 0;
  primalcharge(lp, work, ops);
  return proven;
}

namespace {

// The final pass under tolerances a thousand times tighter. The basis it
// starts from is kept when it is optimal by the run's own tolerances: the
// pass may end where they no longer let it go back there. A basis with a
// ray is not kept: its point may be feasible by the tolerances only.
template <class T> void entertightpass(LpWork *lp, bool optimal) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->tightsaved = optimal && lp->nsuper == 0 && pp->tightstart;
  if (pp->tightsaved)
    for (int j = 0; j < lp->n + lp->m; j++) pp->tightstart[j] = lp->vstat[j];
  pp->cleaned = 1;
  pp->keptfeastol = lp->feastol;
  pp->keptopttol = lp->opttol;
  lp->feastol = std::fmax(lp->feastol * 0.001, 1e-10);
  lp->opttol = std::fmax(lp->opttol * 0.001, 1e-10);
  lp->refactorreason = 4;
}

}  // namespace

template <class T> void primalleavetightpass(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->cleaned = 2;
  lp->feastol = pp->keptfeastol;
  lp->opttol = pp->keptopttol;
  lp->refactorreason = 4;
}

template <class T> int primalbacktotightstart(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  primalleavetightpass<T>(lp);
  if (!pp->tightsaved) return 0;
  pp->tightsaved = 0;
  LuFactorT<T> *f = lpfactor<T>(lp);
  int n = lp->n, m = lp->m, k = 0;
  for (int j = 0; j < n + m; j++) {
    int st = pp->tightstart[j];
    lp->vstat[j] = st;
    if (st < 0) continue;
    f->basishead[st] = j;
    lp->rowstate[st] = lp->lb[j] <= -lp->infbound ? 'F' : 'N';
    pp->basicrange[st] = static_cast<T>(lp->ub[j] < lp->infbound ? lp->ub[j] - lp->lb[j] : lp->infbound);
    k++;
  }
  (void)k;
  for (int i = 0; i < m; i++) pp->rhsshift[i] = T(0);
  lp->shiftlevel = 0;
  lp->shiftobj = 0;
  lp->nsuper = 0;
  lp->ntmpfix = 0;
  // Carried dual norms belong to the basis that was left.
  if (pp->dualnorms) {
    Env *env = lpenvof(lp);
    envfreep(env, &pp->dualnorms);
    lp->exactnorm = 0;
  }
  pp->phase = 1;
  pp->dualstate = 0;
  pp->candstate = 0;
  pp->candcount = 0;
  pp->liststart = 0;
  lp->leaverow = lp->entercol = -1;
  // A refresh of every basic value and dual, whatever the carry mode.
  lp->refactorreason = 9;
  if (lp->pricemode > 0) initprimalweights<T>(lp, work);
  return syncnonbasicmat<T>(lp, work);
}

namespace {

// The dual takes over from the slack basis: the nonbasic row matrix of
// the current basis, which the dual start keeps across a switch, goes.
template <class T> void freshdual(LpWork *lp) {
  lp->refactorreason = 9;
  lp->status = LPS_SWITCH;
  lusetslackstart(lpfactor<T>(lp), 1);
  invalidatenonbasicmat(lp->nbrows);
}

// A basis left by rounding: the double run goes on in binary128 where it
// may, otherwise the dual takes over from the slack basis.
template <class T> void widenorfreshdual(LpWork *lp) {
  if (quadswitchallowed<T>(lp) && submiplevel(lpenvof(lp)) <= 1) lp->status = LPS_TOQUAD;
  else freshdual<T>(lp);
}

// Phase 1 ended with an infeasibility that its multipliers do not prove:
// it is the rounding of a badly conditioned basis, not a property of the
// LP. A pass under tightened tolerances gives up and the basis is judged
// by the run's own tolerances again; otherwise the dual takes over, which
// decides from its own proof. The dual hands such a basis straight back
// when it is dual infeasible, so the same end a second time is not met by
// another hand-over of the same basis: the double instance goes on in
// binary128, whose basic values and multipliers are free of the rounding
// that a badly conditioned basis leaves in double, and binary128 hands the
// LP to the dual from the slack basis instead.
template <class T> void unprovedinfeasibility(LpWork *lp) {
  lp->refactorreason = 9;
  lp->status = LPS_SWITCH;
  if (++lp->unprovedinf >= 2) widenorfreshdual<T>(lp);
}

// The phase-1 multipliers as a certificate that is a proof (the checks of
// soundfarkas); false also when its work arrays cannot be had.
template <class T> bool phase1certsound(LpWork *lp, WorkCounter *work) {
  Env *env = lpenvof(lp);
  size_t m1 = static_cast<size_t>(lp->m) + 1;
  double *t = envalloc<double>(env, 2 * m1);
  if (!t) return false;
  for (int i = 0; i < lp->m; i++) t[i] = lp->rowstate[i] == 'B' ? 1.0 : (lp->rowstate[i] == 'A' ? -1.0 : 0.0);
  double gap = 0;
  int rc = soundfarkas<T>(lp, t, t + m1, &gap, work);
  envfree(env, t);
  return rc == 0;
}

template <class T> bool infeasproven(LpWork *lp, WorkCounter *work, double tol = 0) {
  return primalinfeasproven<T>(lp, work, tol) && (tol > 0 || phase1certsound<T>(lp, work));
}

// Status 3 once the phase-1 multipliers prove it, else the way on. The pass under tightened tolerances started from a basis
// that meets the run's own: its infeasibility counts only with a proof
// that holds at those (a gap no point within them can close), otherwise
// the LP is feasible by the user's measure and that basis is its answer.
template <class T> void endinfeasible(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (pp->cleaned == 1) {
    if (infeasproven<T>(lp, work, pp->keptfeastol)) lp->status = 3;
    // Only the rebuild of a missing nonbasic-row matrix can fail.
    else if (primalbacktotightstart<T>(lp, work)) lp->status = 17;
    return;
  }
  if (infeasproven<T>(lp, work)) lp->status = 3;
  else unprovedinfeasibility<T>(lp);
}

}  // namespace

namespace {
// The largest |c - y'a| over the basic structural columns, held in T.
template <class T> T basicdjmax(LpWork *lp, WorkCounter *work) {
  const PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  double ops = lp->m;
  T big = 0;
  for (int i = 0; i < lp->m; i++) {
    int j = head[i];
    if (j >= lp->n) continue;
    T d = Scalar<T>::abs(primaldj<T>(lp, j, pp->duals, 1, &ops));
    if (d > big) big = d;
  }
  primalcharge(lp, work, ops);
  return big;
}
}  // namespace

template <class T> double maxbasicdj(LpWork *lp, WorkCounter *work) { return Scalar<T>::todouble(basicdjmax<T>(lp, work)); }

template <class T> double maxbasicdjresidual(LpWork *lp, const T *y) {
  const PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  double ops = 0, big = 0;
  for (int i = 0; i < lp->m; i++) {
    int j = head[i];
    T d = primaldj<T>(lp, j, y, j < lp->n ? costs : 0, &ops);
    if (lp->rowstate[i] == 'B') d -= static_cast<T>(pp->bigm);
    else if (lp->rowstate[i] == 'A') d += static_cast<T>(pp->bigm);
    double a = std::fabs(Scalar<T>::todouble(d));
    if (a > big) big = a;
  }
  lp->dualerr = big;
  return big;
}

template <class T> int primalnumericsfallback(LpWork *lp, int boundflip) {
  Env *env = lpenvof(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  if (lp->recoverycount >= 3 && (boundflip || lp->pricemode != 0 || lp->basicdjerr > 1e12)) {
    lp->status = LPS_RECOVER;
    return 1;
  }
  if (f->updatecount > 0 || lp->markowitztol < 0.5 || lp->endfac != 0) {
    lp->numtrouble++;
    lpprimalpricing<T>(lp)->ratioparam = 0;
    lp->refactorreason = 6;
    lp->leaverow = lp->entercol = -1;
    lowerupdatelimit<T>(lp);
    if (lp->markowitztol < 0.5) lp->markowitztol = 0.5;
    debugprintf(env, "Markowitz tolerance tightened to 0.5.\n");
    return 0;
  }
  int quadparam = env ? env->Quad : -1;
  lp->status = (lp->precision == 1 || quadparam != -1) ? 12 : LPS_RECOVER;
  return 1;
}

template <class T> int primalbasischange(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int m = lp->m;
  if (lp->refactorreason == 0) {
    int mu = lp->partialsize;
    double lhs = m * (1.5 * static_cast<double>(f->spikennzsum) + 2.0 * f->etannz);
    double a = 4.0 * m * static_cast<double>(m) * mu;
    double b = static_cast<double>(f->lsize) + static_cast<double>(f->usize) - 1.5 * m;
    double done = work ? work->work - lp->factorworkmark : 0;
    if (f->updatecount >= f->updatelimit) lp->refactorreason = 2;
    else if (f->updatecount >= mu && lhs > (a < b * b ? a : b * b)) lp->refactorreason = 10;
    else if (f->updatecount % 10 == 9 && lp->factorwork > 0 &&
             done > 100.0 * static_cast<double>(lp->nnz) + 8 * lp->factorwork)
      lp->refactorreason = 10;
  }
  if (lp->refactorreason == 0 && lp->leaverow < 0) return 0;
  int rc;
  do {
    bool refactor = lp->refactorreason != 0;
    double w0 = work ? work->work : 0;
    if (refactor) pp->lastreason = lp->refactorreason;
    rc = updatebasis<T>(lp, work);
    if (refactor && rc == 0 && work) {
      lp->factorwork = work->work - w0;
      lp->factorworkmark = work->work;
    }
  } while (rc == 1);
  if (rc > 1) return rc;
  if (pp->dualstate == 1) pp->dualstate = 2;
  pp->candstate = pp->candstate == 2 ? 1 : 0;
  return 0;
}

template <class T> int primalrecomputeduals(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = lpenvof(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int costs = 1;
  double tol = primalpricetol<T>(lp, &costs);
  pp->dualstate = 0;
  if (lp->pricemode > 0) computeprimaldualsse<T>(lp, work);
  else computeprimalduals<T>(lp, work);
  if (pp->phase == 2 && lp->dualerrcount > 2) {
    if (lp->opttol < 1e-3) {
      lp->opttol *= 10;
      lp->dualerrcount = 0;
    } else if (lp->precision == 0 && (!env || env->Quad == -1)) {
      lp->status = LPS_RECOVER;
      return 1;
    }
  }
  if (lp->pricemode > 0) {
    int ninf = 0;
    computeprimaldj<T>(lp, costs, lp->vstat, lpvecs<T>(lp).dj, pp->duals, &ninf, &lp->dualinf, &lp->maxdualinf,
                       tol, work);
    lp->ndualinf = ninf;
    pp->candcount = 0;
    pp->candstate = 1;
  } else {
    primalfullprice<T>(lp, work);
  }
  if (lp->primdualswitch > 10 && lp->shiftlevel == 0 && lp->ndualinf > 0) {
    double ot = env ? env->OptimalityTol : 1e-6;
    double e = (lp->primdualswitch > 20 ? 100 : 10) * ot;
    if (lp->maxdualinf < (e < 1e-4 ? e : 1e-4)) {
      lp->ndualinf = 0;
      lp->opttol = lp->maxdualinf + 1e-10;
      lp->dualinf = lp->maxdualinf = 0;
    }
  }
  int reason = pp->lastreason;
  if (pp->phase == 2 && (lp->refactorcount % 5 == 4 || reason == 4 || reason == 5 || reason == 7 ||
                         lp->dualerrcount > 0)) {
    T mq = basicdjmax<T>(lp, work);
    // With pieces the check compares in T; otherwise on the narrowed value.
    double md = Scalar<T>::todouble(mq);
    bool fails = lp->pwlwork ? pwldjcheckfails<T>(mq, lp->dualinf, lp->opttol)
                             : md > 1e-4 * lp->dualinf && md > lp->opttol;
    if (fails) lp->dualerrcount++;
  }
  if (lp->ndualinf > 0 || lp->nsuper > 0) return 0;
  int sw = lp->primdualswitch;
  if (lp->shiftlevel != 0 && lp->pwlwork) {
    // With pieces the perturbation ends inside the run: the primal goes on
    // from its basis on the true values with a smaller size.
    pwlremoveperturbation<T>(lp);
    return 0;
  }
  if (lp->shiftlevel != 0) {
    bool handover = true;
    if (sw > 10 && lp->shiftlevel == 1) {
      double lim = sw > 20 ? 1e-9 : 1e-10;
      handover = false;
      for (int i = 0; i < lp->m; i++)
        if (Scalar<T>::abs(pp->rhsshift[i]) > static_cast<T>(lim)) handover = true;
    } else if (sw <= 10) {
      handover = sw != 0;
    }
    lp->shiftlevel = 0;
    if (handover) {
      lp->refactorreason = 9;
      lp->status = LPS_SWITCH;
      return 1;
    }
    for (int i = 0; i < lp->m; i++) pp->rhsshift[i] = 0;
    lp->shiftobj = 0;
    if (sw <= 10) {
      // The primal finishes alone: no new perturbation after the shifts
      // are gone, or the two would take turns without end.
      lp->perturbvalue = 0;
      lp->refactorreason = 9;
      return 0;
    }
  }
  if (f->updatecount > 0 || (lp->pricemode == 0 && pp->itersincefactor > 0)) {
    if (pp->phase == 1) purephase1<T>(lp);
    else lp->refactorreason = 4;
    return 0;
  }
  if (pp->phase == 2) {
    // One more pass under tolerances a thousand times tighter first: the
    // scaled tolerances alone leave the unscaled optimum off by their size.
    // A run whose iteration limit allows no further pivot (a zero limit
    // evaluating a given basis, or a limit met at the optimum) is judged
    // at its own tolerances: the pass could only stop at the limit, and
    // an optimal basis would come back as stopped.
    bool room = lp->itercount + lp->runiters < lp->iterlimit;
    if (!pp->cleaned && room) {
      entertightpass<T>(lp, true);
      return 0;
    }
    lp->status = 2;
    return 1;
  }
  int sub = submiplevel(env);
  double fl = phase1floor(lp);
  if (pp->composite == 1) {
    purephase1<T>(lp);
    if (sub <= 1) pp->phase1tolfactor = fl;
    return 0;
  }
  if (sub > 1 || pp->phase1tolfactor <= fl) {
    endinfeasible<T>(lp, work);
    return lp->status != 1 ? 1 : 0;
  }
  pp->phase1tolfactor = fl;
  lp->refactorreason = 5;
  pp->liststart = 0;
  return 0;
}

namespace {

// The value of a nonbasic variable: its bound, or its listed value.
double nonbasicvalue(const LpWork *lp, int j, int *listpos) {
  *listpos = -1;
  int st = lp->vstat[j];
  if (st == -1 || st == -4) return lp->lb[j];
  if (st == -2 || st == -5) return lp->ub[j];
  for (int k = lp->nsuper - 1; k >= 0; k--)
    if (lp->superidx[k] == j) {
      *listpos = k;
      return lp->superval ? lp->superval[k] : 0.0;
    }
  return 0.0;
}

void droplisted(LpWork *lp, int k) {
  for (int t = k; t + 1 < lp->nsuper; t++) {
    lp->superidx[t] = lp->superidx[t + 1];
    if (lp->superval) lp->superval[t] = lp->superval[t + 1];
  }
  lp->nsuper--;
}

// What one call of primaliterate carries from step to step.
template <class T> struct Iter {
  LpWork *lp;
  PrimalPricingT<T> *pp;
  LuFactorT<T> *f;
  WorkCounter *work;
  double steptol, ratiotol, pivtol;
  bool pivoted = false;
  bool release = false;
  bool superpath = false;
  int q = -1;
  int oldstatus = 0;
  int listpos = -1;
  double value = 0;  // value of q before it enters
};

template <class T> void restorerejected(LpWork *lp) {
  int nm = lp->n + lp->m;
  if (lp->nrejected != 0)
    for (int j = 0; j < nm; j++)
      if (lp->vstat[j] < -6) lp->vstat[j] += 6;
  lp->nrejected = 0;
}

// Entering variable by the rule in force; 1 when a recomputation decided.
template <class T> int chooseentering(Iter<T> &it, T *dq) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  lp->basicdjerr = 0;
  lp->entercol = -1;
  it.release = false;
  it.superpath = false;
  if (lp->nrejected < 0) {
    int q = lp->bestrejectedcol;
    if (q >= 0 && lp->vstat[q] < -6) lp->vstat[q] += 6;
    lp->entercol = q;
    it.release = true;
    *dq = v.dj[q];
    return 0;
  }
  while (lp->nsuper > 0) {
    int q = lp->superidx[lp->nsuper - 1];
    int st = lp->vstat[q];
    if (st != -1 && st != -2 && st != -3) {
      lp->nsuper--;
      continue;
    }
    if (lp->pricemode == 0 && pp->partialmode == 2) pp->buckethead[0] = -2;
    if (lp->pricemode > 0) computeprimaldualsse<T>(lp, it.work);
    else if (pp->dualstate != 1) computeprimalduals<T>(lp, it.work);
    double ops = 0;
    T d = primaldj<T>(lp, q, pp->duals, 1, &ops);
    pp->enterdj = d;
    lp->entercol = q;
    lp->enterdown = st == -2 ? 1 : (st == -1 ? 0 : (d > T(0) ? 1 : 0));
    v.dj[q] = d;
    *dq = lp->enterdown ? -d : d;
    it.superpath = true;
    return 0;
  }
  if (lp->pricemode > 0) {
    if (pp->dualstate == 0 || pp->candstate != 1) {
      if (primalrecomputeduals<T>(lp, it.work)) return 1;
      if (lp->refactorreason) return 0;
    }
    if (lp->colpivot != 0 && lp->maxval != 0) {
      double c = lp->colpivot, mv = lp->maxval;
      lp->colpivot = lp->maxval = 0;
      if (std::fabs(c) < lp->zerotol || std::fabs(mv - c) / (1 + std::fabs(c)) > lp->bigtol) {
        if (primalnumericsfallback<T>(lp, 0)) return 1;
        return 0;
      }
    }
    primalseprice<T>(lp, it.work);
    if (pp->chosen >= 0) {
      int q = pp->chosen;
      lp->entercol = q;
      *dq = v.dj[q];
    }
    return 0;
  }
  if (pp->buckethead[0] == -2 && pp->partialmode == 2) {
    if (primalrecomputeduals<T>(lp, it.work)) return 1;
    if (lp->refactorreason) return 0;
  }
  primalpartialprice<T>(lp, dq, it.work);
  if (lp->basicdjerr > lp->bigtol && lp->basicdjerr > lp->bigtol * lp->maxbasiccost) {
    const int32_t *head = it.f->basishead;
    double big = pp->phase == 1 ? pp->bigm : 0;
    for (int i = 0; i < lp->m; i++)
      if (head[i] < lp->n && std::fabs(lp->obj[head[i]]) > big) big = std::fabs(lp->obj[head[i]]);
    lp->maxbasiccost = big;
    primalcharge(lp, it.work, 3.0 * lp->m);
    if (lp->basicdjerr > lp->bigtol * lp->maxbasiccost) {
      lp->entercol = -1;
      if (primalnumericsfallback<T>(lp, 0)) return 1;
    }
  }
  return 0;
}

// The step bound of the entering variable.
double stepbound(const LpWork *lp, int q, int st, double v) {
  double inf = lp->infbound, lo = lp->lb[q], up = lp->ub[q];
  if (st == -1 || st == -2) return up < inf ? up - lo : inf;
  if (lo <= -inf && up >= inf) return inf;
  if (lp->enterdown) return lo > -inf ? v - lo : inf;
  return up < inf ? up - v : inf;
}

// The phase-1 dead end; true when the call is to end without a pivot.
template <class T> bool phase1deadend(Iter<T> &it) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  int sub = submiplevel(lpenvof(lp));
  double fl = phase1floor(lp);
  if (pp->composite == 1) {
    purephase1<T>(lp);
    if (sub <= 1) pp->phase1tolfactor = fl;
  } else if (sub <= 1 && pp->phase1tolfactor > fl) {
    pp->phase1tolfactor = fl;
    lp->refactorreason = 5;
    pp->dualstate = 0;
    pp->liststart = 0;
  } else if (lp->shiftlevel != 0) {
    for (int i = 0; i < lp->m; i++) pp->rhsshift[i] = 0;
    lp->shiftlevel = 0;
    lp->refactorreason = 5;
  } else if (it.f->updatecount > 0) {
    lp->refactorreason = 5;
  } else {
    endinfeasible<T>(lp, it.work);
  }
  return true;
}

// An unbounded direction with a nonfree entering variable; the call ends.
// A ray that improves the objective by more than the tightened tolerance
// of the final pass but not by more than the run's own proves nothing: by
// the run's own tolerance the basis is optimal, and the pass ends there.
template <class T> bool raywithintolerance(Iter<T> &it) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  if (pp->cleaned != 1 || lp->ninf > 0) return false;
  if (!(std::fabs(Scalar<T>::todouble(pp->enterdj)) <= pp->keptopttol)) return false;
  primalleavetightpass<T>(lp);
  lp->entercol = -1;
  return true;
}

// A ray found on a basis that is feasible by the run's tolerances only:
// an equality row whose basic slack sits a rounding-size amount off zero
// can carry, through rows of tiny entries, a point that is infeasible by
// whole units. The ray proves unboundedness only with a feasible point, so
// the pass under tightened tolerances runs first; it finds the ray again
// on a truly feasible basis, or phase 1 decides feasibility. True when the
// pass was entered and the call ends.
template <class T> bool raybeforetightpass(Iter<T> &it) {
  LpWork *lp = it.lp;
  if (it.pp->cleaned != 0 || lp->kindflag) return false;
  entertightpass<T>(lp, false);
  lp->entercol = -1;
  return true;
}

// A ray on a fresh factor: status 5 once the basis is feasible. With
// infeasible basics it is no property of the LP (their infeasibility is
// bounded below by zero, so in exact terms one of them blocks) but a
// basis crushed by rounding: the double run goes on in binary128, and
// binary128 hands the LP to the dual from the slack basis.
template <class T> void endray(Iter<T> &it) {
  LpWork *lp = it.lp;
  if (lp->ninf == 0 && raybeforetightpass(it)) return;
  if (lp->ninf == 0) lp->status = 5;
  else widenorfreshdual<T>(lp);
}

template <class T> void unboundedbound(Iter<T> &it) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  if (raywithintolerance(it)) return;
  if (lp->kindflag) {
    for (int j = 0; j < lp->n; j++) lp->obj[j] = 0;
    lp->refactorreason = 2;
    return;
  }
  bool fresh = it.f->updatecount == 0;
  if (pp->composite == 0) {
    if (fresh) endray(it);
    else lp->refactorreason = 7;
    return;
  }
  if (pp->phase == 1 || lp->ninf > 0) {
    pp->phase = 1;
    purephase1<T>(lp);
    lp->entercol = -1;
    return;
  }
  if (!fresh) lp->refactorreason = 7;
  else if (!raybeforetightpass(it)) lp->status = 5;
}

// The largest usable pivot of a free or empty entering column; -1 none.
template <class T> int freepivotrow(Iter<T> &it) {
  LpWork *lp = it.lp;
  const SparseVecT<T> *a = lpvecs<T>(lp).pivotcol;
  const int32_t *head = it.f->basishead;
  int cnt = a->count < 0 ? lp->m : a->count, best = -1;
  T big = static_cast<T>(lp->pivottol);
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    T v = Scalar<T>::abs(a->val[t]);
    if (!(v > big) || lp->rowstate[i] == 'F') continue;
    int j = head[i];
    if (j >= lp->n && std::fabs(lp->rhs[j - lp->n]) >= lp->infbound) continue;
    big = v;
    best = t;
  }
  return best;
}

// Parks a free entering variable that cannot move anything.
template <class T> void parkfree(Iter<T> &it) {
  LpWork *lp = it.lp;
  int q = it.q;
  lp->vstat[q] = -6;
  if (q < lp->n) delnonbasicmatcol(lp->nbrows, lp, q);
  lp->nparked++;
  if (it.listpos >= 0) droplisted(lp, it.listpos);
  lp->entercol = -1;
}

// The free-column case of an unbounded step: 1 to pivot at *row, 0 when
// the call ends, 2 to price again.
template <class T> int unboundedfree(Iter<T> &it, T enterdj, int *row, T *theta, T *piv) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int t = freepivotrow(it);
  if (t >= 0) {
    lp->enterdown = !lp->enterdown;
    SparseVecT<T> *a = v.pivotcol;
    int cnt = a->count < 0 ? lp->m : a->count;
    for (int s = 0; s < cnt; s++) a->val[s] = -a->val[s];
    int i = a->count < 0 ? t : a->ind[t];
    *row = t;
    *piv = Scalar<T>::abs(a->val[t]);
    T x = v.xbasic[i];
    T al = a->val[t];
    *theta = al > T(0) ? x / al : (x - pp->basicrange[i]) / al;
    return 1;
  }
  bool free = it.oldstatus == -3 && lp->lb[it.q] <= -lp->infbound && lp->ub[it.q] >= lp->infbound;
  bool priced = std::fabs(Scalar<T>::todouble(enterdj)) > lp->opttol;
  bool declare = !free || (priced && pp->phase != 1 && !lp->kindflag);
  // A superbasic without a listed value, resting within its bounds, that
  // the costs do not price gains nothing along the ray: it proves no
  // unboundedness, and the column is parked where it is, like a free one.
  if (!free && it.oldstatus == -3 && it.listpos < 0 && !priced && lp->ninf == 0 && it.value >= lp->lb[it.q] &&
      it.value <= lp->ub[it.q])
    declare = false;
  if (!declare) {
    parkfree(it);
    return 2;
  }
  if (pp->composite == 1 && (pp->phase == 1 || lp->ninf > 0)) {
    purephase1<T>(lp);
    lp->entercol = -1;
    return 0;
  }
  if (raywithintolerance(it)) return 0;
  int sub = submiplevel(lpenvof(lp));
  if (it.f->updatecount == 0) {
    if (quadswitchallowed<T>(lp) && sub <= 1 && maxbasicdj<T>(lp, it.work) > std::fabs(Scalar<T>::todouble(enterdj)))
      lp->status = LPS_TOQUAD;
    else
      endray(it);
  } else if (sub < 2) {
    lp->refactorreason = 7;
  } else {
    endray(it);
  }
  return 0;
}

// The leaving variable's new status by its bound state and pivot sign.
int leavingstatus(char s, double al, double theta, double xp, double range, double a) {
  double big = a * (theta + 1);
  switch (s) {
    case 'N': return al < 0 ? -2 : -1;
    case 'B': return al < 0 ? (std::fabs(xp / al - theta) < big ? -1 : -2) : -1;
    case 'A': return al < 0 ? -1 : (std::fabs((xp - range) / al - theta) < big ? -2 : -1);
    case 'L': return al < 0 ? ((-al * theta < a && a < range) ? -1 : -2) : -1;
    case 'U': return al < 0 ? -2 : ((al * theta < a && range > a) ? -2 : -1);
    case 'X': return -4;
    default: return -1;
  }
}

template <class T> void addtobucket(PrimalPricingT<T> *pp, int b, int j) {
  pp->links[j] = -1;
  if (pp->buckettail[b] < 0) pp->buckethead[b] = j;
  else pp->links[pp->buckettail[b]] = j;
  pp->buckettail[b] = j;
}

// Bound flip of q; false when it went to the fallback instead.
template <class T> bool boundflip(Iter<T> &it) {
  LpWork *lp = it.lp;
  int q = it.q;
  if (it.pp->itersincefactor > 2 * it.f->updatelimit) lp->refactorreason = 6;
  if (it.listpos >= 0) {
    lp->enterstatus = it.listpos;
    droplisted(lp, it.listpos);
  } else {
    lp->enterstatus = -1;
    if (lp->ub[q] >= lp->infbound) {
      primalnumericsfallback<T>(lp, 1);
      return false;
    }
  }
  lp->vstat[q] = lp->enterdown ? -1 : -2;
  if (q < lp->n) negatenonbasicmatcol(lp->nbrows, lp, q);
  return true;
}

// The pivot at entry t of pivotcol with step theta.
template <class T> void basischange(Iter<T> &it, int t, T theta) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *a = v.pivotcol;
  int q = it.q, r;
  T al;
  if (a->count < 0) {
    r = t;
    al = a->val[t];
    a->val[t] = 0;
  } else {
    r = a->ind[t];
    al = a->val[t];
    a->count--;
    a->ind[t] = a->ind[a->count];
    a->val[t] = a->val[a->count];
  }
  lp->colpivot = Scalar<T>::todouble(al);
  lp->leaverow = r;
  char s = lp->rowstate[r];
  double th = Scalar<T>::todouble(theta);
  bool qfree = lp->lb[q] <= -lp->infbound && lp->ub[q] >= lp->infbound;
  if (std::fabs(th) <= lp->feastol && !qfree && s != 'X') lp->degencount++;
  lp->enterstatus = it.listpos >= 0 ? it.listpos : it.oldstatus;
  if (it.listpos >= 0) droplisted(lp, it.listpos);
  int32_t *head = it.f->basishead;
  int p = head[r];
  lp->leavevar = p;
  lp->vstat[q] = r;
  double xp = Scalar<T>::todouble(v.xbasic[r]), range = Scalar<T>::todouble(pp->basicrange[r]);
  int ns = lpfixedrange(lp, p) ? -4 : leavingstatus(s, lp->colpivot, th, xp, range, 2 * lp->feastol);
  if (ns == -2 && lp->ub[p] >= lp->infbound) ns = -1;
  lp->vstat[p] = ns;
  if (isnonbasicmatvalid(lp->nbrows)) {
    if (q < lp->n) delnonbasicmatcol(lp->nbrows, lp, q);
    if (p < lp->n && ns != -4) addnonbasicmatcol(lp->nbrows, lp, p, ns == -2 ? -1.0 : 1.0);
  }
  if (th < 0 && lp->ninf == 0) {
    double beta = (ns == -1 || ns == -4) ? 0.0 : range;
    double delta = beta - xp;
    v.xbasic[r] = static_cast<T>(beta);
    if (delta != 0) {
      lp->shiftobj -= delta * (p < lp->n ? lp->obj[p] : 0.0);
      if (p < lp->n) {
        for (int64_t e = lp->colbeg[p], end = e + lp->collen[p]; e < end; e++)
          pp->rhsshift[lp->rowind[e]] += static_cast<T>(delta * lp->val[e]);
      } else {
        pp->rhsshift[p - lp->n] += static_cast<T>(delta);
      }
      if (lp->shiftlevel == 0) lp->shiftlevel = 1;
    }
  }
  pp->basicrange[r] = static_cast<T>(lp->ub[q] < lp->infbound ? lp->ub[q] - lp->lb[q] : lp->infbound);
  if (lp->enterdown) lp->colpivot = -lp->colpivot;
  if (lp->pricemode == 0 && pp->partialmode == 2 && (ns == -1 || ns == -2)) addtobucket(pp, 1, p);
  head[r] = q;
  if (lp->pricemode > 0) {
    lpvecs<T>(lp).dj[p] = 0;
    updateprimalweights<T>(lp, it.work);
    if (pp->candstate == 1) updateprimaldj<T>(lp, it.work, pp->enterdj / static_cast<T>(lp->colpivot));
    else pp->candstate = 0;
  } else {
    updatekeptdualnorms<T>(lp, false, it.work);
  }
}

template <class T> void cyclewatch(LpWork *lp, int q) {
  if (lp->cyclecol == -2) {
    lp->cyclecol = q;
    lp->cycleiter = lp->runiters;
  } else if (q == lp->cyclecol) {
    double dist = lp->runiters - lp->cycleiter;
    if (lp->cycleperiod == 0) lp->cycleperiod = static_cast<int32_t>(dist);
    else if (std::fmod(dist, lp->cycleperiod) == 0) lp->cyclecount++;
    // A cycle of phase 1 under the composite objective: the true costs
    // leave it, as after a run of stalled log lines.
    PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
    if (lp->cyclecount > 10 && pp->phase == 1 && pp->composite == 1) {
      purephase1<T>(lp);
      lp->cyclecount = 0;
      lp->cyclecol = -1;
    }
  }
}

// Before a direction is declared unbounded on a fresh factor: a basic
// variable with a finite bound whose entry lies below the pivot threshold
// of the ratio test but well above the rounding of the column still
// blocks, and the LP may be bounded (with large values). The row of such
// an entry, or -1; its pivot then goes through the small-pivot rules.
template <class T> int tinyblockingrow(Iter<T> &it, double d, T *theta, T *piv) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const SparseVecT<T> *a = v.pivotcol;
  int cnt = a->count < 0 ? lp->m : a->count;
  T big = T(1);
  for (int t = 0; t < cnt; t++)
    if (Scalar<T>::abs(a->val[t]) > big) big = Scalar<T>::abs(a->val[t]);
  double e = 1e-13 * Scalar<T>::todouble(big);
  T th = 0, pv = 0;
  int row = primalratiophase2<T>(lp, lp->m, pp->ratioparam, lp->collen, it.f->basishead, a, v.xbasic, pp->basicrange,
                                 it.ratiotol, e, lp->infbound, d, lp->rowstate, pp->ratiowork1, pp->ratiowork2, &th,
                                 &pv, it.work);
  if (row < 0) return -1;
  *theta = th;
  *piv = pv;
  return row;
}

// One iteration with an entering variable; 1 when a pivot or flip was made,
// 0 when the call ends, 2 to price again, 3 after a rejection.
template <class T> int onestep(Iter<T> &it, T dq) {
  LpWork *lp = it.lp;
  PrimalPricingT<T> *pp = it.pp;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int q = lp->entercol;
  it.q = q;
  it.oldstatus = lp->vstat[q];
  it.value = nonbasicvalue(lp, q, &it.listpos);
  int st = it.oldstatus;
  lp->leaverow = -2;
  int mode = st == -1 ? 0 : (st == -2 ? 1 : -1);
  if (int rc = ftranentercol<T>(lp, mode, it.work)) return -rc;
  T enterdj = lp->pricemode > 0 || it.superpath ? v.dj[q] : (lp->enterdown ? -dq : dq);
  pp->enterdj = enterdj;
  lp->entervalue = it.value;
  bool atbound = st == -1 || st == -2;
  if (lp->ninf > 0 && atbound && std::fabs(Scalar<T>::todouble(enterdj)) < pp->phase1tolfactor) {
    phase1deadend(it);
    return 0;
  }
  double r = stepbound(lp, q, st, it.value);
  double e = st == -3 ? lp->pivottol : it.pivtol;
  T theta = 0, piv = 0;
  int m = lp->m, row = -3;
  // Piecewise-linear costs: the step over breakpoints and bounds of the
  // composite objective, in both phases (-3: the ordinary tests decide).
  if (lp->pwlwork && atbound && it.listpos < 0)
    row = pwlprimalratio<T>(lp, q, lp->enterdown ? -enterdj : enterdj, e, &r, &it.value, &theta, &piv, it.work);
  if (row == -3 && lp->ninf > 0) {
    if (lp->pwratio)
      row = primalratiopiecewise<T>(lp, m, v.pivotcol, v.xbasic, pp->basicrange, lp->rowstate, &theta, &piv,
                                    it.ratiotol, e, lp->infbound, r, pp->ratiowork1, pp->ratiowork2, it.work);
    else
      row = primalratiophase1<T>(lp, m, v.pivotcol, v.xbasic, pp->basicrange, lp->rowstate, pp->ratiowork1,
                                 pp->ratiowork2, it.ratiotol, e, lp->infbound, r, &theta, &piv, it.work);
  } else if (row == -3) {
    row = primalratiophase2<T>(lp, m, pp->ratioparam, lp->collen, it.f->basishead, v.pivotcol, v.xbasic,
                               pp->basicrange, it.ratiotol, e, lp->infbound, r, lp->rowstate, pp->ratiowork1,
                               pp->ratiowork2, &theta, &piv, it.work);
  }
  if (lp->refactorreason) return 0;
  double th = Scalar<T>::todouble(theta);
  if (row < 0) {
    if (r < lp->infbound && th >= r) {
      lp->leaverow = -1;
    } else {
      bool freeish = st == -3 || (q < lp->n && lp->collen[q] == 0);
      if (!freeish && lp->ninf == 0 && it.f->updatecount == 0)
        row = tinyblockingrow(it, r, &theta, &piv);
      if (!freeish && row < 0) {
        unboundedbound(it);
        return 0;
      }
      if (row < 0) {
        int u = unboundedfree(it, enterdj, &row, &theta, &piv);
        if (u == 0) return 0;
        if (u == 2) return 2;
      }
      th = Scalar<T>::todouble(theta);
    }
  }
  if (row >= 0 && !it.release && !(Scalar<T>::todouble(piv) > lp->pivottol)) {
    if (lp->markowitztol < 0.125) {
      lp->markowitztol = 0.125;
      lp->refactorreason = 6;
      return 0;
    }
    if (pp->itersincefactor > 0) {
      if (lp->markowitztol < 0.5) lp->markowitztol = 0.5;
      lp->refactorreason = 6;
      return 0;
    }
    double pv = Scalar<T>::todouble(piv);
    if (lp->nrejected == 0 || pv > lp->bestrejectedval) {
      lp->bestrejectedcol = q;
      lp->bestrejectedval = pv;
    }
    lp->vstat[q] -= 6;
    lp->nrejected++;
    lp->entercol = -1;
    return 3;
  }
  pp->itersincefactor++;
  lp->runiters++;
  lp->iterflips++;
  cyclewatch<T>(lp, q);
  if (row < 0) {
    if (!boundflip(it)) return 0;
    lp->leaverow = -1;
    it.pivoted = true;
    return 1;
  }
  basischange(it, row, theta);
  it.pivoted = true;
  return 1;
}

}  // namespace

template <class T> int primaliterate(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Iter<T> it{lp, pp, lpfactor<T>(lp), work, 0, 0, 0};
  it.steptol = lp->shiftlevel < 3 ? lp->feastol : std::fmin(lp->feastol, lp->perturbvalue / 30);
  it.ratiotol = std::fmax(lp->feastol / 100, it.steptol);
  it.pivtol = std::fmin(lp->pivottol, 1e-9);
  int result = 0;
  for (;;) {
    T dq = 0;
    if (chooseentering(it, &dq)) {
      result = 1;
      break;
    }
    if (lp->refactorreason || lp->status != 1) break;
    if (lp->entercol < 0) {
      lp->leaverow = -2;
      if (lp->nrejected > 0) {
        debugprintf(lpenvof(lp), "Numeric Warning: primal small pivot %g\n", lp->bestrejectedval);
        lp->nrejected = -lp->nrejected;
        if (int rc = primalpoll(lp, work)) {
          result = rc;
          break;
        }
        if (lp->status != 1) break;
        continue;
      }
      break;
    }
    int s = onestep(it, dq);
    if (s < 0) {
      result = -s;
      break;
    }
    if (s == 2) continue;
    if (s == 3) {
      if (lp->nrejected % 10 == 0) {
        if (int rc = primalpoll(lp, work)) {
          result = rc;
          break;
        }
        if (lp->status != 1) break;
      }
      continue;
    }
    break;
  }
  if (result == 0 && !it.pivoted && lp->refactorreason == 0 && lp->status == 1) {
    if (it.f->updatecount * 5 > 4 * it.f->updatelimit) {
      lp->refactorreason = 9;
    } else {
      restorerejected<T>(lp);
      return primalrecomputeduals<T>(lp, work);
    }
  }
  restorerejected<T>(lp);
  return result;
}

#define TVK_INSTANTIATE(T)                                          \
  template double maxbasicdj<T>(LpWork *, WorkCounter *);           \
  template double maxbasicdjresidual<T>(LpWork *, const T *);       \
  template int primalnumericsfallback<T>(LpWork *, int);            \
  template int primalbasischange<T>(LpWork *, WorkCounter *);       \
  template int primalrecomputeduals<T>(LpWork *, WorkCounter *);    \
  template bool primalinfeasproven<T>(LpWork *, WorkCounter *, double); \
  template int primalbacktotightstart<T>(LpWork *, WorkCounter *);  \
  template void primalleavetightpass<T>(LpWork *);                  \
  template int primaliterate<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
