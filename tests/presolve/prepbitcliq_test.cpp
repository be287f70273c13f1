// Clique rows on bit sets: recognition of scaled packing rows, extension
// by literals in conflict with every member, removal of contained rows and
// fixings from equalities, checked on hand-made models and on random
// binary models whose points are enumerated; end to end with the user's
// settings against presolve off and enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cliqcheck.h"
#include "prepfixture.h"
#include "presolve/prepbitcliq.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"

namespace {

using tvk::PresolveModel;
using namespace cliqcheck;

struct BitCliques : PrepTest {
  TVKmodel *model(int m, int n, const std::vector<double> &a, const std::string &sense,
                  const std::vector<double> &rhs) {
    std::string vtype(n, 'B');
    return load(m, n, a, sense.c_str(), rhs, {}, {}, std::vector<double>(n, 1.0), vtype.c_str());
  }
  PresolveModel *binaries(int m, int n, const std::vector<double> &a, const std::string &sense,
                          const std::vector<double> &rhs) {
    return linkedwork(model(m, n, a, sense, rhs), 1);
  }
  tvk::Env *env0() { return E(owned.back()); }
};

// Sparse rows over n columns, turned into the dense form of load.
struct Rows {
  int n, m = 0;
  std::vector<double> a;
  std::string sense;
  std::vector<double> rhs;
  explicit Rows(int cols) : n(cols) {}
  Rows &row(std::vector<std::pair<int, double>> e, char s, double b) {
    std::vector<double> r(n, 0.0);
    for (auto [j, v] : e) r[j] = v;
    a.insert(a.end(), r.begin(), r.end());
    sense.push_back(s);
    rhs.push_back(b);
    m++;
    return *this;
  }
};

TEST_F(BitCliques, ScaledPackingRowsAreRewrittenWithUnitCoefficients) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, double>> entries;
    char sense;
    double rhs;
    Line after;
    double rhsafter;
  };
  const Case cases[] = {
      {"slack differs from the coefficients", {{0, 3}, {1, 3}, {2, 3}}, '<', 4, {{0, 3}, {1, 3}, {2, 3}}, 4},
      {"slack equals the coefficients", {{0, 3}, {1, 3}, {2, 3}}, '<', 3, {{0, 1}, {1, 1}, {2, 1}}, 1},
      {"complemented literal", {{0, -2}, {1, 2}}, '<', 0, {{0, -1}, {1, 1}}, 0},
      {"partitioning row", {{0, 5}, {1, -5}, {2, 5}}, '=', 0, {{0, 1}, {1, -1}, {2, 1}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rows R(3);
    R.row(c.entries, c.sense, c.rhs);
    PresolveModel *pm = binaries(R.m, R.n, R.a, R.sense, R.rhs);
    ASSERT_NE(pm, nullptr);
    Snapshot before = snap(pm);
    ASSERT_EQ(tvk::prepbitcliques(pm, env0(), nullptr, 1), 0);
    EXPECT_EQ(linkedrow(pm, 0), c.after);
    EXPECT_EQ(pm->rhs[0], c.rhsafter);
    activitiescurrent(pm);
    samepoints(before, pm, 0);
  }
}

TEST_F(BitCliques, SeedsAreContainedExtendedOrExcludeLiterals) {
  struct Case {
    const char *name;
    Rows rows;
    std::vector<bool> live;  // after the call; -1 entries checked by count
    int anyofremoved;        // rows 1 and 2: how many of them go
    Line row0;               // row 0 after the call (empty: not checked)
    double ubz;              // upper bound of x2 after the call
  };
  std::vector<Case> cases;
  cases.push_back({"contained seed goes", std::move(Rows(3).row({{0, 1}, {1, 1}}, '<', 1).row({{0, 1}, {1, 1}, {2, 1}}, '<', 1)),
                   {0, 1}, -1, {}, 1});
  cases.push_back({"triangle: first row takes z, the row that did not supply it goes",
                   std::move(Rows(3).row({{0, 1}, {1, 1}}, '<', 1).row({{0, 1}, {2, 1}}, '<', 1).row({{1, 1}, {2, 1}}, '<', 1)),
                   {1}, 1, {{0, 1}, {1, 1}, {2, 1}}, 1});
  cases.push_back({"equality excludes z",
                   std::move(Rows(3).row({{0, 1}, {1, 1}}, '=', 1).row({{0, 1}, {2, 1}}, '<', 1).row({{1, 1}, {2, 1}}, '<', 1)),
                   {1}, -1, {{0, 1}, {1, 1}}, 0});
  cases.push_back({"conflicts from general rows extend the seed",
                   std::move(Rows(3).row({{0, 1}, {1, 1}}, '<', 1).row({{0, 3}, {2, 3}}, '<', 4).row({{1, 3}, {2, 3}}, '<', 4)),
                   {1, 1, 1}, 0, {{0, 1}, {1, 1}, {2, 1}}, 1});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    PresolveModel *pm = binaries(c.rows.m, c.rows.n, c.rows.a, c.rows.sense, c.rows.rhs);
    ASSERT_NE(pm, nullptr);
    Snapshot before = snap(pm);
    int del = pm->nrowsdel;
    ASSERT_EQ(tvk::prepbitcliques(pm, env0(), nullptr, 1), 0);
    for (size_t r = 0; r < c.live.size(); r++) EXPECT_EQ(pm->rowcnt[r] >= 0, c.live[r]) << "row " << r;
    if (c.anyofremoved >= 0) { EXPECT_EQ((pm->rowcnt[1] < 0) + (pm->rowcnt[2] < 0), c.anyofremoved); }
    int removed = 0;
    for (int r = 0; r < pm->nrows; r++) removed += pm->rowcnt[r] < 0;
    EXPECT_EQ(pm->nrowsdel - del, removed);
    if (!c.row0.empty()) { EXPECT_EQ(linkedrow(pm, 0), c.row0); }
    EXPECT_EQ(pm->ub[2], c.ubz);
    activitiescurrent(pm);
    samepoints(before, pm, 0);
  }
}

