// The long-step ratio test of the primal simplex for piecewise-linear
// costs. Along the ray of the entering variable the objective is
// piecewise linear: every basic column with pieces changes slope where its
// value crosses a breakpoint, and the entering column has breakpoints of
// its own. The step goes on while the directional derivative of the
// objective stays negative, so one iteration may cross many breakpoints;
// it ends at the breakpoint where the derivative turns nonnegative, or at
// the first hard bound (an ordinary bound, the last end of a column's
// pieces, or the wall of an infinite piece), with a Harris choice of the
// leaving position there.
//
// The simplex keeps basic values relative to their working lower bounds
// and the entering value relative to its own; the crossings are applied so
// that the ordinary pivot or bound flip that follows is exact:
// - the entering column first moves over its own passed breakpoints (a
//   move without basis change: the basic values follow) and sits at the
//   near end of the piece on which the step ends;
// - a leaving column with pieces whose stop lies beyond its current piece
//   goes on the piece that ends there, so that it leaves at that end;
// - basic columns that cross breakpoints and stay basic are re-placed on
//   the pieces holding their new values once the values are updated.
// Piece moves change costs, so the duals and reduced costs are recomputed.
#include <algorithm>
#include <cmath>

#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "variants/pwl.h"

namespace tvk {

template <class T>
int pwlfindbreak(int cur, int limit, const double *ends, int *piece, T theta, T x, T alpha, double lb0, double tol) {
  // The new value and the tolerance are formed in the working scalar and
  // narrowed once; the search runs in double on the narrowed values.
  T step = theta * alpha;
  T vt = x - step;
  T tt = ((T(1) + Scalar<T>::abs(x)) + Scalar<T>::abs(step)) * Scalar<T>::fromdouble(tol);
  double v = Scalar<T>::todouble(vt), t = Scalar<T>::todouble(tt);
  auto give = [piece](int p, int r) {
    if (piece) *piece = p;
    return r;
  };
  bool up = alpha < T(0);
  if (up) {
    if (v > ends[limit]) return give(-2, v - ends[limit] <= t ? limit : -2);
    if (v < ends[cur]) return give(-3, ends[cur] - v <= t ? cur : -3);
  } else {
    if (v < lb0) return give(-1, lb0 - v <= t ? -1 : -2);
    // On the first piece only its lower end lies ahead.
    if (cur < 0) return give(-3, v - lb0 <= t ? -1 : -3);
    if (v > ends[cur]) return give(-3, v - ends[cur] <= t ? cur : -3);
  }
  int lo = std::min(cur, limit), hi = std::max(cur, limit);
  if (lo < 0) lo = 0;
  // The first end at or above v.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (ends[mid] >= v) hi = mid;
    else lo = mid + 1;
  }
  if (piece) *piece = lo;
  if (ends[lo] - v <= t) return lo;
  if (lo == 0) return v - lb0 <= t ? -1 : -2;
  return v - ends[lo - 1] <= t ? lo - 1 : -2;
}

