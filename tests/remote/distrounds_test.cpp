// Distributed MIP through its rounds on three loopback servers as the
// worker pool: a tree continued by all jobs ends at the true optimum, the
// master's limits and a termination end the rounds with their status and a
// valid bound, the host's callbacks see the run's progress and solutions
// in the model's own space, and the round budgets of both modes reach the
// jobs and stop their rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "../mipsets/markshare.h"
#include "../undersanitizer.h"
#include "loopfixture.h"
#include "torvek_c.h"

namespace {

// The optimum of the market-share model by a depth-first enumeration of
// its binaries: the sum of slacks is at least the distance of each row's
// right-hand side, less what is already taken, from the range the rest of
// the row can still reach, which prunes the enumeration.
struct MarketShareEnum {
  std::vector<std::vector<int>> a;
  std::vector<std::vector<long>> rest;  // rest[i][j]: sum of a[i][j..]
  std::vector<long> left;
  int m = 0, n = 0;
  long best = 1L << 40;
  void search(int j) {
    long least = 0;
    for (int i = 0; i < m; i++) {
      long r = left[static_cast<size_t>(i)], hi = rest[static_cast<size_t>(i)][static_cast<size_t>(j)];
      least += r < 0 ? -r : r > hi ? r - hi : 0;
    }
    if (least >= best) return;
    if (j == n) {
      best = least;
      return;
    }
    for (int i = 0; i < m; i++) left[static_cast<size_t>(i)] -= a[static_cast<size_t>(i)][static_cast<size_t>(j)];
    search(j + 1);
    for (int i = 0; i < m; i++) left[static_cast<size_t>(i)] += a[static_cast<size_t>(i)][static_cast<size_t>(j)];
    search(j + 1);
  }
};

double marksharebest(int m, int n, uint32_t seed) {
  MarketShareEnum e;
  e.a = marksharecoefs(m, n, seed);
  e.m = m;
  e.n = n;
  e.left.assign(static_cast<size_t>(m), 0);
  e.rest.assign(static_cast<size_t>(m), std::vector<long>(static_cast<size_t>(n) + 1, 0));
  for (int i = 0; i < m; i++) {
    auto &row = e.a[static_cast<size_t>(i)];
    long sum = 0;
    for (int v : row) sum += v;
    e.left[static_cast<size_t>(i)] = sum / 2;
    for (int j = n - 1; j >= 0; j--)
      e.rest[static_cast<size_t>(i)][static_cast<size_t>(j)] =
          e.rest[static_cast<size_t>(i)][static_cast<size_t>(j) + 1] + row[static_cast<size_t>(j)];
  }
  e.search(0);
  return static_cast<double>(e.best);
}

// The market-share model of the rounds: 4 rows over 30 binaries, a tree of
// some hundred thousand nodes.
constexpr int MS_M = 4, MS_N = 30;
constexpr uint32_t MS_SEED = 7;

double msbest() {
  static const double best = marksharebest(MS_M, MS_N, MS_SEED);
  return best;
}

// The rows, bounds, types and objective of a model, read through the API,
// to check a vector against them independently of the solver.
struct ModelData {
  int rows = 0, cols = 0;
  std::vector<int> beg, ind;
  std::vector<double> val, rhs, lb, ub, obj;
  std::vector<char> sense, vtype;
  double objcon = 0;
  int modelsense = 1;

