// Concurrent LP with the real simplex methods, through TVKoptimize, on
// Netlib instances: the race's log, the winner's result and basis held by
// the host's model, a warm re-solve in no iterations, the first finisher
// stopping the other, the deterministic race taking the least work
// whatever the clock and repeating exactly, and the error and fallback
// picks when the barrier or PDHG instance is refused or every instance
// stops at a limit. A callback slows the primal instance, the only one
// that calls the host's callback; where the clock decides a race, the
// checks hold for whichever instance wins. The basis statuses, objective
// and counts are read from the model's working record, the answer through
// the result attributes and checked against the model's data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../api/modelcheck.h"
#include "../simplex/dualfixture.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "torvek_c.h"
#include "../undersanitizer.h"

namespace {

struct Solved {
  int rc = -1, status = -1;
  double obj = 0, iters = -1, work = -1;
  std::vector<int> vstat;
  std::string log;
  std::string error;  // the error text the optimize call leaves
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
  void read(const std::string &name, bool presolve = false) {
    TVKfreemodel(h);
    h = nullptr;
    std::string path = tvktest::shareddata() + "/netlib/" + name + ".mps.gz";
    ASSERT_EQ(TVKreadmodel(henv, path.c_str(), &h), 0) << path;
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    // The races run on the model itself, as its single-method solves do:
    // presolve's re-solve from the mapped basis would stand between them.
    if (!presolve) param("Presolve", 0);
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
    s.error = TVKgetmerrormsg(h);
    TVKgetintattr(h, "Status", &s.status);
    TVKgetdblattr(h, "ObjVal", &s.obj);
    TVKgetdblattr(h, "IterCount", &s.iters);
    TVKgetdblattr(h, "Work", &s.work);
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

// The largest violations of the optimality conditions by the host's X,
// Pi and RC in the model's own data, each relative to the size of what it
// measures: bounds and rows, the signs of the reduced costs and row duals
// in minimisation form, and RC against c - A^T Pi.
struct Conditions {
  double primal = 0, dualsign = 0, dualres = 0;
};

Conditions optimality(TVKmodel *h) {
  int n = 0, m = 0, sense = 1, nz = 0;
  TVKgetintattr(h, "NumVars", &n);
  TVKgetintattr(h, "NumConstrs", &m);
  TVKgetintattr(h, "ModelSense", &sense);
  auto dbls = [&](const char *name, int count) {
    std::vector<double> v(count);
    EXPECT_EQ(TVKgetdblattrarray(h, name, 0, count, v.data()), 0) << name;
    return v;
  };
  std::vector<double> obj = dbls("Obj", n), lb = dbls("LB", n), ub = dbls("UB", n), rhs = dbls("RHS", m);
  std::vector<double> x = dbls("X", n), rc = dbls("RC", n), pi = dbls("Pi", m);
  std::string rsense(m, ' ');
  EXPECT_EQ(TVKgetcharattrarray(h, "Sense", 0, m, rsense.data()), 0);
  EXPECT_EQ(TVKgetvars(h, &nz, nullptr, nullptr, nullptr, 0, n), 0);
  std::vector<int> beg(n + 1), ind(nz + 1);
  std::vector<double> val(nz + 1);
  EXPECT_EQ(TVKgetvars(h, &nz, beg.data(), ind.data(), val.data(), 0, n), 0);
  beg[n] = nz;
  Conditions c;
  std::vector<double> act(m, 0.0), actsize(m, 1.0);
  for (int j = 0; j < n; j++) {
    double r = obj[j], rsize = std::max(1.0, std::fabs(obj[j]));
    for (int e = beg[j]; e < beg[j + 1]; e++) {
      act[ind[e]] += val[e] * x[j];
      actsize[ind[e]] = std::max(actsize[ind[e]], std::fabs(val[e] * x[j]));
      r -= val[e] * pi[ind[e]];
      rsize = std::max(rsize, std::fabs(val[e] * pi[ind[e]]));
    }
    c.dualres = std::max(c.dualres, std::fabs(r - rc[j]) / rsize);
    double scale = std::max(1.0, std::fabs(x[j]));
    c.primal = std::max({c.primal, (lb[j] - x[j]) / scale, (x[j] - ub[j]) / scale});
    double d = sense * r;
    if (ub[j] >= 1e30 || ub[j] - x[j] > 1e-6 * scale) c.dualsign = std::max(c.dualsign, -d / rsize);
    if (lb[j] <= -1e30 || x[j] - lb[j] > 1e-6 * scale) c.dualsign = std::max(c.dualsign, d / rsize);
  }
  for (int i = 0; i < m; i++) {
    double s = rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(rhs[i]));
    c.primal = std::max(c.primal, (rsense[i] == '=' ? std::fabs(s) : rsense[i] == '<' ? -s : s) / scale);
    if (rsense[i] == '<') c.dualsign = std::max(c.dualsign, sense * pi[i]);
    if (rsense[i] == '>') c.dualsign = std::max(c.dualsign, -sense * pi[i]);
  }
  return c;
}

// The method the race's result line names: 0 primal, 1 dual, 2 barrier,
// 6 PDHG, -1 none or more than one.
int winner(const Solved &s) {
  int found = -1, lines = 0;
  const struct {
    const char *line;
    int method;
  } names[] = {{"Solved with primal simplex\n", 0},
               {"Solved with dual simplex\n", 1},
               {"Solved with barrier\n", 2},
               {"Solved with PDHG\n", 6}};
  for (const auto &n : names)
    if (s.log.find(n.line) != std::string::npos) found = n.method, lines++;
  return lines == 1 ? found : -1;
}

// The host's X and Pi meet the optimality conditions in the model's data,
// whichever instance of a race gave them.
void expectkkt(TVKmodel *h, const std::string &what) {
  tvktest::ModelData d = tvktest::readmodeldata(h);
  std::vector<double> x(d.n), pi(d.m);
  ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, d.n, x.data()), 0) << what;
  ASSERT_EQ(TVKgetdblattrarray(h, "Pi", 0, d.m, pi.data()), 0) << what;
  tvktest::Violations v = tvktest::kktviolations(d, x, pi);
  EXPECT_LE(v.primal, 1e-6) << what;
  EXPECT_LE(v.dualsign, 1e-6) << what;
  EXPECT_LE(v.compl_, 1e-6) << what;
}

