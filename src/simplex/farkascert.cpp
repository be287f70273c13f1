// The Farkas certificate of an infeasible LP checked as a proof. The
// multipliers y = B^-T t of the basis that showed the infeasibility (t:
// the proof positions' entries) prove it only when, for every variable
// with an infinite bound, y^T a_v has the sign that keeps its bound term
// finite. The entries that are zero in exact terms (the other basic
// variables, columns whose tableau entry cancels) come out of a plain
// solve as rounding of either sign, and the ratio tests and the pricing
// take entries below their thresholds as zero, so the vector of the basis
// they stop at can carry a wrong sign of real size.
//
// Here every solve with the basis is refined in binary128 against a
// residual formed in about twice that precision (the factor drops entries
// below its tolerance, and a widely scaled basis leaves binary128 sums
// whose rounding hides the entries of rows with small coefficients), and
// y is rounded once. Entries no larger than what the refinement leaves
// uncertain are zero in exact terms and set to zero, the entries of basic
// slacks are their targets; every entry is checked with exact products
// and a binary128 sum: a wrong sign at an infinite bound may be no larger
// than the rounding of y to double, a unit roundoff of the sum of the
// entry's terms |a_iv y_i| (zero in exact terms for the y the refinement
// found). A larger one is mended through the basis: moving the target of
// one basis position k by delta moves every entry by delta times row k of
// the tableau (a basis exchange of the certificate), so the position is
// chosen among those whose own bounds allow the move as the one that
// leaves the fewest other entries broken; the vector is then solved and
// checked again. Where the mending fails, the plain vector without its
// wrong-signed row multipliers is checked too. The gap must exceed the
// rounding of its terms.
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
constexpr int REFINE = 3;      // rounds of refinement before a stall ends it
constexpr int MAXREFINE = 12;  // rounds of refinement at most
// Where the refinement stops: the last correction far below the rounding
// of the largest entry of a double vector.
constexpr double CONVERGED = UNIT * UNIT / 64;
constexpr int MAXROUNDS = 6;  // rounds of mending
constexpr int MAXMENDS = 50;  // entries mended in one round at most
constexpr int TRIES = 8;      // basis positions tried for one mend at most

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
  // Targets by basis position; y in binary128 and rounded; a residual
  // and the right-hand side of a refined solve (m each).
  quad *t, *yq, *r, *rhs;
  double *y;
  // A refined solve's accumulators of the residual by row and its
  // solution split for exact products: two doubles and a remainder (m).
  quad *err, *rest;
  double *hi, *mid;
  // Every variable's entry g_v, the size of its terms and of its column,
  // kept up to date across the mends of one round (n + m); the tableau
  // rows of the position a mend tries and of the best one tried (n + m,
  // B^-T e_k in the last m); a column B^-1 a_v by position (m).
  quad *g, *row, *bestrow, *col;
  double *size, *colsize;
  // The entries mended so far (n + m).
  char *mended;
  double ops = 0;
  // How far an entry of a refined solution may be off its exact value
  // (8 times the last correction); noise is that bound for y when it lies
  // far below the rounding of a double y, 0 otherwise: entries of y no
  // larger are zero in exact terms.
  double yerr = 0, noise = 0;
};

// s + *err += b with the rounding error of the sum kept in *err.
inline void addexact(quad *s, quad *err, quad b) {
  quad a = *s, sum = a + b, bv = sum - a;
  *err += (a - (sum - bv)) + (b - bv);
  *s = sum;
}

// x split into two doubles and a remainder, so that its products with
// the matrix's doubles are exact up to the remainder's.
template <class T> void split(Cert<T> &c, const quad *x) {
  for (int i = 0; i < c.m; i++) {
    c.hi[i] = static_cast<double>(x[i]);
    quad left = x[i] - static_cast<quad>(c.hi[i]);
    c.mid[i] = static_cast<double>(left);
    c.rest[i] = left - static_cast<quad>(c.mid[i]);
  }
}

// s + *err -= x_i a with the split x.
template <class T> void subtractterm(const Cert<T> &c, int i, double a, quad *s, quad *err) {
  quad q = static_cast<quad>(a);
  addexact(s, err, -(static_cast<quad>(c.hi[i]) * q));
  addexact(s, err, -(static_cast<quad>(c.mid[i]) * q));
  *err -= c.rest[i] * q;
}

