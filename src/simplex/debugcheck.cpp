// Consistency checks of the simplex state for developers: each recomputes
// from scratch something the simplex keeps incrementally (reduced costs,
// duals, basic values, the solution and its objective, the entering column,
// piecewise-linear pieces) and logs where they disagree. No solve path
// calls them; their work is not booked. The factor checks are in the
// factor folder (beqlu, checklufactor).
#include <cmath>
#include <vector>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Null for a record without a model, so the checks pass that null on to the log and allocation
// calls.
Env *envof(const LpWork *lp) { return lp->model ? lp->model->env : nullptr; }

bool hasdual(const LpWork *lp) { return lp->dualpricing || lp->dualpricingquad; }

// A work array of the checks, or the out-of-memory message.
template <class T> T *checkarray(LpWork *lp, size_t n, bool quiet = false) {
  // One element more than asked for, so that an LP without rows does not request an empty array.
  T *a = envzalloc<T>(envof(lp), n + 1);
  if (!a && !quiet) logprintf(envof(lp), "Out of memory in simplex debug code\n");
  return a;
}

// The absolute value of every variable of the record, in its precision.
template <class T> void allvalues(LpWork *lp, T *x) {
  const T *xb = lpvecs<T>(lp).xbasic;
  double inf = lp->infbound;
  // The primal without piecewise-linear work stores a basic value as its distance from a finite
  // lower bound: a stored 3 with lower bound 2 means 5. The dual stores the value itself.
  bool relative = !hasdual(lp) && !lp->pwlwork;
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st >= 0) {
      x[j] = xb[st];
      if (relative && lp->lb[j] > -inf) x[j] += Scalar<T>::fromdouble(lp->lb[j]);
    } else if (st == -1 || st == -4) {
      x[j] = Scalar<T>::fromdouble(lp->lb[j]);
    } else if (st == -2 || st == -5) {
      x[j] = Scalar<T>::fromdouble(lp->ub[j]);
    } else {
      // The remaining nonbasic statuses, such as free (-3), stand at zero.
      x[j] = T(0);
    }
  }
}

// The log formats take double, so a quad value must be converted before it is passed.
template <class T> double narrow(T v) { return Scalar<T>::todouble(v); }

// y = B^-T c_B into out (m entries) with the given basic costs.
template <class T> void basicduals(LpWork *lp, const T *cb, T *out) {
  // Overwrites workvec1 and workvec2, so a caller must not hold live data there. The count of -1
  // tells btran that the input is dense, and densify gives the result one entry per row whichever
  // form btran returned.
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  WorkCounter own{};
  for (int i = 0; i < lp->m; i++) v.workvec1->val[i] = cb[i];
  v.workvec1->count = -1;
  btran(f, v.workvec1, v.workvec2, &own);
  densify(v.workvec2, lp->m, v.zerofill);
  for (int i = 0; i < lp->m; i++) out[i] = v.workvec2->val[i];
  v.workvec2->count = 0;
}

}  // namespace

// More than a check: it replaces the stored reduced costs by the recomputed ones and leaves the
// duals freshly computed. It needs a primal record.
template <class T> void ckrdcupd(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  T *dj = lpvecs<T>(lp).dj;
  Env *env = envof(lp);
  WorkCounter own{};
  pp->dualstate = 0;
  computeprimaldualsse<T>(lp, &own);
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  double ops = 0;
  const T tol = Scalar<T>::fromdouble(1e-3);
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    // Just these statuses are priced; a basic or set-aside variable is expected to have reduced
    // cost zero.
    bool el = st == -1 || st == -2 || st == -3;
    T d1 = el ? primaldj<T>(lp, j, pp->duals, costs, &ops) : T(0);
    T d = dj[j], diff = Scalar<T>::abs(d - d1);
    // Both the absolute and the relative test must fail: with d1 = 50 and d = 50.03 the difference
    // passes 0.001 but not 0.05, so nothing is logged.
    if (diff > tol && diff > tol * Scalar<T>::abs(d1))
      logprintf(env, "Warning in ckrdcupd: Cbar1=%f, Cbar=%f, diff=%f\n", narrow(d1), narrow(d), narrow(d - d1));
    dj[j] = st < -3 ? T(0) : d1;
  }
  pp->dualstate = 1;
}

