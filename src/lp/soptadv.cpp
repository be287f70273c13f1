// The advanced basis interface: solves with the basis matrix of the user's
// columns and slacks and its transpose, columns and rows of the inverse and
// of the tableau, the basis header; the Farkas certificate of an infeasible
// LP, the unbounded ray, and the extreme singular vectors of the basis.
//
// With t_v the factor from the working value of variable v to the user's
// and u_r the row factor (lp/lpview.h), the user basis is
// B = diag(u)^-1 B_w diag(t_basic)^-1 for the working basis B_w.
#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/misc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Entries of a dense result at or below this magnitude are dropped.
constexpr double DENSE_DROP = 1e-13;

// A value of the record's precision T as the output type V takes it:
// narrowed for a double output, kept for an output of T itself.
template <class V, class T> V outvalue(T v) {
  if constexpr (sizeof(V) < sizeof(T)) return Scalar<T>::todouble(v);
  else return v;
}

// The caller's vector receives the result r (over dim indices) sparse:
// value times scale(index), in the record's precision and then narrowed
// (for a double output); a dense r keeps only output values with
// |value| > 1e-13.
template <class T, class V, class F> void putresult(const SparseVecT<T> *r, int dim, SparseVecT<V> *x, F scale) {
  int c = 0;
  if (r->count < 0) {
    for (int i = 0; i < dim; i++) {
      V v = outvalue<V>(r->val[i] * Scalar<T>::fromdouble(scale(i)));
      if (!(Scalar<V>::abs(v) > Scalar<V>::fromdouble(DENSE_DROP))) continue;
      x->ind[c] = i;
      x->val[c++] = v;
    }
  } else {
    for (int t = 0; t < r->count; t++) {
      int i = r->ind[t];
      x->ind[c] = i;
      x->val[c++] = outvalue<V>(r->val[t] * Scalar<T>::fromdouble(scale(i)));
    }
  }
  x->count = c;
}

// The input b (dense or sparse over m) into a dense work vector, each
// entry times scale(index); repeated indices add up.
template <class T, class F> void takeinput(const SparseVec *b, int m, SparseVecT<T> *in, F scale) {
  for (int i = 0; i < m; i++) in->val[i] = T(0);
  if (b->count < 0) {
    for (int i = 0; i < m; i++) in->val[i] = Scalar<T>::fromdouble(b->val[i]) * Scalar<T>::fromdouble(scale(i));
  } else {
    for (int t = 0; t < b->count; t++)
      in->val[b->ind[t]] += Scalar<T>::fromdouble(b->val[t]) * Scalar<T>::fromdouble(scale(b->ind[t]));
  }
  in->count = -1;
}

// Calls f(position, value) for every entry of a dense or sparse result.
template <class T, class F> void eachposition(const SparseVecT<T> *r, int m, F f) {
  if (r->count < 0) {
    for (int k = 0; k < m; k++) f(k, r->val[k]);
  } else {
    for (int t = 0; t < r->count; t++) f(r->ind[t], r->val[t]);
  }
}

template <class T> int fsolveworking(LpWork *lp, SparseVec *x, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int rc = ftran(f, v.workvec1, v.workvec2, 0, work);
  if (rc) return rc;
  const int32_t *head = f->basishead;
  putresult(v.workvec2, lp->m, x, [&](int k) { return lpvarfactor(lp, head[k]); });
  return 0;
}

// x = u o B_w^-T (w) with w already in workvec1; hideflips leaves the flip
// sign out of the factors of the basic variables (done by the caller).
template <class T> int bsolveworking(LpWork *lp, SparseVec *x, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int rc = btran(f, v.workvec1, v.workvec2, work);
  if (rc) return rc;
  putresult(v.workvec2, lp->m, x, [&](int r) { return lprowfactor(lp, r); });
  return 0;
}

template <class T> int bsolvewith(LpWork *lp, const SparseVec *b, SparseVec *x, bool hideflips, WorkCounter *work) {
  const int32_t *head = lpfactor<T>(lp)->basishead;
  takeinput(b, lp->m, lpvecs<T>(lp).workvec1, [&](int k) { return lpvarfactor(lp, head[k], hideflips); });
  return bsolveworking<T>(lp, x, work);
}

bool noworkingstate(const LpWork *lp) { return !lp || !lp->vstat || !(lp->lufactor || lp->lufactorquad); }

