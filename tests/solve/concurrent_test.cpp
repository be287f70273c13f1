// The concurrent instance machinery (plan choice, start lines, error and
// fallback picks, the ranking of finished instances, the wait) and the
// concurrent LP of the solve dispatch, raced with stand-ins of the simplex
// loops behind a stand-in of the LP entry.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../lp/raceloops.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/warmstart.h"
#include "pdhg/pdhg.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"
#include "solvefixture.h"

using namespace tvk;

namespace {

// The LP entry as far as the race needs it: a barrier instance that
// fails at once (the race's error handling is what these tests watch),
// PDHG for its method, the simplex driver otherwise.
int standinlp(Model *m, WorkCounter *w) {
  Env *e = m->env;
  if (e->Method == 2) return unbuilt(e, "the barrier iteration");
  if (e->Method == 6) return solvepdhg(m, w);
  return runsimplex(m, e->Method == 0 ? 0 : 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, w);
}

// The same, but the result keeps only a warm-start basis, as a solve that
// ends without a working record does.
int basisonlylp(Model *m, WorkCounter *w) {
  int rc = standinlp(m, w);
  if (rc || !m->lpwork) return rc;
  int n = m->pdata->numvars, k = m->pdata->numconstrs;
  std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(k));
  for (int j = 0; j < n; j++) vb[static_cast<size_t>(j)] = m->lpwork->vstat[j] >= 0 ? 0 : -1;
  for (int i = 0; i < k; i++) cb[static_cast<size_t>(i)] = m->lpwork->vstat[n + i] >= 0 ? 0 : -1;
  freelpwork(m->env, &m->lpwork);
  rc = chgbasis(m, vb.data(), cb.data());
  // As the next update leaves it: checked.
  if (!rc) m->warmstart->basisstate = 2;
  return rc;
}