// A packing row over x0..x39 and the conflicts xi + z <= 1: at level 2 the
// long row is a seed, scanned in a chunk of 32 and one of 8, takes z, and
// all pair rows but the one that supplied z go; at level 1 it is too long
// for a seed and z's column too long for the pair rows to be seeds.
TEST_F(BitCliques, LongSeedIsScannedInChunks) {
  const int k = 40, z = 40;
  Rows R(k + 1);
  std::vector<std::pair<int, double>> all;
  for (int j = 0; j < k; j++) all.emplace_back(j, 1.0);
  R.row(all, '<', 1);
  for (int j = 0; j < k; j++) R.row({{j, 1}, {z, 1}}, '<', 1);
  struct Case {
    int level, row0, livepairs;
  };
  for (Case c : {Case{2, k + 1, 1}, Case{1, k, k}}) {
    SCOPED_TRACE(c.level);
    PresolveModel *pm = binaries(R.m, R.n, R.a, R.sense, R.rhs);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepbitcliques(pm, env0(), nullptr, c.level), 0);
    Line row0 = linkedrow(pm, 0);
    EXPECT_EQ(static_cast<int>(row0.size()), c.row0);
    EXPECT_EQ(pm->rhs[0], 1.0);
    int live = 0;
    for (int r = 1; r <= k; r++) live += pm->rowcnt[r] >= 0;
    EXPECT_EQ(live, c.livepairs);
    activitiescurrent(pm);
  }
}

