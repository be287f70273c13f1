// The PDHG entry and run around the iterations: the symmetry reduction of
// the run, presolve of the primal or the dual form, a stored basis as the
// start, and the phase timers. Answers are checked against the published
// optima and the optimality conditions from the model's own data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "../crossover/xoverfixture.h"
#include "../io/optima.h"
#include "model/callback.h"
#include "lp/scale.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "pdhg/pdhgwork.h"
#include "torvek_c.h"

namespace {

struct LogLines {
  std::string all;
  static int capture(TVKmodel *, void *cbdata, int where, void *usrdata) {
    if (where != TVK_CB_MESSAGE) return 0;
    char *msg = nullptr;
    if (TVKcbget(cbdata, where, 6001, &msg) == 0 && msg) static_cast<LogLines *>(usrdata)->all += msg;
    return 0;
  }
  bool has(const char *text) const { return all.find(text) != std::string::npos; }
};

struct PdhgEntry : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::string dir;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    dir = xover::netlibdir();
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *netlib(const std::string &name) {
    if (dir.empty()) return nullptr;
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, (dir + "/" + name + ".mps.gz").c_str(), &m) != 0) return nullptr;
    owned.push_back(m);
    return m;
  }
  TVKmodel *load(const xover::Data &d) {
    std::vector<int> len(d.n);
    for (int j = 0; j < d.n; j++) len[j] = d.beg[j + 1] - d.beg[j];
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &m, "lp", d.n, d.m, d.sense, 0.0, const_cast<double *>(d.obj.data()),
                           const_cast<char *>(d.rsense.data()), const_cast<double *>(d.rhs.data()),
                           const_cast<int *>(d.beg.data()), len.data(), const_cast<int *>(d.ind.data()),
                           const_cast<double *>(d.val.data()), const_cast<double *>(d.lb.data()),
                           const_cast<double *>(d.ub.data()), nullptr, nullptr, nullptr),
              0);
    owned.push_back(m);
    return m;
  }
  // Captures the log of m's solves.
  void capture(TVKmodel *m, LogLines *log) {
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetcallbackfunc(m, LogLines::capture, log), 0);
  }
  double optimum(const std::string &name) { return tvktest::publishedoptima(dir).at(name); }
};

double dblattr(TVKmodel *m, const char *name) {
  double v = NAN;
  EXPECT_EQ(TVKgetdblattr(m, name, &v), 0);
  return v;
}

int status(TVKmodel *m) {
  int s = -1;
  EXPECT_EQ(TVKgetintattr(m, "Status", &s), 0);
  return s;
}

void setparams(TVKmodel *m, std::initializer_list<std::pair<const char *, int>> ints) {
  for (const auto &[name, value] : ints) ASSERT_EQ(TVKsetintparam(TVKgetenv(m), name, value), 0) << name;
}

// Tight PDHG tolerances, so that the answer without crossover can be held
// to the optimality conditions.
void tight(TVKmodel *m) {
  TVKenv *e = TVKgetenv(m);
  ASSERT_EQ(TVKsetdblparam(e, "PDHGRelTol", 1e-10), 0);
  ASSERT_EQ(TVKsetdblparam(e, "PDHGAbsTol", 1e-9), 0);
  ASSERT_EQ(TVKsetdblparam(e, "PDHGConvTol", 1e-10), 0);
}

// ---- symmetry ---------------------------------------------------------------

struct SymmCase {
  const char *name;
  int k, presolve;
};

