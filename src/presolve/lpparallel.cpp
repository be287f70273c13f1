// Parallel rows and columns in the compressed form of the working model:
// the four operations the parallel engine calls per row or column set.
// Rows: the tighter of two same-direction rows stays, two opposite rows
// that meet become one equation (type-5 record), crossing sides prove
// infeasibility; for the presolved model, opposite rows that leave a range
// become one equation with a range slack (type-14 record). Columns: a
// column that is a multiple of another with the same cost per unit is
// merged into it (type-4 record), one whose cost makes it dominated is
// fixed at a bound, and a free pair that lets the cost fall without limit
// proves unboundedness.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// ---- Live entries -------------------------------------------------------------

bool liverow(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }

// Calls f(index, value) for each live entry of a row or a column.
template <bool ROWS, class F> void eachentry(const PresolveModel *pm, int item, F f) {
  if constexpr (ROWS) prepeachlivearr(pm, item, f);
  else prepeachlivecolarr(pm, item, f);
}

template <bool ROWS> int64_t seglen(const PresolveModel *pm, int item) {
  return ROWS ? pm->rowlen[item] : pm->collen[item];
}

template <bool ROWS> int itemcount(const PresolveModel *pm, int item) {
  return ROWS ? pm->rowcnt[item] : pm->colcnt[item];
}

// ---- Hash, key and comparison ---------------------------------------------------

template <bool ROWS> inline double hashop(ParContext *c, int item) {
  PresolveModel *pm = c->pm;
  if (itemcount<ROWS>(pm, item) < 0) return 0.0;
  double h = 0.0;
  if (const double *r = c->recip) {
    const int32_t *ind = ROWS ? pm->rowind : pm->colind;
    int64_t b = ROWS ? pm->rowbeg[item] : pm->colbeg[item], end = b + seglen<ROWS>(pm, item);
    // Four terms a step, added one by one in storage order.
    int64_t e = b;
    for (; e + 4 <= end; e += 4) {
      h += r[ind[e] + 1];
      h += r[ind[e + 1] + 1];
      h += r[ind[e + 2] + 1];
      h += r[ind[e + 3] + 1];
    }
    for (; e < end; e++) h += r[ind[e] + 1];
  } else
    eachentry<ROWS>(pm, item, [&](int k, double) { h += 1.0 / (k + 1.0); });
  prepchargeraw(pm, 2.0 * seglen<ROWS>(pm, item));
  return h;
}

template <bool ROWS> void hashesop(ParContext *c, const int32_t *items, int n, double *out) {
  for (int t = 0; t < n; t++) out[t] = hashop<ROWS>(c, items[t]);
}

template <bool ROWS> inline double keyop(ParContext *c, int item, double *scale) {
  PresolveModel *pm = c->pm;
  double sum = 0.0, big = 0.0, firstval = 0.0;
  int first = INT_MAX;  // live indices are below it
  eachentry<ROWS>(pm, item, [&](int k, double a) {
    double m = std::fabs(a);
    sum += m / (k + 1.0);
    big = std::max(big, m);
    if (k < first) {
      first = k;
      firstval = a;
    }
  });
  double sign = firstval < 0 ? -1.0 : 1.0;
  prepchargeraw(pm, (ROWS ? 4.0 : 3.0) * seglen<ROWS>(pm, item));
  if (big == 0.0) {
    *scale = 1.0;
    return 0.0;
  }
  *scale = sign * big;
  return sum / big;
}

template <bool ROWS> void keysop(ParContext *c, const int32_t *items, int n, double *keys, double *scales) {
  for (int t = 0; t < n; t++) keys[t] = keyop<ROWS>(c, items[t], &scales[t]);
}

// Sorts the entry of index k of the normalised items into those where y
// is larger (h) or smaller (g) than x: t is x's value (0: absent), d is
// y's; the largest index of each kind is kept.
inline void classify(int k, double t, double d, int &h, int &g) {
  if (t == 0.0) {
    if (d > 0) h = std::max(h, k);
    else g = std::max(g, k);
  } else if (t + 1e-10 < d) {
    h = std::max(h, k);
  } else if (t - 1e-10 > d) {
    g = std::max(g, k);
  }
}

