#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "node/branch.h"
#include "nodefixture.h"
#include "runtime/malloc.h"

using namespace tvk;

// Branching on hand-made nodes: the test plays node processing's part (local
// bounds, an LP result with candidates) and checks the children against the
// integer points of the parent's box, enumerated directly.
struct BranchTest : NodeTest {
  int n = 0, m = 0;
  NodeHandle *kids[2] = {nullptr, nullptr};

  void TearDown() override {
    for (NodeHandle *&k : kids)
      if (k) releasenode(E(mip), k, nullptr, 0);
    NodeTest::TearDown();
  }
  // A record over dense rows; SOS (type, members) added before the copy.
  void build(int rows, int cols, std::vector<double> a, const char *sense, std::vector<double> rhs,
             std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *vt,
             std::vector<std::pair<int, std::vector<int>>> sos = {}) {
    m = rows;
    n = cols;
    TVKmodel *h = load(rows, cols, a, sense, rhs, obj, lb, ub, vt);
    for (auto &s : sos) {
      int beg = 0, type = s.first;
      std::vector<double> w;
      for (size_t k = 0; k < s.second.size(); k++) w.push_back(static_cast<double>(k + 1));
      ASSERT_EQ(TVKaddsos(h, 1, static_cast<int>(s.second.size()), &type, &beg, s.second.data(), w.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    // The children split the parent's points only while dominated children
    // are kept, which is what DualReductions 0 asks for.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(mip->model)), "DualReductions", 0), 0);
  }
  // The root with local bounds (global ones unless given), status st and
  // an LP result at x with candidates fr and violated SOS sv.
  NodeHandle *prepare(int st, std::vector<double> x, std::vector<int> fr, std::vector<int> sv = {},
                      std::vector<double> lb = {}, std::vector<double> ub = {}, bool duals = false,
                      std::vector<double> slack = {}) {
    NodeHandle *r = makeroot();
    EXPECT_EQ(buildnodebounds(r, nullptr, nullptr), 0);
    for (size_t j = 0; j < lb.size(); j++) r->data->lb[j] = lb[j];
    for (size_t j = 0; j < ub.size(); j++) r->data->ub[j] = ub[j];
    r->data->status = st;
    r->data->bound = 0.0;
    r->data->lpobj = 4.0;
    r->data->estimate = 4.0;
    EXPECT_EQ(newnodelpresult(r), 0);
    NodeLpResult *res = r->data->lpresult;
    size_t nm = static_cast<size_t>(n + m);
    res->x = envalloc<double>(E(mip), 2 * nm);
    for (size_t k = 0; k < 2 * nm; k++) res->x[k] = 0.0;
    res->slack = res->x + n;
    res->rc = res->slack + m;
    res->pi = duals ? res->rc + n : nullptr;
    for (int j = 0; j < n; j++) res->x[j] = x[static_cast<size_t>(j)];
    for (int i = 0; i < m; i++) res->slack[i] = slack.empty() ? 50.0 : slack[static_cast<size_t>(i)];
    res->lpstatus = TVK_OPTIMAL;
    res->nfrac = static_cast<int>(fr.size());
    res->fraclist = envalloc<int32_t>(E(mip), fr.size() + 1);
    for (size_t k = 0; k < fr.size(); k++) res->fraclist[k] = fr[k];
    res->nsosviol = static_cast<int>(sv.size());
    res->sosviollist = envalloc<int32_t>(E(mip), sv.size() + 1);
    for (size_t k = 0; k < sv.size(); k++) res->sosviollist[k] = sv[k];
    res->nbilinviol = res->nnlviol = 0;
    return r;
  }
  // The box of a child: its parent's local bounds with its own changes.
  void childbox(NodeHandle *c, std::vector<double> &lb, std::vector<double> &ub) {
    const NodeData *p = c->parent->data;
    lb.assign(p->lb, p->lb + n);
    ub.assign(p->ub, p->ub + n);
    applynodeboundchgs(c, lb.data(), ub.data(), nullptr);
  }
  // Calls f on every integer point of the box of node r (small boxes).
  void points(NodeHandle *r, const std::function<void(const std::vector<double> &)> &f) {
    std::vector<double> x(static_cast<size_t>(n));
    std::function<void(int)> rec = [&](int j) {
      if (j == n) {
        f(x);
        return;
      }
      for (double v = r->data->lb[j]; v <= r->data->ub[j] + 1e-9; v += 1.0) {
        x[static_cast<size_t>(j)] = v;
        rec(j + 1);
      }
    };
    rec(0);
  }
  static bool inbox(const std::vector<double> &x, const std::vector<double> &lb, const std::vector<double> &ub) {
    for (size_t j = 0; j < x.size(); j++)
      if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
    return true;
  }
  // Every point of the parent's box that keep accepts lies in exactly one
  // child; returns the number of such points.
  int checkpartition(NodeHandle *r, const std::function<bool(const std::vector<double> &)> &keep) {
    std::vector<double> l[2], u[2];
    for (int s = 0; s < 2; s++)
      if (kids[s]) childbox(kids[s], l[s], u[s]);
    int count = 0;
    points(r, [&](const std::vector<double> &x) {
      if (!keep(x)) return;
      count++;
      int in = 0;
      for (int s = 0; s < 2; s++) in += kids[s] && inbox(x, l[s], u[s]);
      EXPECT_EQ(in, 1) << "point " << x[0] << "," << (n > 1 ? x[1] : 0) << "," << (n > 2 ? x[2] : 0);
    });
    return count;
  }
  int branch(NodeHandle *&r) { return branchnode(&r, nullptr, nullptr, kids, 1, nullptr, 1e100); }
  void releasekids() {
    for (NodeHandle *&k : kids)
      if (k) {
        releasenode(E(mip), k, nullptr, 0);
        k = nullptr;
      }
  }
};

static bool anypoint(const std::vector<double> &) { return true; }

TEST(BranchScore, ProductScoreFloorsSmallGains) {
  EXPECT_NEAR(productscore(0.0, 0.0), 1e-10, 1e-15);
  EXPECT_NEAR(productscore(-3.0, 1e-11), 1e-10, 1e-15);
  EXPECT_NEAR(productscore(1.0, 4.0), std::sqrt((1 + 1e-5) * (4 + 1e-5)) - 1e-5, 1e-12);
  EXPECT_NEAR(productscore(0.0, 4.0), std::sqrt(1.00001e-5 * (4 + 1e-5)) - 1e-5, 1e-12);
  // Balanced gains beat a lopsided pair of the same sum.
  EXPECT_GT(productscore(2.0, 2.0), productscore(0.1, 3.9));
}

TEST(BranchScore, SplitPointsAreClampedIntoTheDomain) {
  struct Case {
    double v, lb, ub, want;
  } cases[] = {{0, 3, 1e30, 3}, {0, -5, -2, -3}, {0, -1e30, 1e30, 0},
               {7, 0, 5, 4},    {2, 0, 5, 2},    {9999, 1e5, 1e30, 1e5}};
  for (const Case &c : cases) {
    double v = clampsplit(c.v, c.lb, c.ub);
    EXPECT_EQ(v, c.want) << c.v << " in [" << c.lb << ", " << c.ub << "]";
    // Both children x <= v and x >= v + 1 stay inside the domain.
    EXPECT_GE(v, c.lb);
    EXPECT_LE(v + 1, c.ub);
  }
}

// Every VarBranch and BranchDir value gives two children that split the
// integer points of the parent's box; with equal costs the most fractional
// candidate is chosen.
TEST_F(BranchTest, ColumnChildrenPartitionForEveryVarBranchAndBranchDir) {
  build(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, "III");
  for (int vb = -1; vb <= 3; vb++)
    for (int bd = -1; bd <= 1; bd++) {
      SCOPED_TRACE("VarBranch " + std::to_string(vb) + " BranchDir " + std::to_string(bd));
      mip->levels[LVL_VARBRANCH] = vb;
      E(mip)->BranchDir = bd;
      NodeHandle *r = prepare(NODE_BRANCH, {1.5, 2.0, 0.3}, {0, 2});
      ASSERT_EQ(branch(r), 0);
      ASSERT_NE(kids[0], nullptr);
      ASSERT_NE(kids[1], nullptr);
      EXPECT_EQ(kids[0]->data->branchcol, 0);
      EXPECT_EQ(kids[0]->data->branchdir, '<');
      EXPECT_EQ(kids[1]->data->branchdir, '>');
      EXPECT_EQ(checkpartition(r, anypoint), 64);
      for (NodeHandle *k : kids) {
        EXPECT_GE(k->data->bound, r->data->bound);
        EXPECT_EQ(k->data->depth, 1);
      }
      releasekids();
    }
}

// A column whose floor lies below its local lower bound gets only the up
// child, which then needs no bound change.
TEST_F(BranchTest, ColumnBelowItsLowerBoundGetsOnlyTheUpChild) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {5, 5}, "II");
  mip->levels[LVL_VARBRANCH] = 2;
  NodeHandle *r = prepare(NODE_BRANCH, {1.5, 0}, {0}, {}, {2, 0}, {5, 5});
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(kids[1]->nchg + kids[1]->nfix0 + kids[1]->nfix1, 0);
}

// Estimates from the objective rank candidates in the estimate modes; most
// fractional branching ignores them.
TEST_F(BranchTest, EstimatesOutrankFractionality) {
  build(1, 2, {1, 1}, "<", {100}, {3, 0.001}, {0, 0}, {5, 5}, "II");
  for (int vb : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(vb);
    mip->levels[LVL_VARBRANCH] = vb;
    NodeHandle *r = prepare(NODE_BRANCH, {2.4, 0.5}, {0, 1}, {}, {}, {}, true);
    ASSERT_EQ(branch(r), 0);
    ASSERT_NE(kids[0], nullptr);
    EXPECT_EQ(kids[0]->data->branchcol, vb == 2 ? 1 : 0);
    EXPECT_EQ(checkpartition(r, anypoint), 36);
    releasekids();
  }
}

// Equal candidates: the first in list order wins, whatever the order.
TEST_F(BranchTest, TiesGoToTheFirstCandidate) {
  build(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, "III");
  for (int vb : {0, 1, 2})
    for (std::vector<int> order : {std::vector<int>{0, 2}, std::vector<int>{2, 0}}) {
      mip->levels[LVL_VARBRANCH] = vb;
      NodeHandle *r = prepare(NODE_BRANCH, {1.5, 2.0, 0.5}, order);
      ASSERT_EQ(branch(r), 0);
      ASSERT_NE(kids[0], nullptr);
      EXPECT_EQ(kids[0]->data->branchcol, order[0]) << vb;
      releasekids();
    }
}

TEST_F(BranchTest, CostEstimatesFromObjectiveAndRows) {
  // Column 0 has no rows; column 1 sits in the equality x1 + x2 = 0.
  build(1, 3, {0, 1, 1}, "=", {0}, {3, 1, 0}, {0, 0, 0}, {5, 10, 10}, "ICC");
  NodeHandle *r = prepare(NODE_BRANCH, {2.4, 0, 0}, {0}, {}, {}, {}, true, {0.0});
  double *cache = nullptr, dn, up;
  ASSERT_EQ(estimatebranchcost(r, nullptr, 0, 0, &cache, &dn, &up, nullptr, 0.4, 0.6), 0);
  EXPECT_NEAR(dn, 0.4 * 1e-6, 1e-15);
  EXPECT_NEAR(up, 0.6 * 3.000001, 1e-12);
  // The flag ignores the duals (given, 5) and uses the slack cache: the
  // minimum activity equals the right-hand side, so L = 1/0.001; the
  // maximum activity 20 gives M = 1/20.
  r->data->lpresult->pi[0] = 5.0;
  r->data->lpresult->slack[0] = 7.0;
  ASSERT_EQ(estimatebranchcost(r, nullptr, 1, 1, &cache, &dn, &up, nullptr, 0.3, 0.7), 0);
  EXPECT_NEAR(dn, 0.3 * (1e-6 + 0.05), 1e-12);
  EXPECT_NEAR(up, 0.7 * (1e-6 + 1000), 1e-9);
  ASSERT_NE(cache, nullptr);
  // With duals and no flag, a row with slack above 0.001 is left out.
  ASSERT_EQ(estimatebranchcost(r, nullptr, 0, 1, &cache, &dn, &up, nullptr, 0.3, 0.7), 0);
  EXPECT_NEAR(dn, 0.3 * 1e-6, 1e-15);  // c = 1 > 0: D = 1e-6, U = 1 + 1e-6
  EXPECT_NEAR(up, 0.7 * (1 + 1e-6), 1e-12);
  envfree(E(mip), cache);
}

// A cut row of the relaxation LP (past the model's rows) is priced like a
// model row from the node's result: left out while its slack exceeds 0.001,
// else priced by its dual. Column 0 (objective 3, LP value 2.4) has the
// model row x0 + x1 <= 100 (slack 50, left out) and the cut 2 x0 <= 5.
TEST_F(BranchTest, CostEstimatesPriceCutRowsFromTheNodeResult) {
  build(1, 2, {1, 1}, "<", {100}, {3, 0}, {0, 0}, {5, 5}, "IC");
  TVKmodel *lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
  ASSERT_NE(lp, nullptr);
  owned.push_back(lp);
  int ind = 0;
  double val = 2.0;
  ASSERT_EQ(TVKaddconstr(lp, 1, &ind, &val, '<', 5.0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(lp), 0);
  NodeHandle *r = prepare(NODE_BRANCH, {2.4, 0}, {0}, {}, {}, {}, true, {50.0});
  // The result as read from the two-row LP: x, slack, rc, pi.
  NodeLpResult *res = r->data->lpresult;
  envfree(E(mip), res->x);
  const int rows = 2;
  res->x = envzalloc<double>(E(mip), 2 * static_cast<size_t>(n + rows));
  ASSERT_NE(res->x, nullptr);
  res->x[0] = 2.4;
  res->slack = res->x + n;
  res->rc = res->slack + rows;
  res->pi = res->rc + n;
  res->slack[0] = 50.0;
  r->data->basisrows = rows;
  struct Case {
    double slack, dual, up;  // up = 0.6 * U
  } cases[] = {
      {0.2, 7.0, 0.6 * (3 + 1e-6)},            // slack above 0.001: left out
      {0.0, 4.0, 0.6 * (3 + 1e-6 + 4.0 * 2)},  // binding: L = dual, g = 2
      {0.0, 0.0, 0.6 * (3 + 1e-6 + 1e-5 * 2)}, // binding with dual 0: L = 1e-5
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slack);
    res->slack[1] = c.slack;
    res->pi[1] = c.dual;
    double *cache = nullptr, dn, up;
    ASSERT_EQ(estimatebranchcost(r, M(lp), 0, 0, &cache, &dn, &up, nullptr, 0.4, 0.6), 0);
    EXPECT_NEAR(dn, 0.4 * 1e-6, 1e-15);  // a '<' row gives M = 0
    EXPECT_NEAR(up, c.up, 1e-12);
    envfree(E(mip), cache);
  }
}

// Six members of type 2 with LP values at members 1 and 4: the split is 3;
// child 0 fixes members 0..2, child 1 members 4 and 5, member 3 stays free
// in both. Type 1 gives child 1 the members 3..5.
TEST_F(BranchTest, SosSplitsAtTheMiddleOfTheNonzeroMembers) {
  for (int type : {2, 1}) {
    SCOPED_TRACE(type);
    build(1, 6, {1, 1, 1, 1, 1, 1}, "<", {100}, {1, 1, 1, 1, 1, 1}, {}, {10, 10, 10, 10, 10, 10}, "CCCCCC",
          {{type, {0, 1, 2, 3, 4, 5}}});
    NodeHandle *r = prepare(NODE_BRANCH, {0, 2, 0, 0, 3, 0}, {}, {0});
    ASSERT_EQ(branch(r), 0);
    ASSERT_NE(kids[0], nullptr);
    ASSERT_NE(kids[1], nullptr);
    std::vector<double> lb, ub;
    std::string fixed[2];
    for (int s = 0; s < 2; s++) {
      childbox(kids[s], lb, ub);
      for (int j = 0; j < 6; j++) fixed[s] += ub[j] == 0 ? 'x' : '.';
      EXPECT_EQ(kids[s]->data->symmode, 0);
    }
    EXPECT_EQ(fixed[0], "xxx...");
    EXPECT_EQ(fixed[1], type == 2 ? "....xx" : "...xxx");
    releasekids();  // frees the root with its last child
  }
}

// Without LP values to select from, the first SOS the local bounds leave
// violated is split by the members that may be nonzero.
TEST_F(BranchTest, FallbackSplitsAViolatedSosByItsBounds) {
  build(1, 4, {1, 1, 1, 1}, "<", {100}, {1, 1, 1, 1}, {}, {5, 5, 5, 5}, "CCCC", {{1, {0, 1, 2, 3}}});
  NodeHandle *r = prepare(NODE_POSTPONED, {0, 0, 0, 0}, {}, {}, {0, 0, 0, 0}, {0, 5, 5, 5});
  ASSERT_EQ(branch(r), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  std::vector<double> lb, ub;
  std::string fixed[2];
  for (int s = 0; s < 2; s++) {
    childbox(kids[s], lb, ub);
    for (int j = 0; j < 4; j++) fixed[s] += ub[j] == 0 ? 'x' : '.';
  }
  // Members 1..3 may be nonzero: the split is 2.
  EXPECT_EQ(fixed[0], "xx..");
  EXPECT_EQ(fixed[1], "x.xx");
}

// A first part of one binary: the second child forces it to 1, so the
// points satisfying the SOS fall into exactly one child (the all-zero point
// into the first).
TEST_F(BranchTest, SetChildrenPartitionWhenOneMemberIsForced) {
  build(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {}, {1, 1, 1}, "BBB", {{1, {0, 1, 2}}});
  NodeHandle *r = prepare(NODE_BRANCH, {0.5, 0, 0.5}, {}, {0});
  ASSERT_EQ(branch(r), 0);
  auto sos1 = [](const std::vector<double> &x) { return x[0] + x[1] + x[2] <= 1; };
  EXPECT_EQ(checkpartition(r, sos1), 4);
  std::vector<double> lb, ub;
  childbox(kids[1], lb, ub);
  EXPECT_EQ(lb[0], 1.0);
}

// Derived sets of the record branch the same way; without forcing the
// children share only the points where both parts are zero.
TEST_F(BranchTest, DerivedSetChildrenCoverThePoints) {
  build(1, 4, {1, 1, 1, 1}, "<", {100}, {1, 1, 1, 1}, {}, {1, 1, 1, 1}, "BBBB");
  mip->branchsetcount = 1;
  mip->branchsetstart = envalloc<int32_t>(E(mip), 2);
  mip->branchsetmembers = envalloc<int32_t>(E(mip), 4);
  mip->branchsetstart[0] = 0;
  mip->branchsetstart[1] = 4;
  for (int k = 0; k < 4; k++) mip->branchsetmembers[k] = k;
  NodeHandle *r = prepare(NODE_BRANCH, {0.25, 0.25, 0.25, 0.25}, {});
  ASSERT_EQ(branchonset(&r, nullptr, 0, BRANCH_SET, kids, nullptr), 0);
  std::vector<double> l[2], u[2];
  for (int s = 0; s < 2; s++) childbox(kids[s], l[s], u[s]);
  int shared = 0, total = 0;
  points(r, [&](const std::vector<double> &x) {
    if (x[0] + x[1] + x[2] + x[3] > 1) return;
    total++;
    int in = inbox(x, l[0], u[0]) + inbox(x, l[1], u[1]);
    EXPECT_GE(in, 1);
    if (in == 2) {
      shared++;
      EXPECT_EQ(x[0] + x[1] + x[2] + x[3], 0);
    }
  });
  EXPECT_EQ(total, 5);
  EXPECT_EQ(shared, 1);
}

// Two set-partitioning rows r: x0..x6 = 1 and t: x1 + x2 + x7 = 1, a nearly
// integral binary candidate x0 in r: the children cover both rows by one
// column (x1 or x2) or by two different columns.
TEST_F(BranchTest, RowPairChildrenPartitionTheCoveringPoints) {
  std::vector<double> a = {1, 1, 1, 1, 1, 1, 1, 0,  // row r
                           0, 1, 1, 0, 0, 0, 0, 1};  // row t
  build(2, 8, a, "==", {1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {}, {1, 1, 1, 1, 1, 1, 1, 1}, "BBBBBBBB");
  mip->rowclasscounts[0] = 2;
  mip->levels[LVL_VARBRANCH] = 2;
  double q = 0.1375;
  NodeHandle *r = prepare(NODE_BRANCH, {0.05, 0.2, 0.2, q, q, q, q, 0.6}, {0}, {}, {}, {}, false, {0, 0});
  ASSERT_EQ(branch(r), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(kids[0]->data->symmode, 0);
  EXPECT_EQ(kids[0]->data->nfixed, 6);
  EXPECT_EQ(kids[1]->data->nfixed, 2);
  auto rows = [](const std::vector<double> &x) {
    return x[0] + x[1] + x[2] + x[3] + x[4] + x[5] + x[6] == 1 && x[1] + x[2] + x[7] == 1;
  };
  EXPECT_EQ(checkpartition(r, rows), 7);
}

TEST_F(BranchTest, SpatialSplits) {
  build(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {-3, 0, 2e10}, {5, 10, 3e10}, "CIC");
  auto fresh = [&]() { return prepare(NODE_BRANCH, {4, 7.3, 2e10}, {}); };
  NodeHandle *r = fresh();
  // A domain that straddles zero is split at 0, not at the LP value.
  ASSERT_EQ(branchspatial(&r, nullptr, 0, kids, nullptr), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  std::vector<double> lb, ub;
  childbox(kids[0], lb, ub);
  EXPECT_EQ(ub[0], 0.0);
  childbox(kids[1], lb, ub);
  EXPECT_EQ(lb[0], 0.0);
  releasekids();  // the last child frees the root
  r = fresh();
  // An integer column: the LP value 7.3 moved towards the midpoint 5 gives
  // 7.3 - (sqrt(3.3) - 1), split into x <= 6 and x >= 7.
  ASSERT_EQ(branchspatial(&r, nullptr, 1, kids, nullptr), 0);
  childbox(kids[0], lb, ub);
  EXPECT_EQ(ub[1], 6.0);
  childbox(kids[1], lb, ub);
  EXPECT_EQ(lb[1], 7.0);
  EXPECT_NEAR(kids[0]->data->branchval, 7.3 - (std::sqrt(3.3) - 1), 1e-12);
  releasekids();
  r = fresh();
  // A domain wholly beyond 1e10 is not split: one copy child to requeue.
  ASSERT_EQ(branchspatial(&r, nullptr, 2, kids, nullptr), 0);
  ASSERT_NE(kids[0], nullptr);
  EXPECT_EQ(kids[1], nullptr);
  EXPECT_EQ(kids[0]->data->status, NODE_REQUEUED);
}

// Fallback branching of a node without an LP solution to select from: an
// unbounded ray on an integer column whose lower bound is 3 once split at 0
// (an empty child x <= 0 and a copy x >= 1 of the parent, for ever); the
// split is now clamped into [lb, ub - 1].
TEST_F(BranchTest, FallbackSplitOfAnUnboundedRayStaysInTheDomain) {
  build(1, 2, {1, 1}, "<", {100}, {-1, 0}, {3, 0}, {1e30, 4}, "II");
  NodeHandle *r = prepare(NODE_POSTPONED, {1.0, 0.0}, {});
  r->data->lpresult->lpstatus = TVK_UNBOUNDED;
  ASSERT_EQ(branch(r), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  std::vector<double> lb, ub;
  childbox(kids[0], lb, ub);
  EXPECT_EQ(lb[0], 3.0);
  EXPECT_EQ(ub[0], 3.0);
  childbox(kids[1], lb, ub);
  EXPECT_EQ(lb[0], 4.0);
  EXPECT_EQ(ub[0], 1e30);
}

// Without an LP result, integer columns split in the middle of the domain
// (binaries first), and the children partition the points.
TEST_F(BranchTest, FallbackSplitsIntegerColumns) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {2, 0}, {5, 1}, "IB");
  NodeHandle *r = prepare(NODE_POSTPONED, {0, 0}, {});
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0]->data->branchcol, 1);
  EXPECT_EQ(checkpartition(r, anypoint), 8);
  releasekids();
  r = prepare(NODE_POSTPONED, {0, 0}, {}, {}, {2, 0}, {5, 0});
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0]->data->branchcol, 0);
  EXPECT_EQ(kids[0]->data->branchval, 3.0);
  EXPECT_EQ(checkpartition(r, anypoint), 4);
}

