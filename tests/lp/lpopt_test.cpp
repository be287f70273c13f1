// The LP entry against stand-ins of the simplex loops: what it solves and
// what it leaves alone, the warm-start mode with its discards and lines,
// the parameters it changes for a solve and puts back, the closing report,
// and the paths that lead to methods not in this build.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lpfixture.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lpopt.h"
#include "lp/lpwarm.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "model/callback.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// What a stand-in run saw of its record and environment.
struct Seen {
  int method;
  int infunbdinfo;
  int lpwarmstart;
  int precrush;
  int warmbasis;
  int unscaledvio;
  double itercount;  // iterations of the record before the run
  int startkind;     // of the model's warm start, -1 without
  std::vector<int32_t> vstat;  // the statuses the run starts from
  const Model *model;          // the model the run solved
  int n;                       // and its column count
};

// One run of a stand-in loop: it leaves a status, iterations and an
// objective in the record and returns a code, as the real loops do.
struct Run {
  int rc = 0;
  int status = STATUS_OPTIMAL;
  double iters = 3;
  double objval = 1.5;
};

struct Stand {
  std::vector<Run> runs;
  std::vector<Seen> seen;
  size_t next = 0;
};
Stand *stand = nullptr;

// The columns at their lower bounds (0 when free) and the slacks they
// leave, in the record's terms: the primal point the quality checks read.
// The record holds it as columns nonbasic at their lower bounds (free:
// superbasic at 0) and every slack basic with its value.
void primalpoint(LpWork *lp) {
  int n = lp->n, m = lp->m;
  for (int j = 0; j < n; j++) lp->vstat[j] = lp->lb[j] > -lp->infbound ? -1 : -3;
  for (int i = 0; i < m; i++) {
    lp->vstat[n + i] = i;
    lp->dv.xbasic[i] = lp->rhs[i];
  }
  for (int j = 0; j < n; j++) {
    double x = lp->lb[j] > -lp->infbound ? lp->lb[j] : 0.0;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
      lp->dv.xbasic[lp->rowind[e]] -= lp->val[e] * x;
  }
}

int standin(Model *m, int method) {
  LpWork *lp = m->lpwork;
  Env *e = m->env;
  stand->seen.push_back({method, e->InfUnbdInfo, e->LPWarmStart, e->PreCrush, e->TORV_PAR_WARMBASIS,
                         e->TORV_PAR_UNSCALEDVIO, lp->itercount,
                         m->warmstart ? m->warmstart->startkind : -1,
                         std::vector<int32_t>(lp->vstat, lp->vstat + lp->n + lp->m), m, lp->n});
  Run r;
  if (stand->next < stand->runs.size()) r = stand->runs[stand->next];
  stand->next++;
  lp->runiters += r.iters;
  // A callback of the run sees its progress.
  if (e->callback) invokecb(e, nullptr, 2, nullptr, 0, nullptr);
  lp->status = r.status;
  lp->objval = r.objval;
  lp->flags = LPW_BASIS | LPW_PRIMAL;
  primalpoint(lp);
  return r.rc;
}
int standprimal(Model *m, WorkCounter *) { return standin(m, 0); }
int standdual(Model *m, WorkCounter *) { return standin(m, 1); }

