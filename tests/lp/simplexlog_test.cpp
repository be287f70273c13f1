// The simplex and crossover log lines, the LP statistics and the closing
// status report, in their exact formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "lpfixture.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// Time in seconds that fakeclock returns. The tests advance it by hand, so the times printed in
// the log lines are exact and no test has to wait.
double clocknow = 1000.0;
double fakeclock() { return clocknow; }

// Gives each test a working record for a model of one row and one column, an empty list of
// captured lines and a clock standing at 1000. The tests compare whole lines, so whatever the
// setup itself logs has to be cleared first.
struct Log : LpFixture {
  WorkCounter wc{};
  void SetUp() override {
    LpFixture::SetUp();
    LpData d;
    d.row('<', 1);
    d.col(1, 0, 1, {{0, 1}});
    load(d);
    ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
    lines.clear();
    clocknow = 1000.0;
    // The hook has to be in place before workcounterinit, so that the start time is taken from the
    // fake clock too; otherwise the lines could not show 0s while clocknow is still 1000.
    setwallclockhook(fakeclock);
    workcounterinit(&wc, 1);
    lp()->loginterval = 5;
  }
  void TearDown() override {
    // The hook outlives the fixture, so it is taken out here; otherwise later tests in the same
    // program would go on reading the frozen clock.
    setwallclockhook(nullptr);
    LpFixture::TearDown();
  }
  // Logs one line with the fixed objective 12.25. What pinf and dinf mean depends on kind: for the
  // push kinds one of them carries the count of remaining pushes.
  void line(double it, int force = 0, int kind = LOG_ITERATION, double pinf = 2.5, double dinf = 0.125) {
    logsimplexline(lp(), kind, force, &wc, it, 12.25, pinf, dinf);
  }
};

}  // namespace

TEST_F(Log, HeaderThenOneLinePerInterval) {
  line(0);
  clocknow += 3;
  // Dropped: only 3 s have passed since the line for iteration 0, less than the interval of 5, and
  // the call is not forced.
  line(10);
  clocknow += 3;  // 6 s: the next interval
  line(20);
  // Printed although no time has passed since iteration 20, because force overrides the interval.
  // The total of 5 is a blank line, the header and iterations 0, 20 and 30.
  line(30, 1);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\n");
  EXPECT_EQ(lines[1], "Iteration    Objective       Primal Inf.    Dual Inf.      Time\n");
  EXPECT_EQ(lines[2], "       0    1.2250000e+01   2.500000e+00   1.250000e-01      0s\n");
  EXPECT_EQ(lines[3], "      20    1.2250000e+01   2.500000e+00   1.250000e-01      6s\n");
  EXPECT_EQ(lines[4], "      30    1.2250000e+01   2.500000e+00   1.250000e-01      6s\n");
  // An iteration not beyond the last one printed never prints.
  line(30, 1);
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(lp()->headerdone, 1);
}

TEST_F(Log, RelaxationLogWaitsForTheFirstInterval) {
  // With rootlog at -1 even the header is held back until the interval has passed, so a short
  // relaxation solve leaves no trace in the log. Exactly 5 s is already enough.
  lp()->rootlog = -1;
  line(4);
  EXPECT_TRUE(lines.empty());
  clocknow += 5;
  line(8);
  // Objectives of a negated relaxation log are printed negated.
  EXPECT_EQ(joined(),
            "\nRoot simplex log...\n\nIteration    Objective       Primal Inf.    Dual Inf.      Time\n"
            "       8   -1.2250000e+01   2.500000e+00   1.250000e-01      5s\n");
}

TEST_F(Log, FreeVariableLineAndSilentRecords) {
  line(0, 0, LOG_FREEPHASE);
  EXPECT_EQ(lines.back(), "       0      handle free variables                          0s\n");
  lp()->outputflag = -1;
  line(50, 1);
  // The three lines are the blank line, the header and the free variable line. An outputflag of -1
  // silences even a forced call.
  EXPECT_EQ(lines.size(), 3u);
  // A null record must return before anything else is used, since the work counter is null as
  // well.
  logsimplexline(nullptr, 0, 1, nullptr, 60, 0, 0, 0);
}

