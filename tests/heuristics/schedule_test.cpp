// The heuristic scheduler: the pure rules of its schedule (root size
// classes, residues of the node rotation, budgets and allowances), what it
// runs on a root with an incumbent, how it ends on errors and limits, the
// re-submission of a projected incumbent, the node marks of the RINS runs,
// and whole solves with the heuristics on.
#include "heuristics/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../mip/mipfixture.h"
#include "env/env.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "listedoptimum.h"
#include "mip/nodeloop.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

namespace {

// ---- Pure rules -----------------------------------------------------------------

TEST(ScheduleRules, RootSizeClasses) {
  struct Case {
    double rows, cols;
    int cls;
    double mult;
  } cases[] = {
      {1000, 800, 0, 1},        {1810, 3910, 1, 1},         {10700, 22500, 2, 2},    {35800, 68900, 3, 3},
      {150000, 240000, 5, 3},   {103000, 245000, 4, 3},     {30, 20, 0, 1},          {1e7, 1e7, 5, 3},
  };
  for (const Case &c : cases) {
    int k = tvk::rootsizeclass(c.rows, c.cols);
    EXPECT_EQ(k, c.cls) << c.rows << " x " << c.cols;
    EXPECT_EQ(tvk::rootsizemult(k), c.mult) << c.rows << " x " << c.cols;
  }
}

TEST(ScheduleRules, RotationResidues) {
  struct Case {
    int code;
    uint32_t n;
    int atroot, rootfinal, runs;
  } cases[] = {
      // Code 20 fires on residue 3 of 8, 94 and 997, each in its range.
      {20, 3, 0, 0, 1},      {20, 97, 0, 0, 1},    {20, 1000, 0, 0, 1},  {20, 1097, 0, 0, 0},
      {20, 11, 0, 0, 1},     {20, 12, 0, 0, 0},    {20, 0, 1, 0, 0},     {20, 0, 1, 1, 1},
      {19, 8, 0, 0, 1},      {21, 6, 0, 0, 1},     {21, 3, 0, 0, 0},     {19, 1994, 0, 0, 1},
      // The others: the root and residues below and above 1000 nodes.
      {8, 0, 1, 0, 1},       {8, 15, 0, 0, 1},     {8, 1071, 0, 0, 1},   {8, 1004, 0, 0, 0},
      {7, 182, 0, 0, 1},     {7, 1092, 0, 0, 0},   {15, 194, 0, 0, 1},   {15, 195, 0, 0, 0},
      {16, 18, 0, 0, 1},     {16, 1074, 0, 0, 1},  {18, 0, 1, 0, 0},     {18, 0, 1, 1, 1},
      {18, 99, 0, 0, 1},     {18, 202, 0, 0, 1},   {18, 2004, 0, 0, 1},  {18, 1010, 0, 0, 0},
      {37, 106, 0, 0, 1},    {37, 0, 1, 0, 0},     {37, 0, 1, 1, 1},     {37, 1975, 0, 0, 1},
      {41, 96, 0, 0, 1},     {41, 0, 1, 0, 1},     {55, 16, 0, 0, 1},    {55, 1072, 0, 0, 1},
      {55, 17, 0, 0, 0},     {23, 0, 1, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tvk::rotationslot(c.code, c.n, c.atroot, c.rootfinal), c.runs)
        << "code " << c.code << " at " << c.n << " root " << c.atroot << " final " << c.rootfinal;
}

TEST(ScheduleRules, NodeFractions) {
  struct Case {
    double H, W, w4, q, since, nodes, f, g;
  } cases[] = {
      {0.05, 1e9, 0, 0.005, 1e100, 10, 0.05, 0.2},   // gap nearly closed: g = 4H, f = H
      {0.05, 1e9, 0, 0.03, 1e100, 10, 0.05, 0.1},    // g = 2H
      {0.05, 1e9, 0, 0.07, 1e100, 10, 0.05, 0.05},   // g = f = H
      {0.05, 1e9, 0, 0.5, 100, 20000, 0.025, 0.05},  // recent incumbent: f + 0.05 * 10000/20000
      {0.05, 1e9, 0, 0.5, 100, 50, 0.025, 0.075},    // ... capped at f + 0.05
      {0.05, 1e9, 0, 0.5, 20000, 50, 0.025, 0.025},  // stale incumbent
      {0.5, 1e9, 1e8, 0.5, 1e100, 10, 0.25, 0.4},    // H >= 0.25: H - w4/W
      {0.5, 1e9, 4e8, 0.5, 1e100, 10, 0.25, 0.25},   // ... at least H/2
  };
  for (const Case &c : cases) {
    double f = -1, g = -1;
    tvk::nodefractions(c.H, c.W, c.w4, c.q, c.since, c.nodes, &f, &g);
    EXPECT_NEAR(f, c.f, 1e-12) << "H " << c.H << " q " << c.q;
    EXPECT_NEAR(g, c.g, 1e-12) << "H " << c.H << " q " << c.q << " since " << c.since;
  }
}

TEST(ScheduleRules, BudgetsAndRinsAllowances) {
  const double W = 1e9;
  // The quick-dive setting at the default Heuristics leaves no budget.
  tvk::HeurBudgets q = tvk::heurbudgets(0.05, 1, 0.05, 0.05, W, 0, 0, 100, 1);
  EXPECT_EQ(q.B, 0);
  EXPECT_EQ(q.T, 0);
  EXPECT_EQ(q.Rr, 0);
  EXPECT_EQ(q.Rb, 0);
  // Any other Heuristics value keeps its budget with the quick dive.
  EXPECT_NEAR(tvk::heurbudgets(0.1, 1, 0.1, 0.1, W, 0, 0, 100, 1).B, 1e8 + 1e7, 1e-3);
  tvk::HeurBudgets b = tvk::heurbudgets(0.05, 0, 0.05, 0.1, W, 0, 0, 100, 1);
  EXPECT_NEAR(b.B, 5e7 + 1e7, 1e-3);
  EXPECT_NEAR(b.T, 1e8 + 1e7, 1e-3);
  EXPECT_NEAR(b.Rb, b.T / 3, 1e-3);
  EXPECT_NEAR(b.Rr + b.Rb, b.T, 1e-3);
  // Inside a sub-MIP the offset is 1e5; a zero fraction gets none.
  tvk::HeurBudgets s = tvk::heurbudgets(0.05, 0, 0.05, 0, W, 1, 0, 100, 1);
  EXPECT_NEAR(s.B, 5e7 + 1e5, 1e-3);
  EXPECT_EQ(s.T, 0);
  // Under 1% integer columns: nothing before twice as many nodes as
  // threads, then a tenth.
  tvk::HeurBudgets early = tvk::heurbudgets(0.05, 0, 0.05, 0.1, W, 0, 1, 7, 4);
  EXPECT_EQ(early.Rr, 0);
  EXPECT_EQ(early.Rb, 0);
  EXPECT_GT(early.B, 0);
  tvk::HeurBudgets later = tvk::heurbudgets(0.05, 0, 0.05, 0.1, W, 0, 1, 8, 4);
  EXPECT_NEAR(later.Rb, later.T / 30, 1e-3);
  EXPECT_NEAR(later.Rr + later.Rb, later.T / 10, 1e-3);
}

// ---- The scheduler on a record's root ---------------------------------------------

constexpr int NX = 30;     // binaries x0..x29
constexpr int Z = NX;      // integer z in [0, 5]
constexpr int Y = NX + 1;  // continuous y in [0, 10]
constexpr int N = NX + 2;

int injectcode = -1, injectrc = 0;
int inject(int code) { return code == injectcode || injectcode == -2 ? injectrc : 0; }

struct Sched : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  TVKmodel *h = nullptr;

  // min sum x + z + 0.5 y  s.t.  sum x + z + y >= 1: the optimum 0.5 at
  // y = 1; z = 3 alone is a feasible, worse point.
  void SetUp() override {
    MipTest::SetUp();
    std::vector<double> a(N, 1.0), obj(N, 1.0), lb(N, 0.0), ub(N, 1.0);
    obj[Y] = 0.5;
    ub[Z] = 5;
    ub[Y] = 10;
    std::string vtype(NX, 'B');
    vtype += "IC";
    h = load(1, N, a, ">", {1}, obj, lb, ub, vtype.c_str());
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    root->data->status = tvk::NODE_BRANCH;
  }
  void TearDown() override {
    tvk::setheurinject(nullptr);
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  static std::vector<double> point(double zval, double yval = 0) {
    std::vector<double> x(N, 0.0);
    x[Z] = zval;
    x[Y] = yval;
    return x;
  }
  void submit(const std::vector<double> &x) {
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, 5, 1, &out, nullptr), 0);
    ASSERT_EQ(tvk::getincumbentobj(w), x[Z] + 0.5 * x[Y]);
  }
  // The root relaxation: its optimum y = 1 with the reduced costs of that
  // basis (dual 0.5 on the row).
  void relax() {
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * N + 2);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + N;
    r->rc = r->slack + 1;
    r->pi = r->rc + N;
    for (int j = 0; j < 2 * N + 2; j++) r->x[j] = 0;
    r->x[Y] = 1;
    for (int j = 0; j < N; j++) r->rc[j] = j == Y ? 0 : 0.5;
    r->pi[0] = 0.5;
    r->lpstatus = 2;
    root->data->bound = 0.5;
  }
  int run(int rootfinal, double *stats = nullptr) {
    int32_t adjust = 0, bruns = 0, allow[4] = {1, 1, 1, 1};
    double logsum = 0;
    return tvk::runheuristics(root, nullptr, nullptr, rootfinal, &adjust, allow, &bruns, &logsum, 0, 0, w->meters,
                              w->heurmeters, stats ? stats : w->stats, &counter);
  }
  // Whether a meter or timer moved since the snapshot.
  std::vector<double> snapshot() const {
    std::vector<double> v;
    for (const tvk::WorkTimer &t : w->meters) v.push_back(t.work + t.running);
    for (const tvk::WorkTimer &t : w->heurmeters) v.push_back(t.work + t.running);
    return v;
  }
  double runs(int code) const { return w->stats[tvk::heurrunstat(code)]; }
  // The incumbent is feasible for the model as the host built it.
  void expectfeasibleincumbent() {
    const double *x = tvk::getincumbentx(w);
    ASSERT_NE(x, nullptr);
    tvktest::ModelData d = tvktest::readmodeldata(h);
    std::vector<double> v(x, x + N);
    tvktest::Violations viol = tvktest::primalviolations(d, v);
    EXPECT_LE(viol.primal, 1e-6);
    EXPECT_LE(viol.integrality, 1e-5);
    EXPECT_NEAR(tvktest::objectivevalue(d, v), tvk::getincumbentobj(w), 1e-9);
  }
};