// A node whose relaxation keeps failing with only continuous columns open
// is copied a bounded number of times, then once for another LP method,
// then dropped with a warning and the record marked unproven.
TEST_F(BranchTest, UnsolvableNodeIsRequeuedThenDroppedUnproven) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {5, 5}, "CC");
  capture(mip);
  NodeHandle *r = prepare(NODE_POSTPONED, {0, 0}, {});
  NodeHandle *cur = r;
  std::vector<NodeHandle *> chain;
  int copies = 0;
  for (int round = 0; round < 20; round++) {
    NodeHandle *c[2] = {nullptr, nullptr};
    ASSERT_EQ(branchnode(&cur, nullptr, nullptr, c, 1, nullptr, 1e100), 0);
    EXPECT_EQ(c[1], nullptr);
    if (!c[0]) break;
    copies++;
    EXPECT_EQ(c[0]->data->status, NODE_REQUEUED);
    EXPECT_EQ(c[0]->data->requeues, copies);
    EXPECT_EQ(c[0]->data->altlpmethod, copies > BRANCH_REQUEUE_LIMIT ? 1 : 0);
    chain.push_back(c[0]);
    cur = c[0];
    cur->data->status = NODE_POSTPONED;  // its relaxation fails again
  }
  EXPECT_EQ(copies, BRANCH_REQUEUE_LIMIT + 1);
  EXPECT_EQ(cur->data->status, NODE_CUTOFF);
  EXPECT_EQ(mip->unproven, 1);
  EXPECT_NE(log.find("Warning: dropped a node"), std::string::npos);
  if (!chain.empty()) releasenode(E(mip), chain.back(), nullptr, 0);
}