TEST_F(BitCliques, ColumnThatMustBeBothZeroAndOneIsInfeasible) {
  // x + y = 1 excludes z; u + v = 1 with u - z <= 0 and v - z <= 0
  // excludes z = 0.
  Rows R(5);
  R.row({{0, 1}, {1, 1}}, '=', 1).row({{0, 1}, {2, 1}}, '<', 1).row({{1, 1}, {2, 1}}, '<', 1);
  R.row({{3, 1}, {4, 1}}, '=', 1).row({{3, 1}, {2, -1}}, '<', 0).row({{4, 1}, {2, -1}}, '<', 0);
  PresolveModel *pm = binaries(R.m, R.n, R.a, R.sense, R.rhs);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(tvk::prepbitcliques(pm, env0(), nullptr, 1), 3);
  EXPECT_EQ(pm->verdict[0], 2);
}

// Random conflict graphs with packing, partitioning, scaled and knapsack
// rows (and a general equality in some): at both levels, alone and after
// the small-clique merge as the driver runs them, the feasible points stay
// exactly the same.
TEST_F(BitCliques, RandomConflictGraphsKeepTheirPoints) {
  std::mt19937 g(7);
  int changed = 0;
  for (int trial = 0; trial < 90; trial++) {
    SCOPED_TRACE(trial);
    int n = 9;
    RandomRows R = conflictrows(g, n, 14, 1 + trial % 3);
    if (trial % 4 == 0) {
      std::vector<double> eq(n, 0.0);
      eq[trial % n] = 2, eq[(trial + 1) % n] = -2, eq[(trial + 3) % n] = 1, eq[(trial + 5) % n] = 1;
      R.a.insert(R.a.end(), eq.begin(), eq.end());
      R.sense.push_back('=');
      R.rhs.push_back(1);
      R.m++;
    }
    int level = 1 + trial % 2;
    bool merged = trial % 3 == 0;
    PresolveModel *pm = binaries(R.m, n, R.a, R.sense, R.rhs);
    ASSERT_NE(pm, nullptr);
    Snapshot before = snap(pm);
    int del = pm->nrowsdel;
    int64_t nnz = pm->nnz;
    int rc = merged ? tvk::prepsmallcliques(pm, env0(), nullptr) : 0;
    if (rc == 0) rc = tvk::prepbitcliques(pm, env0(), nullptr, level);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    samepoints(before, pm, rc);
    if (rc == 0) activitiescurrent(pm);
    changed += pm->nrowsdel != del || pm->nnz != nnz;
  }
  EXPECT_GT(changed, 30);  // the generated models exercise the reductions
}

// End to end with the user's settings: weighted stable sets and packing
// models solve to the same optimum with presolve as without and as by
// enumeration.
TEST_F(BitCliques, SolveWithPresolveMatchesEnumeration) {
  std::mt19937 g(31);
  std::uniform_int_distribution<int> c(-9, 2);
  for (int trial = 0; trial < 12; trial++) {
    SCOPED_TRACE(trial);
    int n = 10;
    RandomRows R = conflictrows(g, n, 24, trial % 3);
    TVKmodel *h = model(R.m, n, R.a, R.sense, R.rhs);
    std::vector<double> obj(n);
    for (double &v : obj) v = c(g);
    ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, n, obj.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    Snapshot s = snap(pm);
    double best = 1e100;
    eachpoint(n, [&](const std::vector<double> &x) {
      if (!feasible(s, x)) return;
      double v = 0;
      for (int j = 0; j < n; j++) v += obj[j] * x[j];
      best = std::min(best, v);
    });
    for (int presolve : {-1, 0}) {
      TVKmodel *copy = TVKcopymodel(h);
      ASSERT_NE(copy, nullptr);
      owned.push_back(copy);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(copy), "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(copy), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(copy, "Status", &status), 0);
      if (best >= 1e100) {
        EXPECT_NE(status, TVK_OPTIMAL);
        continue;
      }
      ASSERT_EQ(status, TVK_OPTIMAL);
      double v;
      ASSERT_EQ(TVKgetdblattr(copy, "ObjVal", &v), 0);
      EXPECT_NEAR(v, best, 1e-6) << "Presolve " << presolve;
    }
  }
}

}  // namespace
