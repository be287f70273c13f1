// Sifting on generated wide LPs: the optimum agrees with the dual simplex
// on the same model and satisfies the optimality conditions computed from
// the model data; the hand-over, the abort of a working set that would
// hold a quarter of the columns, the log and the parameters the sub-solves
// borrow.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "torvek_c.h"
#include "siftgen.h"

namespace {

struct Solved {
  int status = 0;
  double obj = 0;
  std::vector<double> x, pi;
  std::string log;
};

int capture(char *msg, void *data) {
  *static_cast<std::string *>(data) += msg;
  return 0;
}

struct SiftTest : tvktest::QuietEnv {

  // Solves the LP with the given integer parameters; the log is captured.
  Solved solve(const WideLp &lp, const std::vector<std::pair<const char *, int>> &params,
               TVKmodel **keep = nullptr, const std::vector<std::pair<const char *, double>> &dparams = {}) {
    Solved s;
    TVKmodel *model = nullptr;
    EXPECT_EQ(TVKXloadmodel(env, &model, "wide", lp.n, lp.m, lp.sense, 0.0, lp.obj.data(), lp.rsense.data(),
                            lp.rhs.data(), lp.beg.data(), lp.len.data(), lp.ind.data(), lp.val.data(), lp.lb.data(),
                            lp.ub.data(), nullptr, nullptr, nullptr),
              0);
    if (!model) return s;
    TVKenv *menv = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(menv, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetintparam(menv, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKsetlogcallbackfunc(model, capture, &s.log), 0);
    for (auto &p : params) EXPECT_EQ(TVKsetintparam(menv, p.first, p.second), 0) << p.first;
    for (auto &p : dparams) EXPECT_EQ(TVKsetdblparam(menv, p.first, p.second), 0) << p.first;
    EXPECT_EQ(TVKoptimize(model), 0);
    EXPECT_EQ(TVKgetintattr(model, "Status", &s.status), 0);
    if (s.status == 2) {
      s.x.resize(lp.n);
      s.pi.resize(lp.m);
      EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &s.obj), 0);
      EXPECT_EQ(TVKgetdblattrarray(model, "X", 0, lp.n, s.x.data()), 0);
      EXPECT_EQ(TVKgetdblattrarray(model, "Pi", 0, lp.m, s.pi.data()), 0);
    }
    if (keep) *keep = model;
    else TVKfreemodel(model);
    return s;
  }
};

// Primal and dual feasibility and the objective of (x, pi) from the model
// data, for either sense.
void checkoptimal(const WideLp &lp, const Solved &s, double tol = 1e-6) {
  ASSERT_EQ(s.status, 2);
  std::vector<double> act(lp.m, 0.0);
  std::vector<double> d(lp.obj);
  double cx = 0;
  for (int j = 0; j < lp.n; j++) {
    EXPECT_GE(s.x[j], lp.lb[j] - tol) << j;
    EXPECT_LE(s.x[j], lp.ub[j] + tol) << j;
    cx += lp.obj[j] * s.x[j];
    for (int64_t p = lp.beg[j]; p < lp.beg[j] + lp.len[j]; p++) {
      act[lp.ind[p]] += lp.val[p] * s.x[j];
      d[j] -= lp.val[p] * s.pi[lp.ind[p]];
    }
  }
  EXPECT_NEAR(cx, s.obj, tol * (1 + std::fabs(s.obj)));
  double sg = lp.sense, ypb = 0;
  for (int i = 0; i < lp.m; i++) {
    char r = lp.rsense[i];
    if (r != '<') {
      EXPECT_GE(act[i], lp.rhs[i] - tol) << i;
    }
    if (r != '>') {
      EXPECT_LE(act[i], lp.rhs[i] + tol) << i;
    }
    if (r == '>') {
      EXPECT_GE(sg * s.pi[i], -tol) << i;
    }
    if (r == '<') {
      EXPECT_LE(sg * s.pi[i], tol) << i;
    }
    ypb += s.pi[i] * lp.rhs[i];
  }
  double dx = 0;
  for (int j = 0; j < lp.n; j++) {
    if (s.x[j] < lp.ub[j] - tol) {
      EXPECT_GE(sg * d[j], -tol) << j;
    }
    if (s.x[j] > lp.lb[j] + tol) {
      EXPECT_LE(sg * d[j], tol) << j;
    }
    dx += d[j] * s.x[j];
  }
  // No duality gap: c x = pi b + d x.
  EXPECT_NEAR(cx, ypb + dx, 1e-5 * (1 + std::fabs(cx)));
}

bool sifted(const Solved &s) { return s.log.find("Starting sifting") != std::string::npos; }