struct LpEntry : LpFixture {
  Stand s;
  WorkCounter wc{};
  void SetUp() override {
    LpFixture::SetUp();
    stand = &s;
    hooks.primalsimplex = standprimal;
    hooks.dualsimplex = standdual;
    load(tiny());
    workcounterinit(&wc, 1);
  }
  void TearDown() override {
    stand = nullptr;
    LpFixture::TearDown();
  }
  // The entry's own paths are tested on the model itself: with presolve,
  // tiny() would be solved by presolve before any loop ran.
  void load(const LpData &d) {
    LpFixture::load(d);
    env()->Presolve = 0;
  }
  int solve() { return optimizelp(model, &wc); }
  SolQuality *q() { return model->solquality; }
  bool starts(const std::string &prefix) const {
    for (const auto &l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The iteration count of the "Solved in" or "Stopped in" line; -1 without.
  int reported(const char *verb) const {
    for (const auto &l : lines) {
      int iters = -1;
      double secs = -1, work = -1;
      char fmt[96];
      std::snprintf(fmt, sizeof fmt, "%s in %%d iterations and %%lf seconds (%%lf work units)\n", verb);
      if (std::sscanf(l.c_str(), fmt, &iters, &secs, &work) == 3 && secs >= 0 && work >= 0) return iters;
    }
    return -1;
  }
  // The warm basis of the tests on tiny(), as the record holds it.
  const std::vector<int32_t> given = {0, -1, -1, 0};
  void basis(std::vector<int> vb, std::vector<int> cb) {
    ASSERT_EQ(chgbasis(model, vb.data(), cb.data()), 0);
    ASSERT_EQ(applypendingchanges(model), 0);
    ASSERT_TRUE(haswarmbasis(model));
  }
  // A fresh tiny() with the warm starts asked for, and nothing logged yet.
  void fresh(bool withbasis, bool pstart, bool dstart) {
    load(tiny());
    s = Stand{};
    if (withbasis) basis({0, -1}, {-1, 0});
    if (pstart) start(1, {1, 2});
    if (dstart) start(2, {0, -1});
    lines.clear();
  }
  // kind 1 PStart, 2 DStart over the whole half.
  void start(int kind, std::vector<double> v) {
    ASSERT_EQ(chglpstart(model, kind, 0, -1, nullptr, v.data()), 0);
    ASSERT_EQ(applypendingchanges(model), 0);
  }
};

TEST_F(LpEntry, OptimalRunEndsWithTheClosingLines) {
  s.runs = {{0, STATUS_OPTIMAL, 3, 1.5}};
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(q()->itercount, 3);
  EXPECT_EQ(reported("Solved"), 3);
  // The stand-in logs nothing itself: the entry closes the iteration table.
  EXPECT_EQ(count("Iteration    Objective       Primal Inf.    Dual Inf.      Time\n"), 1);
  EXPECT_TRUE(starts("       3    1.5000000e+00   0.000000e+00   0.000000e+00 "));
  EXPECT_EQ(lines.back(), "Optimal objective  1.500000000e+00\n");
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.seen[0].method, 1);
}

int readprogress(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *seen = static_cast<std::vector<double> *>(usrdata);
  double v = -1;
  if (where == 2 && TVKcbget(cbdata, where, 2000, &v) == 0) seen->push_back(v);
  return 0;
}

TEST_F(LpEntry, ACallbackReadsTheProgressOfTheRun) {
  std::vector<double> seen;
  ASSERT_EQ(TVKsetcallbackfunc(reinterpret_cast<TVKmodel *>(model), readprogress, &seen), 0);
  // An optimisation activates the registered callback.
  setactivecallback(env(), registeredcallback(env()));
  s.runs = {{0, STATUS_ITERATION_LIMIT, 3, 0}};
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(seen, std::vector<double>{3});
}

TEST_F(LpEntry, UnchangedOptimalModelIsNotSolvedAgain) {
  ASSERT_EQ(solve(), 0);
  lines.clear();
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(q()->itercount, 0);
  EXPECT_EQ(reported("Solved"), 0);
  EXPECT_EQ(count("Optimal objective  1.500000000e+00\n"), 1);
  // No repeated iteration line.
  EXPECT_FALSE(starts("       3 "));
}

// min 3 x1 + 2 x2 + 4 x3 over two dense >= rows, x >= 0: presolve finds
// nothing to remove in the model nor in its dual (3 rows, 2 columns).
LpData dense23() {
  LpData d;
  d.row('>', 5);
  d.row('>', 4);
  d.col(3, 0, 1e100, {{0, 1}, {1, 2}});
  d.col(2, 0, 1e100, {{0, 2}, {1, 1}});
  d.col(4, 0, 1e100, {{0, 3}, {1, 1}});
  return d;
}

// A presolve that removed nothing is dropped, judged against the data it
// presolved: the primal's, or the dual's when the dual is solved. The run
// stops at a limit, which would keep a presolved model it had solved.
TEST_F(LpEntry, APresolveThatRemovedNothingIsNotUsed) {
  for (int predual : {0, 1}) {
    SCOPED_TRACE(predual);
    LpFixture::load(dense23());
    env()->Presolve = -1;
    env()->PreDual = predual;
    s = Stand{};
    s.runs = {{0, STATUS_ITERATION_LIMIT, 3, 0}};
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen[0].model, model);
    EXPECT_EQ(s.seen[0].n, predual ? 2 : 3);
    EXPECT_EQ(model->presolved, nullptr);
    EXPECT_EQ(model->status, STATUS_ITERATION_LIMIT);
  }
}

