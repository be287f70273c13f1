// Polynomial analysis: the hand-worked quartic and cubic, cubic roots
// against an independent bracketing solver, ranges against dense sampling
// and curvature classes against the sampled second derivative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>
#include <zlib.h>

#include "../quietenv.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlpoly.h"

namespace {

using namespace tvk;
using PolyAnalysis = tvktest::QuietInternalEnv;

// Coefficients run from the highest power down to the constant. For {1, 0, -2} at x = 2, v goes 1,
// 2, 2, which is 2^2 - 2.
double horner(const std::vector<double> &c, double x) {
  double v = 0;
  for (double a : c) v = v * x + a;
  return v;
}

// Differentiates term by term: c[i] belongs to the power n - 1 - i. Stopping at n - 2 drops the
// linear and constant terms, so the exponent deg - 2 is never negative, and pow(0, 0) = 1 keeps
// the quadratic term's share at x = 0. {1, 0, -2, 0, 0} gives 12x^2 - 4.
double second(const std::vector<double> &c, double x) {
  int n = static_cast<int>(c.size());
  double v = 0;
  for (int i = 0; i < n - 2; ++i) {
    int deg = n - 1 - i;
    v += c[i] * deg * (deg - 1) * std::pow(x, deg - 2);
  }
  return v;
}

// Holds a polynomial that is created and analysed on construction and freed at scope end. The
// environment is only borrowed and must outlive it. A copy of this struct would free the same
// pointer twice. The checks are EXPECT because gtest's fatal ASSERT cannot be used in a
// constructor.
struct Poly {
  Env *env;
  NlPoly *p = nullptr;
  Poly(Env *e, std::vector<double> c) : env(e) {
    EXPECT_EQ(createnlpoly(env, &p, static_cast<int>(c.size()), c.data()), 0);
    EXPECT_EQ(analysenlpoly(env, p, nullptr), 0);
  }
  ~Poly() { freenlpoly(env, &p); }
};

TEST_F(PolyAnalysis, QuarticWithTwoWells) {
  Poly w(env, {1, 0, -2, 0, 0});  // x^4 - 2x^2
  const NlPoly *p = w.p;
  ASSERT_EQ(p->ninfl, 2);
  EXPECT_NEAR(p->inflx[0], -1 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(p->inflx[1], 1 / std::sqrt(3.0), 1e-12);
  // Two inflection points split the axis into three pieces, so curv holds one entry more than
  // inflx, from left to right.
  EXPECT_EQ(std::vector<int>(p->curv, p->curv + 3), (std::vector<int>{CURV_CONVEX, CURV_CONCAVE, CURV_CONVEX}));
  ASSERT_NE(p->bitangent, nullptr);
  // The line y = -1 touches both wells, since x^4 - 2x^2 + 1 = (x^2 - 1)^2 vanishes at -1 and 1
  // only.
  EXPECT_NEAR(p->bitangent[0], -1, 1e-12);
  EXPECT_NEAR(p->bitangent[1], 1, 1e-12);
  ASSERT_EQ(p->nstat, 3);
  const double x[] = {-1, 0, 1}, y[] = {-1, 0, -1};
  // Here -1 marks a minimum and 1 a maximum; the cubic test below meets 0, a stationary point that
  // is neither.
  const int kind[] = {-1, 1, -1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p->statx[k], x[k], 1e-12);
    EXPECT_NEAR(p->staty[k], y[k], 1e-12);
    EXPECT_EQ(p->statkind[k], kind[k]);
  }
  double lo = -1e30, hi = 1e30;
  // The minimum -1 is taken inside the interval at x = -1, the maximum at its left end: 16 - 8 =
  // 8. The right end gives only -0.4375.
  nlpolybounds(p, &lo, &hi, nullptr, -2, 0.5);
  EXPECT_NEAR(lo, -1, 1e-12);
  EXPECT_NEAR(hi, 8, 1e-12);
}

// A double root of the second derivative is no inflection point: x^4 and
// -(x - 1)^4 keep one curvature throughout.
TEST_F(PolyAnalysis, DoubleRootOfTheCurvatureIsNoInflection) {
  struct Case {
    std::vector<double> c;
    int curv;
  } cases[] = {{{1, 0, 0, 0, 0}, CURV_CONVEX}, {{-1, 4, -6, 4, -1}, CURV_CONCAVE}};
  for (const Case &k : cases) {
    Poly q(env, k.c);
    EXPECT_EQ(q.p->ninfl, 0);
    EXPECT_EQ(q.p->curv[0], k.curv);
    // The interval [-2, 3] contains both double roots, 0 and 1, so touching zero there must not
    // turn the answer into CURV_MIXED.
    EXPECT_EQ(nlpolycurvature(q.p, 0, nullptr, -2, 3), k.curv);
  }
}

TEST_F(PolyAnalysis, CubicLinearAndHighDegreeCases) {
  Poly cube(env, {1, 0, 0, 0});
  ASSERT_EQ(cube.p->ninfl, 1);
  EXPECT_EQ(cube.p->inflx[0], 0);
  EXPECT_EQ(std::vector<int>(cube.p->curv, cube.p->curv + 2), (std::vector<int>{CURV_CONCAVE, CURV_CONVEX}));
  ASSERT_EQ(cube.p->nstat, 1);
  EXPECT_EQ(cube.p->statkind[0], 0);
  Poly flat(env, {0, 3, 1});  // written as a quadratic, but linear
  EXPECT_EQ(flat.p->ninfl, 0);
  EXPECT_EQ(flat.p->curv[0], CURV_LINEAR);
  EXPECT_EQ(flat.p->nstat, 0);
  EXPECT_EQ(nlpolycurvature(flat.p, 0, nullptr, -5, 5), CURV_LINEAR);
  Poly seven(env, {1, 1, 0, 0, 0, 0, 0, 0});  // x^7 + x^6
  // The second derivative x^4 (42x + 30) changes sign at x = -5/7, inside the interval.
  EXPECT_EQ(nlpolycurvature(seven.p, 0, nullptr, -1, 1), CURV_MIXED);
  double lo = -1e30, hi = 1e30;
  nlpolybounds(seven.p, &lo, &hi, nullptr, -1, 1);
  // Adding the ranges of the single terms gives a valid but loose lower bound: x^6 (x + 1) never
  // drops below 0 on this interval.
  EXPECT_EQ(lo, -1);  // x^7 in [-1, 1], x^6 in [0, 1]
  EXPECT_EQ(hi, 2);
  // A polynomial never analysed keeps the bounds.
  NlPoly *raw = nullptr;
  const double c[] = {1, 0, 0};
  ASSERT_EQ(createnlpoly(env, &raw, 3, c), 0);
  // x^2 stays within [0, 1] here, so any tightening of these wider bounds would show.
  lo = -7, hi = 7;
  nlpolybounds(raw, &lo, &hi, nullptr, -1, 1);
  EXPECT_EQ(lo, -7);
  EXPECT_EQ(hi, 7);
  // A copy carries the analysis; clearing it marks the polynomial anew.
  NlPoly *copy = nullptr;
  ASSERT_EQ(copynlpoly(env, &copy, cube.p), 0);
  EXPECT_EQ(copy->nstat, 1);
  // The copy must have arrays of its own, because it is cleared and freed separately from cube.
  EXPECT_NE(copy->statx, cube.p->statx);
  clearnlpolyanalysis(env, copy);
  // A count of -1 means not analysed, unlike the 0 of the linear case, which was analysed and has
  // no stationary point.
  EXPECT_EQ(copy->nstat, -1);
  EXPECT_EQ(copy->statx, nullptr);
  freenlpoly(env, &copy);
  freenlpoly(env, &raw);
}

TEST(CubicRoots, HandWorkedCases) {
  struct Case {
    double a, b, c, d;
    std::vector<double> roots;
  } cases[] = {
      {1, -1, 0, 0, {0, 1}},          // x^3 - x^2
      {1, -2, 1, 0, {0, 1}},          // x^3 - 2x^2 + x, double root 1
      {1, -6, 11, -6, {1, 2, 3}},     // (x - 1)(x - 2)(x - 3)
      {2, 0, 0, -16, {2}},            // 2x^3 = 16
      {1, -3, 3, -1, {1}},            // (x - 1)^3
      {1, 0, -3, 2, {-2, 1}},         // (x - 1)^2 (x + 2)
  };
  // Roots are expected in ascending order, with a multiple root listed once: x^3 - x^2 yields 0
  // and 1, not three values.
  for (const Case &k : cases) {
    int n = 0;
    double r[3];
    cubicroots(&n, r, nullptr, k.a, k.b, k.c, k.d);
    ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.a << " " << k.b << " " << k.c << " " << k.d;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r[i], k.roots[i], 1e-9);
  }
}

