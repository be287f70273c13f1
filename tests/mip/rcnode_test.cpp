// Reduced-cost fixing at nodes: hand-made node states with known changes,
// the rationing of the dual-push stage, the transfer of the simplex's own
// fixings, and a validity check by enumeration: with the cutoff one above
// the optimum, no fixing at any node of a small search removes a point
// that beats the cutoff from that node's domain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp/lpwork.h"
#include "mip/rcnode.h"
#include "mip/workerctx.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/pcost.h"
#include "node/process.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// Node processing on a small MIP whose relaxation is an LP copy of its
// model with every column continuous; one worker context runs the nodes in
// sequential search, and the pool holds only a cutoff.
struct RcNodeTest : MipTest {
  MipWork *mip = nullptr;
  MipRelax rel{};
  TVKmodel *lp = nullptr;
  WorkerContext *w = nullptr;
  WorkCounter counter{};
  int n = 0;
  std::vector<NodeHandle *> leaves;
  // Relaxation results pointed at the test's own arrays, detached before
  // the node goes.
  std::vector<NodeLpResult *> borrowed;

  void TearDown() override {
    for (NodeLpResult *r : borrowed) r->x = r->rc = nullptr;
    for (NodeHandle *h : leaves) releasenode(E(mip), h, nullptr, 0);
    if (mip && mip->root && mip->root->refs == 0) releasenode(E(mip), mip->root, nullptr, 0);
    freeworkerctx(&w);
    MipTest::TearDown();
  }
  void build(int rows, int cols, std::vector<double> a, const char *s, std::vector<double> b, std::vector<double> c,
             std::vector<double> lb, std::vector<double> ub, const char *vt, double cutoff) {
    n = cols;
    TVKmodel *h = load(rows, cols, a, s, b, c, lb, ub, vt);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    std::string cont(static_cast<size_t>(cols), 'C');
    ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, cols, cont.c_str()), 0);
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    rel.loadednode = -1;
    rel.coldmethod = rel.warmmethod = 1;
    rel.coldconc = rel.warmconc = -1;
    workcounterinit(&counter, 0);
    ASSERT_EQ(createworkerctx(mip, 0, &w, &counter), 0);
    for (int k = 0; k < 3; k++) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    ASSERT_EQ(newcutpool(mip, &mip->cutpool), 0);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    mip->valmin = envalloc<double>(E(mip), 2 * static_cast<size_t>(cols) + rows);
    mip->valmax = mip->valmin + cols;
    mip->rowvalmin = mip->valmax + cols;
    for (int j = 0; j < cols; j++) {
      mip->valmin[j] = 1e30;
      mip->valmax[j] = -1e30;
    }
    for (int i = 0; i < rows; i++) mip->rowvalmin[i] = 1e30;
    ASSERT_EQ(newsolpool(mip), 0);
    ASSERT_EQ(setpoolcutoff(E(mip), mip->solpool, cutoff), 0);
    setmipstatus(mip, 1);
  }
  // Columns in the given global box, one row sum x >= -1 that neither binds
  // nor bounds a column.
  void box(const char *vt, std::vector<double> lb, std::vector<double> ub, double cutoff) {
    int cols = static_cast<int>(lb.size());
    build(1, cols, std::vector<double>(static_cast<size_t>(cols), 1.0), ">", {-1}, {}, lb, ub, vt, cutoff);
  }
  // A child of the record's root with its local bounds built; parentub
  // (when given) becomes the root's own local upper bounds, otherwise the
  // root has none and the global bounds are the reference.
  NodeHandle *nodebelowroot(const std::vector<double> &parentub = {}) {
    NodeHandle *root = nullptr;
    EXPECT_EQ(createnode(nullptr, mip, &root), 0);
    mip->root = root;
    if (!parentub.empty()) {
      EXPECT_EQ(buildnodebounds(root, &rel, nullptr), 0);
      for (int j = 0; j < n; j++) root->data->ub[j] = parentub[j];
    }
    NodeHandle *c = nullptr;
    EXPECT_EQ(createnode(root, mip, &c), 0);
    EXPECT_EQ(buildnodebounds(c, &rel, nullptr), 0);
    if (!c->data->lpresult) {
      EXPECT_EQ(newnodelpresult(c), 0);
    }
    leaves.push_back(c);
    return c;
  }
  // The node's relaxation: point x, reduced costs rc, objective z.
  void lpstate(NodeHandle *c, std::vector<double> &x, std::vector<double> &rc, double z) {
    NodeLpResult *r = c->data->lpresult;
    r->x = x.data();
    r->rc = rc.data();
    borrowed.push_back(r);
    c->data->lpobj = c->data->bound = z;
    c->data->status = NODE_BRANCH;
  }
  // A fresh environment for the next case of a table.
  void reset() {
    TearDown();
    leaves.clear();
    borrowed.clear();
    owned.clear();
    linked.clear();
    records.clear();
    mip = nullptr;
    rel = MipRelax{};
    SetUp();
  }
  // Reduced-cost fixing at *c; the handle may move, and the list of leaves
  // follows it.
  int fix(NodeHandle **c, int *resolve, int *count) {
    *resolve = *count = -1;
    NodeHandle *old = *c;
    int rc = rcfixnode(c, w, &rel, resolve, count, &counter);
    for (NodeHandle *&h : leaves)
      if (h == old) h = *c;
    return rc;
  }
};

}  // namespace

