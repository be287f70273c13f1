// LP solves through the public header: status and result attributes after
// optimal, infeasible and unbounded LPs, the limits and a terminate request
// from a callback, objective limits of a maximisation, and warm starts with
// their log lines.
// Answers are checked against hand-solved models and published optima.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// One row of a model: entries (column, value), sense, right-hand side.
struct Row {
  std::vector<std::pair<int, double>> entries;
  char sense;
  double rhs;
};

constexpr double AFIRO = -464.753142857;  // published optimum

struct LpSolve : ModelHost {
  TVKenv *menv() { return TVKgetenv(model); }
  // A model of n columns (objective, bounds) and the given rows.
  void build(int sense, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
             const std::vector<Row> &rows) {
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    int n = static_cast<int>(obj.size());
    ASSERT_EQ(TVKnewmodel(env, &m, "lp", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    adopt(m);
    for (const Row &r : rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto &e : r.entries) ind.push_back(e.first), val.push_back(e.second);
      ASSERT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, r.rhs, nullptr), 0);
    }
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
    ASSERT_EQ(update(), 0);
  }
  // maximize 4 bread + 6 cake + 5 muffin; flour 2 3 1 <= 120, oven 1 2 2
  // <= 90, sugar 0 1 2 <= 40, bread <= 40. Optimum 288 at (40, 8, 16).
  void bakery() {
    build(-1, {4, 6, 5}, {0, 0, 0}, {40, 1e100, 1e100},
          {{{{0, 2}, {1, 3}, {2, 1}}, '<', 120}, {{{0, 1}, {1, 2}, {2, 2}}, '<', 90}, {{{1, 1}, {2, 2}}, '<', 40}});
  }
  bool afiro() {
    std::string f = netlibfile("afiro.mps.gz");
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    return true;
  }
  int optimize() { return TVKoptimize(model); }
  // The iteration count of the "Solved in" or "Stopped in" line; -1 without.
  int reported(const char *verb) const {
    for (const auto &l : lines) {
      int iters = -1;
      double secs = -1, work = -1;
      std::string fmt = std::string(verb) + " in %d iterations and %lf seconds (%lf work units)\n";
      if (std::sscanf(l.c_str(), fmt.c_str(), &iters, &secs, &work) == 3) return iters;
    }
    return -1;
  }
  int startswith(const std::string &prefix) const {
    int k = 0;
    for (const auto &l : lines) k += l.rfind(prefix, 0) == 0;
    return k;
  }
  // Lines of the simplex iteration table after its header.
  int iterationlines() const {
    int k = 0;
    bool on = false;
    for (const auto &l : lines) {
      if (l.rfind("Iteration    Objective", 0) == 0) on = true;
      else if (on && l.size() > 8 && l[0] == ' ' && std::isdigit(static_cast<unsigned char>(l[7]))) k++;
    }
    return k;
  }
};

TEST_F(LpSolve, OptimalLpReportsItsOptimum) {
  loadlp();
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), 5.0, 1e-9);
  EXPECT_GE(dblattr("IterCount"), 0.0);
  EXPECT_GE(dblattr("Runtime"), 0.0);
  EXPECT_GE(reported("Solved"), 0);
  EXPECT_EQ(lines.back(), "Optimal objective  5.000000000e+00\n");
}

TEST_F(LpSolve, MaximisationReportsTheUsersObjective) {
  bakery();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), 288.0, 1e-9);
}

TEST_F(LpSolve, InfeasibleAndUnboundedLps) {
  struct Case {
    const char *name;
    int sense;
    std::vector<double> obj, ub;
    std::vector<Row> rows;
    int status;
    const char *line;
  } cases[] = {
      // x0 + x1 >= 5 with both at most 2.
      {"infeasible", 1, {1, 1}, {2, 2}, {{{{0, 1}, {1, 1}}, '>', 5}}, 3, "Infeasible model\n"},
      // x0 - x1 <= 1: both may grow together.
      {"unbounded", 1, {-1, -1}, {1e100, 1e100}, {{{{0, 1}, {1, -1}}, '<', 1}}, 5, "Unbounded model\n"},
      {"unbounded maximisation", -1, {1, 1}, {1e100, 1e100}, {{{{0, 1}, {1, -1}}, '<', 1}}, 5, "Unbounded model\n"},
  };
  for (const Case &c : cases) {
    for (int infunbd : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", InfUnbdInfo " << infunbd);
      build(c.sense, c.obj, {0, 0}, c.ub, c.rows);
      // The simplex's verdict: presolve's dual arguments would say 4.
      ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
      ASSERT_EQ(TVKsetintparam(menv(), "InfUnbdInfo", infunbd), 0);
      lines.clear();
      ASSERT_EQ(optimize(), 0) << msg();
      EXPECT_EQ(intattr("Status"), c.status);
      EXPECT_EQ(lines.back(), c.line);
      EXPECT_GE(reported("Solved"), 0);
      // Only with InfUnbdInfo does the simplex keep the objective of the
      // point at which it stopped.
      double v = 0;
      EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &v), infunbd ? 0 : TVK_ERROR_DATA_NOT_AVAILABLE);
    }
  }
}

