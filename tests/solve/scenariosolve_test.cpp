// The search of a scenario model built by hand: every scenario's best
// objective and solution, kept per scenario in the model's results, match
// the optimum of the base model with that scenario's changes, found by
// enumeration; the scenarios are closed one by one in the log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "../scenmodel.h"
#include "torvek_c.h"

namespace {

// Solves models that carry several scenarios through the C interface and checks what comes back
// for each scenario. The fixture owns one environment and one model handle; a solve frees the
// previous model, loads a new one and sends its log through this callback into the fixture's
// string. One test reads the kept points from the internal model and compares them with
// enumeration, another selects scenarios by number and reads their attributes, and the last
// repeats a solve and compares counts and log text. The tests on the public file skip when it is
// not found.
int capture(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

struct ScenarioSolve : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  std::string log;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  // The C handle is the internal model under another type. The cast is made anew on each call
  // because the tests replace h between solves.
  tvk::Model *M() const { return reinterpret_cast<tvk::Model *>(h); }
};

// The expected value comes from applying the scenario's changes to the base and enumerating, so it
// does not rest on the solver. A failed ASSERT here leaves only this helper; the calling test goes
// on.
void expectscenarioresults(tvk::Model *m, const ScenBase &b, const std::vector<std::vector<ScenChange>> &sc) {
  const tvk::MipResult *r = m->mipresult;
  ASSERT_NE(r, nullptr);
  int K = static_cast<int>(sc.size());
  // Fatal, because the loop indexes the per-scenario arrays up to K - 1.
  ASSERT_EQ(r->saved.numscen, K);
  for (int s = 0; s < K; s++) {
    SCOPED_TRACE(s);
    ScenBase one = applyscenario(b, sc[s]);
    double want = enumerate(one);
    EXPECT_NEAR(r->saved.scenobjvals[s], want, 1e-6);
    const double *x = r->saved.scensols[s];
    ASSERT_NE(x, nullptr);
    // The kept point is a point of its own scenario with that objective.
    EXPECT_NEAR(x[b.n + s], 1.0, 1e-6);
    double z = 0;
    // Bounds and right-hand sides come from the changed copy, objective and coefficients from the
    // base, so this check suits scenarios that change only bounds and right-hand sides.
    for (int j = 0; j < b.n; j++) {
      EXPECT_GE(x[j], one.lb[j] - 1e-6);
      EXPECT_LE(x[j], one.ub[j] + 1e-6);
      z += b.obj[j] * x[j];
    }
    for (int i = 0; i < b.m; i++) {
      double act = 0;
      for (int j = 0; j < b.n; j++) act += b.at(i, j) * x[j];
      if (b.sense[i] == '>') {
        EXPECT_GE(act, one.rhs[i] - 1e-6);
      } else if (b.sense[i] == '<') {
        EXPECT_LE(act, one.rhs[i] + 1e-6);
      }
    }
    // z is recomputed from the point itself, so a right objective stored beside a wrong point is
    // caught.
    EXPECT_NEAR(z, want, 1e-6);
  }
}

TEST_F(ScenarioSolve, EveryScenarioReachesItsOwnOptimum) {
  ScenBase b = coverbase();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TVKfreemodel(h);
    h = handscenariomodel(env, b, coverscenarios);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
    log.clear();
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL) << log;
    expectscenarioresults(M(), b, coverscenarios);
  }
}

}  // namespace

namespace {

std::string scpfile() {
  for (const char *rel : {"/mip", "/../../../shared/data/mip"}) {
    // The second form serves a build in a worktree beside the main one.
    auto p = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + "/scp_e40_s60_sd137_sparse.mps.gz")
                 .lexically_normal();
    // The '..' parts were folded as text, without touching the disk: with TVK_SHARED_DATA as
    // /w/tree/shared/data the second form becomes /w/shared/data/mip. An empty result makes the
    // callers skip.
    if (std::filesystem::exists(p)) return p.string();
  }
  return "";
}

