// The Farkas certificate of an infeasible LP checked as a proof. The
// multipliers y = B^-T t of the basis that showed the infeasibility (t:
// the proof positions' entries) prove it only when, for every variable
// with an infinite bound, y^T a_v has the sign that keeps its bound term
// finite. The entries that are zero in exact terms (the other basic
// variables, columns whose tableau entry cancels) come out of a plain
// solve as rounding of either sign, and the ratio tests and the pricing
// take entries below their thresholds as zero, so the vector of the basis
// they stop at can carry a wrong sign of real size. Here y is solved with
// iterative refinement in binary128 and rounded once; entries no larger
// than what the refinement leaves uncertain, and the entries of basic
// slacks, are zero in exact terms and set to zero; every entry is checked
// with exact products and a binary128 sum: a wrong sign at an infinite
// bound may be no larger than the rounding of y to double, a unit
// roundoff of the sum of the entry's terms |a_iv y_i| (zero in exact terms
// for the y the refinement found); a larger one is mended through the
// basis, by moving the target of the basis position whose tableau entry in
// that column is largest, as far as that position's own bounds allow, and
// the vector is solved and checked again. Where the mending fails, the
// plain vector without its wrong-signed row multipliers is checked too.
// The gap must exceed the rounding of its terms.
#include <algorithm>
#include <cmath>

#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double UNIT = 1.1102230246251565e-16;  // 2^-53
constexpr int REFINE = 3;
constexpr int MAXROUNDS = 6;  // rounds of mending
constexpr int MAXMENDS = 50;  // entries mended in one round at most

// What a variable's entry g_v = y^T a_v must be: +1 at least 0 (only the
// lower bound finite), -1 at most 0 (only the upper), 2 zero (free), 0
// anything (both finite).
int need(const LpWork *lp, int v) {
  bool lo = lp->lb[v] > -lp->infbound, up = lp->ub[v] < lp->infbound;
  if (lo && up) return 0;
  if (lo) return 1;
  if (up) return -1;
  return 2;
}

int length(const LpWork *lp, int v) { return v < lp->n ? lp->collen[v] : 1; }

// g_v with exact products of doubles and a binary128 sum; the size of its
// terms sum |a_iv y_i| and of its column sum |a_iv|.
quad entry(const LpWork *lp, const double *y, int v, double *size, double *colsize) {
  if (v >= lp->n) {
    *size = std::fabs(y[v - lp->n]);
    *colsize = 1;
    return static_cast<quad>(y[v - lp->n]);
  }
  quad g = 0;
  double s = 0, cs = 0;
  for (int64_t e = lp->colbeg[v], end = e + lp->collen[v]; e < end; e++) {
    double a = lp->val[e], yi = y[lp->rowind[e]];
    g += static_cast<quad>(yi) * static_cast<quad>(a);
    s += std::fabs(yi * a);
    cs += std::fabs(a);
  }
  *size = s;
  *colsize = cs;
  return g;
}

// How far an entry that is zero in exact terms may sit off zero: each y_i
// rounded to double moves its term by at most a unit roundoff of it, and
// the refined y differs from the exact one by at most noise per entry
// (its sum over the column's terms is far below the first part unless
// every y_i of the column is tiny). The coefficients themselves are
// roundings of the model's numbers: where the rows as written cancel in a
// column, the basis's exact multipliers leave that column another unit
// roundoff of its terms off zero, of either sign.
double rounding(double size, double colsize, double noise) { return 2 * UNIT * (1 + UNIT) * size + noise * colsize; }

// The margin a mended entry is given: well above the rounding of a double
// sum of its terms, far below anything that moves the gap.
double margin(const LpWork *lp, int v, double size) { return 64.0 * length(lp, v) * UNIT * size; }

// Whether g_v has the wrong sign for its need beyond that rounding (a
// slack's entry is y_i itself, which has no rounding: its sign is exact).
bool broken(const LpWork *lp, int v, quad g, double size, double colsize, double noise) {
  int k = need(lp, v);
  if (k == 0 || size == 0) return false;
  if (v >= lp->n) return k == 2 ? g != 0 : (k > 0 ? g < 0 : g > 0);
  quad r = static_cast<quad>(rounding(size, colsize, noise));
  if (k == 1) return g < -r;
  if (k == -1) return g > r;
  return fabsq(g) > r;
}

template <class T> struct Cert {
  LpWork *lp;
  Env *env;
  WorkCounter *work;
  int n, m;
  quad *t, *yq, *r;
  double *y;
  double ops = 0;
  // How far an entry of y may be off its exact value after the
  // refinement (0 when the refinement did not get below the rounding of
  // the double y): entries no larger are zero in exact terms.
  double noise = 0;
};