TEST_F(LpSolve, TheDualSimplexEndsInfeasibleUnboundedOrAtTheCutoff) {
  struct Case {
    const char *name;
    std::vector<double> obj, ub;
    std::vector<Row> rows;
    double cutoff;
    int status;
  } cases[] = {
      {"infeasible", {1, 1}, {2, 2}, {{{{0, 1}, {1, 1}}, '>', 5}}, 1e100, 3},
      {"unbounded", {-1, 0}, {1e100, 1e100}, {{{{0, 1}, {1, -1}}, '<', 1}}, 1e100, 5},
      // min the sum of five columns each at least 1: every pivot raises the
      // dual bound by one, so a cutoff of 2.5 stops the dual before 5.
      {"cutoff",
       {1, 1, 1, 1, 1},
       {1e100, 1e100, 1e100, 1e100, 1e100},
       {{{{0, 1}}, '>', 1}, {{{1, 1}}, '>', 1}, {{{2, 1}}, '>', 1}, {{{3, 1}}, '>', 1}, {{{4, 1}}, '>', 1}},
       2.5,
       6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    build(1, c.obj, std::vector<double>(c.obj.size(), 0.0), c.ub, c.rows);
    ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
    ASSERT_EQ(TVKsetdblparam(menv(), "Cutoff", c.cutoff), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), c.status);
    if (c.status == 6) {
      EXPECT_LT(dblattr("IterCount"), 5);
      EXPECT_GT(dblattr("ObjBound"), 2.5);
    }
  }
}

TEST_F(LpSolve, LimitsStopTheSolve) {
  struct Case {
    const char *param;
    double value;
    int status;
    const char *line;
  } cases[] = {
      {"IterationLimit", 3, 7, "Iteration limit reached\n"},
      {"TimeLimit", 0, 9, "Time limit reached\n"},
      {"WorkLimit", 0, 16, "Work limit reached\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param);
    if (!afiro()) GTEST_SKIP() << "no afiro";
    ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);  // the limits of the solve itself
    ASSERT_EQ(TVKsetdblparam(menv(), c.param, c.value), 0);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), c.status);
    EXPECT_EQ(lines.back(), c.line);
    int iters = reported("Stopped");
    EXPECT_GE(iters, 0);
    if (c.status == 7) {
      EXPECT_EQ(iters, 3);
    }
    EXPECT_EQ(dblattr("IterCount"), iters);
    // Without the limit the solve goes on to the optimum.
    ASSERT_EQ(TVKresetparams(menv()), 0);
    ASSERT_EQ(TVKsetintparam(menv(), "LogToConsole", 0), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
  }
}

