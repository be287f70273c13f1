// The dual method for LPs with piecewise-linear objective terms: rounds of
// the dual simplex on the current pieces. A nonbasic column with pieces is
// a chain of boxed variables: sitting at breakpoint p (the lower end of
// piece p, or the upper end of the last piece for p = count) it is dual
// feasible when its reduced cost on the piece to its left is at most the
// tolerance and on the piece to its right at least minus the tolerance.
// After an optimal round every nonbasic column walks to such a breakpoint
// under the round's duals, which keeps the basis dual feasible; the next
// round restores primal feasibility. Within a round the ratio test of the
// dual passes breakpoints before its ordinary bound-flipping choice
// (pwldualratiotest): candidates with pieces cross as many pieces as the
// step passes, and a leaving column with pieces may stay basic on a
// further piece. A round that ends infeasible or unbounded on the current
// pieces hands the solve to the primal method, which decides it over the
// columns' whole ranges.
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

namespace tvk {

namespace {

double slopeof(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k]; }

template <class T> T columndj(const LpWork *lp, const T *y, int j) {
  if (j >= lp->n) return -y[j - lp->n];
  T d = Scalar<T>::fromdouble(lp->obj[j]);
  for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
    d -= y[lp->rowind[e]] * Scalar<T>::fromdouble(lp->val[e]);
  return d;
}

// Entries of the pivot row at or below this magnitude are no candidates.
constexpr double ZEROALPHA = 1e-10;

bool haspieces(const LpWork *lp, int j) {
  return j < lp->n && lp->pwlwork->npieces[j] > 0 && lp->pwlwork->piece[j] >= 0;
}

// The factor by which the dual simplex holds the costs while it runs (it
// scales them up for a cost perturbation): slopes enter its reduced costs
// times this.
double costfactor(const LpWork *lp) { return lp->costscale > 1 ? lp->costscale : 1.0; }

// Puts column j on piece k with its cost in the dual's scale; returns it.
double putscaled(LpWork *lp, int j, int k, double cs) {
  double c = pwlputonpiece(lp, j, k) * cs;
  lp->obj[j] = c;
  return c;
}

// Length of piece k of column j; at or beyond inf for an open piece.
double piecelength(const LpWork *lp, int j, int k) {
  const PwlWork *pw = lp->pwlwork;
  double lo = pwlpiecelow(pw, j, k), hi = pwlpiecehigh(pw, j, k);
  if (lo <= -lp->infbound || hi >= lp->infbound) return lp->infbound;
  return hi - lo;
}

// One breakpoint of the dual step: its ratio (d / alpha, at most 0; the
// step passes them in decreasing order), the slope decrement when it is
// passed, and the pivot-row entry it belongs to (-1 for the leaving
// column's own).
template <class T> struct DualBrk {
  T ratio;
  T dec;
  int entry;
  int own;  // the leaving column's piece it leads to, -1 for a candidate's
};

// A column with pieces at a breakpoint whose row entry makes it no
// candidate on its present piece, while it is one on the neighbouring
// piece that shares the breakpoint, is moved there (same value, so the
// basic values stay): at the lower end of piece k > 0 it goes to the upper
// end of piece k - 1, at the upper end of a piece below its last to the
// lower end of the next. Its stored reduced cost and row entry follow the
// sign convention of the new side, as does its column in the row-wise
// nonbasic matrix.
template <class T> int pwlfaceentries(LpWork *lp, SparseVecT<T> *row, T *d) {
  PwlWork *pw = lp->pwlwork;
  int turned = 0;
  for (int e = 0; e < row->count; e++) {
    int j = row->ind[e];
    if (!haspieces(lp, j)) continue;
    T a = row->val[e];
    if (!(a > T(ZEROALPHA))) continue;
    int st = lp->vstat[j], k = pw->piece[j], cnt = pw->npieces[j];
    int to;
    if (st == -1 && k > 0) to = k - 1;
    else if (st == -2 && k < cnt - 1) to = k + 1;
    else continue;
    if (!pwlfinitepiece(pw, j, to)) continue;
    // True reduced cost on the present piece, then on the new one.
    T dtrue = st == -1 ? d[j] : -d[j];
    double c0 = lp->obj[j];
    T dnew = dtrue + Scalar<T>::fromdouble(putscaled(lp, j, to, costfactor(lp)) - c0);
    lp->vstat[j] = st == -1 ? -2 : -1;
    d[j] = st == -1 ? -dnew : dnew;
    row->val[e] = -a;
    negatenonbasicmatcol(lp->nbrows, lp, j);
    turned++;
  }
  return turned;
}

// The breakpoint pass over one pivot row. Breakpoints of the step, in
// decreasing ratio: one per candidate without pieces (its bound flip), one
// per piece boundary a candidate with pieces can cross, and those of the
// leaving column itself when it has pieces (moving onto a further piece
// keeps it basic there: at ratio -(slope difference), relaxing its
// violated bound by the length of the piece).
template <class T> struct Pass {
  LpWork *lp;
  SparseVecT<T> *row;
  T *d;
  T delta;   // the leaving row's infeasibility (negative)
  int side;  // 1: the leaving column is above its upper bound
  int q;     // the leaving column
  DualBrk<T> *bk = nullptr;
  int nb = 0;
  T *rhs = nullptr;  // m: the primal change of every move, times the columns
                     // (the record's first work vector, cleared at the first move)
  int moved = 0;
  bool selfstep = false;

  Env *env() const { return lp->model->env; }

  int collect() {
    PwlWork *pw = lp->pwlwork;
    int n = lp->n;
    size_t total = 1;
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      total += haspieces(lp, j) ? static_cast<size_t>(pw->npieces[j]) : 1;
    }
    if (haspieces(lp, q)) total += static_cast<size_t>(pw->npieces[q]);
    bk = envalloc<DualBrk<T>>(env(), total);
    if (!bk) return TVK_ERROR_OUT_OF_MEMORY;
    const T sigmax = T(-2) * delta;
    const double cs = costfactor(lp);
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      if (j >= n && lp->vstat[j] != -1 && lp->vstat[j] != -2) continue;
      T a = row->val[e];
      if (!(a < T(-ZEROALPHA))) continue;
      int st = lp->vstat[j];
      if (!(haspieces(lp, j) && (st == -1 || st == -2))) {
        T dec = sigmax;
        if (j < n) {
          double w = lp->ub[j] - lp->lb[j];
          if (w < lp->infbound) dec = std::min(Scalar<T>::fromdouble(w) * -a, sigmax);
        }
        bk[nb++] = {d[j] / a, dec, e, -1};
        continue;
      }
      // Up from the lower end of piece k, or down from the upper end; the
      // stored reduced cost on piece i is d + (s_i - s_k) up, d + (s_k - s_i) down.
      int k = pw->piece[j], cnt = pw->npieces[j];
      bool up = st == -1;
      for (int i = k; up ? i < cnt : i >= 0; i += up ? 1 : -1) {
        if (!pwlfinitepiece(pw, j, i)) break;
        double ds = cs * (up ? slopeof(pw, j, i) - slopeof(pw, j, k) : slopeof(pw, j, k) - slopeof(pw, j, i));
        double len = piecelength(lp, j, i);
        T dec = len < lp->infbound ? std::min(Scalar<T>::fromdouble(len) * -a, sigmax) : sigmax;
        bk[nb++] = {(d[j] + Scalar<T>::fromdouble(ds)) / a, dec, e, -1};
        if (!(dec < sigmax)) break;
      }
    }
    if (haspieces(lp, q)) ownbreakpoints(sigmax);
    std::sort(bk, bk + nb, [](const DualBrk<T> &x, const DualBrk<T> &y) {
      if (x.ratio != y.ratio) return x.ratio > y.ratio;
      if (x.own != y.own) return x.own > y.own;
      return x.entry < y.entry;
    });
    return 0;
  }

  // The leaving column's further pieces in the direction of its violation,
  // while its function stays convex there; the piece that holds its value
  // absorbs the rest of the violation.
  void ownbreakpoints(T sigmax) {
    PwlWork *pw = lp->pwlwork;
    int k = pw->piece[q], cnt = pw->npieces[q];
    double x = Scalar<T>::todouble(lpvecs<T>(lp).xbasic[lp->leaverow]);
    double sk = slopeof(pw, q, k);
    bool up = side == 1;
    for (int i = up ? k + 1 : k - 1; up ? i < cnt : i >= 0; i += up ? 1 : -1) {
      if (!pwlfinitepiece(pw, q, i)) break;
      int prev = up ? i - 1 : i + 1;
      double gap = up ? slopeof(pw, q, i) - slopeof(pw, q, prev) : slopeof(pw, q, prev) - slopeof(pw, q, i);
      if (gap < 0) break;
      double lo = pwlpiecelow(pw, q, i), hi = pwlpiecehigh(pw, q, i);
      // A piece open below works with an artificial lower end, which is no
      // place for the leaving column to stay basic.
      if (lo <= -lp->infbound) break;
      bool holds = up ? x <= hi : x >= lo;
      double len = piecelength(lp, q, i);
      T dec = holds || !(len < lp->infbound) ? sigmax : std::min(Scalar<T>::fromdouble(len), sigmax);
      double ds = costfactor(lp) * (up ? slopeof(pw, q, i) - sk : sk - slopeof(pw, q, i));
      bk[nb++] = {Scalar<T>::fromdouble(-ds), dec, -1, i};
      if (holds) break;
    }
  }

  // Puts nonbasic column j of entry e at the lower (status -1) or upper
  // (-2) end of a piece (-1 keeps its piece: a bound flip); its stored
  // reduced cost follows the cost change and the side, and its primal
  // change goes into rhs.
  void relocate(int e, int piece, int status) {
    int j = row->ind[e];
    int st = lp->vstat[j];
    double x0 = st == -2 ? lp->ub[j] : lp->lb[j];
    T dtrue = st == -2 ? -d[j] : d[j];
    if (piece >= 0) {
      double c0 = lp->obj[j];
      double c1 = putscaled(lp, j, piece, costfactor(lp));
      dtrue += Scalar<T>::fromdouble(c1 - c0);
    }
    if (status != st) {
      row->val[e] = -row->val[e];
      if (j < lp->n) negatenonbasicmatcol(lp->nbrows, lp, j);
    }
    lp->vstat[j] = status;
    d[j] = status == -2 ? -dtrue : dtrue;
    double x1 = status == -2 ? lp->ub[j] : lp->lb[j];
    T dx = Scalar<T>::fromdouble(x1 - x0);
    if (!rhs) {
      rhs = lpvecs<T>(lp).workvec1->val;
      for (int i = 0; i < lp->m; i++) rhs[i] = T(0);
    }
    if (j >= lp->n) {
      rhs[j - lp->n] += dx;
    } else {
      for (int64_t t = lp->colbeg[j]; t < lp->colbeg[j] + lp->collen[j]; t++)
        rhs[lp->rowind[t]] += dx * Scalar<T>::fromdouble(lp->val[t]);
    }
    moved++;
  }

  // Every candidate with pieces goes over the breakpoints of the list
  // that the step passes, those at positions from .. to - 1: as many
  // pieces as it has breakpoints among them, so that a breakpoint that ties
  // with the stop is never passed with it (the column that owns the stop
  // must stay a candidate). theta is the step from the reduced costs as
  // they stand.
  void movepieced(int from, int to, T theta) {
    PwlWork *pw = lp->pwlwork;
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      T a = row->val[e];
      if (!haspieces(lp, j) || !(a < T(-ZEROALPHA)) || (lp->vstat[j] != -1 && lp->vstat[j] != -2)) continue;
      int crossed = 0;
      for (int t = from; t < to; t++) crossed += bk[t].own < 0 && bk[t].entry == e;
      if (crossed == 0) continue;
      int k = pw->piece[j], cnt = pw->npieces[j];
      bool up = lp->vstat[j] == -1;
      // The last piece the column may reach in its direction (open and
      // infinite pieces end the walk).
      int last = k;
      while (up ? last + 1 < cnt && pwlfinitepiece(pw, j, last + 1)
                : last - 1 >= 0 && pwlfinitepiece(pw, j, last - 1))
        last += up ? 1 : -1;
      int p = up ? k + crossed : k - crossed;
      // Past its last finite piece the column sits at the far end of it.
      if (up ? p <= last : p >= last) relocate(e, p, up ? -1 : -2);
      else relocate(e, last, up ? -2 : -1);
      // Its reduced cost after the step is of the right sign but for
      // rounding; at the far end of its last piece it is below zero until
      // the step is taken, like that of a bound flip.
      T after = d[j] - theta * row->val[e];
      if (after < T(0)) pwlshiftcost<T>(lp, j, 0, after, row->val[e]);
    }
  }

  // The ordinary candidates whose breakpoints lie before theta flip.
  void flipordinary(T theta) {
    for (int t = 0; t < nb; t++) {
      const DualBrk<T> &b = bk[t];
      if (b.own >= 0 || !(b.ratio > theta)) continue;
      int e = b.entry, j = row->ind[e];
      if (haspieces(lp, j) || !(row->val[e] < T(0))) continue;
      int st = lp->vstat[j];
      if (st != -1 && st != -2) continue;
      relocate(e, -1, st == -1 ? -2 : -1);
    }
  }

  // The dual step theta without a basis change: every nonbasic reduced
  // cost of the row moves by -theta alpha.
  void dualstep(T theta) {
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      if (lp->vstat[j] >= 0) continue;
      d[j] -= theta * row->val[e];
    }
  }

  // The dual objective gained by the step from 0 to theta, the slope being
  // delta plus the decrements passed.
  T gain(T theta) const {
    T sum = 0, dd = delta;
    for (int t = 0; t < nb; t++) {
      if (!(bk[t].ratio > theta)) break;
      sum += bk[t].dec * -bk[t].ratio;
      dd += bk[t].dec;
    }
    return theta * dd + sum;
  }

  int run(WorkCounter *work) {
    PwlWork *pw = lp->pwlwork;
    if (work) work->work += (5.0 * row->count + 3.0 * nb) * lp->workfactor;
    T s = delta;
    int stop = -1;
    for (int t = 0; t < nb; t++) {
      if (s + bk[t].dec >= T(0)) {
        stop = t;
        break;
      }
      s += bk[t].dec;
    }
    if (stop < 0) return 0;  // a ray: the ordinary test decides
    T rho = bk[stop].ratio;
    // The last of the leaving column's own breakpoints up to the stop.
    int lastown = -1;
    for (int t = 0; t <= stop; t++)
      if (bk[t].own >= 0 && (t == stop || bk[t].ratio > rho)) lastown = t;
    T theta0 = 0;
    T objchange = 0;
    if (lastown >= 0) {
      // The leaving column goes onto that piece and stays basic: the dual
      // step up to there is taken at once.
      theta0 = bk[lastown].ratio;
      flipordinary(theta0);
      movepieced(0, lastown, theta0);
      objchange += gain(theta0);
      dualstep(theta0);
      putscaled(lp, q, bk[lastown].own, costfactor(lp));
      selfstep = lastown == stop;
    }
    if (!selfstep) movepieced(lastown + 1, stop, rho - theta0);
    if (moved > 0) {
      SimplexVecs<T> &v = lpvecs<T>(lp);
      SparseVecT<T> *in = v.workvec1, *out = v.workvec2;
      int m = lp->m;
      in->count = -1;
      ftran(lpfactor<T>(lp), in, out, 0, work);
      T *xb = v.xbasic;
      auto apply = [&](int i, T y) {
        xb[i] -= y;
        if (lp->rowstate) restatedualrow<T>(lp, i);
      };
      if (out->count < 0) {
        for (int i = 0; i < m; i++)
          if (Scalar<T>::abs(out->val[i]) > Scalar<T>::fromdouble(lp->zerotol)) apply(i, out->val[i]);
      } else {
        for (int t = 0; t < out->count; t++) apply(out->ind[t], out->val[t]);
      }
      lp->iterflips += moved;
    }
    if (!selfstep) {
      // The pieces crossed after theta0 without a dual step of their own:
      // their part of the objective (the ordinary test counts the rest).
      for (int t = 0; t < nb && bk[t].ratio > rho; t++)
        if (bk[t].own < 0 && !(bk[t].ratio > theta0) && haspieces(lp, row->ind[bk[t].entry]))
          objchange += bk[t].dec * (theta0 - bk[t].ratio);
    }
    lp->dualobj = Scalar<T>::todouble(Scalar<T>::fromdouble(lp->dualobj) + objchange / Scalar<T>::fromdouble(lp->objscale));
    T x = lpvecs<T>(lp).xbasic[r()];
    T before = delta;
    delta = side ? Scalar<T>::fromdouble(lp->ub[q]) - x : x - Scalar<T>::fromdouble(lp->lb[q]);
    if (lastown < 0) {
      pw->rowsteps = pw->badrowsteps = 0;
      return 0;
    }
    if (!selfstep) {
      if (lp->rowstate) restatedualrow<T>(lp, r());
      return 0;
    }
    if (lp->rowstate) restatesteppedrow<T>(lp, r());
    // The leaving row only changed piece: count such steps, and those that
    // did not reduce its violation.
    T after = delta < T(0) ? -delta : T(0);
    T b = -before;
    pw->rowsteps++;
    if (after > (Scalar<T>::fromdouble(1e-7) * b + T(1)) * b) pw->badrowsteps++;
    if (pw->badrowsteps > 5 || pw->rowsteps > 500) {
      if (pw->badrowsteps > 5 && !(lpfactor<T>(lp)->updatecount > 0)) lp->status = 12;
      else lp->refactorreason = 6;
      pw->rowsteps = pw->badrowsteps = 0;
    } else {
      lp->runiters++;
      lp->iterflips++;
    }
    return 0;
  }

  int r() const { return lp->leaverow; }

  ~Pass() { envfreearray(env(), bk); }
};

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

