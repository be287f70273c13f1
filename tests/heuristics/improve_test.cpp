// The improvement heuristic: an incumbent walks to better points by
// single-column moves (gradient sweep, then unit shifts with repair),
// once per incumbent, and the point it submits is feasible.
#include "heuristics/improve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "listedoptimum.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

namespace {

struct Improve : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  TVKmodel *host = nullptr;
  double state[2] = {0, 1e100};

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    MipTest::TearDown();
  }
  void make(TVKmodel *h) {
    host = h;
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  void submit(const std::vector<double> &x, int source) {
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, source, 1, &out, nullptr), 0);
    ASSERT_EQ(out, 1);
  }
  double run() {
    double obj = -7;
    EXPECT_EQ(tvk::improveheur(root, nullptr, w->heurmeters, state, &obj, &counter), 0);
    return obj;
  }
  std::vector<double> incumbent() {
    int n = w->model->pdata->numvars;
    const double *x = tvk::getincumbentx(w);
    return std::vector<double>(x, x + n);
  }
  double violation(const std::vector<double> &x) const {
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    return std::max(v.primal, v.integrality);
  }
  // min -x - 2y  s.t.  x + y <= 1, binaries.
  void pair() { make(load(1, 2, {1, 1}, "<", {1}, {-1, -2}, {0, 0}, {1, 1}, "BB")); }
};

TEST_F(Improve, ShiftOfOneBinaryWithRepairOfTheOtherGainsOne) {
  pair();
  submit({1, 0}, tvk::HEUR_ROUNDREPAIR);
  EXPECT_EQ(run(), -2);
  EXPECT_EQ(tvk::getincumbentobj(w), -2);
  EXPECT_EQ(incumbent(), (std::vector<double>{0, 1}));
  EXPECT_EQ(tvk::getincumbentsrc(w), tvk::HEUR_IMPROVE | tvk::HEUR_IMPROVED);
  EXPECT_LE(violation(incumbent()), 1e-9);
  EXPECT_EQ(state[1], -1);
}

TEST_F(Improve, EachIncumbentIsWorkedOnOnce) {
  pair();
  submit({1, 0}, tvk::HEUR_BLIND);
  EXPECT_EQ(run(), 1e100);  // the gradient sweep alone finds nothing here
  const double spent = counter.work;
  EXPECT_GT(spent, 0);
  for (int k = 0; k < 3; k++) EXPECT_EQ(run(), 1e100);
  EXPECT_EQ(counter.work, spent);
  // A new incumbent is worked on again.
  state[1] = 1e100;
  run();
  EXPECT_GT(counter.work, spent);
}