  bool read(TVKmodel *m) {
    if (TVKgetintattr(m, "NumConstrs", &rows) || TVKgetintattr(m, "NumVars", &cols)) return false;
    int nz = 0;
    beg.assign(static_cast<size_t>(rows) + 1, 0);
    if (TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, rows)) return false;
    ind.assign(static_cast<size_t>(nz) + 1, 0);
    val.assign(static_cast<size_t>(nz) + 1, 0);
    if (TVKgetconstrs(m, &nz, beg.data(), ind.data(), val.data(), 0, rows)) return false;
    beg[static_cast<size_t>(rows)] = nz;
    rhs.assign(static_cast<size_t>(rows), 0);
    sense.assign(static_cast<size_t>(rows), '=');
    lb.assign(static_cast<size_t>(cols), 0);
    ub.assign(static_cast<size_t>(cols), 0);
    obj.assign(static_cast<size_t>(cols), 0);
    vtype.assign(static_cast<size_t>(cols), 'C');
    return !TVKgetdblattrarray(m, "RHS", 0, rows, rhs.data()) &&
           !TVKgetcharattrarray(m, "Sense", 0, rows, sense.data()) &&
           !TVKgetdblattrarray(m, "LB", 0, cols, lb.data()) && !TVKgetdblattrarray(m, "UB", 0, cols, ub.data()) &&
           !TVKgetdblattrarray(m, "Obj", 0, cols, obj.data()) &&
           !TVKgetcharattrarray(m, "VType", 0, cols, vtype.data()) && !TVKgetdblattr(m, "ObjCon", &objcon) &&
           !TVKgetintattr(m, "ModelSense", &modelsense);
  }
  // An empty text when x satisfies every row, bound and integrality to 1e-6
  // and its objective is value; else what is wrong.
  std::string check(const std::vector<double> &x, double value) const {
    if (x.size() != static_cast<size_t>(cols)) return "vector of " + std::to_string(x.size()) + " entries";
    const double tol = 1e-6;
    double z = objcon;
    for (int j = 0; j < cols; j++) {
      const double v = x[static_cast<size_t>(j)];
      if (v < lb[static_cast<size_t>(j)] - tol || v > ub[static_cast<size_t>(j)] + tol)
        return "column " + std::to_string(j) + " outside its bounds";
      if (vtype[static_cast<size_t>(j)] != 'C' && std::fabs(v - std::round(v)) > tol)
        return "column " + std::to_string(j) + " fractional";
      z += obj[static_cast<size_t>(j)] * v;
    }
    for (int i = 0; i < rows; i++) {
      double act = 0, scale = 1;
      for (int k = beg[static_cast<size_t>(i)]; k < beg[static_cast<size_t>(i) + 1]; k++) {
        act += val[static_cast<size_t>(k)] * x[static_cast<size_t>(ind[static_cast<size_t>(k)])];
        scale = std::max(scale, std::fabs(val[static_cast<size_t>(k)]));
      }
      const double r = rhs[static_cast<size_t>(i)], t = tol * scale * std::max(1.0, std::fabs(r));
      const char s = sense[static_cast<size_t>(i)];
      if ((s != '>' && act > r + t) || (s != '<' && act < r - t)) return "row " + std::to_string(i) + " violated";
    }
    if (std::fabs(z - value) > 1e-6 * std::max(1.0, std::fabs(value)))
      return "objective " + std::to_string(z) + " where " + std::to_string(value) + " was reported";
    return "";
  }
};

loopsrv::Fault jobposts(int status, int times) {
  loopsrv::Fault f = loopsrv::answerwith("/api/v1/cluster/jobs", status, "", times);
  f.method = "POST";
  return f;
}

class DistRounds : public LoopServer {
 public:
  void SetUp() override {
    LoopServer::SetUp();
    hosts = {&server(), &startserver({}), &startserver({})};
    std::string pool;
    for (size_t k = 0; k < hosts.size(); k++) pool += (k ? "," : "") + hosts[k]->address();
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, logsink, this), 0);
    ASSERT_EQ(TVKsetstrparam(env, "WorkerPool", pool.c_str()), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  // Before each run: no model, an empty log, and servers of which each
  // takes one job and refuses the next ones, so that job k lands on server k.
  void fresh() {
    if (model) TVKfreemodel(model);
    model = nullptr;
    {
      std::lock_guard<std::mutex> g(logmutex);
      log.clear();
    }
    for (loopsrv::Server *s : hosts) s->clearfaults();
    for (size_t k = 0; k + 1 < hosts.size(); k++) {
      hosts[k]->addfault(jobposts(0, 1));
      hosts[k]->addfault(jobposts(503, -1));
    }
  }
  // The id of the newest job on server k (ids end in a sequence number).
  std::string newest(int k) {
    std::string id;
    int most = -1;
    for (const std::string &j : hosts[static_cast<size_t>(k)]->jobids()) {
      int seq = std::atoi(j.c_str() + j.find('-') + 1);
      if (seq > most) {
        most = seq;
        id = j;
      }
    }
    return id;
  }
  void TearDown() override {
    if (model) TVKfreemodel(model);
    if (env) TVKfreeenv(env);
    LoopServer::TearDown();
  }
  // Lines come from the master's thread and from the threads that relay
  // the workers' solutions.
  static int logsink(char *msg, void *data) {
    auto *t = static_cast<DistRounds *>(data);
    std::lock_guard<std::mutex> g(t->logmutex);
    t->log.append(msg);
    return 0;
  }
  bool has(const std::string &s) {
    std::lock_guard<std::mutex> g(logmutex);
    return log.find(s) != std::string::npos;
  }
  std::string logtext() {
    std::lock_guard<std::mutex> g(logmutex);
    return log;
  }
  bool rampedup() { return has("Ramp-up phase complete - continuing with instance "); }

  // The model of a case: the market-share model, or a file of the shared
  // MIP set; distributed MIP on three jobs, each ramp-up job stopping after
  // rampup nodes (-1: after its restarts and 2000 nodes more).
  void load(const char *file, int rampup, int mode = 0) {
    if (file) {
      ASSERT_EQ(TVKreadmodel(env, (std::string(TVK_SHARED_DATA) + "/mip/" + file + ".mps.gz").c_str(), &model), 0);
    } else {
      ASSERT_EQ(markshare(env, MS_M, MS_N, MS_SEED, &model), 0);
    }
    TVKenv *me = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(me, "DistributedMIPJobs", 3), 0);
    ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_RAMPUPNODES", rampup), 0);
    ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_DISTRIBUTEDMODE", mode), 0);
    ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
    ASSERT_TRUE(data.read(model));
  }
  int status() {
    int s = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }
  double dblattr(const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name;
    return v;
  }
  std::vector<double> solution() {
    std::vector<double> x(static_cast<size_t>(data.cols));
    EXPECT_EQ(TVKgetdblattrarray(model, "X", 0, data.cols, x.data()), 0);
    return x;
  }
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  ModelData data;
  std::mutex logmutex;
  std::string log;
  std::vector<loopsrv::Server *> hosts;
};