// The public set cover with four scenarios {base, ub x_8 = 0, rhs COVER_0 =
// 2, ub x_20 = ub x_22 = 0} and their optima 117, 128, 127 and 141, solved
// in the sequential node loop, in parallel rounds (with search helpers
// that solve one scenario at a time beside the root from four threads on),
// and without presolve.
TEST_F(ScenarioSolve, PublicSetCoverScenariosInEverySearchMode) {
  std::string path = scpfile();
  if (path.empty()) GTEST_SKIP() << "public instances not found";
  const double OPT[4] = {117, 128, 127, 141};
  struct Mode {
    int threads;
    int presolve;
  } modes[] = {{1, -1}, {4, -1}, {8, -1}, {1, 0}};
  for (const Mode &md : modes) {
    SCOPED_TRACE(std::to_string(md.threads) + " threads, presolve " + std::to_string(md.presolve));
    TVKfreemodel(h);
    h = nullptr;
    // Reading the file again drops the scenario changes made for the previous mode.
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Threads", md.threads), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", md.presolve), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    log.clear();
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
    int x8 = -1, x20 = -1, x22 = -1, c0 = -1;
    ASSERT_EQ(TVKgetvarbyname(h, "x_8", &x8), 0);
    ASSERT_EQ(TVKgetvarbyname(h, "x_20", &x20), 0);
    ASSERT_EQ(TVKgetvarbyname(h, "x_22", &x22), 0);
    ASSERT_EQ(TVKgetconstrbyname(h, "COVER_0", &c0), 0);
    // Scenario 0 gets no change below, so it stands for the base model and its optimum 117.
    ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 4), 0);
    // A scenario is edited in two steps: ScenarioNumber selects it, then the ScenN attribute is
    // written for that scenario. Without the first call the value would land in whichever scenario
    // was selected last.
    auto set = [&](int s, const char *attr, int at, double v) {
      ASSERT_EQ(TVKsetintparam(e, "ScenarioNumber", s), 0);
      ASSERT_EQ(TVKsetdblattrelement(h, attr, at, v), 0);
    };
    set(1, "ScenNUB", x8, 0.0);
    set(2, "ScenNRHS", c0, 2.0);
    set(3, "ScenNUB", x20, 0.0);
    set(3, "ScenNUB", x22, 0.0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    int n = 0, m = 0;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    std::vector<double> obj(static_cast<size_t>(n)), rhs(static_cast<size_t>(m));
    std::vector<char> sense(static_cast<size_t>(m));
    ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, obj.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "RHS", 0, m, rhs.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(h, "Sense", 0, m, sense.data()), 0);
    for (int s = 0; s < 4; s++) {
      SCOPED_TRACE(s);
      EXPECT_NE(log.find("Scenario " + std::to_string(s) + " has been solved"), std::string::npos) << log;
      ASSERT_EQ(TVKsetintparam(e, "ScenarioNumber", s), 0);
      double val = 0, bound = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ScenNObjVal", &val), 0);
      ASSERT_EQ(TVKgetdblattr(h, "ScenNObjBound", &bound), 0);
      EXPECT_NEAR(val, OPT[s], 1e-6);
      // The bound must meet the value too: the scenario is proved optimal, not merely given a good
      // point.
      EXPECT_NEAR(bound, OPT[s], 1e-6);
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(TVKgetdblattrarray(h, "ScenNX", 0, n, x.data()), 0);
      // The point is a 0/1 cover of the scenario's rows within its bounds.
      double z = 0;
      for (int j = 0; j < n; j++) {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
        EXPECT_GE(x[j], -1e-6);
        EXPECT_LE(x[j], 1 + 1e-6);
        z += obj[j] * x[j];
      }
      if (s == 1) {
        EXPECT_LE(x[x8], 1e-6);
      } else if (s == 3) {
        // One sum covers both columns because each entry was already found to be at least -1e-6,
        // so neither can exceed about 2e-6.
        EXPECT_LE(x[x20] + x[x22], 1e-6);
      }
      for (int i = 0; i < m; i++) {
        int nz = 0, beg = 0;
        std::vector<int> ind(static_cast<size_t>(n));
        std::vector<double> val2(static_cast<size_t>(n));
        // One row is fetched per call, and a row has at most n nonzeros, so buffers of length n
        // suffice.
        ASSERT_EQ(TVKgetconstrs(h, &nz, &beg, ind.data(), val2.data(), i, 1), 0);
        double act = 0;
        for (int k = 0; k < nz; k++) act += val2[k] * x[ind[k]];
        // rhs holds the base values, so scenario 2's change of COVER_0 is put in by hand. The
        // other scenarios change at most upper bounds.
        double b = s == 2 && i == c0 ? 2.0 : rhs[i];
        ASSERT_EQ(sense[i], '>');
        EXPECT_GE(act, b - 1e-6) << "row " << i;
      }
      EXPECT_NEAR(z, OPT[s], 1e-6);
    }
  }
}