// The user column a_j of variable j in the working rows (u_r a_j,r), that
// is the working column over t_j, into workvec1.
template <class T> void loadusercolumn(LpWork *lp, int j) {
  SparseVecT<T> *in = lpvecs<T>(lp).workvec1;
  T t = Scalar<T>::fromdouble(lpvarfactor(lp, j));
  if (j >= lp->n) {
    in->count = 1;
    in->ind[0] = j - lp->n;
    in->val[0] = T(1) / t;
    return;
  }
  int c = 0;
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) {
    in->ind[c] = lp->rowind[e];
    in->val[c++] = Scalar<T>::fromdouble(lp->val[e]) / t;
  }
  in->count = c;
}

// Row i of the working tableau, rho^T [A_w I] with rho = e_i^T B_w^-1,
// accumulated in the record's scratch (n + m): dense over every variable,
// or sparse over the count variables of list (room n + m). Entries of rho
// up to the zero tolerance are skipped; empty tells that none is left.
template <class T> struct TableauRow {
  T *acc;
  bool dense;
  int *list;
  int count;
  bool empty;
  T drop;
  const SparseVecT<T> *rho;
};

template <class T> int tableaurow(LpWork *lp, int i, int *list, TableauRow<T> *row, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  int n = lp->n, m = lp->m;
  SparseVecT<T> *unit = v.workvec1, *rho = v.workvec2;
  unit->count = 1;
  unit->ind[0] = i;
  unit->val[0] = T(1);
  if (int rc = btran(f, unit, rho, work)) return rc;
  T *acc = v.scratch;
  T drop = Scalar<T>::fromdouble(lp->zerotol);
  int rhocount = rho->count < 0 ? m : rho->count;
  bool dense = rho->count < 0 || double(n) * m <= 3.0 * double(lp->nnz) * rhocount;
  int32_t *mark = lp->markwork;
  int k = 0;
  if (dense)
    for (int t = 0; t < n + m; t++) acc[t] = T(0);
  double ops = 0;
  bool empty = true;
  auto add = [&](int var, T val) {
    if (!dense && !mark[var]) {
      mark[var] = 1;
      acc[var] = T(0);
      list[k++] = var;
    }
    acc[var] += val;
  };
  for (int t = 0; t < rhocount; t++) {
    int r = rho->count < 0 ? t : rho->ind[t];
    T y = rho->val[t];
    if (!(Scalar<T>::abs(y) > drop)) continue;
    empty = false;
    for (int64_t e = lp->rowbeg[r]; e < lp->rowbeg[r + 1]; e++) add(lp->rowcol[e], y * Scalar<T>::fromdouble(lp->rowval[e]));
    add(n + r, y);
    ops += 2.0 + static_cast<double>(lp->rowbeg[r + 1] - lp->rowbeg[r]);
  }
  for (int t = 0; t < k; t++) mark[list[t]] = 0;
  if (work) work->work += ops * lp->workfactor;
  *row = TableauRow<T>{acc, dense, list, k, empty, drop, rho};
  return 0;
}

// Objective increase of moving a basic variable by delta when the
// breakpoints (cost q per unit, capacity c) are passed in increasing order
// of q: the capacities up to the one that completes delta at their costs,
// that one's share at its cost; 1e100 when all of them fall short by more
// than tol (then the last one takes the rest). The order is found by
// three-way partitioning around pivot values, not by sorting.
template <class T> T flipincrease(T *q, T *c, int count, T delta, double tol, double *ops) {
  if (!(delta > T(0))) return T(0);
  T acc = T(0), rem = delta, qmax = T(0);
  for (int k = 0; k < count; k++)
    if (k == 0 || q[k] > qmax) qmax = q[k];
  int l = 0, r = count;
  auto swap = [&](int a, int b) {
    std::swap(q[a], q[b]);
    std::swap(c[a], c[b]);
    *ops += 5;
  };
  while (l < r) {
    *ops += 2;
    T pivot = q[l + (r - l) / 2];
    int lt = l, i = l, gt = r;
    while (i < gt) {
      if (q[i] < pivot)
        swap(i++, lt++);
      else if (q[i] > pivot)
        swap(i, --gt);
      else
        i++;
    }
    T low = T(0), eq = T(0);
    for (int k = l; k < lt; k++) low += c[k];
    *ops += lt - l;
    if (low >= rem) {
      r = lt;
      continue;
    }
    for (int k = lt; k < gt; k++) eq += c[k];
    *ops += gt - lt;
    for (int k = l; k < lt; k++) acc += c[k] * q[k];
    *ops += 2.0 * (lt - l);
    if (low + eq >= rem) return acc + (rem - low) * pivot;
    for (int k = lt; k < gt; k++) acc += c[k] * q[k];
    *ops += 2.0 * (gt - lt);
    rem -= low + eq;
    l = gt;
  }
  if (rem > Scalar<T>::fromdouble(tol)) return Scalar<T>::fromdouble(1e100);
  return count > 0 ? acc + rem * qmax : T(0);
}