struct WideCase {
  const char *name;
  WideLp lp;
  std::vector<std::pair<const char *, int>> params;
};

// Sifting on, presolve off so that the LP stays wide.
const std::vector<std::pair<const char *, int>> SIFT = {{"Method", 1}, {"Presolve", 0}, {"Sifting", 1}};

std::vector<std::pair<const char *, int>> with(std::vector<std::pair<const char *, int>> base,
                                               std::vector<std::pair<const char *, int>> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The same LP by the dual simplex alone.
double dualobjective(SiftTest &t, const WideLp &lp) {
  Solved d = t.solve(lp, {{"Sifting", 0}, {"Method", 1}, {"Presolve", 0}});
  EXPECT_FALSE(sifted(d));
  EXPECT_EQ(d.status, 2);
  return d.obj;
}

// The line of round r of the sifting log, or "".
std::string roundline(const std::string &log, int r) {
  size_t h = log.find("    Iter     Pivots    Primal Obj      Dual Obj        Time\n");
  if (h == std::string::npos) return "";
  size_t p = log.find('\n', h) + 1;
  for (int k = 0; k < r && p != std::string::npos; k++) p = log.find('\n', p) + 1;
  return log.substr(p, log.find('\n', p) - p);
}

TEST_F(SiftTest, WideLpsReachTheDualOptimum) {
  std::vector<WideCase> cases = {
      {"set cover, automatic choice", setcover(100, 20000, 7, 1e30), {{"Method", 1}, {"Presolve", 0}}},
      {"set cover of boxed columns", setcover(100, 20000, 8, 1.0), {{"Method", 1}, {"Presolve", 0}}},
      {"crew scheduling", crew(100, 20000, 9), SIFT},
      {"set cover, one thread", setcover(100, 20000, 10, 1e30), with(SIFT, {{"Threads", 1}})},
      {"crew scheduling, primal sub-problems", crew(100, 20000, 11), with(SIFT, {{"SiftMethod", 0}})},
      {"set cover, barrier sub-problems", setcover(100, 20000, 12, 1e30), with(SIFT, {{"SiftMethod", 2}})},
      {"packing, maximised", packing(100, 20000, 3), SIFT},
      {"mixed rows and bounds", mixed(80, 8000, 5), SIFT},
      {"mixed rows and bounds, binary128", mixed(40, 3000, 6), with(SIFT, {{"Quad", 1}})},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Solved s = solve(c.lp, c.params);
    EXPECT_TRUE(sifted(s)) << s.log;
    EXPECT_NE(s.log.find("Sifting complete\n"), std::string::npos);
    checkoptimal(c.lp, s);
    EXPECT_NEAR(s.obj, dualobjective(*this, c.lp), 1e-6 * (1 + std::fabs(s.obj)));
  }
}

// The sub-problem method named in the log follows SiftMethod and the
// thread count.
TEST_F(SiftTest, LogNamesTheSubProblemMethod) {
  WideLp lp = setcover(50, 3000, 21, 1e30);
  struct Case {
    std::vector<std::pair<const char *, int>> params;
    const char *text;
  } cases[] = {
      {with(SIFT, {{"Threads", 1}}), "Starting sifting (using dual simplex for sub-problems)...\n"},
      {with(SIFT, {{"SiftMethod", 0}}), "Starting sifting (using primal simplex for sub-problems)...\n"},
      {with(SIFT, {{"Threads", 2}}), "Starting sifting (using simplex for sub-problems)...\n"},
      {with(SIFT, {{"SiftMethod", 2}}), "Starting sifting (using barrier for sub-problems)...\n"},
  };
  double expected = dualobjective(*this, lp);
  for (auto &c : cases) {
    Solved s = solve(lp, c.params);
    EXPECT_NE(s.log.find(c.text), std::string::npos) << s.log;
    ASSERT_EQ(s.status, 2);
    EXPECT_NEAR(s.obj, expected, 1e-6 * (1 + std::fabs(expected)));
  }
}

// Round 0 has no primal objective yet: "infinity" for a minimisation,
// "-infinity" for a maximisation; later rounds show numbers.
TEST_F(SiftTest, RoundZeroShowsAnInfiniteObjective) {
  Solved mn = solve(setcover(50, 3000, 22, 1e30), SIFT);
  std::string line = roundline(mn.log, 0);
  EXPECT_EQ(line.substr(0, 24), "       0          0     ");
  EXPECT_NE(line.find("  infinity     "), std::string::npos) << line;
  EXPECT_EQ(line.find("-infinity"), std::string::npos) << line;
  EXPECT_EQ(roundline(mn.log, 1).find("infinity"), std::string::npos);
  Solved mx = solve(packing(50, 3000, 23), SIFT);
  EXPECT_NE(roundline(mx.log, 0).find(" -infinity     "), std::string::npos) << mx.log;
}

// A working set that would hold more than a quarter of the columns before
// the first round (here zero-cost columns and the artificial columns of
// every equality row) ends sifting at once: no round is logged, and the
// dual simplex solves the LP from the hand-over basis.
TEST_F(SiftTest, OverfullWorkingSetEndsBeforeTheFirstRound) {
  WideLp lp;
  std::mt19937_64 g(31);
  lp.addrows(300, '=', 1.0);
  for (int i = 0; i < 300; i++) lp.addcol(50.0, 0.0, 1e30, {i});
  for (int j = 0; j < 1200; j++) lp.addcol(j < 100 ? 0.0 : 1.0 + (g() % 1000) / 1000.0, 0.0, 1.0, randomrows(g, 300, 2));
  double expected = dualobjective(*this, lp);
  Solved s = solve(lp, SIFT);
  EXPECT_NE(s.log.find("Sifting complete\n"), std::string::npos) << s.log;
  EXPECT_FALSE(sifted(s)) << s.log;
  checkoptimal(lp, s);
  EXPECT_NEAR(s.obj, expected, 1e-6 * (1 + std::fabs(expected)));
}

// With the automatic setting the dual simplex keeps a wide LP whose
// columns would mostly stay in the working set (here a quarter of them
// cost nothing); Sifting 1 hands it over all the same.
TEST_F(SiftTest, AutomaticHandOverDeclinesWhenMostColumnsWouldStay) {
  WideLp lp = setcover(100, 20000, 71, 1e30);
  for (int j = 0; j < lp.n; j += 4) lp.obj[j] = 0.0;
  double expected = dualobjective(*this, lp);
  Solved a = solve(lp, {{"Method", 1}, {"Presolve", 0}});
  EXPECT_EQ(a.log.find("ifting"), std::string::npos) << a.log;
  checkoptimal(lp, a);
  EXPECT_NEAR(a.obj, expected, 1e-6 * (1 + std::fabs(expected)));
  Solved s = solve(lp, SIFT);
  EXPECT_NE(s.log.find("Sifting complete\n"), std::string::npos) << s.log;
  checkoptimal(lp, s);
  EXPECT_NEAR(s.obj, expected, 1e-6 * (1 + std::fabs(expected)));
}

// A cutoff below the optimum ends the solve with status cutoff (boxed
// columns let the duals of a round certify a bound), above it leaves the
// optimum.
TEST_F(SiftTest, CutoffEndsTheSolve) {
  WideLp lp = setcover(100, 20000, 81, 1.0);
  double expected = dualobjective(*this, lp);
  for (double cutoff : {0.8 * expected, 1.2 * expected}) {
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKXloadmodel(env, &model, "wide", lp.n, lp.m, lp.sense, 0.0, lp.obj.data(), lp.rsense.data(),
                            lp.rhs.data(), lp.beg.data(), lp.len.data(), lp.ind.data(), lp.val.data(), lp.lb.data(),
                            lp.ub.data(), nullptr, nullptr, nullptr),
              0);
    TVKenv *e = TVKgetenv(model);
    std::string log;
    EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKsetlogcallbackfunc(model, capture, &log), 0);
    for (auto &p : SIFT) EXPECT_EQ(TVKsetintparam(e, p.first, p.second), 0);
    EXPECT_EQ(TVKsetdblparam(e, "Cutoff", cutoff), 0);
    EXPECT_EQ(TVKoptimize(model), 0);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_TRUE(sifted(Solved{0, 0, {}, {}, log})) << log;
    if (cutoff < expected) {
      EXPECT_EQ(status, 6) << log;
    } else {
      double obj = 0;
      EXPECT_EQ(status, 2);
      EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, expected, 1e-6 * (1 + std::fabs(expected)));
    }
    double cut = 0;
    EXPECT_EQ(TVKgetdblparam(e, "Cutoff", &cut), 0);
    EXPECT_EQ(cut, cutoff);
    TVKfreemodel(model);
  }
}

