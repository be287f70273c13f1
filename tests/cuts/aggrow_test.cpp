// What the MIR aggregation does with an aggregated row: a cut holding row
// slacks becomes the same inequality over the structural columns (checked
// at random points where every slack is b - a x), its coefficient range is
// limited by its rank, it is queued only when violated where a test is
// asked for, and a row tightens global bounds unless a cut-row slack in it
// has a coefficient that is not positive.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cuts/cover.h"
#include "cuts/mir.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct AggTest : MirTest {
  MirAggWork a{};
  bool built = false;
  void TearDown() override {
    if (built) freemiraggwork(&a);
    MirTest::TearDown();
  }
  void build() {
    ASSERT_EQ(buildmiraggwork(&a, node, w, nullptr, x.data(), nullptr, 1, 3, 100.0, 7, nullptr), 0);
    built = true;
  }
  // Queues the cut sum val x <= rhs over extended indices through
  // submitaggcut; the dense entries must all be empty again afterwards.
  int submit(std::vector<int32_t> ind, const std::vector<double> &val, double rhs, int rank, double reltol,
             double cnttol, double dynlimit = -1) {
    for (size_t k = 0; k < ind.size(); k++) a.cutdense[ind[k]] = val[k];
    ind.resize(static_cast<size_t>(a.next) * 2 + 2);
    int ncuts = 0;
    EXPECT_EQ(submitaggcut(node, w, x.data(), static_cast<int>(val.size()), ind.data(), a.cutdense, a.cutpack, a.rhs,
                           rhs, reltol, cnttol, dynlimit, a.rowbeg, a.rowlen, a.rowind, a.rowval, 7, rank, &ncuts,
                           nullptr),
              0);
    for (int k = 0; k < a.next; k++) EXPECT_EQ(a.cutdense[k], MIR_EMPTY) << k;
    return ncuts;
  }
};

}  // namespace

TEST_F(AggTest, SlackSubstitutionGivesTheSameCutOverTheColumns) {
  GenMip gm = tvktest::genlotsizing(4, 2);
  setup(gm);
  modelbounds();
  build();
  const int n = g.cols(), m = static_cast<int>(g.rows.size());
  // Columns 0, 1, 4 and the slacks of every inequality row (the x <= M y
  // rows, odd rows), with a slack whose coefficient is below 1e-10 kept out.
  std::vector<int32_t> ind = {0, 1, 4};
  std::vector<double> val = {0.5, -2.0, 1.25};
  tvktest::GenRand r(11);
  for (int i = 1; i < m; i += 2) {
    ind.push_back(n + i);
    val.push_back(r.in(1, 9) * 0.5);
  }
  const double rhs = 3.0;
  ASSERT_EQ(submit(ind, val, rhs, 1, 0, 0, 1e30), 1);
  std::vector<MirCut> cuts = queued();
  ASSERT_EQ(cuts.size(), 1u);
  const MirCut &c = cuts[0];
  for (int32_t j : c.ind) EXPECT_LT(j, n);
  for (int trial = 0; trial < 20; trial++) {
    std::vector<double> p(n);
    for (int j = 0; j < n; j++) p[j] = 10 * r.unit() - 3;
    double ext = -rhs, col = -c.rhs;
    for (size_t k = 0; k < ind.size(); k++) {
      int j = ind[k];
      ext += val[k] * (j < n ? p[j] : slack(g.rows[j - n], p));
    }
    col += c.activity(p);
    EXPECT_NEAR(ext, col, 1e-9 * (1 + std::fabs(ext)));
  }
}

TEST_F(AggTest, CoefficientRangeLimitDependsOnTheRank) {
  // A rank-1 cut with range 1e7 keeps every coefficient; with rank 2 the
  // coefficients below largest / 1e6 leave it, their bound moved into the
  // right-hand side.
  GenMip gm;
  gm.name = "range";
  for (int j = 0; j < 3; j++) gm.addcol(1, 0, 1, 'B');
  gm.addrow({0, 1, 2}, {1, 1, 1}, '<', 2);
  setup(gm, false);
  setpoint({1, 1, 1});
  build();
  ASSERT_EQ(submit({0, 1, 2}, {1e7, 1, -2}, 5, 1, 0, 0), 1);
  ASSERT_EQ(submit({0, 1, 2}, {1e7, 1, -2}, 6, 2, 0, 0), 1);
  std::vector<MirCut> cuts = queued();
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].ind.size(), 3u);
  EXPECT_EQ(cuts[0].rank, 1);
  EXPECT_EQ(cuts[1].ind, std::vector<int32_t>({0}));
  EXPECT_EQ(cuts[1].rank, 2);
  // 1 x1 at its lower bound 0 and -2 x2 at its upper bound 1: rhs 6 + 2.
  EXPECT_DOUBLE_EQ(cuts[1].rhs, 8);
}

