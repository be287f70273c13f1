// Trial runs of the tuner: result blocks and their pool, the statistics of
// a finished solve, the numeric check, failure classes and set measures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "env/env.h"
#include "env/paramset.h"
#include "model/model.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace {

using tvk::RunDetail;
using tvk::RunOutcome;
using tvk::TrialResults;

// Marks a missing value. It is chosen as the worst one, 1e100 for time, gap and objective and
// -1e100 for a bound, so any real result compares as better.
constexpr double NONE = 1e100;

// Takes the fields in their stored order except for error, which moves to the end so that cases
// without an error can leave it out.
RunOutcome outcome(int status, double runtime, double gap, double obj, double bound, int error = 0) {
  return RunOutcome{error, status, runtime, gap, obj, bound};
}

void expectfresh(const RunOutcome *o) {
  EXPECT_EQ(o->error, 0);
  EXPECT_EQ(o->status, 0);
  EXPECT_EQ(o->runtime, NONE);
  EXPECT_EQ(o->gap, NONE);
  EXPECT_EQ(o->objective, NONE);
  EXPECT_EQ(o->bound, -NONE);
}

// ---- Result blocks and the pool --------------------------------------------

using ResultPool = tvktest::QuietInternalEnv;

TEST_F(ResultPool, TakePopsTheFirstBlockAndClearsIt) {
  TrialResults *a = nullptr, *b = nullptr;
  ASSERT_EQ(tvk::newtrialresults(env, 2, &a), 0);
  ASSERT_EQ(tvk::newtrialresults(env, 3, &b), 0);
  for (int r = 0; r < 2; r++) expectfresh(a->outcomes[r]);
  TrialResults *pool = nullptr;
  // The pool is a chain through the blocks' next fields, and a null pointer is the empty pool.
  // Blocks are linked and not copied, so a and b remain usable as names for them.
  tvk::returnresultblock(&pool, a);
  tvk::returnresultblock(&pool, b);

  // Leave a used: runs stored, codes set, outcomes filled.
  a->stored = 2;
  a->storedflags[0] = a->storedflags[1] = 1;
  a->numcodes[1] = tvk::TUNENUM_BOUNDS;
  *a->outcomes[0] = outcome(TVK_OPTIMAL, 3, 0, 7, 7, 10001);
  *a->outcomes[1] = outcome(TVK_TIME_LIMIT, 9, 4, 1, -2);

  EXPECT_EQ(tvk::takeresultblock(&pool), a);
  EXPECT_EQ(pool, b);
  // The link is cut on the way out; otherwise the block would still lead to b when it is returned
  // later.
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->stored, 0);
  // The number of runs a block has room for belongs to the block and survives the clearing, as do
  // its arrays.
  EXPECT_EQ(a->runcount, 2);
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ(a->storedflags[r], 0);
    EXPECT_EQ(a->numcodes[r], 0);
    expectfresh(a->outcomes[r]);
  }
  // A returned block goes behind the ones waiting.
  tvk::returnresultblock(&pool, a);
  EXPECT_EQ(tvk::takeresultblock(&pool), b);
  EXPECT_EQ(tvk::takeresultblock(&pool), a);
  // An empty pool gives null and does not create a block, so the caller has to allocate one.
  EXPECT_EQ(tvk::takeresultblock(&pool), nullptr);
  tvk::returnresultblock(&pool, a);
  tvk::returnresultblock(&pool, b);
  // Clearing frees the blocks in the pool. A block still taken out would not be reached, so both
  // are returned first.
  tvk::clearresultpool(env, &pool);
  EXPECT_EQ(pool, nullptr);
}

// ---- Numeric check ------------------------------------------------------------

// One finished run as the check sees it, and the code it must give.
struct CheckStep {
  int baseline;
  int status;
  double obj, bound;
  double viol1, viol2, intviol;
  int expect;
};

struct CheckCase {
  // The name becomes part of the test's name, so it may hold only letters and digits and must be
  // unique.
  const char *name;
  int tuneclass;
  double tunetol;
  std::vector<CheckStep> steps;
};