// Items of one pattern mostly list the same indices in the same order,
// dead entries included: then one walk in step over both meets every
// index once in each (an item lists an index at most once), and
// classifies it as the scatter below would. Sets *h and *g and returns
// true, or returns false at the first place where the two lists differ.
template <bool ROWS> bool comparestep(const PresolveModel *pm, int x, int y, double sx, double sy, int *h, int *g) {
  int64_t n = seglen<ROWS>(pm, x);
  if (seglen<ROWS>(pm, y) != n) return false;
  const int32_t *ind = ROWS ? pm->rowind : pm->colind, *cnt = ROWS ? pm->colcnt : pm->rowcnt;
  const double *val = ROWS ? pm->rowval : pm->colval;
  int64_t bx = ROWS ? pm->rowbeg[x] : pm->colbeg[x], by = ROWS ? pm->rowbeg[y] : pm->colbeg[y];
  const int32_t *ix = ind + bx, *iy = ind + by;
  const double *vx = val + bx, *vy = val + by;
  int hh = -1, gg = -1;
  int64_t e = 0;
  if (sx == sy) {
    // Over one scale, the same index with the same normal value (not zero,
    // subnormal or NaN; |scale| <= 1000 keeps the quotient from vanishing)
    // gives two equal nonzero quotients: of neither kind, and no division
    // is needed until the first other entry.
    for (; e < n; e++) {
      if (ix[e] != iy[e]) return false;
      double v = vx[e];
      if (v != vy[e] || !(std::fabs(v) >= DBL_MIN)) break;
    }
  }
  for (; e < n; e++) {
    int k = ix[e];
    if (iy[e] != k) return false;
    if (k == -1) continue;
    double t = vx[e] / sx, d = vy[e] / sy;
    // Equal nonzero values are of neither kind, whether the index is live
    // or not: only the others need the count.
    if ((t == d && t != 0.0) || cnt[k] < 0) continue;
    classify(k, t, d, hh, gg);
  }
  *h = hh;
  *g = gg;
  return true;
}

// The highest index at which the two normalised items differ decides the
// order; the shorter item is the smaller. An entry of value 0 counts as
// absent from x.
template <bool ROWS> int compareop(ParContext *c, int x, int y, double sx, double sy) {
  PresolveModel *pm = c->pm;
  int cx = itemcount<ROWS>(pm, x), cy = itemcount<ROWS>(pm, y);
  if (cy < cx) return 1;
  if (cx < cy) return -1;
  double lx = static_cast<double>(seglen<ROWS>(pm, x)), ly = static_cast<double>(seglen<ROWS>(pm, y));
  prepchargeraw(pm, ROWS ? 4.0 * lx + 4.0 * ly + 4.0 * lx : 3.0 * lx + 6.0 * ly + 5.0 * lx);
  double m = std::max(std::fabs(sx), std::fabs(sy));
  if (m > 1000.0) {
    sx *= 1000.0 / m;
    sy *= 1000.0 / m;
  }
  int h = -1, g = -1;
  if (!comparestep<ROWS>(pm, x, y, sx, sy, &h, &g)) {
    // Scatter x, walk y, then walk x for what y lacks.
    h = g = -1;
    double *w = c->dense;
    eachentry<ROWS>(pm, x, [&](int k, double a) { w[k] = a / sx; });
    eachentry<ROWS>(pm, y, [&](int k, double a) {
      double t = w[k];
      w[k] = 0.0;
      classify(k, t, a / sy, h, g);
    });
    eachentry<ROWS>(pm, x, [&](int k, double) {
      double t = w[k];
      if (t == 0.0) return;
      w[k] = 0.0;
      if (t > 0) g = std::max(g, k);
      else h = std::max(h, k);
    });
  }
  if (h == g) return 0;
  return h > g ? -1 : 1;
}

// ---- Rows --------------------------------------------------------------------------

// Row r goes: its columns pushed and their counts lowered, count -2.
void droprow(PresolveModel *pm, int r) {
  prepremoverowarr(pm, r);
  pm->rowlen[r] = 0;
  pm->nrowsdel++;
}

int rowsinfeasible(PresolveModel *pm, int x, int y) {
  pm->verdict[0] = x;
  pm->verdict[2] = y;
  return 3;
}

// The closing tolerance under which two opposite sides meet, by
// NumericFocus and the larger scale h.
double closingtol(int focus, double h) {
  if (focus <= 0) return h > 1.0 ? 1e-10 / h : 1e-10;
  if (focus == 1) return h > 10.0 ? 1e-10 / h : 1e-11;
  return 10.0 * h > 100.0 ? 1e-10 / (10.0 * h) : 1e-12;
}

