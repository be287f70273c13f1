// The texts the tuner writes to the log: measures, trial lines, set
// summaries, result tables, set reports and the final summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../env/envfixture.h"
#include "env/param.h"
#include "env/paramset.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "tune/tune.h"

namespace {

using tvk::ParamSet;
using tvk::RunOutcome;
using tvk::TrialResults;

// Fake wall clock in seconds. SetUp installs fakeclock as the hook and puts this at 1000; a test
// moves it forward to get an exact elapsed time in the log, with no real waiting.
double clocknow = 0;
double fakeclock() { return clocknow; }

// The error code comes last here so that it can be left out, but it is the first member of
// RunOutcome. The defaults of 1e100 for gap and objective and -1e100 for the bound stand for "no
// value", which the log shows as a dash.
RunOutcome run(double runtime, int status = TVK_OPTIMAL, double gap = 1e100, double obj = 1e100,
               double bound = -1e100, int error = 0) {
  return RunOutcome{error, status, runtime, gap, obj, bound};
}

// A tuning state built by hand: models with names and senses, a list of one
// tunable parameter (Cuts), the sets, and result blocks kept as plain arrays.
struct TuneLog : LoggedEnv {
  // Holds raw pointers into the other members of this fixture (list, listindex, namep, senses,
  // sets), so whatever resizes one of those vectors has to store its data pointer here again.
  tvk::TuneState st{};
  tvk::TuneParam cuts{};
  tvk::TuneParamList list{};
  // One entry for each parameter of the environment: its position in the list of tunable
  // parameters, or -1 if it is not tuned.
  std::vector<int> listindex;
  std::vector<std::string> names;
  // Points into the buffers of names, so it has to be rebuilt whenever names is replaced, as
  // models() does.
  std::vector<char *> namep;
  std::vector<int32_t> senses;
  std::vector<ParamSet *> sets;

  // A result block over caller-owned outcomes.
  struct Block {
    // The entries of ptrs point at these elements. Changing an outcome in place is fine, and the
    // tables then show the new value, but adding elements or copying the Block would leave the
    // pointers aimed at the old storage.
    std::vector<RunOutcome> outcomes;
    std::vector<RunOutcome *> ptrs;
    // A stored flag of 1 marks a run as finished; a test clears one to get a run without a line.
    // Code 0 means no numeric remark.
    std::vector<int32_t> stored, codes;
    TrialResults tr{};
    explicit Block(const std::vector<RunOutcome> &runs) : outcomes(runs) {
      for (auto &o : outcomes) ptrs.push_back(&o);
      stored.assign(runs.size(), 1);
      codes.assign(runs.size(), 0);
      tr.runcount = tr.stored = static_cast<int32_t>(runs.size());
      tr.storedflags = stored.data();
      tr.numcodes = codes.data();
      tr.outcomes = ptrs.data();
    }
  };

  void SetUp() override {
    LoggedEnv::SetUp();
    // Equal to st.starttime below, so the elapsed tuning time is clocknow - 1000: a clock of 1030
    // is reported as 30s.
    clocknow = 1000;
    tvk::setwallclockhook(fakeclock);
    int cutsentry = tvk::findparam(env, "Cuts");
    cuts.entry = cutsentry;
    cuts.type = tvk::PARAM_INT;
    // A set that keeps Cuts at -1 therefore counts 0 non-defaults and is listed as "Default
    // parameters", while a value of 1 counts as 1 non-default.
    cuts.base = cuts.def = -1;
    cuts.lower = -1;
    cuts.upper = 3;
    cuts.weight = 1;
    list.params = &cuts;
    list.count = list.capacity = 1;
    listindex.assign(static_cast<size_t>(env->paramindex->count), -1);
    listindex[static_cast<size_t>(cutsentry)] = 0;
    st.list = &list;
    st.listindex = listindex.data();
    // -1 means none yet. The first set that finishes without being discarded makes reportset fill
    // in the baseline; bestset is set by the tests themselves.
    st.baseline = -1;
    st.bestset = -1;
    st.starttime = 1000;
    // 1e100 means no limit, which drops the "remaining" part from the line with the elapsed time.
    env->TuneTimeLimit = 1e100;
  }
  void TearDown() override {
    // The sets are released through env, so this has to come before the base class tears down.
    for (ParamSet *&s : sets) tvk::freeparamset(env, &s);
    // The hook is global. Left in place, it would give later tests in the same process the frozen
    // clock.
    tvk::setwallclockhook(nullptr);
    LoggedEnv::TearDown();
  }