// Returns 0 when the rows hold, 1 at the first row that does not, or the out-of-memory error. On
// success it also stores the recomputed objective and infeasibility in the record.
template <class T> int cksol(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  auto W = [](double d) { return Scalar<T>::fromdouble(d); };
  T *x = checkarray<T>(lp, static_cast<size_t>(n) + m, true);
  T *r = x ? checkarray<T>(lp, static_cast<size_t>(m), true) : nullptr;
  EnvArrayGuard<T> g1(env, x), g2(env, r);
  if (!x || !r) return TVK_ERROR_OUT_OF_MEMORY;
  allvalues<T>(lp, x);
  // Row i reads A x + slack = rhs, plus rhsshift while a shift is active, so r ends as the
  // residual of that equation.
  for (int i = 0; i < m; i++) r[i] = x[n + i] - W(lp->rhs[i]);
  if (lp->shiftlevel != 0 && pp)
    for (int i = 0; i < m; i++) r[i] -= pp->rhsshift[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] += W(lp->val[e]) * x[j];
  // The limit is a thousand times the feasibility tolerance: feastol 1e-6 allows 1e-3. Returning
  // here leaves dualobj and primalinf untouched.
  for (int i = 0; i < m; i++)
    if (Scalar<T>::abs(r[i]) > W(1000 * lp->feastol)) {
      if (!hasdual(lp) && std::fabs(lp->rhs[i]) < 1e15) logprintf(env, "Warning in cksol\n");
      return 1;
    }
  T obj = T(0);
  for (int j = 0; j < n; j++) obj += W(lp->obj[j]) * x[j];
  // The shift offset belongs to the scaled objective and goes in before the division, the constant
  // after it: a sum of 40, shiftobj 2, objscale 2 and objconst 5 give 26.
  obj += W(lp->shiftobj);
  if (lp->objscale != 0) obj /= W(lp->objscale);
  obj += W(lp->objconst);
  T sum = T(0), feas = W(lp->feastol);
  double inf = lp->infbound;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  // Basic variables suffice, since allvalues puts nonbasic ones on their bounds or at zero. A
  // violation beyond the tolerance counts in full, not just its excess.
  for (int i = 0; i < m; i++) {
    int j = head[i];
    T l = W(lp->lb[j]), u = W(lp->ub[j]);
    if (lp->lb[j] > -inf && x[j] < l - feas) sum += l - x[j];
    if (lp->ub[j] < inf && x[j] > u + feas) sum += x[j] - u;
  }
  // The record still holds the earlier objective and infeasibility here, so this comparison must
  // precede the assignments below. In the primal the objective is compared only when both the old
  // and new infeasibility are zero, because it may rise while feasibility is sought.
  if (lp->runiters > 0) {
    T prevobj = W(lp->dualobj), prevsum = W(lp->primalinf);
    if (!hasdual(lp)) {
      if (sum > T(0) && sum > W(1.001) * prevsum + W(0.001)) logprintf(env, "Warning in cksol: infeasibility increases\n");
      if (sum == T(0) && lp->primalinf == 0 && obj > prevobj + W(0.001) + W(0.001) * Scalar<T>::abs(prevobj))
        logprintf(env, "Warning in cksol: Obj increases\n");
    } else if (lp->objvalid == 1 && obj > prevobj + W(1e-4) * (T(1) + Scalar<T>::abs(obj))) {
      logprintf(env, "Obj: comp. %f, upd. %f\n", narrow(obj), lp->dualobj);
    }
  }
  lp->dualobj = narrow(obj);
  lp->primalinf = narrow(sum);
  logprintf(env, "Obj=%f, SumInf=%f, NPvt=%.0f\n", lp->dualobj, lp->primalinf, lp->runiters);
  return 0;
}

// Computes d = c - A^T y from the basis and compares it with the stored dj, which it does not
// change. It works for the primal and the dual record.
template <class T> void dckrdc(LpWork *lp) {
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  const T *dj = lpvecs<T>(lp).dj;
  T *cb = checkarray<T>(lp, static_cast<size_t>(m));
  T *y = checkarray<T>(lp, static_cast<size_t>(m));
  EnvArrayGuard<T> g1(env, cb), g2(env, y);
  if (!cb || !y) return;
  for (int i = 0; i < m; i++) cb[i] = head[i] < n ? static_cast<T>(lp->obj[head[i]]) : T(0);
  // Pushed variables may be basic with a nonzero reduced cost. Taking it off their basic cost
  // makes the duals reproduce that value instead of forcing it to zero.
  for (int t = 0; lp->pushlist && t < lp->pushcount; t++) {
    int j = lp->pushlist[t];
    if (lp->vstat[j] >= 0) cb[lp->vstat[j]] -= dj[j];
  }
  basicduals<T>(lp, cb, y);
  bool dual = hasdual(lp);
  std::vector<T> ref(static_cast<size_t>(n) + m, T(0));
  for (int j = 0; j < n; j++) ref[j] = static_cast<T>(lp->obj[j]);
  const T zt = static_cast<T>(lp->zerotol);
  for (int i = 0; i < m; i++) {
    if (!(Scalar<T>::abs(y[i]) > zt)) continue;
    for (int64_t e = lp->rowbeg[i], end = e + lp->rowlen[i]; e < end; e++) ref[lp->rowcol[e]] -= y[i] * static_cast<T>(lp->rowval[e]);
    // A slack has cost 0 and a unit column, so its reduced cost is -y[i].
    ref[n + i] -= y[i];
  }
  const T rel = Scalar<T>::fromdouble(0.01), neg = Scalar<T>::fromdouble(-1e-4);
  for (int j = 0; j < n + m; j++) {
    int st = lp->vstat[j];
    if (j < n && st < -3) continue;
    if (j >= n && !dual && lp->sense[j - n] == '=') continue;
    T r = ref[j], d = dj[j];
    // The dual keeps the reduced cost at an upper bound with its sign reversed, so that dual
    // feasible means nonnegative at either bound; the reference must be turned the same way.
    if (dual && st == -2) r = -r;
    // The allowance grows with the stored value: d = 9 tolerates a difference of 0.1.
    if (Scalar<T>::abs(r - d) > rel * (T(1) + Scalar<T>::abs(d)))
      logprintf(env, "Warning in dckrdc: j=%d, TCbar=%13.7e, Cbar=%13.7e\n", j, narrow(r), narrow(d));
    if (dual && j < n && d < neg) logprintf(env, "Warning in dckrdc: j=%d, Cbar=%13.7e\n", j, narrow(d));
  }
}