struct Race : SolveFixture {
  LpInstanceHooks hooks{};
  void SetUp() override {
    SolveFixture::SetUp();
    installraceloops(&hooks);
    setconcurrentlpsolve(standinlp);
  }
  void TearDown() override {
    setconcurrentlpsolve(nullptr);
    setlpinstancehooks(nullptr);
    setwallclockhook(nullptr);
    SolveFixture::TearDown();
  }
  // 600 columns and one row, ready for a race of `method` on two threads.
  void build(int method = 3) {
    make(600, 600);
    Env *e = env();
    e->TORV_PAR_PLPCONCURRENT = 0;
    e->Method = method;
    e->ConcurrentMethod = 3;
    e->Threads = 2;
  }
  int optimize() {
    lines.clear();
    return TVKoptimize(h);
  }
  int intattr(const char *name) {
    int v = -99;
    EXPECT_EQ(TVKgetintattr(h, name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = -99;
    EXPECT_EQ(TVKgetdblattr(h, name, &v), 0) << name;
    return v;
  }
  bool haslinestarting(const std::string &prefix) const {
    for (const auto &l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// ---- Plan choice and start lines ------------------------------------------

using Plans = SolveFixture;

TEST_F(Plans, ChooseJobsAndPlanByConcurrentMethodAndThreads) {
  struct Case {
    int cols, threads, method, cm, relaxrole, nodual, jobs, plan;
  } cases[] = {
      {499, 8, 3, 3, 0, 0, 1, 1},  // small model: one job
      {600, 1, 3, 0, 0, 0, 1, 1},  // one thread: one job
      {600, 8, 3, -1, 0, 0, 3, 0}, // automatic, more than 4 threads: all three race
      {600, 4, 3, -1, 0, 0, 2, 1}, // automatic, up to 4 threads: dual and barrier
      {600, 3, 3, -1, 1, 0, 3, 0}, // a relaxation on more than 2 threads: all three
      {600, 2, 3, -1, 1, 0, 2, 1},
      {600, 3, 3, 0, 0, 0, 3, 0},  // barrier, dual, primal
      {600, 8, 3, 0, 0, 0, 3, 0},
      {600, 8, 3, 1, 0, 0, 2, 1},
      {600, 8, 3, 2, 0, 0, 2, 2},
      {600, 8, 3, 3, 0, 0, 2, 3},  // one row only: the dual model is not wanted
      {600, 8, 3, 3, 0, 1, 2, 3},
      {600, 8, 3, 7, 0, 0, 1, 1},  // unknown method
  };
  for (const Case &c : cases) {
    make(c.cols, 1);
    int plan = -1;
    int jobs = chooseconcurrentplan(c.threads, model, c.method, 1, c.cm, c.relaxrole, c.nodual, 1, &plan);
    EXPECT_EQ(jobs, c.jobs) << c.cols << " " << c.threads << " " << c.cm;
    EXPECT_EQ(plan, c.plan) << c.cols << " " << c.threads << " " << c.cm;
  }
  EXPECT_EQ(logged("Warning: not enough threads for concurrent method 0.\n"), 0);
}

TEST_F(Plans, MethodZeroOnTwoThreadsWarnsAndDropsThePrimal) {
  make(600, 1);
  int plan = -1;
  EXPECT_EQ(chooseconcurrentplan(2, model, 3, 1, 0, 0, 0, 1, &plan), 2);
  EXPECT_EQ(plan, 1);
  EXPECT_EQ(logged("Warning: not enough threads for concurrent method 0.\n"), 1);
  EXPECT_EQ(chooseconcurrentplan(2, model, 3, 1, 0, 0, 0, 0, nullptr), 2);
  EXPECT_EQ(logged("Warning: not enough threads for concurrent method 0.\n"), 1);
}

TEST_F(Plans, DeprecatedMethodFiveRacesTheSimplexMethods) {
  make(600, 1);
  int plan = -1;
  EXPECT_EQ(chooseconcurrentplan(8, model, 5, 1, 1, 0, 0, 1, &plan), 2);
  EXPECT_EQ(plan, 3);
  EXPECT_EQ(logged("Warning: Method TVK_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been deprecated.\n"), 1);
  EXPECT_EQ(logged("Warning: Ignoring non-default concurrent method 1.\n"), 1);
  lines.clear();
  EXPECT_EQ(chooseconcurrentplan(8, model, 5, 1, -1, 0, 0, 1, &plan), 2);
  EXPECT_EQ(logged("Warning: Ignoring non-default concurrent method -1.\n"), 0);
}

// 600 columns and 5001 one-entry rows: the LP presolve would dualize it.
void tallmodel(SolveFixture &f) {
  f.make(600, 0);
  const int m = 5001;
  std::vector<int> beg(m), ind(m);
  std::vector<double> val(m, 1.0), rhs(m, 1.0);
  std::vector<char> sense(m, '<');
  for (int i = 0; i < m; i++) {
    beg[static_cast<size_t>(i)] = i;
    ind[static_cast<size_t>(i)] = i % 600;
  }
  ASSERT_EQ(TVKaddconstrs(f.h, m, m, beg.data(), ind.data(), val.data(), sense.data(), rhs.data(), nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(f.h), 0);
}

TEST_F(Plans, MethodThreeRacesTheDualModelWhenPresolveWouldDualize) {
  tallmodel(*this);
  EXPECT_EQ(preferdualmodel(model), 1);
  int plan = -1;
  EXPECT_EQ(chooseconcurrentplan(8, model, 3, 1, 3, 0, 0, 1, &plan), 4);
  EXPECT_EQ(plan, 4);
  EXPECT_EQ(chooseconcurrentplan(3, model, 3, 1, 3, 0, 0, 1, &plan), 3);
  EXPECT_EQ(plan, 4);
  EXPECT_EQ(chooseconcurrentplan(2, model, 3, 1, 3, 0, 0, 1, &plan), 2);
  EXPECT_EQ(plan, 3);
  env()->PreDual = 0;
  EXPECT_EQ(preferdualmodel(model), 0);
  EXPECT_EQ(chooseconcurrentplan(8, model, 3, 1, 3, 0, 0, 1, &plan), 2);
  EXPECT_EQ(plan, 3);
  env()->PreDual = -1;
  EXPECT_EQ(chooseconcurrentplan(8, model, 3, 1, 3, 0, 1, 1, &plan), 2);
  EXPECT_EQ(plan, 3);
}

TEST_F(Plans, StartLinesNameTheMethodsAndTheLogShown) {
  make(600, 1);
  struct Case {
    int deterministic, userenvs, plan;
    std::vector<std::string> text;
  } cases[] = {
      {0, 0, 0,
       {"Concurrent LP optimizer: primal simplex, dual simplex, and barrier\n", "Showing barrier log only...\n",
        "\n"}},
      {0, 0, 1, {"Concurrent LP optimizer: dual simplex and barrier\n", "Showing barrier log only...\n", "\n"}},
      {1, 0, 2,
       {"Deterministic concurrent LP optimizer: primal simplex and barrier\n", "Showing barrier log only...\n",
        "\n"}},
      {0, 0, 3, {"Concurrent LP optimizer: primal and dual simplex\n", "Showing primal log only...\n", "\n"}},
      {1, 0, 4,
       {"Deterministic concurrent LP optimizer: primal and dual simplex (primal and dual model)\n",
        "Showing primal log only...\n", "\n"}},
      {1, 2, 3, {"Deterministic concurrent LP optimizer: user settings\n", "Showing first log only...\n", "\n"}},
      {0, 0, 9, {"\n"}},
  };
  for (const Case &c : cases) {
    lines.clear();
    logconcurrentstart(model, c.deterministic, c.userenvs, c.plan);
    EXPECT_EQ(lines, c.text) << c.plan;
  }
}

TEST_F(Plans, WaitIntervalFollowsTheDisplayInterval) {
  make(2);
  struct Case {
    int display;
    double interval;
  } cases[] = {{1, 12}, {5, 60}, {60, 60}, {100, 100}};
  for (const Case &c : cases) {
    env()->DisplayInterval = c.display;
    EXPECT_EQ(concurrentwaitinterval(env()), c.interval) << c.display;
  }
}

double tenseconds() { return 10.0; }

TEST_F(Plans, SpinLineSuggestsMethodThreeAfterALongWait) {
  make(2);
  setwallclockhook(tenseconds);
  // The clock reads 10 s: the spin is 10 - first, the run 10 - start.
  struct Case {
    int method;
    double first, start;
    const char *line;
  } cases[] = {
      {4, 8.5, 0.0, "Concurrent spin time: 1.50s (can be avoided by choosing Method=3)\n"},
      {4, 9.5, 0.0, "Concurrent spin time: 0.50s\n"},   // a twentieth of the run
      {4, 9.0, 0.0, "Concurrent spin time: 1.00s\n"},   // exactly a tenth
      {4, 9.85, 9.0, "Concurrent spin time: 0.15s (can be avoided by choosing Method=3)\n"},
      {4, 9.95, 9.9, "Concurrent spin time: 0.05s\n"},  // below 0.1 s
      {3, 2.0, 0.0, "Concurrent spin time: 8.00s\n"},
      {5, 2.0, 0.0, "Concurrent spin time: 8.00s\n"},
  };
  for (const Case &c : cases) {
    env()->Method = c.method;
    lines.clear();
    logconcurrentspin(env(), c.first, c.start);
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.method << " " << c.first << " " << c.start;
  }
  setwallclockhook(nullptr);
}

// ---- Picks over finished records ------------------------------------------

struct Picks : SolveFixture {
  Model fakes[6]{};
  ConcurrentInstance recs[6]{};
  int n = 0;
  void SetUp() override {
    SolveFixture::SetUp();
    make(2);
  }
  // A finished record with an instance of the given status.
  void add(int error, double work, int status = STATUS_LOADED) {
    fakes[n].status = status;
    fakes[n].env = env();
    recs[n].instance = &fakes[n];
    recs[n].instances = recs;
    recs[n].index = n;
    recs[n].error = error;
    recs[n].finishwork = work;
    recs[n].finishwall = 100.0 - n;
    n++;
  }
};

TEST_F(Picks, ErrorPickByConcurrentErrorSetting) {
  const int OOM = TVK_ERROR_OUT_OF_MEMORY, UNS = TVK_ERROR_NOT_SUPPORTED;
  struct Case {
    int ce;
    std::vector<std::pair<int, double>> recs;  // error, finish work
    int winnerin, limit;
    int result, winnerout;
    bool warned;
  } cases[] = {
      // Default: the failure with least work, the memory one on equal work.
      {-1, {{0, 50}, {UNS, 20}, {OOM, 30}}, 0, 1000, UNS, 1, false},
      {-1, {{0, 50}, {UNS, 30}, {OOM, 20}}, 0, 1000, OOM, 2, true},
      {0, {{0, 50}, {UNS, 30}, {OOM, 30}}, 0, 1000, OOM, 2, true},
      {-1, {{0, 50}, {UNS, 30}, {UNS, 20}}, 0, 1000, UNS, 2, false},
      // Failures after the limit do not count.
      {-1, {{0, 50}, {UNS, 60}}, 0, 50, 0, 0, false},
      {-1, {{0, 50}, {UNS, 50}}, 0, 50, UNS, 1, false},
      // 1: a memory failure always counts, another only without a winner.
      {1, {{0, 50}, {UNS, 20}, {OOM, 30}}, 0, 1000, OOM, 2, true},
      {1, {{0, 50}, {UNS, 20}}, 0, 1000, 0, 0, false},
      {1, {{UNS, 20}, {0, 50}}, -1, 1000, UNS, 0, false},
      // 2: failures only fill a missing winner.
      {2, {{0, 50}, {OOM, 20}}, 0, 1000, 0, 0, true},
      {2, {{0, 50}, {UNS, 20}}, 0, 1000, 0, 0, false},
      {2, {{UNS, 20}, {OOM, 20}}, -1, 1000, OOM, 1, true},
      {2, {{UNS, 10}, {OOM, 20}}, -1, 1000, UNS, 0, true},
      {2, {{UNS, 10}, {UNS, 5}}, -1, 1000, UNS, 1, false},
      // Nothing failed.
      {-1, {{0, 10}, {0, 20}}, 1, 1000, 0, 1, false},
  };
  for (const Case &c : cases) {
    n = 0;
    for (auto &r : c.recs) add(r.first, r.second);
    env()->TORV_PAR_CONCURRENTERROR = c.ce;
    lines.clear();
    int winner = c.winnerin;
    EXPECT_EQ(pickconcurrenterror(env(), n, recs, &winner, c.limit), c.result) << c.ce << " " << c.recs.size();
    EXPECT_EQ(winner, c.winnerout) << c.ce << " " << c.recs.size();
    EXPECT_EQ(logged("Warning: Possible non-determinism after error\n"), c.warned ? 1 : 0) << c.ce;
  }
}

TEST_F(Picks, ErrorCheckLimitsToTheWinnersWork) {
  add(0, 50, STATUS_OPTIMAL);
  add(TVK_ERROR_NOT_SUPPORTED, 70);
  int winner = 0;
  EXPECT_EQ(concurrenterrorcheck(env(), recs, n, &winner, 50), 0);
  EXPECT_EQ(winner, 0);
  winner = -1;
  EXPECT_EQ(concurrenterrorcheck(env(), recs, -n, &winner, 50), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(winner, 1);
  // A run without a proof under mode 1 looks at every failure.
  env()->TORV_PAR_CONCURRENTMODE = 1;
  winner = 0;
  EXPECT_EQ(concurrenterrorcheck(env(), recs, n, &winner, 1e100), TVK_ERROR_NOT_SUPPORTED);
}

TEST_F(Picks, FallbackSkipsQuittersAndPrefersLimits) {
  // Every instance quit early: instance 0.
  add(0, 5, STATUS_QUIT_EARLY);
  add(0, 3, STATUS_QUIT_EARLY);
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 1), 0);
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 0), 0);
  EXPECT_EQ(pickfallbackinstance(recs, 1, n, 0), 1);
  EXPECT_EQ(pickfallbackinstance(recs, -1, 0, 0), 0);
  // Deterministic: the least work from the first that did not quit on.
  n = 0;
  add(0, 1, STATUS_QUIT_EARLY);
  add(0, 40, STATUS_TIME_LIMIT);
  add(0, 30, STATUS_MEM_LIMIT);
  add(0, 35, STATUS_INTERRUPTED);
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 1), 2);
  env()->TORV_PAR_CONCURRENTERROR = 2;
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 1), 3);
  env()->TORV_PAR_CONCURRENTERROR = -1;
  // Not deterministic: the first, unless it was interrupted or out of
  // memory; then a later one stopped at a limit, or the last at memory.
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 0), 1);
  n = 0;
  add(0, 10, STATUS_INTERRUPTED);
  add(0, 10, STATUS_MEM_LIMIT);
  add(0, 10, STATUS_WORK_LIMIT);
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 0), 2);
  fakes[2].status = STATUS_MEM_LIMIT;
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 0), 2);
  fakes[1].status = fakes[2].status = STATUS_NUMERIC;
  EXPECT_EQ(pickfallbackinstance(recs, -1, n, 0), 0);
}

