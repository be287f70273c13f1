// Root processing of a MIP record: the driver on small MIPs against their
// optima by enumeration, its end under a sub-MIP node limit, restart
// requests, and the root services (helper threads, pending substitutions,
// the restart test by fixings, the root branching loop and the rounded
// root point).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/nodeloop.h"
#include "mip/relaxlp.h"
#include "mip/root.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "model/callback.h"
#include "mipsets/solpool.h"
#include "node/node.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

struct RootProc : MipTest {
  tvk::WorkCounter counter{};
  std::vector<MipRelax *> relaxes;

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (MipRelax *r : relaxes) tvk::freerelax(tvk::mipenv(r->mip), &r);
    MipTest::TearDown();
  }
  // A record over a copy of h standing for its presolved model, searched
  // with one thread and no heuristics, set up as the MIP set-up does up to
  // the processing of its root: the root made and not queued yet.
  MipWork *setup(TVKmodel *h) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
    // The bounds and cuts of the root are judged without an incumbent: a
    // heuristic solution would let the cutoff end the root early and
    // tighten what the rounds see.
    EXPECT_EQ(TVKsetdblparam(TVKgetenv(h), "Heuristics", 0), 0);
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    MipWork *w = nullptr;
    EXPECT_EQ(tvk::mipworkinit(M(h), nullptr, 0, &w, nullptr), 0);
    if (!w) return nullptr;
    records.push_back(w);
    EXPECT_EQ(tvk::mipworksets(w, 0, nullptr), 0);
    EXPECT_EQ(tvk::mipworkanalyses(w, nullptr), 0);
    EXPECT_EQ(tvk::createnode(nullptr, w, &w->root), 0);
    w->current = w;
    return w;
  }
  MipWork *setup(const tvktest::GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    return setup(h);
  }
  // max 5x + 4y: 6x + 4y <= 24, x + 2y <= 6, x and y integer in [0, 10]:
  // the LP optimum is x = 3, y = 1.5 (value 21).
  MipWork *knapsack() {
    TVKmodel *h = load(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {5, 4}, {}, {10, 10}, "II");
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return setup(h);
  }
  MipRelax *relaxof(MipWork *w) {
    MipRelax *r = nullptr;
    EXPECT_EQ(tvk::createrelax(w, 0, &r, 1, &counter), 0);
    if (r) relaxes.push_back(r);
    return r;
  }
  // Solves the root relaxation of w once.
  void solveroot(MipWork *w, MipRelax *r) {
    NodeHandle **root = &w->root;
    ASSERT_EQ(tvk::releasenode(E(w), *root, nullptr, 6), 0);
    ASSERT_EQ(tvk::buildnodebounds(*root, r, &counter), 0);
    ASSERT_EQ(tvk::relaxsetnodebounds(*root, r, &counter), 0);
    ASSERT_EQ(tvk::solverelax(root, nullptr, r, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
  }
  // The LP relaxation optimum of g in minimisation form.
  double lpbound(const tvktest::GenMip &g) {
    tvktest::GenMip rel = g;
    rel.vtype.assign(g.cols(), 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    owned.push_back(lp);
    EXPECT_EQ(TVKoptimize(lp), 0);
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(lp, "ObjVal", &v), 0);
    return g.sense * v;
  }
};

// After root processing the root bound lies between the LP relaxation and
// the optimum found by enumeration, the root is done and handed on solved,
// the root relaxation is freed, and the node loop continues from the root
// to the optimum.
TEST_F(RootProc, RootBoundBetweenRelaxationAndOptimumAndTheSearchGoesOn) {
  std::vector<tvktest::GenMip> cases = {tvktest::genknapsack(10, 2, 3), tvktest::gengeneral(4, 3, 3, 5),
                                        tvktest::genfacility(3, 4, 7), tvktest::gensetcover(8, 10, true, 2)};
  // With the default cut passes and without cut rounds (where the roots of
  // the table that need the tree are known to stay open).
  for (int passes : {-1, 0}) {
    int searched = 0;
    for (const tvktest::GenMip &g : cases) {
      SCOPED_TRACE(g.name + " CutPasses " + std::to_string(passes));
      tvktest::Oracle want = tvktest::bruteforce(env, g);
      ASSERT_EQ(want.status, 2);
      double opt = g.sense * want.obj, lp = lpbound(g);
      MipWork *w = setup(g);
      ASSERT_NE(w, nullptr);
      E(w)->CutPasses = passes;
      ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
      EXPECT_EQ(w->restartlevel, 0);
      EXPECT_EQ(w->relax, nullptr);
      ASSERT_NE(w->root, nullptr);
      EXPECT_EQ(w->root->data->rootprocessed, 1);
      double tol = 1e-6 * (1 + std::fabs(opt));
      EXPECT_LE(w->rootpair[1], opt + tol);
      EXPECT_GE(w->rootpair[1], lp - tol);
      EXPECT_LE(w->rootpair[0], w->rootpair[1] + tol);
      EXPECT_GE(w->rootwork, 0.0);
      int s = tvk::mipstatus(w);
      if (s == 2) {
        // A root that reaches the optimum settles the search there.
        EXPECT_NEAR(tvk::getincumbentobj(w), opt, tol);
        EXPECT_NEAR(w->rootpair[1], opt, tol);
        continue;
      }
      ASSERT_EQ(s, 1);
      EXPECT_EQ(w->rootdone, 1);
      ASSERT_NE(w->root, nullptr);
      int st = w->root->data->status;
      EXPECT_TRUE(st == tvk::NODE_BRANCH || st == tvk::NODE_INTFEAS) << st;
      // As the MIP set-up does: the root goes to the open-node set unsolved
      // in name and the node loop takes it from there.
      tvk::setnodestatus(E(w), w->root, tvk::NODE_OPEN);
      ASSERT_EQ(tvk::addopennode(w, w->root), 0);
      ASSERT_EQ(tvk::runnodeloop(w, &counter), 0);
      EXPECT_NEAR(tvk::getincumbentobj(w), opt, tol);
      ++searched;
    }
    // Without cut rounds the table holds roots that need the tree.
    if (passes == 0) {
      EXPECT_GE(searched, 2);
    }
  }
}

// The cuts that the first round separates reach the relaxation through
// the flush of that round: with a single round the root bound of a binary
// knapsack moves off its LP optimum, stays below the optimum found by
// enumeration, and every cut of the pool holds at every feasible point.
TEST_F(RootProc, FirstRoundCutsReachTheRelaxation) {
  const tvktest::GenMip g = tvktest::genknapsack(10, 2, 3);
  tvktest::Oracle want = tvktest::bruteforce(env, g);
  ASSERT_EQ(want.status, 2);
  double opt = g.sense * want.obj, lp = lpbound(g);
  MipWork *w = setup(g);
  ASSERT_NE(w, nullptr);
  E(w)->CutPasses = 1;
  ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
  ASSERT_NE(w->cutpool, nullptr);
  const tvk::CutList &pool = w->cutpool->poollist;
  EXPECT_GT(pool.count, 0);
  double tol = 1e-6 * (1 + std::fabs(opt));
  EXPECT_NEAR(w->rootpair[0], lp, tol);
  EXPECT_GT(w->rootpair[1], lp + tol);
  EXPECT_LE(w->rootpair[1], opt + tol);
  int n = g.cols(), feasible = 0;
  std::vector<double> x(n);
  for (int bits = 0; bits < (1 << n); bits++) {
    for (int j = 0; j < n; j++) x[j] = (bits >> j) & 1;
    if (tvktest::violation(g, x).row > 1e-9) continue;
    feasible++;
    for (int k = 0; k < pool.count; k++) {
      const tvk::CutRec *c = pool.cuts[k];
      double act = 0;
      for (int t = 0; t < c->nnz; t++) act += c->coefs[t] * x[c->indices[t]];
      EXPECT_LE(act, c->rhs + 1e-9) << "cut " << k << " of type " << c->type << " at point " << bits;
    }
  }
  EXPECT_GT(feasible, 1);
}

// Every cut that root processing leaves in the pool holds at every
// feasible point of the small pure integer models of the table (all found
// by enumeration) and, for the mixed ones, at an optimal point checked
// against the model and the enumerated optimum.
TEST_F(RootProc, RootCutsHoldAtEveryFeasiblePoint) {
  std::vector<tvktest::GenMip> cases;
  for (uint64_t s = 1; s <= 3; s++) {
    cases.push_back(tvktest::genknapsack(12, 3, s));
    cases.push_back(tvktest::gengeneral(5, 4, 4, s));
    cases.push_back(tvktest::gensetcover(8, 12, false, s));
    cases.push_back(tvktest::gensetcover(8, 12, true, s));
    cases.push_back(tvktest::genbinpacking(3, 3, s));
    cases.push_back(tvktest::genfacility(3, 5, s));
    cases.push_back(tvktest::genlotsizing(5, s));
  }
  int withcuts = 0;
  for (const tvktest::GenMip &g : cases) {
    SCOPED_TRACE(g.name);
    tvktest::Oracle want = tvktest::bruteforce(env, g);
    ASSERT_EQ(want.status, 2);
    int n = g.cols();
    std::vector<std::vector<double>> points;
    bool pure = true;
    for (int j = 0; j < n; j++) pure = pure && g.vtype[j] != 'C';
    if (pure) {
      // Every integer point within the bounds, kept when feasible.
      std::vector<double> x(g.lb);
      for (;;) {
        if (tvktest::violation(g, x).row <= 1e-9) points.push_back(x);
        int j = 0;
        for (; j < n; j++) {
          if (x[j] < g.ub[j]) {
            x[j] += 1;
            break;
          }
          x[j] = g.lb[j];
        }
        if (j == n) break;
      }
    } else {
      TVKmodel *full = tvktest::loadgen(env, g);
      ASSERT_NE(full, nullptr);
      owned.push_back(full);
      ASSERT_EQ(TVKoptimize(full), 0);
      std::vector<double> x(n);
      double z = 0;
      ASSERT_EQ(TVKgetdblattrarray(full, "X", 0, n, x.data()), 0);
      ASSERT_EQ(TVKgetdblattr(full, "ObjVal", &z), 0);
      tvktest::Violation v = tvktest::violation(g, x);
      ASSERT_LE(std::max({v.row, v.bound, v.integrality}), 1e-6);
      ASSERT_NEAR(z, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
      points.push_back(x);
    }
    ASSERT_FALSE(points.empty());
    MipWork *w = setup(g);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
    ASSERT_NE(w->cutpool, nullptr);
    const tvk::CutList &pool = w->cutpool->poollist;
    if (pool.count > 0) withcuts++;
    // Reduced-cost arguments make cuts that hold at every point better
    // than the cutoff of the search (minimisation terms).
    double cutoff = tvk::getcutoff(w);
    auto objective = [&](const std::vector<double> &x) {
      double v = 0;
      for (int j = 0; j < n; j++) v += g.sense * g.obj[j] * x[j];
      return v;
    };
    for (int k = 0; k < pool.count; k++) {
      const tvk::CutRec *c = pool.cuts[k];
      for (const std::vector<double> &x : points) {
        if (!(objective(x) < cutoff - 1e-9)) continue;
        double act = 0;
        for (int t = 0; t < c->nnz; t++) act += c->coefs[t] * x[c->indices[t]];
        if (c->sense == '=') {
          EXPECT_NEAR(act, c->rhs, 1e-6 * (1 + std::fabs(c->rhs))) << "cut " << k << " of type " << c->type;
        } else {
          EXPECT_LE(act, c->rhs + 1e-6 * (1 + std::fabs(c->rhs))) << "cut " << k << " of type " << c->type;
        }
      }
    }
  }
  EXPECT_GE(withcuts, 5);
}

// At the end of the root the callback record's last report is marked unset,
// so that a model solved on a server sends its work again as a first
// synchronisation, right after the root's closing MIP call; before that
// end, with a synchronisation interval far beyond the root's work, nothing
// is synchronised.
int recordwhere(TVKmodel *, void *, int where, void *data) {
  static_cast<std::vector<int> *>(data)->push_back(where);
  return 0;
}

TEST_F(RootProc, RootEndResetsTheCallbackReport) {
  // A root that leaves the search to the tree.
  MipWork *w = setup(tvktest::genknapsack(30, 5, 2));
  ASSERT_NE(w, nullptr);
  std::vector<int> wheres;
  TVKmodel *p = reinterpret_cast<TVKmodel *>(w->model);
  ASSERT_EQ(TVKsetcallbackfunc(p, recordwhere, &wheres), 0);
  // As while the model is optimised.
  tvk::setactivecallback(E(w), tvk::registeredcallback(E(w)));
  w->model->remote = -1;
  E(w)->TORV_PAR_CSSYNCWORKINTERVAL = 1e90;
  ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
  ASSERT_EQ(w->rootdone, 1);
  ASSERT_GE(wheres.size(), 2u);
  EXPECT_EQ(std::count(wheres.begin(), wheres.end(), -924), 1);
  EXPECT_EQ(wheres[wheres.size() - 2], TVK_CB_MIP);
  EXPECT_EQ(wheres.back(), -924);
  EXPECT_EQ(E(w)->cbdata->lastsyncwork, E(w)->cbdata->work);
  ASSERT_EQ(TVKsetcallbackfunc(p, nullptr, nullptr), 0);
}

// A sub-MIP with a node limit of 1 ends root processing with status word 8
// before the final steps: the root is not done and the relaxation freed.
TEST_F(RootProc, SubMipNodeLimitOneEndsWithStatusEight) {
  MipWork *w = setup(tvktest::genknapsack(8, 1, 4));
  ASSERT_NE(w, nullptr);
  E(w)->submiplevel = 1;
  E(w)->NodeLimit = 1;
  // One round: the root is solved once and its cuts wait for the final
  // settling solve, which the node limit skips.
  E(w)->CutPasses = 1;
  ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
  EXPECT_EQ(tvk::mipstatus(w), 8);
  EXPECT_EQ(w->rootdone, 0);
  EXPECT_EQ(w->relax, nullptr);
  // The cut rounds ran: the root bound is known.
  EXPECT_GT(w->rootpair[1], -1e100);
}

// A general restart pending on the first record ends root processing
// before the helpers and cut rounds start: the root is not done and the
// relaxation is freed. A restart asked for at the end of the root (here by
// TORV_PAR_IMPLICITEQ 2 on the first record) leaves the root done with the
// restart pending, and the settings that forbid restarts keep it from
// being asked for.
TEST_F(RootProc, RestartRequestsOfTheDriver) {
  MipWork *w = setup(tvktest::genknapsack(8, 2, 6));
  ASSERT_NE(w, nullptr);
  w->restartlevel = 1;
  ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
  EXPECT_EQ(tvk::mipstatus(w), 1);
  EXPECT_EQ(w->rootdone, 0);
  EXPECT_EQ(w->rootrounds, 0);
  EXPECT_EQ(w->relax, nullptr);

  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    MipWork *v = setup(tvktest::genknapsack(8, 2, 6));
    ASSERT_NE(v, nullptr);
    E(v)->TORV_PAR_IMPLICITEQ = 2;
    E(v)->Presolve = presolve;
    // Without cut rounds the root of this knapsack stays open.
    E(v)->CutPasses = 0;
    ASSERT_EQ(tvk::processroot(&v->root, v, &counter), 0);
    ASSERT_EQ(tvk::mipstatus(v), 1);
    EXPECT_EQ(v->rootdone, 1);
    EXPECT_EQ(v->restartlevel, presolve != 0 ? 1 : 0);
  }
}

// A restart request keeps the largest reason; settings that forbid
// restarts, or a spent root-restart limit, leave the level alone, and with
// TORV_PAR_MIPSEARCHSTRATEGY 0 only a presolve continuation counts.
TEST_F(RootProc, RestartRequestKeepsTheLargestReason) {
  struct Case {
    const char *what;
    double miplim;
    int presolve;
    double premakeeq;
    int strategy;
    int spent;  // root restarts at the limit
    std::vector<int> reasons;
    int level;
  } cases[] = {
      {"largest kept", 510, -1, 0, -1, 0, {2, 1, 3, 1}, 3},
      {"raised later", 510, -1, 0, -1, 0, {1, 4}, 4},
      {"no restart limit", 1e100, -1, 0, -1, 0, {2}, 0},
      {"presolve off", 510, 0, 0, -1, 0, {1, 3}, 0},
      {"make equalities", 510, -1, 0.5, -1, 0, {1}, 0},
      {"limit spent", 510, -1, 0, -1, 1, {1, 4}, 0},
      {"strategy 0", 510, -1, 0, 0, 0, {1, 3}, 0},
      {"strategy 0 continuation", 510, -1, 0, 0, 0, {1, 4, 2}, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    MipWork *w = record(load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II"));
    ASSERT_NE(w, nullptr);
    tvk::Env *e = E(w);
    e->TORV_PAR_MIPLIM = k.miplim;
    e->Presolve = k.presolve;
    e->TORV_PAR_PREMAKEEQ = k.premakeeq;
    e->TORV_PAR_MIPSEARCHSTRATEGY = k.strategy;
    if (k.spent) w->rootrestarts = w->restartlimit;
    w->restartlevel = 0;
    EXPECT_EQ(tvk::restartsallowed(e), k.miplim < 1e100 && k.presolve != 0 && k.premakeeq == 0 ? 1 : 0);
    for (int r : k.reasons) EXPECT_EQ(tvk::requestrestart(w, r), 0);
    EXPECT_EQ(w->restartlevel, k.level);
  }
}

// A request made on any record of the chain raises the current record.
TEST_F(RootProc, RestartRequestGoesToTheCurrentRecord) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  MipWork *top = record(h);
  ASSERT_NE(top, nullptr);
  MipWork *c = child(h, top);
  ASSERT_NE(c, nullptr);
  top->current = c;
  top->restartlevel = c->restartlevel = 0;
  tvk::requestrestart(top, 2);
  EXPECT_EQ(c->restartlevel, 2);
  EXPECT_EQ(top->restartlevel, 0);
}

TEST_F(RootProc, HelperThreadsAndPendingSubstitutions) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  MipWork *top = record(h);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(tvk::numhelperthreads(top), 0);
  top->presolvehelper = 1;
  top->searchhelpers = 2;
  EXPECT_EQ(tvk::numhelperthreads(top), 3);
  top->feashelper = 1;
  EXPECT_EQ(tvk::numhelperthreads(top), 4);
  top->presolvehelper = 0;
  top->feashelper = 0;
  top->searchhelpers = 0;

  MipWork *c = child(h, top);
  ASSERT_NE(c, nullptr);
  struct Case {
    int own, recorded, applied, want;
  } cases[] = {{5, 4, 1, 2}, {5, 9, 1, 0}, {5, 4, 4, 5}, {5, 0, 0, 5}, {0, 3, 1, 0}};
  for (const Case &k : cases) {
    c->substcount = k.own;
    top->substcount = k.recorded;
    top->substapplied = k.applied;
    EXPECT_EQ(tvk::getaggrcount(c), k.want) << k.own << " " << k.recorded << " " << k.applied;
  }
  // Without a parent the record's own count stands.
  top->substcount = 7;
  EXPECT_EQ(tvk::getaggrcount(top), 7);
}

// On 1000 columns with none fixed at set-up a restart is worthwhile once
// newly fixed columns and substitutions together exceed 1000 / 5 + 10.
TEST_F(RootProc, FixingRestartAfterTwoHundredTenFixingsAndSubstitutions) {
  const int n = 1000;
  tvktest::GenMip g;
  g.name = "wide";
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    g.addcol(1, 0, 1, 'B');
    ind.push_back(j);
    val.push_back(1);
  }
  g.addrow(ind, val, '>', 1);
  MipWork *w = setup(g);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->chgcountatsetup, 0);
  EXPECT_EQ(tvk::rootfixrestart(E(w), w), 0);
  for (int j = 0; j < 11; j++) ASSERT_EQ(tvk::addglobalbdchg(w, j, '<', &counter, 0.0), 0);
  ASSERT_EQ(tvk::flushglobalbdchgs(w, &counter), 0);
  tvk::DomainView dv{};
  ASSERT_EQ(tvk::viewdomain(E(w), w->bounds, &dv), 0);
  ASSERT_EQ(dv.chgcount, 11);
  w->substcount = 199;
  EXPECT_EQ(tvk::rootfixrestart(E(w), w), 0);  // 210
  w->substcount = 200;
  EXPECT_EQ(tvk::rootfixrestart(E(w), w), 1);  // 211
  // Columns fixed before set-up do not count and lower the threshold.
  w->chgcountatsetup = 11;
  w->substcount = 198;
  EXPECT_EQ(tvk::rootfixrestart(E(w), w), 0);  // 198 vs 989 / 5 + 10 = 207
  w->substcount = 208;
  EXPECT_EQ(tvk::rootfixrestart(E(w), w), 1);
}