TEST_F(Improve, PointsOfSomeSourcesGetOnlyTheGradientSweep) {
  struct Case {
    int source;
    bool full;
  } cases[] = {
      {tvk::HEUR_ROUNDREPAIR, true},
      {tvk::HEUR_FIXROUNDED, true},
      {2, false},
      {tvk::HEUR_BLIND, false},
      {tvk::HEUR_ZEROOBJ, false},
      {tvk::HEUR_IMPROVE, false},
      {tvk::HEUR_ROUNDREPAIR | tvk::HEUR_IMPROVED, false},
      {tvk::HEUR_ROUNDREPAIR | tvk::HEUR_RESUBMITTED, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    pair();
    state[1] = 1e100;
    submit({1, 0}, c.source);
    EXPECT_EQ(run(), c.full ? -2 : 1e100);
  }
}

TEST_F(Improve, GradientSweepMovesIntegerColumnsAsFarAsTheRowsAllow) {
  // min x0 - x1 - 3 x2  s.t.  x1 + 2 x2 <= 7; x0 binary in no row, x1 in
  // [0, 10], x2 in [0, 3] integers, from (1, 0, 0).
  make(load(1, 3, {0, 1, 2}, "<", {7}, {1, -1, -3}, {0, 0, 0}, {1, 10, 3}, "BII"));
  submit({1, 0, 0}, tvk::HEUR_IMPROVE);
  // x0 drops to 0; x1 rises to 7 (the row's limit), x2 then finds no room.
  EXPECT_EQ(run(), -7);
  EXPECT_EQ(incumbent(), (std::vector<double>{0, 7, 0}));
  EXPECT_LE(violation(incumbent()), 1e-9);
}

TEST_F(Improve, AnIncumbentAtTheBestBoundIsLeftAlone) {
  pair();
  submit({1, 0}, tvk::HEUR_ROUNDREPAIR);
  w->rootbound = -1;  // the bound proves (1, 0) optimal
  const double before = counter.work;
  EXPECT_EQ(run(), 1e100);
  EXPECT_EQ(tvk::getincumbentobj(w), -1);
  EXPECT_EQ(counter.work, before);
  // Without that bound the same incumbent is improved.
  w->rootbound = -1e100;
  state[1] = 1e100;
  EXPECT_EQ(run(), -2);
}

TEST_F(Improve, UnitShiftsRespectSosAndEqualityRows) {
  // min -x0 - 2 x1 - 3 x2 + 0 x3  s.t.  x0 + x1 + x2 - x3 = 0, SOS1 over
  // x0, x1, x2; integers in [0, 2], x3 continuous in [0, 2], from x0 = 1,
  // x3 = 1: shifts of x0 are repaired through x3; a second SOS nonzero
  // cannot be repaired at a gain.
  TVKmodel *h = load(1, 4, {1, 1, 1, -1}, "=", {0}, {-1, -2, -3, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}, "IIIC");
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1, 2};
  double wt[] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 1, 3, types, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  submit({1, 0, 0, 1}, tvk::HEUR_ROUNDREPAIR);
  double obj = run();
  ASSERT_LT(obj, -1);
  std::vector<double> x = incumbent();
  EXPECT_LE(violation(x), 1e-9);
  int nonzeros = (x[0] > 0) + (x[1] > 0) + (x[2] > 0);
  EXPECT_LE(nonzeros, 1);
  EXPECT_NEAR(obj, -x[0] - 2 * x[1] - 3 * x[2], 1e-9);
}