// The estimate of a QP record (its layout: N model columns, one dual per
// model row, the stationarity rows first): the step along the FTRAN of
// column j's stationarity row that the curvature and the sign-constrained
// duals and reduced costs allow, in each direction.
template <class T> void qpobjdelta(Model *model, int j, double *down, double *up, double lo, double hi) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  int N = pd->numvars, n = lp->n, m = lp->m;
  if (j >= N || lp->vstat[j] < 0) return;
  int p = lp->vstat[j];
  double sj = pd->colscale ? pd->colscale[j] : 1.0, eps = lp->zerotol;
  lo /= sj, hi /= sj;
  const T *xb = lpvecs<T>(lp).xbasic;
  T o = xb[p];
  if (!(Scalar<T>::fromdouble(lo + eps) <= o && o <= Scalar<T>::fromdouble(hi - eps))) return;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *unit = v.workvec1, *col = v.workvec2;
  unit->count = 1;
  unit->ind[0] = j;
  unit->val[0] = T(1);
  if (ftran(lpfactor<T>(lp), unit, col, 0, nullptr)) return;
  const T teps = Scalar<T>::fromdouble(eps), tiny = Scalar<T>::fromdouble(1e-10);
  T b = T(0);
  eachposition<T>(col, m, [&](int k, T F) {
    if (k == p && Scalar<T>::abs(F) > teps) b = -F;
  });
  if (b < -tiny) return;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  T objscale = Scalar<T>::fromdouble(pd->colscale ? pd->objscale : 1.0);
  const T big = Scalar<T>::fromdouble(1e100);
  auto increase = [&](T delta, T sign) {
    T step = b <= Scalar<T>::fromdouble(1e-13) ? big : delta / b;
    eachposition<T>(col, m, [&](int k, T F) {
      F *= sign;
      if (!(Scalar<T>::abs(F) > tiny) || !(Scalar<T>::abs(F) > teps)) return;
      int w = head[k];
      if (w < N || w >= N + n) return;
      bool limits;
      if (w < n) {
        limits = lp->ub[n + N + (w - N)] != 0 && F < T(0);
      } else {
        int c = w - n, s = lp->vstat[c];
        limits = lp->ub[c] >= lp->lb[c] + 1e-10 && ((s == -1 && F > T(0)) || (s == -2 && F < T(0)) || s == -3);
      }
      if (limits && xb[k] / F < step) step = xb[k] / F;
    });
    return Scalar<T>::todouble(step > Scalar<T>::fromdouble(5e99) ? big : (delta - step * b / T(2)) * step / objscale);
  };
  *up = increase(Scalar<T>::fromdouble(hi) - o, T(1));
  *down = increase(o - Scalar<T>::fromdouble(lo), T(-1));
}

}  // namespace

namespace lpinst {

template <class T> int lpfsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp)) return datanotavailable(model);
  takeinput(b, lp->m, lpvecs<T>(lp).workvec1, [&](int r) { return lprowfactor(lp, r); });
  return fsolveworking<T>(lp, x, work);
}

template <class T> int lpbsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp)) return datanotavailable(model);
  return bsolvewith<T>(lp, b, x, false, work);
}

template <class T> int computebinvcol(Model *model, int j, SparseVec *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp)) return datanotavailable(model);
  loadusercolumn<T>(lp, j);
  return fsolveworking<T>(lp, x, work);
}

template <class T> int computebinvj(Model *model, int j, SparseVec *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp)) return datanotavailable(model);
  SparseVecT<T> *in = lpvecs<T>(lp).workvec1;
  in->count = 1;
  in->ind[0] = j;
  in->val[0] = Scalar<T>::fromdouble(lprowfactor(lp, j));
  return fsolveworking<T>(lp, x, work);
}

template <class T> int computebinvrow(Model *model, int i, SparseVec *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp)) return datanotavailable(model);
  SparseVecT<T> *in = lpvecs<T>(lp).workvec1;
  in->count = 1;
  in->ind[0] = i;
  in->val[0] = Scalar<T>::fromdouble(lpvarfactor(lp, lpfactor<T>(lp)->basishead[i]));
  return bsolveworking<T>(lp, x, work);
}

}  // namespace lpinst