// Branching at the root that changes no bound of the root ends the loop at
// once without a re-solve; a root with bound changes of its own is solved
// again.
TEST_F(RootProc, RootBranchLoopStopsWhenBranchingChangesNoBound) {
  MipWork *w = knapsack();
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  ASSERT_NE(r, nullptr);
  solveroot(w, r);
  ASSERT_EQ(w->root->data->status, tvk::NODE_BRANCH);
  r->lastnode = -7;
  ASSERT_EQ(tvk::rootbranchloop(&w->root, nullptr, r, 3, 0, 100, &counter, 1e100), 0);
  EXPECT_EQ(r->lastnode, -7);
  EXPECT_EQ(w->root->data->status, tvk::NODE_BRANCH);

  int col = 1;
  double one = 1;
  ASSERT_EQ(tvk::addbranchchgs(&w->root, r, 1, &col, &one, "<", 1, &counter), 0);
  ASSERT_GT(w->root->nchg + w->root->nfix0 + w->root->nfix1, 0);
  ASSERT_EQ(tvk::rootbranchloop(&w->root, nullptr, r, 3, 0, 1, &counter, 1e100), 0);
  EXPECT_EQ(r->lastnode, w->root->number);
  // y <= 1 moves the LP optimum to x = 10/3, y = 1 (value 62/3).
  EXPECT_NEAR(w->root->data->lpobj, -62.0 / 3.0, 1e-7);
}