TEST_F(AggTest, OnlyViolatedCutsPassTheTest) {
  GenMip gm;
  gm.name = "viol";
  for (int j = 0; j < 3; j++) gm.addcol(1, 0, 1, 'C');
  gm.addrow({0, 1, 2}, {1, 1, 1}, '<', 2);
  setup(gm, false);
  setpoint({0.5, 0.5, 0.5});
  build();
  EXPECT_EQ(submit({0, 1}, {1, 1}, 1.2, 1, 0, 1e-6), 0);  // 1 <= 1.2 holds at x
  EXPECT_EQ(submit({0, 1}, {1, 1}, 0.8, 1, 0, 1e-6), 1);
  // Without a test, a cut that holds is queued too.
  EXPECT_EQ(submit({0, 2}, {1, 1}, 1.2, 1, 0, 0), 1);
  EXPECT_EQ(queued().size(), 2u);
  // With the slack of the row (s = 2 - sum x = 0.5), 0.5 x0 + s <= 0.6
  // reads -0.5 x0 - x1 - x2 <= -1.4, violated at x (-1.25).
  EXPECT_EQ(submit({0, 3}, {0.5, 1}, 0.6, 1, 0, 1e-6), 1);
  std::vector<MirCut> cuts = queued();
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[2].ind, std::vector<int32_t>({0, 1, 2}));
  EXPECT_DOUBLE_EQ(cuts[2].rhs, -1.4);
}

TEST_F(AggTest, PropagationFromAnAggregatedRow) {
  // x0 + 2 x1 + 3 x2 <= 3 over integers in [0, 10]: x1 <= 1, x2 <= 1,
  // x0 <= 3.
  GenMip gm;
  gm.name = "prop";
  for (int j = 0; j < 3; j++) gm.addcol(1, 0, 10, 'I');
  gm.addrow({0, 1}, {1, 1}, '<', 20);
  setup(gm, false);
  setpoint({0, 0, 0});
  modelbounds();
  const int n = 3, m = 1, cutslack = n + m;  // an index past the model-row slacks
  std::vector<double> dense(8, MIR_EMPTY), packed(8, 0.0);
  dense[0] = 1;
  dense[1] = 2;
  dense[2] = 3;
  auto run = [&](std::vector<int32_t> ind) {
    return propagateaggrow(w, static_cast<int>(ind.size()), ind.data(), dense.data(), packed.data(), nullptr, 3.0);
  };
  // A cut-row slack with a negative coefficient: nothing is derived.
  dense[cutslack] = -1;
  ASSERT_EQ(run({0, cutslack, 1, 2}), 0);
  EXPECT_EQ(getglobalub(w)[1], 10);
  // In a parallel round nothing is derived either.
  dense[cutslack] = 1;
  w->top->parallel = 1;
  ASSERT_EQ(run({0, cutslack, 1, 2}), 0);
  EXPECT_EQ(getglobalub(w)[1], 10);
  w->top->parallel = 0;
  // A positive cut-row slack is left out (it only relaxes the row).
  ASSERT_EQ(run({0, cutslack, 1, 2}), 0);
  EXPECT_EQ(getglobalub(w)[0], 3);
  EXPECT_EQ(getglobalub(w)[1], 1);
  EXPECT_EQ(getglobalub(w)[2], 1);
}

TEST_F(AggTest, EmptyRowsGiveMinusOne) {
  GenMip gm;
  gm.name = "empty";
  gm.addcol(1, 0, 1, 'B');
  gm.addcol(1, 2, 2, 'C');
  gm.addrow({0, 1}, {1, 1}, '<', 3);
  setup(gm, false);
  setpoint({0.5, 2});
  modelbounds();
  build();
  a.mirlevel = 1;
  std::vector<double> dense(a.next, MIR_EMPTY);
  int out = 0;
  // Entries within 1e-10 of zero and fixed columns leave the row.
  std::vector<int32_t> ind = {0, 1};
  dense[0] = 1e-11;
  dense[1] = 4;
  ASSERT_EQ(tryaggrowcuts(&a, 2, ind.data(), dense.data(), 0, 0, 0, 0, 3.0, &out, nullptr), 0);
  EXPECT_EQ(out, -1);
  ASSERT_EQ(tryaggrowcuts(&a, 0, ind.data(), dense.data(), 0, 0, 0, 0, 3.0, &out, nullptr), 0);
  EXPECT_EQ(out, -1);
  // The caller's arrays are left as they were, the working row is empty.
  EXPECT_EQ(dense[0], 1e-11);
  EXPECT_EQ(dense[1], 4);
  for (int k = 0; k < a.next; k++) EXPECT_EQ(a.wrow[k], MIR_EMPTY);
  dense[0] = 1;
  ASSERT_EQ(tryaggrowcuts(&a, 2, ind.data(), dense.data(), 0, 0, 0, 0, 3.0, &out, nullptr), 0);
  EXPECT_GE(out, 0);
  for (int k = 0; k < a.next; k++) EXPECT_EQ(a.wrow[k], MIR_EMPTY);
}