namespace {

// Row i of B^-1 [A I] in user terms with the values in the output type V:
// double (narrowed) or the record's own precision T.
template <class T, class V> int binvarowinto(Model *model, int i, SparseVecT<V> *x, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp) || !lp->rowbeg) return datanotavailable(model);
  int n = lp->n, m = lp->m;
  // The list of touched variables goes into the caller's index room (n + m),
  // overwritten by the result last.
  TableauRow<T> row;
  if (int rc = tableaurow<T>(lp, i, x->ind, &row, work)) return rc;
  T *acc = row.acc;
  double tb = lpvarfactor(lp, lpfactor<T>(lp)->basishead[i]);
  auto scale = [&](int var) { return tb / lpvarfactor(lp, var); };
  if (row.dense) {
    SparseVecT<T> r{-1, nullptr, acc};
    putresult(&r, n + m, x, scale);
    return 0;
  }
  // Columns first, in the order met (written in place over the list),
  // then the slacks in the order of rho.
  const SparseVecT<T> *rho = row.rho;
  int rhocount = rho->count < 0 ? m : rho->count;
  int c = 0;
  for (int t = 0; t < row.count; t++) {
    int var = row.list[t];
    if (var >= n) continue;
    row.list[c] = var;
    x->val[c++] = outvalue<V>(acc[var] * Scalar<T>::fromdouble(scale(var)));
  }
  for (int t = 0; t < rhocount; t++) {
    int r = rho->count < 0 ? t : rho->ind[t];
    if (!(Scalar<T>::abs(rho->val[t]) > row.drop)) continue;
    row.list[c] = n + r;
    x->val[c++] = outvalue<V>(acc[n + r] * Scalar<T>::fromdouble(scale(n + r)));
  }
  x->count = c;
  return 0;
}

}  // namespace

namespace lpinst {

template <class T> int computebinvarow(Model *model, int i, SparseVec *x, WorkCounter *work) {
  return binvarowinto<T, double>(model, i, x, work);
}

namespace {

// The dual simplex's proof row: the violation of its basic variable in
// user units, and its working multiplier in the units of that violation
// (+ below the lower bound, - above the upper).
template <class T> double dualproofrow(LpWork *lp, double *entry) {
  int p = lp->proofrow;
  int v = lpfactor<T>(lp)->basishead[p];
  T beta = lpworkvalue<T>(lp, v), l = Scalar<T>::fromdouble(lp->lb[v]), u = Scalar<T>::fromdouble(lp->ub[v]);
  bool below = beta < l;
  T f = Scalar<T>::fromdouble(v < lp->n ? lpcolscale(lp, v) : 1.0 / lprowscale(lp, v - lp->n));
  *entry = (below ? 1.0 : -1.0) * Scalar<T>::todouble(f);
  return Scalar<T>::todouble(below ? (l - beta) * f : (beta - u) * f);
}

// The certificate of the proof positions in target (working terms) as the
// user's sparse vector u_r y_r, made a proof where that can be done; the
// plain B^-T solve otherwise (the solve's verdict was checked before it
// stood, so this is what is left when no sound vector exists). A vector
// mended through the basis may show a gap above the proof it is reported
// with (a mended position whose basic value lies outside its bounds adds
// to it): it is halved until it does not, which keeps it a proof and every
// entry's sign exact.
template <class T> int farkasvector(LpWork *lp, const double *target, double proof, SparseVec *dual, WorkCounter *work) {
  Env *env = lpenv(lp);
  int m = lp->m;
  double *y = envalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!y) return TVK_ERROR_OUT_OF_MEMORY;
  double gap = 0;
  int rc = soundfarkas<T>(lp, target, y, &gap, work);
  if (rc > 1) {
    envfree(env, y);
    return rc;
  }
  double half = 1;
  while (rc == 0 && proof > 0 && gap * half > proof && half > 0x1p-60) half /= 2;
  int c = 0;
  for (int i = 0; i < m; i++) {
    double v = y[i] * half * lprowfactor(lp, i);
    if (v == 0) continue;
    dual->ind[c] = i;
    dual->val[c++] = v;
  }
  dual->count = c;
  envfree(env, y);
  return 0;
}

}  // namespace