// The residuals of a refined solve in about twice the binary128
// precision: a residual only as accurate as binary128 stops the
// refinement at the rounding of the largest terms of each sum, and the
// entries of rows with small coefficients would stay off their exact
// values by far more than that. Transposed: r = rhs - B^T x by basis
// position (x over rows); else r = rhs - B x by row (x by position).
template <class T> void residual(Cert<T> &c, bool transposed, const quad *x) {
  LpWork *lp = c.lp;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  split(c, x);
  if (transposed) {
    for (int k = 0; k < c.m; k++) {
      int j = head[k];
      quad s = c.rhs[k], err = 0;
      if (j >= c.n) {
        addexact(&s, &err, -x[j - c.n]);
      } else {
        for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
          subtractterm(c, lp->rowind[e], lp->val[e], &s, &err);
        c.ops += 8.0 * lp->collen[j];
      }
      c.r[k] = s + err;
    }
    return;
  }
  for (int i = 0; i < c.m; i++) c.r[i] = c.rhs[i], c.err[i] = 0;
  for (int k = 0; k < c.m; k++) {
    if (x[k] == 0) continue;
    int j = head[k];
    if (j >= c.n) {
      addexact(&c.r[j - c.n], &c.err[j - c.n], -x[k]);
    } else {
      for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
        int i = lp->rowind[e];
        subtractterm(c, k, lp->val[e], &c.r[i], &c.err[i]);
      }
      c.ops += 8.0 * lp->collen[j];
    }
  }
  for (int i = 0; i < c.m; i++) c.r[i] += c.err[i];
}

// B^T x = rhs (transposed, x over rows) or B x = rhs (x by position) in
// binary128: a solve in the record's precision and up to the given rounds
// of residual correction while the corrections may still be above a small
// part of the rounding of a double x and, after REFINE rounds, still
// shrink (a badly conditioned basis gains fewer digits per round). *xerr:
// 8 times the last correction.
template <class T> int refined(Cert<T> &c, bool transposed, quad *x, double *xerr, int rounds = MAXREFINE) {
  LuFactorT<T> *f = lpfactor<T>(c.lp);
  SimplexVecs<T> &v = lpvecs<T>(c.lp);
  for (int i = 0; i < c.m; i++) x[i] = 0, c.r[i] = c.rhs[i];
  quad last = 0, before = 0;
  for (int round = 0; round <= rounds; round++) {
    SparseVecT<T> *in = v.workvec1, *out = v.workvec2;
    // The solve drops entries of rounding size: the residual goes in
    // scaled to a largest entry of 1.
    quad rmax = 0;
    for (int k = 0; k < c.m; k++) rmax = std::max(rmax, fabsq(c.r[k]));
    if (rmax == 0) {
      last = 0;
      break;
    }
    int count = 0;
    for (int k = 0; k < c.m; k++) {
      if (c.r[k] == 0) continue;
      in->ind[count] = k;
      in->val[count++] = static_cast<T>(c.r[k] / rmax);
    }
    in->count = count;
    int rc = transposed ? btran(f, in, out, c.work) : ftran(f, in, out, 0, c.work);
    if (rc) return rc;
    last = 0;
    auto add = [&](int i, T value) {
      quad d = static_cast<quad>(value) * rmax;
      x[i] += d;
      last = std::max(last, fabsq(d));
    };
    if (out->count < 0) {
      for (int i = 0; i < c.m; i++) {
        add(i, out->val[i]);
        out->val[i] = T(0);
      }
    } else {
      for (int s = 0; s < out->count; s++) {
        add(out->ind[s], out->val[s]);
        out->val[s] = T(0);
      }
    }
    out->count = 0;
    quad xmax = 0;
    for (int i = 0; i < c.m; i++) xmax = std::max(xmax, fabsq(x[i]));
    if (round == rounds || (round > 0 && last <= static_cast<quad>(CONVERGED) * xmax)) break;
    if (round >= REFINE && !(last < before / 2)) break;
    before = last;
    residual(c, transposed, x);
  }
  *xerr = static_cast<double>(8 * last);
  return 0;
}