TEST_F(Picks, RankTakesTheLeastWorkWithADecidedStatus) {
  struct Case {
    int mode, memwins;
    std::vector<std::tuple<int, double, int>> recs;  // error, work, status
    int winner;
    double best;
  } cases[] = {
      {-1, 0, {{0, 50, STATUS_OPTIMAL}, {0, 30, STATUS_OPTIMAL}}, 1, 30},
      {-1, 0, {{0, 30, STATUS_OPTIMAL}, {0, 30, STATUS_INFEASIBLE}}, 0, 30},   // first on equal work
      {-1, 0, {{0, 10, STATUS_TIME_LIMIT}, {0, 30, STATUS_UNBOUNDED}}, 1, 30},
      {-1, 0, {{TVK_ERROR_NOT_SUPPORTED, 1, STATUS_OPTIMAL}, {0, 30, STATUS_CUTOFF}}, 1, 30},
      {-1, 0, {{0, 1, STATUS_QUIT_EARLY}, {0, 30, STATUS_OPTIMAL}}, 1, 30},
      {-1, 0, {{0, 10, STATUS_INTERRUPTED}, {0, 20, STATUS_NUMERIC}}, -1, 1e100},
      // Memory limit counts only when asked for, and then bars later work.
      {-1, 1, {{0, 10, STATUS_MEM_LIMIT}, {0, 30, STATUS_OPTIMAL}}, 0, 10},
      {-1, 0, {{0, 10, STATUS_MEM_LIMIT}, {0, 30, STATUS_OPTIMAL}}, 1, 30},
      // Mode 1: an optimal instance beats every other verdict.
      {1, 0, {{0, 10, STATUS_INFEASIBLE}, {0, 30, STATUS_OPTIMAL}}, 1, 30},
      {1, 0, {{0, 30, STATUS_OPTIMAL}, {0, 10, STATUS_INFEASIBLE}}, 0, 10},
      {1, 0, {{0, 10, STATUS_INFEASIBLE}, {0, 20, STATUS_UNBOUNDED}}, 0, 10},
      {-1, 0, {{0, 10, STATUS_INFEASIBLE}, {0, 30, STATUS_OPTIMAL}}, 0, 10},
  };
  for (const Case &c : cases) {
    n = 0;
    for (auto &r : c.recs) add(std::get<0>(r), std::get<1>(r), std::get<2>(r));
    double first = 0, best = 0;
    EXPECT_EQ(rankconcurrentlp(recs, n, c.mode, c.memwins, &first, &best), c.winner);
    EXPECT_EQ(best, c.best);
  }
}

