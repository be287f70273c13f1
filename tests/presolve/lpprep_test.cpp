// The LP presolve driver and the road back from the presolved model: what
// the driver runs and restores, its stop rules and summary, the Netlib
// instances through the presolved model with the optimality conditions of
// the original model checked on the postsolved vectors before any re-solve,
// and random LPs with one elementary reduction at a time against their
// solve without presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "env/env.h"
#include "env/limits.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/lppost.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

double fakeclock = 0.0;
double readfake() { return fakeclock; }

struct LpPrep : PrepTest {
  WorkCounter counter{};
  std::vector<std::string> lines;
  static int capture(char *msg, void *data) {
    static_cast<LpPrep *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    PrepTest::SetUp();
    workcounterinit(&counter, 0);
  }
  void TearDown() override {
    setwallclockhook(nullptr);
    PrepTest::TearDown();
  }
  void listen(TVKmodel *h) {
    Env *e = E(h);
    e->OutputFlag = 1;
    e->LogToConsole = 0;
    e->logcb = capture;
    e->logcbdata = this;
  }
  int presolve(TVKmodel *h, int *status) { return presolvelp(M(h), &counter, status, 0); }
  int logged(const std::string &l) const { return static_cast<int>(std::count(lines.begin(), lines.end(), l)); }

  // min 2x + 3y over x in [1, 4], y in [2, 5] with x + y <= 8: every column
  // at the bound its cost prefers satisfies the row, which the bounds alone
  // do not make redundant.
  TVKmodel *preferred() { return load(1, 2, {1, 1}, "<", {8}, {2, 3}, {1, 2}, {4, 5}); }
};

// ---- The driver ----------------------------------------------------------------

TEST_F(LpPrep, PresolveZeroBuildsThePresolvedModelWithoutAnyReduction) {
  TVKmodel *h = preferred();
  Env *e = E(h);
  e->Presolve = 0;
  e->AggFill = -1;
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(M(h)->presolved, nullptr);
  EXPECT_EQ(M(h)->presolved->pdata->numvars, 2);
  EXPECT_EQ(e->DualReductions, 1);
  EXPECT_EQ(e->AggFill, -1);
  e->Presolve = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  // The cost-bound point fixes both columns and the emptied row goes.
  EXPECT_EQ(M(h)->presolved, nullptr);
  ASSERT_NE(M(h)->presolverec, nullptr);
  EXPECT_EQ(M(h)->presolverec->presolvestatus, 0);
  EXPECT_EQ(M(h)->presolverec->objconst, 2 + 6.0);
}

TEST_F(LpPrep, PrePassesZeroSkipsThePassLoop) {
  TVKmodel *h = preferred();
  E(h)->PrePasses = 0;
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(M(h)->presolved->pdata->numvars, 2);
  E(h)->PrePasses = 1;
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(M(h)->presolved, nullptr);
}

TEST_F(LpPrep, TheSummaryLineCountsWhatWasRemoved) {
  TVKmodel *h = preferred();
  listen(h);
  int status = -1;
  E(h)->DualReductions = 0;  // no cost-bound point: nothing to remove
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(lines.size(), 0u);
  E(h)->DualReductions = 1;
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(logged("Presolve removed 1 rows and 2 columns\n"), 1);
  E(h)->relaxlog = 1;
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(logged("Root relaxation presolve removed 1 rows and 2 columns\n"), 1);
  E(h)->relaxlog = 0;
  E(h)->quietsolve = 1;
  size_t before = lines.size();
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_EQ(lines.size(), before);
  E(h)->quietsolve = 0;
}

TEST_F(LpPrep, ATimeLimitInsidePresolveGivesStatusNineAndNoPresolvedModel) {
  setwallclockhook(readfake);
  fakeclock = 0.0;
  TVKmodel *h = preferred();
  WorkCounter timed;
  workcounterinit(&timed, 1);
  E(h)->TimeLimit = 1.0;
  fakeclock = 10.0;
  int status = -1;
  ASSERT_EQ(presolvelp(M(h), &timed, &status, 0), 0);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(M(h)->presolved, nullptr);
  EXPECT_EQ(M(h)->presolverec, nullptr);
}

int stopinpresolve(TVKmodel *, void *, int where, void *seen) {
  if (where != TVK_CB_PRESOLVE) return 0;
  ++*static_cast<int *>(seen);
  return 1;  // an error of the host's callback
}