template <class T> int getfarkas(Model *model, int *kind, SparseVec *dual, double *proof, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (lp->badindex >= 0) {
    int j = lp->badindex;
    *kind = j;
    if (dual) dual->count = 0;
    *proof = (lp->lb[j] - lp->ub[j]) * lpcolscale(lp, j);
    return 0;
  }
  int m = lp->m;
  if (lphasdualpricing(lp) && lp->proofrow >= 0 && lphasfactor(lp)) {
    double entry = 0;
    *proof = dualproofrow<T>(lp, &entry);
    *kind = -1;
    if (!dual) return 0;
    double *target = envzalloc<double>(model->env, static_cast<size_t>(m) + 1);
    if (!target) return TVK_ERROR_OUT_OF_MEMORY;
    target[lp->proofrow] = entry;
    int rc = farkasvector<T>(lp, target, *proof, dual, work);
    envfree(model->env, target);
    return rc;
  }
  *proof = 0.0;
  if (!lphasprimalpricing(lp) || lp->ninf <= 0 || !lphasfactor(lp)) return datanotavailable(model);
  double *rhs = envalloc<double>(model->env, static_cast<size_t>(m) + 1);
  if (!rhs) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = primalphase1proof<T>(lp, rhs, proof);
  *kind = -2;
  if (!rc && dual) {
    // +1 below, -1 above in working terms: the phase-1 costs.
    for (int i = 0; i < m; i++) rhs[i] = lp->rowstate[i] == 'B' ? 1.0 : (lp->rowstate[i] == 'A' ? -1.0 : 0.0);
    rc = farkasvector<T>(lp, rhs, *proof, dual, work);
  }
  envfree(model->env, rhs);
  return rc;
}

template <class T> int dualfarkassound(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  if (!lphasdualpricing(lp) || lp->proofrow < 0 || !lphasfactor(lp)) return 1;
  Env *env = model->env;
  size_t m1 = static_cast<size_t>(lp->m) + 1;
  double *target = envzalloc<double>(env, m1), *y = envalloc<double>(env, m1);
  int rc = TVK_ERROR_OUT_OF_MEMORY;
  if (target && y) {
    double gap = 0;
    dualproofrow<T>(lp, &target[lp->proofrow]);
    rc = soundfarkas<T>(lp, target, y, &gap, work);
  }
  envfree(env, target);
  envfree(env, y);
  return rc;
}

template <class T> int getunbdray(Model *model, SparseVec *ray, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  int n = lp->n;
  ray->count = 0;
  int q = lp->entercol;
  if (q < 0) {
    double *x = envalloc<double>(model->env, static_cast<size_t>(n) + 1);
    if (!x) return TVK_ERROR_OUT_OF_MEMORY;
    int rc = getlpxslack(model, x, nullptr);
    int c = 0;
    for (int j = 0; !rc && j < n; j++) {
      double r = x[j] / lp->infbound;
      if (!(std::fabs(r) > lp->zerotol)) continue;
      ray->ind[c] = j;
      ray->val[c++] = r;
    }
    envfree(model->env, x);
    if (!rc) ray->count = c;
    return rc;
  }
  int s = lp->vstat[q];
  bool up;
  if (lphasprimalpricing(lp))
    up = s == -1 || (s == -3 && ((q < n && lp->collen[q] == 0 && lp->obj[q] < 0) || lp->enterdown == 0));
  else
    up = lpstoreddj<T>(lp, q) < T(0);
  // up tells the working direction; the user's variable moves the other
  // way when its factor is negative (a flipped column, the slack of a '>'
  // row).
  if (lpvarfactor(lp, q) < 0) up = !up;
  // B^-1 a_q by basis position, filtered and signed in the record's
  // precision; slacks are dropped.
  loadusercolumn<T>(lp, q);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  if (int rc = ftran(lpfactor<T>(lp), v.workvec1, v.workvec2, 0, work)) return rc;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  T zt = Scalar<T>::fromdouble(lp->zerotol);
  int c = 0;
  eachposition<T>(v.workvec2, lp->m, [&](int k, T a) {
    int var = head[k];
    if (var >= n) return;
    T r = a * Scalar<T>::fromdouble(lpvarfactor(lp, var));
    if (!(Scalar<T>::abs(r) > zt)) return;
    ray->ind[c] = var;
    ray->val[c++] = Scalar<T>::todouble(up ? -r : r);
  });
  if (q < n) {
    ray->ind[c] = q;
    ray->val[c++] = up ? 1.0 : -1.0;
  }
  ray->count = c;
  return 0;
}

