// Hand-made cases of the aggregator family: doubleton equations with their
// bound moves, the fill and multiplier limits and the implied-free tests of
// the equality substitution, integer pivots and the integer partner rule,
// the tiny-pivot structure, the slack substitution of free columns, the
// pair aggregation, the continuous-column aggregation with bound rows, the
// chain elimination and the aggregation turns of the LP presolve.
#include "aggrfixture.h"
#include "presolve/prepstubs.h"

namespace {

using namespace aggrtest;
using tvk::PresolveModel;
using tvk::PresolveNz;

struct Cases : Through {
  // The working model of h in the linked form with its activities.
  PresolveModel *work(TVKmodel *h, int mode = 0) {
    return linkedwork(h, mode);
  }
  TVKmodel *lp(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
               const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
               const char *vtype = nullptr) {
    return load(m, n, a, sense, rhs, obj, lb, ub, vtype);
  }
};

// ---- Doubleton equations -------------------------------------------------------

TEST_F(Cases, ADoubletonMovesTheBoundsOfItsEliminatedColumn) {
  // x + 2y = 4: y (the larger coefficient) goes, y = 2 - x/2; from y in
  // [0, 1] x gets x <= 4 and x >= 2 where those are tighter.
  struct Case {
    double lx, ux;
    int flags;  // of the type-6 record, 0 none
    double nlx, nux;
  } cases[] = {{0, 10, 3, 2, 4}, {2, 4, 0, 2, 4}, {0, 4, 1, 2, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x in [" << c.lx << ", " << c.ux << "]");
    TVKmodel *h = lp(1, 2, {1, 2}, "=", {4}, {1, 1}, {c.lx, 0}, {c.ux, 1});
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrdoubletons);
    EXPECT_EQ(pm->colcnt[1], -3);
    EXPECT_EQ(pm->rowcnt[0], -3);
    EXPECT_EQ(pm->lb[0], c.nlx);
    EXPECT_EQ(pm->ub[0], c.nux);
    auto moves = records<tvk::RedBoundMove>(pm, tvk::RED_BOUNDMOVE);
    ASSERT_EQ(moves.size(), c.flags ? 1u : 0u);
    if (c.flags) {
      EXPECT_EQ(moves[0]->flags, c.flags);
      EXPECT_EQ(moves[0]->a, 1);
      EXPECT_EQ(moves[0]->b, 0);
    }
    auto subst = records<tvk::RedSubst>(pm, tvk::RED_SUBST);
    ASSERT_EQ(subst.size(), 1u);
    EXPECT_EQ(subst[0]->col, 1);
    EXPECT_EQ(subst[0]->constant, 2.0);
    ASSERT_EQ(subst[0]->cnt, 1);
    EXPECT_EQ(subst[0]->vals[0], -0.5);
    expectconsistent(pm, false);
  }
}

TEST_F(Cases, ABoundMovedAcrossTheOtherBoundWithinTheToleranceStopsThere) {
  // 4y + 1e-6 x = b, y in [1, 10] goes: x <= (b - 4) / 1e-6 against
  // x >= 0. With b a little below 4 (a rounding, or a miss within the
  // feasibility tolerance) the moved bound crosses 0, yet y = b / 4 at
  // x = 0 meets its bound within the tolerance: x is fixed at 0 instead
  // of being left with crossed bounds, which its other rows would
  // magnify into an infeasibility.
  for (double b : {4 - 3e-12, 4 - 8e-7}) {
    SCOPED_TRACE(testing::Message() << "b = 4 - " << 4 - b);
    TVKmodel *h = lp(1, 2, {1e-6, 4}, "=", {b}, {1, 1}, {0, 1}, {INF, 10});
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrdoubletons);
    ASSERT_EQ(pm->colcnt[1], -3);
    EXPECT_EQ(pm->lb[0], 0.0);
    EXPECT_EQ(pm->ub[0], 0.0);
    expectconsistent(pm, false);
  }
}

TEST_F(Cases, ADoubletonSubstitutesIntoTheOtherRowsAndMovesNoInfiniteBound) {
  // 2x + 4y = 8 with y free: y = 2 - x/2 turns x + y <= 3 into 0.5 x <= 1.
  TVKmodel *h = lp(2, 2, {2, 4, 1, 1}, "=<", {8, 3}, {1, 1}, {0, -INF}, {3, INF});
  PresolveModel *pm = work(h);
  aggrphase(pm, E(h), tvk::prepaggrdoubletons);
  EXPECT_EQ(pm->colcnt[1], -3);
  EXPECT_TRUE(records<tvk::RedBoundMove>(pm, tvk::RED_BOUNDMOVE).empty());
  EXPECT_EQ(pm->lb[0], 0);
  EXPECT_EQ(pm->ub[0], 3);
  EXPECT_EQ(linkedrow(pm, 1), (Line{{0, 0.5}}));
  EXPECT_EQ(pm->rhs[1], 1.0);
  EXPECT_EQ(pm->objconst, 2.0);
  EXPECT_EQ(pm->obj[0], 0.5);
  expectconsistent(pm, false);
}