// The environment fixture is already a test class, so only the parameter interface is added;
// deriving from TestWithParam would bring in a second test base.
class NumericCheck : public tvktest::QuietInternalEnv, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(NumericCheck, GivesTheCodeOfEachRun) {
  const CheckCase &c = GetParam();
  // The record starts with the worst objective and the weakest bound, so the first run cannot
  // contradict it.
  tvk::ModelTuneStats s{0, 0, 0, 0, NONE, -NONE, 0};
  for (size_t i = 0; i < c.steps.size(); i++) {
    const CheckStep &st = c.steps[i];
    RunOutcome o = outcome(st.status, 1, NONE, st.obj, st.bound);
    RunDetail d{};
    d.viol1 = st.viol1;
    d.viol2 = st.viol2;
    d.intviol = st.intviol;
    // A later run contradicts the record when its objective lies below an earlier bound by more
    // than the tolerance: 9.9 against 10 misses by 0.1, and tol(9.9) is 1.09e-4. A violation is
    // measured against the baseline too: after 2e-4 there, 1e-4 passes and 3e-4 gives code 3.
    EXPECT_EQ(tvk::numericcheck(env, c.tuneclass, 0, st.baseline, c.tunetol, &o, &d, &s), st.expect)
        << c.name << ", run " << i;
  }
}

