// The primal pricing record and the weighted pricing rules of the primal
// simplex: projected steepest edge (rules 1 and 3) and devex (rule 2), with
// one weight per variable, a reference framework, a candidate list sorted
// into power-of-two score levels and reduced costs updated after every
// pivot. Also the switch from partial pricing to a weighted rule while the
// primal runs.
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "variants/pwl.h"
#include "simplex/primalkit.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

// Creates the record at most once: a second call finds the existing one and returns 0 without
// touching it, so arrays already attached to it survive.
template <class T> int newprimalpricing(LpWork *lp) {
  if (lpprimalpricing<T>(lp)) return 0;
  PrimalPricingT<T> *pp = envzalloc<PrimalPricingT<T>>(factorenv(lp), 1);
  if (!pp) return TVK_ERROR_OUT_OF_MEMORY;
  lpprimalpricing<T>(lp) = pp;
  return 0;
}

// Needs the record from newprimalpricing and expects it to hold no arrays yet, since the pointers
// are overwritten. Success is tested once at the end, so after an out-of-memory return some arrays
// may exist; they stay attached to the record, where freeprimalrecord finds them.
template <class T> int allocprimalarrays(LpWork *lp) {
  Env *env = factorenv(lp);
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  size_t nm = static_cast<size_t>(lp->n) + lp->m, m1 = static_cast<size_t>(lp->m) + 1;
  // Two slots per row, because primalratiopiecewise can add two breakpoints for a single column
  // entry. With m = 100 this gives 202 slots.
  size_t rw = 2 * m1;
  pp->weights = envzalloc<T>(env, nm + 1);
  pp->rhsshift = envzalloc<T>(env, m1);
  pp->duals = envzalloc<T>(env, m1);
  pp->links = envzalloc<int32_t>(env, nm + 1);
  pp->basicrange = envzalloc<T>(env, m1);
  pp->levels = envzalloc<double>(env, PRIMAL_NLEVELS);
  pp->ratiowork1 = envzalloc<int32_t>(env, rw);
  pp->ratiowork2 = envzalloc<T>(env, rw);
  pp->tightstart = envzalloc<int32_t>(env, nm + 1);
  if (pp->weights && pp->rhsshift && pp->duals && pp->links && pp->basicrange && pp->levels && pp->ratiowork1 &&
      pp->ratiowork2 && pp->tightstart)
    return 0;
  return TVK_ERROR_OUT_OF_MEMORY;
}

// Does nothing when there is no record. pp is a reference to the pointer kept in lp, so setting it
// to null at the end clears it there too, and a second call returns at once.
template <class T> void freeprimalrecord(LpWork *lp) {
  PrimalPricingT<T> *&pp = lpprimalpricing<T>(lp);
  if (!pp) return;
  Env *env = factorenv(lp);
  envfreep(env, &pp->weights);
  envfreep(env, &pp->rhsshift);
  envfreep(env, &pp->duals);
  envfreep(env, &pp->links);
  envfreep(env, &pp->basicrange);
  envfreep(env, &pp->levels);
  // allocprimalarrays does not create this array, but the record owns it all the same.
  envfreep(env, &pp->dualnorms);
  envfreep(env, &pp->ratiowork1);
  envfreep(env, &pp->ratiowork2);
  envfreep(env, &pp->tightstart);
  envfreearray(env, pp);
  pp = nullptr;
}

// Brings the row-wise nonbasic matrix in line with the pricing rule. Rule 0 does not keep it, so
// it is marked invalid there; a weighted rule creates it on first use and refills it from the
// current basis. A nonzero return means the creation failed.
template <class T> int syncnonbasicmat(LpWork *lp, WorkCounter *work) {
  if (lp->pricemode == 0) {
    invalidatenonbasicmat(lp->nbrows);
    return 0;
  }
  if (!lp->nbrows) {
    int rc = newnonbasicmat(lp, &lp->nbrows);
    if (rc) return rc;
  }
  fillnonbasicmat(lp->nbrows, lp, 0, work);
  return 0;
}

// Starts a new reference framework made of the variables that are nonbasic now (negative vstat).
// Weight 1 is then exact: a nonbasic variable counts itself, and no basic variable belongs to the
// framework yet. Devex can run without refframe, because there a positive weight itself marks
// membership.
template <class T> void initprimalweights(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  int nm = lp->n + lp->m;
  for (int j = 0; j < nm; j++) {
    bool nb = lp->vstat[j] < 0;
    pp->weights[j] = nb ? T(1) : T(0);
    if (lp->refframe) lp->refframe[j] = nb ? 1 : 0;
  }
  primalcharge(lp, work, 3.0 * nm);
}