TEST_F(Log, CrossoverHeaderComesFirstThenProgress) {
  // The number of added variables in the log comes from runiters, not from the iteration argument,
  // which is 1 in the call that prints it.
  lp()->runiters = 42;
  line(0, 0, LOG_CROSSADDED);
  EXPECT_EQ(joined(), "\nCrossover log...\n\n");
  lines.clear();
  line(1, 1, LOG_CROSSADDED);
  // For primal pushes dinf holds the count and pinf the infeasibility; for dual pushes it is the
  // reverse, so 9 and 0.75 print as 9 DPushes with DInf 0.75. A blank line is printed when the
  // kind changes, but not between the two PPushes lines.
  line(2, 1, LOG_PPUSHES, 0.5, 17);
  line(3, 1, LOG_PPUSHES, 0.25, 16);
  line(4, 1, LOG_DPUSHES, 9, 0.75);
  line(5, 1, LOG_PUSHDONE, 1e-9, 2e-8);
  // The simplex header is not printed after the crossover one.
  line(6, 1);
  EXPECT_EQ(joined(),
            "      42 variables added to crossover basis                        0s\n"
            "\n"
            "      17 PPushes remaining with PInf 5.0000000e-01                 0s\n"
            "      16 PPushes remaining with PInf 2.5000000e-01                 0s\n"
            "\n"
            "       9 DPushes remaining with DInf 7.5000000e-01                 0s\n"
            "\n"
            "  Push phase complete: Pinf 1.0000000e-09, Dinf 2.0000000e-08      0s\n"
            "\n"
            "       6    1.2250000e+01   2.500000e+00   1.250000e-01      0s\n");
}

TEST_F(Log, RootCrossoverHeader) {
  lp()->rootlog = 1;
  // The clock is past the interval, yet the first crossover call still gives the header alone,
  // without a count of added variables.
  clocknow += 6;
  line(1, 0, LOG_CROSSADDED);
  EXPECT_EQ(joined(), "\nRoot crossover log...\n\n");
}

TEST_F(Log, ClosingLineHasZeroInfeasibilities) {
  // The closing line shows the sum of both counters, 7 + 5 = 12. It appears after 2 s, so it does
  // not wait for the interval of 5.
  lp()->itercount = 7;
  lp()->runiters = 5;
  clocknow += 2;
  logclosingline(lp(), &wc, -3.5);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "      12   -3.5000000e+00   0.000000e+00   0.000000e+00      2s\n");
  // Not again for the same iteration.
  logclosingline(lp(), &wc, -3.5);
  EXPECT_EQ(lines.size(), 3u);
}

TEST(LpStatistics, RecordMergeAndTable) {
  LpStats a{}, b{};
  recordlpstat(&a.stat[LPST_KAPPA], 5);
  recordlpstat(&b.stat[LPST_KAPPA], 2);
  recordlpstat(&b.stat[LPST_KAPPA], 8);
  recordlpstat(&b.stat[LPST_PRIMALRES], 1e-9);
  // Merging adds counts and sums (1 + 2 and 5 + 10), widens the range, takes the last value from b
  // and then empties b. The primal residual was never recorded in a, so its minimum must come from
  // b and not from the zero in a.
  mergelpstats(&a, &b);
  EXPECT_EQ(a.stat[LPST_KAPPA].count, 3);
  EXPECT_EQ(a.stat[LPST_KAPPA].min, 2);
  EXPECT_EQ(a.stat[LPST_KAPPA].max, 8);
  EXPECT_EQ(a.stat[LPST_KAPPA].sum, 15);
  EXPECT_EQ(a.stat[LPST_KAPPA].last, 8);
  EXPECT_EQ(a.stat[LPST_PRIMALRES].min, 1e-9);
  EXPECT_EQ(b.stat[LPST_KAPPA].count, 0);
  EXPECT_EQ(b.stat[LPST_KAPPA].sum, 0);
  // Merging an empty record changes nothing.
  mergelpstats(&a, &b);
  // The emptied record holds zeros; taking its minimum into account would wrongly pull 2 down to
  // 0.
  EXPECT_EQ(a.stat[LPST_KAPPA].min, 2);
  EXPECT_EQ(a.stat[LPST_KAPPA].count, 3);
}

