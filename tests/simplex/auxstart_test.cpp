// The auxiliary LPs of the simplex starts, in both precisions: the primal
// start's feasibility sub-problem (the LP with a zero objective presolved,
// its presolved LP solved until feasible, the basis and values mapped back)
// and the dual start's LP with zero bounds and right-hand sides, whose
// optimal basis is dual feasible for the LP itself. Each runs where its
// conditions hold (LpWork::auxstart records it) and the final answer meets
// the optimality conditions computed from the model data.
#include <cmath>
#include <cstdint>
#include <vector>

#include "dualfixture.h"
#include "primalfixture.h"
#include "env/limits.h"
#include "simplex/auxlp.h"
#include "simplex/dualwork.h"

using namespace tvktest;

namespace {

// A small deterministic generator, so that the models are the same on
// every run.
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed) {}
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  int below(int k) { return static_cast<int>(next() % static_cast<uint32_t>(k)); }
  double unit() { return (next() + 0.5) / 4294967296.0; }
};

// min c x s.t. A x >= 1, 0 <= x, with c > 0 and A >= 0: x = 0 leaves every
// row unsatisfied, and every column pushes its rows one way.
LpData coveringlp(int m, int n, uint64_t seed) {
  Lcg g(seed);
  LpData d;
  for (int i = 0; i < m; i++) d.row('>', 1 + g.below(3));
  for (int j = 0; j < n; j++) {
    int len = 2 + g.below(3);
    std::vector<std::pair<int, double>> e;
    for (int t = 0; t < len; t++) {
      int i = g.below(m);
      bool seen = false;
      for (auto &p : e) seen = seen || p.first == i;
      if (!seen) e.push_back({i, 1 + g.below(4)});
    }
    d.col(1 + g.below(9), 0, j % 7 == 0 ? 3 : 1e100, e);
  }
  // Every row gets a column of its own, so that the LP is feasible.
  for (int i = 0; i < m; i++) d.col(20, 0, 1e100, {{i, 1}});
  return d;
}

struct PrimalAux : PrimalLp {
  // Runs the primal simplex alone in the given precision.
  void run(int quad) {
    alone();
    env()->Quad = quad;
    ASSERT_EQ(solve(), 0) << joined();
  }
  bool fromsubproblem() const { return (lp()->auxstart & tvk::AUX_FEASIBILITY) != 0; }
  PrimalSolution answer(int quad) { return quad ? solution<tvk::quad>() : solution<double>(); }
};

TEST_F(PrimalAux, FeasibilitySubproblemGivesTheStart) {
  // The covering LP meets every condition: presolve with dual reductions
  // on, a nonzero moderate objective, a crash point that leaves rows
  // unsatisfied and one-signed columns. The start comes from the
  // sub-problem, the answer is optimal, and it is the answer of the run
  // without presolve (which never tries the sub-problem).
  LpData d = coveringlp(40, 90, 7);
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad ? "binary128" : "double");
    loaddata(d);
    env()->Presolve = 0;
    run(quad);
    ASSERT_EQ(status(), 2);
    EXPECT_FALSE(fromsubproblem());
    double plain = objective(answer(quad));
    double plainiters = lp()->itercount + lp()->runiters;

    loaddata(d);
    run(quad);
    ASSERT_EQ(status(), 2);
    EXPECT_EQ(lp()->precision, quad);
    EXPECT_TRUE(fromsubproblem());
    // No count of the sub-solve's iterations is asked for: with a zero
    // objective the column pass of its presolve moves every column up, to
    // its bound or, without one, taking its covering rows along, so the
    // presolve may settle the sub-problem without a simplex iteration.
    PrimalSolution s = answer(quad);
    checkoptimal(s);
    EXPECT_NEAR(objective(s), plain, 1e-7 * (1 + std::fabs(plain)));
    // The primal starts where the sub-solve left phase one behind.
    EXPECT_LT(lp()->runiters, plainiters);
  }
}

