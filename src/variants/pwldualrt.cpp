// The dual ratio test for LPs with piecewise-linear costs, as one test over
// every breakpoint of the pivot row. A nonbasic column with pieces is a
// chain of boxed variables: moving it over piece i in the direction of the
// step costs the dual slope the length of that piece times |alpha|, and
// the ratio at which it starts to move over piece i is its reduced cost on
// that piece over alpha. An ordinary boxed column has one such breakpoint
// (its bound flip), a slack or a column without a far bound one that
// cannot be passed. The leaving column, when it has pieces, has its own
// breakpoints: the pieces beyond its violated bound, at the slope
// differences, each relaxing that bound by the length of the piece; a stop
// at one keeps it basic on the next piece.
//
// The breakpoints are passed in decreasing ratio (nearer zero first) from
// the leaving row's infeasibility until the slope is no longer negative,
// found by repeated partition around the first listed ratio rather than by
// sorting. When the infeasibility is absorbed at step zero already, a two
// step Harris choice with cost shifts picks the entering column instead.
// The passed breakpoints are applied at once (bound flips and piece moves,
// one FTRAN for their primal change), the dual objective takes their gain,
// and the ordinary pivot code forms the entering column and makes the
// basis change.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"
#include "variants/pwldualwork.h"

namespace tvk {

namespace {

// Ratios within this of the stop belong to its group.
constexpr double RATIOGROUP = 1e-10;

// One breakpoint: its ratio (at most 0 for a dual feasible reduced cost),
// the slope decrement when it is passed, the candidate it belongs to (-1
// for the leaving column's own) and, for an own one, the piece it leads to.
template <class T> struct RtBrk {
  T ratio;
  T dec;
  int cand;
  int own;
  bool passed;
};

// A candidate: entry e of the pivot row (alpha < 0), column j; for a column
// with pieces its piece k and direction (up from the lower end of k, or
// down from the upper end of k) and its breakpoints [first, first + nbp),
// one per piece in the direction of travel.
struct RtCand {
  int e, j;
  bool pieced, up;
  int k;
  int first, nbp;
  int crossed;  // breakpoints passed
  int target;   // piece it ends on (pieced), or -1
  int tstatus;  // status it ends with
};

template <class T> struct RatioTest {
  LpWork *lp;
  SparseVecT<T> *row;
  T *d;
  WorkCounter *work;
  int side;   // 1: the leaving column is above its upper bound
  int r, q;   // leaving row and column
  T delta;    // its infeasibility (negative)
  T sigmax;
  double cs;  // cost scale of the dual
  RtCand *cand = nullptr;
  int nc = 0;
  RtBrk<T> *bk = nullptr;
  int nb = 0;
  int *list = nullptr;
  int ownfirst = -1, nown = 0;
  T rho = 0;            // stop ratio
  int ownstop = -1;     // own breakpoint at the stop (the leaving column stays basic)
  int ownpass = -1;     // last own breakpoint passed before the stop
  int moved = 0;
  T *rhs = nullptr;

  Env *env() const { return lp->model->env; }
  PwlWork *pw() const { return lp->pwlwork; }
  T alpha(int e) const { return row->val[e]; }

  ~RatioTest() {
    envfreearray(env(), cand);
    envfreearray(env(), bk);
    envfreearray(env(), list);
  }

  // Cost difference of column j between pieces a and b, in the dual's scale.
  T slopegap(int j, int a, int b) const {
    return Scalar<T>::fromdouble(cs * (pwlslopeof(pw(), j, b) - pwlslopeof(pw(), j, a)));
  }

  int collect() {
    PwlWork *p = pw();
    int n = lp->n;
    size_t total = 1, ncmax = 1;
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      total += pwlhaspieces(lp, j) ? static_cast<size_t>(p->npieces[j]) : 1;
      ncmax++;
    }
    if (pwlhaspieces(lp, q)) total += static_cast<size_t>(p->npieces[q]);
    cand = envalloc<RtCand>(env(), ncmax);
    bk = envalloc<RtBrk<T>>(env(), total);
    list = envalloc<int>(env(), total);
    if (!cand || !bk || !list) return TVK_ERROR_OUT_OF_MEMORY;
    const T eps = Scalar<T>::fromdouble(PWL_ZEROALPHA);
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      int st = lp->vstat[j];
      // At a bound, or a free structural (which never flips).
      if (st != -1 && st != -2 && !(st == -3 && j < n)) continue;
      T a = row->val[e];
      if (!(a < -eps)) {
        if (!(a > eps)) row->val[e] = 0;
        continue;
      }
      RtCand c{e, j, false, st == -1, -1, nb, 0, 0, -1, st};
      if (pwlhaspieces(lp, j) && st != -3) {
        c.pieced = true;
        c.k = p->piece[j];
        int cnt = p->npieces[j];
        for (int i = c.k; c.up ? i < cnt : i >= 0; i += c.up ? 1 : -1) {
          if (!pwlfinitepiece(p, j, i)) break;
          T gap = c.up ? slopegap(j, c.k, i) : slopegap(j, i, c.k);
          double len = pwlpiecelength(lp, j, i);
          T dec = len < lp->infbound ? std::min(Scalar<T>::fromdouble(len) * -a, sigmax) : sigmax;
          bk[nb++] = {(d[j] + gap) / a, dec, nc, -1, false};
          if (!(dec < sigmax)) break;
        }
      } else {
        T dec = sigmax;
        if (j < n) {
          double w = lp->ub[j] - lp->lb[j];
          if (w < lp->infbound) dec = std::min(Scalar<T>::fromdouble(w) * -a, sigmax);
        }
        bk[nb++] = {d[j] / a, dec, nc, -1, false};
      }
      c.nbp = nb - c.first;
      if (c.nbp > 0) cand[nc++] = c;
    }
    if (pwlhaspieces(lp, q)) ownbreakpoints();
    return 0;
  }

