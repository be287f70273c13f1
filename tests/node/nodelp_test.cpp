#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "nodefixture.h"
#include "presolve/presolve.h"
#include "torvek_c.h"

using namespace tvk;

// Node relaxations solved by the LP simplex on a copy of the record's model
// with every column continuous; the tests play the relaxation solve's part
// (load the node's bounds, solve, read the result) and check the optimum
// from the model data.
struct NodeLpTest : NodeTest {
  int m = 0, n = 0;
  std::vector<double> A, rhs, obj;
  std::string sense;
  MipRelax rel{};
  TVKmodel *lp = nullptr;

  void build(int rows, int cols, std::vector<double> a, const char *s, std::vector<double> b, std::vector<double> c,
             std::vector<double> lb, std::vector<double> ub, const char *vt) {
    m = rows;
    n = cols;
    A = a;
    sense = s;
    rhs = b;
    obj = c;
    TVKmodel *h = load(rows, cols, a, s, b, c, lb, ub, vt);
    mip = record(h);
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    std::string cont(static_cast<size_t>(cols), 'C');
    ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, cols, cont.c_str()), 0);
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    rel.loadednode = -1;
  }
  // Loads all local bounds of the node into the LP.
  void loadall(NodeHandle *node) {
    std::vector<int> all(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) all[j] = j;
    ASSERT_EQ(relaxchgbounds(node, &rel, n, all.data(), std::string(n, '>').c_str(), node->data->lb, nullptr), 0);
    ASSERT_EQ(relaxchgbounds(node, &rel, n, all.data(), std::string(n, '<').c_str(), node->data->ub, nullptr), 0);
  }
  // Loads the node's own changes (full: all its bounds; otherwise the LP
  // must hold its parent's), solves and fills the node's result.
  int solve(NodeHandle *node, NodeLpResult *res, std::vector<double> *x, bool full = false) {
    EXPECT_EQ(buildnodebounds(node, &rel, nullptr), 0);
    if (full) {
      loadall(node);
    } else {
      EXPECT_EQ(loadnodeboundchgs(node, &rel, node->data->lb, node->data->ub, nullptr), 0);
    }
    rel.loadednode = node->number;
    EXPECT_EQ(TVKoptimize(lp), 0);
    int st = 0;
    EXPECT_EQ(TVKgetintattr(lp, "Status", &st), 0);
    *res = NodeLpResult{};
    res->lpstatus = st;
    res->nfrac = res->nsosviol = res->nnlviol = 0;
    x->assign(static_cast<size_t>(n), 0.0);
    if (st == TVK_OPTIMAL) {
      EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x->data()), 0);
      for (int j = 0; j < n; j++)
        if (mip->model->pdata->vtype[j] != 'C' && std::fabs((*x)[j] - std::round((*x)[j])) > 1e-6) res->nfrac++;
    }
    EXPECT_EQ(solvenodelp(node, res, &rel, nullptr), 0);
    return st;
  }
  // Optimality of x for min obj x over the rows and the node's bounds: the
  // duals read from the LP give reduced costs c - A'y of the right signs,
  // complementary to x and to the row slacks, and equal objectives.
  void checkoptimal(NodeHandle *node, const std::vector<double> &x) {
    const double *lb = node->data->lb, *ub = node->data->ub;
    std::vector<double> y(static_cast<size_t>(m));
    ASSERT_EQ(TVKgetdblattrarray(lp, "Pi", 0, m, y.data()), 0);
    double primal = 0, dual = 0;
    for (int j = 0; j < n; j++) {
      EXPECT_GE(x[j], lb[j] - 1e-9);
      EXPECT_LE(x[j], ub[j] + 1e-9);
      primal += obj[j] * x[j];
    }
    for (int i = 0; i < m; i++) {
      double act = 0;
      for (int j = 0; j < n; j++) act += A[static_cast<size_t>(i) * n + j] * x[j];
      if (sense[i] == '<') {
        EXPECT_LE(act, rhs[i] + 1e-9);
        EXPECT_LE(y[i], 1e-9);
      } else if (sense[i] == '>') {
        EXPECT_GE(act, rhs[i] - 1e-9);
        EXPECT_GE(y[i], -1e-9);
      }
      EXPECT_NEAR(y[i] * (act - rhs[i]), 0.0, 1e-9) << "row " << i;
      dual += y[i] * rhs[i];
    }
    for (int j = 0; j < n; j++) {
      double d = obj[j];
      for (int i = 0; i < m; i++) d -= A[static_cast<size_t>(i) * n + j] * y[i];
      if (d > 1e-9) {
        EXPECT_NEAR(x[j], lb[j], 1e-9) << "col " << j;
        dual += d * lb[j];
      } else if (d < -1e-9) {
        EXPECT_NEAR(x[j], ub[j], 1e-9) << "col " << j;
        dual += d * ub[j];
      } else {
        dual += d * x[j];
      }
    }
    EXPECT_NEAR(primal, dual, 1e-8);
    double objval = 0;
    ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &objval), 0);
    EXPECT_NEAR(objval, primal, 1e-8);
  }
};