// A positive fixing tolerance holds a column fixed only where its range
// changes nothing that matters: not a column of entries 1e-12, whose
// working range is tiny once scaled but which moves the objective freely,
// nor a column of tiny range whose large cost makes that range count.
// Presolve and the simplex both judge it; the answer is the optimum and a
// point of the model.
TEST_F(LpSolve, AFixingToleranceLeavesColumnsWhoseRangeCountsFree) {
  constexpr double tiny = 1e-12;
  auto tinyrow = [&](std::vector<std::pair<int, double>> e, double rhs) {
    for (int j = 3; j < 7; j++) e.push_back({j, tiny});
    return Row{e, '<', rhs};
  };
  struct Case {
    const char *name;
    int sense;
    std::vector<double> obj, lb, ub;
    std::vector<Row> rows;
    double optimum;
  } cases[] = {
      // The bakery with four columns of entries 1e-12 in every row: each
      // goes to the bound its objective prefers (the rows barely feel
      // them), adding 5 * 4 + 3 * 2 - 2 * 1 + 1 * 5 = 29 to the bakery's
      // 288.
      {"entries 1e-12",
       -1,
       {4, 6, 5, 5, 3, -2, 1},
       {0, 0, 0, 0, 0, 1, -5},
       {40, 1e100, 1e100, 4, 2, 3, 5},
       {tinyrow({{0, 2}, {1, 3}, {2, 1}}, 120), tinyrow({{0, 1}, {1, 2}, {2, 2}}, 90),
        tinyrow({{1, 1}, {2, 2}}, 40)},
       317},
      // x2 in [0, 5e-8] at cost -1e8 makes -5 at its upper bound; then
      // x0 + x1 <= 4 and x1 - x0 <= 2 (up to 1e-7) give x = (1, 3): -12.
      {"range 5e-8 at cost 1e8",
       1,
       {-1, -2, -1e8},
       {0, 0, 0},
       {3, 1e100, 5e-8},
       {{{{0, 1}, {1, 1}, {2, 1}}, '<', 4}, {{{0, 1}, {1, -1}, {2, 3}}, '>', -2}},
       -12},
  };
  for (const Case &c : cases)
    for (int presolve : {0, -1})
      for (int method : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.name << ", Presolve " << presolve << ", Method " << method);
        build(c.sense, c.obj, c.lb, c.ub, c.rows);
        ASSERT_EQ(TVKsetintparam(menv(), "Presolve", presolve), 0);
        ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
        ASSERT_EQ(TVKsetdblparam(menv(), "TORV_PAR_FIXTOL", 1e-7), 0);
        ASSERT_EQ(optimize(), 0) << msg();
        ASSERT_EQ(intattr("Status"), 2);
        EXPECT_NEAR(dblattr("ObjVal"), c.optimum, 1e-6);
        std::vector<double> x = dbls("X");
        double objective = 0;
        for (size_t j = 0; j < x.size(); j++) {
          EXPECT_GE(x[j], c.lb[j] - 1e-9) << "column " << j;
          EXPECT_LE(x[j], c.ub[j] + 1e-9) << "column " << j;
          objective += c.obj[j] * x[j];
        }
        EXPECT_NEAR(objective, c.optimum, 1e-6);
        for (size_t i = 0; i < c.rows.size(); i++) {
          double act = 0;
          for (auto &e : c.rows[i].entries) act += e.second * x[e.first];
          if (c.rows[i].sense == '<') {
            EXPECT_LE(act, c.rows[i].rhs + 1e-6) << "row " << i;
          } else {
            EXPECT_GE(act, c.rows[i].rhs - 1e-6) << "row " << i;
          }
        }
      }
}

int terminateatonce(TVKmodel *model, void *, int where, void *data) {
  if (where == 2) {
    ++*static_cast<int *>(data);
    TVKterminate(model);
  }
  return 0;
}

TEST_F(LpSolve, TerminateFromACallbackInterruptsTheSolve) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  int calls = 0;
  ASSERT_EQ(TVKsetcallbackfunc(model, terminateatonce, &calls), 0);
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_GE(calls, 1);
  EXPECT_EQ(intattr("Status"), 11);
  EXPECT_EQ(logged("Solve interrupted\n"), 1);
  EXPECT_GE(reported("Stopped"), 0);
}

// A presolved solve stopped at a limit goes on from where it stopped, under
// the parameters and callbacks the host has now: a raised limit or a reset
// lets it finish at the optimum, a quiet solve logs nothing, a tighter
// limit stops it again, and a callback removed is not called.
TEST_F(LpSolve, AResumedPresolvedSolveTakesTheCurrentParameters) {
  auto set = [](TVKmodel *m, const char *name, double v) {
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), name, v), 0);
  };
  struct Case {
    const char *name;
    bool interrupt;  // the first solve is stopped by a callback, not by IterationLimit 3
    std::function<void(TVKmodel *)> between;
    int status;  // of the resumed solve
  } cases[] = {
      {"limit raised", false, [&](TVKmodel *m) { set(m, "IterationLimit", 1e6); }, 2},
      {"parameters reset", false,
       [](TVKmodel *m) {
         ASSERT_EQ(TVKresetparams(TVKgetenv(m)), 0);
         ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "LogToConsole", 0), 0);
       },
       2},
      {"quiet", false,
       [&](TVKmodel *m) {
         set(m, "IterationLimit", 1e6);
         ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
       },
       2},
      {"no time left", false,
       [&](TVKmodel *m) {
         set(m, "IterationLimit", 1e6);
         set(m, "TimeLimit", 0);
       },
       9},
      {"callback removed", true, [](TVKmodel *m) { ASSERT_EQ(TVKsetcallbackfunc(m, nullptr, nullptr), 0); }, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!afiro()) GTEST_SKIP() << "no afiro";
    int calls = 0;
    if (c.interrupt)
      ASSERT_EQ(TVKsetcallbackfunc(model, terminateatonce, &calls), 0);
    else
      ASSERT_EQ(TVKsetdblparam(menv(), "IterationLimit", 3), 0);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), c.interrupt ? 11 : 7);
    ASSERT_EQ(startswith("Presolved: "), 1);  // the presolved model's solve was stopped
    int before = calls;
    c.between(model);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), c.status);
    EXPECT_EQ(calls, before);
    if (c.status == 2) {
      EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
    }
    if (std::string(c.name) == "quiet") {
      EXPECT_TRUE(lines.empty()) << lines.front();
      continue;
    }
    EXPECT_EQ(startswith("Presolve"), 0);  // resumed, not presolved again
    EXPECT_GE(reported(c.status == 2 ? "Solved" : "Stopped"), 0);
  }
}