TEST_F(Cases, ADenseModelWithPrimalOnlyRecordsKeepsItsDoubletons) {
  // Three columns, more than six nonzeros: with primalonly no doubleton
  // goes (the aggregator's density rule); without it the doubleton does.
  for (int primalonly : {1, 0}) {
    SCOPED_TRACE(primalonly);
    TVKmodel *h = lp(3, 3, {1, 1, 0, 1, 1, 1, 1, 1, 1}, "=<<", {1, 3, 3}, {1, 1, 1}, {0, 0, 0}, {2, 2, 2});
    PresolveModel *pm = work(h);
    pm->primalonly = primalonly;
    E(h)->DualReductions = 0;
    ASSERT_EQ(tvk::prepaggregate(pm, E(h)), 0);
    E(h)->DualReductions = 1;
    EXPECT_EQ(pm->rowcnt[0] == -3, primalonly == 0);
  }
}

// ---- The implied-free sweep ------------------------------------------------------

TEST_F(Cases, TheImpliedFreeSweepBoundsEveryEntryOrOnlyASingleInfiniteOne) {
  // One row over the columns' bounds (FeasibilityTol 1e-6: a bound moves
  // by more than 1e-3 or not at all). Without an infinite contribution on
  // a usable side every entry can get a bound; with one, only the entry
  // that makes it; with two on each usable side none.
  struct Case {
    const char *what;
    std::vector<double> a;
    char sense;
    double rhs;
    std::vector<double> lb, ub, nlb, nub;
    int tightened;
  } cases[] = {
      {"2x + y <= 4 over finite bounds: both get upper bounds", {2, 1}, '<', 4, {0, 0}, {10, 10}, {0, 0}, {2, 4}, 2},
      {"x + y <= 4, y unbounded below: y <= 4 - x <= 4, x keeps 10",
       {1, 1},
       '<',
       4,
       {0, -INF},
       {10, 10},
       {0, -INF},
       {10, 4},
       1},
      {"-x + y <= 2, x unbounded above: x >= y - 2 >= 1",
       {-1, 1},
       '<',
       2,
       {0, 3},
       {INF, 5},
       {1, 3},
       {INF, 5},
       1},
      {"x + y + z = 4, x unbounded above and y below: y <= 4, the others keep theirs",
       {1, 1, 1},
       '=',
       4,
       {0, -INF, 0},
       {INF, 10, 1},
       {0, -INF, 0},
       {INF, 4, 1},
       1},
      {"x + y + z = 12, as before: x >= 12 - 10 - 1 = 1 from the maximum side",
       {1, 1, 1},
       '=',
       12,
       {0, -INF, 0},
       {INF, 10, 1},
       {1, -INF, 0},
       {INF, 10, 1},
       1},
      {"x + y + w = 14, x and y unbounded below, w above: w >= 14 - 10 = 4 alone",
       {1, 1, 1},
       '=',
       14,
       {-INF, -INF, 0},
       {5, 5, INF},
       {-INF, -INF, 4},
       {5, 5, INF},
       1},
      {"x + y <= 4, both unbounded below: nothing", {1, 1}, '<', 4, {-INF, -INF}, {10, 10}, {-INF, -INF}, {10, 10}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int n = static_cast<int>(c.a.size());
    std::string sense(1, c.sense);
    TVKmodel *h = lp(1, n, c.a, sense.c_str(), {c.rhs}, std::vector<double>(n, 1.0), c.lb, c.ub);
    PresolveModel *pm = work(h);
    ASSERT_NE(pm, nullptr);
    std::vector<double> lo(pm->lb, pm->lb + n), hi(pm->ub, pm->ub + n);
    int rows[] = {0}, tightened = -1;
    ASSERT_EQ(tvk::prepimpliedfreebounds(pm, E(h), rows, 1, lo.data(), hi.data(), &tightened), 0);
    EXPECT_EQ(tightened, c.tightened);
    for (int j = 0; j < n; j++) {
      EXPECT_NEAR(lo[j], c.nlb[j], 1e-12) << "lower bound of column " << j;
      EXPECT_NEAR(hi[j], c.nub[j], 1e-12) << "upper bound of column " << j;
    }
    // The model's own bounds stay as they were.
    for (int j = 0; j < n; j++) {
      EXPECT_EQ(pm->lb[j], c.lb[j]);
      EXPECT_EQ(pm->ub[j], c.ub[j]);
    }
  }
}

// ---- The equality substitution -------------------------------------------------

TEST_F(Cases, TheFillAllowanceLimitsThePivotRowLength) {
  // A free column with three entries, AggFill 0: through an equation of at
  // most four entries, not of five.
  for (int len : {4, 5}) {
    SCOPED_TRACE(len);
    int n = 5;
    std::vector<double> a(static_cast<size_t>(5) * n, 0.0);
    for (int j = 0; j < len; j++) a[j] = 1;  // row 0: x0 + ... = 1
    a[n + 0] = 1, a[n + 1] = -1;              // row 1: x0 - x1 <= 2
    a[2 * n + 0] = 1, a[2 * n + 2] = 1;       // row 2: x0 + x2 <= 3
    a[3 * n + 3] = 1, a[3 * n + 4] = 1;       // rows 3 and 4 without x0: the
    a[4 * n + 1] = 1, a[4 * n + 4] = 1;       // score (4) must not exceed m
    TVKmodel *h = lp(5, n, a, "=<<<<", {1, 2, 3, 1, 1}, {1, 1, 1, 1, 1}, {-INF, 0, 0, 0, 0}, {INF, 1, 1, 1, 1});
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrsubstitute, 0);
    EXPECT_EQ(pm->colcnt[0] == -3, len == 4);
    expectconsistent(pm);
  }
}

