// Values, derivatives, inverses and violations of the univariate functions,
// against hand-computed numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "nonlinear/nlfuncs.h"

namespace {

using namespace tvk;

constexpr double PI = 3.14159265358979323846;
constexpr double UNDEF = FUNC_UNDEFINED;

struct Point {
  int type;
  double x, a;
  double value, d1, d2;
};

TEST(FuncValues, ValuesAndDerivativesOfEveryType) {
  const double ln2 = std::log(2.0);
  const Point cases[] = {
      {FT_EXP, 0.0, 0, 1, 1, 1},
      {FT_EXPA, 3.0, 2, 8, 8 * ln2, 8 * ln2 * ln2},
      {FT_LOG, 2.0, 0, ln2, 0.5, -0.25},
      {FT_LOGA, 8.0, 2, 3, 1 / (8 * ln2), -1 / (64 * ln2)},
      {FT_LOGA, 1000.0, 10, 3, 1 / (1000 * std::log(10.0)), -1 / (1e6 * std::log(10.0))},
      {FT_LOGA, 81.0, 3, 4, 1 / (81 * std::log(3.0)), -1 / (81.0 * 81 * std::log(3.0))},
      {FT_LOGA, 5.0, 1, 0, 0, 0},
      {FT_POW, 2.0, 3, 8, 12, 12},
      {FT_POW, 4.0, 0.5, 2, 0.25, -1.0 / 32},
      {FT_SIN, PI / 6, 0, 0.5, std::cos(PI / 6), -0.5},
      {FT_COS, 0.0, 0, 1, 0, -1},
      {FT_TAN, PI / 4, 0, 1, 2, 2 * std::sin(PI / 4) / std::pow(std::cos(PI / 4), 3)},
      {FT_LOGISTIC, 0.0, 0, 0.5, 0.25, 0},
      {FT_SIGNPOW, -2.0, 2, -4, 4, -2},
      {FT_SIGNPOW, 3.0, 2, 9, 6, 2},
  };
  for (const Point &p : cases) {
    SCOPED_TRACE(testing::Message() << "type " << p.type << " x " << p.x << " a " << p.a);
    EXPECT_NEAR(funcvalue(p.type, 0, nullptr, p.x, p.a), p.value, 1e-12 * (1 + std::fabs(p.value)));
    EXPECT_NEAR(funcderiv(p.type, 0, nullptr, p.x, p.a), p.d1, 1e-12 * (1 + std::fabs(p.d1)));
    EXPECT_NEAR(funcderiv2(p.type, 0, nullptr, p.x, p.a), p.d2, 1e-12 * (1 + std::fabs(p.d2)));
  }
}

TEST(FuncValues, PolynomialInHornerOrder) {
  const double c[] = {2, 0, -1};  // 2x^2 - 1
  EXPECT_DOUBLE_EQ(funcvalue(FT_POLY, 3, c, 3.0, 0), 17);
  EXPECT_DOUBLE_EQ(funcderiv(FT_POLY, 3, c, 3.0, 0), 12);
  EXPECT_DOUBLE_EQ(funcderiv2(FT_POLY, 3, c, 3.0, 0), 4);
  const double cubic[] = {1, -2, 0, 5};  // x^3 - 2x^2 + 5
  EXPECT_DOUBLE_EQ(funcvalue(FT_POLY, 4, cubic, 2.0, 0), 5);
  EXPECT_DOUBLE_EQ(funcderiv(FT_POLY, 4, cubic, 2.0, 0), 4);   // 3x^2 - 4x
  EXPECT_DOUBLE_EQ(funcderiv2(FT_POLY, 4, cubic, 2.0, 0), 8);  // 6x - 4
  const double constant[] = {7};
  EXPECT_DOUBLE_EQ(funcvalue(FT_POLY, 1, constant, 9.0, 0), 7);
  EXPECT_DOUBLE_EQ(funcderiv(FT_POLY, 1, constant, 9.0, 0), 0);
}

TEST(FuncValues, CapsAtPolesAndDomainEdges) {
  EXPECT_DOUBLE_EQ(funcvalue(FT_EXP, 0, nullptr, 200, 0), std::exp(100.0));
  EXPECT_DOUBLE_EQ(funcderiv(FT_EXP, 0, nullptr, 200, 0), std::exp(200.0));
  EXPECT_EQ(funcvalue(FT_LOG, 0, nullptr, 0, 0), -1e100);
  EXPECT_TRUE(std::isnan(funcvalue(FT_LOG, 0, nullptr, -1, 0)));
  EXPECT_EQ(funcderiv(FT_LOG, 0, nullptr, 1e-12, 0), 1e10);
  EXPECT_EQ(funcderiv2(FT_LOG, 0, nullptr, 1e-12, 0), -1e20);
  EXPECT_EQ(funcvalue(FT_LOGA, 0, nullptr, 0, 2), -1e100);
  EXPECT_EQ(funcvalue(FT_LOGISTIC, 0, nullptr, 31, 0), 1.0);
  EXPECT_EQ(funcvalue(FT_LOGISTIC, 0, nullptr, -31, 0), 0.0);
  EXPECT_EQ(funcderiv(FT_LOGISTIC, 0, nullptr, 31, 0), 0.0);
  // cos(pi/2) is about 6e-17: the squared and cubed cosines are replaced.
  EXPECT_EQ(funcderiv(FT_TAN, 0, nullptr, PI / 2, 0), 1e10);
  EXPECT_DOUBLE_EQ(funcderiv2(FT_TAN, 0, nullptr, PI / 2, 0), 2 * std::sin(PI / 2) / 1e-10);
  EXPECT_DOUBLE_EQ(funcderiv2(FT_TAN, 0, nullptr, -PI / 2, 0), 2 * std::sin(-PI / 2) / 1e-10);
  // The second derivative of the signed power at 0.
  EXPECT_EQ(funcderiv2(FT_SIGNPOW, 0, nullptr, 0, 2), 0.0);
  EXPECT_EQ(funcderiv2(FT_SIGNPOW, 0, nullptr, 0, 1.5), 1e100);
  EXPECT_EQ(funcderiv2(FT_SIGNPOW, 0, nullptr, 0, 3), 0.0);
  EXPECT_EQ(funcderiv2(FT_SIGNPOW, 0, nullptr, 5, 1), 0.0);
  EXPECT_EQ(funcvalue(42, 0, nullptr, 1, 1), 0.0);
  EXPECT_EQ(funcderiv(42, 0, nullptr, 1, 1), 0.0);
  EXPECT_EQ(funcderiv2(42, 0, nullptr, 1, 1), 0.0);
}

TEST(SafePow, GuardsZeroNegativeAndHugeResults) {
  EXPECT_EQ(safepow(0, -2), 1e100);
  EXPECT_EQ(safepow(-1e-200, -3), -1e100);
  EXPECT_EQ(safepow(-1e-200, -2), 1e100);
  EXPECT_EQ(safepow(-2, 0.5), 0.0);
  EXPECT_EQ(safepow(-2, -0.5), 1e100);
  EXPECT_EQ(safepow(10, 400), 1e100);
  EXPECT_EQ(safepow(-10, 401), -1e100);
  EXPECT_EQ(safepow(12345, 1e-11), 1.0);
  EXPECT_DOUBLE_EQ(safepow(-2, 3), -8);
  EXPECT_DOUBLE_EQ(safepow(-2, 3 + 1e-12), -8);  // within the integral tolerance
  EXPECT_DOUBLE_EQ(safepow(9, 0.5), 3);
  EXPECT_DOUBLE_EQ(safepow(2, -2), 0.25);
}

struct Inverse {
  int type;
  double x0, y, a, expected;
};

TEST(FuncInverse, ChoosesThePreimageByTheReferencePoint) {
  const Inverse cases[] = {
      {FT_POW, -5, 4, 2, -2},
      {FT_POW, 5, 4, 2, 2},
      {FT_POW, 0, -8, 3, -2},
      {FT_POW, 0, -4, 2, UNDEF},
      {FT_POW, -1, 1e-12, -2, UNDEF},
      {FT_POW, 1, 1e-12, -2, UNDEF},
      {FT_POW, 1, 0.25, -2, 2},
      {FT_POW, -1, 0.25, -2, -2},
      {FT_POW, -3, -0.125, -3, -2},
      {FT_POW, 3, -0.125, -3, UNDEF},
      {FT_POW, 1, 5, 0, UNDEF},
      {FT_TAN, 10, 0, 0, 4 * PI},
      {FT_TAN, 0, 1, 0, PI / 4},
      {FT_COS, 7, 1, 0, 2 * PI},
      {FT_COS, 0.1, 0, 0, PI / 2},
      {FT_COS, 0, 1.5, 0, UNDEF},
      {FT_SIN, 3, 0, 0, PI},
      {FT_SIN, 0, 0, 0, 0},
      {FT_SIN, 0, 1.00000000005, 0, PI / 2},
      {FT_EXP, 0, std::exp(2.0), 0, 2},
      {FT_EXP, 0, 0, 0, UNDEF},
      {FT_EXPA, 5, 1, 1, 5},
      {FT_EXPA, 5, 2, 1, UNDEF},
      {FT_EXPA, 0, 8, 2, 3},
      {FT_LOG, 0, 1, 0, std::exp(1.0)},
      {FT_LOGA, 0, 3, 2, 8},
      {FT_LOGISTIC, 0, 0.5, 0, 0},
      {FT_LOGISTIC, 0, 0.75, 0, std::log(3.0)},
      {FT_LOGISTIC, 0, 1, 0, UNDEF},
      {FT_SIGNPOW, 0, -8, 3, -2},
      {FT_SIGNPOW, 0, 4, 2, 2},
      {FT_POLY, 0, 1, 0, UNDEF},
  };
  for (const Inverse &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " x0 " << c.x0 << " y " << c.y << " a " << c.a);
    double x = funcinverse(c.type, 0, nullptr, c.x0, c.y, c.a);
    if (c.expected == UNDEF)
      EXPECT_EQ(x, UNDEF);
    else
      EXPECT_NEAR(x, c.expected, 1e-9);
  }
}

