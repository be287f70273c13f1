// Bound strengthening over one side of a quadratic constraint
// g (sum a_j x_j + sum q_k x_r x_c) <= g rhs: every column's bounds are
// reduced to a univariate problem with the other terms at their minimum,
// and the largest spread any column's univariate part can show over the
// box.
#include <algorithm>
#include <cmath>

#include "node/prop.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Minima at or below this value count as unbounded; maxima have the mirrored limit 1e100.
constexpr double UNB = -1e100;

inline void addwork(double *w, double v) {
  if (w) *w += v;
}

bool isunb(double t) { return t <= UNB; }

// The slope p x_o contributes to its partner, as an interval over the
// bounds of x_o; an infinite bound gives the infinite slope of its sign.
void partnerslope(double p, int o, const double *lb, const double *ub, double inf, double *lo, double *hi) {
  // The two slopes are sorted afterwards because a negative p swaps them: p = -2 on [-inf, 3]
  // gives 1e100 and -6, hence the interval [-6, 1e100].
  auto slope = [&](double b) {
    if (b <= -inf) return p > 0 ? -1e100 : 1e100;
    if (b >= inf) return p > 0 ? 1e100 : -1e100;
    return p * b;
  };
  double s1 = slope(lb[o]), s2 = slope(ub[o]);
  *lo = std::min(s1, s2);
  *hi = std::max(s1, s2);
}

struct SimpleCall {
  const double *lb, *ub;
  const char *types;
  double inf, tol;
  QuadChangeList *out;
  int *infeasible;
};

// Poses c x^2 + t x + f <= 0 with t in [tlo, thi], where f is the least value of the other terms
// minus g rhs. Findings collect in out, so later columns still work from the incoming lb and ub.
void tighten(SimpleCall &s, int col, double c, double tlo, double thi, double f) {
  quadtightenvar(s.types, s.lb, s.ub, col, s.infeasible, &s.out->count, s.out->cols, s.out->lb, s.out->ub, s.inf,
                 s.tol, c, tlo, thi, f);
}

// The columns of quadratic term k with the rest of the side worth f.
void quadterm(SimpleCall &s, const QuadSide &q, double g, int k, double f) {
  int r = q.qrow[k], c = q.qcol[k];
  double p = g * q.qval[k];
  if (r == c) {
    tighten(s, r, p, 0, 0, f);
    return;
  }
  // In a product the partner's range becomes the slope interval of the column being bounded, so
  // the two columns take turns. The flag is read in between because the first call may already
  // have found the row infeasible.
  double lo = 0, hi = 0;
  partnerslope(p, r, s.lb, s.ub, s.inf, &lo, &hi);
  tighten(s, c, 0, lo, hi, f);
  if (*s.infeasible) return;
  partnerslope(p, c, s.lb, s.ub, s.inf, &lo, &hi);
  tighten(s, r, 0, lo, hi, f);
}

double termmin(const QuadSide &q, double g, int k, const double *lb, const double *ub, double inf) {
  return mintermquad(q.qrow[k], q.qcol[k], lb, ub, g * q.qval[k], inf);
}

// Maximum and minimum of p x^2 + t x over x in [l, u], t in [tlo, thi].
void univariaterange(double p, double tlo, double thi, double l, double u, double *mn, double *mx) {
  *mn = 1e300;
  *mx = -1e300;
  // For fixed x the value is linear in t, so tlo and thi suffice; for fixed t the extremes lie at
  // l, u or the vertex. With p = 1 and t = -2 on [0, 3] the ends give 0 and 3, the vertex x = 1
  // gives -1.
  auto at = [&](double x, double t) {
    double v = p * x * x + t * x;
    *mn = std::min(*mn, v);
    *mx = std::max(*mx, v);
  };
  for (double t : {tlo, thi}) {
    at(l, t);
    at(u, t);
    if (std::fabs(p) > 1e-13) {
      double x = -t / (2 * p);
      if (x > l && x < u) at(x, t);
    }
  }
}

}  // namespace

