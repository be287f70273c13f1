// RINS neighbourhoods around an incumbent: the ordered fixing lists (the
// agreement block, the pool mean, the targets), the outcome the adaptive
// mode records, and improvements found on shared models from a first
// solution.
#include "heuristics/rins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "listedoptimum.h"
#include "../mip/mipfixture.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace {

constexpr int NX = 30;      // binaries x0..x29
constexpr int Z = NX;       // integer z in [0, 5]
constexpr int Y = NX + 1;   // continuous y in [0, 10]
constexpr int N = NX + 2;
constexpr double ALMOST3 = 2.9999999;

struct Rins : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  tvk::RandState rand{12345};

  // min sum x + z + 0.5 y  s.t.  sum x + z + y >= 1: the optimum 0.5 at
  // y = 1; z = 3 alone is a feasible, worse point.
  void SetUp() override {
    MipTest::SetUp();
    build();
  }
  void build() {
    std::vector<double> a(N, 1.0), obj(N, 1.0), lb(N, 0.0), ub(N, 1.0);
    obj[Y] = 0.5;
    ub[Z] = 5;
    ub[Y] = 10;
    std::string vtype(NX, 'B');
    vtype += "IC";
    TVKmodel *h = load(1, N, a, ">", {1}, obj, lb, ub, vtype.c_str());
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  // A point with z at zval, the listed binaries at 1 and y at yval.
  static std::vector<double> point(double zval, std::vector<int> ones = {}, double yval = 0) {
    std::vector<double> x(N, 0.0);
    for (int j : ones) x[j] = 1;
    x[Z] = zval;
    x[Y] = yval;
    return x;
  }
  void submit(const std::vector<double> &x) {
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, 5, 1, &out, nullptr), 0);
  }
  // The node relaxation: values x, reduced costs rc, bound.
  void relax(const std::vector<double> &x, const std::vector<double> &rc, double bound) {
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * N + 2);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + N;
    r->rc = r->slack + 1;
    r->pi = r->rc + N;
    std::copy(x.begin(), x.end(), r->x);
    std::copy(rc.begin(), rc.end(), r->rc);
    root->data->bound = bound;
  }
  struct List {
    std::vector<int32_t> cols;
    std::vector<double> targets;
    int nforce = -1;
    double target(int col) const {
      for (size_t i = 0; i < cols.size(); i++)
        if (cols[i] == col) return targets[i];
      return NAN;
    }
  };
  List fixlist(int mode) {
    List l;
    l.cols.resize(N);
    l.targets.resize(N);
    int count = -1;
    EXPECT_EQ(tvk::rinsfixlist(root, &rand, mode, l.cols.data(), l.targets.data(), &count, &l.nforce, &counter), 0);
    l.cols.resize(std::max(count, 0));
    l.targets.resize(std::max(count, 0));
    return l;
  }
  List poollist() {
    List l;
    l.cols.resize(N);
    l.targets.resize(N);
    int count = -1;
    EXPECT_EQ(tvk::rinspoollist(root, &rand, l.cols.data(), l.targets.data(), &count, &counter), 0);
    l.cols.resize(std::max(count, 0));
    l.targets.resize(std::max(count, 0));
    return l;
  }
};

