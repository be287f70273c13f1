// The basic values of the primal simplex: their update along the entering
// column after a pivot or bound flip with the resulting changes of the
// phase-1 costs, their recomputation from the right-hand side after a
// refactorisation with its accuracy checks, the perturbations against
// degeneracy, and the iteration log line with its stall watch.
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "variants/pwl.h"

namespace tvk {

// Keeps the basic values of the primal simplex and their letters in step with the basis.
// updatevalues chooses between incremental, which moves the values along the pivot column, and
// refresh, which solves for them again and judges the accuracy. Both classify values with
// primalletter, keep lp->ninf equal to the number of 'A' and 'B' letters, and set the dual state
// back when phase-one costs change. Values are stored relative to the lower bound when it is
// finite. Perturbations move basic values and book the moves in rhsshift and shiftobj, so that a
// later solve and the objective still agree.
char primalletter(double x, double r, double f, double infbound) {
  if (x < -f) return 'B';
  // Within tolerance of the lower bound, a range of 0 gives 'X', so fixed variables stay out of
  // the perturbation of 'L' and 'U'.
  if (x <= f) return r == 0 ? 'X' : 'L';
  // Without an upper bound a value can be neither 'U' nor 'A'. For a range of 10 and a tolerance
  // of 1e-6, 9.5 is 'N' here, while 10.5 falls through to 'A'.
  if (x < r - f || r >= infbound) return 'N';
  if (x <= r + f) return 'U';
  return 'A';
}

namespace {

Env *envof(const LpWork *lp) { return lp->model ? lp->model->env : nullptr; }

bool infeasible(char s) { return s == 'A' || s == 'B'; }

// Phase-1 cost of a position by its letter.
double p1cost(char s, double bigm) { return s == 'B' ? -bigm : (s == 'A' ? bigm : 0.0); }

// A variable without a lower bound gets 'F', whatever its value, and so never counts as
// infeasible.
template <class T> char letterof(const LpWork *lp, int var, T x, T r) {
  if (lp->lb[var] <= -lp->infbound) return 'F';
  return primalletter(Scalar<T>::todouble(x), Scalar<T>::todouble(r), lp->feastol, lp->infbound);
}

// The correction vector of the duals in rho, by basis position.
template <class T> struct Correction {
  // Entries are appended without a search for duplicates, so a position may be added at most once
  // per update. incremental ensures this by handling the pivot row apart from the loop.
  SparseVecT<T> *v;
  void add(int i, T d) {
    v->ind[v->count] = i;
    v->val[v->count] = d;
    v->count++;
  }
};

// Integer bookkeeping around an update; before is the count measured
// before it (or -1 for none).
template <class T> int intbookkeeping(LpWork *lp, int before) {
  // A fraccount of -1 means unknown. It stays so while the basis is infeasible, and a full count
  // is made on the first call without infeasibilities.
  if (lp->intbasis <= 1 || !lp->vtype) return 0;
  if (lp->ninf > 0) {
    lp->fraccount = -1;
    return 0;
  }
  if (lp->fraccount == -1 || before < 0) return countfracbasics<T>(lp);
  return updatefraccount<T>(lp, before);
}

// The incremental update after a pivot or bound flip; se: the weighted
// rules, whose reduced costs take the phase-1 cost changes at once.
template <class T> int incremental(LpWork *lp, bool se, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  int q = lp->entercol, r = lp->leaverow;
  const double bigm = pp->bigm, inf = lp->infbound;
  int before = -1;
  bool counting = lp->intbasis > 1 && lp->vtype && lp->ninf == 0 && lp->fraccount >= 0;
  // The count over the affected rows has to be taken before their values change, since the update
  // works from the difference.
  if (counting) before = countfracpivotrows<T>(lp);
  Correction<T> c{v.rho};
  c.v->count = 0;
  T h;
  double lq = lp->lb[q];
  int ninf0 = lp->ninf;
  double ops = 0;
  double dqpos = 0;  // phase-1 change at r under the weighted rules
  // No row leaves, so the basis stays and only the step length matters: the distance to entervalue
  // if the variable stops between its bounds, otherwise the full width of its range.
  if (r < 0) {
    double val = lp->entervalue;
    if (lp->enterstatus >= 0) h = static_cast<T>(lp->enterdown ? val - lq : lp->ub[q] - val);
    else h = static_cast<T>(lp->ub[q] - lq);
  } else {
    int p = lp->leavevar;
    char sp = lp->rowstate[r];
    double rp = lp->ub[p] < inf ? lp->ub[p] - lp->lb[p] : inf;
    T xr = v.xbasic[r];
    // vstat already holds the leaving variable's new status. Unless it goes to its lower bound,
    // the range is taken off to get the distance to the bound it reaches: a value of 12 with range
    // 10 leaves 2, and a pivot of 0.5 then gives theta = 4.
    if (lp->vstat[p] != -1) xr -= static_cast<T>(rp < inf ? rp : 0);
    T theta = xr / static_cast<T>(lp->colpivot);
    double off = lq > -inf ? lp->entervalue - lq : lp->entervalue;
    v.xbasic[r] = theta + static_cast<T>(off);
    // basicrange[r] must already belong to the entering variable here, while sp above still holds
    // the letter of the leaving one.
    char s = letterof<T>(lp, q, v.xbasic[r], pp->basicrange[r]);
    lp->rowstate[r] = s;
    // The weighted rules have applied enterdj with the pivot, so they pass on the phase-one cost
    // alone; the other rules need both parts in one entry.
    T d0 = se ? T(0) : pp->enterdj;
    T dm = static_cast<T>(p1cost(s, bigm));
    if (d0 + dm != T(0)) c.add(r, d0 + dm);
    dqpos = p1cost(s, bigm);
    if (infeasible(sp)) lp->ninf--;
    if (infeasible(s)) lp->ninf++;
    if (se) {
      // A nonbasic variable has no phase-one cost. Dropping -bigm raises the leaving variable's
      // reduced cost by bigm, and dropping +bigm lowers it.
      if (sp == 'B') v.dj[p] += static_cast<T>(bigm);
      else if (sp == 'A') v.dj[p] -= static_cast<T>(bigm);
    }
    h = lp->enterdown ? -theta : theta;
  }
  const SparseVecT<T> *a = v.pivotcol;
  const T zt = static_cast<T>(lp->zerotol);
  // A negative count means a dense column indexed by row, where entries up to zerotol are skipped.
  // Otherwise val[t] belongs to row ind[t].
  int cnt = a->count < 0 ? lp->m : a->count;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    T al = a->val[t];
    if (a->count < 0 && !(Scalar<T>::abs(al) > zt)) continue;
    if (i == r) continue;
    v.xbasic[i] -= h * al;
    char old = lp->rowstate[i];
    // The value of a free variable moves, but its letter never changes, so it causes no cost
    // change.
    if (old == 'F') continue;
    char s = primalletter(Scalar<T>::todouble(v.xbasic[i]), Scalar<T>::todouble(pp->basicrange[i]), lp->feastol, inf);
    lp->rowstate[i] = s;
    // The cost change is the difference between letters: from 'B' to 'N' it is 0 - (-bigm) = bigm,
    // and from 'B' straight to 'A' it is 2 * bigm.
    double dc = p1cost(s, bigm) - p1cost(old, bigm);
    if (dc != 0) c.add(i, static_cast<T>(dc));
    if (infeasible(old)) lp->ninf--;
    if (infeasible(s)) lp->ninf++;
    (void)head;
  }
  ops += 4.0 * cnt;
  // Basic columns with pieces that crossed breakpoints go on their new pieces.
  if (lp->pwlwork) pwlsettlecolumn<T>(lp);
  if (!se) {
    if (r < 0 && c.v->count > 0 && pp->dualstate == 1) pp->dualstate = 2;
  } else if (c.v->count > 0 || dqpos != 0) {
    // In candidate state 1 the cost changes collected in rho are applied to the reduced costs at
    // once. Otherwise both states go back to 0, the values setuppricing starts with.
    if (pp->candstate == 1) {
      // The enterdj part of position r was applied with the pivot.
      applybasiccostchange<T>(lp, work);
      pp->candstate = 1;
      pp->dualstate = 0;
    } else {
      pp->dualstate = 0;
      pp->candstate = 0;
    }
  }
  // Duals formed with phase-one costs no longer apply once the last infeasibility is gone.
  if (ninf0 > 0 && lp->ninf == 0) pp->dualstate = 0;
  primalcharge(lp, work, ops);
  if (counting || (lp->intbasis > 1 && lp->vtype)) return intbookkeeping<T>(lp, before);
  return 0;
}

// The right-hand side of the basic values: b (plus shifts) minus the
// nonbasic part, the superbasics and nonbasic slacks away from 0 included.
template <class T> void nonbasicrhs(LpWork *lp, T *b) {
  // For a right-hand side of 10, a column at lower bound 2 with entry 3 leaves 4. Slacks have unit
  // columns, so their value is subtracted directly.
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int m = lp->m, n = lp->n;
  for (int i = 0; i < m; i++) b[i] = static_cast<T>(lp->rhs[i]);
  if (lp->shiftlevel != 0)
    for (int i = 0; i < m; i++) b[i] += pp->rhsshift[i];
  auto sub = [&](int j, double x) {
    if (x == 0) return;
    if (j >= n) {
      b[j - n] -= static_cast<T>(x);
      return;
    }
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) b[lp->rowind[e]] -= static_cast<T>(x * lp->val[e]);
  };
  for (int j = 0; j < n + m; j++) {
    int st = lp->vstat[j];
    if (st == -1 || st == -4) sub(j, lp->lb[j]);
    else if (st == -2 || st == -5) sub(j, lp->ub[j]);
  }
  for (int k = 0; k < lp->nsuper; k++) {
    int j = lp->superidx[k];
    // The superbasic list may still name variables that have since entered the basis or gone to a
    // bound. The status test keeps these from being subtracted twice or while basic.
    if (lp->vstat[j] == -3) sub(j, lp->superval ? lp->superval[k] : 0.0);
  }
}