// Rows x and y with row_y = (b / a) row_x.
int parrowmergearr(ParContext *c, int x, int y, double a, double b) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  if (std::fabs(a) > 1e13 || std::fabs(b) > 1e13) return 0;
  double m = closingtol(env->NumericFocus, std::max(std::fabs(a), std::fabs(b)));
  double o = std::max(env->FeasibilityTol, 1e-6);
  double small = std::min(std::fabs(a), std::fabs(b));
  if (small < 1.0) o /= small;
  if (pm->sense[y] == '=' && pm->sense[x] != '=') {
    std::swap(x, y);
    std::swap(a, b);
  }
  double D = pm->rhs[x] / a, E = pm->rhs[y] / b;
  if (pm->sense[x] == '=') {
    bool infeasible = pm->sense[y] == '=' ? std::fabs(D - E) > o : (b > 0 && E < D - o) || (b < 0 && E > D + o);
    if (infeasible) return rowsinfeasible(pm, x, y);
    droprow(pm, y);
    return 0;
  }
  if (a > 0 && b > 0) {
    droprow(pm, D < E ? y : x);
    return 0;
  }
  if (a < 0 && b < 0) {
    droprow(pm, D > E ? y : x);
    return 0;
  }
  double F = a > 0 ? E - D : D - E;  // > 0: the two sides cross
  if (F > o) return rowsinfeasible(pm, x, y);
  if (F >= -m) {
    if (int rc = redlogparallelineq(env, pm, x, y, a / b)) return rc;
    pm->sense[x] = '=';
    preppushrow(pm->stacks, x);
    droprow(pm, y);
    return 0;
  }
  pm->nsplit++;  // a genuine range, left for the presolved model to split
  return 0;
}

// Opposite rows that leave a range: the row with the positive scale becomes
// an equation whose activity a range slack lets vary between the two sides.
int parrowsplitarr(ParContext *c, int x, int y, double a, double b) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  if (a * b > 0) return 0;
  if (a > 0) {
    std::swap(x, y);
    std::swap(a, b);
  }
  double L = pm->rhs[x] / a, U = pm->rhs[y] / b;
  if (!(L <= U - env->FeasibilityTol)) return 0;
  int t = pm->nsplit;
  if (t >= pm->splitcap) return 0;
  if (int rc = redlogparallelrowarr(env, pm, y, x, t, b, a)) return rc;
  prepchargeraw(pm, 5.0 * pm->rowlen[y]);
  pm->splitrow[t] = y;
  pm->splitlow[t] = b * pm->rhs[x] / a;
  pm->nsplit++;
  preppushrow(pm->stacks, y);
  pm->sense[y] = '=';
  prepremoverowarr(pm, x);
  pm->rowlen[x] = 0;
  pm->nrowsdel++;
  return 0;
}

// ---- Columns -----------------------------------------------------------------------

struct Sides {
  bool lofree, hifree;
};

// Whether each bound of column j can never hold it: infinite, or the rows
// keep the column away from it by more than tol. A bound the rows imply
// only up to the tolerance is not enough: the column may rest on it with a
// reduced cost of either sign, and the column fixed against it could not
// be given a reduced cost of the right sign in postsolve.
//
// The implied bounds depend only on the column's bounds and entries and on
// the activities of its rows, which change only when a merge changes the
// model; until then a column met again in another pair reuses them (and is
// charged as if they were worked out again).
Sides freesides(ParContext *c, int j, double scale, double inf, bool implied) {
  PresolveModel *pm = c->pm;
  double tol = implied && std::fabs(scale) > 1.0 ? 1e-9 / std::fabs(scale) : 1e-9;
  double l = pm->lb[j], u = pm->ub[j];
  double lo = -inf, hi = inf;
  if (implied && (l > -inf || u < inf)) {
    bool keep = c->stamp != nullptr;  // short columns too: a look-up costs less than a walk
    if (keep && c->stamp[j] == c->epoch) {
      lo = c->implo[j];
      hi = c->imphi[j];
      prepchargeraw(pm, 8.0 * pm->collen[j]);
    } else {
      prepimpliedboundsarr(pm, j, inf, &lo, &hi);
      if (keep) {
        c->implo[j] = lo;
        c->imphi[j] = hi;
        c->stamp[j] = c->epoch;
      }
    }
  }
  return {l <= -inf || lo > l + tol, u >= inf || hi < u - tol};
}

int colsunbounded(PresolveModel *pm, int p, int q) {
  pm->verdict[0] = p;
  pm->verdict[1] = q;
  return 5;
}

// Column q leaves for good: its cost and entries go, count -1.
void dropcolumn(PresolveModel *pm, int q) {
  pm->obj[q] = 0.0;
  pm->colcnt[q] = -1;
  int64_t b = pm->colbeg[q];
  for (int64_t e = b; e < b + pm->collen[q]; e++) {
    int r = pm->colind[e];
    if (r == -1 || !liverow(pm, r)) continue;
    preppushrow(pm->stacks, r);
    pm->rowcnt[r]--;
    pm->colind[e] = -1;
  }
  prepchargeraw(pm, 5.0 * pm->collen[q]);
  pm->collen[q] = 0;
}