  // Must run before addset, which takes the dimensions of a set from modelcount and trials. An
  // empty sense list makes each model a minimization (1, shown as "Min"); -1 is shown as "Max".
  void models(std::vector<std::string> n, int trials, int criterion, std::vector<int32_t> sense = {}) {
    names = std::move(n);
    namep.clear();
    for (auto &s : names) namep.push_back(s.data());
    senses = sense.empty() ? std::vector<int32_t>(names.size(), 1) : sense;
    st.names = namep.data();
    st.senses = senses.data();
    st.modelcount = static_cast<int32_t>(names.size());
    st.trials = trials;
    st.criterion = criterion;
  }

  // Appends a set with the given runs (r = m * trials + t) kept as a
  // complete set keeps them, and the measure of its criterion.
  ParamSet *addset(const std::vector<RunOutcome> &runs, double measure, int cutsvalue = -1) {
    ParamSet *s = nullptr;
    EXPECT_EQ(tvk::newparamset(env, &s, &list, st.modelcount, st.trials), 0);
    // The number of a set counts from 0, while the reports print it plus one: the set with tuneint
    // 0 is "parameter set 1".
    s->tuneint = static_cast<int32_t>(sets.size());
    tvk::setparamsetvalue(s, 0, cutsvalue, cuts.base);
    for (int m = 0; m < st.modelcount; m++)
      for (int t = 0; t < st.trials; t++) s->trials[m][t] = runs[static_cast<size_t>(m * st.trials + t)];
    for (double &b : s->best) b = 1e100;
    // The measure of a bound is kept with its sign turned: a bound of 7 is stored as -7 and
    // setsummary prints 7.000000e+00 again. The other criteria store the measure as it is, and the
    // slots of unused criteria stay at 1e100, "no value".
    s->best[st.criterion] = st.criterion == tvk::TUNECRIT_BOUND ? -measure : measure;
    s->complete = 1;
    sets.push_back(s);
    // push_back may move the array, so the pointer is taken again after each set.
    st.sets = sets.data();
    st.numsets = static_cast<int32_t>(sets.size());
    return s;
  }
  // The index r runs over models first, r = m * trials + t: with two trials, log 2 belongs to the
  // first trial of the second model. The copy includes the terminating zero, and the fixture does
  // not free it itself.
  void setlog(ParamSet *s, int r, const std::string &text) {
    s->logs[r] = static_cast<char *>(tvk::envmalloc(env, text.size() + 1));
    std::memcpy(s->logs[r], text.c_str(), text.size() + 1);
  }

