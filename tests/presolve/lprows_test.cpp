// Empty, free, singleton and forcing rows of the LP presolve on the
// compressed working model: hand-made rows with the bounds, records and
// verdicts worked out by hand, and random LPs reduced by each operation
// alone, solved, postsolved and checked against their own optimality
// conditions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;
using tvktest::DenseLp;

struct LpRows : PrepTest {
  // The working model with its row activities.
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
  // A one-column model with the single row a x (sense) rhs.
  PresolveModel *single(double a, char sense, double rhs, double lb, double ub) {
    char s[2] = {sense, 0};
    TVKmodel *h = load(1, 1, {a}, s, {rhs}, {1}, {lb}, {ub});
    return ready(h);
  }
};

const RedSingleton *singletonrec(const ReductionRec *r) {
  return r && r->type == RED_SINGLETON ? static_cast<const RedSingleton *>(r->payload) : nullptr;
}

// ---- Empty and free rows ------------------------------------------------------

TEST_F(LpRows, AnEmptyRowWhoseSideCannotHoldIsInfeasible) {
  struct Case {
    char sense;
    double rhs;
    int result;
  } cases[] = {{'=', 2e-6, 3}, {'=', -2e-6, 3}, {'=', 5e-7, 0}, {'<', -2e-6, 3}, {'<', -5e-7, 0}, {'<', 7, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs);
    char s[3] = {'<', c.sense, 0};
    TVKmodel *h = load(2, 2, {1, 1, 0, 0}, s, {4, c.rhs}, {1, 1}, {0, 0}, {10, 10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(prepremoveemptyrowsarr(pm, E(h)), c.result);
    if (c.result == 3) {
      EXPECT_EQ(pm->verdict[0], 1);
      EXPECT_EQ(pm->verdict[2], 1);
      EXPECT_EQ(pm->rowcnt[1], 0);
    } else {
      EXPECT_EQ(pm->rowcnt[1], -1);
      EXPECT_EQ(pm->nrowsdel, 1);
    }
  }
}

TEST_F(LpRows, AFreeRowGoesWithoutRevisitingItsColumns) {
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {1e25, 3}, {1, 1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  prepsetstackmode(pm->stacks, 2);
  prepstartsweep(pm->stacks, pm);
  ASSERT_EQ(prepremoveemptyrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_EQ(pm->rowcnt[1], 2);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(pm->nrowsdel, 1);
  for (int j = 0; j < 2; j++) EXPECT_EQ(pm->stacks->colflags[j] & PSF_TOUCHED2, 0) << j;
}

// ---- Singleton rows -------------------------------------------------------------

TEST_F(LpRows, ASingletonRowBecomesABoundOfItsColumn) {
  struct Case {
    const char *name;
    double a;
    char sense;
    double rhs, lb, ub;
    int flags;  // of the type-7 record, 0 when none
    double newlb, newub;
  } cases[] = {
      {"2x <= 3 on [0, 10]", 2, '<', 3, 0, 10, 2, 0, 1.5},
      {"2x <= 3 on [0, 1] is redundant", 2, '<', 3, 0, 1, 0, 0, 1},
      {"-2x <= -3 on [0, 10]", -2, '<', -3, 0, 10, 1, 1.5, 10},
      {"x >= 3 on [0, 10]", 1, '>', 3, 0, 10, 1, 3, 10},
      {"x = 10 + 5e-7 on [0, 10]", 1, '=', 10 + 5e-7, 0, 10, 1, 10, 10},
      {"x = -5e-7 on [0, 10]", 1, '=', -5e-7, 0, 10, 2, 0, 0},
      {"x <= -5e-7 on [0, 10] stays within the tolerance", 1, '<', -5e-7, 0, 10, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PresolveModel *pm = single(c.a, c.sense, c.rhs, c.lb, c.ub);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepsingletonrowsarr(pm, pm->model->env), 0);
    EXPECT_EQ(pm->rowcnt[0], -1);
    EXPECT_EQ(pm->colcnt[0], 0);
    EXPECT_EQ(pm->nrowsdel, 1);
    EXPECT_DOUBLE_EQ(pm->lb[0], c.newlb);
    EXPECT_DOUBLE_EQ(pm->ub[0], c.newub);
    const RedSingleton *rec = singletonrec(pm->loghead);
    if (!c.flags) {
      EXPECT_EQ(pm->loghead, nullptr);
      continue;
    }
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->flags, c.flags);
    EXPECT_EQ(rec->col, 0);
    EXPECT_EQ(rec->row, 0);
  }
}

TEST_F(LpRows, AnEquationSingletonFixesItsColumnWithBothRecords) {
  PresolveModel *pm = single(4, '=', 2, 0, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepsingletonrowsarr(pm, pm->model->env), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->rowcnt[0], -1);
  ASSERT_NE(pm->loghead, nullptr);
  ASSERT_EQ(pm->loghead->type, RED_FIXCOL);
  EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, 0.5);
  const RedSingleton *rec = singletonrec(pm->loghead->next);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->flags, 3);
  EXPECT_EQ(rec->coef, 4);
  EXPECT_EQ(rec->bound, 0.5);
}

TEST_F(LpRows, ASingletonBeyondTheBoundIsInfeasibleOnlyWhenItsActivityIsToo) {
  // 0.001 x <= -0.0005 on [0, 1]: w = -0.5 lies below the bound, but the
  // row misses by its minimum activity 0.0005 only, within a tolerance of
  // 1e-3 and not within 1e-6.
  for (double tol : {1e-3, 1e-6}) {
    SCOPED_TRACE(tol);
    TVKmodel *h = load(1, 1, {0.001}, "<", {-0.0005}, {1}, {0}, {1});
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "FeasibilityTol", tol), 0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    int rc = prepsingletonrowsarr(pm, E(h));
    if (tol == 1e-3) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(pm->rowcnt[0], 1);
      EXPECT_EQ(pm->ub[0], 1);
    } else {
      EXPECT_EQ(rc, 3);
      EXPECT_EQ(pm->verdict[0], 0);
      EXPECT_EQ(pm->verdict[2], 0);
    }
  }
}