TEST_F(Sched, HeuristicsZeroStartsNoTimer) {
  relax();
  submit(point(3));
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "Heuristics", 0), 0);
  std::vector<double> before = snapshot();
  counter.work += 1000;
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(tvk::runblindheurs(root, nullptr, 1, w->heurmeters, w->stats, &counter), 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(runs(tvk::HEUR_ROUNDREPAIR), 0);
  EXPECT_EQ(runs(tvk::HEUR_BLIND), 0);
  EXPECT_EQ(tvk::getincumbentobj(w), 3);
  // The default Heuristics runs the sequence under the heuristics meter.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "Heuristics", 0.05), 0);
  EXPECT_EQ(run(1), 0);
  EXPECT_GT(w->meters[tvk::METER_HEURISTICS].work, 0);
  EXPECT_FALSE(w->meters[tvk::METER_HEURISTICS].running);
  EXPECT_EQ(runs(tvk::HEUR_ROUNDREPAIR), 1);
}

// The final root call improves the incumbent z = 3 to the optimum (the
// rounding and fix-list heuristics may get there before RINS, mode 0 on a
// small model, which runs too).
TEST_F(Sched, FinalRootCallImprovesIncumbent) {
  relax();
  submit(point(3));
  EXPECT_EQ(run(1), 0);
  EXPECT_GE(runs(tvk::HEUR_RINSFIX), 1);
  EXPECT_NEAR(tvk::getincumbentobj(w), 0.5, 1e-9);
  expectfeasibleincumbent();
  EXPECT_GT(w->meters[tvk::METER_RINSFIX].work, 0);
  EXPECT_FALSE(w->meters[tvk::METER_HEURISTICS].running);
  EXPECT_FALSE(w->meters[tvk::METER_RINSFIX].running);
  EXPECT_FALSE(w->heurmeters[tvk::HEUR_RINSFIX].running);
}