struct OptimumCase {
  const char *what;
  const char *file;  // null: the market-share model
  int rampup;
  double optimum;    // 1e100: by enumeration
};

// Every case continues the chosen tree in rounds and must prove the
// optimum known independently: by enumeration for the market-share model,
// the published optima for the files. An optimal status with another
// objective means the rounds lost part of the tree.
TEST_F(DistRounds, TheRoundsEndAtTheTrueOptimum) {
  // Whole trees over three workers take half a minute in a release build.
  if (UNDER_SANITIZER) GTEST_SKIP() << "too slow under a sanitizer";
  const OptimumCase cases[] = {
      {"market share, ramp-up of 30 nodes", nullptr, 30, 1e100},
      {"market share, ramp-up until its restarts", nullptr, -1, 1e100},
      {"upms_n7_m3_int_wct_s137", "upms_n7_m3_int_wct_s137", 30, 202},
      {"steiner_sparse25_p025_t6", "steiner_sparse25_p025_t6", 30, 45},
  };
  for (const OptimumCase &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    ASSERT_NO_FATAL_FAILURE(load(c.file, c.rampup));
    const double opt = c.optimum < 1e100 ? c.optimum : msbest();
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << logtext();
    EXPECT_TRUE(rampedup()) << logtext();
    EXPECT_TRUE(has("Runtime breakdown:\n")) << logtext();
    ASSERT_EQ(status(), TVK_OPTIMAL) << logtext();
    const double obj = dblattr("ObjVal"), bound = dblattr("ObjBound");
    double gap = 0;
    ASSERT_EQ(TVKgetdblparam(TVKgetenv(model), "MIPGap", &gap), 0);
    const double slack = gap * std::fabs(opt) + 1e-6;
    EXPECT_GE(obj, opt - 1e-6) << logtext();
    EXPECT_LE(obj, opt + slack) << logtext();
    EXPECT_LE(bound, opt + 1e-6);
    EXPECT_GE(bound, obj - slack);
    EXPECT_EQ(data.check(solution(), obj), "");
    if (::testing::Test::HasFailure()) return;
  }
}

struct LimitCase {
  const char *what;
  double nodelimit, timelimit;
  bool terminate;  // the host's callback ends the run once the rounds run
  int want;
};

struct Terminator {
  DistRounds *t = nullptr;
  TVKmodel *model = nullptr;
  bool done = false;
};