template <class T> void ckdualeud(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  // With pricemode nonzero the check goes through the reduced costs instead, and only when no
  // infeasibilities are counted, since dckrdc uses the plain objective without the bigm terms
  // added below.
  if (lp->pricemode != 0) {
    if (lp->ninf == 0) dckrdc<T>(lp);
    return;
  }
  int m = lp->m;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  T *cb = checkarray<T>(lp, static_cast<size_t>(m));
  T *y = checkarray<T>(lp, static_cast<size_t>(m));
  EnvArrayGuard<T> g1(env, cb), g2(env, y);
  if (!cb || !y) return;
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  for (int i = 0; i < m; i++) {
    // Rebuilds the composite cost of each position: with cost 3 and bigm 1000, state 'B' gives
    // -997 and 'A' gives 1003. When primalpricetol clears costs, the objective part drops out and
    // just the bigm term remains.
    T c = head[i] < lp->n && costs ? static_cast<T>(lp->obj[head[i]]) : T(0);
    if (lp->rowstate[i] == 'B') c -= static_cast<T>(pp->bigm);
    else if (lp->rowstate[i] == 'A') c += static_cast<T>(pp->bigm);
    cb[i] = c;
  }
  basicduals<T>(lp, cb, y);
  // The largest dual sets the scale of the comparison: with 99 the tolerance is 1e-6 * 100 = 1e-4.
  T big = T(0);
  for (int i = 0; i < m; i++)
    if (Scalar<T>::abs(y[i]) > big) big = Scalar<T>::abs(y[i]);
  const T tol = Scalar<T>::fromdouble(1e-6);
  for (int i = 0; i < m; i++) {
    T diff = Scalar<T>::abs(y[i] - pp->duals[i]);
    if (diff > tol * (big + T(1)))
      logprintf(env, "Warning in ckdualeud: diff = %e, Dual=%e\n", narrow(diff), narrow(pp->duals[i]));
  }
}

// Solves B x = b - N x_N anew and compares the result with xbasic, which stays unchanged. The
// right-hand side is built directly in workvec1, so both work vectors are overwritten.
template <class T> void dckrhs(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int n = lp->n, m = lp->m;
  double inf = lp->infbound;
  T *b = v.workvec1->val;
  for (int i = 0; i < m; i++) b[i] = static_cast<T>(lp->rhs[i]);
  if (lp->shiftlevel != 0 && pp)
    for (int i = 0; i < m; i++) b[i] += pp->rhsshift[i];
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    double x = st == -1 || st == -4 ? lp->lb[j] : (st == -2 || st == -5 ? lp->ub[j] : 0.0);
    // Basic columns are the unknowns of the solve, and a column at zero contributes nothing.
    if (x == 0 || st >= 0) continue;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
      b[lp->rowind[e]] -= Scalar<T>::fromdouble(x * lp->val[e]);
  }
  for (int i = 0; i < m; i++) {
    int st = lp->vstat[n + i];
    if (lp->sense[i] != '=' && (st == -2 || st == -5)) b[i] -= static_cast<T>(inf);
  }
  v.workvec1->count = -1;
  WorkCounter own{};
  ftran(f, v.workvec1, v.workvec2, 0, &own);
  densify(v.workvec2, m, v.zerofill);
  bool relative = !hasdual(lp) && !lp->pwlwork;
  const T tol = Scalar<T>::fromdouble(0.001), off = Scalar<T>::fromdouble(0.01);
  for (int i = 0; i < m; i++) {
    int j = f->basishead[i];
    T val = v.workvec2->val[i];
    // Brings the absolute solution into the form in which the primal stores xbasic, the reverse of
    // the addition in allvalues.
    if (relative && lp->lb[j] > -inf) val -= Scalar<T>::fromdouble(lp->lb[j]);
    T bb = v.xbasic[i], d = Scalar<T>::abs(val - bb);
    // Both tests must fail: 100 against 100.05 differs by more than 0.001, but relative to 100.01
    // only by about 0.0005, so it passes.
    if (d > tol && d / (Scalar<T>::abs(val) + off) > tol)
      logprintf(env, "Warning in dckrhs: i=%d, val=%13.7e, Bbar=%13.7e\n", i, narrow(val), narrow(bb));
  }
  v.workvec2->count = 0;
}

