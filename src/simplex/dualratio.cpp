// One dual simplex iteration up to the basis change: the leaving row, the
// pivot row formed row-wise from the nonbasic matrix, the bound-flipping
// ratio test with Harris tolerances (or the plain test, or the push-list
// test of a dual warm start), the dual objective change, the bound flips
// applied to the primal values, the entering column and its check against
// the row, and the bookkeeping of the pivot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/log.h"
#include "factor/rnmat.h"
#include "simplex/dualwork.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace tvk {

namespace {

constexpr double ZEROALPHA = 1e-10;

template <class T> struct DualIter {
  LpWork *lp;
  WorkCounter *work;
  DualPricingT<T> *p;
  LuFactorT<T> *f;
  SparseVecT<T> *row;
  T *d;
  Env *env;
  int r = -1;          // leaving row
  int nstruct = 0;     // structural entries of the row, which come first
  int lv = -1;         // leaving variable
  bool toupper = false;
  T delta = 0;         // primal infeasibility of the row, negative
  double tol = 0;      // primal tolerance
  T sigmax = 0;        // slope change of a breakpoint that cannot be passed
  int nb = 0;          // breakpoints k: entry breakidx[k], ratio[k], slope[k]
  T amax = 0;          // largest |alpha| of the entering side
  T minalpha = 0;      // smallest (most negative) alpha
  T scanbound = -1e100; // the scan's bound: breakpoints below it are rarely passed
  BreakOrder<T> queue;
  int nord = 0;        // breakpoints popped into order[]
  int q = -1;          // entering entry of the row
  int nflip = 0;       // flipped entries in picked[0 .. nflip)
  T smallratio = -1e100;
  T pivotbound = 0;
  int ownpiece = -1;   // piece of its own the leaving column leaves from, -1 its present one
  T ownrebase = 0;     // its reduced cost there before the step

  int var(int e) const { return row->ind[e]; }
  T alpha(int e) const { return row->val[e]; }
};

// The breakpoints are popped in the order of BreakOrder. The work charged
// is that of a heap of all of them in every case.
template <class T> void heapify(DualIter<T> &s) {
  BreakOrder<T> &q = s.queue;
  q.ratio = s.p->ratio;
  q.slope = s.p->slope;
  q.slots = s.p->breakidx + s.nb;
  q.build(s.nb, s.scanbound);
  // The charge of a pop that leaves k breakpoints, kept from one
  // iteration to the next.
  DualPricingT<T> *p = s.p;
  for (int k = p->npopcharge; k < s.nb; k++) p->popcharge[k] = 3.0 * (1 + std::log2(1.0 + k));
  p->npopcharge = std::max(p->npopcharge, s.nb);
  addwork(s.lp, s.work, 2.0 * s.nb);
}

template <class T> int heappop(DualIter<T> &s) {
  int k = s.queue.pop();
  addwork(s.lp, s.work, s.p->popcharge[s.queue.left()]);
  return k;
}

// Column weight of the entering choice.
double colcost(const LpWork *lp, int j, double slackw) {
  if (j >= lp->n) return adaptiveorcut(lp, j - lp->n) ? 0.490625 : slackw;
  double c = lp->collen[j];
  return integral(lp, j) ? c * 1.15 : c;
}

// The k rows listed in v->ind with their sums in the zero-kept array acc
// (marked in markwork) become v's packed entries above the zero
// tolerance; acc and the marks are cleared.
template <class T> void gathermarked(LpWork *lp, SparseVecT<T> *v, int k, T *acc) {
  int c = 0;
  for (int t = 0; t < k; t++) {
    int i = v->ind[t];
    T x = acc[i];
    acc[i] = 0;
    lp->markwork[i] = 0;
    if (!(tabs(x) > fromd<T>(lp->zerotol))) continue;
    v->ind[c] = i;
    v->val[c] = x;
    c++;
  }
  v->count = c;
}

// ---- Leaving row and pivot row ----

template <class T> bool direction(DualIter<T> &s) {
  LpWork *lp = s.lp;
  s.lv = s.f->basishead[s.r];
  T x = xbas<T>(lp)[s.r];
  if (lp->pushcount >= 1) s.toupper = !(s.d[s.lv] > T(0));
  else s.toupper = x > lp->ub[s.lv];
  s.delta = s.toupper ? lp->ub[s.lv] - x : x - lp->lb[s.lv];
  return true;
}

// ---- Bound-flipping ratio test ----

template <class T> void scanrow(DualIter<T> &s) {
  LpWork *lp = s.lp;
  DualPricingT<T> *p = s.p;
  int n = lp->n, cnt = s.row->count;
  const int32_t *ind = s.row->ind, *vstat = lp->vstat;
  T *val = s.row->val;
  const T *d = s.d;
  int32_t *brk = p->breakidx;
  T *ratio = p->ratio, *slope = p->slope;
  T b = -1e100;
  // The smallest alpha of the entering side, +inf while there is none.
  const T inf = fromd<T>(HUGE_VAL);
  T lo = inf;
  const T sigmax = s.sigmax, room = s.tol - s.delta;
  const double opttol = lp->opttol;
  bool artificial = lp->ndualinf > 0 && lp->runiters > lp->m;
  // The row goes in blocks: first the entries not above 1e-10 (slacks
  // only at a bound) are listed in row order, then the listed ones are
  // scanned while the block is still in cache: the near-zero alphas among
  // them are set to 0, the others are on the entering side (below -1e-10).
  // The listing takes one test and no branch: the side of an alpha is
  // unpredictable, while near-zero alphas are rare. The structural entries
  // come first and need no status: they are walked apart from the slacks.
  constexpr int BLOCK = 512;
  int32_t list[BLOCK];
  int nb = 0;
  for (int e0 = 0; e0 < cnt; e0 += BLOCK) {
    int e1 = std::min(cnt, e0 + BLOCK), nc = 0;
    int es = std::clamp(s.nstruct, e0, e1), e = e0;
    auto structural = [&](int k) {
      list[nc] = k;
      nc += !(val[k] > ZEROALPHA);
    };
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, double>) {
      // Four a turn, told by two compares (true for a NaN, as the scalar
      // test) and listed from the table of patterns.
      const __m128d lim = _mm_set1_pd(ZEROALPHA);
      const __m128i four = _mm_set1_epi32(4);
      __m128i first = _mm_set1_epi32(e);
      int32_t *to = list + nc;
      for (; e + 4 <= es; e += 4) {
        unsigned keep = _mm_movemask_pd(_mm_cmpngt_pd(_mm_loadu_pd(val + e), lim)) |
                        (_mm_movemask_pd(_mm_cmpngt_pd(_mm_loadu_pd(val + e + 2), lim)) << 2);
        const KeptSlots &ks = KEPTSLOTS[keep];
        __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i *>(ks.lane));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_add_epi32(first, lanes));
        first = _mm_add_epi32(first, four);
        to += ks.count;
      }
      nc = static_cast<int>(to - list);
    }
