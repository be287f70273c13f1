// The NoRel heuristic: the size of a neighbourhood's fixing, the score of
// a neighbourhood kind, whole solves with a NoRel work limit (points found
// before the relaxation, the move to the objective phase, the same run for
// any scheduling of its tasks), and the ways the heuristic ends early.
#include "heuristics/norelheur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "../presolve/mipdata.h"
#include "../undersanitizer.h"
#include "env/env.h"
#include "heuristics/norelworker.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

TEST(NoRelFixing, FixesTheFractionOfTheListButAtLeastTenColumns) {
  struct Case {
    int h;
    double f;
    int fixed;
  } cases[] = {{200, 0.9, 180}, {8, 0.9, 8}, {20, 0.3, 10}, {0, 0.9, 0}, {40, 0.26, 10}, {40, 0.3, 12}};
  for (const Case &c : cases) EXPECT_EQ(tvk::norelfixcount(c.h, c.f), c.fixed) << c.h << " " << c.f;
}

TEST(NoRelKindScore, SuccessRatePlusExplorationAndNoNaNBelowOneUnit) {
  // sqrt(2 ln(e^2) / 4) = 1; 3 successes in 4 units add 0.75.
  EXPECT_DOUBLE_EQ(tvk::norelkindscore(3, 4, std::exp(2.0)), 1.75);
  EXPECT_EQ(tvk::norelkindscore(5, 0, 100), 0);
  // A total below one unit of work gives no exploration bonus, not NaN.
  for (double total : {0.0, 0.25, 0.999}) {
    const double v = tvk::norelkindscore(1, 0.5, total);
    EXPECT_FALSE(std::isnan(v)) << total;
    EXPECT_DOUBLE_EQ(v, 2.0) << total;
  }
}

// A whole solve through the API with NoRel's work limit set and its log.
struct Solve {
  std::string log;
  double obj = 1e100;
  int status = 0;
};

int collect(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

// The instance of the shared MIP set solved with the user's NoRel work
// limit and thread count.
Solve solvewithnorel(const std::string &name, int threads, double norelwork) {
  Solve r;
  TVKenv *env = nullptr;
  EXPECT_EQ(TVKemptyenv(&env), 0);
  EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  EXPECT_EQ(TVKstartenv(env), 0);
  TVKmodel *m = tvktest::readmipinstance(env, name);
  if (!m) {
    TVKfreeenv(env);
    return r;
  }
  TVKenv *menv = TVKgetenv(m);
  EXPECT_EQ(TVKsetintparam(menv, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKsetintparam(menv, "OutputFlag", 1), 0);
  EXPECT_EQ(TVKsetlogcallbackfunc(m, collect, &r.log), 0);
  EXPECT_EQ(TVKsetintparam(menv, "Threads", threads), 0);
  EXPECT_EQ(TVKsetdblparam(menv, "NoRelHeurWork", norelwork), 0);
  EXPECT_EQ(TVKoptimize(m), 0);
  TVKgetintattr(m, "Status", &r.status);
  if (r.status == TVK_OPTIMAL) TVKgetdblattr(m, "ObjVal", &r.obj);
  TVKfreemodel(m);
  TVKfreeenv(env);
  return r;
}

// NoRel's own lines of a log, without the periodic timing line.
std::vector<std::string> norellines(const std::string &log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Starting NoRel heuristic") != std::string::npos) inside = true;
    if (inside && line.find("Elapsed time for NoRel") == std::string::npos) out.push_back(line);
    if (line.find("NoRel heuristic complete") != std::string::npos) inside = false;
  }
  return out;
}

// Lines of the log before NoRel starts that report a solution.
int solutionsbefore(const std::string &log) {
  int count = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Starting NoRel heuristic") != std::string::npos) break;
    count += line.find("Found heuristic solution") != std::string::npos;
  }
  return count;
}

