// The column pass, the dual fixing of one column, the making of equations
// and the dual conversion to binary of the MIP presolve on the linked form:
// the cases worked out by hand, and each reduction alone on random small
// integer programs whose optima are found by enumeration, before presolve
// and on the presolved model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "mipdata.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/crush.h"
#include "presolve/mipprep.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct MipColPass : PrepTest {
  // The MIP build with its activities.
  PresolveModel *mip(TVKmodel *h) {
    PresolveModel *pm = build(h, 1);
    if (pm) prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  static TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
  // The newest type-1 record of column j, null when there is none.
  static const RedFixCol *fixrecord(const PresolveModel *pm, int j) {
    for (const ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == RED_FIXCOL && static_cast<const RedFixCol *>(r->payload)->col == j)
        return static_cast<const RedFixCol *>(r->payload);
    return nullptr;
  }
};

// ---- The column pass ----------------------------------------------------------------

TEST_F(MipColPass, EmptyColumnsGoToTheirBestBoundOrProveUnboundedness) {
  // Column 0 costs 2 and has no lower bound; column 1 costs nothing and
  // has no bounds; column 2 keeps the row.
  TVKmodel *h = load(1, 3, {0, 0, 1}, "<", {1}, {2, 0, 1}, {-INF, -INF, 0}, {5, INF, 1});
  PresolveModel *pm = mip(h);
  EXPECT_EQ(prepcolpass(pm, E(h)), 5);
  EXPECT_EQ(pm->verdict[0], 0);
  TVKmodel *g = load(1, 3, {0, 0, 1}, "<", {1}, {2, 0, 1}, {-3, -INF, 0}, {5, INF, 1});
  PresolveModel *qm = mip(g);
  ASSERT_EQ(prepcolpass(qm, E(g)), 0);
  EXPECT_EQ(qm->colcnt[0], -1);
  EXPECT_EQ(qm->colcnt[1], -1);
  EXPECT_DOUBLE_EQ(qm->objconst, -6.0);
  const RedFixCol *f0 = fixrecord(qm, 0), *f1 = fixrecord(qm, 1);
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f0->val, -3.0);
  EXPECT_EQ(f1->val, 0.0);
}