// 10001 and 10011 end the scheduler and are returned; any other error ends
// it quietly. The meters stop on every way out.
// An undefined relaxation value (1e101) never reaches a submitted point:
// the final root call's heuristics, which read the relaxation values
// directly (fix lists, RINS), give only finite points that hold.
TEST_F(Sched, UndefinedRelaxationValueNeverReachesAPoint) {
  relax();
  root->data->lpresult->x[Z] = 1e101;
  root->data->lpresult->x[0] = 1e101;
  submit(point(3));
  EXPECT_EQ(run(1), 0);
  EXPECT_GT(runs(tvk::HEUR_FIXROUNDED) + runs(tvk::HEUR_RINSFIX), 0);
  tvktest::ModelData d = tvktest::readmodeldata(h);
  ASSERT_GT(w->solpool->count, 0);
  for (int k = 0; k < w->solpool->count; k++) {
    std::vector<double> x(N);
    int exists = 0;
    ASSERT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
    if (!exists) continue;
    SCOPED_TRACE(k);
    for (double v : x) EXPECT_LT(std::fabs(v), 1e20);
    tvktest::Violations viol = tvktest::primalviolations(d, x);
    EXPECT_LE(viol.primal, 1e-6);
    EXPECT_LE(viol.integrality, 1e-5);
  }
}

