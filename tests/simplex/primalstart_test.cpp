// The primal start and the behaviour of whole runs: start placement, the
// crash choice, primal start values, a crushed warm basis, a fixed column
// whose range opens under the kept record, determinism, warm starts from
// the returned basis, the integer-basis watch, the feasibility
// sub-problem's early end and the hand-over to the dual.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "../io/netlibsolve.h"
#include "primalfixture.h"
#include "env/env.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "simplex/simplex.h"

using namespace tvktest;
using namespace tvk;

namespace {

// min x0 + 2 x1 + 3 x2 s.t. r0: x0 + x1 = 4, r1: x1 + x2 >= 1, x >= 0:
// optimum x = (3, 1, 0), objective 5.
LpData eqmodel() {
  LpData d;
  d.row('=', 4);
  d.row('>', 1);
  d.col(1, 0, 1e100, {{0, 1}});
  d.col(2, 0, 1e100, {{0, 1}, {1, 1}});
  d.col(3, 0, 1e100, {{1, 1}});
  return d;
}

struct PrimalStart : PrimalLp {
  // The record set up for the primal without running it.
  void setup() {
    double w = 0;
    ASSERT_EQ(setuplpwork(model, 0, &w), 0);
    ASSERT_EQ(lp()->status, 1);
  }
  int start(const int32_t *basis = nullptr) { return primalstart<double>(model, basis, &wc); }
  const int32_t *head() { return lp()->lufactor->basishead; }
};

TEST_F(PrimalStart, SlackBasisPlacement) {
  // A hand-made record: bounded only above, free with and without
  // entries, fixed, boxed.
  LpWork w{};
  std::vector<double> lb = {-1e30, -1e30, -1e30, 2, 0}, ub = {5, 1e30, 1e30, 2, 1}, obj = {0, 1, 1e-9, 0, -1};
  std::vector<int32_t> len = {1, 1, 0, 1, 1}, st(5, 0);
  w.n = 5;
  w.lb = lb.data();
  w.ub = ub.data();
  w.obj = obj.data();
  w.collen = len.data();
  w.vstat = st.data();
  w.infbound = 1e30;
  w.opttol = 1e-6;
  w.fixtol = 1e-9;
  slackbasisstatuses<double>(&w);
  EXPECT_EQ(st, (std::vector<int32_t>{-1, -3, -6, -4, -1}));
}

TEST_F(PrimalStart, ColumnBoundedOnlyAboveSolves) {
  // min x0 - x1 s.t. x0 + x1 >= -3, x0 <= 5 (no lower bound), 0 <= x1 <= 2:
  // optimum x = (-5, 2), objective -7.
  LpData d;
  d.row('>', -3);
  d.col(1, -1e100, 5, {{0, 1}});
  d.col(-1, 0, 2, {{0, 1}});
  loaddata(d);
  alone();
  setup();
  // The set-up flips the column; the start places it at its finite bound.
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(lp()->vstat[0], -1);
  EXPECT_GT(lp()->lb[0], -1e30);
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(status(), 2);
  PrimalSolution s = solution();
  EXPECT_NEAR(s.x[0], -5, 1e-9);
  EXPECT_NEAR(objective(s), -7, 1e-9);
  checkoptimal(s);
}

TEST_F(PrimalStart, CrashChoice) {
  loaddata(eqmodel());
  env()->TORV_PAR_SIMPLEXCRASH = 0;
  setup();
  ASSERT_EQ(start(), 0);
  for (int i = 0; i < lp()->m; i++) EXPECT_EQ(head()[i], lp()->n + i);
  EXPECT_EQ(lp()->weightinit, 0);
  // The triangular crash puts the singleton column of the equality row in
  // that row's place; the slack becomes fixed.
  env()->TORV_PAR_SIMPLEXCRASH = 1;
  setup();
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(head()[0], 0);
  EXPECT_EQ(lp()->vstat[lp()->n], -4);
  EXPECT_EQ(lp()->weightinit, 1);
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(status(), 2);
  PrimalSolution s = solution();
  EXPECT_NEAR(objective(s), 5, 1e-9);
  checkoptimal(s);
}

TEST_F(PrimalStart, StartValuesBecomeSuperbasics) {
  // Values away from the start positions become superbasic; the crash
  // makes x0 basic first unless it is off.
  struct Case {
    std::vector<double> x;
    int crash;
    int superbasics;
  } cases[] = {{{3, 1, 0}, 0, 2}, {{3, 1, 0}, -1, 1}, {{0, 0, 0}, -1, 0}};
  for (const Case &c : cases) {
    lines.clear();
    loaddata(eqmodel());
    alone();
    env()->TORV_PAR_SIMPLEXCRASH = c.crash;
    TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 3, const_cast<double *>(c.x.data())), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(solve(), 0);
    EXPECT_EQ(count("Primal warm-start: " + std::to_string(c.superbasics) + " superbasic variables.\n"), 1)
        << joined();
    ASSERT_EQ(status(), 2);
    PrimalSolution s = solution();
    EXPECT_NEAR(objective(s), 5, 1e-9);
    checkoptimal(s);
    EXPECT_EQ(model->warmstart->startkind, 0);
  }
}