  // Looks for the wanted lines in the given order but lets others stand between them. Each match
  // moves the search on by one, so a text wanted twice, such as an empty line, must also occur
  // twice.
  bool haslines(const std::vector<std::string> &want) const {
    auto it = lines.begin();
    for (const auto &w : want) {
      it = std::find(it, lines.end(), w);
      if (it == lines.end()) return false;
      ++it;
    }
    return true;
  }
  bool hasline(const std::string &w) const { return haslines({w}); }
  std::string baseline() const { return st.summaries; }
  // The summaries buffer holds two texts: the baseline's at offset 0 and the best set's at offset
  // 512.
  std::string best() const { return st.summaries + 512; }
};

// The dotted line also fills 79 columns: one dash and then 39 times " -" make 1 + 78 characters.
// It brings its own blank lines, one newline before and two after.
TEST(TuneLogTexts, FixedLines) {
  EXPECT_EQ(std::string(tvk::TUNE_DASHES), std::string(79, '-') + "\n");
  std::string dots = "\n";
  for (int i = 0; i < 40; i++) dots += i ? " -" : "-";
  EXPECT_EQ(std::string(tvk::TUNE_DOTS), dots + "\n\n");
}

TEST(TuneLogTexts, FormatMeasure) {
  struct Case {
    int c;
    double x;
    const char *want;
  } cases[] = {
      {1, 0.05, "0.05%"},   {1, 5, "5.00%"},     {1, 9.94, "9.94%"},
      {1, 10, "10.0%"},     {1, 99.4, "99.4%"},  {1, 99.5, "100%"},    {1, 150, "150%"},
      {1, 9999, "9999%"},   {1, 10000, "-"},     {1, 1e100, "-"},      {0, 12.5, "12.50s"},
      {0, 0, "0.00s"},      {0, 1e100, "-"},     {2, -3.5, "-3.500000e+00"},
      {2, 1e100, "-"},      {3, -1e100, "-"},    {3, 42, "4.200000e+01"},
      {7, 1.234, "1.23"},
  };
  for (const Case &k : cases) {
    char buf[32];
    tvk::formatmeasure(k.c, buf, k.x);
    EXPECT_STREQ(buf, k.want) << k.c << " " << k.x;
  }
  // Huge values stay within 32 bytes.
  for (int c : {0, 7}) {
    // Written out in full, 1e99 would take 100 digits. The 64 bytes of 'x' show where writing
    // stops: the terminator must lie in the first 32 bytes and byte 32 must still be an 'x'.
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    tvk::formatmeasure(c, buf, 1e99);
    EXPECT_LT(std::strlen(buf), 32u);
    EXPECT_EQ(buf[32], 'x');
  }
}

// The cases fix which remark wins when several apply: an error beats the time limit, and so does a
// numeric code. A runtime of 1e100 prints a dash with no remark even if the status is a time
// limit. Model and trial count from 0, the seed shown from 1.
TEST_F(TuneLog, TrialLineValueAndSuffix) {
  models({"alpha", "beta"}, 2, 0, {1, -1});
  struct Case {
    int criterion;
    RunOutcome o;
    int numcode;
    int model;
    int trial;
    const char *want;
  } cases[] = {
      {0, run(12.5, TVK_TIME_LIMIT), 0, 0, 0,
       "Solving alpha (Min) with random seed #1 ... runtime 12.50s (limit)\n"},
      {0, run(3, TVK_WORK_LIMIT), 0, 1, 1, "Solving beta (Max) with random seed #2 ... runtime 3.00s (limit)\n"},
      {0, run(1e100, TVK_TIME_LIMIT), 0, 0, 0, "Solving alpha (Min) with random seed #1 ... runtime -\n"},
      {0, run(2, TVK_OPTIMAL, 1e100, 1e100, -1e100, TVK_ERROR_OUT_OF_MEMORY), 0, 0, 0,
       "Solving alpha (Min) with random seed #1 ... runtime 2.00s (memory)\n"},
      {0, run(2, TVK_TIME_LIMIT, 1e100, 1e100, -1e100, 10014), 0, 0, 0,
       "Solving alpha (Min) with random seed #1 ... runtime 2.00s (error)\n"},
      {0, run(2, TVK_NUMERIC), 1, 0, 0,
       "Solving alpha (Min) with random seed #1 ... runtime 2.00s (numeric: status)\n"},
      {0, run(2), 2, 0, 0, "Solving alpha (Min) with random seed #1 ... runtime 2.00s (numeric: inf/unbd)\n"},
      {0, run(2), 3, 0, 0, "Solving alpha (Min) with random seed #1 ... runtime 2.00s (numeric: violation)\n"},
      {0, run(2, TVK_TIME_LIMIT), 4, 0, 0,
       "Solving alpha (Min) with random seed #1 ... runtime 2.00s (numeric: bounds)\n"},
      {0, run(2, TVK_INFEASIBLE), 0, 0, 0, "Solving alpha (Min) with random seed #1 ... runtime 2.00s (infeasible)\n"},
      // A time limit is no remark under the gap criterion.
      {1, run(60, TVK_TIME_LIMIT, 10), 0, 0, 1, "Solving alpha (Min) with random seed #2 ... MIP gap 10.0%\n"},
      // Objective and bound are shown in the model's own sense.
      {2, run(1, TVK_OPTIMAL, 0, -5, -6), 0, 1, 0,
       "Solving beta (Max) with random seed #1 ... obj value 5.000000e+00\n"},
      {3, run(1, TVK_OPTIMAL, 0, -5, -6), 0, 1, 0,
       "Solving beta (Max) with random seed #1 ... obj bound 6.000000e+00\n"},
      {3, run(1, TVK_OPTIMAL, 0, 5, -1e100), 0, 0, 0, "Solving alpha (Min) with random seed #1 ... obj bound -\n"},
  };
  for (const Case &k : cases) {
    lines.clear();
    st.criterion = k.criterion;
    EXPECT_EQ(tvk::printtrialline(env, &st, &k.o, k.numcode, nullptr, k.model, k.trial, 0), 0);
    // Comparing the whole log, not searching in it, also catches any extra output. This needs the
    // lines of the previous case to be cleared first.
    EXPECT_EQ(log(), k.want);
  }
}

TEST_F(TuneLog, FullTrialLineShowsTheWholeCapturedLog) {
  models({"alpha"}, 2, 0);
  ParamSet *s = addset({run(1), run(1)}, 1);
  // Longer than what one log call can hold.
  std::string text(2000, 'z');
  text += "\nend of log\n";
  setlog(s, 1, text);
  RunOutcome o = run(1);
  // The last argument asks for the full form, and the log is picked by model * trials + trial,
  // here 0 * 2 + 1.
  ASSERT_EQ(tvk::printtrialline(env, &st, &o, 0, s->logs, 0, 1, 1), 0);
  std::string all = log();
  std::string dots = std::string(tvk::TUNE_DOTS);
  ASSERT_EQ(all.rfind(dots + "Solving alpha (Min) with random seed #2 ...\n", 0), 0u) << all;
  // No other text in this output has a 'z', so exactly 2000 of them shows that nothing is lost or
  // doubled where the log is cut into pieces.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'z'), 2000);
  EXPECT_TRUE(hasline("end of log\n"));
  EXPECT_EQ(all.find("runtime"), std::string::npos);  // the log replaces the value

  // Trial 0 has no log: only the head.
  lines.clear();
  ASSERT_EQ(tvk::printtrialline(env, &st, &o, 0, s->logs, 0, 0, 1), 0);
  EXPECT_EQ(log(), dots + "Solving alpha (Min) with random seed #1 ...\n");
}

// The first counter never shows in the text; the other six are named in fixed order: error(s),
// numeric, subopt, no_solution, no_objbound, time_limit. A measure of 1e100 is left out. Metric -1
// picks a default for the criterion: the mean for runtime and bound, the maximum for the gap.
// Metric 1 means the worst value, so it reads "minimum" for a bound. With a single run there is no
// such word at all.
TEST_F(TuneLog, SetSummary) {
  struct Case {
    int models, trials, criterion, metric;
    double measure;
    std::vector<int32_t> counters;
    const char *want;
  } cases[] = {
      {1, 3, 0, -1, 1e100, {3, 2, 0, 0, 0, 0, 1}, "2 error(s), 1 time_limit"},
      {1, 1, 0, -1, 12.5, {0, 0, 0, 0, 0, 0, 0}, "runtime 12.50s"},
      {2, 1, 0, -1, 12.5, {0, 0, 0, 0, 0, 0, 0}, "mean runtime 12.50s"},
      {1, 3, 0, 1, 4, {0, 0, 0, 0, 0, 0, 0}, "maximum runtime 4.00s"},
      {1, 3, 1, -1, 5, {0, 0, 0, 0, 0, 0, 0}, "maximum MIP gap 5.00%"},
      {1, 3, 1, 0, 5, {0, 0, 0, 0, 0, 0, 0}, "mean MIP gap 5.00%"},
      {1, 3, 2, 1, -2, {0, 0, 0, 0, 0, 0, 0}, "maximum obj value -2.000000e+00"},
      {1, 3, 3, 1, 7, {0, 0, 0, 0, 0, 0, 0}, "minimum obj bound 7.000000e+00"},
      {1, 3, 3, -1, 7, {0, 0, 0, 0, 0, 0, 0}, "mean obj bound 7.000000e+00"},
      {1, 3, 0, -1, 4, {1, 0, 1, 0, 0, 0, 0}, "1 numeric, mean runtime 4.00s"},
      {1, 1, 1, -1, 1e100, {1, 0, 0, 0, 1, 1, 0}, "1 no_solution, 1 no_objbound"},
      {2, 2, 1, -1, 30, {2, 0, 0, 1, 0, 0, 1}, "1 subopt, 1 time_limit, maximum MIP gap 30.0%"},
  };
  for (const Case &k : cases) {
    // The next case may have other dimensions, so the old sets go before models() changes them.
    for (ParamSet *&s : sets) tvk::freeparamset(env, &s);
    sets.clear();
    models(std::vector<std::string>(static_cast<size_t>(k.models), "m"), k.trials, k.criterion);
    env->TuneMetric = k.metric;
    // The runs are mere filler: the text comes from the measure and the counters, which is why
    // 12.50s can appear although each run took 1 second.
    ParamSet *s = addset(std::vector<RunOutcome>(static_cast<size_t>(k.models * k.trials), run(1)), k.measure);
    std::copy(k.counters.begin(), k.counters.end(), s->counters);
    char out[512];
    tvk::setsummary(env, &st, s, out);
    EXPECT_STREQ(out, k.want);
  }
}

// The name is cut to nine characters, and a marker such as "*" takes up room inside its cell, so
// the columns after it stay aligned.
TEST_F(TuneLog, TableShowsFiveTrialsButCountsAll) {
  models({"abcdefghijklmn"}, 7, 0);
  Block b({run(1), run(2, TVK_TIME_LIMIT), run(3), run(4), run(5), run(6), run(7)});
  tvk::printsettable(env, &st, b.tr.outcomes);
  // Mean 4, mean of squares 20: deviation 2; the maximum is a hidden trial.
  std::vector<std::string> want = {
      " # Name              0        1        2        3        4  ...      Avg  Std Dev      Max\n",
      " 0 abcdefghi     1.00s   2.00s*    3.00s    4.00s    5.00s  ...    4.00s     2.00    7.00s\n",
  };
  EXPECT_EQ(lines, want);
}

// The markers are m for out of memory, e for another error, + for numeric, # for infeasible and *
// for interrupted. The last run has both an error and the interrupted status, and the status wins.
// Runs with an error still count in the average and the maximum of runtimes.
TEST_F(TuneLog, TableCellMarkers) {
  models({"m"}, 5, 0);
  Block b({run(1, TVK_OPTIMAL, 1e100, 1e100, -1e100, TVK_ERROR_OUT_OF_MEMORY),
           run(1, TVK_OPTIMAL, 1e100, 1e100, -1e100, 10014), run(1, TVK_NUMERIC), run(1, TVK_INFEASIBLE),
           run(1, TVK_INTERRUPTED, 1e100, 1e100, -1e100, 10014)});
  tvk::printsettable(env, &st, b.tr.outcomes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], " 0 m            1.00sm   1.00se   1.00s+   1.00s#   1.00s*    1.00s     0.00    1.00s\n");