  // The leaving column's further pieces in the direction of its violation
  // while its function stays convex there; the piece that holds its value
  // absorbs the rest of the violation.
  void ownbreakpoints() {
    PwlWork *p = pw();
    int k = p->piece[q], cnt = p->npieces[q];
    double x = Scalar<T>::todouble(lpvecs<T>(lp).xbasic[r]);
    bool up = side == 1;
    ownfirst = nb;
    for (int i = up ? k + 1 : k - 1; up ? i < cnt : i >= 0; i += up ? 1 : -1) {
      if (!pwlfinitepiece(p, q, i)) break;
      int prev = up ? i - 1 : i + 1;
      T gap = up ? slopegap(q, prev, i) : slopegap(q, i, prev);
      if (gap < T(0)) break;
      double lo = pwlpiecelow(p, q, i), hi = pwlpiecehigh(p, q, i);
      // A piece open below works with an artificial lower end, which is no
      // place for the leaving column to stay basic.
      if (lo <= -lp->infbound) break;
      bool holds = up ? x <= hi : x >= lo;
      double len = pwlpiecelength(lp, q, i);
      T dec = holds || !(len < lp->infbound) ? sigmax : std::min(Scalar<T>::fromdouble(len), sigmax);
      T total = up ? slopegap(q, k, i) : slopegap(q, i, k);
      bk[nb++] = {-total, dec, -1, i, false};
      if (holds) break;
    }
    nown = nb - ownfirst;
  }

  // The reduced cost of candidate c on piece i (stored sign of its side).
  T djon(const RtCand &c, int i) const {
    if (!c.pieced) return d[c.j];
    return d[c.j] + (c.up ? slopegap(c.j, c.k, i) : slopegap(c.j, i, c.k));
  }

  // The slope at step zero: the infeasibility less what the breakpoints
  // whose reduced costs are within the tolerance absorb at once.
  T slopeatzero() const {
    T s = delta;
    const T t = Scalar<T>::fromdouble(lp->opttol);
    for (int b = 0; b < nb; b++) {
      if (bk[b].cand < 0) continue;
      if (bk[b].ratio * row->val[cand[bk[b].cand].e] <= t) s += bk[b].dec;
    }
    return s;
  }