namespace {

// Status -1 prices in on a negative reduced cost and -2 on a positive one; values within tol price
// in neither. Status -3 yields false here, so callers must treat it themselves.
bool iscand(int st, double d, double tol) { return (st == -1 && d < -tol) || (st == -2 && d > tol); }

template <class T> double score(const PrimalPricingT<T> *pp, int j, T d) {
  T w = pp->weights[j];
  // A basic variable's weight may be 0, and the negated test also catches NaN; both count as
  // weight 1 instead of spoiling the division. With d = -3 and w = 4 the score is 9 / 4 = 2.25.
  if (!(w > T(0))) w = T(1);
  return Scalar<T>::todouble(d * d / w);
}

// The level k above the current one with levels[k] < h <= levels[k + 1].
template <class T> int levelof(const PrimalPricingT<T> *pp, double h) {
  // Starting from the current level means the result never falls below it. The loop stops at
  // PRIMAL_NLEVELS - 2, so levels[k + 1] stays inside the array even for a score above the whole
  // table.
  int k = pp->level;
  while (k + 1 < PRIMAL_NLEVELS - 1 && h > pp->levels[k + 1]) k++;
  return k;
}

// The tolerance that the list code uses throughout; the costs flag returned beside it is not
// needed here.
template <class T> double setol(const LpWork *lp) {
  int costs;
  return primalpricetol<T>(lp, &costs);
}

}  // namespace

// Computes the reduced costs of the variables with status -1, -2 or -3 from the multipliers y and
// gathers count, sum and maximum of the dual infeasibilities. The other variables, basic ones
// included, get exactly 0.
template <class T>
void computeprimaldj(LpWork *lp, int costs, const int32_t *vstat, T *dj, const T *y, int *ninf, double *suminf,
                     double *maxinf, double tol, WorkCounter *work) {
  int nm = lp->n + lp->m;
  double ops = 3.0 * nm;
  *ninf = 0;
  *suminf = *maxinf = 0;
  for (int j = 0; j < nm; j++) {
    int st = vstat[j];
    if (st != -1 && st != -2 && st != -3) {
      dj[j] = 0;
      continue;
    }
    T d = primaldj<T>(lp, j, y, costs, &ops);
    // A column at a breakpoint may step over it onto the piece that prices it in.
    if (lp->pwlwork) {
      if (costs) d = pwlpricestep<T>(lp, j, d, tol);
      else pwlfeasstep<T>(lp, j, d, tol);
      // The step may have changed the status, and the infeasibility test below must judge the
      // variable by its new one.
      st = vstat[j];
    }
    dj[j] = d;
    double dd = Scalar<T>::todouble(d);
    // A variable with status -3 is counted whatever its reduced cost, so ninf can be positive
    // while suminf is 0.
    if (iscand(st, dd, tol) || st == -3) {
      (*ninf)++;
      *suminf += std::fabs(dd);
      if (std::fabs(dd) > *maxinf) *maxinf = std::fabs(dd);
    }
  }
  primalcharge(lp, work, ops * 1.5);
}

template <class T> void computeprimaldualsse(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  // The correction vector of partial pricing is not kept under these rules.
  pp->dualstate = 0;
  // State 0 makes primalseprice build the candidate list anew, since scores based on the old
  // multipliers no longer hold.
  pp->candstate = 0;
  computeprimalduals<T>(lp, work);
}

// Scans the candidate list for the largest score d * d / w and leaves the winner in chosen, or -1
// when no entry qualifies. Ties keep the earlier entry. It relies on the list holding the top
// score level only, which keeps the scan short.
template <class T> void selectsecandidate(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const T *dj = lpvecs<T>(lp).dj;
  double tol = setol<T>(lp);
  pp->chosen = -1;
  double best = 0;
  int t = 0;
  for (; t < pp->candcount; t++) {
    int j = pp->links[t];
    int st = lp->vstat[j];
    // A variable with status -3 wins at once, whatever its score. It may move either way, so the
    // sign of its reduced cost sets the direction: a positive one sends it down.
    if (st == -3) {
      pp->chosen = j;
      lp->enterdown = dj[j] > T(0) ? 1 : 0;
      // The break skips the loop's own increment, so the entry is counted here for the work
      // charge.
      t++;
      break;
    }
    double d = Scalar<T>::todouble(dj[j]);
    // An entry that no longer prices in is passed over, not removed; if nothing else is left,
    // chosen stays -1 and primalseprice falls back to a full scan.
    if (!iscand(st, d, tol)) {
      debugprintf(factorenv(lp), "Error:TORVFindCbarMax\n");
      continue;
    }
    double h = score(pp, j, dj[j]);
    if (pp->chosen < 0 || h > best) {
      best = h;
      pp->chosen = j;
    }
  }
  primalcharge(lp, work, 4.0 * t);
}