TEST_F(LpSolve, ObjectiveLimitsOfAMaximisationAreTheUsers) {
  struct Case {
    double cutoff;
    int status;
  } cases[] = {{300, 6}, {200, 2}, {1e100, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cutoff);
    bakery();
    ASSERT_EQ(TVKsetdblparam(menv(), "Cutoff", c.cutoff), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), c.status);
    if (c.status == 2) {
      EXPECT_NEAR(dblattr("ObjVal"), 288.0, 1e-9);
    }
    double back = 0;
    ASSERT_EQ(TVKgetdblparam(menv(), "Cutoff", &back), 0);
    EXPECT_EQ(back, c.cutoff);
  }
}

TEST_F(LpSolve, NetlibLpsReachTheirPublishedOptima) {
  // fit2d has more than 30000 nonzeros: the automatic choice races the
  // primal and the dual simplex on it.
  struct Case {
    const char *file;
    double optimum;
  } cases[] = {
      {"afiro.mps.gz", -464.753142857}, {"sc50b.mps.gz", -70.0},           {"adlittle.mps.gz", 225494.963162},
      {"blend.mps.gz", -30.8121498458}, {"kb2.mps.gz", -1749.90012991},    {"share2b.mps.gz", -415.732240741},
      {"boeing1.mps.gz", -335.213567507}, {"fit2d.mps.gz", -68464.2932938},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string f = netlibfile(c.file);
    if (f.empty()) GTEST_SKIP() << "no " << c.file;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), c.optimum, 1e-7 * std::max(1.0, std::fabs(c.optimum)));
  }
}

// ---- Warm starts -------------------------------------------------------------

TEST_F(LpSolve, AnUnchangedOptimalLpIsNotSolvedAgain) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_GT(reported("Solved"), 0);
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(reported("Solved"), 0);
  EXPECT_EQ(dblattr("IterCount"), 0);
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
  EXPECT_EQ(iterationlines(), 0);
}

TEST_F(LpSolve, AStoredOptimalBasisFinishesAtOnce) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  // The warm start of the simplex itself: presolve would crush it first.
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  std::vector<int> vb = ints("VBasis"), cb = ints("CBasis");
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, static_cast<int>(vb.size()), vb.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, static_cast<int>(cb.size()), cb.data()), 0);
  ASSERT_EQ(update(), 0);
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(logged("LP warm-start: use basis\n"), 1);
  EXPECT_EQ(reported("Solved"), 0);
  EXPECT_EQ(iterationlines(), 1);
  EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
}

TEST_F(LpSolve, LpWarmStartDecidesWhatIsUsed) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  // The warm start of the simplex itself: presolve would crush it first.
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  std::vector<int> vb = ints("VBasis"), cb = ints("CBasis");
  int n = intattr("NumVars");
  std::vector<double> start(static_cast<size_t>(n), 0.0);
  struct Case {
    int lpwarmstart;
    const char *line;
    bool iterates;  // the solve starts from scratch
  } cases[] = {
      {0, "LP warm-start: discard basis and start vectors\n", true},
      {1, "LP warm-start: discard start vectors, use basis\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lpwarmstart);
    ASSERT_EQ(TVKreset(model, 0), 0);
    ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, static_cast<int>(cb.size()), cb.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, n, start.data()), 0);
    ASSERT_EQ(TVKsetintparam(menv(), "LPWarmStart", c.lpwarmstart), 0);
    ASSERT_EQ(update(), 0);
    lines.clear();
    ASSERT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(logged(c.line), 1);
    EXPECT_EQ(reported("Solved") > 0, c.iterates);
    EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
  }
  // A basis alone, discarded.
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, static_cast<int>(cb.size()), cb.data()), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "LPWarmStart", 0), 0);
  ASSERT_EQ(update(), 0);
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(logged("LP warm-start: discard basis\n"), 1);
  EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
}