// An integral node with open continuous columns needs no children.
TEST_F(BranchTest, IntegralNodeWithContinuousColumnsIsClosed) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {5, 5}, "CC");
  NodeHandle *r = prepare(NODE_INTFEAS, {0, 0}, {});
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0], nullptr);
  EXPECT_EQ(kids[1], nullptr);
  EXPECT_EQ(r->data->status, NODE_CUTOFF);
  EXPECT_EQ(mip->unproven, 0);
}

TEST_F(BranchTest, SosEstimateOfASingleNonzeroMember) {
  build(1, 4, {1, 1, 1, 1}, "<", {100}, {1, 1, 1, 1}, {}, {5, 5, 5, 5}, "CCCC", {{1, {0, 1, 2, 3}}});
  NodeHandle *r = prepare(NODE_BRANCH, {0, 0, 2.5, 0}, {}, {0}, {}, {}, true);
  double *cache = nullptr, left, right, dn, up;
  ASSERT_EQ(sosestsplit(r, nullptr, 0, 0, &cache, &left, &right, nullptr), 0);
  ASSERT_EQ(estimatebranchcost(r, nullptr, 0, 2, &cache, &dn, &up, nullptr, 2.5, 0.0), 0);
  EXPECT_EQ(left, 0.0);
  EXPECT_NEAR(right, dn + up + 1e-5, 1e-15);
  envfree(E(mip), cache);
}