// The rounded root point: stored without an incumbent, replaced only by a
// point with fewer infeasibilities, never stored with an incumbent.
TEST_F(RootProc, RoundedRootPoint) {
  MipWork *w = knapsack();
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  ASSERT_NE(r, nullptr);
  solveroot(w, r);
  tvk::NodeData *d = w->root->data;
  ASSERT_EQ(d->status, tvk::NODE_BRANCH);
  ASSERT_EQ(tvk::keeproundedpoint(E(w), &w->root->data, &counter), 0);
  ASSERT_NE(w->roundedpt, nullptr);
  EXPECT_EQ(w->roundedpt[0], 3);
  EXPECT_EQ(w->roundedpt[1], 2);
  EXPECT_EQ(w->roundedinf, 1);
  EXPECT_DOUBLE_EQ(w->roundedobj, -23);
  // The same count keeps the stored point.
  d->lpresult->x[1] = 0.4;
  ASSERT_EQ(tvk::keeproundedpoint(E(w), &w->root->data, &counter), 0);
  EXPECT_EQ(w->roundedpt[1], 2);
  // Fewer infeasibilities replace it.
  d->lpresult->nfrac = 0;
  ASSERT_EQ(tvk::keeproundedpoint(E(w), &w->root->data, &counter), 0);
  EXPECT_EQ(w->roundedpt[1], 0);
  EXPECT_EQ(w->roundedinf, 0);
  EXPECT_DOUBLE_EQ(w->roundedobj, -15);

  // With an incumbent nothing is stored.
  MipWork *v = knapsack();
  ASSERT_NE(v, nullptr);
  MipRelax *rv = relaxof(v);
  ASSERT_NE(rv, nullptr);
  solveroot(v, rv);
  double x[2] = {4, 0};
  int out = 0;
  ASSERT_EQ(tvk::submitmipsol(nullptr, v, x, 0, 1, 0, &out, &counter), 0);
  ASSERT_EQ(tvk::hasincumbent(v), 1);
  ASSERT_EQ(tvk::keeproundedpoint(E(v), &v->root->data, &counter), 0);
  EXPECT_EQ(v->roundedpt, nullptr);
}