void propquadrowsimple(const double *lb, const double *ub, const char *types, const QuadSide &q, double inf,
                       double intfeastol, double rhs, double knownmin, double knownmax, double g, int knownunb,
                       int *infeasible, int *redundant, QuadChangeList *out, double *work) {
  *infeasible = 0;
  out->count = 0;
  // A value of 1e101 or more, or a negative count, means the caller has no activity bounds and
  // they are computed here. Given bounds belong to the side before g is applied, so g = -1 turns
  // [2, 7] into [-7, -2].
  bool known = knownmin < 1e101 && knownmax < 1e101 && knownunb >= 0;
  if (redundant) {
    *redundant = 0;
    double mx = known ? (g > 0 ? knownmax : -knownmin)
                      : -minactivityquad(q.nquad, q.qrow, q.qcol, q.qval, q.nlin, q.lind, q.lval, lb, -g, ub, work);
    if (mx - g * rhs <= 1e-6) {
      *redundant = 1;
      return;
    }
  }
  int ninf = 0;
  double h = known ? (g > 0 ? knownmin : -knownmax) : 0.0;
  if (known) ninf = knownunb;
  else h = minactivityquadcount(q.nquad, q.qrow, q.qcol, q.qval, q.nlin, q.lind, q.lval, lb, g, ub, &ninf, work);
  // With two unbounded terms, setting one aside still leaves the rest unbounded, so there is no
  // finite f to work with.
  if (ninf >= 2) return;
  double v = h - g * rhs;
  SimpleCall s{lb, ub, types, inf, intfeastol, out, infeasible};
  if (ninf == 0) {
    // Subtracting the term's own minimum leaves the rest. For x + 2y <= 10 with x in [0, 9] and y
    // in [3, 8], v = 6 - 10 = -4 and y gets f = -4 - 6 = -10, hence y <= 5.
    for (int k = 0; k < q.nquad && !*infeasible; k++) quadterm(s, q, g, k, v - termmin(q, g, k, lb, ub, inf));
    for (int k = 0; k < q.nlin && !*infeasible; k++) {
      double a = g * q.lval[k];
      tighten(s, q.lind[k], 0, a, a, v - mintermlin(q.lind[k], lb, ub, a, inf));
    }
    addwork(work, 10.0 * (2 * q.nquad + q.nlin));
    return;
  }
  // The one unbounded term alone: the rest bounds its columns.
  for (int k = 0; k < q.nquad; k++)
    if (isunb(termmin(q, g, k, lb, ub, inf))) {
      // The unbounded term is not part of h, so v already is the value of the rest and no minimum
      // is subtracted.
      quadterm(s, q, g, k, v);
      addwork(work, 10.0 * (k + 1));
      return;
    }
  for (int k = 0; k < q.nlin; k++) {
    double a = g * q.lval[k];
    if (isunb(mintermlin(q.lind[k], lb, ub, a, inf))) {
      tighten(s, q.lind[k], 0, a, a, v);
      addwork(work, 10.0 * (q.nquad + k + 1));
      return;
    }
  }
}

