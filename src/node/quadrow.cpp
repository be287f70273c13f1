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

constexpr double UNB = -1e100;

inline void addwork(double *w, double v) {
  if (w) *w += v;
}

bool isunb(double t) { return t <= UNB; }

// The slope p x_o contributes to its partner, as an interval over the
// bounds of x_o; an infinite bound gives the infinite slope of its sign.
void partnerslope(double p, int o, const double *lb, const double *ub, double inf, double *lo, double *hi) {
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
  if (ninf >= 2) return;
  double v = h - g * rhs;
  SimpleCall s{lb, ub, types, inf, intfeastol, out, infeasible};
  if (ninf == 0) {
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

double quadmaxspread(const double *lb, const double *ub, const QuadSide &q, double inf, double *scratch[4],
                     double *work) {
  auto infinite = [&](int j) { return lb[j] <= -inf || ub[j] >= inf; };
  auto fixedzero = [&](int j) { return lb[j] == 0 && ub[j] == 0; };
  for (int k = 0; k < q.nquad; k++) {
    int r = q.qrow[k], c = q.qcol[k];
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
      best = std::max(best, (ub[j] - lb[j]) * std::fabs(q.lval[k]));
    }
  }
  addwork(work, 5.0 * q.nlin);
  for (int k = 0; k < q.nquad; k++)
    for (int j : {q.qrow[k], q.qcol[k]}) {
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
