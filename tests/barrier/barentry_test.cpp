// The barrier entry: models it settles without the interior-point method,
// the route it takes, the parameters it restores, the interior-solution
// copy, the crossover predicate and the crossover start rules, and the
// barrier callback queries.
#include <cstring>

#include "../runtime/failalloc.h"
#include "barentryfixture.h"
#include "barrier/barrier.h"
#include "barrier/barriercb.h"
#include "barrier/barwork.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace barentry {
namespace {

using tvk::InteriorSol;

// ---- Models that never reach the interior-point method --------------------

TEST_F(BarEntry, LpWithoutRowsOrColumnsIsSolvedBySimplex) {
  struct Case {
    const char *name;
    Lp lp;
    int status;
    double obj;
  };
  Lp norows;
  norows.obj = {1, -2};
  norows.lb = {1, 0};
  norows.ub = {3, 4};
  Lp nocols;
  nocols.rsense = {'<'};
  nocols.rhs = {1};
  nocols.a = {{}};
  Lp nocolsinfeasible = nocols;
  nocolsinfeasible.rsense = {'>'};
  const Case cases[] = {
      {"no rows", norows, 2, 1 - 8},
      {"no columns", nocols, 2, 0},
      {"no columns, 0 >= 1", nocolsinfeasible, 3, NAN},
  };
  for (const Case &c : cases) {
    TVKmodel *m = load(c.lp);
    setint(m, "Method", 2);
    ASSERT_EQ(tvk::solvebarrier(internal(m), nullptr), 0) << c.name;
    EXPECT_EQ(status(m), c.status) << c.name;
    if (c.status == 2) {
      EXPECT_DOUBLE_EQ(objval(m), c.obj) << c.name;
    }
    EXPECT_EQ(menv(m)->Method, 2) << c.name;
    EXPECT_FALSE(startswith("Barrier")) << c.name << "\n" << log();
    lines.clear();
  }
}

// A stored interior answer that matches the model status is shown again
// with zero iterations and nothing is solved.
TEST_F(BarEntry, AlreadySolvedModelIsReportedWithoutWork) {
  struct Case {
    int status;
    const char *closing;
    const char *verdict;
  } cases[] = {
      {2, "Barrier solved model in 0 iterations and ", "Optimal objective 1.25000000e+01\n"},
      {3, "Barrier performed 0 iterations in ", "Model is infeasible\n"},
      {4, "Barrier performed 0 iterations in ", "Model is infeasible or unbounded\n"},
      {5, "Barrier performed 0 iterations in ", "Model is unbounded\n"},
  };
  for (const auto &c : cases) {
    TVKmodel *m = load(smalllp());
    tvk::Model *mod = internal(m);
    ASSERT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
    InteriorSol *sol = mod->interiorsol;
    sol->status = c.status;
    sol->objval = 12.5;
    sol->bariter = 17;
    mod->status = c.status;
    mod->solquality->itercount = 40;
    ASSERT_EQ(tvk::solvebarrier(mod, nullptr), 0) << c.status;
    EXPECT_EQ(mod->interiorsol, sol) << "the record is kept";
    EXPECT_EQ(sol->bariter, 0);
    EXPECT_EQ(mod->solquality->itercount, 0);
    EXPECT_EQ(mod->status, c.status);
    EXPECT_TRUE(startswith(c.closing)) << log();
    EXPECT_TRUE(logged(c.verdict)) << log();
    EXPECT_FALSE(startswith("Presolve")) << log();
    lines.clear();
  }
}

// A record whose status differs from the model's is no answer: the model
// is solved again (here by the simplex path of an LP without rows).
TEST_F(BarEntry, StaleInteriorRecordIsNotReportedAgain) {
  Lp lp;
  lp.obj = {1};
  lp.lb = {2};
  lp.ub = {5};
  TVKmodel *m = load(lp);
  tvk::Model *mod = internal(m);
  ASSERT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
  mod->interiorsol->status = 2;
  mod->status = 3;
  ASSERT_EQ(tvk::solvebarrier(mod, nullptr), 0);
  EXPECT_FALSE(startswith("Barrier solved model in 0 iterations")) << log();
  EXPECT_EQ(status(m), 2);
  EXPECT_DOUBLE_EQ(objval(m), 2);
}

// Presolve settles the LP completely; the objective constant is the answer
// unless the cutoff rules it out. Both senses, through the public entry.
TEST_F(BarEntry, PresolveThatRemovesEverythingEndsTheSolve) {
  struct Case {
    int sense;
    double cutoff;
    int status;
  } cases[] = {
      {1, 1e100, 2}, {1, 8, 2}, {1, 5, 6}, {-1, -1e100, 2}, {-1, -8, 2}, {-1, -6, 6},
  };
  for (const auto &c : cases) {
    TVKmodel *m = load(removablelp(c.sense));
    setint(m, "Method", 2);
    setint(m, "Crossover", 0);
    setdbl(m, "Cutoff", c.cutoff);
    ASSERT_EQ(TVKoptimize(m), 0);
    const std::string what = std::to_string(c.sense) + " " + std::to_string(c.cutoff);
    EXPECT_TRUE(logged("Presolve: All rows and columns removed\n")) << what << "\n" << log();
    EXPECT_TRUE(startswith("Barrier solved model in 0 iterations and ")) << what;
    EXPECT_EQ(status(m), c.status) << what << "\n" << log();
    if (c.status == 6) {
      EXPECT_TRUE(logged("Objective cutoff exceeded\n")) << what;
    } else {
      EXPECT_TRUE(logged(c.sense == 1 ? "Optimal objective 7.00000000e+00\n" : "Optimal objective -7.00000000e+00\n"))
          << what << "\n" << log();
      EXPECT_DOUBLE_EQ(objval(m), 7.0 * c.sense) << what;
      double x[2] = {0, 0};
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 2, x), 0);
      EXPECT_DOUBLE_EQ(x[0], 3) << what;
      EXPECT_DOUBLE_EQ(x[1], 1) << what;
    }
    double cutoff = 0;
    ASSERT_EQ(TVKgetdblparam(TVKgetenv(m), "Cutoff", &cutoff), 0);
    EXPECT_EQ(cutoff, c.cutoff) << what;
    lines.clear();
  }
}

