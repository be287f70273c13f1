// Building blocks of the envelope rows: the single tangent and secant row,
// sets of tangents spread by slope angle, grids, the convexity class of a
// function over an interval, slope windows and value ranges, and Newton's
// method for the tangent that touches the graph and passes through a given
// graph point (the line that bridges an inflection point).
#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double HALFPI = PI / 2;
// The double just below 1e-5: grids and windows narrower than this
// collapse.
constexpr double MINSTEP = 9.999999999999999e-06;
constexpr double MINSLOPE = 1e-6;
constexpr double MAXSLOPE = 1e6;
constexpr double MAXRHS = 1e20;
// Magnitudes from here on count as infinite in enveltangents, which then skips its nearly-linear
// test.
constexpr double INF = 1e30;
// Sizes the local array in enveltangents: k is clamped to this and the two interval ends add two
// more points, so the grid holds at most 6.
constexpr int MAXTANGENTS = 4;

// A null work pointer means that the caller keeps no effort count.
void charge(double *work, double k) {
  if (work) *work += k;
}

// A zero slope fails as well, so a horizontal tangent, such as one at the peak of a sine, ends as
// the placeholder row. NaN fails both comparisons.
bool slopeok(double m) { return std::fabs(m) >= MINSLOPE && std::fabs(m) <= MAXSLOPE; }

double fval(int type, int ncoef, const double *coefs, double x, double a) {
  return funcvalue(type, ncoef, coefs, x, a);
}

// The row of side B with slope m through (u, v), u in t; the placeholder
// when the slope or the right-hand side is out of range.
void linerow(int side, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, double m, double u, double v,
             double shift) {
  if (slopeok(m)) {
    // The line y = v + m*(x + shift - u), with t = x + shift, is multiplied by side and sorted
    // into x, y and constant. For the square function at u = 3 with side 1 and shift 0, m = 6 and
    // v = 9 give xcoef -6 and rhs -18 + 9 = -9, that is y = 6x - 9.
    double xc = -side * m;
    double r = (u - shift) * xc + side * v;
    if (std::fabs(r) <= MAXRHS) {
      *xcoef = xc;
      *ycoef = side;
      *relaxcoef = 0.0;
      *rhs = r;
      return;
    }
  }
  enveldummyrow(xcoef, ycoef, relaxcoef, rhs);
}

// Comparing with 0 rather than 1 keeps this right for negative n, where -3 % 2 is -1.
bool isodd(int n) { return n % 2 != 0; }

// Rounds to nearest with halves going up, so 2.5 gives 3 and -2.5 gives -2.
int roundexp(double a) { return static_cast<int>(std::floor(a + 0.5)); }

// The centre k*pi of the tangent branch that holds x.
double tancentre(double x) { return std::floor((x + HALFPI) / PI) * PI; }

// The result may be empty, with lo above hi; envelranges tests the width before it relies on a
// window.
void intersect(double *lo, double *hi, double lb, double ub) {
  *lo = std::max(*lo, lb);
  *hi = std::min(*hi, ub);
}