template <class T>
void pivotobjdelta(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi) {
  *down = *up = 0.0;
  LpWork *lp = model->lpwork;
  if (noworkingstate(lp) || j < 0) return;
  if (isqp(model)) {
    qpobjdelta<T>(model, j, down, up, lo, hi);
    return;
  }
  if (j >= lp->n || lp->vstat[j] < 0 || !lp->rowbeg) return;
  int n = lp->n, m = lp->m, p = lp->vstat[j];
  double sj = lpcolscale(lp, j);
  x /= sj, lo /= sj, hi /= sj;
  // Every step on working values below is in the record's precision.
  auto W = [](double d) { return Scalar<T>::fromdouble(d); };
  T o = lpvecs<T>(lp).xbasic[p];
  if (lphasprimalpricing(lp) && lp->lb[j] > -lp->infbound) o += W(lp->lb[j]);
  bool flipped = lpflipped(lp, j);
  double wlo = flipped ? -hi : lo, whi = flipped ? -lo : hi, wx = flipped ? -x : x;
  double eps = lp->zerotol;
  if (!(Scalar<T>::abs(o - W(wx)) <= W(1e-8)) || !(W(wlo + eps) <= o && o <= W(whi - eps))) return;
  Env *env = model->env;
  size_t nm = static_cast<size_t>(n) + m;
  int *list = envalloc<int>(env, nm);
  T *bp = envalloc<T>(env, 4 * nm);
  auto done = [&]() {
    envfreearray(env, list);
    envfreearray(env, bp);
  };
  TableauRow<T> row;
  if (!list || !bp || tableaurow<T>(lp, p, list, &row, work) || row.empty) return done();
  // Breakpoints of the nonbasic variables: q the cost per unit of the basic
  // variable's move, c how far (in its units) the variable can carry it.
  T *upq = bp, *upc = bp + nm, *dnq = bp + 2 * nm, *dnc = bp + 3 * nm;
  int nup = 0, ndn = 0;
  T tlo = W(wlo), thi = W(whi);
  T cap = T(2) * (o - tlo > thi - o ? o - tlo : thi - o);
  double ops = 0;
  bool freehit = false;
  auto see = [&](int k, T a) {
    ops += 6;
    if (!(Scalar<T>::abs(a) >= W(1e-10))) return;
    int s = lp->vstat[k];
    if (s == -3 || s == -6) freehit = true;
    if (s != -1 && s != -2) return;
    T d = lpstoreddj<T>(lp, k);
    T g = s == -2 ? -d : d;
    if (s == -2) a = -a;
    T aa = Scalar<T>::abs(a), range = W(lp->ub[k] - lp->lb[k]) * aa;
    T c = range < cap ? range : cap, q = g / aa;
    if (a < T(0)) {
      upq[nup] = q;
      upc[nup++] = c;
    } else {
      dnq[ndn] = q;
      dnc[ndn++] = c;
    }
  };
  if (row.dense) {
    for (int k = 0; k < n + m && !freehit; k++) see(k, row.acc[k]);
  } else {
    for (int t = 0; t < row.count && !freehit; t++) see(row.list[t], row.acc[row.list[t]]);
  }
  if (!freehit) {
    T incup = flipincrease<T>(upq, upc, nup, thi - o, lp->feastol, &ops);
    T incdn = flipincrease<T>(dnq, dnc, ndn, o - tlo, lp->feastol, &ops);
    for (T *inc : {&incup, &incdn}) {
      if (*inc < T(0)) *inc = T(0);
      if (*inc < W(5e99)) *inc /= W(lp->objscale);
    }
    *down = Scalar<T>::todouble(flipped ? incup : incdn);
    *up = Scalar<T>::todouble(flipped ? incdn : incup);
  }
  if (work) work->work += ops * lp->workfactor;
  done();
}

template <class T>
void pivotobjbounds(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi) {
  pivotobjdelta<T>(model, j, down, up, work, x, lo, hi);
  if (!model->lpwork) return;
  *down += model->lpwork->objval;
  *up += model->lpwork->objval;
}

}  // namespace lpinst

#define TVK_SOPTADV_INSTANCES(T)                                                         \
  template int lpinst::lpfsolve<T>(Model *, const SparseVec *, SparseVec *, WorkCounter *); \
  template int lpinst::lpbsolve<T>(Model *, const SparseVec *, SparseVec *, WorkCounter *); \
  template int lpinst::computebinvcol<T>(Model *, int, SparseVec *, WorkCounter *);       \
  template int lpinst::computebinvj<T>(Model *, int, SparseVec *, WorkCounter *);         \
  template int lpinst::computebinvrow<T>(Model *, int, SparseVec *, WorkCounter *);       \
  template int lpinst::computebinvarow<T>(Model *, int, SparseVec *, WorkCounter *);      \
  template int lpinst::getfarkas<T>(Model *, int *, SparseVec *, double *, WorkCounter *); \
  template int lpinst::dualfarkassound<T>(Model *, WorkCounter *);                        \
  template int lpinst::getunbdray<T>(Model *, SparseVec *, WorkCounter *);                \
  template void lpinst::pivotobjdelta<T>(Model *, int, double *, double *, WorkCounter *, double, double, double); \
  template void lpinst::pivotobjbounds<T>(Model *, int, double *, double *, WorkCounter *, double, double, double);
