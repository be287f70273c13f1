// The simplex driver against scripted stand-ins of the simplex loops: each
// scripted run leaves a status, iterations and an objective in the record
// and returns a code, as the real loops do; a second stand-in iterates
// under the limit checks every loop makes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lpfixture.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "factor/lufactor.h"
#include "lp/basishelp.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/dynrows.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// What one scripted run does.
struct Pass {
  int rc;
  int status;
  double iters;
  double objval;
  std::function<void(LpWork *)> act;
  Pass(int code = 0, int st = STATUS_OPTIMAL, double it = 3, double obj = 0, std::function<void(LpWork *)> a = {})
      : rc(code), status(st), iters(it), objval(obj), act(std::move(a)) {}
};

struct Script {
  std::vector<Pass> runs;
  std::vector<int> methods;  // 0 primal, 1 dual, in run order
  std::vector<double> tolerances;  // the run's own tolerance
  size_t next = 0;
};
Script *script = nullptr;

int scripted(Model *m, int method) {
  LpWork *lp = m->lpwork;
  script->methods.push_back(method);
  script->tolerances.push_back(method == 0 ? lp->opttol : lp->feastol);
  if (script->next >= script->runs.size()) {
    ADD_FAILURE() << "run " << script->next << " was not scripted";
    return TVK_ERROR_NOT_SUPPORTED;
  }
  const Pass &r = script->runs[script->next++];
  lp->runiters += r.iters;
  lp->status = r.status;
  lp->objval = r.objval;
  lp->flags = LPW_BASIS | LPW_PRIMAL;
  if (r.act) r.act(lp);
  return r.rc;
}
int scriptedprimal(Model *m, WorkCounter *) { return scripted(m, 0); }
int scripteddual(Model *m, WorkCounter *) { return scripted(m, 1); }

// A run that iterates until a limit stops it, charging the same work at
// every iteration; at iteration stopat it asks for termination.
double stopat = -1;
int limited(Model *m, WorkCounter *w) {
  LpWork *lp = m->lpwork;
  for (;;) {
    int s = checklimits(m->env, w);
    if (!s) s = checksimplexlimits(lp, w);
    if (s) {
      lp->status = s;
      return 0;
    }
    lp->runiters += 1;
    w->work += 1000 * lp->workfactor;
    if (lp->itercount + lp->runiters == stopat) TVKterminate(reinterpret_cast<TVKmodel *>(m));
    if (lp->runiters >= 100000) {
      lp->status = STATUS_OPTIMAL;
      return 0;
    }
  }
}

double clocknow = 500.0;
double fakeclock() { return clocknow; }

struct Driver : LpFixture {
  Script s;
  WorkCounter wc{};
  void SetUp() override {
    LpFixture::SetUp();
    script = &s;
    hooks.primalsimplex = scriptedprimal;
    hooks.dualsimplex = scripteddual;
    load(tiny());
    workcounterinit(&wc, 1);
  }
  void TearDown() override {
    script = nullptr;
    stopat = -1;
    setwallclockhook(nullptr);
    LpFixture::TearDown();
  }
  int run(int method = -1) { return runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc); }
  SolQuality *q() { return model->solquality; }
};

void loopforever(Pass r, Script &s, int count) {
  for (int k = 0; k < count; k++) s.runs.push_back(r);
}

}  // namespace