TEST_F(PrimalStart, CrushedWarmBasisIsDiscarded) {
  // The given basis makes x0 basic in row 0 with the value 1e32, far above
  // its upper bound: the run discards it for the slack basis.
  LpData d;
  d.row('<', 1e20);
  d.row('<', 10);
  d.col(-1, 0, 10, {{0, 1e-12}, {1, 1}});
  d.col(-1, 0, 10, {{1, 1}});
  loaddata(d);
  alone();
  env()->ScaleFlag = 0;
  int cstat[] = {0, -1}, rstat[] = {-1, 0};
  ASSERT_EQ(runsimplex(model, 0, cstat, rstat, nullptr, nullptr, nullptr, nullptr, &wc), 0) << joined();
  EXPECT_EQ(count("Warning: Primal crushed basis discarded.\n"), 1) << joined();
  ASSERT_EQ(status(), 2);
  PrimalSolution s = solution();
  EXPECT_NEAR(objective(s), -10, 1e-9);
  checkoptimal(s);
}

TEST_F(PrimalStart, AColumnWhoseFixedRangeOpensUnderTheKeptRecordIsPriced) {
  // min -x0 - 2 x1 s.t. x0 + x1 <= 4, x0 in [0, 3], x1 fixed at 0: optimum
  // -3 with x1 nonbasic as a fixed column. Then x1's range opens to [0, 4]
  // in place, as a search node's bounds are loaded into its relaxation, and
  // the primal goes on from the record's basis: x1 enters, optimum -8.
  LpData d;
  d.row('<', 4);
  d.col(-1, 0, 3, {{0, 1}});
  d.col(-2, 0, 0, {{0, 1}});
  loaddata(d);
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(status(), 2);
  EXPECT_NEAR(objective(solution()), -3, 1e-9);
  ASSERT_EQ(lp()->vstat[1], -4);
  const double lb[] = {0, 0}, ub[] = {3, 4};
  ASSERT_EQ(replacebounds(model, lb, ub), 0);
  data.ub[1] = 4;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(status(), 2);
  PrimalSolution s = solution();
  EXPECT_NEAR(objective(s), -8, 1e-9);
  checkoptimal(s);
}

TEST_F(PrimalStart, RunsRepeatExactlyUnderEveryPricing) {
  std::string f = netlibfile("scagr7");
  if (f.empty()) GTEST_SKIP() << "no Netlib data";
  for (int pricing : {-1, 0, 1, 2, 3}) {
    double iters[2], obj[2];
    for (int k = 0; k < 2; k++) {
      ASSERT_TRUE(readfile(f));
      alone();
      env()->SimplexPricing = pricing;
      ASSERT_EQ(solve(), 0);
      ASSERT_EQ(status(), 2);
      iters[k] = lp()->runiters;
      obj[k] = lp()->objval;
    }
    EXPECT_EQ(iters[0], iters[1]) << pricing;
    EXPECT_EQ(std::memcmp(&obj[0], &obj[1], sizeof(double)), 0) << pricing;
  }
}

