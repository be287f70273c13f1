// The reduced-cost restricted sub-MIP: what the dual information of a node
// relaxation fixes, when the restricted copy is solved, what reaches the
// search, running out of memory, and a shared model.
#include "heuristics/redcost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "listedoptimum.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

namespace {

// A MIP record over a model, its relaxation record, a root node and a
// relaxation result of the root that the test writes.
struct RedCost : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::MipRelax *relax = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  int n = 0, m = 0;

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    if (relax) tvk::freerelax(E(w), &relax);
    MipTest::TearDown();
  }
  void open(TVKmodel *h) {
    host = h;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(tvk::createrelax(w, 1, &relax, 0, &counter), 0);
  }
  // The root's relaxation result: values x, reduced costs rc, duals pi.
  void result(const std::vector<double> &x, const std::vector<double> &rc, const std::vector<double> &pi) {
    if (root->data->lpresult) tvk::clearnodelpresult(E(w), root);
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    std::fill(r->slack, r->slack + m, 0.0);
    std::copy(x.begin(), x.end(), r->x);
    std::copy(rc.begin(), rc.end(), r->rc);
    std::copy(pi.begin(), pi.end(), r->pi);
  }
  int run(double *obj) { return tvk::reducedcostheur(root, nullptr, relax, obj, &counter, 1e100); }
  // Every solution the search holds, each checked against the model's
  // own data.
  std::vector<std::vector<double>> pool() {
    std::vector<std::vector<double>> sols;
    tvktest::ModelData data = tvktest::readmodeldata(host);
    for (int k = 0; k < w->solpool->count; k++) {
      std::vector<double> x(n);
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (!exists) continue;
      tvktest::Violations v = tvktest::primalviolations(data, x);
      EXPECT_LE(std::max(v.primal, v.integrality), 1e-6) << "pool entry " << k;
      sols.push_back(x);
    }
    return sols;
  }
};

// min a + b + y with a integer in [0, 2], b binary, y in [0, 10] and
// a + b + y >= 1.5: the optimum 1.5 leaves a at 0; with a at 2 the best is 2.
struct RedCostSmall : RedCost {
  void SetUp() override {
    RedCost::SetUp();
    open(load(1, 3, {1, 1, 1}, ">", {1.5}, {1, 1, 1}, {0, 0, 0}, {2, 1, 10}, "IBC"));
  }
};

TEST_F(RedCostSmall, DualInformationDecidesWhatIsFixedAndWhetherTheCopyIsSolved) {
  struct Case {
    const char *what;
    std::vector<double> x, rc, pi;
    double obj;  // submitted objective, 1e100 none
    double a;    // the submitted a
  } cases[] = {
      // a halfway between its bounds goes to its upper bound.
      {"halfway column", {1, 0, 0.5}, {0.5, 0, 0}, {0}, 2, 2},
      // Below halfway it goes to its lower bound.
      {"column near its lower bound", {0.9, 0, 0.6}, {0.5, 0, 0}, {0}, 1.5, 0},
      // The copy's best (2) is worse than the incumbent (1.5): kept out.
      {"worse than the incumbent", {1, 0, 0.5}, {0.5, 0, 0}, {0}, 1e100, 0},
  };
  size_t found = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    result(c.x, c.rc, c.pi);
    double obj = 0;
    ASSERT_EQ(run(&obj), 0);
    EXPECT_NEAR(obj, c.obj, 1e-9);
    if (c.obj < 1e100) {
      found++;
      ASSERT_TRUE(tvk::hasincumbent(w));
      EXPECT_NEAR(tvk::getincumbentobj(w), c.obj, 1e-9);
      EXPECT_NEAR(tvk::getincumbentx(w)[0], c.a, 1e-9);
    }
    EXPECT_EQ(pool().size(), found);
  }
}