TEST_F(Cases, AColumnOfTwoEntriesGoesThroughAnEquationOfAnyLength) {
  // AggFill 0: a free column with two entries, x0 - x1 <= 2 and an
  // equation of 6 or 12 entries, goes through the equation however long;
  // a short equation on other columns stands beside it.
  for (int len : {6, 12}) {
    SCOPED_TRACE(len);
    int n = len + 2;
    std::vector<double> a(static_cast<size_t>(3) * n, 0.0);
    for (int j = 0; j < len; j++) a[j] = 1;         // row 0: x0 + ... + x(len-1) = 1
    a[n + 0] = 1, a[n + 1] = -1;                     // row 1: x0 - x1 <= 2
    a[2 * n + len] = 1, a[2 * n + len + 1] = 1;      // row 2: x(len) + x(len+1) = 1
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    lb[0] = -INF, ub[0] = INF;
    TVKmodel *h = lp(3, n, a, "=<=", {1, 2, 1}, std::vector<double>(n, 1.0), lb, ub);
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrsubstitute, 0);
    EXPECT_EQ(pm->colcnt[0], -3) << "x0 eliminated through row 0";
    expectconsistent(pm);
  }
}

TEST_F(Cases, TheMultiplierLimitRefusesUnequalCoefficients) {
  // With TORV_PAR_AGGMULTLIMIT 1 only a pivot row of coefficients of one
  // magnitude qualifies.
  for (double q : {2.0, 1.0}) {
    SCOPED_TRACE(q);
    TVKmodel *h = lp(2, 2, {1, q, 1, 0}, "=<", {3, 5}, {1, 1}, {-INF, 0}, {INF, 1});
    PresolveModel *pm = work(h);
    E(h)->TORV_PAR_AGGMULTLIMIT = 1;
    aggrphase(pm, E(h), tvk::prepaggrsubstitute);
    EXPECT_EQ(pm->colcnt[0] == -3, q == 1.0);
  }
}

TEST_F(Cases, AFiniteBoundMustBeImpliedForTheSubstitution) {
  // x <= 5 in x + y = 3: implied for y in [0, 1], not for y in [-10, 1].
  for (double ly : {-10.0, 0.0}) {
    SCOPED_TRACE(ly);
    TVKmodel *h = lp(2, 2, {1, 1, 1, -1}, "=<", {3, 8}, {1, 1}, {-INF, ly}, {5, 1});
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrsubstitute);
    EXPECT_EQ(pm->colcnt[0] == -3, ly == 0.0);
    // The row shows x <= 3 for y >= 0: free; otherwise only its lower
    // bound is infinite and its upper one stays.
    EXPECT_EQ(pm->colbyte[0], ly == 0.0 ? 3 : 1);
  }
}