// PDHG runs on the orbit-aggregated model of k copies (presolved first when
// presolve is on) and the answer is expanded to every copy: k times the
// published optimum, feasible and dual feasible on the full model. Without
// presolve the run is reached through the optimize call; with it, the run
// is called on the model itself, as the entry calls it when it leaves the
// presolve to the run.
TEST_F(PdhgEntry, SymmetricCopiesAreSolvedThroughTheReducedModel) {
  const SymmCase cases[] = {{"afiro", 3, 0}, {"sc50a", 3, 0}, {"afiro", 2, 1}, {"adlittle", 2, 1}};
  for (const SymmCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.k) + " presolve " + std::to_string(c.presolve));
    TVKmodel *one = netlib(c.name);
    if (!one) GTEST_SKIP() << "Netlib data missing";
    const xover::Data d = xover::kcopies(xover::readdata(one), c.k);
    TVKmodel *m = load(d);
    LogLines log;
    capture(m, &log);
    tight(m);
    setparams(m, {{"Method", 6}, {"Presolve", c.presolve}, {"Crossover", 0}, {"TORV_PAR_PRESYMMPASSES", 5000}});
    auto *model = reinterpret_cast<tvk::Model *>(m);
    const std::string logfile = ::testing::TempDir() + std::to_string(getpid()) + "pdhgsymm.log";
    std::remove(logfile.c_str());
    if (c.presolve == 0) {
      ASSERT_EQ(TVKoptimize(m), 0);
    } else {
      ASSERT_EQ(TVKsetstrparam(TVKgetenv(m), "LogFile", logfile.c_str()), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
      tvk::WorkCounter counter;
      tvk::workcounterinit(&counter, 1);
      ASSERT_EQ(tvk::runpdhg(model, &counter), 0);
      tvk::unscaleinteriorsol(model);
    }
    ASSERT_EQ(status(m), 2) << log.all;
    // The direct call runs outside an optimize call, where no message
    // callback fires: its log is read from the log file.
    if (c.presolve != 0) {
      std::ifstream in(logfile);
      log.all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::remove(logfile.c_str());
    }
    EXPECT_TRUE(log.has("Symmetry reduction: created model with")) << log.all;
    EXPECT_EQ(model->symmodel, nullptr);
    const double opt = c.k * optimum(c.name);
    xover::Answer a = xover::readanswer(m, d, false);
    xover::Kkt q = xover::checkkkt(d, a);
    EXPECT_NEAR(a.obj, opt, 1e-6 * (1 + std::fabs(opt)));
    EXPECT_LT(q.primal, 1e-6);
    EXPECT_LT(q.dual, 1e-5);
    EXPECT_GT(dblattr(m, "PDHGIterCount"), 0) << log.all;
    // The run sets the passes to 0 for the reduced model only.
    int passes = 0;
    EXPECT_EQ(TVKgetintparam(TVKgetenv(m), "TORV_PAR_PRESYMMPASSES", &passes), 0);
    EXPECT_EQ(passes, 5000);
  }
}

// With crossover, the LP driver solves the reduced model itself, maps the
// answer back and crosses it over: the basis is optimal on the full model and
// the interior method's iterations stay reported beside crossover's.
TEST_F(PdhgEntry, SymmetryPathWithCrossoverKeepsTheInteriorIterationCount) {
  for (int method : {2, 6}) {
    SCOPED_TRACE("Method " + std::to_string(method));
    TVKmodel *one = netlib("afiro");
    if (!one) GTEST_SKIP() << "Netlib data missing";
    const xover::Data d = xover::kcopies(xover::readdata(one), 3);
    TVKmodel *m = load(d);
    setparams(m, {{"Method", method}, {"Presolve", 0}, {"TORV_PAR_PRESYMMPASSES", 5000}});
    ASSERT_EQ(TVKoptimize(m), 0);
    ASSERT_EQ(status(m), 2);
    const double opt = 3 * optimum("afiro");
    EXPECT_NEAR(dblattr(m, "ObjVal"), opt, 1e-9 * (1 + std::fabs(opt)));
    int bariter = -1;
    EXPECT_EQ(TVKgetintattr(m, "BarIterCount", &bariter), 0);
    if (method == 2) {
      EXPECT_GT(bariter, 0);
    } else {
      EXPECT_GT(dblattr(m, "PDHGIterCount"), 0);
    }
  }
}

// ---- presolve of the primal or the dual ------------------------------------