// The iteration limit counts the pivots of the sub-problems: sifting stops
// at the round that finds it reached.
TEST_F(SiftTest, IterationLimitStopsTheRounds) {
  WideLp lp = setcover(100, 20000, 91, 1e30);
  // Sub-problems raced by two methods, and solved by the dual alone.
  for (int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    Solved s = solve(lp, with(SIFT, {{"Threads", threads}}), nullptr, {{"IterationLimit", 300}});
    EXPECT_TRUE(sifted(s)) << s.log;
    EXPECT_EQ(s.status, 7) << s.log;
    EXPECT_NE(s.log.find("Sifting complete\n"), std::string::npos);
  }
}

// Every parameter the sub-solves change is back at the caller's value.
TEST_F(SiftTest, SubSolvesLeaveTheParametersAlone) {
  TVKmodel *model = nullptr;
  WideLp lp = crew(60, 4000, 41);
  Solved s = solve(lp, with(SIFT, {{"Quad", 0}, {"ScaleFlag", 1}, {"SimplexPricing", 2}, {"Threads", 1}}), &model);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(sifted(s));
  TVKenv *e = TVKgetenv(model);
  struct Want {
    const char *name;
    int value;
  } wants[] = {{"Quad", 0},    {"OutputFlag", 1}, {"Presolve", 0},       {"ScaleFlag", 1},
               {"Sifting", 1}, {"Method", 1},     {"SimplexPricing", 2}, {"SiftMethod", -1}};
  for (auto &w : wants) {
    int v = -99;
    EXPECT_EQ(TVKgetintparam(e, w.name, &v), 0);
    EXPECT_EQ(v, w.value) << w.name;
  }
  double cutoff = 0;
  EXPECT_EQ(TVKgetdblparam(e, "Cutoff", &cutoff), 0);
  EXPECT_EQ(cutoff, 1e100);
  TVKfreemodel(model);
}