  // Passes breakpoints by repeated partition around the first listed ratio;
  // true with rho and the passed flags set at a stop, false for a ray (*s
  // then holds the slope left after every breakpoint).
  bool partition(T *s) {
    int nl = 0;
    for (int b = 0; b < nb; b++) list[nl++] = b;
    T sl = delta;
    const T grp = Scalar<T>::fromdouble(RATIOGROUP);
    while (nl > 0) {
      T p = bk[list[0]].ratio;
      T s2 = 0, s3 = 0;
      for (int t = 0; t < nl; t++) {
        const RtBrk<T> &b = bk[list[t]];
        if (b.ratio > p) s2 += b.dec;
        else if (b.ratio >= p - grp) s3 += b.dec;
      }
      addwork(3.0 * nl);
      int keep = 0;
      if (sl + s2 >= T(0)) {
        for (int t = 0; t < nl; t++)
          if (bk[list[t]].ratio > p) list[keep++] = list[t];
      } else if (sl + s2 + s3 >= T(0)) {
        for (int t = 0; t < nl; t++)
          if (bk[list[t]].ratio > p) bk[list[t]].passed = true;
        rho = p;
        *s = sl + s2;
        return true;
      } else {
        sl += s2 + s3;
        for (int t = 0; t < nl; t++) {
          if (bk[list[t]].ratio >= p - grp) bk[list[t]].passed = true;
          else list[keep++] = list[t];
        }
      }
      nl = keep;
    }
    *s = sl;
    return false;
  }

  void addwork(double units) const {
    if (work) work->work += units * lp->workfactor;
  }

  // Where every candidate ends: the pieces it crosses are its passed
  // breakpoints (a boxed column without pieces flips).
  void targets() {
    for (int c = 0; c < nc; c++) {
      RtCand &cd = cand[c];
      cd.crossed = 0;
      for (int b = cd.first; b < cd.first + cd.nbp; b++) cd.crossed += bk[b].passed;
      cd.tstatus = lp->vstat[cd.j];
      cd.target = cd.k;
      if (cd.crossed == 0) continue;
      if (!cd.pieced) {
        cd.tstatus = cd.tstatus == -1 ? -2 : -1;
        continue;
      }
      int p = cd.up ? cd.k + cd.crossed : cd.k - cd.crossed;
      int cnt = pw()->npieces[cd.j];
      if (cd.up ? p < cnt && pwlfinitepiece(pw(), cd.j, p) : p >= 0 && pwlfinitepiece(pw(), cd.j, p)) {
        cd.target = p;
      } else {
        // Past its last finite piece in its direction it sits at the far
        // end of that piece.
        cd.target = cd.up ? p - 1 : p + 1;
        cd.tstatus = cd.up ? -2 : -1;
      }
    }
    for (int b = ownfirst; b >= 0 && b < ownfirst + nown; b++) {
      if (bk[b].passed) ownpass = b;
      else if (ownstop < 0 && bk[b].ratio >= rho - Scalar<T>::fromdouble(RATIOGROUP)) ownstop = b;
    }
  }

  // The step stops at the leaving column's own breakpoint b instead: the
  // breakpoints nearer zero are passed, the candidates' ends follow, and b
  // keeps the leaving column basic.
  void stopatown(int b) {
    rho = bk[b].ratio;
    for (int t = 0; t < nb; t++) bk[t].passed = bk[t].ratio > rho;
    ownpass = ownstop = -1;
    targets();
  }

  // Whether candidate c may enter: it stays at the same end of a piece,
  // facing the step.
  bool canenter(const RtCand &c) const { return c.tstatus == lp->vstat[c.j]; }

  // Weight of the entering choice: the column's nonzero count, 0.5 for a slack.
  double weight(int j) const { return j >= lp->n ? 0.5 : std::max(1, lp->collen[j]); }