TEST_F(Rins, TheAgreementBlockIsFixedInModeZeroInReducedCostOrder) {
  submit(point(ALMOST3));
  ASSERT_TRUE(tvk::hasincumbent(w));
  ASSERT_EQ(tvk::getincumbentx(w)[Z], ALMOST3);
  std::vector<double> rc(N, 0.0);
  rc[4] = -0.5;
  rc[2] = 0.3;
  const int nint = NX + 1;
  struct Case {
    const char *what;
    bool relaxation;
    std::vector<int> disagree;  // columns the relaxation moves, least first
    double shift[3];
  } cases[] = {
      {"relaxation agrees everywhere", true, {}, {}},
      {"no relaxation", false, {}, {}},
      {"three columns disagree", true, {3, 7, 11}, {0.2, 0.5, 0.9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (root->data->lpresult) tvk::clearnodelpresult(E(w), root);
    if (c.relaxation) {
      std::vector<double> xbar = point(ALMOST3);
      for (size_t k = 0; k < c.disagree.size(); k++) xbar[c.disagree[k]] = c.shift[k];
      relax(xbar, rc, 0.5);
    }
    List l = fixlist(0);
    // Every integer column is listed; y is in no SOS, product or function.
    ASSERT_EQ(static_cast<int>(l.cols.size()), nint);
    EXPECT_EQ(l.nforce, nint - static_cast<int>(c.disagree.size()));
    EXPECT_EQ(l.target(Z), 3);
    for (int j = 0; j < NX; j++) {
      // Disagreeing columns target the working point: the relaxation's
      // value rounded, or (once in a while) the incumbent's.
      auto k = std::find(c.disagree.begin(), c.disagree.end(), j);
      const double t = l.target(j);
      if (k == c.disagree.end()) {
        EXPECT_EQ(t, 0) << j;
      } else {
        EXPECT_TRUE(t == 0 || t == std::floor(c.shift[k - c.disagree.begin()] + 0.5)) << j;
      }
    }
    if (c.relaxation) {
      // Agreeing columns of largest reduced-cost magnitude first; the
      // others behind them by growing disagreement.
      EXPECT_EQ(l.cols[0], 4);
      EXPECT_EQ(l.cols[1], 2);
      std::vector<int32_t> tail(l.cols.end() - static_cast<long>(c.disagree.size()), l.cols.end());
      EXPECT_EQ(tail, std::vector<int32_t>(c.disagree.begin(), c.disagree.end()));
    }
    // The other modes fix nothing by force.
    EXPECT_EQ(fixlist(1).nforce, 0);
    List two = fixlist(2);
    EXPECT_EQ(two.nforce, 0);
    EXPECT_EQ(two.target(Z), 3);
  }
}

TEST_F(Rins, ModeZeroFixesTheAgreeingColumnsAndSearchesTheRest) {
  submit(point(ALMOST3));
  ASSERT_TRUE(tvk::hasincumbent(w));
  std::vector<double> rc(N, 0.0);
  // Agreeing everywhere with fraction 0: every integer column is fixed by
  // force (z, which the cutoff refuses at 3, at its neighbour), so the
  // better point found keeps every binary at 0.
  relax(point(ALMOST3), rc, 0.5);
  double obj = 0;
  ASSERT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 0, nullptr, &obj, &counter, 0.0, 1e100), 0);
  EXPECT_LT(obj, ALMOST3 - 1e-6);
  EXPECT_EQ(root->data->rinsmarks[0], 1);
  EXPECT_EQ(root->data->rinsmarks[1], 0);
  ASSERT_NEAR(tvk::getincumbentobj(w), obj, 1e-9);
  const double *x = tvk::getincumbentx(w);
  for (int j = 0; j < NX; j++) EXPECT_EQ(x[j], 0) << j;
  EXPECT_GE(x[Z], 1);
  // The relaxation leaves x5 and z: the first beyond the block is fixed,
  // the last (z) stays free and the sub-MIP reaches the optimum.
  tvk::clearnodelpresult(E(w), root);
  std::vector<double> xbar = point(ALMOST3);
  xbar[5] = 0.3;
  xbar[Z] = 1.5;
  relax(xbar, rc, 0.5);
  ASSERT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 0, nullptr, &obj, &counter, 0.0, 1e100), 0);
  EXPECT_NEAR(obj, 0.5, 1e-9);
  EXPECT_NEAR(tvk::getincumbentobj(w), 0.5, 1e-9);
  EXPECT_NEAR(tvk::getincumbentx(w)[Y], 1, 1e-9);
}

TEST_F(Rins, ModeOneRecordsItsOutcome) {
  // Nothing better than an optimal incumbent: a quick proof asks for less
  // fixing.
  submit(point(0, {}, 1));
  std::vector<double> rc(N, 0.0);
  std::vector<double> xbar = point(0, {}, 1);
  relax(xbar, rc, 0.5);
  int32_t adjust = 0;
  double obj = 0;
  ASSERT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 1, &adjust, &obj, &counter, 0.0, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(adjust, -1);
  EXPECT_EQ(root->data->rinsmarks[1], 1);
}