TEST_F(LpEntry, StatusDecidesSolvedOrStoppedAndTheReport) {
  struct Case {
    int status;
    const char *verb;
    const char *line;
  } cases[] = {
      {STATUS_INFEASIBLE, "Solved", "Infeasible model\n"},
      {STATUS_UNBOUNDED, "Solved", "Unbounded model\n"},
      {STATUS_ITERATION_LIMIT, "Stopped", "Iteration limit reached\n"},
      {STATUS_TIME_LIMIT, "Stopped", "Time limit reached\n"},
      {STATUS_INTERRUPTED, "Stopped", "Solve interrupted\n"},
      {STATUS_WORK_LIMIT, "Stopped", "Work limit reached\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    load(tiny());
    lines.clear();
    s = Stand{};
    s.runs = {{0, c.status, 7, 0}};
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(model->status, c.status);
    EXPECT_EQ(reported(c.verb), 7);
    EXPECT_EQ(lines.back(), c.line);
    // No closing iteration line for a result that is not optimal.
    EXPECT_FALSE(starts("       7 "));
  }
}

TEST_F(LpEntry, InfeasibleOrUnboundedIsInfeasibleWhenTheObjectiveIsBounded) {
  s.runs = {{0, STATUS_INF_OR_UNBD, 2, 0}};
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(model->status, STATUS_INFEASIBLE);
  EXPECT_EQ(lines.back(), "Infeasible model\n");
  // A column that can run to minus infinity keeps the open answer.
  LpData d = tiny();
  d.col(-1, 0, 1e30);
  load(d);
  lines.clear();
  s = Stand{};
  s.runs = {{0, STATUS_INF_OR_UNBD, 2, 0}};
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(model->status, STATUS_INF_OR_UNBD);
  EXPECT_EQ(lines.back(), "Infeasible or unbounded model\n");
}

TEST_F(LpEntry, QuietSolvesLeaveTheReportOut) {
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    load(tiny());
    lines.clear();
    env()->quietsolve = which == 0;
    env()->quietreport = which == 1;
    env()->relaxlog = which == 2;
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(model->status, STATUS_OPTIMAL);
    EXPECT_EQ(reported("Solved"), -1);
    EXPECT_FALSE(starts("Optimal objective"));
  }
}

TEST_F(LpEntry, ParametersOfTheSolveComeBack) {
  env()->InfUnbdInfo = 1;
  env()->Method = 3;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(s.seen.size(), 1u);
  const Seen &v = s.seen[0];
  // On a model this small the concurrent methods run the dual simplex.
  EXPECT_EQ(v.method, 1);
  // The run asks for the strongest proof; automatic values get their
  // value for the solve.
  EXPECT_EQ(v.infunbdinfo, 2);
  EXPECT_EQ(v.lpwarmstart, 1);
  EXPECT_EQ(v.unscaledvio, -1);
  EXPECT_EQ(env()->InfUnbdInfo, 1);
  EXPECT_EQ(env()->Method, 3);
  EXPECT_EQ(env()->LPWarmStart, -1);
  EXPECT_EQ(env()->TORV_PAR_UNSCALEDVIO, -2);
}