// Counts the simplex callbacks of the instance that makes them (the
// primal's: the race's instance 0 shares the host's callback) and sleeps
// in each for the given time.
struct Slowdown {
  std::atomic<int> calls{0};
  int sleepus = 0;
  static int callback(TVKmodel *, void *, int where, void *data) {
    if (where != TVK_CB_SIMPLEX) return 0;
    auto *s = static_cast<Slowdown *>(data);
    s->calls++;
    if (s->sleepus) std::this_thread::sleep_for(std::chrono::microseconds(s->sleepus));
    return 0;
  }
};

// Basic (0) or the nonbasic status of each variable.
std::vector<int> basiscodes(const std::vector<int> &vstat) {
  std::vector<int> codes;
  for (int v : vstat) codes.push_back(v >= 0 ? 0 : v);
  return codes;
}

std::string timeless(const std::string &log) {
  // The spin line's hint follows the spin time against the run time, so
  // it goes with the figures.
  // A column of the iteration log pads its time to a fixed width, so the
  // padding goes with it: 9s and 10s read the same.
  static const std::regex figures(
      " *(?:[0-9]+\\.[0-9]+s( \\(can be avoided by choosing Method=3\\))?|[0-9]+s\\b|[0-9]+\\.[0-9]+ seconds|[0-9.]+ work "
      "units)");
  return std::regex_replace(log, figures, " #");
}