TEST(NoRelSolve, FindsAPointBeforeTheRelaxationAndMovesToTheObjective) {
  // Instances of the shared set on which nothing finds a point before
  // NoRel, with their published optima.
  struct Case {
    const char *name;
    double optimum;
  } cases[] = {{"issue-2173", -26770.8075489}, {"atm_5_10_1", 59704.0200941}, {"j3041_1", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Solve s = solvewithnorel(c.name, 1, 0.5);
    if (s.log.empty()) GTEST_SKIP() << "shared MIP set missing";
    ASSERT_EQ(solutionsbefore(s.log), 0) << s.log;
    const std::vector<std::string> lines = norellines(s.log);
    ASSERT_GE(lines.size(), 3u) << s.log;
    EXPECT_NE(lines.front().find("Starting NoRel heuristic"), std::string::npos);
    EXPECT_NE(lines.back().find("NoRel heuristic complete"), std::string::npos);
    // A phase-1 point the MIP accepted, then the move to phase 2, once.
    int transitions = 0;
    size_t first = lines.size(), moved = lines.size();
    for (size_t k = 0; k < lines.size(); k++) {
      if (lines[k].find("Found heuristic solution") != std::string::npos && first == lines.size()) first = k;
      if (lines[k].find("Transition to phase 2") != std::string::npos) transitions++, moved = k;
    }
    EXPECT_EQ(transitions, 1);
    EXPECT_LT(first, moved);
    ASSERT_EQ(s.status, TVK_OPTIMAL);
    EXPECT_NEAR(s.obj, c.optimum, 1e-4 * (1 + std::fabs(c.optimum)));
  }
}

TEST(NoRelSolve, TheSameRunWhicheverThreadTakesWhichTask) {
  // The number of tasks in a round follows the thread count, so runs are
  // compared at one thread count; with several threads the tasks land on
  // threads differently from run to run. Under a sanitizer the smaller
  // instance alone keeps the twelve solves within the test's time.
  std::vector<const char *> names{"issue-2173"};
  if (!UNDER_SANITIZER) names.push_back("sprt_e40_s80_sd137_overlapping");
  for (const char *name : names) {
    SCOPED_TRACE(name);
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(threads);
      const Solve a = solvewithnorel(name, threads, 0.5), b = solvewithnorel(name, threads, 0.5);
      if (a.log.empty()) GTEST_SKIP() << "shared MIP set missing";
      ASSERT_GT(norellines(a.log).size(), 2u);
      EXPECT_EQ(norellines(a.log), norellines(b.log));
      EXPECT_EQ(a.obj, b.obj);
    }
  }
}

// norelheur called on a record of its own, with the record's log.
struct NoRelDirect : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  void setup(TVKmodel *h) {
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    capture(w);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter, M(h)), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  // x0 + x1 + x2 >= 2 and x0 - x1 <= 0 over integers in [0, 5].
  TVKmodel *small() { return load(2, 3, {1, 1, 1, 1, -1, 0}, "><", {2, 0}, {1, 2, 3}, {}, {5, 5, 5}, "III"); }
  // An infeasible LP solved: its status is 3.
  TVKmodel *infeasiblelp() {
    TVKmodel *lp = load(2, 1, {1, 1}, "<>", {1, 2}, {1}, {0}, {5}, "C");
    EXPECT_EQ(TVKoptimize(lp), 0);
    int st = 0;
    EXPECT_EQ(TVKgetintattr(lp, "Status", &st), 0);
    EXPECT_EQ(st, TVK_INFEASIBLE);
    return lp;
  }
  // A fresh record and root node on h (the last ones are dropped).
  void restart(TVKmodel *h) {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    log.clear();
    setup(h);
  }
  TVKmodel *loaded(const tvktest::GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (h) owned.push_back(h);
    return h;
  }
  // g's LP relaxation in the user's sense, solved apart, under the global
  // bounds of the record when it has one (they may be tighter than g's).
  double lpoptimum(tvktest::GenMip g) {
    if (w)
      for (int j = 0; j < g.cols(); j++) {
        g.lb[static_cast<size_t>(j)] = tvk::getgloballb(w)[j];
        g.ub[static_cast<size_t>(j)] = tvk::getglobalub(w)[j];
      }
    const std::vector<double> x = tvktest::relaxpoint(env, g, g.obj);
    EXPECT_FALSE(x.empty());
    double z = 0;
    for (int j = 0; j < g.cols() && !x.empty(); j++) z += g.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    return z;
  }
  // The proven bound of the open-node set in the user's sense.
  double nodesetbound(int sense) {
    tvk::NodeSetView v{};
    EXPECT_EQ(tvk::viewnodeset(E(w), w->top->nodeset, &v), 0);
    return v.openbound * sense;
  }
  static constexpr const char *ONLYENDS = "Starting NoRel heuristic\nNoRel heuristic complete\n";
};