// One pass that keeps only the variables in the highest score level seen so far. Suppose the
// levels are 1, 2, 4, 8 and the scores arrive as 1.5, 3, 5, 6, 3. The 3 raises the level and drops
// 1.5, the 5 raises it again and drops 3, the 6 joins the 5, and the last 3 is ignored. The best
// score above levels[0] thus always ends up in the list.
template <class T> void buildsecandidates(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const T *dj = lpvecs<T>(lp).dj;
  double tol = setol<T>(lp);
  int nm = lp->n + lp->m;
  pp->candcount = 0;
  pp->level = 0;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    if (st == -3) {
      // The first variable with status -3 lifts the level to the top and empties the list, once;
      // later ones are added beside it. After that only scores above the top threshold can still
      // join.
      if (pp->level != PRIMAL_NLEVELS - 2) {
        pp->level = PRIMAL_NLEVELS - 2;
        pp->candcount = 0;
      }
      pp->links[pp->candcount++] = j;
      continue;
    }
    if (!iscand(st, Scalar<T>::todouble(dj[j]), tol)) continue;
    double h = score(pp, j, dj[j]);
    if (!(h > pp->levels[pp->level])) continue;
    if (h > pp->levels[pp->level + 1]) {
      int k = levelof(pp, h);
      if (k > pp->level) {
        pp->level = k;
        pp->candcount = 0;
      }
    }
    pp->links[pp->candcount++] = j;
  }
  pp->candstate = 1;
  primalcharge(lp, work, 2.0 * nm);
  selectsecandidate<T>(lp, work);
}

// Prices from the kept list only in state 1, as buildsecandidates leaves it. A list in any other
// state, an empty list, or one whose entries have all gone stale leads to a full scan. After that
// scan chosen is -1 only if no variable qualified.
template <class T> void primalseprice(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (pp->candcount > 0 && pp->candstate == 1) {
    selectsecandidate<T>(lp, work);
    if (pp->chosen >= 0) return;
  }
  buildsecandidates<T>(lp, work);
}

namespace {

// rho^T [N I] over the nonbasic variables into out (packed), without the
// entering column.
template <class T> void nonbasicrow(LpWork *lp, SparseVecT<T> *rho, SparseVecT<T> *out, WorkCounter *work) {
  int m = lp->m;
  // A negative count marks a vector stored dense, with val[i] belonging to position i; otherwise
  // val[t] belongs to ind[t]. The row product needs the packed form, so a dense rho is packed in
  // place, and callers get it back packed.
  if (rho->count < 0) {
    const T zt = static_cast<T>(lp->zerotol);
    int k = 0;
    for (int i = 0; i < m; i++) {
      T v = rho->val[i];
      // Cleared before the packed value is written: when k equals i, the other order would wipe
      // out the value just stored. For example, 0, 5, 0, 7 becomes indices 1, 3 with values 5, 7,
      // 0, 0.
      rho->val[i] = 0;
      if (Scalar<T>::abs(v) > zt) {
        rho->ind[k] = i;
        rho->val[k] = v;
        k++;
      }
    }
    // Entries moved down only: slot k is never above i.
    rho->count = k;
  }
  double nnz = static_cast<double>(lp->nnz);
  // Dense once the expected number of matrix entries met, nnz * count / m, reaches a third of n.
  // With n = 3000, m = 1000 and nnz = 10000 that happens at count = 100. The products are formed
  // as doubles because n * m may not fit an int.
  int dense = static_cast<double>(lp->n) * m <= 3.0 * nnz * rho->count;
  double est = static_cast<double>(countnonbasicmatnz(lp->nbrows, rho->count, rho->ind));
  int nstruct = 0;
  formpivotrowbyrow(lp->nbrows, lp, dense, est, 0, rho, out, &nstruct, lp->zerotol, work);
}

}  // namespace