TEST_F(Improve, AUnitShiftStaysWithinTheBounds) {
  // min 3.5 x - x^2, x integer in [0, 2], x + s = 2 with s in [0, 5], from
  // x = 2 (objective 3). The equality keeps the gradient sweep off x; of
  // the unit shifts the step up would gain more but leaves the bounds, the
  // step down (s repairing the row) gains 0.5.
  TVKmodel *h = load(1, 2, {1, 1}, "=", {2}, {3.5, 0}, {0, 0}, {2, 5}, "IC");
  int q0[] = {0};
  double qv[] = {-1};
  ASSERT_EQ(TVKaddqpterms(h, 1, q0, q0, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  submit({2, 0}, tvk::HEUR_ROUNDREPAIR);
  EXPECT_EQ(run(), 2.5);
  EXPECT_EQ(incumbent(), (std::vector<double>{1, 1}));
}

// A concave term has its least value at a bound: min 3.5 x - x^2, x integer
// in [0, 2] (values 0, 2.5, 3), from x = 2 the gradient sweep goes to 0 at
// once instead of stopping at the stationary point, the maximum.
TEST_F(Improve, AConcaveTermMovesToItsBetterBound) {
  TVKmodel *h = load(1, 1, {1}, "<", {5}, {3.5}, {0}, {2}, "I");
  int q0[] = {0};
  double qv[] = {-1};
  ASSERT_EQ(TVKaddqpterms(h, 1, q0, q0, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  submit({2}, tvk::HEUR_ROUNDREPAIR);
  EXPECT_EQ(run(), 0.0);
  EXPECT_EQ(incumbent(), std::vector<double>{0});
}

TEST_F(Improve, InAParallelRoundThePointIsQueuedWithTheNode) {
  pair();
  submit({1, 0}, tvk::HEUR_ROUNDREPAIR);
  tvk::WorkerContext *worker = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
  w->parallel.store(1);
  double obj = 0;
  EXPECT_EQ(tvk::improveheur(root, worker, worker->heurmeters, state, &obj, &counter), 0);
  w->parallel.store(0);
  EXPECT_EQ(obj, -2);
  // The incumbent is not touched in the round; the node holds the point.
  EXPECT_EQ(tvk::getincumbentobj(w), -1);
  const tvk::SideEffects *se = root->data->sideeffects;
  ASSERT_NE(se, nullptr);
  ASSERT_EQ(se->solcount, 1);
  const tvk::PoolEntry &e = se->sols[0];
  EXPECT_EQ(e.obj, -2);
  ASSERT_NE(e.sol, nullptr);
  EXPECT_EQ(e.sol->source, tvk::HEUR_IMPROVE | tvk::HEUR_IMPROVED);
  ASSERT_NE(e.sol->x, nullptr);
  std::vector<double> x(e.sol->x, e.sol->x + 2);
  EXPECT_EQ(x, (std::vector<double>{0, 1}));
  EXPECT_LE(violation(x), 1e-9);
  // Worked on again, the same point no longer beats the worker's cutoff
  // it lowered: nothing is queued and nothing reported.
  state[1] = 1e100;
  w->parallel.store(1);
  EXPECT_EQ(tvk::improveheur(root, worker, worker->heurmeters, state, &obj, &counter), 0);
  w->parallel.store(0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(se->solcount, 1);
  tvk::freeworkerctx(&worker);
}

struct ImproveMemory : Improve {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
};

TEST_F(ImproveMemory, RunningOutOfMemoryReportsItAndSubmitsNothing) {
  pair();
  submit({1, 0}, tvk::HEUR_ROUNDREPAIR);
  // The row-wise copy is a cache of the model that outlives the call.
  const tvk::RowMatrix *rm = nullptr;
  ASSERT_EQ(tvk::getrowmatrix(E(w), w->model->pdata, &rm), 0);
  bool finished = false;
  long failures = 0;
  for (long k = 0; k < 100 && !finished; k++) {
    SCOPED_TRACE(k);
    const long before = failingalloc::live.load();
    state[1] = 1e100;
    double obj = 0;
    failingalloc::countdown = k;
    int rc = tvk::improveheur(root, nullptr, w->heurmeters, state, &obj, &counter);
    finished = !failingalloc::disarm();
    if (finished) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(obj, -2);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(tvk::getincumbentobj(w), -1);
      EXPECT_EQ(failingalloc::live.load(), before);
      failures++;
    }
  }
  EXPECT_TRUE(finished);
  // The state buffers and the submission allocate: several calls failed.
  EXPECT_GE(failures, 5);
}

TEST_F(Improve, FirstSolutionOfASharedModelIsImprovedToAFeasiblePoint) {
  std::string f = shareddatafile("mip", "sp150x300d.mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &host), 0);
  owned.push_back(host);
  int n = 0, sense = 1;
  ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
  TVKmodel *one = TVKcopymodel(host);
  ASSERT_NE(one, nullptr);
  owned.push_back(one);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "SolutionLimit", 1), 0);
  // Without presolve, heuristics and degenerate moves (which submit
  // repaired points and change the path to the first solution), without
  // relax-and-lift and network cuts (which change that path as well), on one
  // thread (no helper thread hands the search its first point) and with
  // this seed, the first solution lies above the optimum 69 at a point
  // single-column moves improve.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(one), "Heuristics", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "DegenMoves", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "RelaxLiftCuts", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "NetworkCuts", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "Threads", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "Seed", 7), 0);
  ASSERT_EQ(TVKoptimize(one), 0);
  std::vector<double> x1(n);
  double first = 0;
  ASSERT_EQ(TVKgetdblattrarray(one, "X", 0, n, x1.data()), 0);
  ASSERT_EQ(TVKgetdblattr(one, "ObjVal", &first), 0);
  TVKmodel *h = host;
  make(h);
  submit(x1, tvk::HEUR_ROUNDREPAIR);
  double obj = run();
  const double best = listedoptimum("sp150x300d");
  ASSERT_FALSE(std::isnan(best));
  ASSERT_LT(obj, 1e100) << "first " << first << " optimum " << best;
  EXPECT_LT(obj, sense * first - 1e-6);
  EXPECT_GE(obj, sense * best - 1e-6 * (1 + std::fabs(best)));
  EXPECT_NEAR(tvk::getincumbentobj(w), obj, 1e-6 * (1 + std::fabs(obj)));
  EXPECT_LE(violation(incumbent()), 1e-6);
}

}  // namespace
