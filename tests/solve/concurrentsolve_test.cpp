// Concurrent LP with the real simplex methods, through TVKoptimize, on
// Netlib instances: the race's log, the winner's result and basis held by
// the host's model, a warm re-solve in no iterations, and the
// deterministic race repeating exactly. The solution is read from the
// model's working record (basis statuses, objective, counts), which the
// result attributes read too once they are built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "../simplex/dualfixture.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

struct Solved {
  int rc = -1, status = -1;
  double obj = 0, iters = -1;
  std::vector<int> vstat;
  std::string log;
};

struct RealRace : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  std::vector<std::string> lines;
  std::map<std::string, double> optima;

  static int capture(char *msg, void *data) {
    static_cast<RealRace *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    optima = tvktest::netliboptima();
    if (optima.empty()) GTEST_SKIP() << "Netlib data not found";
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(h); }
  void read(const std::string &name) {
    TVKfreemodel(h);
    h = nullptr;
    std::string path = tvktest::shareddata() + "/netlib/" + name + ".mps.gz";
    ASSERT_EQ(TVKreadmodel(henv, path.c_str(), &h), 0) << path;
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    // The check of the final basis on the unscaled model reads the duals
    // of the working record, which the LP results cannot give yet.
    model()->env->TORV_PAR_UNSCALEDVIO = 0;
  }
  void param(const char *name, int value) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), name, value), 0) << name; }
  int count(const std::string &text) const {
    int k = 0;
    for (const auto &l : lines) k += l == text;
    return k;
  }
  int starting(const std::string &prefix) const {
    int k = 0;
    for (const auto &l : lines) k += l.rfind(prefix, 0) == 0;
    return k;
  }
  Solved optimize() {
    lines.clear();
    Solved s;
    s.rc = TVKoptimize(h);
    TVKgetintattr(h, "Status", &s.status);
    TVKgetdblattr(h, "ObjVal", &s.obj);
    TVKgetdblattr(h, "IterCount", &s.iters);
    const tvk::LpWork *lp = model()->lpwork;
    if (lp && lp->vstat) s.vstat.assign(lp->vstat, lp->vstat + lp->n + lp->m);
    for (const auto &l : lines) s.log += l;
    return s;
  }
  // The model holds an optimal basic result of its own.
  void checkoptimal(const Solved &s, const std::string &name) {
    ASSERT_EQ(s.rc, 0) << name << "\n" << s.log;
    ASSERT_EQ(s.status, TVK_OPTIMAL) << name;
    double opt = optima[name];
    EXPECT_LE(std::fabs(s.obj - opt) / std::max(1.0, std::fabs(opt)), 1e-9) << name << " " << s.obj;
    const tvk::LpWork *lp = model()->lpwork;
    ASSERT_NE(lp, nullptr) << name;
    EXPECT_EQ(lp->model, model());
    EXPECT_EQ(lp->status, TVK_OPTIMAL);
    EXPECT_EQ(lp->n, model()->pdata->numvars);
    int basic = 0;
    for (int v : s.vstat) basic += v >= 0;
    EXPECT_EQ(basic, lp->m) << name;
    EXPECT_EQ(model()->solquality->itercount, s.iters);
  }
};

// Basic (0) or the nonbasic status of each variable.
std::vector<int> basiscodes(const std::vector<int> &vstat) {
  std::vector<int> codes;
  for (int v : vstat) codes.push_back(v >= 0 ? 0 : v);
  return codes;
}

std::string timeless(const std::string &log) {
  static const std::regex figures("[0-9]+\\.[0-9]+s|[0-9]+s\\b|[0-9]+\\.[0-9]+ seconds|[0-9.]+ work units");
  return std::regex_replace(log, figures, "#");
}

