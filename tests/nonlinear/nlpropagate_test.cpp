// Bound propagation through y = f(x): hand-worked boxes, and an
// enumeration check that no point of the graph inside the boxes is ever
// cut off, over random boxes of every function type.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../quietenv.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpropagate.h"

namespace {

using namespace tvk;
using tvktest::QuietInternalEnv;

constexpr double PI = 3.14159265358979323846;

// Input and output of one propagation step: the x and y bounds and the flag travel together. The
// flag defaults to 0, so four numbers in braces make a complete feasible box.
struct Box {
  double xl, xu, yl, yu;
  int32_t infeasible = 0;
};

using FuncPropagate = QuietInternalEnv;

// The box is taken by value and its copy is tightened in place, so the caller's box stays as it
// was and can be compared with the result. The two update switches select whether y is tightened
// from x and x from y; both are on by default. The coefficients n and c are needed by the
// polynomial type only.
Box run(Env *env, int type, double a, Box b, int updatey = 1, int updatex = 1, int n = 0,
        const double *c = nullptr) {
  propagatefunc(env, type, n, c, &b.xl, &b.xu, &b.yl, &b.yu, a, &b.infeasible, updatey, updatex);
  return b;
}

// Each case starts from one box and lists all four bounds after tightening. For the logistic, y =
// 0.5 maps back to x = 0 and y = 0.75 to log(0.75 / 0.25) = log 3. For the square, y in [1, 4]
// allows |x| up to 2, so -3 rises to -2; the gap between -1 and 1 stays, since one interval cannot
// express it. The tangent has a pole at PI / 2 inside [1, 2], so neither box can shrink.
TEST_F(FuncPropagate, HandWorkedBoxes) {
  const double e = std::exp(1.0);
  struct Case {
    const char *what;
    int type;
    double a;
    Box in;
    double xl, xu, yl, yu;
  } cases[] = {
      {"exp forward", FT_EXP, 0, {0, 1, -10, 10}, 0, 1, 1, e},
      {"exp backward", FT_EXP, 0, {0, 1, -10, 2}, 0, std::log(2.0), 1, 2},
      {"square forward", FT_POW, 2, {-3, 2, -1e30, 1e30}, -3, 2, 0, 9},
      {"square backward keeps both signs", FT_POW, 2, {-3, 2, 1, 4}, -2, 2, 1, 4},
      {"sine on a quarter period", FT_SIN, 0, {0, PI / 2, -5, 5}, 0, PI / 2, 0, 1},
      {"sine past its peak", FT_SIN, 0, {0, 4, -5, 5}, 0, 4, std::sin(4.0), 1},
      {"cosine preimage of [0.5, 1] near 0", FT_COS, 0, {-3, 3, 0.5, 1}, -PI / 3, PI / 3, 0.5, 1},
      {"tangent with a pole inside", FT_TAN, 0, {1, 2, -50, 50}, 1, 2, -50, 50},
      {"log forward", FT_LOG, 0, {1, e * e, -10, 10}, 1, e * e, 0, 2},
      {"logistic backward", FT_LOGISTIC, 0, {-100, 100, 0.5, 0.75}, 0, std::log(3.0), 0.5, 0.75},
      {"cube backward through negative y", FT_POW, 3, {-10, 10, -8, 27}, -2, 3, -8, 27},
      {"signed square backward", FT_SIGNPOW, 2, {-10, 10, -4, 9}, -2, 3, -4, 9},
      {"reciprocal forward", FT_POW, -1, {2, 4, -1e30, 1e30}, 2, 4, 0.25, 0.5},
      {"exp base 2 backward", FT_EXPA, 2, {-100, 100, 2, 8}, 1, 3, 2, 8},
      {"log base 10 backward", FT_LOGA, 10, {1e-3, 1e6, 1, 2}, 10, 100, 1, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Box b = run(env, k.type, k.a, k.in);
    ASSERT_EQ(b.infeasible, 0);
    // The tolerance is 1e-9 for a bound at zero and grows with the bound, to about 1e-7 at 100.
    EXPECT_NEAR(b.xl, k.xl, 1e-9 * (1 + std::fabs(k.xl)));
    EXPECT_NEAR(b.xu, k.xu, 1e-9 * (1 + std::fabs(k.xu)));
    EXPECT_NEAR(b.yl, k.yl, 1e-9 * (1 + std::fabs(k.yl)));
    EXPECT_NEAR(b.yu, k.yu, 1e-9 * (1 + std::fabs(k.yu)));
  }
}

// Once the flag is raised, the four bounds must come back bit for bit, not partly tightened, so
// they are compared exactly. The square case is typical: x in [1, 2] gives [1, 4], which does not
// meet [5, 6].
TEST_F(FuncPropagate, InfeasibleBoxesKeepTheirBounds) {
  struct Case {
    const char *what;
    int type;
    double a;
    Box in;
  } cases[] = {
      {"odd power of a positive x below zero", FT_POW, 3, {1, 2, -5, -1}},
      {"log of negative x", FT_LOG, 0, {-5, -1, -10, 10}},
      {"exp below zero", FT_EXP, 0, {-5, 5, -3, -1}},
      {"sine above one", FT_SIN, 0, {-5, 5, 1.5, 2}},
      {"square image misses y", FT_POW, 2, {1, 2, 5, 6}},
      {"crossed x box", FT_EXP, 0, {2, 1, -10, 10}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Box b = run(env, k.type, k.a, k.in);
    EXPECT_EQ(b.infeasible, 1);
    EXPECT_EQ(b.xl, k.in.xl);
    EXPECT_EQ(b.xu, k.in.xu);
    EXPECT_EQ(b.yl, k.in.yl);
    EXPECT_EQ(b.yu, k.in.yu);
  }
  // A flag set on entry stops the step.
  Box b{0, 1, -10, 10};
  // Without the flag this box would have y cut to [1, e], so finding -10 and 10 afterwards proves
  // that no work was done.
  b.infeasible = 1;
  b = run(env, FT_EXP, 0, b);
  EXPECT_EQ(b.yl, -10);
  EXPECT_EQ(b.yu, 10);
}

TEST_F(FuncPropagate, PointsAndNarrowImages) {
  // Both boxes points: collapsed to the midpoints, feasibility by the
  // violation at that point.
  double tiny = 2e-11;
  Box b = run(env, FT_EXP, 0, {1 - tiny, 1 + tiny, std::exp(1.0) - tiny, std::exp(1.0) + tiny});
  EXPECT_EQ(b.infeasible, 0);
  EXPECT_EQ(b.xl, b.xu);
  EXPECT_EQ(b.yl, b.yu);
  // exp(1) is about 2.718, so the point y = 3 is missed by roughly 0.28, far beyond rounding, and
  // the y bounds stay at 3.
  b = run(env, FT_EXP, 0, {1, 1, 3, 3});
  EXPECT_EQ(b.infeasible, 1);
  EXPECT_EQ(b.yl, 3);
  // A forward image narrower than 2e-10 while x is still open is widened,
  // not fixed: x in [0, 1.5e-10] gives exp in a band of about 1.5e-10.
  b = run(env, FT_EXP, 0, {0, 1.5e-10, -10, 10}, 1, 0);
  EXPECT_EQ(b.infeasible, 0);
  EXPECT_LT(b.yl, 1.0);
  EXPECT_GT(b.yu, std::exp(1.5e-10));
  // The expected width is the image's own 1.5e-10 plus 2e-10 of widening, 3.5e-10 in total. The x
  // update is switched off so that only the forward step acts.
  EXPECT_NEAR(b.yu - b.yl, 1.5e-10 + 2e-10, 1e-12);
  // Degree above three: no forward tightening.
  const double quartic[] = {1, 0, 0, 0, 0};
  // The true image of x^4 over [0, 1] is [0, 1], well inside [-7, 7], so a forward step would be
  // visible here.
  b = run(env, FT_POLY, 0, {0, 1, -7, 7}, 1, 1, 5, quartic);
  EXPECT_EQ(b.yl, -7);
  EXPECT_EQ(b.yu, 7);
  // A cubic written with a zero leading coefficient is a line.
  const double line[] = {0, 0, 2, 1};  // 2x + 1
  b = run(env, FT_POLY, 0, {-1e30, 1, -1e30, 1e30}, 1, 0, 4, line);
  // A line that rises over an x box open below has no lower bound, so yl must stay at -1e30 or
  // beneath it, while x = 1 gives the upper bound 2 * 1 + 1 = 3.
  EXPECT_LE(b.yl, -1e30);
  EXPECT_NEAR(b.yu, 3, 1e-12);
}

TEST(IntersectInterval, MeetsCrossesAndMisses) {
  const double t = 1e-6;
  double lo = 0, hi = 1;
  int32_t flag = 0;
  // The second interval starts t / 2 above the end of the first. That gap is within the tolerance,
  // so the two count as touching and both ends land in the middle of the gap, at 1 + t / 4.
  intersectinterval(&lo, &hi, &flag, 1 + t / 2, 2, t);
  EXPECT_EQ(flag, 0);
  EXPECT_DOUBLE_EQ(lo, 1 + t / 4);
  EXPECT_DOUBLE_EQ(hi, 1 + t / 4);
  lo = 0, hi = 1;
  // A gap of 2t exceeds the tolerance: the flag goes up and the interval is left alone.
  intersectinterval(&lo, &hi, &flag, 1 + 2 * t, 2, t);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
}

// A function type with its parameter and the x range its boxes are drawn
// from.
struct Kind {
  const char *name;
  int type;
  double a;
  double xmin, xmax;
  // Selects the types for the end-value test, where the image of an interval must be spanned by
  // the values at its two ends. False merely leaves a type out: power -0.5 has it false although
  // it falls throughout its range.
  bool monotone;
  int n = 0;  // POLY coefficients, highest power first
  double c[5] = {};
};

const Kind kinds[] = {
    {"exp", FT_EXP, 0, -20, 20, true},
    {"exp base 0.5", FT_EXPA, 0.5, -20, 20, true},
    {"exp base 3", FT_EXPA, 3, -20, 20, true},
    {"log", FT_LOG, 0, 1e-6, 100, true},
    {"log base 0.3", FT_LOGA, 0.3, 1e-6, 100, true},
    {"log base 2", FT_LOGA, 2, 1e-6, 100, true},
    {"square", FT_POW, 2, -10, 10, false},
    {"cube", FT_POW, 3, -10, 10, true},
    {"fourth power", FT_POW, 4, -5, 5, false},
    {"reciprocal", FT_POW, -1, -10, 10, false},
    {"inverse square", FT_POW, -2, -10, 10, false},
    {"square root", FT_POW, 0.5, 0, 100, true},
    {"power 1.5", FT_POW, 1.5, 0, 20, true},
    {"power -0.5", FT_POW, -0.5, 1e-6, 50, false},
    {"sine", FT_SIN, 0, -20, 20, false},
    {"cosine", FT_COS, 0, -20, 20, false},
    {"tangent", FT_TAN, 0, -6, 6, false},
    {"logistic", FT_LOGISTIC, 0, -40, 40, true},
    {"signed square", FT_SIGNPOW, 2, -10, 10, true},
    {"signed power 0.7", FT_SIGNPOW, 0.7, -10, 10, true},
    {"cubic", FT_POLY, 0, -4, 4, false, 4, {1, -2, -5, 6}},
    {"concave quadratic", FT_POLY, 0, -10, 10, false, 3, {-1, 2, 3}},
    {"line", FT_POLY, 0, -10, 10, true, 2, {-3, 1}},
    {"quartic", FT_POLY, 0, -3, 3, false, 5, {1, 0, -5, 0, 4}},
};

// Whether x lies where the function is taken to be defined.
bool indomain(const Kind &k, double x) {
  // Points this close to the edge of a domain are left out of the sampling, so the tests demand
  // nothing of the propagation there.
  if ((k.type == FT_LOG || k.type == FT_LOGA) && x <= 1e-10) return false;
  // A fractional exponent needs x >= 0, and a negative one must also keep away from the pole at
  // zero. Integral exponents take negative x and are handled by the next line when they are below
  // zero.
  if (k.type == FT_POW && !isintegralexp(k.a) && x < (k.a < 0 ? 1e-10 : 0)) return false;
  if (k.type == FT_POW && k.a < 0 && std::fabs(x) < 1e-10) return false;
  if (k.type == FT_TAN && std::fabs(std::cos(x)) < 1e-6) return false;
  return true;
}

TEST_F(FuncPropagate, NoGraphPointInsideTheBoxesIsCutOff) {
  // The fixed seed makes every run draw the same boxes, so a failure can be repeated.
  std::mt19937_64 rng(20261231);
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> ux(k.xmin, k.xmax), u01(0, 1);
    for (int trial = 0; trial < 1000; ++trial) {
      double x0 = ux(rng), x1 = ux(rng);
      if (x0 > x1) std::swap(x0, x1);
      // The remainders 0 and 5 never coincide, so at most one side of x is open. The y box uses
      // remainders modulo 7, which shares no factor with 10, so open x sides and open y sides meet
      // in all combinations.
      if (trial % 10 == 0) x0 = -1e30;  // some boxes open on one side
      if (trial % 10 == 5) x1 = 1e30;
      // y boxes around a sampled image, sometimes a narrow band and
      // sometimes open.
      double xs = x0 <= -1e30 ? x1 - 1 : x1 >= 1e30 ? x0 + 1 : x0 + (x1 - x0) * u01(rng);
      double fy = funcvalue(k.type, k.n, k.c, xs, k.a);
      // The negated comparison also catches NaN, for which a plain "too large" test would be
      // false. Such a y box is centred on 0 instead.
      if (!indomain(k, xs) || !(std::fabs(fy) < 1e12)) fy = 0;
      // Spans run from 0.01 to 100, evenly in the exponent, so narrow bands are drawn as often as
      // wide ones.
      double span = std::pow(10.0, -2 + 4 * u01(rng));
      double y0 = fy - span * u01(rng), y1 = fy + span * u01(rng);
      if (trial % 7 == 0) y0 = -1e30;
      if (trial % 7 == 3) y1 = 1e30;
      Box in{x0, x1, y0, y1};
      Box out = run(env, k.type, k.a, in, 1, 1, k.n, k.c);
      // Sample the graph over the x box (a finite window of an open side).
      double s0 = x0 <= -1e30 ? std::max(k.xmin, x1 - 50) : x0, s1 = x1 >= 1e30 ? std::min(k.xmax, x0 + 50) : x1;
      if (s1 < s0) continue;
      // Both ends of the window are sampled, since a bound cut slightly too far loses the points
      // at the end first.
      for (int i = 0; i <= 400; ++i) {
        double x = s0 + (s1 - s0) * i / 400.0;
        if (!indomain(k, x)) continue;
        double y = funcvalue(k.type, k.n, k.c, x, k.a);
        // Only points inside the original y box must survive; those outside may be cut. The test
        // uses y0 and y1, not the tightened bounds, which would excuse the very losses being
        // looked for.
        if (!(std::fabs(y) < 1e12) || y < y0 || y > y1) continue;
        // A single graph point inside both boxes proves them feasible, so a raised flag is wrong
        // whatever the bounds are.
        ASSERT_EQ(out.infeasible, 0) << "x " << x << " y " << y << " box [" << x0 << ", " << x1 << "] x [" << y0
                                     << ", " << y1 << "]";
        double tx = 1e-8 * (1 + std::fabs(x)), ty = 1e-8 * (1 + std::fabs(y));
        ASSERT_GE(x, out.xl - tx) << "box [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "]";
        ASSERT_LE(x, out.xu + tx) << "box [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "]";
        ASSERT_GE(y, out.yl - ty) << "x " << x << " box [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "]";
        ASSERT_LE(y, out.yu + ty) << "x " << x << " box [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "]";
      }
    }
  }
}