TEST_F(LpPrep, AFailedRunLeavesNothingOnTheModelAndUnlinksTheCallback) {
  TVKmodel *h = preferred();
  Env *e = E(h);
  int seen = 0;
  ASSERT_EQ(TVKsetcallbackfunc(h, stopinpresolve, &seen), 0);
  setactivecallback(e, registeredcallback(e));
  ASSERT_NE(e->cbdata, nullptr);
  e->AggFill = -1;
  int status = -1;
  int rc = presolve(h, &status);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(M(h)->presolved, nullptr);
  EXPECT_EQ(M(h)->presolverec, nullptr);
  EXPECT_EQ(e->cbdata->presolve, nullptr);
  EXPECT_EQ(e->AggFill, -1);
  EXPECT_EQ(e->DualReductions, 1);
  setactivecallback(e, nullptr);
  ASSERT_EQ(presolve(h, &status), 0);
  EXPECT_NE(M(h)->presolverec, nullptr);
  EXPECT_EQ(e->cbdata->presolve, nullptr);
}

// ---- Through the presolved model and back ----------------------------------------

// Primal and dual feasibility and complementarity of a solution of the
// model in the user's terms.
void expectkkt(TVKmodel *h, const std::vector<double> &x, const std::vector<double> &pi,
               const std::vector<double> &rc, double tol) {
  int n = 0, m = 0, sense = 1;
  TVKgetintattr(h, "NumVars", &n);
  TVKgetintattr(h, "NumConstrs", &m);
  TVKgetintattr(h, "ModelSense", &sense);
  std::vector<double> lb(n), ub(n), obj(n), rhs(m), act(m, 0.0);
  std::string rsense(static_cast<size_t>(m), '?');
  TVKgetdblattrarray(h, "LB", 0, n, lb.data());
  TVKgetdblattrarray(h, "UB", 0, n, ub.data());
  TVKgetdblattrarray(h, "Obj", 0, n, obj.data());
  TVKgetdblattrarray(h, "RHS", 0, m, rhs.data());
  TVKgetcharattrarray(h, "Sense", 0, m, rsense.data());
  std::vector<double> dj(obj);
  for (int j = 0; j < n; j++) {
    int nz = 0, beg = 0;
    TVKgetvars(h, &nz, nullptr, nullptr, nullptr, j, 1);
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    TVKgetvars(h, &nz, &beg, ind.data(), val.data(), j, 1);
    for (int e = 0; e < nz; e++) {
      act[ind[e]] += val[e] * x[j];
      dj[j] -= val[e] * pi[ind[e]];
    }
  }
  for (int j = 0; j < n; j++) {
    double t = tol * std::max(1.0, std::fabs(x[j]));
    EXPECT_GE(x[j], lb[j] - t) << "column " << j;
    EXPECT_LE(x[j], ub[j] + t) << "column " << j;
    EXPECT_NEAR(rc[j], dj[j], tol * std::max(1.0, std::fabs(obj[j]))) << "reduced cost of column " << j;
    double d = sense * rc[j];
    if (d > tol && x[j] > lb[j] + t) ADD_FAILURE() << "column " << j << " above its lower bound, d " << d;
    if (d < -tol && x[j] < ub[j] - t) ADD_FAILURE() << "column " << j << " below its upper bound, d " << d;
  }
  for (int i = 0; i < m; i++) {
    double t = tol * std::max(1.0, std::fabs(rhs[i]));
    double y = sense * pi[i];
    if (rsense[i] != '>' && act[i] > rhs[i] + t) ADD_FAILURE() << "row " << i << " above its side";
    if (rsense[i] != '<' && act[i] < rhs[i] - t) ADD_FAILURE() << "row " << i << " below its side";
    if ((rsense[i] == '<' && y > tol) || (rsense[i] == '>' && y < -tol)) ADD_FAILURE() << "dual sign of row " << i;
    if (rsense[i] != '=' && std::fabs(act[i] - rhs[i]) > t && std::fabs(y) > tol)
      ADD_FAILURE() << "row " << i << " has slack and dual " << y;
  }
}

// What came back from the presolved model: the postsolved vectors before
// any re-solve, the basis count and the re-solve's iterations.
struct Back {
  int status = -1;
  double obj = 0;
  std::vector<double> x, pi, rc;
  int basic = -1;
  double reiters = -1;
  double resolved = 0;
};

std::vector<double> dblsof(TVKmodel *h, const char *name, int count) {
  std::vector<double> v(static_cast<size_t>(count));
  EXPECT_EQ(TVKgetdblattrarray(h, name, 0, count, v.data()), 0) << name;
  return v;
}