TEST_F(Picks, StoppingLowersEveryBoundAndInterruptsOnlyWhenAsked) {
  Model copies[3]{};
  std::vector<Env *> envs;
  for (int i = 0; i < 3; i++) {
    Env *e = nullptr;
    ASSERT_EQ(cloneenv(env(), &e, nullptr, 0), 0);
    envs.push_back(e);
    copies[i].env = e;
    recs[i].instance = &copies[i];
    recs[i].instances = recs;
    recs[i].count = 3;
    linkconcurrentenv(e, env(), &recs[i]);
  }
  stopconcurrentothers(&recs[1], 500.0, 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(envs[i]->solvedelsewhere.load(), 1);
    EXPECT_EQ(envs[i]->concurrentbound.load(), 500.0);
    EXPECT_EQ(recs[i].stopflag.load(), 0);
  }
  WorkCounter c{};
  c.start = -1.0;
  c.work = 500.0;
  EXPECT_EQ(checklimits(envs[0], &c), 0);
  c.work = 501.0;
  EXPECT_EQ(checklimits(envs[0], &c), STATUS_TIME_LIMIT);
  // A later finisher with more work leaves the bound; less work lowers it.
  stopconcurrentothers(&recs[2], 800.0, 0);
  EXPECT_EQ(envs[0]->concurrentbound.load(), 500.0);
  stopconcurrentothers(&recs[0], 200.0, 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(envs[i]->concurrentbound.load(), 200.0);
    EXPECT_EQ(recs[i].stopflag.load(), 1);
  }
  c.work = 0;
  EXPECT_EQ(checklimits(envs[1], &c), STATUS_INTERRUPTED);
  // The host's terminate request reaches the instances, their own does not
  // reach the host.
  recs[1].stopflag = 0;
  envs[1]->concurrentbound = 1e100;
  EXPECT_EQ(checklimits(envs[1], &c), 0);
  requestterminate(env());
  EXPECT_EQ(checklimits(envs[1], &c), STATUS_INTERRUPTED);
  for (Env *&e : envs) releaseenv(&e);
}