namespace {

constexpr double PWL_INF = 1e30;

double slopeof(const PwlWork *pw, int j, int k) { return pw->pieceslope[pw->piecebeg[j] + k]; }

// The working lower end of column j's first piece (finite below a finite
// right end, as the pieces are installed).
double firstlow(const PwlWork *pw, int j) {
  double lo = pwlpiecelow(pw, j, 0), hi = pwlpiecehigh(pw, j, 0);
  if (lo > -PWL_INF || hi >= PWL_INF) return lo;
  return hi - PWL_ARTIFICIAL * (1.0 + std::fabs(hi));
}

bool haspieces(const LpWork *lp, int j) {
  return j < lp->n && lp->pwlwork->npieces[j] > 0 && lp->pwlwork->piece[j] >= 0;
}

// A breakpoint of the step: its ratio, the change of the directional
// derivative when it is passed, the entry of the pivot column it belongs
// to (-1: the entering column) and the piece its column enters there.
template <class T> struct Brk {
  T ratio;
  T dslope;
  int entry;
  int piece;
};

template <class T> struct Col {
  const SparseVecT<T> *v;
  int m;
  bool dense() const { return v->count < 0; }
  int size() const { return dense() ? m : v->count; }
  int pos(int t) const { return dense() ? t : v->ind[t]; }
};

// Moves basic column j at position i onto the piece holding its value
// unless the value lies strictly inside its piece widened by tol; 1 when it
// moved. The widened ends are formed in double, the value stays in T for
// every comparison (a binary128 value just above a breakpoint lies on the
// piece after it). count: the letter and the infeasibility count follow.
template <class T> int settle(LpWork *lp, int i, int j, double tol, bool count = true) {
  PwlWork *pw = lp->pwlwork;
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  T *x = lpvecs<T>(lp).xbasic;
  char old = lp->rowstate[i];
  if (old == 'F') return 0;
  double lo = lp->lb[j], hi = lp->ub[j];
  T abs = x[i] + Scalar<T>::fromdouble(lo);
  if (tol >= 0 && abs > Scalar<T>::fromdouble(lo - tol) && abs < Scalar<T>::fromdouble(hi + tol)) return 0;
  int k = pwlpieceof<T>(pw, j, abs);
  if (k == pw->piece[j]) return 0;
  pwlputonpiece(lp, j, k);
  x[i] = abs - Scalar<T>::fromdouble(lp->lb[j]);
  double inf = lp->infbound;
  pp->basicrange[i] = Scalar<T>::fromdouble(lp->ub[j] < inf ? lp->ub[j] - lp->lb[j] : inf);
  if (!count) return 1;
  char s = primalletter(Scalar<T>::todouble(x[i]), Scalar<T>::todouble(pp->basicrange[i]), lp->feastol, inf);
  lp->rowstate[i] = s;
  bool was = old == 'A' || old == 'B', now = s == 'A' || s == 'B';
  lp->ninf += (now ? 1 : 0) - (was ? 1 : 0);
  return 1;
}

// The costs of basic or entering columns changed: duals and reduced costs
// are formed anew before the next pricing.
template <class T> void costschanged(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->dualstate = 0;
  pp->candstate = 0;
}

}  // namespace

template <class T> int pwlsettlecolumn(LpWork *lp) {
  if (!lp->pwlwork || lp->pwlwork->piecemode != 1) return 0;
  const SparseVecT<T> *a = lpvecs<T>(lp).pivotcol;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  Col<T> cl{a, lp->m};
  int moved = 0;
  for (int t = 0; t < cl.size(); t++) {
    int i = cl.pos(t);
    int j = head[i];
    if (haspieces(lp, j)) moved += settle<T>(lp, i, j, -1.0);
  }
  if (moved) costschanged<T>(lp);
  return moved;
}

template <class T> int pwlsettlebasics(LpWork *lp) {
  if (!lp->pwlwork || lp->pwlwork->piecemode != 1) return 0;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  double tol = 0.1 * lp->feastol;
  int moved = 0;
  for (int i = 0; i < lp->m; i++) {
    int j = head[i];
    if (haspieces(lp, j)) moved += settle<T>(lp, i, j, tol, false);
  }
  if (moved) costschanged<T>(lp);
  return moved;
}