// The fixture holds 10,000 random cubics with numpy's real roots
// (tests/data/gen_cubics.py).
TEST(CubicRoots, AgreeWithNumpyOnRandomCubics) {
  gzFile f = gzopen(TVK_TEST_DATA "/cubicroots.txt.gz", "rb");
  ASSERT_NE(f, nullptr);
  char line[512];
  int compared = 0;
  while (gzgets(f, line, sizeof line)) {
    std::istringstream in(line);
    double a, b, c, d;
    int want = 0;
    in >> a >> b >> c >> d >> want;
    std::vector<double> roots(static_cast<size_t>(want));
    for (double &r : roots) in >> r;
    ASSERT_TRUE(in) << line;
    int n = 0;
    double r[3];
    // Dividing all four coefficients by the same number leaves the roots unchanged, and a power of
    // two adds no rounding.
    cubicroots(&n, r, nullptr, a / 64, b / 64, c / 64, d / 64);
    ASSERT_EQ(n, want) << line;
    for (int i = 0; i < n; ++i) ASSERT_NEAR(r[i], roots[i], 1e-8 * (1 + std::fabs(roots[i]))) << line;
    ++compared;
  }
  gzclose(f);
  // gzgets returns null at a read error as well as at the end, so the count catches a fixture that
  // stops early.
  EXPECT_EQ(compared, 10000);
}

