// Scaling of the problem data: round trips, flips, the objective factor,
// the solution mappings, memory failures and hidden dynamic rows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "../runtime/failalloc.h"
#include "lpfixture.h"
#include "lp/scale.h"
#include "model/dynrows.h"
#include "model/update.h"
#include "model/wsquery.h"

using namespace tvk;

namespace {

// Coefficients spread over many decades, a column bounded only above, a
// free column, an infinite right-hand side and an equality row.
LpData spread() {
  LpData d;
  d.row('<', 100);
  d.row('<', 1e30);
  d.row('=', 5);
  d.col(3, 0, 10, {{0, 1000}, {1, 0.002}});
  d.col(-5e3, -1e30, 40, {{0, 3}, {2, 7e4}});
  d.col(0.01, -2, 1e30, {{1, 25}, {2, 0.5}});
  d.col(0, -1e30, 1e30, {{0, -4}});
  return d;
}

bool pow2(double v) { return v > 0 && std::ldexp(1.0, std::ilogb(v)) == v; }

struct Scale : LpFixture {
  void SetUp() override {
    LpFixture::SetUp();
    load(spread());
  }
};

}  // namespace

// The power of two at or below |v|, written out for each kind of double:
// normal values of both signs and at both ends of the range, subnormals
// (whose leading bit is the power), zero and infinity.
TEST(FloorPow2, LargestPowerOfTwoAtOrBelowTheMagnitude) {
  const double sub = DBL_MIN / 4;  // 2^-1024, subnormal
  struct Case {
    double v, want;
  } cases[] = {{1.0, 1.0},
               {3.0, 2.0},
               {-3.0, 2.0},
               {0.75, 0.5},
               {1024.0, 1024.0},
               {1023.999, 512.0},
               {0x1.fffffffffffffp-1, 0.5},
               {DBL_MAX, 0x1p1023},
               {-DBL_MAX, 0x1p1023},
               {DBL_MIN, DBL_MIN},
               {DBL_MIN * 1.5, DBL_MIN},
               {sub * 3, sub * 2},
               {-sub * 3, sub * 2},
               {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
               {0.0, 0.0},
               {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}};
  for (const Case &c : cases) EXPECT_EQ(floorpow2(c.v), c.want) << c.v;
}

TEST_F(Scale, EveryMethodRoundTripsBitForBit) {
  for (int mode : {-1, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(mode);
    load(spread());
    ASSERT_EQ(scalemodel(model, 0), 0);
    DataImage flipped = DataImage::of(pd());
    ASSERT_EQ(scalemodel(model, mode), 0);
    ASSERT_NE(pd()->colscale, nullptr);
    ASSERT_NE(pd()->rowscale, nullptr);
    DataImage scaled = DataImage::of(pd());
    EXPECT_FALSE(scaled == flipped);
    // The automatic choice for a small model is the damped iteration.
    if (mode == -1) {
      EXPECT_EQ(pd()->scalemethod, 3);
    }
    if (mode == 4) continue;  // equilibration factors are not powers of two
    // Undone keeping the factors and scaled again: the same data.
    ASSERT_EQ(unscalemodel(model, 2), 0);
    EXPECT_EQ(pd()->colscale, nullptr);
    EXPECT_TRUE(DataImage::of(pd()) == flipped);
    ASSERT_EQ(scalemodel(model, mode), 0);
    EXPECT_TRUE(DataImage::of(pd()) == scaled);
    for (int j = 0; j < pd()->numvars; j++) EXPECT_TRUE(pow2(pd()->colscale[j])) << j;
    for (int i = 0; i < pd()->numconstrs; i++) EXPECT_TRUE(pow2(pd()->rowscale[i])) << i;
    // Undone completely and computed afresh: the same factors again.
    ASSERT_EQ(unscalemodel(model, 2), 0);
    envfreep(env(), &pd()->savedscale);
    pd()->savedscalelen = 0;
    EXPECT_TRUE(DataImage::of(pd()) == flipped);
    ASSERT_EQ(scalemodel(model, mode), 0);
    EXPECT_TRUE(DataImage::of(pd()) == scaled);
  }
}

TEST_F(Scale, ScaledFormFollowsTheFactors) {
  DataImage user = DataImage::of(pd());
  ASSERT_EQ(scalemodel(model, 3), 0);
  const double *c = pd()->colscale, *r = pd()->rowscale;
  double s = pd()->objscale;
  // Column 1 is flipped: the data hold -x.
  for (int j = 0; j < 4; j++) {
    double sign = j == 1 ? -1.0 : 1.0;
    EXPECT_EQ(pd()->obj[j], s * c[j] * sign * user.obj[j]) << j;
    for (int64_t e = pd()->vbeg[j]; e < pd()->vbeg[j] + pd()->vlen[j]; e++)
      EXPECT_EQ(pd()->vval[e], r[pd()->vind[e]] * c[j] * sign * user.val[e]) << j;
  }
  EXPECT_EQ(pd()->lb[0], 0.0);
  EXPECT_EQ(pd()->ub[0], 10 / c[0]);
  EXPECT_EQ(pd()->lb[1], -40 / c[1]);
  EXPECT_EQ(pd()->ub[1], 1e30);
  EXPECT_EQ(pd()->lb[3], -1e30);
  EXPECT_EQ(pd()->ub[3], 1e30);
  EXPECT_EQ(pd()->rhs[0], 100 * r[0]);
  EXPECT_EQ(pd()->rhs[1], 1e30);
  EXPECT_EQ(pd()->scalemethod, 3);
  EXPECT_EQ(pd()->scaled, 1);
}

TEST_F(Scale, ColumnBoundedOnlyAboveIsFlippedOnce) {
  ASSERT_EQ(scalemodel(model, 0), 0);
  EXPECT_EQ(pd()->colflipped, 1);
  EXPECT_EQ(pd()->obj[1], 5e3);
  EXPECT_EQ(pd()->lb[1], -40);
  EXPECT_EQ(pd()->ub[1], 1e30);
  EXPECT_EQ(pd()->vval[2], -3);
  EXPECT_EQ(pd()->vval[3], -7e4);
  EXPECT_EQ(pd()->colscale, nullptr);
  DataImage once = DataImage::of(pd());
  ASSERT_EQ(scalemodel(model, 0), 0);
  EXPECT_TRUE(DataImage::of(pd()) == once);
  // Undoing restores the column; a model without such columns records
  // that none was flipped.
  ASSERT_EQ(unscalemodel(model, 1), 0);
  EXPECT_EQ(pd()->colflipped, 0);
  EXPECT_EQ(pd()->obj[1], -5e3);
  EXPECT_EQ(pd()->ub[1], 40);
  LpData plain;
  plain.row('<', 1);
  plain.col(1, 0, 1, {{0, 1}});
  load(plain);
  ASSERT_EQ(scalemodel(model, 0), 0);
  EXPECT_EQ(pd()->colflipped, -1);
}

TEST_F(Scale, PiecewiseLinearModelIsNeverFlipped) {
  const double x[] = {-1, 0, 2}, y[] = {3, 0, 4};
  ASSERT_EQ(TVKsetpwlobj(reinterpret_cast<TVKmodel *>(model), 1, 3, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  ASSERT_GT(pd()->numpwl, 0);
  ASSERT_EQ(scalemodel(model, 1), 0);
  EXPECT_EQ(pd()->colflipped, 0);
  for (int j = 0; j < 4; j++) EXPECT_EQ(pd()->boundstate[j], 0) << j;
  EXPECT_EQ(pd()->objscale, 1.0);
  // The breakpoints of column 1 follow its factor.
  double c = pd()->colscale[1];
  EXPECT_EQ(pd()->pwlx[pd()->pwlbeg[1] + 2], 2 / c);
  ASSERT_EQ(unscalemodel(model, 1), 0);
  EXPECT_EQ(pd()->pwlx[pd()->pwlbeg[1] + 2], 2.0);
}

TEST_F(Scale, NoColumnsLeavesTheModelAlone) {
  LpData d;
  d.row('<', 3);
  load(d);
  ASSERT_EQ(scalemodel(model, -1), 0);
  EXPECT_EQ(pd()->colscale, nullptr);
  EXPECT_EQ(pd()->rhs[0], 3.0);
}

TEST_F(Scale, ObjectiveFactorFollowsObjScale) {
  struct Case {
    double objscale;
    double factor;
  } cases[] = {{1, 1.0}, {0.5, 2.0}, {0.3, 2.0}, {4, 0.25}};
  for (const Case &c : cases) {
    load(spread());
    env()->ObjScale = c.objscale;
    ASSERT_EQ(scalemodel(model, 3), 0);
    EXPECT_EQ(pd()->objscale, c.factor) << c.objscale;
  }
}

// With origin code 1 the objective factor ignores the coefficients above
// a gap of four or more empty decades.
TEST_F(Scale, DecadeGapRuleLeavesOutTheHugeCosts) {
  LpData d;
  d.row('<', 1);
  d.col(1e12, 0, 1, {{0, 1}});
  d.col(2, 0, 1, {{0, 1}});
  d.col(3, 0, 1, {{0, 1}});
  load(d);
  pd()->scaleword = 1;
  ASSERT_EQ(scalemodel(model, 3), 0);
  for (int j = 0; j < 3; j++) ASSERT_EQ(pd()->colscale[j], 1.0);
  // T = sqrt(2 * 10): the factor is the power of two at or below 1/T.
  EXPECT_EQ(pd()->objscale, 0.125);
  load(d);
  ASSERT_EQ(scalemodel(model, 3), 0);
  EXPECT_EQ(pd()->objscale, 1.0);
}

// The automatic scaling's rule for rows of small right-hand sides that a
// singleton column holds and whose other entries are all tiny: those rows
// and singletons are scaled up by one power of two, and the objective takes
// the same factor. Every matrix here has row and column maxima of 1, so
// the factors of the matrix are 1 and the rule reads the data as given.
// Where the rule does not apply the data come out exactly as under the
// damped iteration alone (mode 3).
TEST_F(Scale, SmallSingletonRowsScaleUpWithTheObjective) {
  struct Case {
    const char *what;
    double rhs0;      // right-hand side of the singleton's row
    double cost1;     // cost of the column that crosses that row
    double entry1;    // its entry in that row
    double entry2;    // entry of a third column in that row (0: none)
    double factor;    // objective factor of the rule; 0 when it does not apply
  } cases[] = {
      {"tiny crossing entries", 0.001, 0.001, 0.005, 0.0, 512},
      {"the largest crossing entry is exactly at the limit", 0.001, 0.001, 0.005, 0.01, 512},
      {"right-hand side too large for a mark", 0.5, 0.001, 0.005, 0.0, 0},
      {"a cost above 0.01", 0.001, 0.5, 0.005, 0.0, 0},
      {"a crossing entry above 0.01 first", 0.001, 0.001, 0.5, 0.001, 0},
      {"a crossing entry above 0.01 last", 0.001, 0.001, 0.001, 0.5, 0},
      {"crossing entries below 1e-13", 0.001, 0.001, 1e-14, 0.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // r0: x0 + entry1 x1 + entry2 x2 <= rhs0, r1: x1 + x2 <= 1.
    LpData d;
    d.row('<', c.rhs0);
    d.row('<', 1);
    d.col(0.001, 0, 1, {{0, 1}});
    d.col(c.cost1, 0, 1, {{0, c.entry1}, {1, 1}});
    if (c.entry2 != 0.0)
      d.col(0.001, 0, 1, {{0, c.entry2}, {1, 1}});
    else
      d.col(0.001, 0, 1, {{1, 1}});
    load(d);
    ASSERT_EQ(scalemodel(model, 3), 0);
    DataImage plain = DataImage::of(pd());
    double plainobj = pd()->objscale;
    load(d);
    ASSERT_EQ(scalemodel(model, -1), 0);
    for (int j = 0; j < 3; j++) ASSERT_EQ(pd()->colscale[j] * (j == 0 && c.factor ? c.factor : 1.0), 1.0) << j;
    if (c.factor == 0) {
      EXPECT_TRUE(DataImage::of(pd()) == plain);
      EXPECT_EQ(pd()->objscale, plainobj);
      continue;
    }
    double u = c.factor;
    EXPECT_EQ(pd()->objscale, u);
    EXPECT_EQ(pd()->rowscale[0], u);
    EXPECT_EQ(pd()->rowscale[1], 1.0);
    EXPECT_EQ(pd()->rhs[0], c.rhs0 * u);
    // The singleton's entry keeps its size; the crossing entries grow.
    EXPECT_EQ(pd()->vval[0], 1.0);
    EXPECT_EQ(pd()->vval[1], c.entry1 * u);
    EXPECT_EQ(pd()->ub[0], u);
    EXPECT_EQ(pd()->obj[0], 0.001 / u * u);
    EXPECT_EQ(pd()->obj[1], c.cost1 * u);
  }
}

TEST_F(Scale, OneSweepScalesRowsThenColumns) {
  LpData d;
  d.row('<', 8);
  d.col(1, 0, 1, {{0, 8}});
  load(d);
  env()->ObjScale = 1;
  ASSERT_EQ(scalemodel(model, 1), 0);
  EXPECT_EQ(pd()->rowscale[0], 0.125);
  EXPECT_EQ(pd()->colscale[0], 1.0);
  EXPECT_EQ(pd()->vval[0], 1.0);
  EXPECT_EQ(pd()->rhs[0], 1.0);
}

// A matrix of outer-product form can be equilibrated: ten passes bring a
// range of ten decades close to one under method 4, and within the
// rounding to powers of two under method 5.
TEST_F(Scale, EquilibrationEvensOutAnOuterProduct) {
  const double u[] = {1e3, 1e-2}, v[] = {5, 1e-4, 300};
  LpData d;
  d.row('<', 1);
  d.row('<', 1);
  for (double vj : v) d.col(1, 0, 1, {{0, u[0] * vj}, {1, -u[1] * vj}});
  for (int mode : {4, 5}) {
    load(d);
    ASSERT_EQ(scalemodel(model, mode), 0);
    double big = 0, small = 1e300;
    for (int e = 0; e < 6; e++) {
      big = std::max(big, std::fabs(pd()->vval[e]));
      small = std::min(small, std::fabs(pd()->vval[e]));
    }
    EXPECT_LT(big / small, mode == 4 ? 1.05 : 4.0 * 1.05) << mode;
  }
}

TEST_F(Scale, SolutionMappingsAreInverse) {
  ASSERT_EQ(scalemodel(model, 2), 0);
  double x[] = {1.5, -3, 7e-5, 12}, slack[] = {0.25, 9, -1}, rc[] = {3, 0.5, -2, 1e-7}, pi[] = {-1, 2, 0.125};
  double x0[4], s0[3], rc0[4], pi0[3];
  std::memcpy(x0, x, sizeof x);
  std::memcpy(s0, slack, sizeof slack);
  std::memcpy(rc0, rc, sizeof rc);
  std::memcpy(pi0, pi, sizeof pi);
  unscalesol(model, x, slack, rc, pi);
  EXPECT_NE(std::memcmp(x, x0, sizeof x), 0);
  scalesol(model, x, slack, rc, pi);
  EXPECT_EQ(std::memcmp(x, x0, sizeof x), 0);
  EXPECT_EQ(std::memcmp(slack, s0, sizeof slack), 0);
  EXPECT_EQ(std::memcmp(rc, rc0, sizeof rc), 0);
  EXPECT_EQ(std::memcmp(pi, pi0, sizeof pi), 0);
  // The maps themselves: x * c, slack / r, rc / (s c), pi * r / s.
  double one[4] = {1, 1, 1, 1};
  unscalesol(model, one, nullptr, nullptr, nullptr);
  for (int j = 0; j < 4; j++) EXPECT_EQ(one[j], pd()->colscale[j]);
}

TEST_F(Scale, SignsOfFlippedColumnsAndGreaterRows) {
  LpData d = spread();
  d.rsense[2] = '>';
  load(d);
  ASSERT_EQ(scalemodel(model, 0), 0);
  double x[] = {1, 2, 3, 4}, rc[] = {1, 2, 3, 4}, slack[] = {1, 2, 3}, pi[] = {1, 2, 3};
  flipsolsigns(pd(), x, slack, rc, pi);
  EXPECT_EQ(x[1], -2);
  EXPECT_EQ(rc[1], -2);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(slack[2], -3);
  EXPECT_EQ(pi[2], -3);
  EXPECT_EQ(slack[0], 1);
  negaterowvec(model, pi);
  EXPECT_EQ(pi[0], -1);
  EXPECT_EQ(pi[2], 3);
  double rows[] = {3, 0.7, 1}, cols[] = {5, 1, 0.3, 1e6};
  roundscalepow2(model, rows, cols);
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[1], 0.5);
  EXPECT_EQ(cols[2], 0.25);
  EXPECT_EQ(cols[3], 524288);
}

TEST_F(Scale, StatisticsPrintAfterScalingOnce) {
  env()->TORV_PAR_SCALINGSTATS = 1;
  ASSERT_EQ(scalemodel(model, 3), 0);
  EXPECT_EQ(count("Coefficient statistics after scaling:\n"), 1);
  EXPECT_EQ(env()->TORV_PAR_SCALINGSTATS, 0);
  EXPECT_NE(pd()->colscale, nullptr);
}

TEST_F(Scale, NewRowsGetFactorsInTheSavedBlock) {
  ASSERT_EQ(scalemodel(model, 3), 0);
  ASSERT_EQ(unscalemodel(model, 1), 0);
  ASSERT_NE(pd()->savedscale, nullptr);
  // Pretend row 2 was added after the factors were saved.
  double c1 = pd()->savedscale[1], c2 = pd()->savedscale[2];
  double w = std::max(std::fabs(c1 * -7e4), std::fabs(c2 * 0.5));
  double minfactor = 0;
  ASSERT_EQ(scalenewrows(model, pd(), 2, &minfactor), 0);
  double want = std::ldexp(1.0, std::ilogb(1.0 / w));
  EXPECT_EQ(pd()->savedscale[4 + 2], want);
  EXPECT_EQ(minfactor, want);
  EXPECT_EQ(pd()->savedscalelen, 7);
  ASSERT_EQ(scalenewrows(model, pd(), 3, &minfactor), 0);
  EXPECT_EQ(minfactor, 1e100);
}

TEST_F(Scale, CopyScalingGivesIdenticalMatrices) {
  Model *other = loadlp(reinterpret_cast<Env *>(henv), spread(), 1);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(scalemodel(other, 2), 0);
  ASSERT_EQ(scalemodel(model, 3), 0);
  ASSERT_EQ(copyscaling(model, other, 1), 0);
  EXPECT_TRUE(DataImage::of(pd()) == DataImage::of(other->pdata));
  for (int j = 0; j < 4; j++) EXPECT_EQ(pd()->colscale[j], other->pdata->colscale[j]);
  freemodelinternal(&other);
}

// Running out of memory at any allocation leaves the data as the flips
// left them.
TEST(ScaleMemory, FailureLeavesTheDataUnscaled) {
  tvktest::FailEnv fe;
  LpData d = spread();
  bool done = false;
  for (int grant = 0; grant < 400 && !done; grant++) {
    Model *m = loadlp(fe.env, d, 0);
    ASSERT_NE(m, nullptr);
    m->env->OutputFlag = 0;
    ASSERT_EQ(scalemodel(m, 0), 0);
    DataImage before = DataImage::of(m->pdata);
    fe.alloc.remaining = grant;
    int rc = scalemodel(m, 3);
    fe.alloc.remaining = -1;
    if (rc == 0) {
      done = true;
      EXPECT_NE(m->pdata->colscale, nullptr);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << grant;
      EXPECT_EQ(m->pdata->colscale, nullptr) << grant;
      EXPECT_TRUE(DataImage::of(m->pdata) == before) << grant;
    }
    freemodelinternal(&m);
  }
  EXPECT_TRUE(done);
}

// Scaling while the LP hides dynamic rows rewrites their entries and
// right-hand sides too.
TEST_F(Scale, HiddenDynamicRowsAreScaledWithTheRest) {
  int row = 2;
  ASSERT_EQ(excludedynrows(model, 1, &row), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  // The first hide moves the set's entries behind the others.
  hidedynrows(pd());
  unhidedynrows(pd());
  ASSERT_EQ(scalemodel(model, 0), 0);
  DataImage flipped = DataImage::of(pd());
  hidedynrows(pd());
  EXPECT_EQ(pd()->rhs[2], 0.0);
  ASSERT_EQ(scalemodel(model, 3), 0);
  EXPECT_EQ(pd()->rhs[2], 0.0);
  EXPECT_EQ(pd()->rhs[0], 100 * pd()->rowscale[0]);
  unhidedynrows(pd());
  EXPECT_EQ(pd()->rhs[2], 5 * pd()->rowscale[2]);
  hidedynrows(pd());
  ASSERT_EQ(unscalemodel(model, 2), 0);
  EXPECT_EQ(pd()->rhs[0], 100.0);
  unhidedynrows(pd());
  EXPECT_TRUE(DataImage::of(pd()) == flipped);
}
