// Concurrent MIP and concurrent crossover through TVKoptimize: public MIP
// instances reach their published optima with the instance lines in the
// log and every instance's solutions in the model's pool, a losing
// instance still contributes what it found, too few threads and
// multi-scenario models are refused, and the concurrent crossover of a
// barrier solution ends with an optimal basis of the published objective.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../simplex/dualfixture.h"
#include "../undersanitizer.h"
#include "env/attributes.h"
#include "env/env.h"
#include "model/callback.h"
#include "model/model.h"
#include "solve/concurrent.h"
#include "torvek_c.h"

namespace {

struct ConcurrentRun : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<ConcurrentRun *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    if (tvktest::shareddata().empty()) GTEST_SKIP() << "shared data not found";
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  void read(const std::string &path) {
    TVKfreemodel(h);
    h = nullptr;
    ASSERT_EQ(TVKreadmodel(henv, path.c_str(), &h), 0) << path;
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
  }
  void readmip(const std::string &name) { read(tvktest::shareddata() + "/mip/" + name + ".mps.gz"); }
  void readnetlib(const std::string &name) { read(tvktest::shareddata() + "/netlib/" + name + ".mps.gz"); }
  void param(const char *name, int value) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), name, value), 0) << name; }
  int count(const std::string &text) const {
    int k = 0;
    for (const auto &l : lines) k += l == text;
    return k;
  }
  int optimize() {
    lines.clear();
    return TVKoptimize(h);
  }
  int intattr(const char *name) {
    int v = -12345;
    EXPECT_EQ(TVKgetintattr(h, name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = -1e300;
    EXPECT_EQ(TVKgetdblattr(h, name, &v), 0) << name;
    return v;
  }
  int columns() { return intattr("NumVars"); }
  // Solution k of the pool and its objective in the model's own data.
  std::vector<double> poolsol(int k, double *obj) {
    int n = columns();
    std::vector<double> x(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "SolutionNumber", k), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "PoolNX", 0, n, x.data()), 0) << k;
    EXPECT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
    double con = 0;
    TVKgetdblattr(h, "ObjCon", &con);
    double z = con;
    for (int j = 0; j < n; j++) z += c[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    *obj = z;
    return x;
  }
  // The largest violation by x of the rows and bounds, and of
  // integrality.
  double violation(const std::vector<double> &x) {
    int n = columns(), m = intattr("NumConstrs");
    double worst = 0;
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    std::vector<char> vt(static_cast<size_t>(n));
    TVKgetdblattrarray(h, "LB", 0, n, lb.data());
    TVKgetdblattrarray(h, "UB", 0, n, ub.data());
    TVKgetcharattrarray(h, "VType", 0, n, vt.data());
    for (int j = 0; j < n; j++) {
      double v = x[static_cast<size_t>(j)];
      worst = std::max({worst, lb[static_cast<size_t>(j)] - v, v - ub[static_cast<size_t>(j)]});
      if (vt[static_cast<size_t>(j)] != 'C') worst = std::max(worst, std::fabs(v - std::round(v)));
    }
    for (int i = 0; i < m; i++) {
      int nz = 0;
      EXPECT_EQ(TVKgetconstrs(h, &nz, nullptr, nullptr, nullptr, i, 1), 0);
      std::vector<int> beg(1), ind(static_cast<size_t>(nz) + 1);
      std::vector<double> val(static_cast<size_t>(nz) + 1);
      EXPECT_EQ(TVKgetconstrs(h, &nz, beg.data(), ind.data(), val.data(), i, 1), 0);
      double ax = 0, rhs = 0;
      char sense = '=';
      for (int k = 0; k < nz; k++) ax += val[static_cast<size_t>(k)] * x[static_cast<size_t>(ind[static_cast<size_t>(k)])];
      TVKgetdblattrelement(h, "RHS", i, &rhs);
      TVKgetcharattrelement(h, "Sense", i, &sense);
      double scale = 1 + std::fabs(rhs);
      if (sense != '>') worst = std::max(worst, (ax - rhs) / scale);
      if (sense != '<') worst = std::max(worst, (rhs - ax) / scale);
    }
    return worst;
  }
};