// Appends the entering column with the pivot taken from the column side, so colpivot must be set
// before and out needs room for one more entry. updateprimaldj depends on this entry to change the
// entering variable's own reduced cost.
template <class T> void formprimalpivotrow(LpWork *lp, SparseVecT<T> *rho, SparseVecT<T> *out, WorkCounter *work) {
  nonbasicrow(lp, rho, out, work);
  out->ind[out->count] = lp->entercol;
  out->val[out->count] = static_cast<T>(lp->colpivot);
  out->count++;
}

namespace {

// Gives up the accumulated weights and starts over with the current nonbasic set as the framework.
template <class T> void resetweights(LpWork *lp, WorkCounter *work) {
  initprimalweights<T>(lp, work);
  debugprintf(factorenv(lp), "Resetting Norm\n");
}

// a_j^T tau (tau_i for the slack of row i).
template <class T> T colproduct(const LpWork *lp, int j, const T *tau) {
  if (j >= lp->n) return tau[j - lp->n];
  T s = 0;
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) s += tau[lp->rowind[e]] * static_cast<T>(lp->val[e]);
  return s;
}

// rho^T a_q: the entering variable's entry of the pivot row.
template <class T> T rowentry(const LpWork *lp, const SparseVecT<T> *rho, int q, T *dense) {
  for (int t = 0; t < rho->count; t++) dense[rho->ind[t]] = rho->val[t];
  T v = colproduct<T>(lp, q, dense);
  for (int t = 0; t < rho->count; t++) dense[rho->ind[t]] = 0;
  return v;
}

// Devex update. fsum is the entering column's squared norm over the reference set, recomputed from
// the column itself. Dividing it by the pivot squared gives jj, the scale at which the row raises
// the other weights.
template <class T> void devexupdate(LpWork *lp, int q, int p, int r, T arq, double *ops) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  const T zt = static_cast<T>(lp->zerotol);
  T *w = pp->weights;
  T fsum = T(1) + (w[p] > T(0) ? arq * arq : T(0));
  const SparseVecT<T> *a = v.pivotcol;
  int cnt = a->count < 0 ? lp->m : a->count;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    // Row r is left out because the leaving variable p already contributed arq * arq above.
    if (i == r || !(Scalar<T>::abs(a->val[t]) > zt)) continue;
    if (w[head[i]] > T(0)) fsum += a->val[t] * a->val[t];
  }
  T wq = w[q] > T(0) ? w[q] : T(1);
  // The larger of the two quotients, so at least 1: how far the stored weight of q was off in
  // either direction. djupdate starts a new reference set when the average grows too large.
  T ratio = fsum / wq > wq / fsum ? fsum / wq : wq / fsum;
  lp->devexratio += Scalar<T>::todouble(ratio);
  lp->devexcount++;
  T jj = fsum / (arq * arq);
  w[p] = jj > T(1) ? jj : T(1);
  const SparseVecT<T> *row = v.pivotrow;
  pp->devexwork += 40 + row->count + 1;
  for (int t = 0; t < row->count; t++) {
    int j = row->ind[t];
    if (j == q || j == p || lp->vstat[j] >= 0) continue;
    T al = row->val[t];
    if (!(Scalar<T>::abs(al) > zt)) continue;
    // Weights of the other variables only grow here. With arq = 0.5 and fsum = 2, jj is 8; a row
    // entry of 0.25 gives 0.0625 * 8 + 1 = 1.5, which replaces a weight of 1 but not one of 2.
    T nw = al * al * jj + T(1);
    if (nw > w[j]) w[j] = nw;
  }
  w[q] = T(1);
  *ops += 2.0 * cnt + 3.0 * row->count;
}