// A singleton row that narrows its column to one value leaves the column
// fixed in the presolved model, whose solver reports it as fixed rather
// than at a bound; postsolve must still hand the row the column's reduced
// cost. min 3x + y with 3x >= 9 on x in [0, 3], x + y >= 4 on y in [0, 5]:
// x = 3, y = 1, the duals 0 and 1 of the second row and 2/3 of the first.
TEST_F(LpRows, ASingletonThatFixesItsColumnGivesItsRowTheReducedCost) {
  DenseLp lp;
  lp.m = 2;
  lp.n = 2;
  lp.a = {3, 0, 1, 1};
  lp.sense = ">>";
  lp.rhs = {9, 4};
  lp.obj = {3, 1};
  lp.lb = {0, 0};
  lp.ub = {3, 5};
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  ASSERT_EQ(tvktest::reducealone(h, [](PresolveModel *pm, Env *e) { return prepsingletonrowsarr(pm, e); }), 0);
  tvktest::Postsolved p = tvktest::solvepresolved(h);
  ASSERT_EQ(p.status, 2);
  tvktest::expectoptimal(lp, p);
  EXPECT_NEAR(p.dy[0], 0.0, 1e-9);
  EXPECT_NEAR(-p.dy[2], 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(-p.dy[3], 1.0, 1e-9);
}

// ---- Forcing rows -----------------------------------------------------------------

TEST_F(LpRows, AForcingRowFixesEveryColumnAtItsForcedBound) {
  // x - y <= -5 with x, y in [0, 5]: the minimum activity -5 equals the
  // side, so x = 0 and y = 5.
  TVKmodel *h = load(2, 3, {1, -1, 0, 1, 1, 1}, "<<", {-5, 20}, {1, 1, 1}, {0, 0, 0}, {5, 5, 5});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepforcingrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->colcnt[1], -2);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->rhs[1], 15);  // 20 - 0 - 5
  EXPECT_EQ(pm->rowcnt[1], 1);
  // Oldest first: the forcing row, then the two fixings.
  ASSERT_EQ(redlogcount(pm->loghead), 3);
  const ReductionRec *r = pm->loghead;
  EXPECT_EQ(static_cast<const RedFixCol *>(r->payload)->val, 5);
  EXPECT_EQ(static_cast<const RedFixCol *>(r->next->payload)->val, 0);
  ASSERT_EQ(r->next->next->type, RED_FORCING);
  auto *f = static_cast<const RedForcing *>(r->next->next->payload);
  EXPECT_EQ(f->sigma, 1);
  EXPECT_EQ(f->cnt, 2);
}

