// Forward images and backward preimages of boxes under the univariate
// functions, with the domain limits of each function type.
#include "nonlinear/nlpropagate.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nlfuncs.h"

namespace tvk {

namespace {

// Results use 1e100 for infinity, while inputs count as infinite from 1e30 on.
constexpr double BIG = 1e100;
constexpr double INF = 1e30;
constexpr double PI = 3.14159265358979323846;
constexpr double TWOPI = 2 * PI;
// An interval no wider than this is treated as a single point.
constexpr double WIDTH = 1e-10;

int roundedexp(double a) { return static_cast<int>(std::floor(a + 0.5)); }
// The remainder of a negative odd number is -1, so the test is against 0 rather than 1.
bool isodd(int k) { return k % 2 != 0; }

double capped(double v) {
  if (std::isnan(v)) return BIG;
  return std::clamp(v, -BIG, BIG);
}

// v^a within +-1e100.
double cpow(double v, double a) { return capped(std::pow(v, a)); }

// ln v, with -1e100 for arguments at or below 1e-100.
double lnplus(double v) { return v >= 1e-100 ? std::log(v) : -BIG; }
// ln v, with -1e100 at or below 0 and 1e100 from 1e30 on.
double lnminus(double v) {
  // Serves upper ends: an infinite bound must stay infinite instead of becoming ln 1e30, about 69.
  if (v <= 0) return -BIG;
  if (v < INF) return std::log(v);
  return BIG;
}

// A logarithm divided by |ln a| unless it is one of the infinite values.
double scaledlog(double v, double lna) { return (v > -BIG && v < BIG) ? v / std::fabs(lna) : v; }

// Whether 1/a is an odd integer.
bool invoddint(double a) {
  // Such exponents are odd roots, defined for negative arguments too: a = 1/3 gives r = 3, a =
  // -0.2 gives r = -5.
  double r = 1.0 / a;
  return isintegralexp(r) && isodd(roundedexp(r));
}

// Cuts both boxes to where the function is defined and to the values it can take. It runs before
// the propagation and again from settle, whose widening may step outside these limits.
void clampfuncdomain(int type, double &X0, double &X1, double &Y0, double &Y1, int32_t *infeasible, double t, double a) {
  switch (type) {
    case FT_LOG:
    case FT_LOGA: X0 = std::max(X0, 1e-10); break;
    case FT_EXP:
    case FT_EXPA: Y0 = std::max(Y0, 0.0); break;
    case FT_SIN:
    case FT_COS:
      Y0 = std::clamp(Y0, -1.0, 1.0);
      Y1 = std::clamp(Y1, -1.0, 1.0);
      break;
    case FT_LOGISTIC:
      Y0 = std::clamp(Y0, 0.0, 1.0);
      Y1 = std::clamp(Y1, 0.0, 1.0);
      break;
    case FT_POW:
      if (isintegralexp(a)) {
        int k = roundedexp(a);
        // An even power, or any power of x >= 0, has no negative value; an odd power of x <= 0 has
        // no positive one.
        if (!isodd(k) || X0 >= 0) {
          Y0 = std::max(Y0, 0.0);
        } else if (X1 <= 0) {
          Y1 = std::min(Y1, 0.0);
        }
        if (a < 0) {
          // A negative exponent has a pole at 0, so an interval on one side of it is kept 1e-10
          // away. An interval across 0 is left as it is.
          if (X1 <= 0) X1 = std::min(X1, -1e-10);
          if (X0 >= 0) X0 = std::max(X0, 1e-10);
        }
      } else if (a > 0) {
        X0 = std::max(X0, 0.0);
        Y0 = std::max(Y0, 0.0);
      } else {
        X0 = std::max(X0, 1e-10);
        Y0 = std::max(Y0, isintegralexp(1.0 / a) ? 0.0 : 1e-10);
      }
      break;
    default: break;
  }
  // A side crossed by more than t is infeasible. A smaller crossing collapses to its lower end, so
  // later steps see ordered bounds.
  if (X1 - X0 < -t || Y1 - Y0 < -t) *infeasible = 1;
  if (Y1 < Y0) Y1 = Y0;
  if (X1 < X0) X1 = X0;
}

// Range checks that prove the boxes cannot meet before any tightening.
bool outofrange(int type, double X0, double X1, double Y0, double Y1, double t, double a) {
  // Must run before clampfuncdomain, which would hide the conflict: for a cosine, y in [1.5, 2] is
  // clamped to [1, 1] and looks attainable. Sine is absent because propagatefunc turns it into
  // cosine first.
  switch (type) {
    case FT_LOG:
    case FT_LOGA: return X1 < -t;
    case FT_EXP:
    case FT_EXPA: return Y1 < -t;
    case FT_COS: return Y0 > 1 + t || Y1 < -1 - t;
    case FT_LOGISTIC: return Y0 > 1 + t || Y1 < -t;
    case FT_POW:
      if (isintegralexp(a)) {
        int k = roundedexp(a);
        if (!isodd(k)) return Y1 < -t;
        return k > 0 && ((X0 >= 0 && Y1 < -t) || (X1 <= 0 && Y0 > t));
      }
      return X1 < -t || Y1 < -t;
    case FT_SIGNPOW: return (X0 >= 0 && Y1 < -t) || (X1 <= 0 && Y0 > t);
    default: return false;
  }
}

double signpowat(double x, double a) { return x >= 0 ? cpow(x, a) : -cpow(-x, a); }

// The image [L, U] of [X0, X1]; false when the type gives no tightening.
bool forward(int type, int n, const double *c, double X0, double X1, double a, double &L, double &U) {
  bool lowinf = X0 <= -INF, highinf = X1 >= INF;
  switch (type) {
    case FT_POLY:
      L = polyrangemin(n, c, 1, X0, X1);
      // The maximum is the negated minimum of the negated polynomial.
      U = -polyrangemin(n, c, -1, X0, X1);
      return true;
    case FT_EXP:
      // The lower end -1e100 does no harm, since clampfuncdomain has already raised Y0 to at least
      // 0.
      L = lowinf ? -BIG : capped(std::exp(X0));
      U = highinf ? BIG : capped(std::exp(X1));
      return true;
    case FT_EXPA:
      if (!(a > 0)) return false;
      // A base below 1 makes the function decreasing, so the ends swap: a = 0.5 and x in [1, 3]
      // give y in [0.125, 0.5].
      if (a < 1) {
        L = highinf ? 0 : cpow(a, X1);
        U = lowinf ? BIG : cpow(a, X0);
      } else if (a == 1) {
        L = U = 1;
      } else {
        L = lowinf ? 0 : cpow(a, X0);
        U = highinf ? BIG : cpow(a, X1);
      }
      return true;
    case FT_LOG:
      L = lnplus(X0);
      U = lnminus(X1);
      return true;
    case FT_LOGA:
      if (!(a > 0) || a == 1) return false;
      // For a base below 1 the logarithm is -ln x / |ln a|, again with the ends swapped: base 0.5
      // and x in [2, 8] give [-3, -1].
      if (a < 1) {
        L = scaledlog(-lnminus(X1), std::log(a));
        U = scaledlog(-lnplus(X0), std::log(a));
      } else {
        L = scaledlog(lnplus(X0), std::log(a));
        U = scaledlog(lnminus(X1), std::log(a));
      }
      return true;
    case FT_POW:
      if (std::fabs(a) <= 1e-10) {
        L = U = 1;
      } else if (std::fabs(a - 1) <= 1e-10) {
        L = lowinf ? -BIG : X0;
        U = highinf ? BIG : X1;
      } else {
        L = powrangemin(a, X0, X1);
        U = powrangemax(a, X0, X1);
      }
      return true;
    case FT_COS:
      L = cosrangemin(X0, X1);
      // cos(x + pi) = -cos x, so the maximum comes from the minimum over the shifted interval.
      U = -cosrangemin(X0 + PI, X1 + PI);
      return true;
    case FT_TAN: {
      double w = X1 - X0;
      // The interval must lie inside one branch of the tangent. Across a pole the values are
      // unbounded, so no tightening is given.
      if (w >= PI) return false;
      double r = X0 - std::round(X0 / PI) * PI;
      if (r <= -(PI / 2 + 1e-10) || r + w >= PI / 2 - 1e-10) return false;
      L = std::tan(r);
      U = std::tan(r + w);
      return true;
    }
    case FT_LOGISTIC:
      if (lowinf) {
        L = 0;
      } else {
        // Beyond 30 in size the value is within about 1e-13 of 0 or 1 and is taken as that limit.
        L = X0 > 30 ? 1 : X0 < -30 ? 0 : 1 / (std::exp(-X0) + 1);
      }
      if (highinf || X1 > 30) {
        U = 1;
      } else {
        U = X1 < -30 ? 0 : 1 / (std::exp(-X1) + 1);
      }
      return true;
    case FT_SIGNPOW:
      L = lowinf ? -BIG : signpowat(X0, a);
      U = highinf ? BIG : signpowat(X1, a);
      return true;
    default: return false;
  }
}

// x with cos x in [Y0, Y1], tightening [X0, X1] period by period.
void cospreimage(double &X0, double &X1, double Y0, double Y1, double t) {
  if (Y0 <= -1 + t && Y1 >= 1 - t) return;
  double H = std::min(Y0, 1 - t), I = std::max(Y1, t - 1);
  if (Y0 <= -1 + t) H = -1;
  if (Y1 >= 1 - t) I = 1;
  // In the period from K, cos x lies in [H, I] on [beta, alpha] and on the mirror piece [2 pi -
  // alpha, 2 pi - beta]. For y in [0, 0.5], alpha = 1.571 and beta = 1.047, so X0 = 0 moves up to
  // 1.047 and X0 = 2 jumps to 4.712.
  double alpha = std::acos(std::clamp(H, -1.0, 1.0)), beta = std::acos(std::clamp(I, -1.0, 1.0));
  if (X0 > -INF) {
    double K = std::floor(X0 / TWOPI) * TWOPI, phi = X0 - K;
    if (phi < PI) {
      X0 = phi > alpha + t ? K + (TWOPI - alpha) : K + std::max(phi, beta);
    } else {
      X0 = K + std::max(phi, TWOPI - alpha);
    }
  }
  if (X1 < INF) {
    double K = std::floor(X1 / TWOPI) * TWOPI, phi = X1 - K;
    if (phi < PI) {
      // An upper end below beta stays where it is; it is not moved back into the previous period.
      X1 = K + std::min(phi, alpha);
    } else if (phi < TWOPI - alpha - t) {
      // The gap between the two pieces holds no solution, so the upper end falls back to the first
      // piece: with alpha = 1.571, X1 = 4 becomes 1.571.
      X1 = K + alpha;
    } else {
      X1 = K + std::min(phi, TWOPI - beta);
    }
  }
}

void signpowpreimage(double &X0, double &X1, double Y0, double Y1, double a) {
  if (Y0 >= 0) {
    powpreimage(&X0, &X1, a, Y0, Y1);
  } else if (Y1 <= 0) {
    // Mirrors both axes, so negative x and y become magnitudes; the ends swap on the way in and
    // out.
    double m0 = std::max(-X1, 0.0), m1 = std::max(-X0, 0.0);
    powpreimage(&m0, &m1, a, -Y1, -Y0);
    X0 = -m1;
    X1 = -m0;
  } else {
    // With y on both sides of 0, each side is solved separately as a plain power. For a = 2, y in
    // [-9, 4] and x in [-10, 10], the positive part gives X1 = 2 and the negative part X0 = -3.
    double lo = 0, hi = X1;
    powpreimage(&lo, &hi, a, 0, Y1);
    X1 = hi;
    double mlo = 0, m = -X0;
    powpreimage(&mlo, &m, a, 0, -Y0);
    X0 = -m;
  }
}

// Tightens [X0, X1] to the preimage of [Y0, Y1].
void backward(int type, double &X0, double &X1, double Y0, double Y1, double a, double t) {
  bool lowinf = Y0 <= -INF, highinf = Y1 >= INF;
  double L = -BIG, U = BIG;
  switch (type) {
    case FT_EXP:
      L = lnplus(Y0);
      U = lnminus(Y1);
      break;
    case FT_EXPA:
      if (!(a > 0) || a == 1) return;
      if (a < 1) {
        L = scaledlog(-lnminus(Y1), std::log(a));
        U = scaledlog(-lnplus(Y0), std::log(a));
      } else {
        L = scaledlog(lnplus(Y0), std::log(a));
        U = scaledlog(lnminus(Y1), std::log(a));
      }
      break;
    case FT_LOG:
      L = lowinf ? -BIG : capped(std::exp(Y0));
      U = highinf ? BIG : capped(std::exp(Y1));
      break;
    case FT_LOGA:
      // Base 1 has no logarithm: its values say nothing about x.
      if (!(a > 0) || a == 1) return;
      if (a < 1) {
        L = highinf ? 0 : cpow(a, Y1);
        U = lowinf ? BIG : cpow(a, Y0);
      } else {
        L = lowinf ? 0 : cpow(a, Y0);
        U = highinf ? BIG : cpow(a, Y1);
      }
      break;
    case FT_POW:
      // With an exponent of 0 the value is 1 for any x, so y says nothing about x.
      if (std::fabs(a) > 1e-10) powpreimage(&X0, &X1, a, Y0, Y1);
      return;
    case FT_COS: cospreimage(X0, X1, Y0, Y1, t); return;
    case FT_TAN:
      if (X0 > -INF) {
        // Each end moves only within its own branch of the tangent. With X0 = 0 and Y0 = 1, r0 = 0
        // and at = 0.785, so X0 becomes 0.785.
        double r0 = X0 - std::floor(X0 / PI + 0.5) * PI, at = std::atan(Y0);
        if (r0 < at) X0 += at - r0;
      }
      if (X1 < INF) {
        double r1 = X1 - std::floor(X1 / PI + 0.5) * PI, at = std::atan(Y1);
        if (at < r1) X1 -= r1 - at;
      }
      return;
    case FT_LOGISTIC:
      // The logit is badly conditioned near 0 and 1: a y that is off by
      // one unit in the last place moves x by about eps/(y(1 - y)), so the
      // preimage is widened by that much to cut off no point of the graph.
      if (Y0 > 1e-10 && Y0 < 0.9999999999) L = std::log(Y0 / (1 - Y0)) - 4e-16 / (Y0 * (1 - Y0));
      if (Y1 > 1e-10 && Y1 < 0.9999999999) U = std::log(Y1 / (1 - Y1)) + 4e-16 / (Y1 * (1 - Y1));
      break;
    case FT_SIGNPOW:
      if (std::fabs(a) > 1e-10) signpowpreimage(X0, X1, Y0, Y1, a);
      return;
    default: return;
  }
  X0 = std::max(X0, L);
  X1 = std::min(X1, U);
}

// Cuts a side back to the finite range and decides points; false when it
// is empty. A side that became nearly a point while the other is still
// open is widened a little instead of being fixed.
bool settle(double &lo, double &hi, double otherwidth, double t, int type, double &X0, double &X1, double &Y0,
            double &Y1, int32_t *infeasible, double a) {
  // lo and hi are references to either X0, X1 or Y0, Y1 of the same call, so the clampfuncdomain
  // call below acts on the widened side as well.
  lo = std::max(lo, -INF);
  hi = std::min(hi, INF);
  if (hi - lo < -t) {
    *infeasible = 1;
    return false;
  }
  if (lo > hi) lo = hi = 0.5 * (lo + hi);
  if (otherwidth > WIDTH && hi - lo <= 2e-10) {
    lo -= 1e-10;
    hi += 1e-10;
    clampfuncdomain(type, X0, X1, Y0, Y1, infeasible, t, a);
    return !*infeasible;
  }
  if (hi - lo <= WIDTH) lo = hi = 0.5 * (lo + hi);
  return true;
}

}  // namespace

// Boxes apart by more than t are infeasible and leave the bounds unchanged. A smaller gap closes
// at its midpoint: [0, 1] with [1.0000005, 2] and t = 1e-6 gives the point 1.00000025.
void intersectinterval(double *lo, double *hi, int32_t *infeasible, double a, double b, double t) {
  if (a > *hi + t || b < *lo - t) {
    *infeasible = 1;
    return;
  }
  *lo = std::max(*lo, a);
  *hi = std::min(*hi, b);
  if (*lo > *hi) *lo = *hi = 0.5 * (*lo + *hi);
}

double cosrangemin(double lo, double hi) {
  if (hi < lo) hi = lo;
  double w = hi - lo;
  if (w <= WIDTH) return std::cos(lo);
  if (w >= TWOPI) return -1;
  // phi is the start moved into [0, 2 pi). The cosine falls up to pi, where it is -1, and rises
  // from there to 2 pi, so the position of e decides which value is smallest.
  double phi = lo - std::floor(lo / TWOPI) * TWOPI, e = phi + w;
  if (phi < PI) return e >= PI ? -1 : std::cos(e);
  if (e < TWOPI) return std::cos(phi);
  if (e >= 3 * PI) return -1;
  // The interval contains the peak at 2 pi but neither neighbouring minimum, so the end farther
  // from the peak is lower. For [5, 8] the distances are 1.283 and 1.717, giving cos 8 = -0.146.
  return TWOPI - phi <= e - TWOPI ? std::cos(e) : std::cos(phi);
}

// The minimum of sigma times the polynomial, with coefficients from the highest degree down. Above
// degree 3 the answer is -1e100, which tightens nothing.
double polyrangemin(int n, const double *c, double sigma, double lo, double hi) {
  // Leading zero coefficients lower the degree; without this a linear
  // polynomial written with a zero square term would be taken as convex
  // and bounded below on an unbounded range.
  while (n > 1 && c[0] == 0) {
    ++c;
    --n;
  }
  if (n <= 0) return 0;
  bool lowinf = lo <= -INF, highinf = hi >= INF;
  auto value = [&](double x) {
    double v = 0;
    for (int i = 0; i < n; ++i) v = v * x + c[i];
    return sigma * v;
  };
  switch (n) {
    case 1: return sigma * c[0];
    case 2: {
      double s = sigma * c[0];
      if (s > 0) return lowinf ? -BIG : capped(sigma * c[1] + s * lo);
      return highinf ? -BIG : capped(sigma * c[1] + s * hi);
    }
    case 3: {
      double s = sigma * c[0];
      // A concave parabola has its minimum at an end, and drops without limit when an end is
      // infinite.
      if (s < 0) {
        if (lowinf || highinf) return -BIG;
        return capped(std::min(value(lo), value(hi)));
      }
      double best = std::min(lowinf ? BIG : value(lo), highinf ? BIG : value(hi));
      // In the convex case the vertex counts if it lies inside: x^2 - 4x + 1 over [0, 5] has end
      // values 1 and 6 and vertex value -3.
      double vertex = -c[1] / (2 * c[0]);
      if (vertex >= lo && vertex <= hi) best = std::min(best, value(vertex));
      return capped(best);
    }
    case 4: {
      double s = sigma * c[0];
      double best = std::min(lowinf ? (s > 0 ? -BIG : BIG) : value(lo), highinf ? (s < 0 ? -BIG : BIG) : value(hi));
      // The stationary points solve x^2 + q x + c[2]/(3 c[0]) = 0. Both are tried, as the local
      // maximum cannot lower the minimum.
      double q = 2 * c[1] / (3 * c[0]), disc = q * q / 4 - c[2] / (3 * c[0]);
      if (disc >= 0) {
        double root = std::sqrt(disc);
        for (double x : {-q / 2 - root, -q / 2 + root})
          if (x >= lo && x <= hi) best = std::min(best, value(x));
      }
      return capped(best);
    }
    default: return -BIG;
  }
}

namespace {

// The smallest (wantmax false) or largest value of x^a over [lo, hi].
double powrange(double a, double lo, double hi, bool wantmax) {
  if (hi < lo) hi = lo;
  bool lowinf = lo <= -INF, highinf = hi >= INF;
  if (isintegralexp(a)) {
    int k = roundedexp(a);
    if (k > 0 && isodd(k)) {
      if (!wantmax) return lowinf ? -BIG : cpow(lo, k);
      return highinf ? BIG : cpow(hi, k);
    }
    if (k > 0) {
      if (!wantmax) {
        // An even power is smallest at the point nearest 0 and largest at the end of greatest
        // magnitude: x^2 over [-3, 2] ranges from 0 to 9.
        if (lo > 0) return cpow(lo, k);
        if (hi < 0) return cpow(hi, k);
        return 0;
      }
      return (lowinf || highinf) ? BIG : cpow(std::max(hi, -lo), k);
    }
    if (!isodd(k)) {
      if (!wantmax) return (lowinf || highinf) ? 0 : cpow(std::max(hi, -lo), k);
      // An interval that reaches within 1e-9 of the pole at 0 has no finite maximum here.
      if (lo > 1e-9) return cpow(lo, k);
      if (hi >= -1e-9) return BIG;
      return cpow(hi, k);
    }
    if (!wantmax) {
      if (lo > 0) return highinf ? 0 : cpow(hi, k);
      if (hi >= 0) return -BIG;
      return cpow(hi, k);
    }
    if (lo > 1e-9) return cpow(lo, k);
    if (hi >= -1e-9) return BIG;
    return lowinf ? 0 : cpow(lo, k);
  }
  // powpreimage relies on this branch to invert odd powers: x^3 in [-8, 27] needs exponent 1/3 at
  // -8. std::pow would return NaN there, so the root is taken of 8 and negated, giving -2.
  if (invoddint(a)) {
    if (a > 0) {
      if (!wantmax) return lowinf ? -BIG : (lo < 0 ? -cpow(-lo, a) : cpow(lo, a));
      return highinf ? BIG : (hi >= 0 ? cpow(hi, a) : -cpow(-hi, a));
    }
    if (!wantmax) {
      if (hi < 0) return -cpow(-hi, a);
      if (lo < 0) return -BIG;
      return highinf ? 0 : cpow(hi, a);
    }
    if (lo > 1e-9) return cpow(lo, a);
    if (hi > 0) return BIG;
    return lowinf ? 0 : -cpow(-lo, a);
  }
  if (a > 0) {
    // Other exponents are defined for x >= 0, so the negative part of the interval is ignored.
    if (!wantmax) return cpow(std::max(lo, 0.0), a);
    if (hi <= 0) return 0;
    return highinf ? BIG : cpow(std::max(lo, hi), a);
  }
  double lo1 = std::max(lo, 1e-10);
  if (!wantmax) return highinf ? 0 : cpow(std::max(hi, lo1), a);
  return lo1 == 1e-10 ? BIG : cpow(lo1, a);
}

}  // namespace

double powrangemin(double a, double lo, double hi) { return powrange(a, lo, hi, false); }
double powrangemax(double a, double lo, double hi) { return powrange(a, lo, hi, true); }

// Inverts y = x^a by taking the range of y^(1/a), so a must not be 0; backward excludes exponents
// near 0 before coming here.
void powpreimage(double *xlo, double *xhi, double a, double ylo, double yhi) {
  double r = 1.0 / a, l, h;
  if (std::fabs(r) <= 1e-10) {
    l = h = 1;
  } else if (std::fabs(r - 1) <= 1e-10) {
    l = ylo <= -INF ? -BIG : ylo;
    h = yhi >= INF ? BIG : yhi;
  } else {
    l = powrangemin(r, ylo, yhi);
    h = powrangemax(r, ylo, yhi);
  }
  // An even power also has negative solutions. For x^2 in [4, 9], l = 2 and h = 3: x in [-5, 5]
  // becomes [-3, 3], since the hole between -2 and 2 cannot be expressed, and x in [-5, -1]
  // becomes [-3, -2].
  if (*xlo >= 0 || !isintegralexp(a) || isodd(roundedexp(a))) {
    *xlo = std::max(*xlo, l);
    *xhi = std::min(*xhi, h);
  } else {
    *xlo = std::max(*xlo, -h);
    *xhi = *xhi <= 0 ? std::min(*xhi, -l) : std::min(*xhi, h);
  }
}

// Works on copies of the bounds and writes them back at the end, after the forward step has
// tightened y and the backward step has used that y to tighten x. For exp with x in [0, 2] and y
// in [0, 5], forward gives y in [1, 5], then backward gives x in [0, 1.609].
void propagatefunc(Env *env, int type, int n, const double *c, double *xlb, double *xub, double *ylb, double *yub,
                   double a, int32_t *infeasible, int updatey, int updatex) {
  double t = env->FeasibilityTol;
  if (*xub - *xlb < -t || *yub - *ylb < -t) {
    *infeasible = 1;
    return;
  }
  if (*infeasible) return;
  double X0 = *xlb, X1 = *xub, Y0 = *ylb, Y1 = *yub;
  bool xfixed = X1 - X0 <= WIDTH, yfixed = Y1 - Y0 <= WIDTH;
  if (xfixed) {
    X0 = X1 = 0.5 * (X0 + X1);
    // A fixed side is not tightened further; it serves to bound the other one.
    updatex = 0;
  }
  if (xfixed && yfixed) {
    // With both sides fixed nothing is left to propagate: both are set to their midpoints,
    // whatever the update flags say, and the point is tested against the function.
    double xm = X0, ym = 0.5 * (Y0 + Y1);
    *xlb = *xub = xm;
    *ylb = *yub = ym;
    if (funcviolation(type, '=', n, c, xm, ym, a) > t) *infeasible = 1;
    return;
  }
  if (yfixed) {
    Y0 = Y1 = 0.5 * (Y0 + Y1);
    updatey = 0;
  }
  // sin x is cos(x - pi/2): work on the shifted axis.
  bool sine = type == FT_SIN;
  int ft = sine ? FT_COS : type;
  if (sine) {
    // Infinite ends are not shifted, here or on the way back.
    if (X0 > -INF) X0 -= PI / 2;
    if (X1 < INF) X1 -= PI / 2;
  }
  if (outofrange(ft, X0, X1, Y0, Y1, t, a)) *infeasible = 1;
  clampfuncdomain(ft, X0, X1, Y0, Y1, infeasible, t, a);
  if (*infeasible) return;
  if (updatey) {
    double L, U;
    if (forward(ft, n, c, X0, X1, a, L, U)) {
      Y0 = std::max(Y0, L);
      Y1 = std::min(Y1, U);
      if (ft == FT_POW && a < 0 && !isintegralexp(a)) Y0 = std::max(Y0, 1e-10);
    }
    // A false return leaves the caller's bounds as they were.
    if (!settle(Y0, Y1, X1 - X0, t, ft, X0, X1, Y0, Y1, infeasible, a)) return;
  }
  if (updatex) {
    backward(ft, X0, X1, Y0, Y1, a, t);
    if (!settle(X0, X1, Y1 - Y0, t, ft, X0, X1, Y0, Y1, infeasible, a)) return;
  }
  if (sine) {
    if (X0 > -INF) X0 += PI / 2;
    if (X1 < INF) X1 += PI / 2;
  }
  // Intersecting with the caller's bounds ensures that the widening in settle cannot loosen them.
  if (updatey) intersectinterval(ylb, yub, infeasible, Y0, Y1, t);
  if (updatex) intersectinterval(xlb, xub, infeasible, X0, X1, t);
}

}  // namespace tvk