// Steepest-edge update; false when the weights were reset.
template <class T> bool seupdate(LpWork *lp, int q, int p, int r, T arq, WorkCounter *work, double *ops) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  const int32_t *head = f->basishead;
  const T zt = static_cast<T>(lp->zerotol);
  const char *fr = lp->refframe;
  T *w = pp->weights;
  T sg = lp->enterdown ? T(-1) : T(1);
  const SparseVecT<T> *a = v.pivotcol;
  int m = lp->m;
  int cnt = a->count < 0 ? m : a->count;
  SparseVecT<T> *in = v.workvec1;
  // k becomes the exact squared norm of the entering column over the framework. The entering
  // variable counts as 1 and the pivot entry separately, since the loop below skips row r.
  T k = (fr[q] ? T(1) : T(0)) + (fr[p] ? arq * arq : T(0));
  int nv = 0;
  // The dense form is cleared first because only framework rows are written to it afterwards; the
  // packed form lists just those rows.
  bool dense = a->count < 0 || a->count * f->densemult >= m;
  if (dense)
    for (int i = 0; i < m; i++) in->val[i] = 0;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    if (i == r || !(Scalar<T>::abs(a->val[t]) > zt) || !fr[head[i]]) continue;
    // Column entries take the sign sg while arq goes in as it stands. The sign does not matter for
    // k, but the right-hand side of btran needs both in the same orientation, or the inner
    // products below would mix signs.
    T al = sg * a->val[t];
    k += al * al;
    if (dense) {
      in->val[i] = al;
    } else {
      in->ind[nv] = i;
      in->val[nv] = al;
      nv++;
    }
  }
  if (fr[p]) {
    if (dense) {
      in->val[r] = arq;
    } else {
      in->ind[nv] = r;
      in->val[nv] = arq;
      nv++;
    }
  }
  in->count = dense ? -1 : nv;
  btran(f, in, v.workvec2, work);
  // tau is laid out densely in shared zero-filled work space, so that colproduct can index it by
  // row. Its entries must be cleared before any return, a reset included.
  T *tau = v.zerofill;
  SparseVecT<T> *tv = v.workvec2;
  if (tv->count < 0) {
    for (int i = 0; i < m; i++) tau[i] = tv->val[i];
  } else {
    for (int t = 0; t < tv->count; t++) tau[tv->ind[t]] = tv->val[t];
  }
  const SparseVecT<T> *row = v.pivotrow;
  bool reset = false;
  for (int t = 0; t < row->count && !reset; t++) {
    int j = row->ind[t];
    if (j == q || lp->vstat[j] >= 0) continue;
    T al = row->val[t];
    if (!(al > T(1e-12) || al < T(-1e-12))) continue;
    T s = T(2) * colproduct<T>(lp, j, tau);
    T b = al / arq;
    // Expands the squared norm of the new column: w - 2 b (a_j^T tau) + b * b * k. With arq = 2,
    // al = 1, k = 5, a_j^T tau = 1 and w = 3, b is 0.5 and the result is 0.5 * (2.5 - 2) + 3 =
    // 3.25.
    w[j] = b * (b * k - s) + w[j];
    // A squared norm this small means cancellation has eaten the weight, so all weights are
    // restarted. The leaving variable is exempt because its weight is overwritten below.
    if (w[j] < T(1e-10) && j != p) reset = true;
  }
  if (tv->count < 0) {
    for (int i = 0; i < m; i++) tau[i] = 0;
  } else {
    for (int t = 0; t < tv->count; t++) tau[tv->ind[t]] = 0;
  }
  *ops += 4.0 * cnt + 4.0 * row->count + m;
  if (!reset && k / (arq * arq) > T(1e-10)) {
    w[q] = fr[q] ? T(1) : T(0);
    w[p] = k / (arq * arq);
    return true;
  }
  resetweights<T>(lp, work);
  return false;
}

}  // namespace