TVK_SOPTADV_INSTANCES(double)
TVK_SOPTADV_INSTANCES(quad)
#undef TVK_SOPTADV_INSTANCES

int computebinvarowquad(Model *model, int i, SparseVecT<quad> *x, WorkCounter *work) {
  if (!model->lpwork || model->lpwork->precision != 1 || !model->lpwork->lufactorquad) return datanotavailable(model);
  return binvarowinto<quad, quad>(model, i, x, work);
}

namespace {

// The checks the six solve calls share, in their order; index is checked
// against 0 .. limit - 1 (limit 0: no index).
int solvecheck(Model *model, bool vecsgiven, int index, int limit) {
  bool remote = model->remote > 0;
  LpWork *lp = model->lpwork;
  if (!lp || model->status == 1 || isqp(model))
    return remote ? TVK_ERROR_NOT_SUPPORTED : !vecsgiven ? TVK_ERROR_NULL_ARGUMENT : TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!vecsgiven) return remote ? TVK_ERROR_NOT_SUPPORTED : TVK_ERROR_NULL_ARGUMENT;
  if (remote) return TVK_ERROR_NOT_SUPPORTED;
  // A model without rows has no basis to solve with; an index must name
  // an existing variable, row or position.
  if (lp->m <= 0 || noworkingstate(lp)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (limit > 0 && (index < 0 || index >= limit)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return 0;
}

// An input vector must fit the rows and name rows only.
int inputcheck(const TVKsvec *b, int m) {
  if (b->len < -1 || b->len > m) return TVK_ERROR_INVALID_ARGUMENT;
  if (!b->val || (b->len > 0 && !b->ind)) return TVK_ERROR_NULL_ARGUMENT;
  for (int t = 0; t < b->len; t++)
    if (b->ind[t] < 0 || b->ind[t] >= m) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return 0;
}

SparseVec *asvec(TVKsvec *v) { return reinterpret_cast<SparseVec *>(v); }

enum class SolveCall { FSOLVE, BSOLVE, BINVCOLJ, BINVJ, BINVI, BINVROWI };

int advancedsolve(TVKmodel *h, SolveCall call, int index, TVKsvec *b, TVKsvec *x) {
  Model *model = reinterpret_cast<Model *>(h);
  bool twovecs = call == SolveCall::FSOLVE || call == SolveCall::BSOLVE;
  bool vecsgiven = x && (!twovecs || b);
  if (!model) return vecsgiven ? TVK_ERROR_DATA_NOT_AVAILABLE : TVK_ERROR_NULL_ARGUMENT;
  if (model->tag != MODEL_TAG || !model->env) return TVK_ERROR_INVALID_ARGUMENT;
  // The message of an earlier call does not stand for this one's.
  clearerror(model->env);
  WorkCounter wc;
  workcounterinit(&wc, 1);
  beginsolve(model, &wc);
  int n = model->lpwork ? model->lpwork->n : 0, m = model->lpwork ? model->lpwork->m : 0;
  int limit = 0;
  if (call == SolveCall::BINVCOLJ) limit = n + m;
  if (call == SolveCall::BINVJ || call == SolveCall::BINVI || call == SolveCall::BINVROWI) limit = m;
  int rc = solvecheck(model, vecsgiven, index, limit);
  if (!rc && twovecs) rc = inputcheck(b, m);
  if (!rc) {
    switch (call) {
      case SolveCall::FSOLVE: rc = lpfsolve(model, asvec(b), asvec(x), &wc); break;
      case SolveCall::BSOLVE: rc = lpbsolve(model, asvec(b), asvec(x), &wc); break;
      case SolveCall::BINVCOLJ: rc = computebinvcol(model, index, asvec(x), &wc); break;
      case SolveCall::BINVJ: rc = computebinvj(model, index, asvec(x), &wc); break;
      case SolveCall::BINVI: rc = computebinvrow(model, index, asvec(x), &wc); break;
      case SolveCall::BINVROWI: rc = computebinvarow(model, index, asvec(x), &wc); break;
    }
  }
  endsolve(model, &wc);
  if (rc) seterrortext(model->env, rc);
  return rc;
}

double norm2(const SparseVec *v, int m) {
  double s = 0;
  int k = v->count < 0 ? m : v->count;
  for (int t = 0; t < k; t++) s += v->val[t] * v->val[t];
  return std::sqrt(s);
}

void scalevec(SparseVec *v, int m, double f) {
  int k = v->count < 0 ? m : v->count;
  for (int t = 0; t < k; t++) v->val[t] *= f;
}

// Power iteration on (B B^T)^-1 (left) or (B^T B)^-1 (right) from random
// unit start v (dense in a); out receives the limit.
int poweriterate(TVKmodel *h, bool left, int m, RandState *rs, SparseVec *a, SparseVec *b, double *out) {
  a->count = -1;
  for (int i = 0; i < m; i++) a->val[i] = randdbl(rs);
  double hnorm = norm2(a, m);
  if (hnorm > 0) scalevec(a, m, 1.0 / hnorm);
  auto fs = [&](SparseVec *in, SparseVec *o) {
    return TVKFSolve(h, reinterpret_cast<TVKsvec *>(in), reinterpret_cast<TVKsvec *>(o));
  };
  auto bs = [&](SparseVec *in, SparseVec *o) {
    return TVKBSolve(h, reinterpret_cast<TVKsvec *>(in), reinterpret_cast<TVKsvec *>(o));
  };
  for (int k = 0; k < 100; k++) {
    int rc = left ? fs(a, b) : bs(a, b);
    if (!rc) rc = left ? bs(b, a) : fs(b, a);
    if (rc) return rc;
    double l = norm2(a, m);
    if (l > 0) scalevec(a, m, 1.0 / l);
    if (k > 10 && !(l > 1.00000001 * hnorm)) break;
    hnorm = std::max(hnorm, l);
  }
  for (int i = 0; i < m; i++) out[i] = 0.0;
  if (a->count < 0) {
    for (int i = 0; i < m; i++) out[i] = a->val[i];
  } else {
    for (int t = 0; t < a->count; t++) out[a->ind[t]] = a->val[t];
  }
  return 0;
}

}  // namespace

}  // namespace tvk