struct Published {
  const char *name;
  double optimum;  // optima.tsv of the shared MIP data
};

const Published instances[] = {
    {"bppc8-02", 507},
    {"j3041_1", 3},
    {"upms_n8_m3_frac_cmax_s42", 24.5},
    {"qap_n6_s42_uniform_grid", 457},
};

struct Split {
  int jobs, threads, perinstance;
};

// Every run reaches the optimum, names its winner, and holds a pool of
// feasible solutions sorted by objective whose best is the incumbent.
TEST_F(ConcurrentRun, PublishedInstancesReachTheirOptima) {
  std::vector<Split> splits = {{2, 4, 2}, {4, 8, 2}};
  if (UNDER_SANITIZER) splits.resize(1);
  for (const Published &p : instances) {
    if (UNDER_SANITIZER && std::string(p.name) == "qap_n6_s42_uniform_grid") continue;
    for (const Split &s : splits) {
      SCOPED_TRACE(std::string(p.name) + " ConcurrentMIP " + std::to_string(s.jobs) + " Threads " +
                   std::to_string(s.threads));
      readmip(p.name);
      param("ConcurrentMIP", s.jobs);
      param("Threads", s.threads);
      ASSERT_EQ(optimize(), 0) << TVKgetmerrormsg(h);
      EXPECT_EQ(count("Concurrent MIP optimizer: " + std::to_string(s.jobs) + " concurrent instances (" +
                      std::to_string(s.perinstance) + " threads per instance)\n"),
                1);
      ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
      int winner = intattr("ConcurrentWinner");
      ASSERT_GE(winner, 0);
      ASSERT_LT(winner, s.jobs);
      EXPECT_EQ(count("Instance " + std::to_string(winner) + " was solved\n"), 1);
      double obj = dblattr("ObjVal");
      EXPECT_NEAR(obj, p.optimum, 1e-6 * std::max(1.0, std::fabs(p.optimum)));
      EXPECT_LE(dblattr("ObjBound"), obj + 1e-6);
      EXPECT_GE(dblattr("ObjBound"), obj - 1e-4 * std::fabs(obj) - 1e-6);
      int solcount = intattr("SolCount");
      ASSERT_GE(solcount, 1);
      double prev = -1e300;
      for (int k = 0; k < solcount; k++) {
        double z = 0;
        std::vector<double> x = poolsol(k, &z);
        EXPECT_LE(violation(x), 1e-6) << "solution " << k;
        EXPECT_GE(z, prev - 1e-9) << "solution " << k;
        if (k == 0) {
          EXPECT_NEAR(z, obj, 1e-6 * std::max(1.0, std::fabs(obj)));
        }
        prev = z;
      }
    }
  }
}

// Two runs with the same settings give the same answer.
TEST_F(ConcurrentRun, RepeatedRunGivesTheSameAnswer) {
  double obj[2] = {0, 0};
  int status[2] = {0, 0};
  for (int r = 0; r < 2; r++) {
    readmip("j3041_1");
    param("ConcurrentMIP", 2);
    param("Threads", 4);
    ASSERT_EQ(optimize(), 0);
    status[r] = intattr("Status");
    obj[r] = dblattr("ObjVal");
  }
  EXPECT_EQ(status[0], TVK_OPTIMAL);
  EXPECT_EQ(status[1], status[0]);
  EXPECT_EQ(obj[1], obj[0]);
  EXPECT_NEAR(obj[0], 3.0, 1e-9);
}