// The presolved model (already on the model) solved by the simplex, the
// result postsolved and read through the model's attributes, its basis
// mapped back and the model re-solved from it.
Back solvethrough(TVKmodel *h, WorkCounter *counter) {
  Back b;
  Model *m = reinterpret_cast<Model *>(h);
  Model *pre = m->presolved;
  PresolveRec *rec = m->presolverec;
  EXPECT_NE(rec, nullptr);
  if (!rec) return b;
  if (pre) {
    pre->env->OutputFlag = 0;
    EXPECT_EQ(runsimplex(pre, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter), 0);
    EXPECT_EQ(pre->status, STATUS_OPTIMAL);
    EXPECT_EQ(savelpsolution(pre), 0);
  }
  EXPECT_EQ(postsolvelp(m, 1, counter), 0);
  b.status = m->status;
  int n = m->pdata->numvars, rows = m->pdata->numconstrs;
  if (b.status != STATUS_OPTIMAL) return b;
  // The postsolved solution as the model's interior solution holds it; its
  // row duals have the opposite sign of the user's.
  const InteriorSol *sol = m->interiorsol;
  EXPECT_NE(sol, nullptr);
  if (!sol || !sol->x) return b;
  b.obj = sol->objval;
  b.x.assign(sol->x, sol->x + n);
  b.rc.assign(sol->rc, sol->rc + n);
  for (int i = 0; i < rows; i++) b.pi.push_back(-sol->pi[i]);
  std::vector<int32_t> basis(static_cast<size_t>(n) + rows + 1);
  std::vector<double> xs(basis.size()), dy(basis.size());
  EXPECT_EQ(uncrushlpbasis(m, m->pdata, pre ? pre->lpwork : nullptr, rec->maprows, rec->mapcols, rec, basis.data(),
                           xs.data(), dy.data(), pre ? pre->pdata : nullptr),
            0);
  b.basic = static_cast<int>(std::count_if(basis.begin(), basis.begin() + n + rows, [](int s) { return s >= 0; }));
  freemodelinternal(&m->presolved);
  freepresolverec(m->env, &m->presolverec);
  EXPECT_EQ(runsimplex(m, 0, basis.data(), basis.data() + n, nullptr, nullptr, nullptr, nullptr, counter), 0);
  b.reiters = m->solquality->itercount;
  TVKgetdblattr(h, "ObjVal", &b.resolved);
  return b;
}

// The Netlib instances through the working model, the presolved model, the
// simplex and postsolve: the postsolved point meets the optimality
// conditions of the original model and its basis re-solves in no
// iteration.
TEST_F(LpPrep, NetlibInstancesComeBackOptimalBeforeAnyReSolve) {
  struct Case {
    const char *name;
    double optimum;
  } cases[] = {{"afiro", -464.753142857}, {"sc50b", -70.0}, {"adlittle", 225494.963162}, {"blend", -30.8121498458},
               {"share2b", -415.732240741}, {"kb2", -1749.90012991}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = netlibfile(std::string(c.name) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "no " << c.name;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    int status = -1;
    ASSERT_EQ(presolvelp(M(h), &counter, &status, 0), 0);
    ASSERT_EQ(status, 0);
    Back b = solvethrough(h, &counter);
    ASSERT_EQ(b.status, STATUS_OPTIMAL);
    double tol = 1e-7 * std::max(1.0, std::fabs(c.optimum));
    EXPECT_NEAR(b.obj, c.optimum, tol);
    expectkkt(h, b.x, b.pi, b.rc, 1e-6);
    EXPECT_EQ(b.basic, M(h)->pdata->numconstrs);
    EXPECT_EQ(b.reiters, 0);
    EXPECT_NEAR(b.resolved, c.optimum, tol);
  }
}

// ---- One elementary reduction at a time on random LPs ------------------------------

// A random feasible and bounded LP of n columns and m rows around a point
// inside the box; some rows are equalities, some columns are fixed-range
// candidates. Deterministic for a seed.
struct RandomLp {
  int n, m;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense;
};

RandomLp randomlp(unsigned seed, int n, int m) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 9);
  RandomLp r{n, m, std::vector<double>(static_cast<size_t>(n) * m, 0.0), {}, {}, {}, {}, ""};
  std::vector<double> x0(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    r.lb.push_back(pick(g) < 3 ? -static_cast<double>(pick(g)) : 0.0);
    r.ub.push_back(r.lb[j] + 1 + pick(g));
    x0[j] = r.lb[j] + (r.ub[j] - r.lb[j]) * (pick(g) + 0.5) / 10.0;
    r.obj.push_back(coef(g) + 0.1 * (j + 1));
  }
  for (int i = 0; i < m; i++) {
    double act = 0;
    for (int j = 0; j < n; j++) {
      if (pick(g) < 4) continue;
      double v = coef(g);
      r.a[static_cast<size_t>(i) * n + j] = v;
      act += v * x0[j];
    }
    int kind = pick(g);
    r.sense.push_back(kind < 2 ? '=' : kind < 6 ? '<' : '>');
    double slack = 1 + pick(g);
    r.rhs.push_back(r.sense[i] == '=' ? act : r.sense[i] == '<' ? act + slack : act - slack);
  }
  return r;
}

