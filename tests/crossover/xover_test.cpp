// Crossover from perturbed optimal pairs handed over as PStart and DStart:
// the basis it reaches is optimal by the conditions computed from the
// model's data, and its objective is the simplex optimum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossover/crossover.h"
#include "xoverfixture.h"
#include "torvek_c.h"

namespace {

using xover::Answer;
using xover::Data;

struct Crossover : ::testing::Test {
  TVKenv *henv = nullptr;
  std::vector<TVKmodel *> models;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<Crossover *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    for (TVKmodel *h : models) TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  TVKmodel *own(TVKmodel *h) {
    if (h) models.push_back(h);
    if (h) TVKsetlogcallbackfunc(h, capture, this);
    return h;
  }
  TVKmodel *netlib(const std::string &name) {
    std::string dir = xover::netlibdir();
    if (dir.empty()) return nullptr;
    TVKmodel *h = nullptr;
    if (TVKreadmodel(henv, (dir + "/" + name + ".mps.gz").c_str(), &h)) return nullptr;
    return own(h);
  }
  int logged(const std::string &text) const {
    int c = 0;
    for (const std::string &l : lines) c += l.find(text) != std::string::npos;
    return c;
  }
};

// The dual simplex optimum, then crossover from its perturbed pair.
struct Outcome {
  Answer simplex, cross;
  xover::Kkt kkt;
};

Outcome solveandcross(TVKmodel *h, int threads, int presolve = 0, double eps = 1e-6) {
  Outcome o;
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
  EXPECT_EQ(TVKsetintparam(e, "Threads", threads), 0);
  EXPECT_EQ(TVKsetintparam(e, "Method", 1), 0);
  EXPECT_EQ(TVKoptimize(h), 0);
  Data d = xover::readdata(h);
  o.simplex = xover::readanswer(h, d, false);
  std::vector<double> x, pi;
  xover::perturb(d, o.simplex, eps, &x, &pi);
  EXPECT_EQ(TVKreset(h, 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Method", 2), 0);
  EXPECT_EQ(TVKsetdblattrarray(h, "PStart", 0, d.n, x.data()), 0);
  EXPECT_EQ(TVKsetdblattrarray(h, "DStart", 0, d.m, pi.data()), 0);
  EXPECT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(TVKoptimize(h), 0);
  o.cross = xover::readanswer(h, d);
  o.kkt = xover::checkkkt(d, o.cross);
  EXPECT_EQ(o.kkt.basic, d.m);
  return o;
}

void expectoptimal(const Outcome &o, const std::string &name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(o.simplex.status, TVK_OPTIMAL);
  EXPECT_EQ(o.cross.status, TVK_OPTIMAL);
  EXPECT_NEAR(o.cross.obj, o.simplex.obj, 1e-9 * (1 + std::fabs(o.simplex.obj)));
  EXPECT_LT(o.kkt.primal, 1e-6);
  EXPECT_LT(o.kkt.dual, 1e-6);
  EXPECT_LT(o.kkt.compl_, 1e-6);
}

TEST_F(Crossover, SmallNetlibLpsReachAnOptimalBasisFromAPerturbedOptimum) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "boeing2"}) {
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Outcome o = solveandcross(h, 1);
    expectoptimal(o, name);
    EXPECT_EQ(logged("LP warm-start: perform crossover with primal and dual start vectors\n"), 1) << name;
    EXPECT_GE(logged("Crossover time: "), 1) << name;
    lines.clear();
  }
}

// Netlib LPs on which the pushes defer factor updates and apply them
// together, the later ones after the earlier ones added row etas: the
// factor each push leaves agrees with its basis, and the optimum is met.
TEST_F(Crossover, DeferredUpdatesLeaveAFactorOfTheBasis) {
  tvk::setcrossoverfactorcheck(1);
  int dualdeferred = 0;
  for (const char *name : {"agg2", "sctap1", "agg3", "scfxm1", "fffff800"}) {
    TVKmodel *h = netlib(name);
    if (!h) {
      tvk::setcrossoverfactorcheck(0);
      GTEST_SKIP() << "no netlib data";
    }
    Outcome o = solveandcross(h, 1);
    expectoptimal(o, name);
    const tvk::CrossoverTrace *t = tvk::lastcrossovertrace();
    EXPECT_GT(t->primal.deferred, 1) << name;
    EXPECT_GE(t->primal.factordev, 0) << name;
    EXPECT_LT(t->primal.factordev, 1e-8) << name;
    EXPECT_GE(t->dual.factordev, 0) << name;
    EXPECT_LT(t->dual.factordev, 1e-8) << name;
    dualdeferred += t->dual.deferred;
    lines.clear();
  }
  tvk::setcrossoverfactorcheck(0);
  // The dual push's mark mode deferred some of its updates too.
  EXPECT_GT(dualdeferred, 0);
}

// With presolve the start vectors are crushed onto the presolved model,
// crossed over there, and the basis comes back to the model's own terms.
TEST_F(Crossover, StartVectorsCrushedOntoThePresolvedModelCrossOverToo) {
  for (const char *name : {"adlittle", "sc105", "scagr7", "israel"}) {
    TVKmodel *h = netlib(name);
    if (!h) GTEST_SKIP() << "no netlib data";
    Outcome o = solveandcross(h, 1, -1);
    expectoptimal(o, name);
    EXPECT_EQ(logged("LP warm-start: perform crossover with primal and dual start vectors\n"), 1) << name;
    lines.clear();
  }
}

// min -x - y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y in [0, 10]: the
// optimum is x = 1.6, y = 1.2 with duals -0.4 and -0.2, objective -2.8.
// From the interior point (1, 1) with duals (-0.3, -0.3), and from a
// point off the optimum (x = 0.5, y = 0.5, duals 0), crossover ends at
// the optimal basis of both rows.
TEST_F(Crossover, HandMadeLpFromInteriorAndFromFarPairs) {
  struct Case {
    double x[2], pi[2];
  } cases[] = {{{1, 1}, {-0.3, -0.3}}, {{0.5, 0.5}, {0, 0}}, {{1.6, 1.2}, {-0.4, -0.2}}};
  for (const Case &c : cases) {
    TVKmodel *h = nullptr;
    double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(TVKnewmodel(henv, &h, "hand", 2, obj, lb, ub, nullptr, nullptr), 0);
    own(h);
    int ind[] = {0, 1};
    double r0[] = {1, 2}, r1[] = {3, 1};
    ASSERT_EQ(TVKaddconstr(h, 2, ind, r0, '<', 4, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, ind, r1, '<', 6, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 2, c.x), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, 2, c.pi), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    Data d = xover::readdata(h);
    Answer a = xover::readanswer(h, d);
    EXPECT_EQ(a.status, TVK_OPTIMAL);
    EXPECT_NEAR(a.obj, -2.8, 1e-12);
    EXPECT_NEAR(a.x[0], 1.6, 1e-12);
    EXPECT_NEAR(a.x[1], 1.2, 1e-12);
    EXPECT_NEAR(a.pi[0], -0.4, 1e-12);
    EXPECT_NEAR(a.pi[1], -0.2, 1e-12);
    EXPECT_EQ(a.vbasis, (std::vector<int>{0, 0}));
    EXPECT_EQ(a.cbasis, (std::vector<int>{-1, -1}));
  }
}

}  // namespace
