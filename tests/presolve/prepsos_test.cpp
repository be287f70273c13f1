// SOS presolve on the working model (members fixed at zero, forced members,
// SOS2 made SOS1, dropped SOS1 pairs) and whole solves of small SOS models
// whose optimum is known by hand and by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepquad.h"
#include "presolve/redlog.h"

namespace {

using tvk::PresolveModel;

struct PrepSos : PrepTest {
  // A model of the given column bounds and rows with one SOS over members.
  PresolveModel *work(int type, const std::vector<int> &members, std::vector<double> lb, std::vector<double> ub,
                      int m = 1, std::vector<double> a = {}, const char *sense = "<", std::vector<double> rhs = {10},
                      std::vector<double> obj = {}, const char *vtype = nullptr, bool dual = true) {
    int n = static_cast<int>(lb.size());
    if (a.empty()) a.assign(static_cast<size_t>(m) * n, 1.0);
    TVKmodel *h = load(m, n, a, sense, rhs, obj, lb, ub, vtype);
    std::vector<double> wt;
    for (size_t k = 0; k < members.size(); k++) wt.push_back(static_cast<double>(k + 1));
    int beg = 0;
    EXPECT_EQ(TVKaddsos(h, 1, static_cast<int>(members.size()), &type, &beg, members.data(), wt.data()), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", dual ? 1 : 0), 0);
    model = h;
    return linkedwork(h, 1);
  }
  TVKmodel *model = nullptr;
  int run(PresolveModel *pm) { return tvk::prepsos(E(model), pm, E(model)->TORV_PAR_INFBOUND); }
  static std::vector<int> members(const PresolveModel *pm, int s) {
    return std::vector<int>(pm->sosind + pm->sosbeg[s], pm->sosind + pm->sosend[s]);
  }
  static bool atzero(const PresolveModel *pm, int j) { return pm->lb[j] == 0.0 && pm->ub[j] == 0.0; }
  static int sosbits(const PresolveModel *pm, int j) { return pm->colflags[j] & (tvk::PCF_SOS1 | tvk::PCF_SOS2); }
};

// The bounds decide the SOS: what is left of it, which members end at 0,
// and which columns keep which mark.
TEST_F(PrepSos, BoundsSettleOrSimplifyTheSos) {
  struct Case {
    const char *what;
    int type;
    std::vector<double> lb, ub;
    int resulttype;             // 0: removed
    std::vector<int> left;      // members left
    std::vector<int> zeroed;    // columns fixed at 0 by the step
    int removed, converted;
  } cases[] = {
      {"sos1 with one forced member", 1, {0, 1, 0}, {0, 2, 5}, 0, {}, {2}, 1, 0},
      {"sos2 forced inside", 2, {0, 0.5, 0, 0, 0}, {1, 1, 1, 1, 1}, 1, {0, 2}, {3, 4}, 0, 1},
      {"sos2 forced first", 2, {0.5, 0, 0, 0}, {1, 1, 1, 1}, 0, {}, {2, 3}, 1, 0},
      {"sos2 forced last", 2, {0, 0, 0, 0.5}, {1, 1, 1, 1}, 0, {}, {0, 1}, 1, 0},
      {"sos2 forced adjacent pair", 2, {0, 0.5, 0.5, 0}, {1, 1, 1, 1}, 0, {}, {0, 3}, 1, 0},
      {"sos2 forced negative", 2, {0, -1, 0, 0, 0}, {1, -0.5, 1, 1, 1}, 1, {0, 2}, {3, 4}, 0, 1},
      {"sos2 of three", 2, {0, 0, 0}, {1, 1, 1}, 1, {0, 2}, {}, 0, 1},
      {"sos2 inner zero run of two collapses to three", 2, {0, 0, 0, 0}, {1, 0, 0, 1}, 1, {0, 3}, {}, 0, 1},
      {"sos2 inner zero run kept as one member", 2, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 1}, 2, {0, 1, 3, 4, 5}, {}, 0,
       0},
      {"sos1 drops zero-fixed members", 1, {0, 0, 0, 0}, {1, 0, 1, 1}, 1, {0, 2, 3}, {}, 0, 0},
      {"sos1 trimmed to one member", 1, {0, 0, 0}, {0, 1, 0}, 0, {}, {}, 1, 0},
      {"sos2 trimmed to two members", 2, {0, 0, 0, 0}, {0, 1, 1, 0}, 0, {}, {}, 1, 0},
      {"nothing forced", 1, {0, 0, 0}, {1, 1, 1}, 1, {0, 1, 2}, {}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int n = static_cast<int>(c.lb.size());
    std::vector<int> all(n);
    for (int j = 0; j < n; j++) all[j] = j;
    // The row keeps every column in the model; no pair reduction applies
    // (negative coefficients on the members).
    PresolveModel *pm = work(c.type, all, c.lb, c.ub, 1, std::vector<double>(n, -1.0), "<", {10});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(pm), 0);
    EXPECT_EQ(pm->sostype[0], c.resulttype);
    if (c.resulttype) {
      EXPECT_EQ(members(pm, 0), c.left);
    }
    for (int j : c.zeroed) EXPECT_TRUE(atzero(pm, j)) << "column " << j;
    EXPECT_EQ(pm->nsosdel, c.removed);
    EXPECT_EQ(pm->nsossimpl, c.converted);
    int bit = c.resulttype == 1 ? tvk::PCF_SOS1 : c.resulttype == 2 ? tvk::PCF_SOS2 : 0;
    for (int j = 0; j < n; j++) {
      bool in = c.resulttype && std::count(c.left.begin(), c.left.end(), j);
      EXPECT_EQ(sosbits(pm, j), in ? bit : 0) << "column " << j;
    }
    // The forced members keep their bounds.
    for (int j = 0; j < n; j++)
      if (c.lb[j] > 1e-5 || c.ub[j] < -1e-5) {
        EXPECT_EQ(pm->lb[j], c.lb[j]);
        EXPECT_EQ(pm->ub[j], c.ub[j]);
      }
  }
}

// The same step on the compressed form of the working model: a forced
// inner SOS2 member, an SOS1 pair over an '=' row that the step drops,
// and an SOS1 whose members the first SOS fixes.
TEST_F(PrepSos, CompressedFormGivesTheSameResult) {
  TVKmodel *h = load(1, 5, {-1, -1, -1, -1, -1}, "<", {10}, {}, {0, 0.5, 0, 0, 0}, {1, 1, 1, 1, 1});
  int type = 2, beg = 0, ind[5] = {0, 1, 2, 3, 4};
  double wt[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(TVKaddsos(h, 1, 5, &type, &beg, ind, wt), 0);
  type = 1;
  int pair[2] = {5, 6};
  ASSERT_EQ(TVKaddvar(h, 0, nullptr, nullptr, 0, 0, 4, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddvar(h, 0, nullptr, nullptr, 0, 0, 4, 'C', nullptr), 0);
  const int eqind[3] = {5, 6, 0};
  const double eqval[3] = {3, -3, 1};
  ASSERT_EQ(TVKaddconstr(h, 3, eqind, eqval, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, pair, wt), 0);
  // Its members 3 and 4 are fixed at 0 by the first SOS: only 2 is left.
  const int shared[3] = {3, 2, 4};
  ASSERT_EQ(TVKaddsos(h, 1, 3, &type, &beg, shared, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  model = h;
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  if (!pm->compressed) {
    ASSERT_EQ(tvk::prepcompress(E(h), pm), 0);
    pm->compressed = 1;
  }
  tvk::prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(run(pm), 0);
  EXPECT_EQ(pm->sostype[0], 1);
  EXPECT_EQ(members(pm, 0), (std::vector<int>{0, 2}));
  EXPECT_TRUE(atzero(pm, 3) && atzero(pm, 4));
  EXPECT_EQ(pm->sostype[1], 0);
  EXPECT_EQ(pm->sostype[2], 0);
  EXPECT_EQ(pm->nsosdel, 2);
  ASSERT_NE(pm->loghead, nullptr);
  int pairs = 0;
  for (tvk::ReductionRec *q = pm->loghead; q; q = q->next) pairs += q->type == tvk::RED_COMPLPAIR;
  EXPECT_EQ(pairs, 1);
}

TEST_F(PrepSos, UnsatisfiableForcedMembersAreInfeasible) {
  struct Case {
    const char *what;
    int type;
    std::vector<double> lb;
  } cases[] = {
      {"sos2 forced 2 and 4", 2, {0, 0.5, 0, 0.5, 0}},
      {"sos2 three forced in a row", 2, {0, 0.5, 0.5, 0.5, 0}},
      {"sos1 two forced", 1, {0, 0.5, 0, 0.5, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(c.type, {0, 1, 2, 3, 4}, c.lb, std::vector<double>(5, 1.0), 1,
                             std::vector<double>(5, -1.0));
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(run(pm), 3);
    EXPECT_EQ(pm->verdict[0], 0);
  }
}

// An SOS1 pair of columns at 0 whose joint decrease keeps every row and
// does not raise the objective is dropped with a record that repairs the
// solution afterwards; any row that a joint decrease could break keeps it.
TEST_F(PrepSos, PairsThatAJointDecreaseRepairsAreDropped) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;  // m rows over x0, x1, w
    const char *sense;
    std::vector<double> rhs, obj, lb, ub;
    const char *vtype;
    bool dual, dropped;
  } cases[] = {
      {"'<' rows with non-negative coefficients", 2, {1, 2, 1, 3, 0, 1}, "<<", {4, 6}, {1, 2, 0}, {0, 0, 0},
       {5, 5, 5}, nullptr, true, true},
      {"without dual reductions", 2, {1, 2, 1, 3, 0, 1}, "<<", {4, 6}, {1, 2, 0}, {0, 0, 0}, {5, 5, 5}, nullptr,
       false, false},
      {"'<' row whose sum is non-negative", 1, {3, -2, 1}, "<", {4}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr,
       true, true},
      {"'<' row whose sum is negative", 1, {1, -2, 1}, "<", {4}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr, true,
       false},
      {"'<' row with one negative member", 1, {-1, 0, 1}, "<", {4}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr,
       true, false},
      {"'=' row with opposite coefficients", 1, {2, -2, 1}, "=", {1}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr,
       true, true},
      {"'=' row without the partner", 1, {2, 0, 1}, "=", {1}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr, true,
       false},
      {"'=' row with unequal magnitudes", 1, {2, -1, 1}, "=", {1}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, nullptr, true,
       false},
      {"negative cost", 1, {1, 1, 1}, "<", {4}, {0, -1, 0}, {0, 0, 0}, {5, 5, 5}, nullptr, true, false},
      {"member not starting at 0", 1, {1, 1, 1}, "<", {4}, {0, 0, 0}, {-1, 0, 0}, {5, 5, 5}, nullptr, true,
       false},
      {"mixed integer and continuous", 1, {1, 1, 1}, "<", {4}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, "ICC", true,
       false},
      {"both integer", 1, {1, 1, 1}, "<", {4}, {0, 0, 0}, {0, 0, 0}, {5, 5, 5}, "IIC", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(1, {0, 1}, c.lb, c.ub, c.m, c.a, c.sense, c.rhs, c.obj, c.vtype, c.dual);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(pm), 0);
    int pairs = 0;
    for (tvk::ReductionRec *q = pm->loghead; q; q = q->next)
      if (q->type == tvk::RED_COMPLPAIR) {
        auto *p = static_cast<const tvk::RedComplPair *>(q->payload);
        EXPECT_EQ(std::min(p->a, p->b), 0);
        EXPECT_EQ(std::max(p->a, p->b), 1);
        pairs++;
      }
    EXPECT_EQ(pairs, c.dropped ? 1 : 0);
    EXPECT_EQ(pm->sostype[0], c.dropped ? 0 : 1);
    EXPECT_EQ(sosbits(pm, 0), c.dropped ? 0 : tvk::PCF_SOS1);
    EXPECT_EQ(sosbits(pm, 1), c.dropped ? 0 : tvk::PCF_SOS1);
    // The dense row vector is left all zero.
    for (int r = 0; r < pm->nrows; r++) EXPECT_EQ(pm->accum[r], 0.0);
  }
}

// ---- Whole solves through the public API with default parameters ----------

struct SosSolve : PrepTest {
  // Loads, adds one SOS over all columns and optimizes.
  TVKmodel *solve(int type, int m, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                  const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
                  int *status) {
    int n = static_cast<int>(lb.size());
    TVKmodel *h = load(m, n, a, sense, rhs, obj, lb, ub);
    std::vector<int> ind(n);
    std::vector<double> wt(n);
    for (int j = 0; j < n; j++) ind[j] = j, wt[j] = j + 1;
    int beg = 0;
    EXPECT_EQ(TVKaddsos(h, 1, n, &type, &beg, ind.data(), wt.data()), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
    EXPECT_EQ(TVKgetintattr(h, "Status", status), 0);
    return h;
  }
  static std::vector<double> x(TVKmodel *h, int n) {
    std::vector<double> v(n);
    EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, n, v.data()), 0);
    return v;
  }
};

// The non-zero members of an SOS2 point: adjacent and at most two.
bool sos2holds(const std::vector<double> &v, double tol) {
  int first = -1, count = 0;
  for (int j = 0; j < static_cast<int>(v.size()); j++)
    if (std::fabs(v[j]) > tol) {
      if (first < 0) first = j;
      count++;
      if (j > first + 1) return false;
    }
  return count <= 2;
}

// max 3 x1 + 0.1 x2 + 3 x3 + x4 + x5 over sum <= 2.5, x2 in [0.5, 1], the
// others in [0, 1], SOS2 over all: x2 is forced, so only one of x1 and x3
// may join it: x2 = x1 = 1 gives 3.1 (6.05 if both could). Every vertex lies on the grid of
// halves, which the brute force walks.
TEST_F(SosSolve, ForcedSos2MemberGivesTheBruteForceOptimum) {
  const std::vector<double> obj = {-3, -0.1, -3, -1, -1}, lb = {0, 0.5, 0, 0, 0}, ub = {1, 1, 1, 1, 1};
  double best = 1e100;
  std::vector<double> p(5);
  for (int code = 0; code < 243; code++) {
    double sum = 0, val = 0;
    int c = code;
    for (int j = 0; j < 5; j++, c /= 3) {
      p[j] = 0.5 * (c % 3);
      sum += p[j];
      val += obj[j] * p[j];
    }
    bool inbounds = true;
    for (int j = 0; j < 5; j++) inbounds = inbounds && p[j] >= lb[j] && p[j] <= ub[j];
    if (inbounds && sum <= 2.5 && sos2holds(p, 0)) best = std::min(best, val);
  }
  ASSERT_NEAR(best, -3.1, 1e-12);
  int st = 0;
  TVKmodel *h = solve(2, 1, {1, 1, 1, 1, 1}, "<", {2.5}, obj, lb, ub, &st);
  ASSERT_EQ(st, TVK_OPTIMAL);
  double v = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &v), 0);
  EXPECT_NEAR(v, best, 1e-6);
  std::vector<double> s = x(h, 5);
  EXPECT_TRUE(sos2holds(s, 1e-6));
  EXPECT_GE(s[1], 0.5 - 1e-6);
}

TEST_F(SosSolve, Sos2WithForcedMembersApartIsInfeasible) {
  int st = 0;
  solve(2, 1, {1, 1, 1, 1, 1}, "<", {10}, {0, 0, 0, 0, 0}, {0, 0.5, 0, 0.5, 0}, {1, 1, 1, 1, 1}, &st);
  EXPECT_TRUE(st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD) << st;
}

// min -v over x - y - v = 0, v in [-3, 2], x, y in [0, 10], SOS1 {x, y}:
// v = 2 with x = 2, y = 0. Without the SOS, x = 5, y = 3 would be just as
// good: the answer must come back with one of them at 0 and the row held.
TEST_F(SosSolve, DroppedPairComesBackSatisfied) {
  TVKmodel *h = load(1, 3, {1, -1, -1}, "=", {0}, {0, 0, -1}, {0, 0, -3}, {10, 10, 2});
  int type = 1, beg = 0, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  double v = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &v), 0);
  EXPECT_NEAR(v, -2.0, 1e-6);
  std::vector<double> s = SosSolve::x(h, 3);
  EXPECT_LE(std::min(std::fabs(s[0]), std::fabs(s[1])), 1e-6);
  EXPECT_NEAR(s[0] - s[1] - s[2], 0.0, 1e-6);
  EXPECT_NEAR(s[0], 2.0, 1e-6);
}

}  // namespace