// The randomised rounding pump (code 28, as the feasibility pump, which
// PumpPasses 0 keeps out here) runs only in the final root call of an
// environment that switches it on.
TEST_F(Sched, RoundingPumpRunsWhereSwitchedOn) {
  relax();
  submit(point(3));
  tvk::Env *e = E(w);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "PumpPasses", 0), 0);
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(runs(tvk::HEUR_FEASPUMP), 0);
  e->TORV_PAR_SLAMHEUR = 1;
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(runs(tvk::HEUR_FEASPUMP), 0);
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(runs(tvk::HEUR_FEASPUMP), 1);
  expectfeasibleincumbent();
}

TEST_F(Sched, ErrorsOfAHeuristic) {
  relax();
  submit(point(3));
  struct Case {
    int rc, expect;
  } cases[] = {{10001, 10001}, {10011, 10011}, {10005, 0}, {10024, 0}};
  tvk::setheurinject(inject);
  for (const Case &c : cases) {
    std::vector<double> stats(tvk::NUM_MIP_STATS, 0.0);
    injectcode = tvk::HEUR_ROUNDREPAIR;
    injectrc = c.rc;
    EXPECT_EQ(run(1, stats.data()), c.expect) << c.rc;
    EXPECT_EQ(stats[tvk::heurrunstat(tvk::HEUR_ROUNDREPAIR)], 1) << c.rc;
    EXPECT_EQ(stats[tvk::heurrunstat(tvk::HEUR_ROUNDNEAREST)], 0) << c.rc;
    EXPECT_EQ(stats[tvk::heurrunstat(tvk::HEUR_RINSFIX)], 0) << c.rc;
    EXPECT_FALSE(w->meters[tvk::METER_HEURISTICS].running) << c.rc;
    EXPECT_FALSE(w->heurmeters[tvk::HEUR_ROUNDREPAIR].running) << c.rc;
  }
  EXPECT_EQ(tvk::getincumbentobj(w), 3);
  // An error of the blind heuristic ends runblindheurs the same way (on a
  // record without an incumbent, where the blind heuristic runs).
  injectcode = tvk::HEUR_BLIND;
  injectrc = 10001;
  tvk::MipWork *fresh = record(h);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(tvk::mipworksets(fresh, 0, &counter), 0);
  tvk::NodeHandle *r2 = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, fresh, &r2), 0);
  fresh->root = r2;
  EXPECT_EQ(tvk::runblindheurs(r2, nullptr, 1, fresh->heurmeters, fresh->stats, &counter), 10001);
  EXPECT_EQ(fresh->stats[tvk::heurrunstat(tvk::HEUR_BLIND)], 1);
  injectrc = 10005;
  EXPECT_EQ(tvk::runblindheurs(r2, nullptr, 1, fresh->heurmeters, fresh->stats, &counter), 0);
  EXPECT_EQ(fresh->stats[tvk::heurrunstat(tvk::HEUR_BLIND)], 2);
  tvk::releasenode(E(fresh), r2, nullptr, 0);
}

// A stop of the search (here an interrupt) ends the call before any
// heuristic runs, and heurstop reports it between heuristics.
TEST_F(Sched, InterruptStopsTheSchedule) {
  relax();
  submit(point(3));
  EXPECT_EQ(tvk::heurstop(w, nullptr, &counter), 0);
  tvk::requestterminate(E(w));
  EXPECT_EQ(tvk::heurstop(w, nullptr, &counter), 1);
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(runs(tvk::HEUR_ROUNDREPAIR), 0);
  EXPECT_EQ(tvk::getincumbentobj(w), 3);
}