TEST_F(RealRace, MethodThreeRacesBothSimplexMethodsOnBothPaths) {
  // -1: the race of the LP entry; 0: the race of the solve dispatch.
  for (int entry : {-1, 0}) {
    for (const char *name : {"25fv47", "ship04s", "scsd6"}) {
      read(name);
      param("Method", 3);
      param("Threads", 2);
      model()->env->TORV_PAR_PLPCONCURRENT = entry;
      Solved s = optimize();
      checkoptimal(s, name);
      EXPECT_EQ(count("Concurrent LP optimizer: primal and dual simplex\n"), 1) << name << " " << entry;
      EXPECT_EQ(count("Showing primal log only...\n"), 1) << name << " " << entry;
      EXPECT_EQ(count("Solved with primal simplex\n") + count("Solved with dual simplex\n"), 1) << s.log;
      EXPECT_EQ(starting("Solved in "), 1) << s.log;
      EXPECT_EQ(starting("Optimal objective "), 1) << s.log;
      EXPECT_EQ(starting("Concurrent spin time"), 0) << s.log;
      EXPECT_GT(s.iters, 0) << name;
    }
  }
}

TEST_F(RealRace, EachMethodAloneReachesTheSameOptimum) {
  for (const char *name : {"ship04s", "25fv47"}) {
    for (int method : {0, 1}) {
      read(name);
      param("Method", method);
      Solved s = optimize();
      checkoptimal(s, name);
      EXPECT_EQ(starting("Concurrent"), 0) << s.log;
    }
  }
}

TEST_F(RealRace, WarmResolveAfterTheRaceTakesNoIterations) {
  read("25fv47");
  param("Method", 3);
  param("Threads", 2);
  Solved first = optimize();
  checkoptimal(first, "25fv47");
  // Raced again from the model's own basis (the dispatch's race), and by
  // the dual alone.
  Solved again = optimize();
  checkoptimal(again, "25fv47");
  EXPECT_EQ(again.iters, 0);
  EXPECT_EQ(starting("Solved in 0 iterations"), 1) << again.log;
  // The same basis (positions are renumbered by the new factorisation).
  EXPECT_EQ(basiscodes(again.vstat), basiscodes(first.vstat));
  EXPECT_NEAR(again.obj, first.obj, 1e-9 * std::fabs(first.obj));
  param("Method", 1);
  Solved dual = optimize();
  EXPECT_EQ(dual.iters, 0);
  EXPECT_NEAR(dual.obj, first.obj, 1e-9 * std::fabs(first.obj));
}

TEST_F(RealRace, DeterministicRaceRepeatsItsResultAndLog) {
  for (const char *name : {"25fv47", "degen2"}) {
    Solved runs[2];
    for (Solved &r : runs) {
      read(name);
      param("Method", 4);
      param("Threads", 2);
      r = optimize();
      checkoptimal(r, name);
      EXPECT_EQ(count("Deterministic concurrent LP optimizer: primal and dual simplex\n"), 1);
      EXPECT_EQ(starting("Concurrent spin time: "), 1) << r.log;
    }
    EXPECT_EQ(runs[0].obj, runs[1].obj) << name;
    EXPECT_EQ(runs[0].iters, runs[1].iters) << name;
    EXPECT_EQ(runs[0].vstat, runs[1].vstat) << name;
    EXPECT_EQ(timeless(runs[0].log), timeless(runs[1].log)) << name;
  }
}

TEST_F(RealRace, SmallModelOrOneThreadRunsOneDualSimplex) {
  struct Case {
    const char *name;
    int threads;
  } cases[] = {{"afiro", 8}, {"25fv47", 1}};
  for (const Case &c : cases) {
    read(c.name);
    param("Method", 1);
    Solved dual = optimize();
    read(c.name);
    param("Method", 3);
    param("Threads", c.threads);
    Solved race = optimize();
    checkoptimal(race, c.name);
    for (const auto &l : lines) EXPECT_EQ(l.find("oncurrent"), std::string::npos) << l;
    EXPECT_EQ(race.iters, dual.iters) << c.name;
    EXPECT_EQ(race.obj, dual.obj) << c.name;
  }
}

}  // namespace