// The scratch arrays are indexed by column and must be zero on entry. The returns of 1e100 come
// before the first write to them, so they stay zero on those paths too.
double quadmaxspread(const double *lb, const double *ub, const QuadSide &q, double inf, double *scratch[4],
                     double *work) {
  auto infinite = [&](int j) { return lb[j] <= -inf || ub[j] >= inf; };
  auto fixedzero = [&](int j) { return lb[j] == 0 && ub[j] == 0; };
  for (int k = 0; k < q.nquad; k++) {
    int r = q.qrow[k], c = q.qcol[k];
    // An infinite column is harmless in a product whose partner is fixed at 0. A square of an
    // infinite column fails this test, since r and c are then the same column.
    if ((infinite(r) && !fixedzero(c)) || (infinite(c) && !fixedzero(r))) return 1e100;
  }
  addwork(work, 14.0 * q.nquad);
  for (int k = 0; k < q.nlin; k++)
    if (infinite(q.lind[k])) return 1e100;
  addwork(work, 7.0 * q.nlin);
  // Per column of the quadratic terms: square coefficient, slope interval
  // and a touched mark; the linear coefficients join the slopes.
  double *P = scratch[0], *TL = scratch[1], *TH = scratch[2], *mark = scratch[3];
  for (int k = 0; k < q.nquad; k++) {
    int r = q.qrow[k], c = q.qcol[k];
    double v = q.qval[k];
    mark[r] = mark[c] = 1;
    if (r == c) {
      P[r] += v;
      continue;
    }
    double lo = 0, hi = 0;
    partnerslope(v, c, lb, ub, inf, &lo, &hi);
    TL[r] += lo;
    TH[r] += hi;
    partnerslope(v, r, lb, ub, inf, &lo, &hi);
    TL[c] += lo;
    TH[c] += hi;
  }
  addwork(work, 13.0 * q.nquad);
  double best = 0;
  for (int k = 0; k < q.nlin; k++) {
    int j = q.lind[k];
    if (mark[j]) {
      TL[j] += q.lval[k];
      TH[j] += q.lval[k];
    } else {
      // A column outside the quadratic terms spreads by its width times |a|: [1, 4] with a = -2
      // gives 6.
      best = std::max(best, (ub[j] - lb[j]) * std::fabs(q.lval[k]));
    }
  }
  addwork(work, 5.0 * q.nlin);
  for (int k = 0; k < q.nquad; k++)
    for (int j : {q.qrow[k], q.qcol[k]}) {
      // A column can occur in several terms; its mark is cleared with its sums, so it is evaluated
      // once, before the zeroed sums could be read again.
      if (!mark[j]) continue;
      double mn = 0, mx = 0;
      univariaterange(P[j], TL[j], TH[j], lb[j], ub[j], &mn, &mx);
      best = std::max(best, mx - mn);
      P[j] = TL[j] = TH[j] = mark[j] = 0;  // scratch is zero again between calls
    }
  addwork(work, 12.0 * q.nquad);
  return best;
}

}  // namespace tvk