// Two integer objective columns x and y, each in 100 rows -x + 3 b_k <= 0
// (-y + 5 c_k <= 0) with binaries that must cover sum b >= 1 (sum c >= 1):
// the global domain alone says nothing, but presolve of the model with
// x <= 0, 1, 2 (y <= 0, 1, 2) proves infeasibility. Their lower bounds rise
// by at most three values each (x to its least value 3, y to 3 of 5), and
// the cut passes and heuristics of the environment change once both moved.
// A column that cannot move changes nothing of the environment; with x
// free below in the model presolve answers "infeasible or unbounded" (4),
// which proves nothing, and no bound moves.
TEST_F(RootProc, ObjectiveColumnProbingRaisesBothLowerBounds) {
  struct Case {
    const char *what;
    double xlb, xcoef;
    double xwant, ywant;
    bool both;
  } cases[] = {
      {"both move", 0, 3, 3, 3, true},
      {"x cannot move", 0, 0, 0, 3, false},
      {"presolve status 4", -1e30, 3, 0, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    tvktest::GenMip g;
    g.name = "objcols";
    int x = g.addcol(1, k.xlb, 10, 'I'), y = g.addcol(1, 0, 10, 'I');
    std::vector<int> bs, cs;
    for (int i = 0; i < 100; i++) {
      bs.push_back(g.addcol(0, 0, 1, 'B'));
      cs.push_back(g.addcol(0, 0, 1, 'B'));
    }
    for (int i = 0; i < 100; i++) {
      if (k.xcoef != 0) {
        g.addrow({x, bs[i]}, {-1, k.xcoef}, '<', 0);
      } else {
        g.addrow({x}, {-1}, '<', 0);
      }
      g.addrow({y, cs[i]}, {-1, 5}, '<', 0);
    }
    g.addrow(bs, std::vector<double>(100, 1.0), '>', 1);
    g.addrow(cs, std::vector<double>(100, 1.0), '>', 1);
    MipWork *w = setup(g);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->objintcount, 2);
    ASSERT_EQ(tvk::getgloballb(w)[y], 0);
    tvk::Env *e = E(w);
    e->CutPasses = -1;
    e->Heuristics = 0.05;
    // Strong branching at the root proves x <= 0 and y <= 0 infeasible as
    // well, the Gomory separator raises x and y to 1, and probing on the
    // binaries and bound shaving raise y towards 5; only what objective
    // column probing moves is looked at here.
    e->TORV_PAR_SBFIX = 0;
    e->TORV_PAR_ROOTPROBE = 0;
    w->levels[tvk::LVL_GOMORYPASSES] = 0;
    // Zero-half and mod-k cuts of -y + 5 c_i <= 0 raise y as well.
    w->levels[tvk::LVL_ZEROHALF] = 0;
    w->levels[tvk::LVL_MODK] = 0;
    // So do the RLT cuts of those rows times the bound factors of y.
    w->levels[tvk::LVL_RLT] = 0;
    // The b and c columns form two orbits, and fixing over them settles x
    // and y before objective column probing runs.
    w->levels[tvk::LVL_SYMMETRY] = 0;
    // x with the b columns and y with the c columns are independent parts,
    // which the root decomposition would solve and fix.
    e->Disconnected = 0;
    ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
    EXPECT_EQ(tvk::getgloballb(w)[x], k.xwant);
    EXPECT_EQ(tvk::getgloballb(w)[y], k.ywant);
    EXPECT_EQ(e->CutPasses, k.both ? 3 : -1);
    EXPECT_EQ(e->Heuristics, k.both ? 0.1 : 0.05);
  }
}

