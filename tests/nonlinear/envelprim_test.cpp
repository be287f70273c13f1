// Envelope-row primitives: single rows and their acceptance limits, grids,
// tangent sets spread by slope angle, convexity classes against the
// sampled second derivative, slope windows against the derivative at their
// ends, touch functions against the tangent condition, and the Newton
// solver for touching points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/errors.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlfuncs.h"

namespace {

using namespace tvk;

constexpr double PI = 3.14159265358979323846;
constexpr double E = 2.718281828459045;

struct Slots {
  double xc[ENVEL_MAXSLOTS], yc[ENVEL_MAXSLOTS], rc[ENVEL_MAXSLOTS], rhs[ENVEL_MAXSLOTS];
  int cursor = 0;
  Slots() {
    for (int k = 0; k < ENVEL_MAXSLOTS; k++) enveldummyrow(xc + k, yc + k, rc + k, rhs + k);
  }
  bool dummy(int k) const { return xc[k] == 1 && yc[k] == 1 && rc[k] == -1 && rhs[k] == 0; }
};

// ---- single rows ----

TEST(EnvelRow, TangentOfExpIsTheLineThroughTheGraphPoint) {
  double xc, yc, rc, rhs;
  // Lower tangent of e^x at u = 0.5: y >= e^0.5 (1 + x - 0.5).
  enveltangentrow(FT_EXP, -1, 0, nullptr, &xc, &yc, &rc, &rhs, 0.5, 0.0, E);
  double m = std::exp(0.5);
  EXPECT_DOUBLE_EQ(xc, m);
  EXPECT_EQ(yc, -1);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(rhs, 0.5 * m - m, 1e-15);
  // With shift s the same tangent (at t = 0.5) is written at x = 0.5 - s.
  enveltangentrow(FT_EXP, 1, 0, nullptr, &xc, &yc, &rc, &rhs, 0.5, 2.0, E);
  EXPECT_DOUBLE_EQ(xc, -m);
  EXPECT_EQ(yc, 1);
  EXPECT_NEAR(rhs, (0.5 - 2.0) * -m + m, 1e-15);
}

TEST(EnvelRow, OutOfRangeSlopesAndRhsGiveThePlaceholder) {
  struct Case {
    const char *what;
    int type;
    double u, a;
  } cases[] = {
      {"slope 1e-7", FT_EXP, std::log(1e-7), E},
      {"slope 1e7", FT_EXP, std::log(1e7), E},
      {"flat top of the sine", FT_SIN, PI / 2, 0},
      {"rhs beyond 1e20", FT_POW, 1e15, 1.5},  // slope 1.5e7.5 too, but rhs ~ 1e22
      {"rhs beyond 1e20 at a moderate slope", FT_LOG, 1e21, 0},
  };
  for (const Case &c : cases) {
    double xc, yc, rc, rhs;
    enveltangentrow(c.type, 1, 0, nullptr, &xc, &yc, &rc, &rhs, c.u, 0.0, c.a);
    EXPECT_TRUE(xc == 1 && yc == 1 && rc == -1 && rhs == 0) << c.what;
  }
  // A slope just inside the limits is accepted.
  double xc, yc, rc, rhs;
  enveltangentrow(FT_EXP, 1, 0, nullptr, &xc, &yc, &rc, &rhs, std::log(2e-6), 0.0, E);
  EXPECT_EQ(rc, 0);
}

TEST(EnvelRow, SecantWithEqualEndValuesIsThePlaceholder) {
  // f(x) = (x - 1)(x - 4) has f(1) = f(4) = 0.
  const double c[] = {1, -5, 4};
  double xc, yc, rc, rhs;
  envelsecantrow(FT_POLY, 1, 3, c, &xc, &yc, &rc, &rhs, 1.0, 4.0, 0.0, 0);
  EXPECT_TRUE(xc == 1 && yc == 1 && rc == -1 && rhs == 0);
}

TEST(EnvelRow, SecantAnchorsAtTheSmallerEnd) {
  // The chord of x^2 over [-3, 1] (slope -2) as an upper row: y <= -2x + 3.
  const double c[] = {1, 0, 0};
  double xc, yc, rc, rhs;
  envelsecantrow(FT_POLY, 1, 3, c, &xc, &yc, &rc, &rhs, -3.0, 1.0, 0.0, 0);
  EXPECT_EQ(xc, 2);
  EXPECT_EQ(yc, 1);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(rhs, 3);
  // Both ends on the line; anchoring at (1, 1) keeps the numbers exact.
  for (double x : {-3.0, 1.0}) {
    EXPECT_EQ(xc * x + yc * x * x, rhs);
  }
}

// ---- grids ----

TEST(EnvelGrid, EqualStepsWithTheLastPointExact) {
  double out[6];
  int n = 4;
  double work = 0;
  envelgrid(&n, out, &work, 0.1, 0.7);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], 0.1);
  EXPECT_NEAR(out[1], 0.3, 1e-16);
  EXPECT_NEAR(out[2], 0.5, 1e-16);
  EXPECT_EQ(out[3], 0.7);
  EXPECT_EQ(work, 6);
  // Descending grids work the same way.
  n = 3;
  envelgrid(&n, out, nullptr, 2.0, -2.0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], -2.0);
}