TEST_F(LpSolve, TheDualReSolvesFromItsBasisAndAfterABoundChangeInFewIterations) {
  std::string f = netlibfile("scagr25.mps.gz");
  if (f.empty()) GTEST_SKIP() << "no scagr25";
  constexpr double SCAGR25 = -14753433.0608;  // published optimum
  auto readwith = [&](TVKmodel **m) {
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), m), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(*m), "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(*m), "Presolve", 0), 0);
  };
  TVKfreemodel(model);
  model = nullptr;
  TVKmodel *m = nullptr;
  readwith(&m);
  adopt(m);
  ASSERT_EQ(optimize(), 0) << msg();
  ASSERT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), SCAGR25, 1e-9 * std::fabs(SCAGR25));
  double cold = dblattr("IterCount");
  ASSERT_GT(cold, 100);
  int n = intattr("NumVars");
  std::vector<int> vb = ints("VBasis", n);
  // A column the optimum leaves at its lower bound 0 is pushed up to 10,
  // which the old basis cannot absorb without pivots.
  int j = -1;
  for (int k = 0; k < n && j < 0; k++)
    if (vb[k] == -1) j = k;
  ASSERT_GE(j, 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "LB", j, 10.0), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  ASSERT_EQ(intattr("Status"), 2);
  double changed = dblattr("ObjVal");
  EXPECT_LE(dblattr("IterCount"), 30);
  EXPECT_GE(changed, SCAGR25 - 1e-9 * std::fabs(SCAGR25));
  // The same optimum as a cold solve of the changed model, which takes
  // many more iterations.
  TVKmodel *fresh = nullptr;
  readwith(&fresh);
  ASSERT_EQ(TVKsetdblattrelement(fresh, "LB", j, 10.0), 0);
  ASSERT_EQ(TVKupdatemodel(fresh), 0);
  ASSERT_EQ(TVKoptimize(fresh), 0);
  double want = 0, coldagain = 0;
  ASSERT_EQ(TVKgetdblattr(fresh, "ObjVal", &want), 0);
  ASSERT_EQ(TVKgetdblattr(fresh, "IterCount", &coldagain), 0);
  TVKfreemodel(fresh);
  EXPECT_GT(coldagain, 100);
  EXPECT_NEAR(changed, want, 1e-9 * std::fabs(want));
  // Its optimal basis given back to the reset model finishes at once.
  std::vector<int> vb2 = ints("VBasis", n), cb2 = ints("CBasis", intattr("NumConstrs"));
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "VBasis", 0, n, vb2.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "CBasis", 0, static_cast<int>(cb2.size()), cb2.data()), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_LE(dblattr("IterCount"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), want, 1e-9 * std::fabs(want));
}

// Bound changes that leave a column bounded only above, at the end or
// between the lower and the upper bound, in a model whose scaling turned
// such a column over, are solved from the old basis with the column in the
// orientation the host gave. minimize -x0 - x2 - x3 with x0 <= 4, x1 and x2
// free, 0 <= x3 <= 2; -x1 + x2 = -5, x0 + x1 >= 3, x1 <= 7: optimum -8 at
// (4, 7, 2, 2).
TEST_F(LpSolve, ABoundThatLeavesAColumnBoundedOnlyAboveKeepsItsOrientation) {
  struct Case {
    const char *name;
    int var;
    std::vector<std::pair<const char *, double>> changes;
    int status;
    double obj;
    std::vector<double> x;
  } cases[] = {
      {"free column gets a loose upper bound", 2, {{"UB", 10.0}}, 2, -8, {4, 7, 2, 2}},
      {"free column gets a binding upper bound", 2, {{"UB", 1.0}}, 2, -7, {4, 6, 1, 2}},
      {"boxed column loses its lower bound", 3, {{"LB", -1e100}}, 2, -8, {4, 7, 2, 2}},
      // Bounded only above between the two changes, free at the end: x3
      // then makes the objective unbounded.
      {"boxed column loses both bounds", 3, {{"LB", -1e100}, {"UB", 1e100}}, 5, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    build(1, {-1, 0, -1, -1}, {-1e100, -1e100, -1e100, 0}, {4, 1e100, 1e100, 2},
          {{{{1, -1}, {2, 1}}, '=', -5}, {{{0, 1}, {1, 1}}, '>', 3}, {{{1, 1}}, '<', 7}});
    ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    ASSERT_NEAR(dblattr("ObjVal"), -8, 1e-9);
    for (const auto &ch : c.changes) ASSERT_EQ(TVKsetdblattrelement(model, ch.first, c.var, ch.second), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), c.status);
    if (c.status != 2) continue;
    EXPECT_NEAR(dblattr("ObjVal"), c.obj, 1e-9);
    std::vector<double> x = dbls("X", 4);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], c.x[j], 1e-9) << "x" << j;
  }
}