TEST(FuncDerivInverse, FindsTangentPoints) {
  const double ln2 = std::log(2.0);
  const Inverse cases[] = {
      {FT_EXP, 0, 1, 0, 0},
      {FT_EXP, 0, 0, 0, UNDEF},
      {FT_EXPA, 0, ln2, 2, 0},
      {FT_LOG, 0, 0.5, 0, 2},
      {FT_LOG, 0, 0, 0, UNDEF},
      {FT_LOGA, 0, 1 / (4 * ln2), 2, 4},
      {FT_POW, 0, 6, 2, 3},      // 2x = 6
      {FT_POW, -1, 12, 3, -2},   // 3x^2 = 12, the root on the side of x0
      {FT_SIN, 0.1, 0, 0, PI / 2},  // cos x = 0
      {FT_COS, 0, 1, 0, -PI / 2},
      {FT_TAN, 0.1, 2, 0, PI / 4},  // cos^2 x = 1/2
      {FT_TAN, 0, 0.5, 0, UNDEF},
      {FT_LOGISTIC, 1, 0.25, 0, 0},
      {FT_LOGISTIC, 1, 0.3, 0, UNDEF},
      {FT_LOGISTIC, 1, 0.1875, 0, std::log(3.0)},
      {FT_LOGISTIC, -1, 0.1875, 0, -std::log(3.0)},
      {FT_SIGNPOW, 1, 4, 2, 2},  // 2|x| = 4
      {FT_SIGNPOW, -1, 4, 2, -2},
      {FT_SIGNPOW, 1, -1, 2, UNDEF},
      {FT_SIGNPOW, -1, 3, 1, UNDEF},  // constant slope: no single point, on either side
      {FT_POLY, 0, 1, 0, UNDEF},
  };
  for (const Inverse &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " x0 " << c.x0 << " s " << c.y << " a " << c.a);
    double x = funcderivinverse(c.type, 0, nullptr, c.x0, c.y, c.a);
    if (c.expected == UNDEF)
      EXPECT_EQ(x, UNDEF);
    else
      EXPECT_NEAR(x, c.expected, 1e-9);
  }
}