TEST_F(LpEntry, RefusedWarmBasisStartsOverWithoutIt) {
  basis({0, -1}, {-1, 0});
  s.runs = {{LP_WARMBASIS_REFUSED, 1, 4, 0}, {0, STATUS_OPTIMAL, 2, 1}};
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(s.seen.size(), 2u);
  EXPECT_EQ(s.seen[0].warmbasis, -1);
  EXPECT_EQ(s.seen[1].warmbasis, 2);
  // The second run is on a fresh record.
  EXPECT_EQ(s.seen[1].itercount, 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(env()->TORV_PAR_WARMBASIS, -1);
}

TEST_F(LpEntry, AnErrorOfTheRunIsReturnedWithoutAReport) {
  s.runs = {{TVK_ERROR_OUT_OF_MEMORY, 1, 1, 0}};
  env()->LPWarmStart = -1;
  EXPECT_EQ(solve(), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(reported("Solved"), -1);
  EXPECT_EQ(reported("Stopped"), -1);
  EXPECT_EQ(env()->LPWarmStart, -1);
}

TEST_F(LpEntry, BarrierOnAnEmptyModelIsThePrimalSimplex) {
  LpData d;
  d.col(1, 0, 1);
  d.col(-1, 0, 1);
  load(d);
  env()->Method = 2;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.seen[0].method, 0);
  EXPECT_EQ(env()->Method, 2);
}

// On a model that is no network, neither the automatic network setting
// nor asking for the network simplex stands in the way of the primal
// simplex.
TEST_F(LpEntry, AutomaticNetworkSettingLeavesThePrimalToRun) {
  for (int networkalg : {-1, 1}) {
    SCOPED_TRACE(networkalg);
    load(tiny());
    s = Stand{};
    env()->Method = 0;
    env()->Presolve = 0;
    env()->NetworkAlg = networkalg;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen[0].method, 0);
  }
}

// The barrier without crossover takes the LP at once: no simplex loop runs
// and the entry's parameters are as they were. min x + 2y over [0, 10]^2
// has its optimum 0 at the origin.
TEST_F(LpEntry, BarrierWithoutCrossoverRunsNoSimplex) {
  load(tiny());
  lines.clear();
  s = Stand{};
  env()->Method = 2;
  env()->Crossover = 0;
  int presolve = env()->Presolve, passes = env()->TORV_PAR_PRESYMMPASSES;
  ASSERT_EQ(solve(), 0);
  EXPECT_TRUE(s.seen.empty());
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  ASSERT_NE(model->interiorsol, nullptr);
  EXPECT_NEAR(model->interiorsol->objval, 0.0, 1e-6);
  EXPECT_EQ(model->symstate, 0);
  EXPECT_EQ(env()->Presolve, presolve);
  EXPECT_EQ(env()->TORV_PAR_PRESYMMPASSES, passes);
  EXPECT_EQ(env()->LPWarmStart, -1);
}

// The symmetry path asked for finds no reduced model in this build: the
// model is solved as it is, and the path's state is reset.
TEST_F(LpEntry, TheSymmetryPathWithoutAReducedModelSolvesTheModel) {
  env()->TORV_PAR_PRESYMMPASSES = 1;
  s.runs = {{0, STATUS_OPTIMAL, 3, 1.5}};
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(model->symmodel, nullptr);
  EXPECT_EQ(model->symstate, 0);
  EXPECT_EQ(env()->TORV_PAR_PRESYMMPASSES, 1);
}