// tol(x) = (1 + |x|) * 1e-5; FeasibilityTol 1e-6 and IntFeasTol 1e-5 by default.
const CheckCase checkcases[] = {
    {"InfeasibleBaselineThenOptimalMip", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_INFEASIBLE, NONE, NONE, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 5, 5, 0, 0, 0, 4}}},
    {"BoundAboveEarlierObjective", tvk::TUNE_MILP, 1e-6,
     // tol(10.0002) = 1.10002e-4 < 2e-4
     {{1, TVK_OPTIMAL, 10, 10, 0, 0, 0, 0}, {0, TVK_TIME_LIMIT, 12, 10.0002, 0, 0, 0, 4}}},
    {"BoundJustInsideTolerance", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 10, 10, 0, 0, 0, 0}, {0, TVK_TIME_LIMIT, 12, 10.0001, 0, 0, 0, 0}}},
    {"ObjectiveBelowEarlierBound", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_TIME_LIMIT, 20, 10, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 9.9, 9.9, 0, 0, 0, 4}}},
    {"ImprovingRunsTightenTheRecord", tvk::TUNE_MILP, 1e-6,
     // The record becomes objective 8 and bound 7: a run at 7.5 fits it.
     {{1, TVK_TIME_LIMIT, 9, 6, 0, 0, 0, 0},
      {0, TVK_TIME_LIMIT, 8, 7, 0, 0, 0, 0},
      {0, TVK_OPTIMAL, 7.5, 7.5, 0, 0, 0, 0},
      {0, TVK_OPTIMAL, 6.5, 6.5, 0, 0, 0, 4}}},
    {"InfeasibleAfterAFeasibleObjective", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 3, 3, 0, 0, 0, 0}, {0, TVK_INF_OR_UNBD, NONE, -NONE, 0, 0, 0, 2}}},
    {"NumericStatus", tvk::TUNE_LP, 1e-6, {{1, TVK_NUMERIC, NONE, -NONE, 0, 0, 0, 1}}},
    {"LpObjectiveMoved", tvk::TUNE_LP, 1e-6,
     // tol(1000.02) = 0.0100102 < 0.02
     {{1, TVK_OPTIMAL, 1000, 1000, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 1000.02, 1000.02, 0, 0, 0, 4}}},
    {"LpObjectiveWithinTolerance", tvk::TUNE_LP, 1e-6,
     {{1, TVK_OPTIMAL, 1000, 1000, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 1000.01, 1000.01, 0, 0, 0, 0}}},
    {"LpInfeasibleBaselineThenOptimal", tvk::TUNE_LP, 1e-6,
     {{1, TVK_INFEASIBLE, NONE, -NONE, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 4, 4, 0, 0, 0, 4}}},
    {"ViolationBeyondTuneTol", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 3, 3, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 3, 3, 1e-4, 0, 0, 3}}},
    {"IntegralityViolation", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 3, 3, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 3, 3, 0, 0, 1e-3, 3}}},
    {"ViolationWithinFeasibilityTol", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 3, 3, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 3, 3, 5e-7, 5e-7, 5e-6, 0}}},
    {"ViolationNoWorseThanBaseline", tvk::TUNE_MILP, 1e-6,
     {{1, TVK_OPTIMAL, 3, 3, 0, 2e-4, 0, 0}, {0, TVK_OPTIMAL, 3, 3, 0, 1e-4, 0, 0},
      {0, TVK_OPTIMAL, 3, 3, 0, 3e-4, 0, 3}}},
    {"ViolationBelowTuneTol", tvk::TUNE_MILP, 1e-2,
     {{1, TVK_OPTIMAL, 3, 3, 0, 0, 0, 0}, {0, TVK_OPTIMAL, 3, 3, 1e-3, 0, 0, 0}}},
    {"ZeroTuneTolFlagsEveryViolation", tvk::TUNE_MILP, 0,
     {{1, TVK_OPTIMAL, 3, 3, 2e-6, 0, 0, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Runs, NumericCheck, ::testing::ValuesIn(checkcases),
                         [](const ::testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

TEST_F(ResultPool, NumericCheckKeepsRunTotalsAndMultiObjectiveRunsPass) {
  tvk::ModelTuneStats s{0, 0, 0, 0, NONE, -NONE, 0};
  RunDetail d{};
  RunOutcome runs[] = {outcome(TVK_OPTIMAL, 2, 5, 1, 1), outcome(TVK_NUMERIC, 3, NONE, NONE, -NONE),
                       outcome(TVK_TIME_LIMIT, 4, 100, 9, 1)};
  for (const RunOutcome &o : runs) tvk::numericcheck(env, tvk::TUNE_MILP, 0, 1, 1e-6, &o, &d, &s);
  EXPECT_EQ(s.runs, 3);
  // The times 2, 3 and 4 add up to 9, so a run with numeric status counts towards the time. Of the
  // gaps 5, missing and 100 only the first is added, as exactly 100 is no longer below the limit.
  EXPECT_DOUBLE_EQ(s.runtimesum, 9);
  EXPECT_EQ(s.gapruns, 1);  // only gaps below 100 percent
  EXPECT_DOUBLE_EQ(s.gapsum, 5);

  // Several objectives: no comparison, the record is cleared.
  RunOutcome far = outcome(TVK_OPTIMAL, 1, 0, -50, -50);
  d.viol1 = 1;
  // With a single objective, -50 against a recorded bound of 1 and a violation of 1 would both be
  // findings. The flag for several objectives turns the comparison off, and the result is 0.
  EXPECT_EQ(tvk::numericcheck(env, tvk::TUNE_MILP, 1, 0, 1e-6, &far, &d, &s), 0);
  EXPECT_EQ(s.bestobj, 0);
}

// ---- Failure classes --------------------------------------------------------------

struct ClassCase {
  const char *name;
  int tuneclass, criterion;
  RunOutcome o;
  int numcode;
  std::vector<int> classes;  // the classes counted, empty when the run did not fail
};

class ClassifyRun : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassifyRun, CountsTheRightClasses) {
  const ClassCase &c = GetParam();
  int32_t counts[tvk::TUNEFAIL_CLASSES] = {0, 0, 0, 0, 0, 0};
  // Starting at -1 shows that the function writes the flag also for a run that did not fail.
  int failed = -1;
  tvk::classifyrun(c.tuneclass, c.criterion, &c.o, c.numcode, counts, &failed);
  int32_t expect[tvk::TUNEFAIL_CLASSES] = {0, 0, 0, 0, 0, 0};
  for (int k : c.classes) expect[k]++;
  for (int k = 0; k < tvk::TUNEFAIL_CLASSES; k++) EXPECT_EQ(counts[k], expect[k]) << "class " << k;
  // One run may count in two classes, for example with neither solution nor bound under the gap
  // criterion, but it is still one failed run.
  EXPECT_EQ(failed, c.classes.empty() ? 0 : 1);
}

using tvk::TUNE_LP;
using tvk::TUNE_MILP;
// An error outranks a numeric finding, and that outranks the limits, so such a run counts in one
// class. A time limit is a failure under run time. Under gap it is none when a MILP run has a
// solution and a bound, since the gap can be compared; a continuous model has no gap, so there the
// limit counts.
const ClassCase classcases[] = {
    {"TimeLimitUnderRunTime", TUNE_MILP, 0, outcome(TVK_TIME_LIMIT, 9, 2, 5, 3), 0, {tvk::TUNEFAIL_TIMELIMIT}},
    {"TimeLimitUnderGapWithSolutionAndBound", TUNE_MILP, 1, outcome(TVK_TIME_LIMIT, 9, 2, 5, 3), 0, {}},
    {"InterruptUnderGapWithSolutionAndBound", TUNE_MILP, 1, outcome(TVK_INTERRUPTED, 9, 2, 5, 3), 0, {}},
    {"MemoryLimitOnContinuousModel", TUNE_LP, 1, outcome(TVK_MEM_LIMIT, 9, NONE, 5, 5), 0,
     {tvk::TUNEFAIL_TIMELIMIT}},
    {"WorkLimitUnderRunTime", TUNE_MILP, 0, outcome(TVK_WORK_LIMIT, 9, 2, 5, 3), 0, {tvk::TUNEFAIL_TIMELIMIT}},
    {"SuboptimalUnderGap", TUNE_MILP, 1, outcome(TVK_SUBOPTIMAL, 9, 2, 5, 3), 0, {tvk::TUNEFAIL_SUBOPT}},
    {"SuboptimalUnderRunTime", TUNE_MILP, 0, outcome(TVK_SUBOPTIMAL, 9, 2, 5, 3), 0, {}},
    {"NoSolutionNorBoundUnderGap", TUNE_MILP, 1, outcome(TVK_TIME_LIMIT, 9, NONE, NONE, -NONE), 0,
     {tvk::TUNEFAIL_NOSOLUTION, tvk::TUNEFAIL_NOOBJBOUND}},
    {"NoSolutionUnderObjective", TUNE_MILP, 2, outcome(TVK_TIME_LIMIT, 9, NONE, NONE, -NONE), 0,
     {tvk::TUNEFAIL_NOSOLUTION}},
    {"NoBoundUnderBound", TUNE_MILP, 3, outcome(TVK_TIME_LIMIT, 9, NONE, NONE, -NONE), 0,
     {tvk::TUNEFAIL_NOOBJBOUND}},
    {"InfeasibleIsNoFailure", TUNE_MILP, 1, outcome(TVK_INFEASIBLE, 1, NONE, NONE, NONE), 0, {}},
    {"ErrorComesFirst", TUNE_MILP, 0, outcome(TVK_TIME_LIMIT, 9, NONE, NONE, -NONE, 10001), 4,
     {tvk::TUNEFAIL_ERRORS}},
    {"NumericBeforeLimits", TUNE_MILP, 1, outcome(TVK_TIME_LIMIT, 9, NONE, NONE, -NONE), 4,
     {tvk::TUNEFAIL_NUMERIC}},
};

INSTANTIATE_TEST_SUITE_P(Runs, ClassifyRun, ::testing::ValuesIn(classcases),
                         [](const ::testing::TestParamInfo<ClassCase> &i) { return std::string(i.param.name); });

// ---- Measures of a complete set -------------------------------------------------

class SetMeasures : public tvktest::QuietInternalEnv {
 protected:
  void TearDown() override {
    // Set and block are released before the base class takes down the environment they were
    // allocated with.
    tvk::freeparamset(env, &set);
    tvk::freetrialresults(env, &block);
    tvktest::QuietInternalEnv::TearDown();
  }
  // A complete set of models x trials runs with the given outcomes.
  void measure(int models, int trials, const std::vector<RunOutcome> &runs, int nondefaults = 0,
               int criterion = tvk::TUNECRIT_GAP) {
    // Runs are numbered model by model: run m * trials + t is trial t of model m, so the vector
    // must hold exactly models * trials outcomes.
    ASSERT_EQ(runs.size(), static_cast<size_t>(models * trials));
    ASSERT_EQ(tvk::newtrialresults(env, models * trials, &block), 0);
    ASSERT_EQ(tvk::newparamset(env, &set, &list, models, trials), 0);
    // The parameter list is empty, so the number of changed parameters is set by hand. It feeds
    // the penalty and nothing else in these tests.
    set->nondefaults = nondefaults;
    for (size_t r = 0; r < runs.size(); r++) *block->outcomes[r] = runs[r];
    tvk::measureset(env, set, block, models, trials, tvk::TUNE_MILP, criterion);
  }
  // Empty on purpose, as the measures depend on the outcomes alone. It is a member so that it
  // lives as long as the set built on it.
  tvk::TuneParamList list{};
  tvk::ParamSet *set = nullptr;
  TrialResults *block = nullptr;
};

TEST_F(SetMeasures, MeansWithNonDefaultPenalty) {
  // Run times 8, 10, 12; gaps 1, 2, 6; objectives -4, -5, -6; bounds -2, -3, -1.
  measure(1, 3, {outcome(2, 8, 1, -4, -2), outcome(2, 10, 2, -5, -3), outcome(2, 12, 6, -6, -1)}, 3);
  // Each changed parameter costs 2.5 percent. best[0] to best[3] hold time, gap, objective and
  // bound without the penalty, best[4] to best[7] the same four with it.
  const double f = 1.076890625;  // 1.025^3
  EXPECT_DOUBLE_EQ(set->best[0], 10);
  EXPECT_DOUBLE_EQ(set->best[1], 6);  // automatic metric: the largest gap
  EXPECT_DOUBLE_EQ(set->best[2], -5);
  // Bounds are turned round so that smaller is better for all four measures: -2, -3 and -1 average
  // -2 and are stored as 2.
  EXPECT_DOUBLE_EQ(set->best[3], 2);
  EXPECT_DOUBLE_EQ(set->best[4], 10 * f);
  EXPECT_DOUBLE_EQ(set->best[5], 6 * f);
  // The penalty is added in proportion to the size of the value: -5 becomes about -4.6155.
  // Multiplying by f would give about -5.38 and reward the change.
  EXPECT_DOUBLE_EQ(set->best[6], -5 + (f - 1) * 5);  // a penalty always makes it worse
  EXPECT_DOUBLE_EQ(set->best[7], 2 + (f - 1) * 2);
  EXPECT_EQ(set->counters[0], 0);
  EXPECT_DOUBLE_EQ(set->totalruntime, 30);
}

TEST_F(SetMeasures, MaximumMetricTakesTheWorstRun) {
  env->TuneMetric = 1;
  measure(1, 3, {outcome(2, 8, 1, -4, -2), outcome(2, 12, 2, -5, -3), outcome(2, 10, 6, -6, -1)});
  EXPECT_EQ(set->best[0], 12);
  EXPECT_EQ(set->best[1], 6);
  EXPECT_EQ(set->best[2], -4);
  // The bounds -2, -3 and -1 become 2, 3 and 1 when turned round, and the worst of them is 3. The
  // worst objective, -4, comes from another run than the worst time.
  EXPECT_EQ(set->best[3], 3);
  EXPECT_EQ(set->best[4], 12);  // no non-defaults, no penalty
}

TEST_F(SetMeasures, MeanMetricAveragesTheGap) {
  env->TuneMetric = 0;
  measure(1, 3, {outcome(2, 8, 1, 0, 0), outcome(2, 12, 2, 0, 0), outcome(2, 10, 6, 0, 0)});
  // The gaps 1, 2 and 6 average 3. Under the automatic metric the same gaps would give the
  // largest, 6.
  EXPECT_DOUBLE_EQ(set->best[1], 3);
}

TEST_F(SetMeasures, VariancePenaltyAddsTheSampleDeviation) {
  // The squared distances from the mean 10 add up to 8; divided by 3 - 1 and rooted this gives 2.
  // Half of it is added, so the time becomes 10 + 0.5 * 2 = 11.
  env->TORV_PAR_TUNEVARIANCEPEN = 0.5;
  // Sample standard deviation of 8, 10, 12 is 2.
  measure(1, 3, {outcome(2, 8, 0, 0, 0), outcome(2, 10, 0, 0, 0), outcome(2, 12, 0, 0, 0)}, 0,
          tvk::TUNECRIT_RUNTIME);
  EXPECT_DOUBLE_EQ(set->best[0], 11);
}

TEST_F(SetMeasures, VariancePenaltyIgnoredWithOneTrialPerModel) {
  env->TORV_PAR_TUNEVARIANCEPEN = 0.5;
  // Two models, one trial each: the runs differ but it is not a sample of seeds.
  measure(2, 1, {outcome(2, 8, 0, 0, 0), outcome(2, 12, 0, 0, 0)}, 0, tvk::TUNECRIT_RUNTIME);
  EXPECT_DOUBLE_EQ(set->best[0], 10);
}

TEST_F(SetMeasures, FailedRunsAreCountedAndLeftOut) {
  measure(2, 2,
          {outcome(2, 4, 0, 1, 1), outcome(9, 50, NONE, NONE, -NONE), outcome(2, 6, 0, 1, 1),
           outcome(1, NONE, NONE, NONE, -NONE, 10001)});
  // counters[0] counts failed runs and counters[1 + k] the runs of class k. The two failed runs
  // give three class counts, because the one stopped by the time limit lacks both a solution and a
  // bound.
  EXPECT_EQ(set->counters[0], 2);
  EXPECT_EQ(set->counters[1 + tvk::TUNEFAIL_ERRORS], 1);
  EXPECT_EQ(set->counters[1 + tvk::TUNEFAIL_NOSOLUTION], 1);
  EXPECT_EQ(set->counters[1 + tvk::TUNEFAIL_NOOBJBOUND], 1);
  // The mean is taken over the two usable runs, (4 + 6) / 2. The 50 seconds of the stopped run do
  // not enter it.
  EXPECT_DOUBLE_EQ(set->best[0], 5);
  // Outcomes land at model m, trial t of run m * trials + t.
  EXPECT_EQ(set->trials[0][1].runtime, 50);
  EXPECT_EQ(set->trials[1][0].runtime, 6);
  EXPECT_EQ(set->trials[1][1].error, 10001);
  // The total covers failed runs as well: 4 + 50 + 6. A missing time of 1e100 has to be skipped,
  // or it would swamp the sum.
  EXPECT_DOUBLE_EQ(set->totalruntime, 60);  // the error run reported no time
}

TEST_F(SetMeasures, NoUsableRunLeavesEveryMeasureMissing) {
  measure(1, 2, {outcome(9, 50, NONE, NONE, -NONE), outcome(1, NONE, NONE, NONE, -NONE, 10014)}, 2);
  EXPECT_EQ(set->counters[0], 2);
  // All eight entries are the plain marker, including the penalised ones: two changed parameters
  // must not scale a missing value.
  for (double b : set->best) EXPECT_EQ(b, NONE);
}

// ---- Statistics of solved models ------------------------------------------------

class RunStats : public tvktest::QuietInternalEnv {
 protected:
  void TearDown() override {
    // The model and the results go before the environment, which the base class takes down last.
    tvk::freetrialresults(env, &block);
    TVKfreemodel(m);
    tvktest::QuietInternalEnv::TearDown();
  }
  // Two columns, two rows.
  void build(int sense, const double *obj, const char *vtype, const double rows[2][3], char rowsense) {
    ASSERT_EQ(TVKnewmodel(h, &m, "small", 2, obj, nullptr, nullptr, vtype, nullptr), 0);
    int ind[2] = {0, 1};
    for (int i = 0; i < 2; i++) {
      double val[2] = {rows[i][0], rows[i][1]};
      // The first two numbers of a row are its coefficients and the third is the right-hand side.
      // rowsense applies to both rows.
      ASSERT_EQ(TVKaddconstr(m, 2, ind, val, rowsense, rows[i][2], nullptr), 0);
    }
    // -1 maximises and 1 minimises. The sense must be set before the model is solved in the next
    // step.
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", sense), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    // Room for two runs lets a test store one and check that the other stays untouched.
    ASSERT_EQ(tvk::newtrialresults(env, 2, &block), 0);
  }
  tvk::Model *model() { return reinterpret_cast<tvk::Model *>(m); }
  TVKmodel *m = nullptr;
  TrialResults *block = nullptr;
};

TEST_F(RunStats, IntegerProgramInItsOwnSenseAndSmallerIsBetter) {
  // max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, integers: x = 4, y = 0 gives 20
  // (the relaxation reaches 21 at x = 3, y = 1.5).
  const double obj[2] = {5, 4};
  const char vtype[2] = {'I', 'I'};
  const double rows[2][3] = {{6, 4, 24}, {1, 2, 6}};
  build(-1, obj, vtype, rows, '<');
  double st[tvk::TUNE_STATS];
  // The statistics keep the model's own sense, so the maximum appears as 20. recordrun is the step
  // that turns it into a value where smaller is better.
  ASSERT_EQ(tvk::collectrunstats(model(), st), 0);
  EXPECT_EQ(st[0], TVK_OPTIMAL);
  EXPECT_NEAR(st[3], 20, 1e-6);
  EXPECT_GE(st[4], 20 - 1e-6);          // a bound on a maximum lies above it
  EXPECT_LE(st[4], 20 * (1 + 1e-4) + 1e-6);
  EXPECT_GE(st[2], env->MIPGap);        // gap never below the target gap
  EXPECT_EQ(st[15], 1);

  // The total starts above 0, so adding the run time can be told apart from overwriting the total.
  double total = 1.5, runtime = 0, nodes = 0;
  ASSERT_EQ(TVKgetdblattr(m, "Runtime", &runtime), 0);
  ASSERT_EQ(TVKgetdblattr(m, "NodeCount", &nodes), 0);
  // The second slot is filled first, which shows that a run goes to its own index and not to the
  // next free place.
  ASSERT_EQ(tvk::recordrun(tvk::TUNE_MILP, &total, block, 1, model(), -1, 0), 0);
  EXPECT_EQ(block->stored, 1);
  EXPECT_EQ(block->storedflags[1], 1);
  EXPECT_EQ(block->storedflags[0], 0);
  const RunOutcome *o = block->outcomes[1];
  EXPECT_EQ(o->status, TVK_OPTIMAL);
  EXPECT_NEAR(o->objective, -20, 1e-6);
  // Turned round, a bound above the maximum becomes one below the minimum, so it may not exceed
  // the objective -20 apart from rounding.
  EXPECT_LE(o->bound, o->objective + 1e-6);
  // The statistics hold the gap as a fraction, the outcome holds it in percent.
  EXPECT_DOUBLE_EQ(o->gap, 100 * st[2]);
  EXPECT_DOUBLE_EQ(total, 1.5 + runtime);
  const RunDetail *d = block->details[1];
  EXPECT_EQ(d->mipstats, 1);
  EXPECT_EQ(d->nodecount, static_cast<int>(nodes));
  EXPECT_GE(d->solcount, 1);
  EXPECT_LE(d->viol1, 1e-6);
  EXPECT_LE(d->intviol, 1e-5);
}

TEST_F(RunStats, IntegerProgramStoppedBeforeAnySolution) {
  // The same program, stopped before the search may find an incumbent.
  ASSERT_EQ(TVKsetdblparam(h, "NodeLimit", 0), 0);
  ASSERT_EQ(TVKsetdblparam(h, "Heuristics", 0), 0);
  ASSERT_EQ(TVKsetintparam(h, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(h, "Cuts", 0), 0);
  const double obj[2] = {5, 4};
  const char vtype[2] = {'I', 'I'};
  const double rows[2][3] = {{6, 4, 24}, {1, 2, 6}};
  build(-1, obj, vtype, rows, '<');
  int solcount = -1;
  ASSERT_EQ(TVKgetintattr(m, "SolCount", &solcount), 0);
  // The rest of the test makes sense only if the solve really ended without a solution, so this is
  // checked first.
  ASSERT_EQ(solcount, 0);
  double total = 0;
  ASSERT_EQ(tvk::recordrun(tvk::TUNE_MILP, &total, block, 0, model(), -1, 0), 0);
  const RunOutcome *o = block->outcomes[0];
  EXPECT_EQ(o->status, TVK_NODE_LIMIT);
  EXPECT_EQ(o->objective, NONE);
  EXPECT_EQ(o->gap, NONE);
  EXPECT_GE(o->bound, -21 - 1e-6);  // the relaxation's 21, turned to a minimum
  // Without a solution there is nothing to measure, and the violations are 0 instead of the marker
  // for a missing value.
  EXPECT_EQ(block->details[0]->viol1, 0);
  EXPECT_EQ(block->details[0]->intviol, 0);
  int32_t counts[tvk::TUNEFAIL_CLASSES] = {0, 0, 0, 0, 0, 0};
  int failed = 0;
  tvk::classifyrun(tvk::TUNE_MILP, tvk::TUNECRIT_GAP, o, 0, counts, &failed);
  EXPECT_EQ(counts[tvk::TUNEFAIL_NOSOLUTION], 1);
  // The run has no solution but does have the bound of the relaxation, so under the gap criterion
  // it counts in one class and not in two.
  EXPECT_EQ(counts[tvk::TUNEFAIL_NOOBJBOUND], 0);
}

TEST_F(RunStats, LinearProgramHasNoGapAndNoSearch) {
  // min x + y, x + 2y >= 4, 3x + y >= 6: x = 1.6, y = 1.2 gives 2.8.
  const double obj[2] = {1, 1};
  const double rows[2][3] = {{1, 2, 4}, {3, 1, 6}};
  build(1, obj, nullptr, rows, '>');
  double st[tvk::TUNE_STATS];
  ASSERT_EQ(tvk::collectrunstats(model(), st), 0);
  EXPECT_EQ(st[0], TVK_OPTIMAL);
  // At the optimum both rows hold with equality, 1.6 + 2 * 1.2 = 4 and 3 * 1.6 + 1.2 = 6, and the
  // objective equals the bound.
  EXPECT_NEAR(st[3], 2.8, 1e-9);
  EXPECT_NEAR(st[4], 2.8, 1e-9);
  EXPECT_EQ(st[2], NONE);
  EXPECT_EQ(st[7], 2000000000);  // no search record: the node count stays at its cap
  EXPECT_EQ(st[15], 0);

  double total = 0;
  ASSERT_EQ(tvk::recordrun(tvk::TUNE_LP, &total, block, 0, model(), 1, 0), 0);
  EXPECT_NEAR(block->outcomes[0]->objective, 2.8, 1e-9);
  EXPECT_EQ(block->outcomes[0]->gap, NONE);
  EXPECT_EQ(block->details[0]->mipstats, 0);
}

TEST_F(RunStats, FailedTrialStoresDefaultsAndNoTime) {
  const double obj[2] = {1, 1};
  const double rows[2][3] = {{1, 2, 4}, {3, 1, 6}};
  build(-1, obj, nullptr, rows, '<');
  double total = 2;
  // build() has solved the model, but the error code passed here takes precedence: the stored run
  // shows none of the solve's results.
  ASSERT_EQ(tvk::recordrun(tvk::TUNE_LP, &total, block, 0, model(), -1, TVK_ERROR_OUT_OF_MEMORY), 0);
  // Storing the same run again does not count it twice.
  ASSERT_EQ(tvk::recordrun(tvk::TUNE_LP, &total, block, 0, model(), -1, TVK_ERROR_OUT_OF_MEMORY), 0);
  // The flag of the slot shows that it is already filled, so the second call overwrites the run
  // without raising the count.
  EXPECT_EQ(block->stored, 1);
  const RunOutcome *o = block->outcomes[0];
  EXPECT_EQ(o->error, TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(o->status, TVK_LOADED);
  EXPECT_EQ(o->runtime, NONE);
  // The model maximises, yet the marker is not turned round; a negated 1e100 would look like the
  // best objective possible.
  EXPECT_EQ(o->objective, NONE);  // no solution is the worst objective in either sense
  EXPECT_EQ(o->bound, -NONE);
  EXPECT_EQ(total, 2);
}

// ---- Tuning log ---------------------------------------------------------------

TEST_F(ResultPool, TuneLogTextStopsAt1023Characters) {
  std::vector<std::string> lines;
  ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 1), 0);
  // The lambda captures nothing, so it can serve as a C callback and gets the vector through its
  // data pointer. Each message is copied into a string, because the text belongs to the caller.
  env->logcb = [](char *msg, void *data) {
    static_cast<std::vector<std::string> *>(data)->emplace_back(msg);
    return 0;
  };
  env->logcbdata = &lines;
  std::string longtext(3000, 'x');
  EXPECT_EQ(tvk::tunelogf(env, "Set %d %s", 7, longtext.c_str()), 0);
  EXPECT_EQ(tvk::tunelogf(env, "\n"), 0);  // ends the pending line
  // The log routine breaks long lines into pieces; what counts is the text.
  std::string all;
  // Line breaks are dropped, so the count does not depend on where the log routine splits the
  // text.
  for (const std::string &l : lines)
    for (char ch : l)
      if (ch != '\n') all += ch;
  // The limit covers the whole formatted text: "Set 7 " takes 6 characters, which leaves 1017 of
  // the 3000 letters.
  EXPECT_EQ(all.size(), 1023u);
  EXPECT_EQ(all.substr(0, 7), "Set 7 x");
}

}  // namespace
