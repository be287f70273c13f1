// TVKoptimizeasync and TVKsync through the public header: what a host can
// read while the solve runs, the same result as TVKoptimize, a failed start,
// and freeing a model whose solve still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// Holds the solve at the first log line that starts with `at` until the
// host opens the gate (or `hold` has passed, when given).
struct Gate {
  const char *at;
  std::chrono::milliseconds hold{0};
  std::atomic<int> reached{0};
  std::atomic<int> open{0};
  std::atomic<int> left{0};  // set when the held callback returns
};

int gatecb(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *g = static_cast<Gate *>(usrdata);
  char *text = nullptr;
  if (where != TVK_CB_MESSAGE || g->reached || TVKcbget(cbdata, where, TVK_CB_MSG_STRING, &text) || !text) return 0;
  if (std::strncmp(text, g->at, std::strlen(g->at)) != 0) return 0;
  g->reached = 1;
  auto until = std::chrono::steady_clock::now() + (g->hold.count() ? g->hold : std::chrono::seconds(60));
  while (!g->open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g->left = 1;
  return 0;
}

bool waitfor(const std::atomic<int> &flag) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag != 0;
}

struct Async : ModelHost {
  TVKenv *menv() { return TVKgetenv(model); }
  // A MIP whose solve ends at the first limit check (Time Limit) with a
  // complete result.
  void mip(int sense) {
    loadlp();
    ASSERT_EQ(TVKsetcharattrelement(model, "VType", 1, 'I'), 0);
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(TVKsetdblparam(menv(), "TimeLimit", 0.0), 0);
  }
};

