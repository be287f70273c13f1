// The dual reductions of the compressed LP presolve: singleton stuffing,
// inequalities forced to equality and the rows of dominated columns, each
// alone on random LPs against their solve without presolve (objective,
// the optimality conditions of the original model before any re-solve,
// m basic statuses that agree with the values), by hand on the cases that
// decide what they do, and the whole LP presolve on Netlib with the
// published optima.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "../io/netlibsolve.h"
#include "../undersanitizer.h"
#include "dualredfixture.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace dualred;
using tvk::PresolveModel;

// Column j removed as fixed at v: the log holds its fixing record.
bool fixedat(const PresolveModel *pm, int j, double v) {
  if (pm->colcnt[j] != -2) return false;
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
    if (r->type == tvk::RED_FIXCOL && static_cast<const tvk::RedFixCol *>(r->payload)->col == j)
      return static_cast<const tvk::RedFixCol *>(r->payload)->val == v;
  return false;
}

// ---- Singleton stuffing ------------------------------------------------------------

struct Stuff : Fixture {};

// Rows with two to four column singletons each beside the shared columns;
// the singletons start at 0, inside their bounds, so the LP stays feasible.
DenseLp stuffable(std::mt19937 &g) {
  std::vector<double> x0;
  DenseLp lp = boxlp(g, 5, 3, &x0);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9), many(2, 4);
  for (int i = 0; i < 3; i++) {
    int k = many(g);
    for (int s = 0; s < k; s++) {
      double a = coef(g);
      if (a == 0) a = 1;
      double lo = pick(g) < 3 ? -1.0 - pick(g) : 0.0;
      int j = addcol(lp, coef(g) + 0.37 * s, lo, 2.0 + pick(g));
      at(lp, i, j) = a;
    }
  }
  return lp;
}

TEST_F(Stuff, FixedSingletonsKeepTheOptimumOnRandomLps) {
  int fixed = 0, tried = 0;
  Reduce stuff = [&](PresolveModel *pm, tvk::Env *e) {
    int before = livecols(pm);
    int rc = tvk::prepstuffcolsarr(pm, e);
    fixed += before - livecols(pm);
    for (int j = 0; j < pm->ncols; j++) EXPECT_EQ(pm->accum[j], 0.0) << "the accumulator stays zero";
    return rc;
  };
  std::mt19937 g(7);
  for (int k = 0; k < 80; k++) {
    DenseLp lp = stuffable(g);
    SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
    tried += check(lp, false, stuff);
    if (HasFailure()) return;
  }
  EXPECT_GT(tried, 60);
  EXPECT_GT(fixed, 20) << "stuffing fixed too few singletons to tell";
  // The shapes of the general random LPs, singleton-rich.
  tvktest::LpShape shape;
  shape.density = 0.35;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 250, 11, stuff);
  EXPECT_GT(r.instances, 100);
}

// x1 + x2 + y <= 10, singletons x1 (cost -1) in [0, 10] and x2 (cost -3)
// in [0, 12], y in [0, 1] also in a second row: x1 goes to 0 while x2 can
// still fill the row; x2 stays.
TEST_F(Stuff, TheWorseSingletonGoesWhileTheBetterOneCanStillFillTheRow) {
  DenseLp lp = dense(2, 3, {1, 1, 1, 0, 0, 1}, "<<", {10, 1}, {-1, -3, 1}, {0, 0, 0}, {10, 12, 1});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepstuffcolsarr(pm, E(h)), 0);
  EXPECT_TRUE(fixedat(pm, 0, 0.0));
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(pm->colcnt[2], 2);
  EXPECT_TRUE(check(lp, false, tvk::prepstuffcolsarr));
}

// With x2 in [0, 10] the singletons fill the row exactly once x1 is at 0:
// x2 and y may then sit at their bounds with a row dual that does not
// price x1, so the row is left to the forcing rows; the driver's answer
// still meets the optimality conditions.
TEST_F(Stuff, ARowTheRestWouldFillExactlyIsLeftAlone) {
  DenseLp lp = dense(2, 3, {1, 1, 1, 0, 0, 1}, "<<", {10, 1}, {-1, -3, 1}, {0, 0, 0}, {10, 10, 1});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepstuffcolsarr(pm, E(h)), 0);
  EXPECT_EQ(livecols(pm), 3);
  int status = -1;
  ASSERT_EQ(tvk::presolvelp(M(h), nullptr, &status, 0), 0);
  ASSERT_EQ(status, 0);
  tvktest::Postsolved p = tvktest::solvepresolved(h);
  ASSERT_EQ(p.status, 2);
  tvktest::expectoptimal(lp, p);
  EXPECT_NEAR(tvktest::objective(lp, p), -30.0, 1e-9);
}

