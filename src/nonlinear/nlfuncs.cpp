/*
 * Evaluates functions of one argument, selected by a type code, together with their first and
 * second derivatives, the inverses of value and slope, and distances from a point to the graph.
 * The code keeps no state between calls. Polynomials read a coefficient array, highest power
 * first, while the other types use at most the parameter a. Where an equation has several
 * solutions, a reference point x0 selects one, and FUNC_UNDEFINED reports that none is available.
 * The distance routines combine values and inverses, so a change to a cap or tolerance below also
 * shifts the violations computed from it.
 */
#include "nonlinear/nlfuncs.h"

#include <algorithm>
#include <cmath>

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double BIG = 1e100;

int roundedexp(double a) { return static_cast<int>(std::floor(a + 0.5)); }

// Horner over the coefficients scaled by the falling factorial of their
// power: order 0 gives the value, 1 the first and 2 the second derivative.
double horner(int n, const double *c, double x, int order) {
  // A derivative of higher order than the degree vanishes, as does a polynomial without
  // coefficients.
  if (!c || n < order + 1) return 0.0;
  // Coefficient i belongs to the power n - 1 - i. For {2, 0, 1}, which is 2x^2 + 1, order 1 scales
  // the first two entries to 4 and 0, and the loop then gives 12 at x = 3.
  auto coef = [&](int i) {
    double p = n - 1 - i;
    double f = 1.0;
    for (int d = 0; d < order; d++) f *= p - d;
    return f * c[i];
  };
  double v = coef(0);
  for (int i = 1; i < n - order; i++) v = x * v + coef(i);
  return v;
}