// Keeps the dual steepest-edge norms current during primal pivots, if they are kept at all. It
// must run while the factor still describes the basis before the pivot, as rho is row r of that
// inverse. haverho says that the row is already in v.rho.
template <class T> void updatekeptdualnorms(LpWork *lp, bool haverho, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (lp->exactnorm <= 0 || !pp || !pp->dualnorms) return;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int r = lp->leaverow, m = lp->m;
  if (!haverho) {
    SparseVecT<T> *in = v.workvec1;
    in->count = 1;
    in->ind[0] = r;
    in->val[0] = 1;
    btranpivotrow(f, in, v.rho, work ? &work->work : nullptr);
  }
  SparseVecT<T> *rho = v.rho;
  int rn = rho->count < 0 ? m : rho->count;
  T beta = 0;
  for (int t = 0; t < rn; t++) beta += rho->val[t] * rho->val[t];
  lp->rhonorm2 = Scalar<T>::todouble(beta);
  // The leaving position is no longer in pivotcol; a dense column is listed
  // in workvec1 by its entries above the zero tolerance.
  const SparseVecT<T> *a = v.pivotcol;
  if (a->count < 0) {
    SparseVecT<T> *c = v.workvec1;
    const T zt = static_cast<T>(lp->zerotol);
    int k = 0;
    for (int i = 0; i < m; i++) {
      if (!(Scalar<T>::abs(a->val[i]) > zt)) continue;
      c->ind[k] = i;
      c->val[k] = a->val[i];
      k++;
    }
    c->count = k;
    a = c;
  }
  // tau = B^-1 rho at the positions of the column (rho is not needed after
  // the pivot: the next value update makes its correction there afresh).
  SparseVecT<T> *tau = v.workvec2;
  if (a->count > 0) ftranpartial(f, rho, tau, a->count, a->ind, work);
  else tau->count = 0;
  // The column entries carry the direction of the entering variable, so the pivot is given the
  // same sign before both go to updatedseweights.
  double pivot = lp->enterdown ? -lp->colpivot : lp->colpivot;
  updatedseweights<T>(lp, r, a, tau, pp->dualnorms, work, pivot, lp->rhonorm2);
  primalcharge(lp, work, 2.0 * rn + (v.pivotcol->count < 0 ? m : 0));
}

// Order matters here. The row of the inverse is solved first, then the pivot is recomputed from
// it, the pivot row is formed, the weights are updated from row and column, and the kept dual
// norms come last, reusing rho. colpivot, pivotcol and the leaving row must already be set.
template <class T> int updateprimalweights(LpWork *lp, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int r = lp->leaverow, q = lp->entercol, p = lp->leavevar;
  double ops = 0;
  SparseVecT<T> *in = v.workvec1;
  in->count = 1;
  in->ind[0] = r;
  in->val[0] = 1;
  btranpivotrow(f, in, v.rho, work ? &work->work : nullptr);
  T arq = static_cast<T>(lp->colpivot);
  // The entering variable's entry from the row itself, as a check of the pivot.
  if (v.rho->count >= 0) {
    lp->maxval = Scalar<T>::todouble(rowentry<T>(lp, v.rho, q, v.zerofill));
  } else {
    lp->maxval = Scalar<T>::todouble(colproduct<T>(lp, q, v.rho->val));
  }
  formprimalpivotrow<T>(lp, v.rho, v.pivotrow, work);
  if (lp->pricemode == 2) {
    devexupdate<T>(lp, q, p, r, arq, &ops);
  } else {
    seupdate<T>(lp, q, p, r, arq, work, &ops);
  }
  double a = std::fabs(Scalar<T>::todouble(arq));
  // Relative gap between the pivot from the row and the one from the column. Values 2.000003 and 2
  // give 0.000003 / 3 = 1e-6.
  double e = std::fabs(lp->maxval - Scalar<T>::todouble(arq)) / (1 + a);
  recordlpstat(&lp->lpstats.stat[LPST_PIVOTERR], e);
  (void)pp;
  primalcharge(lp, work, ops);
  updatekeptdualnorms<T>(lp, true, work);
  return 0;
}