TEST_F(Async, ReadsWhileTheSolveRunsAnswerFromItsProgress) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense == 1 ? "minimise" : "maximise");
    TVKfreemodel(model);
    mip(sense);
    Gate gate{"Optimize a model"};
    ASSERT_EQ(TVKsetcallbackfunc(model, gatecb, &gate), 0);
    ASSERT_EQ(TVKoptimizeasync(model), 0) << msg();
    ASSERT_TRUE(waitfor(gate.reached));
    int i = -1;
    double d = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &i), 0);
    EXPECT_EQ(i, TVK_INPROGRESS);
    EXPECT_EQ(TVKgetintattr(model, "NumVars", &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(TVKgetintattr(model, "NumConstrs", &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &d), 0);
    EXPECT_EQ(d, sense * 1e100);
    EXPECT_EQ(TVKgetdblattr(model, "ObjBound", &d), 0);
    EXPECT_EQ(d, -sense * 1e100);
    EXPECT_EQ(TVKgetdblattr(model, "OpenNodeCount", &d), 0);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(TVKgetdblattr(model, "IterCount", &d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(TVKgetintattr(model, "BarIterCount", &i), 0);
    EXPECT_EQ(i, 0);

    EXPECT_EQ(TVKgetintattr(model, "ObjVal", &i), TVK_ERROR_UNKNOWN_ATTRIBUTE);
    EXPECT_EQ(msg(), "Incorrect type for attribute 'ObjVal'");
    EXPECT_EQ(TVKgetintattr(model, "NoSuchThing", &i), TVK_ERROR_UNKNOWN_ATTRIBUTE);
    EXPECT_EQ(msg(), "Unknown attribute 'NoSuchThing'");
    EXPECT_EQ(TVKgetdblattr(model, "Runtime", &d), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    double x[3];
    EXPECT_EQ(TVKgetdblattrarray(model, "X", 0, 3, x), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(TVKgetdblattrarray(model, "LB", 0, 3, x), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(TVKoptimize(model), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(TVKoptimizeasync(model), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(TVKupdatemodel(model), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);

    gate.open = 1;
    EXPECT_EQ(TVKsync(model), 0) << msg();
    EXPECT_EQ(intattr("Status"), TVK_TIME_LIMIT);
    EXPECT_GE(dblattr("Runtime"), 0.0);
    EXPECT_EQ(dbls("LB"), (std::vector<double>{0, 0, 0}));
    // The result stays the answer of a later sync.
    EXPECT_EQ(TVKsync(model), 0);
    EXPECT_EQ(TVKupdatemodel(model), 0);
  }
}

TEST_F(Async, SyncGivesTheResultOfTheSynchronousCall) {
  struct Case {
    const char *name;
    bool integer;
  } cases[] = {{"MIP", true}, {"LP", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKfreemodel(model);
    c.integer ? mip(1) : loadlp();
    lines.clear();
    int sync = TVKoptimize(model);
    std::string syncmsg = msg();
    int syncstatus = intattr("Status");
    std::vector<std::string> synclog = lines;
    // Both solves start from the unsolved model: a re-solve would start
    // from the first one's basis.
    ASSERT_EQ(TVKreset(model, 0), 0);
    lines.clear();
    ASSERT_EQ(TVKoptimizeasync(model), 0) << msg();
    EXPECT_EQ(TVKsync(model), sync);
    EXPECT_EQ(msg(), syncmsg);
    EXPECT_EQ(intattr("Status"), syncstatus);
    // The asynchronous run has no banner and no coefficient statistics;
    // apart from them the logs agree from the model header on.
    auto header = [](const std::vector<std::string> &log) {
      for (size_t i = 0; i < log.size(); i++)
        if (log[i].rfind("Optimize a model", 0) == 0) return i;
      return log.size();
    };
    ASSERT_LT(header(lines), lines.size());
    EXPECT_EQ(header(lines), 0u);
    std::vector<std::string> a(synclog.begin() + static_cast<long>(header(synclog)), synclog.end());
    std::vector<std::string> b(lines.begin(), lines.end());
    // Times differ.
    for (auto *log : {&a, &b})
      for (auto &l : *log) {
        if (l.rfind("Explored ", 0) == 0) l = "Explored";
        if (l.rfind("Presolve time: ", 0) == 0) l = "Presolve time";
        if (l.rfind("Root relaxation: ", 0) == 0) {
          size_t p = l.find(" seconds"), q = p == std::string::npos ? p : l.rfind(", ", p);
          if (q != std::string::npos) l.erase(q, p - q);
        }
        if (l.rfind("Solved in ", 0) == 0 || l.rfind("Stopped in ", 0) == 0) l = l.substr(0, l.find(" and "));
        // The time column of an iteration line.
        if (l.size() > 8 && l[0] == ' ' && l.compare(l.size() - 2, 2, "s\n") == 0) l.resize(l.size() - 8);
      }
    // The coefficient statistics: their heading and the indented lines under it.
    std::vector<std::string> nostats;
    bool stats = false;
    for (const auto &l : a) {
      stats = l.rfind("Coefficient statistics", 0) == 0 || (stats && l.rfind("  ", 0) == 0);
      if (!stats) nostats.push_back(l);
    }
    EXPECT_EQ(nostats, b);
  }
}

TEST_F(Async, AnLpSolvedAsynchronouslyHasTheSynchronousResults) {
  std::string f = netlibfile("afiro.mps.gz");
  if (f.empty()) GTEST_SKIP() << "no afiro";
  TVKfreemodel(model);
  model = nullptr;
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
  adopt(m);
  for (int method : {-1, 0, 1}) {
    SCOPED_TRACE(testing::Message() << "Method " << method);
    ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
    ASSERT_EQ(TVKreset(model, 0), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), -464.753142857, 1e-6);  // published optimum
    double obj = dblattr("ObjVal"), iters = dblattr("IterCount");
    std::vector<double> x = dbls("X"), pi = dbls("Pi"), rc = dbls("RC"), slack = dbls("Slack");
    std::vector<int> vb = ints("VBasis"), cb = ints("CBasis");
    ASSERT_EQ(TVKreset(model, 0), 0);
    ASSERT_EQ(TVKoptimizeasync(model), 0) << msg();
    ASSERT_EQ(TVKsync(model), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    // The same run on another thread: the same answer to the last bit.
    EXPECT_EQ(dblattr("ObjVal"), obj);
    EXPECT_EQ(dblattr("IterCount"), iters);
    EXPECT_EQ(dbls("X"), x);
    EXPECT_EQ(dbls("Pi"), pi);
    EXPECT_EQ(dbls("RC"), rc);
    EXPECT_EQ(dbls("Slack"), slack);
    EXPECT_EQ(ints("VBasis"), vb);
    EXPECT_EQ(ints("CBasis"), cb);
  }
}

TEST_F(Async, SyncWithoutAnAsynchronousSolveReturnsAtOnce) {
  loadlp();
  EXPECT_EQ(TVKsync(model), 0);
  EXPECT_EQ(TVKsync(nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(intattr("Status"), TVK_LOADED);
}

TEST_F(Async, FreeingAModelWaitsForItsSolve) {
  mip(1);
  Gate gate{"Optimize a model", std::chrono::milliseconds(100)};
  ASSERT_EQ(TVKsetcallbackfunc(model, gatecb, &gate), 0);
  ASSERT_EQ(TVKoptimizeasync(model), 0) << msg();
  ASSERT_TRUE(waitfor(gate.reached));
  // The solve still holds the model inside its callback; the free waits for
  // the solve to end, so the callback has returned when the free does.
  EXPECT_EQ(TVKfreemodel(model), 0);
  model = nullptr;
  EXPECT_EQ(gate.left, 1);
  EXPECT_EQ(TVKfreemodel(nullptr), 0);
}

int refusecreate(void **, void *(*)(void *), void *, void *) { return TVK_ERROR_OUT_OF_MEMORY; }
void nojoin(void *, void *) {}

TEST(AsyncStart, AFailedStartIsReturnedAndLeavesTheModelIdle) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenvadvinternal(&env, -1, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL, nullptr,
                                   nullptr, nullptr, nullptr, refusecreate, nojoin, nullptr),
            0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &model, "a", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKoptimizeasync(model), TVK_ERROR_OUT_OF_MEMORY);
  int status = -1;
  EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, TVK_LOADED);
  EXPECT_EQ(TVKsync(model), 0);
  EXPECT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(TVKfreemodel(model), 0);
  EXPECT_EQ(TVKfreeenv(env), 0);
}

}  // namespace
