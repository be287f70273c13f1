// The randomised rounding pump: which columns twenty agreeing rounds fix,
// the points it submits (checked on the model's own data), and runs that
// repeat exactly under one Seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../mip/mipfixture.h"
#include "heuristics/pump2.h"
#include "listedoptimum.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace {

// A MIP record over a model and a root node whose relaxation values are
// given, or taken from solving the relaxation LP.
struct SlamPump : MipTest {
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
    relax = nullptr;
    MipTest::TearDown();
  }
  void fresh() {
    TearDown();
    owned.clear(), linked.clear(), records.clear();
    log.clear();
    SetUp();
  }
  void open(TVKmodel *h, int seed, const std::vector<double> &x = {}) {
    host = h;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "Seed", seed), 0);
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    r->lpstatus = TVK_OPTIMAL;
    if (!x.empty()) {
      std::copy(x.begin(), x.end(), r->x);
      return;
    }
    ASSERT_EQ(tvk::createrelax(w, 1, &relax, 0, &counter), 0);
    TVKmodel *lp = reinterpret_cast<TVKmodel *>(relax->lpmodel);
    int status = 0;
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, r->x), 0);
  }
  int run() { return tvk::slampumpheur(root, &counter); }
  // Every solution the search holds, each checked on the model's data.
  std::vector<std::vector<double>> pool() {
    std::vector<std::vector<double>> sols;
    tvktest::ModelData data = tvktest::readmodeldata(host);
    for (int k = 0; k < w->solpool->count; k++) {
      std::vector<double> xs(n);
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, xs.data(), &exists), 0);
      if (!exists) continue;
      tvktest::Violations v = tvktest::primalviolations(data, xs);
      EXPECT_LE(std::max(v.primal, v.integrality), 1e-6) << "pool entry " << k;
      sols.push_back(xs);
    }
    return sols;
  }
};

TEST_F(SlamPump, AgreeingRoundsFixOnlyTheNearestValueOrTheOneAbove) {
  // Four integer columns in [0, 5], each with one bound row that makes
  // every round give the same value; the objective pushes each column to
  // the end of its range away from that value, so the sub-MIP's point
  // shows which columns were fixed:
  //   x0 = 2.7, x0 >= 2.5: every round 3, the nearest value: fixed at 3;
  //   x1 = 2.7, x1 <= 2.8: every round 2, below the nearest: stays free;
  //   x2 = 2.3, x2 <= 2.5: every round 2, the nearest value: fixed at 2;
  //   x3 = 2.3, x3 >= 2.2: every round 3, the one above: fixed at 3.
  // With nothing fixed the optimum would be (5, 0, 0, 5).
  TVKmodel *h = load(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "><<>", {2.5, 2.8, 2.5, 2.2},
                     {-1, 1, 1, -1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIII");
  open(h, 0, {2.7, 2.7, 2.3, 2.3});
  ASSERT_EQ(run(), 0);
  std::vector<std::vector<double>> sols = pool();
  ASSERT_FALSE(sols.empty());
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_NEAR(tvk::getincumbentobj(w), -3 + 0 + 2 - 3, 1e-9);
}

TEST_F(SlamPump, FindsAFeasiblePointOnBinaryModels) {
  // A small covering model (min x0 + x1 + x2 + x3, every pair of the
  // first three covers, x3 >= 1) from x = (0.5, 0.5, 0.5, 1): x3 agrees in
  // every round and is fixed, the rest is left to the sub-MIP, whose
  // optimum is 3. Then shared binary models from their relaxation: a point
  // is found and is no better than the optimum.
  {
    TVKmodel *h = load(4, 4, {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1}, ">>>>", {1, 1, 1, 1},
                       {1, 1, 1, 1}, {}, {1, 1, 1, 1}, "BBBB");
    open(h, 0, {0.5, 0.5, 0.5, 1});
    ASSERT_EQ(run(), 0);
    std::vector<std::vector<double>> sols = pool();
    ASSERT_FALSE(sols.empty());
    EXPECT_NEAR(tvk::getincumbentobj(w), 3, 1e-9);
  }
  const char *models[] = {"p01", "sp150x300d"};
  for (const char *name : models) {
    SCOPED_TRACE(name);
    fresh();
    std::string f = shareddatafile("mip", std::string(name) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    open(h, 0);
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
    ASSERT_EQ(run(), 0);
    std::vector<std::vector<double>> sols = pool();
    EXPECT_FALSE(sols.empty());
    const double best = listedoptimum(name), tol = 1e-6 * (1 + std::fabs(best));
    ASSERT_FALSE(std::isnan(best));
    ASSERT_TRUE(tvk::hasincumbent(w));
    EXPECT_GE(tvk::getincumbentobj(w), sense * best - tol);
  }
}

TEST_F(SlamPump, RunsRepeatUnderOneSeed) {
  // Integer columns at fractional points with no row fixing them: which
  // columns agree in all rounds depends on the draws alone. Two runs with
  // one Seed do the same work and submit the same points.
  std::string f = shareddatafile("mip", "p01.mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  std::vector<double> work;
  std::vector<std::vector<std::vector<double>>> found;
  for (int seed : {7, 7, 8}) {
    fresh();
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    open(h, seed);
    ASSERT_EQ(run(), 0);
    work.push_back(counter.work);
    found.push_back(pool());
  }
  EXPECT_EQ(work[0], work[1]);
  EXPECT_EQ(found[0], found[1]);
  EXPECT_GT(work[0], 0);
}

}  // namespace