#endif
    for (; e + 4 <= es; e += 4) {
      structural(e);
      structural(e + 1);
      structural(e + 2);
      structural(e + 3);
    }
    for (; e < es; e++) structural(e);
    for (e = es; e < e1; e++) {
      int st = vstat[ind[e]];
      bool keep = (st == -1) | (st == -2);
      list[nc] = e;
      nc += keep & !(val[e] > ZEROALPHA);
    }
    for (int t = 0; t < nc; t++) {
      int e = list[t];
      T a = val[e];
      if (a >= -ZEROALPHA) {
        val[e] = 0;
        continue;
      }
      int j = ind[e];
      lo = std::min(lo, a);
      T dj = d[j];
      T rj = dj / a;
      if (rj < b) continue;
      T sj;
      if (j >= n) {
        sj = sigmax;
        if (dj >= 0) b = std::max(b, rj + opttol / a);
      } else {
        T w = fromd<T>(lp->ub[j] - lp->lb[j]) * -a;
        if (w > room) {
          sj = std::min(w, sigmax);
          if (dj >= 0) b = std::max(b, rj + opttol / a);
        } else {
          sj = w;
        }
        if (artificial && vstat[j] == -1 && infub(lp, j)) sj = sigmax;
      }
      brk[nb] = e;
      ratio[nb] = rj;
      slope[nb] = sj;
      nb++;
    }
  }
  // The largest |alpha| and the smallest alpha of the entering side from
  // their smallest alpha, as a running maximum of -alpha and minimum of
  // alpha would give them (no NaN is taken, and none is 0).
  if (lo < inf) {
    s.amax = std::max(s.amax, -lo);
    s.minalpha = std::min(s.minalpha, lo);
  }
  s.nb = nb;
  s.scanbound = b;
  addwork(lp, s.work, 3.0 * cnt);
}

// Passes breakpoints in decreasing ratio; the order index of the stopping
// breakpoint, or -1 when the slope stays negative (*slope is then δ plus
// every slope change).
template <class T> int passbreakpoints(DualIter<T> &s, T *slope) {
  heapify(s);
  s.nord = 0;
  T sl = s.delta;
  while (s.queue.left() > 0) {
    int k = heappop(s);
    s.p->order[s.nord++] = k;
    T sk = s.p->slope[k];
    if (sl + sk >= 0) {
      *slope = sl;
      return s.nord - 1;
    }
    sl += sk;
  }
  *slope = sl;
  return -1;
}

// The free nonbasic variable with the largest |alpha| (at least 1e-10).
template <class T> int freeentering(DualIter<T> &s) {
  int best = -1;
  T ba = 1e-10;
  for (int e = 0; e < s.row->count; e++) {
    int j = s.row->ind[e];
    if (j >= s.lp->n || s.lp->vstat[j] != -3) continue;
    T a = tabs(s.alpha(e));
    if (a >= ba) {
      best = e;
      ba = a;
    }
  }
  return best;
}

// A row that artificial bounds keep infeasible restarts the sweep, which
// releases them; when that happens again and again without a pivot in
// between, the primal simplex takes over instead of the dual going round.
inline void artificialrestart(LpWork *lp) {
  if (++lp->infretries > 2) {
    lp->status = LPS_SWITCH;
    return;
  }
  lp->restartflag = 1;
}

// The rounding the leaving row's value carries: its basic value is the
// right-hand side less the sum of alpha_j x_j over the nonbasic entries,
// so a few units of the last place of the largest of those products.
template <class T> T rowrounding(const DualIter<T> &s) {
  LpWork *lp = s.lp;
  T sum = tabs(xbas<T>(lp)[s.r]);
  for (int e = 0; e < s.row->count; e++) {
    int j = s.row->ind[e];
    int v = lp->vstat[j];
    if (v >= 0 || v == -3) continue;
    double x = v == -2 ? lp->ub[j] : lp->lb[j];
    if (std::fabs(x) < lp->infbound) sum += tabs(s.row->val[e]) * fromd<T>(std::fabs(x));
  }
  return sum * fromd<T>(std::is_same_v<T, double> ? 1e-14 : 1e-30);
}

// The row proves infeasibility of the LP: confirm on a fresh factor first.
// A shortfall no larger than the rounding of the row's value proves
// nothing (huge entries of B^-1 times the bounds drown it): the record
// goes on in binary128, whose values settle the row, or, where that is not
// open, the primal simplex decides. Returns true when the iteration ends.
template <class T> bool infeasiblerow(DualIter<T> &s, T slopesum, bool mayrepass) {
  LpWork *lp = s.lp;
  bool low = ismarkowitzlow(lp);
  int aux = submiplevel(s.env);
  if (updates<T>(lp) > 0 && !(lp->endfac == 0 && low && (slopesum < -100 * s.tol || aux > 1))) {
    lp->refactorreason = 5;
    return true;
  }
  if (lp->ndualinf > 0) {
    artificialrestart(lp);
    return true;
  }
  if (mayrepass) return false;
  if (-slopesum <= rowrounding(s)) {
    if (lp->precision == 0 && s.env && s.env->Quad == -1) {
      debugprintf(s.env, "Switch to quad because the infeasible row is within its rounding.\n");
      lp->status = LPS_TOQUAD;
    } else {
      debugprintf(s.env, "switch to primal because the infeasible row is within its rounding\n");
      lp->status = LPS_SWITCH;
    }
    return true;
  }
  lp->status = 3;
  lp->proofrow = s.r;
  return true;
}

// The last resort when no candidate exists at all.
template <class T> void nocandidate(DualIter<T> &s, T remaining) {
  LpWork *lp = s.lp;
  bool upd = updates<T>(lp) > 0;
  T x = tabs(xbas<T>(lp)[s.r]);
  if (tabs(remaining) < lp->feastol * 0.9999999999) {
    if (upd) {
      lp->refactorreason = 6;
    } else if (x > 3e14 * lp->feastol && lp->feastol < 0.1) {
      lp->feastol = std::min(dbl(x / 1e14), 0.1);
      lp->refactorreason = 6;
    } else {
      lp->status = 12;
    }
  } else if (upd) {
    lp->refactorreason = 6;
  } else if (lp->ndualinf > 0) {
    artificialrestart(lp);
  } else {
    lp->status = 3;
    lp->proofrow = s.r;
  }
  lp->entercol = -1;
}

// The Harris group from order index gs on: more breakpoints are popped
// while their ratio can still be retained. Fills picked with the entries
// and returns their number.
template <class T> int harrisgroup(DualIter<T> &s, int gs, int32_t *out) {
  DualPricingT<T> *p = s.p;
  T b = -1e100;
  int c = 0;
  for (int idx = gs;; idx++) {
    if (idx == s.nord) {
      if (s.queue.left() == 0) break;
      p->order[s.nord++] = heappop(s);
    }
    int k = p->order[idx];
    T rk = p->ratio[k];
    if (c > 0 && rk <= b) break;
    int e = p->breakidx[k];
    out[c++] = e;
    T a = s.alpha(e);
    T dj = s.d[s.var(e)];
    T h = (s.lp->opttol + std::max(dj, T(0))) / a;
    if (-a >= s.pivotbound && h > b) b = h;
  }
  return c;
}