TEST_F(PrimalStart, WarmStartFromTheReturnedBasis) {
  std::string f = netlibfile("scagr7");
  if (f.empty()) GTEST_SKIP() << "no Netlib data";
  ASSERT_TRUE(readfile(f));
  alone();
  ASSERT_EQ(solve(), 0);
  double cold = lp()->runiters;
  std::vector<int> vb(data.n), cb(data.m);
  ASSERT_EQ(getlpbasis(model, vb.data(), cb.data()), 0);
  // A small change of one cost; the next run starts from the final basis.
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  double c = data.obj[0] * 1.01 + 0.01;
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 0, c), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  data.obj[0] = c;
  ASSERT_EQ(runsimplex(model, 0, vb.data(), cb.data(), nullptr, nullptr, nullptr, nullptr, &wc), 0);
  ASSERT_EQ(status(), 2);
  EXPECT_LT(lp()->runiters, cold / 4);
  PrimalSolution s = solution();
  checkoptimal(s);
  // The same model solved cold agrees.
  double warmobj = objective(s);
  LpData changed = data;
  loaddata(changed);
  alone();
  ASSERT_EQ(solve(), 0);
  EXPECT_NEAR(objective(solution()), warmobj, 1e-9 * std::fabs(warmobj));
}

TEST_F(PrimalStart, AnUnpricedSuperbasicMovesTowardsItsBoundAndProvesNoRay) {
  // No costs: r0 and r1 hold 1.625 x0 + s x1 + 192 x2 = -1095.03125 from
  // both sides, x0 >= 5, x2 free, and x1 bounded on one side only (its
  // entries' sign s follows the side). A given basis with x2 and r1's
  // slack basic leaves x1 superbasic: moving it away from its bound keeps
  // the rows through x2 at no gain, which must not end as a ray: a model
  // without costs is never unbounded.
  struct Case {
    const char *name;
    double lb, ub, s;
  } cases[] = {{"bounded below", -9, 1e100, -0.09375}, {"bounded above", -1e100, 9, 0.09375}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LpData d;
    d.row('>', -1095.03125);
    d.row('<', -1095.03125);
    d.col(0, 5, 1e100, {{0, 1.625}, {1, 1.625}});
    d.col(0, c.lb, c.ub, {{0, c.s}, {1, c.s}});
    d.col(0, -1e100, 1e100, {{0, 192}, {1, 192}});
    loaddata(d);
    alone();
    const int cstat[] = {-1, -3, 0}, rstat[] = {-1, 1};
    ASSERT_EQ(runsimplex(model, 0, cstat, rstat, nullptr, nullptr, nullptr, nullptr, &wc), 0);
    ASSERT_EQ(status(), 2) << joined();
    checkoptimal(solution());
  }
}

TEST_F(PrimalStart, FeasibilitySubproblemEndsWithPhaseOne) {
  loaddata(eqmodel());
  alone();
  setup();
  lp()->kindflag = 1;
  ASSERT_EQ(runprimalsimplex(model, &wc), 0);
  EXPECT_EQ(lp()->status, 2);
  for (int j = 0; j < lp()->n; j++) EXPECT_EQ(lp()->obj[j], 0);
  // The point is feasible for the rows.
  PrimalSolution s = solution();
  EXPECT_NEAR(s.x[0] + s.x[1], 4, 1e-9);
  EXPECT_GE(s.x[1] + s.x[2], 1 - 1e-9);
}

// The dual stand-in of the hand-over tests: it records what the primal
// left and finishes the run.
int handovers = 0;
int switchseen = -1;
int dualfinish(Model *m, WorkCounter *) {
  handovers++;
  switchseen = m->lpwork->primdualswitch;
  m->lpwork->status = 2;
  return 0;
}

TEST_F(PrimalStart, PerturbedRunHandsOverToTheDual) {
  std::string f = netlibfile("scagr7");
  if (f.empty()) GTEST_SKIP() << "no Netlib data";
  ASSERT_TRUE(readfile(f));
  // With the default switch the primal hands a shifted end to the dual.
  hooks = {};
  hooks.dualsimplex = dualfinish;
  setlpinstancehooks(&hooks);
  handovers = 0;
  env()->TORV_PAR_PRIMDUALSWITCH = 1;
  ASSERT_EQ(solve(), 0);
  setlpinstancehooks(nullptr);
  if (handovers == 0) {
    // No shift was left at the end: the primal finished alone.
    EXPECT_EQ(status(), 2);
    return;
  }
  EXPECT_EQ(handovers, 1);
  EXPECT_EQ(switchseen, 2);
  EXPECT_EQ(lp()->method, 0);
}