using namespace tvk;

TVK_API int TVKFSolve(TVKmodel *model, TVKsvec *b, TVKsvec *x) {
  return advancedsolve(model, SolveCall::FSOLVE, 0, b, x);
}

TVK_API int TVKBSolve(TVKmodel *model, TVKsvec *b, TVKsvec *x) {
  return advancedsolve(model, SolveCall::BSOLVE, 0, b, x);
}

TVK_API int TVKBinvColj(TVKmodel *model, int j, TVKsvec *x) {
  return advancedsolve(model, SolveCall::BINVCOLJ, j, nullptr, x);
}

TVK_API int TVKBinvj(TVKmodel *model, int j, TVKsvec *x) { return advancedsolve(model, SolveCall::BINVJ, j, nullptr, x); }

TVK_API int TVKBinvi(TVKmodel *model, int i, TVKsvec *x) { return advancedsolve(model, SolveCall::BINVI, i, nullptr, x); }

TVK_API int TVKBinvRowi(TVKmodel *model, int i, TVKsvec *x) {
  return advancedsolve(model, SolveCall::BINVROWI, i, nullptr, x);
}

TVK_API int TVKgetBasisHead(TVKmodel *h, int *bhead) {
  Model *model = reinterpret_cast<Model *>(h);
  if (!model) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (model->tag != MODEL_TAG || !model->env) return TVK_ERROR_INVALID_ARGUMENT;
  clearerror(model->env);
  int rc = 0;
  const LpWork *lp = model->lpwork;
  const int32_t *head = getbasishead(lp);
  if (!lp || model->status == 1 || isqp(model) || (!head && lp->m > 0))
    rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  else if (!bhead)
    rc = TVK_ERROR_NULL_ARGUMENT;
  else if (model->remote > 0)
    rc = TVK_ERROR_NOT_SUPPORTED;
  if (rc) {
    seterrortext(model->env, rc);
    return rc;
  }
  for (int k = 0; k < lp->m; k++) bhead[k] = head[k];
  return 0;
}

TVK_API int TVKsingularvectors(TVKmodel *h, double *left, double *right) {
  Model *model = reinterpret_cast<Model *>(h);
  if (int rc = validatemodel(model, 0)) return rc;
  if (!left && !right) return 0;
  if (!model->lpwork || isqp(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  int m = model->lpwork->m;
  size_t room = static_cast<size_t>(m > 0 ? m : 1);
  SparseVec a{0, envalloc<int>(env, room), envalloc<double>(env, room)};
  SparseVec b{0, envalloc<int>(env, room), envalloc<double>(env, room)};
  int rc = a.ind && a.val && b.ind && b.val ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  RandState rs{model->randstate};
  if (!rc && left) rc = poweriterate(h, true, m, &rs, &a, &b, left);
  if (!rc && right) rc = poweriterate(h, false, m, &rs, &a, &b, right);
  envfree(env, a.ind);
  envfree(env, a.val);
  envfree(env, b.ind);
  envfree(env, b.val);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) seterrortext(env, rc);
  return rc;
}
