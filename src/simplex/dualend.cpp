// The end tests of the dual simplex: optimality with the confirmations it
// needs (fresh factor, removal of cost changes, release of artificial
// bounds), the objective cutoff, and reduced-cost fixing of integer columns
// during the dual of a MIP node.
#include <algorithm>
#include <type_traits>

#include "simplex/dualwork.h"

namespace tvk {

int ismarkowitzlow(const LpWork *lp) { return lp->markowitztol <= MARKOWITZ_LOW ? 1 : 0; }

namespace {

// The true reduced cost of every nonbasic variable that could move without
// end in the direction that lowers the objective (at a lower bound with no
// upper one, or free), into d (n + m; 0 for the others): row duals from
// B^T y = c_B. Returns whether any has one beyond the tolerance.
template <class T> bool raycosts(LpWork *lp, T *d, WorkCounter *work) {
  int n = lp->n, m = lp->m;
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *cb = v.workvec1, *y = v.workvec2;
  for (int k = 0; k < m; k++) cb->val[k] = fromd<T>(lp->obj[f->basishead[k]]);
  cb->count = -1;
  btran(f, cb, y, work);
  T *yd = cb->val;
  if (y->count < 0) {
    std::swap(cb->val, y->val);
    yd = cb->val;
  } else {
    for (int i = 0; i < m; i++) yd[i] = 0;
    for (int t = 0; t < y->count; t++) yd[y->ind[t]] = y->val[t];
  }
  T tol = fromd<T>(lp->opttol);
  bool any = false;
  for (int j = 0; j < n + m; j++) {
    d[j] = 0;
    int st = lp->vstat[j];
    bool isfree = st == -3 && inflb(lp, j) && infub(lp, j);
    if (!(st == -1 && infub(lp, j)) && !isfree) continue;
    T dj;
    if (j < n) {
      dj = fromd<T>(lp->obj[j]);
      for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) dj -= yd[lp->rowind[e]] * fromd<T>(lp->val[e]);
    } else {
      dj = -yd[j - n];
    }
    if (isfree ? tabs(dj) > tol : dj < -tol) {
      d[j] = dj;
      any = true;
    }
  }
  addwork(lp, work, static_cast<double>(lp->nnz) + 2.0 * (n + m));
  return any;
}

// Tolerance of the ray check in the model's units, relative to the ray
// scaled to largest entry 1 and to the size of the terms of each sum: ten
// times tighter than a user's check at 1e-9, as the reported ray is formed
// again from a solve of its own.
constexpr double RAYTOL = 1e-10;

// Whether the ray of nonbasic j moved by dir, the basic variables following
// along -dir w (w = B^-1 a_j by basis position), holds in the model's own
// units as it is reported, per unit of j with entries up to the zero
// tolerance left out, and as a user checks it, scaled to largest entry 1:
// every column moves only where its bounds allow and every row only where
// its sense allows, each by at most RAYTOL times one plus the size of its
// terms, the objective falls by more than 100 RAYTOL times one plus its
// size, and every basic value is within the feasibility tolerance of its
// bounds. The basis ray can pass the working test, whose rounding limit is
// absolute (1e-11 times one plus the largest entry of w), and still break a
// row: a basic slack whose entry of w is below that limit yet no rounding
// (the ray of a slack entering against a row entry of 500 has only small
// entries) stands for a row that the ray leaves. The row sums use the
// values of workvec1 and workvec2.
template <class T> bool modelray(LpWork *lp, int j, int dir, const T *w, WorkCounter *work) {
  int n = lp->n, m = lp->m;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  const int32_t *head = fac<T>(lp)->basishead;
  const T *x = v.xbasic;
  auto cs = [&](int k) { return lp->colscale ? fromd<T>(lp->colscale[k]) : T(1); };
  auto rs = [&](int i) { return lp->rowscale ? fromd<T>(lp->rowscale[i]) : T(1); };
  // The point: a basic value off its bound by more than the tolerance in
  // the model's units (a column's value times its scale, a row's over its).
  T ftol = fromd<T>(lp->feastol);
  for (int i = 0; i < m; i++) {
    int k = head[i];
    T lo = inflb(lp, k) ? T(0) : fromd<T>(lp->lb[k]) - x[i], up = infub(lp, k) ? T(0) : x[i] - fromd<T>(lp->ub[k]);
    T off = std::max(std::max(lo, up), T(0));
    if ((k < n ? off * cs(k) : off / rs(k - n)) > ftol) return false;
  }
  // Movement of a column in working units, kept when its size per model
  // unit of j exceeds the zero tolerance.
  T unit = j < n ? cs(j) : T(1) / rs(j - n), zt = fromd<T>(lp->zerotol);
  auto movement = [&](int i, int *k) {
    *k = i < 0 ? j : head[i];
    if (*k >= n) return T(0);
    T r = i < 0 ? T(dir) : (dir > 0 ? -w[i] : w[i]);
    return tabs(r) * cs(*k) > zt * unit ? r : T(0);
  };
  T big = 0;
  int k;
  for (int i = -1; i < m; i++) {
    T r = movement(i, &k);
    if (r != T(0)) big = std::max(big, tabs(r) * cs(k));
  }
  if (!(big > T(0))) return false;
  T *act = v.workvec1->val, *size = v.workvec2->val;
  v.workvec1->count = v.workvec2->count = 0;
  for (int i = 0; i < m; i++) act[i] = size[i] = 0;
  T tol = fromd<T>(RAYTOL), slope = 0, slopesize = 0;
  bool ok = true;
  double entries = 0;
  for (int i = -1; i < m && ok; i++) {
    T r = movement(i, &k);
    if (r == T(0)) continue;
    if (tabs(r) * cs(k) > tol * big) ok = r > T(0) ? infub(lp, k) : inflb(lp, k);
    T c = fromd<T>(lp->obj[k]) * r;
    slope += c;
    slopesize += tabs(c);
    for (int64_t e = lp->colbeg[k]; e < colend(lp, k); e++) {
      T a = fromd<T>(lp->val[e]) * r;
      act[lp->rowind[e]] += a;
      size[lp->rowind[e]] += tabs(a);
    }
    entries += lp->collen[k];
  }
  // Row i's slack moves by -act[i], in working units times the row's scale.
  for (int i = 0; i < m && ok; i++) {
    T a = act[i] / (rs(i) * big), limit = tol * (T(1) + size[i] / (rs(i) * big));
    if (a > limit) ok = inflb(lp, n + i);
    else if (a < -limit) ok = infub(lp, n + i);
  }
  T objscale = fromd<T>(lp->objscale > 0 ? lp->objscale : 1.0);
  if (ok) ok = slope / (objscale * big) < -fromd<T>(100 * RAYTOL) * (T(1) + slopesize / (objscale * big));
  addwork(lp, work, entries + 4.0 * m);
  return ok;
}

// Whether moving nonbasic j by dir (+1 up, -1 down), the basic variables
// following along -dir B^-1 a_j, is a direction of the LP: every basic
// variable that moves is unbounded in its direction; with atpoint set, the
// move also stays feasible without end from the current basic values, every
// basic variable that does not move being within its bounds, and the ray
// holds in the model's units (modelray). *slope is the change of the
// objective per unit of the move, by the true costs.
template <class T> bool isray(LpWork *lp, int j, int dir, bool atpoint, T *slope, WorkCounter *work) {
  int n = lp->n, m = lp->m;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *col = v.rho, *w = v.pivotcol;
  if (j < n) {
    int c = 0;
    for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) {
      col->ind[c] = lp->rowind[e];
      col->val[c++] = fromd<T>(lp->val[e]);
    }
    col->count = c;
  } else {
    col->count = 1;
    col->ind[0] = j - n;
    col->val[0] = T(1);
  }
  ftran(fac<T>(lp), col, w, 0, work);
  // B^-1 a_j by basis position: the solve's own dense values, or its
  // entries spread over the zero-kept array (cleared again below).
  bool sparse = w->count >= 0;
  T *dense = sparse ? v.zerofill : w->val;
  if (sparse)
    for (int t = 0; t < w->count; t++) dense[w->ind[t]] = w->val[t];
  const int32_t *head = fac<T>(lp)->basishead;
  const T *x = v.xbasic;
  T big = 0;
  for (int i = 0; i < m; i++) big = std::max(big, tabs(dense[i]));
  // Entries below this are the rounding of the solve, not a movement.
  T eps = fromd<T>(std::is_same_v<T, double> ? 1e-11 : 1e-25) * (T(1) + big);
  T ftol = fromd<T>(lp->feastol);
  bool ray = true;
  T sl = j < n ? fromd<T>(dir * lp->obj[j]) : T(0);
  for (int i = 0; i < m && ray; i++) {
    int k = head[i];
    T r = dir > 0 ? -dense[i] : dense[i];
    if (k < n) sl += fromd<T>(lp->obj[k]) * r;
    if (r > eps) ray = infub(lp, k);
    else if (r < -eps) ray = inflb(lp, k);
    else if (atpoint)
      ray = (inflb(lp, k) || x[i] >= fromd<T>(lp->lb[k]) - ftol) &&
            (infub(lp, k) || x[i] <= fromd<T>(lp->ub[k]) + ftol);
  }
  *slope = sl;
  if (ray && atpoint) ray = modelray<T>(lp, j, dir, dense, work);
  if (sparse)
    for (int t = 0; t < w->count; t++) dense[w->ind[t]] = 0;
  w->count = 0;
  addwork(lp, work, 2.0 * m);
  return ray;
}

}  // namespace