// The logarithm with its domain caps, natural or to the base.
double logvalue(double x, double base, bool natural) {
  // Yields NaN, so a negative argument stays recognisable as outside the domain.
  if (x < 0) return std::log(-1.0);
  if (x == 0) return -BIG;
  double x1 = std::max(x, 1e-100);
  if (natural) return std::log(x1);
  if (base == 2) return std::log2(x1);
  if (base == 10) return std::log10(x1);
  if (base == 1) return 0.0;
  return std::log(x1) / std::log(base);
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Extends the power to negative arguments as an odd function: x = -2 with a = 2 gives -4.
double signpowvalue(double x, double a) { return x < 0 ? -std::pow(-x, a) : std::pow(x, a); }

double signpowderiv2(double x, double a) {
  if (a - 1 <= 1e-13) return 0.0;
  if (x < 0) return -a * (a - 1) * std::pow(-x, a - 2);
  if (x > 0) return a * (a - 1) * std::pow(x, a - 2);
  // At x = 0 the outcome depends on a: for a = 2 the curvature jumps from -2 to 2 and the midpoint
  // 0 is used, below 2 it is unbounded and capped, and above 2 it is 0.
  if (std::fabs(a - 2) <= 1e-13) return 0.0;
  if (a < 2) return BIG;
  return a * (a - 1) * std::pow(0.0, a - 2);
}

double tanderiv2(double x) {
  double q3 = std::pow(std::cos(x), 3);
  // Near a pole the divisor is held at 1e-10 in magnitude with its sign kept, so the result stays
  // finite; an exact zero counts as positive.
  if (q3 > -1e-10 && q3 < 0) q3 = -1e-10;
  if (q3 >= 0 && q3 < 1e-10) q3 = 1e-10;
  return 2 * std::sin(x) / q3;
}

// Solves x^a = y. An even exponent has two roots and the sign of x0 picks one: y = 9, a = 2, x0 =
// -1 gives -3. A negative y is reachable only with an odd integral exponent, as with y = -8 and a
// = 3, which gives -2.
double powinverse(double x0, double y, double a) {
  if (std::fabs(a) <= 1e-10) return FUNC_UNDEFINED;
  bool integral = isintegralexp(a);
  int k = roundedexp(a);
  if (y >= 0) {
    if (!(a > 0 || y > 1e-10)) return FUNC_UNDEFINED;
    double r = std::pow(y, 1 / a);
    if (integral && k % 2 == 0 && x0 < 0) r = -r;
    return r;
  }
  if (!integral || k % 2 == 0) return FUNC_UNDEFINED;
  if (a > 0 || (x0 < 0 && y < -1e-10)) return -std::pow(-y, 1.0 / k);
  return FUNC_UNDEFINED;
}

// The solution nearest to x0 of the periodic family base + shift + 2 j pi.
double nearestperiodic(double base, double x0) {
  double j = std::round((x0 - base) / (2 * PI));
  return base + 2 * PI * j;
}

// Solutions of cos(x) = y (shift 0) or sin(x) = y (shift pi/2).
double trig_inverse(double x0, double y, double shift) {
  // Values up to 1e-10 outside [-1, 1] are accepted as rounding and clamped, because acos would
  // return NaN for them.
  if (y < -1.0000000001 || y > 1.0000000001) return FUNC_UNDEFINED;
  double alpha = std::acos(std::clamp(y, -1.0, 1.0));
  // Each period holds two solutions, alpha and 2 pi - alpha, so the nearest member of each family
  // is compared. For cos(x) = 0 and x0 = 4 the candidates are about 1.571 and 4.712, and the
  // second is returned.
  double first = nearestperiodic(alpha + shift, x0);
  double second = nearestperiodic(2 * PI - alpha + shift, x0);
  return std::fabs(second - x0) < std::fabs(first - x0) ? second : first;
}

double taninverse(double x0, double y) {
  double t = std::atan(y);
  return t - std::floor((t - x0) / PI) * PI;
}

// The slope of the logistic curve peaks at 0.25 for x = 0 and is symmetric, so a smaller slope has
// solutions e and -e, chosen by the side of x0. A slope of 0.1 gives about 2.063 or -2.063.
double logisticderivinverse(double x0, double s) {
  if (s <= 1e-10 || s - 0.25 > 1e-8) return FUNC_UNDEFINED;
  // Also catches slopes slightly above 0.25, for which the square root below would be NaN.
  if (0.25 - s <= 1e-13) return 0.0;
  double e = std::log((1 - 2 * s + std::sqrt(1 - 4 * s)) / (2 * s));
  return x0 > 0 ? e : -e;
}

// The slope is 1 / cos(x)^2, hence at least 1, and cos(x) may be either root of 1 / s; both signs
// are solved and the solution nearer to x0 is kept.
double tanderivinverse(double x0, double s) {
  if (s < 1) return FUNC_UNDEFINED;
  double r = std::sqrt(1 / s);
  double p = trig_inverse(x0, r, 0);
  double q = trig_inverse(x0, -r, 0);
  return std::fabs(q - x0) < std::fabs(p - x0) ? q : p;
}

double hypot2(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Distance from (x, y) to the graph of a polynomial: a few projection
// steps, then regula falsi when they crossed the level y.
double polyviolation(int n, const double *c, double x, double y, double g) {
  // Starts from the caller's violation and only ever shrinks, so the result cannot exceed g.
  double best = g;
  double px = horner(n, c, x, 0);
  double e = y - px;
  double h = x, l = px;
  for (int it = 0; it < 5; it++) {
    double m = horner(n, c, h, 1);
    // At a nearly flat point the step would vanish, so the slope is sampled a little to the right,
    // farther away for a larger gap.
    if (std::fabs(m) <= 1e-6) m = horner(n, c, h + 0.1 * std::sqrt(std::fabs(e)), 1);
    // For a line of slope m at vertical gap e this is the horizontal distance to the foot of the
    // perpendicular; slope 1 and gap 2 give a step of 1.
    h = h + m * e / (m * m + 1);
    l = horner(n, c, h, 0);
    double dist = hypot2(h - x, l - y);
    if (dist >= best) break;
    best = dist;
  }
  // Only when the start and the last point lie on opposite sides of level y is there a crossing to
  // bracket, and then l - q below cannot start at zero.
  if ((px - y) * (l - y) >= 0) return best;
  double o = x, q = px;
  for (int it = 0; it < 5; it++) {
    double r = o + (y - q) * (h - o) / (l - q);
    double t = horner(n, c, r, 0);
    best = std::min(best, hypot2(r - x, t - y));
    if (std::fabs(t - y) <= 1e-10) break;
    // The end on the same side of y as the new point is replaced, which keeps the crossing between
    // o and h.
    if ((t - y) * (q - y) > 0) {
      o = r;
      q = t;
    } else {
      h = r;
      l = t;
    }
  }
  return best;
}

bool hasdomainpart(int type, double a) {
  return type == FT_LOG || type == FT_LOGA || (type == FT_POW && !isintegralexp(a));
}

}  // namespace

// Tolerates about 1e-10 on either side: 2.99999999995 and 3.00000000005 both count as integral,
// 2.5 does not.
bool isintegralexp(double a) { return a - std::floor(a + 1e-10) <= 1e-10; }

double safepow(double x, double a) {
  if (std::fabs(a) <= 1e-10) return 1.0;
  double r;
  if (isintegralexp(a)) {
    int k = roundedexp(a);
    if (k > 0 || std::fabs(x) > 1e-100) {
      r = std::pow(x, k);
    } else {
      // A base this close to zero with a negative exponent is treated as the pole, with the sign
      // of the side: -1e-101 to the power -3 gives -1e100.
      return x >= 0 || k % 2 == 0 ? BIG : -BIG;
    }
  } else {
    if (x <= 0) return a < 0 ? BIG : 0.0;
    r = std::pow(x, a);
  }
  if (r <= -BIG || std::isnan(r)) return -BIG;
  if (r >= BIG) return BIG;
  return r;
}

double funcvalue(int type, int n, const double *c, double x, double a) {
  switch (type) {
    case FT_POLY: return horner(n, c, x, 0);
    case FT_EXP: return std::exp(std::min(x, 100.0));
    case FT_EXPA: return std::pow(a, x);
    case FT_LOG: return logvalue(x, 0, true);
    case FT_LOGA: return logvalue(x, a, false);
    case FT_POW: return safepow(x, a);
    case FT_SIN: return std::sin(x);
    case FT_COS: return std::cos(x);
    case FT_TAN: return std::tan(x);
    // Beyond 30 the exact value differs from the limit by less than 1e-13.
    case FT_LOGISTIC: return x > 30 ? 1.0 : (x < -30 ? 0.0 : logistic(x));
    case FT_SIGNPOW: return signpowvalue(x, a);
    default: return 0.0;
  }
}

double funcderiv(int type, int n, const double *c, double x, double a) {
  switch (type) {
    case FT_POLY: return horner(n, c, x, 1);
    case FT_EXP: return std::exp(x);
    case FT_EXPA: return std::pow(a, x) * std::log(a);
    // The cap equals 1 / x at x = 1e-10, so the slope has no jump there.
    case FT_LOG: return x < 1e-10 ? 1e10 : 1 / x;
    case FT_LOGA: return a == 1 ? 0.0 : 1 / (std::max(x, 1e-10) * std::log(a));
    case FT_POW: return a * safepow(x, a - 1);
    case FT_SIN: return std::cos(x);
    case FT_COS: return -std::sin(x);
    case FT_TAN: {
      double q = std::cos(x) * std::cos(x);
      return q < 1e-10 ? 1e10 : 1 / q;
    }
    case FT_LOGISTIC: {
      if (std::fabs(x) > 30) return 0.0;
      double s = logistic(x);
      return s * (1 - s);
    }
    case FT_SIGNPOW: return a * std::pow(std::fabs(x), a - 1);
    default: return 0.0;
  }
}

double funcderiv2(int type, int n, const double *c, double x, double a) {
  switch (type) {
    case FT_POLY: return horner(n, c, x, 2);
    case FT_EXP: return std::exp(x);
    case FT_EXPA: return std::pow(a, x) * std::log(a) * std::log(a);
    case FT_LOG: return x < 1e-10 ? -1e20 : -1 / (x * x);
    case FT_LOGA: {
      if (a == 1) return 0.0;
      double x1 = std::max(x, 1e-10);
      return -1 / (x1 * x1 * std::log(a));
    }
    case FT_POW: return a * (a - 1) * safepow(x, a - 2);
    case FT_SIN: return -std::sin(x);
    case FT_COS: return -std::cos(x);
    case FT_TAN: return tanderiv2(x);
    case FT_LOGISTIC: {
      if (std::fabs(x) > 30) return 0.0;
      double s = logistic(x);
      return s * (1 - s) * (1 - 2 * s);
    }
    case FT_SIGNPOW: return signpowderiv2(x, a);
    default: return 0.0;
  }
}

double funcinverse(int type, int, const double *, double x0, double y, double a) {
  switch (type) {
    case FT_EXP: return y > 1e-10 ? std::log(y) : FUNC_UNDEFINED;
    case FT_EXPA:
      // With base 1 the function is constantly 1, so any x solves y = 1 and the reference point
      // itself is returned.
      if (a == 1) return std::fabs(y - 1) <= 1e-10 ? x0 : FUNC_UNDEFINED;
      return y > 1e-10 ? std::log(y) / std::log(a) : FUNC_UNDEFINED;
    case FT_LOG: return std::exp(y);
    case FT_LOGA: return std::pow(a, y);
    case FT_POW: return powinverse(x0, y, a);
    case FT_SIN: return trig_inverse(x0, y, PI / 2);
    case FT_COS: return trig_inverse(x0, y, 0);
    case FT_TAN: return taninverse(x0, y);
    case FT_LOGISTIC: return y > 1e-10 && y < 0.9999999999 ? std::log(y / (1 - y)) : FUNC_UNDEFINED;
    case FT_SIGNPOW: return y >= 0 ? std::pow(y, 1 / a) : -std::pow(-y, 1 / a);
    default: return FUNC_UNDEFINED;
  }
}

double funcderivinverse(int type, int n, const double *c, double x0, double s, double a) {
  switch (type) {
    case FT_EXP: return s > 1e-10 ? std::log(s) : FUNC_UNDEFINED;
    case FT_EXPA: return std::fabs(a) > 1e-10 ? funcinverse(FT_EXPA, n, c, x0, s / std::log(a), a) : FUNC_UNDEFINED;
    case FT_LOG: return s > 1e-10 ? 1 / s : FUNC_UNDEFINED;
    case FT_LOGA: return s > 1e-10 ? 1 / (s * std::log(a)) : FUNC_UNDEFINED;
    // Solving a x^(a-1) = s is again a power equation: a = 3, s = 12 leads to x^2 = 4, giving 2 or
    // -2 by the sign of x0.
    case FT_POW: return powinverse(x0, s / a, a - 1);
    case FT_SIN: return trig_inverse(x0, s, 0);
    // The slope of the cosine is -sin(x), so this solves sin(x) = -s.
    case FT_COS: return trig_inverse(x0, -s, PI / 2);
    case FT_TAN: return tanderivinverse(x0, s);
    case FT_LOGISTIC: return logisticderivinverse(x0, s);
    case FT_SIGNPOW: {
      if (s < 0) return FUNC_UNDEFINED;
      if (x0 >= 0) return powinverse(x0, s / a, a - 1);
      // A point that does not exist stays undefined rather than changing sign.
      double r = powinverse(-x0, s / a, a - 1);
      return r == FUNC_UNDEFINED ? r : -r;
    }
    default: return FUNC_UNDEFINED;
  }
}

// Takes the smaller of the vertical gap and the horizontal distance to the graph at level y, then
// adds any distance to the domain. For y = x^2 with sense '=' at (3, 10) the gap is 1, but the
// inverse is about 3.162, so the violation is about 0.162. A satisfied inequality has gap 0 and
// leaves only the domain part.
double funcviolation(int type, char sense, int n, const double *c, double x, double y, double a) {
  double d = 0.0;
  if (hasdomainpart(type, a) && x < 0) {
    d = -x;
    x = 0.0;
  }
  double e = y - funcvalue(type, n, c, x, a);
  double g = sense == '=' ? std::fabs(e) : (sense == '<' ? std::max(e, 0.0) : std::max(-e, 0.0));
  if (type == FT_POLY) return polyviolation(n, c, x, y, g);
  double x1 = funcinverse(type, n, c, x, y, a);
  if (x1 == FUNC_UNDEFINED) return g + d;
  return std::min(g, std::fabs(x1 - x)) + d;
}

double funcviolationvert(int type, char sense, int n, const double *c, double x, double y, double a) {
  double r = funcviolation(type, sense, n, c, x, y, a);
  if (type == FT_POLY || r <= 1e-8) return std::max(r, 0.0);
  // fmax: a vertical gap that is NaN (outside the domain) leaves r.
  return std::fmax(std::fabs(y - funcvalue(type, n, c, x, a)), r);
}

// Compares two candidates rather than projecting exactly: x0 and the inverse of y0, both clamped
// to the bounds. For x^2 on [0, 10] and the point (3, 10), the squared distances are 1 at x = 3
// and about 0.026 at 3.162, so the latter wins. Ties, and a missing inverse, keep the clamped x0.
double funcnearestx(int type, int n, const double *c, double x0, double y0, double lb, double ub, double a) {
  double x1 = x0 < lb ? lb : (x0 > ub ? ub : x0);
  double xi = funcinverse(type, n, c, x0, y0, a);
  if (xi == FUNC_UNDEFINED) return x1;
  double x2 = lb > xi ? lb : std::min(ub, xi);
  auto dist = [&](double x) {
    double dy = y0 - funcvalue(type, n, c, x, a);
    return (x0 - x) * (x0 - x) + dy * dy;
  };
  return dist(x2) < dist(x1) ? x2 : x1;
}

}  // namespace tvk
