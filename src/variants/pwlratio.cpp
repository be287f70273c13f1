// The ratio test of the primal simplex for piecewise-linear costs, in both
// phases. Along the ray of the entering variable the composite objective
// (the penalty weight times the sum of infeasibilities, plus the costs
// when they take part) is piecewise linear: a basic variable changes the
// infeasibility slope where it reaches or leaves a bound, a basic column
// with pieces changes the cost slope at its breakpoints, and the entering
// column has breakpoints of its own. The step goes to the point where the
// directional derivative stops being negative, found by a randomised
// bracket search over those points (pwlbracketstep), followed by a Harris
// choice of the leaving position there. When the infeasibility slope is
// not negative from the start, or the objective does not fall, the step is
// the least ratio with the Harris bound.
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
#include "simplex/dualwork.h"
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
PwlBracket<T> pwlbracketstep(PwlStepCand<T> *c, int n, T d0, T s, T weight, T cap, double feastol, RandState *rs,
                             double *ops) {
  using S = Scalar<T>;
  const T big = S::fromdouble(1e100);
  T lo = -big, hi = cap < big ? cap : big;
  // Candidates beyond the cap lie outside the bracket.
  int cnt = 0;
  for (int t = 0; t < n; t++)
    if (c[t].ratio <= hi) std::swap(c[cnt++], c[t]);
  T P = 0;  // cost slope of the folded breakpoints
  auto negative = [&](T sx, T px) {
    T sl = s + sx;
    return sl < S::fromdouble(1e-10) && d0 + weight * sl + P + px < T(0);
  };
  auto band = [&](const PwlStepCand<T> &k, T trial) {
    if (k.kind == PWLC_BREAK)
      return ((T(1) + k.absx) + S::abs(trial) * k.rate) * S::fromdouble(1e-15) / k.rate;
    T rel = (T(1) + S::abs(trial)) * S::fromdouble(1e-15), fix = S::fromdouble(1e-4 * feastol);
    return rel > fix ? rel : fix;
  };
  PwlBracket<T> out{hi, 0, 0};
  bool moved = true;
  double work = 0;
  while (cnt > 0 && hi - lo >= S::fromdouble(1e-13)) {
    int pick = 0;
    if (moved) {
      pick = randint(rs) % cnt;
    } else {
      T lim = S::fromdouble(1e10), mid;
      if (S::abs(lo) < lim && S::abs(hi) < lim) mid = (lo + hi) / T(2);
      else if (S::abs(lo) < lim) mid = lo + T(1);
      else if (S::abs(hi) < lim) mid = hi - T(1);
      else mid = 0;
      for (int t = 1; t < cnt; t++)
        if (S::abs(c[t].ratio - mid) < S::abs(c[pick].ratio - mid)) pick = t;
    }
    T trial = c[pick].ratio;
    out.trials++;
    work += 3.0 * cnt;
    // Class of each candidate: -1 passed, 0 at the trial, 1 above.
    T sb = 0, pb = 0, sa = 0, pa = 0;
    auto cls = [&](const PwlStepCand<T> &k) {
      T bd = band(k, trial);
      if (k.ratio < trial - bd) return -1;
      return k.ratio <= trial + bd ? 0 : 1;
    };
    for (int t = 0; t < cnt; t++) {
      int k = cls(c[t]);
      if (k < 0) {
        sb += c[t].dinf;
        pb += c[t].dcost;
      } else if (k == 0) {
        sa += c[t].dinf;
        pa += c[t].dcost;
      }
    }
    int keep = 0;
    if (negative(sb + sa, pb + pa)) {
      moved = trial > lo;
      lo = trial;
      s += sb + sa;
      P += pb + pa;
      for (int t = 0; t < cnt; t++)
        if (cls(c[t]) > 0) std::swap(c[keep++], c[t]);
    } else if (negative(sb, pb)) {
      out.step = trial;
      out.how = 1;
      if (ops) *ops = work;
      return out;
    } else {
      moved = trial < hi;
      hi = trial;
      for (int t = 0; t < cnt; t++)
        if (cls(c[t]) < 0) std::swap(c[keep++], c[t]);
    }
    cnt = keep;
  }
  if (ops) *ops = work;
  if (cnt == 0 && !(hi < (cap < big ? cap : big))) return out;  // negative up to the cap
  out.how = 2;
  out.step = lo > -big ? (lo < cap ? lo : cap) : hi;
  return out;
}

