// The nonlinear barrier end to end: its log and callback, its limits and
// interrupts, the cutoff, warm starts, restoration on an infeasible model,
// the refusals of the NLP driver, bad input, and out of memory, on small
// models whose answers are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../templp.h"
#include "../derived/failingalloc.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlsolve.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

std::string datafile(const char *name) { return std::string(TVK_TEST_DATA) + "/nlp/" + name + ".lp"; }

struct TempLp : tvktest::TempLp {
  explicit TempLp(const std::string &text) : tvktest::TempLp(text, "nlbarsolve") {}
};

// min (x - 1)^2 + (y - 2)^2 s.t. x + y <= 2: the projection (0.5, 1.5) of
// (1, 2) onto the half-plane, objective 0.5.
const char *const PROJECTION = R"(Minimize
 z
Subject To
 c1: x + y <= 2
Bounds
 -inf <= z <= inf
 -10 <= x <= 10
 -10 <= y <= 10
General Constraints
 g1: ( FuncNonlinear=-2 ) z = NL : ( PLUS , 0 , -1 ) ( SQUARE , 0 , 0 ) ( MINUS , 0 , 1 ) ( VARIABLE , x , 2 )
  ( CONSTANT , 1 , 2 ) ( SQUARE , 0 , 0 ) ( MINUS , 0 , 5 ) ( VARIABLE , y , 6 ) ( CONSTANT , 2 , 6 )
End
)";

struct NlRun {
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
  std::vector<std::string> lines;
  static int capture(char *msg, void *data) {
    static_cast<NlRun *>(data)->lines.emplace_back(msg);
    return 0;
  }
  NlRun() {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
  }
  ~NlRun() {
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
  bool read(const std::string &path) {
    int rc = TVKreadmodel(env, path.c_str(), &m);
    EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
    if (rc) return false;
    Env *e = reinterpret_cast<Model *>(m)->env;
    e->logcb = capture;
    e->logcbdata = this;
    EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "OptimalityTarget", 1), 0);
    return true;
  }
  void param(const char *name, int v) { EXPECT_EQ(TVKsetintparam(TVKgetenv(m), name, v), 0) << name; }
  void dparam(const char *name, double v) { EXPECT_EQ(TVKsetdblparam(TVKgetenv(m), name, v), 0) << name; }
  void start(const char *column, double v) {
    int j = -1;
    ASSERT_EQ(TVKgetvarbyname(m, column, &j), 0) << column;
    ASSERT_EQ(TVKsetdblattrelement(m, "PStart", j, v), 0);
  }
  int optimize() { return TVKoptimize(m); }
  int intattr(const char *name) {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(m, name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(m, name, &v), 0) << name;
    return v;
  }
  double x(const char *column) {
    int j = -1;
    double v = NAN;
    EXPECT_EQ(TVKgetvarbyname(m, column, &j), 0);
    EXPECT_EQ(TVKgetdblattrelement(m, "X", j, &v), 0);
    return v;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  bool logs(const std::string &text) const { return log().find(text) != std::string::npos; }
  int count(const std::regex &re) const {
    int n = 0;
    for (const auto &l : lines) n += std::regex_search(l, re) ? 1 : 0;
    return n;
  }
};

const std::regex ITERATION_LINE(R"(^ *\d+[ *] [ -]\d\.\d{8}e[+-]\d\d  \d\.\d\de[+-]\d\d  \d\.\d\de[+-]\d\d  )");
const std::regex RESTORATION_LINE(R"(^ *\d+\* )");