TEST_F(RealRace, MethodThreeRacesBothSimplexMethodsOnBothPaths) {
  // -1: the race of the LP entry; 0: the race of the solve dispatch.
  for (int entry : {-1, 0}) {
    for (const char *name : {"25fv47", "ship04s", "scsd6"}) {
      // The winner starts as its method alone does and runs unhindered, so
      // the race ends with that solve's iterations and basis.
      Solved alone[2];
      for (int method : {0, 1}) {
        read(name);
        param("Method", method);
        alone[method] = optimize();
        checkoptimal(alone[method], name);
      }
      read(name);
      param("Method", 3);
      param("Threads", 2);
      // The simplex pair; the automatic choice would race the barrier.
      param("ConcurrentMethod", 3);
      model()->env->TORV_PAR_PLPCONCURRENT = entry;
      Solved s = optimize();
      checkoptimal(s, name);
      EXPECT_EQ(count("Concurrent LP optimizer: primal and dual simplex\n"), 1) << name << " " << entry;
      EXPECT_EQ(count("Showing primal log only...\n"), 1) << name << " " << entry;
      EXPECT_EQ(count("Solved with primal simplex\n") + count("Solved with dual simplex\n"), 1) << s.log;
      EXPECT_EQ(starting("Solved in "), 1) << s.log;
      EXPECT_EQ(starting("Optimal objective "), 1) << s.log;
      EXPECT_EQ(starting("Concurrent spin time"), 0) << s.log;
      int w = winner(s);
      ASSERT_TRUE(w == 0 || w == 1) << s.log;
      EXPECT_EQ(s.iters, alone[w].iters) << name << " " << entry;
      EXPECT_EQ(basiscodes(s.vstat), basiscodes(alone[w].vstat)) << name << " " << entry;
      EXPECT_EQ(s.obj, alone[w].obj) << name << " " << entry;
    }
  }
}

TEST_F(RealRace, FirstFinisherStopsTheOther) {
  // The primal alone, counting its callbacks.
  read("25fv47");
  Slowdown whole;
  ASSERT_EQ(TVKsetcallbackfunc(h, Slowdown::callback, &whole), 0);
  param("Method", 0);
  Solved primal = optimize();
  checkoptimal(primal, "25fv47");
  ASSERT_GT(whole.calls.load(), 1000);
  read("25fv47");
  param("Method", 1);
  Solved dual = optimize();
  checkoptimal(dual, "25fv47");
  // Slowed to 5 ms an iteration, the primal would run for more than ten
  // seconds: the dual finishes first and stops it. The clock decides, so
  // the checks hold for either winner: the result is that of the winning
  // method alone, and a dual that wins has stopped the primal part way.
  // A sanitizer slows the dual many times but not the primal's sleeps, so
  // there the primal sleeps longer to stay the slower one.
  for (int entry : {-1, 0}) {
    read("25fv47");
    Slowdown slow;
    slow.sleepus = UNDER_SANITIZER ? 25000 : 5000;
    ASSERT_EQ(TVKsetcallbackfunc(h, Slowdown::callback, &slow), 0);
    param("Method", 3);
    param("Threads", 2);
    // The simplex pair: the automatic choice races the barrier, which the
    // simplex callbacks do not slow.
    param("ConcurrentMethod", 3);
    model()->env->TORV_PAR_PLPCONCURRENT = entry;
    Solved s = optimize();
    checkoptimal(s, "25fv47");
    expectkkt(h, "25fv47");
    int w = winner(s);
    ASSERT_TRUE(w == 0 || w == 1) << s.log;
    const Solved &alone = w == 0 ? primal : dual;
    EXPECT_EQ(s.iters, alone.iters);
    EXPECT_EQ(basiscodes(s.vstat), basiscodes(alone.vstat));
    EXPECT_GT(slow.calls.load(), 0);
    if (w == 1) {
      EXPECT_LT(slow.calls.load(), whole.calls.load() / 2) << entry;
    }
  }
}

