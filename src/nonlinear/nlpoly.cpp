// The degree <= 4 part of a polynomial analysed in closed form: its
// inflection points with the curvature between them, the two points of its
// double tangent, its stationary points with their values and kinds.
// Ranges over an interval come from that analysis, with the terms of
// degree 5 and above bounded one by one.
#include "nonlinear/nlpoly.h"

#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "nonlinear/nlconstrrec.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
// Fills a double-tangent slot that gets no point: one slot when the two points coincide, both when
// there is no double tangent.
constexpr double NONE = 1e101;

void charge(double *work, double k) {
  if (work) *work += k;
}

bool nonzero(double v) { return std::fabs(v) > 1e-10; }

// The coefficients of degree 0 to 4 (0 where the polynomial is shorter).
struct Quartic {
  double c4, c3, c2, c1, c0;
  explicit Quartic(const NlPoly *p) {
    // Coefficients are stored from the highest degree down, so degree deg sits at ncoefs - 1 -
    // deg. For {2, -3, 1}, which is 2x^2 - 3x + 1, this gives c2 = 2, c1 = -3, c0 = 1 and c4 = c3
    // = 0. Terms above degree 4 are left out.
    auto at = [&](int deg) { return deg < p->ncoefs ? p->coefs[p->ncoefs - 1 - deg] : 0.0; };
    c4 = at(4);
    c3 = at(3);
    c2 = at(2);
    c1 = at(1);
    c0 = at(0);
  }
  double q(double x) const { return (((c4 * x + c3) * x + c2) * x + c1) * x + c0; }
  double q2(double x) const { return 12 * c4 * x * x + 6 * c3 * x + 2 * c2; }
};

// std::pow returns NaN for a negative base with a fractional exponent, so the sign is taken out
// first and put back.
double cbrtsigned(double v) { return v < 0 ? -std::pow(-v, 1.0 / 3) : std::pow(v, 1.0 / 3); }

// An empty array counts as success and leaves *dst alone. A stored copy belongs to the polynomial
// until clearnlpolyanalysis frees it.
template <class T> bool store(Env *env, T **dst, const T *src, int n) {
  if (n <= 0) return true;
  *dst = envalloc<T>(env, n);
  if (!*dst) return false;
  std::copy(src, src + n, *dst);
  return true;
}

}  // namespace

// The formulas divide by a. A constant term near 0 is factored out as the root 0; otherwise x = y
// - b/(3a) gives y^3 + py + q = 0, and the sign of D separates one root, three roots and repeated
// roots. For x^3 - 6x^2 + 11x - 6, p = -1, q = 0 and D = -1/27, so the cosine form yields 3, 2, 1,
// sorted to 1, 2, 3.
void cubicroots(int *count, double roots[3], double *work, double a, double b, double c, double d) {
  int n = 0;
  if (std::fabs(d) <= 1e-13) {
    // x = 0 is a root; the rest is a x^2 + b x + c.
    double disc = b * b - 4 * a * c;
    charge(work, 2);
    if (disc > 1e-13) {
      double r = std::sqrt(disc);
      roots[n++] = (-b - r) / (2 * a);
      roots[n++] = (-b + r) / (2 * a);
    } else if (disc >= -1e-13) {
      roots[n++] = -b / (2 * a);
    }
    charge(work, 2 * n);
    bool haszero = false;
    // When c is 0 as well, the quadratic already yields 0, and adding it again would list the root
    // twice.
    for (int k = 0; k < n; ++k) haszero = haszero || std::fabs(roots[k]) <= 1e-10;
    if (!haszero) roots[n++] = 0;
    std::sort(roots, roots + n);
    *count = n;
    return;
  }
  double p = (3 * a * c - b * b) / (3 * a * a);
  double q = (2 * b * b * b - 9 * a * b * c + 27 * a * a * d) / (27 * a * a * a);
  double s = b / (3 * a);
  double D = p * p * p / 27 + q * q / 4;
  if (D > 1e-10) {
    double r = std::sqrt(D);
    roots[n++] = cbrtsigned(-q / 2 + r) + cbrtsigned(-q / 2 - r) - s;
    charge(work, 6);
  } else if (D < -1e-10) {
    // D < 0 implies p < 0, so both square roots here are real. The clamp below absorbs rounding
    // that would push the argument past 1 in size, where acos returns NaN.
    double m = 2 * std::sqrt(-p / 3);
    double arg = std::clamp((3 * q / (2 * p)) * std::sqrt(-3 / p), -1.0, 1.0);
    double theta = std::acos(arg) / 3;
    for (int k = 0; k < 3; ++k) roots[n++] = m * std::cos(theta - 2 * PI * k / 3) - s;
    std::sort(roots, roots + n);
    charge(work, 15);
  } else {
    if (std::fabs(p) <= 1e-10 || std::fabs(q) <= 1e-10) {
      roots[n++] = -b / (3 * a);
    } else {
      // One double and one single root: x^3 - 3x + 2 has p = -3 and q = 2, so dbl = 1 and one =
      // -2.
      double dbl = -3 * q / (2 * p) - s, one = 3 * q / p - s;
      roots[n++] = std::min(dbl, one);
      roots[n++] = std::max(dbl, one);
    }
    charge(work, 2);
  }
  *count = n;
}