TEST_F(LpEntry, PiecewiseLinearObjectiveWithoutPresolveWarnsForTheBarrier) {
  const double x[] = {0, 1, 2}, y[] = {0, 1, 3};
  ASSERT_EQ(TVKsetpwlobj(reinterpret_cast<TVKmodel *>(model), 0, 3, x, y), 0);
  ASSERT_EQ(applypendingchanges(model), 0);
  ASSERT_GT(pd()->numpwl, 0);
  for (int method : {2, 6}) {
    lines.clear();
    env()->Method = method;
    env()->Presolve = 0;
    // The barrier is asked for a non-basic solution: crossover needs the
    // factor the stand-in simplex of this fixture does not have; so does
    // PDHG's.
    if (method == 2) env()->SolutionTarget = 1;
    int rc = solve();
    if (method == 2) {
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(count(method == 2 ? "Warning: Barrier needs presolve to translate PWL model into pure LP\n"
                                : "Warning: PDHG needs presolve to translate PWL model into pure LP\n"),
              1);
    EXPECT_EQ(count("         Turning it on and applying it conservatively\n"), 1);
    EXPECT_EQ(env()->Presolve, 0);
  }
}

// ---- Warm starts ----------------------------------------------------------

TEST_F(LpEntry, LpWarmStartZeroDiscardsWhatIsStored) {
  struct Case {
    bool basis, pstart, dstart;
    const char *line;  // null: nothing to say
  } cases[] = {
      {true, false, false, "LP warm-start: discard basis\n"},
      {true, true, true, "LP warm-start: discard basis and start vectors\n"},
      {false, true, false, "LP warm-start: discard start vectors\n"},
      {false, false, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line ? c.line : "nothing");
    fresh(c.basis, c.pstart, c.dstart);
    env()->LPWarmStart = 0;
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(model->warmstart, nullptr);
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_NE(s.seen[0].vstat, given);
    int said = 0;
    for (const auto &l : lines) said += l.rfind("LP warm-start: ", 0) == 0;
    EXPECT_EQ(said, c.line ? 1 : 0);
    if (c.line) {
      EXPECT_EQ(count(c.line), 1);
    }
    EXPECT_EQ(env()->LPWarmStart, 0);
  }
  // A working record is a basis too: it goes as well (for a model whose
  // result it no longer holds).
  model->status = STATUS_LOADED;
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(s.seen.size(), 2u);
  EXPECT_EQ(s.seen[1].itercount, 0);
}

TEST_F(LpEntry, TheModeKeepsTheBasisOrTheVectorsOfTheSimplex) {
  struct Case {
    const char *name;
    int lpwarmstart, method, spxstartuse;
    bool basis, pstart, dstart;
    std::vector<std::string> said;
    int kind;  // start kind the run saw (-1 no record)
    bool basisheld;
    int precrush;
  } cases[] = {
      {"basis wins over the vectors", 1, 1, 1, true, true, true,
       {"LP warm-start: discard start vectors, use basis\n"}, 0, true, 0},
      {"basis alone", 1, 1, 1, true, false, false, {"LP warm-start: use basis\n"}, 0, true, 0},
      {"primal start of a primal simplex", 1, 0, 1, false, true, false, {"LP warm-start: use start vectors\n"}, 3,
       false, 0},
      {"both vectors narrowed for the primal", 1, 0, 1, false, true, true,
       {"LP warm-start: use start vectors\n", "Primal warm-start: use primal start, discard dual start\n"}, 3, false,
       0},
      {"vectors preferred", 2, 1, 1, true, true, true,
       {"LP warm-start: discard basis, use start vectors\n",
        "Dual warm-start: use dual start, discard primal start\n"},
       4, false, 1},
      {"basis and a lone primal start for the dual", 1, 1, 1, true, true, false, {"LP warm-start: discard start vectors, use basis\n"}, 0,
       true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.basis, c.pstart, c.dstart);
    env()->LPWarmStart = c.lpwarmstart;
    env()->Method = c.method;
    env()->TORV_PAR_SPXSTARTUSE = c.spxstartuse;
    ASSERT_EQ(solve(), 0);
    std::vector<std::string> said;
    for (const auto &l : lines)
      if (l.find("warm-start: ") != std::string::npos) said.push_back(l);
    EXPECT_EQ(said, c.said);
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen[0].method, c.method);
    EXPECT_EQ(s.seen[0].startkind, c.kind);
    EXPECT_EQ(s.seen[0].vstat == given, c.basisheld);
    EXPECT_EQ(s.seen[0].precrush, c.precrush);
    EXPECT_EQ(env()->PreCrush, 0);
  }
}

