// Bounds of one column of a quadratic constraint side reduced to the
// univariate problem c x^2 + t x + f <= 0 for some slope t in an interval
// (the column's linear coefficient plus what its bilinear partners can
// add), the other columns at their bounds.
#include <algorithm>
#include <cmath>

#include "node/prop.h"

namespace tvk {

namespace {

constexpr double HUGE_SLOPE = 1e100;

bool unbounded(double r) { return !(std::fabs(r) < HUGE_SLOPE); }

// The smaller and the larger root of c x^2 + t x + f (real roots assumed);
// an infinite slope gives the limits: one root at 0, the other at the
// infinity of the sign of -t / c (marked +-1e100).
void roots(double c, double t, double f, double *r1, double *r2) {
  if (t >= HUGE_SLOPE || t <= -HUGE_SLOPE) {
    double far = (t > 0) == (c > 0) ? -HUGE_SLOPE : HUGE_SLOPE;
    *r1 = std::min(0.0, far);
    *r2 = std::max(0.0, far);
    return;
  }
  double D = std::max(t * t - 4 * c * f, 0.0);
  // The cancellation-free pair q / c and f / q.
  double q = -0.5 * (t + (t >= 0 ? 1.0 : -1.0) * std::sqrt(D));
  double a = q / c, b = q != 0 ? f / q : 0.0;
  *r1 = std::min(a, b);
  *r2 = std::max(a, b);
}

double roundup(char type, double v, double tol) { return type == 'C' ? v : std::floor(v + tol); }
double rounddn(char type, double v, double tol) { return type == 'C' ? v : std::ceil(v - tol); }

// Quadratic case: *nl, *nu receive the new bounds (unchanged where nothing
// follows); 1 when no x qualifies.
int quadratic(char type, double lb, double ub, double tol, double c, double tlo, double thi, double f, double *nl,
              double *nu) {
  *nl = lb;
  *nu = ub;
  if (c * f > 0) {
    double g = 2 * std::sqrt(c * f);
    // Some slope in the gap makes every x feasible for a concave side.
    if (c < 0 && tlo < g && thi > -g) return 0;
    double lo = tlo, hi = thi;
    if (tlo > -g + 1e-6) lo = std::max(tlo, g);
    if (thi < g - 1e-6) hi = std::min(thi, -g);
    if (lo > hi + 1e-6) return c > 0 ? 1 : 0;
    tlo = lo;
    thi = std::max(lo, hi);
  }
  double a1, a2, b1, b2;  // roots at the upper and the lower slope end
  roots(c, thi, f, &a1, &a2);
  roots(c, tlo, f, &b1, &b2);
  double r1 = a1, r2 = b2;
  if (c > 0 && f > 0) {
    if (tlo > 0) r2 = a2;
    else if (thi < 0) r1 = b1;
  } else if (c < 0 && f < 0) {
    bool upnear = std::fabs(thi) < std::fabs(tlo);
    r1 = upnear ? a1 : b1;
    r2 = upnear ? a2 : b2;
  }
  if (c > 0) {
    if (!unbounded(r1)) *nl = rounddn(type, r1, tol);
    if (!unbounded(r2)) *nu = roundup(type, r2, tol);
    return 0;
  }
  // Concave: x <= r1 or x >= r2; a bound moves only when the current
  // bounds leave out one side.
  double u1 = unbounded(r1) ? r1 : roundup(type, r1, tol), l2 = unbounded(r2) ? r2 : rounddn(type, r2, tol);
  if (ub < l2 - 1e-6 && !unbounded(u1)) *nu = u1;
  if (lb > u1 + 1e-6 && !unbounded(l2)) *nl = l2;
  return 0;
}

// Linear case t x + f <= 0.
void linear(char type, double lb, double ub, double tol, double tlo, double thi, double f, double *nl, double *nu) {
  *nl = lb;
  *nu = ub;
  auto ratio = [&](double t) { return unbounded(t) ? 0.0 : -f / t; };
  if (tlo <= 1e-6 && thi >= -1e-6) {
    if (!(f > 1e-6)) return;
    // x <= -f / thi (slopes above zero) or x >= -f / tlo (slopes below).
    double up = std::fabs(thi) < 1e-10 ? -HUGE_SLOPE : ratio(thi);
    double down = std::fabs(tlo) < 1e-10 ? HUGE_SLOPE : ratio(tlo);
    if (ub < down - 1e-6) *nu = up <= -HUGE_SLOPE ? -HUGE_SLOPE : roundup(type, up, tol);
    if (lb > up + 1e-6) *nl = down >= HUGE_SLOPE ? HUGE_SLOPE : rounddn(type, down, tol);
    return;
  }
  if (tlo > 1e-6) {
    double u = f >= 0 ? ratio(thi) : -f / tlo;
    *nu = roundup(type, u, tol);
  } else {
    double l = f >= 0 ? ratio(tlo) : -f / thi;
    *nl = rounddn(type, l, tol);
  }
}

}  // namespace

void quadvarbounds(char type, double *lb, double *ub, int *infeasible, double, double intfeastol, double c,
                   double tlo, double thi, double f) {
  *infeasible = 0;
  thi = std::max(tlo, thi);
  double nl = *lb, nu = *ub;
  if (std::fabs(c) > 1e-13) {
    if (quadratic(type, *lb, *ub, intfeastol, c, tlo, thi, f, &nl, &nu)) {
      *infeasible = 1;
      return;
    }
  } else {
    linear(type, *lb, *ub, intfeastol, tlo, thi, f, &nl, &nu);
  }
  nl = std::max(nl, *lb);
  nu = std::min(nu, *ub);
  if (nl > nu + 1e-6) *infeasible = 1;
  *lb = nl;
  *ub = nu;
}

void quadtightenvar(const char *types, const double *lb, const double *ub, int col, int *infeasible, int *count,
                    int32_t *cols, double *newlb, double *newub, double inf, double intfeastol, double c, double tlo,
                    double thi, double f) {
  double l = lb[col], u = ub[col];
  int infeas = 0;
  quadvarbounds(types ? types[col] : 'C', &l, &u, &infeas, inf, intfeastol, c, tlo, thi, f);
  if (infeas) {
    *infeasible = 1;
    return;
  }
  double ol = lb[col], ou = ub[col];
  bool keepl = std::fabs(l) < 1e12 && l > -1e8 && l > ol && (l > ol + 1e-6 || u - l <= 1e-13);
  if (!keepl) l = ol;
  bool keepu = std::fabs(u) < 1e12 && u < 1e8 && u < ou && (u < ou - 1e-6 || u - l <= 1e-13);
  if (!keepu) u = ou;
  if (!(l > ol + 1e-6) && !(u < ou - 1e-6)) return;
  cols[*count] = col;
  newlb[*count] = l;
  newub[*count] = u;
  (*count)++;
}

}  // namespace tvk