// Rejection of the leaving row for want of a usable pivot.
template <class T> void rejectfor(DualIter<T> &s) {
  T a = s.amax;
  s.lp->maxval = dbl(s.delta > -0.01 ? -tabs(a * s.delta) : -a * 0.01);
  rejectleavingrow<T>(s.lp);
}

// Whether entry e lies within the Harris bound: d_j <= bound alpha_j, told
// by the ratio, which the candidate that set the bound, (opttol + d_j) /
// alpha_j, always meets (the product can lose it to rounding when |d_j|
// dwarfs the tolerance, and then no candidate would be left at all).
template <class T> bool withinbound(const DualIter<T> &s, int e, T bound) {
  return s.d[s.var(e)] / s.alpha(e) >= bound;
}

// 7.5: among the retained candidates within the bound, the largest
// |alpha| per column weight; shifts the chosen one's cost. Returns the entry.
template <class T> int choosebyweight(DualIter<T> &s, int32_t *cand, int nc, T bound) {
  LpWork *lp = s.lp;
  for (int round = 0; round <= nc; round++) {
    int best = -1;
    T bv = -1;
    for (int t = 0; t < nc; t++) {
      int e = cand[t];
      if (e < 0) continue;
      T a = s.alpha(e);
      if (!withinbound(s, e, bound)) continue;
      T v = -a / colcost(lp, s.var(e), 0.5);
      if (v > bv) {
        bv = v;
        best = t;
      }
    }
    addwork(lp, s.work, 4.0 * nc);
    if (best < 0) return -1;
    int e = cand[best];
    int j = s.var(e);
    if (lp->vstat[j] == -3) return e;
    if (!shiftcost<T>(lp, j) || s.d[j] == T(0)) return e;
    if (withinbound(s, e, bound)) return e;
    cand[best] = -1;
  }
  return -1;
}

// Moves the whole reduced cost of nonbasic j into its cost shift, with the
// shift level of its size.
template <class T> void zeroshift(LpWork *lp, int j) {
  T *d = djs<T>(lp);
  T t = d[j];
  if (t == T(0)) return;
  T at = tabs(t);
  double range = lp->ub[j] - lp->lb[j], tol = lp->opttol;
  if (at < 5e-4 * tol || (at < 0.05 * tol && fromd<T>(range) * at < 0.1 * tol))
    lp->shiftlevel = std::max(lp->shiftlevel, 1);
  else lp->shiftlevel = std::max(lp->shiftlevel, 2);
  DualPricingT<T> *p = dpr<T>(lp);
  if (lp->vstat[j] == -2) {
    p->shift[j] += d[j];
    lp->shiftobj = dbl(fromd<T>(lp->shiftobj) - t * fromd<T>(lp->ub[j]));
  } else {
    p->shift[j] -= d[j];
    lp->shiftobj = dbl(fromd<T>(lp->shiftobj) + t * fromd<T>(lp->lb[j]));
  }
  d[j] = 0;
}

// Removes entry e from the flip list.
template <class T> void dropflip(DualIter<T> &s, int e) {
  for (int t = 0; t < s.nflip; t++)
    if (s.p->picked[t] == e) {
      s.p->picked[t] = s.p->picked[--s.nflip];
      return;
    }
}

// Keeps the flips whose ratio is at least the entering one's (its reduced
// cost over pivot), less a margin.
template <class T> void trimflips(DualIter<T> &s, double margin, T pivot) {
  T rq = s.d[s.var(s.q)] / pivot;
  int c = 0;
  for (int t = 0; t < s.nflip; t++) {
    int e = s.p->picked[t];
    if (e == s.q) continue;
    if (s.d[s.var(e)] <= rq * s.alpha(e) - margin) s.p->picked[c++] = e;
  }
  s.nflip = c;
}

// The non-degenerate flip choice: a flipped breakpoint with a clearly
// larger ratio may enter instead when its pivot per weight is better.
template <class T> void nondegenerateflip(DualIter<T> &s) {
  LpWork *lp = s.lp;
  T aq = s.alpha(s.q);
  T rs = s.d[s.var(s.q)] / aq;
  T bestv = aq / colcost(lp, s.var(s.q), 0.5);
  int best = -1;
  for (int t = 0; t < s.nflip; t++) {
    int e = s.p->picked[t];
    int j = s.var(e);
    T a = s.alpha(e), dj = s.d[j];
    if (dj < T(0) || dj > a * rs - 1000 * lp->opttol) continue;
    double c = j >= lp->n ? 0.5 : lp->collen[j];
    // The power of the narrowed quotient is enough for a weight.
    if (lp->numtrouble < 10) c += std::pow(dbl((a * rs - dj) / lp->opttol), 0.25);
    if (integral(lp, j)) c *= 1.15;
    else if (j >= lp->n && adaptiveorcut(lp, j - lp->n)) c *= 0.98125;
    T v = a / c;
    if (v < bestv) {
      bestv = v;
      best = e;
    }
  }
  if (best < 0) return;
  // The replacement's pivot is the one the record keeps, narrowed.
  s.q = best;
  trimflips(s, 0.0, fromd<T>(dbl(s.alpha(best))));
}