TEST_F(Cases, TheSecondBoundWalkRevisitsTheRowsOfMovedColumns) {
  // x - y <= 0 comes first and shows nothing while y has no upper bound;
  // y + z <= 50 then gives y <= 50, and only the second walk, back at the
  // first row, shows x <= 50 inside x's own upper bound 100: x is free.
  // A third row of other columns gets nothing either time. Without the
  // second walk (NumericFocus 1) x keeps its upper bound.
  for (int focus : {0, 1}) {
    SCOPED_TRACE(focus);
    TVKmodel *h = lp(3, 5, {1, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1}, "<<<", {0, 50, 7}, {1, 1, 1, 1, 1},
                     {-INF, 0, 0, 0, 0}, {100, INF, 10, 4, 4});
    PresolveModel *pm = work(h);
    E(h)->NumericFocus = focus;
    aggrphase(pm, E(h), tvk::prepaggrdoubletons);
    EXPECT_EQ(pm->colbyte[0], focus == 0 ? 3 : 1);
    EXPECT_EQ(pm->colbyte[1], 2);
  }
}

// Rows over x0..x4, x2 >= 0 the only finite bound:
//   -2 x0 - 6 x1 <= -16.25,  3 x1 + 6 x2 = 3,  -2 x0 + 7 x2 = -10,
//   -2 x0 - 5 x3 = -61.25,   min -0.4 x4 with x4 free and in no row.
// They give x2 <= -0.05, so the model is infeasible. The bound walk goes
// x2 >= 0 -> x1 <= 1 -> x0 >= 5.125 -> x2 >= 0.036: a tighter copy of x2's
// bound that came from that bound itself. Without x2 >= 0 the rows are
// feasible and x4 runs off: a substitution of x2 that drops its bound
// turns the infeasible model unbounded.
TVKmodel *circularbound(Cases &t, bool through) {
  return t.lp(4, 5, {-2, -6, 0, 0, 0, 0, 3, through ? 6.0 : 0.0, 0, 0, -2, 0, 7, 0, 0, -2, 0, 0, -5, 0}, "<===",
              {-16.25, 3, -10, -61.25}, {0, 0, 0, 0, -0.4}, {-INF, -INF, 0, -INF, -INF}, {INF, INF, INF, INF, INF});
}

TEST_F(Cases, ABoundImpliedOnlyThroughItselfIsKept) {
  // With x2 in the second row its bound is implied only by a chain that
  // starts at it; with x2 out of that row (3 x1 = 3) the same chain starts
  // at x1 = 1 and x2 >= 0.036 holds without x2's bound.
  for (bool through : {true, false}) {
    SCOPED_TRACE(through);
    TVKmodel *h = circularbound(*this, through);
    PresolveModel *pm = work(h);
    aggrphase(pm, E(h), tvk::prepaggrsubstitute);
    EXPECT_EQ(pm->colbyte[2], through ? 2 : 3);
    if (through) {
      EXPECT_GE(pm->colcnt[2], 0) << "x2 was substituted and lost its bound";
      EXPECT_EQ(pm->lb[2], 0.0);
    }
    expectconsistent(pm);
  }
}

TEST_F(Cases, AnInfeasibleModelWithABoundImpliedThroughItselfStaysInfeasible) {
  // Without dual reductions presolve must settle infeasible against
  // unbounded, as the solve without presolve does.
  for (int presolve : {0, -1, 2}) {
    SCOPED_TRACE(presolve);
    TVKmodel *h = circularbound(*this, true);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", presolve), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = -1;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_INFEASIBLE);
  }
}

TEST_F(Cases, AColumnInASingletonEquationIsNotSubstituted) {
  TVKmodel *h = lp(2, 2, {1, 0, 1, 1}, "==", {3, 4}, {1, 1}, {-INF, 0}, {INF, 5});
  PresolveModel *pm = work(h);
  aggrphase(pm, E(h), tvk::prepaggrsubstitute);
  // x stays with its singleton row; y (implied free by it) may go.
  EXPECT_GE(pm->colcnt[0], 1);
  EXPECT_EQ(pm->rowcnt[0], 1);
}