TEST(EnvelGrid, StepBelowOneE5CollapsesToTheEnds) {
  double out[6];
  int n = 4;
  double work = 0;
  envelgrid(&n, out, &work, 0.0, 2e-5);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 2e-5);
  EXPECT_EQ(work, 2);
  // A step of exactly 1e-5 stays.
  n = 3;
  envelgrid(&n, out, nullptr, 0.0, 2e-5);
  EXPECT_EQ(n, 3);
}

// ---- tangent sets ----

TEST(EnvelTangents, PointsSpreadBySlopeAngle) {
  // Lower tangents of e^x over [0, 1], both ends included: the slopes are
  // tan of four equally spaced angles from atan(1) to atan(e).
  Slots s;
  double work = 0;
  enveltangents(4, FT_EXP, -1, 0, nullptr, &s.cursor, 1, 1, 0.0, 1.0, 0.0, E, s.xc, s.yc, s.rc, s.rhs, &work);
  ASSERT_EQ(s.cursor, 4);
  double a0 = std::atan(1.0), a3 = std::atan(E);
  for (int i = 0; i < 4; i++) {
    double slope = i == 0 ? 1.0 : (i == 3 ? E : std::tan(a0 + i * (a3 - a0) / 3));
    double u = std::log(slope);
    EXPECT_NEAR(s.xc[i], slope, 1e-12) << i;
    EXPECT_EQ(s.yc[i], -1);
    EXPECT_EQ(s.rc[i], 0);
    EXPECT_NEAR(s.rhs[i], u * slope - slope, 1e-12) << i;
  }
  EXPECT_TRUE(s.dummy(4));
  // 3 + 4 (end slopes) + 6 (angle grid) + 5 * (1 + 2 inversions) + 5 * 4 rows.
  EXPECT_EQ(work, 48);
}

TEST(EnvelTangents, EndFlagsChooseWhichPointsGetRows) {
  // Interior points only: k = 2 of 4 points spread by angle.
  Slots s;
  enveltangents(2, FT_EXP, -1, 0, nullptr, &s.cursor, 0, 0, 0.0, 1.0, 0.0, E, s.xc, s.yc, s.rc, s.rhs, nullptr);
  ASSERT_EQ(s.cursor, 2);
  double a0 = std::atan(1.0), a3 = std::atan(E);
  EXPECT_NEAR(s.xc[0], std::tan(a0 + (a3 - a0) / 3), 1e-12);
  EXPECT_NEAR(s.xc[1], std::tan(a0 + 2 * (a3 - a0) / 3), 1e-12);
  // Left end included, right excluded: the points 0 and the two interior
  // ones of a 4-point plan (k = 3).
  Slots t;
  enveltangents(3, FT_EXP, -1, 0, nullptr, &t.cursor, 1, 0, 0.0, 1.0, 0.0, E, t.xc, t.yc, t.rc, t.rhs, nullptr);
  ASSERT_EQ(t.cursor, 3);
  EXPECT_NEAR(t.xc[0], 1.0, 1e-15);
  EXPECT_NEAR(t.xc[1], s.xc[0], 1e-15);
  EXPECT_NEAR(t.xc[2], s.xc[1], 1e-15);
}

TEST(EnvelTangents, PolynomialsUseEqualSpacing) {
  // Lower tangents of x^2 over [-1, 3]: points -1, 1/3, 5/3, 3.
  const double c[] = {1, 0, 0};
  Slots s;
  enveltangents(4, FT_POLY, -1, 3, c, &s.cursor, 1, 1, -1.0, 3.0, 0.0, 0, s.xc, s.yc, s.rc, s.rhs, nullptr);
  ASSERT_EQ(s.cursor, 4);
  const double u[] = {-1, 1.0 / 3, 5.0 / 3, 3};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(s.xc[i], 2 * u[i], 1e-15);  // y >= 2u x - u^2
    EXPECT_NEAR(s.rhs[i], u[i] * u[i], 1e-15);
  }
}