TEST_F(MipColPass, AFreeSingletonTakesItsRowAndMovesItsCostOntoTheOthers) {
  // x + y + z = 4, x free with cost 1; y and z in [0, 3] also lie in
  // y - z <= 1, where their new costs (-0.5 and 2) hold neither at a bound.
  TVKmodel *h = load(2, 3, {1, 1, 1, 0, 1, -1}, "=<", {4, 1}, {1, 0.5, 3}, {-INF, 0, 0}, {INF, 3, 3});
  PresolveModel *pm = mip(h);
  ASSERT_EQ(prepcolpass(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -3);
  EXPECT_EQ(pm->rowcnt[0], -3);
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(pm->colcnt[2], 1);
  EXPECT_DOUBLE_EQ(pm->obj[1], -0.5);
  EXPECT_DOUBLE_EQ(pm->obj[2], 2.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 4.0);
}

TEST_F(MipColPass, TheSlackOfAnEquationMovesTheBoundTheRowDoesNotImply) {
  // x + y = 5, x in [0, 10] without cost; y (cost -1, which holds it at
  // no bound) also lies in y - z <= 100. With
  // y in [-5, 10] the row implies x <= 10 but not x >= 0: that bound moves
  // into the row, which becomes y <= 5. With y in [-10, 10] neither is
  // implied and nothing happens.
  for (double ylow : {-5.0, -10.0}) {
    SCOPED_TRACE(ylow);
    TVKmodel *h = load(2, 3, {1, 1, 0, 0, 1, -1}, "=<", {5, 100}, {0, -1, 0}, {0, ylow, 0}, {10, 10, 1});
    PresolveModel *pm = mip(h);
    ASSERT_EQ(prepcolpass(pm, E(h)), 0);
    if (ylow == -5.0) {
      EXPECT_EQ(pm->colcnt[0], -3);
      EXPECT_EQ(pm->sense[0], '<');
      EXPECT_EQ(linkedrow(pm, 0), (Line{{1, 1.0}}));
      EXPECT_DOUBLE_EQ(pm->rhs[0], 5.0);
      EXPECT_EQ(pm->nrowsdel, 0);
    } else {
      EXPECT_EQ(pm->colcnt[0], 1);
      EXPECT_EQ(pm->sense[0], '=');
    }
  }
}

TEST_F(MipColPass, AnIntegerSingletonGoesOnlyWhenTheRowKeepsItIntegral) {
  // x free integer in 2x + 4y = 6 (y integer in [0, 10]): x = 3 - 2y; in
  // 2x + 3y = 6 the division leaves fractions.
  for (double b : {4.0, 3.0}) {
    SCOPED_TRACE(b);
    TVKmodel *h = load(1, 2, {2, b}, "=", {6}, {1, 1}, {-INF, 0}, {INF, 10}, "II");
    PresolveModel *pm = mip(h);
    ASSERT_EQ(prepcolpass(pm, E(h)), 0);
    EXPECT_EQ(pm->colcnt[0], b == 4.0 ? -3 : 1);
  }
}

TEST_F(MipColPass, SingletonColumnsAreLeftAloneWhenAskedAndEquationsNeverDualFix) {
  // PRESINGLECOL 0: the singleton x (cost 1 in x + y <= 4) is neither
  // substituted nor dual fixed; the nearly fixed z and the empty w still go.
  // y lies in an equation too and is never dual fixed.
  TVKmodel *h = load(2, 4, {1, 1, 0, 0, 0, 1, 1, 0}, "<=", {4, 2}, {1, -1, 0, 3}, {0, 0, 1, 0},
                     {3, 3, 1 + 1e-11, 2});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRESINGLECOL", 0), 0);
  PresolveModel *pm = mip(h);
  ASSERT_EQ(prepcolpass(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], 2);
  EXPECT_EQ(pm->colcnt[2], -2);
  EXPECT_EQ(pm->colcnt[3], -1);
  EXPECT_DOUBLE_EQ(pm->objconst, 0.0);
}

TEST_F(MipColPass, AColumnThatMeetsItsRowsByGrowingTakesThemAlong) {
  // w costs nothing, has no upper bound and only negative entries in '<'
  // rows: it goes with both rows; postsolve sets it from them.
  TVKmodel *h = load(2, 3, {1, 1, -1, 1, 0, -2}, "<<", {2, 1}, {1, 1, 0}, {0, 0, 0}, {3, 3, INF});
  PresolveModel *pm = mip(h);
  ASSERT_EQ(prepdualfixcol(E(h), pm, 2, INF, 1e-6), 0);
  EXPECT_EQ(pm->colcnt[2], -2);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->loghead->type, RED_COLBYROWS);
}

// ---- Equations ---------------------------------------------------------------------

TEST_F(MipColPass, TheShorterTightRowBecomesTheEquationAndTiesGoToTheUpperOne) {
  // m in [0, 10] without cost: raising it is stopped by r+ (m + a1..a4 <=
  // 8), lowering it by r- (-m + b... <= -5). With r- of 3 entries it is
  // the shorter; with 5 entries both are as long and r+ wins.
  for (int blen : {2, 4}) {
    SCOPED_TRACE(blen);
    int n = 1 + 4 + blen;
    std::vector<double> a(static_cast<size_t>(2 * n), 0.0), lb(n, 0.0), ub(n, 1.0), obj(n, 0.0);
    a[0] = 1;
    a[n] = -1;
    for (int k = 1; k <= 4; k++) a[k] = 1;
    for (int k = 5; k < n; k++) a[n + k] = 1;
    ub[0] = 10;
    TVKmodel *h = load(2, n, a, "<<", {8, -5}, obj, lb, ub);
    PresolveModel *pm = mip(h);
    prepmakeequations(pm, E(h));
    EXPECT_EQ(pm->sense[0], blen == 2 ? '<' : '=');
    EXPECT_EQ(pm->sense[1], blen == 2 ? '=' : '<');
    EXPECT_EQ(pm->nmadeeq, 1);
  }
}

// ---- Dual conversion to binary ---------------------------------------------------------