TEST_F(LpEntry, BothVectorsWithoutASimplexOfOneKindAreForCrossover) {
  start(1, {1, 2});
  start(2, {0, -1});
  env()->Method = -1;
  // Crossover is built; it needs a factor, which this fixture does not
  // have, so it stops before any simplex run (tests/crossover runs it).
  EXPECT_NE(solve(), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(count("LP warm-start: use start vectors\n"), 1);
  EXPECT_EQ(count("LP warm-start: perform crossover with primal and dual start vectors\n"), 1);
  EXPECT_TRUE(s.seen.empty());
}

TEST_F(LpEntry, NonbasicSlackWithInfiniteRightHandSideDropsTheBasis) {
  LpData d = tiny();
  d.row('<', 1e30);
  d.col(1, 0, 10, {{2, 1}});
  load(d);
  basis({0, -1, 0}, {-1, 0, -1});
  lines.clear();
  ASSERT_EQ(solve(), 0);
  int at = -1;
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == "Warning: nonbasic slack with infinite rhs, warm-start basis discarded\n") at = static_cast<int>(i);
  ASSERT_GT(at, 0);
  EXPECT_EQ(lines[at - 1], "\n");
  EXPECT_EQ(lines[at + 1], "\n");
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_NE(s.seen[0].vstat, (std::vector<int32_t>{0, -1, 0, -1, 0, -1}));
}

TEST(WarmStartMode, FromParametersAndWhatIsStored) {
  TVKenv *henv = nullptr;
  ASSERT_EQ(TVKemptyenv(&henv), 0);
  ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(henv), 0);
  struct Case {
    const char *name;
    int lpwarmstart, method, spxstartuse;
    bool basis, pstart, dstart, quadratic;
    int mode;
  } cases[] = {
      {"off", 0, 1, 1, true, true, true, false, WSM_NONE},
      {"nothing stored", 1, 1, 1, false, false, false, false, WSM_NONE},
      {"QP with a basis and vectors", 1, 1, 1, true, true, true, true, WSM_BASIS},
      {"QP with vectors only", 1, 1, 1, false, true, true, true, WSM_NONE},
      {"barrier does not count the basis", 1, 2, 1, true, true, true, false, WSM_VECTORS},
      {"barrier with LPWarmStart 2 counts it", 2, 2, 1, true, true, true, false, WSM_VECTORS},
      {"barrier, basis, no vectors", 2, 2, 1, true, false, false, false, WSM_BASIS},
      {"primal start alone", 1, 0, 1, false, true, false, false, WSM_VECTORS},
      {"primal start beside a basis", 1, 0, 1, true, true, false, false, WSM_BASIS},
      {"primal start alone needs a positive start use", 1, 0, 0, false, true, false, false, WSM_NONE},
      {"dual start alone for the dual", 1, 1, 1, false, false, true, false, WSM_VECTORS},
      {"dual start alone for the primal", 1, 0, 1, false, false, true, false, WSM_NONE},
      {"both vectors and a basis, start use 2", 1, 1, 2, true, true, true, false, WSM_BASIS | WSM_VECTORS},
      {"both vectors and a basis under PDHG", 1, 6, 1, true, true, true, false, WSM_VECTORS},
      {"automatic under PDHG prefers vectors", -1, 6, 1, true, true, true, false, WSM_VECTORS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LpData d = tiny();
    Model *m = loadlp(reinterpret_cast<Env *>(henv), d, 1);
    ASSERT_NE(m, nullptr);
    if (c.quadratic) {
      const int qr[] = {0}, qc[] = {0};
      const double qv[] = {1};
      ASSERT_EQ(TVKaddqpterms(reinterpret_cast<TVKmodel *>(m), 1, qr, qc, qv), 0);
    }
    std::vector<int> vb = {0, -1}, cb = {-1, 0};
    std::vector<double> px = {1, 2}, dy = {0, -1};
    ASSERT_EQ(c.basis ? chgbasis(m, vb.data(), cb.data()) : 0, 0);
    ASSERT_EQ(c.pstart ? chglpstart(m, 1, 0, -1, nullptr, px.data()) : 0, 0);
    ASSERT_EQ(c.dstart ? chglpstart(m, 2, 0, -1, nullptr, dy.data()) : 0, 0);
    ASSERT_EQ(applypendingchanges(m), 0);
    Env *e = m->env;
    e->LPWarmStart = c.lpwarmstart;
    e->Method = c.method;
    e->TORV_PAR_SPXSTARTUSE = c.spxstartuse;
    EXPECT_EQ(lpwarmstartmode(e, m), c.mode);
    freemodelinternal(&m);
  }
  TVKfreeenv(henv);
}