// The same model in an environment whose allocations can be made to fail.
struct RedCostMemory : RedCost {
  void SetUp() override {
    ASSERT_EQ(failingalloc::newenv(&env), 0);
    open(load(1, 3, {1, 1, 1}, ">", {1.5}, {1, 1, 1}, {0, 0, 0}, {2, 1, 10}, "IBC"));
  }
};

TEST_F(RedCostMemory, RunningOutOfMemoryReportsItAndLeavesNothingBehind) {
  result({1, 0, 0.5}, {0.5, 0, 0}, {0});
  // Every allocation of the call fails once in turn, up to the first run
  // that reaches none: a failure the call meets is 10001 with nothing
  // submitted and nothing left behind, unless the inner solve absorbs it
  // and goes on.
  int failed = 0;
  long k = 0;
  for (;; k++) {
    ASSERT_LT(k, 100000);
    const long before = failingalloc::live.load();
    double obj = 0;
    failingalloc::countdown = k;
    int rc = run(&obj);
    if (!failingalloc::disarm()) {
      EXPECT_EQ(rc, 0);
      break;
    }
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      failed++;
      EXPECT_EQ(obj, 1e100) << k;
      EXPECT_EQ(failingalloc::live.load(), before) << k;
    } else {
      ASSERT_EQ(rc, 0) << k;
      if (obj == 1e100) {
        EXPECT_EQ(failingalloc::live.load(), before) << k;
      }
    }
  }
  EXPECT_GT(failed, 0);
  // Whatever got through is the copy's best point.
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_NEAR(tvk::getincumbentobj(w), 2, 1e-9);
  EXPECT_EQ(pool().size(), 1u);
}

// min x0 + x1 + x2 with x0 integer in [0, 3], x1 free, x2 binary fixed at
// 1, x0 >= 0.5 and x1 = 1.2: presolve alone solves it.
struct RedCostSettled : RedCost {
  void SetUp() override {
    RedCost::SetUp();
    open(load(2, 3, {1, 0, 0, 0, 1, 0}, ">=", {0.5, 1.2}, {1, 1, 1}, {0, -1e30, 1}, {3, 1e30, 1}, "ICB"));
  }
};