TEST(EnvelTangents, NearlyLinearIntervalGivesOneRaisedRow) {
  // e^x over [0, 1e-3] deviates from its chord by about 1.25e-7: one lower
  // tangent parallel to the chord, loosened by 1e-9.
  Slots s;
  double work = 0;
  enveltangents(4, FT_EXP, -1, 0, nullptr, &s.cursor, 1, 1, 0.0, 1e-3, 0.0, E, s.xc, s.yc, s.rc, s.rhs, &work);
  ASSERT_EQ(s.cursor, 1);
  double m = (std::exp(1e-3) - 1) / 1e-3, u = std::log(m);
  EXPECT_NEAR(s.xc[0], m, 1e-12);
  EXPECT_EQ(s.yc[0], -1);
  EXPECT_NEAR(s.rhs[0], u * m - m + 1e-9, 1e-14);
  EXPECT_TRUE(s.dummy(1));
  EXPECT_EQ(work, 10);
  // The raised row still lies below the graph everywhere on the interval.
  for (int i = 0; i <= 100; i++) {
    double x = 1e-5 * i;
    EXPECT_LE(s.xc[0] * x - std::exp(x), s.rhs[0]);
  }
}

TEST(EnvelTangents, NeverWritesBeyondTheLastSlot) {
  Slots s;
  s.cursor = 6;
  enveltangents(4, FT_EXP, -1, 0, nullptr, &s.cursor, 1, 1, 0.0, 1.0, 0.0, E, s.xc, s.yc, s.rc, s.rhs, nullptr);
  EXPECT_EQ(s.cursor, ENVEL_MAXSLOTS);
  EXPECT_NEAR(s.xc[6], 1.0, 1e-15);
  s.cursor = ENVEL_MAXSLOTS;
  enveltangents(1, FT_EXP, -1, 0, nullptr, &s.cursor, 0, 0, 0.0, 1e-3, 0.0, E, s.xc, s.yc, s.rc, s.rhs, nullptr);
  EXPECT_EQ(s.cursor, ENVEL_MAXSLOTS);
}

// ---- convexity classes ----

TEST(EnvelClassify, TabledCases) {
  struct Case {
    int type;
    double a, xlb, xub;
    int cls;
  } cases[] = {
      {FT_POW, 3, -1, 2, ENVCLASS_INFLECTION},
      {FT_POW, -2, -1, 2, ENVCLASS_POWPOLE},
      {FT_POW, 2.5, -1, 2, ENVCLASS_CONVEX},
      {FT_POW, 0.5, -1, 2, ENVCLASS_CONCAVE},
      {FT_POW, 1, -1, 2, ENVCLASS_LINEAR},
      {FT_POW, 0, -1, 2, ENVCLASS_LINEAR},
      {FT_POW, 3, -2, -1, ENVCLASS_CONCAVE},
      {FT_POW, 4, -2, -1, ENVCLASS_CONVEX},
      {FT_POW, -3, -2, -1, ENVCLASS_CONCAVE},
      {FT_POW, -3, 1, 2, ENVCLASS_CONVEX},
      {FT_POW, 4, -2, 1, ENVCLASS_CONVEX},
      {FT_TAN, 0, 0.1, 1.0, ENVCLASS_CONVEX},
      {FT_TAN, 0, -1.0, -0.1, ENVCLASS_CONCAVE},
      {FT_TAN, 0, -1.0, 1.0, ENVCLASS_INFLECTION},
      {FT_TAN, 0, 1.0, 2.0, ENVCLASS_TANPOLE},
      {FT_TAN, 0, PI + 0.1, PI + 1.0, ENVCLASS_CONVEX},
      {FT_TAN, 0, -2 * PI - 1.0, -2 * PI + 1.0, ENVCLASS_INFLECTION},
      {FT_TAN, 0, -1.0, 3.0, ENVCLASS_TANPOLE},
      {FT_EXP, E, -5, 5, ENVCLASS_CONVEX},
      {FT_EXPA, 0.3, -5, 5, ENVCLASS_CONVEX},
      {FT_LOG, E, 1, 5, ENVCLASS_CONCAVE},
      {FT_LOGA, 10, 1, 5, ENVCLASS_CONCAVE},
      {FT_LOGA, 0.5, 1, 5, ENVCLASS_CONVEX},
      {FT_LOGISTIC, 0, -3, -1, ENVCLASS_CONVEX},
      {FT_LOGISTIC, 0, 1, 3, ENVCLASS_CONCAVE},
      {FT_LOGISTIC, 0, -1, 3, ENVCLASS_INFLECTION},
      {FT_SIGNPOW, 1.5, -1, 3, ENVCLASS_INFLECTION},
      {FT_SIGNPOW, 1.5, -3, -1, ENVCLASS_CONCAVE},
      {FT_SIGNPOW, 1.5, 0, 1, ENVCLASS_CONVEX},
      {FT_SIGNPOW, 1, -3, 1, ENVCLASS_LINEAR},
  };
  for (const Case &c : cases) {
    int cls = -1;
    envelclassify(nullptr, c.type, &cls, nullptr, c.a, -1e30, 1e30, c.xlb, c.xub);
    EXPECT_EQ(cls, c.cls) << c.type << " a=" << c.a << " [" << c.xlb << ", " << c.xub << "]";
  }
  int cls = -1;
  envelclassify(nullptr, 99, &cls, nullptr, 0, 0, 1, 0, 1);
  EXPECT_EQ(cls, -1);  // no rule: untouched
}