// A worker of a parallel round stops at its heuristic work limit (with
// 1e7 units of slack), whatever the search's own limits say.
TEST_F(Sched, WorkerStopsAtItsHeuristicWorkLimit) {
  // The round's work is the worker's meters over the record's, which
  // stand still during a round.
  for (tvk::WorkTimer &t : w->meters) tvk::worktimerstopifon(&t, &counter);
  tvk::WorkerContext *wk = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 1, &wk, &counter), 0);
  wk->heurworklimit = 1e8;
  w->parallel.store(1);
  tvk::worktimerstart(&wk->meters[tvk::METER_HEURISTICS], wk->counter);
  double base = tvk::getworkerwork(wk, wk->counter);
  wk->counter->work += 1e8 + 1e7 - base - 1;
  EXPECT_EQ(tvk::heurstop(w, wk, wk->counter), 0);
  wk->counter->work += 2;
  EXPECT_EQ(tvk::heurstop(w, wk, wk->counter), 1);
  tvk::worktimerstop(&wk->meters[tvk::METER_HEURISTICS], wk->counter);
  w->parallel.store(0);
  tvk::freeworkerctx(&wk);
}

TEST_F(Sched, ResubmitProjectedIncumbent) {
  submit(point(3));
  int before = tvk::getsolcount(w);
  // Inside the bounds and integral: nothing to submit.
  std::vector<double> inc(tvk::getincumbentx(w), tvk::getincumbentx(w) + N);
  EXPECT_EQ(tvk::resubmitincumbent(w->model, w, root, inc.data(), tvk::getincumbentsrc(w), &counter), 0);
  EXPECT_EQ(tvk::getsolcount(w), before);
  EXPECT_EQ(tvk::getincumbentsrc(w), 5);
  // z's bound tightened to 2: the projection z = 2 is feasible and better.
  ASSERT_EQ(tvk::submitglobalbdchg(root, Z, '<', &counter, 2), 0);
  ASSERT_EQ(tvk::getglobalub(w)[Z], 2);
  EXPECT_EQ(tvk::resubmitincumbent(w->model, w, root, inc.data(), tvk::getincumbentsrc(w), &counter), 0);
  EXPECT_EQ(tvk::getincumbentsrc(w), 5 | tvk::HEUR_RESUBMITTED);
  EXPECT_EQ(tvk::getincumbentobj(w), 2);
  EXPECT_EQ(tvk::getincumbentx(w)[Z], 2);
  expectfeasibleincumbent();
}

// A projection that breaks the row is repaired before it is submitted.
TEST_F(Sched, ResubmitRepairsAViolatedProjection) {
  submit(point(3));
  std::vector<double> inc(tvk::getincumbentx(w), tvk::getincumbentx(w) + N);
  ASSERT_EQ(tvk::submitglobalbdchg(root, Z, '<', &counter, 0), 0);
  EXPECT_EQ(tvk::resubmitincumbent(w->model, w, root, inc.data(), tvk::getincumbentsrc(w), &counter), 0);
  // Whatever the repair found is feasible and within the new bound.
  ASSERT_EQ(tvk::getincumbentsrc(w), 5 | tvk::HEUR_RESUBMITTED);
  EXPECT_LE(tvk::getincumbentx(w)[Z], 0);
  EXPECT_LT(tvk::getincumbentobj(w), 3);
  expectfeasibleincumbent();
}

// The node marks of the RINS runs become the top record's node and
// iteration counts when the node is finished, and are cleared.
TEST_F(Sched, FinishedNodeRecordsItsRinsMarks) {
  tvk::NodeHandle *node = nullptr;
  ASSERT_EQ(tvk::createnode(nullptr, w, &node), 0);
  tvk::setmipnodes(w, 40);
  w->simplexiters = 700;
  node->data->rinsmarks[1] = 1;
  node->data->banditmark = 1;
  ASSERT_EQ(tvk::finishnode(w, nullptr, node, 0), 0);
  EXPECT_EQ(w->rins1node, 40);
  EXPECT_EQ(w->rins1iter, 700);
  EXPECT_EQ(w->banditnode, 40);
  EXPECT_EQ(w->bandititer, 700);
  EXPECT_EQ(w->rins0node, 0);
  EXPECT_EQ(w->rins2node, 0);
}

// ---- Whole solves with the heuristics on ------------------------------------------