TEST(NlBarSolve, LogsStatisticsTheIterationTableAndTheReport) {
  NlRun r;
  TempLp f(PROJECTION);
  ASSERT_TRUE(r.read(f.path));
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_EQ(r.intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(r.dblattr("ObjVal"), 0.5, 1e-7);
  EXPECT_NEAR(r.x("x"), 0.5, 1e-6);
  EXPECT_NEAR(r.x("y"), 1.5, 1e-6);
  int iters = r.intattr("NLBarIterCount");
  EXPECT_GT(iters, 0);
  for (const char *text : {"Solving NLP to local optimality", "\nNL barrier statistics:\n", "  Hessian NZ  : ",
                           "  Jacobian NZ : ", "  Factor NZ   : ", "  Factor Ops  : ", "  Threads     : ",
                           "                           Residuals\n",
                           "Iter     Objective      Primal     Dual      Compl     Step     Time\n",
                           "First-order optimal solution"})
    EXPECT_TRUE(r.logs(text)) << text;
  // One line for the start and one per iteration, none in restoration.
  EXPECT_EQ(r.count(ITERATION_LINE), iters + 1);
  EXPECT_EQ(r.count(RESTORATION_LINE), 0);
  char report[128];
  std::snprintf(report, sizeof report, "NL barrier solved model in %d iterations", iters);
  EXPECT_TRUE(r.logs(report));
}

struct Progress {
  std::vector<int> iters;
  std::vector<double> obj, pinf, dinf, compl_;
  int stopat = -1;  // terminate once this iteration is reported
};

int progresscb(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_NLBARRIER) return 0;
  auto *p = static_cast<Progress *>(usrdata);
  int it = -1;
  double o = 0, pi = 0, di = 0, c = 0;
  if (TVKcbget(cbdata, where, TVK_CB_NLBAR_ITRCNT, &it) || TVKcbget(cbdata, where, TVK_CB_NLBAR_OBJVAL, &o) ||
      TVKcbget(cbdata, where, TVK_CB_NLBAR_PRIMINF, &pi) || TVKcbget(cbdata, where, TVK_CB_NLBAR_DUALINF, &di) ||
      TVKcbget(cbdata, where, TVK_CB_NLBAR_COMPL, &c))
    return 0;
  p->iters.push_back(it);
  p->obj.push_back(o);
  p->pinf.push_back(pi);
  p->dinf.push_back(di);
  p->compl_.push_back(c);
  if (it == p->stopat) TVKterminate(model);
  return 0;
}

TEST(NlBarSolve, CallbackSeesEveryIterateAndTheUsersObjective) {
  NlRun r;
  ASSERT_TRUE(r.read(datafile("hs071")));
  Progress p;
  ASSERT_EQ(TVKsetcallbackfunc(r.m, progresscb, &p), 0);
  ASSERT_EQ(r.optimize(), 0);
  ASSERT_EQ(r.intattr("Status"), TVK_OPTIMAL);
  int iters = r.intattr("NLBarIterCount");
  ASSERT_EQ(p.iters.size(), static_cast<size_t>(iters) + 1);
  for (int k = 0; k <= iters; k++) EXPECT_EQ(p.iters[k], k);
  EXPECT_NEAR(p.obj.back(), r.dblattr("ObjVal"), 1e-6);
  EXPECT_LT(p.pinf.back(), 1e-6);
  EXPECT_LT(p.dinf.back(), 1e-6);
  EXPECT_LT(p.compl_.back(), 1e-6);
  EXPECT_GT(p.compl_.front(), p.compl_.back());
}