// The entering choice by the bound-flipping test with Harris tolerances:
// 1 go on, 0 when the iteration ended (rejection, refactorisation, status).
template <class T> int bfrt(DualIter<T> &s) {
  LpWork *lp = s.lp;
  DualPricingT<T> *p = s.p;
  int aux = submiplevel(s.env);
  scanrow(s);
  if (lp->nrejected < 0) {
    if (s.amax >= lp->pivottol / 10 && s.amax < 10 * lp->pivottol) {
      debugprintf(s.env, "switch to primal because the chance of primal infeasibility\n");
      lp->status = LPS_SWITCH;
      lp->leaverow = lp->entercol = -1;
      return 0;
    }
  }
  bool weakrow = lp->nrejected < 0 && s.amax < lp->pivottol / 10;
  T slope = 0;
  int K = weakrow ? -1 : passbreakpoints(s, &slope);
  if (weakrow) {
    passbreakpoints(s, &slope);
    K = -1;
  }
  if (K < 0) {
    // The slope stays negative beyond every breakpoint: a dual ray, unless
    // an artificial bound or a free variable can still stop it.
    bool repassed = false;
    while (K < 0 && slope < -s.tol && lp->ndualinf > 0 && !repassed) {
      repassed = true;
      for (int k = 0; k < s.nb; k++) {
        int j = s.var(p->breakidx[k]);
        if (lp->vstat[j] == -2 && infub(lp, j)) p->slope[k] = s.sigmax;
      }
      K = passbreakpoints(s, &slope);
    }
    if (K < 0 && slope < -s.tol && lp->nfreenonbasic > 0) {
      int e = freeentering(s);
      if (e >= 0) {
        s.q = e;
        s.nflip = 0;
        return 1;
      }
    }
    if (K < 0 && slope < -s.tol) {
      bool repass = s.nb > 1 && slope > s.nb * s.delta / 1e16;
      if (infeasiblerow(s, slope, repass)) {
        lp->leaverow = lp->entercol = -1;
        return 0;
      }
    }
    if (K < 0) {
      if (s.nord == 0) {
        nocandidate(s, slope);
        lp->leaverow = -1;
        return 0;
      }
      K = s.nord - 1;
    }
  }
  // Flips before the stopping breakpoint, unless it is degenerate anyway.
  // A first breakpoint that stops the passing on its own is given its
  // Harris group too, like any other stopping breakpoint: entering on it
  // alone takes pivots down to the pivot tolerance, which costs the Netlib
  // set about a quarter more dual iterations, and pilot87 had not finished
  // at three times its iteration count.
  int gs = K;
  if (K > 0 && s.d[s.var(p->breakidx[p->order[K]])] <= lp->opttol) gs = 0;
  s.nflip = gs;
  for (int t = 0; t < gs; t++) p->picked[t] = p->breakidx[p->order[t]];
  s.pivotbound = std::max({fromd<T>(lp->pivottol), s.amax * 1e-13, fromd<T>(std::fabs(lp->bestrejectedval))});
  bool mayreject = !(lp->nrejected < 0 || aux >= 2);
  int32_t *cand = p->picked + gs;
  T bound = -1e100, maxratio = -1e100;
  int nc = 0;
  if (s.amax < s.pivotbound) {
    if (mayreject) {
      rejectfor(s);
      return 0;
    }
    // Every candidate of the stopping group stays, without a bound.
    for (int t = gs; t <= K; t++) cand[nc++] = p->breakidx[p->order[t]];
  } else {
    int ng = harrisgroup(s, gs, cand);
    nc = harrispass<T>(lp, ng, cand, cand, &maxratio, &bound, &s.smallratio, s.work, s.pivotbound);
    if (nc == 0 && gs > 0) {
      // Among the flipped ones; those passed before the choice still flip.
      cand = p->order;
      for (int t = 0; t < gs; t++) cand[t] = p->picked[t];
      nc = harrispass<T>(lp, gs, cand, cand, &maxratio, &bound, &s.smallratio, s.work, s.pivotbound);
    }
    if (nc == 0) {
      // Every entry of the entering side is a breakpoint again.
      lp->shiftlevel = std::max(lp->shiftlevel, 2);
      s.nflip = 0;
      cand = p->picked;
      T b0 = bound - 100 * lp->opttol / s.pivotbound;
      for (int e = 0; e < s.row->count; e++) {
        int j = s.var(e);
        if (j >= lp->n && lp->vstat[j] != -1 && lp->vstat[j] != -2) continue;
        T a = s.alpha(e);
        if (a > -s.pivotbound) continue;
        if (s.d[j] < fromd<T>(-lp->opttol)) shiftcost<T>(lp, j);
        if ((lp->opttol + s.d[j]) / a > b0) cand[nc++] = e;
      }
      bound = b0;
      if (nc == 0) {
        if (mayreject) {
          rejectfor(s);
          return 0;
        }
        for (int t = 0; t <= K; t++) cand[nc++] = p->breakidx[p->order[t]];
        bound = -1e100;
      }
    }
  }
  s.q = choosebyweight(s, cand, nc, bound);
  if (s.q < 0) return 1;
  if (s.nflip > 0) trimflips(s, 0.0, s.alpha(s.q));
  if (lp->nondegenflip != 0 && s.nflip > 0) nondegenerateflip(s);
  return 1;
}

// ---- Plain ratio test ----

// The Harris two-pass test without bound flips: 1 go on, 0 the iteration
// ended. Ratios are compared with >= against the Harris bound, which the
// candidate that sets it always meets (the strict test can lose it to
// rounding when |d| dwarfs the tolerance); a row without any candidate is
// treated like one whose breakpoints are all passed.
template <class T> int plainratio(DualIter<T> &s) {
  LpWork *lp = s.lp;
  int n = lp->n;
  T b = fromd<T>(-lp->infbound);
  int c = 0;
  int32_t *cand = s.p->picked;
  for (int e = 0; e < s.row->count; e++) {
    int j = s.var(e);
    if (j >= n && lp->vstat[j] != -1 && lp->vstat[j] != -2) continue;
    T a = s.alpha(e);
    if (!(a < T(0))) continue;
    s.amax = std::max(s.amax, -a);
    s.minalpha = std::min(s.minalpha, a);
    T dj = s.d[j];
    if (dj / a < b) continue;
    cand[c++] = e;
    b = std::max(b, (dj + lp->opttol) / a);
  }
  int best = -1;
  T ba = -1;
  for (int t = 0; t < c; t++) {
    int e = cand[t];
    if (s.d[s.var(e)] / s.alpha(e) < b) continue;
    if (-s.alpha(e) > ba) {
      ba = -s.alpha(e);
      best = e;
    }
  }
  addwork(lp, s.work, 3.0 * s.row->count + 4.0 * c);
  s.nflip = 0;
  if (best < 0) {
    if (lp->pushcount > 0) lp->pushcount--;
    lp->leaverow = lp->entercol = -1;
    if (!infeasiblerow(s, s.delta, false)) nocandidate(s, s.delta);
    return 0;
  }
  if (ba >= lp->pivottol) {
    T room = 0;
    for (int e = 0; e < s.row->count; e++) {
      int j = s.var(e);
      if (s.alpha(e) < -1e-11 && lp->vstat[j] >= -3 && lp->vstat[j] < 0)
        room += fromd<T>(lp->ub[j] - lp->lb[j]) * -s.alpha(e);
    }
    if (s.delta + room < -lp->feastol) {
      if (infeasiblerow(s, s.delta + room, false)) {
        lp->leaverow = lp->entercol = -1;
        return 0;
      }
    }
  }
  s.q = best;
  shiftcost<T>(lp, s.var(best));
  return 1;
}

// ---- Push-list ratio test ----