TEST_F(Cases, AnIntegerColumnPivotsOnlyOnTheRowDivisor) {
  // 2x + 4y = 6 over free integers: x goes through its coefficient 2, y
  // cannot go through 4.
  TVKmodel *h = lp(1, 2, {2, 4}, "=", {6}, {1, 1}, {-INF, -INF}, {INF, INF}, "II");
  PresolveModel *pm = work(h, 1);
  ASSERT_EQ(tvk::prepaggregate(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -3);
  EXPECT_EQ(pm->colcnt[1], 0);
  auto subst = records<tvk::RedSubst>(pm, tvk::RED_SUBST);
  ASSERT_EQ(subst.size(), 1u);
  EXPECT_EQ(subst[0]->full, 0);  // the short form of a MIP build
  EXPECT_EQ(subst[0]->constant, 3.0);
  EXPECT_EQ(subst[0]->vals[0], -2.0);
}

TEST_F(Cases, AnIntegerGivesItsPartnerItsIntegralityAndBounds) {
  // x + y = 0, x integer in [-3, 7], y continuous in [-2.5, 2.9] with a
  // role that keeps it: x = -y goes, y becomes integer in [-2, 2].
  TVKmodel *h = lp(1, 2, {1, 1}, "=", {0}, {1, 1}, {-3, -2.5}, {7, 2.9}, "IC");
  PresolveModel *pm = work(h, 1);
  pm->colflags[1] = tvk::PCF_PRIORITY;
  ASSERT_EQ(tvk::prepaggregate(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -3);
  EXPECT_EQ(pm->coltype[1], 'I');
  EXPECT_EQ(pm->lb[1], -2);
  EXPECT_EQ(pm->ub[1], 2);
}

// The tiny-pivot structure: row 1 (x + 1e-7 z = 1) leads through x to two
// two-entry rows with a free y whose first row holds an entry above the
// magnitude given.
TVKmodel *tinystructure(Cases &t, double big) {
  //      x     y     z     w
  std::vector<double> a = {0, 1, 0, big,    // row 0: y + big w <= 100
                           1, 0, 1e-7, 0,   // row 1: x + 1e-7 z = 1
                           1, 1, 0, 0,      // row 2: x + y <= 5
                           1, -1, 0, 0};    // row 3: x - y <= 5
  return t.lp(4, 4, a, "<=<<", {100, 1, 5, 5}, {1, 0, 0, 1}, {0, -INF, -INF, 0}, {2, INF, INF, 1});
}

TEST_F(Cases, ATinyCoefficientDoubletonGoesOnlyUnderTheTinyPivotStructure) {
  for (double big : {20000.0, 200.0}) {
    SCOPED_TRACE(big);
    TVKmodel *h = tinystructure(*this, big);
    PresolveModel *pm = work(h);
    pm->colflags[2] = tvk::PCF_PRIORITY;  // z stays
    E(h)->DualReductions = 0;              // no slack substitution of y
    E(h)->AggFill = 10;
    ASSERT_EQ(tvk::prepaggregate(pm, E(h)), 0);
    bool found = big > 10000;
    EXPECT_EQ(pm->colcnt[0] == -4, found);  // x went through row 1
    // Detection and the elimination under it count into the memory.
    EXPECT_EQ(pm->tinypivot, found ? 2 : -1);
  }
}

// ---- The slack substitution -----------------------------------------------------

TEST_F(Cases, AFreeColumnBecomesTheSlackOfItsOnlyRow) {
  // min -x + 2y, x + y <= 5, x free: x = 5 - y - t with t >= 0.
  Lp r{2, 1, {1, 1}, "<", {5}, {-1, 2}, {-INF, 0}, {INF, 4}, ""};
  Plain p = plain(r);
  TVKmodel *h = loadlp(r);
  PresolveModel *pm = linked(h);
  aggrphase(pm, E(h), tvk::prepaggrslacks);
  EXPECT_EQ(pm->rowcnt[0], -3);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->lb[0], 0);
  EXPECT_GE(pm->ub[0], INF);
  EXPECT_EQ(pm->obj[0], 1);
  EXPECT_EQ(pm->obj[1], 3);
  EXPECT_EQ(pm->objconst, -5);
  EXPECT_EQ(pm->ncolsdel, 0);
  EXPECT_EQ(pm->nrowsdel, 1);
  auto slack = records<tvk::RedSlackCol>(pm, tvk::RED_SLACKCOL);
  ASSERT_EQ(slack.size(), 1u);
  EXPECT_EQ(slack[0]->factor, 1.0);
  auto subst = records<tvk::RedSubst>(pm, tvk::RED_SUBST);
  ASSERT_EQ(subst.size(), 1u);
  EXPECT_EQ(subst[0]->constant, 5.0);
  ASSERT_EQ(subst[0]->cnt, 2);
  for (int k = 0; k < 2; k++) EXPECT_EQ(subst[0]->vals[k], -1.0);
  expectsame(h, 1, p, back(h, pm));
}

TEST_F(Cases, ANegativePivotKeepsTheSlackEntriesSigns) {
  // -2x + y <= 4 and x + z <= 3 with x free: the larger pivot -2 gives
  // x = -2 + y/2 + t, so the second row becomes 0.5 y + t + z <= 5.
  Lp r{3, 2, {-2, 1, 0, 1, 0, 1}, "<<", {4, 3}, {1, 0, 0}, {-INF, 0, 0}, {INF, 5, 5}, ""};
  Plain p = plain(r);
  TVKmodel *h = loadlp(r);
  PresolveModel *pm = linked(h);
  aggrphase(pm, E(h), tvk::prepaggrslacks);
  EXPECT_EQ(pm->rowcnt[0], -3);
  auto subst = records<tvk::RedSubst>(pm, tvk::RED_SUBST);
  ASSERT_EQ(subst.size(), 1u);
  EXPECT_EQ(subst[0]->constant, -2.0);
  EXPECT_EQ(subst[0]->pivot, -2.0);
  EXPECT_EQ(linkedrow(pm, 1), (Line{{0, 1.0}, {1, 0.5}, {2, 1.0}}));
  EXPECT_EQ(pm->rhs[1], 5.0);
  EXPECT_EQ(pm->obj[0], 1.0);  // -sign(p) c_x
  expectconsistent(pm);
  expectsame(h, 2, p, back(h, pm));
}

TEST_F(Cases, AMipSlackTakesTheRowsRangeAsItsUpperBound) {
  // x in [-10, 10], implied by rows 1 and 2 through w and v in [0, 1]; the
  // slack of x + y <= 5 can be at most 5 - (-10 + 0) = 15.
  //     x   y   w   v
  std::vector<double> a = {1, 1, 0, 0, 1, 0, -1, -1, -1, 0, 1, 1};
  TVKmodel *h = lp(3, 4, a, "<<<", {5, 3, 3}, {1, 1, 1, 1}, {-10, 0, 0, 0}, {10, 4, 1, 1}, "CCCC");
  PresolveModel *pm = work(h, 1);
  aggrphase(pm, E(h), tvk::prepaggrslacks);
  EXPECT_EQ(pm->rowcnt[0], -3);
  EXPECT_EQ(pm->lb[0], 0);
  EXPECT_EQ(pm->ub[0], 15);
}

TEST_F(Cases, ABinaryPartnerMakesItsRowTheOnlySlackRow) {
  // x free in x + 2y <= 6 and in a two-entry row with a binary b: only the
  // latter can take x, and not when x's coefficient there exceeds 1e6.
  for (double ax : {1.0, 2e6}) {
    SCOPED_TRACE(ax);
    //      x    y  b
    std::vector<double> a = {1, 2, 0, ax, 0, -1};
    TVKmodel *h = lp(2, 3, a, "<<", {6, 0}, {-1, 1, 1}, {-INF, 0, 0}, {INF, 3, 1}, "CCB");
    PresolveModel *pm = work(h, 1);
    aggrphase(pm, E(h), tvk::prepaggrslacks);
    // Through row 1, x = b - t also enters row 0.
    EXPECT_EQ(pm->rowcnt[0], ax == 1.0 ? 3 : 2);
    EXPECT_EQ(pm->rowcnt[1], ax == 1.0 ? -3 : 2);
  }
}

// ---- Pair aggregation -------------------------------------------------------------

TEST_F(Cases, APairEquationLosesTwoColumns) {
  // x1 + x2 - x3 - x4 = 0 over [0, 10], costs 1: x1 = x4 and x2 = x3.
  Lp r{4, 1, {1, 1, -1, -1}, "=", {0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {10, 10, 10, 10}, ""};
  Plain p = plain(r);
  TVKmodel *h = loadlp(r);
  PresolveModel *pm = linked(h);
  aggrphase(pm, E(h), tvk::prepaggrpairs);
  auto pairs = records<tvk::RedPairSubst>(pm, tvk::RED_PAIRSUBST);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0]->c1, 0);
  EXPECT_EQ(pairs[0]->c3, 3);
  EXPECT_EQ(pairs[0]->c2, 1);
  EXPECT_EQ(pairs[0]->c4, 2);
  EXPECT_EQ(pairs[0]->a, 1.0);
  EXPECT_EQ(pairs[0]->b, 1.0);
  EXPECT_EQ(pm->rowcnt[0], -3);
  EXPECT_EQ(pm->ub[3], 10);
  EXPECT_EQ(pm->ub[2], 10);
  EXPECT_EQ(pm->obj[3], 2);
  EXPECT_EQ(pm->obj[2], 2);
  expectsame(h, 1, p, back(h, pm));
}

