// One cut separation round: the cut budgets, the admission of a round, the
// switches of the families at the root and at nodes, the Gomory round
// limit, the effort limiter, the blended separation point and its repeat,
// and a whole round on a solved root relaxation whose Gomory cuts hold at
// every integer point of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/cutloop.h"
#include "cuts/cuts.h"
#include "env/env.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// A model with n binary columns (the first `general` of them general
// integers in [0, 3]) and m rows of k entries each.
GenMip spread(int n, int m, int k, int general = 0) {
  GenMip g;
  g.name = "spread";
  for (int j = 0; j < n; j++) g.addcol(-1.0 - j % 7, 0, j < general ? 3 : 1, j < general ? 'I' : 'B');
  for (int i = 0; i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int t = 0; t < k; t++) {
      ind.push_back((i * k + t) % n);
      val.push_back(1 + (i + t) % 5);
    }
    std::sort(ind.begin(), ind.end());
    ind.erase(std::unique(ind.begin(), ind.end()), ind.end());
    val.resize(ind.size());
    g.addrow(ind, val, '<', 2.0 * static_cast<double>(ind.size()));
  }
  return g;
}

// What the stand-in cover separator of a test saw and should do.
struct CoverProbe {
  int calls = 0;
  int addcuts = 0;  // cuts to report per call
  int status = 0;   // what it returns
  int setmip = 0;   // a MIP status it sets (0: none)
  int n = 0, m = 0;
  std::vector<std::vector<double>> points;  // columns then model-row slacks, per call
};
CoverProbe *probe = nullptr;

int probecover(NodeHandle *, MipWork *mip, WorkerContext *, const double *x, const double *, const VbChoice *,
               const KnapsackPrep *, int, int32_t *, int *ncuts, WorkCounter *) {
  probe->calls++;
  probe->points.emplace_back(x, x + probe->n + probe->m);
  *ncuts += probe->addcuts;
  if (probe->setmip) setmipstatus(mip, probe->setmip);
  return probe->status;
}

struct CutLoop : MipTest {
  WorkCounter counter{};
  MipWork *w = nullptr;
  MipRelax *relax = nullptr;
  NodeHandle *root = nullptr;
  GenMip g;
  CoverProbe cover;