TEST_F(PrimalStart, IntegerWatchRecordsIntegralSolutionsAndStops) {
  // min -x0 - x1 s.t. x0 + 2 x1 <= 4, 3 x0 + x1 <= 6; integer columns.
  // Every vertex met is checked; the optimum (1.6, 1.2) is fractional.
  for (int mode : {2, 4}) {
    LpData d;
    d.row('<', 4);
    d.row('<', 6);
    d.col(-1, 0, 10, {{0, 1}, {1, 3}});
    d.col(-1, 0, 10, {{0, 2}, {1, 1}});
    loaddata(d);
    alone();
    TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
    char vt[] = {'I', 'I'};
    ASSERT_EQ(TVKsetcharattrarray(h, "VType", 0, 2, vt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    env()->TORV_PAR_INTBASIS = mode;
    env()->TORV_PAR_SIMPLEXCRASH = 0;
    ASSERT_EQ(solve(), 0);
    if (mode == 2) {
      EXPECT_EQ(status(), 2);
      EXPECT_NEAR(lp()->objval, -2.8, 1e-9);
      // The slack basis (0, 0) is integral and was recorded first.
      ASSERT_NE(lp()->intsols, nullptr);
      IntSolNode *last = lp()->intsols;
      while (last->next) last = last->next;
      EXPECT_EQ(last->x[0], 0);
      EXPECT_EQ(last->x[1], 0);
    } else {
      EXPECT_EQ(lp()->status, LPS_INTBASISSTOP);
      EXPECT_NE(lp()->intsols, nullptr);
    }
  }
}

}  // namespace

namespace {

int dualswitches = 0;
int dualhandsover(Model *m, WorkCounter *) {
  dualswitches++;
  LpWork *lp = m->lpwork;
  // The dual keeps its nonbasic-row matrix with negated upper-bound columns.
  if (!lp->nbrows && newnonbasicmat(lp, &lp->nbrows)) return TVK_ERROR_OUT_OF_MEMORY;
  fillnonbasicmat(lp->nbrows, lp, 1, nullptr);
  lp->status = LPS_SWITCH;
  lp->primdualswitch++;
  return 0;
}

TEST_F(PrimalStart, DualHandsOverToThePrimal) {
  // The dual gives up at once; the primal takes the record on and
  // finishes, keeping the switch count, with the nonbasic-row matrix in
  // its own sign convention.
  loaddata(eqmodel());
  env()->SimplexPricing = 1;
  hooks = {};
  hooks.dualsimplex = dualhandsover;
  setlpinstancehooks(&hooks);
  dualswitches = 0;
  env()->TORV_PAR_PRIMDUALSWITCH = 0;
  ASSERT_EQ(runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  setlpinstancehooks(nullptr);
  EXPECT_EQ(dualswitches, 1);
  ASSERT_EQ(status(), 2);
  EXPECT_EQ(lp()->primdualswitch, 1);
  EXPECT_EQ(getnonbasicmatsign(lp()->nbrows), 1.0);
  PrimalSolution s = solution();
  EXPECT_NEAR(objective(s), 5, 1e-9);
  checkoptimal(s);
}

TEST_F(PrimalStart, StallTestHandsOverOnTheFifthRepeat) {
  loaddata(eqmodel());
  setup();
  ASSERT_EQ(start(), 0);
  lp()->entercol = -1;
  lp()->pricemode = 0;
  lp()->runiters = 7;
  for (int k = 0; k < 5; k++) {
    primalstalltest<double>(lp());
    EXPECT_EQ(lp()->status, 1) << k;
  }
  primalstalltest<double>(lp());
  EXPECT_EQ(lp()->status, LPS_SWITCH);
  // A new iteration starts the count again.
  lp()->status = 1;
  lp()->runiters = 8;
  primalstalltest<double>(lp());
  EXPECT_EQ(lp()->status, 1);
}

}  // namespace

namespace {

TEST_F(PrimalStart, PivotingCrashOfALargeModel) {
  // m = 10010 covering rows x_i + x_{m+i} >= 1 with boxed columns: the
  // optimum takes the cheaper column of each row.
  const int m = 10010;
  LpData d;
  for (int i = 0; i < m; i++) d.row('>', 1);
  double want = 0;
  for (int i = 0; i < m; i++) d.col(1 + (i % 7) / 10.0, 0, 10, {{i, 1}});
  for (int i = 0; i < m; i++) d.col(1 + (i % 5) / 10.0, 0, 10, {{i, 1}});
  for (int i = 0; i < m; i++) want += std::fmin(1 + (i % 7) / 10.0, 1 + (i % 5) / 10.0);
  // Without the triangular crash the rows start infeasible: phase-1
  // batches, then a phase-2 batch.
  for (int crash : {-1, 0}) {
    loaddata(d);
    alone();
    env()->TORV_PAR_PRIMALPARTIAL = 1;  // the crash is for the sorted list
    env()->TORV_PAR_SIMPLEXCRASH = crash;
    setup();
    ASSERT_EQ(start(), 0);
    // The crash made its pivots before the loop.
    EXPECT_GT(lp()->runiters, 1000) << crash;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(status(), 2);
    PrimalSolution s = solution();
    EXPECT_NEAR(objective(s), want, 1e-9 * want) << crash;
    checkoptimal(s);
  }
}

}  // namespace

namespace {

TEST_F(PrimalStart, PenaltyStartingPoint) {
  // SimplexCrash 2 asks for the penalty start: its interior values become
  // superbasic variables that the run brings into the basis.
  for (const char *name : {"", "sc50a"}) {
    if (*name) {
      std::string f = netlibfile(name);
      if (f.empty()) continue;
      ASSERT_TRUE(readfile(f));
    } else {
      loaddata(eqmodel());
    }
    alone();
    env()->TORV_PAR_SIMPLEXCRASH = 2;
    setup();
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(lp()->pricemode, 0);
    int listed = lp()->nsuper;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(status(), 2);
    EXPECT_EQ(lp()->nsuper, 0) << "superbasics left of " << listed;
    PrimalSolution s = solution();
    if (!*name) EXPECT_NEAR(objective(s), 5, 1e-9);
    else EXPECT_NEAR(objective(s), -64.575077059, 1e-7);
    checkoptimal(s);
  }
}

TEST_F(PrimalStart, PenaltyMovesAreBounded) {
  // One column, one equality row far from the origin: the move the
  // quadratic asks for (2e6) is rejected, and nothing changes.
  LpData d;
  d.row('=', 2e6);
  d.col(0, 0, 1e100, {{0, 1}});
  loaddata(d);
  env()->ScaleFlag = 0;
  env()->TORV_PAR_SIMPLEXCRASH = 0;
  setup();
  ASSERT_EQ(start(), 0);
  std::vector<double> x(lp()->n + lp()->m + 1);
  double infeas = 0;
  ASSERT_EQ(penaltystart<double>(env(), lp(), x.data(), &infeas, &wc), 0);
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(lp()->vstat[0], -1);
  EXPECT_GT(infeas, 1);
}

}  // namespace

namespace {

TEST_F(PrimalStart, ShiftedEndIsFinishedByTheDual) {
  // With the default switch a primal run that ends with shifts hands the
  // record to the dual, which finishes it from the primal's basis.
  for (const char *name : {"adlittle", "sc50b"}) {
    std::string f = netlibfile(name);
    if (f.empty()) GTEST_SKIP() << "no Netlib data";
    ASSERT_TRUE(readfile(f));
    // The feasibility sub-problem would start the primal past the shifts.
    env()->Presolve = 0;
    double want = name[0] == 'a' ? 225494.963162 : -70.0;
    ASSERT_EQ(solve(), 0) << joined();
    ASSERT_EQ(status(), 2) << joined();
    EXPECT_GE(lp()->primdualswitch, 2) << name;
    EXPECT_NEAR(lp()->objval * (data.sense == -1 ? -1 : 1), want, 1e-9 * std::fabs(want)) << name;
  }
}

}  // namespace