TEST_F(MipColPass, AConversionToBinaryShiftsAndScalesTheColumn) {
  // x integer with cost 5 in x + y <= 10 and 2x - y <= 7.
  struct Case {
    double l, u;
    int direction;
    double shift, scale;
  } cases[] = {{0, 1, 0, 0, 1}, {3, 4, 0, 3, 1}, {3, 4, 1, 4, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << " " << c.u << " " << c.direction);
    TVKmodel *h = load(2, 2, {1, 1, 2, -1}, "<<", {10, 7}, {5, 1}, {c.l, 0}, {c.u, 3}, "IC");
    PresolveModel *pm = mip(h);
    int types = pm->ntypechg;
    ASSERT_EQ(prepdualconvtobin(E(h), pm, 0, c.direction, nullptr), 0);
    EXPECT_EQ(pm->coltype[0], 'B');
    EXPECT_EQ(pm->lb[0], 0.0);
    EXPECT_EQ(pm->ub[0], 1.0);
    EXPECT_EQ(pm->ntypechg, types + 1);
    if (c.shift == 0 && c.scale == 1) {
      EXPECT_EQ(pm->loghead, nullptr);
      continue;
    }
    ASSERT_NE(pm->loghead, nullptr);
    ASSERT_EQ(pm->loghead->type, RED_COLXFORM);
    const RedColXform *x = static_cast<const RedColXform *>(pm->loghead->payload);
    EXPECT_EQ(x->shift, c.shift);
    EXPECT_EQ(x->scale, c.scale);
    EXPECT_DOUBLE_EQ(pm->rhs[0], 10 - c.shift);
    EXPECT_DOUBLE_EQ(pm->rhs[1], 7 - 2 * c.shift);
    EXPECT_EQ(linkedcol(pm, 0), (Line{{0, c.scale}, {1, 2 * c.scale}}));
    EXPECT_DOUBLE_EQ(pm->obj[0], 5 * c.scale);
    EXPECT_DOUBLE_EQ(pm->objconst, 5 * c.shift);
    // The activities follow: row 0 reaches 10 - shift exactly at x = 1, y = 3.
    double most = (c.scale > 0 ? c.scale : 0) + 3;
    EXPECT_DOUBLE_EQ(pm->maxrel[0], most - pm->rhs[0]);
  }
}

TEST_F(MipColPass, AConversionCarriesTheQuadraticObjective) {
  // x in [1, 3] with q_xx = 2 (the term x^2) and no linear cost.
  TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {0, 1}, {1, 0}, {3, 5}, "IC");
  int qi = 0;
  double qv = 1.0;
  ASSERT_EQ(TVKaddqpterms(h, 1, &qi, &qi, &qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = mip(h);
  ASSERT_NE(pm->qdiag, nullptr);
  ASSERT_EQ(pm->qdiag[0], 2.0);
  ASSERT_EQ(prepdualconvtobin(E(h), pm, 0, 0, nullptr), 0);
  EXPECT_DOUBLE_EQ(pm->objconst, 1.0);
  EXPECT_DOUBLE_EQ(pm->obj[0], 4.0);
  EXPECT_DOUBLE_EQ(pm->qdiag[0], 8.0);
}

// ---- Each reduction alone on random small integer programs ------------------------------

// A random pure integer program around an integer point: columns in small
// integer boxes, rows of integer coefficients of the three senses, and two
// columns made for the column pass: a singleton with a cost in an equation,
// and an empty one with a cost.
struct RandomIp {
  int n, m;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

RandomIp randomip(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9);
  RandomIp r{7, 4, {}, {}, {}, {}, {}, "", ""};
  r.a.assign(static_cast<size_t>(r.n) * r.m, 0.0);
  std::vector<double> x0(r.n);
  for (int j = 0; j < r.n; j++) {
    r.lb.push_back(pick(g) < 3 ? -1 : 0);
    r.ub.push_back(r.lb[j] + 1 + pick(g) % 3);
    x0[j] = r.lb[j] + pick(g) % static_cast<int>(r.ub[j] - r.lb[j] + 1);
    r.obj.push_back(coef(g) + coef(g));
    r.vtype.push_back(pick(g) < 8 ? 'I' : 'B');
    if (r.vtype[j] == 'B') r.lb[j] = 0, r.ub[j] = 1, x0[j] = pick(g) % 2;
  }
  for (int i = 0; i < r.m; i++) {
    double act = 0;
    for (int j = 0; j < 5; j++) {
      if (pick(g) < 4) continue;
      double v = coef(g);
      r.a[static_cast<size_t>(i) * r.n + j] = v;
      act += v * x0[j];
    }
    int kind = pick(g);
    r.sense.push_back(kind < 3 ? '=' : kind < 7 ? '<' : '>');
    r.rhs.push_back(r.sense[i] == '=' ? act : r.sense[i] == '<' ? act + pick(g) % 3 : act - pick(g) % 3);
  }
  // Column 5: a singleton of an equation (row 0 made one); column 6 empty.
  r.sense[0] = '=';
  double act = 0;
  for (int j = 0; j < 5; j++) act += r.a[j] * x0[j];
  r.a[5] = seed % 2 ? 1 : -1;
  r.rhs[0] = act + r.a[5] * x0[5];
  return r;
}

struct Enumerate : MipColPass {
  TVKmodel *loadip(const RandomIp &r) {
    return load(r.m, r.n, r.a, r.sense.c_str(), r.rhs, r.obj, r.lb, r.ub, r.vtype.c_str());
  }
  // The reduction on the MIP working model with activities, then the
  // presolved model; its optimum by enumeration, or the record's constant
  // when nothing is left.
  tvktest::Enumerated after(TVKmodel *h, const std::function<int(PresolveModel *)> &reduce, bool *changed) {
    Model *m = M(h);
    PresolveModel *pm = nullptr;
    WorkCounter c;
    workcounterinit(&c, 0);
    EXPECT_EQ(buildpresolvemodel(m, nullptr, 1, &c, &pm), 0);
    prepcomputeactivity(pm, E(h), 0, nullptr);
    int before = pm->ncolsdel + pm->nrowsdel + pm->nmadeeq + pm->ntypechg;
    EXPECT_EQ(reduce(pm), 0);
    *changed = pm->ncolsdel + pm->nrowsdel + pm->nmadeeq + pm->ntypechg != before;
    EXPECT_EQ(buildpresolvedmodel(m, pm, nullptr), 0);
    freepresolvemodel(E(h), &pm);
    if (!m->presolved) {
      tvktest::Enumerated e;
      e.feasible = true;
      e.obj = presolveobjconst(E(h), m->presolverec);
      return e;
    }
    return tvktest::enumerate(tvktest::modeldata(handle(m->presolved)));
  }
};

void expectsameoptimum(const tvktest::Enumerated &orig, const tvktest::Enumerated &pre) {
  ASSERT_TRUE(pre.enumerable);
  EXPECT_EQ(pre.feasible, orig.feasible);
  if (orig.feasible && pre.feasible) {
    EXPECT_NEAR(pre.obj, orig.obj, 1e-9);
  }
}

TEST_F(Enumerate, TheColumnPassKeepsTheOptimum) {
  int changed = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    RandomIp r = randomip(seed);
    TVKmodel *h = loadip(r);
    tvktest::Enumerated orig = tvktest::enumerate(tvktest::modeldata(h));
    ASSERT_TRUE(orig.enumerable);
    bool did = false;
    tvktest::Enumerated pre = after(h, [&](PresolveModel *pm) { return prepcolpass(pm, E(h)); }, &did);
    changed += did;
    expectsameoptimum(orig, pre);
    if (HasFailure()) return;
  }
  EXPECT_GT(changed, 40);
}