// 1 the push variable itself takes the step, 0 another entering entry is
// in s.q, -1 the ordinary test is to run.
template <class T> int pushratio(DualIter<T> &s) {
  LpWork *lp = s.lp;
  T *d = s.d;
  T dl = d[s.lv];
  T x = xbas<T>(lp)[s.r];
  double tol = pricingtol(lp);
  if (!lp->startvalues) {
    if (dl > T(0) && lp->lb[s.lv] > -lp->infbound && x < lp->lb[s.lv] - tol) return -1;
    if (dl <= T(0) && lp->ub[s.lv] < lp->infbound && x > lp->ub[s.lv] + tol) return -1;
  }
  T kk = tabs(dl);
  int c = 0, ns = 0;
  int32_t *cand = s.p->picked;
  int32_t *aside = s.p->order;
  for (int e = 0; e < s.row->count; e++) {
    int j = s.var(e);
    if (lp->vstat[j] >= 0 || lp->vstat[j] < -3) continue;
    T a = s.alpha(e);
    if (!(a > T(0))) continue;
    T dj = d[j];
    if (dj > a * kk) continue;
    if (a > lp->pivottol) {
      cand[c++] = e;
      kk = std::min(kk, (lp->opttol + dj) / a);
    } else {
      aside[ns++] = e;
    }
  }
  addwork(lp, s.work, 2.0 * s.row->count + 4.0 * (c + ns));
  T step;
  int result;
  if (tabs(dl) <= kk) {
    step = tabs(dl);
    result = 1;
    s.q = -1;
  } else {
    int best = -1;
    T ba = 0;
    for (int t = 0; t < c; t++) {
      int e = cand[t];
      if (d[s.var(e)] / s.alpha(e) > kk) continue;
      if (s.alpha(e) > ba) {
        ba = s.alpha(e);
        best = e;
      }
    }
    if (best < 0) return -1;
    s.q = best;
    step = d[s.var(best)] / ba;
    result = 0;
  }
  for (int t = 0; t < ns; t++) {
    int e = aside[t];
    int j = s.var(e);
    T a = s.alpha(e), dj = d[j];
    if (dj / a >= step) continue;
    T sh = fromd<T>(((randint(modelrand(lp)) % 200) + 1000) / 1000.0) * (a * step - dj);
    d[j] += sh;
    if (lp->vstat[j] == -2) s.p->shift[j] -= sh;
    else s.p->shift[j] += sh;
    int lvl = sh < fromd<T>(0.001 * lp->opttol) ? 1 : 2;
    lp->shiftlevel = std::max(lp->shiftlevel, lvl);
  }
  s.nflip = 0;
  return result;
}

// ---- After the choice ----

// The best rejected row, taken up again on a fresh factor, has no entering
// variable either: no infeasible row offers a pivot in this arithmetic.
// Rejecting it once more would hand the same row back at once, for ever;
// binary128 takes the basis over where it may, else the primal simplex.
template <class T> void nopivotleft(DualIter<T> &s) {
  LpWork *lp = s.lp;
  lp->leaverow = lp->entercol = -1;
  if (updates<T>(lp) > 0) {
    lp->refactorreason = 6;
  } else if (lp->precision == 0 && s.env && s.env->Quad == -1 && submiplevel(s.env) < 2) {
    debugprintf(s.env, "Switch to quad because no row offers a pivot.\n");
    lp->status = LPS_TOQUAD;
  } else {
    debugprintf(s.env, "switch to primal because no row offers a pivot\n");
    lp->status = LPS_SWITCH;
  }
}

// Checks on the entering variable; false when the iteration ended.
template <class T> bool checkentering(DualIter<T> &s) {
  LpWork *lp = s.lp;
  int aux = submiplevel(s.env);
  if (s.q < 0) {
    if (lp->nrejected < 0) {
      nopivotleft(s);
      return false;
    }
    lp->maxval = dbl(s.minalpha);
    rejectleavingrow<T>(lp);
    return false;
  }
  int jq = s.var(s.q);
  if (lp->vstat[jq] == -3) return true;
  T aq = tabs(s.alpha(s.q));
  if (lp->nrejected < 0 && aq < 10 * lp->pivottol && aux < 2) {
    debugprintf(s.env, "small pivot %g\n", dbl(aq));
    int best = -1;
    T ba = 10 * aq;
    for (int t = 0; t < s.nflip; t++) {
      int e = s.p->picked[t];
      if (tabs(s.alpha(e)) > ba) {
        ba = tabs(s.alpha(e));
        best = e;
      }
    }
    if (best >= 0) {
      zeroshift<T>(lp, s.var(best));
      dropflip(s, best);
      s.q = best;
      jq = s.var(best);
      aq = ba;
    }
  }
  if (aq < lp->pivottol && aux <= 1 && !(lp->nrejected < 0 && s.p->fullmode == 1)) {
    lp->maxval = dbl(s.alpha(s.q));
    rejectleavingrow<T>(lp);
    return false;
  }
  if (lp->nondegenflip == 1) trimflips(s, 0.001 * lp->opttol, s.alpha(s.q));
  T hq = (lp->opttol + s.d[jq]) / s.alpha(s.q);
  if (s.smallratio > hq) {
    lp->shiftlevel = std::max(lp->shiftlevel, 1);
    lp->objvalid = 0;
  }
  return true;
}

// The dual objective change of the step; q may be none. The step length
// divides by the pivot as the record keeps it (narrowed).
template <class T> T objectivechange(DualIter<T> &s) {
  LpWork *lp = s.lp;
  T dd = s.delta, sum = 0;
  for (int t = 0; t < s.nflip; t++) {
    int e = s.p->picked[t];
    int j = s.var(e);
    T range = fromd<T>(lp->ub[j] - lp->lb[j]);
    dd -= range * s.alpha(e);
    sum += range * s.d[j];
  }
  double mv = s.q >= 0 ? dbl(s.alpha(s.q)) : 0;
  T change = 0;
  if (s.q >= 0) change = (sum + s.d[s.var(s.q)] / fromd<T>(mv) * dd) / lp->objscale;
  else change = sum / lp->objscale;
  if (std::fabs(mv) < 1e-6 || s.delta < -1e8) {
    lp->objvalid = 0;
  } else if (lp->objvalid && submiplevel(s.env) < 2) {
    lp->objerracc = dbl(fromd<T>(lp->objerracc) + lp->objscale * tabs(change) * lp->dualerr);
    double lim = 100 * lp->opttol;
    int focus = s.env ? s.env->NumericFocus : 0;
    if (focus == 1) lim *= 0.01;
    else if (focus > 1) lim *= 0.001;
    if (lp->objerracc > lim) lp->objvalid = 0;
  }
  return change;
}

// The push variable takes the step itself: flips, reduced costs, no basis change.
template <class T> void pushselfstep(DualIter<T> &s) {
  LpWork *lp = s.lp;
  applyboundflips<T>(lp, s.nflip, s.p->picked, s.work);
  T dq = tabs(s.d[s.lv]);
  for (int e = 0; e < s.row->count; e++) s.d[s.var(e)] -= dq * s.row->val[e];
  s.d[s.lv] = 0;
  lp->leaverow = lp->entercol = -1;
  lp->runiters++;
  lp->iterflips++;
}