TEST_F(NoRelDirect, WithoutLimitsOnlyTheFirstAndLastLines) {
  setup(small());
  const double before = counter.work;
  ASSERT_EQ(tvk::norelheur(w, nullptr, &counter), 0);
  EXPECT_EQ(log, ONLYENDS);
  EXPECT_EQ(counter.work, before);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(NoRelDirect, AnInfeasibleRelaxationEndsItAtOnce) {
  TVKmodel *h = small();
  setup(h);
  E(w)->NoRelHeurWork = 1;
  ASSERT_EQ(tvk::norelheur(w, M(infeasiblelp()), &counter), 0);
  EXPECT_EQ(log, ONLYENDS);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(NoRelDirect, AStartFromInfiniteBoundsIsMovedIntoTheBoxFirst) {
  // x and z free and continuous, y integer in [0, 5]: x + z >= 1,
  // x - y <= 3; no bound of x below follows. A repair from x = -1e100
  // loses every finite part of its steps and believes rows met that are
  // not; from x = 0 its steps are exact.
  TVKmodel *h = load(2, 3, {1, 1, 0, 1, 0, -1}, "><", {1, 3}, {1, 1, 0}, {-1e100, -1e100, 0}, {1e100, 1e100, 5}, "CCI");
  setup(h);
  E(w)->NoRelHeurSolutions = 1;
  ASSERT_EQ(tvk::norelheur(w, nullptr, &counter), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  const double *x = tvk::getincumbentx(w);
  EXPECT_GE(x[0] + x[1], 1 - 1e-6);
  EXPECT_LE(x[0] - x[2], 3 + 1e-6);
  // The repaired start itself was the solution: no phase-1 round ran.
  EXPECT_EQ(log.find("phase"), std::string::npos) << log;
}

TEST_F(NoRelDirect, RunningOutOfMemoryEndsItWithTheCodeAndFreesEverything) {
  setup(small());
  tvk::Env *e = E(w);
  e->NoRelHeurWork = 0.01;
  e->Threads = 2;
  w->threads = 2;
  int refusals = 0;
  for (double room = 64;; room *= 1.5) {
    SCOPED_TRACE(room);
    log.clear();
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double limit = e->MemLimit;
    const double used = static_cast<double>(e->master->memused.load());
    e->MemLimit = (used + room) / 1e9;
    int rc = tvk::norelheur(w, nullptr, &counter);
    e->MemLimit = limit;
    EXPECT_NE(log.find("NoRel heuristic complete"), std::string::npos);
    if (rc == 0) break;
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    refusals++;
    ASSERT_LT(room, 1e9);
  }
  EXPECT_GT(refusals, 0);
}

// Small generated models: knapsack, set cover, facility location, general
// integers.
std::vector<tvktest::GenMip> smallmodels() {
  return {tvktest::genknapsack(10, 2, 11), tvktest::gensetcover(8, 12, false, 12), tvktest::genfacility(3, 5, 13),
          tvktest::gengeneral(5, 3, 3, 14)};
}

TEST_F(NoRelDirect, WithoutARelaxationItsOwnLpBoundsTheNodesBelowTheOptimum) {
  for (const tvktest::GenMip &g : smallmodels()) {
    SCOPED_TRACE(g.name);
    const tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, TVK_OPTIMAL);
    TVKmodel *h = loaded(g);
    ASSERT_NE(h, nullptr);
    restart(h);
    const double lp = lpoptimum(g);
    E(w)->NoRelHeurWork = 0.05;
    ASSERT_EQ(tvk::norelheur(w, nullptr, &counter), 0);
    // The LP copy ran to its optimum within one step: the node set holds
    // its value as a proven bound, which never passes the MIP optimum.
    const double bound = nodesetbound(g.sense);
    const double tol = 1e-6 * (1 + std::fabs(best.obj));
    EXPECT_NEAR(bound, lp, 1e-6 * (1 + std::fabs(lp)));
    EXPECT_LE(bound * g.sense, best.obj * g.sense + tol);
    if (tvk::hasincumbent(w)) {
      EXPECT_GE(tvk::getincumbentobj(w), best.obj * g.sense - tol);
    }
  }
}

TEST(NoRelSolve, SmallModelsReachTheirOptimumThroughTheBoundsOfNoRelsLp) {
  for (const tvktest::GenMip &g : smallmodels()) {
    SCOPED_TRACE(g.name);
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    const tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, TVK_OPTIMAL);
    TVKmodel *m = tvktest::loadgen(env, g);
    ASSERT_NE(m, nullptr);
    TVKenv *menv = TVKgetenv(m);
    std::string log;
    EXPECT_EQ(TVKsetintparam(menv, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetlogcallbackfunc(m, collect, &log), 0);
    EXPECT_EQ(TVKsetdblparam(menv, "NoRelHeurWork", 0.05), 0);
    EXPECT_EQ(TVKoptimize(m), 0);
    int status = 0;
    double obj = 1e100;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, best.obj, 1e-6 * (1 + std::fabs(best.obj))) << log;
    EXPECT_NE(log.find("Starting NoRel heuristic"), std::string::npos) << log;
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
}

TEST_F(NoRelDirect, ARelaxationAtItsIterationLimitIsContinuedOnlyUnderTheDualSimplex) {
  const tvktest::GenMip g = tvktest::genknapsack(12, 3, 21);
  struct Case {
    int method;
    int statusafter;  // of the caller's relaxation
  } cases[] = {{1, TVK_OPTIMAL}, {0, TVK_ITERATION_LIMIT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    TVKmodel *h = loaded(g);
    ASSERT_NE(h, nullptr);
    restart(h);
    tvktest::GenMip rel = g;
    rel.vtype.assign(static_cast<size_t>(g.cols()), 'C');
    TVKmodel *relax = loaded(rel);
    ASSERT_NE(relax, nullptr);
    TVKenv *re = TVKgetenv(relax);
    ASSERT_EQ(TVKsetintparam(re, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(re, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(re, "Method", c.method), 0);
    ASSERT_EQ(TVKsetdblparam(re, "IterationLimit", 1), 0);
    ASSERT_EQ(TVKoptimize(relax), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(relax, "Status", &status), 0);
    ASSERT_EQ(status, TVK_ITERATION_LIMIT);
    const double lp = lpoptimum(g);
    E(w)->NoRelHeurWork = 0.01;
    ASSERT_EQ(tvk::norelheur(w, M(relax), &counter), 0);
    EXPECT_EQ(TVKgetintattr(relax, "Status", &status), 0);
    EXPECT_EQ(status, c.statusafter);
    // Either LP (the caller's, or NoRel's own copy) proves the bound.
    EXPECT_NEAR(nodesetbound(g.sense), lp, 1e-6 * (1 + std::fabs(lp)));
    // The relaxation's environment is as the caller left it.
    double limit = 0;
    int output = -2, threads = -2;
    EXPECT_EQ(TVKgetdblparam(re, "IterationLimit", &limit), 0);
    EXPECT_EQ(TVKgetintparam(re, "OutputFlag", &output), 0);
    EXPECT_EQ(TVKgetintparam(re, "Threads", &threads), 0);
    EXPECT_EQ(limit, 1);
    EXPECT_EQ(output, 0);
    EXPECT_EQ(threads, 0);
  }
}

// The caller's relaxation by its status: a finished one is used as it
// stands (no LP step, so nothing raises the nodes' bound), a numerical
// trouble one only when the dual simplex left it, otherwise NoRel solves a
// copy of its own, whose optimum bounds the nodes; the statuses of a
// relaxation that rules the search out end NoRel before any work. The
// relaxation is solved to its optimum first, so that each status comes
// with a point, and is then given the status of the case.
TEST_F(NoRelDirect, TheRelaxationsStatusChoosesTheLpModel) {
  enum Use { FINISHED, OWN, ENDS };
  struct Case {
    int status, method;
    Use use;
  } cases[] = {
      {TVK_OPTIMAL, -1, FINISHED},  {TVK_INF_OR_UNBD, -1, FINISHED}, {TVK_UNBOUNDED, -1, FINISHED},
      {TVK_SUBOPTIMAL, -1, FINISHED}, {18, -1, FINISHED},             {TVK_NUMERIC, 1, FINISHED},
      {TVK_NUMERIC, 0, OWN},        {TVK_NUMERIC, -1, OWN},          {TVK_NUMERIC, 2, OWN},
      {TVK_LOADED, -1, OWN},        {TVK_CUTOFF, -1, ENDS},          {TVK_NODE_LIMIT, -1, ENDS},
      {TVK_TIME_LIMIT, -1, ENDS},   {TVK_SOLUTION_LIMIT, -1, ENDS},  {TVK_INTERRUPTED, -1, ENDS},
      {TVK_INPROGRESS, -1, ENDS},   {TVK_USER_OBJ_LIMIT, -1, ENDS},  {TVK_WORK_LIMIT, -1, ENDS},
      {TVK_MEM_LIMIT, -1, ENDS},
  };
  const tvktest::GenMip g = tvktest::genknapsack(12, 3, 21);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " method " << c.method);
    TVKmodel *h = loaded(g);
    ASSERT_NE(h, nullptr);
    restart(h);
    tvktest::GenMip rel = g;
    rel.vtype.assign(static_cast<size_t>(g.cols()), 'C');
    TVKmodel *relax = loaded(rel);
    ASSERT_NE(relax, nullptr);
    TVKenv *re = TVKgetenv(relax);
    ASSERT_EQ(TVKsetintparam(re, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(re, "Method", c.method), 0);
    ASSERT_EQ(TVKoptimize(relax), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(relax, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    M(relax)->status = c.status;
    const double lp = lpoptimum(g);
    const double bound0 = nodesetbound(g.sense);
    const double work0 = counter.work;
    E(w)->NoRelHeurWork = 0.01;
    ASSERT_EQ(tvk::norelheur(w, M(relax), &counter), 0);
    // NoRel never solves the caller's relaxation here: it is finished, or
    // NoRel works on its own copy.
    EXPECT_EQ(M(relax)->status, c.status);
    switch (c.use) {
      case FINISHED:
        EXPECT_GT(counter.work, work0);
        EXPECT_EQ(nodesetbound(g.sense), bound0);
        break;
      case OWN:
        EXPECT_GT(counter.work, work0);
        EXPECT_NEAR(nodesetbound(g.sense), lp, 1e-6 * (1 + std::fabs(lp)));
        break;
      case ENDS:
        EXPECT_EQ(log, ONLYENDS);
        EXPECT_EQ(counter.work, work0);
        EXPECT_FALSE(tvk::hasincumbent(w));
        EXPECT_EQ(nodesetbound(g.sense), bound0);
        break;
    }
    // The relaxation's environment is as the caller left it.
    double limit = 0;
    int output = -2, threads = -2;
    EXPECT_EQ(TVKgetdblparam(re, "IterationLimit", &limit), 0);
    EXPECT_EQ(TVKgetintparam(re, "OutputFlag", &output), 0);
    EXPECT_EQ(TVKgetintparam(re, "Threads", &threads), 0);
    EXPECT_EQ(limit, 1e100);
    EXPECT_EQ(output, 0);
    EXPECT_EQ(threads, 0);
  }
}

}  // namespace