TEST_F(Cases, ARejectedPairColumnKeepsItsOtherRowsOutOfThePairPhase) {
  // Row 0 fails (x0 has a lower bound 1), so x1 may not pair in row 1.
  //      x0  x1  x2  x3  x4  x5  x6
  std::vector<double> a = {1, 1, -1, -1, 0, 0, 0, 0, 1, 0, 0, 1, -1, -1};
  TVKmodel *h = lp(2, 7, a, "==", {0, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0},
                   {10, 10, 10, 10, 10, 10, 10});
  PresolveModel *pm = work(h);
  aggrphase(pm, E(h), tvk::prepaggrpairs);
  EXPECT_TRUE(records<tvk::RedPairSubst>(pm, tvk::RED_PAIRSUBST).empty());
  for (int j = 0; j < 7; j++) EXPECT_EQ(pm->colflags[j], 0) << j;
}

TEST_F(Cases, MipPairsNeedEqualCoefficientsAndPassOnTheBinaryType) {
  // b1 + c1 - b2 - c2 = 0: c2 keeps b1 and c1 keeps b2, both become binary
  // with upper bound 1; with 2 b1 + c1 - 2 b2 - c2 nothing goes.
  for (double alpha : {1.0, 2.0}) {
    SCOPED_TRACE(alpha);
    TVKmodel *h = lp(1, 4, {alpha, 1, -alpha, -1}, "=", {0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 10, 1, 10}, "BCBC");
    PresolveModel *pm = work(h, 1);
    aggrphase(pm, E(h), tvk::prepaggrpairs);
    bool done = alpha == 1.0;
    EXPECT_EQ(pm->rowcnt[0] == -3, done);
    if (!done) continue;
    EXPECT_EQ(pm->colcnt[0], -3);
    EXPECT_EQ(pm->colcnt[2], -3);
    EXPECT_EQ(pm->coltype[1], 'B');
    EXPECT_EQ(pm->coltype[3], 'B');
    EXPECT_EQ(pm->ub[1], 1);
    EXPECT_EQ(pm->ub[3], 1);
  }
}