// B^T y = t by basis position, y in binary128: a solve in the record's
// precision and REFINE rounds of residual correction.
template <class T> int solve(Cert<T> &c) {
  LuFactorT<T> *f = lpfactor<T>(c.lp);
  SimplexVecs<T> &v = lpvecs<T>(c.lp);
  const int32_t *head = f->basishead;
  for (int i = 0; i < c.m; i++) c.yq[i] = 0;
  for (int k = 0; k < c.m; k++) c.r[k] = c.t[k];
  // The largest entry of the last correction: the error left after it is
  // smaller where the refinement converges, and never below the rounding
  // of the binary128 residual, which that correction already carried.
  quad last = 0;
  for (int round = 0; round <= REFINE; round++) {
    SparseVecT<T> *w = v.workvec1, *out = v.workvec2;
    // The solve drops entries of rounding size: the residual goes in
    // scaled to a largest entry of 1.
    quad rmax = 0;
    for (int k = 0; k < c.m; k++) rmax = std::max(rmax, fabsq(c.r[k]));
    if (rmax == 0) break;
    for (int k = 0; k < c.m; k++) w->val[k] = static_cast<T>(c.r[k] / rmax);
    w->count = -1;
    if (int rc = btran(f, w, out, c.work)) return rc;
    last = 0;
    if (out->count < 0) {
      for (int i = 0; i < c.m; i++) {
        quad d = static_cast<quad>(out->val[i]) * rmax;
        c.yq[i] += d;
        last = std::max(last, fabsq(d));
      }
    } else {
      for (int s = 0; s < out->count; s++) {
        quad d = static_cast<quad>(out->val[s]) * rmax;
        c.yq[out->ind[s]] += d;
        last = std::max(last, fabsq(d));
      }
      for (int s = 0; s < out->count; s++) out->val[s] = T(0);
    }
    out->count = 0;
    if (round == REFINE) break;
    for (int k = 0; k < c.m; k++) {
      int j = head[k];
      quad g = 0;
      if (j >= c.n) {
        g = c.yq[j - c.n];
      } else {
        for (int64_t e = c.lp->colbeg[j], end = e + c.lp->collen[j]; e < end; e++)
          g += c.yq[c.lp->rowind[e]] * static_cast<quad>(c.lp->val[e]);
        c.ops += 2.0 * c.lp->collen[j];
      }
      c.r[k] = c.t[k] - g;
    }

  }
  // An entry within the error left is zero in exact terms: kept, it
  // would be rounding of either sign, and on an inequality row a wrong
  // sign no check can excuse. Only a refinement that got far below the
  // rounding of a double y tells such entries from real ones.
  quad ymax = 0;
  for (int i = 0; i < c.m; i++) ymax = std::max(ymax, fabsq(c.yq[i]));
  quad noise = 8 * last;
  if (!(noise <= static_cast<quad>(UNIT) * static_cast<quad>(UNIT) * ymax)) noise = 0;
  c.noise = static_cast<double>(noise);
  for (int i = 0; i < c.m; i++) c.y[i] = fabsq(c.yq[i]) <= noise ? 0.0 : static_cast<double>(c.yq[i]);
  return 0;
}

// min over the bounds of g^T z less y^T rhs, above the rounding of its
// terms; every g_v must already meet its need.
template <class T> bool gapholds(Cert<T> &c, double *gap) {
  LpWork *lp = c.lp;
  quad low = 0, size = 0;
  for (int i = 0; i < c.m; i++) {
    quad t = static_cast<quad>(c.y[i]) * static_cast<quad>(lp->rhs[i]);
    low -= t;
    size += fabsq(t);
  }
  for (int v = 0; v < c.n + c.m; v++) {
    double s = 0, cs = 0;
    quad g = entry(lp, c.y, v, &s, &cs);
    if (g == 0) continue;
    double bound = g > 0 ? lp->lb[v] : lp->ub[v];
    if (std::fabs(bound) >= lp->infbound) {
      // Zero in exact terms, off it by the rounding of y.
      if (broken(lp, v, g, s, cs, c.noise)) return false;
      continue;
    }
    quad t = g * static_cast<quad>(bound);
    low += t;
    size += fabsq(t);
  }
  *gap = static_cast<double>(low);
  return low > static_cast<quad>(1e-9) * (1 + size);
}

// The y_i of basic slacks whose target is zero are zero in exact terms.
template <class T> void clean(Cert<T> &c) {
  const int32_t *head = lpfactor<T>(c.lp)->basishead;
  for (int k = 0; k < c.m; k++)
    if (head[k] >= c.n && c.t[k] == 0) c.y[head[k] - c.n] = 0.0;
}