// Presolve proves the LP infeasible (x <= 1 with x >= 2): the verdict
// line of the status it found, after a zero-iteration closing line.
TEST_F(BarEntry, PresolveThatDecidesTheModelEndsTheSolve) {
  Lp lp;
  lp.obj = {1, 1};
  lp.lb = {2, 0};
  lp.ub = {10, 10};
  lp.rsense = {'<'};
  lp.rhs = {1};
  lp.a = {{1, 1}};
  TVKmodel *m = load(lp);
  setint(m, "Method", 2);
  setint(m, "Crossover", 0);
  ASSERT_EQ(tvk::solvebarrier(internal(m), nullptr), 0);
  const int s = internal(m)->status;
  ASSERT_TRUE(s == 3 || s == 4) << s << "\n" << log();
  EXPECT_TRUE(startswith("Barrier solved model in 0 iterations and ")) << log();
  EXPECT_TRUE(logged(s == 3 ? "Model is infeasible\n" : "Model is infeasible or unbounded\n")) << log();
  EXPECT_FALSE(startswith("Presolved: ")) << log();
}

// The presolve label names a relaxation solve.
TEST_F(BarEntry, RootRelaxationPresolveLabel) {
  TVKmodel *m = load(removablelp(1));
  setint(m, "Method", 2);
  setint(m, "Crossover", 0);
  menv(m)->relaxlog = 1;
  ASSERT_EQ(tvk::solvebarrier(internal(m), nullptr), 0);
  menv(m)->relaxlog = 0;
  EXPECT_TRUE(logged("Root relaxation presolve: All rows and columns removed\n")) << log();
  EXPECT_TRUE(startswith("Root relaxation presolve time: ")) << log();
}

// Every allocation of a solve that presolve settles is refused in turn:
// each refusal is an error or a finished solve, the parameters the entry
// changes are back, and the model frees everything the call made.
TEST(BarEntryMemory, ParametersAndMemoryAfterRefusedAllocations) {
  tvktest::FailEnv fe;
  ASSERT_NE(fe.env, nullptr);
  tvk::Env *env = fe.env;
  env->OutputFlag = 0;
  env->Method = 2;
  const double obj[2] = {2, 1}, lb[2] = {0, 1}, ub[2] = {10, 5}, rhs[1] = {3};
  const char sense[1] = {'='};
  const int64_t beg[2] = {0, 1};
  const int len[2] = {1, 0}, ind[1] = {0};
  const double val[1] = {1};
  const double q[2] = {1, 0};
  const int qi[1] = {1};
  const double qv[1] = {q[0]};
  for (int quadratic = 0; quadratic < 2; quadratic++) {
    bool solved = false;
    for (int k = 0; k < 400 && !solved; k++) {
      const int baseline = fe.alloc.live;
      tvk::Model *m = nullptr;
      ASSERT_EQ(tvk::loadmodelinternal(env, &m, 0, 0, "t", 2, 1, 1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub,
                                       nullptr, quadratic, qi, qi, qv, nullptr, nullptr, 0),
                0);
      env->Crossover = quadratic ? -1 : 0;
      env->Cutoff = 1e100;
      fe.alloc.remaining = k;
      int rc = tvk::solvebarrier(m, nullptr);
      fe.alloc.remaining = -1;
      EXPECT_TRUE(rc == 0 || rc == 10001) << k << " " << rc;
      if (rc == 0 && m->status == 2) solved = true;
      EXPECT_EQ(env->Crossover, quadratic ? -1 : 0) << k;
      EXPECT_EQ(env->Cutoff, 1e100) << k;
      EXPECT_EQ(env->Method, 2) << k;
      tvk::freemodelinternal(&m);
      EXPECT_EQ(fe.alloc.live, baseline) << "after " << k << " allocations";
    }
    EXPECT_TRUE(solved) << quadratic;
  }
}