// Bounds that fix every column give a complete point: it goes to the
// solution pool and the node is closed.
TEST_F(BranchTest, FixedBoundsGiveASolution) {
  build(1, 2, {1, 1}, "<", {100}, {2, 3}, {0, 0}, {5, 5}, "IC");
  ASSERT_EQ(newboundset(mip, nullptr), 0);
  ASSERT_EQ(newsolpool(mip), 0);
  NodeHandle *r = prepare(NODE_POSTPONED, {0, 0}, {}, {}, {4, 1.5}, {4, 1.5});
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0], nullptr);
  EXPECT_EQ(kids[1], nullptr);
  EXPECT_EQ(r->data->status, NODE_CUTOFF);
  EXPECT_NEAR(getincumbentobj(mip), 2 * 4 + 3 * 1.5, 1e-9);
}

// With the LP of the node at hand, one dual ratio test per side raises the
// children's bounds above the node's LP objective, never above the
// children's own LP optima: min -5x - 4y, 6x + 4y <= 24, x + 2y <= 6 has
// the relaxed optimum (3, 1.5) at -21; y <= 1 gives -20 2/3, y >= 2 -18.
TEST_F(BranchTest, RatioTestBoundsOfTheChildrenAreValid) {
  build(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {0, 0}, {1e30, 1e30}, "II");
  TVKmodel *lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
  ASSERT_NE(lp, nullptr);
  owned.push_back(lp);
  ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, 2, "CC"), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(lp), 0);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
  ASSERT_NEAR(obj, -21, 1e-9);
  MipRelax rel{};
  rel.mip = mip;
  rel.lpmodel = M(lp);
  mip->levels[LVL_VARBRANCH] = 2;
  NodeHandle *r = prepare(NODE_BRANCH, {3, 1.5}, {1}, {}, {}, {}, false, {0, 0});
  r->data->lpobj = r->data->estimate = -21;
  r->data->bound = -21;
  rel.loadednode = r->number;
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(kids[0]->data->branchcol, 1);
  double truth[2] = {-20 - 2.0 / 3, -18};
  for (int s = 0; s < 2; s++) {
    EXPECT_GE(kids[s]->data->bound, -21 - 1e-9);
    EXPECT_LE(kids[s]->data->bound, truth[s] + 1e-9);
  }
  EXPECT_GT(kids[0]->data->bound + kids[1]->data->bound, -42 + 1e-6);  // the test raised at least one side
}