TEST(EnvelClassify, SineClasses) {
  struct Case {
    double ylb, yub, xlb, xub, phase;
    int cls;
  } cases[] = {
      {-1, 1, 0.5, 2.5, 0, ENVCLASS_CONCAVE},
      {-1, 1, 3.5, 5.5, 0, ENVCLASS_CONVEX},
      {-1, 1, 0.5, 4.0, 0, ENVCLASS_MIXED},
      {0.7, 0.7, 0.5, 1.5, 0, ENVCLASS_LINEAR},
      {-1, 1, 0.5, 1.5, PI / 2, ENVCLASS_CONCAVE},
      {-1, 1, 0.5, 2.0, PI / 2, ENVCLASS_MIXED},  // cos crosses its zero at pi/2
      {-1, 1, 2.0, 4.0, PI / 2, ENVCLASS_CONVEX},
      {-1, 1, 0.0, PI, 0, ENVCLASS_CONCAVE},      // ends on the zeros
      {-1, 1, 1e11, 1e11 + 1, 0, ENVCLASS_MIXED},
  };
  for (const Case &c : cases) {
    int cls = -1;
    envelclasssin(&cls, c.ylb, c.yub, c.xlb, c.xub, c.phase);
    EXPECT_EQ(cls, c.cls) << "[" << c.xlb << ", " << c.xub << "] phase " << c.phase;
  }
  int cls = -1;
  envelclassify(nullptr, FT_COS, &cls, nullptr, 0, -1, 1, 2.0, 4.0);
  EXPECT_EQ(cls, ENVCLASS_CONVEX);
}

// Every class 0 or 1 agrees with the sign of f'' sampled over the interval,
// and class 3 has exactly one sign change, for random intervals.
TEST(EnvelClassify, AgreesWithTheSampledSecondDerivative) {
  struct Fn {
    int type;
    double a;
  } fns[] = {{FT_EXP, E},       {FT_EXPA, 0.4},  {FT_LOG, E},     {FT_LOGA, 3},     {FT_LOGA, 0.3},
             {FT_POW, 3},       {FT_POW, 4},     {FT_POW, -2},    {FT_POW, -3},     {FT_POW, 2.5},
             {FT_POW, 0.5},     {FT_POW, -0.5},  {FT_SIN, 0},     {FT_COS, 0},      {FT_TAN, 0},
             {FT_LOGISTIC, 0},  {FT_SIGNPOW, 1.5}, {FT_SIGNPOW, 3}};
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> U(-6, 6);
  int checked = 0;
  for (const Fn &fn : fns) {
    for (int it = 0; it < 400; it++) {
      double xlb = U(rng), xub = xlb + std::exp(U(rng) / 2);
      bool positive = fn.type == FT_LOG || fn.type == FT_LOGA || (fn.type == FT_POW && !isintegralexp(fn.a));
      if (positive) xlb = std::fabs(xlb) + 1e-3, xub = xlb + std::fabs(xub - xlb);
      int cls = -1;
      envelclassify(nullptr, fn.type, &cls, nullptr, fn.a, -1, 1, xlb, xub);
      // Poles inside the interval, found analytically.
      bool pole = false;
      if (fn.type == FT_POW && fn.a < 0) pole = xlb < 0 && xub > 0;
      if (fn.type == FT_TAN) pole = std::floor((xub - PI / 2) / PI) >= std::ceil((xlb - PI / 2) / PI);
      int changes = 0, last = 0;
      for (int i = 0; i <= 400; i++) {
        double x = xlb + (xub - xlb) * i / 400;
        if ((fn.type == FT_POW && fn.a < 0 && std::fabs(x) < 1e-3) ||
            (fn.type == FT_TAN && std::fabs(std::cos(x)) < 1e-3))
          continue;
        double d2 = funcderiv2(fn.type, 0, nullptr, x, fn.a);
        if (fn.type == FT_LOGISTIC) {
          double s = 1 / (1 + std::exp(-x));
          d2 = s * (1 - s) * (1 - 2 * s);
        }
        int sg = d2 > 1e-12 ? 1 : (d2 < -1e-12 ? -1 : 0);
        if (sg == 0) continue;
        if (last != 0 && sg != last) changes++;
        last = sg;
        if (cls == ENVCLASS_CONVEX) {
          EXPECT_GE(d2, -1e-12) << fn.type << " a=" << fn.a << " x=" << x;
        }
        if (cls == ENVCLASS_CONCAVE) {
          EXPECT_LE(d2, 1e-12) << fn.type << " a=" << fn.a << " x=" << x;
        }
      }
      if (cls == ENVCLASS_INFLECTION) {
        EXPECT_FALSE(pole);
        EXPECT_EQ(changes, 1) << fn.type << " [" << xlb << ", " << xub << "]";
      }
      if (cls == ENVCLASS_POWPOLE) {
        EXPECT_TRUE(pole && fn.type == FT_POW);
      }
      if (cls == ENVCLASS_TANPOLE) {
        EXPECT_TRUE(fn.type == FT_TAN && (pole || xub - xlb > PI));
      }
      if (cls == ENVCLASS_CONVEX || cls == ENVCLASS_CONCAVE) {
        EXPECT_FALSE(pole);
      }
      checked++;
    }
  }
  EXPECT_EQ(checked, 18 * 400);
}