namespace {

// Subtracts t times the row from the reduced costs and keeps the candidate
// list; measure: track the reduced costs of basic variables.
template <class T> void djupdate(LpWork *lp, const SparseVecT<T> *row, T t, bool measure, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  T *dj = lpvecs<T>(lp).dj;
  // Borrowed from the factor as scratch space for variables that newly qualify; no factor solve
  // may run while it is in use.
  int32_t *fresh = lpfactor<T>(lp)->workidx;
  int32_t *mark = lp->markwork;
  double tol = setol<T>(lp);
  int nnew = 0;
  double djerr = 0;
  for (int q = 0; q < row->count; q++) {
    int j = row->ind[q];
    dj[j] -= row->val[q] * t;
    int st = lp->vstat[j];
    if (st >= 0) {
      if (measure) {
        // A basic variable's reduced cost should be 0, so whatever is left is accumulated error.
        double a = Scalar<T>::todouble(Scalar<T>::abs(dj[j]));
        if (a > djerr) djerr = a;
      }
      continue;
    }
    if (!iscand(st, Scalar<T>::todouble(dj[j]), tol)) continue;
    double h = score(pp, j, dj[j]);
    if (!(h > pp->levels[pp->level])) continue;
    if (h > pp->levels[pp->level + 1]) {
      int k = levelof(pp, h);
      if (k > pp->level) {
        // A score in a higher level makes both the old list and the new entries gathered so far
        // obsolete.
        pp->level = k;
        nnew = 0;
        pp->candcount = 0;
      }
    }
    fresh[nnew++] = j;
  }
  if (measure) {
    int mu = lp->partialsize < 30 ? lp->partialsize : 30;
    if (mu < 1) mu = 1;
    if (djerr > lp->basicdjerr) lp->basicdjerr = djerr;
    // Dividing makes old errors fade. With partialsize 10, a stored 1e-9 and a new maximum of
    // 2e-8, the value becomes 2e-9.
    lp->basicdjerr /= mu;
  }
  primalcharge(lp, work, 3.0 * row->count);
  // Devex restarts when its weights were off by more than a factor of 3 on average. Since the
  // count restarts at 1 with a sum of 0, the next pivot alone triggers another restart only with a
  // ratio above 6. Returning here is fine for markwork, which has not been written yet.
  if (lp->pricemode == 2 && lp->devexcount > 0 && lp->devexratio / lp->devexcount > 3) {
    int nm = lp->n + lp->m;
    for (int j = 0; j < nm; j++) pp->weights[j] = lp->vstat[j] < 0 ? T(1) : T(0);
    lp->devexratio = 0;
    lp->devexcount = 1;
    pp->devexwork = 0;
    pp->candcount = 0;
    pp->candstate = 2;
    return;
  }
  // Marks make sure that a variable both in the old list and newly qualified is kept once: the old
  // entry is dropped and the new one appended. Status -3 never reaches fresh, as iscand rejects
  // it, so keeping such entries unconditionally cannot duplicate them. All marks are back to 0 at
  // the end.
  for (int q = 0; q < nnew; q++) mark[fresh[q]] = 1;
  int k = 0;
  for (int q = 0; q < pp->candcount; q++) {
    int j = pp->links[q];
    int st = lp->vstat[j];
    bool keep = st == -3 || (!mark[j] && iscand(st, Scalar<T>::todouble(dj[j]), tol) &&
                             score(pp, j, dj[j]) > pp->levels[pp->level]);
    if (keep) pp->links[k++] = j;
  }
  for (int q = 0; q < nnew; q++) {
    pp->links[k++] = fresh[q];
    mark[fresh[q]] = 0;
  }
  pp->candcount = k;
  pp->candstate = 2;
}

}  // namespace

// pivotrow must still be the row of this pivot, with the entering column appended. For an entering
// reduced cost of 6 and a pivot of 2, a ratio of 3 brings it to 6 - 2 * 3 = 0.
template <class T> void updateprimaldj(LpWork *lp, WorkCounter *work, T ratio) {
  djupdate<T>(lp, lpvecs<T>(lp).pivotrow, ratio, true, work);
}

// Applies a change dc of the basic costs (by basis position, in rho) to the
// reduced costs through the current factor.
template <class T> void applybasiccostchange(LpWork *lp, WorkCounter *work) {
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  // The solve turns dc into the change of the multipliers, whose product with the nonbasic columns
  // is subtracted with factor 1. This overwrites workvec1 and pivotrow, so a pivot row still
  // needed must be used first.
  btran(f, v.rho, v.workvec1, work);
  nonbasicrow(lp, v.workvec1, v.pivotrow, work);
  djupdate<T>(lp, v.pivotrow, T(1), false, work);
}
template void applybasiccostchange<double>(LpWork *, WorkCounter *);
template void applybasiccostchange<quad>(LpWork *, WorkCounter *);