struct Reduced : LpPrep {
  TVKmodel *loadlp(const RandomLp &r) { return load(r.m, r.n, r.a, r.sense.c_str(), r.rhs, r.obj, r.lb, r.ub); }
  // The solve without presolve: objective, values and the count of rows.
  struct Plain {
    int status;
    double obj;
    std::vector<double> x, rc;
  };
  Plain plain(const RandomLp &r) {
    TVKmodel *h = loadlp(r);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    Plain p{};
    TVKgetintattr(h, "Status", &p.status);
    if (p.status != 2) return p;
    TVKgetdblattr(h, "ObjVal", &p.obj);
    p.x = dblsof(h, "X", r.n);
    p.rc = dblsof(h, "RC", r.n);
    return p;
  }
  // The working model with activities, the reduction, the presolved model
  // and the way back.
  Back through(TVKmodel *h, int linked, const std::function<void(PresolveModel *)> &reduce) {
    Model *m = M(h);
    Env *e = m->env;
    PresolveModel *pm = nullptr;
    EXPECT_EQ(buildpresolvemodel(m, nullptr, 0, &counter, &pm), 0);
    if (!pm) return {};
    if (linked) {
      EXPECT_EQ(preplink(pm, e), 0);
      EXPECT_EQ(prepleavecompressedform(e, pm), 0);
      prepcomputeactivity(pm, e, 0, nullptr);
    } else {
      prepcomputeactivityarr(pm, e, 0, nullptr);
    }
    reduce(pm);
    EXPECT_EQ(buildpresolvedmodel(m, pm, nullptr), 0);
    freepresolvemodel(e, &pm);
    return solvethrough(h, &counter);
  }
  void expectsame(TVKmodel *h, const RandomLp &r, const Plain &p, const Back &b) {
    ASSERT_EQ(b.status, STATUS_OPTIMAL);
    EXPECT_NEAR(b.obj, p.obj, 1e-7 * std::max(1.0, std::fabs(p.obj)));
    expectkkt(h, b.x, b.pi, b.rc, 1e-6);
    EXPECT_EQ(b.basic, r.m);
    EXPECT_NEAR(b.resolved, p.obj, 1e-7 * std::max(1.0, std::fabs(p.obj)));
  }
};

constexpr unsigned SEEDS = 40;

TEST_F(Reduced, AColumnFixedAtItsOptimalBoundComesBackWithItsReducedCost) {
  int tried = 0;
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 6, 4);
    Plain p = plain(r);
    ASSERT_EQ(p.status, 2);
    // A column at a bound with a reduced cost that keeps it there.
    int j = -1;
    for (int k = 0; k < r.n && j < 0; k++)
      if (std::fabs(p.rc[k]) > 1e-6 && (p.x[k] == r.lb[k] || p.x[k] == r.ub[k])) j = k;
    if (j < 0) continue;
    tried++;
    TVKmodel *h = loadlp(r);
    Back b = through(h, 0, [&](PresolveModel *pm) { ASSERT_EQ(prepfixcolarr(E(h), pm, j, 1, p.x[j], INF), 0); });
    expectsame(h, r, p, b);
    EXPECT_EQ(b.x[j], p.x[j]);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tried, 10);
}