TEST(EnvelOrient, BySideOfTheInflectionPoint) {
  int o = 9;
  envelorient(FT_POW, &o, -1);
  EXPECT_EQ(o, 1);
  envelorient(FT_LOGISTIC, &o, -1);
  EXPECT_EQ(o, -1);
  envelorient(FT_SIN, &o, 3.0);  // near pi: concave left, convex right
  EXPECT_EQ(o, 1);
  envelorient(FT_SIN, &o, -0.5 + 2 * PI * 3);  // near 0: convex left
  EXPECT_EQ(o, -1);
  envelorient(FT_COS, &o, 1.5);  // near pi/2
  EXPECT_EQ(o, 1);
  envelorient(FT_COS, &o, -1.5);  // near -pi/2
  EXPECT_EQ(o, -1);
  envelorient(FT_EXP, &o, 0);
  EXPECT_EQ(o, 0);
}

// ---- slope windows and ranges ----

// Each end of a window lies on a box end or where |f'| is tau or 1/tau,
// and |f'| stays within [tau, 1/tau] inside (the lower limit is not
// enforced for powers across 0).
TEST(EnvelSlopeWindow, EndsWhereTheSlopeReachesItsLimits) {
  struct Case {
    int type;
    double a, lb, ub;
    bool across;
  } cases[] = {
      {FT_EXP, E, -100, 100, false},     {FT_EXPA, 0.5, -100, 100, false}, {FT_EXPA, 3, -100, 100, false},
      {FT_LOG, E, 1e-12, 1e12, false},   {FT_LOGA, 0.5, 1e-12, 1e12, false},
      {FT_LOGA, 10, 1e-12, 1e12, false}, {FT_POW, 3, 0, 1e6, false},       {FT_POW, 0.5, 0, 1e14, false},
      {FT_POW, -2, 0, 1e6, false},       {FT_POW, 3, -1e6, 0, false},      {FT_POW, -2, -1e6, 0, false},
      {FT_POW, 3, -1e6, 1e6, true},      {FT_POW, 4, -1e6, 1e6, true},     {FT_SIGNPOW, 1.5, 0, 1e14, false},
      {FT_SIGNPOW, 3, -1e6, 0, false},   {FT_SIGNPOW, 2.5, -1e6, 1e6, true}, {FT_TAN, 0, -1.5, 1.5, false},
      {FT_TAN, 0, 2.0, 4.5, false},      {FT_LOGISTIC, 0, -100, 100, false},
  };
  for (double tau : {1e-6, 1e-3}) {
    for (const Case &c : cases) {
      double lo = c.lb, hi = c.ub;
      double work = 0;
      envelslopewindow(c.type, &lo, &hi, &work, c.a, tau, c.lb, c.ub);
      EXPECT_EQ(work, 2);
      ASSERT_LT(lo, hi) << c.type << " a=" << c.a;
      for (double end : {lo, hi}) {
        if (end == c.lb || end == c.ub) continue;
        double s = std::fabs(funcderiv(c.type, 0, nullptr, end, c.a));
        if (c.type == FT_LOGISTIC) {
          double q = 1 / (1 + std::exp(-end));
          s = q * (1 - q);
        }
        bool atlimit = std::fabs(s - tau) <= 1e-8 * tau || std::fabs(s - 1 / tau) <= 1e-8 / tau;
        EXPECT_TRUE(atlimit) << c.type << " a=" << c.a << " end " << end << " slope " << s;
      }
      for (int i = 1; i < 100; i++) {
        double x = lo + (hi - lo) * i / 100;
        double s = std::fabs(funcderiv(c.type, 0, nullptr, x, c.a));
        EXPECT_LE(s, 1 / tau * (1 + 1e-9)) << c.type << " x=" << x;
        if (!c.across) {
          EXPECT_GE(s, tau * (1 - 1e-9)) << c.type << " x=" << x;
        }
      }
    }
  }
}