  // Gap cells: markers follow the value or the dash; a limit is no marker.
  lines.clear();
  st.criterion = 1;
  b.outcomes[0].gap = 0.5;
  b.outcomes[2].gap = 20000;
  b.outcomes[3].gap = 1e100;
  b.outcomes[4].gap = 12;
  // Without the error only the interrupted status is left, which gets no marker under the gap
  // criterion. The gap of 20000 above is a real number but past the display range, so it prints as
  // a dash.
  b.outcomes[4].error = 0;
  tvk::printsettable(env, &st, b.tr.outcomes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], " 0 m            0.50%m       -e       -+       -#    12.0%        -        -        -\n");
}

// The total deviation comes from the single runs, not from the row averages: 2.00% and 6.00% alone
// would give 2.00, not 2.24. Cells where average and maximum rows cross the other kind of column
// hold a dash.
TEST_F(TuneLog, TableAverageAndMaximumRowsOverModels) {
  models({"first", "second"}, 2, 1);
  Block b({run(1, TVK_OPTIMAL, 1), run(1, TVK_OPTIMAL, 3), run(1, TVK_NUMERIC, 5), run(1, TVK_OPTIMAL, 7)});
  tvk::printsettable(env, &st, b.tr.outcomes);
  // Over all four gaps: mean 4, mean of squares 21, deviation sqrt(5).
  std::vector<std::string> want = {
      " # Name              0        1      Avg  Std Dev      Max\n",
      " 0 first         1.00%    3.00%    2.00%     1.00    3.00%\n",
      " 1 second       5.00%+    7.00%    6.00%     1.00    7.00%\n",
      "   Avg           3.00%    5.00%    4.00%     2.24        -\n",
      "   Max           5.00%    7.00%        -        -    7.00%\n",
  };
  EXPECT_EQ(lines, want);

  // A missing gap spoils its row, its column and the totals, not the rest.
  lines.clear();
  // Outcome 3 is the second model's second trial (1 * 2 + 1).
  b.outcomes[3].gap = 1e100;
  tvk::printsettable(env, &st, b.tr.outcomes);
  want = {
      " # Name              0        1      Avg  Std Dev      Max\n",
      " 0 first         1.00%    3.00%    2.00%     1.00    3.00%\n",
      " 1 second       5.00%+        -        -        -        -\n",
      "   Avg           3.00%        -        -        -        -\n",
      "   Max           5.00%        -        -        -        -\n",
  };
  EXPECT_EQ(lines, want);
}