TEST_F(Reduced, ANearlyFixedColumnComesBackFixed) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 6, 4);
    r.ub[2] = r.lb[2] + 1e-9;  // a range the tolerance cannot tell from a point
    for (int i = 0; i < r.m; i++)
      if (r.sense[i] == '=') r.sense[i] = '<', r.rhs[i] += 10;  // keep the changed model feasible
    Plain p = plain(r);
    ASSERT_EQ(p.status, 2);
    TVKmodel *h = loadlp(r);
    Back b = through(h, 0, [&](PresolveModel *pm) {
      ASSERT_EQ(preptryfixcolarr(E(h), pm, 2, E(h)->FeasibilityTol), 0);
      ASSERT_EQ(pm->colcnt[2], -2);
    });
    expectsame(h, r, p, b);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Reduced, ARemovedRedundantRowComesBackBasic) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 5, 4);
    // Row 4: the sum of the columns, far below its side.
    r.m++;
    std::vector<double> a(static_cast<size_t>(r.n) * r.m, 0.0);
    std::copy(r.a.begin(), r.a.end(), a.begin());
    double most = 0;
    for (int j = 0; j < r.n; j++) {
      a[static_cast<size_t>(r.m - 1) * r.n + j] = 1;
      most += r.ub[j];
    }
    r.a = a;
    r.sense.push_back('<');
    r.rhs.push_back(most + 5);
    Plain p = plain(r);
    ASSERT_EQ(p.status, 2);
    TVKmodel *h = loadlp(r);
    Back b = through(h, 0, [&](PresolveModel *pm) {
      ASSERT_LT(pm->maxrel[r.m - 1], 0);
      prepremoverowarr(pm, r.m - 1);
    });
    expectsame(h, r, p, b);
    EXPECT_EQ(b.pi[r.m - 1], 0.0);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Reduced, SingletonRowsBecomeBoundsAndGiveTheirDualsBack) {
  int tried = 0;
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 5, 3);
    // Two more rows, each on one column: a bound that cuts the box.
    r.m += 2;
    std::vector<double> a(static_cast<size_t>(r.n) * r.m, 0.0);
    std::copy(r.a.begin(), r.a.end(), a.begin());
    a[static_cast<size_t>(r.m - 2) * r.n + 0] = 2;
    a[static_cast<size_t>(r.m - 1) * r.n + 1] = -3;
    r.a = a;
    r.sense += "<<";
    r.rhs.push_back(2 * (r.lb[0] + 0.7 * (r.ub[0] - r.lb[0])));  // x0 <= 70 % of its range
    r.rhs.push_back(-3 * (r.lb[1] + 0.3 * (r.ub[1] - r.lb[1])));  // x1 >= 30 % of its range
    Plain p = plain(r);
    if (p.status != 2) continue;  // the new bounds cut off every feasible point
    tried++;
    TVKmodel *h = loadlp(r);
    Back b = through(h, 1, [&](PresolveModel *pm) {
      int32_t rows[] = {r.m - 2, r.m - 1};
      int changes = 0;
      ASSERT_EQ(prepsingletonrows(pm, E(h), 2, rows, &changes), 0);
      ASSERT_EQ(pm->rowcnt[r.m - 2], -1);
      ASSERT_EQ(pm->rowcnt[r.m - 1], -1);
    });
    expectsame(h, r, p, b);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tried, 20);
}

TEST_F(Reduced, EmptyRowsGoAndComeBackBasic) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 5, 3);
    r.m++;
    r.a.resize(static_cast<size_t>(r.n) * r.m, 0.0);
    r.sense.push_back('<');
    r.rhs.push_back(1.0);
    Plain p = plain(r);
    ASSERT_EQ(p.status, 2);
    TVKmodel *h = loadlp(r);
    Back b = through(h, 1, [&](PresolveModel *pm) {
      ASSERT_EQ(prepremoveemptyrows(pm, E(h)), 0);
      ASSERT_EQ(pm->rowcnt[r.m - 1], -1);
    });
    expectsame(h, r, p, b);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Reduced, TheRowCleanUpKeepsTheOptimum) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    RandomLp r = randomlp(seed, 5, 4);
    // A row no point of the box can violate.
    r.m++;
    r.a.resize(static_cast<size_t>(r.n) * r.m, 0.0);
    double most = 0;
    for (int j = 0; j < r.n; j++) {
      r.a[static_cast<size_t>(r.m - 1) * r.n + j] = -1;
      most += -r.lb[j];
    }
    r.sense.push_back('<');
    r.rhs.push_back(most + 1);
    Plain p = plain(r);
    ASSERT_EQ(p.status, 2);
    TVKmodel *h = loadlp(r);
    Back b = through(h, 1, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcleanrows(pm, E(h)), 0);
      ASSERT_EQ(pm->rowcnt[r.m - 1], -2);
    });
    expectsame(h, r, p, b);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