template <class T> void bookkeeping(DualIter<T> &s, T change) {
  LpWork *lp = s.lp;
  int q = lp->entercol;
  if (std::fabs(lp->colpivot) < 1e-13) lp->colpivot = lp->maxval < 0 ? -1e-13 : 1e-13;
  lp->runiters++;
  lp->iterflips++;
  lp->infretries = 0;
  T dq = s.d[q];
  if (dq > T(0)) lp->degenrun = 0;
  else lp->degenrun++;
  if (dq <= lp->opttol) lp->degencount++;
  lp->dualobj = dbl(fromd<T>(lp->dualobj) + change);
  applyboundflips<T>(lp, s.nflip, s.p->picked, s.work);
  int lv = s.lv;
  lp->leavevar = lv;
  s.f->basishead[s.r] = q;
  if (s.ownpiece >= 0) {
    pwlputdualpiece(lp, lv, s.ownpiece);
    s.d[lv] = s.ownrebase;
  } else if (lp->pushcount <= 0 && s.d[lv] < fromd<T>(-lp->opttol)) {
    s.d[lv] = fromd<T>(-lp->opttol);
  }
  double gap = 0;
  if (lpfixedrange(lp, lv)) {
    lp->vstat[lv] = -4;
  } else if (s.toupper && lp->pwlwork && pwlfulltest(lp) && pwlleavenext(lp, lv, &gap)) {
    // A column with pieces leaving at the upper end of a piece below its
    // last sits at the lower end of the next one: the same value.
    s.d[lv] += fromd<T>(gap);
    lp->vstat[lv] = -1;
    addnonbasicmatcol(lp->nbrows, lp, lv, 1.0);
  } else {
    lp->vstat[lv] = s.toupper ? -2 : -1;
    if (lv < lp->n) addnonbasicmatcol(lp->nbrows, lp, lv, s.toupper ? -1.0 : 1.0);
  }
  int st = lp->vstat[q];
  lp->enterstatus = st;
  lp->entervalue = nonbasicvalue(lp, q);
  if (st == -3) lp->nfreenonbasic--;
  lp->vstat[q] = s.r;
  if (q < lp->n) delnonbasicmatcol(lp->nbrows, lp, q);
}

template <class T> void bestboundnow(LpWork *lp) {
  if (lp->objvalid && lp->shiftlevel < 2 && lp->ntmpfix == 0) lp->objbound = std::max(lp->objbound, lp->dualobj);
}

template <class T> int iterate(LpWork *lp, int *rejected, WorkCounter *work) {
  DualIter<T> s;
  s.lp = lp;
  s.work = work;
  s.p = dpr<T>(lp);
  s.f = fac<T>(lp);
  s.row = lpvecs<T>(lp).pivotrow;
  s.d = djs<T>(lp);
  s.env = dualenv(lp);
  // 1. The leaving row.
  selectleavingrow<T>(lp, work);
  while (lp->leaverow < 0) {
    if (lp->refactorreason) return 0;
    if (lp->nrejected == 0) {
      dualcheckoptimal<T>(lp, work);
      return 0;
    }
    if (*rejected > 0) {
      releaserejectedrows<T>(lp, *rejected);
      *rejected = 0;
      selectleavingrow<T>(lp, work);
      continue;
    }
    if (updates<T>(lp) == 0) {
      int best = lp->bestrejected >= 0 ? lp->bestrejected : lp->rejectedrows[0];
      lp->nrejected = -std::abs(lp->nrejected);
      lp->bestrejectedval = 0;
      s.p->candlist[0] = best;
      s.p->ncand = 1;
      if (s.p->fullmode != 1 && lp->rowstate[best] != DRS_LISTED) notelisted(s.p, best, lp->m);
      lp->rowstate[best] = DRS_LISTED;
      lp->leaverow = best;
      break;
    }
    if (lp->markowitztol < 0.125) lp->markowitztol = 0.125;
    else if (lp->markowitztol < 0.5) lp->markowitztol = 0.5;
    lp->refactorreason = 6;
    return 0;
  }
  s.r = lp->leaverow;
  // 2. Direction, 3. pivot row.
  direction(s);
  s.tol = pricingtol(lp);
  s.sigmax = -2 * s.delta;
  int nstruct = 0;
  if (formdualpivotrow<T>(lp, s.toupper, &nstruct, work) == 2) {
    if (updates<T>(lp) > 0) lp->refactorreason = 6;
    else lp->status = 12;
    lp->leaverow = lp->entercol = -1;
    return 0;
  }
  s.nstruct = nstruct;
  // With pieces the ratio test is the one over their breakpoints; a
  // leaving column that stays basic on another piece ends the iteration
  // without a basis change.
  bool pwlpick = false;
  if (lp->pwlwork && lp->pushcount < 1 && pwlfulltest(lp)) {
    PwlDualPick<T> pick;
    pick.delta = s.delta;
    int prc = pwldualratiotest<T>(lp, s.toupper, s.row, &pick, work);
    if (prc == PWLRT_FAIL) {
      lp->leaverow = lp->entercol = -1;
      return lp->pwlwork->errcode ? lp->pwlwork->errcode : 12;
    }
    if (prc != PWLRT_PIVOT) {
      if (prc == PWLRT_STATUS) lp->leaverow = lp->entercol = -1;
      bestboundnow<T>(lp);
      return 0;
    }
    lp->pwlwork->rowsteps = lp->pwlwork->badrowsteps = 0;
    s.q = pick.entry;
    s.nflip = 0;
    s.delta = pick.delta;
    s.ownpiece = pick.ownpiece;
    s.ownrebase = pick.ownrebase;
    pwlpick = true;
  }
  // 4 to 8. The entering choice.
  int self = -1;
  if (lp->pushcount >= 1) self = pushratio(s);
  if (self < 0 && !pwlpick) {
    int go = lp->pwratio ? bfrt(s) : plainratio(s);
    if (go != 1) {
      bestboundnow<T>(lp);
      return go == 12 ? 12 : 0;
    }
    // 9. Checks on the entering variable.
    if (!checkentering(s)) {
      bestboundnow<T>(lp);
      return 0;
    }
  }
  // 11. The dual objective change, 12. the cutoff.
  if (self == 1) s.q = -1;
  T change = objectivechange(s);
  if (self != 1) {
    checkdualcutoff(lp, dbl(fromd<T>(lp->dualobj) + change));
    if (lp->status == 6) {
      lp->dualobj = dbl(fromd<T>(lp->dualobj) + change);
      lp->leaverow = lp->entercol = -1;
      bestboundnow<T>(lp);
      return 0;
    }
  }
  // 13. The push list.
  if (lp->pushcount >= 1) {
    lp->pushcount--;
    if (lp->pushcount == 0) lp->pushcount = -1;
    if (self == 1) {
      pushselfstep(s);
      if (lp->pushcount == -1) lp->refactorreason = 10;
      return 0;
    }
  }
  int q = s.var(s.q);
  lp->entercol = q;
  lp->maxval = dbl(s.alpha(s.q));
  // 14. The entering column and its check.
  if (s.lv < lp->n) {
    SparseVecT<T> *row = s.row;
    row->ind[row->count] = s.lv;
    row->val[row->count] = s.toupper ? T(-1) : T(1);
    row->count++;
  }
  if (lp->pricemode == 2 || lp->pricemode == 3) collectframerow<T>(lp, s.toupper, lpvecs<T>(lp).rho);
  int rc = dualpivotcolumn<T>(lp, work);
  if (rc) return rc;
  if (submiplevel(s.env) < 2) {
    rc = pivotladder<T>(lp, s.toupper);
    if (rc) return rc;
    if (lp->entercol < 0) {
      if (lp->refactorreason == 0) lp->leaverow = -1;
      bestboundnow<T>(lp);
      return 0;
    }
  }
  // 15. Bookkeeping of the pivot.
  bookkeeping(s, change);
  if (lp->pushcount == -1) lp->refactorreason = 10;
  if (lp->nrejected < 0) {
    debugprintf(s.env, "Selecting rejected Pvti with sopt->MaxVal = %16.12f\n", lp->maxval);
    if (lp->markowitztol < 0.125) lp->markowitztol = 0.125;
    else if (lp->markowitztol < 0.5) lp->markowitztol = 0.5;
  }
  bestboundnow<T>(lp);
  return 0;
}

}  // namespace