// Rows the stuffing must leave alone, and the switches that turn it off.
TEST_F(Stuff, NeedsTwoSingletonsAnotherColumnAndDualReductions) {
  struct Case {
    const char *what;
    int m, n;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
  } cases[] = {
      {"a row of singletons", 1, 2, {1, 1}, "<", {10}},
      {"one singleton", 2, 2, {1, 1, 0, 1}, "<<", {10, 1}},
      {"room to spare", 2, 3, {1, 1, 1, 0, 0, 1}, "<<", {25, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> obj(c.n, -1.0), lb(c.n, 0.0), ub(c.n, 10.0);
    TVKmodel *h = load(c.m, c.n, c.a, c.sense, c.rhs, obj, lb, ub);
    PresolveModel *pm = working(h, false);
    ASSERT_EQ(tvk::prepstuffcolsarr(pm, E(h)), 0);
    EXPECT_EQ(livecols(pm), c.n);
  }
  TVKmodel *h = load(2, 3, {1, 1, 1, 0, 0, 1}, "<<", {10, 1}, {-1, -3, 1}, {0, 0, 0}, {10, 12, 1});
  for (const char *way : {"DualReductions 0", "lpsolmode", "piecewise-linear costs"}) {
    SCOPED_TRACE(way);
    PresolveModel *pm = working(h, false);
    if (way[0] == 'D') E(h)->DualReductions = 0;
    if (way[0] == 'l') pm->lpsolmode = 1;
    if (way[0] == 'p') pm->npwlcols = 1;
    ASSERT_EQ(tvk::prepstuffcolsarr(pm, E(h)), 0);
    EXPECT_EQ(livecols(pm), 3);
    pm->npwlcols = 0;
    E(h)->DualReductions = 1;
  }
}

// An equation is read in both directions: x1 + x2 + y = 15 read as
// -x1 - x2 - y <= -15 must be covered, and the singleton that covers best
// (x1, cost -1) goes to its upper bound while x2 can still cover the rest.
TEST_F(Stuff, AnEquationIsReadBothWays) {
  DenseLp lp = dense(2, 3, {1, 1, 1, 0, 0, 1}, "=<", {14, 1}, {-1, 1, 1}, {0, 0, 0}, {10, 10, 1});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepstuffcolsarr(pm, E(h)), 0);
  EXPECT_TRUE(fixedat(pm, 0, 10.0));
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_TRUE(check(lp, false, tvk::prepstuffcolsarr));
}

// ---- Inequalities forced to equality -------------------------------------------------

struct ForceEq : Fixture {};

// Extra columns that move freely in their profitable direction but for one
// inequality: cost <= 0 and no upper bound (or a far one the row makes
// redundant), one '<' row with a positive entry; or the mirror image.
DenseLp forceable(std::mt19937 &g) {
  std::vector<double> x0;
  DenseLp lp = boxlp(g, 5, 3, &x0);
  std::uniform_int_distribution<int> coef(1, 3), pick(0, 9);
  for (int t = 0; t < 2; t++) {
    bool up = pick(g) < 6;
    std::vector<double> row(lp.n, 0.0);
    double act = 0;
    for (int j = 0; j < lp.n; j++)
      if (pick(g) < 5) {
        row[j] = static_cast<double>(coef(g)) * (pick(g) < 5 ? 1 : -1);
        act += row[j] * x0[j];
      }
    double slack = 1 + pick(g);
    double far = pick(g) < 5 ? INF : 1e4;
    double c = pick(g) < 3 ? 0.0 : -static_cast<double>(coef(g));
    int j = up ? addcol(lp, c, 0.0, far) : addcol(lp, -c, far >= INF ? -INF : -far, 0.0);
    x0.push_back(0.0);  // the new column rests at 0 in the known point, so later rows stay met there
    row.push_back(up ? coef(g) : -coef(g));
    addrow(lp, row, '<', act + slack);
    // A second row where the column only relaxes the row.
    if (pick(g) < 5) {
      std::vector<double> other(lp.n, 0.0);
      other[0] = 1;
      other[j] = up ? -1 : 1;
      addrow(lp, other, '<', x0[0] + 2);
    }
  }
  return lp;
}

TEST_F(ForceEq, RowsMadeEquationsKeepTheOptimumOnRandomLps) {
  for (int intbasis : {-1, 1}) {
    SCOPED_TRACE(intbasis < 1 ? "bounds relaxed" : "bounds kept");
    int made = 0, tried = 0;
    Reduce force = [&](PresolveModel *pm, tvk::Env *e) {
      e->TORV_PAR_INTBASIS = intbasis;
      int before = pm->nmadeeq;
      int rc = tvk::prepforceeqarr(pm, e);
      made += pm->nmadeeq - before;
      return rc;
    };
    std::mt19937 g(5);
    for (int k = 0; k < 50; k++) {
      DenseLp lp = forceable(g);
      SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
      tried += check(lp, false, force);
      if (HasFailure()) return;
    }
    EXPECT_GT(tried, 35);
    EXPECT_GT(made, 35) << "too few rows made equations to tell";
    tvktest::LpShape shape;
    shape.pnoupper = 0.4;
    shape.pfree = 0.15;
    tvktest::Reduced r = tvktest::randomlps(*this, shape, 250, 13, force);
    EXPECT_GT(r.madeeq, 10);
  }
}

// Free column x (cost 0) in two '<' rows, with +1 in a row of three entries
// and -1 in a row of two: both rows block one direction each and the
// shorter one becomes the equation.
TEST_F(ForceEq, AFreeColumnMakesItsShorterBlockingRowAnEquation) {
  TVKmodel *h = load(2, 3, {1, 1, 1, -1, 1, 0}, "<<", {4, 3}, {0, 1, 1}, {-INF, 0, 0}, {INF, 1, 1});
  PresolveModel *pm = working(h, false);
  tvk::prepforceeqarr(pm, E(h));
  EXPECT_EQ(pm->sense[0], '<');
  EXPECT_EQ(pm->sense[1], '=');
  EXPECT_EQ(pm->nmadeeq, 1);
  EXPECT_EQ(pm->lb[0], -INF);
  EXPECT_EQ(pm->ub[0], INF);
}

// x (cost -1, in [0, 5]) only in x + y <= 4 with y in [0, 1]: the row
// implies x <= 4, so the row becomes an equation. Without a basis to keep
// the bound moves out by 0.001 (5 + 1); with one it stays.
TEST_F(ForceEq, TheBoundOnTheMovingSideIsRelaxedOnlyWhenNoBasisIsKept) {
  for (int intbasis : {-1, 1}) {
    SCOPED_TRACE(intbasis);
    TVKmodel *h = load(2, 2, {1, 1, 0, 1}, "<<", {4, 1}, {-1, 1}, {0, 0}, {5, 1});
    E(h)->TORV_PAR_INTBASIS = intbasis;
    PresolveModel *pm = working(h, false);
    tvk::prepforceeqarr(pm, E(h));
    EXPECT_EQ(pm->sense[0], '=');
    EXPECT_DOUBLE_EQ(pm->ub[0], intbasis < 1 ? 5.006 : 5.0);
    EXPECT_EQ(pm->lb[0], 0.0);
    // The row activities follow the moved bound.
    EXPECT_DOUBLE_EQ(pm->maxrel[0], pm->ub[0] + 1 - 4);
  }
}

// Columns forceeq must leave alone.
TEST_F(ForceEq, LeavesColumnsWithAnEquationOrTwoBlockingRowsOrABindingBound) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    double ubx;
  } cases[] = {
      {"an equation among its rows", 2, {1, 1, 1, 0}, "=<", {4, 1}, INF},
      {"two rows block the increase", 2, {1, 1, 1, 0}, "<<", {4, 3}, INF},
      {"its upper bound binds before the row", 1, {1, 1}, "<", {4}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = load(c.m, 2, c.a, c.sense, c.rhs, {-1, 1}, {0, 0}, {c.ubx, 1});
    PresolveModel *pm = working(h, false);
    tvk::prepforceeqarr(pm, E(h));
    EXPECT_EQ(pm->nmadeeq, 0);
    for (int i = 0; i < c.m; i++) EXPECT_EQ(pm->sense[i], c.sense[i]);
    EXPECT_EQ(pm->ub[0], c.ubx);
  }
}