TEST_F(Rins, ModeOneLeavesTheAdjustmentWhenItFindsAPoint) {
  submit(point(ALMOST3));
  std::vector<double> rc(N, 0.0);
  std::vector<double> xbar = point(ALMOST3);
  xbar[Z] = 0;  // z disagrees most: last in the list, left free
  relax(xbar, rc, 0.5);
  int32_t adjust = 1;
  double obj = 0;
  ASSERT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 1, &adjust, &obj, &counter, 0.0, 1e100), 0);
  EXPECT_NEAR(obj, 0.5, 1e-9);
  EXPECT_EQ(adjust, 1);
}

TEST_F(Rins, PoolListAveragesTheFirstFivePoolSolutions) {
  // Pool order by objective: the incumbent (z a hair below 3), then x0,
  // x0..x1, x0..x2, x0..x3 with z = 3, then two with x24..x29.
  // Submitted worst first, so that each one improves on the last.
  submit(point(3, {0}));
  submit(point(ALMOST3));
  ASSERT_EQ(w->solpool->count, 2);
  // Two solutions: no list, no draw, no work.
  const tvk::RandState before = rand;
  const double work = counter.work;
  EXPECT_TRUE(poollist().cols.empty());
  EXPECT_EQ(rand.state, before.state);
  EXPECT_EQ(counter.work, work);
  double obj = 0;
  EXPECT_EQ(tvk::rinspoolheur(root, nullptr, &rand, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(counter.work, work);

  freesolpool(E(w), &w->solpool);
  ASSERT_EQ(tvk::newsolpool(w), 0);
  submit(point(3, {24, 25, 26, 27, 28, 29}));
  submit(point(3, {25, 26, 27, 28, 29}));
  submit(point(3, {0, 1, 2, 3}));
  submit(point(3, {0, 1, 2}));
  submit(point(3, {0, 1}));
  submit(point(3, {0}));
  submit(point(ALMOST3));
  ASSERT_EQ(w->solpool->count, 7);
  ASSERT_EQ(tvk::getincumbentx(w)[Z], ALMOST3);
  List l = poollist();
  ASSERT_GE(l.cols.size(), static_cast<size_t>(NX + 1));
  // Mean of the first five: x0 0.8, x1 0.6, x2 0.4, x3 0.2, x29 0 (with
  // all seven x29 would be 2/7 and come before x3).
  EXPECT_EQ(std::vector<int32_t>(l.cols.begin(), l.cols.begin() + 4), (std::vector<int32_t>{0, 1, 2, 3}));
  // Integer targets round the incumbent to the nearest integer.
  EXPECT_EQ(l.target(Z), 3);
  for (int j = 0; j < NX; j++) EXPECT_EQ(l.target(j), 0) << j;
  // y agrees with the mean; it joins on odd draws only, at the incumbent.
  const double ty = l.target(Y);
  EXPECT_TRUE(std::isnan(ty) || ty == 0);
  EXPECT_EQ(tvk::rinspoolheur(root, nullptr, &rand, &obj, &counter, 1e100), 0);
  EXPECT_GT(counter.work, work);
}

TEST_F(Rins, NothingWithoutAReferencePoint) {
  List l = fixlist(0);
  EXPECT_TRUE(l.cols.empty());
  double obj = 0;
  int32_t adjust = 0;
  EXPECT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 0, &adjust, &obj, &counter, 0.5, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(root->data->rinsmarks[0], 0);
  EXPECT_EQ(tvk::rinsweightheur(root, nullptr, &rand, &adjust, &obj, &counter, 1e100), 0);
  EXPECT_EQ(tvk::rinspoolheur(root, nullptr, &rand, &obj, &counter, 1e100), 0);
  EXPECT_EQ(adjust, 0);
  EXPECT_EQ(obj, 1e100);
}

TEST_F(Rins, AWorkerWithASuspendedSubMipStartsNoOther) {
  submit(point(ALMOST3));
  relax(point(ALMOST3), std::vector<double>(N, 0.0), 0.5);
  tvk::WorkerContext *worker = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
  // Only the slot's occupancy is looked at.
  worker->submipmodel = reinterpret_cast<tvk::Model *>(w->model);
  const double work = counter.work;
  double obj[3] = {0, 0, 0};
  int32_t adjust = 0;
  EXPECT_EQ(tvk::rinsfixheur(root, worker, &rand, 0, &adjust, &obj[0], &counter, 0.0, 1e100), 0);
  EXPECT_EQ(tvk::rinsweightheur(root, worker, &rand, &adjust, &obj[1], &counter, 1e100), 0);
  EXPECT_EQ(tvk::rinspoolheur(root, worker, &rand, &obj[2], &counter, 1e100), 0);
  worker->submipmodel = nullptr;
  tvk::freeworkerctx(&worker);
  for (double o : obj) EXPECT_EQ(o, 1e100);
  EXPECT_EQ(adjust, 0);
  EXPECT_EQ(root->data->rinsmarks[0], 0);
  EXPECT_EQ(counter.work, work);
  EXPECT_NEAR(tvk::getincumbentobj(w), ALMOST3, 1e-9);
  // Without the worker the same call runs.
  EXPECT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 0, &adjust, &obj[0], &counter, 0.0, 1e100), 0);
  EXPECT_EQ(root->data->rinsmarks[0], 1);
  EXPECT_GT(counter.work, work);
}