// ---- The wait ---------------------------------------------------------------

std::atomic<int> polls{0};
int countpolls(TVKmodel *, void *, int where, void *) {
  if (where == 0) polls++;
  return 0;
}

std::atomic<int> waitlines{0};
int watchlog(char *msg, void *) {
  if (std::string(msg).rfind("Waiting for other threads to finish...      ", 0) == 0) waitlines++;
  return 0;
}

std::atomic<double> fakenow{1000.0};
double steppingclock() { return fakenow.fetch_add(2.0) + 2.0; }

// Sets done once `ready` holds (or after 20 s).
template <class F> std::thread finishwhen(ConcurrentInstance *rec, F ready) {
  return std::thread([rec, ready] {
    for (int k = 0; k < 20000 && !ready(); k++) sleepusec(1000.0);
    rec->done.store(1, std::memory_order_release);
  });
}

TEST_F(Race, WaitPollsTheCallbackAndReportsEveryInterval) {
  make(2);
  ASSERT_EQ(setenvcallback(env(), model, countpolls, nullptr, nullptr, nullptr, 0xfff), 0);
  env()->cbdata->lastcalltime = -1e30;
  env()->logcb = watchlog;
  setwallclockhook(steppingclock);
  WorkCounter c{};
  workcounterinit(&c, 1);
  polls = 0;
  waitlines = 0;
  ConcurrentInstance rec{};
  std::thread t = finishwhen(&rec, [] { return polls >= 25 && waitlines >= 2; });
  waitconcurrent(env(), &rec, &c, 1.0);
  t.join();
  EXPECT_GE(polls.load(), 25);
  EXPECT_GE(waitlines.load(), 2);
  // Without a counter nothing is printed.
  polls = 0;
  waitlines = 0;
  ConcurrentInstance other{};
  std::thread u = finishwhen(&other, [] { return polls >= 30; });
  waitconcurrent(env(), &other, nullptr, 1.0);
  u.join();
  setwallclockhook(nullptr);
  EXPECT_EQ(waitlines.load(), 0);
  setactivecallback(env(), nullptr);
}