namespace {

// The candidate points of one ratio test.
template <class T> struct Cands {
  PwlStepCand<T> *c;
  int n;
  void push(T ratio, T rate, T dinf, T dcost, T absx, int entry, int piece, int kind) {
    c[n++] = PwlStepCand<T>{ratio, rate, dinf, dcost, absx, entry, piece, kind};
  }
};

// Whether column j, on piece k, can go on to the next piece up (or down).
bool canwalk(const PwlWork *pw, int j, int k, bool up) {
  if (up) return k < pw->npieces[j] - 1 && pwlfinitepiece(pw, j, k + 1);
  return k > 0 && pwlfinitepiece(pw, j, k - 1);
}

// The breakpoints of column j at value X moving at rate (> 0) up or down
// from piece k, and the outer end where its pieces stop it; *hard receives
// the distance to that end (left alone when there is none). The end is a
// candidate except for the entering column, whose end caps the bracket.
template <class T>
void walkpieces(const PwlWork *pw, Cands<T> &cs, int j, T X, T rate, bool up, int k, int entry, bool costs, T *hard) {
  using S = Scalar<T>;
  const T ax = S::abs(X);
  for (int p = k;;) {
    double end = up ? pwlpiecehigh(pw, j, p) : (p == 0 ? firstlow(pw, j) : pwlpiecelow(pw, j, p));
    if (up ? end >= PWL_INF : end <= -PWL_INF) return;
    T dist = up ? S::fromdouble(end) - X : X - S::fromdouble(end);
    if (!canwalk(pw, j, p, up)) {
      *hard = dist;
      if (entry >= 0) cs.push(dist / rate, rate, rate, T(0), ax, entry, p, PWLC_END);
      return;
    }
    int next = up ? p + 1 : p - 1;
    T dc = costs ? rate * S::fromdouble(up ? slopeof(pw, j, next) - slopeof(pw, j, p) : slopeof(pw, j, p) - slopeof(pw, j, next))
                 : T(0);
    cs.push(dist / rate, rate, T(0), dc, ax, entry, p, PWLC_BREAK);
    p = next;
  }
}

// The tolerance in value of reaching candidate k at step th: the Harris
// tolerance h for a bound (widened on the second look), the breakpoint
// tolerance ((1 + |x|) + |th alpha|) btol of a column with pieces.
template <class T> T reachtol(const PwlStepCand<T> &k, T th, T h, double btol, bool second) {
  using S = Scalar<T>;
  T step = S::abs(th) * k.rate;
  if (k.kind == PWLC_BREAK || k.kind == PWLC_END) return ((T(1) + k.absx) + step) * S::fromdouble(btol);
  return second ? h * ((k.absx + step) / T(10000) + T(1)) : h;
}

}  // namespace