// ---- Rows of dominated columns -------------------------------------------------------

struct DomRows : Fixture {};

// Random LPs with extra columns in '<' rows of both signs with wide
// bounds: cost-free ones, which can go with all their rows, and costly
// ones, whose rows of one sign go slack over their optimal range.
DenseLp dominated(std::mt19937 &g) {
  std::vector<double> x0;
  DenseLp lp = boxlp(g, 5, 3, &x0);
  std::uniform_int_distribution<int> coef(1, 3), pick(0, 9);
  for (int t = 0; t < 2; t++) {
    bool costfree = pick(g) < 5;
    double c = costfree ? 0.0 : (pick(g) < 5 ? 1.0 : -1.0) * coef(g);
    int j = addcol(lp, c, -20.0, 20.0);
    for (int s = 0; s < 2; s++) {
      std::vector<double> row(lp.n, 0.0);
      double act = 0;
      for (int k = 0; k < 5; k++)
        if (pick(g) < 4) {
          row[k] = static_cast<double>(coef(g)) * (pick(g) < 5 ? 1 : -1);
          act += row[k] * x0[k];
        }
      row[j] = s == 0 ? coef(g) : -coef(g);
      addrow(lp, row, '<', act + 2 + pick(g));
    }
  }
  return lp;
}

TEST_F(DomRows, RemovedRowsAndColumnsKeepTheOptimumOnRandomLps) {
  int rows = 0, cols = 0, tried = 0;
  Reduce dom = [&](PresolveModel *pm, tvk::Env *e) {
    int r0 = liverows(pm), c0 = livecols(pm);
    int rc = tvk::prepdomrowsarr(e, pm);
    rows += r0 - liverows(pm);
    cols += c0 - livecols(pm);
    EXPECT_EQ(pm->nrowsdel, r0 - liverows(pm));
    EXPECT_EQ(pm->ncolsdel, c0 - livecols(pm));
    for (int i = 0; i < pm->nrows; i++) EXPECT_EQ(pm->marks[i], 0) << "the row marks stay zero";
    return rc;
  };
  std::mt19937 g(3);
  for (int k = 0; k < 80; k++) {
    DenseLp lp = dominated(g);
    SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
    tried += check(lp, false, dom);
    if (HasFailure()) return;
  }
  EXPECT_GT(tried, 60);
  EXPECT_GT(rows, 20) << "too few rows removed to tell";
  EXPECT_GT(cols, 5) << "too few cost-free columns removed to tell";
  tvktest::Reduced r = tvktest::randomlps(*this, {}, 250, 17, dom);
  EXPECT_GT(r.reduced, 10);
}