// ---- The race of the solve dispatch ---------------------------------------

TEST_F(Race, FirstFinisherStopsTheOthersUnderMethodThree) {
  build(3);
  // The primal would not finish alone, and stays below the dual's work:
  // only the interruption stops it.
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1;
  raceloops[0].sleepus = 100;
  raceloops[1].iters = 40;
  raceloops[1].objval = 22;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Concurrent LP optimizer: primal and dual simplex\n"), 1);
  EXPECT_EQ(logged("Showing primal log only...\n"), 1);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
  EXPECT_FALSE(haslinestarting("Concurrent spin time"));
  EXPECT_TRUE(haslinestarting("Solved in 40 iterations and "));
  EXPECT_EQ(raceloops[0].stopped.load(), STATUS_INTERRUPTED);
  EXPECT_EQ(intattr("Status"), STATUS_OPTIMAL);
  EXPECT_EQ(dblattr("IterCount"), 40);
  EXPECT_EQ(dblattr("ObjVal"), 22);
  // The instances ran single-threaded; the dual is the preferred method.
  EXPECT_EQ(raceloops[0].threads.load(), 1);
  EXPECT_EQ(raceloops[0].earlyquit.load(), 1);
  EXPECT_EQ(raceloops[1].earlyquit.load(), 0);
}

TEST_F(Race, DeterministicRaceTakesTheLeastWorkWhateverTheClock) {
  build(4);
  // The primal is quick on the clock but costly in work; the dual slow on
  // the clock but cheap.
  raceloops[0].iters = 200;
  raceloops[0].work = 1000;
  raceloops[0].objval = 11;
  raceloops[1].iters = 50;
  raceloops[1].work = 100;
  raceloops[1].sleepus = 2000;
  raceloops[1].objval = 22;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Deterministic concurrent LP optimizer: primal and dual simplex\n"), 1);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
  EXPECT_TRUE(haslinestarting("Concurrent spin time: "));
  EXPECT_EQ(dblattr("ObjVal"), 22);
  EXPECT_EQ(dblattr("IterCount"), 50);
  // The primal finished first and was not interrupted; under Method 3 it
  // stops the dual and wins.
  EXPECT_EQ(raceloops[0].stopped.load(), 0);
  env()->Method = 3;
  freelpwork(env(), &model->lpwork);
  resetraceloops();
  raceloops[0].iters = 200;
  raceloops[0].objval = 11;
  raceloops[1].iters = 50;
  raceloops[1].work = 100;
  raceloops[1].sleepus = 2000;
  raceloops[1].objval = 22;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Solved with primal simplex\n"), 1);
  EXPECT_EQ(dblattr("ObjVal"), 11);
  EXPECT_EQ(raceloops[1].stopped.load(), STATUS_INTERRUPTED);
}

TEST_F(Race, DeterministicRaceStopsTheSlowerAtTheWinnersWork) {
  build(4);
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1000;
  raceloops[1].iters = 30;
  raceloops[1].work = 1000;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(raceloops[0].stopped.load(), STATUS_TIME_LIMIT);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
}