// A broken entry of a nonbasic variable v mended through the basis: the
// target of one basis position k changes by delta, which moves g_v by
// delta (B^-1 a_v)_k and leaves every other basic entry where it was. The
// position is the one with the largest entry whose target may move that
// way (a basic variable with one infinite bound keeps its sign, a free one
// stays at zero). False when there is none.
template <class T> int mend(Cert<T> &c, int v, quad g, double size, bool *done) {
  LpWork *lp = c.lp;
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &sv = lpvecs<T>(lp);
  const int32_t *head = f->basishead;
  *done = false;
  SparseVecT<T> *in = sv.workvec1, *out = sv.workvec2;
  if (v >= c.n) {
    in->count = 1;
    in->ind[0] = v - c.n;
    in->val[0] = T(1);
  } else {
    int k = 0;
    for (int64_t e = lp->colbeg[v], end = e + lp->collen[v]; e < end; e++) {
      in->ind[k] = lp->rowind[e];
      in->val[k++] = static_cast<T>(lp->val[e]);
    }
    in->count = k;
  }
  if (int rc = ftran(f, in, out, 0, c.work)) return rc;
  int s = need(lp, v);
  quad want = s == 2 ? -g : static_cast<quad>(s * margin(lp, v, size)) - g;
  int best = -1;
  quad bestabs = 0, bestdelta = 0;
  auto consider = [&](int k, quad beta) {
    if (beta == 0) return;
    quad delta = want / beta, nt = c.t[k] + delta;
    int sk = need(lp, head[k]);
    if (sk == 2 || (sk == 1 && nt < 0) || (sk == -1 && nt > 0)) return;
    if (fabsq(beta) > bestabs) {
      bestabs = fabsq(beta);
      best = k;
      bestdelta = delta;
    }
  };
  if (out->count < 0) {
    for (int k = 0; k < c.m; k++) consider(k, static_cast<quad>(out->val[k]));
  } else {
    for (int t = 0; t < out->count; t++) consider(out->ind[t], static_cast<quad>(out->val[t]));
    for (int t = 0; t < out->count; t++) out->val[t] = T(0);
  }
  out->count = 0;
  if (best < 0) return 0;
  c.t[best] += bestdelta;
  *done = true;
  return 0;
}

template <class T> int build(Cert<T> &c, const double *target, double *gap, int *sound) {
  LpWork *lp = c.lp;
  for (int k = 0; k < c.m; k++) c.t[k] = target[k];
  for (int round = 0;; round++) {
    if (int rc = solve(c)) return rc;
    clean(c);
    int found = 0;
    for (int v = 0; v < c.n + c.m; v++) {
      double size = 0, colsize = 0;
      quad g = entry(lp, c.y, v, &size, &colsize);
      c.ops += 2.0 * length(lp, v);
      if (!broken(lp, v, g, size, colsize, c.noise)) continue;
      if (round == MAXROUNDS || lp->vstat[v] >= 0 || ++found > MAXMENDS) return 0;
      bool done = false;
      if (int rc = mend(c, v, g, size, &done)) return rc;
      if (!done) return 0;
    }
    if (!found) break;
  }
  *sound = gapholds(c, gap);
  return 0;
}

// The plain vector of a degenerate basis may leave the multiplier of an
// inequality row a rounding on the wrong side of zero: the row's slack is
// nonbasic with a dual that is zero for the rows as the model writes them
// and that the rounding of the coefficients moved, and a mend through the
// basis moves other such entries across zero in turn. The vector without
// those multipliers may still be a proof; it stands only when it passes
// every check, else the plain vector comes back.
template <class T> bool droprows(Cert<T> &c, double *gap) {
  LpWork *lp = c.lp;
  int dropped = 0;
  for (int i = 0; i < c.m; i++) {
    int k = need(lp, c.n + i);
    c.r[i] = c.y[i];
    if ((k == 1 && c.y[i] < 0) || (k == -1 && c.y[i] > 0) || (k == 2 && c.y[i] != 0)) {
      c.y[i] = 0.0;
      dropped++;
    }
  }
  if (!dropped) return false;
  bool ok = true;
  for (int v = 0; v < c.n + c.m && ok; v++) {
    double size = 0, colsize = 0;
    quad g = entry(lp, c.y, v, &size, &colsize);
    c.ops += 2.0 * length(lp, v);
    ok = !broken(lp, v, g, size, colsize, c.noise);
  }
  double kept = *gap;
  if (ok) ok = gapholds(c, gap);
  if (ok) return true;
  *gap = kept;
  for (int i = 0; i < c.m; i++) c.y[i] = static_cast<double>(c.r[i]);
  return false;
}

}  // namespace

template <class T> int soundfarkas(LpWork *lp, const double *target, double *y, double *gap, WorkCounter *work) {
  Env *env = lpenv(lp);
  int n = lp->n, m = lp->m;
  size_t mm = static_cast<size_t>(m) + 1;
  quad *qa = envalloc<quad>(env, 3 * mm);
  EnvArrayGuard<quad> guard(env, qa);
  if (!qa) return TVK_ERROR_OUT_OF_MEMORY;
  Cert<T> c{lp, env, work, n, m, qa, qa + mm, qa + 2 * mm, y};
  int sound = 0;
  *gap = 0;
  int rc = build(c, target, gap, &sound);
  // Without a proof the plain refined vector is what is left to report,
  // not one half mended.
  if (!rc && !sound) {
    for (int k = 0; k < m; k++) c.t[k] = target[k];
    rc = solve(c);
    if (!rc) clean(c);
    if (!rc) sound = droprows(c, gap);
  }
  if (work) work->work += c.ops * lp->workfactor;
  if (rc) return rc;
  return sound ? 0 : 1;
}

template int soundfarkas<double>(LpWork *, const double *, double *, double *, WorkCounter *);
template int soundfarkas<quad>(LpWork *, const double *, double *, double *, WorkCounter *);

}  // namespace tvk