// Puts the run back on the slack basis in place. The basic values are not recomputed here:
// refactorreason = 1 asks for a new factorisation, and the 'N' letters are provisional until the
// next refresh.
template <class T> void discardcrushed(LpWork *lp, bool se, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  lp->ntmpfix = 0;
  f->fresh = 1;
  slackbasisstatuses<T>(lp);
  for (int i = 0; i < lp->m; i++) {
    int s = lp->n + i;
    f->basishead[i] = s;
    lp->vstat[s] = i;
    pp->basicrange[i] = static_cast<T>(lp->ub[s] < lp->infbound ? lp->ub[s] - lp->lb[s] : lp->infbound);
    lp->rowstate[i] = 'N';
    // Every row of the identity has norm 1.
    if (pp->dualnorms) pp->dualnorms[i] = T(1);
  }
  lp->nsuper = 0;
  lp->runiters += 1;
  lp->refactorreason = 1;
  lp->leaverow = -1;
  if (lp->markowitztol < 0.5) lp->markowitztol = 0.5;
  logprintf(envof(lp), "Warning: Primal crushed basis discarded.\n");
  if (se) {
    // The slacks are basic now, so the reference frame restarts with the structural columns alone,
    // at weight 1.
    for (int j = 0; j < lp->n + lp->m; j++) {
      pp->weights[j] = j < lp->n ? T(1) : T(0);
      if (lp->refframe) lp->refframe[j] = j < lp->n ? 1 : 0;
    }
  }
  // The statuses changed wholesale, so a valid nonbasic matrix is refilled to match them.
  if (lp->nbrows && isnonbasicmatvalid(lp->nbrows)) fillnonbasicmat(lp->nbrows, lp, 0, work);
}

