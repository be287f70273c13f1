// LPs on which the PDHG iterates do not end by themselves: infeasible and
// unbounded LPs with coefficients from 1e-7 to 1e7, whose verdicts are
// known by construction, end with that verdict in a bounded number of
// iterations; a feasible LP of the same kind is never given one; and the
// divergence test on the iterate norms at restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "pdhg/pdhgwork.h"
#include "torvek_c.h"

namespace {

struct Regression {
  const char *file;
  int presolve;
  std::set<int> verdicts;
};

std::string regressionfile(const char *name) {
  return std::string(TVK_SHARED_DATA) + "/lp-regressions/" + name + ".mps.gz";
}

TEST(PdhgVerdicts, WideLpsEndInfeasibleOrUnbounded) {
  // Without presolve PDHG decides the model itself; with it, the verdict on
  // the presolved model may come back as "infeasible or unbounded".
  const Regression cases[] = {{"wide-infeasible", 0, {3}}, {"wide-infeasible", -1, {3, 4}},
                              {"wide-unbounded", 0, {5}},  {"wide-unbounded", -1, {4, 5}}};
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (const Regression &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " presolve " + std::to_string(c.presolve));
    const std::string file = regressionfile(c.file);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "regression LPs missing";
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
    ASSERT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", c.presolve), 0);
    ASSERT_EQ(TVKsetdblparam(e, "PDHGIterLimit", 5e5), 0);
    ASSERT_EQ(TVKsetdblparam(e, "TimeLimit", 60), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_TRUE(c.verdicts.count(status)) << "status " << status;
    double iters = 0;
    ASSERT_EQ(TVKgetdblattr(m, "PDHGIterCount", &iters), 0);
    EXPECT_LT(iters, 5e5);
    TVKfreemodel(m);
  }
  TVKfreeenv(env);
}

// wide-bounds is feasible with a finite optimum and its iterates grow far
// beyond their early size, which sends it to the exact decision: that
// finds it solvable and PDHG goes on to its limit.
TEST(PdhgVerdicts, FeasibleWideLpIsNotGivenAVerdict) {
  const std::string file = regressionfile("wide-bounds");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "regression LPs missing";
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
  TVKenv *e = TVKgetenv(m);
  ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
  ASSERT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetdblparam(e, "PDHGIterLimit", 3e4), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_TRUE(status == 7 || status == 2) << status;
  TVKfreemodel(m);
  TVKfreeenv(env);
}

// Norms recorded at restarts: iterates that grow with the steps (those of
// an infeasible or unbounded LP) are found once two restarts in a row see 4
// times the norm of an eighth of the steps before, from 5000 steps on;
// iterates that settle, or grow more slowly, are not, nor is a growth that
// ended before 5000 steps.
TEST(PdhgVerdicts, DivergenceTestOnRestartNorms) {
  struct Case {
    const char *name;
    double (*norm)(double steps);
    bool fires;
  } cases[] = {
      {"linear run-off", [](double s) { return s; }, true},
      {"explosive run-off", [](double s) { return std::exp(s / 300); }, true},
      {"settling", [](double s) { return 1e6 * (1 - 1 / (1 + s)); }, false},
      {"square-root growth", [](double s) { return std::sqrt(s); }, false},
      {"growth over by 1000 steps", [](double s) { return std::min(s, 1000.0); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tvk::PdhgWork w{};
    long fired = 0;
    for (long s = 100; s <= 400000 && !fired; s = static_cast<long>(s * 1.5)) {
      w.steps = s;
      if (tvk::pdhgdiverging(&w, 1.0, c.norm(static_cast<double>(s)))) fired = s;
    }
    if (c.fires) {
      EXPECT_GE(fired, 5000);
      EXPECT_LE(fired, 20000);
    } else {
      EXPECT_EQ(fired, 0);
    }
  }
}

}  // namespace
