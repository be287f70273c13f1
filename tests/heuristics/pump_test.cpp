// The feasibility pump at the root: the rounded point it pursues, its
// cycle flip, its skip and end lines, and the points it submits, each
// checked on the model's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../mip/mipfixture.h"
#include "heuristics/pump.h"
#include "listedoptimum.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace {

// A MIP record over a model, its relaxation record and a root node whose
// relaxation result and basis come from solving the relaxation LP.
struct Pump : MipTest {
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
  // The record over h with PumpPasses passes; the root gets the solved
  // relaxation, its values replaced by x when given; basis 0 leaves the
  // root without a basis.
  void open(TVKmodel *h, int passes, const std::vector<double> &x = {}, bool basis = true) {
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
    capture(w);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model)), "PumpPasses", passes), 0);
    TVKmodel *lp = reinterpret_cast<TVKmodel *>(relax->lpmodel);
    int status = 0;
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, r->x), 0);
    if (!x.empty()) std::copy(x.begin(), x.end(), r->x);
    r->lpstatus = TVK_OPTIMAL;
    if (!basis) return;
    tvk::NodeData *d = root->data;
    d->colstat = tvk::envalloc<int32_t>(E(w), static_cast<size_t>(n + m) + 1);
    ASSERT_NE(d->colstat, nullptr);
    d->rowstat = d->colstat + n;
    d->basisrows = m;
    ASSERT_EQ(TVKgetintattrarray(lp, "VBasis", 0, n, d->colstat), 0);
    ASSERT_EQ(TVKgetintattrarray(lp, "CBasis", 0, m, d->rowstat), 0);
  }
  int run() { return tvk::feaspumpheur(root, relax, &counter); }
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
  bool logged(const std::string &line) const { return log.find(line) != std::string::npos; }
};

// min -x over binary x with x + y >= 0.3 (y continuous in [0, 1]): the LP
// optimum is x = 1; the pump starts from the given value of x instead.
TVKmodel *binarymodel(Pump &t, double xlow) {
  return t.load(1, 2, {1, 1}, ">", {xlow}, {-1, 0}, {0, 0}, {1, 1}, "BC");
}

TEST_F(Pump, RoundedPointOfTheFirstPassIsPursuedNotFlipped) {
  // From x = 0.3 the first pass rounds to 0 and the distance LP reaches 0
  // at once. A pass that flipped the fresh rounding would chase x = 1.
  open(binarymodel(*this, 0.0), 20, {0.3, 0.0});
  ASSERT_EQ(run(), 0);
  std::vector<std::vector<double>> sols = pool();
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_EQ(sols[0][0], 0.0);
  EXPECT_TRUE(logged("Feasibility pump: pass 1, found feasible solution\n")) << log;
}

TEST_F(Pump, RepeatedRoundingIsFlippedTowardTheRelaxation) {
  // 2 x1 + 2 x2 >= 0.9 over binaries: the relaxation x = (0.45, 0) rounds
  // to (0, 0), whose nearest LP point has one column at 0.45 again, and so
  // on; the flip of the repeated rounding sets that column to 1 (the other
  // is integral and stays).
  TVKmodel *h = load(1, 2, {2, 2}, ">", {0.9}, {1, 1.5}, {0, 0}, {1, 1}, "BB");
  open(h, 20);
  ASSERT_EQ(run(), 0);
  std::vector<std::vector<double>> sols = pool();
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_EQ(sols[0][0] + sols[0][1], 1.0);
  EXPECT_TRUE(logged("found feasible solution\n")) << log;
}

TEST_F(Pump, PassLimitsAndSkips) {
  struct Case {
    const char *what;
    int passes;
    bool basis, sos;
    const char *line;  // the pump's only line; null: silent
  } cases[] = {
      {"off", 0, true, false, nullptr},
      {"automatic", -1, true, false, nullptr},
      {"one pass", 1, true, false, "Feasibility pump: no solution found in 1 passes\n"},
      {"no basis", 20, false, false, "Feasibility pump skipped - no warm start basis\n"},
      {"sos", 20, true, true, "Feasibility pump skipped - SOS constraints in model\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TVKmodel *h = binarymodel(*this, 0.0);
    if (c.sos) {
      int beg = 0, ind[2] = {0, 1};
      double wt[2] = {1, 2};
      int type = 1;
      ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    open(h, c.passes, {0.3, 0.0}, c.basis);
    const double before = counter.work;
    ASSERT_EQ(run(), 0);
    const double after = counter.work;
    // A second run leaves the memory as it found it: the pump LP and the
    // pump's arrays are freed (the first copy of a model may leave caches
    // on the copied model).
    TVKmodel *own = reinterpret_cast<TVKmodel *>(w->model);
    double mem0 = 0, mem1 = 0;
    ASSERT_EQ(TVKgetdblattr(own, "MemUsed", &mem0), 0);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(TVKgetdblattr(own, "MemUsed", &mem1), 0);
    EXPECT_EQ(mem1, mem0) << (mem1 - mem0) * 1e9 << " bytes";
    EXPECT_TRUE(pool().empty());
    if (!c.line) {
      EXPECT_EQ(log.find("Feasibility pump"), std::string::npos) << log;
      EXPECT_EQ(after, before);
    } else {
      EXPECT_TRUE(logged(c.line)) << log;
      EXPECT_EQ(log.find("Feasibility pump: pass"), std::string::npos) << log;
    }
  }
}

TEST_F(Pump, SharedModelsGetOnlyFeasiblePoints) {
  // Binary models and one with general integers: the pump finds a point
  // on each; the objective can be no better than the listed optimum.
  const char *models[] = {"p01", "2171", "bpc_n25_c200_sd137_clique_uniform", "sp150x300d"};
  for (const char *name : models) {
    SCOPED_TRACE(name);
    fresh();
    std::string f = shareddatafile("mip", std::string(name) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    open(h, 200);
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
    ASSERT_EQ(run(), 0);
    std::vector<std::vector<double>> sols = pool();
    EXPECT_FALSE(sols.empty()) << log;
    const double best = listedoptimum(name), tol = 1e-6 * (1 + std::fabs(best));
    ASSERT_FALSE(std::isnan(best));
    if (tvk::hasincumbent(w)) {
      EXPECT_GE(tvk::getincumbentobj(w), sense * best - tol);
    }
    EXPECT_TRUE(logged("found feasible solution\n")) << log;
  }
}

}  // namespace