// Turns infeasibility that appeared in a feasible run into a pivot tolerance: a loss of 0.05 gives
// 0.125. If the run was not feasible before, the sum says nothing about accuracy and the lowest
// value is returned. The negated test sends a NaN there too.
double markowitzcandidate(bool wasfeasible, double l) {
  if (!wasfeasible || !(l > 1e-4)) return 1e-4;
  if (l > 1) return 0.5;
  if (l > 0.1) return 0.25;
  if (l > 0.01) return 0.125;
  if (l > 0.001) return 0.0625;
  return 0.03125;
}

// Compares the largest solved value nn with the largest right-hand side entry o, and checks the
// relative residual v. With o = 1 and nn = 5e8 the 1e8 step applies and gives at least 0.125. The
// first test only adds to numtrouble; such cases also meet the second and return 0.5.
double residualladder(LpWork *lp, double o, double nn, double v, double mk) {
  if (o * 1e20 < nn || v > 1) lp->numtrouble += 50;
  if (o * 1e10 < nn || v > 1e-8) return 0.5;
  auto atleast = [&](double x) { return mk > x ? mk : x; };
  if (o * 1e9 < nn || v > 4e-9) return atleast(0.25);
  if (o * 1e8 < nn || v > 1e-9) return atleast(0.125);
  if (o * 1e7 < nn || v > 4e-10) return atleast(0.0625);
  if (o * 1e6 < nn || v > 1e-10) return atleast(0.03125);
  return mk;
}