template <class T> void selectleavingrow(LpWork *lp, WorkCounter *work) {
  if (lp->pushcount >= 1) {
    int v = lp->pushlist[lp->pushcount - 1];
    if (lp->vstat[v] < 0 || djs<T>(lp)[v] == T(0)) {
      lp->pushcount--;
      if (lp->pushcount == 0) {
        lp->pushcount = -1;
        lp->refactorreason = 10;
      }
      lp->leaverow = -1;
      return;
    }
    lp->leaverow = lp->vstat[v];
    return;
  }
  lp->leaverow = pickcandidate<T>(lp, work);
}

template <class T> int64_t packdense(SparseVecT<T> *v, int m, T tol, const int32_t *len) {
  int32_t *rind = v->ind;
  T *rval = v->val;
  int c = 0, i = 0;
  int64_t cnt = 0;
  // The kept rows' lengths are summed as they are packed (an integer sum,
  // whose order does not matter).
  auto pack = [&](auto withlen) {
    constexpr bool WITHLEN = decltype(withlen)::value;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, double>) {
      // Four a turn, as the dense gather of the pivot row: a block
      // without a kept entry costs two compares; a block with one writes
      // its indices as four at once, its values at their places from the
      // table, and adds its kept rows' lengths in two 64-bit lanes. The
      // values are written in place, never beyond the block just read.
      const __m128d mag = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
      const __m128d lim = _mm_set1_pd(tol);
      const __m128i zero = _mm_setzero_si128();
      __m128i lens = zero;
      int32_t *pi = rind;
      double *pv = rval;
      for (; i + 4 <= m; i += 4) {
        __m128d v01 = _mm_loadu_pd(rval + i), v23 = _mm_loadu_pd(rval + i + 2);
        __m128d k01 = _mm_cmpgt_pd(_mm_and_pd(v01, mag), lim), k23 = _mm_cmpgt_pd(_mm_and_pd(v23, mag), lim);
        unsigned keep = _mm_movemask_pd(k01) | (_mm_movemask_pd(k23) << 2);
        if (keep == 0) continue;
        storekept(pi, pv, i, keep, v01, v23);
        if constexpr (WITHLEN) {
          // The low halves of the two masks of each pair, one per row.
          __m128i kept = _mm_castps_si128(
              _mm_shuffle_ps(_mm_castpd_ps(k01), _mm_castpd_ps(k23), _MM_SHUFFLE(2, 0, 2, 0)));
          __m128i l = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(len + i)), kept);
          lens = _mm_add_epi64(lens, _mm_add_epi64(_mm_unpacklo_epi32(l, zero), _mm_unpackhi_epi32(l, zero)));
        }
      }
      c = static_cast<int>(pi - rind);
      if constexpr (WITHLEN) {
        int64_t part[2];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(part), lens);
        cnt += part[0] + part[1];
      }
    }
#endif
    for (; i < m; i++) {
      T x = rval[i];
      if (!(tabs(x) > tol)) continue;
      rind[c] = i;
      rval[c] = x;
      c++;
      if constexpr (WITHLEN) cnt += len[i];
    }
  };
  if (len) pack(std::true_type{});
  else pack(std::false_type{});
  v->count = c;
  return cnt;
}

template <class T> int formdualpivotrow(LpWork *lp, int leavingtoupper, int *nstruct, WorkCounter *work) {
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  SparseVecT<T> *in = v.workvec1, *rho = v.rho;
  in->count = 1;
  in->ind[0] = lp->leaverow;
  in->val[0] = T(1);
  btranpivotrow(f, in, rho, work ? &work->work : nullptr);
  int64_t cnt = 0;
  if (rho->count < 0) {
    // The row lengths read straight from the matrix (none while it is not
    // current), not through a call per row.
    const int32_t *len = isnonbasicmatvalid(lp->nbrows) ? lp->nbrows->rowcount : nullptr;
    cnt = packdense(rho, lp->m, fromd<T>(lp->zerotol), len);
  } else {
    cnt = countnonbasicmatnz(lp->nbrows, rho->count, rho->ind);
  }
  if (rho->count == 0) return 2;
  p->rownum += static_cast<double>(cnt);
  formpivotrowbyrow(lp->nbrows, lp, cnt * 1.8 > lp->n, static_cast<double>(cnt), leavingtoupper, rho, v.pivotrow,
                    nstruct, lp->zerotol, work);
  lp->rownstruct = *nstruct;
  p->lastrholen = rho->count;
  return 0;
}

template <class T> void applyboundflips(LpWork *lp, int count, const int32_t *flipped, WorkCounter *work) {
  if (count <= 0) return;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *row = v.pivotrow;
  T *d = v.dj;
  int n = lp->n, m = lp->m;
  int64_t nz = 0;
  for (int t = 0; t < count; t++) {
    int j = row->ind[flipped[t]];
    nz += j < n ? lp->collen[j] : 1;
  }
  lp->iterflips += count;
  SparseVecT<T> *a = v.workvec1, *out = v.workvec2;
  bool dense = 2 * nz > m;
  int k = 0;
  if (dense) {
    for (int i = 0; i < m; i++) a->val[i] = 0;
  }
  T *acc = v.zerofill;
  for (int t = 0; t < count; t++) {
    int e = flipped[t];
    int j = row->ind[e];
    bool up = lp->vstat[j] == -1;
    lp->vstat[j] = up ? -2 : -1;
    row->val[e] = -row->val[e];
    d[j] = -d[j];
    T x = fromd<T>(up ? lp->ub[j] - lp->lb[j] : lp->lb[j] - lp->ub[j]);
    if (dense) flipnonbasicmatcol(lp->nbrows, a->val, lp, j, x);
    else k = flipnonbasicmatcolsparse(lp->nbrows, k, a->ind, acc, lp->markwork, lp, j, x);
  }
  if (dense) a->count = -1;
  else gathermarked(lp, a, k, acc);
  ftran(fac<T>(lp), a, out, 0, work);
  int upd = stepbasicvalues<T>(lp, out);
  addwork(lp, work, 8.0 * static_cast<double>(nz) + 7.0 * upd);
}

