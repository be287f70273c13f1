// Node probing and dual fixing on a child node of a MIP record: dual fixing
// keeps an optimum of the node (checked by enumeration on generated
// models) and leaves alone columns it must not move; probing turns what
// every surviving half of a split proves into node bound changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "probeenum.h"
#include "node/node.h"
#include "node/probe.h"
#include "runtime/malloc.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct Change {
  char sense;
  int col;
  double value;
  bool operator==(const Change &o) const { return sense == o.sense && col == o.col && value == o.value; }
};

std::vector<Change> changes(const NodeHandle *h) {
  std::vector<Change> out;
  for (int k = 0; k < h->nchg; k++) out.push_back({nodechgs(h)[k].sense, nodechgs(h)[k].col, nodechgs(h)[k].value});
  for (int k = 0; k < h->nfix0; k++) out.push_back({'<', nodefix0(h)[k], 0.0});
  for (int k = 0; k < h->nfix1; k++) out.push_back({'>', nodefix1(h)[k], 1.0});
  std::sort(out.begin(), out.end(), [](const Change &a, const Change &b) {
    return a.col != b.col ? a.col < b.col : a.sense < b.sense;
  });
  return out;
}

// The same model as a minimisation (the record searches minimisation form).
GenMip asmin(GenMip g) {
  if (g.sense < 0)
    for (double &c : g.obj) c = -c;
  g.sense = 1;
  return g;
}

}  // namespace

struct ProbeTest : MipTest {
  MipWork *w = nullptr;
  NodeHandle *leaf = nullptr;

  void TearDown() override {
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    MipTest::TearDown();
  }
  void setup(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    NodeHandle *root = nullptr;
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    ASSERT_EQ(buildnodebounds(root, nullptr, nullptr), 0);
    ASSERT_EQ(createnode(root, w, &leaf), 0);
    ASSERT_EQ(buildnodebounds(leaf, nullptr, nullptr), 0);
  }
  // The node's LP result: the point x (slacks from the record's rows) with
  // the listed columns as its fractional ones.
  void setlp(const std::vector<double> &x, const std::vector<int> &frac) {
    ASSERT_EQ(newnodelpresult(leaf), 0);
    NodeLpResult *r = leaf->data->lpresult;
    const ProblemData *pd = w->model->pdata;
    int n = pd->numvars, m = pd->numconstrs;
    r->x = envalloc<double>(E(w), static_cast<size_t>(2 * (n + m)) + 1);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    for (int j = 0; j < n; j++) r->x[j] = x[static_cast<size_t>(j)];
    for (int i = 0; i < m; i++) r->slack[i] = pd->rhs[i];
    for (int j = 0; j < n; j++)
      for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) r->slack[pd->vind[t]] -= pd->vval[t] * x[j];
    r->fraclist = envalloc<int32_t>(E(w), frac.size() + 1);
    for (size_t t = 0; t < frac.size(); t++) r->fraclist[t] = frac[t];
    r->nfrac = static_cast<int>(frac.size());
    r->lpstatus = 2;
  }
  // The model with the node's local bounds.
  GenMip narrowed(GenMip g) const {
    for (int j = 0; j < g.cols(); j++) {
      g.lb[j] = std::max(g.lb[j], leaf->data->lb[j]);
      g.ub[j] = std::min(g.ub[j], leaf->data->ub[j]);
    }
    return g;
  }
};