// Without the switch or without reduced costs nothing changes and both
// outputs are 0.
TEST_F(RcNodeTest, OffOrWithoutReducedCostsChangesNothing) {
  box("BC", {0, 0}, {1, 10}, 5);
  NodeHandle *c = nodebelowroot();
  std::vector<double> x = {0, 0}, rc = {9, 2};
  lpstate(c, x, rc, 0);
  int resolve, count;
  E(mip)->TORV_PAR_RCFIX = 0;
  ASSERT_EQ(fix(&c, &resolve, &count), 0);
  EXPECT_EQ(resolve, 0);
  EXPECT_EQ(count, 0);
  E(mip)->TORV_PAR_RCFIX = 3;
  c->data->lpresult->rc = nullptr;
  ASSERT_EQ(fix(&c, &resolve, &count), 0);
  EXPECT_EQ(resolve, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(c->data->ub[0], 1);
  EXPECT_EQ(c->data->ub[1], 10);
  EXPECT_EQ(c->nchg + c->nfix0 + c->nfix1, 0);
}

// The direct stage on one column at its lower bound 0 with reduced cost d
// and gap 5 (the dual-push stage off, so that the direct stage alone acts).
TEST_F(RcNodeTest, DirectTighteningByTheReducedCost) {
  struct Case {
    const char *what;
    const char *type;
    double ub;       // the global upper bound
    double refub;    // the parent's upper bound (0: the root has no local bounds)
    double d;
    double expect;   // the node's upper bound afterwards
  } cases[] = {
      {"continuous, reference [0, 10]", "C", 10, 0, 2, 5 / (2 - 1e-6)},
      {"integer, reference [0, 10]", "I", 10, 0, 2, 2},
      // 2.5000013 leaves more than half of [0, 4]: not worth keeping.
      {"continuous, reference [0, 4]", "C", 10, 4, 2, 4},
      // An infinite upper bound takes no bound of 1e6 or more ...
      {"infinite bound, far", "C", 1e30, 0, 4e-6, 1e30},
      // ... but a moderate one.
      {"infinite bound, near", "C", 1e30, 0, 1e-3, 5 / (1e-3 - 1e-6)},
      {"binary above the gap", "B", 1, 0, 6, 0},
      {"binary within the gap", "B", 1, 0, 4, 1},
      {"integer above the gap", "I", 10, 0, 6, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    box(k.type, {0}, {k.ub}, 5);
    E(mip)->TORV_PAR_PIPUSH = 0;
    NodeHandle *c = nodebelowroot(k.refub > 0 ? std::vector<double>{k.refub} : std::vector<double>{});
    std::vector<double> x = {0}, rc = {k.d};
    lpstate(c, x, rc, 0);
    int resolve, count;
    ASSERT_EQ(fix(&c, &resolve, &count), 0);
    EXPECT_NEAR(c->data->ub[0], k.expect, 1e-9 * std::max(1.0, k.expect));
    EXPECT_EQ(count, c->data->ub[0] < (k.refub > 0 ? k.refub : k.ub) ? 1 : 0);
    EXPECT_EQ(resolve, 0);  // the point stays at 0
    EXPECT_EQ(c->nchg + c->nfix0 + c->nfix1, count);
    reset();
  }
}

// A bound that the acceptance rule takes but that is no tighter than the
// node's own (x <= 2 from branching, reach 2.5000013 within the reference
// [0, 10]) is no change: it must not ask for another solve.
TEST_F(RcNodeTest, ABoundNoTighterThanTheNodesIsNoChange) {
  box("C", {0}, {10}, 5);
  E(mip)->TORV_PAR_PIPUSH = 0;
  NodeHandle *c = nodebelowroot();
  int j = 0;
  double two = 2;
  ASSERT_EQ(addbranchchgs(&c, nullptr, 1, &j, &two, "<", 1, nullptr), 0);
  leaves.back() = c;
  std::vector<double> x = {0}, rc = {2};
  lpstate(c, x, rc, 0);
  int resolve, count;
  ASSERT_EQ(fix(&c, &resolve, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(c->data->ub[0], 2);
  EXPECT_EQ(c->nchg, 1);
}

// The mirror case: an integer column at its upper bound 10 with reduced
// cost -2 and gap 5 keeps at least ceil(10 - 2.5000013) = 8.
TEST_F(RcNodeTest, ColumnAtItsUpperBound) {
  box("I", {0}, {10}, 5);
  E(mip)->TORV_PAR_PIPUSH = 0;
  NodeHandle *c = nodebelowroot();
  std::vector<double> x = {10}, rc = {-2};
  lpstate(c, x, rc, 0);
  int resolve, count;
  ASSERT_EQ(fix(&c, &resolve, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(c->data->lb[0], 8);
}

// An implication b = 1 => j >= 7 with j at 0, d_j = 1 and gap 5: j reaches
// only about 5.000005, so b is fixed to 0; the point x_b = 0.3 must then be
// solved again, x_b = 0 need not.
TEST_F(RcNodeTest, ImplicationBeyondTheReachFixesTheBinary) {
  for (double xb : {0.3, 0.0}) {
    SCOPED_TRACE(xb);
    box("CB", {0, 0}, {10, 1}, 5);
    E(mip)->TORV_PAR_PIPUSH = 0;
    ASSERT_EQ(addimplbd(mip, 1, 1, 0, '>', 7.0), 0);
    NodeHandle *c = nodebelowroot();
    std::vector<double> x = {0, xb}, rc = {1, 0};
    lpstate(c, x, rc, 0);
    int resolve, count;
    ASSERT_EQ(fix(&c, &resolve, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(c->data->ub[1], 0);
    EXPECT_EQ(c->data->ub[0], 10);  // 5.000005 leaves half of [0, 10]: no bound
    EXPECT_EQ(resolve, xb > 0 ? 1 : 0);
    ASSERT_EQ(c->nfix0, 1);
    EXPECT_EQ(nodefix0(c)[0], 1);
    reset();
  }
}

// The dual-push stage is rationed by its share of the MIP work: after ten
// runs without a success it runs while its work is at most 0.2 / 11 of the
// total (1.8 %), and never above 1 % once its success rate is tiny.
TEST_F(RcNodeTest, DualPushStageIsRationed) {
  // min -x0 - x1 with 2 x0 + 2 x1 <= 3 over binaries: the root is
  // fractional at -1.5.
  build(1, 2, {2, 2}, "<", {3}, {-1, -1}, {0, 0}, {1, 1}, "BB", 0);
  NodeHandle *root = nullptr;
  ASSERT_EQ(createnode(nullptr, mip, &root), 0);
  mip->root = root;
  ASSERT_EQ(releasenode(E(mip), root, nullptr, 6), 0);
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  ASSERT_EQ(root->data->status, NODE_BRANCH);
  struct Case {
    int runs, successes;
    double spent;  // work on the meter, per 1e6 of total work
    bool runs3;
  } cases[] = {
      {10, 0, 18100, true},
      {10, 0, 18300, false},
      {0, 0, 199000, true},
      {0, 0, 201000, false},
      {1000, 0, 9900, true},
      {1000, 0, 10100, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.spent);
    w->rcpushruns = k.runs;
    w->rcpushsuccess = k.successes;
    mip->totalwork = 1e6;
    w->meters2[METER2_NODERCFIX] = WorkTimer{};
    worktimeradd(&w->meters2[METER2_NODERCFIX], 0.0, k.spent);
    int resolve, count;
    NodeHandle *h = root;
    ASSERT_EQ(rcfixnode(&h, w, &rel, &resolve, &count, &counter), 0);
    root = h;
    EXPECT_EQ(w->rcpushruns, k.runs + (k.runs3 ? 1 : 0));
  }
  ASSERT_EQ(releasenode(E(mip), root, nullptr, 0), 0);
  mip->root = nullptr;
}

// Columns the simplex fixed inside the LP move into the node (the LP is not
// told again) or, at the record's root, into the global bounds.
TEST_F(RcNodeTest, SimplexFixingsMoveIntoTheNode) {
  build(1, 3, {2, 2, 1}, "<", {5}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 4}, "BBI", 0);
  NodeHandle *root = nullptr;
  ASSERT_EQ(createnode(nullptr, mip, &root), 0);
  mip->root = root;
  ASSERT_EQ(releasenode(E(mip), root, nullptr, 6), 0);
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  LpWork *lpw = M(lp)->lpwork;
  ASSERT_NE(lpw, nullptr);
  // The simplex fixed column 0 at its lower bound 0 and column 2 at its
  // upper bound 4 by its thresholds; column 1 is continuous to it.
  const char *types = "ICI";
  const char *savedtypes = lpw->vtype;
  int savedmode = lpw->rcfixmode;
  double saved[4] = {lpw->lb[0], lpw->ub[0], lpw->lb[2], lpw->ub[2]};
  double scale2 = lpw->colscale ? lpw->colscale[2] : 1.0;
  auto fixinlp = [&]() {
    lpw->vtype = types;
    lpw->rcfixmode = 1;
    lpw->rcfixcount = 2;
    lpw->lb[0] = lpw->ub[0] = 0.0;
    lpw->lb[2] = lpw->ub[2] = 4.0 / scale2;
  };
  NodeHandle *c = nullptr;
  ASSERT_EQ(createnode(root, mip, &c), 0);
  ASSERT_EQ(buildnodebounds(c, &rel, nullptr), 0);
  leaves.push_back(c);
  rel.loadednode = c->number;
  fixinlp();
  ASSERT_EQ(transferlpfixings(&c, &rel, &counter), 0);
  leaves.back() = c;
  EXPECT_EQ(c->data->ub[0], 0);
  EXPECT_EQ(c->data->lb[2], 4);
  EXPECT_EQ(c->data->ub[1], 1);
  EXPECT_EQ(c->nfix0, 1);
  EXPECT_EQ(c->nchg, 1);
  EXPECT_EQ(rel.loadednode, c->number);
  EXPECT_EQ(lpw->rcfixcount, 0);
  // At the root the fixings are global.
  fixinlp();
  ASSERT_EQ(transferlpfixings(&root, &rel, &counter), 0);
  EXPECT_EQ(getglobalub(mip)[0], 0);
  EXPECT_EQ(getgloballb(mip)[2], 4);
  EXPECT_EQ(root->data->ub[0], 0);
  lpw->vtype = savedtypes;
  lpw->rcfixmode = savedmode;
  lpw->lb[0] = saved[0];
  lpw->ub[0] = saved[1];
  lpw->lb[2] = saved[2];
  lpw->ub[2] = saved[3];
}

namespace {

// A generated model in minimisation form as dense rows.
struct DenseMip {
  int m = 0, n = 0;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

DenseMip densify(const tvktest::GenMip &g) {
  DenseMip d;
  d.n = g.cols();
  d.m = static_cast<int>(g.rows.size());
  d.a.assign(static_cast<size_t>(d.m) * d.n, 0.0);
  for (int i = 0; i < d.m; i++) {
    const tvktest::GenRow &r = g.rows[i];
    for (size_t k = 0; k < r.ind.size(); k++) d.a[static_cast<size_t>(i) * d.n + r.ind[k]] += r.val[k];
    d.sense.push_back(r.sense);
    d.rhs.push_back(r.rhs);
  }
  for (double c : g.obj) d.obj.push_back(g.sense * c);
  d.lb = g.lb;
  d.ub = g.ub;
  d.vtype = g.vtype;
  return d;
}

// The feasible integer points of a pure integer model whose objective is at
// most limit, with the least objective.
std::vector<std::vector<double>> goodpoints(const DenseMip &d, double limit, double *best) {
  std::vector<std::vector<double>> out;
  std::vector<double> x(d.lb);
  *best = 1e300;
  for (;;) {
    bool ok = true;
    for (int i = 0; i < d.m && ok; i++) {
      double s = 0;
      for (int j = 0; j < d.n; j++) s += d.a[static_cast<size_t>(i) * d.n + j] * x[j];
      char t = d.sense[i];
      ok = t == '<' ? s <= d.rhs[i] + 1e-9 : t == '>' ? s >= d.rhs[i] - 1e-9 : std::fabs(s - d.rhs[i]) <= 1e-9;
    }
    if (ok) {
      double v = 0;
      for (int j = 0; j < d.n; j++) v += d.obj[j] * x[j];
      *best = std::min(*best, v);
      if (v <= limit) out.push_back(x);
    }
    int j = 0;
    for (; j < d.n; j++) {
      if (x[j] < d.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = d.lb[j];
    }
    if (j == d.n) break;
  }
  return out;
}

bool inside(const std::vector<double> &x, const double *lb, const double *ub) {
  for (size_t j = 0; j < x.size(); j++)
    if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
  return true;
}

}  // namespace

// Small searches on generated pure integer models with the cutoff one above
// the optimum (as a user's Cutoff sets it): at every node, every feasible
// point better than the cutoff that lies in the node's domain before
// reduced-cost fixing still lies in it afterwards. Fixings do happen.
TEST_F(RcNodeTest, FixingsKeepEveryPointThatBeatsTheCutoff) {
  std::vector<tvktest::GenMip> models = {
      tvktest::genknapsack(10, 1, 3),  tvktest::genknapsack(12, 2, 7),   tvktest::genknapsack(11, 3, 21),
      tvktest::gensetcover(6, 10, false, 2), tvktest::gensetcover(7, 11, false, 9),
      tvktest::gensetcover(6, 9, true, 4),   tvktest::genequality(5, 2, 4, 3), tvktest::genequality(6, 2, 3, 8),
      tvktest::genbinpacking(3, 3, 1),       tvktest::genknapsack(15, 2, 13), tvktest::gensetcover(9, 13, false, 6),
      tvktest::genequality(7, 2, 3, 11),     tvktest::genbinpacking(4, 3, 5),
  };
  int fixings = 0;
  for (const tvktest::GenMip &g : models) {
    SCOPED_TRACE(g.name);
    DenseMip d = densify(g);
    double best = 0;
    goodpoints(d, -1e300, &best);
    ASSERT_LT(best, 1e300);
    double cutoff = best + 1;
    std::vector<std::vector<double>> good = goodpoints(d, cutoff - 1e-6, &best);
    ASSERT_FALSE(good.empty());
    build(d.m, d.n, d.a, d.sense.c_str(), d.rhs, d.obj, d.lb, d.ub, d.vtype.c_str(), cutoff);
    NodeHandle *root = nullptr;
    ASSERT_EQ(createnode(nullptr, mip, &root), 0);
    mip->root = root;
    ASSERT_EQ(releasenode(E(mip), root, nullptr, 6), 0);
    // Depth-first over at most 40 nodes, branching on the first fractional
    // column.
    std::vector<NodeHandle *> stack = {root};
    for (int processed = 0; !stack.empty() && processed < 40; processed++) {
      NodeHandle *h = stack.back();
      stack.pop_back();
      ASSERT_EQ(processnode(&h, w, &rel), 0);
      NodeData *nd = h->data;
      if (nd->status == NODE_BRANCH || nd->status == NODE_INTFEAS) {
        std::vector<char> before(good.size());
        for (size_t p = 0; p < good.size(); p++) before[p] = inside(good[p], nd->lb, nd->ub);
        int resolve = 0, count = 0;
        ASSERT_EQ(rcfixnode(&h, w, &rel, &resolve, &count, &counter), 0);
        nd = h->data;
        fixings += count;
        for (size_t p = 0; p < good.size(); p++) {
          if (!before[p]) continue;
          EXPECT_TRUE(inside(good[p], nd->lb, nd->ub)) << "point " << p << " node " << h->number;
        }
        if (count > 0) {
          // Solve the node again with its fixings, as the node processing
          // does, before branching on it.
          nd->status = NODE_OPEN;
          stack.push_back(h);
          continue;
        }
      }
      int j = -1;
      if (nd->status == NODE_BRANCH)
        for (int k = 0; k < d.n && j < 0; k++) {
          double v = nd->lpresult->x[k];
          if (std::fabs(v - std::round(v)) > 1e-6) j = k;
        }
      if (j < 0) {
        leaves.push_back(h);
        continue;
      }
      ASSERT_EQ(packnodebasis(h), 0);
      for (char dir : {'>', '<'}) {
        NodeHandle *c = nullptr;
        ASSERT_EQ(createnode(h, mip, &c), 0);
        double v = nd->lpresult->x[j];
        c->data->branchcol = j;
        c->data->branchdir = dir;
        c->data->branchval = v;
        double b = dir == '<' ? std::floor(v) : std::ceil(v);
        char sense[2] = {dir, 0};
        ASSERT_EQ(addbranchchgs(&c, nullptr, 1, &j, &b, sense, 1, nullptr), 0);
        ASSERT_EQ(releasenode(E(mip), c, nullptr, 6), 0);
        stack.push_back(c);
      }
    }
    for (NodeHandle *h : stack) leaves.push_back(h);
    for (NodeHandle *h : leaves) releasenode(E(mip), h, nullptr, 0);
    leaves.clear();
    mip->root = nullptr;
    freeworkerctx(&w);
    rel = MipRelax{};
  }
  EXPECT_GT(fixings, 0);
}

// Whole solves of generated models with default settings and the user's
// Cutoff one above (minimisation) or below (maximisation) the optimum
// found by enumeration: the search finds that optimum.
TEST(RcNodeSolve, CutoffAtTheOptimumPlusOneKeepsTheOptimum) {
  std::vector<tvktest::GenMip> models = {
      tvktest::genknapsack(16, 2, 5),        tvktest::genknapsack(18, 3, 11),  tvktest::gengeneral(5, 3, 3, 7),
      tvktest::gensetcover(10, 16, false, 3), tvktest::gensetcover(9, 14, true, 6), tvktest::genfacility(3, 6, 5),
      tvktest::genlotsizing(6, 2),           tvktest::genequality(6, 3, 4, 5), tvktest::genbinpacking(4, 3, 7),
  };
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (const tvktest::GenMip &g : models) {
    SCOPED_TRACE(g.name);
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, 2);
    TVKmodel *m = tvktest::loadgen(env, g);
    ASSERT_NE(m, nullptr);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetdblparam(e, "Cutoff", best.obj + g.sense), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    double obj = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, best.obj, 1e-6 * (1 + std::fabs(best.obj)));
    TVKfreemodel(m);
  }
  TVKfreeenv(env);
}