// ---- The route to the interior-point method --------------------------------

// Which models the entry presolves itself: those without crossover (with
// presolve on and no target of a non-basic solution) and the quadratic
// ones; the others go to the interior-point method as they are.
TEST_F(BarEntry, RouteFollowsCrossoverPresolveAndSolutionTarget) {
  struct Case {
    const char *name;
    bool quadratic;
    int crossover, presolve, target;
    bool presolved;
  } cases[] = {
      {"crossover off", false, 0, -1, -1, true},
      {"crossover off, presolve off", false, 0, 0, -1, false},
      {"crossover off, non-basic target", false, 0, -1, 1, false},
      {"crossover on", false, -1, -1, -1, false},
      {"crossover on, QP", true, -1, -1, -1, true},
  };
  for (const auto &c : cases) {
    Lp lp = smalllp();
    if (c.quadratic) {
      // min -3x - 2y + x^2 + y^2, convex.
      lp.sense = 1;
      lp.obj = {-3, -2};
      lp.qdiag = {1, 1};
    }
    TVKmodel *m = load(lp);
    setint(m, "Method", 2);
    setint(m, "Crossover", c.crossover);
    setint(m, "Presolve", c.presolve);
    setint(m, "SolutionTarget", c.target);
    ASSERT_EQ(tvk::solvebarrier(internal(m), nullptr), 0) << c.name << " " << TVKgeterrormsg(TVKgetenv(m));
    EXPECT_EQ(startswith("Presolve time: "), c.presolved) << c.name << "\n" << log();
    EXPECT_EQ(menv(m)->Crossover, c.crossover) << c.name;
    // The LP's optimum is 12 at (4, 0); the QP's unconstrained minimum
    // (1.5, 1) is feasible, with value -3.25.
    EXPECT_EQ(internal(m)->status, 2) << c.name;
    EXPECT_NEAR(result(m), c.quadratic ? -3.25 : 12, 1e-7) << c.name;
    lines.clear();
  }
}

// PreDual 2 asks for both forms at once, which quadratic models do not
// have: a warning, and the primal is presolved and solved.
TEST_F(BarEntry, PreDualTwoOnQuadraticModelsWarnsAndKeepsThePrimal) {
  struct Case {
    const char *name;
    bool qcon;
    const char *warning;
  } cases[] = {
      {"QP", false, "Warning: PreDual = 2 isn't supported for quadratic objective.\n"},
      {"QCP", true, "Warning: PreDual = 2 isn't supported for quadratic constraints.\n"},
  };
  for (const auto &c : cases) {
    Lp lp = smalllp();
    lp.sense = 1;
    lp.obj = {-3, -2};
    if (!c.qcon) lp.qdiag = {1, 1};
    TVKmodel *m = load(lp);
    if (c.qcon) {
      // x^2 + y^2 <= 8
      int q[2] = {0, 1};
      double one[2] = {1, 1};
      ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 2, q, q, one, '<', 8, nullptr), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
    }
    setint(m, "Method", 2);
    setint(m, "PreDual", 2);
    tvk::solvebarrier(internal(m), nullptr);
    EXPECT_TRUE(logged(c.warning)) << c.name << "\n" << log();
    // The QCP stops in presolve, which does not take quadratic constraints yet.
    if (!c.qcon) {
      EXPECT_TRUE(startswith("Presolved: ")) << c.name << "\n" << log();
      EXPECT_NEAR(result(m), -3.25, 1e-7) << c.name;
    }
    EXPECT_EQ(internal(m)->dualpdata, nullptr) << c.name;
    lines.clear();
  }
}