TEST_F(LpRows, AnEquationAtItsMaximumIsForcedTheOtherWay) {
  TVKmodel *h = load(1, 2, {1, -1}, "=", {5}, {1, 1}, {0, 0}, {5, 5});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepforcingrowsarr(pm, E(h)), 0);
  ASSERT_EQ(redlogcount(pm->loghead), 3);
  EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->next->payload)->val, 5);  // x
  EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, 0);        // y
  EXPECT_EQ(static_cast<const RedForcing *>(pm->loghead->next->next->payload)->sigma, -1);
}

TEST_F(LpRows, AForcingRowWithANarrowColumnOrAMissedSideStays) {
  struct Case {
    const char *name;
    double rhs, yub;
  } cases[] = {
      {"y in [0, 1e-5] moves the row by less than 100 tol", 0, 1e-5},
      {"the minimum misses the side", -1, 5},
      {"the minimum lies below the side", 1, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {c.rhs}, {1, 1}, {0, 0}, {5, c.yub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepforcingrowsarr(pm, E(h)), 0);
    EXPECT_EQ(pm->rowcnt[0], 2);
    EXPECT_EQ(pm->loghead, nullptr);
  }
}

// A row whose minimum lies above its side is not forcing: the redundant-row
// step proves it infeasible with the row as verdict, and so does presolve.
TEST_F(LpRows, ARowForcedBeyondItsSideIsInfeasible) {
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {-1, 3}, {1, 1}, {0, 0}, {5, 5});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepforcingrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(prepredundantrowsarr(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 0);
  EXPECT_EQ(pm->verdict[2], 0);
  int status = -1;
  ASSERT_EQ(presolvelp(M(h), nullptr, &status, 0), 0);
  EXPECT_EQ(status, 3);
}

// ---- Random LPs, one reduction alone ------------------------------------------------

TEST_F(LpRows, EmptyAndFreeRowsRemovedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.pempty = 0.2;
  shape.pfreerow = 0.2;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 150, 11, [](PresolveModel *pm, Env *env) {
    return prepremoveemptyrowsarr(pm, env);
  });
  EXPECT_GT(r.instances, 60);
  EXPECT_GT(r.reduced, 30);
  EXPECT_GT(r.infeasible, 3);
}

TEST_F(LpRows, SingletonRowsTurnedIntoBoundsAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.psingleton = 0.4;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 200, 12, [](PresolveModel *pm, Env *env) {
    return prepsingletonrowsarr(pm, env);
  });
  EXPECT_GT(r.instances, 80);
  EXPECT_GT(r.reduced, 60);
}

TEST_F(LpRows, ForcingRowsAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.pforcing = 0.4;
  shape.pnolower = shape.pnoupper = shape.pfree = 0.03;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 400, 13, [](PresolveModel *pm, Env *env) {
    return prepforcingrowsarr(pm, env);
  });
  EXPECT_GT(r.instances, 120);
  EXPECT_GT(r.reduced, 25);
}

}  // namespace
