// The end-of-solve report of the MIP path, on MIP results set up by hand:
// the solution line, the pool-bound line, each status line and the final
// objective line; and the report of the local nonlinear target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lp/solrec.h"
#include "runtime/malloc.h"
#include "solve/solve.h"
#include "solvefixture.h"

using namespace tvk;

namespace {

// Checks the text of the end-of-solve report without running a solver. The fixture builds a model
// of two columns and gives it a new MIP result. Tests write status, bounds and solutions straight
// into that result through r, then call report() and compare the captured log lines. Since r is
// only a copy of model->mipresult, a test that calls newmipresult again must read it again before
// writing.
struct Report : SolveFixture {
  MipResult *r = nullptr;
  void SetUp() override {
    SolveFixture::SetUp();
    make(2, 2, "CI");
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
  }
  // Objective values of saved solutions (minimisation form), best first.
  void saved(const std::vector<double> &objs) {
    // The store is three parallel arrays indexed by solution, plus one vector of two values per
    // solution to match the model's two columns. The vectors stay zero, so the listed values can
    // come only from objvals.
    SavedSols &s = r->saved;
    s.count = s.capacity = static_cast<int32_t>(objs.size());
    s.sols = envalloc<double *>(env(), objs.size());
    s.objvals = envalloc<double>(env(), objs.size());
    s.fingerprints = envalloc<double>(env(), objs.size());
    for (size_t k = 0; k < objs.size(); k++) {
      s.sols[k] = envalloc<double>(env(), 2);
      s.sols[k][0] = s.sols[k][1] = 0.0;
      s.objvals[k] = objs[k];
      s.fingerprints[k] = 0.0;
    }
    // The result keeps its own solution count beside the store's, and the two have to agree.
    r->solcount = s.count;
  }
  std::vector<std::string> report(int result = 0) {
    // Clearing first means the returned lines, and later searches of them, belong to this call
    // alone.
    lines.clear();
    EXPECT_EQ(logmipreport(model, result), 0);
    return lines;
  }
  // Finds the first line starting with the prefix. An empty string means there is none, which lets
  // a test assert absence.
  std::string line(const std::string &prefix) {
    for (const auto &l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
};

// Up to four values are printed in full. With five, the first three appear, then dots and the last
// one, so 4 is the value left out.
TEST_F(Report, SolutionLineListsAtMostFourValues) {
  struct Case {
    std::vector<double> objs;
    const char *line;
  } cases[] = {
      {{}, "Solution count 0\n"},
      {{1, 2, 3, 4}, "Solution count 4: 1 2 3 4 \n"},
      {{1, 2, 3, 4, 5}, "Solution count 5: 1 2 3 ... 5 \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // A new result for each case keeps the solutions of the previous case out of the next, which
    // matters most where nothing is saved.
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
    r->status = 9;
    if (!c.objs.empty()) saved(c.objs);
    report();
    EXPECT_EQ(logged(c.line), 1);
  }
}

TEST_F(Report, IncumbentLeadsWithItsOwnObjective) {
  // The best stored value is 7, but the incumbent x set below has objective 1 + 2 = 3. The report
  // has to compute that, store it in objval and print 3 in place of 7.
  saved({7, 8, 9});
  r->status = 2;
  r->x = envalloc<double>(env(), 2);
  r->x[0] = 1.0;
  r->x[1] = 2.0;  // objective 3
  r->objbound = 3.0;
  r->poolobjbound = 3.0;
  report();
  EXPECT_EQ(r->objval, 3.0);
  EXPECT_EQ(logged("Solution count 3: 3 8 9 \n"), 1);
  EXPECT_EQ(logged("Optimal solution found (tolerance 1.00e-04)\n"), 1);
  EXPECT_EQ(logged("Best objective 3.000000000000e+00, best bound 3.000000000000e+00, gap 0.0000%\n"), 1);
  // Out of memory: the store may be incomplete, only the incumbent shows.
  report(TVK_ERROR_OUT_OF_MEMORY);
  // The count stays 3 although one value is listed.
  EXPECT_EQ(logged("Solution count 3: 3 \n"), 1);
}

TEST_F(Report, PoolBoundAboveTheIncumbentIsReported) {
  saved({4});
  r->status = 9;
  r->objval = 4.0;
  r->objbound = 2.0;
  // The pool line needs a bound strictly above the incumbent: 5 against 4 prints it, while 4
  // against 4 further down does not. The gap is (4 - 2) / 4 = 50%.
  r->poolobjbound = 5.0;
  report();
  EXPECT_EQ(logged("No other solutions better than 5\n"), 1);
  EXPECT_EQ(logged("Best objective 4.000000000000e+00, best bound 2.000000000000e+00, gap 50.0000%\n"), 1);
  r->poolobjbound = 4.0;
  report();
  EXPECT_EQ(logged("No other solutions better than 4\n"), 0);
}

TEST_F(Report, EveryStatusHasItsLineAndOthersNone) {
  struct Case {
    int status, result;
    const char *line;
  } cases[] = {
      {3, 0, "Model is infeasible\n"},
      {4, 0, "Model is infeasible or unbounded\n"},
      {5, 0, "Model is unbounded\n"},
      {6, 0, "Model objective exceeds cutoff\n"},
      {7, 0, "Iteration limit reached\n"},
      {8, 0, "Node limit reached\n"},
      {9, 0, "Time limit reached\n"},
      {10, 0, "Solution limit reached\n"},
      {11, 0, "Solve interrupted\n"},
      {11, 10001, "Solve interrupted (error code 10001)\n"},
      {12, 0, "Numeric error\n"},
      {13, 0, "Sub-optimal termination (unable to solve some node relaxations)\n"},
      {15, 0, "Optimization achieved user objective limit\n"},
      {16, 0, "Work limit reached\n"},
      {17, 0, "Memory limit reached\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    r->status = c.status;
    std::vector<std::string> out = report(c.result);
    ASSERT_GE(out.size(), 3u);
    // The objective line closes the report, so the status line is the one before it.
    EXPECT_EQ(out[out.size() - 2], c.line);
  }
  // An error code stored where a status belongs, or an internal code,
  // prints no status line and reads nothing out of range.
  for (int status : {1, 14, 10024, -9234, 1 << 30}) {
    SCOPED_TRACE(status);
    r->status = status;
    std::vector<std::string> out = report(10024);
    ASSERT_GE(out.size(), 2u);
    // A blank line directly before the closing line shows that no status text was printed.
    EXPECT_EQ(out[out.size() - 2], "\n");
    EXPECT_EQ(out.back(), "Best objective -, best bound -, gap -\n");
  }
}

TEST_F(Report, JobCountsReplaceTheThreadLine) {
  r->status = 9;
  r->concurrentjobs = 3;
  report();
  EXPECT_EQ(logged("Concurrent MIP job count: 3\n"), 1);
  // concurrentjobs is still 3 here, so the distributed line has to appear with both counts set.
  r->distributedjobs = 2;
  report();
  EXPECT_EQ(logged("Distributed MIP job count: 2\n"), 1);
  EXPECT_EQ(line("Thread count was"), "");
}

TEST_F(Report, LocalTargetReportsTheNonlinearBarrier) {
  // This parameter switches the same report call to the nonlinear barrier's wording.
  env()->OptimalityTarget = 1;
  struct Case {
    int status, result;
    bool solution;
    std::vector<std::string> lines;
  } cases[] = {
      {18, 0, false,
       {"\n", "NL barrier solved model in 4 iterations and 0.00 seconds (0.00 work units)\n",
        "First-order optimal solution\n"}},
      {9, 0, false,
       {"\n", "NL barrier performed 4 iterations in 0.00 seconds (0.00 work units)\n", "Time limit reached\n"}},
      {9, 0, true,
       {"\n", "NL barrier performed 4 iterations in 0.00 seconds (0.00 work units)\n",
        "Time limit reached - feasible solution found\n", "Solution objective 3.000000000000e+00\n"}},
      {5, 0, false,
       {"\n", "NL barrier performed 4 iterations in 0.00 seconds (0.00 work units)\n", "Model is unbounded\n"}},
      {21, 0, false,
       {"\n", "NL barrier performed 4 iterations in 0.00 seconds (0.00 work units)\n",
        "Unexpected termination status 21\n"}},
      {1, TVK_ERROR_NOT_FOR_MIP, false, {"\n", "Unexpected termination status 1\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines.back());
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
    r->status = c.status;
    r->nlbariter = 4;
    // The expected texts contain 0.00 seconds and 0.00 work units, so both values are pinned.
    model->Runtime = model->Work = 0.0;
    if (c.solution) {
      r->solcount = 1;
      r->objval = 3.0;
      r->x = envalloc<double>(env(), 2);
      r->x[0] = 1.0;
      r->x[1] = 2.0;
    }
    std::vector<std::string> out = report(c.result);
    ASSERT_GE(out.size(), c.lines.size());
    // Only the leading lines are compared; whatever follows them is cut off.
    out.resize(c.lines.size());
    EXPECT_EQ(out, c.lines);
  }
}

TEST_F(Report, SilentWithoutOutputOrInAQuietInstance) {
  r->status = 9;
  EXPECT_EQ(mipreportwanted(model), 1);
  env()->OutputFlag = 0;
  EXPECT_EQ(mipreportwanted(model), 0);
  env()->OutputFlag = 1;
  // Role 1 silences the report even with output on, while role 2 leaves it on.
  env()->concurrentrole = 1;
  EXPECT_EQ(mipreportwanted(model), 0);
  env()->concurrentrole = 2;
  EXPECT_EQ(mipreportwanted(model), 1);
  // Without a result there is nothing to report. This step comes last because r must not be used
  // afterwards.
  freemipresult(model);
  EXPECT_EQ(mipreportwanted(model), 0);
}

}  // namespace