TEST_F(RealRace, DeterministicWinnerHasTheLeastWorkWhateverTheClock) {
  // The primal has the least work on woodw and stocfor2, the dual on bnl1
  // and degen2. Slowing the primal makes the dual finish first by the
  // clock; the winner stays the same, and so does the result.
  for (const char *name : {"woodw", "stocfor2", "bnl1", "degen2"}) {
    Solved alone[2];
    for (int method : {0, 1}) {
      read(name);
      param("Method", method);
      alone[method] = optimize();
      checkoptimal(alone[method], name);
    }
    int least = alone[0].work < alone[1].work ? 0 : 1;
    ASSERT_GT(std::fabs(alone[0].work - alone[1].work), 0.2 * std::min(alone[0].work, alone[1].work)) << name;
    Solved runs[2];
    for (int k : {0, 1}) {
      read(name);
      Slowdown slow;
      slow.sleepus = 500 * k;
      ASSERT_EQ(TVKsetcallbackfunc(h, Slowdown::callback, &slow), 0);
      param("Method", 4);
      param("Threads", 2);
      param("ConcurrentMethod", 3);
      Solved &s = runs[k] = optimize();
      checkoptimal(s, name);
      EXPECT_EQ(winner(s), least) << name << " " << k << "\n" << s.log;
      EXPECT_EQ(s.iters, alone[least].iters) << name << " " << k;
      EXPECT_EQ(basiscodes(s.vstat), basiscodes(alone[least].vstat)) << name << " " << k;
      EXPECT_EQ(starting("Concurrent spin time: "), 1) << s.log;
    }
    EXPECT_EQ(runs[0].obj, runs[1].obj) << name;
    EXPECT_EQ(runs[0].vstat, runs[1].vstat) << name;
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

// Through presolve the race solves the presolved model, and the model is
// re-solved from the winner's mapped basis as the winning method alone
// would re-solve it. Pilot's barrier winner, re-solved by the race's dual
// simplex instead, stopped at a basis that met every tolerance 8e-6 short
// of the optimum; with 15 threads the barrier instance gets the 13 that
// found its start. The other cases race with the default thread count
// (pilot with the default method as well), won by the barrier, the primal
// (czprob) or the dual simplex (cycle) on a machine of 8 to 15 cores.
TEST_F(RealRace, EveryWinnerThroughPresolveReachesThePublishedOptimum) {
  const struct {
    const char *name;
    int method, threads;  // threads 0: the default
  } cases[] = {{"pilot", 4, 15},   {"pilot", -1, 0}, {"greenbeb", 4, 0},
               {"d6cube", 4, 0}, {"czprob", 4, 0}, {"cycle", 4, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " Method " << c.method << " Threads " << c.threads);
    read(c.name, true);
    param("Method", c.method);
    if (c.threads) param("Threads", c.threads);
    Solved s = optimize();
    checkoptimal(s, c.name);
    if (c.threads) {
      EXPECT_EQ(count("Solved with barrier\n"), 1) << s.log;
    }
    Conditions v = optimality(h);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.dualsign, 1e-6);
    EXPECT_LE(v.dualres, 1e-9);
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

// A race from the basis that the barrier's crossover left: that working
// record holds its row duals in the primal pricing record until a read of
// the basis brings them over. Every instance of the race starts from the
// basis, read once before they start (two threads reading it at once would
// both write the record), and the race ends at the optimum without an
// iteration.
TEST_F(RealRace, RaceFromTheCrossoverBasisStartsAtTheOptimum) {
  read("25fv47");
  param("Method", 2);
  Solved barrier = optimize();
  checkoptimal(barrier, "25fv47");
  param("Method", 4);
  param("Threads", 2);
  param("ConcurrentMethod", 3);
  Solved race = optimize();
  checkoptimal(race, "25fv47");
  EXPECT_EQ(count("Deterministic concurrent LP optimizer: primal and dual simplex\n"), 1) << race.log;
  EXPECT_EQ(race.iters, 0);
  EXPECT_EQ(starting("Solved in 0 iterations"), 1) << race.log;
  EXPECT_EQ(basiscodes(race.vstat), basiscodes(barrier.vstat));
  Conditions v = optimality(h);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dualsign, 1e-6);
  EXPECT_LE(v.dualres, 1e-9);
}

TEST_F(RealRace, DeterministicRaceRepeatsItsResultAndLog) {
  for (const char *name : {"25fv47", "degen2"}) {
    Solved runs[2];
    for (Solved &r : runs) {
      read(name);
      param("Method", 4);
      param("Threads", 2);
      param("ConcurrentMethod", 3);
      // Progress lines follow the clock; a long display interval keeps
      // them out, so the logs compare whole.
      param("DisplayInterval", 100000);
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

// The automatic concurrent method races the barrier with the dual on up to
// four threads and with both simplex methods on more; the race's result is
// an optimal basis either way.
TEST_F(RealRace, AutomaticConcurrentMethodRacesTheBarrier) {
  const struct {
    int threads;
    const char *start;
  } cases[] = {{2, "Concurrent LP optimizer: dual simplex and barrier\n"},
               {5, "Concurrent LP optimizer: primal simplex, dual simplex, and barrier\n"}};
  for (const auto &c : cases) {
    read("25fv47");
    param("Method", 3);
    param("Threads", c.threads);
    Solved s = optimize();
    checkoptimal(s, "25fv47");
    EXPECT_EQ(count(c.start), 1) << c.threads << "\n" << s.log;
    EXPECT_EQ(count("Showing barrier log only...\n"), 1) << c.threads;
  }
}

// The callback of the barrier instance (the shown one, which shares the
// host's callback) stops it with an error at its first iteration.
int failbarrier(TVKmodel *, void *, int where, void *) { return where == TVK_CB_BARRIER ? TVK_ERROR_NOT_SUPPORTED : 0; }

TEST_F(RealRace, RefusedBarrierIsPickedByTheConcurrentErrorSetting) {
  read("25fv47");
  param("Method", 1);
  Solved dual = optimize();
  checkoptimal(dual, "25fv47");
  // The barrier instance fails at once; by default its error stops the
  // race and is the result, under 1 and 2 the simplex instances go on.
  struct Case {
    int ce, method, cm, threads, rc;
    const char *start;
  } cases[] = {
      {-1, 3, 1, 2, TVK_ERROR_NOT_SUPPORTED, "Concurrent LP optimizer: dual simplex and barrier\n"},
      {-1, 4, 1, 2, TVK_ERROR_NOT_SUPPORTED, "Deterministic concurrent LP optimizer: dual simplex and barrier\n"},
      {0, 3, 1, 2, TVK_ERROR_NOT_SUPPORTED, "Concurrent LP optimizer: dual simplex and barrier\n"},
      {1, 3, 1, 2, 0, "Concurrent LP optimizer: dual simplex and barrier\n"},
      {1, 4, 1, 2, 0, "Deterministic concurrent LP optimizer: dual simplex and barrier\n"},
      {2, 3, 1, 2, 0, "Concurrent LP optimizer: dual simplex and barrier\n"},
      {2, 4, 1, 2, 0, "Deterministic concurrent LP optimizer: dual simplex and barrier\n"},
      {-1, 3, 0, 3, TVK_ERROR_NOT_SUPPORTED, "Concurrent LP optimizer: primal simplex, dual simplex, and barrier\n"},
      {2, 3, 0, 3, 0, "Concurrent LP optimizer: primal simplex, dual simplex, and barrier\n"},
      {2, 4, 0, 3, 0, "Deterministic concurrent LP optimizer: primal simplex, dual simplex, and barrier\n"},
  };
  for (const Case &c : cases) {
    read("25fv47");
    param("Method", c.method);
    param("Threads", c.threads);
    param("ConcurrentMethod", c.cm);
    model()->env->TORV_PAR_CONCURRENTERROR = c.ce;
    ASSERT_EQ(TVKsetcallbackfunc(h, failbarrier, nullptr), 0);
    Solved s = optimize();
    std::string what = std::to_string(c.ce) + " " + std::to_string(c.method) + " " + std::to_string(c.cm);
    EXPECT_EQ(count(c.start), 1) << what << "\n" << s.log;
    EXPECT_EQ(count("Showing barrier log only...\n"), 1) << what;
    if (c.rc) {
      EXPECT_EQ(s.rc, c.rc) << what;
      EXPECT_EQ(count("Concurrent optimizer error 10024. Waiting for other threads to terminate...\n"), 0);
      continue;
    }
    checkoptimal(s, "25fv47");
    EXPECT_EQ(count("Concurrent optimizer error 10024. Waiting for other threads to terminate...\n"), 1) << what;
    EXPECT_EQ(count("Warning: Possible non-determinism after error\n"), 0) << what;
    int w = winner(s);
    EXPECT_TRUE(c.cm == 0 ? w >= 0 : w == 1) << what << "\n" << s.log;
    if (w == 1) {
      EXPECT_EQ(s.iters, dual.iters) << what;
    }
  }
}

TEST_F(RealRace, RefusedHostEnvironmentInstancesArePickedLikeThePlans) {
  read("25fv47");
  param("Method", 1);
  Solved dual = optimize();
  struct Case {
    int first, second, ce, rc;
    const char *message;
  } cases[] = {
      {6, 1, -1, 0, nullptr},
      {6, 1, 2, 0, nullptr},
      // The barrier instance fails and PDHG, crossed over, finishes the race.
      {2, 6, 2, 0, nullptr},
      {6, 2, 1, 0, nullptr},
  };
  for (const Case &c : cases) {
    read("25fv47");
    param("Method", 3);
    param("Threads", 2);
    TVKenv *e[2] = {TVKgetconcurrentenv(h, 0), TVKgetconcurrentenv(h, 1)};
    int methods[2] = {c.first, c.second};
    for (int k : {0, 1}) {
      ASSERT_NE(e[k], nullptr);
      ASSERT_EQ(TVKsetintparam(e[k], "Method", methods[k]), 0);
      ASSERT_EQ(TVKsetintparam(e[k], "TORV_PAR_CONCURRENTERROR", c.ce), 0);
    }
    model()->env->TORV_PAR_CONCURRENTERROR = c.ce;
    Solved s = optimize();
    std::string what = std::to_string(c.first) + " " + std::to_string(c.second) + " " + std::to_string(c.ce);
    EXPECT_EQ(count("Concurrent LP optimizer: user settings\n"), 1) << what << "\n" << s.log;
    if (c.rc) {
      EXPECT_EQ(s.rc, c.rc) << what;
      EXPECT_EQ(s.error, c.message) << what;
      continue;
    }
    checkoptimal(s, "25fv47");
    expectkkt(h, what);
    if (c.first == 2 || c.second == 2) continue;
    // PDHG and the dual race by the clock: either may win, the dual with
    // the result of its run alone.
    int w = winner(s);
    EXPECT_TRUE(w == 1 || w == 6) << what << "\n" << s.log;
    if (w == 1) {
      EXPECT_EQ(s.iters, dual.iters) << what;
    }
  }
}

TEST_F(RealRace, InstancesStoppedAtALimitFallBackToOne) {
  // Both instances stop at the iteration limit, so none wins: the fallback
  // instance gives the status and its iterations, and the deterministic
  // race picks the same one every time.
  std::vector<Solved> deterministic;
  for (int method : {3, 4, 4}) {
    read("25fv47");
    param("Method", method);
    param("Threads", 2);
    // The simplex pair: a barrier shown beside them prints its set-up
    // lines only when it gets there before the other instance's bound.
    param("ConcurrentMethod", 3);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "IterationLimit", 100), 0);
    Solved s = optimize();
    ASSERT_EQ(s.rc, 0) << method << "\n" << s.log;
    EXPECT_EQ(s.status, TVK_ITERATION_LIMIT);
    EXPECT_EQ(s.iters, 100);
    EXPECT_EQ(winner(s), -1) << s.log;
    EXPECT_EQ(starting("Stopped in 100 iterations and "), 1) << s.log;
    EXPECT_EQ(count("Iteration limit reached\n"), 1) << s.log;
    if (method == 4) deterministic.push_back(s);
  }
  ASSERT_EQ(deterministic.size(), 2u);
  EXPECT_EQ(timeless(deterministic[0].log), timeless(deterministic[1].log));
}

}  // namespace