TEST_F(Log, StatisticsTableFormat) {
  LpStats s{};
  recordlpstat(&s.stat[LPST_KAPPA], 40);
  printlpstats(env(), &s);
  // A single recorded value is not enough for a table; after two more it is printed.
  EXPECT_TRUE(lines.empty());
  recordlpstat(&s.stat[LPST_KAPPA], 20);
  recordlpstat(&s.stat[LPST_DUALRES], 0.5);
  printlpstats(env(), &s);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "--- LP STATISTICS -----------------------------------------------------\n");
  EXPECT_EQ(lines[1], "                          evals       min       max     final   average\n");
  // Final is the value recorded last, 20, and average is (40 + 20) / 2 = 30. Measures without any
  // record still get a row, filled with zeros.
  EXPECT_EQ(lines[2], "               kappa:         2        20        40        20        30\n");
  EXPECT_EQ(lines[3], "     Objective error:         0         0         0         0         0\n");
  EXPECT_EQ(lines[4], "    feasibility loss:         0         0         0         0         0\n");
  EXPECT_EQ(lines[6], "       dual residual:         1       0.5       0.5       0.5       0.5\n");
  EXPECT_EQ(lines[7], "-----------------------------------------------------------------------\n");
}

TEST_F(Log, StatusTexts) {
  struct Case {
    int status;
    const char *text;
  } cases[] = {{3, "Infeasible model\n"},
               {4, "Infeasible or unbounded model\n"},
               {5, "Unbounded model\n"},
               {6, "Model objective exceeds cutoff\n"},
               {7, "Iteration limit reached\n"},
               {9, "Time limit reached\n"},
               {11, "Solve interrupted\n"},
               {12, "Numeric error\n"},
               {16, "Work limit reached\n"},
               {17, "Memory limit reached\n"},
               {10001, "Out of memory\n"}};
  for (const Case &c : cases) {
    lines.clear();
    model->status = c.status;
    ASSERT_EQ(logsimplexstatus(model, &wc), 0);
    ASSERT_EQ(lines.size(), 1u) << c.status;
    EXPECT_EQ(lines[0], c.text);
  }
  lines.clear();
  // Status 8 has no closing text of its own, so nothing at all is logged.
  model->status = 8;
  ASSERT_EQ(logsimplexstatus(model, &wc), 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Log, ConcurrentInstanceReportsTheOtherAlgorithm) {
  // In a concurrent instance, statuses 9 and 11 normally mean that another algorithm finished
  // first, so both give the same message instead of their usual texts.
  env()->concurrentinst = 2;
  for (int status : {9, 11}) {
    lines.clear();
    model->status = status;
    ASSERT_EQ(logsimplexstatus(model, &wc), 0);
    EXPECT_EQ(lines[0], "Simplex solve interrupted - model solved by another algorithm\n");
  }
  // A time limit of its own that has passed is reported as such.
  env()->TimeLimit = 10;
  // 11 s elapsed exceed the limit of 10, so status 9 now gets its usual text.
  clocknow += 11;
  lines.clear();
  model->status = 9;
  ASSERT_EQ(logsimplexstatus(model, &wc), 0);
  EXPECT_EQ(lines[0], "Time limit reached\n");
}

TEST_F(Log, OptimalStatusWithUnscaledWarnings) {
  model->status = 2;
  SolQuality *q = model->solquality;
  q->objval = 1.5;
  q->level = 2;
  q->boundvio = 2e-5;
  q->constrvio = 3e-5;
  q->constrresidual = 1e-8;
  q->dualvio = 4e-6;
  q->dualresidual = 2e-9;
  env()->TORV_PAR_UNSCALEDVIO = -1;
  ASSERT_EQ(logsimplexstatus(model, &wc), 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Optimal objective  1.500000000e+00\n");
  // The primal warning shows 3e-05, the larger of the bound and constraint violations, not their
  // sum of 5e-05.
  EXPECT_EQ(lines[1], "Warning: unscaled primal violation = 3e-05 and residual = 1e-08\n");
  EXPECT_EQ(lines[2], "Warning: unscaled dual violation = 4e-06 and residual = 2e-09\n");
  lines.clear();
  model->status = 13;
  // The quality record is unchanged, so the warnings disappear through this parameter alone.
  env()->TORV_PAR_UNSCALEDVIO = 0;
  ASSERT_EQ(logsimplexstatus(model, &wc), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Sub-optimal objective  1.500000000e+00\n");
}

namespace {

// The quality measures of an optimal solve of a Netlib instance, read
// through the public calls; empty when the instance is not in the shared
// data.
struct Measures {
  std::vector<double> values;
  std::vector<int> indices;
};

// Solves the file with the given presolve and output settings and collects nine violation measures
// and five indices. It returns a value, so it can only use EXPECT checks, and a failed step does
// not end it; only a missing model does, giving an empty result.
Measures solvedmeasures(const std::string &file, int presolve, int output) {
  Measures m;
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  EXPECT_EQ(TVKemptyenv(&env), 0);
  EXPECT_EQ(TVKsetintparam(env, "OutputFlag", output), 0);
  EXPECT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKstartenv(env), 0);
  EXPECT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
  if (!model) {
    TVKfreeenv(env);
    return m;
  }
  TVKenv *menv = TVKgetenv(model);
  // With the log on its lines go to a callback that keeps nothing.
  EXPECT_EQ(TVKsetlogcallbackfunc(model, [](char *, void *) { return 0; }, nullptr), 0);
  EXPECT_EQ(TVKsetintparam(menv, "Presolve", presolve), 0);
  EXPECT_EQ(TVKsetintparam(menv, "Method", 1), 0);
  // One thread keeps the two solves repeatable, which the exact comparison of their measures
  // relies on.
  EXPECT_EQ(TVKsetintparam(menv, "Threads", 1), 0);
  EXPECT_EQ(TVKoptimize(model), 0);
  int status = 0;
  EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  for (const char *a : {"BoundVio", "BoundSVio", "ConstrVio", "ConstrSVio", "ConstrResidual", "DualVio", "DualSVio",
                        "DualResidual", "ComplVio"}) {
    // No valid measure is negative, so a value the query leaves unwritten fails the caller's check
    // against 0.
    double v = -2;
    EXPECT_EQ(TVKgetdblattr(model, a, &v), 0) << a;
    m.values.push_back(v);
  }
  for (const char *a : {"BoundVioIndex", "ConstrVioIndex", "ConstrResidualIndex", "DualVioIndex", "ComplVioIndex"}) {
    int v = -2;
    EXPECT_EQ(TVKgetintattr(model, a, &v), 0) << a;
    m.indices.push_back(v);
  }
  TVKfreemodel(model);
  TVKfreeenv(env);
  return m;
}

}  // namespace

// With the log on, the closing report measures the answer for its unscaled
// warnings; with no log to show them the measures wait for the first query.
// Both must describe the same final record, with and without presolve (whose
// last solve is the one on the original model).
TEST(ClosingReport, SilentSolveMeasuresTheSameAnswerAsALoggedOne) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b"}) {
    std::string file = netlibfile(std::string(name) + ".mps.gz");
    // The first missing instance ends the whole test as skipped, including the names after it.
    if (file.empty()) GTEST_SKIP() << "netlib/" << name << " is not in the shared data";
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(std::string(name) + " Presolve " + std::to_string(presolve));
      Measures logged = solvedmeasures(file, presolve, 1), silent = solvedmeasures(file, presolve, 0);
      // Guards the loop below, and stops here when a failed read has returned empty measures.
      ASSERT_EQ(logged.values.size(), 9u);
      for (size_t k = 0; k < logged.values.size(); k++) {
        // Compared exactly, without a tolerance: measuring at the closing report or at the first
        // query must give the very same numbers.
        EXPECT_EQ(logged.values[k], silent.values[k]) << k;
        EXPECT_GE(silent.values[k], 0.0) << k;
      }
      EXPECT_EQ(logged.indices, silent.indices);
    }
  }
}