template <class T> int pwldualratiotest(LpWork *lp, int side, SparseVecT<T> *row, T *delta, WorkCounter *work) {
  PwlWork *pw = lp->pwlwork;
  if (!pw || pw->inround != PWL_DUALROUND || pw->piecemode != 1 || lp->ndualinf > 0 ||
      lp->nrejected < 0 || !(*delta < T(0)))
    return 0;
  T *d = lpvecs<T>(lp).dj;
  int r = lp->leaverow, q = lpfactor<T>(lp)->basishead[r];
  bool own = haspieces(lp, q);
  int npieced = 0;
  for (int e = 0; e < row->count && !npieced; e++)
    if (haspieces(lp, row->ind[e])) npieced++;
  if (npieced == 0 && !own) return 0;
  pwlfaceentries<T>(lp, row, d);
  Pass<T> ps{lp, row, d, *delta, side, q};
  int rc = ps.collect();
  if (!rc) rc = ps.run(work);
  if (rc) {
    pw->errcode = rc;
    return rc;
  }
  *delta = ps.delta;
  return ps.selfstep ? 1 : 0;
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
    auto onpiece = [&](int i) { return d + Scalar<T>::fromdouble(slopeof(pw, j, i) - slopeof(pw, j, k)); };
    int p = upper ? k + 1 : k;
    for (;;) {
      bool right = p < cnt && pwlfinitepiece(pw, j, p) && onpiece(p) < -t;
      bool back = p > 0 && pwlfinitepiece(pw, j, p - 1) && onpiece(p - 1) > t;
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
      if (p == 0) status = -2;
      if (p == cnt) status = -1;
    } else if (strict && ((p < cnt && Scalar<T>::abs(onpiece(p)) < t && pwlpiecehigh(pw, j, p) >= inf))) {
      left++;
    }
    if (piece != k || status != (upper ? -2 : -1)) {
      if (piece != k) pwlputonpiece(lp, j, piece);
      lp->vstat[j] = status;
      dj[j] = onpiece(piece);
      moves++;
    }
  }
  for (int i = 0; i < lp->m; i++) {
    int v = lp->n + i;
    if (lp->vstat[v] == -1 && dj[v] < -t) left++;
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
  template int pwldualrounds<T>(Model *, WorkCounter *);                                     \
  template int pwlsearchpiece<T>(int, int, int, const double *, T, T, T, double, double);     \
  template double pwlshiftcost<T>(LpWork *, int, int, T, T);                                 \
  template int pwldualratiotest<T>(LpWork *, int, SparseVecT<T> *, T *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