// A maximisation shows the objective in the user's sense at every iterate.
TEST(NlBarSolve, CallbackObjectiveHasTheModelsSense) {
  NlRun r;
  std::string text = PROJECTION;
  text.replace(text.find("Minimize\n z"), 11, "Maximize\n -z");
  TempLp f(text);
  ASSERT_TRUE(r.read(f.path));
  Progress p;
  ASSERT_EQ(TVKsetcallbackfunc(r.m, progresscb, &p), 0);
  ASSERT_EQ(r.optimize(), 0);
  ASSERT_EQ(r.intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(r.dblattr("ObjVal"), -0.5, 1e-7);
  ASSERT_FALSE(p.obj.empty());
  EXPECT_NEAR(p.obj.back(), -0.5, 1e-6);
}

// An interrupt hands back the current point even when it is not yet
// feasible, with the iterations made so far.
TEST(NlBarSolve, InterruptKeepsTheCurrentPoint) {
  NlRun r;
  ASSERT_TRUE(r.read(datafile("hs071")));
  Progress p;
  p.stopat = 2;
  ASSERT_EQ(TVKsetcallbackfunc(r.m, progresscb, &p), 0);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_EQ(r.intattr("Status"), TVK_INTERRUPTED);
  EXPECT_EQ(r.intattr("NLBarIterCount"), 2);
  EXPECT_EQ(r.intattr("SolCount"), 1);
  EXPECT_TRUE(std::isfinite(r.x("x2")));
  EXPECT_TRUE(r.logs("Optimization interrupted"));
}

TEST(NlBarSolve, LimitsEndWithTheirStatus) {
  struct Case {
    const char *param;
    double value;
    int status;
  } cases[] = {
      {"NLBarIterLimit", 0, TVK_ITERATION_LIMIT},
      {"TimeLimit", 0, TVK_TIME_LIMIT},
      {"WorkLimit", 0, TVK_WORK_LIMIT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param);
    NlRun r;
    ASSERT_TRUE(r.read(datafile("hs071")));
    ASSERT_EQ(TVKsetparam(TVKgetenv(r.m), c.param, std::to_string(c.value).c_str()), 0);
    ASSERT_EQ(r.optimize(), 0);
    EXPECT_EQ(r.intattr("Status"), c.status);
    EXPECT_EQ(r.intattr("NLBarIterCount"), 0);
    // No step was made, so no feasible point was recorded.
    EXPECT_EQ(r.intattr("SolCount"), 0);
  }
}

// The iteration limit logs the start iterate and stops before any step;
// a later limit keeps only a feasible best point.
TEST(NlBarSolve, IterationLimitKeepsOnlyAFeasiblePoint) {
  NlRun r;
  ASSERT_TRUE(r.read(datafile("hs071")));
  r.param("NLBarIterLimit", 0);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_EQ(r.count(ITERATION_LINE), 1);
  for (int limit : {3, 12}) {
    NlRun s;
    ASSERT_TRUE(s.read(datafile("hs071")));
    s.param("NLBarIterLimit", limit);
    ASSERT_EQ(s.optimize(), 0);
    EXPECT_EQ(s.intattr("Status"), TVK_ITERATION_LIMIT);
    EXPECT_EQ(s.intattr("NLBarIterCount"), limit);
    if (s.intattr("SolCount") > 0) {
      EXPECT_LT(s.dblattr("MaxVio"), 1e-6);
    }
  }
}

// HS071 reaches 17.014; a cutoff below that leaves no solution.
TEST(NlBarSolve, CutoffDropsAWorseOptimum) {
  NlRun r;
  ASSERT_TRUE(r.read(datafile("hs071")));
  r.dparam("Cutoff", 17.0);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_EQ(r.intattr("Status"), TVK_CUTOFF);
  EXPECT_EQ(r.intattr("SolCount"), 0);
}

// The start is only the point: the barrier parameter and the multipliers
// start afresh, so at the defaults a start at the optimum converges like a
// cold start. With the small initial barrier parameter and safety distance
// that the library's own clean-up solves use, it converges at once.
TEST(NlBarSolve, WarmStartAtTheOptimum) {
  double x1 = 1, x2 = 4.742999637264417, x3 = 3.821149984184874, x4 = 1.379408293172672;
  auto run = [&](bool cleanupsettings, int *iterations) {
    NlRun r;
    ASSERT_TRUE(r.read(datafile("hs071")));
    r.start("x1", x1);
    r.start("x2", x2);
    r.start("x3", x3);
    r.start("x4", x4);
    r.start("f", x1 * x4 * (x1 + x2 + x3));
    r.start("p", x1 * x2 * x3 * x4);
    if (cleanupsettings) {
      r.dparam("TORV_PAR_NLBARINITMU", 1e-3);
      r.dparam("TORV_PAR_NLBARSAFE", 1e-4);
    }
    ASSERT_EQ(r.optimize(), 0);
    EXPECT_TRUE(r.logs("Loaded warm-start solution\n"));
    EXPECT_FALSE(r.logs("incomplete warm-start"));
    EXPECT_EQ(r.intattr("Status"), TVK_OPTIMAL);
    EXPECT_NEAR(r.dblattr("ObjVal"), 17.0140173, 1e-6 * 18);
    *iterations = r.intattr("NLBarIterCount");
  };
  int plain = 0, close = 0;
  run(false, &plain);
  run(true, &close);
  EXPECT_LE(2 * close, plain);
  EXPECT_LT(close, plain);
}

TEST(NlBarSolve, PartialWarmStartIsCompletedAndSaidSo) {
  NlRun r;
  ASSERT_TRUE(r.read(datafile("hs071")));
  r.start("x1", 1);
  r.start("x2", 5);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_TRUE(r.logs("Warning, incomplete warm-start solution\n"));
  EXPECT_EQ(r.intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(r.dblattr("ObjVal"), 17.0140173, 1e-6 * 18);
}

// x^2 + y^2 <= 1 and x y >= 0.6 cannot both hold (x y <= (x^2 + y^2) / 2),
// which bound propagation over intervals does not see: the barrier ends in
// restoration at a point of least infeasibility.
TEST(NlBarSolve, InfeasibleModelEndsInRestoration) {
  NlRun r;
  TempLp f("Minimize\n x + y\nSubject To\n disc: w <= 1\n prod: v >= 0.6\nBounds\n x free\n y free\n w free\n"
           " v free\nGeneral Constraints\n"
           " g: ( FuncNonlinear=-2 ) w = NL : ( PLUS , 0 , -1 ) ( SQUARE , 0 , 0 ) ( VARIABLE , x , 1 )"
           " ( SQUARE , 0 , 0 ) ( VARIABLE , y , 3 )\n"
           " h: ( FuncNonlinear=-2 ) v = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x , 0 ) ( VARIABLE , y , 0 )\nEnd\n");
  ASSERT_TRUE(r.read(f.path));
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_EQ(r.intattr("Status"), TVK_INFEASIBLE);
  EXPECT_EQ(r.intattr("SolCount"), 0);
  EXPECT_GT(r.count(RESTORATION_LINE), 0);
  EXPECT_TRUE(r.logs("First-order infeasible model"));
}

// A quadratic model without rows solved as an NLP: the KKT matrix is the
// Hessian block alone. min x^2 + x y + y^2 - 3 x has its minimum at
// (2, -1) with value -3, inside y >= -5.
TEST(NlBarSolve, ModelWithoutRows) {
  NlRun r;
  TempLp f("Minimize\n obj: - 3 x + [ 2 x ^ 2 + 2 x * y + 2 y ^ 2 ] / 2\nBounds\n x free\n y >= -5\nEnd\n");
  ASSERT_TRUE(r.read(f.path));
  r.param("TORV_PAR_FORCENLP", 1);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_TRUE(r.logs("Solving convex model as an NLP"));
  EXPECT_TRUE(r.logs("  Jacobian NZ : 0.000e+00\n"));
  EXPECT_GT(r.intattr("NLBarIterCount"), 0);
  EXPECT_EQ(r.intattr("Status"), TVK_OPTIMAL);
  EXPECT_NEAR(r.x("x"), 2.0, 1e-6);
  EXPECT_NEAR(r.x("y"), -1.0, 1e-6);
  EXPECT_NEAR(r.dblattr("ObjVal"), -3.0, 1e-6);
}

// With the external solver chosen or none, the NLP path does not apply:
// the solve ends numeric, with no point and no error.
TEST(NlBarSolve, OtherNlpAlgorithmsEndNumeric) {
  for (int alg : {0, 2}) {
    SCOPED_TRACE(alg);
    NlRun r;
    TempLp f(PROJECTION);
    ASSERT_TRUE(r.read(f.path));
    r.param("TORV_PAR_NLPALG", alg);
    ASSERT_EQ(r.optimize(), 0);
    EXPECT_EQ(r.intattr("Status"), TVK_NUMERIC);
    EXPECT_EQ(r.intattr("SolCount"), 0);
    EXPECT_EQ(r.intattr("NLBarIterCount"), 0);
  }
}

TEST(NlBarSolve, FunctionUndefinedAtTheStart) {
  NlRun r;
  // min y with y = ln(x), x <= 10, started at x = -1 where ln is undefined.
  TempLp f("Minimize\n y\nBounds\n x free\n x <= 10\n y free\nGeneral Constraints\n"
           " g: ( FuncNonlinear=-2 ) y = NL : ( LOG , 0 , -1 ) ( VARIABLE , x , 0 )\nEnd\n");
  ASSERT_TRUE(r.read(f.path));
  r.start("x", -1);
  r.start("y", 0);
  // Presolve would move the start into the logarithm's domain.
  r.param("Presolve", 0);
  ASSERT_EQ(r.optimize(), 0);
  EXPECT_TRUE(r.logs("Warning: a nonlinear function could not be evaluated at starting point\n"));
  EXPECT_EQ(r.intattr("Status"), TVK_NUMERIC);
  EXPECT_EQ(r.intattr("NLBarIterCount"), 0);
  EXPECT_EQ(r.intattr("SolCount"), 0);
}

// Presolve's expression graph refuses a power of two columns; without
// presolve the local solve takes x^y as exp(y log x): min x^y over [1, 2]^2
// is 1.
TEST(NlBarSolve, PowerOfTwoColumns) {
  for (int presolve : {-1, 0}) {
    SCOPED_TRACE(presolve);
    NlRun r;
    TempLp f("Minimize\n z\nBounds\n 1 <= x <= 2\n 1 <= y <= 2\n z free\nGeneral Constraints\n"
             " g: ( FuncNonlinear=-2 ) z = NL : ( POW , 0 , -1 ) ( VARIABLE , x , 0 ) ( VARIABLE , y , 0 )\nEnd\n");
    ASSERT_TRUE(r.read(f.path));
    r.param("Presolve", presolve);
    if (presolve != 0) {
      EXPECT_EQ(r.optimize(), TVK_ERROR_NOT_SUPPORTED);
      EXPECT_STREQ(TVKgeterrormsg(r.env), "Operation POW(VARIABLE, VARIABLE) is not supported");
      continue;
    }
    ASSERT_EQ(r.optimize(), 0);
    EXPECT_EQ(r.intattr("Status"), TVK_OPTIMAL);
    EXPECT_NEAR(r.dblattr("ObjVal"), 1.0, 1e-6);
  }
}

// Driver refusals seen below the solve entry: a discrete column or crossed
// bounds never reach an iteration.
struct NlpDriver : ::testing::Test {
  NlRun r;
  Model *model() const { return reinterpret_cast<Model *>(r.m); }
  void solve(int *status, int *iterations, double *objective, int *rc) {
    std::vector<double> x(static_cast<size_t>(model()->pdata->numvars), NAN);
    *rc = solvenlp(model(), status, x.data(), iterations, objective, nullptr);
  }
};

TEST_F(NlpDriver, DiscreteColumnDoesNotApply) {
  ASSERT_TRUE(r.read(datafile("hs071")));
  int j = -1;
  ASSERT_EQ(TVKgetvarbyname(r.m, "x2", &j), 0);
  ASSERT_EQ(TVKsetcharattrelement(r.m, "VType", j, 'I'), 0);
  ASSERT_EQ(TVKupdatemodel(r.m), 0);
  int status = 0, iterations = -1, rc = -1;
  double objective = 0;
  solve(&status, &iterations, &objective, &rc);
  EXPECT_EQ(rc, NLP_NOT_APPLICABLE);
  EXPECT_EQ(status, TVK_NUMERIC);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(objective, 1e100);
  EXPECT_EQ(model()->pdata->nlderiv, nullptr);
  // Through the public entry the same model is refused before solving.
  EXPECT_EQ(r.optimize(), TVK_ERROR_NOT_FOR_MIP);
}

TEST_F(NlpDriver, CrossedBoundsAreInfeasibleWithoutIterations) {
  ASSERT_TRUE(r.read(datafile("hs071")));
  int j = -1;
  ASSERT_EQ(TVKgetvarbyname(r.m, "x3", &j), 0);
  ASSERT_EQ(TVKsetdblattrelement(r.m, "LB", j, 4.5), 0);
  ASSERT_EQ(TVKsetdblattrelement(r.m, "UB", j, 4.0), 0);
  ASSERT_EQ(TVKupdatemodel(r.m), 0);
  int status = 0, iterations = -1, rc = -1;
  double objective = 0;
  solve(&status, &iterations, &objective, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(status, TVK_INFEASIBLE);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(objective, 1e100);
  // The POW codes and the derivative data live only while the solve runs.
  EXPECT_EQ(model()->pdata->nlderiv, nullptr);
}

// The start vector is there once a primal start covers the model's columns
// and rows.
TEST_F(NlpDriver, StartVectorQueries) {
  ASSERT_TRUE(r.read(datafile("hs071")));
  const double *v = reinterpret_cast<const double *>(&r);
  EXPECT_EQ(hasnlpsol(model()), 0);
  EXPECT_EQ(getnlpsol(model(), &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(v, nullptr);
  r.start("x3", 2.5);
  ASSERT_EQ(TVKupdatemodel(r.m), 0);
  EXPECT_EQ(hasnlpsol(model()), 1);
  ASSERT_EQ(getnlpsol(model(), &v), 0);
  ASSERT_NE(v, nullptr);
  int j = -1;
  ASSERT_EQ(TVKgetvarbyname(r.m, "x3", &j), 0);
  EXPECT_EQ(v[j], 2.5);
  EXPECT_EQ(v[j == 0 ? 1 : 0], 1e101);
}

// Every allocation of a solve may fail: the solve then answers 10001 and
// leaves nothing behind once the model and environment are freed.
TEST(NlBarSolve, OutOfMemoryFreesEverything) {
  auto once = [](long failat, int *rc, long *used) {
    long before = failingalloc::live.load();
    TVKenv *env = nullptr;
    ASSERT_EQ(failingalloc::newenv(&env), 0);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, datafile("hs071").c_str(), &m), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OptimalityTarget", 1), 0);
    failingalloc::countdown = failat;
    *rc = TVKoptimize(m);
    *used = failat - failingalloc::countdown.load();
    failingalloc::disarm();
    TVKfreemodel(m);
    TVKfreeenv(env);
    EXPECT_EQ(failingalloc::live.load(), before) << "failing allocation " << failat;
  };
  int rc = -1;
  long total = 0, used = 0;
  once(1L << 40, &rc, &total);
  ASSERT_EQ(rc, 0);
  ASSERT_GT(total, 0);
  int failures = 0;
  for (long k = 0; k < total; k += std::max(1L, total / 300)) {
    once(k, &rc, &used);
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k << " gave " << rc;
    failures += rc == TVK_ERROR_OUT_OF_MEMORY;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