TEST_F(PrimalAux, FeasibilitySubproblemOnlyWhereItsConditionsHold) {
  // Each case breaks one condition of the covering LP; the sub-problem
  // stays out and the primal still solves the LP.
  struct Case {
    const char *what;
    void (*change)(LpData *, tvk::Env *);  // the data before loading, then the environment
  };
  const Case cases[] = {
      {"Presolve 0", [](LpData *, tvk::Env *e) { if (e) e->Presolve = 0; }},
      {"PrePasses 0", [](LpData *, tvk::Env *e) { if (e) e->PrePasses = 0; }},
      {"DualReductions 0", [](LpData *, tvk::Env *e) { if (e) e->DualReductions = 0; }},
      {"PreCrush 1", [](LpData *, tvk::Env *e) { if (e) e->PreCrush = 1; }},
      {"all costs zero", [](LpData *d, tvk::Env *) { if (d) d->obj.assign(d->n, 0.0); }},
      {"a cost above 1e8", [](LpData *d, tvk::Env *) { if (d) d->obj[3] = 2e8; }},
      {"a start that meets every row", [](LpData *d, tvk::Env *) {
         if (!d) return;
         // Rows of at most: x = 0 satisfies them (and the LP is bounded).
         d->rsense.assign(d->m, '<');
         for (double &c : d->obj) c = -c;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LpData d = coveringlp(30, 60, 11);
    c.change(&d, nullptr);
    loaddata(d);
    c.change(nullptr, env());
    run(0);
    ASSERT_EQ(status(), 2);
    EXPECT_FALSE(fromsubproblem());
    checkoptimal(solution());
  }
}

TEST_F(PrimalAux, FeasibilitySubproblemProvesInfeasibility) {
  // Each pair of x0, x1, x2 sums to at least 3, so all three to at least
  // 4.5, but r3 holds them to 4: no bound of one row shows it, the phase
  // one of the sub-solve does, and the LP ends infeasible from its start.
  LpData d;
  for (int i = 0; i < 3; i++) d.row('>', 3);
  d.row('<', 4);
  d.col(1, 0, 1e100, {{0, 1}, {2, 1}, {3, 1}});
  d.col(2, 0, 1e100, {{0, 1}, {1, 1}, {3, 1}});
  d.col(3, 0, 1e100, {{1, 1}, {2, 1}, {3, 1}});
  d.col(1, 0, 1e100, {{3, 1}});
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad ? "binary128" : "double");
    loaddata(d);
    run(quad);
    EXPECT_EQ(status(), tvk::STATUS_INFEASIBLE);
    EXPECT_GT(lp()->itercount, 0);  // the sub-solve's pivots
    EXPECT_EQ(lp()->runiters, 0);   // none of the LP's own
    // Without presolve the primal finds it with pivots of its own.
    loaddata(d);
    env()->Presolve = 0;
    run(quad);
    EXPECT_EQ(status(), tvk::STATUS_INFEASIBLE);
    EXPECT_EQ(lp()->itercount, 0);
    EXPECT_GT(lp()->runiters, 0);
  }
}

}  // namespace