TEST_F(Cases, AllBinaryPairsAreNotAggregated) {
  TVKmodel *h = lp(1, 4, {1, 1, -1, -1}, "=", {0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
  PresolveModel *pm = work(h, 1);
  aggrphase(pm, E(h), tvk::prepaggrpairs);
  EXPECT_EQ(pm->rowcnt[0], 4);
  for (int j = 0; j < 4; j++) EXPECT_EQ(pm->colflags[j], 0);
}

// ---- Continuous-column aggregation with bound rows ---------------------------------

TEST_F(Cases, AnEliminatedColumnLeavesItsBoundsAsRows) {
  // x - y - z = 0, x in [0, 5], y and z free: x = y + z goes with the row,
  // y + z <= 5 and -y - z <= 0 come.
  TVKmodel *h = lp(1, 3, {1, -1, -1}, "=", {0}, {1, 0, 0}, {0, -INF, -INF}, {5, INF, INF}, "CCC");
  PresolveModel *pm = work(h, 1);
  int eliminated = -1;
  ASSERT_EQ(tvk::prepeqaggregate(pm, E(h), &eliminated), 0);
  EXPECT_EQ(eliminated, 1);
  EXPECT_EQ(pm->colcnt[0], -3);
  EXPECT_EQ(pm->rowcnt[0], -3);
  ASSERT_EQ(pm->nrows, 3);
  EXPECT_EQ(linkedrow(pm, 1), (Line{{1, 1.0}, {2, 1.0}}));
  EXPECT_EQ(pm->rhs[1], 5.0);
  EXPECT_EQ(linkedrow(pm, 2), (Line{{1, -1.0}, {2, -1.0}}));
  EXPECT_EQ(pm->rhs[2], 0.0);
  EXPECT_EQ(pm->sense[1], '<');
  EXPECT_EQ(pm->sense[2], '<');
  EXPECT_EQ(pm->colcnt[1], 2);
  expectconsistent(pm);
}

TEST_F(Cases, ContinuousColumnsOutsideEquationsStay) {
  TVKmodel *h = lp(1, 3, {1, -1, -1}, "<", {0}, {1, 0, 0}, {0, -INF, -INF}, {5, INF, INF}, "CCC");
  PresolveModel *pm = work(h, 1);
  int eliminated = -1;
  ASSERT_EQ(tvk::prepeqaggregate(pm, E(h), &eliminated), 0);
  EXPECT_EQ(eliminated, 0);
  EXPECT_EQ(pm->nrows, 1);
  EXPECT_EQ(pm->colcnt[0], 1);
}

// ---- Chains and turns of the LP presolve ---------------------------------------------

struct Chains : Cases {
  // Three columns, x0 - 2 x1 = 0 and x1 - x2 = 0, and the quadratic
  // constraint x0^2 + x1^2 + x2^2 <= 9; compressed working model.
  PresolveModel *chain(double lb0, double side) {
    TVKmodel *h = lp(2, 3, {1, -2, 0, 0, 1, -1}, "==", {side, 0}, {1, 1, 1}, {lb0, -INF, -INF}, {INF, INF, INF});
    int qr[] = {0, 1, 2}, qc[] = {0, 1, 2};
    double qv[] = {1, 1, 1};
    EXPECT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 3, qr, qc, qv, '<', 9, nullptr), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    PresolveModel *pm = build(h, 0);
    EXPECT_EQ(pm->compressed, 1);
    return pm;
  }
};

TEST_F(Chains, AHomogeneousChainCollapsesOntoOneColumn) {
  PresolveModel *pm = chain(-INF, 0);
  ASSERT_EQ(pm->nqc, 1);
  ASSERT_EQ(tvk::prepchainelim(pm, pm->model->env), 0);
  // x1 has the most entries and stays; x0 = 2 x1 and x2 = x1.
  EXPECT_EQ(pm->colcnt[1], 0);
  EXPECT_LT(pm->colcnt[0], -2);
  EXPECT_LT(pm->colcnt[2], -2);
  EXPECT_LT(pm->rowcnt[0], -2);
  EXPECT_LT(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->obj[1], 4.0);  // 1 + 2 * 1 + 1 * 1
  auto subst = records<tvk::RedSubst>(pm, tvk::RED_SUBST);
  ASSERT_EQ(subst.size(), 2u);
  std::map<int, double> factor;
  for (auto *s : subst) {
    EXPECT_EQ(s->full, 0);
    EXPECT_EQ(s->constant, 0.0);
    ASSERT_EQ(s->cnt, 1);
    EXPECT_EQ(s->cols[0], 1);
    factor[s->col] = s->vals[0];
  }
  EXPECT_EQ(factor[0], 2.0);
  EXPECT_EQ(factor[2], 1.0);
  // The quadratic constraint becomes 6 x1^2 <= 9.
  ASSERT_EQ(pm->qcqend[0] - pm->qcqbeg[0], 1);
  EXPECT_EQ(pm->qcqrow[pm->qcqbeg[0]], 1);
  EXPECT_EQ(pm->qcqcol[pm->qcqbeg[0]], 1);
  EXPECT_EQ(pm->qcqval[pm->qcqbeg[0]], 6.0);
  EXPECT_EQ(pm->qclinend[0], pm->qclinbeg[0]);
}

TEST_F(Chains, ABoundOrASideLeavesTheChainAlone) {
  for (auto [lb0, side] : {std::pair{0.0, 0.0}, std::pair{-INF, 1.0}}) {
    SCOPED_TRACE(testing::Message() << lb0 << " " << side);
    PresolveModel *pm = chain(lb0, side);
    ASSERT_EQ(tvk::prepchainelim(pm, pm->model->env), 0);
    for (int j = 0; j < 3; j++) EXPECT_GE(pm->colcnt[j], 1);
    EXPECT_EQ(pm->nrowsdel, 0);
    EXPECT_EQ(pm->loghead, nullptr);
  }
}

TEST_F(Cases, AggregationTurnsEndInTheCompressedForm) {
  // Nothing to aggregate: one turn, the model as it was.
  TVKmodel *h = lp(2, 2, {1, 1, 1, -1}, "<<", {4, 1}, {-1, -1}, {0, 0}, {3, 3});
  PresolveModel *pm = build(h, 0);
  ASSERT_EQ(pm->compressed, 1);
  tvk::prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(tvk::prepaggregatearr(pm, E(h)), 0);
  EXPECT_EQ(pm->compressed, 1);
  EXPECT_EQ(pm->nrowsdel, 0);
  EXPECT_EQ(arrayrow(pm, 0), (Line{{0, 1.0}, {1, 1.0}}));
  EXPECT_EQ(arrayrow(pm, 1), (Line{{0, 1.0}, {1, -1.0}}));
  EXPECT_EQ(arraycol(pm, 1), (Line{{0, 1.0}, {1, -1.0}}));
}

}  // namespace
