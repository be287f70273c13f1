// Small cliques: the edge clique cover of a graph, and the merge of
// two-literal rows into clique rows checked on hand-made and random
// binary models whose points are enumerated.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cliqcheck.h"
#include "prepfixture.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepsmallcliq.h"
#include "runtime/malloc.h"

namespace {

using tvk::PresolveModel;
using namespace cliqcheck;

struct SmallCliques : PrepTest {
  // The linked working model of a binary model from dense rows.
  PresolveModel *binaries(int m, int n, const std::vector<double> &a, const std::string &sense,
                          const std::vector<double> &rhs) {
    std::string vtype(n, 'B');
    return linkedwork(load(m, n, a, sense.c_str(), rhs, {}, {}, std::vector<double>(n, 1.0), vtype.c_str()), 1);
  }
  tvk::Env *env0() { return E(owned.back()); }
};

struct Cover {
  std::vector<std::vector<int>> cliques;
  std::vector<double> weights;
  int64_t searched = 0;
};

Cover cover(tvk::Env *env, int m, const std::vector<int32_t> &pairs, const std::vector<double> &w) {
  Cover c;
  tvk::EdgeCliqueCover res{};
  int64_t *starts = nullptr;
  int32_t *members = nullptr;
  double *cw = nullptr;
  tvk::WorkCounter counter{};
  EXPECT_EQ(tvk::buildpaircliques(env, m, static_cast<int64_t>(pairs.size() / 2), pairs.data(), w.data(), &res,
                                  &c.searched, &starts, &members, &cw, &counter),
            0);
  for (int64_t k = 0; k < res.ncliques; k++) {
    c.cliques.emplace_back(members + starts[k], members + starts[k + 1]);
    c.weights.push_back(cw[k]);
  }
  EXPECT_GT(counter.work, 0);
  tvk::envfreearray(env, starts);
  tvk::envfreearray(env, members);
  tvk::envfreearray(env, cw);
  return c;
}

TEST_F(SmallCliques, EdgeCoverGivesSearchedCliquesThenLeftoverEdges) {
  struct Case {
    const char *name;
    int m;
    std::vector<int32_t> pairs;
    std::vector<double> weights;
    int64_t searched;
    std::vector<std::vector<int>> cliques;
    std::vector<double> cweights;
  };
  const Case cases[] = {
      {"triangle and a tail", 4, {0, 2, 0, 4, 2, 4, 4, 6}, {5, 3, 4, 7}, 1, {{0, 2, 4}, {4, 6}}, {3, 7}},
      {"duplicate edge kept once, larger weight", 2, {0, 1, 1, 0, 0, 2, 1, 2}, {2, 6, 8, 9}, 1, {{0, 1, 2}}, {6}},
      {"path has no triangle", 2, {0, 1, 2, 1}, {1, 2}, 0, {{0, 1}, {1, 2}}, {1, 2}},
      {"four nodes all joined grow one clique", 2, {0, 1, 0, 2, 0, 3, 1, 2, 1, 3, 2, 3}, {4, 5, 6, 7, 8, 2}, 1,
       {{0, 1, 2, 3}}, {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cover got = cover(reinterpret_cast<tvk::Env *>(M(load(0, 0, {}, "", {}))->env), c.m, c.pairs, c.weights);
    EXPECT_EQ(got.searched, c.searched);
    EXPECT_EQ(got.cliques, c.cliques);
    EXPECT_EQ(got.weights, c.cweights);
  }
}

// Rows over x0 x1 x2 (the triangle) and fillers over disjoint pairs of
// further columns; the fillers never share a clique.
struct Triangle {
  std::vector<double> a;
  std::string sense;
  std::vector<double> rhs;
  int m = 0, n;
  explicit Triangle(int ncols) : n(ncols) {}
  void row(std::vector<std::pair<int, double>> e, char s, double b) {
    std::vector<double> r(n, 0.0);
    for (auto [j, v] : e) r[j] = v;
    a.insert(a.end(), r.begin(), r.end());
    sense.push_back(s);
    rhs.push_back(b);
    m++;
  }
  void fillers(int first, int k) {
    for (int t = 0; t < k; t++) row({{first + 2 * t, 1}, {first + 2 * t + 1, 1}}, '<', 1);
  }
};

TEST_F(SmallCliques, TwoLiteralRowsMergeIntoCliqueRows) {
  struct Case {
    const char *name;
    char firstsense;
    int fillers;
    bool identical;  // row 1 repeats row 0 instead of the triangle
    std::vector<bool> live;   // rows 0..2 after the call
    Line row0;                // row 0 after the call
    double rhs0;
    double ubz;               // upper bound of x2 after the call
  };
  const Case cases[] = {
      {"nine two-literal rows change nothing", '<', 6, false, {1, 1, 1}, {{0, 1}, {1, 1}}, 1, 1},
      {"triangle becomes one row", '<', 7, false, {1, 0, 0}, {{0, 1}, {1, 1}, {2, 1}}, 1, 1},
      {"equality excludes the third literal", '=', 7, false, {1, 0, 0}, {{0, 1}, {1, 1}}, 1, 0},
      {"identical rows keep one", '<', 8, true, {0, 1, 1}, {}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int n = 3 + 2 * c.fillers;
    Triangle t(n);
    t.row({{0, 1}, {1, 1}}, c.firstsense, 1);
    if (c.identical) {
      t.row({{0, 1}, {1, 1}}, '<', 1);
      t.row({{1, 1}, {2, 1}}, '<', 1);
    } else {
      t.row({{0, 1}, {2, 1}}, '<', 1);
      t.row({{1, 1}, {2, 1}}, '<', 1);
    }
    t.fillers(3, c.fillers);
    PresolveModel *pm = binaries(t.m, n, t.a, t.sense, t.rhs);
    ASSERT_NE(pm, nullptr);
    int del = pm->nrowsdel;
    ASSERT_EQ(tvk::prepsmallcliques(pm, env0(), nullptr), 0);
    int removed = 0;
    for (int r = 0; r < 3; r++) {
      EXPECT_EQ(pm->rowcnt[r] >= 0, c.live[r]) << "row " << r;
      removed += pm->rowcnt[r] < 0;
    }
    EXPECT_EQ(pm->nrowsdel - del, removed);
    if (c.live[0]) {
      EXPECT_EQ(linkedrow(pm, 0), c.row0);
      EXPECT_EQ(pm->rhs[0], c.rhs0);
    }
    EXPECT_EQ(pm->ub[2], c.ubz);
    for (int r = 3; r < t.m; r++) EXPECT_GE(pm->rowcnt[r], 0);
    activitiescurrent(pm);
  }
}

// A member that an earlier equality fixed at 1 lowers the extended row's
// side; its minimum activity must follow (a + b <= 0 cannot reach -1).
TEST_F(SmallCliques, MemberTrueByFixingLowersSideAndMinimumActivity) {
  // Columns x y a b w, then fillers. x + y = 1 with ~w in conflict with x
  // and y forces w = 1; clique {a, b, w} then makes a + b <= 0.
  Triangle t(5 + 8);
  t.row({{0, 1}, {1, 1}}, '=', 1);
  t.row({{0, 1}, {4, -1}}, '<', 0);
  t.row({{1, 1}, {4, -1}}, '<', 0);
  t.row({{2, 1}, {3, 1}}, '<', 1);
  t.row({{2, 1}, {4, 1}}, '<', 1);
  t.row({{3, 1}, {4, 1}}, '<', 1);
  t.fillers(5, 4);
  PresolveModel *pm = binaries(t.m, t.n, t.a, t.sense, t.rhs);
  ASSERT_NE(pm, nullptr);
  Snapshot before = snap(pm);
  ASSERT_EQ(tvk::prepsmallcliques(pm, env0(), nullptr), 0);
  EXPECT_EQ(pm->lb[4], 1.0);
  ASSERT_GE(pm->rowcnt[3], 0);
  EXPECT_EQ(linkedrow(pm, 3), (Line{{2, 1}, {3, 1}}));
  EXPECT_EQ(pm->rhs[3], 0.0);
  EXPECT_NEAR(pm->minrel[3], 0.0, 1e-12);
  activitiescurrent(pm);
  samepoints(before, pm, 0);
}

// Conflict graphs of random set packing: the merged rows keep exactly the
// feasible points and the activities stay current.
TEST_F(SmallCliques, RandomConflictGraphsKeepTheirPoints) {
  std::mt19937 g(11);
  int changed = 0;
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    int n = 9;
    RandomRows R = conflictrows(g, n, 18, trial % 3);
    PresolveModel *pm = binaries(R.m, n, R.a, R.sense, R.rhs);
    ASSERT_NE(pm, nullptr);
    Snapshot before = snap(pm);
    int del = pm->nrowsdel;
    int64_t nnz = pm->nnz;
    int rc = tvk::prepsmallcliques(pm, env0(), nullptr);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    samepoints(before, pm, rc);
    if (rc == 0) activitiescurrent(pm);
    changed += pm->nrowsdel != del || pm->nnz != nnz;
  }
  EXPECT_GT(changed, 20);  // the generated graphs exercise the merge
}

}  // namespace