// min -5x - 4y - 3z, 2x + 3y + z <= 5, 4x + y + 2z <= 11, 3x + 4y + 2z <= 8,
// x, y, z integer in [0, 3]: the relaxation optimum (2, 0, 1) is integral;
// branching x <= 1 moves it to a fractional point, x >= 3 makes it
// infeasible, and an '=' fixing z = 2 still gives the LP optimum.
TEST_F(NodeLpTest, BranchedRelaxationsGiveTheLpOptimumAndTheStatus) {
  build(3, 3, {2, 3, 1, 4, 1, 2, 3, 4, 2}, "<<<", {5, 11, 8}, {-5, -4, -3}, {0, 0, 0}, {3, 3, 3}, "III");
  NodeHandle *r = makeroot();
  NodeLpResult res{};
  std::vector<double> x;
  ASSERT_EQ(solve(r, &res, &x), TVK_OPTIMAL);
  checkoptimal(r, x);
  EXPECT_NEAR(x[0], 2.0, 1e-9);
  EXPECT_NEAR(x[2], 1.0, 1e-9);
  EXPECT_EQ(r->data->status, NODE_INTFEAS);

  NodeHandle *down = node(r);
  int c0 = 0;
  double one = 1.0;
  ASSERT_EQ(appendnodeboundchgs(&down, nullptr, 1, &c0, &one, "<", nullptr), 0);
  ASSERT_EQ(solve(down, &res, &x), TVK_OPTIMAL);
  EXPECT_EQ(down->data->ub[0], 1.0);
  checkoptimal(down, x);
  EXPECT_GT(res.nfrac, 0);
  EXPECT_EQ(down->data->status, NODE_BRANCH);

  // The LP holds the down child's bounds; a sibling loads all its bounds
  // from its own arrays, which carry the parent's bound x <= 3 back.
  NodeHandle *up = node(r);
  double three = 3.0;
  ASSERT_EQ(appendnodeboundchgs(&up, nullptr, 1, &c0, &three, ">", nullptr), 0);
  ASSERT_EQ(buildnodebounds(up, &rel, nullptr), 0);
  loadall(up);
  rel.loadednode = up->number;
  ASSERT_EQ(TVKoptimize(lp), 0);
  int st = 0;
  ASSERT_EQ(TVKgetintattr(lp, "Status", &st), 0);
  EXPECT_EQ(st, TVK_INFEASIBLE);  // 2x <= 5 with x >= 3
  res = NodeLpResult{};
  res.lpstatus = st;
  ASSERT_EQ(solvenodelp(up, &res, &rel, nullptr), 0);
  EXPECT_EQ(up->data->status, NODE_INFEASIBLE);
  EXPECT_NE(mipstatus(mip->top), TVK_INFEASIBLE);  // a child closes nothing

  // An '=' change on the node the LP holds reaches it with both bounds.
  NodeHandle *fix = node(down);
  ASSERT_EQ(solve(fix, &res, &x, true), TVK_OPTIMAL);
  ASSERT_EQ(rel.loadednode, fix->number);
  int c2 = 2;
  double two = 2.0;
  ASSERT_EQ(addbranchchgs(&fix, &rel, 1, &c2, &two, "=", 1, nullptr), 0);
  EXPECT_EQ(fix->data->lb[2], 2.0);
  EXPECT_EQ(fix->data->ub[2], 2.0);
  ASSERT_EQ(TVKupdatemodel(lp), 0);
  double l = 0, u = 0;
  ASSERT_EQ(TVKgetdblattrelement(lp, "LB", 2, &l), 0);
  ASSERT_EQ(TVKgetdblattrelement(lp, "UB", 2, &u), 0);
  EXPECT_EQ(l, 2.0);
  EXPECT_EQ(u, 2.0);
  ASSERT_EQ(TVKoptimize(lp), 0);
  ASSERT_EQ(TVKgetintattr(lp, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
  EXPECT_NEAR(x[2], 2.0, 1e-9);
  checkoptimal(fix, x);
  EXPECT_EQ(releasenode(E(mip), fix, nullptr, 0), 0);
  EXPECT_EQ(releasenode(E(mip), up, nullptr, 0), 0);
  EXPECT_EQ(mip->root, nullptr);
}

// The root of the active record proven infeasible ends the search.
TEST_F(NodeLpTest, InfeasibleRootClosesTheSearch) {
  build(2, 2, {1, 1, 1, -1}, "><", {3, -2}, {1, 1}, {0, 0}, {1, 1}, "BB");
  NodeHandle *r = makeroot();
  NodeLpResult res{};
  std::vector<double> x;
  ASSERT_EQ(solve(r, &res, &x), TVK_INFEASIBLE);
  EXPECT_EQ(r->data->status, NODE_INFEASIBLE);
  EXPECT_EQ(mipstatus(mip->top), TVK_INFEASIBLE);
}

TEST_F(NodeLpTest, ClassificationByRelaxationStatus) {
  build(1, 2, {1, 1}, "<", {4}, {-1, -1}, {0, 0}, {3, 3}, "IC");
  NodeHandle *r = makeroot();
  NodeHandle *c = node(r);
  struct Case {
    int lpstatus, rootstatus, nfrac, nsos, want, troubled;
  } cases[] = {
      {TVK_OPTIMAL, 2, 0, 0, NODE_INTFEAS, 0},
      {TVK_OPTIMAL, 2, 1, 0, NODE_BRANCH, 0},
      {TVK_OPTIMAL, 2, 0, 1, NODE_BRANCH, 0},  // a violated SOS still branches
      {TVK_INF_OR_UNBD, 2, 0, 0, NODE_INFORUNBD, 0},
      {TVK_CUTOFF, 2, 0, 0, NODE_CUTOFF, 0},
      {TVK_ITERATION_LIMIT, 2, 0, 0, NODE_POSTPONED, 1},
      {TVK_TIME_LIMIT, 2, 0, 0, NODE_INTERRUPTED, 0},
      {TVK_INTERRUPTED, 2, 0, 0, NODE_INTERRUPTED, 0},
      {TVK_WORK_LIMIT, 2, 0, 0, NODE_INTERRUPTED, 0},
      {TVK_MEM_LIMIT, 2, 0, 0, NODE_INTERRUPTED, 0},
      {TVK_NUMERIC, 2, 0, 0, NODE_POSTPONED, 1},
      {TVK_SUBOPTIMAL, 2, 0, 0, NODE_POSTPONED, 1},
      {TVK_NODE_LIMIT, 2, 0, 0, NODE_POSTPONED, 0},
      {TVK_NODE_LIMIT, 3, 0, 0, NODE_POSTPONED, 1},
      // Unbounded: with an optimal root, postponed without trouble; a
      // linear model whose root was unbounded too counts as troubled.
      {TVK_UNBOUNDED, 2, 0, 0, NODE_POSTPONED, 0},
      {TVK_UNBOUNDED, 5, 0, 0, NODE_POSTPONED, 1},
      {TVK_UNBOUNDED, 3, 0, 0, NODE_POSTPONED, 1},
  };
  for (const Case &k : cases) {
    mip->rootlpstatus = k.rootstatus;
    int before = mip->top->troubledlps;
    NodeLpResult res{};
    res.lpstatus = k.lpstatus;
    res.nfrac = k.nfrac;
    res.nsosviol = k.nsos;
    ASSERT_EQ(solvenodelp(c, &res, &rel, nullptr), 0);
    EXPECT_EQ(c->data->status, k.want) << k.lpstatus << " root " << k.rootstatus;
    EXPECT_EQ(mip->top->troubledlps - before, k.troubled) << k.lpstatus << " root " << k.rootstatus;
  }
  EXPECT_NE(mipstatus(mip->top), TVK_INFEASIBLE);
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

// The slack check compares the node's stored slacks with the slacks of its
// stored point: a difference above 1e-4 is reported for that row alone.
TEST_F(NodeLpTest, SlackCheckReportsOnlyRowsWhoseStoredSlackIsOff) {
  build(3, 3, {2, 3, 1, 4, 1, 2, 3, 4, 2}, "<<<", {5, 11, 8}, {-5, -4, -3}, {0, 0, 0}, {3, 3, 3}, "III");
  NodeHandle *r = makeroot();
  NodeLpResult res{};
  std::vector<double> x;
  ASSERT_EQ(solve(r, &res, &x), TVK_OPTIMAL);
  ASSERT_EQ(newnodelpresult(r), 0);
  NodeLpResult *stored = r->data->lpresult;
  stored->x = static_cast<double *>(envmalloc(E(mip), sizeof(double) * static_cast<size_t>(n + m)));
  stored->slack = stored->x + n;
  for (int j = 0; j < n; j++) stored->x[j] = x[j];
  for (int i = 0; i < m; i++) {
    double act = 0;
    for (int j = 0; j < n; j++) act += A[static_cast<size_t>(i) * n + j] * x[j];
    stored->slack[i] = rhs[i] - act;
  }
  capture(mip);
  struct Case {
    int row;
    double shift;
    const char *want;  // the warning's start, or null for none
  } cases[] = {
      {-1, 0.0, nullptr},
      {1, 5e-5, nullptr},
      {1, 2e-3, "Warning: slack 1 error ("},
      {2, -1.0, "Warning: slack 2 error ("},
  };
  for (const Case &k : cases) {
    log.clear();
    if (k.row >= 0) stored->slack[k.row] += k.shift;
    ASSERT_EQ(checknodeslacks(r, &rel), 0);
    if (k.row >= 0) stored->slack[k.row] -= k.shift;
    if (!k.want) {
      EXPECT_EQ(log.find("Warning: slack"), std::string::npos) << k.row << " " << k.shift;
    } else {
      EXPECT_EQ(log.rfind(k.want, 0), 0u) << log;
      EXPECT_EQ(log.find("Warning", 1), std::string::npos) << log;
    }
  }
  // A node without stored slacks has nothing to check.
  NodeHandle *c = node(r);
  log.clear();
  ASSERT_EQ(checknodeslacks(c, &rel), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

// A node's subproblem presolved apart, over a record set up in full with
// cuts and heuristics off: x0..x3 integer in [0, 4],
// 3 x0 + 5 x1 + 7 x2 + 9 x3 <= 23, 4 x0 + 2 x1 + 3 x2 + x3 <= 13,
// x0 + x1 + x2 + x3 >= 2, min -4 x0 - 6 x1 - 8 x2 - 11 x3.
struct NodePresolve : MipTest {
  MipWork *w = nullptr;
  std::vector<NodeHandle *> nodes;
  void TearDown() override {
    for (NodeHandle *h : nodes) releasenode(E(w), h, nullptr, 0);
    MipTest::TearDown();
  }
  void build() {
    TVKmodel *h = load(3, 4, {3, 5, 7, 9, 4, 2, 3, 1, 1, 1, 1, 1}, "<<>", {23, 13, 2}, {-4, -6, -8, -11}, {},
                       {4, 4, 4, 4}, "IIII");
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
    TVKmodel *p = TVKcopymodel(h);
    owned.push_back(p);
    M(h)->presolved = M(p);
    linked.push_back(M(h));
    ASSERT_EQ(createmipwork(M(h), nullptr, 0, 0, &w, nullptr), 0);
    records.push_back(w);
  }
  // A node of the record (not its root, which waits in the open-node set)
  // with local bounds lb, ub.
  NodeHandle *at(std::vector<double> lb, std::vector<double> ub) {
    NodeHandle *c = nullptr;
    EXPECT_EQ(createnode(nullptr, w, &c), 0);
    nodes.push_back(c);
    NodeData *d = c->data;
    d->lb = envalloc<double>(E(w), 8);
    d->ub = d->lb + 4;
    for (int j = 0; j < 4; j++) {
      d->lb[j] = lb[j];
      d->ub[j] = ub[j];
    }
    return c;
  }
};

TEST_F(NodePresolve, InfeasibleSolvedAndOpenSubproblems) {
  build();
  ASSERT_NE(w, nullptr);
  int children = w->top->childcount;
  // x3 >= 3 needs 27 > 23 in the first row: no point at all.
  NodeHandle *none = at({0, 0, 0, 3}, {4, 4, 4, 4});
  int status = none->data->status;
  ASSERT_EQ(solvenodebypresolve(none, nullptr, nullptr), 0);
  EXPECT_EQ(none->data->status, NODE_INFEASIBLE);
  EXPECT_NE(status, NODE_INFEASIBLE);
  EXPECT_EQ(w->top->childcount, children);
  // Every column fixed at the feasible point (1, 1, 0, 1): 17 <= 23,
  // 7 <= 13, 3 >= 2, objective -21. The point reaches the pool and the
  // node is done.
  int sols = getsolcount(w);
  NodeHandle *fixed = at({1, 1, 0, 1}, {1, 1, 0, 1});
  ASSERT_EQ(solvenodebypresolve(fixed, nullptr, nullptr), 0);
  EXPECT_EQ(fixed->data->status, NODE_CUTOFF);
  EXPECT_EQ(w->top->childcount, children);
  EXPECT_EQ(getsolcount(w), sols + 1);
  EXPECT_LE(getincumbentobj(w), -21.0);
  bool found = false;
  tvk::PoolView v{};
  ASSERT_EQ(viewsolpool(E(w), w->solpool, &v), 0);
  for (int k = 0; k < v.count; k++) found = found || v.entryobj[k] == -21.0;
  EXPECT_TRUE(found);
  // With x0 = 0 a search remains: a child record of the node's record on
  // the presolved subproblem, whose columns keep the node's bounds. It
  // inherits the record's cuts: the valid cut x1 + x2 + x3 <= 4 (9 x3 +
  // 5 (x1 + x2) <= 23 leaves at most 4 columns at 1 or more) must hold at
  // every feasible point of the subproblem in the child's space.
  const double Arow[3][4] = {{3, 5, 7, 9}, {4, 2, 3, 1}, {1, 1, 1, 1}};
  auto feasible = [&](const std::vector<double> &x) {
    for (int i = 0; i < 3; i++) {
      double act = 0;
      for (int j = 0; j < 4; j++) act += Arow[i][j] * x[j];
      if (i < 2 ? act > (i == 0 ? 23 : 13) : act < 2) return false;
    }
    return true;
  };
  std::vector<std::vector<double>> points;
  for (int k = 0; k < 125; k++) {
    std::vector<double> x = {0, double(k % 5), double((k / 5) % 5), double(k / 25)};
    if (!feasible(x)) continue;
    ASSERT_LE(x[1] + x[2] + x[3], 4.0);
    points.push_back(x);
  }
  ASSERT_GT(points.size(), 5u);
  int32_t ind[3] = {1, 2, 3};
  double one[3] = {1, 1, 1};
  ASSERT_EQ(addpoolcut(w, 3, ind, one, '<', 7, 0, 0, 4.0, 0, 1, 0, nullptr, nullptr), 0);
  NodeHandle *open = at({0, 0, 0, 0}, {0, 4, 4, 4});
  ASSERT_EQ(solvenodebypresolve(open, nullptr, nullptr), 0);
  ASSERT_EQ(w->top->childcount, children + 1);
  MipWork *c = w->top->children[children];
  EXPECT_EQ(c->parent, w);
  ASSERT_NE(c->model, nullptr);
  ASSERT_NE(c->presolve, nullptr);
  int nc = c->model->pdata->numvars;
  EXPECT_LE(nc, 3);
  for (int j = 0; j < nc; j++) {
    int user = -1;
    ASSERT_EQ(uncrushvarindex(c, j, &user), 0);
    EXPECT_NE(user, 0);
  }
  int count = 0;
  ASSERT_EQ(cutpoolcount(E(c), c->cutpool, &count), 0);
  EXPECT_GE(count, 1);
  for (const std::vector<double> &x : points) {
    std::vector<double> y(static_cast<size_t>(nc) + 1);
    ASSERT_EQ(crushprimalvals(E(c), c->presolve, x.data(), y.data()), 0);
    for (int k = 0; k < count; k++) {
      CutView v{};
      ASSERT_EQ(getpoolcut(E(c), c->cutpool, k, &v), 0);
      double act = 0;
      for (int t = 0; t < v.count; t++) act += v.values[t] * y[v.indices[t]];
      if (v.sense == '<') {
        EXPECT_LE(act, v.rhs + 1e-9) << "cut " << k;
      } else {
        EXPECT_NEAR(act, v.rhs, 1e-9) << "cut " << k;
      }
    }
  }
}
