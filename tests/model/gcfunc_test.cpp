// Piecewise-linear approximation of function constraints: the split
// points of every kind, the length-driven and error-driven breakpoints,
// the period reduction and the jumps at poles, the bounds sweep and the
// piece budget, and whole solves of small approximated models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "gcfixture.h"
#include "env/env.h"
#include "model/gcfunc.h"
#include "model/gctranslate.h"
#include "model/pending.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"

namespace {

using namespace tvk;

// Checks how a constraint y = f(x) is turned into breakpoints of a piecewise-linear relation, from
// the search for single split points up to whole solves. Most tests build a small model, call
// prepare() to run the bounds sweep and the piece budget and to size the scratch space, and then
// let points() generate breakpoints into that space and copy them out. Bounds and the piece count
// are read from the working model, new columns and rows from the open translation. Constraints and
// parameters must therefore be set before prepare(), and points() may only follow it.
constexpr double PI = std::numbers::pi;
constexpr double INF = 1e30;

using Points = std::vector<std::pair<double, double>>;

// The piecewise-linear function through the points at x; at a jump the
// piece to the right is read.
double interpolate(const Points &p, double x) {
  for (size_t k = 0; k + 1 < p.size(); k++) {
    double x0 = p[k].first, x1 = p[k + 1].first;
    // Skipping pieces of zero width avoids a division by zero at a jump. An x that equals a
    // breakpoint is not greater than x1, so the piece ending there supplies the value.
    if (x1 <= x0 || x > x1) continue;
    if (x < x0) break;
    return p[k].second + (p[k + 1].second - p[k].second) * (x - x0) / (x1 - x0);
  }
  // The recorded failure is what makes the test fail: worsterror() keeps its running maximum when
  // compared with NaN, so the returned value alone would go unnoticed.
  ADD_FAILURE() << "x = " << x << " lies outside the points";
  return NAN;
}

struct GcFunc : GcModel {
  PresolveModel *pm = nullptr;
  GcTranslate t{};
  bool opened = false;
  // The user's FuncPieces. prepare() may replace 0 by -2 in the model's environment, and
  // TearDown() puts the original back.
  int32_t savedpieces = 0;