struct RinsSmall : MipTest {};

TEST_F(RinsSmall, FixingRinsLeavesModelsOfFewerThanThirtyColumnsAlone) {
  for (int n : {29, 30}) {
    SCOPED_TRACE(n);
    std::vector<double> a(n, 1.0), obj(n, 1.0), ub(n, 1.0);
    TVKmodel *h = load(1, n, a, ">", {1}, obj, {}, ub, std::string(n, 'B').c_str());
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 0);
    tvk::MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    tvk::NodeHandle *node = nullptr;
    ASSERT_EQ(tvk::createnode(nullptr, w, &node), 0);
    w->root = node;
    std::vector<double> x(n, 1.0);
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, 5, 1, &out, nullptr), 0);
    tvk::RandState rand{7};
    double o = 0;
    const double work = counter.work;
    EXPECT_EQ(tvk::rinsfixheur(node, nullptr, &rand, 0, nullptr, &o, &counter, 0.01, 1e100), 0);
    EXPECT_EQ(node->data->rinsmarks[0], n >= 30 ? 1 : 0);
    EXPECT_EQ(counter.work > work, n >= 30);
    tvk::releasenode(E(w), node, nullptr, 0);
  }
}

// The same model in an environment whose allocations can be made to fail.
struct RinsMemory : Rins {
  void SetUp() override {
    ASSERT_EQ(failingalloc::newenv(&env), 0);
    build();
  }
};

TEST_F(RinsMemory, RunningOutOfMemoryReportsItAndLeavesNothingBehind) {
  submit(point(3, {0, 1}));
  submit(point(3, {0}));
  submit(point(ALMOST3));
  relax(point(ALMOST3), std::vector<double>(N, 0.0), 0.5);
  // The buffers of each call come before any sub-solve: failing any of
  // them ends the call with 10001 and no objective.
  struct Case {
    const char *what;
    int buffers;
  } cases[] = {{"fixing RINS", 5}, {"weighted RINS", 5}, {"pool RINS", 6}};
  for (int h = 0; h < 3; h++) {
    SCOPED_TRACE(cases[h].what);
    for (long k = 0; k < cases[h].buffers; k++) {
      const long before = failingalloc::live.load();
      double obj = 0;
      int32_t adjust = 0;
      failingalloc::countdown = k;
      int rc = h == 0   ? tvk::rinsfixheur(root, nullptr, &rand, 0, &adjust, &obj, &counter, 0.5, 1e100)
               : h == 1 ? tvk::rinsweightheur(root, nullptr, &rand, &adjust, &obj, &counter, 1e100)
                        : tvk::rinspoolheur(root, nullptr, &rand, &obj, &counter, 1e100);
      EXPECT_TRUE(failingalloc::disarm()) << k;
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << k;
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(adjust, 0);
      EXPECT_EQ(failingalloc::live.load(), before) << k;
    }
  }
}