// The recomputation of every basic value; 0, 10034, or the error of the
// nonbasic-matrix rebuild.
template <class T> int refresh(LpWork *lp, bool se, bool perturbdue, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  Env *env = envof(lp);
  int m = lp->m;
  double inf = lp->infbound;
  double iter = lp->runiters;
  // g limits how far the solved values may grow. With no dual infeasibilities it is 1e99, but a
  // warm-started first pass gets only 1e16.
  double g = (lp->ndualinf + 1) * 1e99;
  if (iter == 0 && (lp->warmbasis == 1 || lp->warmbasis == 2)) g = lp->ndualinf * inf + 1e16;
  SparseVecT<T> *b = v.workvec1;
  nonbasicrhs<T>(lp, b->val);
  b->count = -1;
  // Both maxima start at 1e-9, so a zero right-hand side does not cause a division by 0 in the
  // relative residual.
  double o = 1e-9;
  T oq = Scalar<T>::fromdouble(1e-9), resq = 0;
  for (int i = 0; i < m; i++) {
    T a = Scalar<T>::abs(b->val[i]);
    if (a > oq) oq = a;
    o = std::fmax(o, Scalar<T>::todouble(a));
  }
  int stats = env ? env->TORV_PAR_LPSTATS : 0;
  // The residual is formed on each fifth refactorisation, or when the statistics setting asks for
  // it, because it costs a pass over the basis columns.
  bool fifth = lp->refactorcount % 5 == 4;
  bool keep = fifth || stats == 2 || stats == -3;
  T *copy = v.scratch;
  // The check after the solve needs the original right-hand side, so it is kept apart from the
  // solve's vectors.
  if (keep)
    for (int i = 0; i < m; i++) copy[i] = b->val[i];
  ftran(f, b, v.workvec2, 0, work);
  densify(v.workvec2, m, v.zerofill);
  T *x = v.workvec2->val;
  // Finite means within the instance's own range (binary128 goes far past
  // the largest double).
  T big = 0;
  bool finite = true;
  for (int i = 0; i < m; i++) {
    T a = Scalar<T>::abs(x[i]);
    if (!(a <= Scalar<T>::maxfinite())) finite = false;
    else if (a > big) big = a;
  }
  double nn = finite ? Scalar<T>::todouble(big) : INFINITY;
  double res = 0;
  if (keep) {
    // zerofill must be all zero on entry and is cleared again in the comparison loop below; it is
    // shared scratch that others expect to find zero.
    T *bx = v.zerofill;
    const int32_t *head = f->basishead;
    for (int i = 0; i < m; i++) {
      int j = head[i];
      if (j >= lp->n) {
        bx[j - lp->n] += x[i];
        continue;
      }
      for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) bx[lp->rowind[e]] += x[i] * static_cast<T>(lp->val[e]);
    }
    for (int i = 0; i < m; i++) {
      T r = Scalar<T>::abs(copy[i] - bx[i]);
      if (r > resq) resq = r;
      res = std::fmax(res, Scalar<T>::todouble(r));
      bx[i] = 0;
    }
    recordlpstat(&lp->lpstats.stat[LPST_PRIMALRES], res);
    // With pieces the residual is judged in T before any narrowing.
    if (lp->pwlwork ? resq > Scalar<T>::fromdouble(lp->feastol) : res > lp->feastol) lp->pinftrouble++;
    // Only the fifth passes hand a relative residual to the ladder. On the others it is 0, and
    // growth alone decides.
    res = fifth ? res / o : 0;
    resq = fifth ? resq / oq : T(0);
  }
  T *old = v.xbasic;
  // The solution is taken over by swapping buffers, not by copying, so a pointer to xbasic read
  // before this call is stale afterwards.
  v.xbasic = x;
  v.workvec2->val = old;
  v.workvec2->count = 0;
  // A value that is not finite made nn infinite, which exceeds any finite limit. The test comes
  // after the swap, so xbasic already holds the rejected values, not yet measured from the lower
  // bounds.
  if (g * g < nn || g * o < nn) return 10034;
  const int32_t *head = f->basishead;
  for (int i = 0; i < m; i++) {
    double lb = lp->lb[head[i]];
    // From here on values are distances from the lower bound: a basic variable at 7 with lower
    // bound 5 is stored as 2.
    if (lb > -inf) v.xbasic[i] -= static_cast<T>(lb);
  }
  // After more than five residuals above the tolerance, feastol grows tenfold, for example from
  // 1e-6 to 1e-5. This precedes the classification, so the letters below use the new tolerance. At
  // 1e-3 or more it is not raised; the run may be marked for recovery instead.
  if (lp->pinftrouble > 5) {
    if (lp->feastol >= 1e-3) {
      if (lp->precision == 0 && (!env || env->Quad == -1)) lp->status = LPS_RECOVER;
    } else {
      lp->pinftrouble = 0;
      lp->feastol *= 10;
    }
  }
  // Basic columns with pieces go on the pieces that hold their values
  // before the values are classified.
  if (lp->pwlwork && finite) pwlsettlebasics<T>(lp);
  int ninf0 = lp->ninf, ninf = 0;
  // l and lq hold the same sum of infeasibilities, once in double and once in T, because the
  // piecewise-linear ladder compares without narrowing.
  double l = 0;
  T lq = 0;
  for (int i = 0; i < m; i++) {
    char s = letterof<T>(lp, head[i], v.xbasic[i], pp->basicrange[i]);
    lp->rowstate[i] = s;
    if (s == 'B') {
      l -= Scalar<T>::todouble(v.xbasic[i]);
      lq -= v.xbasic[i];
    } else if (s == 'A') {
      l += Scalar<T>::todouble(v.xbasic[i] - pp->basicrange[i]);
      lq += v.xbasic[i] - pp->basicrange[i];
    }
    if (infeasible(s)) ninf++;
  }
  // weightinit is 1 only until a recomputation has been accepted, so this test guards the starting
  // basis and not later ones.
  bool crushed = lp->weightinit == 1 && l > 1e30;
  if ((iter > 0 && crushed) || (iter == 0 && (!finite || crushed))) {
    discardcrushed<T>(lp, se, work);
    return 0;
  }
  if (!finite) {
    lp->status = 12;
    return 0;
  }
  lp->weightinit = 0;
  bool wasfeasible = ninf0 == 0;
  double mk;
  if (lp->pwlwork) {
    // With pieces the ladder compares J, sizes and residual in T.
    mk = pwlmarkowitz<T>(wasfeasible, lq, oq, big, resq, &lp->numtrouble);
  } else {
    mk = markowitzcandidate(wasfeasible, l);
    mk = residualladder(lp, o, nn, res, mk);
  }
  // The tolerance is only ever raised here; a good solve does not relax it.
  if (lp->markowitztol < mk) {
    lp->markowitztol = mk;
    logprintf(env, "Warning: Markowitz tolerance tightened to %g\n", mk);
  }
  int reason = lp->refactorreason;
  if (perturbdue) {
    perturbboundbasics<T>(lp);
    lp->perturbcheckiter = lp->runiters;
    lp->degenatcheck = lp->degencount;
  } else if (lp->shiftpending == 1) {
    lp->shiftpending = 0;
    // A repaired first basis that is feasible with small dual infeasibility could already be
    // optimal, and a shift would only disturb it.
    bool skip = ninf == 0 && iter == 0 && lp->repairmode != 0 && lp->dualinf <= lp->opttol;
    if (!skip) perturbinfeasiblebasics<T>(lp);
    // The letters were changed by the shift, so the count made during classification is out of
    // date.
    ninf = 0;
    for (int i = 0; i < m; i++)
      if (infeasible(lp->rowstate[i])) ninf++;
    if (!wasfeasible) pp->dualstate = 0;
  } else if (lp->refactorcount % (lp->shiftlevel + 2) == 1 && lp->nsuper == 0 && lp->perturbvalue > 0 &&
             !(reason >= 3 && reason <= 8) && !(lp->pwlwork && lp->primdualswitch > 2 && lp->shiftlevel > 1)) {
    // With piecewise-linear costs a run that stalled more than twice and
    // is perturbed already is perturbed no further.
    if (lp->degencount - lp->degenatcheck > 0.9 * (lp->runiters - lp->perturbcheckiter)) perturbboundbasics<T>(lp);
    lp->perturbcheckiter = lp->runiters;
    lp->degenatcheck = lp->degencount;
  }
  if (wasfeasible) recordlpstat(&lp->lpstats.stat[LPST_FEASLOSS], l);
  if (!wasfeasible && ninf == 0) pp->dualstate = 0;
  // The weighted rules carry phase-one costs in their reduced costs, so infeasibility before or
  // after the solve makes these out of date.
  if (se && (ninf0 > 0 || ninf > 0)) pp->dualstate = 0;
  lp->refactorreason = 0;
  lp->ninf = ninf;
  primalcharge(lp, work, 6.0 * m);
  if (lp->intbasis > 1 && lp->vtype) {
    if (ninf == 0) return countfracbasics<T>(lp);
    lp->fraccount = -1;
  }
  return 0;
}