TEST_F(AggTest, ADefiningRowIsSubstitutedOnlyWithinTheMultiplierLimit) {
  // x0 - x1 = 1 defines the continuous x0 (x1 = 0.1 is near its bound, so
  // the row scores low). From step 1 on, x0 in a row a x0 + x1 <= b is
  // replaced by 1 + x1, and the substituted row (1 + a) x1 <= b - a
  // bounds x1 by 1; with |a| beyond the limit 100 x0 stays. (The bound
  // set has x1 <= 9 from the row already.)
  GenMip gm;
  gm.name = "defrow";
  gm.addcol(1, 0, 10, 'C');
  gm.addcol(1, 0, 10, 'I');
  gm.addrow({0, 1}, {1, -1}, '=', 1);
  setup(gm, false);
  setpoint({1.1, 0.1});
  build();
  ASSERT_EQ(getglobalub(w)[1], 9);
  ASSERT_TRUE(a.flags[0] & MIRF_DEFROW);
  ASSERT_EQ(a.defrow[0], 0);
  std::vector<double> dense(a.next, MIR_EMPTY);
  std::vector<int32_t> ind = {0, 1};
  dense[1] = 1;
  int out = 0;
  dense[0] = 200;
  ASSERT_EQ(tryaggrowcuts(&a, 2, ind.data(), dense.data(), 0, 1, 0, 0, 405, &out, nullptr), 0);
  EXPECT_EQ(getglobalub(w)[1], 9);
  dense[0] = 2;
  // At step 0 the start row keeps its columns.
  ASSERT_EQ(tryaggrowcuts(&a, 2, ind.data(), dense.data(), 0, 0, 0, 0, 5, &out, nullptr), 0);
  EXPECT_EQ(getglobalub(w)[1], 9);
  ASSERT_EQ(tryaggrowcuts(&a, 2, ind.data(), dense.data(), 0, 1, 0, 0, 5, &out, nullptr), 0);
  EXPECT_EQ(getglobalub(w)[1], 1);
}

TEST_F(AggTest, ABoundChangeThatMakesTheGlobalDomainInfeasibleIsNoError) {
  // The model row x0 + x1 >= 5; the aggregated row x0 + x1 <= 2 tightens
  // both upper bounds to 2, after which the global domain is empty. That
  // is a finding of the search, kept in the domain, not a failed call.
  GenMip gm;
  gm.name = "empty";
  for (int j = 0; j < 2; j++) gm.addcol(1, 0, 10, 'I');
  gm.addrow({0, 1}, {1, 1}, '>', 5);
  setup(gm, false);
  setpoint({3, 3});
  std::vector<double> dense(4, MIR_EMPTY), packed(4, 0.0);
  dense[0] = dense[1] = 1;
  std::vector<int32_t> ind = {0, 1};
  EXPECT_EQ(propagateaggrow(w, 2, ind.data(), dense.data(), packed.data(), nullptr, 2.0), 0);
  EXPECT_EQ(getglobalub(w)[0], 2);
  EXPECT_TRUE(isdomaininfeas(w->bounds->global));
}

TEST_F(AggTest, CoverCutsOnlyFromAggregatedRows) {
  // 5 x0 + 6 x1 + 4 x2 <= 12 over binaries at (1, 1, 0.25): the cover
  // x0 + x1 + x2 <= 2 cuts the point off, but a start row (step 0) is not
  // given to the cover generator; from step 1 on it is.
  GenMip gm;
  gm.name = "cover";
  for (int j = 0; j < 3; j++) gm.addcol(1, 0, 1, 'B');
  gm.addrow({0, 1, 2}, {5, 6, 4}, '<', 12);
  setup(gm, false);
  setpoint({1, 1, 0.25});
  modelbounds();
  build();
  a.coverlevel = 2;
  ASSERT_EQ(newcoverscratch(E(w), a.next, &a.coverscratch), 0);
  std::vector<double> dense(a.next, MIR_EMPTY);
  std::vector<int32_t> ind = {0, 1, 2};
  dense[0] = 5;
  dense[1] = 6;
  dense[2] = 4;
  int out = -1;
  ASSERT_EQ(tryaggrowcuts(&a, 3, ind.data(), dense.data(), 0, 0, 0, 0, 12, &out, nullptr), 0);
  EXPECT_EQ(out, 0);
  ASSERT_EQ(tryaggrowcuts(&a, 3, ind.data(), dense.data(), 0, 1, 0, 0, 12, &out, nullptr), 0);
  EXPECT_EQ(out, 1);
  freecoverscratch(E(w), &a.coverscratch);
  std::vector<MirCut> cuts = queued();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].type, 3);
  EXPECT_GT(cuts[0].activity(x), cuts[0].rhs);
  EXPECT_GT(checkvalid(cuts), 0);
}