  // Among the candidates whose reduced cost after the step theta is within
  // the tolerance of zero, the largest |alpha| per weight; -1 when none.
  int choose(T theta) const {
    const T t = Scalar<T>::fromdouble(lp->opttol);
    int best = -1;
    T bv = -1;
    for (int c = 0; c < nc; c++) {
      const RtCand &cd = cand[c];
      if (!canenter(cd)) continue;
      T a = alpha(cd.e);
      T after = djon(cd, cd.target) - theta * a;
      if (Scalar<T>::abs(after) > t) continue;
      T v = -a / Scalar<T>::fromdouble(weight(cd.j));
      if (v > bv) {
        bv = v;
        best = c;
      }
    }
    return best;
  }

  // The two-step Harris choice when the infeasibility is absorbed at step
  // zero: wrong-sign reduced costs are shifted, the bound is the least
  // (d + t) / |alpha|, and among the candidates within it the largest
  // |alpha| per weight enters.
  int harris() {
    const T t = Scalar<T>::fromdouble(lp->opttol);
    for (int c = 0; c < nc; c++) {
      const RtCand &cd = cand[c];
      if (d[cd.j] < T(0)) pwlshiftcost<T>(lp, cd.j, 0, d[cd.j], alpha(cd.e));
      cand[c].target = cd.k;
      cand[c].tstatus = lp->vstat[cd.j];
    }
    for (int round = 0; round < 2; round++) {
      T bound = 0;
      bool any = false;
      for (int c = 0; c < nc; c++) {
        T h = (d[cand[c].j] + t) / -alpha(cand[c].e);
        if (!any || h < bound) bound = h;
        any = true;
      }
      if (!any) return -1;
      int best = -1;
      T bv = -1;
      for (int c = 0; c < nc; c++) {
        const RtCand &cd = cand[c];
        T a = -alpha(cd.e);
        if (d[cd.j] / a > bound) continue;
        T v = a / Scalar<T>::fromdouble(weight(cd.j));
        if (v > bv) {
          bv = v;
          best = c;
        }
      }
      addwork(4.0 * nc);
      if (best < 0) return -1;
      const RtCand &cd = cand[best];
      if (!(d[cd.j] < T(0))) return best;
      pwlshiftcost<T>(lp, cd.j, 0, d[cd.j], alpha(cd.e));
      if (d[cd.j] == T(0)) return best;
    }
    return -1;
  }

  // Puts candidate c where it ends; its primal change goes into rhs.
  void relocate(const RtCand &c) {
    int j = c.j, e = c.e;
    int st = lp->vstat[j];
    double x0 = st == -2 ? lp->ub[j] : lp->lb[j];
    T dtrue = st == -2 ? -d[j] : d[j];
    if (c.pieced && c.target != pw()->piece[j]) {
      double c0 = lp->obj[j];
      double c1 = pwlputscaled(lp, j, c.target, cs);
      dtrue += Scalar<T>::fromdouble(c1 - c0);
    }
    if (c.tstatus != st) {
      row->val[e] = -row->val[e];
      if (j < lp->n) negatenonbasicmatcol(lp->nbrows, lp, j);
    }
    lp->vstat[j] = c.tstatus;
    d[j] = c.tstatus == -2 ? -dtrue : dtrue;
    double x1 = c.tstatus == -2 ? lp->ub[j] : lp->lb[j];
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

  // Applies the passed breakpoints of the candidates: flips, piece moves,
  // one FTRAN for the basic values. Returns the dual objective gained by
  // the passed breakpoints beyond the slope of the step itself: the sum of
  // decrement times -ratio (own ones included).
  T applymoves() {
    T gain = 0;
    for (int b = 0; b < nb; b++)
      if (bk[b].passed) gain += bk[b].dec * -bk[b].ratio;
    for (int c = 0; c < nc; c++)
      if (cand[c].crossed > 0) relocate(cand[c]);
    if (moved > 0) {
      SimplexVecs<T> &v = lpvecs<T>(lp);
      SparseVecT<T> *in = v.workvec1, *out = v.workvec2;
      in->count = -1;
      ftran(lpfactor<T>(lp), in, out, 0, work);
      stepbasicvalues<T>(lp, out);
      lp->iterflips += moved;
      addwork(8.0 * moved + 7.0 * lp->m);
    }
    return gain;
  }

  // The leaving row's infeasibility with the bound of its piece p.
  T violation(int p) const {
    T x = lpvecs<T>(lp).xbasic[r];
    double lo = lp->lb[q], hi = lp->ub[q];
    if (p >= 0 && p != pw()->piece[q]) {
      lo = pwlpiecelow(pw(), q, p);
      hi = pwlpiecehigh(pw(), q, p);
    }
    return side ? Scalar<T>::fromdouble(hi) - x : x - Scalar<T>::fromdouble(lo);
  }
};

}  // namespace