// The automatic thread count and ConcurrentMIP 1 take the split over
// the threads given; too few threads are refused with the count asked.
TEST_F(ConcurrentRun, TooFewThreadsAreRefused) {
  readmip("bppc8-02");
  param("ConcurrentMIP", 4);
  param("Threads", 3);
  EXPECT_EQ(optimize(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgetmerrormsg(h),
               "Insufficient total thread count for concurrent MIP (\"Threads\" parameter set to 3, total requested "
               "threads 4)");
  EXPECT_EQ(count("Concurrent MIP optimizer: 4 concurrent instances (1 thread per instance)\n"), 0);
}

TEST_F(ConcurrentRun, OneThreadPerInstanceIsNamedSo) {
  readmip("bppc8-02");
  param("ConcurrentMIP", 3);
  param("Threads", 3);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(count("Concurrent MIP optimizer: 3 concurrent instances (1 thread per instance)\n"), 1);
  EXPECT_EQ(intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(dblattr("ObjVal"), 507, 1e-9);
}

// The solve dispatch sends multi-scenario models elsewhere before this
// driver; called directly, it refuses them.
TEST_F(ConcurrentRun, MultipleScenariosAreRefused) {
  readmip("bppc8-02");
  ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 2), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  param("ConcurrentMIP", 2);
  param("Threads", 2);
  auto *model = reinterpret_cast<tvk::Model *>(h);
  EXPECT_EQ(tvk::solveconcurrentmip(model, nullptr), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(h), "Concurrent MIP with multiple scenarios not supported");
  EXPECT_EQ(model->mipresult, nullptr);
}

// Instance 0 alone calls the host's callback. It keeps the first solution
// it reports and then waits until the other instance has finished, so that
// instance 1 wins; instance 1 keeps one solution in its own pool
// (PoolSolutions 1). The model's pool still holds instance 0's solution.
struct Loser {
  std::vector<double> first;
  double firstobj = 0;
  std::atomic<bool> waited{false};
  int n = 0;
  tvk::Env *master = nullptr;
  tvk::Model *host = nullptr;
  int listed = -1;  // instances the host listed while they ran
  bool listedmodels = false;
};

int holdfirst(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *l = static_cast<Loser *>(usrdata);
  if (where != TVK_CB_MIPSOL || !l->first.empty()) return 0;
  l->listed = l->host->concurrentcount;
  l->listedmodels = l->host->concurrentmodels && l->host->concurrentmodels[0] && l->host->concurrentmodels[1] &&
                    l->host->concurrentmodels[0] != l->host->concurrentmodels[1];
  l->first.resize(static_cast<size_t>(l->n));
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, l->first.data());
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &l->firstobj);
  // The callback record of instance 0's environment, whose parent is the
  // host model's, learns when another instance has finished.
  (void)model;
  auto *cb = static_cast<tvk::CallbackData *>(cbdata);
  while (cb->parent && cb->parent->env != l->master) cb = cb->parent;
  tvk::Env *env = cb->env;
  if (env == l->master) return 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!env->solvedelsewhere.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  l->waited = env->solvedelsewhere.load() != 0;
  return 0;
}