// ---- Basis statuses ---------------------------------------------------------

TEST(InstallBasisStatus, StatusesFollowTheBoundsAndBasicEntriesAreNumbered) {
  // Columns: fixed, free, free and empty without cost, lower bound only,
  // upper bound only, boxed, empty with an upper bound only and no cost;
  // then three slacks.
  const double inf = 1e30;
  int32_t collen[] = {1, 1, 0, 1, 1, 1, 0};
  double obj[] = {1, 1, 0, 1, 1, 1, 0, 0, 0, 0};
  double lb[] = {2, -inf, -inf, 0, -inf, 0, -inf, 0, 0, 0};
  double ub[] = {2, inf, inf, inf, 3, 3, 3, inf, inf, inf};
  int32_t vstat[10] = {};
  int32_t superidx[] = {3};
  LpWork w{};
  w.n = 7;
  w.m = 3;
  w.collen = collen;
  w.obj = obj;
  w.lb = lb;
  w.ub = ub;
  w.vstat = vstat;
  w.infbound = inf;
  w.opttol = 1e-6;
  w.fixtol = 1e-9;
  w.superidx = superidx;
  w.ntmpfix = 4;
  std::vector<int32_t> in = {-1, -1, -1, -2, -1, -5, -1, 5, 2, 2};
  std::vector<int32_t> head(3, -7);
  int nfree = -1;
  EXPECT_EQ(installbasisstatus(&w, in.data(), head.data(), &nfree), 3);
  EXPECT_EQ(std::vector<int32_t>(vstat, vstat + 10), (std::vector<int32_t>{-4, -3, -6, -1, -2, -2, -6, 0, 1, 2}));
  EXPECT_EQ(head, (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(nfree, 3);
  EXPECT_EQ(w.ntmpfix, 0);
  // A cost on an empty column makes it an ordinary nonbasic one; two basic
  // entries of three rows are left as given; installed superbasics stay so.
  obj[2] = obj[6] = 1;
  w.nsuper = 1;
  std::vector<int32_t> two = {-1, -1, -1, -1, -1, -1, -1, 5, 2, -1};
  head.assign(3, -7);
  EXPECT_EQ(installbasisstatus(&w, two.data(), head.data(), &nfree), 2);
  EXPECT_EQ(std::vector<int32_t>(vstat, vstat + 10), (std::vector<int32_t>{-4, -3, -3, -3, -2, -1, -2, 5, 2, -1}));
  EXPECT_EQ(head, (std::vector<int32_t>(3, -7)));
  EXPECT_EQ(nfree, 2);
}

}  // namespace