// The incremental path needs an earlier pivot since the factorisation, or a positive carryperiod.
// Reason 9 forces a full solve, and so does a scheduled perturbation while nothing is shifted yet,
// since only refresh carries it out.
template <class T> int updatevalues(LpWork *lp, bool se, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  double total = lp->runiters + lp->itercount;
  bool atperturb = lp->perturbiter >= 0 && total == lp->perturbiter;
  bool incr = (lp->shiftlevel != 0 || !atperturb) && (pp->itersincefactor > 0 || pp->carryperiod > 0) &&
              lp->refactorreason != 9;
  if (incr) {
    int rc = 0;
    // A leaverow of -1 is a bound flip and still moves the basic values; a lower number or no
    // entering column leaves them as they are.
    if (lp->entercol >= 0 && lp->leaverow >= -1) rc = incremental<T>(lp, se, work);
    if (pp->itersincefactor == 0) lp->refactorreason = 0;
    return rc;
  }
  return refresh<T>(lp, se, atperturb && lp->shiftlevel == 0, work);
}

// Books a move delta of the basic variable at position i in the shifts.
template <class T> void bookmove(LpWork *lp, int i, double delta) {
  // Moving a basic variable by delta changes the row activity by delta times its column, so the
  // same amount goes into rhsshift and the next solve returns the moved value. With cost 5 and
  // delta 0.01, shiftobj falls by 0.05 and cancels the rise in the objective. nonbasicrhs reads
  // rhsshift only if shiftlevel is not 0, so callers raise that first.
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int j = lpfactor<T>(lp)->basishead[i];
  if (j >= lp->n) {
    pp->rhsshift[j - lp->n] += static_cast<T>(delta);
    return;
  }
  lp->shiftobj -= delta * lp->obj[j];
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
    pp->rhsshift[lp->rowind[e]] += static_cast<T>(delta * lp->val[e]);
}