// A shared model with a first (feasible, usually not optimal) solution as
// the incumbent and its LP relaxation as the node relaxation of the root.
struct RinsShared : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  int n = 0, m = 0, sense = 1;
  double first = NAN;

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    MipTest::TearDown();
  }
  // A new environment for the next model.
  void fresh() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    SetUp();
  }
  void open(const std::string &name) {
    std::string f = shareddatafile("mip", name + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &host), 0);
    owned.push_back(host);
    ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(host, "NumConstrs", &m), 0);
    ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    // The tree search stopped at its first solution (found by the search
    // itself: the heuristics, RINS among them, stay out of it, and so do
    // the degenerate moves, which submit repaired points and change the
    // path to the first solution).
    TVKmodel *one = TVKcopymodel(host);
    ASSERT_NE(one, nullptr);
    owned.push_back(one);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "SolutionLimit", 1), 0);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(one), "Heuristics", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(one), "DegenMoves", 0), 0);
    ASSERT_EQ(TVKoptimize(one), 0);
    std::vector<double> x1(n);
    ASSERT_EQ(TVKgetdblattrarray(one, "X", 0, n, x1.data()), 0);
    ASSERT_EQ(TVKgetdblattr(one, "ObjVal", &first), 0);
    TVKmodel *rel = nullptr;
    ASSERT_EQ(TVKrelaxmodel(host, &rel), 0);
    owned.push_back(rel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(rel), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(rel), 0);
    std::vector<double> xr(n), rc(n);
    double zr = 0;
    ASSERT_EQ(TVKgetdblattrarray(rel, "X", 0, n, xr.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(rel, "RC", 0, n, rc.data()), 0);
    ASSERT_EQ(TVKgetdblattr(rel, "ObjVal", &zr), 0);

    tvk::workcounterinit(&counter, 0);
    w = record(host);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x1.data(), 0, 5, 1, &out, nullptr), 0);
    ASSERT_TRUE(tvk::hasincumbent(w));
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    std::copy(xr.begin(), xr.end(), r->x);
    std::copy(rc.begin(), rc.end(), r->rc);
    root->data->bound = sense * zr;
  }
  // The largest bound, row or integrality violation of x on the model.
  double violation(const std::vector<double> &x) const {
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    return std::max(v.primal, v.integrality);
  }
};

TEST_F(RinsShared, ModeZeroImprovesFirstSolutionsWithFeasiblePointsOnly) {
  const char *models[] = {"p01", "mis_n40_sd137_planar_uniform", "jssp_ft06", "atm_5_10_1", "bppc8-02"};
  int tried = 0, improved = 0;
  for (const char *name : models) {
    SCOPED_TRACE(name);
    fresh();
    open(name);
    if (IsSkipped()) return;
    tvk::RandState rand{static_cast<uint64_t>(0x5eed)};
    double obj = 0;
    ASSERT_EQ(tvk::rinsfixheur(root, nullptr, &rand, 0, nullptr, &obj, &counter, 0.01, 1e100), 0);
    const double best = listedoptimum(name);
    const double tol = 1e-6 * (1 + std::fabs(best));
    ASSERT_FALSE(std::isnan(best));
    for (int k = 0; k < w->solpool->count; k++) {
      std::vector<double> x(n);
      int exists = 0;
      ASSERT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (exists) {
        EXPECT_LE(violation(x), 1e-6) << "pool entry " << k;
      }
    }
    if (sense * first <= sense * best + tol) continue;  // the first solution is optimal already
    tried++;
    if (obj < 1e100) {
      // The reported objective is that of the new incumbent, in the
      // search's minimising sense, and no better than the optimum.
      EXPECT_NEAR(tvk::getincumbentobj(w), obj, tol);
      EXPECT_GE(obj, sense * best - tol);
      if (obj < sense * first - tol) improved++;
    }
  }
  // The restart's call (fraction 0.01) improves first solutions that are
  // not optimal already: jssp_ft06's and bppc8-02's today. A neighbourhood
  // need not hold a better point (atm_5_10_1's first solution has none
  // within its fixings), so not every tried one must improve; should the
  // search come to stop at optimal first solutions, widen the list.
  EXPECT_GE(tried, 2);
  EXPECT_GE(improved, 2);
}

}  // namespace