TEST_F(Race, WinnersResultMovesToTheModel) {
  build(3);
  ASSERT_EQ(TVKsetstrattr(h, "ModelName", "mine"), 0);
  raceloops[0].iters = 1e9;
  raceloops[1].iters = 25;
  raceloops[1].objval = 22;
  ASSERT_EQ(optimize(), 0);
  LpWork *lp = model->lpwork;
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->model, model);
  EXPECT_EQ(lp->status, STATUS_OPTIMAL);
  // The dual pivoted column 0 in for the slack of row 0.
  int vb[2] = {-9, -9}, cb = -9;
  ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, 2, vb), 0);
  ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, 1, &cb), 0);
  EXPECT_EQ(vb[0], 0);
  EXPECT_EQ(vb[1], -1);
  EXPECT_EQ(cb, -1);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(h, "ModelName", &name), 0);
  EXPECT_STREQ(name, "mine");
  EXPECT_EQ(intattr("NumVars"), 600);
  EXPECT_GE(dblattr("Runtime"), 0.0);
  // The model's record answers a re-solve by the same method at once.
  int before = raceloops[1].runs.load();
  WorkCounter c{};
  workcounterinit(&c, 1);
  ASSERT_EQ(runsimplex(model, lp->method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &c), 0);
  EXPECT_EQ(raceloops[1].runs.load(), before);
  EXPECT_EQ(dblattr("IterCount"), 0);
  EXPECT_EQ(intattr("Status"), STATUS_OPTIMAL);
}

TEST_F(Race, WinnerWithoutWorkingRecordIsResolvedFromItsBasis) {
  build(3);
  setconcurrentlpsolve(basisonlylp);
  raceloops[0].iters = 1e9;
  raceloops[1].iters = 20;
  ASSERT_EQ(optimize(), 0);
  // The clean-up re-solve is the dual stand-in again, from the basis.
  EXPECT_EQ(raceloops[1].runs.load(), 2);
  EXPECT_EQ(logged("Extra simplex iterations for concurrent cleanup: 20\n"), 1);
  EXPECT_EQ(intattr("Status"), STATUS_OPTIMAL);
  EXPECT_EQ(dblattr("IterCount"), 40);
}

TEST_F(Race, FailingBarrierIsAnInstanceError) {
  build(3);
  env()->ConcurrentMethod = 1;  // barrier and dual
  env()->Crossover = 0;
  raceloops[1].iters = 30;
  raceloops[1].sleepus = 1000;
  // Default: the barrier's failure stops the race and is the result.
  EXPECT_EQ(optimize(), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgeterrormsg(henv), "Unsupported operation: the barrier iteration");
  EXPECT_EQ(logged("Warning: Concurrent optimizer requires crossover - forcing it on\n"), 1);
  EXPECT_EQ(logged("Concurrent LP optimizer: dual simplex and barrier\n"), 1);
  EXPECT_TRUE(haslinestarting("Stopped in "));
  // 2: the failure is logged and the dual goes on to win.
  resetraceloops();
  raceloops[1].iters = 30;
  env()->TORV_PAR_CONCURRENTERROR = 2;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Concurrent optimizer error 10024. Waiting for other threads to terminate...\n"), 1);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
  EXPECT_EQ(intattr("Status"), STATUS_OPTIMAL);
  // 1: an error other than memory lets the others run on as well.
  resetraceloops();
  raceloops[1].iters = 30;
  env()->TORV_PAR_CONCURRENTERROR = 1;
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
}