// Seeds the draws from the iteration count and puts the old seed back on destruction, so a
// perturbation can be repeated and the model's seed is unchanged afterwards. Without a model the
// draws start from state 0.
struct Reseed {
  Model *model;
  int64_t old = 0;
  RandState rs{0};
  Reseed(Model *m, double iter) : model(m) {
    if (model) {
      setmodelseed(model, static_cast<int64_t>(iter), &old);
      rs.state = model->randstate;
    }
  }
  int next() { return randint(&rs); }
  ~Reseed() {
    if (model) setmodelseed(model, old, nullptr);
  }
};

}  // namespace

// Pulls infeasible basics just inside the bound they violate and books the moves. lp->ninf is not
// updated here; refresh counts again after the call.
template <class T> void perturbinfeasiblebasics(LpWork *lp) {
  // Piecewise-linear costs: the piecewise-linear primal's own rules.
  if (lp->pwlwork) {
    pwlpullinside<T>(lp);
    return;
  }
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int m = lp->m;
  lp->shiftlevel += 2;
  Reseed rs(lp->model, lp->runiters);
  for (int i = 0; i < m; i++) {
    char s = lp->rowstate[i];
    if (s != 'A' && s != 'B') continue;
    double r = Scalar<T>::todouble(pp->basicrange[i]);
    // The offset is capped at half the range, so the new value stays on its own side. With range
    // 10, perturbvalue 1e-3 and t = 0.5, a value above the range becomes 9.9995. A range of 0 puts
    // it exactly on the bound, with letter 'X'.
    double o = std::fmin(lp->perturbvalue, r / 2);
    double t = static_cast<double>(rs.next() % m) / m;
    double x = Scalar<T>::todouble(v.xbasic[i]), nx;
    if (s == 'A') {
      nx = r - o * t;
      lp->rowstate[i] = r == 0 ? 'X' : (r - nx <= lp->feastol ? 'U' : 'N');
    } else {
      nx = o * t;
      lp->rowstate[i] = r == 0 ? 'X' : (nx <= lp->feastol ? 'L' : 'N');
    }
    double delta = nx - x;
    v.xbasic[i] = static_cast<T>(nx);
    if (delta != 0) bookmove<T>(lp, i, delta);
  }
}