// PreDual 0 presolves the LP, 1 its dual, 2 both on two threads; each
// answer maps back to an optimal primal-dual pair of the model.
TEST_F(PdhgEntry, PresolvedPrimalOrDualMapsBackToTheOptimum) {
  for (const char *name : {"afiro", "sc50b", "adlittle"}) {
    for (int predual : {0, 1, 2}) {
      SCOPED_TRACE(std::string(name) + " PreDual " + std::to_string(predual));
      TVKmodel *m = netlib(name);
      if (!m) GTEST_SKIP() << "Netlib data missing";
      const xover::Data d = xover::readdata(m);
      LogLines log;
      capture(m, &log);
      tight(m);
      setparams(m, {{"Method", 6}, {"Presolve", 1}, {"Crossover", 0}, {"PreDual", predual}, {"Threads", 2}});
      ASSERT_EQ(TVKoptimize(m), 0);
      ASSERT_EQ(status(m), 2) << log.all;
      EXPECT_TRUE(log.has("Presolved: ") || log.has("All rows and columns removed")) << log.all;
      xover::Answer a = xover::readanswer(m, d, false);
      xover::Kkt q = xover::checkkkt(d, a);
      const double opt = optimum(name);
      EXPECT_NEAR(a.obj, opt, 1e-6 * (1 + std::fabs(opt)));
      EXPECT_LT(q.primal, 1e-6);
      EXPECT_LT(q.dual, 1e-5);
    }
  }
}

// ---- a stored basis as the start --------------------------------------------

// The optimal basis of the dual simplex, given as VBasis and CBasis, becomes
// the start vectors of PDHG: on the model itself (no presolve) the first
// evaluation already meets the tolerances; with presolve the basic solution
// is crushed onto the presolved model, solved from there and mapped back.
TEST_F(PdhgEntry, StoredBasisBecomesTheStartVectors) {
  struct Case {
    int presolve, lpwarmstart;
    const char *line;
  } cases[] = {{0, 1, "LP warm-start: get start vectors from basis\n"},
               {1, 2, "LP warm-start: get start vectors from basis, then crush them\n"}};
  for (const char *name : {"afiro", "sc50a"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name) + " presolve " + std::to_string(c.presolve));
      TVKmodel *s = netlib(name), *p = netlib(name);
      if (!s || !p) GTEST_SKIP() << "Netlib data missing";
      const xover::Data d = xover::readdata(s);
      setparams(s, {{"Method", 1}, {"Presolve", 0}});
      ASSERT_EQ(TVKoptimize(s), 0);
      ASSERT_EQ(status(s), 2);
      std::vector<int> vb(d.n), cb(d.m);
      ASSERT_EQ(TVKgetintattrarray(s, "VBasis", 0, d.n, vb.data()), 0);
      ASSERT_EQ(TVKgetintattrarray(s, "CBasis", 0, d.m, cb.data()), 0);
      ASSERT_EQ(TVKsetintattrarray(p, "VBasis", 0, d.n, vb.data()), 0);
      ASSERT_EQ(TVKsetintattrarray(p, "CBasis", 0, d.m, cb.data()), 0);
      LogLines log;
      capture(p, &log);
      tight(p);
      setparams(p, {{"Method", 6}, {"Presolve", c.presolve}, {"Crossover", 0}, {"LPWarmStart", c.lpwarmstart}});
      ASSERT_EQ(TVKoptimize(p), 0);
      ASSERT_EQ(status(p), 2) << log.all;
      EXPECT_TRUE(log.has(c.line)) << log.all;
      if (c.presolve == 0) {
        EXPECT_TRUE(log.has("PDHG: use start vectors")) << log.all;
        EXPECT_EQ(dblattr(p, "PDHGIterCount"), 0);
      }
      const double opt = optimum(name);
      EXPECT_NEAR(dblattr(p, "ObjVal"), opt, 1e-6 * (1 + std::fabs(opt)));
      xover::Kkt q = xover::checkkkt(d, xover::readanswer(p, d, false));
      EXPECT_LT(q.primal, 1e-6);
      EXPECT_LT(q.dual, 1e-5);
    }
  }
}