TEST(EnvelSlopeWindow, LogisticWindowEnd) {
  double lo = -100, hi = 100;
  envelslopewindow(FT_LOGISTIC, &lo, &hi, nullptr, 0, 1e-6, -100, 100);
  EXPECT_NEAR(hi, 13.815508557961275, 1e-12);
  EXPECT_NEAR(lo, -13.815508557961275, 1e-12);
  EXPECT_NEAR(std::log(499999 + std::sqrt(2.49999e11)), hi, 1e-12);
}

TEST(EnvelSlopeWindow, NoWindowLeavesTheOutputs) {
  struct Case {
    int type;
    double a, lb, ub;
  } cases[] = {{FT_EXPA, 1, -1, 1}, {FT_POW, 1, 0, 1}, {FT_POW, 0, 0, 1}, {FT_POW, -2, -1, 1}, {FT_SIGNPOW, 1, -1, 1},
               {FT_SIN, 0, 0, 1}};
  for (const Case &c : cases) {
    double lo = 7, hi = 8, work = 0;
    envelslopewindow(c.type, &lo, &hi, &work, c.a, 1e-6, c.lb, c.ub);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(work, 0);
  }
}

TEST(EnvelRanges, ValueRangeWindowAndHull) {
  double g, f, wlo, whi, hlo, hhi;
  // e^x over [-100, 100]: |f| <= 1e8 up to ln 1e8; the window narrows to
  // the inner one where slopes lie in [1e-3, 1e3].
  envelranges(FT_EXP, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, E, -100, 100);
  EXPECT_EQ(g, -1e8);
  EXPECT_NEAR(f, std::log(1e8), 1e-14);
  EXPECT_NEAR(wlo, std::log(1e-3), 1e-14);
  EXPECT_NEAR(whi, std::log(1e3), 1e-14);
  EXPECT_EQ(hlo, -1e8);
  EXPECT_NEAR(hhi, std::log(1e8), 1e-14);
  // A narrow box keeps the box as window.
  envelranges(FT_EXP, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, E, 7.0, 7.000001);
  EXPECT_EQ(wlo, 7.0);
  EXPECT_EQ(whi, 7.000001);
  // Over [6, 8] the inner window would leave [6, 6.9077...]: it is used.
  envelranges(FT_EXP, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, E, 6.0, 8.0);
  EXPECT_EQ(wlo, 6.0);
  EXPECT_NEAR(whi, std::log(1e3), 1e-14);
  // Over [7, 8] it would leave nothing: the window stays [7, 8].
  envelranges(FT_EXP, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, E, 7.0, 8.0);
  EXPECT_EQ(wlo, 7.0);
  EXPECT_EQ(whi, 8.0);
  // x^3 across 0: |x| <= 1e8^(1/3); slope window |x| <= (1/(3 tau))^(1/2).
  envelranges(FT_POW, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, 3, -1e4, 1e4);
  EXPECT_NEAR(f, std::cbrt(1e8), 1e-9);
  EXPECT_NEAR(g, -std::cbrt(1e8), 1e-9);
  EXPECT_NEAR(whi, std::sqrt(1 / 3e-3), 1e-12);
  EXPECT_NEAR(hhi, std::cbrt(1e8), 1e-9);
  // The cases without ranges return the box.
  envelranges(FT_POW, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, -2, -1, 2);
  EXPECT_TRUE(g == -1 && f == 2 && wlo == -1 && whi == 2 && hlo == -1 && hhi == 2);
  envelranges(FT_SIN, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, 0, -1, 2);
  EXPECT_TRUE(g == -1 && f == 2 && wlo == -1 && whi == 2 && hlo == -1 && hhi == 2);
  // TAN within its branch: pi/2 - 1e-7 on each side of the centre.
  envelranges(FT_TAN, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, 0, PI - 1, PI + 1);
  EXPECT_NEAR(g, PI - 1.5707962267948965, 1e-15);
  EXPECT_NEAR(f, PI + 1.5707962267948965, 1e-15);
  // LOGISTIC across 0 and SIGNPOW on one side.
  envelranges(FT_LOGISTIC, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, 0, -500, 500);
  EXPECT_TRUE(g == -100 && f == 100);
  envelranges(FT_SIGNPOW, &g, &f, &wlo, &whi, &hlo, &hhi, nullptr, 2, 1, 500);
  EXPECT_EQ(g, 0);
  EXPECT_NEAR(f, 1e4, 1e-9);
}

// ---- touching lines ----