TEST(FuncViolation, NearerOfVerticalAndHorizontalGap) {
  // y <= e^x at (0, 3): vertical gap 2, horizontal ln 3.
  EXPECT_NEAR(funcviolation(FT_EXP, '<', 0, nullptr, 0, 3, 0), std::log(3.0), 1e-12);
  EXPECT_EQ(funcviolation(FT_EXP, '>', 0, nullptr, 0, 3, 0), 0.0);
  EXPECT_NEAR(funcviolation(FT_EXP, '=', 0, nullptr, 0, 3, 0), std::log(3.0), 1e-12);
  // y = e^x at (2, 7.3): vertical gap |7.3 - e^2| = 0.089 beats ln 7.3 - 2.
  double e2 = std::exp(2.0);
  double expected = std::min(std::fabs(7.3 - e2), std::fabs(std::log(7.3) - 2));
  EXPECT_NEAR(funcviolation(FT_EXP, '=', 0, nullptr, 2, 7.3, 0), expected, 1e-12);
  // Outside the domain of log: the distance 2 to x = 0, plus the distance
  // from (0, 0) to the graph, reached horizontally at x = 1.
  EXPECT_NEAR(funcviolation(FT_LOG, '=', 0, nullptr, -2, 0, 0), 3.0, 1e-12);
  // sin x = 2 has no preimage: the vertical gap.
  EXPECT_NEAR(funcviolation(FT_SIN, '=', 0, nullptr, 0, 2, 0), 2.0, 1e-12);
}

