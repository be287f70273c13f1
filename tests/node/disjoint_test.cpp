#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/mipwork.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/disjoint.h"
#include "nodefixture.h"
#include "torvek_c.h"

using namespace tvk;

// Dominated children: the test plays the branching routine's part (a parent
// with local bounds, two children on one column) and reads the children's
// boxes back. Validity is checked against the integer points of the
// parent's box: the best point over the children must be the best point of
// the parent.
struct DisjointTest : NodeTest {
  int n = 0, m = 0;
  std::vector<double> A, rhs, obj;
  std::string sense, vt;
  std::vector<std::vector<int>> sos;  // SOS1 member lists
  NodeHandle *kids[2] = {nullptr, nullptr};

  void TearDown() override {
    releasekids();
    NodeTest::TearDown();
  }
  void releasekids() {
    for (NodeHandle *&k : kids)
      if (k) {
        releasenode(E(mip), k, nullptr, 0);
        k = nullptr;
      }
  }
  void build(int rows, int cols, std::vector<double> a, const char *sn, std::vector<double> b,
             std::vector<double> c, std::vector<double> lb, std::vector<double> ub, const char *types,
             std::vector<std::vector<int>> sets = {}) {
    m = rows;
    n = cols;
    A = a;
    rhs = b;
    obj = c;
    sense = sn;
    vt = types;
    sos = sets;
    TVKmodel *h = load(rows, cols, a, sn, b, c, lb, ub, types);
    for (auto &s : sets) {
      int beg = 0, type = 1;
      std::vector<double> w;
      for (size_t k = 0; k < s.size(); k++) w.push_back(static_cast<double>(k + 1));
      ASSERT_EQ(TVKaddsos(h, 1, static_cast<int>(s.size()), &type, &beg, s.data(), w.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    // As the search's set-up does: a row over integer columns with integer
    // coefficients and right-hand side has an integral slack.
    for (int i = 0; i < m; i++) {
      bool integral = rhs[static_cast<size_t>(i)] == std::floor(rhs[static_cast<size_t>(i)]);
      for (int j = 0; j < n; j++) {
        double v = a[static_cast<size_t>(i) * n + j];
        integral = integral && (v == 0 || (v == std::floor(v) && types[j] != 'C'));
      }
      mip->vtype[n + i] = integral ? 'I' : 'C';
    }
  }
  // The root as parent, with local bounds (the global ones where not given).
  NodeHandle *parent(std::vector<double> lb = {}, std::vector<double> ub = {}) {
    NodeHandle *r = makeroot();
    EXPECT_EQ(buildnodebounds(r, nullptr, nullptr), 0);
    for (size_t j = 0; j < lb.size(); j++) r->data->lb[j] = lb[j];
    for (size_t j = 0; j < ub.size(); j++) r->data->ub[j] = ub[j];
    return r;
  }
  // The two children of a branching on j at x, as the branching makes them.
  void children(NodeHandle *r, int j, double x) {
    double f = std::floor(x), c = f + 1.0;
    int32_t col = j;
    ASSERT_EQ(createnode(r, mip, &kids[0]), 0);
    ASSERT_EQ(addbranchchgs(&kids[0], nullptr, 1, &col, &f, "<", 1, nullptr), 0);
    ASSERT_EQ(createnode(r, mip, &kids[1]), 0);
    ASSERT_EQ(addbranchchgs(&kids[1], nullptr, 1, &col, &c, ">", 1, nullptr), 0);
  }
  void box(NodeHandle *k, std::vector<double> &lb, std::vector<double> &ub) {
    const NodeData *p = k->parent->data;
    lb.assign(p->lb, p->lb + n);
    ub.assign(p->ub, p->ub + n);
    applynodeboundchgs(k, lb.data(), ub.data(), nullptr);
  }
  // The bounds of child s beyond the branching change: (column, lb, ub)
  // that differ from the parent's.
  std::vector<std::vector<double>> extra(NodeHandle *r, int s, int j) {
    std::vector<double> l, u;
    box(kids[s], l, u);
    std::vector<std::vector<double>> out;
    for (int k = 0; k < n; k++)
      if (k != j && (l[k] != r->data->lb[k] || u[k] != r->data->ub[k])) out.push_back({double(k), l[k], u[k]});
    return out;
  }
  bool feasible(const std::vector<double> &x) const {
    for (int i = 0; i < m; i++) {
      double act = 0;
      for (int j = 0; j < n; j++) act += A[static_cast<size_t>(i) * n + j] * x[j];
      if ((sense[i] == '<' && act > rhs[i] + 1e-9) || (sense[i] == '>' && act < rhs[i] - 1e-9) ||
          (sense[i] == '=' && std::fabs(act - rhs[i]) > 1e-9))
        return false;
    }
    for (auto &s : sos) {
      int nz = 0;
      for (int k : s) nz += x[k] != 0;
      if (nz > 1) return false;
    }
    return true;
  }
  // The least objective over the integer points of a box; 1e100 when none
  // is feasible.
  double best(const std::vector<double> &lb, const std::vector<double> &ub) const {
    std::vector<double> x(static_cast<size_t>(n));
    double z = 1e100;
    std::function<void(int)> rec = [&](int j) {
      if (j == n) {
        if (!feasible(x)) return;
        double v = 0;
        for (int k = 0; k < n; k++) v += obj[k] * x[k];
        z = std::min(z, v);
        return;
      }
      for (double v = std::ceil(lb[j] - 1e-9); v <= ub[j] + 1e-9; v += 1.0) {
        x[static_cast<size_t>(j)] = v;
        rec(j + 1);
      }
    };
    rec(0);
    return z;
  }
  // The best point of the parent survives in a child, and the children stay
  // inside the parent's box. Returns the number of children changed beyond
  // their branching bound (released or restricted).
  int checkoptimum(NodeHandle *r, int j, double x) {
    std::vector<double> plb(r->data->lb, r->data->lb + n), pub(r->data->ub, r->data->ub + n);
    double want = best(plb, pub);
    double got = 1e100;
    int changed = 0;
    for (int s = 0; s < 2; s++) {
      if (!kids[s]) {
        changed++;
        continue;
      }
      std::vector<double> l, u;
      box(kids[s], l, u);
      for (int k = 0; k < n; k++) {
        EXPECT_GE(l[k], plb[k]);
        EXPECT_LE(u[k], pub[k]);
      }
      if (!extra(r, s, j).empty()) changed++;
      got = std::min(got, best(l, u));
    }
    EXPECT_EQ(got, want) << "column " << j << " at " << x;
    return changed;
  }
  void dominance(NodeHandle *r, int j, double x) {
    ASSERT_EQ(branchdominance(r, j, kids, nullptr, nullptr, x), 0);
  }
};

// x_j + x_k <= 1 with both free: at cost 0 the up child goes (x_j = 1 can
// always drop to 0); at cost -1 the down child keeps only x_k = 1 (with
// x_k = 0 raising x_j is feasible and cheaper).
TEST_F(DisjointTest, PackingPairReleasesOrBounds) {
  struct Case {
    double cost;
    bool upreleased;
    std::vector<std::vector<double>> downextra;
  };
  for (const Case &c : {Case{0.0, true, {}}, Case{-1.0, false, {{1, 1, 1}}}}) {
    SCOPED_TRACE(c.cost);
    build(1, 2, {1, 1}, "<", {1}, {c.cost, 1}, {0, 0}, {1, 1}, "BB");
    NodeHandle *r = parent();
    children(r, 0, 0.5);
    int bounded = -2;
    ASSERT_EQ(binarybranchdom(r, 0, kids, nullptr, nullptr, &bounded), 0);
    ASSERT_NE(kids[0], nullptr);
    EXPECT_EQ(kids[1] == nullptr, c.upreleased);
    EXPECT_EQ(extra(r, 0, 0), c.downextra);
    EXPECT_EQ(bounded, c.downextra.empty() ? -1 : 0);
    checkoptimum(r, 0, 0.5);
    releasekids();
  }
}

// Rows that the parent's bounds leave redundant, an equality row, a tiny
// coefficient of j or branching on a scenario indicator leave both children
// to the implication rule; an equality row or a scenario model leave them
// to the lock rule as well.
TEST_F(DisjointTest, NothingToConcludeLeavesBothChildren) {
  struct Case {
    const char *what;
    const char *sense;
    std::vector<double> a;
    std::vector<double> ub;  // parent's local upper bounds
    int j;
    bool scenario, lock;
  };
  const Case cases[] = {
      {"redundant", "<", {1, 1, 1}, {1, 0, 0}, 0, false, false},
      {"tiny coefficient", "<", {1e-5, 1, 1}, {1, 1, 1}, 0, false, false},
      {"equality", "=", {1, 1, 1}, {1, 1, 1}, 0, false, true},
      {"scenario indicator", "<", {1, 1, 1}, {1, 1, 1}, 2, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    build(1, 3, c.a, c.sense, {1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB");
    if (c.scenario) {
      mip->model->pdata->markbeg = 2;
      mip->model->pdata->marklen = 1;
    }
    NodeHandle *r = parent({0, 0, 0}, c.ub);
    children(r, c.j, 0.5);
    int bounded = -2;
    ASSERT_EQ(binarybranchdom(r, c.j, kids, nullptr, nullptr, &bounded), 0);
    if (c.lock) {
      ASSERT_EQ(lockbranchdom(r, c.j, kids, nullptr, nullptr, 0.5, -1), 0);
    }
    mip->model->pdata->marklen = 0;
    ASSERT_NE(kids[0], nullptr);
    ASSERT_NE(kids[1], nullptr);
    EXPECT_TRUE(extra(r, 0, c.j).empty());
    EXPECT_TRUE(extra(r, 1, c.j).empty());
    EXPECT_EQ(bounded, -1);
    releasekids();
  }
}

// Lock rule on an integer column: without an up lock the down child goes,
// without a down lock the up child; a single locking row that the other
// columns cannot fill even with x_j at the other child's nearest value
// releases the child it works on; otherwise the child keeps the points
// where the move is blocked.
TEST_F(DisjointTest, LockRuleOnIntegerColumns) {
  struct Case {
    const char *what;
    std::vector<double> a;  // one row over x0 (branched at 1.5), x1, x2
    double rhs;
    std::vector<double> cost;
    int released;  // -1 none
    int bounded;   // child with extra bounds, -1 none
  };
  const Case cases[] = {
      {"no up lock, cost 0", {-1, 1, 1}, 4, {0, 1, 1}, 0, -1},
      {"no down lock, positive cost", {1, 1, 1}, 20, {1, 1, 1}, 1, -1},
      {"one down lock the others cannot fill", {-1, 1, 1}, 5.5, {0.5, 1, 1}, 1, -1},
      {"one down lock bounds the up child", {-1, 1, 1}, 3, {0.5, 1, 1}, -1, 1},
      {"one up lock the others cannot fill", {1, -1, -1}, 2.5, {-0.5, 1, 1}, 0, -1},
      {"one up lock bounds the down child", {1, -1, -1}, 0, {-0.5, 1, 1}, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    build(1, 3, c.a, "<", {c.rhs}, c.cost, {0, 0, 0}, {3, 3, 3}, "III");
    NodeHandle *r = parent();
    children(r, 0, 1.5);
    ASSERT_EQ(lockbranchdom(r, 0, kids, nullptr, nullptr, 1.5, -1), 0);
    for (int s = 0; s < 2; s++) EXPECT_EQ(kids[s] == nullptr, c.released == s) << s;
    for (int s = 0; s < 2; s++)
      if (kids[s]) {
        EXPECT_EQ(!extra(r, s, 0).empty(), c.bounded == s) << s;
      }
    checkoptimum(r, 0, 1.5);
    releasekids();
  }
}

// A violated SOS is the single lock: the child keeps x_j at 0 and, with one
// other member left, that member nonzero.
TEST_F(DisjointTest, SosLockFixesTheColumnAndRaisesTheOtherMember) {
  build(1, 3, {0, 0, 1}, "<", {5}, {-1, 2, 0}, {0, 0, 0}, {2, 2, 2}, "III", {{0, 1}});
  NodeHandle *r = parent();
  children(r, 0, 0.5);
  ASSERT_EQ(lockbranchdom(r, 0, kids, nullptr, nullptr, 0.5, -1), 0);
  ASSERT_NE(kids[0], nullptr);
  ASSERT_NE(kids[1], nullptr);
  std::vector<double> l, u;
  box(kids[0], l, u);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(l[1], 1);
  checkoptimum(r, 0, 0.5);
}

// x_j forces J to 0 at x_j = 0 (rows J <= x_j, J <= 2 x_j) and I to 0 at
// x_j = 1 (x_j + I <= 1), x_j costs nothing: the implication rule moves up
// points with J = 0 down, and the lock rule on its own would move down
// points with I = 0 up. Applying both would lose (0, 0, 0) and (1, 0, 0),
// the only optimal points, so the lock rule only follows in the direction
// the implication rule took.
TEST_F(DisjointTest, TwoRulesNeverPromiseEachOtherThePoint) {
  build(3, 3, {-1, 1, 0, -2, 1, 0, 1, 0, 1}, "<<<", {0, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB");
  NodeHandle *r = parent();
  children(r, 0, 0.5);
  dominance(r, 0, 0.5);
  ASSERT_NE(kids[1], nullptr);
  EXPECT_EQ(extra(r, 1, 0), (std::vector<std::vector<double>>{{1, 1, 1}}));
  checkoptimum(r, 0, 0.5);
}

// The branching routine applies the rules by default and leaves both
// children with DualReductions or TORV_PAR_DISJOINT at 0.
TEST_F(DisjointTest, BranchingAppliesTheRulesUnlessSwitchedOff) {
  struct Case {
    const char *param;
    int value;
    bool released;
  };
  for (const Case &c : {Case{"DualReductions", 1, true}, Case{"DualReductions", 0, false},
                        Case{"TORV_PAR_DISJOINT", 0, false}}) {
    SCOPED_TRACE(std::string(c.param) + " " + std::to_string(c.value));
    build(1, 2, {1, 1}, "<", {1}, {0, -1}, {0, 0}, {1, 1}, "BB");
    TVKenv *e = TVKgetenv(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_EQ(TVKsetintparam(e, c.param, c.value), 0);
    mip->levels[LVL_VARBRANCH] = 2;
    NodeHandle *r = parent();
    r->data->status = NODE_BRANCH;
    r->data->bound = -1;
    r->data->estimate = -1;
    r->data->lpobj = -1;
    ASSERT_EQ(newnodelpresult(r), 0);
    NodeLpResult *res = r->data->lpresult;
    res->x = envalloc<double>(E(mip), 2 * static_cast<size_t>(n + m));
    for (int k = 0; k < 2 * (n + m); k++) res->x[k] = 0.0;
    res->x[0] = 0.5;
    res->x[1] = 0.5;
    res->slack = res->x + n;
    res->rc = res->slack + m;
    res->lpstatus = TVK_OPTIMAL;
    res->nfrac = 1;
    res->fraclist = envalloc<int32_t>(E(mip), 1);
    res->fraclist[0] = 0;
    ASSERT_EQ(branchnode(&r, nullptr, nullptr, kids, 1, nullptr, 1e100), 0);
    ASSERT_NE(kids[0], nullptr);
    EXPECT_EQ(kids[1] == nullptr, c.released);
    releasekids();
  }
}

// A parent under orbital fixing keeps both children: the fixing below it
// relies on every other point staying in the tree.
TEST_F(DisjointTest, NoDominanceUnderOrbitalFixing) {
  build(1, 2, {1, 1}, "<", {1}, {0, -1}, {0, 0}, {1, 1}, "BB");
  // Only the presence of a symmetry record matters; the record is taken
  // back before the working record is freed.
  alignas(16) static unsigned char present[512];
  struct Restore {
    MipWork *w;
    ~Restore() { w->symmetry = nullptr; }
  } restore{mip};
  mip->symmetry = reinterpret_cast<SymmetryRec *>(present);
  for (int state : {1, 0}) {
    SCOPED_TRACE(state);
    NodeHandle *r = parent();
    r->data->symmode = static_cast<uint8_t>(state);
    children(r, 0, 0.5);
    dominance(r, 0, 0.5);
    ASSERT_NE(kids[0], nullptr);
    EXPECT_EQ(kids[1] == nullptr, state == 0);
    releasekids();
  }
}

namespace {

// Small generated models whose points the test enumerates.
struct Gen {
  int rows, cols;
  std::vector<double> a, b, c, lb, ub;
  std::string sense, vt;
  std::vector<std::vector<int>> sos;
};

// Set packing and conflict pairs over binaries, with costs that tie often.
Gen packing(std::mt19937 &rng) {
  Gen g;
  g.cols = 6;
  g.rows = 4;
  std::uniform_int_distribution<int> col(0, g.cols - 1), cost(-2, 2), len(2, 3);
  for (int i = 0; i < g.rows; i++) {
    std::vector<double> row(static_cast<size_t>(g.cols), 0.0);
    for (int t = len(rng); t > 0; t--) row[static_cast<size_t>(col(rng))] = 1;
    g.a.insert(g.a.end(), row.begin(), row.end());
    g.b.push_back(1);
    g.sense += '<';
  }
  for (int j = 0; j < g.cols; j++) g.c.push_back(cost(rng));
  g.lb.assign(g.cols, 0);
  g.ub.assign(g.cols, 1);
  g.vt.assign(g.cols, 'B');
  return g;
}

// Implication rows a x_j + sum a_k x_k <= b over binaries where one value
// of x_j forces the others to their minimal-activity bounds, at times with
// a knapsack row over the last columns.
Gen implication(std::mt19937 &rng) {
  Gen g;
  g.cols = 6;
  std::uniform_int_distribution<int> col(0, g.cols - 1), cost(-2, 2), coin(0, 1), len(1, 3), rows(3, 6), w(1, 4);
  g.rows = rows(rng);
  for (int i = 0; i < g.rows; i++) {
    std::vector<double> row(static_cast<size_t>(g.cols), 0.0);
    int j = col(rng);
    double sum = 0, minrest = 0;
    for (int t = len(rng); t > 0; t--) {
      int k = col(rng);
      if (k == j || row[static_cast<size_t>(k)] != 0) continue;
      double v = coin(rng) ? w(rng) : -w(rng);
      row[static_cast<size_t>(k)] = v;
      sum += std::fabs(v);
      minrest += std::min(0.0, v);
    }
    bool forcesat1 = coin(rng);
    row[static_cast<size_t>(j)] = forcesat1 ? sum : -sum;
    g.a.insert(g.a.end(), row.begin(), row.end());
    g.b.push_back(forcesat1 ? minrest + sum : minrest);
    g.sense += '<';
  }
  if (coin(rng)) {
    double cap = 0;
    for (int j = 0; j < g.cols; j++) {
      double v = j >= 4 ? w(rng) : 0;
      g.a.push_back(v);
      cap += v;
    }
    g.b.push_back(std::floor(cap / 2));
    g.sense += '<';
    g.rows++;
  }
  for (int j = 0; j < g.cols; j++) g.c.push_back(cost(rng));
  g.lb.assign(g.cols, 0);
  g.ub.assign(g.cols, 1);
  g.vt.assign(g.cols, 'B');
  return g;
}

// General integers in [-1, 2] under few mixed-sign rows of both senses, an
// SOS1 at times, costs with zeros.
Gen integers(std::mt19937 &rng) {
  Gen g;
  g.cols = 4;
  g.rows = 2;
  std::uniform_int_distribution<int> coef(-2, 2), cost(-1, 1), coin(0, 3), rh(-1, 3);
  for (int i = 0; i < g.rows; i++) {
    // Now and then a fractional entry, so that the slack is not integral.
    for (int j = 0; j < g.cols; j++) g.a.push_back(coin(rng) ? coef(rng) * (coin(rng) ? 1.0 : 0.75) : 0);
    g.b.push_back(rh(rng) + (coin(rng) ? 0.0 : 0.5));
    g.sense += coin(rng) == 0 ? '>' : '<';
  }
  for (int j = 0; j < g.cols; j++) g.c.push_back(cost(rng));
  g.lb.assign(g.cols, -1);
  g.ub.assign(g.cols, 2);
  g.vt = "IIBI";
  g.lb[2] = 0;
  g.ub[2] = 1;
  if (coin(rng) == 0) g.sos.push_back({0, 1, 3});
  return g;
}

}  // namespace

// Enumeration: on generated packing, implication, knapsack and integer
// models, every branching of every column at every split, under the global
// box and under boxes with a column fixed, keeps the parent's optimum.
TEST_F(DisjointTest, ChildrenKeepTheParentsOptimum) {
  std::mt19937 rng(2027);
  int changed = 0, cases = 0;
  for (int model = 0; model < 300; model++) {
    Gen g = model % 3 == 0 ? packing(rng) : model % 3 == 1 ? implication(rng) : integers(rng);
    SCOPED_TRACE("model " + std::to_string(model));
    build(g.rows, g.cols, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vt.c_str(), g.sos);
    for (int fixed = -1; fixed < g.cols; fixed++) {
      std::vector<double> l = g.lb, u = g.ub;
      if (fixed >= 0) l[static_cast<size_t>(fixed)] = u[static_cast<size_t>(fixed)];
      for (int j = 0; j < g.cols; j++)
        for (double x = l[static_cast<size_t>(j)] + 0.5; x < u[static_cast<size_t>(j)]; x += 1.0) {
          NodeHandle *r = parent(l, u);
          children(r, j, x);
          dominance(r, j, x);
          changed += checkoptimum(r, j, x);
          cases++;
          releasekids();
          if (HasFailure()) return;
        }
    }
  }
  // The rules had something to do on a fair share of the branchings.
  EXPECT_GT(changed, cases / 10);
}

// End to end: generated models solved to optimality with the defaults, with
// DualReductions 0, and with presolve, cuts and heuristics off (so that the
// tree search does the branching) match the optimum found by enumeration.
TEST_F(DisjointTest, SolvesMatchEnumeration) {
  struct Setting {
    const char *what;
    std::vector<std::pair<const char *, const char *>> params;
  };
  const Setting settings[] = {
      {"defaults", {}},
      {"DualReductions 0", {{"DualReductions", "0"}}},
      {"tree search", {{"Presolve", "0"}, {"Cuts", "0"}, {"Heuristics", "0"}}},
  };
  std::mt19937 rng(77);
  double nodes = 0;
  for (int model = 0; model < 45; model++) {
    Gen g = model % 3 == 0 ? packing(rng) : model % 3 == 1 ? implication(rng) : integers(rng);
    SCOPED_TRACE("model " + std::to_string(model));
    n = g.cols;
    m = g.rows;
    A = g.a;
    rhs = g.b;
    obj = g.c;
    sense = g.sense;
    sos = g.sos;
    double want = best(g.lb, g.ub);
    for (const Setting &s : settings) {
      SCOPED_TRACE(s.what);
      TVKmodel *h = load(g.rows, g.cols, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vt.c_str());
      for (auto &set : g.sos) {
        int beg = 0, type = 1;
        std::vector<double> w;
        for (size_t k = 0; k < set.size(); k++) w.push_back(static_cast<double>(k + 1));
        ASSERT_EQ(TVKaddsos(h, 1, static_cast<int>(set.size()), &type, &beg, set.data(), w.data()), 0);
      }
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
      for (auto &p : s.params) ASSERT_EQ(TVKsetparam(e, p.first, p.second), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      if (want >= 1e100) {
        EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << status;
        continue;
      }
      ASSERT_EQ(status, TVK_OPTIMAL);
      double z = 0, nc = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
      ASSERT_EQ(TVKgetdblattr(h, "NodeCount", &nc), 0);
      EXPECT_NEAR(z, want, 1e-6);
      if (s.params.size() == 3) nodes += nc;
    }
  }
  // The tree search branched somewhere.
  EXPECT_GT(nodes, 0);
}