// Pseudo-cost sets of the record: primary, secondary and inference; the
// primary one tuned as the root does before any restart (strong branching
// by ratio-test estimates only).
static void makepcosts(MipWork *mip) {
  for (PseudoCostSet *&s : mip->pcosts) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &s), 0);
  ASSERT_EQ(tunepcostreliability(mip, mip->pcosts[0], 0, 0, 0), 0);
}

// With observed gains on x1 only, reliability branching ranks the
// candidates by the product score of their pseudo-costs and takes x1 over
// the more fractional x0; estimate and most-fractional branching do not
// read the primary gains and take x0. VarBranch -1 follows 0 unless quick
// dives are asked for.
TEST_F(BranchTest, PseudoCostProductScoreRanksCandidates) {
  build(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, "III");
  makepcosts(mip);
  addpcostobs(mip->pcosts[0], 1, -0.4, 4.0);
  addpcostobs(mip->pcosts[0], 1, 0.6, 6.0);
  struct Case {
    int vb, quick, want;
  } cases[] = {{0, 0, 1}, {-1, 0, 1}, {-1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("VarBranch " + std::to_string(c.vb) + " quick dive " + std::to_string(c.quick));
    mip->levels[LVL_VARBRANCH] = c.vb;
    mip->quickdive = c.quick;
    NodeHandle *r = prepare(NODE_BRANCH, {1.5, 2.4, 0}, {0, 1});
    // The node carries a basis, so candidates may be compared by their
    // pseudo-costs.
    r->data->basisrows = m;
    r->data->colstat = envzalloc<int32_t>(E(mip), static_cast<size_t>(n + m));
    r->data->rowstat = r->data->colstat + n;
    ASSERT_EQ(branch(r), 0);
    ASSERT_NE(kids[0], nullptr);
    EXPECT_EQ(kids[0]->data->branchcol, c.want);
    EXPECT_EQ(checkpartition(r, anypoint), 64);
    releasekids();
  }
}

// Setting binary c to 0 forces k to 0 when the complement of c and k share
// a clique: c's down score rises to k's down cost x_k * 10 = 5.
TEST_F(BranchTest, CliqueRaisesTheScoreByTheCostOfForcedFixings) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {1, 1}, "BB");
  makepcosts(mip);
  addpcostobs(mip->pcosts[0], 1, -0.5, 10 * 0.501);
  ASSERT_EQ(newcliquetable(&mip->cliques, mip, 4, 16), 0);
  int32_t lits[2] = {-0 - 1, 1};
  ASSERT_EQ(addclique(E(mip), mip->cliques, mip, 2, lits, 0), 0);
  NodeHandle *r = prepare(NODE_BRANCH, {0.5, 0.5}, {0});
  NodeLpResult *res = r->data->lpresult;
  res->downest = envalloc<double>(E(mip), 1);
  res->upest = envalloc<double>(E(mip), 1);
  fillpcostscores(r->data, nullptr, 1, res->fraclist, nullptr);
  EXPECT_NEAR(res->downest[0], 0.5e-6, 1e-15);
  ASSERT_EQ(boostbyimplications(r->data, nullptr, mip->pcosts[0], mip->pcosts[1], res->x, 1, res->fraclist, nullptr),
            0);
  EXPECT_NEAR(res->downest[0], 5.0, 1e-9);
  EXPECT_NEAR(res->upest[0], 0.5e-6, 1e-15);
}