TEST_F(FuncPropagate, MonotoneImagesAreTheEndValues) {
  std::mt19937_64 rng(7);
  for (const Kind &k : kinds) {
    if (!k.monotone) continue;
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> ux(k.xmin, k.xmax);
    for (int trial = 0; trial < 1000; ++trial) {
      double x0 = ux(rng), x1 = ux(rng);
      if (x0 > x1) std::swap(x0, x1);
      // Nearly closed x boxes are skipped, because boxes that are almost points are subject to
      // collapsing to a midpoint.
      if (x1 - x0 < 1e-6) continue;
      // The y box is open on both sides and x is not updated, so the resulting y bounds are the
      // forward image alone.
      Box out = run(env, k.type, k.a, {x0, x1, -1e30, 1e30}, 1, 0, k.n, k.c);
      ASSERT_EQ(out.infeasible, 0);
      double f0 = funcvalue(k.type, k.n, k.c, x0, k.a), f1 = funcvalue(k.type, k.n, k.c, x1, k.a);
      // Some of these types fall, such as exp base 0.5 and the line -3x + 1, so the left end may
      // give the upper value.
      double lo = std::min(f0, f1), hi = std::max(f0, f1);
      // This happens on flat stretches: near x = -20 the exponential is about 2e-9, so an x box
      // 0.01 wide has an image only about 2e-11 wide.
      if (hi - lo <= 2e-10) continue;  // widened band, checked elsewhere
      EXPECT_NEAR(out.yl, lo, 1e-9 * (1 + std::fabs(lo))) << "[" << x0 << ", " << x1 << "]";
      EXPECT_NEAR(out.yu, hi, 1e-9 * (1 + std::fabs(hi))) << "[" << x0 << ", " << x1 << "]";
    }
  }
}

}  // namespace