// A pure set-partitioning model whose incumbent lies one objective step
// above the root bound is marked; a coefficient of 2 clears the mark. The
// sets {1,2}, {2,3}, {1,3} at cost 2, {1,2,3} at 4 and {2} at 3 have the LP
// bound 3 (the first three at one half) and the optimum 4. A root that
// proves the incumbent optimal ends before the mark is set, so the mark is
// checked where the root stays open.
TEST_F(RootProc, SetPartitioningFlag) {
  for (double coef : {1.0, 2.0}) {
    SCOPED_TRACE(coef);
    TVKmodel *h = load(3, 5, {1, 0, 1, 1, 0, 1, 1, 0, 1, coef, 0, 1, 1, 1, 0}, "===", {1, 1, 1}, {2, 2, 2, 4, 3},
                       {}, {1, 1, 1, 1, 1}, "BBBBB");
    MipWork *w = setup(h);
    ASSERT_NE(w, nullptr);
    // Without cut rounds the root bound stays at the LP bound.
    E(w)->CutPasses = 0;
    double x[5] = {0, 0, 0, 1, 0};
    int out = 0;
    ASSERT_EQ(tvk::submitmipsol(nullptr, w, x, 0, 1, 0, &out, &counter), 0);
    ASSERT_EQ(tvk::hasincumbent(w), 1);
    ASSERT_EQ(tvk::processroot(&w->root, w, &counter), 0);
    if (tvk::mipstatus(w) != 1) {
      EXPECT_EQ(w->rootdone, 0);
      continue;
    }
    ASSERT_EQ(w->rootdone, 1);
    if (coef == 1.0) {
      EXPECT_NEAR(w->rootpair[1], 3, 1e-9);
    }
    EXPECT_EQ(w->setpartflag, coef == 1.0 ? 1 : 0);
  }
}

