// The core dispatch's own rules: the parameter sandbox, the method choice
// for continuous models and the warning about time spent in updates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "env/param.h"
#include "lp/solrec.h"
#include "solve/solve.h"
#include "solvefixture.h"

using namespace tvk;

namespace {

using Sandbox = SolveFixture;

// Every parameter a solve may change for itself.
const char *const sandboxed[] = {
    "Method",  "ConcurrentMethod", "Quad",   "Presolve", "DualReductions", "MIQCPMethod", "NonConvex",
    "PreCrush", "LPWarmStart", "GomoryPasses", "CutAggPasses", "BranchDir", "VarBranch", "CutPasses",
    "Cuts", "ObjScale", "RINS", "Heuristics", "MarkowitzTol", "SolutionTarget", "Seed", "OutputFlag",
    "UpdateMode", "ObjNumber", "ObjPassNumber", "ScenarioNumber", "SolutionNumber", "StartNumber",
    "DegenMoves", "TORV_PAR_SIMPLEXENDFAC", "TORV_PAR_MLALGSELECTION", "TORV_PAR_DUMP", "TORV_PAR_ASPIRE",
    "TORV_PAR_AGGMULTLIMIT", "TORV_PAR_CUTORTHTOL", "TORV_PAR_ROOTQCCUTTHR", "TORV_PAR_PRESYMMPASSES",
    "TORV_PAR_FORCESTART", "TORV_PAR_SCALINGSTATS", "TORV_PAR_NLBARLS", "TORV_PAR_ROOTPROBE", "TORV_PAR_NODEPROBE",
};

// Takes each listed parameter through a full round trip: its value is recorded, the sandbox is
// saved, the parameter is overwritten with one of its bounds, and the restored value is compared
// with the record.
TEST_F(Sandbox, RestoresEveryParameterItHolds) {
  make(2);
  Env *e = env();
  std::vector<double> before;
  for (const char *name : sandboxed) {
    int entry = findparam(e, name);
    // A name that is not found gives a negative entry, which must stop the test here because the
    // next line indexes the table with it.
    ASSERT_GE(entry, 0) << name;
    const ParamEntry &pe = e->paramindex->entries[entry];
    // Integer and floating values share one vector of doubles. An int32 fits a double exactly, so
    // the equality test at the end needs no tolerance.
    before.push_back(pe.type == PARAM_INT ? *intslot(e, entry) : *dblslot(e, entry));
  }
  ParamSandbox box;
  savesandbox(e, &box);
  for (const char *name : sandboxed) {
    int entry = findparam(e, name);
    const ParamEntry &pe = e->paramindex->entries[entry];
    // Picks a bound that differs from the default whenever the range has two ends. With range 0 to
    // 1, a default of 1 gives 0 and a default of 0 gives 1.
    double other = pe.def == pe.max ? pe.min : pe.max;
    if (pe.type == PARAM_INT)
      *intslot(e, entry) = static_cast<int32_t>(other);
    else
      *dblslot(e, entry) = other;
  }
  e->TORV_PAR_TRIGGERRESTART = 1;
  restoresandbox(e, &box);
  for (size_t k = 0; k < before.size(); k++) {
    int entry = findparam(e, sandboxed[k]);
    double now = e->paramindex->entries[entry].type == PARAM_INT ? *intslot(e, entry) : *dblslot(e, entry);
    EXPECT_EQ(now, before[k]) << sandboxed[k];
  }
  // Cleared, not restored: a restart request belongs to one solve.
  EXPECT_EQ(e->TORV_PAR_TRIGGERRESTART, 0);
}

TEST_F(Sandbox, KeepsTheForceStartValueTheSolveBeganWith) {
  make(2);
  env()->TORV_PAR_FORCESTART = 1;
  ParamSandbox box;
  savesandbox(env(), &box);
  env()->TORV_PAR_FORCESTART = 0;
  // The environment already holds 0 here, so an answer of 1 can only come from the saved copy.
  EXPECT_EQ(sandboxforcestart(&box), 1);
}

struct Choice : SolveFixture {
  // Runs the choice alone, without a solve. It returns a value, so it has to use EXPECT: the
  // ASSERT macros work only in functions returning void.
  MethodChoice choose(int expectrc = 0) {
    MethodChoice c{};
    EXPECT_EQ(choosemethod(model, &c, nullptr), expectrc);
    return c;
  }
  // One basic row (0) and every variable nonbasic (-1) form a complete basis for a model with a
  // single constraint. The constraint array has length 1, so this helper fits only one-row models.
  // The update comes last so that the model holds the basis before a choice is made.
  void basis() {
    std::vector<int> vb(static_cast<size_t>(model->pdata->numvars), -1), cb(1, 0);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, model->pdata->numvars, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 1, cb.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  // Gives an all-zero primal vector and a single dual value, again for one-row models.
  void starts() {
    std::vector<double> p(static_cast<size_t>(model->pdata->numvars), 0.0), d(1, 0.0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, model->pdata->numvars, p.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, 1, d.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
};

// Tests both sides of the size limit: 29999 nonzeros still give dual simplex (1), 30000 give
// concurrent (3).
TEST_F(Choice, SizeDecidesBetweenDualSimplexAndConcurrent) {
  struct Case {
    int nonzeros;
    int method;
  } cases[] = {{29999, 1}, {30000, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nonzeros);
    make(c.nonzeros, c.nonzeros);
    ASSERT_EQ(model->pdata->numnz, c.nonzeros);
    MethodChoice m = choose();
    EXPECT_EQ(m.method, c.method);
    EXPECT_EQ(m.crossover, 1);
    // Only a simplex choice is kept as the method that solved the LP.
    EXPECT_EQ(m.remembered, c.method == 1 ? 1 : -1);
    // The choice also writes to the environment, not only to the returned struct: the automatic
    // warm start is settled as 1 here.
    EXPECT_EQ(env()->LPWarmStart, 1);
  }
}

// In the table -1 leaves a parameter automatic. Start vectors alone lead to barrier (2), but with
// Crossover 0 the same vectors lead to dual simplex (1).
TEST_F(Choice, WarmStartsAndParametersChooseTheMethod) {
  struct Case {
    const char *name;
    int method, warm, presolve, crossover, network;
    bool basis, starts;
    int expect;
  } cases[] = {
      {"host's method", 0, -1, -1, -1, -1, false, false, 0},
      {"network", 2, -1, -1, -1, 1, false, false, 0},
      {"basis", -1, -1, -1, -1, -1, true, false, 1},
      // A basis that warm start 2 turns into both start vectors on the
      // presolved model goes to the barrier's crossover.
      {"basis, warm start 2", -1, 2, -1, -1, -1, true, false, 2},
      {"basis, warm start 2 without presolve", -1, 2, 0, -1, -1, true, false, 1},
      {"basis, warm start 2 without crossover", -1, 2, -1, 0, -1, true, false, 1},
      {"basis ignored", -1, 0, -1, -1, -1, true, false, 1},
      {"starts", -1, -1, -1, -1, -1, false, true, 2},
      {"starts without crossover", -1, -1, -1, 0, -1, false, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own model, so a basis or start vectors from one case cannot decide the
    // next.
    make(3, 3);
    if (c.basis) basis();
    if (c.starts) starts();
    Env *e = env();
    e->Method = c.method;
    e->LPWarmStart = c.warm;
    e->Presolve = c.presolve;
    e->Crossover = c.crossover;
    e->NetworkAlg = c.network;
    EXPECT_EQ(choose().method, c.expect);
    // Choosing the network algorithm must also leave the model marked as not warm started.
    if (c.network == 1) {
      EXPECT_FALSE(model->warmstart);
    }
  }
}

TEST_F(Choice, WarmStartMinusOneBecomesTwoOnlyForPdhg) {
  for (int method : {-1, 1, 6}) {
    SCOPED_TRACE(method);
    make(2, 2);
    env()->Method = method;
    choose();
    EXPECT_EQ(env()->LPWarmStart, method == 6 ? 2 : 1);
  }
}

// Target 1 with four threads selects concurrent (3) and target 0 selects barrier (2). Both results
// are also stored in the environment's Method.
TEST_F(Choice, SolutionTargetOverridesTheAutomaticChoice) {
  make(3, 3);
  env()->SolutionTarget = 1;
  env()->Threads = 4;
  MethodChoice m = choose();
  EXPECT_EQ(m.method, 3);
  EXPECT_EQ(env()->Method, 3);
  // All objective coefficients equal: no primal simplex preference.
  EXPECT_EQ(env()->ConcurrentMethod, -1);

  make(3, 3);
  // One coefficient of 5 makes the objective uneven, which turns ConcurrentMethod from -1 into 1
  // under otherwise equal settings.
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 0, 5.0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  env()->SolutionTarget = 1;
  env()->Threads = 4;
  choose();
  EXPECT_EQ(env()->ConcurrentMethod, 1);

  // A new model is needed because the previous choice stored its result in Method, where it would
  // count as a method set by the host.
  make(3, 3);
  env()->SolutionTarget = 0;
  m = choose();
  EXPECT_EQ(m.method, 2);
  EXPECT_EQ(env()->Method, 2);

  // A host's own method is never overridden.
  make(3, 3);
  env()->SolutionTarget = 0;
  env()->Method = 1;
  EXPECT_EQ(choose().method, 1);
}

// Adds the square of variable 0 to the objective, then asks for methods that quadratic models
// cannot use. Concurrent falls back to dual simplex and PDHG to barrier, each with its own
// warning.
TEST_F(Choice, QuadraticModelsTakeTheirMethods) {
  make(2, 2);
  const int qr[] = {0}, qc[] = {0};
  const double qv[] = {1.0};
  ASSERT_EQ(TVKaddqpterms(h, 1, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  env()->TORV_PAR_QPSDCHECK = 0;
  env()->Method = 3;
  lines.clear();
  MethodChoice m = choose();
  EXPECT_EQ(m.method, 1);
  EXPECT_EQ(m.crossover, 0);
  EXPECT_EQ(logged("Warning: Concurrent optimizer not supported for QP models\n"), 1);
  EXPECT_EQ(logged("         Using dual simplex\n"), 1);
  env()->Method = 6;
  EXPECT_EQ(choose().method, 2);
  EXPECT_EQ(logged("Warning: PDHG not available for quadratic models.\n"), 1);
  // The automatic choice takes the barrier once it is in the library, the
  // dual QP simplex until then.
  env()->Method = -1;
  EXPECT_EQ(choose().method, tvk::BARRIER_AVAILABLE ? 2 : 1);
  // The positive semi-definiteness test waits for the solve when presolve
  // would find non-convexity itself.
  env()->TORV_PAR_QPSDCHECK = -1;
  env()->NonConvex = -1;
  m = choose();
  EXPECT_EQ(m.deferpsd, 1);
}

TEST_F(Choice, QuadraticConstraintsTakeTheBarrier) {
  make(2, 2);
  const int lind[] = {0}, qr[] = {1}, qc[] = {1};
  const double lval[] = {1.0}, qv[] = {1.0};
  // The constraint reads x0 + x1 * x1 <= 4. The requested dual simplex is replaced by barrier, and
  // crossover is turned off.
  ASSERT_EQ(TVKaddqconstr(h, 1, lind, lval, 1, qr, qc, qv, '<', 4.0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  env()->Method = 1;
  lines.clear();
  MethodChoice m = choose();
  EXPECT_EQ(m.method, 2);
  EXPECT_EQ(m.crossover, 0);
  EXPECT_EQ(logged("Warning: Only barrier available for SOCP models\n"), 1);
}

using Trim = SolveFixture;

TEST_F(Trim, ALazyArrayOfZerosIsReleasedBeforeTheSolve) {
  for (int value : {0, 1}) {
    SCOPED_TRACE(value);
    make(2, 2);
    ASSERT_EQ(TVKsetintattrelement(h, "Lazy", 0, value), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    // Even writing a zero creates the array, so the case with value 0 really has something to
    // release.
    ASSERT_NE(model->lazy, nullptr);
    TVKoptimize(h);
    EXPECT_EQ(model->lazy != nullptr, value != 0);
    int got = -1;
    // Reading the attribute must work without the array too: after the release it still reports 0.
    EXPECT_EQ(TVKgetintattrelement(h, "Lazy", 0, &got), 0);
    EXPECT_EQ(got, value);
  }
}

using Updates = SolveFixture;

TEST_F(Updates, ExcessiveUpdateCostIsReportedOnceAndForgotten) {
  make(3, 3);
  // 1e7 + 10 (m + n) + 1000 nz + 10 k n with m = 1, n = 3, nz = 3, k = 0.
  double threshold = 1e7 + 40 + 3000;
  // The limit comes to 10003040. A cost exactly equal to it gives no warning, so the comparison is
  // strict, and the counter returns to zero even when nothing is reported.
  model->updatecost = threshold;
  warnupdatecost(model);
  EXPECT_EQ(logged("Warning: excessive time spent in model updates.\n"), 0);
  EXPECT_EQ(model->updatecost, 0.0);
  model->updatecost = threshold + 1;
  lines.clear();
  warnupdatecost(model);
  // Comparing the whole log, not just counting one line, also fixes the blank lines around the
  // warning and their order.
  EXPECT_EQ(lines, (std::vector<std::string>{"\n", "Warning: excessive time spent in model updates.\n",
                                             "Consider calling update less frequently.\n", "\n"}));
  EXPECT_EQ(model->updatecost, 0.0);
}

}  // namespace