// Decides whether to change the pricing rule. A rule set by lp->pricing is taken up once nsuper is
// 0; with -1 the choice comes from estimates. Returns 0 or the error of syncnonbasicmat.
template <class T> int primalpricingswitch(Env *env, LpWork *lp, WorkCounter *work) {
  (void)env;
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int before = lp->pricemode;
  int reason = lp->refactorreason;
  bool midreason = reason >= 3 && reason <= 8;
  int n = lp->n, m = lp->m;
  int to = -1;
  if (lp->pricing >= 0) {
    if (lp->pricemode != lp->pricing && lp->nsuper == 0) to = lp->pricing;
  }
  if (pp->carryperiod != 0) {
    // The sign of carryperiod is a flag and its size the period. With period 5 the sign turns
    // negative at refactor counts 1, 6, 11 and so on, and also for the listed reasons; otherwise
    // it is positive. A nonzero period turns off the automatic choice below.
    if (pp->carryperiod < 0) pp->carryperiod = -pp->carryperiod;
    if (reason == 1 || midreason || lp->refactorcount % pp->carryperiod == 1) pp->carryperiod = -pp->carryperiod;
  } else if (lp->pricing == -1 && lp->runiters > 0 && lp->nsuper == 0 && !midreason && lp->pricemode != 1 &&
             lp->runiters != lp->perturbcheckiter) {
    double dd = 3.0 * static_cast<double>(f->lsize) + static_cast<double>(f->usize) - 2.0 * m;
    if (dd < 1) dd = 1;
    double s = f->avgspike;
    // The condition above excludes runiters equal to perturbcheckiter, which would make the
    // divisor of the degeneracy term 0.
    double est = lp->runiters / (n + m) + 0.3 + 1.2 * s / (m > 0 ? m : 1) +
                 0.6 * ((lp->degencount - lp->degenatcheck) / (lp->runiters - lp->perturbcheckiter) +
                        lp->shiftlevel / 2);
    if (pp->phase == 1 && lp->pwratio) est *= 0.5;
    // Larger est favours the costlier rules, while n / dd weighs pricing against factor size. Take
    // n = 1000, dd = 9000 and costfactor / (s + 1) = 2: est = 2.1 gives 4.2 > 4 and rule 1; est =
    // 1.5 fails that with 3 but passes 1.8 > 1.67, so rule 0 moves to rule 2. Rule 1 is never left
    // on this path.
    if (lp->numtrouble > 0 || 2 * est > 9.0 * n / dd + 1 + pp->costfactor / (s + 1)) to = 1;
    else if (lp->pricemode == 0 && 1.2 * est > 6.0 * n / dd + 1) to = 2;
    if (to == lp->pricemode) to = -1;
  }
  if (to >= 0) {
    lp->pricemode = to;
    lp->pwratio = 0;
    // Weights and list of the old rule mean nothing under the new one, so both start afresh.
    initprimalweights<T>(lp, work);
    pp->candstate = 0;
    pp->candcount = 0;
  }
  // Only a change between rule 0 and a weighted rule touches the nonbasic matrix; moving between
  // weighted rules keeps it as it is.
  if ((before == 0) != (lp->pricemode == 0)) return syncnonbasicmat<T>(lp, work);
  return 0;
}

// The template bodies live in this source file, so both number types must be instantiated here for
// callers elsewhere to link.
#define TVK_INSTANTIATE(T)                                                                               \
  template int newprimalpricing<T>(LpWork *);                                                            \
  template int allocprimalarrays<T>(LpWork *);                                                           \
  template void freeprimalrecord<T>(LpWork *);                                                           \
  template int syncnonbasicmat<T>(LpWork *, WorkCounter *);                                              \
  template void initprimalweights<T>(LpWork *, WorkCounter *);                                           \
  template void computeprimaldj<T>(LpWork *, int, const int32_t *, T *, const T *, int *, double *,      \
                                   double *, double, WorkCounter *);                                     \
  template void computeprimaldualsse<T>(LpWork *, WorkCounter *);                                        \
  template void selectsecandidate<T>(LpWork *, WorkCounter *);                                           \
  template void buildsecandidates<T>(LpWork *, WorkCounter *);                                           \
  template void primalseprice<T>(LpWork *, WorkCounter *);                                               \
  template void formprimalpivotrow<T>(LpWork *, SparseVecT<T> *, SparseVecT<T> *, WorkCounter *);       \
  template int updateprimalweights<T>(LpWork *, WorkCounter *);                                          \
  template void updatekeptdualnorms<T>(LpWork *, bool, WorkCounter *);                                   \
  template void updateprimaldj<T>(LpWork *, WorkCounter *, T);                                           \
  template int primalpricingswitch<T>(Env *, LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk

namespace tvk {

// Creates the record for the working precision only, 0 meaning double; the arrays come from
// allocprimalarrays.
int allocprimalpricing(LpWork *lp) {
  return lp->precision == 0 ? newprimalpricing<double>(lp) : newprimalpricing<quad>(lp);
}

// Releases the records of both precisions, whichever exist, without looking at lp->precision. A
// null lp is accepted.
void freeprimalpricing(LpWork *lp) {
  if (!lp) return;
  freeprimalrecord<double>(lp);
  freeprimalrecord<quad>(lp);
}

}  // namespace tvk