template <class T>
int pwlprimalratio(LpWork *lp, int q, T dj, double e, double *range, double *value, T *theta, T *pivot,
                   WorkCounter *work) {
  using S = Scalar<T>;
  PwlWork *pw = lp->pwlwork;
  if (!pw || pw->piecemode != 1 || !(dj < T(0))) return -3;
  int st = lp->vstat[q];
  if (st != -1 && st != -2) return -3;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  const int32_t *head = lpfactor<T>(lp)->basishead;
  Col<T> cl{v.pivotcol, lp->m};
  T *x = v.xbasic;
  const T *val = v.pivotcol->val;
  const T *rng = pp->basicrange;
  const T te = S::fromdouble(e);
  const double inf = lp->infbound;
  const T tinf = S::fromdouble(inf);
  const bool down = st == -2;
  // Phase 1 weighs the infeasibility; its costs take part under the
  // composite objective only.
  const bool phase1 = lp->ninf > 0;
  const bool costs = !phase1 || pp->composite == 1;
  const T weight = phase1 ? S::fromdouble(pp->bigm) : T(0);
  const bool qp = haspieces(lp, q) && canwalk(pw, q, pw->piece[q], !down);
  size_t room = 2 + (qp ? static_cast<size_t>(pw->npieces[q]) : 0);
  for (int t = 0; t < cl.size(); t++) {
    if (!(S::abs(val[t]) > te)) continue;
    int j = head[cl.pos(t)];
    room += 2 + (haspieces(lp, j) ? static_cast<size_t>(pw->npieces[j]) : 0);
  }
  Env *env = lp->model ? lp->model->env : nullptr;
  PwlStepCand<T> *buf = envalloc<PwlStepCand<T>>(env, 2 * room);
  if (!buf) return -3;
  EnvArrayGuard<PwlStepCand<T>> guard{env, buf};
  Cands<T> cs{buf, 0};
  // The entering column's own limit caps the step.
  T cap = tinf;
  if (qp) walkpieces(pw, cs, q, S::fromdouble(*value), T(1), !down, pw->piece[q], -1, costs, &cap);
  else if (*range < inf) cap = S::fromdouble(*range);
  // First sweep: s the infeasibility slope, z the bounds left at once.
  T s = 0, z = 0;
  bool pieces = qp;
  int fixedat = -1;
  T fixedabs = 0;
  for (int t = 0; t < cl.size(); t++) {
    T al = val[t];
    T a = S::abs(al);
    if (!(a > te)) continue;
    int i = cl.pos(t), j = head[i];
    char ch = lp->rowstate[i];
    if (ch == 'F') continue;
    if (ch == 'X') {
      if (a > fixedabs) {
        fixedat = t;
        fixedabs = a;
      }
      continue;
    }
    bool hp = haspieces(lp, j);
    int k = hp ? pw->piece[j] : -1;
    bool up = al < T(0);
    T lo = lp->lb[j] > -inf ? S::fromdouble(lp->lb[j]) : T(0);
    T X = x[i] + lo, ax = S::abs(X), r = rng[i];
    // Distance to the lower (upper) bound of the current piece.
    T dl = x[i], du = r - x[i];
    auto onward = [&]() {
      // The far side: breakpoints with pieces, else the bound.
      if (hp && canwalk(pw, j, k, up)) {
        T hard = tinf;
        walkpieces(pw, cs, j, X, a, up, k, t, costs, &hard);
        pieces = true;
      } else if (!up) {
        cs.push(dl / a, a, a, T(0), ax, t, -2, PWLC_BOUND);
      } else if (r < tinf) {
        cs.push(du / a, a, a, T(0), ax, t, -2, PWLC_BOUND);
      }
    };
    // Mirrored by the direction: the letter of a value beyond the bound it
    // moves back to, of one beyond the bound it moves away from, and of a
    // value at the bound it leaves at once.
    const char back = up ? 'B' : 'A', away = up ? 'A' : 'B', leaves = up ? 'U' : 'L';
    if (ch == back) {
      // Feasible at the bound it comes back to, then the far side.
      cs.push((up ? -x[i] : x[i] - r) / a, a, a, T(0), ax, t, -2, PWLC_BOUND);
      s -= a;
      onward();
    } else if (ch == away) {
      s += a;
    } else if (ch == leaves && !(hp && canwalk(pw, j, k, up))) {
      z += a;
      cs.push(T(0), a, a, T(0), ax, t, -2, PWLC_ATONCE);
    } else {
      onward();
    }
  }
  double ops = 4.0 * cl.size();
  auto charge = [&]() {
    if (work) work->work += ops * lp->workfactor;
  };
  if (!pieces) return -3;
  if (fixedat >= 0) {
    // A fixed position blocks at step 0; the one with the largest |alpha|.
    charge();
    pw->steppiece = -2;
    *theta = T(0);
    *pivot = fixedabs;
    return fixedat;
  }
  // The cost part of the derivative: without the costs it is the weighted
  // infeasibility slope alone.
  const T d0 = costs ? dj - weight * s : T(0);
  s += z;
  bool search = s < S::fromdouble(1e-10) && weight * s + d0 < T(0);
  int best = -1, bestpiece = -2;
  T bestabs = 0, bestratio = 0;
  bool ownstop = false;
  T ownratio = cap;
  auto consider = [&](const PwlStepCand<T> &k) {
    if (best < 0 || k.rate > bestabs) {
      best = k.entry;
      bestabs = k.rate;
      bestpiece = k.piece;
      bestratio = k.ratio;
    }
  };
  // The breakpoint of a basic column with pieces that its value reaches at
  // step th (pwlfindbreak within btol), from the points w[0 .. n - 1] of
  // its walk: into *at, with its exact ratio and the piece at whose end it
  // stops.
  auto reached = [&](const PwlStepCand<T> *w, int n, T th, double btol, PwlStepCand<T> *at) {
    int t = w[0].entry, i = cl.pos(t), j = head[i], k = pw->piece[j];
    const double *ends = pw->pieceend + pw->piecebeg[j];
    bool up = val[t] < T(0);
    T X = x[i] + S::fromdouble(lp->lb[j]);
    // The last point: the outer end, or the last breakpoint before an end
    // that lies at infinity.
    int last = w[n - 1].piece;
    bool hard = w[n - 1].kind == PWLC_END;
    int limit;
    double lb0 = -PWL_INF;
    if (up) {
      limit = last;
    } else if (!hard) {
      limit = last - 1;
    } else {
      limit = last > 0 ? last - 1 : 0;
      lb0 = last > 0 ? ends[last - 1] : firstlow(pw, j);
    }
    int r = pwlfindbreak<T>(up ? k : k - 1, limit, ends, nullptr, th, X, val[t], lb0, btol);
    if (r == -2 || r == -3) return false;
    // Moving down, the lower end of a piece is the right end of the one
    // before it (lb0 for the outer end).
    double end = r >= 0 ? ends[r] : lb0;
    int piece = up ? r : (r >= 0 ? r + 1 : last);
    *at = w[0];
    at->piece = piece;
    at->ratio = (up ? S::fromdouble(end) - X : X - S::fromdouble(end)) / w[0].rate;
    return true;
  };
  if (search) {
    PwlStepCand<T> *wk = buf + room;
    int nw = 0;
    for (int b = 0; b < cs.n; b++)
      if (buf[b].kind != PWLC_ATONCE) wk[nw++] = buf[b];
    RandState fallback{0};
    RandState *rs = lp->model ? modelrand(lp) : &fallback;
    double sops = 0;
    PwlBracket<T> br = pwlbracketstep<T>(wk, nw, d0, s, weight, cap, lp->feastol, rs, &sops);
    ops += sops;
    if (br.how == 0 && !(cap < tinf)) {
      // The objective falls without end along the ray.
      charge();
      *range = inf;
      *theta = tinf;
      *pivot = T(0);
      return -1;
    }
    const T step = br.step;
    if (cap < tinf && step >= cap - S::fromdouble(lp->feastol)) ownstop = true;
    // The entering column's own breakpoint at the step: no basis change.
    for (int b = 0; b < cs.n && !ownstop; b++) {
      const PwlStepCand<T> &k = buf[b];
      if (k.entry < 0 && S::abs(k.ratio - step) <= reachtol(k, step, T(0), 1e-13, false)) {
        ownstop = true;
        ownratio = k.ratio;
      }
    }
    // The leaving position: the largest pivot among the positions that
    // reach their bound, or a breakpoint, at the step; when none does, a
    // second look with wider tolerances.
    const T h = S::fromdouble(pwlharristol<T>(lp->feastol, step));
    for (int sweep = 0; sweep < 2 && best < 0 && !ownstop; sweep++)
      for (int b = 0; b < cs.n; b++) {
        const PwlStepCand<T> &k = buf[b];
        if (k.entry < 0) continue;
        if (k.kind == PWLC_BREAK || k.kind == PWLC_END) {
          // The points of one column's walk lie together: the breakpoint
          // its value reaches at the step, if any.
          int g = b;
          while (g + 1 < cs.n && buf[g + 1].entry == k.entry && buf[g + 1].kind != PWLC_BOUND) g++;
          PwlStepCand<T> at;
          if (reached(buf + b, g - b + 1, step, sweep ? 1e-10 : 1e-13, &at)) consider(at);
          b = g;
          continue;
        }
        if (S::abs(k.ratio - step) * k.rate <= reachtol(k, step, h, 0, sweep == 1)) consider(k);
      }
  } else {
    // The least ratio under the Harris bound: every end of a basic
    // position relaxed by its tolerance, the largest pivot among those
    // within the least relaxed ratio; the entering column's first own
    // breakpoint (or its end) comes first when that bound reaches it.
    T bound = tinf;
    ownratio = cap;
    for (int b = 0; b < cs.n; b++) {
      const PwlStepCand<T> &k = buf[b];
      if (k.entry < 0) {
        if (k.ratio < ownratio) ownratio = k.ratio;
        continue;
      }
      T h = S::fromdouble(pwlharristol<T>(lp->feastol, k.ratio));
      T rel = k.ratio + reachtol(k, k.ratio, h, 1e-13, false) / k.rate;
      if (rel < bound) bound = rel;
    }
    if (!(bound < tinf) && !(ownratio < tinf)) {
      charge();
      *range = inf;
      *theta = tinf;
      *pivot = T(0);
      return -1;
    }
    if (bound >= ownratio) {
      ownstop = true;
    } else {
      for (int b = 0; b < cs.n; b++)
        if (buf[b].entry >= 0 && buf[b].ratio <= bound) consider(buf[b]);
    }
  }
  ops += 2.0 * cs.n;
  charge();
  if (!ownstop && best < 0) return -3;
  // A position that leaves only beyond the entering column's own end
  // leaves that end first.
  if (best >= 0 && bestratio >= cap) ownstop = true;
  // The entering column's own breakpoints passed before the step ends.
  T ref = ownstop ? (ownratio < cap ? ownratio : cap) : bestratio;
  int owncross = 0, ownpiece = qp ? pw->piece[q] : -1, crossed = 0;
  T ownstep = 0;
  for (int b = 0; b < cs.n; b++) {
    const PwlStepCand<T> &k = buf[b];
    if (k.kind != PWLC_BREAK || !(k.ratio < ref - reachtol(k, ref, T(0), 1e-13, false) / k.rate)) continue;
    crossed++;
    if (k.entry < 0 && (owncross == 0 || k.ratio > ownstep)) {
      owncross++;
      ownstep = k.ratio;
      ownpiece = down ? k.piece - 1 : k.piece + 1;
    }
  }
  if (crossed > 0) {
    pw->longsteps++;
    if (crossed > pw->maxcrossed) pw->maxcrossed = crossed;
  }
  if (owncross > 0) {
    // The move without basis change over the passed pieces.
    for (int t = 0; t < cl.size(); t++) x[cl.pos(t)] -= ownstep * val[t];
    double before = lp->obj[q];
    pwlputonpiece(lp, q, ownpiece);
    T dc = S::fromdouble(lp->obj[q] - before);
    pp->enterdj += dc;
    v.dj[q] += dc;
    *value = down ? lp->ub[q] : lp->lb[q];
    lp->entervalue = *value;
    pwlsettlecolumn<T>(lp);
    costschanged<T>(lp);
  }
  if (qp) *range = lp->ub[q] < inf ? lp->ub[q] - lp->lb[q] : inf;
  if (ownstop) {
    // The step ends on the entering column's own piece: a move without
    // basis change to its far end.
    pw->steppiece = -2;
    if (!(*range < inf)) return -3;
    *theta = S::fromdouble(*range);
    *pivot = T(0);
    return -1;
  }
  int i = cl.pos(best), j = head[i];
  T th = bestratio - ownstep;
  pw->steppiece = bestpiece;
  if (haspieces(lp, j)) {
    int k = pw->piece[j];
    bool up = val[best] < T(0);
    T X = x[i] + S::fromdouble(lp->lb[j]);
    bool takes = S::todouble(bestabs) > lp->pivottol || lp->nrejected < 0;
    if (bestpiece >= 0 && bestpiece != k && takes) {
      // It leaves at an end of the piece on which its step ends.
      pwlputonpiece(lp, j, bestpiece);
      x[i] = X - S::fromdouble(lp->lb[j]);
      pp->basicrange[i] = S::fromdouble(lp->ub[j] < inf ? lp->ub[j] - lp->lb[j] : inf);
      lp->rowstate[i] = 'N';
      costschanged<T>(lp);
      th = up ? (x[i] - pp->basicrange[i]) / val[best] : x[i] / val[best];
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
  template int pwlprimalratio<T>(LpWork *, int, T, double, double *, double *, T *, T *, WorkCounter *); \
  template PwlBracket<T> pwlbracketstep<T>(PwlStepCand<T> *, int, T, T, T, T, double, RandState *, double *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