// Presolve removes every row and column of min x + 2y, x + y >= 3, x <= 1,
// y <= 5 (optimum 5 at x = 1, y = 2): its answer is reported without a
// PDHG step, with or without a stored basis waiting to be used, when
// presolve runs on one thread or on two.
TEST_F(PdhgEntry, PresolveThatRemovesEverythingIsTheAnswer) {
  xover::Data d;
  d.n = 2;
  d.m = 1;
  d.obj = {1, 2};
  d.lb = {0, 0};
  d.ub = {1, 5};
  d.rhs = {3};
  d.rsense = {'>'};
  d.beg = {0, 1, 2};
  d.ind = {0, 0};
  d.val = {1, 1};
  for (int predual : {0, 2}) {
    for (bool basis : {false, true}) {
      SCOPED_TRACE(std::to_string(predual) + (basis ? " with basis" : ""));
      TVKmodel *m = load(d);
      if (basis) {
        int vb[2] = {-2, 0}, cb[1] = {-1};
        ASSERT_EQ(TVKsetintattrarray(m, "VBasis", 0, 2, vb), 0);
        ASSERT_EQ(TVKsetintattrarray(m, "CBasis", 0, 1, cb), 0);
      }
      LogLines log;
      capture(m, &log);
      setparams(m, {{"Method", 6}, {"Presolve", 1}, {"Crossover", 0}, {"PreDual", predual}, {"LPWarmStart", 2},
                    {"Threads", 2}});
      ASSERT_EQ(TVKoptimize(m), 0);
      ASSERT_EQ(status(m), 2) << log.all;
      EXPECT_NEAR(dblattr(m, "ObjVal"), 5.0, 1e-9);
      EXPECT_EQ(dblattr(m, "PDHGIterCount"), 0);
      EXPECT_FALSE(log.has("Start PDHG")) << log.all;
      EXPECT_TRUE(log.has("All rows and columns removed")) << log.all;
      EXPECT_TRUE(log.has("Optimal objective 5.00000000e+00")) << log.all;
      std::vector<double> x(2);
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 2, x.data()), 0);
      EXPECT_NEAR(x[0], 1.0, 1e-9);
      EXPECT_NEAR(x[1], 2.0, 1e-9);
    }
  }
}

// ---- phase timers -----------------------------------------------------------

struct TimerSeen {
  bool seen = false;
  int running[8] = {};
  double work[8] = {};
};

int timercb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != 10) return 0;
  auto *t = static_cast<TimerSeen *>(usrdata);
  if (t->seen) return 0;
  const auto *w = static_cast<const tvk::PdhgWork *>(static_cast<tvk::CallbackData *>(cbdata)->wheredata);
  t->seen = true;
  for (int k = 0; k < 8; k++) {
    t->running[k] = w->timers[k].running;
    t->work[k] = w->timers[k].work;
  }
  return 0;
}

// By the first progress report the overall timer runs, the scaling,
// bound-strengthening and set-up phases have been timed and stopped, and
// the symmetry phase was timed only when the reduction was asked for.
TEST_F(PdhgEntry, PhaseTimersAreStoppedByTheFirstReport) {
  for (int passes : {0, 5000}) {
    SCOPED_TRACE(passes);
    TVKmodel *m = netlib("afiro");
    if (!m) GTEST_SKIP() << "Netlib data missing";
    TimerSeen seen;
    ASSERT_EQ(TVKsetcallbackfunc(m, timercb, &seen), 0);
    setparams(m, {{"Method", 6}, {"Presolve", 0}, {"Crossover", 0}, {"TORV_PAR_PRESYMMPASSES", passes},
                  {"TORV_PAR_PDHGBNDSTRENGTH", 1}});
    ASSERT_EQ(TVKoptimize(m), 0);
    ASSERT_EQ(status(m), 2);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.running[0], 1);
    for (int k = 1; k <= 4; k++) EXPECT_EQ(seen.running[k], 0) << k;
    // Each start-stop pair counts at least one raw unit; a sweep of bound
    // strengthening charges its row entries.
    EXPECT_GE(seen.work[2], 1.0);
    EXPECT_GE(seen.work[4], 1.0);
    EXPECT_GT(seen.work[3], 1.0);
    if (passes == 0) EXPECT_EQ(seen.work[1], 0.0);
    else EXPECT_GE(seen.work[1], 1.0);
  }
}

}  // namespace