// ---- Interior-solution copy --------------------------------------------------

TEST_F(BarEntry, CopyOfInteriorSolutionOwnsItsVectors) {
  TVKmodel *m = load(smalllp());
  tvk::Model *mod = internal(m);
  InteriorSol *copy = reinterpret_cast<InteriorSol *>(1);
  ASSERT_EQ(tvk::copyinteriorsol(mod, &copy), 0);
  EXPECT_EQ(copy, nullptr) << "no record, no copy";

  ASSERT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
  InteriorSol *s = mod->interiorsol;
  auto vec = [&](std::initializer_list<double> v) {
    double *p = tvk::envalloc<double>(mod->env, v.size());
    std::copy(v.begin(), v.end(), p);
    return p;
  };
  s->x = vec({1, 2});
  s->rc = vec({0.5, -0.5});
  s->slack = vec({3, 4, 5});
  s->pi = vec({-1, 0, 1});
  s->auxvec = vec({9});
  s->status = 2;
  s->objval = 11;
  s->dualobj = 10.5;
  s->bariter = 8;
  s->threads = 3;
  s->method = 2;
  ASSERT_EQ(tvk::copyinteriorsol(mod, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->status, 2);
  EXPECT_EQ(copy->objval, 11);
  EXPECT_EQ(copy->dualobj, 10.5);
  EXPECT_EQ(copy->bariter, 8);
  EXPECT_EQ(copy->threads, 3);
  EXPECT_EQ(copy->method, 2);
  const struct {
    const double *from, *to;
    int n;
  } vecs[] = {{s->x, copy->x, 2}, {s->rc, copy->rc, 2}, {s->slack, copy->slack, 3}, {s->pi, copy->pi, 3}};
  for (const auto &v : vecs) {
    ASSERT_NE(v.to, nullptr);
    EXPECT_NE(v.to, v.from);
    for (int i = 0; i < v.n; i++) EXPECT_EQ(v.to[i], v.from[i]);
  }
  EXPECT_EQ(copy->auxvec, nullptr);
  EXPECT_EQ(copy->qcslack, nullptr);
  EXPECT_EQ(copy->qcpi, nullptr);
  // The copy outlives the original's vectors.
  tvk::freeinteriorsol(mod);
  EXPECT_EQ(copy->x[1], 2);
  EXPECT_EQ(copy->pi[0], -1);
  for (double *p : {copy->x, copy->rc, copy->slack, copy->pi}) tvk::envfreearray(mod->env, p);
  tvk::envfreearray(mod->env, copy);
}

TEST(BarEntryMemory, CopyOfInteriorSolutionFreesAllOnRefusal) {
  tvktest::FailEnv fe;
  tvk::Env *env = fe.env;
  const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {1}, val[2] = {1, 1};
  const char sense[1] = {'<'};
  const int64_t beg[2] = {0, 1};
  const int len[2] = {1, 1}, ind[2] = {0, 0};
  tvk::Model *m = nullptr;
  ASSERT_EQ(tvk::loadmodelinternal(env, &m, 0, 0, "t", 2, 1, 1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub,
                                   nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            0);
  ASSERT_EQ(tvk::newinteriorsol(env, &m->interiorsol), 0);
  InteriorSol *s = m->interiorsol;
  s->x = tvk::envzalloc<double>(env, 2);
  s->rc = tvk::envzalloc<double>(env, 2);
  s->slack = tvk::envzalloc<double>(env, 1);
  s->pi = tvk::envzalloc<double>(env, 1);
  bool done = false;
  for (int k = 0; k < 10 && !done; k++) {
    const int baseline = fe.alloc.live;
    InteriorSol *copy = nullptr;
    fe.alloc.remaining = k;
    int rc = tvk::copyinteriorsol(m, &copy);
    fe.alloc.remaining = -1;
    if (rc == 0) {
      done = true;
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(k, 5) << "the record and four vectors";
      for (double *p : {copy->x, copy->rc, copy->slack, copy->pi}) tvk::envfreearray(env, p);
      tvk::envfreearray(env, copy);
    } else {
      EXPECT_EQ(rc, 10001);
      EXPECT_EQ(copy, nullptr);
    }
    EXPECT_EQ(fe.alloc.live, baseline) << k;
  }
  EXPECT_TRUE(done);
  tvk::freemodelinternal(&m);
}

// ---- Crossover predicate and start ---------------------------------------

TEST_F(BarEntry, CrossoverAppliesToLinearModelsWithCrossoverOn) {
  struct Case {
    const char *name;
    bool qobj, qcon;
    int crossover, expect;
  } cases[] = {
      {"LP, automatic", false, false, -1, 1}, {"LP, off", false, false, 0, 0}, {"LP, dual first", false, false, 2, 1},
      {"QP", true, false, -1, 0},             {"QCP", false, true, -1, 0},
  };
  for (const auto &c : cases) {
    Lp lp = smalllp();
    if (c.qobj) lp.qdiag = {1, 0};
    TVKmodel *m = load(lp);
    if (c.qcon) {
      int j = 0;
      double one = 1;
      ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, &j, &j, &one, '<', 4, nullptr), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
    }
    setint(m, "Crossover", c.crossover);
    EXPECT_EQ(tvk::cancrossover(internal(m)), c.expect) << c.name;
  }
}

// min x + y  s.t.  x + y >= 1,  x, y in [0, 1]: every point of the segment
// from (1, 0) to (0, 1) is optimal. The interior point (0.5, 0.5) is handed
// to crossover as it is when no start on the face is built.
TEST_F(BarEntry, SmallModelGetsNoFaceStartUnderAutomaticChoice) {
  Lp lp;
  lp.obj = {1, 1};
  lp.lb = {0, 0};
  lp.ub = {1, 1};
  lp.rsense = {'>'};
  lp.rhs = {1};
  lp.a = {{1, 1}};
  TVKmodel *m = load(lp);
  tvk::Model *mod = internal(m);
  setint(m, "Method", 2);
  setint(m, "CrossoverBasis", -1);
  ASSERT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
  InteriorSol *s = mod->interiorsol;
  auto vec = [&](std::initializer_list<double> v) {
    double *p = tvk::envalloc<double>(mod->env, v.size());
    std::copy(v.begin(), v.end(), p);
    return p;
  };
  // The stored row is -x - y <= -1 with slack 0 and row dual -1 in the
  // solver's sign; reduced costs are 0 along the face.
  s->x = vec({0.5, 0.5});
  s->slack = vec({0});
  s->pi = vec({-1});
  s->rc = vec({0, 0});
  s->status = 2;
  s->objval = s->dualobj = 1;
  mod->status = 2;
  ASSERT_EQ(tvk::barriercrossover(mod, nullptr, 0.0), 0) << log();
  EXPECT_EQ(status(m), 2);
  EXPECT_NEAR(objval(m), 1, 1e-12);
  double barx[2] = {0, 0};
  ASSERT_EQ(TVKgetdblattrarray(m, "BarX", 0, 2, barx), 0);
  EXPECT_EQ(barx[0], 0.5);
  EXPECT_EQ(barx[1], 0.5);
  int vb[2] = {0, 0};
  ASSERT_EQ(TVKgetintattrarray(m, "VBasis", 0, 2, vb), 0);
  EXPECT_EQ((vb[0] == 0) + (vb[1] == 0), 1) << "one basic column at a vertex";
}

// ---- Callback queries ----------------------------------------------------

TEST(BarEntryCallback, QueriesReadTheIterate) {
  tvk::BarrierWork w{};
  w.iter = 6;
  w.pobj = 2.5;
  w.dobj = 2.25;
  w.dispsense = -1;
  w.pres = 3;
  w.ubres = 4;
  w.dres = 1e-3;
  w.complval = 2e-4;
  tvk::CallbackData cb{};
  cb.where = TVK_CB_BARRIER;
  cb.wheredata = &w;
  int iters = -1;
  ASSERT_EQ(tvk::barriercbget(&cb, TVK_CB_BARRIER_ITRCNT, &iters), 0);
  EXPECT_EQ(iters, 6);
  const struct {
    int what;
    double value;
  } cases[] = {{TVK_CB_BARRIER_PRIMOBJ, -2.5},
               {TVK_CB_BARRIER_DUALOBJ, -2.25},
               {TVK_CB_BARRIER_PRIMINF, 5},
               {TVK_CB_BARRIER_DUALINF, 1e-3},
               {TVK_CB_BARRIER_COMPL, 2e-4}};
  for (const auto &c : cases) {
    double v = NAN;
    ASSERT_EQ(tvk::barriercbget(&cb, c.what, &v), 0) << c.what;
    EXPECT_EQ(v, c.value) << c.what;
  }
  double v = 0;
  EXPECT_NE(tvk::barriercbget(&cb, 7007, &v), 0);
  cb.wheredata = nullptr;
  EXPECT_NE(tvk::barriercbget(&cb, TVK_CB_BARRIER_ITRCNT, &iters), 0);
}

}  // namespace
}  // namespace barentry