TEST_F(Race, MemoryErrorIsReportedWithTheNonDeterminismWarning) {
  build(4);
  raceloops[0].iters = 5;
  raceloops[0].rc = TVK_ERROR_OUT_OF_MEMORY;
  raceloops[1].iters = 30;
  EXPECT_EQ(optimize(), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(logged("Warning: Possible non-determinism after error\n"), 1);
  // A dual that finished with less work than the failure wins.
  resetraceloops();
  raceloops[0].iters = 500;
  raceloops[0].rc = TVK_ERROR_OUT_OF_MEMORY;
  raceloops[1].iters = 30;
  raceloops[1].sleepus = 0;
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
}

TEST_F(Race, AllInstancesQuittingReportInstanceZero) {
  build(4);
  raceloops[0].status = STATUS_QUIT_EARLY;
  raceloops[1].status = STATUS_QUIT_EARLY;
  raceloops[0].iters = 3;
  raceloops[1].iters = 7;
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(model->status, STATUS_QUIT_EARLY);
  EXPECT_TRUE(haslinestarting("Stopped in 3 iterations"));
}

TEST_F(Race, ModeOneLetsAnOptimalInstanceBeatAnEarlierVerdict) {
  build(4);
  env()->TORV_PAR_CONCURRENTMODE = 1;
  raceloops[0].iters = 10;
  raceloops[0].status = STATUS_INFEASIBLE;
  raceloops[1].iters = 60;
  raceloops[1].objval = 22;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(raceloops[1].stopped.load(), 0);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
  EXPECT_EQ(intattr("Status"), STATUS_OPTIMAL);
  EXPECT_FALSE(haslinestarting("Concurrent spin time"));
}

TEST_F(Race, NonOptimalWinnerGivesOnlyItsStatus) {
  build(4);
  raceloops[0].iters = 1e9;
  raceloops[1].iters = 12;
  raceloops[1].status = STATUS_INFEASIBLE;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(intattr("Status"), STATUS_INFEASIBLE);
  EXPECT_EQ(model->lpwork, nullptr);
  EXPECT_EQ(dblattr("IterCount"), 12);
  EXPECT_EQ(logged("Infeasible model\n"), 1);
}

TEST_F(Race, SmallModelOrOneThreadRunsTheDualAlone) {
  build(3);
  env()->Threads = 1;
  raceloops[1].iters = 9;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(raceloops[0].runs.load(), 0);
  EXPECT_EQ(raceloops[1].runs.load(), 1);
  EXPECT_FALSE(haslinestarting("Concurrent LP optimizer"));
  make(499, 499);
  env()->TORV_PAR_PLPCONCURRENT = 0;
  env()->Method = 4;
  env()->Threads = 8;
  resetraceloops();
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(raceloops[0].runs.load(), 0);
  EXPECT_EQ(raceloops[1].runs.load(), 1);
  EXPECT_FALSE(haslinestarting("Deterministic concurrent LP optimizer"));
}

// ---- Host concurrent environments -----------------------------------------

TEST_F(Race, HostEnvironmentsAreCheckedAndBudgeted) {
  build(3);
  TVKenv *e1 = TVKgetconcurrentenv(h, 1);
  ASSERT_NE(e1, nullptr);
  ASSERT_EQ(TVKsetintparam(e1, "Method", 1), 0);
  EXPECT_EQ(optimize(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(henv), "Concurrent environment 0 missing");
  TVKenv *e0 = TVKgetconcurrentenv(h, 0);
  ASSERT_NE(e0, nullptr);
  EXPECT_EQ(optimize(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(henv), "Concurrent sub-algorithm must be Primal, Dual, Barrier, or PDHG");
  ASSERT_EQ(TVKsetintparam(e0, "Method", 0), 0);
  ASSERT_EQ(TVKsetintparam(e0, "Threads", 4), 0);
  ASSERT_EQ(TVKsetintparam(e1, "Method", 2), 0);
  ASSERT_EQ(TVKsetintparam(e1, "Threads", 4), 0);
  EXPECT_EQ(optimize(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(henv),
               "Insufficient total thread count for concurrent LP (\"Threads\" parameter set to 2, total requested "
               "threads 5)");
  // Primal and dual from the host's settings, one thread each.
  ASSERT_EQ(TVKsetintparam(e1, "Method", 1), 0);
  raceloops[0].iters = 1e9;
  raceloops[1].iters = 15;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Concurrent LP optimizer: user settings\n"), 1);
  EXPECT_EQ(logged("Showing first log only...\n"), 1);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
  EXPECT_EQ(raceloops[0].threads.load(), 1);
}

TEST_F(Race, BarrierHostEnvironmentTakesTheSpareThreads) {
  build(3);
  env()->Threads = 8;
  TVKenv *e0 = TVKgetconcurrentenv(h, 0), *e1 = TVKgetconcurrentenv(h, 1);
  ASSERT_EQ(TVKsetintparam(e0, "Method", 2), 0);  // Threads 0
  ASSERT_EQ(TVKsetintparam(e1, "Method", 1), 0);
  // The instances take the host's settings.
  reinterpret_cast<Env *>(e0)->TORV_PAR_CONCURRENTERROR = 2;
  reinterpret_cast<Env *>(e1)->TORV_PAR_CONCURRENTERROR = 2;
  env()->TORV_PAR_CONCURRENTERROR = 2;
  raceloops[1].iters = 15;
  // The barrier instance fails after taking 8 - 2 + 1 threads.
  static std::atomic<int> barthreads{0};
  setconcurrentlpsolve([](Model *m, WorkCounter *w) {
    if (m->env->Method == 2) barthreads = m->env->Threads;
    return standinlp(m, w);
  });
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(barthreads.load(), 7);
  EXPECT_EQ(raceloops[1].threads.load(), 1);
  EXPECT_EQ(logged("Solved with dual simplex\n"), 1);
}

TEST_F(Race, SingleHostEnvironmentIsNotRaced) {
  build(3);
  TVKenv *e0 = TVKgetconcurrentenv(h, 0);
  ASSERT_EQ(TVKsetintparam(e0, "Method", 0), 0);
  raceloops[1].iters = 5;
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(raceloops[0].runs.load(), 0);
  EXPECT_EQ(raceloops[1].runs.load(), 1);
  EXPECT_FALSE(haslinestarting("Concurrent LP optimizer"));
}

}  // namespace
