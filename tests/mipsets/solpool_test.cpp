// The solution pool: the k best feasible points of a small MIP in
// objective order whatever order they arrive in (checked against the
// enumeration of its points), duplicates refused, PoolGap and PoolGapAbs
// trims, sparse storage, cutoff values and the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/poolsol.h"
#include "solfixture.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

struct Point {
  std::vector<double> x;
  double obj;
  bool feasible;
};

// x0, x1, x2 integers in [0, 2]; x0 + x1 + x2 <= 4, x0 - x1 <= 1;
// minimise -2 x0 + x1 - x2 (ties between points on purpose).
const std::vector<double> A = {1, 1, 1, 1, -1, 0};
const std::vector<double> C = {-2, 1, -1};

std::vector<Point> enumerate() {
  std::vector<Point> pts;
  for (int a = 0; a <= 2; a++)
    for (int b = 0; b <= 2; b++)
      for (int c = 0; c <= 2; c++) {
        Point p{{double(a), double(b), double(c)}, C[0] * a + C[1] * b + C[2] * c, a + b + c <= 4 && a - b <= 1};
        pts.push_back(p);
      }
  return pts;
}

}  // namespace

struct PoolEnum : SolTest, ::testing::WithParamInterface<int> {};

TEST_P(PoolEnum, KeepsTheKBestFeasiblePointsInObjectiveOrderWhateverTheArrivalOrder) {
  int k = GetParam();
  for (unsigned seed : {1u, 77u, 2024u}) {
    build(2, 3, A, "<<", {4, 1}, C, {0, 0, 0}, {2, 2, 2}, "III", k);
    std::vector<Point> pts = enumerate();
    // Every point twice, shuffled: the second copy must be refused.
    std::vector<int> order;
    for (int r = 0; r < 2; r++)
      for (int i = 0; i < static_cast<int>(pts.size()); i++) order.push_back(i);
    std::mt19937 gen(seed);
    std::shuffle(order.begin(), order.end(), gen);
    std::vector<int> firstseen;
    for (int i : order) {
      int out = offer(pts[static_cast<size_t>(i)].x);
      if (!pts[static_cast<size_t>(i)].feasible) {
        EXPECT_EQ(out, 0) << "infeasible point accepted";
      }
      if (std::find(firstseen.begin(), firstseen.end(), i) == firstseen.end()) firstseen.push_back(i);
      for (int r = 0; r < pool()->count; r++)
        for (int t = r + 1; t < pool()->count; t++) ASSERT_NE(sol(r), sol(t)) << "a duplicate entered";
    }
    // Expected: the feasible points by objective, ties by first arrival.
    std::vector<int> feas;
    for (int i : firstseen)
      if (pts[static_cast<size_t>(i)].feasible) feas.push_back(i);
    std::stable_sort(feas.begin(), feas.end(),
                     [&](int a, int b) { return pts[static_cast<size_t>(a)].obj < pts[static_cast<size_t>(b)].obj; });
    size_t keep = std::min(feas.size(), static_cast<size_t>(k));
    ASSERT_EQ(pool()->count, static_cast<int>(keep)) << "seed " << seed;
    for (size_t r = 0; r < keep; r++) {
      EXPECT_EQ(pool()->entries[r].obj, pts[static_cast<size_t>(feas[r])].obj);
      EXPECT_EQ(sol(static_cast<int>(r)), pts[static_cast<size_t>(feas[r])].x) << "rank " << r << " seed " << seed;
    }
    EXPECT_EQ(pool()->incumbent, 0);
    EXPECT_EQ(getincumbentobj(w), pts[static_cast<size_t>(feas[0])].obj);
    // Accepted solutions counted once each.
    EXPECT_GE(pool()->inserted, static_cast<int>(keep));
    EXPECT_LE(pool()->inserted, static_cast<int>(feas.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(PoolSizes, PoolEnum, ::testing::Values(1, 4, 10, 40));

// One integer column; the objective is given to the pool explicitly so
// that the order and the gaps can be set freely.
struct PoolOne : SolTest {
  void make(int size = 10) { build(1, 1, {1}, "<", {100}, {1}, {0}, {100}, "I", size); }
  int add(double x, double obj) {
    double v = x;
    return addpoolsol(w, &v, nullptr, -1, 5, nullptr, obj);
  }
};

TEST_F(PoolOne, EqualSolutionsReplaceOnlyWhenBetterByMoreThanTheTolerance) {
  make();
  ASSERT_EQ(add(3, 10.0), 0);
  ASSERT_EQ(add(4, 12.0), 0);
  double t = 1e-10 * (10.0 + 1);
  ASSERT_EQ(add(3, 10.0 - 0.5 * t), 0);  // the same point, not better enough
  EXPECT_EQ(objs(), (std::vector<double>{10.0, 12.0}));
  EXPECT_EQ(pool()->inserted, 2);
  ASSERT_EQ(add(4, 9.0), 0);  // the same point as the 12: replaces it
  EXPECT_EQ(objs(), (std::vector<double>{9.0, 10.0}));
  EXPECT_EQ(sol(0), std::vector<double>{4});
  ASSERT_EQ(add(3, 20.0), 0);  // worse copy of a stored point
  EXPECT_EQ(objs(), (std::vector<double>{9.0, 10.0}));
}

TEST_F(PoolOne, PoolSizeOneKeepsOnlyTheBetter) {
  make(1);
  ASSERT_EQ(add(1, 5.0), 0);
  ASSERT_EQ(add(2, 6.0), 0);
  EXPECT_EQ(objs(), std::vector<double>{5.0});
  ASSERT_EQ(add(3, 4.0), 0);
  EXPECT_EQ(objs(), std::vector<double>{4.0});
  EXPECT_EQ(sol(0), std::vector<double>{3});
}

TEST_F(PoolOne, EqualObjectivesKeepArrivalOrder) {
  make();
  for (double x : {7.0, 2.0, 5.0}) ASSERT_EQ(add(x, 1.0), 0);
  ASSERT_EQ(add(9, 0.5), 0);
  EXPECT_EQ(sol(1), std::vector<double>{7});
  EXPECT_EQ(sol(2), std::vector<double>{2});
  EXPECT_EQ(sol(3), std::vector<double>{5});
}

struct GapCase {
  double gap, gapabs;
  std::vector<double> objs;  // inserted in order (point = index)
  std::vector<double> kept;
};

struct PoolGaps : PoolOne, ::testing::WithParamInterface<GapCase> {};

TEST_P(PoolGaps, TrimEntriesBeyondTheGapOfTheIncumbent) {
  const GapCase &c = GetParam();
  make();
  E(w)->PoolGap = c.gap;
  E(w)->PoolGapAbs = c.gapabs;
  for (size_t i = 0; i < c.objs.size(); i++) ASSERT_EQ(add(double(i), c.objs[i]), 0);
  EXPECT_EQ(objs(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolGaps,
    ::testing::Values(
        // A new best trims everything beyond best + 2 (+ tolerance).
        GapCase{1e100, 2.0, {5, 6, 8, 3}, {3, 5}},
        // An entry at the end beyond the limit goes at once.
        GapCase{1e100, 2.0, {5, 9}, {5}},
        // Inserting in the middle trims nothing.
        GapCase{1e100, 2.0, {3, 5, 4}, {3, 4, 5}},
        // PoolGap 0: only the objective of the best (within 1e-10 (|c| + 1)).
        GapCase{0.0, 1e100, {5, 5 + 1e-12, 6, 2, 2 + 1e-10}, {2, 2 + 1e-10}},
        // Relative: |c| * 0.5 around the incumbent -4 allows up to -2.
        GapCase{0.5, 1e100, {-3, -1, -2, -4}, {-4, -3, -2}},
        // Both: the tighter limit wins.
        GapCase{0.5, 1.0, {-3, -2, -4}, {-4, -3}}));

TEST_F(PoolOne, CutoffFromAnObjective) {
  make();
  EXPECT_EQ(cutoffforobj(w, 1e100), 1e100);
  EXPECT_EQ(cutoffforobj(w, 2e100), 1e100);
  EXPECT_DOUBLE_EQ(cutoffforobj(w, 10.0), 10.0 - 1.1e-9);
  E(w)->Cutoff = 7.0;
  EXPECT_EQ(cutoffforobj(w, 10.0), 7.0);
  E(w)->Cutoff = 1e100;
  // Objective step 1, constant 0: the next lattice value below, raised by
  // the tolerance u.
  w->objgran = 1.0;
  double u = std::max({E(w)->OptimalityTol, E(w)->IntFeasTol, 1.1e-5});
  EXPECT_NEAR(cutoffforobj(w, 10.0), std::min(10.0 - 1.1e-9, 9.0 + u), 1e-12);
}

TEST_F(PoolOne, PoolGapLimitAroundTheIncumbent) {
  make();
  E(w)->PoolGapAbs = 0.0;
  EXPECT_EQ(poolgaplimit(w), 1e100);  // no incumbent yet
  ASSERT_EQ(add(1, 4.0), 0);
  EXPECT_DOUBLE_EQ(poolgaplimit(w), 4.0 + 1e-10 * 5.0);
}

// Four integer columns: the incumbent stays dense, later entries are
// stored sparse when at most half their entries are nonzero.
TEST_F(SolTest, OnlyTheIncumbentStaysDenseOthersGoSparseUpToHalfNonzero) {
  build(1, 4, {1, 1, 1, 1}, "<", {100}, {}, {}, {10, 10, 10, 10}, "IIII");
  std::vector<double> a{1, 2, 3, 4}, b{0, 5, 0, 6}, c{7, 0, 8, 9};
  ASSERT_EQ(addpoolsol(w, a.data(), nullptr, -1, 5, nullptr, 1.0), 0);
  ASSERT_EQ(addpoolsol(w, b.data(), nullptr, -1, 5, nullptr, 2.0), 0);
  ASSERT_EQ(addpoolsol(w, c.data(), nullptr, -1, 5, nullptr, 3.0), 0);
  EXPECT_NE(pool()->entries[0].sol->sparse, 1);
  EXPECT_EQ(pool()->entries[1].sol->sparse, 1);
  EXPECT_EQ(pool()->entries[2].sol->sparse, -1);
  EXPECT_EQ(sol(1), b);
  EXPECT_EQ(sol(2), c);
  // A new best: the old incumbent behind it is examined, the new one dense.
  std::vector<double> d{0, 0, 0, 1};
  ASSERT_EQ(addpoolsol(w, d.data(), nullptr, -1, 5, nullptr, 0.5), 0);
  EXPECT_NE(pool()->entries[0].sol->sparse, 1);
  EXPECT_EQ(pool()->entries[1].sol->sparse, -1);
  EXPECT_EQ(sol(0), d);
  EXPECT_EQ(sol(1), a);
  PoolView v{};
  ASSERT_EQ(viewsolpool(E(w), pool(), &v), 0);
  EXPECT_EQ(v.count, 4);
  EXPECT_EQ(v.incumbentx[3], 1.0);
  EXPECT_EQ(v.entryx[2], nullptr);  // sparse: read it through getpoolsol
  int exists = 1;
  std::vector<double> x(4);
  EXPECT_EQ(getpoolsol(pool(), 4, x.data(), &exists), 0);
  EXPECT_EQ(exists, 0);
}

TEST_F(SolTest, XnReadsStoredResultsBySolutionNumber) {
  build(1, 2, {1, 1}, "<", {10}, {1, 1}, {}, {5, 5}, "II");
  Model *m = w->model;
  ASSERT_EQ(newmipresult(m), 0);
  std::vector<double> a{1, 2}, b{3, 4};
  ASSERT_EQ(addsavedsol(m, a.data()), 0);
  ASSERT_EQ(addsavedsol(m, b.data()), 0);
  std::vector<double> out(2);
  m->env->SolutionNumber = 1;
  ASSERT_EQ(getxnvalues(m, 0, 2, nullptr, out.data()), 0);
  EXPECT_EQ(out, b);
  int list[1] = {1};
  double one = 0;
  m->env->SolutionNumber = 0;
  ASSERT_EQ(getxnvalues(m, 0, 1, list, &one), 0);
  EXPECT_EQ(one, 2.0);
  m->env->SolutionNumber = 2;  // equal to the pool count
  EXPECT_EQ(getxnvalues(m, 0, 2, nullptr, out.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(SolTest, XnOfALiveRecordMapsEachPoolSolutionOnce) {
  build(1, 2, {1, 1}, "<", {10}, {1, 1}, {}, {5, 5}, "II");
  std::vector<double> a{1, 2}, b{3, 0};
  ASSERT_EQ(addpoolsol(w, a.data(), nullptr, -1, 5, nullptr, 3.0), 0);
  ASSERT_EQ(addpoolsol(w, b.data(), nullptr, -1, 5, nullptr, 4.0), 0);
  Model *m = w->model;
  std::vector<double> out(2);
  m->env->SolutionNumber = 1;
  ASSERT_EQ(getxnsolfrom(m, w, out.data()), 0);
  EXPECT_EQ(out, b);
  EXPECT_EQ(pool()->xnindex, 1);
  double *cached = pool()->xn;
  ASSERT_EQ(getxnsolfrom(m, w, out.data()), 0);
  EXPECT_EQ(pool()->xn, cached);  // read again from the cache
  EXPECT_EQ(out, b);
  m->env->SolutionNumber = 2;
  EXPECT_EQ(getxnsolfrom(m, w, out.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  // A pool change drops the cache.
  std::vector<double> c{0, 0};
  ASSERT_EQ(addpoolsol(w, c.data(), nullptr, -1, 5, nullptr, 0.0), 0);
  EXPECT_EQ(pool()->xnindex, -1);
}

// The original-space test of the pool judges by the original model: its
// integer columns compare rounded (and count rounded in the fingerprint),
// every column within IntFeasTol, and columns marked PoolIgnore not at all.
// Solutions given in the original space only are compared there alone;
// presolved ones there after the presolved test.
struct OrigCase {
  const char *name;
  const char *types;
  std::vector<double> a, b;
  bool presolved;  // given as presolved vectors (else original vectors only)
  int ignore;      // the column marked PoolIgnore, -1 none
  bool merged;
  double ofp;      // original fingerprint of the first entry (by hand)
};

struct PoolOrig : SolTest, ::testing::WithParamInterface<OrigCase> {};

TEST_P(PoolOrig, SameSolutionsInTheOriginalModelAreMergedOthersKeptApart) {
  const OrigCase &c = GetParam();
  build(1, 2, {1, 1}, "<", {10}, {1, 1}, {}, {5, 5}, c.types);
  if (c.ignore >= 0) {
    TVKmodel *h = reinterpret_cast<TVKmodel *>(w->origmodel);
    ASSERT_EQ(TVKsetintattrelement(h, "PoolIgnore", c.ignore, 1), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  auto add = [&](const std::vector<double> &x) {
    return c.presolved ? addpoolsol(w, x.data(), nullptr, -1, 5, nullptr, 3.0)
                       : addpoolsol(w, nullptr, x.data(), 2, 5, nullptr, 3.0);
  };
  ASSERT_EQ(add(c.a), 0);
  ASSERT_EQ(add(c.b), 0);
  ASSERT_EQ(pool()->count, c.merged ? 1 : 2);
  EXPECT_EQ(pool()->inserted, pool()->count);
  EXPECT_DOUBLE_EQ(pool()->entries[0].ofp, c.ofp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolOrig,
    ::testing::Values(
        // An integer value within the tolerance of another is the same value.
        // Weights 1/2 and 1/3: integer columns count rounded, continuous
        // ones by being nonzero.
        OrigCase{"IntegerWithinTolerance", "IC", {4e-7, 1.5}, {0, 1.5}, false, -1, true, 1.0 / 3},
        OrigCase{"IntegerApart", "IC", {1, 1.5}, {2, 1.5}, false, -1, false, 0.5 + 1.0 / 3},
        OrigCase{"ContinuousApart", "IC", {1, 1.5}, {1, 1.6}, false, -1, false, 0.5 + 1.0 / 3},
        OrigCase{"IntegerRoundedInTheFingerprint", "IC", {2, 0}, {2, 1e-11}, false, -1, true, 1.0},
        // The presolved test tells these apart by their integer column; the
        // original model does not look at it.
        OrigCase{"IgnoredColumn", "II", {1, 0}, {1, 1}, true, 1, true, 0.5},
        OrigCase{"IgnoredColumnOriginalOnly", "II", {1, 0}, {1, 1}, false, 1, true, 0.5},
        OrigCase{"OtherColumnIgnored", "II", {1, 0}, {2, 0}, true, 1, false, 0.5}),
    [](const ::testing::TestParamInfo<OrigCase> &i) { return std::string(i.param.name); });

// A solution given only in the original space fills the slot of the
// scenario whose indicator column (the indicator block, one column per
// scenario) it sets.
TEST_F(SolTest, ASolutionGivenInTheOriginalSpaceFillsTheSlotOfItsScenario) {
  // Columns 1 and 2 are the indicators of two scenarios, in the user's
  // model and in the record's.
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {10}, {1, 0, 0}, {}, {5, 1, 1}, "IBB");
  M(h)->pdata->markbeg = 1;
  M(h)->pdata->marklen = 2;
  w = record(h);
  ASSERT_NE(w, nullptr);
  w->model->pdata->markbeg = 1;
  w->model->pdata->marklen = 2;
  E(w)->TORV_PAR_NOSOLCUTOFF = 1;
  ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
  ASSERT_EQ(tvk::newsolpool(w), 0);
  ASSERT_EQ(pool()->scencount, 2);
  for (int s = 0; s < 2; s++) {
    int mapped = -7;
    ASSERT_EQ(tvk::mapscenindex(w, s, &mapped), 0);
    EXPECT_EQ(mapped, s);
  }
  std::vector<double> x{3, 0, 1};
  ASSERT_EQ(addpoolsol(w, nullptr, x.data(), 3, 5, nullptr, 3.0), 0);
  EXPECT_EQ(pool()->scen[0].obj, 1e100);
  EXPECT_EQ(pool()->scen[1].obj, 3.0);
  EXPECT_EQ(pool()->scencutoff[1], cutoffforobj(w, 3.0));
}