template <class T>
int pwlprimalratio(LpWork *lp, int q, T d0, double e, double *range, double *value, T *theta, T *pivot,
                   WorkCounter *work) {
  PwlWork *pw = lp->pwlwork;
  if (!pw || pw->piecemode != 1 || !(d0 < T(0))) return -3;
  int st = lp->vstat[q];
  if (st != -1 && st != -2) return -3;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  Col<T> cl{v.pivotcol, lp->m};
  T *x = v.xbasic;
  const T *val = v.pivotcol->val;
  const T *rng = pp->basicrange;
  const T te = Scalar<T>::fromdouble(e);
  const double inf = lp->infbound;
  const T tinf = Scalar<T>::fromdouble(inf);
  bool down = st == -2;
  bool qp = haspieces(lp, q);
  // Room for every breakpoint that may take part, and one hard end per entry.
  size_t room = qp ? static_cast<size_t>(pw->npieces[q]) : 0, hardroom = 1;
  bool any = qp;
  for (int t = 0; t < cl.size(); t++) {
    if (!(Scalar<T>::abs(val[t]) > te)) continue;
    hardroom++;
    int j = head[cl.pos(t)];
    if (haspieces(lp, j)) {
      room += static_cast<size_t>(pw->npieces[j]);
      any = true;
    }
  }
  if (!any) return -3;
  Env *env = lp->model ? lp->model->env : nullptr;
  Brk<T> *bk = envalloc<Brk<T>>(env, room + hardroom);
  if (!bk) return -3;
  // Hard ends: exact ratio, the distance to the end (in dslope), entry and
  // the piece left at (-2 an ordinary bound).
  Brk<T> *hk = bk + room;
  int nb = 0, nh = 0;
  T hard = tinf, ownhard = tinf;  // least relaxed hard ratio; the entering column's own end
  auto hardstop = [&](T dist, T rate, int entry, int piece) {
    // The Harris tolerance of the step to this end: the larger of 0.01 tol
    // and (|theta| + 1) 1e-13.
    T h = Scalar<T>::fromdouble(pwlharristol<T>(lp->feastol, dist / rate));
    T r = (dist + h) / rate;
    if (r < hard) hard = r;
    if (entry < 0 && dist / rate < ownhard) ownhard = dist / rate;
    hk[nh++] = Brk<T>{dist / rate, dist, entry, piece};
  };
  // The breakpoints of column j at value X moving at rate (> 0) up or down
  // from piece k: soft ones while the next piece can be entered, then the
  // hard end.
  auto walk = [&](int j, T X, T rate, bool up, int k, int entry) {
    int cnt = pw->npieces[j];
    if (up) {
      for (int p = k; p < cnt; p++) {
        double end = pwlpiecehigh(pw, j, p);
        if (end >= inf) break;
        T dist = Scalar<T>::fromdouble(end) - X;
        if (p == cnt - 1 || !pwlfinitepiece(pw, j, p + 1)) {
          hardstop(dist, rate, entry, p);
          break;
        }
        T r = dist / rate;
        if (r < T(0)) r = T(0);
        bk[nb++] = Brk<T>{r, rate * Scalar<T>::fromdouble(slopeof(pw, j, p + 1) - slopeof(pw, j, p)), entry, p + 1};
      }
    } else {
      for (int p = k; p >= 0; p--) {
        double end = p == 0 ? firstlow(pw, j) : pwlpiecelow(pw, j, p);
        if (end <= -inf) break;
        T dist = X - Scalar<T>::fromdouble(end);
        if (p == 0 || !pwlfinitepiece(pw, j, p - 1)) {
          hardstop(dist, rate, entry, p);
          break;
        }
        T r = dist / rate;
        if (r < T(0)) r = T(0);
        bk[nb++] = Brk<T>{r, rate * Scalar<T>::fromdouble(slopeof(pw, j, p) - slopeof(pw, j, p - 1)), entry, p - 1};
      }
    }
  };
  if (qp) walk(q, Scalar<T>::fromdouble(*value), T(1), !down, pw->piece[q], -1);
  else if (*range < inf) hardstop(Scalar<T>::fromdouble(*range), T(1), -1, -2);
  // A fixed position blocks at step 0; the one with the largest |alpha|.
  int fixedat = -1;
  T fixedabs = 0;
  for (int t = 0; t < cl.size(); t++) {
    T al = val[t];
    if (!(Scalar<T>::abs(al) > te)) continue;
    int i = cl.pos(t), j = head[i];
    char s = lp->rowstate[i];
    if (s == 'F') continue;
    bool pieces = haspieces(lp, j);
    if (s == 'X' && !pieces && Scalar<T>::abs(al) > fixedabs) {
      fixedat = t;
      fixedabs = Scalar<T>::abs(al);
    }
    if (pieces) walk(j, x[i] + Scalar<T>::fromdouble(lp->lb[j]), Scalar<T>::abs(al), al < T(0), pw->piece[j], t);
    else if (al > T(0)) hardstop(x[i], al, t, -2);
    else if (rng[i] < tinf) hardstop(rng[i] - x[i], -al, t, -2);
  }
  double ops = 4.0 * cl.size() + 3.0 * nb;
  if (fixedat >= 0) {
    envfreearray(env, bk);
    if (work) work->work += ops * lp->workfactor;
    pw->steppiece = -2;
    *theta = T(0);
    *pivot = fixedabs;
    return fixedat;
  }
  // Pass breakpoints while the derivative stays negative.
  std::sort(bk, bk + nb, [](const Brk<T> &l, const Brk<T> &r) { return l.ratio < r.ratio; });
  T g = d0, stop = hard;
  int passed = 0, groupend = 0;
  bool soft = false;
  while (passed < nb && bk[passed].ratio <= hard) {
    T rho = bk[passed].ratio;
    // The larger of 1e-4 tol and (|rho| + 1) 1e-15, the latter formed in T;
    // the band is held in double.
    T rel = (Scalar<T>::abs(rho) + T(1)) * Scalar<T>::fromdouble(1e-15);
    double fixed = 1e-4 * lp->feastol;
    T band = Scalar<T>::fromdouble(rel > Scalar<T>::fromdouble(fixed) ? Scalar<T>::todouble(rel) : fixed);
    T sum = 0;
    groupend = passed;
    while (groupend < nb && bk[groupend].ratio <= rho + band) sum += bk[groupend++].dslope;
    if (g + sum >= T(0)) {
      stop = rho;
      soft = true;
      break;
    }
    g += sum;
    passed = groupend;
  }
  if (work) work->work += ops * lp->workfactor;
  if (!soft && !(stop < tinf)) {
    // The objective falls without end along the ray.
    envfreearray(env, bk);
    *range = inf;
    *theta = tinf;
    *pivot = T(0);
    return -1;
  }
  // The entering column's own passed breakpoints, and whether its own
  // breakpoint or end stops the step: one of its breakpoints at a soft
  // stop, or a step that reaches its end less the feasibility tolerance.
  int owncross = 0, ownpiece = qp ? pw->piece[q] : -1;
  T ownstep = 0;
  bool ownstop = ownhard < tinf && stop >= ownhard - Scalar<T>::fromdouble(lp->feastol);
  for (int b = 0; b < passed; b++)
    if (bk[b].entry < 0) {
      owncross++;
      ownpiece = bk[b].piece;
      ownstep = bk[b].ratio;
    }
  if (soft)
    for (int b = passed; b < groupend; b++) ownstop = ownstop || bk[b].entry < 0;
  // The leaving position, a Harris choice at the step: every hard end
  // reached by it, and with a soft stop the basic columns of its group
  // whose values lie on a breakpoint at the step (pwlfindbreak); the
  // largest pivot wins, the first of equal ones. When none qualifies, a
  // second sweep widens the tolerance of a hard end by the magnitudes of
  // its values, ((|x| + |theta alpha|) / 10000 + 1) times the Harris
  // tolerance of the step, and that of the breakpoints to 1e-10.
  int best = -1, bestpiece = -2;
  T bestabs = 0, bestratio = 0;
  auto consider = [&](int entry, int piece, T ratio) {
    T av = Scalar<T>::abs(val[entry]);
    if (best < 0 || av > bestabs) {
      best = entry;
      bestabs = av;
      bestpiece = piece;
      bestratio = ratio;
    }
  };
  // Where the basic column of entry t lands at the step: the piece at whose
  // end it leaves, -2 none; *ratio the exact ratio of that end.
  auto landing = [&](int t, double btol, T *ratio) {
    int i = cl.pos(t), j = head[i], k = pw->piece[j], cnt = pw->npieces[j];
    bool up = val[t] < T(0);
    T X = x[i] + Scalar<T>::fromdouble(lp->lb[j]);
    double lb0 = firstlow(pw, j);
    const double *ends = pw->pieceend + pw->piecebeg[j];
    int r = pwlfindbreak<T>(up ? k : k - 1, up ? cnt - 1 : 0, ends, nullptr, stop, X, val[t], lb0, btol);
    if (r == -2 || r == -3) return -2;
    T end = Scalar<T>::fromdouble(r < 0 ? lb0 : ends[r]);
    *ratio = (up ? end - X : X - end) / Scalar<T>::abs(val[t]);
    return up ? r : r + 1;
  };
  if (!ownstop) {
    const T h = Scalar<T>::fromdouble(pwlharristol<T>(lp->feastol, stop));
    for (int sweep = 0; sweep < 2 && best < 0; sweep++) {
      for (int b = 0; b < nh; b++) {
        int t = hk[b].entry;
        if (t < 0) continue;
        bool reached = hk[b].ratio <= stop;
        if (sweep == 1) {
          int i = cl.pos(t), j = head[i];
          T X = x[i] + (lp->lb[j] > -inf ? Scalar<T>::fromdouble(lp->lb[j]) : T(0));
          T step = stop * val[t];
          T wide = h * ((Scalar<T>::abs(X) + Scalar<T>::abs(step)) / T(10000) + T(1));
          reached = Scalar<T>::abs(hk[b].dslope - stop * Scalar<T>::abs(val[t])) <= wide;
        }
        if (reached) consider(t, hk[b].piece, hk[b].ratio);
      }
      if (soft)
        for (int b = passed; b < groupend; b++) {
          if (bk[b].entry < 0) continue;
          T r = 0;
          int piece = landing(bk[b].entry, sweep ? 1e-10 : 1e-13, &r);
          if (piece != -2) consider(bk[b].entry, piece, r < T(0) ? T(0) : r);
        }
    }
    // A position that leaves only beyond the entering column's own end
    // leaves that end first.
    if (best >= 0 && bestratio >= ownhard) ownstop = true;
  }
  envfreearray(env, bk);
  if (passed > 0) {
    pw->longsteps++;
    if (passed > pw->maxcrossed) pw->maxcrossed = passed;
  }
  if (owncross > 0) {
    // The move without basis change over the passed pieces.
    for (int t = 0; t < cl.size(); t++) x[cl.pos(t)] -= ownstep * val[t];
    double before = lp->obj[q];
    pwlputonpiece(lp, q, ownpiece);
    T dc = Scalar<T>::fromdouble(lp->obj[q] - before);
    pp->enterdj += dc;
    v.dj[q] += dc;
    *value = down ? lp->ub[q] : lp->lb[q];
    lp->entervalue = *value;
    pwlsettlecolumn<T>(lp);
    costschanged<T>(lp);
  }
  if (qp) *range = lp->ub[q] < inf ? lp->ub[q] - lp->lb[q] : inf;
  // The step ends on the entering column's own piece: a bound flip there
  // (no basis change is preferred when it ties with a basic position).
  if (ownstop || best < 0) {
    if (!(*range < inf)) return -3;
    *theta = Scalar<T>::fromdouble(*range);
    *pivot = T(0);
    return -1;
  }
  int i = cl.pos(best), j = head[i];
  T th = bestratio - ownstep;
  if (th < T(0)) th = T(0);
  pw->steppiece = bestpiece;
  if (haspieces(lp, j)) {
    int k = pw->piece[j];
    bool up = val[best] < T(0);
    T X = x[i] + Scalar<T>::fromdouble(lp->lb[j]);
    bool takes = Scalar<T>::todouble(bestabs) > lp->pivottol || lp->nrejected < 0;
    if (bestpiece >= 0 && bestpiece != k && takes) {
      // It leaves at an end of the piece on which its step ends.
      pwlputonpiece(lp, j, bestpiece);
      x[i] = X - Scalar<T>::fromdouble(lp->lb[j]);
      pp->basicrange[i] = Scalar<T>::fromdouble(lp->ub[j] < inf ? lp->ub[j] - lp->lb[j] : inf);
      lp->rowstate[i] = 'N';
      costschanged<T>(lp);
      th = up ? (x[i] - pp->basicrange[i]) / val[best] : x[i] / val[best];
      if (th < T(0)) th = T(0);
    }
  }
  *theta = th;
  *pivot = bestabs;
  return best;
}

#define TVK_INSTANTIATE(T)                                                                                      \
  template int pwlfindbreak<T>(int, int, const double *, int *, T, T, T, double, double);                       \
  template int pwlsettlecolumn<T>(LpWork *);                                                                    \
  template int pwlsettlebasics<T>(LpWork *);                                                                    \
  template int pwlprimalratio<T>(LpWork *, int, T, double, double *, double *, T *, T *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