namespace {

// The dual start alone on a model's record, in the given precision.
struct DualStartRun : DualTest {
  tvk::Model *model = nullptr;
  tvk::WorkCounter work{};
  void TearDown() override {
    if (model) TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    DualTest::TearDown();
  }
  void prepare(const Lp &d, int quad) {
    if (model) TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = load(d);
    ASSERT_NE(model, nullptr);
    model->env->OutputFlag = 0;
    model->env->Quad = quad;
    model->env->TORV_PAR_PRIMDUALSWITCH = 0;
    tvk::workcounterinit(&work, 0);
  }
  int start(int quad) {
    int rc = tvk::setuplpwork(model, 1, nullptr);
    if (rc) return rc;
    return quad ? tvk::dualstart<tvk::quad>(model, nullptr, &work) : tvk::dualstart<double>(model, nullptr, &work);
  }
  tvk::LpWork *lp() const { return model->lpwork; }
  // The start basis decided once more from scratch, on the record the dual
  // start set up, before the start's own free-column pivots act on it.
  template <class T> int basisonly(int *auxsolved) {
    tvk::LpWork *w = lp();
    tvk::LuFactorT<T> *f = tvk::lpfactor<T>(w);
    w->runiters = 0;
    return tvk::dualstartbasis<T>(w->model->env, w, w->m, w->n, nullptr, w->vstat, f->basishead, &f->fresh,
                                  w->infbound, w->lb, w->ub, tvk::djs<T>(w), w->rowbeg, w->rowlen, w->rowcol,
                                  w->rowval, auxsolved, &work);
  }
  int basisonly(int quad, int *auxsolved) {
    return quad ? basisonly<tvk::quad>(auxsolved) : basisonly<double>(auxsolved);
  }
  // The optimality conditions of the solve on a fresh copy of the data.
  void checkanswer(const Lp &d, const Solution &s) {
    ASSERT_EQ(s.code, 0);
    ASSERT_EQ(s.status, 2);
    tvk::Model *fresh = load(d);
    ASSERT_NE(fresh, nullptr);
    Solution c = s;
    Kkt k = checkkkt(fresh->pdata, c);
    EXPECT_LE(k.primal, 1e-6);
    EXPECT_LE(k.dual, 1e-6);
    EXPECT_LE(k.compl_, 1e-6);
    TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
  }
};

// 110 free columns of two entries each in 120 rows of at most: column t
// (t < 100) meets rows t and t + 1, and columns 100..109 repeat columns
// 0, 10, ..., 90. The free-column crash brings them all into the basis,
// where each repeated pair is singular. Forty columns x >= 0 cover the
// rows; y = -1 is dual feasible, so the LP is bounded.
Lp freecolumnlp() {
  Lp d;
  int m = 120;
  for (int i = 0; i < m; i++) d.row('<', 1 + i % 5);
  for (int t = 0; t < 100; t++) d.col(-2, -1e100, 1e100, {{t, 1}, {t + 1, 1}});
  for (int t = 0; t < 10; t++) d.col(-2, -1e100, 1e100, {{10 * t, 1}, {10 * t + 1, 1}});
  for (int t = 0; t < 40; t++) d.col(0, 0, 1e100, {{t, 1}, {t + 40, 1}, {t + 80, 1}});
  return d;
}

TEST_F(DualStartRun, FreeColumnCrashKeepsAnIndependentSubset) {
  // With TORV_PAR_CROSSOVERLU at most 1 the dependent-row finder drops one
  // column of each repeated pair, and the crash counts only the columns it
  // kept; above 1 the crash basis stays whole for the factorisation to
  // repair. Every setting solves the LP.
  Lp d = freecolumnlp();
  for (int quad : {0, 1}) {
    for (int lu : {-1, 0, 2}) {
      SCOPED_TRACE(std::string(quad ? "binary128" : "double") + " CrossoverLU " + std::to_string(lu));
      prepare(d, quad);
      model->env->TORV_PAR_CROSSOVERLU = lu;
      ASSERT_EQ(start(quad), 0);
      tvk::LpWork *w = lp();
      ASSERT_EQ(w->status, 1);
      int aux = -1;
      ASSERT_EQ(basisonly(quad, &aux), 0);
      EXPECT_EQ(aux, 0);
      int basicfree = 0, pairs = 0;
      for (int j = 0; j < 110; j++) basicfree += w->vstat[j] >= 0;
      for (int t = 0; t < 10; t++) pairs += w->vstat[10 * t] >= 0 && w->vstat[100 + t] >= 0;
      std::vector<int> seen(w->m, 0);
      const int32_t *head = quad ? w->lufactorquad->basishead : w->lufactor->basishead;
      for (int p = 0; p < w->m; p++) {
        ASSERT_GE(head[p], 0);
        EXPECT_EQ(w->vstat[head[p]], p);
      }
      if (lu <= 1) {
        EXPECT_EQ(w->repairmode, 0);
        EXPECT_EQ(pairs, 0);
        EXPECT_EQ(basicfree, 100);
      } else {
        EXPECT_EQ(w->repairmode, 3);
        EXPECT_GT(pairs, 0);
        EXPECT_EQ(basicfree, 101);
      }
      // The 101 crashed columns count as 21 iterations: the finder kept
      // more pivots (slacks included) than that.
      EXPECT_EQ(w->runiters, 21);
      Solution s = solvedual(model);
      checkanswer(d, s);
    }
  }
}

// One violated row x0 - x1 - x2 <= rhs in the slack basis, every column
// at its lower bound: x0 in [0, 10] at no cost, x1 with the cost and lower
// bound given (upper 10), x2 at cost 3 on the bounds given.
Lp violatedrowlp(double x1cost, double x1lb, double x2lb, double x2ub, double rhs) {
  Lp d;
  d.row('<', rhs);
  d.col(0, 0, 10, {{0, 1}});
  d.col(x1cost, x1lb, 10, {{0, -1}});
  d.col(3, x2lb, x2ub, {{0, -1}});
  return d;
}

TEST_F(DualStartRun, ViolatedRowCrashPivotsWhereTheStepIsPositive) {
  // x1 at a lower bound of 1 with a zero reduced cost moves against the
  // row but does not hold the step at zero: x2 enters at the row, the
  // slack leaves to its bound with the positive step as reduced cost, and
  // x1, whose reduced cost turns negative, goes to its upper bound. At a
  // lower bound of 0 x1 voids the row and the plain slack basis stays. A
  // fixed x2 at a nonzero value takes no part in the ratios even with the
  // largest one: x1, at cost 1, enters instead and x2 stays fixed.
  struct Case {
    const char *what;
    double x1cost, x1lb, x2lb, x2ub, rhs;
    int status[4];  // x0, x1, x2, the slack
  } cases[] = {
      {"x1 at a nonzero bound", 0, 1, 0, 10, -4, {-1, -2, 0, -1}},
      {"x1 at a zero bound", 0, 0, 0, 10, -4, {-1, -1, -1, 0}},
      {"x2 fixed at 2", 1, 1, 2, 2, -5, {-1, 0, -4, -1}},
  };
  for (const Case &c : cases) {
    for (int quad : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (quad ? " binary128" : " double"));
      Lp d = violatedrowlp(c.x1cost, c.x1lb, c.x2lb, c.x2ub, c.rhs);
      prepare(d, quad);
      ASSERT_EQ(start(quad), 0);
      tvk::LpWork *w = lp();
      ASSERT_EQ(w->status, 1);
      int aux = -1;
      ASSERT_EQ(basisonly(quad, &aux), 0);
      for (int j = 0; j < 4; j++) EXPECT_EQ(w->vstat[j], c.status[j]) << j;
      bool crashed = c.status[3] < 0;
      const int32_t *head = quad ? w->lufactorquad->basishead : w->lufactor->basishead;
      EXPECT_EQ(w->vstat[head[0]], 0);
      EXPECT_EQ(quad ? w->lufactorquad->fresh : w->lufactor->fresh, crashed ? 0 : 1);
      // The slack's reduced cost is the dual step the crash took.
      double dslack = quad ? static_cast<double>(tvk::djs<tvk::quad>(w)[3]) : tvk::djs<double>(w)[3];
      if (crashed) {
        EXPECT_GT(dslack, 0);
      }
      Solution s = solvedual(model);
      checkanswer(d, s);
    }
  }
}

}  // namespace