// Dual fixing on generated models at a point that puts every integer
// column in the middle of its domain: the node keeps the model's optimum,
// and a column in an equality row never moves.
TEST_F(ProbeTest, DualFixingKeepsTheOptimumOfGeneratedModels) {
  std::vector<GenMip> models = {
      asmin(tvktest::genknapsack(8, 2, 3)),     asmin(tvktest::genknapsack(10, 3, 7)),
      asmin(tvktest::gengeneral(4, 3, 3, 5)),   asmin(tvktest::gengeneral(5, 2, 2, 11)),
      tvktest::gensetcover(6, 8, false, 2),     tvktest::gensetcover(6, 8, true, 4),
      tvktest::genfacility(2, 3, 9),            asmin(tvktest::genbinpacking(3, 3, 1)),
  };
  int moved = 0;
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    setup(g);
    tvktest::Oracle before = tvktest::bruteforce(env, g);
    ASSERT_NE(before.status, 0);
    std::vector<double> x;
    std::vector<int> frac;
    for (int j = 0; j < g.cols(); j++) {
      bool integral = g.vtype[j] != 'C';
      double hi = std::min(g.ub[j], g.lb[j] + 10.0);
      x.push_back(integral ? (g.lb[j] + hi) / 2 + 0.25 : g.lb[j]);
      if (integral && hi > g.lb[j]) frac.push_back(j);
    }
    setlp(x, frac);
    int changed = 0;
    ASSERT_EQ(dualfixnode(&leaf, nullptr, &changed, nullptr), 0);
    std::vector<Change> chg = changes(leaf);
    EXPECT_EQ(changed != 0, !chg.empty());
    moved += static_cast<int>(chg.size());
    for (const Change &c : chg)
      for (const tvktest::GenRow &row : g.rows)
        if (row.sense == '=') {
          EXPECT_TRUE(std::find(row.ind.begin(), row.ind.end(), c.col) == row.ind.end()) << c.col;
        }
    tvktest::Oracle after = tvktest::bruteforce(env, narrowed(g));
    EXPECT_EQ(after.status, before.status);
    if (before.status == 2) {
      EXPECT_NEAR(after.obj, before.obj, 1e-6 * (1 + std::fabs(before.obj)));
    }
  }
  EXPECT_GT(moved, 0);  // the table exercises fixings, not only refusals
}