double truef(int type, double x, double a) {
  switch (type) {
    case FT_SIN: return std::sin(x);
    case FT_TAN: return std::tan(x);
    case FT_POW: return std::pow(x, a);
    case FT_LOGISTIC: return 1 / (1 + std::exp(-x));
    case FT_SIGNPOW: return x < 0 ? -std::pow(-x, a) : std::pow(x, a);
    default: return 0;
  }
}

double truederiv(int type, double x, double a) {
  switch (type) {
    case FT_SIN: return std::cos(x);
    case FT_TAN: return 1 / (std::cos(x) * std::cos(x));
    case FT_POW: return a * std::pow(x, a - 1);
    case FT_LOGISTIC: {
      double s = truef(type, x, a);
      return s * (1 - s);
    }
    case FT_SIGNPOW: return a * std::pow(std::fabs(x), a - 1);
    default: return 0;
  }
}

// f(t) + f'(t)(p - t) - f(p): zero when the tangent at t meets (p, f(p)).
double tangentgap(int type, double t, double p, double a) {
  return truef(type, t, a) + truederiv(type, t, a) * (p - t) - truef(type, p, a);
}

TEST(EnvelTouch, FunctionsAreScaledTangentGapsWithTheirDerivatives) {
  struct Case {
    int type;
    double a;
  } cases[] = {{FT_SIN, 0},   {FT_TAN, 0},       {FT_POW, 3},       {FT_POW, 5},       {FT_POW, -2},
               {FT_POW, -4},  {FT_LOGISTIC, 0},  {FT_SIGNPOW, 1.5}, {FT_SIGNPOW, 2.5}, {FT_SIGNPOW, 4}};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> U(0.1, 1.4);
  for (const Case &c : cases) {
    for (int it = 0; it < 200; it++) {
      double t = U(rng), p = -U(rng);
      if (it % 2) {  // both sides for t
        t = -t;
        p = -p;
      }
      if (c.type == FT_POW && c.a > 0 && it % 3 == 0) p = -p * 0.7;  // odd powers: same side too
      double F = enveltouchfunc(c.type, t, p, c.a);
      double G = tangentgap(c.type, t, p, c.a);
      double scale = 1;
      if (c.type == FT_POW && !(c.a > 0 && static_cast<int>(c.a) % 2 == 1)) scale = -std::pow(t, 1 - c.a);
      if (c.type == FT_LOGISTIC) scale = std::cosh(t / 2);
      EXPECT_NEAR(F, scale * G, 1e-9 * (1 + std::fabs(scale * G))) << c.type << " a=" << c.a << " t=" << t << " p=" << p;
      double h = 1e-6;
      double fd = (enveltouchfunc(c.type, t + h, p, c.a) - enveltouchfunc(c.type, t - h, p, c.a)) / (2 * h);
      double D = enveltouchderiv(c.type, t, p, c.a);
      EXPECT_NEAR(D, fd, 1e-5 * (1 + std::fabs(D))) << c.type << " a=" << c.a << " t=" << t << " p=" << p;
    }
  }
  EXPECT_EQ(enveltouchfunc(FT_EXP, 1, 2, E), FUNC_UNDEFINED);
  EXPECT_EQ(enveltouchderiv(FT_COS, 1, 2, 0), FUNC_UNDEFINED);
}

TEST(EnvelTouch, CubeTouchingPointDependsOnTheStart) {
  // The tangent of x^3 at -1 passes through (2, 8); F(t; 2) = -2(t + 1)(t - 2)^2
  // also vanishes at t = 2.
  double t = 0;
  ASSERT_EQ(enveltouchpoint(FT_POW, &t, -1.5, -2, 2, 2, 3), 0);
  EXPECT_NEAR(t, -1, 1e-10);
}