// A free column left nonbasic by the optimum gets a finite lower bound
// together with a cost change, so that the next primal solve starts from
// the carried basis: the column's free code is read against its new bound,
// and the LP stays optimal instead of showing a ray along the column.
// minimize x1 with x0 free, x1 >= 0; x1 >= 1 and, in the second case,
// x0 - x1 <= 100 as well.
TEST_F(LpSolve, ACarriedFreeCodeOfAColumnNowBoundedBelowIsNoRayOfThePrimal) {
  struct Case {
    const char *name;
    std::vector<Row> rows;
  } cases[] = {
      {"column without entries", {{{{1, 1}}, '>', 1}}},
      {"column in a loose row", {{{{1, 1}}, '>', 1}, {{{0, 1}, {1, -1}}, '<', 100}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    build(1, {0, 1}, {-1e100, 0}, {1e100, 1e100}, c.rows);
    ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv(), "Method", 0), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    ASSERT_EQ(TVKsetdblattrelement(model, "LB", 0, -10.0), 0);
    ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, 0.0), 0);
    ASSERT_EQ(optimize(), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), 1, 1e-9);
    std::vector<double> x = dbls("X", 2);
    EXPECT_GE(x[0], -10 - 1e-9);
    EXPECT_LE(x[0] - x[1], 100 + 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
  }
}

// A fixed column whose range is widened after the solve is priced again by
// the re-solve from the kept record. x0 >= 0, x1 fixed at 2; x1 - x0 <= 4,
// x0 + x1 >= -3.
TEST_F(LpSolve, AFixedColumnWhoseBoundIsReleasedMovesInTheReSolve) {
  struct Case {
    const char *name, *attr;
    double value;
    std::vector<double> obj;
    double before, after;
  } cases[] = {
      {"upper bound to infinity", "UB", 1e100, {1, -1}, -2, -4},
      {"upper bound widened", "UB", 7, {1, -1}, -2, -4},
      {"lower bound to infinity", "LB", -1e100, {1, 1}, 2, -3},
  };
  for (int method : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", Method " << method);
      build(1, c.obj, {0, 2}, {1e100, 2}, {{{{0, -1}, {1, 1}}, '<', 4}, {{{0, 1}, {1, 1}}, '>', -3}});
      ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
      ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
      ASSERT_EQ(optimize(), 0) << msg();
      ASSERT_EQ(intattr("Status"), 2);
      ASSERT_NEAR(dblattr("ObjVal"), c.before, 1e-9);
      ASSERT_EQ(TVKsetdblattrelement(model, c.attr, 1, c.value), 0);
      ASSERT_EQ(optimize(), 0) << msg();
      EXPECT_EQ(intattr("Status"), 2);
      EXPECT_NEAR(dblattr("ObjVal"), c.after, 1e-9);
    }
  }
}