// Column q merged into p (q = f p): the presolved p stands for x_p + f x_q.
int mergecols(ParContext *c, int p, int q, double f, double inf) {
  PresolveModel *pm = c->pm;
  if (pm->precrush) return 0;
  c->epoch++;
  double lp = pm->lb[p], up = pm->ub[p], lq = pm->lb[q], uq = pm->ub[q];
  if (int rc = redlogmergecols(c->env, pm, p, q, 0, lp, lq, up, uq, f)) return rc;
  preppushcol(pm->stacks, p);
  double qlo = f > 0 ? lq : uq, qhi = f > 0 ? uq : lq;
  bool loinf = lp <= -inf || (f > 0 ? qlo <= -inf : qlo >= inf);
  bool hiinf = up >= inf || (f > 0 ? qhi >= inf : qhi <= -inf);
  double nl = loinf ? -inf : lp + f * qlo, nu = hiinf ? inf : up + f * qhi;
  prepupdateactivityarr(pm, q, lq, uq, 0.0, 0.0, inf);
  prepupdateactivityarr(pm, p, lp, up, nl, nu, inf);
  pm->lb[p] = nl;
  pm->ub[p] = nu;
  pm->lb[q] = pm->ub[q] = 0.0;
  dropcolumn(pm, q);
  return 0;
}

int parcolmergearr(ParContext *c, int x, int y, double sx, double sy) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  if (std::fabs(sx) > 1e13 || std::fabs(sy) > 1e13) return 0;
  int P = x, Q = y;
  double sP = sx, sQ = sy;
  if (std::fabs(sQ) > std::fabs(sP)) {
    std::swap(P, Q);
    std::swap(sP, sQ);
  }
  double F = sQ / sP, inf = env->TORV_PAR_INFBOUND, otol = 100.0 * env->OptimalityTol;
  double cP = pm->obj[P], cQ = pm->obj[Q];
  double G = cQ / F, J = cP * F;
  bool implied = pm->lpsolmode == 0;
  // Q's sides cost an implied-bound pass over its rows: only worked out
  // when P's cases do not decide.
  Sides sp = freesides(c, P, sP, inf, implied);
  double lP = pm->lb[P], uP = pm->ub[P], lQ = pm->lb[Q], uQ = pm->ub[Q];
  auto fix = [&](int j, double v) {
    c->epoch++;
    return prepfixcolarr(env, pm, j, 1, v, inf);
  };
  // Cases 1 and 2: P's side is free and Q is the cheaper way to move the
  // pair's activity (or as cheap); cases 3 and 4 the mirror with P and Q
  // exchanged. up: the case moves the fixed column's contribution up.
  auto decide = [&](bool up, int other, double fo, double lo, double uo, double cost, double ref,
                    double otherscale) -> int {
    bool toupper = up ? fo > 0 : fo < 0;
    if (toupper && uo < inf) return fix(other, uo);
    if (!toupper && lo > -inf) return fix(other, lo);
    bool equal = up ? cost < ref + 1e-10 : cost > ref - 1e-10;
    if (equal) return mergecols(c, P, Q, F, inf);
    bool close = up ? cost <= ref + otol : cost >= ref - otol;
    if (close || std::fabs(otherscale) <= 1e-9) return 0;
    return colsunbounded(pm, P, Q);
  };
  if (sp.lofree && cP > G - 1e-10) return decide(true, Q, F, lQ, uQ, cP, G, sQ);
  if (sp.hifree && cP < G + 1e-10) return decide(false, Q, F, lQ, uQ, cP, G, sQ);
  Sides sq = freesides(c, Q, sQ, inf, implied);
  if (sq.lofree && cQ > J - 1e-10) return decide(true, P, F, lP, uP, cQ, J, sP);
  if (sq.hifree && cQ < J + 1e-10) return decide(false, P, F, lP, uP, cQ, J, sP);
  if (std::fabs(cP - G) < 1e-10) return mergecols(c, P, Q, F, inf);
  return 0;
}

// ---- Operation sets ------------------------------------------------------------------

int rowlive(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }
int collive(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 1; }
double rowvalue(const PresolveModel *pm, int r) { return pm->rhs[r]; }
double colvalue(const PresolveModel *pm, int j) { return pm->obj[j]; }

const ParOps rowmerge = {hashesop<true>, keysop<true>, compareop<true>, parrowmergearr, rowlive, rowvalue};
const ParOps rowsplit = {hashesop<true>, keysop<true>, compareop<true>, parrowsplitarr, rowlive, rowvalue};
const ParOps colmerge = {hashesop<false>, keysop<false>, compareop<false>, parcolmergearr, collive, colvalue};

}  // namespace

const ParOps *lpparallelops(int mode) {
  if (mode == 0) return &rowmerge;
  if (mode == 2) return &rowsplit;
  return &colmerge;
}

int lpparsenserank(const PresolveModel *pm, int row) {
  char s = pm->sense[row];
  return s == '<' ? 2 : s == '=' ? 3 : s == 'T' ? 1 : 0;
}

}  // namespace tvk