// Detection does not start on a model of two columns: the symmetry step
// is not done (a later round tries again), the top record's pending
// detection state stays, the root keeps symmetry handling from stored
// generators and the cut loop is not told to skip.
TEST_F(RootProc, SymmetryStepWithoutSymmetry) {
  MipWork *w = knapsack();
  ASSERT_NE(w, nullptr);
  w->symmstate = 1;
  w->root->data->symmode = 0;
  int done = 1;
  ASSERT_EQ(tvk::rootsymmetry(E(w), w, w->root, 0, &done, &counter), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(w->symmstate, 1);
  EXPECT_EQ(w->root->data->symmode, 1);
  EXPECT_EQ(w->skipcuts, 0);
  EXPECT_EQ(w->symmetry, nullptr);
  EXPECT_EQ(w->restartlevel, 0);
}

// The feasibility helper setting takes -2 (the helper's own copy) to 2.
TEST_F(RootProc, FeasibilityHelperSettingRange) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  TVKenv *e = TVKgetenv(h);
  for (int v : {-2, -1, 0, 1, 2}) {
    EXPECT_EQ(TVKsetintparam(e, "TORV_PAR_FEASHELPER", v), 0) << v;
    int got = 99;
    EXPECT_EQ(TVKgetintparam(e, "TORV_PAR_FEASHELPER", &got), 0);
    EXPECT_EQ(got, v);
  }
  EXPECT_EQ(TVKsetintparam(e, "TORV_PAR_FEASHELPER", 3), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(TVKsetintparam(e, "TORV_PAR_FEASHELPER", -3), TVK_ERROR_VALUE_OUT_OF_RANGE);
  int got = 99;
  EXPECT_EQ(TVKgetintparam(e, "TORV_PAR_FEASHELPER", &got), 0);
  EXPECT_EQ(got, 2);
}

}  // namespace