// A reset brings the data back to the host's form: the re-solve takes the
// path of the first solve and of a fresh copy, iteration for iteration, to
// the same basis. fit1p is one of the LPs whose dual takes another path on
// the data the first solve left scaled.
TEST_F(LpSolve, AResetModelSolvesAsAFreshCopy) {
  std::string f = netlibfile("fit1p.mps.gz");
  if (f.empty()) GTEST_SKIP() << "no fit1p";
  constexpr double FIT1P = 9146.3780924;  // published optimum
  TVKfreemodel(model);
  model = nullptr;
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
  adopt(m);
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Threads", 1), 0);
  ASSERT_EQ(update(), 0);
  TVKmodel *copy = TVKcopymodel(model);
  ASSERT_NE(copy, nullptr);
  struct Run {
    double iters, obj;
    std::vector<int> vbasis, cbasis;
  };
  auto solve = [&]() {
    EXPECT_EQ(optimize(), 0) << msg();
    EXPECT_EQ(intattr("Status"), 2);
    return Run{dblattr("IterCount"), dblattr("ObjVal"), ints("VBasis"), ints("CBasis")};
  };
  auto same = [](const Run &a, const Run &b) {
    EXPECT_EQ(a.iters, b.iters);
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_TRUE(a.vbasis == b.vbasis);
    EXPECT_TRUE(a.cbasis == b.cbasis);
  };
  Run first = solve();
  EXPECT_NEAR(first.obj, FIT1P, 1e-9 * FIT1P);
  EXPECT_GT(first.iters, 100);
  for (int clearall : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "clearall " << clearall);
    ASSERT_EQ(TVKreset(model, clearall), 0);
    EXPECT_EQ(intattr("Status"), 1);
    same(solve(), first);
  }
  std::swap(model, copy);
  same(solve(), first);
  std::swap(model, copy);
  TVKfreemodel(copy);
}

TEST_F(LpSolve, ADualStartGoesToTheDualSimplex) {
  loadlp();
  const double dstart[] = {0, 2, 1};
  ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, 3, dstart), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 1), 0);
  ASSERT_EQ(update(), 0);
  lines.clear();
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(logged("LP warm-start: use start vectors\n"), 1);
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), 5.0, 1e-9);
}

}  // namespace

namespace {

// ---- Verdicts without presolve -------------------------------------------------

TEST_F(LpSolve, AnLpInfeasibleAndUnboundedAtOnceGetsAVerdictWithItsCertificate) {
  // min -x0: x1 >= 1 with x1 <= 0.5 cannot hold, and x0 - x2 >= 0 lets x0
  // grow without end. Without presolve nothing maps a verdict to 4: the
  // simplex proves one of the two, and with InfUnbdInfo its certificate
  // checks against the data.
  for (int method : {-1, 0, 1})
    for (int reductions : {0, 1})
      for (int infunbd : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "Method " << method << ", DualReductions " << reductions
                                        << ", InfUnbdInfo " << infunbd);
        build(1, {-1, 0, 0}, {0, 0, 0}, {1e100, 0.5, 1e100},
              {{{{1, 1}}, '>', 1}, {{{0, 1}, {2, -1}}, '>', 0}});
        ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
        ASSERT_EQ(TVKsetintparam(menv(), "Method", method), 0);
        ASSERT_EQ(TVKsetintparam(menv(), "DualReductions", reductions), 0);
        ASSERT_EQ(TVKsetintparam(menv(), "InfUnbdInfo", infunbd), 0);
        lines.clear();
        ASSERT_EQ(optimize(), 0) << msg();
        int status = intattr("Status");
        ASSERT_TRUE(status == TVK_INFEASIBLE || status == TVK_UNBOUNDED) << status;
        EXPECT_EQ(lines.back(), status == TVK_INFEASIBLE ? "Infeasible model\n" : "Unbounded model\n");
        EXPECT_GE(reported("Solved"), 0);
        int back = -1;
        ASSERT_EQ(TVKgetintparam(menv(), "DualReductions", &back), 0);
        EXPECT_EQ(back, reductions);
        if (!infunbd) continue;
        if (status == TVK_UNBOUNDED) {
          // The ray lowers the objective and keeps both rows and all bounds.
          std::vector<double> r = dbls("UnbdRay");
          double size = std::max({std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2])});
          ASSERT_GT(size, 0);
          EXPECT_LT(-r[0] / size, -1e-9);
          EXPECT_GE(r[1] / size, -1e-9);
          EXPECT_LE(r[1] / size, 1e-9);
          EXPECT_GE(r[2] / size, -1e-9);
          EXPECT_GE((r[0] - r[2]) / size, -1e-9);
        } else {
          // Only the first row can be proven violated: y on it alone.
          std::vector<double> y = dbls("FarkasDual");
          EXPECT_NE(y[0], 0.0);
          EXPECT_NEAR(y[1], 0.0, 1e-12);
          EXPECT_GT(dblattr("FarkasProof"), 0.0);
        }
      }
}

TEST_F(LpSolve, APrimalSolveWithoutPresolveNeedsNoNetworkSimplex) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
  // Asked for by name, the network simplex declines a model that is no
  // network, and the primal simplex solves it as before.
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "NetworkAlg", 1), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_NEAR(dblattr("ObjVal"), AFIRO, 1e-6);
}