// For bounds the smallest value is the worst, so "Min" replaces "Max" in the column and the row.
// Over 2 and -1 the mean is 0.5 and the mean of squares 2.5, so the deviation is sqrt(2.5 - 0.25)
// = 1.5. The cells are wider to hold the exponent format.
TEST_F(TuneLog, BoundTableReportsMinima) {
  models({"a", "b"}, 1, 3);
  Block b({run(1, TVK_OPTIMAL, 0, 5, 2), run(1, TVK_OPTIMAL, 0, 5, -1)});
  tvk::printsettable(env, &st, b.tr.outcomes);
  std::vector<std::string> want = {
      " # Name                   0           Avg       Std Dev           Min\n",
      " 0 a           2.000000e+00  2.000000e+00          0.00  2.000000e+00\n",
      " 1 b          -1.000000e+00 -1.000000e+00          0.00 -1.000000e+00\n",
      "   Avg         5.000000e-01  5.000000e-01          1.50             -\n",
      "   Min        -1.000000e+00             -             - -1.000000e+00\n",
  };
  EXPECT_EQ(lines, want);

  // Other criteria have no table.
  lines.clear();
  st.criterion = 4;
  tvk::printsettable(env, &st, b.tr.outcomes);
  EXPECT_TRUE(lines.empty());
}