// The binary128 instance: the record and every sub-problem in binary128
// reach the same optimum.
TEST_F(SiftTest, BinaryQuadInstanceReachesTheOptimum) {
  WideLp lp = setcover(40, 2000, 51, 1e30);
  double expected = dualobjective(*this, lp);
  Solved s = solve(lp, with(SIFT, {{"Quad", 1}, {"Threads", 1}}));
  EXPECT_TRUE(sifted(s)) << s.log;
  checkoptimal(lp, s);
  EXPECT_NEAR(s.obj, expected, 1e-6 * (1 + std::fabs(expected)));
}

std::string netlibfile(const char *name) {
  for (const char *rel : {"/netlib/", "/../../../shared/data/netlib/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + name).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}

// Netlib's wide instances by sifting reach their published optima.
TEST_F(SiftTest, NetlibWideInstancesReachTheirOptima) {
  struct Case {
    const char *file;
    double optimum;
  } cases[] = {{"fit1d.mps.gz", -9146.378092420928},
               {"fit2d.mps.gz", -68464.29329383207},
               {"scsd6.mps.gz", 50.500000078262296},
               {"scsd8.mps.gz", 904.9999999254643}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string f = netlibfile(c.file);
    if (f.empty()) GTEST_SKIP() << "no Netlib data";
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &model), 0);
    std::string log;
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKsetlogcallbackfunc(model, capture, &log), 0);
    for (auto &p : SIFT) EXPECT_EQ(TVKsetintparam(e, p.first, p.second), 0);
    EXPECT_EQ(TVKoptimize(model), 0);
    int status = 0;
    double obj = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_EQ(status, 2);
    EXPECT_NE(log.find("Starting sifting"), std::string::npos) << log;
    EXPECT_NEAR(obj, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
    TVKfreemodel(model);
  }
}

// With every default a wide LP (presolve keeps it wide) is solved.
TEST_F(SiftTest, DefaultsSolveAWideLp) {
  WideLp lp = setcover(100, 25000, 61, 1e30);
  Solved s = solve(lp, {});
  checkoptimal(lp, s);
  EXPECT_NEAR(s.obj, dualobjective(*this, lp), 1e-6 * (1 + std::fabs(s.obj)));
}

}  // namespace

namespace {

// Under dual steepest edge the dual sub-solves start from the weights of
// the basis they are handed (the hand-over's, then each sub-solve's own
// final ones) instead of fresh ones. On the packing LP below the whole
// solve took 1786 iterations before the weights were carried (one
// thread, dual sub-problems); the answer stays the optimum.
TEST_F(SiftTest, CarriedDualWeightsShortenTheDualSubSolves) {
  WideLp lp = packing(100, 20000, 3);
  TVKmodel *model = nullptr;
  Solved s = solve(lp, with(SIFT, {{"Threads", 1}, {"SiftMethod", 1}, {"SimplexPricing", 1}}), &model);
  ASSERT_TRUE(model);
  EXPECT_TRUE(sifted(s));
  checkoptimal(lp, s);
  EXPECT_NEAR(s.obj, dualobjective(*this, lp), 1e-6 * (1 + std::fabs(s.obj)));
  double iters = 0;
  EXPECT_EQ(TVKgetdblattr(model, "IterCount", &iters), 0);
  EXPECT_LT(iters, 1786);
  TVKfreemodel(model);
}

}  // namespace