// ---- Start vectors -------------------------------------------------------------

TEST_F(LpSolve, StartVectorsStartTheSimplexAndStayAsTheHostGaveThem) {
  if (!afiro()) GTEST_SKIP() << "no afiro";
  // The warm start of the simplex itself: presolve would crush it first.
  ASSERT_EQ(TVKsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  int n = intattr("NumVars"), m = intattr("NumConstrs");
  // Near the optimum, with a few values moved off it, as a host might have
  // them from a related model.
  std::vector<double> x = dbls("X"), pi = dbls("Pi");
  for (int j = 0; j < n; j += 5) x[j] *= 0.75;
  for (int i = 0; i < m; i += 4) pi[i] *= 1.5;
  struct Case {
    int method;
    bool primal, dual;
    std::vector<std::string> log;  // the warm-start lines, in order
  } cases[] = {
      {0, true, false, {"LP warm-start: use start vectors\n", "Primal warm-start: "}},
      {0, true, true,
       {"LP warm-start: use start vectors\n", "Primal warm-start: use primal start, discard dual start\n",
        "Primal warm-start: "}},
      {1, false, true, {"LP warm-start: use start vectors\n", "Dual warm-start: "}},
      {1, true, true,
       {"LP warm-start: use start vectors\n", "Dual warm-start: use dual start, discard primal start\n",
        "Dual warm-start: "}},
      // The automatic choice crosses over from both vectors.
      {-1, true, true,
       {"LP warm-start: use start vectors\n", "LP warm-start: perform crossover with primal and dual start vectors\n"}},
      {1, true, false, {"LP warm-start: discard start vectors\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "Method " << c.method << (c.primal ? ", PStart" : "")
                                    << (c.dual ? ", DStart" : ""));
    struct Run {
      std::vector<std::string> warm;
      double iters, obj;
    } runs[2];
    for (Run &run : runs) {
      ASSERT_EQ(TVKreset(model, 0), 0);
      ASSERT_EQ(TVKsetintparam(menv(), "Method", c.method), 0);
      if (c.primal) {
        ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, n, x.data()), 0);
      }
      if (c.dual) {
        ASSERT_EQ(TVKsetdblattrarray(model, "DStart", 0, m, pi.data()), 0);
      }
      ASSERT_EQ(update(), 0);
      lines.clear();
      ASSERT_EQ(optimize(), 0) << msg();
      EXPECT_EQ(intattr("Status"), 2);
      run.obj = dblattr("ObjVal");
      run.iters = dblattr("IterCount");
      EXPECT_NEAR(run.obj, AFIRO, 1e-6);
      for (const auto &l : lines)
        if (l.find("warm-start: ") != std::string::npos) run.warm.push_back(l);
      // A vector the solve still holds reads back as the host gave it; one
      // the start used up is no longer there.
      for (int half = 0; half < 2; half++) {
        const std::vector<double> &given = half ? pi : x;
        std::vector<double> back(given.size(), -12345.0);
        int rc = TVKgetdblattrarray(model, half ? "DStart" : "PStart", 0, static_cast<int>(back.size()), back.data());
        if (rc == 0) {
          EXPECT_EQ(std::memcmp(back.data(), given.data(), sizeof(double) * given.size()), 0) << half;
        } else {
          EXPECT_EQ(rc, TVK_ERROR_DATA_NOT_AVAILABLE) << half;
        }
      }
    }
    ASSERT_EQ(runs[0].warm.size(), c.log.size());
    for (size_t k = 0; k < c.log.size(); k++) EXPECT_EQ(runs[0].warm[k].rfind(c.log[k], 0), 0u) << runs[0].warm[k];
    // A second solve from the same vectors goes the same way.
    EXPECT_EQ(runs[1].warm, runs[0].warm);
    EXPECT_EQ(runs[1].iters, runs[0].iters);
    EXPECT_EQ(runs[1].obj, runs[0].obj);
  }
  // The primal start keeps the host's PStart, bit for bit.
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "Method", 0), 0);
  ASSERT_EQ(TVKsetdblattrarray(model, "PStart", 0, n, x.data()), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(optimize(), 0) << msg();
  std::vector<double> kept = dbls("PStart", n);
  EXPECT_EQ(std::memcmp(kept.data(), x.data(), sizeof(double) * x.size()), 0);
}

}  // namespace