// The baseline's report, as the first set to finish.
struct TuneReport : TuneLog {
  void SetUp() override {
    TuneLog::SetUp();
    models({"alpha"}, 1, 0);
    env->TuneOutput = 2;
  }
  // Brings the state to where set 1 is the baseline, then clears the log so that a test sees its
  // own output only. The three flags at the end of reportset are summary mode, improved and
  // discarded. bestset has to name the new set before the call, since reportset does not choose
  // it.
  void finishbaseline() {
    ParamSet *s = addset({run(3.5)}, 3.5);
    Block b({run(3.5)});
    st.bestset = 0;
    ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 0, 1, 0), 0);
    lines.clear();
  }
};

TEST_F(TuneReport, FirstFinishedSetBecomesTheBaseline) {
  ParamSet *s = addset({run(3.5)}, 3.5);
  Block b({run(3.5)});
  st.bestset = 0;
  ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 0, 1, 0), 0);
  EXPECT_EQ(st.baseline, 0);
  EXPECT_EQ(baseline(), "runtime 3.50s");
  EXPECT_TRUE(haslines({"\n", "Summary candidate parameter set 1 \n",
                        " 0 alpha         3.50s    3.50s     0.00    3.50s\n", "\n", tvk::TUNE_DASHES,
                        "Begin tuning (baseline runtime 3.50s)...\n"}))
      << log();
  EXPECT_EQ(log().find("Testing candidate"), std::string::npos);  // printed by the trial start outside summary mode
  EXPECT_EQ(log().find("Improvement"), std::string::npos);
}

// The last flag marks the set as discarded. It still gets its table, but the baseline stays open
// for a later set and no progress block follows.
TEST_F(TuneReport, DiscardedSetIsNoBaseline) {
  ParamSet *s = addset({run(1e100)}, 1e100);
  Block b({run(2, TVK_OPTIMAL, 1e100, 1e100, -1e100, 10014)});
  ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 0, 0, 1), 0);
  EXPECT_EQ(st.baseline, -1);
  // The table shows the runs of the block, not those of the set.
  EXPECT_TRUE(haslines({"Summary candidate parameter set 1 (discarded)\n",
                        " 0 alpha        2.00se    2.00s     0.00    2.00s\n"}))
      << log();
  EXPECT_EQ(log().find("Begin tuning"), std::string::npos);
  EXPECT_EQ(log().find("Progress"), std::string::npos);
}