TEST_F(ConcurrentRun, LosingInstanceContributesItsSolutions) {
  readmip("qap_n6_s42_uniform_grid");
  for (int k = 0; k < 2; k++) {
    TVKenv *e = TVKgetconcurrentenv(h, k);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    if (k == 1) {
      ASSERT_EQ(TVKsetintparam(e, "PoolSolutions", 1), 0);
    }
  }
  Loser loser;
  loser.n = columns();
  loser.master = reinterpret_cast<tvk::Env *>(TVKgetenv(h));
  loser.host = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(TVKsetcallbackfunc(h, holdfirst, &loser), 0);
  ASSERT_EQ(optimize(), 0) << TVKgetmerrormsg(h);
  EXPECT_EQ(count("Concurrent MIP optimizer: 2 concurrent instances\n"), 1);
  ASSERT_FALSE(loser.first.empty());
  ASSERT_TRUE(loser.waited);
  // The host lists its instances while they run, and only then.
  EXPECT_EQ(loser.listed, 2);
  EXPECT_TRUE(loser.listedmodels);
  EXPECT_EQ(loser.host->concurrentcount, 0);
  EXPECT_EQ(loser.host->concurrentmodels, nullptr);
  EXPECT_EQ(intattr("ConcurrentWinner"), 1);
  EXPECT_EQ(count("Instance 1 was solved\n"), 1);
  EXPECT_EQ(intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(dblattr("ObjVal"), 457, 1e-6);
  // The loser's first solution is worse than the optimum, which is all the
  // winner keeps.
  ASSERT_GT(loser.firstobj, 457 + 0.5);
  int solcount = intattr("SolCount");
  ASSERT_GE(solcount, 2);
  bool found = false;
  for (int k = 0; k < solcount && !found; k++) {
    double z = 0;
    std::vector<double> x = poolsol(k, &z);
    double diff = 0;
    for (int j = 0; j < loser.n; j++)
      diff = std::max(diff, std::fabs(x[static_cast<size_t>(j)] - loser.first[static_cast<size_t>(j)]));
    found = diff <= 1e-9;
    if (found) {
      EXPECT_NEAR(z, loser.firstobj, 1e-6);
    }
  }
  EXPECT_TRUE(found) << "the losing instance's solution of objective " << loser.firstobj << " is not in the pool";
}

// ---- Concurrent crossover ---------------------------------------------

// The barrier solution made basic by the two crossover strategies at once:
// an optimal basis of the published objective, with one basic variable per
// row, and a continuous model.
TEST_F(ConcurrentRun, CrossoverEndsWithAnOptimalBasis) {
  auto optima = tvktest::netliboptima();
  ASSERT_FALSE(optima.empty());
  for (const char *name : {"afiro", "sc50a", "sc105", "adlittle", "blend", "kb2", "israel", "share2b", "stocfor1",
                           "recipe"}) {
    SCOPED_TRACE(name);
    readnetlib(name);
    param("Method", 2);
    param("Crossover", 5);
    param("Threads", 4);
    ASSERT_EQ(optimize(), 0) << TVKgetmerrormsg(h);
    ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
    EXPECT_EQ(intattr("IsMIP"), 0);
    double opt = optima[name];
    EXPECT_LE(std::fabs(dblattr("ObjVal") - opt) / std::max(1.0, std::fabs(opt)), 1e-9) << dblattr("ObjVal");
    int n = columns(), m = intattr("NumConstrs");
    std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(m));
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, m, cb.data()), 0);
    int basic = 0;
    for (int v : vb) basic += v == 0;
    for (int v : cb) basic += v == 0;
    EXPECT_EQ(basic, m);
    // A basis that is optimal takes no further iterations.
    param("Method", 1);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(dblattr("IterCount"), 0);
  }
}

}  // namespace