// Moves basics that sit on a bound into their range, so that they no longer block steps of
// positive length. shiftlevel rises by 2 even if no value moves, which makes refresh consider a
// perturbation less often.
template <class T> void perturbboundbasics(LpWork *lp) {
  if (lp->pwlwork) {
    pwlperturbbasics<T>(lp);
    return;
  }
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  Env *env = envof(lp);
  int m = lp->m;
  lp->shiftlevel += 2;
  double p = lp->perturbvalue;
  {
    Reseed rs(lp->model, lp->runiters);
    for (int i = 0; i < m; i++) {
      char s = lp->rowstate[i];
      if (s != 'L' && s != 'U') continue;
      double r = Scalar<T>::todouble(pp->basicrange[i]);
      // The amount lies between p and 2p: with p = 1e-4, m = 100 and a draw of 50 it is 1.5e-4.
      // The random part keeps ties from simply moving together.
      double amt = p * (m + (rs.next() % m)) / m;
      double x = Scalar<T>::todouble(v.xbasic[i]);
      double nx = s == 'L' ? x + amt : x - amt;
      // A range too narrow for the amount leaves the variable where it is, so this never creates
      // an infeasibility.
      if (nx < 0 || nx > r) continue;
      v.xbasic[i] = static_cast<T>(nx);
      lp->rowstate[i] = 'N';
      bookmove<T>(lp, i, nx - x);
    }
  }
  double param = env ? env->PerturbValue : 2e-4;
  // A repeated perturbation is three times stronger, until the value reaches a million times the
  // parameter.
  if (lp->perturbvalue < 1e6 * param) lp->perturbvalue *= 3;
  // A negative perturbiter switches off the scheduled perturbation in updatevalues.
  lp->perturbiter = -1;
}

template <class T> int updateprimalvalues(LpWork *lp, WorkCounter *work) { return updatevalues<T>(lp, false, work); }
template <class T> int updateprimalvaluesse(LpWork *lp, WorkCounter *work) { return updatevalues<T>(lp, true, work); }

// With withsuper set, the superbasics and shiftobj join the sum, which takes the booked
// perturbation moves out again. Both are in scaled units and so must be added before the division
// by objscale.
template <class T> double primalobjective(const LpWork *lp, int withsuper) {
  LpWork *w = const_cast<LpWork *>(lp);
  const SimplexVecs<T> &v = lpvecs<T>(w);
  // Summed in the instance's precision over its basic values, narrowed once.
  T obj = 0;
  double inf = lp->infbound;
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    double c = lp->obj[j];
    if (c == 0) continue;
    if (st == -1 || st == -4) obj += static_cast<T>(c * lp->lb[j]);
    else if (st == -2 || st == -5) obj += static_cast<T>(c * lp->ub[j]);
    else if (st >= 0) obj += static_cast<T>(c) * (v.xbasic[st] + static_cast<T>(lp->lb[j] > -inf ? lp->lb[j] : 0.0));
  }
  if (withsuper)
    for (int k = 0; k < lp->nsuper; k++) {
      int j = lp->superidx[k];
      if (j < lp->n && lp->vstat[j] == -3) obj += static_cast<T>(lp->obj[j] * (lp->superval ? lp->superval[k] : 0.0));
    }
  // Without this term the objective would include the cost of the perturbed moves.
  if (withsuper) obj += static_cast<T>(lp->shiftobj);
  // The intercepts of the current pieces of a piecewise-linear objective.
  if (lp->pwlwork && lp->pwlwork->piecemode == 1) obj += static_cast<T>(lp->pwlwork->objcon);
  if (lp->objscale != 0) obj /= static_cast<T>(lp->objscale);
  // With pieces the constant joins the sum, which is narrowed once.
  if (lp->pwlwork) return Scalar<T>::todouble(obj + Scalar<T>::fromdouble(lp->objconst));
  return Scalar<T>::todouble(obj) + lp->objconst;
}