TEST(EnvelTouch, TouchingPointsSatisfyTheTangentCondition) {
  struct Case {
    const char *what;
    int type;
    double a, start, lo, hi, p, expect;  // expect: a hand-solved root, or NaN
  } cases[] = {
      {"x^-2 from (-1, 1)", FT_POW, -2, 2.5, -1, 5, -1, 2},
      {"x^-2 from (0.5, 4)", FT_POW, -2, -1.25, -3, 0.5, 0.5, -1},
      {"x^5 from (1, 1)", FT_POW, 5, -0.8, -2, 1, 1, NAN},
      {"x^3 from (-3, -27)", FT_POW, 3, 2, -3, 4, -3, 1.5},
      {"sine from (-1, sin -1)", FT_SIN, 0, PI / 2, -1, PI / 2, -1, NAN},
      {"sine, far period", FT_SIN, 0, 2 * PI * 1000 + PI / 2, 2 * PI * 1000 - 1, 2 * PI * 1000 + PI / 2,
       2 * PI * 1000 - 1, NAN},
      {"tangent from (1.2, tan 1.2)", FT_TAN, 0, -1.2, -1.2, 1.2, 1.2, NAN},
      {"logistic from (-4, s(-4))", FT_LOGISTIC, 0, 2, -4, 6, -4, NAN},
      {"signpow 1.5 from (2, 2^1.5)", FT_SIGNPOW, 1.5, -1.2, -3, 2, 2, NAN},
      {"signpow 3 from (2, 8)", FT_SIGNPOW, 3, -1.2, -3, 2, 2, -1},
  };
  for (const Case &c : cases) {
    double start = c.start;
    if (c.type != FT_SIN) enveltouchstart(c.type, &start, c.a, c.lo, c.hi);
    double t = 1e300;
    ASSERT_EQ(enveltouchpoint(c.type, &t, start, c.lo, c.hi, c.p, c.a), 0) << c.what;
    EXPECT_GE(t, c.lo) << c.what;
    EXPECT_LE(t, c.hi) << c.what;
    EXPECT_GT(std::fabs(t - c.p), 0.1) << c.what << ": the double root at p is not an answer";
    EXPECT_NEAR(tangentgap(c.type, t, c.p, c.a), 0, 1e-8 * (1 + std::fabs(truef(c.type, c.p, c.a)))) << c.what;
    if (!std::isnan(c.expect)) {
      EXPECT_NEAR(t, c.expect, 1e-8) << c.what;
    }
  }
}

TEST(EnvelTouch, BracketEndAndFailures) {
  // The touching point of x^3 from (2, 8) is -1; with the bracket [-0.5, 2]
  // Newton runs into the lower end and answers it.
  double t = 0;
  ASSERT_EQ(enveltouchpoint(FT_POW, &t, -0.4, -0.5, 2, 2, 3), 0);
  EXPECT_EQ(t, -0.5);
  // A tangent end point at a pole, and starts too far out.
  t = 42;
  EXPECT_EQ(enveltouchpoint(FT_TAN, &t, 0.5, -1, PI / 2, PI / 2 - 1e-8, 0), TVK_ERROR_NUMERIC);
  EXPECT_EQ(enveltouchpoint(FT_SIN, &t, 2e10, 2e10 - 1, 2e10 + 1, 2e10 - 1, 0), TVK_ERROR_NUMERIC);
  EXPECT_EQ(enveltouchpoint(FT_SIN, &t, 1e9, 1e9 - 1, 1e9 + 1, 1e9 - 1, 0), TVK_ERROR_NUMERIC);  // |d| > 1e8
  EXPECT_EQ(t, 42);
  // A step that jumps across the root ends there, accepted only when F is
  // within 100 tau of 0: from -0.7 the first step of the tangent's touch
  // function from (1.2, tan 1.2) lands at -0.7304 with F = 0.011.
  EXPECT_EQ(enveltouchpoint(FT_TAN, &t, -0.7, -1.2, 1.2, 1.2, 0), TVK_ERROR_NUMERIC);
  EXPECT_NEAR(t, -0.7304281668456343, 1e-12);
  // A flat touch function: the sine's F'(t) = (t - p) sin t vanishes at t = 0.
  EXPECT_EQ(enveltouchpoint(FT_SIN, &t, 0.0, -3, 3, 1.0, 0), TVK_ERROR_NUMERIC);
  EXPECT_EQ(t, 0.0);
}

TEST(EnvelTouch, Starts) {
  double v = -2;
  enveltouchstart(FT_POW, &v, 3, -2, 3);  // max(v, -3 * 2/3)
  EXPECT_EQ(v, -2);
  v = -3;
  enveltouchstart(FT_POW, &v, 3, -4, 3);
  EXPECT_EQ(v, -2);
  v = -3;
  enveltouchstart(FT_POW, &v, 4, -4, 3);  // even powers keep the start
  EXPECT_EQ(v, -3);
  v = -PI / 2 + 1e-7;
  enveltouchstart(FT_TAN, &v, 0, -1.5, 1.5);
  EXPECT_NEAR(v, -PI / 2 + 1e-7 + 1e-4, 1e-15);
  v = PI / 2;
  enveltouchstart(FT_TAN, &v, 0, -1.5, 1.5);
  EXPECT_NEAR(v, PI / 2 - 1e-4, 1e-15);
  v = 10;
  enveltouchstart(FT_LOGISTIC, &v, 0, -8, 3);  // min(v, log2 8)
  EXPECT_EQ(v, 3);
  v = 1.5;
  enveltouchstart(FT_LOGISTIC, &v, 0, -1, 1);  // o < 2: unchanged
  EXPECT_EQ(v, 1.5);
  v = -5;
  enveltouchstart(FT_SIGNPOW, &v, 3, -5, 3);  // max(v, -3 * 2/3)
  EXPECT_EQ(v, -2);
}

}  // namespace