template <class T> int dualpivotcolumn(LpWork *lp, WorkCounter *work) {
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  int q = lp->entercol, n = lp->n, m = lp->m, r = lp->leaverow;
  SparseVecT<T> *col = v.workvec1;
  if (q < n) {
    int c = 0;
    for (int64_t e = lp->colbeg[q]; e < colend(lp, q); e++) {
      col->ind[c] = lp->rowind[e];
      col->val[c] = fromd<T>(lp->val[e]);
      c++;
    }
    col->count = c;
  } else {
    col->count = 1;
    col->ind[0] = q - n;
    col->val[0] = T(1);
  }
  int rule = lp->pricemode;
  SparseVecT<T> *rho = v.rho;
  if (rule != 0) {
    // Four squares a turn, added one after the other as in a plain loop.
    const T *rv = rho->val;
    int cnt = rho->count, t = 0;
    T s = 0;
    for (; t + 4 <= cnt; t += 4) {
      s += rv[t] * rv[t];
      s += rv[t + 1] * rv[t + 1];
      s += rv[t + 2] * rv[t + 2];
      s += rv[t + 3] * rv[t + 3];
    }
    for (; t < cnt; t++) s += rv[t] * rv[t];
    lp->rhonorm2 = dbl(s);
  }
  if (rule == 1 || rule == 3) {
    SparseVecT<T> *in2 = rho, *out2 = v.workvec2;
    if (rule == 3) {
      // The framework columns times the devex vector, over the rows.
      SparseVecT<T> *ar = v.workvec2;
      bool dense = static_cast<double>(n) * m <= 3.0 * static_cast<double>(lp->nnz) * rho->count;
      T *acc = dense ? ar->val : v.zerofill;
      if (dense)
        for (int i = 0; i < m; i++) acc[i] = 0;
      int k = 0;
      int32_t *mark = lp->markwork, *aind = ar->ind;
      const int32_t *rind = lp->rowind;
      const double *aval = lp->val;
      // A row is listed on its first touch (sparse form), written at every
      // touch without a branch on whether it is the first.
      auto add = [&](int i, T x) {
        if (!dense) {
          aind[k] = i;
          k += !mark[i];
          mark[i] = 1;
        }
        acc[i] += x;
      };
      for (int t = 0; t < rho->count; t++) {
        int j = rho->ind[t];
        T x = rho->val[t];
        if (j >= n) {
          add(j - n, x);
          continue;
        }
        for (int64_t e = lp->colbeg[j], end = colend(lp, j); e < end; e++) add(rind[e], x * fromd<T>(aval[e]));
      }
      if (dense) ar->count = -1;
      else gathermarked(lp, ar, k, acc);
      in2 = ar;
      out2 = rho;
    }
    int size = 0;
    ftrantwo(f, v.pivotcol, col, out2, in2, &size, r, work);
    if (rule == 1) swapsparsevec(rho, v.workvec2);
    p->normnum += size > 0 ? size : m / 2.0;
  } else {
    ftran(f, col, v.pivotcol, 1, work);
    SparseVecT<T> *pc = v.pivotcol;
    if (pc->count < 0) {
      int c = 0;
      for (int i = 0; i < m; i++) {
        T x = pc->val[i];
        if (!(tabs(x) > fromd<T>(lp->zerotol))) continue;
        col->ind[c] = i;
        col->val[c] = x;
        c++;
      }
      col->count = c;
      swapsparsevec(col, pc);
    }
  }
  // The leaving row's entry leaves the column for colpivot (the two-vector
  // solve packs it last): the updates of the weights, the basic values and
  // the row densities run over the other rows, and the spike size and the
  // entering-column mean of pricing count them alone.
  SparseVecT<T> *pc = v.pivotcol;
  lp->colpivot = 0;
  for (int t = pc->count - 1; t >= 0; t--)
    if (pc->ind[t] == r) {
      lp->colpivot = dbl(pc->val[t]);
      int last = --pc->count;
      pc->ind[t] = pc->ind[last];
      pc->val[t] = pc->val[last];
      break;
    }
  return 0;
}

template <class T> int dualratiotest(LpWork *lp, int *rejected, WorkCounter *work) {
  return iterate<T>(lp, rejected, work);
}

void formtableaurow(int all, LpWork *lp, const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind,
                    const double *val, const SparseVec *rho, SparseVec *out, double droptol, double *work) {
  int n = lp->n, m = lp->m;
  double w = 0;
  auto rowend = [&](int i) { return rowlen ? rowbeg[i] + rowlen[i] : rowbeg[i + 1]; };
  auto each = [&](auto &&fn) {
    if (rho->count < 0) {
      for (int i = 0; i < m; i++)
        if (std::fabs(rho->val[i]) > droptol) fn(i, rho->val[i]);
      w += 3.0 * m;
    } else {
      for (int t = 0; t < rho->count; t++) fn(rho->ind[t], rho->val[t]);
      w += 2.5 * rho->count;
    }
  };
  if (all) {
    double *o = out->val;
    if (out->count == 0)
      for (int j = 0; j < n + m; j++) o[j] = 0;
    each([&](int i, double y) {
      for (int64_t e = rowbeg[i]; e < rowend(i); e++) o[colind[e]] += y * val[e];
      w += 2.0 * static_cast<double>(rowend(i) - rowbeg[i]);
      o[n + i] = y;
    });
    out->count = -1;
  } else {
    double *acc = lp->dv.scratch;
    int32_t *mark = lp->markwork;
    int k = 0;
    each([&](int i, double y) {
      for (int64_t e = rowbeg[i]; e < rowend(i); e++) {
        int j = colind[e];
        if (!mark[j]) {
          mark[j] = 1;
          out->ind[k++] = j;
          acc[j] = 0;
        }
        acc[j] += y * val[e];
      }
      w += 5 + 2.5 * static_cast<double>(rowend(i) - rowbeg[i]);
    });
    int c = 0;
    for (int t = 0; t < k; t++) {
      int j = out->ind[t];
      mark[j] = 0;
      double x = acc[j];
      acc[j] = 0;
      w += 3;
      if (!(std::fabs(x) > droptol)) continue;
      out->ind[c] = j;
      out->val[c] = x;
      c++;
    }
    each([&](int i, double y) {
      out->ind[c] = n + i;
      out->val[c] = y;
      c++;
      w += 2;
    });
    out->count = c;
  }
  if (work) *work = w;
}

#define TVK_INSTANTIATE(T)                                                     \
  template int dualratiotest<T>(LpWork *, int *, WorkCounter *);               \
  template void selectleavingrow<T>(LpWork *, WorkCounter *);                  \
  template int formdualpivotrow<T>(LpWork *, int, int *, WorkCounter *);       \
  template int64_t packdense<T>(SparseVecT<T> *, int, T, const int32_t *);     \
  template void applyboundflips<T>(LpWork *, int, const int32_t *, WorkCounter *); \
  template int dualpivotcolumn<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