TEST_F(PolyAnalysis, RangesAndCurvatureMatchSampling) {
  // The fixed seed makes every run draw the same polynomials, so a failing trial can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coef(-3, 3), pos(-4, 4);
  for (int trial = 0; trial < 2000; ++trial) {
    int n = 3 + trial % 5;  // degree 2 to 6
    std::vector<double> c(n);
    for (double &v : c) v = coef(rng);
    Poly w(env, c);
    double x0 = pos(rng), x1 = pos(rng);
    if (x0 > x1) std::swap(x0, x1);
    double lo = -1e30, hi = 1e30;
    nlpolybounds(w.p, &lo, &hi, nullptr, x0, x1);
    double smin = 1e300, smax = -1e300, d2min = 1e300, d2max = -1e300;
    for (int i = 0; i <= 4000; ++i) {
      double x = x0 + (x1 - x0) * i / 4000.0, v = horner(c, x), s = second(c, x);
      smin = std::min(smin, v);
      smax = std::max(smax, v);
      d2min = std::min(d2min, s);
      d2max = std::max(d2max, s);
    }
    double tol = 1e-9 * (1 + std::fabs(smin) + std::fabs(smax));
    // Sampled values are attained by the polynomial, so valid bounds must enclose them for every
    // degree; tol covers rounding only.
    ASSERT_LE(lo, smin + tol) << "degree " << n - 1;
    ASSERT_GE(hi, smax - tol) << "degree " << n - 1;
    if (n <= 5) {
      // Exact up to degree 4: the sampled extremes are reached within the
      // sampling step.
      double slack = 1e-5 * (1 + std::fabs(smin) + std::fabs(smax));
      EXPECT_GE(lo, smin - slack);
      EXPECT_LE(hi, smax + slack);
    }
    int code = nlpolycurvature(w.p, 1, nullptr, x0, x1);
    // Above degree 4 the curvature call is still made, but its answer is not compared. CURV_MIXED
    // is not checked for any degree.
    if (n > 5) continue;
    if (code == CURV_CONVEX) {
      ASSERT_GE(d2min, -1e-9) << trial;
    } else if (code == CURV_CONCAVE) {
      ASSERT_LE(d2max, 1e-9) << trial;
    } else if (code == CURV_LINEAR) {
      ASSERT_NEAR(d2min, 0, 1e-9) << trial;
      ASSERT_NEAR(d2max, 0, 1e-9) << trial;
    }
  }
}

}  // namespace

namespace {

// A quartic record gets its y range from the analysis, which the interval
// bound of the function cannot give above degree three.
TEST_F(PolyAnalysis, QuarticRecordsPropagateTheirRange) {
  const double c[] = {1, 0, -2, 0, 0};
  for (char sense : {'=', '<', '>'}) {
    SCOPED_TRACE(sense);
    NlConstr *rec = nullptr;
    NlConstrArgs args;
    args.n = 5;
    args.coefs = c;
    ASSERT_EQ(createnlconstr(env, &rec, nullptr, 9, sense, 1, 0, args), 0);
    ASSERT_EQ(analysenlpoly(env, nlconstrpoly(rec), nullptr), 0);
    double ly = -1e30, uy = 1e30, lx = -2, ux = 0.5;
    int bad = 0;
    ASSERT_EQ(propagatenlconstr(env, rec, nullptr, &ly, &uy, &lx, &ux, &bad, nullptr), 0);
    EXPECT_EQ(bad, 0);
    // With '<' the record says y <= q(x), so only the upper bound 8 follows and ly stays put; '>'
    // mirrors this with the lower bound -1.
    EXPECT_NEAR(ly, sense == '<' ? -1e30 : -1.0, 1e-12);
    EXPECT_NEAR(uy, sense == '>' ? 1e30 : 8.0, 1e-12);
    // A box the polynomial cannot reach: y = q(x) >= 10 on [-1, 1].
    if (sense == '=') {
      // On [-1, 1] the quartic only takes values from -1 to 0. The conflict is reported through
      // bad, while the return code remains 0.
      ly = 10, uy = 20, lx = -1, ux = 1;
      ASSERT_EQ(propagatenlconstr(env, rec, nullptr, &ly, &uy, &lx, &ux, &bad, nullptr), 0);
      EXPECT_EQ(bad, 1);
    }
    freenlconstr(env, &rec);
  }
}

}  // namespace
