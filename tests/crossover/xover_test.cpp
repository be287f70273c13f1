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

Outcome solveandcross(TVKmodel *h, int threads, double eps = 1e-6) {
  Outcome o;
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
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

}  // namespace