template <class T> bool dualfeasibleray(LpWork *lp, const int32_t *hint, int nhint, WorkCounter *work) {
  if (lp->m == 0 || lp->pwlwork) return false;
  int nm = lp->n + lp->m;
  T *d = lpvecs<T>(lp).scratch;
  if (!raycosts<T>(lp, d, work)) return false;
  // The variables that the artificial bounds held first, then the few
  // whose reduced costs ask most.
  constexpr int MOST = 8;
  int32_t list[2 * MOST];
  int c = 0;
  for (int t = 0; t < nhint && c < MOST; t++)
    if (d[hint[t]] != T(0)) list[c++] = hint[t];
  int hinted = c;
  for (int j = 0; j < nm; j++) {
    if (d[j] == T(0)) continue;
    bool seen = false;
    for (int t = 0; t < hinted && !seen; t++) seen = list[t] == j;
    if (seen) continue;
    int at = c < hinted + MOST ? c++ : hinted + MOST;
    while (at > hinted && tabs(d[list[at - 1]]) < tabs(d[j])) {
      if (at < hinted + MOST) list[at] = list[at - 1];
      at--;
    }
    if (at < hinted + MOST) list[at] = j;
  }
  for (int t = 0; t < c; t++) {
    int j = list[t];
    T dj = d[j], slope = 0;
    if (!isray<T>(lp, j, dj < T(0) ? 1 : -1, true, &slope, work)) continue;
    // The ray's variable is told by entercol, its direction by the sign of
    // its reduced cost, as after a primal ratio test that found no block.
    djs<T>(lp)[j] = dj;
    lp->status = 5;
    lp->entercol = j;
    return true;
  }
  return false;
}

template <class T> void dualcheckoptimal(LpWork *lp, WorkCounter *) {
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
  // (unbounded) from an infeasible one: the loop's feasibility phase
  // (LPS_DUALINFEASIBLE) decides with every cost at zero, by a Farkas row
  // or by a ray from a feasible basis, whether or not raising the held
  // variable alone shows a ray; what it leaves open the primal simplex
  // decides. Otherwise release them all.
  T *d = djs<T>(lp);
  int nm = lp->n + lp->m;
  T tol = fromd<T>(lp->opttol);
  for (int j = 0; j < nm; j++) {
    if (lp->vstat[j] == -2 && infub(lp, j) && d[j] > tol) {
      lp->status = LPS_DUALINFEASIBLE;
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
  template void dualcheckoptimal<T>(LpWork *, WorkCounter *); \
  template bool dualfeasibleray<T>(LpWork *, const int32_t *, int, WorkCounter *); \
  template void rcfixcolumns<T>(LpWork *, int, const int32_t *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