// The run's status, bound and solution after the master's node or time
// limit or a termination request ends the rounds: the status of the
// reason, a bound no larger than the optimum and the incumbent the run
// holds.
TEST_F(DistRounds, TheMastersLimitsEndTheRoundsWithTheirStatus) {
  const LimitCase cases[] = {
      {"node limit", 20000, 1e100, false, TVK_NODE_LIMIT},
      {"time limit", 1e100, 3, false, TVK_TIME_LIMIT},
      {"termination", 1e100, 1e100, true, TVK_INTERRUPTED},
  };
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    ASSERT_NO_FATAL_FAILURE(load(nullptr, 30));
    TVKenv *me = TVKgetenv(model);
    ASSERT_EQ(TVKsetdblparam(me, "NodeLimit", c.nodelimit), 0);
    ASSERT_EQ(TVKsetdblparam(me, "TimeLimit", c.timelimit), 0);
    Terminator term;
    term.t = this;
    term.model = model;
    if (c.terminate) {
      ASSERT_EQ(TVKsetcallbackfunc(
                    model,
                    [](TVKmodel *, void *, int where, void *usr) {
                      auto *p = static_cast<Terminator *>(usr);
                      if ((where == TVK_CB_POLLING || where == TVK_CB_MIP) && !p->done && p->t->rampedup()) {
                        p->done = true;
                        TVKterminate(p->model);
                      }
                      return 0;
                    },
                    &term),
                0);
    }
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << logtext();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(rampedup()) << logtext();
    EXPECT_EQ(status(), c.want) << logtext();
    const double obj = dblattr("ObjVal"), bound = dblattr("ObjBound");
    EXPECT_LE(bound, msbest() + 1e-6) << logtext();
    EXPECT_GE(obj, msbest() - 1e-6);
    EXPECT_LE(bound, obj);
    EXPECT_EQ(data.check(solution(), obj), "");
    if (c.nodelimit < 1e100) {
      EXPECT_GT(dblattr("NodeCount"), c.nodelimit);
    }
    if (c.timelimit < 1e100) {
      EXPECT_GE(took, c.timelimit);
    }
    if (c.terminate) {
      EXPECT_TRUE(term.done);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// What the host's callbacks saw during the rounds.
struct Seen {
  DistRounds *t = nullptr;
  std::mutex mutex;  // the solutions come on the relay threads
  struct Sol {
    double obj;
    std::vector<double> x;
    bool rounds;
  };
  std::vector<Sol> sols;
  struct Mip {
    double objbst, objbnd, nodcnt;
    int solcnt;
  };
  std::vector<Mip> mips;  // after the ramp-up
  int cols = 0;
};

int seecb(TVKmodel *, void *cbdata, int where, void *usr) {
  auto *s = static_cast<Seen *>(usr);
  if (where == TVK_CB_MIPSOL) {
    Seen::Sol sol{0, std::vector<double>(static_cast<size_t>(s->cols)), s->t->rampedup()};
    if (TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &sol.obj) ||
        TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, sol.x.data()))
      sol.x.clear();
    std::lock_guard<std::mutex> g(s->mutex);
    s->sols.push_back(sol);
  } else if (where == TVK_CB_MIP && s->t->rampedup()) {
    Seen::Mip m{};
    TVKcbget(cbdata, where, TVK_CB_MIP_OBJBST, &m.objbst);
    TVKcbget(cbdata, where, TVK_CB_MIP_OBJBND, &m.objbnd);
    TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &m.nodcnt);
    TVKcbget(cbdata, where, TVK_CB_MIP_SOLCNT, &m.solcnt);
    std::lock_guard<std::mutex> g(s->mutex);
    s->mips.push_back(m);
  }
  return 0;
}