// The parallel scenario search (worker rounds, search helpers over single
// scenarios beside the root) repeats exactly: the same nodes, iterations,
// work and log lines, the wall-clock times aside.
TEST_F(ScenarioSolve, ParallelScenarioSearchRepeatsExactly) {
  std::string path = scpfile();
  if (path.empty()) GTEST_SKIP() << "public instances not found";
  struct Outcome {
    double nodes = -1, iters = -1, work = -1;
    std::string log;
  };
  // Checks in here are EXPECT, not ASSERT: a fatal assertion returns without a value, which a
  // lambda returning an Outcome does not allow.
  auto solve = [&](int threads) {
    Outcome out;
    TVKfreemodel(h);
    h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    TVKenv *e = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(e, "Threads", threads), 0);
    EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetintparam(e, "DisplayInterval", 1000000), 0);
    log.clear();
    EXPECT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
    int x8 = -1, c0 = -1;
    EXPECT_EQ(TVKgetvarbyname(h, "x_8", &x8), 0);
    EXPECT_EQ(TVKgetconstrbyname(h, "COVER_0", &c0), 0);
    EXPECT_EQ(TVKsetintattr(h, "NumScenarios", 3), 0);
    EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 1), 0);
    EXPECT_EQ(TVKsetdblattrelement(h, "ScenNUB", x8, 0.0), 0);
    EXPECT_EQ(TVKsetintparam(e, "ScenarioNumber", 2), 0);
    EXPECT_EQ(TVKsetdblattrelement(h, "ScenNRHS", c0, 2.0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    EXPECT_EQ(TVKgetdblattr(h, "NodeCount", &out.nodes), 0);
    EXPECT_EQ(TVKgetdblattr(h, "IterCount", &out.iters), 0);
    EXPECT_EQ(TVKgetdblattr(h, "Work", &out.work), 0);
    static const std::regex seconds("[0-9]+(\\.[0-9]+)? seconds");
    // The padding before a time at the end of a line is matched as well, since it shrinks as the
    // number grows: "   5s" and "  12s" both become " Ts".
    static const std::regex column(" *[0-9]+(\\.[0-9]+)?s\\n");
    out.log = std::regex_replace(std::regex_replace(log, seconds, "T seconds"), column, " Ts\n");
    return out;
  };
  for (int threads : {4, 8}) {
    SCOPED_TRACE(threads);
    Outcome first = solve(threads);
    EXPECT_NE(first.log.find("Scenario 2 has been solved"), std::string::npos);
    // Three repeats are held against the first run. The comparison of the doubles is exact, with
    // no tolerance, because even the last bit of the work must repeat.
    for (int k = 1; k < 4; k++) {
      Outcome again = solve(threads);
      EXPECT_EQ(again.nodes, first.nodes);
      EXPECT_EQ(again.iters, first.iters);
      EXPECT_EQ(again.work, first.work);
      EXPECT_EQ(again.log, first.log);
    }
  }
}

}  // namespace