// y = B^-T t, refined and rounded. An entry within the error left is zero
// in exact terms: kept, it would be rounding of either sign, and on an
// inequality row a wrong sign no check can excuse. Only a refinement that
// got far below the rounding of a double y tells such entries from real
// ones. The entry of a basic slack is its target.
template <class T> int solve(Cert<T> &c) {
  for (int k = 0; k < c.m; k++) c.rhs[k] = c.t[k];
  if (int rc = refined(c, true, c.yq, &c.yerr)) return rc;
  quad ymax = 0;
  for (int i = 0; i < c.m; i++) ymax = std::max(ymax, fabsq(c.yq[i]));
  quad noise = static_cast<quad>(c.yerr);
  if (!(noise <= static_cast<quad>(UNIT) * static_cast<quad>(UNIT) * ymax)) noise = 0;
  c.noise = static_cast<double>(noise);
  for (int i = 0; i < c.m; i++) c.y[i] = fabsq(c.yq[i]) <= noise ? 0.0 : static_cast<double>(c.yq[i]);
  const int32_t *head = lpfactor<T>(c.lp)->basishead;
  for (int k = 0; k < c.m; k++)
    if (head[k] >= c.n) c.y[head[k] - c.n] = static_cast<double>(c.t[k]);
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

// Every entry g_v of the current y, with the sizes its check needs.
template <class T> void entries(Cert<T> &c) {
  for (int v = 0; v < c.n + c.m; v++) {
    c.g[v] = entry(c.lp, c.y, v, &c.size[v], &c.colsize[v]);
    c.ops += 2.0 * length(c.lp, v);
  }
}

template <class T> bool brokenentry(const Cert<T> &c, int v, quad g) {
  return broken(c.lp, v, g, c.size[v], c.colsize[v], c.noise);
}

// The margin a mended entry is given: well above the rounding of a double
// sum of its terms and above the error the refinement leaves in y, far
// below anything that moves the gap.
template <class T> quad margin(const Cert<T> &c, int v) {
  double m = std::max(64.0 * length(c.lp, v) * UNIT * c.size[v], 64.0 * c.yerr * c.colsize[v]);
  return static_cast<quad>(m);
}

// B^-1 a_v by basis position into col, refined.
template <class T> int column(Cert<T> &c, int v) {
  LpWork *lp = c.lp;
  for (int i = 0; i < c.m; i++) c.rhs[i] = 0;
  if (v >= c.n) {
    c.rhs[v - c.n] = 1;
  } else {
    for (int64_t e = lp->colbeg[v], end = e + lp->collen[v]; e < end; e++) c.rhs[lp->rowind[e]] = lp->val[e];
  }
  double xerr = 0;
  return refined(c, false, c.col, &xerr);
}

// Whether a variable's entry can be broken: a nonbasic one with an
// infinite bound (a basic one's entry is its target).
bool constrained(const LpWork *lp, int v) { return lp->vstat[v] < 0 && need(lp, v) != 0; }

// Row k of B^-1 [A I] into row (B^-T e_k in its last m entries): what a
// unit change of target k does to every entry g. The row only ranks the
// positions a mend may move and carries the entries to the next solve,
// which checks them again: one correction makes it accurate enough for
// that, where the factor's dropped entries alone would mislead.
template <class T> int tableau(Cert<T> &c, int k, quad *row) {
  LpWork *lp = c.lp;
  for (int i = 0; i < c.m; i++) c.rhs[i] = 0;
  c.rhs[k] = 1;
  quad *rho = row + c.n;
  double xerr = 0;
  if (int rc = refined(c, true, rho, &xerr, 1)) return rc;
  for (int j = 0; j < c.n; j++) {
    quad a = 0;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
      a += rho[lp->rowind[e]] * static_cast<quad>(lp->val[e]);
    row[j] = a;
    c.ops += 2.0 * lp->collen[j];
  }
  return 0;
}

// The nonbasic entries other than v that a change delta of one target
// leaves broken, an entry mended before counting more than all others
// together: two entries that only a few positions can mend, one of them
// in opposite directions, would otherwise undo each other's mend round
// after round.
template <class T> int64_t breaks(const Cert<T> &c, int v, const quad *row, quad delta) {
  int64_t count = 0;
  for (int j = 0; j < c.n + c.m; j++) {
    if (j == v || !constrained(c.lp, j) || row[j] == 0) continue;
    if (brokenentry(c, j, c.g[j] + delta * row[j])) count += c.mended[j] ? c.n + c.m + 1 : 1;
  }
  return count;
}

// A broken entry of a nonbasic variable v mended through the basis: the
// target of one basis position k changes by delta, which moves g_v by
// delta (B^-1 a_v)_k and every other entry g_j by delta times row k of the
// tableau. The position is one whose target may move that way (a basic
// variable with one infinite bound keeps its sign, a free one stays at
// zero), among the largest entries the one that leaves the fewest other
// entries broken, the largest entry (the smallest change) first. The
// entries g follow the change. False when no position may move.
template <class T> int mend(Cert<T> &c, int v, bool *done) {
  LpWork *lp = c.lp;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  *done = false;
  if (int rc = column(c, v)) return rc;
  int s = need(lp, v);
  quad want = (s == 2 ? 0 : s * margin(c, v)) - c.g[v];
  int best = -1;
  int64_t bestbreaks = 0;
  quad bestdelta = 0;
  for (int tries = 0; tries < TRIES; tries++) {
    // The largest entry not tried yet whose target may move.
    int k = -1;
    quad kabs = 0, kdelta = 0;
    for (int p = 0; p < c.m; p++) {
      quad beta = c.col[p];
      if (beta == 0) continue;
      quad delta = want / beta, nt = c.t[p] + delta;
      int sp = need(lp, head[p]);
      if (sp == 2 || (sp == 1 && nt < 0) || (sp == -1 && nt > 0)) continue;
      if (fabsq(beta) > kabs) kabs = fabsq(beta), k = p, kdelta = delta;
    }
    if (k < 0) break;
    c.col[k] = 0;
    if (int rc = tableau(c, k, c.row)) return rc;
    int64_t nb = breaks(c, v, c.row, kdelta);
    if (best < 0 || nb < bestbreaks) {
      best = k, bestbreaks = nb, bestdelta = kdelta;
      std::swap(c.row, c.bestrow);
    }
    if (nb == 0) break;
  }
  if (best < 0) return 0;
  c.t[best] += bestdelta;
  for (int j = 0; j < c.n + c.m; j++) c.g[j] += bestdelta * c.bestrow[j];
  // A basic variable's entry is its target, exactly.
  for (int p = 0; p < c.m; p++) c.g[head[p]] = c.t[p];
  c.mended[v] = 1;
  *done = true;
  return 0;
}

template <class T> int build(Cert<T> &c, const double *target, double *gap, int *sound) {
  LpWork *lp = c.lp;
  for (int k = 0; k < c.m; k++) c.t[k] = target[k];
  for (int round = 0;; round++) {
    if (int rc = solve(c)) return rc;
    entries(c);
    int found = 0;
    for (int v = 0; v < c.n + c.m; v++) {
      if (!brokenentry(c, v, c.g[v])) continue;
      if (round == MAXROUNDS || lp->vstat[v] >= 0 || ++found > MAXMENDS) return 0;
      bool done = false;
      if (int rc = mend(c, v, &done)) return rc;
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
  size_t mm = static_cast<size_t>(m) + 1, nm = static_cast<size_t>(n) + m + 1;
  quad *qa = envalloc<quad>(env, 7 * mm + 3 * nm);
  EnvArrayGuard<quad> guard(env, qa);
  double *da = envalloc<double>(env, 2 * mm + 2 * nm);
  EnvArrayGuard<double> dguard(env, da);
  char *mended = envzalloc<char>(env, nm);
  EnvArrayGuard<char> mguard(env, mended);
  if (!qa || !da || !mended) return TVK_ERROR_OUT_OF_MEMORY;
  quad *qn = qa + 7 * mm;
  Cert<T> c{lp,          env,         work,         n,        m,       qa, qa + mm, qa + 2 * mm, qa + 3 * mm, y,
            qa + 4 * mm, qa + 5 * mm, da,           da + mm,  qn,      qn + nm, qn + 2 * nm, qa + 6 * mm,
            da + 2 * mm, da + 2 * mm + nm, mended};
  int sound = 0;
  *gap = 0;
  int rc = build(c, target, gap, &sound);
  // Without a proof the plain refined vector is what is left to report,
  // not one half mended.
  if (!rc && !sound) {
    for (int k = 0; k < m; k++) c.t[k] = target[k];
    rc = solve(c);
    if (!rc) sound = droprows(c, gap);
  }
  if (work) work->work += c.ops * lp->workfactor;
  if (rc) return rc;
  return sound ? 0 : 1;
}

template int soundfarkas<double>(LpWork *, const double *, double *, double *, WorkCounter *);
template int soundfarkas<quad>(LpWork *, const double *, double *, double *, WorkCounter *);

}  // namespace tvk