// Besides printing, this is the stall watch: it compares the line with the previous one and may
// change the phase-one method or ask for a switch. It therefore has to run once per logged line,
// as the counts are measured in lines.
template <class T> void primallogline(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const SimplexVecs<T> &v = lpvecs<T>(lp);
  lp->dualobj = primalobjective<T>(lp, 1);
  double sum = 0;
  if (lp->pwlwork) {
    sum = pwlprimalinfeasibility<T>(lp);
  } else {
    for (int i = 0; i < lp->m; i++) {
      char s = lp->rowstate[i];
      if (s == 'F') continue;
      double x = Scalar<T>::todouble(v.xbasic[i]), r = Scalar<T>::todouble(pp->basicrange[i]);
      if (x < -lp->feastol) sum -= x;
      else if (r < lp->infbound && x > r + lp->feastol) sum += x - r;
    }
  }
  lp->primalinf = sum;
  int calls = pp->logcalls++;
  bool stall = false;
  // While infeasible, the sum must fall by more than zerotol. Once it is 0 and there are no
  // superbasics, the objective must fall instead. The negated comparison also counts a NaN as a
  // stall.
  if (pp->lastpinf > 1e-7) stall = !(sum < pp->lastpinf - lp->zerotol);
  else if (sum == 0 && lp->nsuper == 0 && calls > 0) {
    // With pieces the fall of the objective is formed from the widened
    // values in the record's scalar.
    if (lp->pwlwork)
      stall = !(Scalar<T>::fromdouble(pp->lastobj) - Scalar<T>::fromdouble(lp->dualobj) >
                Scalar<T>::fromdouble(lp->zerotol));
    else
      stall = !(lp->dualobj < pp->lastobj - lp->zerotol);
  }
  if (stall) pp->logstalls++;
  pp->lastpinf = sum;
  pp->lastobj = lp->dualobj;
  if (pp->logstalls > 10) {
    // The first answer to more than ten stalls is to leave composite phase one, with fresh duals
    // and a refactorisation. composite is then 0, so this happens once and later stalls reach the
    // second test.
    if (pp->phase == 1 && pp->composite == 1) {
      pp->dualstate = 0;
      pp->composite = 0;
      pp->liststart = 0;
      lp->refactorreason = 5;
    } else if (pp->logstalls > 50 && 20 * pp->logstalls > calls + 1) {
      lp->status = LPS_SWITCH;
    }
  }
  double dinf = lp->dualinf;
  // With superbasics left the point is not finished, so the line shows a value above the
  // tolerance: three superbasics at 1e-6 print 4e-6.
  if (lp->nsuper > 0 && dinf <= lp->opttol) dinf = (lp->nsuper + 1) * lp->opttol;
  primalprintline(lp, work, lp->runiters + lp->itercount, lp->objsense * lp->dualobj, sum, dinf);
  // The mark is set after the line: the printer only prints past it.
  lp->lastlogiter = lp->iterflips;
}

#define TVK_INSTANTIATE(T)                                          \
  template int updateprimalvalues<T>(LpWork *, WorkCounter *);      \
  template int updateprimalvaluesse<T>(LpWork *, WorkCounter *);    \
  template void perturbinfeasiblebasics<T>(LpWork *);               \
  template void perturbboundbasics<T>(LpWork *);                    \
  template double primalobjective<T>(const LpWork *, int);          \
  template void primallogline<T>(LpWork *, WorkCounter *);
// The helpers in the unnamed namespaces need no entry here, since they are instantiated through
// these functions.
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