namespace {

// On one thread the two strategies share it (instance 0 gets no thread
// of its own): called directly on a stored barrier solution, the race still
// leaves the model an optimal basis of the published objective.
TEST_F(ConcurrentRun, CrossoverOnOneThreadEndsWithAnOptimalBasis) {
  auto optima = tvktest::netliboptima();
  ASSERT_FALSE(optima.empty());
  for (const char *name : {"afiro", "sc105", "israel"}) {
    SCOPED_TRACE(name);
    readnetlib(name);
    param("Method", 2);
    param("Crossover", 0);
    param("Presolve", 0);
    param("Threads", 1);
    ASSERT_EQ(optimize(), 0);
    auto *model = reinterpret_cast<tvk::Model *>(h);
    ASSERT_NE(model->interiorsol, nullptr);
    ASSERT_EQ(model->lpwork, nullptr);
    param("Crossover", 5);
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    ASSERT_EQ(tvk::concurrentcrossover(model, &counter, 1e100), 0) << TVKgetmerrormsg(h);
    EXPECT_GT(counter.work, 0);
    EXPECT_EQ(model->status, TVK_OPTIMAL);
    ASSERT_NE(model->lpwork, nullptr);
    double opt = optima[name];
    tvk::bindlpresultattrs(model);
    double obj = dblattr("ObjVal");
    EXPECT_LE(std::fabs(obj - opt) / std::max(1.0, std::fabs(opt)), 1e-9) << obj;
    int n = columns(), m = intattr("NumConstrs");
    std::vector<int> vb(static_cast<size_t>(n)), cb(static_cast<size_t>(m));
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, m, cb.data()), 0);
    int basic = 0;
    for (int v : vb) basic += v == 0;
    for (int v : cb) basic += v == 0;
    EXPECT_EQ(basic, m);
  }
}

}  // namespace

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firstline(const std::string &text, const std::string &prefix, size_t from = 0) {
  size_t at = text.find(prefix, from);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

// With TORV_PAR_CONCURRENTLOGS each further instance writes a log of its
// own next to the host's log file, which instance 0 shares. Each instance
// solves with Seed + its number on two threads: its first heuristic
// solution is the one a solve of its own with that seed finds first.
TEST_F(ConcurrentRun, InstanceLogsShowTheirThreadsAndSeeds) {
  auto dir = std::filesystem::temp_directory_path() / ("tvk_cmip_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string base = (dir / "run.log").string();
  ASSERT_EQ(TVKsetstrparam(henv, "LogFile", base.c_str()), 0);
  readmip("bppc8-02");
  param("ConcurrentMIP", 4);
  param("Threads", 8);
  param("Seed", 5);
  param("TORV_PAR_CONCURRENTLOGS", 1);
  ASSERT_EQ(optimize(), 0);
  TVKfreemodel(h);
  h = nullptr;
  ASSERT_EQ(TVKsetstrparam(henv, "LogFile", ""), 0);
  std::vector<std::string> first(4);
  std::string mainlog = slurp(base);
  size_t start = mainlog.find("Concurrent MIP optimizer: 4 concurrent instances (2 threads per instance)\n");
  ASSERT_NE(start, std::string::npos) << mainlog;
  first[0] = firstline(mainlog, "Found heuristic solution", start);
  for (int k = 1; k < 4; k++) {
    std::string log = slurp(base + std::to_string(k));
    EXPECT_NE(log.find("(linux64, concurrent MIP) logging started"), std::string::npos) << k;
    EXPECT_NE(log.find("Thread count was 2 (of "), std::string::npos) << k << "\n" << log;
    first[static_cast<size_t>(k)] = firstline(log, "Found heuristic solution");
  }
  std::filesystem::remove_all(dir);
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE("instance " + std::to_string(k));
    ASSERT_FALSE(first[static_cast<size_t>(k)].empty());
    readmip("bppc8-02");
    param("Seed", 5 + k);
    param("Threads", 2);
    ASSERT_EQ(optimize(), 0);
    std::string alone;
    for (const auto &l : lines) alone += l;
    EXPECT_EQ(first[static_cast<size_t>(k)], firstline(alone, "Found heuristic solution"));
  }
  // The seeds make a difference here, so the comparison can tell them apart.
  EXPECT_NE(first[0], first[1]);
}

}  // namespace

namespace {

// Under TORV_PAR_CONCURRENTMODE 1 an optimal instance wins over one that
// stopped at its node limit, whatever their work, and the model's bound is
// the better of the two.
TEST_F(ConcurrentRun, OptimalInstanceIsPreferredOverOneStoppedAtALimit) {
  readmip("qap_n6_s42_uniform_grid");
  for (int k = 0; k < 2; k++) {
    TVKenv *e = TVKgetconcurrentenv(h, k);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_CONCURRENTMODE", 1), 0);
    if (k == 1) {
      ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 0), 0);
    }
  }
  param("TORV_PAR_CONCURRENTMODE", 1);
  ASSERT_EQ(optimize(), 0) << TVKgetmerrormsg(h);
  EXPECT_EQ(intattr("Status"), TVK_OPTIMAL);
  EXPECT_EQ(intattr("ConcurrentWinner"), 0);
  EXPECT_EQ(count("Instance 0 was solved\n"), 1);
  double obj = dblattr("ObjVal"), bound = dblattr("ObjBound");
  EXPECT_NEAR(obj, 457, 1e-6);
  EXPECT_LE(bound, obj + 1e-6);
  EXPECT_GE(bound, obj - 1e-4 * obj);
}

}  // namespace