TEST_F(Driver, OptimalRunLeavesStatusAndResult) {
  s.runs = {{0, STATUS_OPTIMAL, 4, 3.5}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(lp()->status, STATUS_OPTIMAL);
  EXPECT_EQ(q()->objval, 3.5);
  EXPECT_EQ(q()->itercount, 4);
  EXPECT_EQ(s.methods, std::vector<int>{1});
}

TEST_F(Driver, MaximisationReportsTheUsersSign) {
  LpData d = tiny();
  d.sense = -1;
  load(d);
  s.runs = {{0, STATUS_OPTIMAL, 1, -7}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(q()->objval, 7);
}

TEST_F(Driver, AutomaticMethodFollowsTheMethodParameter) {
  env()->Method = 0;
  s.runs = {{}};
  ASSERT_EQ(run(), 0);
  env()->Method = 2;
  s.runs.push_back({});
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(s.methods, (std::vector<int>{0, 1}));
}

TEST_F(Driver, RerunWithTheSameMethodReturnsAtOnce) {
  s.runs = {{0, STATUS_OPTIMAL, 9, 1}, {0, STATUS_OPTIMAL, 2, 1}};
  ASSERT_EQ(run(1), 0);
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(s.methods.size(), 1u);
  EXPECT_EQ(q()->itercount, 0);
  EXPECT_EQ(q()->runtime, 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  // Another method runs.
  ASSERT_EQ(run(0), 0);
  EXPECT_EQ(s.methods, (std::vector<int>{1, 0}));
}

TEST_F(Driver, TooManySwitchesEndInNumericTrouble) {
  Pass sw{0, LPS_SWITCH, 1, 0, [](LpWork *lp) { lp->primdualswitch++; }};
  loopforever(sw, s, 40);
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
  // The counter starts at TORV_PAR_PRIMDUALSWITCH (1) and ends above 20.
  ASSERT_EQ(s.methods.size(), 20u);
  for (size_t k = 0; k < s.methods.size(); k++) EXPECT_EQ(s.methods[k], k % 2 == 0 ? 1 : 0) << k;
  EXPECT_EQ(lp()->lpstats.stat[LPST_SWITCHES].count, 19);
  // From the sixth switch the run's own tolerance is tightened: by half
  // for six and seven, to a fifth from eight on.
  EXPECT_EQ(s.tolerances[3], 1e-6);
  EXPECT_EQ(s.tolerances[5], 0.5e-6);
  EXPECT_EQ(s.tolerances[6], 0.5e-6);
  EXPECT_EQ(s.tolerances[7], 0.2e-6);
  EXPECT_EQ(lp()->feastol, 1e-6);
  EXPECT_EQ(lp()->opttol, 1e-6);
}

TEST_F(Driver, SecondOverflowEndsInNumericTrouble) {
  s.runs = {{LP_OVERFLOW, 1, 5}, {LP_OVERFLOW, 1, 5}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
  EXPECT_EQ(s.methods.size(), 2u);
  // One overflow is repaired by a restart from the slack basis.
  s = Script{};
  s.runs = {{LP_OVERFLOW, 1, 5}, {0, STATUS_OPTIMAL, 1, 2}};
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(s.methods.size(), 2u);
  // Not inside a sub-MIP.
  s = Script{};
  s.runs = {{LP_OVERFLOW, 1, 5}};
  freelpwork(env(), &model->lpwork);
  env()->subsolve = 2;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
}

TEST_F(Driver, RefusedWarmBasisIsPassedBack) {
  s.runs = {{LP_WARMBASIS_REFUSED, 1, 0}};
  EXPECT_EQ(run(), LP_WARMBASIS_REFUSED);
  // So is the refusal of a restart before any iteration.
  s = Script{};
  s.runs = {{0, LPS_RECOVER, 0}};
  freelpwork(env(), &model->lpwork);
  env()->TORV_PAR_WARMBASIS = 1;
  EXPECT_EQ(run(), LP_WARMBASIS_REFUSED);
  EXPECT_EQ(s.methods.size(), 1u);
}

TEST_F(Driver, SlackRestartAndErrorCodes) {
  s.runs = {{LP_RESTART_SLACK, 1, 2}, {0, STATUS_OPTIMAL, 2, 1}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(s.methods.size(), 2u);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  s = Script{};
  s.runs = {{TVK_ERROR_OUT_OF_MEMORY, 1, 6}};
  freelpwork(env(), &model->lpwork);
  EXPECT_EQ(run(), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(q()->itercount, 6);
  // A code above 1 outside the error range is the status.
  s = Script{};
  s.runs = {{STATUS_ITERATION_LIMIT, 1, 8}};
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_ITERATION_LIMIT);
  EXPECT_EQ(q()->itercount, 8);
}

TEST_F(Driver, NumericalTroubleSwitchesToQuad) {
  s.runs = {{0, LPS_TOQUAD, 3}, {0, STATUS_OPTIMAL, 3, 1}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(lp()->precision, 1);
  EXPECT_EQ(count("Warning: switch to quad precision\n"), 1);
  EXPECT_EQ(lp()->lpstats.stat[LPST_NUMRESTARTS].count, 1);
}

TEST_F(Driver, QuadParameterSwitchesOnce) {
  s.runs = {{0, STATUS_OPTIMAL, 1, 1}, {0, STATUS_OPTIMAL, 1, 1}};
  ASSERT_EQ(run(1), 0);
  env()->Quad = 1;
  ASSERT_EQ(run(0), 0);
  EXPECT_EQ(count("Switch to quad precision\n"), 1);
  EXPECT_EQ(lp()->precision, 1);
}

TEST_F(Driver, BadBoundsEndBeforeAnyRun) {
  LpData d = tiny();
  d.lb[0] = 5;
  d.ub[0] = 4;
  load(d);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_INFEASIBLE);
  EXPECT_TRUE(s.methods.empty());
  EXPECT_EQ(count("Warning: variable C0 has bad bounds, lower = 5 and upper = 4\n"), 1);
}

TEST_F(Driver, SiftingIsSkippedForFewColumns) {
  env()->Sifting = 1;
  s.runs = {{}};
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(count("Warning: sifting step skipped - too few columns\n"), 1);
  EXPECT_EQ(s.methods, std::vector<int>{1});
  // Quietly with output off.
  s = Script{};
  s.runs = {{}};
  lines.clear();
  freelpwork(env(), &model->lpwork);
  env()->OutputFlag = 0;
  ASSERT_EQ(run(1), 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Driver, SiftingRunsBeforeTheDualSimplex) {
  LpData d;
  d.row('<', 1);
  d.row('<', 1);
  for (int j = 0; j < 1000; j++) d.col(1, 0, 1, {{j % 2, 1}});
  load(d);
  env()->Sifting = 1;
  static int sifts;
  sifts = 0;
  hooks.sifting = [](Model *, WorkCounter *) {
    sifts++;
    return 0;
  };
  s.runs = {{}};
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(sifts, 1);
  EXPECT_EQ(s.methods, std::vector<int>{1});
  // When sifting solves the model no simplex follows.
  hooks.sifting = [](Model *m, WorkCounter *) {
    sifts++;
    m->lpwork->status = STATUS_OPTIMAL;
    return 0;
  };
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(sifts, 2);
  EXPECT_EQ(s.methods.size(), 1u);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
}

namespace {
int kappacalls = 0;
double kappavalue = 0;
int fakekappa(Model *, double *out, WorkCounter *) {
  kappacalls++;
  *out = kappavalue;
  return 0;
}
void nocallback() {}
}  // namespace

TEST_F(Driver, KappaOfAnInfeasibleModelOnlyWithOutputOrCallback) {
  hooks.computekappa = fakekappa;
  kappacalls = 0;
  kappavalue = 1e13;
  loopforever({0, STATUS_INFEASIBLE, 2}, s, 3);
  s.runs.push_back({0, STATUS_OPTIMAL, 2});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_INFEASIBLE);
  EXPECT_EQ(count("Warning: very big Kappa = 1e+13, try parameter NumericFocus\n"), 1);
  EXPECT_EQ(kappacalls, 1);
  // Output off and no callback: not computed.
  freelpwork(env(), &model->lpwork);
  env()->OutputFlag = 0;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kappacalls, 1);
  // Output off with a callback: computed and, when moderate, recorded.
  freelpwork(env(), &model->lpwork);
  env()->callback = nocallback;
  kappavalue = 50;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(kappacalls, 2);
  EXPECT_EQ(lp()->lpstats.stat[LPST_KAPPA].count, 1);
  EXPECT_EQ(lp()->lpstats.stat[LPST_KAPPA].last, 50);
  env()->callback = nullptr;
  // Not for an optimal model.
  freelpwork(env(), &model->lpwork);
  env()->OutputFlag = 1;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(kappacalls, 2);
}

TEST_F(Driver, CutoffTurnsOptimalIntoCutoff) {
  env()->Cutoff = 4;
  s.runs = {{0, STATUS_OPTIMAL, 2, 5}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_CUTOFF);
  EXPECT_EQ(q()->objbound, 5);
}

TEST_F(Driver, CutoffOfAMaximisationIsInMinimisationFormToo) {
  // The solve hands the driver a maximisation's limits negated: a user
  // cutoff of 4 arrives as -4, one of 6 as -6. The record's objective -5
  // is a user objective of 5.
  LpData d = tiny();
  d.sense = -1;
  struct Case {
    double cutoff;
    int status;
  } cases[] = {{-4, STATUS_OPTIMAL}, {-6, STATUS_CUTOFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cutoff);
    load(d);
    s = Script{};
    env()->Cutoff = c.cutoff;
    s.runs = {{0, STATUS_OPTIMAL, 2, -5}};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(model->status, c.status);
    EXPECT_EQ(q()->objval, 5);
  }
}

TEST_F(Driver, TemporaryFixesAreReleasedUpToTenTimes) {
  Pass fixed{0, STATUS_OPTIMAL, 1, 1, [](LpWork *lp) {
              lp->ntmpfix = 1;
              lp->stmpfixlist[0] = 0;
              lp->vstat[0] = -4;
            }};
  loopforever(fixed, s, 12);
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
  ASSERT_EQ(s.methods.size(), 11u);
  EXPECT_EQ(s.methods, (std::vector<int>{1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(lp()->vstat[0], -1);
  EXPECT_EQ(lp()->ntmpfix, 0);
  EXPECT_EQ(lp()->bigtol, 1e-7);
  EXPECT_EQ(lp()->markowitztol, 0.5);
  // One release and then a clean optimum.
  s = Script{};
  s.runs = {fixed, {0, STATUS_OPTIMAL, 1, 1}};
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(s.methods.size(), 2u);
  // With TORV_PAR_REFACTORQUIT the run stops instead.
  s = Script{};
  s.runs = {fixed};
  freelpwork(env(), &model->lpwork);
  env()->TORV_PAR_REFACTORQUIT = 1;
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(model->status, LPS_REFACTORQUIT);
}

// Puts a point into the working record: each listed variable basic in a
// position of its own with its value, every other one at its lower bound.
void setpoint(LpWork *lp, std::vector<std::pair<int, double>> basics) {
  for (int k = 0; k < lp->n + lp->m; k++)
    if (lp->vstat[k] >= 0) lp->vstat[k] = -1;
  int p = 0;
  for (auto [v, x] : basics) {
    lp->vstat[v] = p;
    lp->dv.xbasic[p++] = x;
  }
}

// A run that widened its tolerances to finish is optimal only when its
// answer meets the parameters, with the unscaled check off as well: one
// that breaks r0 (x0 + x1 <= 4) by 5e-4 is solved again at the
// parameters' tolerances, and the answer of that run is what is reported.
TEST_F(Driver, WidenedToleranceOptimumStandsOnlyWithinTheParameters) {
  env()->TORV_PAR_UNSCALEDVIO = 0;
  env()->Method = 0;
  // The repair runs in binary128, whose basic values live in qv.
  auto point = [](double x0, double feastol) {
    return [x0, feastol](LpWork *lp) {
      double c = lp->colscale ? lp->colscale[0] : 1.0;
      double r = lp->rowscale ? lp->rowscale[0] : 1.0;
      for (int k = 0; k < lp->n + lp->m; k++)
        if (lp->vstat[k] >= 0) lp->vstat[k] = -1;
      lp->vstat[0] = 0;
      lp->vstat[2] = 1;
      if (lp->precision) {
        lp->qv.xbasic[0] = x0 / c;
        lp->qv.xbasic[1] = (4 - x0) * r;
      } else {
        lp->dv.xbasic[0] = x0 / c;
        lp->dv.xbasic[1] = (4 - x0) * r;
      }
      lp->feastol = feastol;
    };
  };
  // Widened but within the parameters: optimal after the one run.
  s.runs = {{0, STATUS_OPTIMAL, 3, 4, point(4, 1e-3)}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(s.methods.size(), 1u);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  // Widened and breaking r0: a second run at the parameters' tolerance.
  s = Script{};
  freelpwork(env(), &model->lpwork);
  s.runs = {{0, STATUS_OPTIMAL, 3, 4.0005, point(4.0005, 1e-3)}, {0, STATUS_OPTIMAL, 2, 4, point(4, 1e-6)}};
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(s.methods.size(), 2u);
  EXPECT_LE(s.tolerances[1], env()->FeasibilityTol);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  // Every run widened and breaking r0: not optimal.
  s = Script{};
  freelpwork(env(), &model->lpwork);
  for (int k = 0; k < 8; k++) s.runs.push_back({0, STATUS_OPTIMAL, 1, 4.0005, point(4.0005, 1e-3)});
  ASSERT_EQ(run(), 0);
  EXPECT_NE(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
}

TEST_F(Driver, HugeValuesAfterMuchTroubleAreNumericErrors) {
  s.runs = {{0, STATUS_OPTIMAL, 1, 1, [](LpWork *lp) {
               lp->troublescore = 50;
               setpoint(lp, {{0, 1e21}});
             }}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_NUMERIC);
  EXPECT_EQ(count("Numeric error: very large primal solution due to numerically bad basis matrix\n"), 1);
}

TEST_F(Driver, UnscaledViolationAsksForOneResolve) {
  env()->TORV_PAR_UNSCALEDVIO = 1;
  env()->Method = 0;
  auto solution = [](double x0) {
    return [x0](LpWork *lp) {
      double c = lp->colscale ? lp->colscale[0] : 1.0;
      setpoint(lp, {{0, x0 / c}, {2, 4 - x0}});  // x0 and the slack of r0
    };
  };
  // x0 = 4.5 breaks r0; the dual simplex re-solves the unscaled record.
  s.runs = {{0, STATUS_OPTIMAL, 3, 4.5, solution(4.5)}, {0, STATUS_OPTIMAL, 2, 4, solution(4)}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(s.methods, (std::vector<int>{0, 1}));
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(pd()->colscale, nullptr);
  EXPECT_EQ(lp()->troublecount, 5);
  EXPECT_EQ(q()->itercount, 5);
  // A re-solve that does not end optimal goes back to the scaled record.
  s = Script{};
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(scalemodel(model, 1), 0);
  s.runs = {{0, STATUS_OPTIMAL, 3, 4.5, solution(4.5)},
            {0, STATUS_ITERATION_LIMIT, 2},
            {0, STATUS_OPTIMAL, 2, 4, solution(4)}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(s.methods, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_NE(pd()->colscale, nullptr);
  EXPECT_EQ(lp()->colscale, pd()->colscale);
}

TEST_F(Driver, GivenValuesMoveSuperbasicsIntoTheBasis) {
  env()->ScaleFlag = 0;
  const int cstat[] = {-3, -1}, rstat[] = {0, 1};
  double x[] = {4, 0};
  s.runs = {{0, STATUS_OPTIMAL, 0, 4}};
  ASSERT_EQ(runsimplex(model, 1, cstat, rstat, x, nullptr, nullptr, nullptr, &wc), 0);
  // The values make the run primal; x0 took the position of r0's slack.
  EXPECT_EQ(s.methods, std::vector<int>{0});
  EXPECT_EQ(lp()->vstat[0], 0);
  EXPECT_EQ(lp()->vstat[2], -1);
  EXPECT_EQ(lp()->vstat[3], 1);
  EXPECT_EQ(lp()->nsuper, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(lp()->superlist[k], 0);
  // A row with slack left is not taken: x0 = 3 stays superbasic.
  double loose[] = {3, 0};
  s.runs.push_back({0, STATUS_OPTIMAL, 0, 3});
  ASSERT_EQ(runsimplex(model, 1, cstat, rstat, loose, nullptr, nullptr, nullptr, &wc), 0);
  EXPECT_EQ(lp()->vstat[0], -3);
  EXPECT_EQ(lp()->vstat[2], 0);
  ASSERT_EQ(lp()->nsuper, 1);
  EXPECT_EQ(lp()->superval[0], 3);
}

TEST_F(Driver, GivenDualsAreInstalledAndListed) {
  const int cstat[] = {0, -1}, rstat[] = {-1, 1};
  const double rc[] = {1e-9, 0.75}, pi[] = {-2, 3e-11};
  for (int quadrec : {0, 1}) {
    load(tiny());
    env()->ScaleFlag = 0;
    env()->Quad = quadrec;
    s.runs.push_back({});
    ASSERT_EQ(runsimplex(model, 1, cstat, rstat, nullptr, nullptr, rc, pi, &wc), 0);
    ASSERT_EQ(lp()->precision, quadrec);
    if (quadrec) {
      EXPECT_EQ(lp()->qv.dj[1], static_cast<quad>(0.75));
      EXPECT_EQ(lp()->qv.dj[2], -2);
    } else {
      EXPECT_EQ(lp()->dv.dj[1], 0.75);
      EXPECT_EQ(lp()->dv.dj[2], -2);
    }
    // Basic entries with a dual beyond 1e-10: column 0.
    ASSERT_EQ(lp()->ncarry, 1);
    EXPECT_EQ(lp()->carrylist[0], 0);
  }
}

TEST_F(Driver, StartFromAnOptimalPresolvedSolveIsTheGoodBasis) {
  const int cstat[] = {-1, -1}, rstat[] = {0, 1};
  q()->presolvedstart = 1;
  s.runs = {{0, STATUS_OPTIMAL, 0, 0, [](LpWork *lp) {
               EXPECT_EQ(lp->savedrank, 3);
               EXPECT_EQ(lp->savedby, 0);
               EXPECT_EQ(lp->savedvstat[2], 0);
             }}};
  ASSERT_EQ(runsimplex(model, 1, cstat, rstat, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  EXPECT_EQ(q()->presolvedstart, 0);
}

TEST_F(Driver, WarmStartBasisIsInstalledAndConsumed) {
  const int vb[] = {0, -1}, cb[] = {-1, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  ASSERT_TRUE(haswarmbasis(model));
  s.runs = {{0, STATUS_OPTIMAL, 0, 0, [](LpWork *lp) {
               EXPECT_EQ(lp->vstat[0], 0);
               EXPECT_EQ(lp->vstat[1], -1);
               EXPECT_EQ(lp->vstat[2], -1);
               EXPECT_EQ(lp->vstat[3], 0);
             }}};
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(haswarmbasis(model));
}

TEST_F(Driver, KeptWarmStartNoLongerStandsForTheBasis) {
  // A warm start kept for the simplex start (TORV_PAR_SPXSTARTUSE 2) is
  // consumed: still usable by the start, no longer the given basis.
  const int vb[] = {0, -1}, cb[] = {-1, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  ASSERT_EQ(model->warmstart->basisstate, 2);
  env()->TORV_PAR_SPXSTARTUSE = 2;
  model->status = STATUS_OPTIMAL;  // the previous solve of this record was optimal
  s.runs = {{0, STATUS_OPTIMAL, 0, 0, [](LpWork *lp) { EXPECT_EQ(lp->vstat[0], 0); }}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->warmstart->basisstate, 3);
  EXPECT_TRUE(haswarmbasis(model));
  EXPECT_GT(model->warmstart->count, 0);
  // After a solve that was not optimal the counts go stale.
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  freelpwork(env(), &model->lpwork);
  model->status = STATUS_INFEASIBLE;
  s.runs.push_back({});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->warmstart->basisstate, 3);
  EXPECT_LT(model->warmstart->count, 0);
  EXPECT_FALSE(haswarmbasis(model));
}

TEST_F(Driver, StoreGrowthsOfARunSizeTheNextFactor) {
  hooks.setuplufactor = nullptr;  // the real factor record
  s.runs = {{0, STATUS_OPTIMAL, 3, 1, [](LpWork *lp) { lp->lufactor->storegrowths = 2; }}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(pd()->lugrowths, 2);
  // The next set-up starts from it; fewer growths in that run keep it.
  freelpwork(env(), &model->lpwork);
  s.runs.push_back({0, STATUS_OPTIMAL, 3, 1, [](LpWork *lp) {
                      EXPECT_EQ(lp->lugrowths, 2);
                      lp->lufactor->storegrowths = 1;
                    }});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(pd()->lugrowths, 2);
  // A factor over another factor's arrays tells nothing about this problem.
  freelpwork(env(), &model->lpwork);
  s.runs.push_back({0, STATUS_OPTIMAL, 3, 1, [](LpWork *lp) {
                      lp->lufactor->storegrowths = 5;
                      lusetsharemode(lp->lufactor, 1);
                    }});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(pd()->lugrowths, 2);
  // Neither does a run without a double factor.
  freelpwork(env(), &model->lpwork);
  env()->Quad = 1;
  s.runs.push_back({0, STATUS_OPTIMAL, 3, 1, [](LpWork *lp) { lp->lufactorquad->storegrowths = 7; }});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(pd()->lugrowths, 2);
  // A reset forgets it.
  ASSERT_EQ(TVKreset(reinterpret_cast<TVKmodel *>(model), 0), 0);
  EXPECT_EQ(pd()->lugrowths, 0);
}

TEST_F(Driver, RootRelaxationPrintsTheClosingLine) {
  setwallclockhook(fakeclock);
  workcounterinit(&wc, 1);
  env()->relaxlog = 1;
  // The relaxation log starts once the first display interval has passed.
  s.runs = {{0, STATUS_OPTIMAL, 6, 2.5, [](LpWork *) { clocknow += 6; }}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(joined(),
            "\nRoot simplex log...\n\nIteration    Objective       Primal Inf.    Dual Inf.      Time\n"
            "       6    2.5000000e+00   0.000000e+00   0.000000e+00      6s\n");
  // Not before it.
  lines.clear();
  freelpwork(env(), &model->lpwork);
  s.runs.push_back({0, STATUS_OPTIMAL, 6, 2.5});
  workcounterinit(&wc, 1);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(lines.empty());
  // Nor for a problem that presolve classed 2 or higher.
  freelpwork(env(), &model->lpwork);
  pd()->classword = 2;
  s.runs.push_back({0, STATUS_OPTIMAL, 6, 2.5, [](LpWork *) { clocknow += 6; }});
  workcounterinit(&wc, 1);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(count("       6    2.5000000e+00   0.000000e+00   0.000000e+00      6s\n"), 0);
  EXPECT_EQ(count("Iteration    Objective       Primal Inf.    Dual Inf.      Time\n"), 0);
}

TEST_F(Driver, SeedAndDynamicRowsAreRestored) {
  int row = 1;
  ASSERT_EQ(excludedynrows(model, 1, &row), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
  uint64_t seed = model->randstate;
  const int32_t *len = pd()->vlen;
  s.runs = {{0, STATUS_OPTIMAL, 1, 0, [](LpWork *lp) {
               EXPECT_EQ(lp->model->randstate, static_cast<uint64_t>(lp->model->env->Seed) + 101);
               EXPECT_EQ(lp->rhs[1], 0.0);
             }}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->randstate, seed);
  EXPECT_EQ(pd()->vlen, len);
  EXPECT_EQ(pd()->rhs[1], 5 * (pd()->rowscale ? pd()->rowscale[1] : 1.0));
}

// Problem data without room for the slacks behind the columns (the update
// keeps that room; other makers of problem data may not) get it from the
// set-up, also while dynamic rows are hidden.
TEST_F(Driver, SlackRoomGrowsWhileRowsAreHidden) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  for (int k = 0; k < 3; k++) ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '<', 8 + k, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  int row = 3;
  ASSERT_EQ(excludedynrows(model, 1, &row), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  pd()->colcap = pd()->numvars;
  s.runs = {{0, STATUS_OPTIMAL, 1, 0, [](LpWork *lp) {
               EXPECT_EQ(lp->ub[2 + 4], 1e30);
               EXPECT_EQ(lp->rhs[3], 0.0);
               EXPECT_EQ(lp->collen[1], 4);
             }}};
  ASSERT_EQ(run(), 0);
  EXPECT_GE(pd()->colcap, 7);
  EXPECT_EQ(pd()->vlen[1], 5);
  EXPECT_EQ(pd()->rhs[3], 9 * (pd()->rowscale ? pd()->rowscale[3] : 1.0));
}

// ---- Limits through the checks every loop makes ------------------------

TEST_F(Driver, IterationLimitStopsAtTheLimit) {
  hooks.dualsimplex = limited;
  env()->IterationLimit = 25;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_ITERATION_LIMIT);
  EXPECT_EQ(q()->itercount, 25);
}

TEST_F(Driver, WorkLimitStopsAtTheSameIterationEveryRun) {
  hooks.dualsimplex = limited;
  double iters[2];
  for (double &it : iters) {
    freelpwork(env(), &model->lpwork);
    workcounterinit(&wc, 1);
    env()->WorkLimit = 1e-3;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(model->status, STATUS_WORK_LIMIT);
    it = q()->itercount;
  }
  EXPECT_EQ(iters[0], iters[1]);
  EXPECT_GT(iters[0], 100);
  EXPECT_LT(iters[0], 1e6 / 1300 + 2);
}

TEST_F(Driver, TerminateStopsTheRun) {
  hooks.dualsimplex = limited;
  stopat = 17;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_INTERRUPTED);
  EXPECT_EQ(q()->itercount, 17);
}

TEST_F(Driver, TimeLimitsStopTheRun) {
  hooks.dualsimplex = limited;
  setwallclockhook(fakeclock);
  workcounterinit(&wc, 1);
  clocknow += 20;
  env()->TimeLimit = 10;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_TIME_LIMIT);
  EXPECT_EQ(q()->itercount, 0);
  // The soft limit waits for the first five iterations.
  env()->TimeLimit = 1e100;
  env()->TORV_PAR_TIMESOFTLIMIT = 5;
  freelpwork(env(), &model->lpwork);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(model->status, STATUS_TIME_LIMIT);
  EXPECT_EQ(q()->itercount, 5);
}