void clearnlpolyanalysis(Env *env, NlPoly *poly) {
  envfreep(env, &poly->statx);
  envfreep(env, &poly->staty);
  envfreep(env, &poly->statkind);
  envfreep(env, &poly->inflx);
  envfreep(env, &poly->curv);
  envfreep(env, &poly->bitangent);
  // -1 means not analysed, while 0 is a real result. With -1, nlpolybounds leaves its bounds
  // alone.
  poly->nstat = -1;
  poly->ninfl = -1;
}

// Any earlier analysis is freed before a new one is stored. The branches take the highest
// coefficient beyond 1e-10 in size as the leading one, so a quartic with c4 near 0 is handled as a
// cubic or a parabola.
int analysenlpoly(Env *env, NlPoly *poly, double *work) {
  if (poly->ncoefs <= 2) return 0;
  clearnlpolyanalysis(env, poly);
  charge(work, 5);
  const int n = poly->ncoefs;
  const Quartic Q(poly);
  const double c4 = Q.c4, c3 = Q.c3, c2 = Q.c2, c1 = Q.c1;
  // Inflection points and the curvature between them.
  int ninfl = 0;
  double infl[2] = {0, 0}, bit[2] = {NONE, NONE};
  int32_t curv[3] = {0, 0, 0};
  auto concave = [&](double x) { return Q.q2(x) < 0 ? 1 : 0; };
  if (n >= 5 && nonzero(c4)) {
    // Discriminant of the second derivative 12 c4 x^2 + 6 c3 x + 2 c2. For x^4 - 6x^2 it is 576,
    // so the inflection points are -1 and 1, and the samples at -2, 0 and 2 give convex, concave,
    // convex.
    double disc = 36 * c3 * c3 - 4 * 12 * c4 * 2 * c2;
    if (disc > 1e-13) {
      double r = std::sqrt(disc);
      double m1 = (-6 * c3 - r) / (24 * c4), m2 = (-6 * c3 + r) / (24 * c4);
      // A negative c4 yields the roots in descending order, but nlpolycurvature needs them
      // ascending.
      if (m1 > m2) std::swap(m1, m2);
      infl[0] = m1;
      infl[1] = m2;
      ninfl = 2;
      curv[0] = concave(m1 - 1);
      curv[1] = concave((m1 + m2) / 2);
      curv[2] = concave(m2 + 1);
      charge(work, 2);
    } else if (disc < -1e-13) {
      // Without a real root the second derivative has one sign everywhere. Its value at 0 is 2 c2;
      // when that is too close to 0 to decide, x = 1 is used.
      curv[0] = (2 * c2 < -1e-10 || (std::fabs(2 * c2) <= 1e-10 && Q.q2(1) < 0)) ? 1 : 0;
      charge(work, 2);
    } else {
      // A double root of the second derivative: the curvature keeps its
      // sign on both sides (x^4 at 0), so there is no inflection point.
      double l = -6 * c3 / (2 * 12 * c4);
      curv[0] = concave(l - 1);
      curv[1] = concave(l + 1);
      if (curv[0] != curv[1]) {
        infl[0] = l;
        ninfl = 1;
      } else {
        curv[1] = 0;
      }
    }
    charge(work, 6);
  } else if (n >= 4 && nonzero(c3)) {
    double l = -2 * c2 / (6 * c3);
    infl[0] = l;
    ninfl = 1;
    curv[0] = concave(l - 1);
    curv[1] = concave(l + 1);
    charge(work, 4);
  } else if (nonzero(c2)) {
    curv[0] = c2 < 0 ? 1 : 0;
    charge(work, 2);
  } else {
    curv[0] = CURV_LINEAR;
    charge(work, 1);
  }
  if (ninfl == 2) {
    // The quartic equals c4 (x^2 + h x + k)^2 plus a linear function, with k = c2/(2 c4) - c3^2/(8
    // c4^2). That linear function is the double tangent, and the roots of the square are the
    // points where it touches: -1.732 and 1.732 for x^4 - 6x^2.
    double h = c3 / (2 * c4);
    double disc = h * h - 4 * (c2 / (2 * c4) - c3 * c3 / (8 * c4 * c4));
    if (disc > 1e-13) {
      double r = std::sqrt(disc);
      bit[0] = (-h - r) / 2;
      bit[1] = (-h + r) / 2;
    } else if (disc >= -1e-13) {
      bit[0] = -h / 2;
    }
    charge(work, 2);
  }
  // Stationary points.
  charge(work, 9);
  int nstat = 0;
  double sx[3], sy[3];
  int32_t sk[3];
  if (n >= 5 && nonzero(c4)) {
    cubicroots(&nstat, sx, work, 4 * c4, 3 * c3, 2 * c2, c1);
    for (int k = 0; k < nstat; ++k) {
      double x = sx[k], t = Q.q2(x);
      if (std::fabs(t) > 1e-10) {
        // Kinds are -1 for a minimum, 1 for a maximum and 0 for neither.
        sk[k] = t > 0 ? -1 : 1;
      } else {
        // With the second derivative near 0, a nonzero third derivative means the curve passes
        // through without an extreme; if that vanishes too, the sign of the fourth derivative
        // decides.
        double v = 24 * c4 * x + 6 * c3;
        sk[k] = std::fabs(v) > 1e-10 ? 0 : (24 * c4 > 1e-10 ? -1 : 1);
      }
      sy[k] = Q.q(x);
    }
    charge(work, 10 * nstat + 3 * nstat + 4);
  } else if (n >= 4 && nonzero(c3)) {
    double disc = 4 * c2 * c2 - 12 * c3 * c1;
    if (disc > 1e-13) {
      double r = std::sqrt(disc);
      sx[0] = (-2 * c2 - r) / (6 * c3);
      sx[1] = (-2 * c2 + r) / (6 * c3);
      if (sx[0] > sx[1]) std::swap(sx[0], sx[1]);
      nstat = 2;
    } else if (disc >= -1e-13) {
      sx[0] = -2 * c2 / (6 * c3);
      nstat = 1;
    } else {
      charge(work, 5);
    }
    if (nstat > 0) {
      charge(work, 2);
      for (int k = 0; k < nstat; ++k) {
        double x = sx[k], t = 6 * c3 * x + 2 * c2;
        sk[k] = t > 1e-10 ? -1 : t < -1e-10 ? 1 : 0;
        sy[k] = ((c3 * x + c2) * x + c1) * x + Q.c0;
      }
      charge(work, 8 * nstat + 3 * nstat + 3);
    }
  } else if (nonzero(c2)) {
    // The vertex of the parabola: 2x^2 - 3x + 1 gives x = 0.75, value -0.125 and kind -1.
    sx[0] = -c1 / (2 * c2);
    sk[0] = c2 > 0 ? -1 : 1;
    sy[0] = (c2 * sx[0] + c1) * sx[0] + Q.c0;
    nstat = 1;
    charge(work, 5);
  }
  // Store; on a failure what was stored so far stays.
  poly->ninfl = ninfl;
  // There is one curvature class per piece between inflection points, hence ninfl + 1 entries.
  if (!store(env, &poly->inflx, infl, ninfl) || !store(env, &poly->curv, curv, ninfl + 1) ||
      (ninfl == 2 && !store(env, &poly->bitangent, bit, 2)))
    return TVK_ERROR_OUT_OF_MEMORY;
  poly->nstat = nstat;
  if (!store(env, &poly->statx, sx, nstat) || !store(env, &poly->staty, sy, nstat) ||
      !store(env, &poly->statkind, sk, nstat))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Hands out the polynomial's own arrays, not copies, so they are invalid once the analysis is
// cleared or computed again. Null outputs are skipped.
void getnlpolyanalysis(const NlPoly *poly, int *nstat, double **statx, double **staty, int **statkind, int *ninfl,
                       double **inflx, int **curv, double **bitangent) {
  if (nstat) *nstat = poly->nstat;
  if (statx) *statx = poly->statx;
  if (staty) *staty = poly->staty;
  if (statkind) *statkind = poly->statkind;
  if (ninfl) *ninfl = poly->ninfl;
  if (inflx) *inflx = poly->inflx;
  if (curv) *curv = poly->curv;
  if (bitangent) *bitangent = poly->bitangent;
}

void nlpolybounds(const NlPoly *poly, double *flo, double *fhi, double *work, double xlb, double xub) {
  if (poly->nstat < 0 || poly->ninfl < 0) return;
  double lo = 1e100, hi = -1e100;
  for (int k = 0; k < poly->nstat; ++k) {
    double x = poly->statx[k];
    // The 1e-7 margin can admit a point just outside the interval, which can widen the range but
    // not cut off values.
    if (x < xlb - 1e-7 || x > xub + 1e-7) continue;
    if (poly->statkind[k] == -1) lo = std::min(lo, poly->staty[k]);
    if (poly->statkind[k] == 1) hi = std::max(hi, poly->staty[k]);
  }
  charge(work, 3.0 * poly->nstat);
  const Quartic Q(poly);
  int low = std::min(poly->ncoefs, 5);
  double a = Q.q(xlb), b = Q.q(xub);
  charge(work, 2.0 * low);
  lo = std::min({lo, a, b});
  hi = std::max({hi, a, b});
  // The negated comparisons also catch NaN. If either end is unusable, neither bound is tightened.
  if (!(lo >= -1e30) || !(hi <= 1e30)) return;
  int seen = 0;
  for (int deg = 5; deg < poly->ncoefs; ++deg) {
    double c = poly->coefs[poly->ncoefs - 1 - deg];
    if (!nonzero(c)) continue;
    ++seen;
    double t = c * std::pow(xlb, deg), u = c * std::pow(xub, deg);
    if (!(t >= -1e30) || !(u <= 1e30) || !(u >= -1e30) || !(t <= 1e30)) {
      charge(work, seen);
      return;
    }
    if (deg % 2 == 1) {
      lo += std::min(t, u);
      hi += std::max(t, u);
    } else if (xlb >= 0 || xub <= 0) {
      lo += std::min(t, u);
      hi += std::max(t, u);
    } else if (c > 0) {
      // An even power on an interval around 0 reaches 0 there, so it moves one end. For x^6 + x^2
      // over [-1, 2], the low part gives [0, 4] and x^6 adds 64 to the upper end: [0, 68].
      hi += std::max(t, u);
    } else {
      lo += std::min(t, u);
    }
  }
  charge(work, seen);
  *flo = std::max(*flo, lo);
  *fhi = std::min(*fhi, hi);
}

// With force set, a polynomial of degree above 4 gets the class of its degree <= 4 part alone. For
// x^4 - 6x^2, [-3, -2] is convex, [-0.5, 0.5] is concave and [0, 3] is mixed.
int nlpolycurvature(const NlPoly *poly, int force, double *work, double xlb, double xub) {
  if (poly->ncoefs <= 2) return CURV_LINEAR;
  if (poly->ncoefs >= 6 && !force) return CURV_MIXED;
  switch (poly->ninfl) {
    case 0: charge(work, 1); return poly->curv[0];
    case 1:
      charge(work, 2);
      if (xub <= poly->inflx[0]) return poly->curv[0];
      if (xlb >= poly->inflx[0]) return poly->curv[1];
      return CURV_MIXED;
    case 2:
      charge(work, 3);
      if (xub <= poly->inflx[0]) return poly->curv[0];
      if (xlb >= poly->inflx[1]) return poly->curv[2];
      if (poly->inflx[0] <= xlb && xub <= poly->inflx[1]) return poly->curv[1];
      return CURV_MIXED;
    default: return CURV_MIXED;
  }
}

}  // namespace tvk