namespace {

// A flow core and many knapsack groups. The core is a flow LP on 50 nodes
// with 300 arcs (the arc leaves node a, +1, and enters node b, -1; A x = b
// with b = A x0 for some x0 >= 0) whose costs c = y_a - y_b + r (r >= 0)
// make the node potentials y dual feasible; the first `free` arcs have no
// bounds (and r = 0), arc `free` is boxed when `boxed`. Each group is a
// row sum x <= cap over 100 columns of costs -1..-9. Every group column
// and about half of the arcs start at an infinite bound with a reduced
// cost of the wrong sign. With zero bounds and right-hand sides the group
// rows force their columns to 0 and presolve leaves the core.
Lp widelp(int free, bool boxed, uint64_t seed, int groups = 1000) {
  Lcg g(seed);
  const int nodes = 50, arcs = 300, width = 100;
  std::vector<double> y(nodes);
  for (double &v : y) v = g.below(1000) / 100.0;
  Lp d;
  std::vector<double> b(nodes, 0.0);
  for (int k = 0; k < arcs; k++) {
    int a = g.below(nodes), c = g.below(nodes - 1);
    if (c >= a) c++;
    double x0 = g.below(4) == 0 ? 1 + g.below(5) : 0;
    b[a] += x0;
    b[c] -= x0;
    double r = k < free || g.below(3) == 0 ? 0 : g.below(100) / 50.0;
    d.col(y[a] - y[c] + r, k < free ? -1e100 : 0, boxed && k == free ? 5 : 1e100, {{a, 1}, {c, -1}});
  }
  for (int i = 0; i < nodes; i++) d.row('=', b[i]);
  for (int t = 0; t < groups; t++) {
    d.row('<', 10 + g.below(90));
    for (int k = 0; k < width; k++) d.col(-1 - g.below(9), 0, 1e100, {{nodes + t, 1}});
  }
  return d;
}

bool fromauxiliary(const tvk::LpWork *w) { return (w->auxstart & tvk::AUX_DUALSTART) != 0; }

TEST_F(DualStartRun, AuxiliaryLpWithZeroBoundsGivesTheStart) {
  // A wide LP with a boxed column and many columns that no bound flip
  // makes dual feasible: the dual starts from the optimal basis of the LP
  // with zero bounds and right-hand sides (presolved to the flow core and
  // solved), which is dual feasible here, and needs a fraction of the
  // pivots of the start without it; the answer is the same.
  Lp d = widelp(0, true, 3);
  prepare(d, 0);
  model->env->Presolve = 0;
  Solution plain = solvedual(model);
  ASSERT_FALSE(fromauxiliary(lp()));
  checkanswer(d, plain);
  double plainiters = lp()->itercount + lp()->runiters;
  for (int quad : {0, 1}) {
    SCOPED_TRACE(quad ? "binary128" : "double");
    prepare(d, quad);
    Solution s = solvedual(model);
    tvk::LpWork *w = lp();
    EXPECT_EQ(w->precision, quad);
    EXPECT_TRUE(fromauxiliary(w));
    EXPECT_GE(w->itercount, 1);  // the sub-solve's pivots
    EXPECT_LT(w->itercount + w->runiters, 0.5 * plainiters);
    checkanswer(d, s);
    EXPECT_NEAR(s.obj, plain.obj, 1e-9 * (1 + std::fabs(plain.obj)));
  }
}

TEST_F(DualStartRun, AuxiliaryLpWithFixedColumnsGivesTheStart) {
  // Without a boxed column but with more free columns than a tenth of the
  // rows, the auxiliary LP fixes every column with a finite bound at 0.
  Lp d = widelp(120, false, 5);
  prepare(d, 0);
  Solution s = solvedual(model);
  EXPECT_TRUE(fromauxiliary(lp()));
  checkanswer(d, s);
}

TEST_F(DualStartRun, AuxiliaryLpOnlyWhereItsConditionsHold) {
  // The start alone, on unscaled data so that the bounds and costs the
  // conditions read are the ones given.
  struct Case {
    const char *what;
    bool runs;
    int groups;
    void (*data)(Lp &);
    void (*params)(tvk::Env *);
  };
  auto none = [](Lp &) {};
  auto keep = [](tvk::Env *) {};
  const Case cases[] = {
      {"all conditions hold", true, 1000, none, keep},
      {"fewer than 100000 columns", false, 996, none, keep},
      {"Presolve 0", false, 1000, none, [](tvk::Env *e) { e->Presolve = 0; }},
      {"PrePasses 0", false, 1000, none, [](tvk::Env *e) { e->PrePasses = 0; }},
      {"a bound of 1e9", false, 1000, [](Lp &d) { d.ub[0] = 1e9; }, keep},
      {"a cost of 1e6 and a bound of 1e6", false, 1000,
       [](Lp &d) {
         d.ub[0] = 1e6;
         d.obj[400] = -1e6;
       },
       keep},
      {"a cost of 1e6 and small bounds", true, 1000, [](Lp &d) { d.obj[400] = -1e6; }, keep},
      {"few columns at the wrong bound", false, 1000,
       [](Lp &d) {
         for (int j = 300; j < d.n; j++) d.obj[j] = -d.obj[j];
       },
       keep},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lp d = widelp(0, true, 3, c.groups);
    c.data(d);
    prepare(d, 0);
    model->env->ScaleFlag = 0;
    c.params(model->env);
    ASSERT_EQ(start(0), 0);
    EXPECT_EQ(lp()->status, 1);
    EXPECT_EQ(fromauxiliary(lp()), c.runs);
  }
}

TEST_F(DualStartRun, AuxiliaryLpAtALimitGivesBackTheData) {
  // The sub-solve stops at the iteration limit: the LP ends with that
  // status, its bounds and right-hand sides as they were.
  Lp d = widelp(0, true, 3);
  prepare(d, 0);
  model->env->ScaleFlag = 0;
  model->env->IterationLimit = 10;
  Solution s = solvedual(model);
  EXPECT_EQ(s.status, tvk::STATUS_ITERATION_LIMIT);
  EXPECT_FALSE(fromauxiliary(lp()));
  EXPECT_EQ(lp()->itercount, 10);
  EXPECT_EQ(lp()->runiters, 0);
  tvk::Model *fresh = load(d);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(DataImage::of(model->pdata) == DataImage::of(fresh->pdata));
  TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
}

}  // namespace