TEST_F(Enumerate, MakingEquationsKeepsTheOptimum) {
  int changed = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    RandomIp r = randomip(seed);
    // Costs of one sign on half the columns give the rows a side to be
    // held at.
    for (int j = 0; j < r.n; j += 2) r.obj[j] = 0;
    TVKmodel *h = loadip(r);
    tvktest::Enumerated orig = tvktest::enumerate(tvktest::modeldata(h));
    bool did = false;
    tvktest::Enumerated pre = after(h, [&](PresolveModel *pm) {
      prepmakeequations(pm, E(h));
      return 0;
    }, &did);
    changed += did;
    expectsameoptimum(orig, pre);
    if (HasFailure()) return;
  }
  EXPECT_GT(changed, 5);
}

TEST_F(Enumerate, ConversionsToBinaryKeepTheOptimum) {
  // Every integer column of range 1 converted in both directions: a shift
  // and possibly a sign flip of the column.
  for (unsigned seed = 1; seed <= 40; seed++) {
    for (int direction : {0, 1}) {
      SCOPED_TRACE(testing::Message() << seed << " " << direction);
      RandomIp r = randomip(seed);
      TVKmodel *h = loadip(r);
      tvktest::Enumerated orig = tvktest::enumerate(tvktest::modeldata(h));
      bool did = false;
      tvktest::Enumerated pre = after(h, [&](PresolveModel *pm) {
        for (int j = 0; j < pm->ncols; j++)
          if (pm->ub[j] - pm->lb[j] == 1.0 && pm->coltype[j] == 'I')
            if (int rc = prepdualconvtobin(E(h), pm, j, direction, nullptr)) return rc;
        return 0;
      }, &did);
      expectsameoptimum(orig, pre);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