// z (cost 0, in [-100, 100]) in x1 + z <= 5 and x2 - z <= 3 with x1, x2 in
// [0, 1]: z <= 4 keeps the first row slack, z >= -2 the second, so z and
// both rows go; the first row is recorded with z, whose value postsolve
// takes from it.
TEST_F(DomRows, ACostFreeColumnLeavesWithAllItsRows) {
  DenseLp lp = dense(2, 3, {1, 0, 1, 0, 1, -1}, "<<", {5, 3}, {-1, -1, 0}, {0, 0, -100}, {1, 1, 100});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepdomrowsarr(E(h), pm), 0);
  EXPECT_EQ(pm->colcnt[2], -2);
  EXPECT_EQ(pm->collen[2], -1);
  EXPECT_EQ(pm->rowcnt[0], -1);
  EXPECT_EQ(pm->rowcnt[1], -1);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->colcnt[1], 0);
  EXPECT_EQ(pm->nrowsdel, 2);
  EXPECT_EQ(pm->ncolsdel, 1);
  ASSERT_NE(pm->loghead, nullptr);
  ASSERT_EQ(pm->loghead->type, tvk::RED_COLBYROWS);
  auto *p = static_cast<const tvk::RedRows *>(pm->loghead->payload);
  EXPECT_EQ(p->col, 2);
  EXPECT_EQ(p->kind, 0);
  EXPECT_EQ(p->val, 100.0);
  ASSERT_EQ(p->nblocks, 1);
  EXPECT_EQ(p->rows[0], 0);
  EXPECT_TRUE(check(lp, false, [](PresolveModel *q, tvk::Env *e) { return tvk::prepdomrowsarr(e, q); }));
}

// x (cost 1 > 1000 OptimalityTol, in [0, 10]) with -x + y <= 0 and
// x + y <= 5, y (cost -2) in [0, 2]: no optimum needs x above 2, where the
// second row cannot bind, so it goes; the first stays.
TEST_F(DomRows, ACostlyColumnDropsTheRowsItKeepsSlack) {
  DenseLp lp = dense(2, 2, {-1, 1, 1, 1}, "<<", {0, 5}, {1, -2}, {0, 0}, {10, 2});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepdomrowsarr(E(h), pm), 0);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->loghead, nullptr) << "a removed row needs no record";
  EXPECT_TRUE(check(lp, false, [](PresolveModel *q, tvk::Env *e) { return tvk::prepdomrowsarr(e, q); }));
}