// During the rounds the host's MIP callback shows the run's incumbent,
// bound and counts, and its MIP-solution callback receives every improving
// solution of the jobs mapped back to the model's own columns.
TEST_F(DistRounds, TheHostsCallbacksFollowTheRounds) {
  // Whole trees over three workers take half a minute in a release build.
  if (UNDER_SANITIZER) GTEST_SKIP() << "too slow under a sanitizer";
  fresh();
  ASSERT_NO_FATAL_FAILURE(load(nullptr, 30));
  Seen seen;
  seen.t = this;
  seen.cols = data.cols;
  ASSERT_EQ(TVKsetcallbackfunc(model, seecb, &seen), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << logtext();
  EXPECT_TRUE(rampedup()) << logtext();
  ASSERT_EQ(status(), TVK_OPTIMAL) << logtext();
  const double obj = dblattr("ObjVal"), nodes = dblattr("NodeCount");
  EXPECT_NEAR(obj, msbest(), 1e-6);
  int solcount = 0;
  ASSERT_EQ(TVKgetintattr(model, "SolCount", &solcount), 0);

  std::lock_guard<std::mutex> g(seen.mutex);
  ASSERT_FALSE(seen.sols.empty());
  int inrounds = 0;
  for (size_t k = 0; k < seen.sols.size(); k++) {
    SCOPED_TRACE(k);
    const Seen::Sol &s = seen.sols[k];
    EXPECT_EQ(data.check(s.x, s.obj), "");
    // Only improving solutions are passed on; the clean-up at the end of
    // the solve may hand the final one on once more.
    if (k > 0) {
      EXPECT_LE(s.obj, seen.sols[k - 1].obj);
    }
    inrounds += s.rounds;
  }
  // The ramp-up of 30 nodes per job stops far from the optimum: the rounds
  // found the rest, the optimum last.
  EXPECT_GT(inrounds, 0);
  EXPECT_NEAR(seen.sols.back().obj, msbest(), 1e-6);

  // The rounds run for seconds: the MIP callback came once a second.
  ASSERT_GE(seen.mips.size(), 2u) << logtext();
  for (size_t k = 0; k < seen.mips.size(); k++) {
    SCOPED_TRACE(k);
    const Seen::Mip &m = seen.mips[k];
    EXPECT_GE(m.objbst, msbest() - 1e-6);
    EXPECT_LE(m.objbnd, msbest() + 1e-6);
    EXPECT_GE(m.solcnt, 1);
    EXPECT_LE(m.solcnt, solcount);
    EXPECT_LE(m.nodcnt, nodes);
    if (k > 0) {
      EXPECT_LE(m.objbst, seen.mips[k - 1].objbst);
      EXPECT_GE(m.objbnd, seen.mips[k - 1].objbnd);
      EXPECT_GE(m.nodcnt, seen.mips[k - 1].nodcnt);
      EXPECT_GE(m.solcnt, seen.mips[k - 1].solcnt);
    }
  }
  // Rounds of work: every MIP call after the first saw nodes of the rounds.
  EXPECT_GT(seen.mips.back().nodcnt, seen.mips.front().nodcnt);
}

struct BudgetCase {
  const char *what;
  int mode;
  const char *name, *other;
  double first, floor;
};

// Each round gives every job the same budget, as the soft limit of its
// mode: 1e9 work units or 1 second at first, never below the floor and at
// most doubled from one round to the next. The soft limit stops a job's
// search, so that the tree takes several rounds.
TEST_F(DistRounds, RoundBudgetsReachTheJobsAndEndTheirRounds) {
  // Whole trees over three workers take half a minute in a release build.
  if (UNDER_SANITIZER) GTEST_SKIP() << "too slow under a sanitizer";
  const BudgetCase cases[] = {
      {"work mode", 0, "TORV_PAR_VTIMESOFTLIMIT", "TORV_PAR_TIMESOFTLIMIT", 1e9, 1e8},
      {"time mode", 1, "TORV_PAR_TIMESOFTLIMIT", "TORV_PAR_VTIMESOFTLIMIT", 1, 0.1},
  };
  for (const BudgetCase &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    ASSERT_NO_FATAL_FAILURE(load(nullptr, 30, c.mode));
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << logtext();
    EXPECT_TRUE(rampedup()) << logtext();
    ASSERT_EQ(status(), TVK_OPTIMAL) << logtext();
    EXPECT_NEAR(dblattr("ObjVal"), msbest(), 1e-6);
    std::vector<double> job0;
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(k);
      loopsrv::Server *s = hosts[static_cast<size_t>(k)];
      // Each case ran on new jobs: job k is the newest on server k.
      const std::string id = newest(k);
      std::vector<double> got, other;
      for (const loopsrv::ParamCall &p : s->jobparams(id)) {
        if (p.name == c.name) got.push_back(std::strtod(p.value.c_str(), nullptr));
        if (p.name == c.other) other.push_back(std::strtod(p.value.c_str(), nullptr));
      }
      EXPECT_TRUE(other.empty());
      ASSERT_GE(got.size(), 2u);
      EXPECT_EQ(got.front(), c.first);
      for (size_t r = 0; r < got.size(); r++) {
        EXPECT_GE(got[r], c.floor * (1 - 1e-12)) << r;
        if (r > 0) {
          EXPECT_LE(got[r], 2 * got[r - 1] * (1 + 1e-12)) << r;
        }
      }
      if (k == 0) job0 = got;
      EXPECT_EQ(got, job0);
      // One optimize for the ramp-up and one for the set-up, then one per
      // round: at least one per budget sent.
      std::vector<int> cmds = s->jobcommands(id);
      EXPECT_GE(static_cast<size_t>(std::count(cmds.begin(), cmds.end(), 9)), 2 + got.size());
    }
  }
}

}  // namespace