struct ScheduleSolve : ModelHost {
  void TearDown() override {
    tvk::setheurinject(nullptr);
    ModelHost::TearDown();
  }
  void solveoptimal(double expect) {
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    int status = 0;
    ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, expect, 1e-6 * (1 + std::fabs(expect)));
    tvktest::ModelData d = tvktest::readmodeldata(model);
    std::vector<double> x(d.n);
    ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, d.n, x.data()), 0);
    EXPECT_LE(tvktest::primalviolations(d, x).primal, 1e-6);
    EXPECT_LE(tvktest::primalviolations(d, x).integrality, 1e-5);
    EXPECT_NEAR(tvktest::objectivevalue(d, x), expect, 1e-6 * (1 + std::fabs(expect)));
    xval = x;
  }
  void readshared(const char *name) {
    std::string f = shareddatafile("mip", std::string(name) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "no shared MIP data";
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
  }
  std::vector<double> xval;
};

// min -x1 - 2 x2 - 3 x3 - y  s.t.  x1 + x2 + x3 + y <= 2.5, SOS1(x1, x2,
// x3), x in [0, 1], y integer in [0, 2]: y = 1, x3 = 1 gives -4 (y = 2
// leaves x3 = 0.5: -3.5).
TEST_F(ScheduleSolve, SosModelReachesItsOptimum) {
  const int vbeg[] = {0, 1, 2, 3}, vlen[] = {1, 1, 1, 1}, vind[] = {0, 0, 0, 0};
  const double vval[] = {1, 1, 1, 1}, obj[] = {-1, -2, -3, -1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 2};
  const double rhs[] = {2.5};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &m, "sos", 4, 1, 1, 0.0, obj, "<", rhs, vbeg, vlen, vind, vval, lb, ub, "CCCI", nullptr,
                         nullptr),
            0);
  adopt(m);
  const int types[] = {1}, beg[] = {0}, ind[] = {0, 1, 2};
  const double wt[] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(model, 1, 3, types, beg, ind, wt), 0);
  solveoptimal(-4);
  int nonzero = 0;
  for (int j = 0; j < 3; j++) nonzero += std::fabs(xval[j]) > 1e-9;
  EXPECT_LE(nonzero, 1);
  EXPECT_NEAR(xval[2], 1, 1e-6);
  EXPECT_NEAR(xval[3], 1, 1e-6);
}

// min s + 5 z  s.t.  s + 4 z >= 2, s semi-continuous in {0} u [3, 10], z
// binary: z = 0 needs s >= 3 (3); z = 1 allows s = 0 (5).
TEST_F(ScheduleSolve, SemiContinuousModelReachesItsOptimum) {
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 4}, obj[] = {1, 5}, lb[] = {3, 0}, ub[] = {10, 1}, rhs[] = {2};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &m, "semi", 2, 1, 1, 0.0, obj, ">", rhs, vbeg, vlen, vind, vval, lb, ub, "SB", nullptr,
                         nullptr),
            0);
  adopt(m);
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  double x[2] = {0, 0}, o = 0;
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, 2, x), 0);
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &o), 0);
  EXPECT_NEAR(o, 3, 1e-6);
  EXPECT_NEAR(x[0], 3, 1e-6);
  EXPECT_NEAR(x[1], 0, 1e-9);
  EXPECT_GE(x[0] + 4 * x[1], 2 - 1e-6);
}

// An error of a heuristic other than 10001 and 10011 ends only that call
// of the scheduler: the search still proves the listed optimum. 10001
// ends the solve with that error.
TEST_F(ScheduleSolve, HeuristicErrorsAtEveryCall) {
  readshared("steiner_geom20_r35_t5");
  if (!model) return;
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Threads", 1), 0);
  tvk::setheurinject(inject);
  injectcode = -2;
  injectrc = 10005;
  solveoptimal(listedoptimum("steiner_geom20_r35_t5"));
  ASSERT_EQ(TVKreset(model, 0), 0);
  injectcode = tvk::HEUR_ROUNDREPAIR;
  injectrc = 10001;
  EXPECT_EQ(TVKoptimize(model), 10001);
}

// A time limit of one second ends a long search in about that time. The
// model needs several seconds at one thread (etDecsi and bpc_n15, taken
// before, now solve in less than one).
TEST_F(ScheduleSolve, TimeLimitEndsTheSearch) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "timing";
  readshared("nursesched-sprint02");
  if (!model) return;
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Threads", 1), 0);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "TimeLimit", 1), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, TVK_TIME_LIMIT);
  EXPECT_LT(secs, 4.0);
}

}  // namespace