TEST_F(TuneReport, ImprovementAndProgressBlocks) {
  finishbaseline();
  // With the clock at 1030 this leaves 100 - 30 = 70 seconds.
  env->TuneTimeLimit = 100;
  st.busyjobs = 2;
  clocknow = 1030;
  ParamSet *s = addset({run(2)}, 2, 1);
  Block b({run(2)});
  st.bestset = 1;
  ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 0, 1, 0), 0);
  EXPECT_EQ(st.baseline, 0);
  EXPECT_EQ(best(), "runtime 2.00s");
  EXPECT_TRUE(haslines({"Summary candidate parameter set 2 \n", "\n", "Improvement found:\n",
                        "  baseline: runtime 3.50s (parameter set 1, 0 non-defaults)\n",
                        "  improved: runtime 2.00s (parameter set 2, 1 non-defaults)\n",
                        "Total elapsed tuning time 30s (70s remaining, 2 running jobs)\n", "\n"}))
      << log();

  // A later set that does not improve: the best so far, no time limit.
  lines.clear();
  env->TuneTimeLimit = 1e100;
  clocknow = 1045;
  ParamSet *t = addset({run(9)}, 9, 2);
  Block c({run(9)});
  ASSERT_EQ(tvk::reportset(env, &st, &c.tr, t, 0, 0, 0), 0);
  EXPECT_TRUE(haslines({"Summary candidate parameter set 3 \n", "Progress so far:\n",
                        "  baseline: runtime 3.50s (parameter set 1, 0 non-defaults)\n",
                        "  best:     runtime 2.00s (parameter set 2, 1 non-defaults)\n",
                        "Total elapsed tuning time 45s (2 running jobs)\n"}))
      << log();
  EXPECT_EQ(log().find("Improvement"), std::string::npos);

  // Past the tuning time limit nothing remains.
  lines.clear();
  // 40 - 45 is negative, and the remaining time is cut off at 0.
  env->TuneTimeLimit = 40;
  ASSERT_EQ(tvk::reportset(env, &st, &c.tr, t, 0, 0, 0), 0);
  EXPECT_TRUE(hasline("Total elapsed tuning time 45s (0s remaining, 2 running jobs)\n")) << log();
}

// At output level 1 a set in summary mode is silent unless it improves. Nothing was printed while
// it ran, so the report of an improving set must also supply the heading, the parameters and the
// trial lines.
TEST_F(TuneReport, QuietOutputShowsOnlyImprovements) {
  finishbaseline();
  env->TuneOutput = 1;
  ParamSet *s = addset({run(9)}, 9, 2);
  Block b({run(9)});
  ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 1, 0, 0), 0);
  EXPECT_TRUE(lines.empty()) << log();

  // An improving set in summary mode gets its whole report.
  ParamSet *t = addset({run(2)}, 2, 1);
  Block c({run(2)});
  st.bestset = 2;
  ASSERT_EQ(tvk::reportset(env, &st, &c.tr, t, 1, 1, 0), 0);
  EXPECT_TRUE(haslines({tvk::TUNE_DASHES, "\n", "Testing candidate parameter set 3...\n", "\tCuts 1\n",
                        "Solving alpha (Min) with random seed #1 ... runtime 2.00s\n",
                        "Summary candidate parameter set 3 \n", "Improvement found:\n",
                        "  improved: runtime 2.00s (parameter set 3, 1 non-defaults)\n"}))
      << log();
  // The dotted separator belongs to the full trial lines, which this output level does not print.
  EXPECT_EQ(log().find(std::string(tvk::TUNE_DOTS)), std::string::npos);

  // Without output nothing is printed, but the baseline is still taken.
  lines.clear();
  // Opens the baseline again, so that the next report has to take it: the result 2 is the index of
  // set t.
  st.baseline = -1;
  env->TuneOutput = 0;
  ASSERT_EQ(tvk::reportset(env, &st, &c.tr, t, 1, 1, 0), 0);
  EXPECT_EQ(st.baseline, 2);
  EXPECT_TRUE(lines.empty());
}