// Solves |1/(m*t)| = 1/tau and = tau for t, m being the natural log of the base. The natural log
// with tau = 0.001 gives [0.001, 1000]. A base below 1 makes m negative, hence the changed signs.
void slopewinlog(int type, double *lo, double *hi, double *work, double a, double tau, double lb, double ub) {
  double m = 1.0;
  if (type == FT_LOGA) {
    // The log of a base this close to 1 is nearly 0 and would be a divisor below, so the caller's
    // lo and hi stay as they were.
    if (std::fabs(a - 1) <= 1e-10) return;
    m = std::log(a);
  } else {
    a = std::exp(1.0);
  }
  if (a > 1) {
    *lo = tau / m;
    *hi = 1 / (m * tau);
  } else {
    *lo = -tau / m;
    *hi = -1 / (m * tau);
  }
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

// The slope is 1/cos^2, at least 1, so only the steep ends are cut: the slope reaches 1/tau where
// the cosine is sqrt(tau). The branch is the one that holds lb.
void slopewintan(double *lo, double *hi, double *work, double tau, double lb, double ub) {
  double k = tancentre(lb);
  double w = std::acos(std::sqrt(tau));
  *lo = k - w;
  *hi = k + w;
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

void slopewinlogistic(double *lo, double *hi, double *work, double tau, double lb, double ub) {
  // With y = e^t the slope is y/(1+y)^2; setting it to tau gives a quadratic whose larger root is
  // taken here. The slope peaks at 1/4, so tau must not exceed 0.25 or the square root is
  // undefined. For tau = 0.001, w is about 6.906.
  double w = std::log(((1 - 2 * tau) + std::sqrt(1 - 4 * tau)) / (2 * tau));
  *lo = -w;
  *hi = w;
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

// The value range of item "|f| within 1e8"; false when the type keeps
// [xlb, xub].
bool valuerange(int type, double *g, double *f, double *work, double a, double xlb, double xub) {
  switch (type) {
    case FT_EXP:
    case FT_EXPA: {
      double m = 1.0;
      if (type == FT_EXPA) {
        if (std::fabs(a - 1) <= 1e-10) return false;
        m = std::log(a);
      } else {
        a = std::exp(1.0);
      }
      // For the natural exponential the upper end is ln(1e8), about 18.42. With a base below 1 the
      // function grows to the left, so the computed limit becomes the lower end.
      if (a > 1) {
        *g = -1e8;
        *f = std::log(1e8) / m;
      } else {
        *g = std::log(1e8) / m;
        *f = 1e8;
      }
      charge(work, 2);
      return true;
    }
    case FT_LOG:
    case FT_LOGA:
      if (type == FT_LOGA && std::fabs(a - 1) <= 1e-10) return false;
      *g = 1e-10;
      *f = 1e8;
      charge(work, 2);
      return true;
    case FT_POW: {
      if (std::fabs(a) <= 1e-10 || std::fabs(a - 1) <= 1e-10) return false;
      // An interval that is just the point 0 lands here, since this test precedes the one on xub.
      // For a = 2 the upper end is 1e4; for a = -1 the lower end is 1e-8, which keeps away from
      // the pole.
      if (xlb >= 0) {
        if (a > 1) {
          *g = 0;
          *f = std::pow(1e8, 1 / a);
        } else if (a < 0) {
          *g = std::pow(1e8, 1 / a);
          *f = 1e8;
        } else {
          *g = 0;
          *f = 1e8;
        }
      } else if (xub <= 0) {
        if (a > 0) {
          *g = -std::pow(1e8, 1 / a);
          *f = 0;
        } else {
          *g = -1e8;
          *f = -std::pow(1e8, 1 / a);
        }
      } else {
        // With 0 inside the interval a negative power has a pole there, so no single range fits.
        if (a <= 0) return false;
        double r = std::pow(1e8, 1.0 / roundexp(a));
        *g = -r;
        *f = r;
      }
      charge(work, 2);
      return true;
    }
    case FT_SIGNPOW: {
      if (!(a > 1 + 1e-10)) return false;
      double r = std::pow(1e8, 1 / a);
      *g = xlb >= 0 ? 0.0 : -r;
      *f = xub <= 0 ? 0.0 : r;
      charge(work, 2);
      return true;
    }
    case FT_TAN: {
      double k = tancentre(xlb);
      // Only an interval inside one branch gets a range; its ends stay 1e-7 short of the two
      // poles.
      if (xub - xlb <= PI && xub - k <= HALFPI) {
        *g = k - 1.5707962267948965;
        *f = k + 1.5707962267948965;
        charge(work, 2);
        return true;
      }
      return false;
    }
    case FT_LOGISTIC:
      if (xlb < 0 && 0 < xub) {
        *g = -100;
        *f = 100;
      } else {
        *g = -1e8;
        *f = 1e8;
      }
      charge(work, 2);
      return true;
    default: return false;
  }
}

double sgn(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

}  // namespace

void enveldummyrow(double *xcoef, double *ycoef, double *relaxcoef, double *rhs) {
  *xcoef = 1.0;
  *ycoef = 1.0;
  *relaxcoef = -1.0;
  *rhs = 0.0;
}

// Here u is in t, the function's own argument, while the row is written in x = t - shift; linerow
// does the conversion.
void enveltangentrow(int type, int side, int ncoef, const double *coefs, double *xcoef, double *ycoef,
                     double *relaxcoef, double *rhs, double u, double shift, double a) {
  double v = fval(type, ncoef, coefs, u, a);
  double m = funcderiv(type, ncoef, coefs, u, a);
  linerow(side, xcoef, ycoef, relaxcoef, rhs, m, u, v, shift);
}

void envelsecantrow(int type, int side, int ncoef, const double *coefs, double *xcoef, double *ycoef,
                    double *relaxcoef, double *rhs, double x1, double x2, double shift, double a) {
  double f1 = fval(type, ncoef, coefs, x1, a);
  double f2 = fval(type, ncoef, coefs, x2, a);
  // With x1 equal to x2 this is 0/0, and the NaN slope makes linerow write the placeholder.
  double m = (f2 - f1) / (x2 - x1);
  // Anchor the line at the end with the smaller numbers.
  bool right = std::fabs(x2) < std::fabs(x1) && std::fabs(f2) < std::fabs(f1);
  linerow(side, xcoef, ycoef, relaxcoef, rhs, m, right ? x2 : x1, right ? f2 : f1, shift);
}

// Needs *n of at least 2 and room for that many values. lo may exceed hi, which happens when
// enveltangents passes slope angles of a concave function, so the step is judged by its magnitude.
// The caller must read *n again, as a collapse sets it to 2.
void envelgrid(int *n, double *out, double *work, double lo, double hi) {
  double step = (hi - lo) / (*n - 1);
  if (std::fabs(step) < MINSTEP) {
    *n = 2;
    out[0] = lo;
    out[1] = hi;
  } else {
    for (int k = 0; k < *n - 1; k++) out[k] = lo + k * step;
    // Stored directly so that rounding in lo + k * step can't shift the last point off hi.
    out[*n - 1] = hi;
  }
  charge(work, 2.0 * (*n - 1));
}

// Appends rows from *cursor on and advances it, placeholders included. inclleft and inclright tell
// whether the tangents at x1 and x2 count among the k.
void enveltangents(int k, int type, int side, int ncoef, const double *coefs, int *cursor, int inclleft,
                   int inclright, double x1, double x2, double shift, double a, double *xcoef, double *ycoef,
                   double *relaxcoef, double *rhs, double *work) {
  k = std::clamp(k, 0, MAXTANGENTS);
  int cl = inclleft ? 1 : 0, cr = inclright ? 1 : 0;
  // Grid size with both ends, used or not. For k = 3 with only the left end included, n = 4 and
  // the final loop runs over i = 0 to 2, giving three tangents. With k = 1 and both ends included,
  // the floor of 2 gives two.
  int n = std::max(k - cl - cr + 2, 2);
  charge(work, 3);
  double f1 = fval(type, ncoef, coefs, x1, a);
  double f2 = fval(type, ncoef, coefs, x2, a);
  double mid = 0.5 * (x1 + x2);

  if (*cursor >= ENVEL_MAXSLOTS) return;
  int c = *cursor;
  // Nearly linear over the interval: one tangent parallel to the chord
  // stands for the whole set.
  if (std::fabs(x1) < INF && std::fabs(x2) < INF && std::fabs(f1) < INF && std::fabs(f2) < INF &&
      std::fabs(fval(type, ncoef, coefs, mid, a) - 0.5 * (f1 + f2)) < 1e-6) {
    if (type == FT_POLY) {
      enveltangentrow(type, side, ncoef, coefs, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, mid, shift, a);
    } else {
      double m = (f2 - f1) / (x2 - x1);
      // By the mean value theorem a smooth function has the chord's slope somewhere inside the
      // interval; the tangent there is parallel to the chord. If the inverse finds no such point,
      // the midpoint tangent takes its place.
      double u = funcderivinverse(type, ncoef, coefs, mid, m, a);
      if (u == FUNC_UNDEFINED) {
        enveltangentrow(type, side, ncoef, coefs, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, mid, shift, a);
      } else {
        linerow(side, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, m, u, fval(type, ncoef, coefs, u, a), shift);
      }
    }
    charge(work, 7);
    // A relaxcoef of 0 marks a real row, as linerow writes it; the placeholder carries -1 and
    // keeps its right-hand side of 0.
    if (relaxcoef[c] == 0.0) rhs[c] += 1e-9;
    *cursor = c + 1;
    return;
  }

  double pts[MAXTANGENTS + 2];
  if (type == FT_POLY) {
    envelgrid(&n, pts, work, x1, x2);
  } else {
    // Spread the tangent slopes evenly by angle.
    double s1 = funcderiv(type, ncoef, coefs, x1, a);
    double s2 = funcderiv(type, ncoef, coefs, x2, a);
    charge(work, 4);
    int planned = n;
    // Even angles stop a very steep end from taking all the points: end slopes 1 and 1e6 with
    // three points give a middle angle near 67.5 degrees, slope about 2.41, where even slopes
    // would give about 5e5. Nearly equal angles collapse the grid to its ends, leaving only the
    // end tangents that were asked for.
    envelgrid(&n, pts, work, std::atan(s1), std::atan(s2));
    int done = 0;
    bool failed = false;
    for (int i = 1; i < n - 1; i++) {
      double u = funcderivinverse(type, ncoef, coefs, mid, std::tan(pts[i]), a);
      if (u == FUNC_UNDEFINED) {
        failed = true;
        break;
      }
      pts[i] = u;
      done++;
    }
    charge(work, 5.0 * (1 + done));
    // The loop turned only the inner angles into arguments, so the two ends still hold angles and
    // must be replaced.
    pts[0] = x1;
    pts[n - 1] = x2;
    // After a failed inversion pts mixes arguments with angles, so the whole grid is rebuilt,
    // evenly spaced in the argument.
    if (failed) {
      n = planned;
      envelgrid(&n, pts, work, x1, x2);
    }
  }
  for (int i = 1 - cl; i <= n - 2 + cr && c < ENVEL_MAXSLOTS; i++, c++) {
    enveltangentrow(type, side, ncoef, coefs, xcoef + c, ycoef + c, relaxcoef + c, rhs + c, pts[i], shift, a);
    charge(work, 5);
  }
  *cursor = c;
}

// *cls is left alone for a null polynomial and for types without a case, so the caller must set it
// beforehand.
void envelclassify(const NlPoly *poly, int type, int *cls, double *work, double a, double ylb, double yub,
                   double xlb, double xub) {
  switch (type) {
    case FT_POLY:
      if (poly) *cls = nlpolycurvature(poly, 0, work, xlb, xub);
      return;
    case FT_EXP:
    case FT_EXPA: *cls = ENVCLASS_CONVEX; return;
    case FT_LOG: *cls = ENVCLASS_CONCAVE; return;
    case FT_LOGA: *cls = a > 1 ? ENVCLASS_CONCAVE : ENVCLASS_CONVEX; return;
    case FT_POW: {
      // A fractional power is real only for non-negative arguments. Raising xlb to 0 also means
      // that the parity tests on the rounded exponent below are reached by integral exponents
      // alone.
      if (!isintegralexp(a)) xlb = std::max(xlb, 0.0);
      if (std::fabs(a) <= 1e-10 || std::fabs(a - 1) <= 1e-10) {
        *cls = ENVCLASS_LINEAR;
      } else if (xlb >= -1e-10) {
        *cls = (a > 1 || a < 0) ? ENVCLASS_CONVEX : ENVCLASS_CONCAVE;
      } else {
        int n = roundexp(a);
        if (xub <= 1e-10) {
          *cls = isodd(n) ? ENVCLASS_CONCAVE : ENVCLASS_CONVEX;
        } else if (n < 0) {
          *cls = ENVCLASS_POWPOLE;
        } else {
          *cls = isodd(n) ? ENVCLASS_INFLECTION : ENVCLASS_CONVEX;
        }
      }
      return;
    }
    case FT_SIN: envelclasssin(cls, ylb, yub, xlb, xub, 0.0); return;
    // cos(x) = sin(x + pi/2), so the cosine uses the sine's test with a shifted phase.
    case FT_COS: envelclasssin(cls, ylb, yub, xlb, xub, HALFPI); return;
    case FT_TAN: {
      double k = tancentre(xlb);
      // Measured from the centre of the branch that holds xlb. For [1, 2] the centre is 0, and 2
      // lies past pi/2, so the first two tests fail and the pole case catches it; [-1, 1] falls
      // through to the inflection.
      if (xlb - k >= -1e-10 && xub - k <= HALFPI) {
        *cls = ENVCLASS_CONVEX;
      } else if (xub - k <= 1e-10) {
        *cls = ENVCLASS_CONCAVE;
      } else if (xub - xlb > PI || xub - k > HALFPI) {
        *cls = ENVCLASS_TANPOLE;
      } else {
        *cls = ENVCLASS_INFLECTION;
      }
      return;
    }
    case FT_LOGISTIC:
      if (xub <= 1e-10) {
        *cls = ENVCLASS_CONVEX;
      } else if (xlb >= -1e-10) {
        *cls = ENVCLASS_CONCAVE;
      } else {
        *cls = ENVCLASS_INFLECTION;
      }
      return;
    case FT_SIGNPOW:
      if (std::fabs(a - 1) <= 1e-10) {
        *cls = ENVCLASS_LINEAR;
      } else if (xub <= 1e-10) {
        *cls = ENVCLASS_CONCAVE;
      } else if (xlb >= -1e-10) {
        *cls = ENVCLASS_CONVEX;
      } else {
        *cls = ENVCLASS_INFLECTION;
      }
      return;
    default: return;
  }
}

void envelclasssin(int *cls, double ylb, double yub, double xlb, double xub, double phase) {
  if (xub - xlb <= HALFPI && yub - ylb <= 1e-6) {
    *cls = ENVCLASS_LINEAR;
  } else if (std::fabs(xub) > 1e10 || std::fabs(xlb) > 1e10 || xub - xlb > PI) {
    *cls = ENVCLASS_MIXED;
  } else {
    // h and k number the sine's zeros at or outside the two ends; the 1e-9 slack forgives an end
    // that misses a zero by rounding. [0.5, 2] gives 0 and 1, concave; [4, 6] gives 1 and 2,
    // convex; [2, 4] gives 0 and 2, mixed.
    double h = std::floor((xlb + phase) / PI + 1e-9);
    double k = std::ceil((xub + phase) / PI - 1e-9);
    if (k - h == 1) {
      // Between two zeros: concave where the sine is non-negative.
      *cls = std::fmod(h, 2.0) == 0 ? ENVCLASS_CONCAVE : ENVCLASS_CONVEX;
    } else {
      *cls = ENVCLASS_MIXED;
    }
  }
}

// The result is 1 where the graph turns from concave to convex at the inflection as x grows, -1
// for the reverse, and 0 for types not handled here.
void envelorient(int type, int *orient, double x) {
  switch (type) {
    case FT_POW:
    case FT_TAN:
    case FT_SIGNPOW: *orient = 1; return;
    case FT_LOGISTIC: *orient = -1; return;
    case FT_SIN:
    case FT_COS: {
      double r = std::fmod(x, 2 * PI);
      // fmod keeps the sign of x, so negative results are moved into [0, 2*pi). For the sine, x =
      // -2.5 becomes about 3.78, in the half period around the inflection at pi, and gives 1.
      if (r < 0) r += 2 * PI;
      if (type == FT_SIN) {
        *orient = (r >= HALFPI && r <= 3 * HALFPI) ? 1 : -1;
      } else {
        *orient = r <= PI ? 1 : -1;
      }
      return;
    }
    default: *orient = 0; return;
  }
}

// Solves |m|*e^(m*t) = tau and = 1/tau for t. The natural exponential with tau = 0.001 gives about
// [-6.91, 6.91]. For a base below 1 the flat end is on the right, so the two formulas trade
// places.
void envelslopewinexp(int type, double *lo, double *hi, double *work, double a, double tau, double lb, double ub) {
  double m = 1.0;
  if (type == FT_EXPA) {
    if (std::fabs(a - 1) <= 1e-10) return;
    m = std::log(a);
  } else {
    a = std::exp(1.0);
  }
  if (a > 1) {
    *lo = std::log(tau / m) / m;
    *hi = std::log(1 / (m * tau)) / m;
  } else {
    *hi = std::log(-tau / m) / m;
    *lo = std::log(-1 / (m * tau)) / m;
  }
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

// Inverts |a|*|t|^(a-1) at tau and 1/tau; a = 2 with tau = 0.001 gives [0.0005, 500]. Exponents
// below 1 have their steep end next to 0, which swaps the two limits. Early returns leave lo and
// hi untouched.
void envelslopewinpow(double *lo, double *hi, double *work, double a, double tau, double lb, double ub) {
  if (std::fabs(a - 1) <= 1e-10 || std::fabs(a) <= 1e-10) return;
  double p = 1 / (a - 1);
  if (lb >= 0) {
    if (a > 1) {
      *lo = std::pow(tau / a, p);
      *hi = std::pow(1 / (a * tau), p);
    } else if (a > 0) {
      *lo = std::pow(1 / (a * tau), p);
      *hi = std::pow(tau / a, p);
    } else {
      *lo = std::pow(-1 / (a * tau), p);
      *hi = std::pow(-tau / a, p);
    }
  } else if (ub <= 0) {
    *hi = -std::pow(a > 0 ? tau / a : -1 / (a * tau), p);
    *lo = -std::pow(a > 0 ? 1 / (a * tau) : -tau / a, p);
  } else {
    int n = roundexp(a);
    // Across 0 only the steep ends are cut; a power below 2 has no such
    // window.
    if (a <= 0 || n < 2) return;
    // The flat stretch around 0 lies inside the interval and can't be cut off without splitting
    // it. For a = 3 and tau = 0.001, r is sqrt(333.3), about 18.26.
    double r = std::pow(1 / (n * tau), 1.0 / (n - 1));
    *lo = -r;
    *hi = r;
  }
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

void envelslopewinsignpow(double *lo, double *hi, double *work, double a, double tau, double lb, double ub) {
  if (!(a > 1)) return;
  double p = 1 / (a - 1);
  if (lb >= 0) {
    *lo = std::pow(tau / a, p);
    *hi = std::pow(1 / (a * tau), p);
  } else if (ub > 0) {
    double r = std::pow(1 / (a * tau), p);
    *lo = -r;
    *hi = r;
  } else {
    *hi = -std::pow(tau / a, p);
    *lo = -std::pow(1 / (a * tau), p);
  }
  charge(work, 2);
  intersect(lo, hi, lb, ub);
}

// Types without a case, such as the polynomial, sine and cosine, leave lo and hi as passed, so
// both must hold the bounds on entry.
void envelslopewindow(int type, double *lo, double *hi, double *work, double a, double tau, double lb, double ub) {
  switch (type) {
    case FT_EXP:
    case FT_EXPA: envelslopewinexp(type, lo, hi, work, a, tau, lb, ub); return;
    case FT_LOG:
    case FT_LOGA: slopewinlog(type, lo, hi, work, a, tau, lb, ub); return;
    case FT_POW: envelslopewinpow(lo, hi, work, a, tau, lb, ub); return;
    case FT_SIGNPOW: envelslopewinsignpow(lo, hi, work, a, tau, lb, ub); return;
    case FT_TAN: slopewintan(lo, hi, work, tau, lb, ub); return;
    case FT_LOGISTIC: slopewinlogistic(lo, hi, work, tau, lb, ub); return;
    default: return;
  }
}

// Produces three intervals: [g, f] by function value, [wlo, whi] by slope, and [hlo, hhi], the
// smallest interval that covers both. All start as [xlb, xub], which is what remains when a step
// below doesn't apply.
void envelranges(int type, double *g, double *f, double *wlo, double *whi, double *hlo, double *hhi, double *work,
                 double a, double xlb, double xub) {
  *g = *wlo = *hlo = xlb;
  *f = *whi = *hhi = xub;
  bool keep = false;
  switch (type) {
    case FT_EXPA:
    case FT_LOGA: keep = std::fabs(a - 1) <= 1e-10; break;
    case FT_POW: keep = std::fabs(a) <= 1e-10 || std::fabs(a - 1) <= 1e-10 || (a < 0 && xlb < 0 && xub > 0); break;
    case FT_SIGNPOW: keep = std::fabs(a - 1) <= 1e-10; break;
    default: break;
  }
  if (keep) return;
  // The result can be ignored because a false return leaves g and f at the bounds set above.
  valuerange(type, g, f, work, a, xlb, xub);
  double ilo = xlb, ihi = xub;
  envelslopewindow(type, wlo, whi, work, a, 1e-6, xlb, xub);
  envelslopewindow(type, &ilo, &ihi, work, a, 0.001, xlb, xub);
  // Use the inner window wherever it leaves room.
  if (*whi - *wlo > MINSTEP) {
    // Each end is tightened by itself, and the second test uses the updated wlo. For the natural
    // exponential on [8, 12] the inner window ends near 6.91, left of the interval, so whi stays
    // 12; on [-20, 10] both ends tighten, to about -6.91 and 6.91.
    if (*whi - ilo > MINSTEP) *wlo = std::max(*wlo, ilo);
    if (ihi - *wlo > MINSTEP) *whi = std::min(*whi, ihi);
  }
  *hlo = std::min(*g, *wlo);
  *hhi = std::max(*whi, *f);
}

// Zero where the tangent at t passes through the graph point at p: f(t) - f(p) - f'(t)*(t - p), in
// some cases multiplied by a factor. enveltouchderiv differentiates exactly these forms, so the
// two must change together.
double enveltouchfunc(int type, double t, double p, double a) {
  switch (type) {
    case FT_SIN: return std::sin(t) - std::sin(p) - (t - p) * std::cos(t);
    case FT_TAN: {
      double q = std::tan(t);
      return q - std::tan(p) - (q * q + 1) * (t - p);
    }
    case FT_POW: {
      int n = roundexp(a);
      // For the cube with p = 2 the root is t = -1: 2 - 8 + 6 = 0, and the tangent y = 3x + 2
      // meets the graph again at (2, 8).
      if (n > 0 && isodd(n)) return (1 - n) * std::pow(t, n) - std::pow(p, n) + n * std::pow(t, n - 1) * p;
      // The same equation times -t^(1-n), which for negative n leaves t with positive exponents
      // only.
      return std::pow(t, 1 - n) * std::pow(p, n) - (1 - n) * t - n * p;
    }
    case FT_LOGISTIC: {
      double c = std::cosh(t / 2);
      // Multiplied by cosh(t/2), which is positive, so root and sign are unchanged.
      return 0.25 * (p - t) / c + 0.5 * c * (std::tanh(t / 2) - std::tanh(p / 2));
    }
    case FT_SIGNPOW: {
      double s = t >= 0 ? 1.0 : -1.0;
      double at = std::fabs(t);
      // The last term is -f(p) written for p on the other side of 0 from t. On the same side the
      // base -s * p is negative, and a fractional exponent gives NaN.
      return s * (1 - a) * std::pow(at, a) + a * std::pow(at, a - 1) * p + s * std::pow(-s * p, a);
    }
    default: return FUNC_UNDEFINED;
  }
}

double enveltouchderiv(int type, double t, double p, double a) {
  switch (type) {
    case FT_SIN: return (t - p) * std::sin(t);
    case FT_TAN: {
      double q = std::tan(t);
      return 2 * (p - t) * q * (q * q + 1);
    }
    case FT_POW: {
      int n = roundexp(a);
      if (n > 0 && isodd(n)) return n * (n - 1) * std::pow(t, n - 2) * p + n * (1 - n) * std::pow(t, n - 1);
      return (1 - n) * std::pow(t, -n) * std::pow(p, n) + n - 1;
    }
    case FT_LOGISTIC: {
      double c = std::cosh(t / 2);
      return (0.125 * (t - p) * std::tanh(t / 2) - 0.25) / c - 0.25 * std::tanh(p / 2) * std::sinh(t / 2) + 0.25 * c;
    }
    case FT_SIGNPOW: {
      double s = t >= 0 ? 1.0 : -1.0;
      double at = std::fabs(t);
      return a * (a - 1) * s * std::pow(at, a - 2) * p + (1 - a) * a * std::pow(at, a - 1);
    }
    default: return FUNC_UNDEFINED;
  }
}

// Newton's method held inside [lo, hi]. A return of 0 may also mean that a bound was taken because
// the step pointed out of the interval, so the point need not solve the touch equation. Errors
// raised before the iteration leave *point unset; later ones store the last iterate.
int enveltouchpoint(int type, double *point, double start, double lo, double hi, double p, double a) {
  double d = 0.0;
  double tau = 1e-12;
  if (type == FT_SIN || type == FT_COS || type == FT_TAN) {
    // Move to a standard period, where the tolerances mean something.
    if (std::fabs(start) > 1e10) return TVK_ERROR_NUMERIC;
    // Moving t, the bounds and p together by whole periods leaves the equation unchanged; d is
    // added back wherever *point is set.
    d = type == FT_TAN ? tancentre(start) : std::floor(start / (2 * PI)) * (2 * PI);
    if (std::fabs(d) > 1e8) return TVK_ERROR_NUMERIC;
    start -= d;
    lo -= d;
    hi -= d;
    p -= d;
    if (type == FT_TAN) {
      // tan(p) grows without limit near a pole, so p within 1e-7 of one is refused, and within
      // 0.001 the tolerance is loosened to what rounding allows.
      double dp = std::min(std::fabs(p - HALFPI), std::fabs(p + HALFPI));
      if (dp <= 1e-7) return TVK_ERROR_NUMERIC;
      tau = dp <= 0.001 ? 1e-9 : 1e-12;
    }
  } else if (type == FT_POW || type == FT_SIGNPOW) {
    double f0 = std::fabs(enveltouchfunc(type, start, p, a));
    double d0 = std::fabs(enveltouchderiv(type, start, p, a));
    double big = std::max(f0, d0);
    // Large starting values carry larger rounding errors, which a residual of 1e-12 could not get
    // below. FT_SIGNPOW replaces this with its own scale.
    tau = (big > 1e5 || (a >= 3 && big > 5000) || (a >= 5 && big > 500)) ? 1e-8 : 1e-12;
    if (type == FT_SIGNPOW) {
      if (a >= 2) {
        tau = f0 > 1000 ? 1e-8 : 1e-10;
      } else {
        tau = f0 > 1000 ? 1e-7 : (f0 > 1 ? 1e-9 : 1e-10);
      }
    }
  }

  double t = start;
  double F = enveltouchfunc(type, t, p, a);
  double sigma0 = sgn(F);
  double tn = t;
  for (int it = 0; it < 50; it++) {
    if (std::fabs(F) <= tau) {
      *point = t + d;
      return 0;
    }
    double D = enveltouchderiv(type, t, p, a);
    double delta = F / D;
    // A positive delta moves t left, so at lo the step would leave the interval and the bound is
    // the answer. Testing this before the size of D lets a bound count as success even where the
    // derivative vanishes.
    if (std::fabs(t - lo) <= tau && delta > 0) {
      *point = lo + d;
      return 0;
    }
    if (std::fabs(t - hi) <= tau && delta < 0) {
      *point = hi + d;
      return 0;
    }
    if (std::fabs(D) <= tau) {
      *point = t + d;
      return TVK_ERROR_NUMERIC;
    }
    tn = std::min(std::max(t - delta, lo), hi);
    F = enveltouchfunc(type, tn, p, a);
    // Iterates should approach the root from the side of the start. A crossing ends the search and
    // succeeds only if the residual is already small; an exact 0 also ends it here, as its sign
    // differs from sigma0.
    if (sgn(F) != sigma0) {
      *point = tn + d;
      return std::fabs(F) > 100 * tau ? TVK_ERROR_NUMERIC : 0;
    }
    // The step has stalled, through convergence or clamping, so the residual decides between
    // success and error.
    if (std::fabs(t - tn) <= tau) {
      *point = tn + d;
      return std::fabs(F) > 10 * tau ? TVK_ERROR_NUMERIC : 0;
    }
    t = tn;
  }
  *point = tn + d;
  return TVK_ERROR_NUMERIC;
}

// Adjusts the start before enveltouchpoint runs. For FT_SIGNPOW, hi serves as the fixed graph
// point p.
void enveltouchstart(int type, double *start, double a, double lo, double hi) {
  double v = *start;
  // For the cube with hi = 2 this is -4/3, just beyond the touch point at -1. The touch function
  // is convex there, so Newton walks to the root from the left without crossing it.
  double c = -hi * (a - 1) / a;
  switch (type) {
    case FT_POW:
      if (isodd(roundexp(a))) v = std::max(v, c);
      break;
    case FT_TAN:
      // On a pole the tangent and its derivative are useless for a first step; both corrections
      // move the start towards 0.
      if (std::fabs(v + HALFPI) <= 1e-6) v += 1e-4;
      if (std::fabs(v - HALFPI) <= 1e-6) v -= 1e-4;
      break;
    case FT_LOGISTIC: {
      double o = std::max(hi, -lo);
      // Far from 0 the curve is so flat that the touch point grows only about as the logarithm of
      // the distance to the far end. With a larger end of 16 the start is capped at 4.
      if (o >= 2) v = std::min(v, std::log2(o));
      break;
    }
    case FT_SIGNPOW: {
      v = std::max(v, c);
      if (a < 2 - 1e-10) {
        // Below exponent 2 the touch function bends sharply near 0; the
        // start moves towards 0 where it lies below its linearisation.
        double h = 2 * v / 3;
        double fv = enveltouchfunc(type, v, hi, a);
        // With a = 1.5, hi = 3 and v = -1, h is -2/3; the touch function there is about -1.250,
        // below the linear estimate of -1.196, so the start becomes -2/3.
        if (enveltouchfunc(type, h, hi, a) < fv + enveltouchderiv(type, v, hi, a) * (h - v)) v = h;
      }
      break;
    }
    default: break;
  }
  *start = v;
}

}  // namespace tvk