// Children count the fixings their branch implies from the inference set.
TEST_F(BranchTest, ChildrenCountImpliedFixings) {
  build(1, 2, {1, 1}, "<", {100}, {1, 1}, {0, 0}, {1, 1}, "BB");
  makepcosts(mip);
  addpcostobs(mip->pcosts[2], 0, -1.0, 3.0);  // down unit 3 / 1.001
  mip->levels[LVL_VARBRANCH] = 2;
  NodeHandle *r = prepare(NODE_BRANCH, {0.5, 0}, {0});
  r->data->nfixed = 4;
  ASSERT_EQ(branch(r), 0);
  EXPECT_EQ(kids[0]->data->nfixed, 4 + 2);
  EXPECT_EQ(kids[1]->data->nfixed, 4);
}

// Reliability branching at a node whose relaxation is solved in a
// continuous copy of the record's model: the candidates' children are
// estimated by one dual ratio test per side, as the root's tuning asks
// before any restart (iteration limit 1).
struct ReliabilityTest : BranchTest {
  TVKmodel *lp = nullptr;
  MipRelax rel{};

  // Solves the continuous copy; returns its objective.
  double solvecopy() {
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    EXPECT_NE(lp, nullptr);
    owned.push_back(lp);
    std::string cont(static_cast<size_t>(n), 'C');
    EXPECT_EQ(TVKsetcharattrarray(lp, "VType", 0, n, cont.c_str()), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    double obj = 0;
    EXPECT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    makepcosts(mip);
    EXPECT_EQ(mip->pcosts[0]->sbiterlimit, 1);
    mip->levels[LVL_VARBRANCH] = 0;
    return obj;
  }
  // The root at the copy's solution x with candidates fr, objective z.
  NodeHandle *root(std::vector<double> x, std::vector<int> fr, double z) {
    NodeHandle *r = prepare(NODE_BRANCH, x, fr);
    r->data->lpobj = r->data->estimate = r->data->bound = z;
    rel.loadednode = r->number;
    return r;
  }
};

// max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6 has its relaxation optimum at
// (3, 1.5), -21 in min form; the child LPs y <= 1 and y >= 2 have the
// optima -20 2/3 and -18. What the trials teach per unit of change (0.5
// each way) must not exceed those gains, and a ratio test moves at least
// one side.
TEST_F(ReliabilityTest, RatioTrialsTeachPseudoCostsBelowTheChildGains) {
  build(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {0, 0}, {1e30, 1e30}, "II");
  ASSERT_NEAR(solvecopy(), -21, 1e-9);
  ASSERT_EQ(newboundset(mip, nullptr), 0);
  NodeHandle *r = root({3, 1.5}, {1}, -21);
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  // At the root the trials leave a cutoff-dependent bound: once the cutoff
  // falls below a child's estimate, that child is gone. The one slot of y
  // keeps the larger threshold, the up child's (y <= 1), valid since the
  // estimate does not exceed that child's optimum -18.
  const BoundSet *bs = mip->bounds;
  EXPECT_EQ(bs->cbsense[1], '<');
  EXPECT_EQ(bs->cbvalue[1], 1.0);
  EXPECT_GT(bs->cbthreshold[1], -21 + 1e-10);
  EXPECT_LE(bs->cbthreshold[1], -18 + 1e-9);
  const PseudoCostSet *P = mip->pcosts[0];
  EXPECT_EQ(P->downcount[1], 1);
  EXPECT_EQ(P->upcount[1], 1);
  EXPECT_EQ(P->downcount[0] + P->upcount[0], 0);
  double unit[2] = {P->downsum[1], P->upsum[1]};
  double truth[2] = {1.0 / 3 / 0.501, 3.0 / 0.501};
  for (int s = 0; s < 2; s++) {
    EXPECT_GT(unit[s], 0);
    EXPECT_LE(unit[s], truth[s] + 1e-9);
  }
  EXPECT_GT(unit[0] + unit[1], 2e-10 / 0.501 + 1e-6);
  // Observed, the column is reliable and is not tried again.
  EXPECT_EQ(ispcostunreliable(nullptr, r, P, 1), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  for (int s = 0; s < 2; s++) EXPECT_LE(kids[s]->data->bound, (s == 0 ? -20 - 2.0 / 3 : -18) + 1e-9);
}

// min x with x - y >= 0.5, x + y >= 2.5 (x integer, y continuous): the
// relaxation gives x = 1.5, and x <= 1 is infeasible (y <= 0.5 and
// y >= 1.5), which no single row shows but the ratio test does, since no
// nonbasic column can lower x. The trial fixes the node's lower bound of x
// at 2, so that only the up child is made; without a cutoff the infeasible
// side teaches nothing, the up side one observation.
TEST_F(ReliabilityTest, InfeasibleDownTrialFixesTheColumnAndLeavesTheUpChild) {
  build(2, 2, {1, -1, 1, 1}, ">>", {0.5, 2.5}, {1, 0}, {0, 0}, {10, 10}, "IC");
  ASSERT_NEAR(solvecopy(), 1.5, 1e-9);
  // A fixing at the record's root is global.
  ASSERT_EQ(newboundset(mip, nullptr), 0);
  NodeHandle *r = root({1.5, 1}, {0}, 1.5);
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  EXPECT_DOUBLE_EQ(r->data->lb[0], 2.0);
  EXPECT_DOUBLE_EQ(getgloballb(mip)[0], 2.0);
  EXPECT_EQ(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(kids[1]->data->branchcol, 0);
  // The up child x >= 2 has the optimum 2.
  EXPECT_LE(kids[1]->data->bound, 2 + 1e-9);
  EXPECT_EQ(mip->pcosts[0]->downcount[0], 0);
  EXPECT_EQ(mip->pcosts[0]->upcount[0], 1);
  EXPECT_LE(mip->pcosts[0]->upsum[0], 0.5 / 0.501 + 1e-9);
}

// Twelve blocks x_k + y_k >= 0.5 with x_k integer at cost c_k = 1 + k/10
// and y_k continuous at cost c_k + 1: the relaxation takes x_k = 0.5, and
// the trials give exactly the child gains 0.5 (down, y takes over) and
// 0.5 c_k (up). The candidates are ranked by their cost estimates (largest
// c first), the first trial is the best, and the trials stop after two
// that do not improve it: only the three most expensive columns learn.
TEST_F(ReliabilityTest, TrialsStopAfterTwoCandidatesThatDoNotImprove) {
  const int B = 12;
  std::vector<double> a(static_cast<size_t>(B) * 2 * B, 0.0), obj, lb(2 * B, 0.0), ub(2 * B, 10.0);
  std::string vt;
  for (int k = 0; k < B; k++) {
    a[static_cast<size_t>(k) * 2 * B + k] = 1;
    a[static_cast<size_t>(k) * 2 * B + B + k] = 1;
  }
  for (int k = 0; k < B; k++) obj.push_back(1 + 0.1 * k), vt += 'I';
  for (int k = 0; k < B; k++) obj.push_back(2 + 0.1 * k), vt += 'C';
  std::string sense(static_cast<size_t>(B), '>');
  build(B, 2 * B, a, sense.c_str(), std::vector<double>(B, 0.5), obj, lb, ub, vt.c_str());
  double z = 0;
  for (int k = 0; k < B; k++) z += 0.5 * obj[static_cast<size_t>(k)];
  ASSERT_NEAR(solvecopy(), z, 1e-9);
  std::vector<double> x(2 * B, 0.0);
  std::vector<int> fr;
  for (int k = 0; k < B; k++) x[static_cast<size_t>(k)] = 0.5, fr.push_back(k);
  NodeHandle *r = prepare(NODE_BRANCH, x, fr, {}, {}, {}, true, std::vector<double>(B, 0.0));
  r->data->lpobj = r->data->estimate = r->data->bound = z;
  rel.loadednode = r->number;
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  const PseudoCostSet *P = mip->pcosts[0];
  for (int k = 0; k < B; k++) {
    SCOPED_TRACE(k);
    int want = k >= B - 3 ? 1 : 0;
    EXPECT_EQ(P->downcount[k], want);
    EXPECT_EQ(P->upcount[k], want);
    if (want) {
      EXPECT_NEAR(P->downsum[k], 0.5 / 0.501, 1e-9);
      EXPECT_NEAR(P->upsum[k], 0.5 * obj[static_cast<size_t>(k)] / 0.501, 1e-9);
    }
  }
}

// After a restart the tuning may ask for LP trials (any iteration limit
// other than 1). On the hand LP the trials solve the children y <= 1 and
// y >= 2 exactly: the pseudo-costs learn the gains 1/3 and 3 per 0.5 of
// change, the trial iterations are counted, and the children carry the
// child optima as bounds.
TEST_F(ReliabilityTest, LpTrialsTeachTheExactChildGains) {
  build(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {0, 0}, {1e30, 1e30}, "II");
  ASSERT_NEAR(solvecopy(), -21, 1e-9);
  ASSERT_EQ(newboundset(mip, nullptr), 0);
  PseudoCostSet *P = mip->pcosts[0];
  P->sbiterlimit = -1;
  NodeHandle *r = root({3, 1.5}, {1}, -21);
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  EXPECT_EQ(P->downcount[1], 1);
  EXPECT_EQ(P->upcount[1], 1);
  EXPECT_NEAR(P->downsum[1], 1.0 / 3 / 0.501, 1e-9);
  EXPECT_NEAR(P->upsum[1], 3.0 / 0.501, 1e-9);
  EXPECT_GT(P->sbtotal, 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_NEAR(kids[0]->data->bound, -20 - 2.0 / 3, 1e-9);
  EXPECT_NEAR(kids[1]->data->bound, -18, 1e-9);
  EXPECT_EQ(rel.lpmodel->status, TVK_OPTIMAL);
  EXPECT_EQ(lpreadyforsb(rel.lpmodel), 1);
}

// Full strong branching (VarBranch 3) on two copies of the hand LP, the
// second block's y' with the objective doubled (max 10x' + 8y' has the
// same optimum point, and its children gain twice as much): both y and y'
// sit at 1.5, the trials find y' the better product score, and its
// children carry the exact child optima as bounds: z + 2/3 and z + 6.
TEST_F(ReliabilityTest, FullStrongBranchingChoosesByTrialValues) {
  std::vector<double> a = {6, 4, 0, 0, 1, 2, 0, 0, 0, 0, 6, 4, 0, 0, 1, 2};
  build(4, 4, a, "<<<<", {24, 6, 24, 6}, {-5, -4, -10, -8}, {0, 0, 0, 0}, {1e30, 1e30, 1e30, 1e30}, "IIII");
  double z = solvecopy();
  ASSERT_NEAR(z, -63, 1e-9);
  mip->levels[LVL_VARBRANCH] = 3;
  NodeHandle *r = root({3, 1.5, 3, 1.5}, {1, 3}, z);
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(kids[0]->data->branchcol, 3);
  EXPECT_NEAR(kids[0]->data->bound, z + 2.0 / 3, 1e-9);
  EXPECT_NEAR(kids[1]->data->bound, z + 6, 1e-9);
}

// A relaxation that cannot be brought back to an optimal basis (here a
// bound of its LP moved and no simplex iteration is allowed) proves nothing
// about the node: full strong branching postpones it, and the node stays in
// the tree through the children made for postponed nodes instead of being
// declared infeasible.
TEST_F(ReliabilityTest, FullStrongBranchingPostponesANodeItCannotResolve) {
  std::vector<double> a = {6, 4, 0, 0, 1, 2, 0, 0, 0, 0, 6, 4, 0, 0, 1, 2};
  build(4, 4, a, "<<<<", {24, 6, 24, 6}, {-5, -4, -10, -8}, {0, 0, 0, 0}, {10, 10, 10, 10}, "IIII");
  double z = solvecopy();
  mip->levels[LVL_VARBRANCH] = 3;
  ASSERT_EQ(TVKsetdblattrelement(lp, "UB", 3, 1.0), 0);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(lp), "IterationLimit", 0), 0);
  NodeHandle *r = root({3, 1.5, 3, 1.5}, {1, 3}, z);
  ASSERT_EQ(branchnode(&r, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
  EXPECT_EQ(r->data->status, NODE_POSTPONED);
  ASSERT_NE(kids[0], nullptr);
  EXPECT_EQ(checkpartition(r, anypoint), 11 * 11 * 11 * 11);
}