  // Also called by hand between the cases of a loop. The environment is reached through the model,
  // so the setting is restored and the translation and working model are released before the base
  // class frees the model. In the first round of such a loop there is no model yet, hence the test
  // of hm.
  void TearDown() override {
    if (opened) {
      env()->FuncPieces = savedpieces;
      gcclose(t);
    }
    if (hm) freepresolvemodel(env(), &pm);
    GcModel::TearDown();
  }
  Env *env() const { return model()->env; }
  TVKenv *menv() const { return TVKgetenv(hm); }
  // x0 and y1 with the given box of x; y is free.
  void pair(double xlo, double xhi) { make(2, {xlo, -INF}, {xhi, INF}); }
  // What the translation does before its main sweep: the working model,
  // FuncPieces 0 read as -2, both sweeps and scratch A sized from the
  // budget. Returns the first nonzero code.
  int prepare() {
    update();
    if (int rc = buildpresolvemodel(model(), nullptr, 1, nullptr, &pm)) return rc;
    if (int rc = gcopen(t, env(), model(), pm)) return rc;
    // Set only after gcopen succeeded, so that TearDown() does not close a translation that was
    // not opened.
    opened = true;
    savedpieces = env()->FuncPieces;
    if (env()->FuncPieces == 0) env()->FuncPieces = -2;
    // Both start values must be in place before the sweeps: the budget may replace the piece
    // length by one shared among constraints, and it leaves the largest piece count in
    // gcmaxpieces.
    pm->gcpiecelen = env()->FuncPieceLength;
    pm->gcmaxpieces = 0;
    int counted = 0;
    if (int rc = gcfuncbounds(t, &counted)) return rc;
    if (counted > 0)
      if (int rc = gcpiecebudget(t)) return rc;
    // For a largest count p, points() reads x values from p + 1 and y values from 2p + 1, so 3p +
    // 1 doubles are needed. With p = 14 these are entries 15 to 28 and 29 to 42 of 43. The base
    // size keeps the arrays usable when no constraint needs pieces.
    int64_t p = std::max(pm->gcmaxpieces, 0), base = std::max<int64_t>(pm->ncols + 1, 3);
    return gcscratch(t, std::max(p + 1, base), std::max(3 * p + 1, base), 2);
  }
  // The breakpoints of general constraint i.
  Points points(int i, int *col = nullptr, double *lo = nullptr, double *hi = nullptr) {
    int c = -1;
    double l = 0, h = 0;
    int64_t n = -1;
    EXPECT_EQ(gcfuncpoints(t, rec(i), &c, &l, &h, &n), 0);
    if (col) *col = c;
    if (lo) *lo = l;
    if (hi) *hi = h;
    Points p;
    // Must be derived from gcmaxpieces exactly as in prepare(), or the x and y blocks would be
    // read from the wrong places.
    int64_t off = std::max(pm->gcmaxpieces, 0);
    for (int64_t k = 0; k < n; k++) p.emplace_back(t.da[off + 1 + k], t.da[2 * off + 1 + k]);
    return p;
  }
};

// ---- Split points ---------------------------------------------------------------

TEST(GcNextSplit, EveryKindFindsItsNextSplit) {
  // Coefficients run from the highest power down, and a bend is a sign change of the second
  // derivative: 6x - 6 gives 1 here, and 12x^2 - 12 gives -1 and 1 for the quartic.
  const double cubic[] = {1, -3, 0, 0};          // x^3 - 3x^2 bends at 1
  const double quartic[] = {1, 0, -6, 0, 0};     // x^4 - 6x^2 bends at -1 and 1
  const double fifth[] = {1, 0, 0, 0, 2, 0};     // x^5 + 2x bends at 0
  const double sixth[] = {1, 0, 0, 0, 0, 0, 1};  // x^6 + 1 never bends
  // The second derivative 4x^2(5x + 3) changes sign at -0.6, inside the tested range, yet the
  // search is expected to answer with the upper end and the code -1.
  const double mixed[] = {1, 1, 0, 0, 0, 0};     // x^5 + x^4: not located
  const double padded[] = {0, 0, 1, -3, 0, 0};   // the cubic with zero leading terms
  // In the table, code 0 goes with a bend, 1 with reaching hi without a split, 2 with a stop
  // 4.99e-7 before a pole, and -1 with a polynomial whose bends are not located. The field a is
  // the exponent and matters only for GC_POW.
  struct Case {
    const char *what;
    int kind, n;
    const double *c;
    double a, lo, hi, point;
    int code;
  } cases[] = {
      {"cubic before its bend", GC_POLY, 4, cubic, 0, -2, 3, 1, 0},
      {"cubic past its bend", GC_POLY, 4, cubic, 0, 1.5, 3, 3, 1},
      {"quartic, first bend", GC_POLY, 5, quartic, 0, -3, 3, -1, 0},
      {"quartic, second bend", GC_POLY, 5, quartic, 0, -0.5, 3, 1, 0},
      {"quartic past both", GC_POLY, 5, quartic, 0, 1.5, 3, 3, 1},
      {"quadratic", GC_POLY, 3, quartic + 2, 0, -3, 3, 3, 1},
      {"cubic after zero leading terms", GC_POLY, 6, padded, 0, -2, 3, 1, 0},
      {"odd power with a linear term", GC_POLY, 6, fifth, 0, -1, 1, 0, 0},
      {"even power", GC_POLY, 7, sixth, 0, -1, 1, 1, 1},
      {"mixed powers", GC_POLY, 6, mixed, 0, -1, 1, 1, -1},
      {"exp", GC_EXP, 0, nullptr, 0, -1, 1, 1, 1},
      {"log", GC_LOG, 0, nullptr, 0, 0.1, 5, 5, 1},
      {"x^-1 across 0", GC_POW, 0, nullptr, -1, -1, 1, -4.99e-7, 2},
      {"x^-1 left of 0", GC_POW, 0, nullptr, -1, -1, -0.5, -0.5, 1},
      {"x^3 across 0", GC_POW, 0, nullptr, 3, -1, 1, 0, 0},
      {"x^0.5", GC_POW, 0, nullptr, 0.5, 0, 4, 4, 1},
      {"sin", GC_SIN, 0, nullptr, 0, 0.5, 10, PI, 0},
      {"sin within one bend", GC_SIN, 0, nullptr, 0, 0.5, 3, 3, 1},
      {"cos", GC_COS, 0, nullptr, 0, 0, 10, PI / 2, 0},
      {"tan before its pole", GC_TAN, 0, nullptr, 0, 0.1, 3, PI / 2 - 4.99e-7, 2},
      {"tan past its pole", GC_TAN, 0, nullptr, 0, 1.6, 4, PI, 0},
      {"logistic", GC_LOGISTIC, 0, nullptr, 0, -2, 2, 0, 0},
      {"logistic right of 0", GC_LOGISTIC, 0, nullptr, 0, 0.5, 2, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects 99, so a code that is not written fails the comparison.
    int code = 99;
    EXPECT_NEAR(gcnextsplit(c.kind, c.n, c.c, c.a, c.lo, c.hi, &code), c.point, 1e-12);
    EXPECT_EQ(code, c.code);
  }
}

// ---- Length-driven breakpoints ----------------------------------------------------

TEST_F(GcFunc, UniformPointsFollowThePieceLength) {
  struct Case {
    const char *options;
    std::vector<double> xs;
  } cases[] = {
      {"FuncPieces=1 FuncPieceLength=0.25 FuncNonlinear=0", {0, 0.25, 0.5, 0.75, 1}},
      {"FuncPieces=1 FuncPieceLength=0.3 FuncNonlinear=0", {0, 0.3, 0.6, 0.9, 1}},
      {"FuncPieces=2 FuncNonlinear=0", {0, 0.5, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // The framework sets the fixture up once per test, so each case has to replace environment and
    // model itself.
    TearDown();
    SetUp();
    pair(0, 1);
    ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, c.options), 0);
    ASSERT_EQ(prepare(), 0);
    Points p = points(0);
    // A length that does not divide the range leaves a shorter last piece: 0.3 on [0, 1] ends with
    // a piece of 0.1. FuncPieces=2 is a count instead and gives two pieces of 0.5.
    ASSERT_EQ(p.size(), c.xs.size());
    for (size_t k = 0; k < p.size(); k++) {
      EXPECT_NEAR(p[k].first, c.xs[k], 1e-12);
      EXPECT_NEAR(p[k].second, std::exp(c.xs[k]), 1e-12);
    }
    // exp has no period to reduce, so the points are placed on x itself and neither a new column
    // nor a linking row may appear.
    EXPECT_EQ(t.vars->count, 0);
    EXPECT_EQ(t.cons->count, 0);
  }
}

TEST_F(GcFunc, SineOverSeveralPeriodsWorksOnOnePeriod) {
  pair(-10, 10);
  ASSERT_EQ(TVKaddgenconstrSin(hm, nullptr, 0, 1, "FuncPieces=1 FuncPieceLength=0.5 FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  int col = -1;
  double lo = 0, hi = 0;
  Points p = points(0, &col, &lo, &hi);
  // x = 2 pi k + z with k in [-2, 1] and z in [-10 + 4 pi, -10 + 6 pi].
  ASSERT_EQ(t.vars->count, 2);
  EXPECT_EQ(t.vars->vtype[0], 'I');
  // Range of the period counter: x = -10 needs k = -2 with z about 2.57, and x = 10 needs k = 1
  // with z about 3.72.
  EXPECT_EQ(t.vars->lb[0], -2);
  EXPECT_EQ(t.vars->ub[0], 1);
  EXPECT_EQ(t.vars->vtype[1], 'C');
  EXPECT_NEAR(t.vars->lb[1], -10 + 4 * PI, 1e-12);
  EXPECT_NEAR(t.vars->ub[1], -10 + 6 * PI, 1e-12);
  // New columns are numbered from ncols0 on, so the period counter is ncols0 and the reduced
  // argument ncols0 + 1. The points belong to the latter, no longer to x.
  EXPECT_EQ(col, t.ncols0 + 1);
  EXPECT_NEAR(lo, -10 + 4 * PI, 1e-12);
  EXPECT_NEAR(hi, -10 + 6 * PI, 1e-12);
  ASSERT_EQ(t.cons->count, 1);
  EXPECT_EQ(t.cons->sense[0], '=');
  EXPECT_EQ(t.cons->rhs[0], 0);
  std::vector<std::pair<int, double>> row;
  for (int64_t e = t.cons->beg[0]; e < t.cons->beg[1]; e++) row.emplace_back(t.cons->ind[e], t.cons->val[e]);
  // Sorting by column makes the check independent of the order in which the entries were buffered.
  // The row reads x - 2 pi k - z = 0.
  std::sort(row.begin(), row.end());
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], std::make_pair(0, 1.0));
  EXPECT_EQ(row[1].first, t.ncols0);
  EXPECT_NEAR(row[1].second, -2 * PI, 1e-12);
  EXPECT_EQ(row[2], std::make_pair(t.ncols0 + 1, -1.0));
  // The points cover z's period in steps of 0.5 and interpolate sin.
  ASSERT_EQ(p.size(), 14u);
  EXPECT_NEAR(p.front().first, lo, 1e-12);
  EXPECT_NEAR(p.back().first, hi, 1e-12);
  // 2 pi / 0.5 is about 12.57, so there are 12 full steps and a short last one, 14 points in all.
  // The loop leaves out the last point because it does not lie on the grid.
  for (size_t k = 0; k + 1 < p.size(); k++) EXPECT_NEAR(p[k].first, lo + 0.5 * k, 1e-12);
  for (const auto &q : p) EXPECT_NEAR(q.second, std::sin(q.first), 1e-12);
}

TEST_F(GcFunc, TangentJumpsAtItsPole) {
  pair(0, 3);
  ASSERT_EQ(TVKaddgenconstrTan(hm, nullptr, 0, 1, "FuncPieces=1 FuncPieceLength=0.1 FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  Points p = points(0);
  // One run up from 0 and one down from 3, meeting at pi/2.
  size_t jump = 0;
  while (jump + 1 < p.size() && p[jump + 1].first != PI / 2) jump++;
  // jump is the last point before the pole, and the pole itself must occur twice in a row. The
  // assertion keeps the accesses below inside the list if the loop found nothing.
  ASSERT_LT(jump + 2, p.size());
  ASSERT_EQ(p[jump + 1].first, PI / 2);
  ASSERT_EQ(p[jump + 2].first, PI / 2);
  EXPECT_EQ(jump + 1, 16u);  // 0, 0.1, ..., 1.5 below the pole
  for (size_t k = 0; k <= jump; k++) EXPECT_NEAR(p[k].first, 0.1 * k, 1e-12);
  // The run right of the pole is laid out downwards from 3, so its steps are counted from the last
  // point and the irregular piece ends up next to the pole.
  for (size_t k = jump + 3; k < p.size(); k++) EXPECT_NEAR(p[k].first, 3 - 0.1 * (p.size() - 1 - k), 1e-12);
  EXPECT_EQ(p.back().first, 3);
  // tan runs off upwards left of the pole and comes back from below.
  EXPECT_GT(p[jump + 1].second, 1e5);
  // Both middle points have x = pi/2 but carry large finite values of opposite sign; the loop
  // below skips them because tan at pi/2 itself is not what they hold.
  EXPECT_LT(p[jump + 2].second, -1e5);
  for (size_t k = 0; k < p.size(); k++) {
    if (k == jump + 1 || k == jump + 2) continue;
    EXPECT_NEAR(p[k].second, std::tan(p[k].first), 1e-9);
  }
}

TEST_F(GcFunc, NegativePowerAtFixedLengthJumpsOverItsPole) {
  // Uniform points would sit on 0 itself; the runs stop either side.
  pair(-1, 1);
  ASSERT_EQ(TVKaddgenconstrPow(hm, nullptr, 0, 1, -1, "FuncPieces=1 FuncPieceLength=0.25 FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  Points p = points(0);
  // Five points on each side: -1, -0.75, -0.5, -0.25, 0 and 0, 0.25, 0.5, 0.75, 1. The pole is
  // stored twice, once with each sign.
  ASSERT_EQ(p.size(), 10u);
  EXPECT_EQ(p[4].first, 0);
  EXPECT_EQ(p[5].first, 0);
  EXPECT_LT(p[4].second, -1e6);
  EXPECT_GT(p[5].second, 1e6);
  for (int k : {0, 1, 2, 3}) EXPECT_NEAR(p[k].second, 1 / p[k].first, 1e-12);
  for (int k : {6, 7, 8, 9}) EXPECT_NEAR(p[k].second, 1 / p[k].first, 1e-12);
}

TEST_F(GcFunc, TangentPiecesNeverSpanAPole) {
  // 1/x^2 is convex on both sides of its pole, tan changes its curvature
  // there: either way a stretch ends before the pole and the next starts
  // after it.
  struct Case {
    const char *what;
    int kind;
    double a, lo, hi, pole;
  } cases[] = {
      {"x^-2", GC_POW, -2, -1, 1, 0},
      {"tan", GC_TAN, 0, 0, 3, PI / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    pair(c.lo, c.hi);
    const char *opts = "FuncPieces=1 FuncPieceLength=0.25 FuncPieceRatio=0.5 FuncNonlinear=0";
    ASSERT_EQ(c.kind == GC_POW ? TVKaddgenconstrPow(hm, nullptr, 0, 1, c.a, opts)
                               : TVKaddgenconstrTan(hm, nullptr, 0, 1, opts),
              0);
    ASSERT_EQ(prepare(), 0);
    Points p = points(0);
    ASSERT_GE(p.size(), 4u);
    // Counts neighbouring points that lie strictly on either side of the pole. Exactly one such
    // pair is expected, and it is only 1e-6 wide, so no ordinary piece of length 0.25 reaches
    // across.
    int across = 0;
    for (size_t k = 0; k + 1 < p.size(); k++) {
      EXPECT_LE(p[k].first, p[k + 1].first);
      if (p[k].first < c.pole && p[k + 1].first > c.pole) {
        across++;
        EXPECT_NEAR(p[k].first, c.pole - 4.99e-7, 1e-12);
        EXPECT_NEAR(p[k + 1].first, c.pole + 5.01e-7, 1e-12);
      }
    }
    EXPECT_EQ(across, 1);
    EXPECT_EQ(p.front().first, c.lo);
    EXPECT_EQ(p.back().first, c.hi);
  }
}

TEST_F(GcFunc, FixedOrLinearFunctionsOnlyChangeBoundsOrAddARow) {
  // Three independent pairs of argument and resultant. The first argument has a width of only 1e-6
  // and counts as fixed, so its resultant just gets the bounds exp(1) and exp(1 + 1e-6).
  make(6, {1, -INF, -1, -INF, -1, -INF}, {1 + 1e-6, INF, 1, INF, 1, INF});
  const double one[] = {2.5};
  const double two[] = {3, -1};  // y = 3x - 1
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 2, 3, 1, one, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 4, 5, 2, two, "FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(points(i).empty()) << i;
  EXPECT_NEAR(pm->lb[1], std::exp(1.0), 1e-12);
  EXPECT_NEAR(pm->ub[1], std::exp(1 + 1e-6), 1e-12);
  // A polynomial with a single coefficient is constant, so it fixes its resultant at 2.5 whatever
  // the argument is.
  EXPECT_EQ(pm->lb[3], 2.5);
  EXPECT_EQ(pm->ub[3], 2.5);
  EXPECT_EQ(t.vars->count, 0);
  ASSERT_EQ(t.cons->count, 1);
  EXPECT_EQ(t.cons->sense[0], '=');
  // The linear case becomes the row y - 3x = -1, an exact form that needs no breakpoints.
  EXPECT_EQ(t.cons->rhs[0], -1);
  ASSERT_EQ(t.cons->beg[1], 2);
  EXPECT_EQ(t.cons->ind[0], 5);
  EXPECT_EQ(t.cons->val[0], 1);
  EXPECT_EQ(t.cons->ind[1], 4);
  EXPECT_EQ(t.cons->val[1], -3);
  EXPECT_EQ(t.infeasible, 0);
}

// ---- Error-driven breakpoints ---------------------------------------------------------

TEST_F(GcFunc, PoleOfANegativePowerLeavesADoubleBreakpoint) {
  pair(-1, 1);
  // Without piece options FuncPieces stays 0, which prepare() reads as -2, so the error decides
  // where the points go.
  ASSERT_EQ(TVKaddgenconstrPow(hm, nullptr, 0, 1, -1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  Points p = points(0);
  size_t k = 0;
  while (k + 1 < p.size() && !(p[k].first < 0 && p[k + 1].first > 0)) k++;
  ASSERT_LT(k + 1, p.size());
  EXPECT_NEAR(p[k].first, -4.99e-7, 1e-15);
  EXPECT_NEAR(p[k + 1].first, 4.99e-7, 1e-15);
  EXPECT_EQ(p.front().first, -1);
  EXPECT_EQ(p.back().first, 1);
  // Strict growth rules out a repeated x: here the pole is crossed by a narrow piece from -4.99e-7
  // to 4.99e-7, not by a jump at 0.
  for (size_t j = 0; j + 1 < p.size(); j++) EXPECT_LT(p[j].first, p[j + 1].first);
}

// The error of the approximation on a 1000-point grid of [lo, hi].
double worsterror(const Points &p, int kind, int n, const double *c, double a, double lo, double hi,
                  double eps, double *below = nullptr) {
  // The result is a ratio of error to allowance, so at most 1 means within the error. The
  // allowance is relative only where |f| exceeds 1: with eps = 0.001 and f = 20 it is 0.02 plus
  // the small slack.
  double worst = -1e300, under = 1e300;
  for (int k = 0; k <= 1000; k++) {
    double x = lo + (hi - lo) * k / 1000.0, f = funcvalue(kind, n, c, x, a);
    double e = interpolate(p, x) - f;
    // The searches settle within 1e-6 of the allowance.
    worst = std::max(worst, std::fabs(e) / (eps * std::max(1.0, std::fabs(f)) + 2e-6));
    // Holds the smallest f minus approximation. A value of 0 or more means that the approximation
    // lies on or under f at all grid points.
    under = std::min(under, -e);
  }
  if (below) *below = under;
  return worst;
}

TEST_F(GcFunc, DefaultErrorDrivenPiecesStayWithinTheError) {
  const double quartic[] = {1, 0, -6, 0, 0};
  struct Case {
    const char *what;
    int kind;
    int n;
    const double *c;
    double a, lo, hi;
  } cases[] = {
      {"exp", GC_EXP, 0, nullptr, 0, -2, 3},
      {"log", GC_LOG, 0, nullptr, 0, 0.1, 10},
      {"sin", GC_SIN, 0, nullptr, 0, -3, 3},
      {"cos", GC_COS, 0, nullptr, 0, -1, 4},
      {"tan", GC_TAN, 0, nullptr, 0, -1.3, 1.3},
      {"pow 2.5", GC_POW, 0, nullptr, 2.5, 0, 3},
      {"pow 3", GC_POW, 0, nullptr, 3, -2, 2},
      {"logistic", GC_LOGISTIC, 0, nullptr, 0, -6, 6},
      {"quartic", GC_POLY, 5, quartic, 0, -3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    pair(c.lo, c.hi);
    ASSERT_EQ(TVKsetdblparam(menv(), "FuncPieceError", 0.001), 0);
    TVKmodel *h = hm;
    int rc;
    switch (c.kind) {
      case GC_POLY: rc = TVKaddgenconstrPoly(h, nullptr, 0, 1, c.n, c.c, "FuncNonlinear=0"); break;
      case GC_EXP: rc = TVKaddgenconstrExp(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
      case GC_LOG: rc = TVKaddgenconstrLog(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
      case GC_SIN: rc = TVKaddgenconstrSin(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
      case GC_COS: rc = TVKaddgenconstrCos(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
      case GC_TAN: rc = TVKaddgenconstrTan(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
      case GC_POW: rc = TVKaddgenconstrPow(h, nullptr, 0, 1, c.a, "FuncNonlinear=0"); break;
      default: rc = TVKaddgenconstrLogistic(h, nullptr, 0, 1, "FuncNonlinear=0"); break;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(prepare(), 0);
    double lo = 0, hi = 0;
    Points p = points(0, nullptr, &lo, &hi);
    ASSERT_GE(p.size(), 3u);
    EXPECT_NEAR(lo, c.lo, 1e-9);
    EXPECT_NEAR(hi, c.hi, 1e-9);
    EXPECT_LE(worsterror(p, c.kind, c.n, c.c, c.a, lo, hi, 0.001), 1.0);
    // The budget holds four more than the number of points, and points() relies on it because the
    // scratch blocks are sized from gcmaxpieces.
    EXPECT_LE(static_cast<int64_t>(p.size()) + 4, std::max(pm->gcmaxpieces, 0));
  }
}

TEST_F(GcFunc, RatioPlacesTheApproximationAgainstAConvexFunction) {
  const double square[] = {1, 0, 0};
  struct Case {
    const char *options;
    double eps, minbelow;  // the approximation lies at least minbelow under f
  } cases[] = {
      {"FuncPieces=-1 FuncPieceError=0.001 FuncPieceRatio=0 FuncNonlinear=0", 0.001, 0},
      {"FuncPieces=-1 FuncPieceError=0.01 FuncPieceRatio=0.5 FuncNonlinear=0", 0.01, -1},
      {"FuncPieces=1 FuncPieceLength=0.1 FuncPieceRatio=0 FuncNonlinear=0", 0.0025, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    TearDown();
    SetUp();
    pair(-1, 1);
    // For the fixed-length case the allowance 0.0025 is h^2/4 with h = 0.1, the largest gap
    // between x^2 and a chord of that width.
    ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 0, 1, 3, square, c.options), 0);
    ASSERT_EQ(prepare(), 0);
    Points p = points(0);
    ASSERT_GE(p.size(), 3u);
    double below = 0;
    // x^2 <= 1 here, so the allowance is absolute.
    EXPECT_LE(worsterror(p, GC_POLY, 3, square, 0, -1, 1, c.eps, &below), 1.0);
    // minbelow works as a switch: 0 demands an approximation that stays under f up to rounding,
    // and -1 one that rises above f somewhere. Plain chords of x^2 lie above it and would fail the
    // first check.
    if (c.minbelow == 0) {
      EXPECT_GE(below, -1e-12);
    } else {
      EXPECT_LT(below, 0);  // the blend crosses f
    }
  }
}

TEST_F(GcFunc, CountingModeCountsWhatIsStored) {
  const double quartic[] = {1, 0, -6, 0, 0};
  std::vector<double> x(2000), y(2000);
  for (double rho : {-1.0, 0.0, 0.3}) {
    SCOPED_TRACE(rho);
    int64_t counted = -1, stored = -1;
    int report = 7;
    // With null output arrays the call only counts. The second call repeats the arguments with
    // real arrays, and both must agree because space is reserved from the count.
    ASSERT_EQ(gcfuncbreakpoints(nullptr, nullptr, GC_POLY, 5, quartic, 1, nullptr, nullptr, 0, rho, 1e-3, -3, 3,
                                -INF, INF, &report, &counted),
              0);
    EXPECT_EQ(report, 0);
    // Has to be an assertion: the next call writes that many entries into arrays of 2000.
    ASSERT_LE(counted, 2000);
    ASSERT_EQ(gcfuncbreakpoints(nullptr, nullptr, GC_POLY, 5, quartic, 1, x.data(), y.data(), 0, rho, 1e-3, -3, 3,
                                -INF, INF, nullptr, &stored),
              0);
    EXPECT_EQ(stored, counted);
    EXPECT_EQ(x[0], -3);
    EXPECT_EQ(x[stored - 1], 3);
    // With a ratio both inflection points at -1 and 1 carry a jump.
    int twins = 0;
    for (int64_t k = 0; k + 1 < stored; k++)
      if (x[k] == x[k + 1]) twins++;
    EXPECT_EQ(twins, rho >= 0 ? 2 : 0);
  }
  int64_t none = -1;
  // A range of width 1e-7 is too narrow to approximate and yields no points at all, not two that
  // nearly coincide.
  ASSERT_EQ(gcfuncbreakpoints(nullptr, nullptr, GC_EXP, 0, nullptr, 1, nullptr, nullptr, 0, -1, 1e-3, 1, 1 + 1e-7,
                              -INF, INF, nullptr, &none),
            0);
  EXPECT_EQ(none, 0);
}

// ---- Bounds and piece budget ---------------------------------------------------------

TEST_F(GcFunc, PieceCountsFollowTheirOptions) {
  struct Case {
    const char *what;
    int kind;
    double xlo, xhi;
    const char *options;
    int largest;
  } cases[] = {
      // One period of 2 pi in pieces of 0.01: 628 + 4, 2 more for the jumps of a ratio.
      {"sin, fixed length", GC_SIN, -100, 100, "FuncPieces=1 FuncPieceLength=0.01 FuncNonlinear=0", 632},
      {"sin, with a ratio", GC_SIN, -100, 100,
       "FuncPieces=1 FuncPieceLength=0.01 FuncPieceRatio=0 FuncNonlinear=0", 634},
      {"exp, a count", GC_EXP, 0, 1, "FuncPieces=10 FuncNonlinear=0", 14},
      {"exp, fixed length", GC_EXP, 0, 2, "FuncPieces=1 FuncPieceLength=0.25 FuncNonlinear=0", 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    pair(c.xlo, c.xhi);
    int rc = c.kind == GC_SIN ? TVKaddgenconstrSin(hm, nullptr, 0, 1, c.options)
                              : TVKaddgenconstrExp(hm, nullptr, 0, 1, c.options);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(prepare(), 0);
    // The count is the number of pieces plus 4: 10 + 4 = 14 for the requested count, and 2 / 0.25
    // + 4 = 12 for the fixed length.
    EXPECT_EQ(pm->gcmaxpieces, c.largest);
  }
}

TEST_F(GcFunc, PostponedConstraintsShareTheGlobalPieceCount) {
  make(4, {0, -INF, 0, -INF}, {1, INF, 3, INF});
  ASSERT_EQ(TVKsetintparam(menv(), "FuncPieces", 1000), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 2, 3, "FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  // Widths 1 and 3 share 1000 pieces: length 0.004, counts 254 and 754.
  EXPECT_NEAR(pm->gcpiecelen, 0.004, 1e-15);
  // The largest count of a single constraint, not the sum, since the scratch space serves one
  // constraint at a time.
  EXPECT_EQ(pm->gcmaxpieces, 754);
  // Width 1 at length 0.004 gives 250 pieces and so 251 points; width 3 gives 750 pieces and 751
  // points.
  EXPECT_EQ(points(0).size(), 251u);
  EXPECT_EQ(points(1).size(), 751u);
}

TEST_F(GcFunc, ABudgetAboveTheLimitFailsBeforeAnythingIsAdded) {
  std::string logged;
  // Eleven constraints at the largest piece count a constraint may ask for.
  make(22, std::vector<double>(22, -1), std::vector<double>(22, 1));
  // Output has to be on for the message to reach the callback; the console is switched off
  // separately. Eleven requests of 20000000 pieces make 220000000, above the limit of 200000000.
  ASSERT_EQ(TVKsetintparam(menv(), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "LogToConsole", 0), 0);
  auto logfn = [](char *msg, void *data) {
    *static_cast<std::string *>(data) += msg;
    return 0;
  };
  ASSERT_EQ(TVKsetlogcallbackfunc(hm, logfn, &logged), 0);
  for (int i = 0; i < 11; i++)
    ASSERT_EQ(TVKaddgenconstrSin(hm, nullptr, 2 * i, 2 * i + 1, "FuncPieces=20000000 FuncNonlinear=0"), 0);
  EXPECT_EQ(prepare(), TVK_ERROR_INVALID_ARGUMENT);
  // The message is compared letter by letter, including its spelling, so any change to the logged
  // text has to be made here as well.
  EXPECT_NE(logged.find("Error: exceeding piece limit 200000000 for function PWL tanslation\n"), std::string::npos)
      << logged;
  EXPECT_STREQ(TVKgetmerrormsg(hm), "GC function PWL translation");
  EXPECT_EQ(pm->gcmaxpieces, -1);
  // The limit has to be checked before anything is buffered, so that a failed translation leaves
  // no columns, rows or SOS sets behind.
  EXPECT_EQ(t.vars->count, 0);
  EXPECT_EQ(t.cons->count, 0);
  EXPECT_EQ(t.sos->count, 0);
}

TEST_F(GcFunc, ValueBoundsKeepRoomForTheError) {
  struct Case {
    const char *what;
    double xlo, xhi, yub;
    const char *options;
    double lb, ub;
  } cases[] = {
      {"global error", 0, 1, INF, "FuncNonlinear=0", 1 - 0.001, std::exp(1.0) + 0.001},
      {"fixed length", 0, 1, INF, "FuncPieces=1 FuncNonlinear=0", 1 - 0.001, std::exp(1.0) + 0.001},
      {"own absolute error", 0, 1, INF, "FuncPieces=-1 FuncPieceError=0.01 FuncNonlinear=0", 0.99,
       std::exp(1.0) + 0.01},
      {"own relative error", 0, 1, INF, "FuncPieces=-2 FuncPieceError=0.01 FuncNonlinear=0", 0.99,
       std::exp(1.0) * 1.01},
      // x is cut so that exp(x) stays within FuncMaxVal = 1e6.
      {"unbounded", -INF, INF, INF, "FuncNonlinear=0", -0.001, 1e6 + 0.001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make(2, {c.xlo, -INF}, {c.xhi, c.yub});
    ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, c.options), 0);
    ASSERT_EQ(prepare(), 0);
    // An absolute error widens the range of f by the same amount on both sides. A relative one
    // scales with max(1, |f|): at 1 it takes off 0.01, and at e it adds 0.01 e. Under the default
    // settings the margin is still 0.001 at a value of 1e6.
    EXPECT_NEAR(pm->lb[1], c.lb, 1e-9);
    EXPECT_NEAR(pm->ub[1], c.ub, 1e-9);
  }
  // Reads the model of the last case, so "unbounded" has to stay at the end of the table. The
  // upper bound of x is log(1e6), about 13.8, and the lower one is cut at -1e6.
  EXPECT_NEAR(pm->ub[0], std::log(1e6), 1e-9);
  EXPECT_NEAR(pm->lb[0], -1e6, 1e-9);
}

TEST_F(GcFunc, ALinearPolynomialTakesNoPieces) {
  const double two[] = {2, 1};
  pair(-5, 5);
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 0, 1, 2, two, "FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(pm->gcmaxpieces, 0);
}

TEST_F(GcFunc, ErrorDrivenCountCoversOnePeriod) {
  pair(0, 100);
  ASSERT_EQ(TVKaddgenconstrSin(hm, nullptr, 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(prepare(), 0);
  int64_t period = 0, whole = 0;
  // The value bounds come from the working model after the sweep, so this direct count sees the
  // same box for y as the budget did.
  ASSERT_EQ(gcfuncbreakpoints(env(), pm, GC_SIN, 0, nullptr, 1, nullptr, nullptr, 0, -1, env()->FuncPieceError, 0,
                              2 * PI, pm->lb[1], pm->ub[1], nullptr, &period),
            0);
  ASSERT_EQ(gcfuncbreakpoints(env(), pm, GC_SIN, 0, nullptr, 1, nullptr, nullptr, 0, -1, env()->FuncPieceError, 0,
                              100, pm->lb[1], pm->ub[1], nullptr, &whole),
            0);
  // [0, 100] spans almost 16 periods, so this confirms that the two counts differ widely and that
  // the next check can tell one from the other.
  EXPECT_GT(whole, 10 * period);
  EXPECT_EQ(pm->gcmaxpieces, period + 4);
}

TEST_F(GcFunc, InfeasibleBoxesEndTheBoundsSweep) {
  make(2, {0, -5}, {1, -1});  // exp(x) cannot be negative
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, "FuncNonlinear=0"), 0);
  // The values of exp on [0, 1] and the box [-5, -1] of y do not meet. The sweep returns 3, and
  // prepare() passes it on before the budget runs, which is why the piece count is still 0.
  EXPECT_EQ(prepare(), 3);
  EXPECT_EQ(pm->gcmaxpieces, 0);
  EXPECT_EQ(pm->verdict[0], 0);  // the argument column
}

// ---- Whole solves ----------------------------------------------------------------

struct FuncSolve : ::testing::Test {
  TVKenv *henv = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override { TVKfreeenv(henv); }
};

TEST_F(FuncSolve, ApproximatedModelsReachTheOptimumOfTheirPieces) {
  // Each optimum lies on a breakpoint of the interpolant, worked out by
  // hand from the values of f there.
  struct Case {
    const char *what;
    const char *lp;
    double length, objective;
  } cases[] = {
      // Slopes of the chords of e^x: 1.136, 1.459, 1.873, 2.405; y - 2x is
      // least at 0.75: e^0.75 - 1.5.
      {"exp", "Minimize\n y - 2 x\nBounds\n 0 <= x <= 1\n y free\nGeneral Constraints\n g: y = EXP ( x )\nEnd\n",
       0.25, std::exp(0.75) - 1.5},
      // Breakpoints 0, 0.5, ..., 6, 2 pi: sin(4.5) is the least value.
      {"sin", "Minimize\n y\nBounds\n 0 <= x <= 6.283185307179586\n y free\nGeneral Constraints\n"
              " g: y = SIN ( x )\nEnd\n",
       0.5, std::sin(4.5)},
      // Breakpoints -1, -0.5, ..., 2 of x^2: y - 1.2x is least at 0.5.
      {"pow", "Minimize\n y - 1.2 x\nBounds\n -1 <= x <= 2\n y free\nGeneral Constraints\n"
              " g: y = POW ( x ^ 2 )\nEnd\n",
       0.5, 0.25 - 0.6},
      // Breakpoints 0, 0.3, 0.6, 0.9, 1.2 of tan: y - 2x is least at 0.9.
      {"tan", "Minimize\n y - 2 x\nBounds\n 0 <= x <= 1.2\n y free\nGeneral Constraints\n"
              " g: y = TAN ( x )\nEnd\n",
       0.3, std::tan(0.9) - 1.8},
  };
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/gcfuncXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = std::string(dir) + "/" + c.what + ".lp";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the model is read.
    std::ofstream(path) << c.lp;
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(henv, path.c_str(), &m), 0) << TVKgeterrormsg(henv);
    TVKenv *e = TVKgetenv(m);
    // FuncPieces = 1 makes FuncPieceLength decide the breakpoints, and FuncNonlinear = 0 keeps the
    // function from being handled as a nonlinear constraint. The expected optimum holds only under
    // both.
    ASSERT_EQ(TVKsetintparam(e, "FuncPieces", 1), 0);
    ASSERT_EQ(TVKsetdblparam(e, "FuncPieceLength", c.length), 0);
    ASSERT_EQ(TVKsetintparam(e, "FuncNonlinear", 0), 0);
    int rc = TVKoptimize(m);
    std::string msg = TVKgetmerrormsg(m);
    // Removed before any of the exits below, because rmdir succeeds only on an empty directory.
    std::remove(path.c_str());
    // Only this error code together with this message skips the test; any other failure goes on to
    // the assertion.
    if (rc == 10024 && msg.find("piecewise-linear relations") != std::string::npos) {
      TVKfreemodel(m);
      rmdir(dir);
      GTEST_SKIP() << "the MIP form of piecewise-linear relations is not built yet: " << msg;
    }
    ASSERT_EQ(rc, 0) << msg;
    int status = 0;
    double obj = NAN;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    // For the "pow" case the breakpoints 0, 0.5 and 1 give 0, -0.35 and -0.2, so the optimum is at
    // 0.5. The true minimum of x^2 - 1.2x is -0.36 at 0.6, far enough away to show that the pieces
    // were solved and not the function.
    EXPECT_NEAR(obj, c.objective, 1e-6);
    TVKfreemodel(m);
  }
  rmdir(dir);
}

}  // namespace