// Multiplies the basis columns by the pivot column and adds or subtracts column q; an exact pivot
// column leaves zero in each row. The largest remainder is logged whatever its size.
template <class T> void simplexresidual(LpWork *lp, int q) {
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  const SparseVecT<T> *a = lpvecs<T>(lp).pivotcol;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  std::vector<T> r(m, T(0));
  const T zt = static_cast<T>(lp->zerotol);
  // A negative count means val is indexed by position; otherwise ind gives the position of each
  // entry.
  int cnt = a->count < 0 ? m : a->count;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    T al = a->val[t];
    if (a->count < 0 && !(Scalar<T>::abs(al) > zt)) continue;
    int j = head[i];
    if (j >= n) {
      r[j - n] += al;
      continue;
    }
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] += al * static_cast<T>(lp->val[e]);
  }
  // With enterdown set the pivot column is taken as the negative of B^-1 a_q, so column q is added
  // to cancel it.
  T sg = lp->enterdown ? T(1) : T(-1);
  if (q >= n) {
    r[q - n] += sg;
  } else {
    for (int64_t e = lp->colbeg[q], end = e + lp->collen[q]; e < end; e++) r[lp->rowind[e]] += sg * static_cast<T>(lp->val[e]);
  }
  T big = T(0);
  for (int i = 0; i < m; i++)
    if (Scalar<T>::abs(r[i]) > big) big = Scalar<T>::abs(r[i]);
  debugprintf(env, "Maximum residual = %16.7e\n", narrow(big));
}

// Checks that a variable at the lower end of its piece would not gain by moving down onto the
// previous piece. It ends silently for all columns at the first one whose piece, bounds or cost
// disagree with the model data.
template <class T> void pwdcheck(LpWork *lp) {
  const PwlWork *w = lp->pwlwork;
  const ProblemData *pd = lp->model ? currentpdata(lp->model) : nullptr;
  if (!w || !pd || !pd->pwlbeg || !pd->pwlcount) return;
  const T *dj = lpvecs<T>(lp).dj;
  Env *env = envof(lp);
  for (int j = 0; j < lp->n; j++) {
    int np = w->npieces[j];
    if (np <= 0) continue;
    int p = w->piece[j];
    if (p < 0 || p >= np) return;
    const double *px = pd->pwlx + pd->pwlbeg[j], *py = pd->pwly + pd->pwlbeg[j];
    // Slope of piece k between neighbouring points: (0,0) and (2,6) give 3.
    auto slope = [&](int k) { return (py[k + 1] - py[k]) / (px[k + 1] - px[k]); };
    double tol = 1e-9 * (1 + std::fabs(px[p]) + std::fabs(px[p + 1]));
    if (std::fabs(lp->lb[j] - px[p]) > tol || std::fabs(lp->ub[j] - px[p + 1]) > tol) return;
    if (std::fabs(lp->obj[j] - slope(p)) > 1e-9 * (1 + std::fabs(slope(p)))) return;
    // The stored reduced cost contains the slope of piece p, so exchanging it for that of p-1
    // gives the value on the other side of the breakpoint. With slopes 1 then 3, dj = 1 gives -1
    // and passes, while dj = 2.5 gives 0.5 and is logged.
    if (lp->vstat[j] == -1 && p > 0) {
      T d = dj[j] - Scalar<T>::fromdouble(slope(p)) + Scalar<T>::fromdouble(slope(p - 1));
      if (d > Scalar<T>::fromdouble(1e-4)) logprintf(env, "Warning in pwdcheck: j=%d, Cbar=%13.7e\n", j, narrow(d));
    }
  }
}

#define TVK_INSTANTIATE(T)                          \
  template void ckrdcupd<T>(LpWork *);              \
  template int cksol<T>(LpWork *);                  \
  template void dckrdc<T>(LpWork *);                \
  template void ckdualeud<T>(LpWork *);             \
  template void dckrhs<T>(LpWork *);                \
  template void simplexresidual<T>(LpWork *, int);  \
  template void pwdcheck<T>(LpWork *);
// The templates are defined in this source file, so callers elsewhere can link just the two
// arithmetics instantiated here.
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