template <class T> int pwldualratiotest(LpWork *lp, int side, SparseVecT<T> *row, PwlDualPick<T> *pick, WorkCounter *work) {
  PwlWork *pw = lp->pwlwork;
  Env *env = lp->model->env;
  int r = lp->leaverow, q = lpfactor<T>(lp)->basishead[r];
  T *d = lpvecs<T>(lp).dj;
  pwlfaceentries<T>(lp, row, d);
  RatioTest<T> ts{lp, row, d, work, side, r, q, pick->delta, T(-2) * pick->delta, pwlcostfactor(lp)};
  pick->entry = -1;
  pick->ownpiece = -1;
  pick->ownrebase = 0;
  if (int rc = ts.collect()) {
    pw->errcode = rc;
    return PWLRT_FAIL;
  }
  ts.addwork(5.0 * ts.nc);
  T s0 = ts.slopeatzero();
  int chosen = -1;
  bool harris = s0 >= T(0) && ts.nc > 0;
  if (harris) {
    chosen = ts.harris();
    if (chosen < 0) return PWLRT_FAIL;
  } else {
    T slope = 0;
    bool stop = ts.nb > 0 && ts.partition(&slope);
    if (!stop) {
      int rc = pwldualnostop<T>(lp, row, ts.nb, ts.nc, slope, pick->delta);
      if (rc != PWLRT_LASTBREAK) return rc;
      // The slope left is rounding: stop at the last breakpoint all the same.
      T lo = ts.bk[0].ratio;
      for (int b = 1; b < ts.nb; b++) lo = std::min(lo, ts.bk[b].ratio);
      for (int b = 0; b < ts.nb; b++) ts.bk[b].passed = ts.bk[b].ratio > lo;
      ts.rho = lo;
    }
    ts.targets();
    if (ts.ownstop < 0) {
      T theta = ts.rho < T(0) ? ts.rho * Scalar<T>::fromdouble(1 + 1e-15) : ts.rho;
      chosen = ts.choose(theta);
      if (chosen < 0) {
        // The stop group has no usable candidate within the tolerance:
        // the one of largest |alpha| at the stop.
        T ba = 0;
        for (int c = 0; c < ts.nc; c++) {
          const RtCand &cd = ts.cand[c];
          if (!ts.canenter(cd)) continue;
          bool atstop = false;
          for (int b = cd.first; b < cd.first + cd.nbp && !atstop; b++)
            atstop = !ts.bk[b].passed && ts.bk[b].ratio >= ts.rho - Scalar<T>::fromdouble(RATIOGROUP);
          if (atstop && -row->val[cd.e] > ba) {
            ba = -row->val[cd.e];
            chosen = c;
          }
        }
      }
      if (chosen < 0) {
        if (ts.nc == 0 && ts.nown == 0) return pwldualnocandidate<T>(lp, pick->delta);
        if (lp->nrejected < 0) {
          pwldualnopivot<T>(lp);
          return PWLRT_END;
        }
        lp->maxval = 0;
        rejectleavingrow<T>(lp);
        return PWLRT_END;
      }
    }
  }
  // Small pivots.
  if (chosen >= 0 && ts.ownstop < 0) {
    T aq = -row->val[ts.cand[chosen].e];
    int aux = submiplevel(env);
    bool small = lp->nrejected < 0 && aq < Scalar<T>::fromdouble(10 * lp->pivottol) && aux < 2;
    if (small) debugprintf(env, "small pivot %g\n", Scalar<T>::todouble(aq));
    if (small && ts.ownpass >= 0) {
      // The leaving column can move to the piece it would leave from: it
      // stays basic there instead of the small pivot.
      ts.stopatown(ts.ownpass);
      chosen = -1;
    } else if (small) {
      int best = -1;
      T ba = 10 * aq, amax = aq;
      for (int c = 0; c < ts.nc; c++) {
        const RtCand &cd = ts.cand[c];
        T a = -row->val[cd.e];
        amax = std::max(amax, a);
        if (a > ba) {
          ba = a;
          best = c;
        }
      }
      if (amax < Scalar<T>::fromdouble(10 * lp->pivottol)) {
        // No usable pivot in the row at all.
        if (lpfactor<T>(lp)->updatecount > 0) {
          debugprintf(env, "switch to primal because the chance of primal infeasibility\n");
          lp->status = LPS_SWITCH;
        } else {
          lp->refactorreason = 5;
        }
        lp->leaverow = lp->entercol = -1;
        return PWLRT_STATUS;
      }
      if (best >= 0) {
        // It stays where it is, its reduced cost made exactly that of the step.
        RtCand &cd = ts.cand[best];
        for (int b = cd.first; b < cd.first + cd.nbp; b++) ts.bk[b].passed = false;
        cd.crossed = 0;
        cd.target = cd.k;
        cd.tstatus = lp->vstat[cd.j];
        T want = harris ? T(0) : ts.rho * row->val[cd.e];
        if (d[cd.j] < want) pwlshiftcost<T>(lp, cd.j, 0, d[cd.j] - want, row->val[cd.e]);
        chosen = best;
        aq = ba;
      }
    }
    if (ts.ownstop < 0 && aq < Scalar<T>::fromdouble(lp->pivottol) && aux <= 1 &&
        !(lp->nrejected < 0 && lpdualpricing<T>(lp)->fullmode == 1)) {
      lp->maxval = -Scalar<T>::todouble(aq);
      rejectleavingrow<T>(lp);
      return PWLRT_END;
    }
  }
  T gain = ts.applymoves();
  T scale = Scalar<T>::fromdouble(lp->objscale);
  if (ts.ownstop >= 0) {
    // The leaving column stays basic on the piece after the stop: the dual
    // step rho is taken at once.
    T rho = ts.bk[ts.ownstop].ratio;
    T before = pick->delta;
    for (int e = 0; e < row->count; e++) {
      int j = row->ind[e];
      if (lp->vstat[j] >= 0) continue;
      d[j] -= rho * row->val[e];
    }
    pwlputscaled(lp, q, ts.bk[ts.ownstop].own, ts.cs);
    T after = ts.violation(-1);
    T slope = before;
    for (int b = 0; b < ts.nb; b++)
      if (ts.bk[b].passed) slope += ts.bk[b].dec;
    lp->dualobj = Scalar<T>::todouble(Scalar<T>::fromdouble(lp->dualobj) + (gain + rho * slope) / scale);
    pick->delta = after;
    pwldualrowstep<T>(lp, before, after);
    return PWLRT_END;
  }
  lp->dualobj = Scalar<T>::todouble(Scalar<T>::fromdouble(lp->dualobj) + gain / scale);
  const RtCand &cq = ts.cand[chosen];
  if (d[cq.j] < T(0)) pwlshiftcost<T>(lp, cq.j, 0, d[cq.j], row->val[cq.e]);
  pick->entry = cq.e;
  if (ts.ownpass >= 0) {
    int p = ts.bk[ts.ownpass].own;
    pick->ownpiece = p;
    int k = pw->piece[q];
    pick->ownrebase = side ? ts.slopegap(q, k, p) : -ts.slopegap(q, p, k);
    pick->delta = ts.violation(p);
  } else {
    pick->delta = ts.violation(-1);
  }
  return PWLRT_PIVOT;
}

#define TVK_INSTANTIATE(T) \
  template int pwldualratiotest<T>(LpWork *, int, SparseVecT<T> *, PwlDualPick<T> *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