TEST_F(RedCostSettled, NothingToRestrictRunsNoInnerSolve) {
  struct Case {
    const char *what;
    double x0;
    std::vector<double> rc, pi;
    double obj;
  } cases[] = {
      // Reduced costs at most 1e-6 or on a fixed column, a dual on the
      // equality only: nothing changes, and the copy (which presolve would
      // solve) is not solved.
      {"nothing to restrict", 2, {1e-6, -1e-6, 1}, {1e-6, 1}, 1e100},
      // An undefined relaxation value names no bound to fix at.
      {"undefined value", 1e101, {1, 0, 1}, {0, 1}, 1e100},
      // x0 = 2 nearer its upper bound: fixed at 3. The free x1 has no
      // bound to go to and is left alone.
      {"a column fixed, a free one left", 2, {1, 1e-3, 1}, {1e-6, 1}, 5.2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    result({c.x0, 1.2, 1}, c.rc, c.pi);
    double obj = 0;
    ASSERT_EQ(run(&obj), 0);
    EXPECT_NEAR(obj, c.obj, 1e-9);
    EXPECT_EQ(tvk::hasincumbent(w), c.obj < 1e100);
  }
  std::vector<std::vector<double>> sols = pool();
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_EQ(sols[0][0], 3);
}

// Two rows in four general integers in [0, 10] that presolve cannot take
// apart: 3x0 + 5x1 - 2x2 + 7x3 <= 20 and 2x0 - 3x1 + 4x2 + x3 >= 3,
// min -x0 - 2x1 + x2 - 3x3.
struct RedCostRows : RedCost {
  void SetUp() override {
    RedCost::SetUp();
    open(load(2, 4, {3, 5, -2, 7, 2, -3, 4, 1}, "<>", {20, 3}, {-1, -2, 1, -3}, {}, {10, 10, 10, 10}, "IIII"));
  }
};

TEST_F(RedCostRows, ACopyThatPresolveBarelyShrinksIsNotSolved) {
  struct Case {
    const char *what;
    std::vector<double> rc, pi;
    double obj;
  } cases[] = {
      // The first row made an equality keeps every nonzero: not solved,
      // although (2, 0, 0, 2) holds in it.
      {"a row made an equality", {0, 0, 0, 0}, {-0.4, 0}, 1e100},
      // x1 and x2 fixed at 0 as well: 3x0 + 7x3 = 20 leaves x0 = x3 = 2.
      {"two columns fixed too", {0, 1, 1, 0}, {-0.4, 0}, -8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    result({2, 0, 0, 2}, c.rc, c.pi);
    double obj = 0;
    ASSERT_EQ(run(&obj), 0);
    EXPECT_NEAR(obj, c.obj, 1e-9);
    EXPECT_EQ(tvk::hasincumbent(w), c.obj < 1e100);
  }
  std::vector<std::vector<double>> sols = pool();
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_EQ(sols[0], (std::vector<double>{2, 0, 0, 2}));
}

// Shared models: the root relaxation solved on the relaxation record's own
// LP model, whose dual information restricts the copy.
struct RedCostShared : RedCost {
  void fresh() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    SetUp();
  }
  // Solves the relaxation LP and hands its answer to the root; its
  // objective.
  double solveroot() {
    TVKmodel *lp = reinterpret_cast<TVKmodel *>(relax->lpmodel);
    int rows = 0, status = 0;
    double z = NAN;
    EXPECT_EQ(TVKgetintattr(lp, "NumConstrs", &rows), 0);
    EXPECT_EQ(rows, m);
    EXPECT_EQ(TVKoptimize(lp), 0);
    EXPECT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    std::vector<double> x(n), rc(n), pi(m);
    EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "RC", 0, n, rc.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "Pi", 0, m, pi.data()), 0);
    EXPECT_EQ(TVKgetdblattr(lp, "ObjVal", &z), 0);
    result(x, rc, pi);
    return z;
  }
};

TEST_F(RedCostShared, SubmitsOnlyFeasiblePointsAndLeavesTheRelaxationAsItWas) {
  // issue-2290 has columns the scaling gives factors other than 1: a copy
  // of the scaled data would be another model.
  const char *models[] = {"p01", "scp_e40_s60_sd137_sparse", "issue-2290", "mis_n40_sd137_planar_uniform"};
  int found = 0;
  for (const char *name : models) {
    SCOPED_TRACE(name);
    fresh();
    std::string f = shareddatafile("mip", std::string(name) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    open(h);
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
    const double z = solveroot();
    const tvk::ProblemData *lpd = relax->lpmodel->pdata;
    const bool scaled = lpd->colscale != nullptr;
    const int flipped = lpd->colflipped;
    double obj = 0;
    ASSERT_EQ(run(&obj), 0);
    const double best = listedoptimum(name), tol = 1e-6 * (1 + std::fabs(best));
    ASSERT_FALSE(std::isnan(best));
    std::vector<std::vector<double>> sols = pool();
    EXPECT_EQ(sols.size(), obj < 1e100 ? 1u : 0u);
    if (std::string(name) == "issue-2290") {
      EXPECT_LT(obj, 1e100);
    }
    if (obj < 1e100) {
      found++;
      EXPECT_GE(obj, sense * best - tol);
      EXPECT_NEAR(tvk::getincumbentobj(w), obj, tol);
    }
    // The relaxation keeps its scaling and its answer.
    EXPECT_EQ(lpd->colscale != nullptr, scaled);
    EXPECT_EQ(lpd->colflipped, flipped);
    EXPECT_NEAR(solveroot(), z, 1e-7 * (1 + std::fabs(z)));
  }
  // The root restriction of the first three leaves a small MIP with a
  // point today; should the root vertex change, at least two keep one.
  EXPECT_GE(found, 2);
}

}  // namespace