// Output level 3 lists the runs twice, and both passes go by st.order and skip the run whose
// stored flag is 0. Index 1 is alpha's second trial, so alpha has only seed #1 in each pass. The
// set becomes the baseline although its improved flag is 0, because it is the first to finish.
TEST_F(TuneReport, FullOutputInSummaryModeFollowsModelOrder) {
  // Replaces the single model from SetUp, and has to do so before addset sizes the set.
  models({"alpha", "beta"}, 2, 0);
  env->TuneOutput = 3;
  ParamSet *s = addset({run(1), run(2), run(3), run(4)}, 2.5);
  setlog(s, 2, "beta log\n");
  Block b({run(1), run(2), run(3), run(4)});
  b.stored[1] = 0;  // never finished: no line
  int32_t order[2] = {1, 0};
  st.order = order;
  ASSERT_EQ(tvk::reportset(env, &st, &b.tr, s, 1, 0, 0), 0);
  std::vector<std::string> runlines;
  // Keeps only the trial heads and the one captured log, so that the order can be compared without
  // the headings and tables around them.
  for (const auto &l : lines)
    if (l.rfind("Solving", 0) == 0 || l == "beta log\n") runlines.push_back(l);
  std::vector<std::string> want = {
      // Full lines with the captured logs, then the short lines.
      "Solving beta (Min) with random seed #1 ...\n",
      "beta log\n",
      "Solving beta (Min) with random seed #2 ...\n",
      "Solving alpha (Min) with random seed #1 ...\n",
      "Solving beta (Min) with random seed #1 ... runtime 3.00s\n",
      "Solving beta (Min) with random seed #2 ... runtime 4.00s\n",
      "Solving alpha (Min) with random seed #1 ... runtime 1.00s\n",
  };
  EXPECT_EQ(runlines, want) << log();
  EXPECT_EQ(st.baseline, 0);
  EXPECT_TRUE(hasline("Begin tuning (baseline mean runtime 2.50s)...\n")) << log();
}

// The final summary prints elapsed time with two decimals (1012.25 - 1000 = 12.25s), while the
// progress lines use whole seconds. The 0 passed before the order means no improved sets, which
// brings the "Unable to improve" line.
TEST_F(TuneReport, FinalSummaryWithoutImprovement) {
  finishbaseline();
  st.setsfinished = 1;
  st.mostbusy = 1;
  st.totalruntime = 3.5;
  clocknow = 1012.25;
  int order[1] = {0};
  ASSERT_EQ(tvk::printtunesummary(env, &st, 1, 0, order, 1), 0);
  EXPECT_TRUE(haslines({tvk::TUNE_DASHES, "\n", "Tested 1 parameter sets in 12.25s\n",
                        "Total optimization run time for up to 1 concurrent runs: 3.50s\n", "\n",
                        "Baseline parameter set: runtime 3.50s\n", "\tDefault parameters\n",
                        " 0 alpha         3.50s    3.50s     0.00    3.50s\n", "\n",
                        "Unable to improve on baseline parameter set.\n", "\n"}))
      << log();
  EXPECT_EQ(log().find("Warning"), std::string::npos);
  EXPECT_EQ(log().find("Improved"), std::string::npos);
}

TEST_F(TuneReport, FinalSummaryListsImprovedSets) {
  finishbaseline();
  ParamSet *s = addset({run(2)}, 2, 1);
  addset({run(9)}, 9, 3);
  st.lostworkers = 2;
  st.mostbusy = 4;
  st.totalruntime = 14.5;
  // The ranking starts with the baseline, and the improved sets follow it. One improved set is
  // passed below, so only order[1] is listed and order[2] is left out.
  int order[3] = {0, 1, 2};
  ASSERT_EQ(tvk::printtunesummary(env, &st, 3, 1, order, 3), 0);
  EXPECT_TRUE(haslines({"Tested 3 parameter sets in 0.00s\n",
                        "Total optimization run time for up to 4 concurrent runs: 14.50s\n",
                        "Warning: lost connection to 2 workers\n", "Baseline parameter set: runtime 3.50s\n",
                        "Improved parameter set 1 (runtime 2.00s):\n", "\tCuts 1\n",
                        " 0 alpha         2.00s    2.00s     0.00    2.00s\n", "\n"}))
      << log();
  EXPECT_EQ(log().find("Improved parameter set 2"), std::string::npos);  // the third set is ranked, not improved
  EXPECT_EQ(log().find("Unable"), std::string::npos);
  // The list numbers improved sets by rank, so set 2 appears as "Improved parameter set 1". Its
  // own number must be unchanged afterwards.
  EXPECT_EQ(s->tuneint, 1);

  // Nothing without output or without sets.
  lines.clear();
  env->TuneOutput = 0;
  ASSERT_EQ(tvk::printtunesummary(env, &st, 3, 1, order, 3), 0);
  env->TuneOutput = 2;
  // Only the count is cleared; the fixture's own vector still holds the sets, and TearDown frees
  // them from there.
  st.numsets = 0;
  ASSERT_EQ(tvk::printtunesummary(env, &st, 0, 0, order, 0), 0);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