// Columns prepdomrowsarr must leave alone: one with an equation among its
// rows, one whose range is below 1e-6.
TEST_F(DomRows, SkipsColumnsWithAnEquationOrANarrowRange) {
  std::vector<double> a = {-1, 1, 1, 1};
  for (int c = 0; c < 2; c++) {
    SCOPED_TRACE(c == 0 ? "equation" : "narrow range");
    TVKmodel *h = load(2, 2, a, c == 0 ? "<=" : "<<", {0, 2}, {1, -1}, {0, 0}, {c == 0 ? 10 : 5e-7, 2});
    PresolveModel *pm = working(h, false);
    ASSERT_EQ(tvk::prepdomrowsarr(E(h), pm), 0);
    EXPECT_EQ(pm->nrowsdel, 0);
    EXPECT_EQ(liverows(pm), 2);
  }
}

// ---- The switches in the driver -------------------------------------------------------

// x (cost -1, in [0, 100]) in x + y <= 4 only, y in [0, 1] in a second
// row: the driver makes the first row an equation (by the dual bounds or
// by forcing) only with dual reductions on.
TEST_F(DomRows, DualReductionsOffKeepsTheInequalities) {
  DenseLp lp = dense(2, 3, {1, 1, 0, 0, 1, 1}, "<<", {4, 1.5}, {-1, 2, 1}, {0, 0, 0}, {100, 1, 1});
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    TVKmodel *h = tvktest::loadlp(env, lp);
    owned.push_back(h);
    E(h)->DualReductions = dual;
    E(h)->Presolve = 2;
    int status = -1;
    ASSERT_EQ(tvk::presolvelp(M(h), nullptr, &status, 0), 0);
    ASSERT_EQ(status, 0);
    const tvk::PresolveRec *rec = M(h)->presolverec;
    ASSERT_NE(rec, nullptr);
    if (dual)
      EXPECT_GT(rec->counters[2] + rec->counters[3] + rec->counters[4], 0) << "the dual reductions acted";
    else
      EXPECT_EQ(rec->counters[2], 0) << "no inequality made an equation";
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    ASSERT_EQ(p.status, 2);
    tvktest::expectoptimal(lp, p);
  }
}

// ---- The LP presolve on Netlib -----------------------------------------------------

struct NetlibPresolve : Fixture {
  // One instance through presolvelp, the simplex on the presolved model
  // and postsolve: the published optimum within 1e-9 relative and the
  // optimality conditions of the original model before any re-solve.
  void instance(const std::string &name, double optimum, int presolve) {
    SCOPED_TRACE(name + " Presolve " + std::to_string(presolve));
    std::string f = tvktest::netlibfile(name);
    ASSERT_FALSE(f.empty());
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    tvktest::SparseLp lp = tvktest::readlp(h);
    E(h)->Presolve = presolve;
    int status = -1;
    ASSERT_EQ(tvk::presolvelp(M(h), nullptr, &status, 0), 0);
    ASSERT_EQ(status, 0);
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    ASSERT_EQ(p.status, 2);
    tvktest::expectoptimal(lp, p);
    double obj = tvktest::objective(lp, p);
    EXPECT_LE(tvktest::relerror(obj, optimum), 1e-9) << obj << " against " << optimum;
    for (TVKmodel *m : owned) TVKfreemodel(m);
    owned.clear();
  }
};

TEST_F(NetlibPresolve, SmallInstancesComeBackAtTheirOptimum) {
  std::string folder = tvktest::netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "no Netlib folder";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  for (const char *name : {"afiro", "sc50b", "adlittle", "blend", "share2b", "kb2", "sc105", "stocfor1", "boeing2",
                           "scagr7", "recipe", "lotfi"})
    for (int presolve : {-1, 2}) instance(name, optima[name], presolve);
}

// TVK_NETLIB_ONLY (a comma-separated list of names) picks instances.
TEST_F(NetlibPresolve, EveryInstance) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string folder = tvktest::netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  std::vector<std::string> names = tvktest::netlibnames(folder);
  if (!std::getenv("TVK_NETLIB_ONLY")) {
    EXPECT_EQ(names.size(), 91u);
  }
  for (const std::string &name : names)
    for (int presolve : {-1, 2}) instance(name, optima[name], presolve);
}

}  // namespace