  void SetUp() override {
    MipTest::SetUp();
    workcounterinit(&counter, 0);
    probe = &cover;
  }
  void TearDown() override {
    setcoverseparator(nullptr);
    probe = nullptr;
    if (relax) freerelax(mipenv(relax->mip), &relax);
    MipTest::TearDown();
  }
  // The record over the model with its search sets, and its root node.
  void setup(const GenMip &model) {
    g = model;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    w->root = root;
    cover.n = g.cols();
    cover.m = static_cast<int>(g.rows.size());
  }
  // The root relaxation solved to optimality.
  void solveroot() {
    ASSERT_EQ(createrelax(w, 1, &relax, 0, &counter), 0);
    ASSERT_EQ(solverelax(&root, nullptr, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
    ASSERT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
  }
  // Sets a family parameter and derives the levels again.
  void setparam(int32_t Env::*param, int value) {
    E(w)->*param = value;
    derivemiplevels(w);
  }
  CutSwitches switches(int round, double totalwork = 0.0, bool limiter = false) {
    CutSwitches s{};
    cutroundswitches(root, nullptr, round, limiter ? w->cutmeters : nullptr, limiter ? w->rootcutstats : nullptr,
                     &counter, totalwork, &s);
    return s;
  }
  int round(int number, MipRelax *r, int *ncuts) {
    *ncuts = 0;
    return separatecuts(root, r, nullptr, number, ncuts, w->cutmeters, w->rootcutstats, &counter);
  }
  double calls(int type) const { return w->rootcutstats[2 * type]; }
  double sumcalls() const {
    double s = 0;
    for (int k = 0; k < NUM_CUT_METERS; k++) s += w->rootcutstats[2 * k];
    return s;
  }
};

TEST_F(CutLoop, CutBudgets) {
  setup(spread(30, 12, 4));
  int m = 12;
  int64_t nz = w->model->pdata->numnz;
  struct Case {
    double growth, nzgrowth;
    int treerestarts;
    double cuts, nonzeros;
  } cases[] = {
      {2.5, 0, 0, 2.5 * m, 3.0 * nz + 5000},
      {0, 0, 0, 4.0 * m + 500, 3.0 * nz + 5000},
      {0, 1.5, 1, 8.0 * m + 1000, 1.5 * nz},
      {0, 0, 2, 8.0 * m + 1000, 6.0 * nz + 20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.growth);
    E(w)->TORV_PAR_CUTGROWTH = c.growth;
    E(w)->TORV_PAR_CUTNZGROWTH = c.nzgrowth;
    w->treerestarts = c.treerestarts;
    int32_t cutlimit = 0;
    int64_t nzlimit = 0;
    getcutbudgets(w, &cutlimit, &nzlimit);
    EXPECT_EQ(cutlimit, static_cast<int32_t>(c.cuts));
    EXPECT_EQ(nzlimit, static_cast<int64_t>(c.nonzeros));
  }
}

// A relaxation-cut list at the cut limit, or the skip-cuts flag, leaves the
// round without any separator call; one cut below the limit it runs.
TEST_F(CutLoop, AdmissionOfARound) {
  setup(tvktest::genknapsack(8, 2, 1));
  solveroot();
  setcoverseparator(probecover);
  // The MIR aggregation and the wide split find cuts of their own on these
  // knapsacks.
  w->levels[LVL_MIR] = w->levels[LVL_FLOWCOVER] = w->levels[LVL_STRONGCG] = w->levels[LVL_MIXING] = 0;
  w->levels[LVL_WIDESPLIT] = 0;
  int m = 2;
  CutRec *cut = nullptr;
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(newcut(w, &cut, 2, ind, val, '<', 2, 1, 1.0, 1.0, 0, 0, &counter), 0);
  ASSERT_EQ(appendcut(E(w), &w->cutpool->poollist, cut), 0);
  struct Case {
    int listed;
    int skip;
    bool runs;
  } cases[] = {{4 * m + 500, 0, false}, {4 * m + 499, 0, true}, {0, 1, false}, {0, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.listed);
    CutList &rl = w->cutpool->relaxlist;
    rl.count = 0;
    rl.nonzeros = 0;
    for (int k = 0; k < c.listed; k++) ASSERT_EQ(appendcut(E(w), &rl, cut), 0);
    w->skipcuts = c.skip;
    std::fill(std::begin(w->rootcutstats), std::end(w->rootcutstats), 0.0);
    cover.calls = 0;
    int ncuts = -1;
    // No relaxation: the rows of the list are not the LP's, and Gomory has
    // no tableau to read.
    EXPECT_EQ(round(0, nullptr, &ncuts), 0);
    EXPECT_EQ(ncuts, 0);
    EXPECT_EQ(cover.calls, c.runs ? 1 : 0);
    EXPECT_EQ(sumcalls() > 0, c.runs);
  }
  w->cutpool->relaxlist.count = 0;
  w->cutpool->relaxlist.nonzeros = 0;
}

TEST_F(CutLoop, GomoryRoundAndRankLimits) {
  struct Case {
    const char *what;
    int n, m, general;
    int passes;  // effective GomoryPasses
    int round;
    int G, S;
  } cases[] = {
      {"wide binary model", 1000, 50, 0, -1, 0, 0, 2},
      {"wide with general integers", 1000, 50, 100, -1, 0, 2, 2},
      {"square model", 40, 20, 0, -1, 0, 2, 2},
      {"fixed passes", 40, 20, 0, 3, 0, 3, 3},
      {"many passes", 40, 20, 0, 9, 0, 9, 7},
      {"-2", 40, 20, 0, -2, 0, 1, 2},
      {"-3", 40, 20, 0, -3, 0, 15, 5},
      {"at a node", 40, 20, 0, 5, 100, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup(spread(c.n, c.m, 20, c.general));
    if (HasFatalFailure()) return;
    w->levels[LVL_GOMORYPASSES] = c.passes;
    CutSwitches s = switches(c.round);
    EXPECT_EQ(s.G, c.G);
    if (c.round < CUT_NODE_ROUND) {
      EXPECT_EQ(s.S, c.S);
    }
    EXPECT_EQ(s.gomory, c.round < c.G ? 1 : 0);
  }
}

// Automatic Gomory passes run one round longer while the relaxation holds
// only Gomory cuts and its bound has moved off the first root relaxation
// bound (-50); the root objective record follows every root solve, so it
// is the node's own objective here and never the reference.
TEST_F(CutLoop, GomoryRoundsExtendWhileTheBoundMoves) {
  setup(spread(40, 20, 6));
  w->rootlpdone = 1;
  w->rootpair[0] = -50;
  CutRec *cut = nullptr;
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(newcut(w, &cut, 2, ind, val, '<', 2, 1, 1.0, 1.0, 0, 0, &counter), 0);
  ASSERT_EQ(appendcut(E(w), &w->cutpool->poollist, cut), 0);
  ASSERT_EQ(appendcut(E(w), &w->cutpool->relaxlist, cut), 0);
  struct Case {
    int type;
    double lpobj;
    int G;
  } cases[] = {{2, -49, 3}, {28, -49, 3}, {2, -50 + 1e-4 * 51 * 0.5, 2}, {3, -49, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    cut->type = c.type;
    root->data->lpobj = c.lpobj;
    w->rootlpobj = w->rootpair[1] = c.lpobj;
    CutSwitches s = switches(2);
    EXPECT_EQ(s.G, c.G);
    EXPECT_EQ(s.gomory, 2 < c.G ? 1 : 0);
  }
  w->cutpool->relaxlist.count = 0;
}

// At a node, with every family at level 2, the families restricted to the
// root stay off; at level 1 the knapsack cover separator stays off too.
TEST_F(CutLoop, NodeRoundsSkipRootOnlyFamilies) {
  setup(spread(40, 20, 6));
  for (int k = 0; k < NUM_LEVELS; k++) w->levels[k] = 2;
  w->levels[LVL_GOMORYPASSES] = 5;
  w->objgran = 1;
  // Set, so that relaxation sub-MIP cuts are not tied to rounds G and G + 1.
  E(w)->TORV_PAR_RELSUBMIPCUTS = 2;
  for (int rnd : {4, CUT_NODE_ROUND}) {
    SCOPED_TRACE(rnd);
    CutSwitches s = switches(rnd);
    bool node = rnd >= CUT_NODE_ROUND;
    struct Flag {
      const char *family;
      int value;
    } rootonly[] = {{"gomory", s.gomory},   {"network", s.network}, {"mod-k", s.modk},
                    {"lift-and-project", s.lap}, {"MIP separation", s.mipsep},
                    {"relaxation sub-MIP", s.relsubmip}, {"disaggregation LP", s.disagglp}};
    for (const Flag &f : rootonly) EXPECT_EQ(f.value != 0, !node) << f.family;
    EXPECT_EQ(s.cover, 1);
    EXPECT_EQ(s.clique, 1);
    EXPECT_EQ(s.mir, 2);
  }
  // Weak symmetry runs in round 0 of the root only.
  EXPECT_EQ(switches(0).weaksymm, 1);
  EXPECT_EQ(switches(CUT_NODE_ROUND).weaksymm, 0);
  w->levels[LVL_COVER] = 1;
  EXPECT_EQ(switches(CUT_NODE_ROUND).cover, 0);
  EXPECT_EQ(switches(0).cover, 1);
}

// Zero-half and mod-k: zero-half at nodes only with level 2 and either
// aggressive Gomory passes or Cuts 2 or more; mod-k never at nodes nor
// without an objective step; both automatic ones stop after round 2 on a
// model with more than 10 columns per row.
TEST_F(CutLoop, ZeroHalfAndModKRules) {
  struct Case {
    const char *what;
    int n, m;
    int level, param, passes, cuts;
    double objgran;
    int round;
    int zerohalf, modk;
  } cases[] = {
      {"node, default passes", 40, 20, 2, 2, -1, -1, 1, 100, 0, 0},
      {"node, Cuts 2", 40, 20, 2, 2, -1, 2, 1, 100, 2, 0},
      {"node, passes -3", 40, 20, 2, 2, -3, -1, 1, 100, 2, 0},
      {"node, level 1", 40, 20, 1, 1, -3, 3, 1, 100, 0, 0},
      {"root, no objective step", 40, 20, 1, 1, -1, -1, -1e100, 0, 1, 0},
      {"wide, round 2", 300, 20, 1, -1, -1, -1, 1, 2, 1, 1},
      {"wide, round 3", 300, 20, 1, -1, -1, -1, 1, 3, 0, 0},
      {"wide, round 3, set", 300, 20, 1, 1, -1, -1, 1, 3, 1, 1},
      {"square, round 3", 40, 20, 1, -1, -1, -1, 1, 3, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup(spread(c.n, c.m, 6));
    if (HasFatalFailure()) return;
    E(w)->ZeroHalfCuts = E(w)->ModKCuts = c.param;
    E(w)->Cuts = c.cuts;
    w->levels[LVL_ZEROHALF] = w->levels[LVL_MODK] = c.level;
    w->levels[LVL_GOMORYPASSES] = c.passes;
    w->objgran = c.objgran;
    CutSwitches s = switches(c.round);
    EXPECT_EQ(s.zerohalf, c.zerohalf);
    EXPECT_EQ(s.modk != 0, c.modk != 0);
  }
}

// The limiter switches off an automatic family that spent much work for
// almost no cuts, and never one whose parameter is set to 1 or 2.
TEST_F(CutLoop, EffortLimiterSparesSetFamilies) {
  setup(spread(40, 20, 6));
  struct Case {
    const char *family;
    int32_t Env::*param;
    int type;
    int CutSwitches::*sw;
  } families[] = {
      {"cover", &Env::CoverCuts, 3, &CutSwitches::cover},
      {"GUB cover", &Env::GUBCoverCuts, 10, &CutSwitches::gub},
      {"zero-half", &Env::ZeroHalfCuts, 12, &CutSwitches::zerohalf},
      {"MIR", &Env::MIRCuts, 7, &CutSwitches::mir},
      {"Gomory", &Env::GomoryPasses, 2, &CutSwitches::gomory},
  };
  for (const Case &f : families) {
    for (int value : {-1, 1, 2}) {
      SCOPED_TRACE(std::string(f.family) + " " + std::to_string(value));
      setparam(f.param, value);
      std::fill(std::begin(w->rootcutstats), std::end(w->rootcutstats), 0.0);
      for (WorkTimer &t : w->cutmeters) worktimerset(&t, 0, 0);
      w->rootcutstats[2 * f.type] = 100;
      worktimerset(&w->cutmeters[f.type], 0, 1e12);
      EXPECT_EQ(switches(0, 0.0, false).*f.sw != 0, true);
      EXPECT_EQ(switches(0, 0.0, true).*f.sw != 0, value != -1);
    }
    setparam(f.param, -1);
  }
  // A family that yields cuts in most calls has the larger allowance.
  std::fill(std::begin(w->rootcutstats), std::end(w->rootcutstats), 0.0);
  w->rootcutstats[2 * 3] = 100;
  w->rootcutstats[2 * 3 + 1] = 50;
  worktimerset(&w->cutmeters[3], 0, 5e8);
  EXPECT_EQ(switches(0, 0.0, true).cover, 1);
  worktimerset(&w->cutmeters[3], 0, 2e9);
  EXPECT_EQ(switches(0, 0.0, true).cover, 0);
  // Switching off the aggregation group keeps its members that are set.
  setparam(&Env::MIRCuts, 2);
  std::fill(std::begin(w->rootcutstats), std::end(w->rootcutstats), 0.0);
  w->rootcutstats[2 * 7] = 100;
  worktimerset(&w->cutmeters[7], 0, 1e12);
  CutSwitches s = switches(0, 0.0, true);
  EXPECT_EQ(s.mir, 2);
  EXPECT_EQ(s.flowcover, 0);
  EXPECT_EQ(s.strongcg, 0);
}

// With an incumbent, the first run of the main group separates the point
// 0.2 incumbent + 0.8 x (its row slacks at those columns); when that run
// finds nothing the group runs once more on x.
TEST_F(CutLoop, BlendedPointAndItsRepeat) {
  setup(tvktest::genknapsack(8, 2, 2));
  solveroot();
  setcoverseparator(probecover);
  // The MIR aggregation finds cuts of its own on these knapsacks.
  w->levels[LVL_MIR] = w->levels[LVL_FLOWCOVER] = w->levels[LVL_STRONGCG] = w->levels[LVL_MIXING] = 0;
  int n = g.cols(), m = 2;
  std::vector<double> inc(n, 0.0);
  inc[0] = 1;
  ASSERT_EQ(tvktest::violation(g, inc).row, 0.0);
  ASSERT_EQ(addpoolsol(w, inc.data(), nullptr, -1, 5, nullptr, -g.obj[0]), 0);
  ASSERT_EQ(hasincumbent(w), 1);
  const double *x = root->data->lpresult->x;
  struct Case {
    int closecuts, depth, addcuts;
    int calls;
    bool blendfirst;
  } cases[] = {{2, 0, 0, 2, true},  {2, 0, 1, 1, true},  {2, 3, 0, 2, true},  {1, 0, 0, 2, true},
               {1, 0, 1, 1, true},  {1, 3, 0, 1, false}, {0, 0, 0, 1, false}, {-1, 0, 0, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.closecuts) + " depth " + std::to_string(c.depth) + " cuts " +
                 std::to_string(c.addcuts));
    E(w)->TORV_PAR_CLOSECUTS = c.closecuts;
    root->data->depth = c.depth;
    cover.calls = 0;
    cover.points.clear();
    cover.addcuts = c.addcuts;
    int ncuts = 0;
    ASSERT_EQ(round(0, relax, &ncuts), 0);
    ASSERT_EQ(cover.calls, c.calls);
    if (c.blendfirst) {
      const std::vector<double> &p = cover.points[0];
      for (int j = 0; j < n; j++) EXPECT_NEAR(p[j], 0.2 * inc[j] + 0.8 * x[j], 1e-12) << j;
      for (int i = 0; i < m; i++) {
        double act = 0;
        for (size_t k = 0; k < g.rows[i].ind.size(); k++) act += g.rows[i].val[k] * p[g.rows[i].ind[k]];
        EXPECT_NEAR(p[n + i], g.rows[i].rhs - act, 1e-9) << i;
      }
    }
    const std::vector<double> &last = cover.points.back();
    if (!c.blendfirst || c.calls == 2) {
      for (int j = 0; j < n; j++) EXPECT_EQ(last[j], x[j]) << j;
    }
    // The separator's cuts count, Gomory's on top.
    EXPECT_GE(ncuts, c.addcuts);
  }
  root->data->depth = 0;
}

// A whole root round on a solved relaxation with default settings: no
// missing separator is reached, the queued cuts (Gomory cuts among them)
// cut off the LP optimum and hold at every integer point of the model (the
// enumerated optimum among them); the statistics count one Gomory call,
// with cuts when it queued some.
TEST_F(CutLoop, RootRoundQueuesValidGomoryCuts) {
  int total = 0;
  for (uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    relax = nullptr;
    setup(tvktest::genknapsack(8, 2, seed));
    solveroot();
    if (HasFatalFailure()) return;
    int n = g.cols();
    const double *x = root->data->lpresult->x;
    int ncuts = 0;
    ASSERT_EQ(round(0, relax, &ncuts), 0);
    const CutList &cuts = root->data->sideeffects->cuts;
    EXPECT_LE(cuts.count, ncuts);
    EXPECT_EQ(calls(2), 1);
    EXPECT_EQ(calls(3), 1);  // knapsack cover ran too
    EXPECT_EQ(w->rootcutstats[2 * 37], 0);  // the preparation is not a separator
    int gomory = 0;
    for (int k = 0; k < cuts.count; k++) {
      const CutRec *c = cuts.cuts[k];
      EXPECT_EQ(c->sense, '<');
      gomory += c->type == 2;
      double act = 0;
      for (int t = 0; t < c->nnz; t++) act += c->coefs[t] * x[c->indices[t]];
      EXPECT_GT(act, c->rhs + 1e-9) << "cut " << k << " does not cut off the LP optimum";
    }
    total += gomory;
    EXPECT_EQ(w->rootcutstats[2 * 2 + 1], gomory > 0 ? 1 : 0);
    // Every binary point of the model meets every cut; the best of them is
    // the enumerated optimum.
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, 2);
    double bestobj = -1e100;
    std::vector<double> p(n);
    for (int mask = 0; mask < (1 << n); mask++) {
      for (int j = 0; j < n; j++) p[j] = (mask >> j) & 1;
      if (tvktest::violation(g, p).row > 1e-9) continue;
      double obj = 0;
      for (int j = 0; j < n; j++) obj += g.obj[j] * p[j];
      bestobj = std::max(bestobj, obj);
      for (int k = 0; k < cuts.count; k++) {
        const CutRec *c = cuts.cuts[k];
        double act = 0;
        for (int t = 0; t < c->nnz; t++) act += c->coefs[t] * p[c->indices[t]];
        EXPECT_LE(act, c->rhs + 1e-6) << "cut " << k << " cuts off a feasible point";
      }
    }
    EXPECT_NEAR(bestobj, best.obj, 1e-9);
    freerelax(E(w), &relax);
  }
  EXPECT_GT(total, 0);
}

// A limit ends the round quietly (at the check after the preparations, or
// after the separator during which it was reached); a failing separator
// ends it with its status. Either way Gomory does not run.
TEST_F(CutLoop, RoundEndsAtLimitsAndFailures) {
  setup(tvktest::genknapsack(8, 2, 3));
  solveroot();
  setcoverseparator(probecover);
  struct Case {
    int mipstatus, sepstatus, setmip;
    int result;
    int covercalls;
    double gomorycalls;
  } cases[] = {{1, 0, 0, 0, 1, 1},
               {9, 0, 0, 0, 0, 0},
               {1, 0, 9, 0, 1, 0},
               {1, TVK_ERROR_OUT_OF_MEMORY, 0, TVK_ERROR_OUT_OF_MEMORY, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mipstatus * 100000 + c.sepstatus);
    setmipstatus(w, c.mipstatus);
    cover.calls = 0;
    cover.status = c.sepstatus;
    cover.setmip = c.setmip;
    std::fill(std::begin(w->rootcutstats), std::end(w->rootcutstats), 0.0);
    int ncuts = 0;
    EXPECT_EQ(round(0, relax, &ncuts), c.result);
    EXPECT_EQ(cover.calls, c.covercalls);
    EXPECT_EQ(calls(3), c.covercalls);
    EXPECT_EQ(calls(2), c.gomorycalls);
  }
  setmipstatus(w, 1);
}

// A node round runs no Gomory separation even with passes left.
TEST_F(CutLoop, NodeRoundQueuesNoGomoryCuts) {
  setup(tvktest::genknapsack(8, 2, 1));
  solveroot();
  w->levels[LVL_GOMORYPASSES] = 5;
  int ncuts = 0;
  ASSERT_EQ(round(CUT_NODE_ROUND, relax, &ncuts), 0);
  // Other families may cut at a node; Gomory never does.
  const CutList &queued = root->data->sideeffects->cuts;
  EXPECT_EQ(ncuts, queued.count);
  for (int k = 0; k < queued.count; k++) EXPECT_NE(queued.cuts[k]->type, 2);
  EXPECT_EQ(calls(2), 0);
  // The same relaxation at the root gives Gomory cuts.
  ASSERT_EQ(round(0, relax, &ncuts), 0);
  EXPECT_GT(ncuts, 0);
  EXPECT_EQ(calls(2), 1);
}

}  // namespace