// Hand-made rows: which columns dual fixing moves and to which bound. x0
// integer in [0, 8] at 5.5, x1 integer in [0, 2], y continuous in
// [ylb, 4] at 2, and the row x0 + x1 <= 10.
TEST_F(ProbeTest, DualFixingMovesOnlyWhatTheOpposingRowsAllow) {
  struct Case {
    const char *what;
    double cost;
    char sense;  // sense of a second row x0 + y (sense) 7, 0: none
    double ylb;
    std::vector<Change> expect;
  };
  std::vector<Case> cases = {
      // min x0 and every lock of x0 points down: x0 goes to its lower bound.
      {"every lock one way", 1.0, 0, 2, {{'<', 0, 0.0}}},
      // x0 + y >= 7 holds whatever y in [2, 4] does once x0 >= 5.
      {"opposing row", 1.0, '>', 2, {{'<', 0, 5.0}}},
      {"opposing row with y unbounded below", 1.0, '>', -1e30, {}},
      {"equality row", 1.0, '=', 2, {}},
      {"cost of 1e-11", 1e-11, 0, 2, {}},
      // max x0: x0 + x1 <= 10 holds for x0 <= 8 whatever x1 does.
      {"cost below zero", -1.0, 0, 2, {{'>', 0, 8.0}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    GenMip g;
    g.addcol(k.cost, 0, 8, 'I');
    g.addcol(0, 0, 2, 'I');
    g.addcol(0, k.ylb, 4, 'C');
    g.addrow({0, 1}, {1, 1}, '<', 10);
    if (k.sense) g.addrow({0, 2}, {1, 1}, k.sense, 7);
    setup(g);
    setlp({5.5, 1, 2}, {0});
    int changed = 0;
    ASSERT_EQ(dualfixnode(&leaf, nullptr, &changed, nullptr), 0);
    EXPECT_EQ(changes(leaf), k.expect);
    EXPECT_EQ(changed, k.expect.empty() ? 0 : 1);
  }
}

// Probing cases: x integer, y and z binary, w continuous.
TEST_F(ProbeTest, ProbingKeepsWhatEverySurvivingHalfProves) {
  struct Case {
    const char *what;
    double xlb, xub, xlp;
    std::vector<tvktest::GenRow> rows;
    int allcols;
    int cutoff;
    std::vector<Change> expect;
  };
  std::vector<Case> cases = {
      // x = 3 forces y to 1, which x + 3 y <= 5 forbids; the down half
      // [0, 2] (x at its upper bound 3 is split at ub - 1) bounds w too.
      // Probing y and z (all columns) finds nothing more.
      {"x at its upper bound",
       0, 3, 3,
       {{{0, 1}, {1, -3}, '<', 0}, {{0, 1}, {1, 3}, '<', 5}, {{3, 0}, {1, -1}, '<', 0}},
       1, 1, {{'<', 0, 2.0}, {'<', 3, 2.0}}},
      // x in [2, 3] at 2.6 splits into [2, 2] and [3, 3]; only 3 forces y, z.
      {"split at the floor",
       2, 3, 2.6,
       {{{0, 1}, {1, -3}, '<', 2}, {{0, 2}, {1, -3}, '<', 2}, {{1, 2}, {1, 1}, '<', 1}},
       0, 1, {{'<', 0, 2.0}}},
      // x binary: x = 1 forces y = z = 1 and x = 0 forces them too.
      {"both halves infeasible",
       0, 1, 0.5,
       {{{0, 1}, {1, -1}, '<', 0}, {{0, 2}, {1, -1}, '<', 0}, {{0, 1}, {-1, -1}, '<', -1},
        {{0, 2}, {-1, -1}, '<', -1}, {{1, 2}, {1, 1}, '<', 1}},
       0, 2, {}},
      // Both halves survive and bound w by 4, the node only by 6.
      {"two survivors",
       0, 1, 0.5,
       {{{3, 0}, {1, -2}, '<', 4}, {{3, 0}, {1, 2}, '<', 6}},
       0, 0, {{'<', 3, 4.0}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    GenMip g;
    g.addcol(1, k.xlb, k.xub, 'I');
    g.addcol(0, 0, 1, 'B');
    g.addcol(0, 0, 1, 'B');
    g.addcol(0, 0, 10, 'C');
    for (const tvktest::GenRow &r : k.rows) g.addrow(r.ind, r.val, r.sense, r.rhs);
    setup(g);
    setlp({k.xlp, 0.5, 0.5, 3}, {0});
    int cutoff = -1, nchg = -1, symm = -1;
    ASSERT_EQ(probenode(&leaf, nullptr, nullptr, &cutoff, &nchg, &symm, k.allcols, nullptr), 0);
    EXPECT_EQ(cutoff, k.cutoff);
    if (k.cutoff == 2) continue;
    std::vector<Change> chg = changes(leaf);
    EXPECT_EQ(chg, k.expect);
    EXPECT_EQ(nchg, static_cast<int>(k.expect.size()));
  }
}

// Probing every integer column of generated models: a node proven
// infeasible has no integer point, and the node bounds probing leaves keep
// the optimum (probing removes no feasible point at all).
TEST_F(ProbeTest, ProbingKeepsTheOptimumOfGeneratedModels) {
  std::vector<GenMip> models = {
      asmin(tvktest::genknapsack(8, 2, 3)),   asmin(tvktest::gengeneral(4, 3, 3, 5)),
      tvktest::gensetcover(6, 8, true, 4),    tvktest::genfacility(2, 3, 9),
      asmin(tvktest::genbinpacking(3, 3, 1)), asmin(tvktest::geninfeasible(6, 2)),
      tvktest::gensetcover(5, 6, true, 8),    asmin(tvktest::genlotsizing(3, 4)),
  };
  int found = 0;
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    setup(g);
    tvktest::Oracle before = tvktest::bruteforce(env, g);
    ASSERT_NE(before.status, 0);
    std::vector<double> x;
    std::vector<int> frac;
    for (int j = 0; j < g.cols(); j++) {
      double hi = std::min(g.ub[j], g.lb[j] + 10.0);
      x.push_back(g.vtype[j] != 'C' ? (g.lb[j] + hi) / 2 + 0.25 : g.lb[j]);
      if (g.vtype[j] != 'C') frac.push_back(j);
    }
    setlp(x, frac);
    int cutoff = -1, nchg = -1, symm = -1;
    ASSERT_EQ(probenode(&leaf, nullptr, nullptr, &cutoff, &nchg, &symm, 1, nullptr), 0);
    found += nchg + (cutoff == 2);
    if (cutoff == 2) {
      EXPECT_EQ(before.status, 3);
      continue;
    }
    EXPECT_EQ(nchg, static_cast<int>(changes(leaf).size()));
    tvktest::Oracle after = tvktest::bruteforce(env, narrowed(g));
    EXPECT_EQ(after.status, before.status);
    if (before.status == 2) {
      EXPECT_NEAR(after.obj, before.obj, 1e-6 * (1 + std::fabs(before.obj)));
    }
  }
  EXPECT_GT(found, 0);
}

// Probing with conflict analysis (conflict level 2, a worker whose store
// already belongs to the record): the node keeps the optimum, and every
// conflict row the children's failures leave in the worker's store holds
// at every feasible point.
TEST_F(ProbeTest, ProbingWithConflictRowsKeepsEveryFeasiblePoint) {
  std::vector<GenMip> models = {
      asmin(tvktest::genknapsack(8, 2, 3)),   tvktest::gensetcover(6, 8, true, 4),
      asmin(tvktest::genbinpacking(3, 3, 1)), tvktest::gensetcover(5, 6, true, 8),
      asmin(tvktest::genknapsack(10, 3, 7)),  tvktest::gensetcover(7, 9, true, 2),
  };
  {
    // x0 = 0 forces x1 = x2 = 1 against x1 + x2 <= 1 (and x3 rides along):
    // the down child fails by propagation, the up child survives.
    GenMip t;
    t.name = "down child fails";
    for (int j = 0; j < 4; j++) t.addcol(j == 3 ? 1 : 0, 0, 1, 'B');
    t.addrow({0, 1}, {1, 1}, '>', 1);
    t.addrow({0, 2}, {1, 1}, '>', 1);
    t.addrow({1, 2}, {1, 1}, '<', 1);
    t.addrow({0, 3}, {1, -1}, '<', 0);
    models.push_back(t);
  }
  int rowsfound = 0;
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    setup(g);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    w->levels[LVL_INFPROOFMODE] = 2;
    WorkerContext *wk = nullptr;
    ASSERT_EQ(createworkerctx(w, 0, &wk, nullptr), 0);
    ASSERT_EQ(newconsset(E(w), &wk->proofcache.rows, w->model->pdata->numvars, 1, 0), 0);
    wk->proofcache.owner = w;
    std::vector<std::vector<double>> points = tvktest::feasiblepoints(g, {});
    std::vector<double> x;
    std::vector<int> frac;
    for (int j = 0; j < g.cols(); j++) {
      x.push_back(0.5);
      frac.push_back(j);
    }
    setlp(x, frac);
    int cutoff = -1, nchg = -1, symm = -1;
    ASSERT_EQ(probenode(&leaf, wk, nullptr, &cutoff, &nchg, &symm, 1, nullptr), 0);
    int rows = getconssetnrows(wk->proofcache.rows);
    rowsfound += rows;
    for (int k = 0; k < rows; k++) {
      double rhs = 0;
      int len = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      ASSERT_EQ(getconssetrow(wk->proofcache.rows, k, &rhs, &len, &ind, &val, nullptr, nullptr), 0);
      for (const std::vector<double> &p : points) {
        double a = 0;
        for (int t = 0; t < len; t++) a += val[t] * p[ind[t]];
        EXPECT_LE(a, rhs + 1e-7) << "conflict row " << k << " cuts a feasible point";
      }
    }
    if (cutoff == 2) {
      EXPECT_TRUE(points.empty());
    } else {
      tvktest::Oracle before = tvktest::bruteforce(env, g), after = tvktest::bruteforce(env, narrowed(g));
      EXPECT_EQ(after.status, before.status);
      if (before.status == 2) {
        EXPECT_NEAR(after.obj, before.obj, 1e-6 * (1 + std::fabs(before.obj)));
      }
    }
    freeworkerctx(&wk);
  }
  EXPECT_GT(rowsfound, 0);
}

// Random pure-integer models (general integers in [0, 4] beside binaries,
// rows of mixed signs): node probing of every integer column keeps every
// feasible point inside the node's bounds, a node it proves infeasible has
// none, and the conflict rows it stores (half of the models) hold at every
// feasible point.
TEST_F(ProbeTest, RandomModelsKeepEveryFeasiblePointInTheNode) {
  int changed = 0, infeasible = 0, conflicts = 0;
  for (int seed = 1; seed <= 200; seed++) {
    SCOPED_TRACE(seed);
    tvktest::GenRand r(static_cast<uint64_t>(seed) + 7000);
    GenMip g;
    g.name = "random" + std::to_string(seed);
    for (int j = 0; j < 3; j++) g.addcol(0, 0, 4, 'I');
    for (int j = 0; j < 3; j++) g.addcol(0, 0, 1, 'B');
    for (int i = 0; i < 4; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < 6; j++)
        if (r.in(0, 1)) {
          ind.push_back(j);
          val.push_back(r.in(-5, 5));
        }
      if (ind.size() >= 2) g.addrow(ind, val, r.in(0, 2) ? '<' : '>', r.in(-4, 8));
    }
    if (leaf) releasenode(E(w), leaf, nullptr, 0);
    leaf = nullptr;
    setup(g);
    std::vector<std::vector<double>> points = tvktest::feasiblepoints(g, {});
    std::vector<double> x;
    std::vector<int> frac;
    for (int j = 0; j < g.cols(); j++) {
      x.push_back((g.lb[j] + g.ub[j]) / 2 + 0.25);
      frac.push_back(j);
    }
    setlp(x, frac);
    // Odd seeds probe with conflict analysis into a worker's store.
    WorkerContext *wk = nullptr;
    if (seed % 2) {
      ASSERT_EQ(newboundset(w, nullptr), 0);
      w->levels[LVL_INFPROOFMODE] = 2;
      ASSERT_EQ(createworkerctx(w, 0, &wk, nullptr), 0);
      ASSERT_EQ(newconsset(E(w), &wk->proofcache.rows, w->model->pdata->numvars, 1, 0), 0);
      wk->proofcache.owner = w;
    }
    int cutoff = -1, nchg = -1, symm = -1;
    ASSERT_EQ(probenode(&leaf, wk, nullptr, &cutoff, &nchg, &symm, 1, nullptr), 0);
    if (wk) {
      int rows = getconssetnrows(wk->proofcache.rows);
      conflicts += rows;
      for (int k = 0; k < rows; k++) {
        double rhs = 0;
        int len = 0;
        const int32_t *ind = nullptr;
        const double *val = nullptr;
        ASSERT_EQ(getconssetrow(wk->proofcache.rows, k, &rhs, &len, &ind, &val, nullptr, nullptr), 0);
        for (const std::vector<double> &p : points) {
          double a = 0;
          for (int t = 0; t < len; t++) a += val[t] * p[ind[t]];
          EXPECT_LE(a, rhs + 1e-7) << "conflict row " << k << " cuts a feasible point";
        }
      }
      freeworkerctx(&wk);
    }
    if (cutoff == 2) {
      infeasible++;
      EXPECT_TRUE(points.empty());
      continue;
    }
    changed += nchg > 0;
    for (const std::vector<double> &p : points)
      for (int j = 0; j < g.cols(); j++) {
        EXPECT_GE(p[j], leaf->data->lb[j] - 1e-9) << "column " << j;
        EXPECT_LE(p[j], leaf->data->ub[j] + 1e-9) << "column " << j;
      }
  }
  EXPECT_GT(changed, 10);
  EXPECT_GT(infeasible, 0);
  EXPECT_GT(conflicts, 0);
}