TEST(FuncViolation, PolynomialDistanceToTheGraph) {
  // y = x from (0, 1): the projection reaches the nearest point (1/2, 1/2).
  const double line[] = {1, 0};
  EXPECT_NEAR(funcviolation(FT_POLY, '=', 2, line, 0, 1, 0), std::sqrt(0.5), 1e-12);
  // y = x^2 from (0, 1): the nearest graph points are (+-1/sqrt 2, 1/2) at
  // distance sqrt(3)/2; the short searches land between it and the
  // vertical gap 1.
  const double parabola[] = {1, 0, 0};
  double v = funcviolation(FT_POLY, '=', 3, parabola, 0, 1, 0);
  EXPECT_GE(v, std::sqrt(3.0) / 2 - 1e-12);
  EXPECT_LT(v, 1.0);
  // Satisfied inequalities have no violation.
  EXPECT_EQ(funcviolation(FT_POLY, '<', 3, parabola, 2, 1, 0), 0.0);
  EXPECT_EQ(funcviolation(FT_POLY, '>', 3, parabola, 2, 5, 0), 0.0);
}

TEST(FuncViolation, SolutionCheckUsesAtLeastTheVerticalGap) {
  EXPECT_NEAR(funcviolationvert(FT_EXP, '<', 0, nullptr, 0, 3, 0), 2.0, 1e-12);
  EXPECT_NEAR(funcviolationvert(FT_EXP, '=', 0, nullptr, 0, 1 + 1e-9, 0), 1e-9, 1e-15);
  const double line[] = {1, 0};
  EXPECT_NEAR(funcviolationvert(FT_POLY, '=', 2, line, 0, 1, 0), std::sqrt(0.5), 1e-12);
  // Outside the domain the vertical gap is not a number; the distance stays.
  EXPECT_NEAR(funcviolationvert(FT_LOG, '=', 0, nullptr, -2, 0, 0), 3.0, 1e-12);
}

TEST(FuncNearestX, PicksTheNearerOfClampedAndInverse) {
  EXPECT_EQ(funcnearestx(FT_EXP, 0, nullptr, 0, 100, -1, 1, 0), 1.0);
  // No preimage of -5: the reference point clamped into the box.
  EXPECT_EQ(funcnearestx(FT_EXP, 0, nullptr, 0.5, -5, -1, 1, 0), 0.5);
  EXPECT_EQ(funcnearestx(FT_EXP, 0, nullptr, 3, -5, -1, 1, 0), 1.0);
  // (5, 0.5): the preimage ln 0.5 lies farther than the clamped point 1.
  EXPECT_EQ(funcnearestx(FT_EXP, 0, nullptr, 5, 0.5, -1, 1, 0), 1.0);
  // (0.2, e^0.5): the preimage 0.5 is on the graph.
  EXPECT_NEAR(funcnearestx(FT_EXP, 0, nullptr, 0.2, std::exp(0.5), -1, 1, 0), 0.5, 1e-12);
}

}  // namespace