namespace tvk {

namespace {

// Sums rounded outward: an inexact addition moves a minimum down and a
// maximum up by one part in 2^52.
bool inexact(double s, double a, double b) {
  // Subtracting the larger operand from the sum returns the smaller one unless rounding lost
  // something: 1e16 + 1 gives 1e16, and 0 differs from 1.
  double big = std::fabs(a) >= std::fabs(b) ? a : b, small = std::fabs(a) >= std::fabs(b) ? b : a;
  return s - big != small;
}
double addmin(double a, double b) {
  double s = a + b;
  // Moving down means a larger magnitude for a negative sum and a smaller one for a positive sum,
  // hence the two factors.
  if (inexact(s, a, b)) s *= s < 0 ? 1.0000000000000002 : 0.9999999999999998;
  return s;
}
double addmax(double a, double b) {
  double s = a + b;
  if (inexact(s, a, b)) s *= s < 0 ? 0.9999999999999998 : 1.0000000000000002;
  return s;
}

double maxtermquad(int r, int c, const double *lb, const double *ub, double p, double inf) {
  double m = mintermquad(r, c, lb, ub, -p, inf);
  return m <= UNB ? 1e100 : -m;
}

// Running totals of one row. D and E hold, per column, the minima and maxima of the terms
// containing it, so subtracting them from h or hmax leaves the terms without that column.
// Unbounded minima are counted but enter neither h nor D.
struct Accum {
  const double *lb, *ub;
  double inf;
  QuadScratch *s;
  bool tight;
  double h = 0, hmax = 0;
  int unbterms = 0, unbcols[2] = {-1, -1};
  void touch(int j) {
    if (s->A[j] != 0 || s->mark[j]) return;
    s->mark[j] = 1;
    // The tiny nonzero value stays as the square coefficient of a column without a square term; a
    // square term overwrites it.
    s->A[j] = 1e-100;
    s->touched[s->ntouched++] = j;
  }
  // A term's minimum joins the total and its columns' sums, or marks the
  // term unbounded; its maximum joins the maxima with tightening.
  void term(double mn, double mx, int j1, int j2) {
    if (mn <= UNB) {
      if (unbterms++ == 0) {
        unbcols[0] = j1;
        unbcols[1] = j2;
      }
    } else {
      h = addmin(h, mn);
      s->D[j1] = addmin(s->D[j1], mn);
      if (j2 >= 0) s->D[j2] = addmin(s->D[j2], mn);
    }
    if (!tight) return;
    // One infinite maximum leaves hmax without meaning, so coefficient tightening is given up for
    // the whole row.
    if (mx >= 1e100) {
      tight = false;
      return;
    }
    hmax = addmax(hmax, mx);
    s->E[j1] = addmax(s->E[j1], mx);
    if (j2 >= 0) s->E[j2] = addmax(s->E[j2], mx);
  }
};

void clearscratch(QuadScratch *s, int nlin, const int32_t *lind) {
  for (int k = 0; k < s->ntouched; k++) {
    int j = s->touched[k];
    s->A[j] = s->B[j] = s->C[j] = s->D[j] = s->E[j] = 0;
    s->mark[j] = 0;
    s->pos[j] = 0;
  }
  for (int k = 0; k < nlin; k++) s->pos[lind[k]] = 0;
  s->ntouched = 0;
}

}  // namespace

// Unlike propquadrowsimple, this sums all terms of a column before bounding it. The scratch must
// arrive zeroed with ntouched 0; the redundancy return comes before its first use.
void propquadrow(const double *lb, const double *ub, const char *types, int tightening, int lincap, int *nlin,
                 int32_t *lind, double *lval, double inf, double intfeastol, double g, int nquad, const int32_t *qrow,
                 const int32_t *qcol, const double *qval, double *rhs, QuadScratch *s, int *infeasible,
                 int *redundant, QuadChangeList *out, int *ncoefchg, double *work) {
  *infeasible = 0;
  out->count = 0;
  if (ncoefchg) *ncoefchg = 0;
  if (redundant) {
    *redundant = 0;
    double mx = -minactivityquad(nquad, qrow, qcol, qval, *nlin, lind, lval, lb, -g, ub, work);
    if (mx - g * *rhs <= 1e-6) {
      *redundant = 1;
      return;
    }
  }
  Accum acc{lb, ub, inf, s, false};
  bool anybinary = false;
  for (int k = 0; k < nquad; k++) {
    acc.touch(qrow[k]);
    acc.touch(qcol[k]);
  }
  for (int k = 0; k < *nlin; k++) {
    acc.touch(lind[k]);
    // Stored one higher than the index, so that 0 can mean the column has no linear entry.
    s->pos[lind[k]] = k + 1;
  }
  if (tightening && types)
    for (int k = 0; k < s->ntouched; k++) anybinary |= types[s->touched[k]] == 'B';
  acc.tight = tightening && anybinary;
  addwork(work, 8.0 * nquad + 4.0 * *nlin);
  for (int k = 0; k < nquad; k++) {
    int r = qrow[k], c = qcol[k];
    double p = g * qval[k];
    double mn = mintermquad(r, c, lb, ub, p, inf), mx = acc.tight ? maxtermquad(r, c, lb, ub, p, inf) : 0;
    if (r == c) {
      s->A[r] = p;
      acc.term(mn, mx, r, -1);
      continue;
    }
    for (int side = 0; side < 2; side++) {
      int j = side ? r : c, o = side ? c : r;
      double lo = 0, hi = 0;
      partnerslope(p, o, lb, ub, inf, &lo, &hi);
      // An infinite end is kept at exactly 1e100 in size, so later finite slopes cannot shift it.
      s->B[j] = lo <= -1e100 || s->B[j] <= -1e100 ? -1e100 : addmin(s->B[j], lo);
      s->C[j] = hi >= 1e100 || s->C[j] >= 1e100 ? 1e100 : addmax(s->C[j], hi);
    }
    acc.term(mn, mx, r, c);
  }
  for (int k = 0; k < *nlin; k++) {
    int j = lind[k];
    double p = g * lval[k];
    if (inf <= 1) {
      s->B[j] = -1e100;
      s->C[j] = 1e100;
    } else {
      s->B[j] = s->B[j] <= -1e100 ? -1e100 : addmin(s->B[j], p);
      s->C[j] = s->C[j] >= 1e100 ? 1e100 : addmax(s->C[j], p);
    }
    double mn = mintermlin(j, lb, ub, p, inf), mx = acc.tight ? -mintermlin(j, lb, ub, -p, inf) : 0;
    if (mx >= -UNB) mx = 1e100;
    acc.term(mn, mx, j, -1);
  }
  addwork(work, 13.0 * nquad + 5.0 * *nlin);
  double v = addmin(acc.h, -g * *rhs);
  SimpleCall sc{lb, ub, types, inf, intfeastol, out, infeasible};
  // For x^2 + x y + y <= 12 with x in [0, 10] and y in [2, 4], v = 2 - 12 = -10. Column x has
  // slopes [2, 4] and D = 0, which leaves x^2 + t x - 10 <= 0.
  auto bound = [&](int j) { tighten(sc, j, s->A[j], s->B[j], s->C[j], v - s->D[j]); };
  if (acc.unbterms == 1) {
    // Both columns of the unbounded term qualify if their own bounds or slopes are infinite; a
    // square or linear term leaves the second entry at -1.
    for (int j : acc.unbcols)
      if (j >= 0 && !*infeasible &&
          (lb[j] <= -inf || ub[j] >= inf || s->B[j] <= -1e100 || s->C[j] >= 1e100))
        bound(j);
  } else if (acc.unbterms == 0) {
    for (int k = 0; k < s->ntouched && !*infeasible; k++) bound(s->touched[k]);
  }
  addwork(work, 10.0 * s->ntouched);
  // Coefficient tightening of binary columns: a side that holds with slack
  // at x = 0 or at x = 1 lends that slack to x's linear coefficient.
  if (acc.tight && !*infeasible) {
    double w = addmax(acc.hmax, -g * *rhs);
    int changes = 0;
    for (int k = 0; k < s->ntouched; k++) {
      int x = s->touched[k];
      if (types[x] != 'B') continue;
      // d0 and d1 are the slacks at x = 0 and x = 1 with the other terms at their maximum. For 5x
      // + y <= 5 with y in [0, 2], w = 7 - 5 = 2 and d0 = 5 - 2 = 3, so the row becomes 2x + y <=
      // 2.
      double d0 = s->E[x] - w, d1 = s->E[x] - w - s->A[x] - s->C[x];
      double delta = 0, drhs = 0;
      if (d0 >= 0.001) {
        delta = -g * d0;
        drhs = -g * d0;
      } else if (d1 >= 0.001) {
        delta = g * d1;
      } else {
        continue;
      }
      if (s->pos[x] == 0) {
        // A column with quadratic terms alone needs a new linear entry; when the caller's arrays
        // are full it is skipped.
        if (*nlin >= lincap) continue;
        lind[*nlin] = x;
        lval[*nlin] = 0;
        s->pos[x] = ++*nlin;
      }
      double &a = lval[s->pos[x] - 1];
      double before = std::max(g * a, 0.0);
      a += delta;
      *rhs += drhs;
      // w follows the changed coefficient and right-hand side, so the next column measures its
      // slack on the row as it now stands.
      w += std::max(g * a, 0.0) - before - g * drhs;
      changes++;
    }
    addwork(work, 10.0 * s->ntouched);
    // Coefficients that cancelled leave the list.
    int kept = 0;
    for (int k = 0; k < *nlin; k++)
      if (std::fabs(lval[k]) > 1e-13) {
        lind[kept] = lind[k];
        lval[kept++] = lval[k];
      }
    addwork(work, 2.0 * *nlin);
    *nlin = kept;
    if (ncoefchg) *ncoefchg = changes;
  }
  // Runs after infeasibility as well, because the next call relies on zeroed scratch.
  clearscratch(s, *nlin, lind);
}

void propquadrowpre(const double *lb, const double *ub, const char *types, const QuadSide &q, double inf,
                    double intfeastol, double g, double rhs, QuadScratch *s, int *infeasible, int *redundant,
                    QuadChangeList *out, double *work) {
  int nlin = q.nlin;
  // Without tightening the linear arrays are only read.
  propquadrow(lb, ub, types, 0, nlin, &nlin, const_cast<int32_t *>(q.lind), const_cast<double *>(q.lval), inf,
              intfeastol, g, q.nquad, q.qrow, q.qcol, q.qval, &rhs, s, infeasible, redundant, out, nullptr, work);
}

}  // namespace tvk
