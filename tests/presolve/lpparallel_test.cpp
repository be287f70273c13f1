// Parallel rows and columns in the compressed form: random LPs with a
// known optimum and a scaled copy of one of their rows or columns appended,
// the parallel reduction alone, the presolved model solved and postsolved,
// and the answer checked against the optimality conditions of the original
// LP before any re-solve; and the hand cases of the reduction's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "presolve/redlog.h"
#include "reduceone.h"

namespace {

using tvktest::HandLp;
using tvktest::KnownLp;

constexpr unsigned SEEDS = 30;

int rowsmode(tvk::PresolveModel *pm, tvk::Env *e) { return tvk::prepparallel(pm, e, nullptr, 0, 0, 0); }
int colsmode(tvk::PresolveModel *pm, tvk::Env *e) { return tvk::prepparallel(pm, e, nullptr, 1, 0, 0); }

struct LpParallel : tvktest::OneReduction {};

// A random row over the base columns with at least two entries.
std::vector<double> pattern(KnownLp &k) {
  std::vector<double> a(k.n, 0.0);
  int count = 0;
  while (count < 2) {
    for (int j = 0; j < k.n; j++)
      if (a[j] == 0.0 && k.pick(0, 1)) {
        a[j] = k.coef();
        count++;
      }
  }
  return a;
}

std::vector<double> times(std::vector<double> a, double f) {
  for (double &v : a) v *= f;
  return a;
}

// One parallel pair per case: the first row as written, the second a
// multiple f of it with its own sense, slack and dual; the reduction
// removes one of them or, for a genuine range, leaves the pair to the
// presolved model, which makes it one equation with a range slack.
struct PairCase {
  const char *name;
  double f;
  char s1, s2;
  double slack1, slack2;
  int removed;  // rows the reduction removes
  int split;    // range slacks of the presolved model
};

const PairCase paircases[] = {
    {"same direction, second looser", 2.5, '<', '<', 0, 3, 1, 0},
    {"same direction, second tighter", 0.5, '<', '<', 2, 0, 1, 0},
    {"negative factor, flipped sense", -3, '<', '>', 0, 1, 1, 0},
    {"opposite sides that meet", -2, '<', '<', 0, 0, 1, 0},
    {"opposite sides that meet, scaled up", -0.25, '>', '>', 0, 0, 1, 0},
    {"opposite sides leaving a range", -4, '<', '<', 0, 2, 0, 1},
    {"two equations", 3, '=', '=', 0, 0, 1, 0},
    {"equation and a looser inequality", -0.5, '=', '<', 0, 1.5, 1, 0},
    {"inequality and an equation", 2, '>', '=', 1, 0, 1, 0},
};

// Whether row i holds at every point of the box.
bool redundant(const HandLp &lp, int i) {
  double hi = 0, lo = 0;
  for (int j = 0; j < lp.n; j++) {
    double a = lp.at(i, j);
    hi += a * (a > 0 ? lp.ub[j] : lp.lb[j]);
    lo += a * (a > 0 ? lp.lb[j] : lp.ub[j]);
  }
  char s = lp.sense[i];
  return (s == '<' && hi <= lp.rhs[i] + 1e-9) || (s == '>' && lo >= lp.rhs[i] - 1e-9);
}

TEST_F(LpParallel, ParallelRowsComeBackOptimal) {
  for (const PairCase &c : paircases) {
    int tested = 0;
    for (unsigned seed = 1; seed <= SEEDS; seed++) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      KnownLp k = tvktest::baselp(seed, 6, 4);
      std::vector<double> a = pattern(k);
      auto dual = [&](char s, double slack) { return slack > 0 ? 0.0 : k.rowdual(s); };
      int r1 = k.addrow(a, c.s1, c.slack1, dual(c.s1, c.slack1));
      k.addrow(times(a, c.f), c.s2, c.slack2, dual(c.s2, c.slack2));
      HandLp lp = k.finish();
      double optimum = k.optimum(lp);
      Back b = through(lp, rowsmode);
      expectoptimalback(lp, optimum, b);
      // A row that no point of the box violates is no candidate.
      if (!redundant(lp, r1) && !redundant(lp, r1 + 1)) {
        tested++;
        EXPECT_EQ(b.rowsdel, c.removed);
        EXPECT_EQ(b.rows, lp.m - c.removed - c.split);
        EXPECT_EQ(b.cols, lp.n + c.split);
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(tested, static_cast<int>(SEEDS) / 2) << c.name;
  }
}

// The second column a multiple f of the first, with the cost per unit of
// the first: the pair merges into one column whose bounds are the sum of
// theirs, and postsolve splits the value back within both columns' bounds.
TEST_F(LpParallel, MergedParallelColumnsSplitBackWithinTheirBounds) {
  int merged = 0;
  for (double f : {1.0, -1.0, 2.0, -0.5, 3.0}) {
    for (unsigned seed = 1; seed <= SEEDS; seed++) {
      SCOPED_TRACE(testing::Message() << "factor " << f << ", seed " << seed);
      KnownLp k = tvktest::baselp(seed, 6, 5);
      int p = k.randomcol();
      for (int i = 0; i < k.m; i++) k.rows[i][p] = k.pick(0, 2) ? k.coef() : 0.0;
      k.rows[0][p] = k.coef();
      // Column q = f column p: its reduced cost is f d_p, and its place
      // must allow that sign.
      double l = -k.pick(0, 3), u = l + 1 + k.pick(0, 4);
      double dq = f * k.d[p];
      double v = dq > 0 ? l : dq < 0 ? u : l + 0.5 * (u - l);
      int q = k.addcol(l, u, v, dq);
      for (int i = 0; i < k.m; i++) k.rows[i][q] = f * k.rows[i][p];
      HandLp lp = k.finish();
      double optimum = k.optimum(lp);
      Back b = through(lp, colsmode);
      expectoptimalback(lp, optimum, b);
      merged += b.colsdel;
      if (b.colsdel == 1) {
        EXPECT_EQ(b.cols, lp.n - 1);
      }
      if (HasFatalFailure()) return;
    }
  }
  // Most pairs have no bound implied by the rows and merge.
  EXPECT_GT(merged, 100);
}

// A column P free below whose partner Q = f P is cheaper per unit of P: Q
// takes the work and ends at its bound in the direction of P's activity
// (its upper bound for f > 0, its lower bound for f < 0), whichever of the
// two has the larger scale.
TEST_F(LpParallel, ADominatedParallelColumnIsFixedAtTheBoundThatFavoursItsPartner) {
  int fixed = 0;
  for (double f : {1.0, 2.0, -2.0, 0.5, -0.5}) {
    for (unsigned seed = 1; seed <= SEEDS; seed++) {
      SCOPED_TRACE(testing::Message() << "factor " << f << ", seed " << seed);
      KnownLp k = tvktest::baselp(seed, 6, 5);
      int p = k.addcol(-1e30, 10, 2.0, 0.0);
      for (int i = 0; i < k.m; i++) k.rows[i][p] = k.pick(0, 2) ? k.coef() : 0.0;
      k.rows[0][p] = 1;
      double bound = f > 0 ? 3.0 : 0.0;
      int q = k.addcol(0, 3, bound, f > 0 ? -1.5 : 1.5);
      for (int i = 0; i < k.m; i++) k.rows[i][q] = f * k.rows[i][p];
      HandLp lp = k.finish();
      double optimum = k.optimum(lp);
      Back b = through(lp, colsmode);
      expectoptimalback(lp, optimum, b);
      EXPECT_EQ(b.sol.x[q], bound);
      fixed += b.colsdel;
      if (HasFatalFailure()) return;
    }
  }
  // Pairs among the base columns may go as well.
  EXPECT_GE(fixed, 5 * static_cast<int>(SEEDS));
}

// Q cheaper than its equal partner P, with Q's upper bound 20 also the
// most that x_P + x_Q <= 20 leaves it: Q may rest on that bound with a
// reduced cost of its own, so the rows do not make it free there and P is
// not fixed against it (its reduced cost would come back wrong).
TEST_F(LpParallel, ABoundTheRowsImplyOnlyUpToItsValueIsNoFreeSide) {
  // min 0.002 P - 0.002 Q - 2 R: x_P + x_Q <= 20, x_P + x_Q - R = 0,
  // P in [0, 55], Q in [5, 20], R in [0, 100].
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 1, 0, 1, 1, -1};
  lp.sense = "<=";
  lp.rhs = {20, 0};
  lp.lb = {0, 5, 0};
  lp.ub = {55, 20, 100};
  lp.obj = {0.002, -0.002, -2};
  Back b = through(lp, colsmode);
  expectoptimalback(lp, -40.04, b);
  EXPECT_EQ(b.colsdel, 0);
}

// ---- The rules on hand cases ---------------------------------------------------------

struct HandCase : tvktest::OneReduction {
  tvk::PresolveModel *pm = nullptr;
  tvk::Env *e = nullptr;
  TVKmodel *m = nullptr;
  // A case may build several models in turn: the previous working model
  // goes first.
  void build(const HandLp &lp) {
    if (pm) tvk::freepresolvemodel(e, &pm);
    m = load(lp);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    e = tvktest::internal(m)->env;
    ASSERT_EQ(tvk::buildpresolvemodel(tvktest::internal(m), nullptr, 0, &counter, &pm), 0);
    tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
  }
  void TearDown() override {
    if (pm) tvk::freepresolvemodel(e, &pm);
    OneReduction::TearDown();
  }
};

HandLp tworows(std::vector<double> a, const char *sense, std::vector<double> rhs, double ub = 10) {
  HandLp lp;
  lp.m = 2;
  lp.n = static_cast<int>(a.size()) / 2;
  lp.a = a;
  lp.sense = sense;
  lp.rhs = rhs;
  lp.lb.assign(lp.n, 0.0);
  lp.ub.assign(lp.n, ub);
  lp.obj.assign(lp.n, 1.0);
  return lp;
}

TEST_F(HandCase, TheTighterOfTwoSameDirectionRowsStays) {
  // 2x + 4y <= 6 and x + 2y <= 2: sides 1.5 and 1 per unit of x + 2y.
  build(tworows({2, 4, 1, 2}, "<<", {6, 2}));
  ASSERT_EQ(rowsmode(pm, e), 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_GE(pm->rowcnt[1], 0);
  EXPECT_EQ(pm->nrowsdel, 1);
}

TEST_F(HandCase, OppositeRowsThatMeetBecomeOneEquation) {
  // x + y <= 5 and -x - y <= -5.
  build(tworows({1, 1, -1, -1}, "<<", {5, -5}));
  ASSERT_EQ(rowsmode(pm, e), 0);
  int kept = pm->rowcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(pm->sense[kept], '=');
  EXPECT_EQ(pm->rowcnt[1 - kept], -2);
  ASSERT_NE(pm->loghead, nullptr);
  EXPECT_EQ(pm->loghead->type, tvk::RED_PARINEQ);
  EXPECT_EQ(pm->loghead->next, nullptr);
}

TEST_F(HandCase, AGenuineRangeIsCountedAndSplitForThePresolvedModel) {
  // x + y <= 5 and -x - y <= -3: 3 <= x + y <= 5.
  build(tworows({1, 1, -1, -1}, "<<", {5, -3}));
  ASSERT_EQ(rowsmode(pm, e), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
  EXPECT_EQ(pm->nsplit, 1);
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 2, 0, 0), 0);
  ASSERT_EQ(pm->nsplit, 1);
  int kept = pm->splitrow[0];
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_DOUBLE_EQ(pm->splitlow[0], 3.0);
  ASSERT_NE(pm->loghead, nullptr);
  EXPECT_EQ(pm->loghead->type, tvk::RED_PARROW);
}

TEST_F(HandCase, RowsWhoseSidesCrossAreInfeasible) {
  struct Case {
    const char *name;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
  } cases[] = {
      {"opposite inequalities", {1, 1, -1, -1}, "<<", {2, -3}},
      {"two equations", {2, 2, 1, 1}, "==", {4, 3}},
      {"an equation above an inequality", {1, 1, 3, 3}, "=<", {4, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (pm) tvk::freepresolvemodel(e, &pm);
    build(tworows(c.a, c.sense, c.rhs));
    EXPECT_EQ(rowsmode(pm, e), 3);
    EXPECT_TRUE((pm->verdict[0] == 0 && pm->verdict[2] == 1) || (pm->verdict[0] == 1 && pm->verdict[2] == 0));
  }
}

TEST_F(HandCase, ScalesBeyondTenToTheThirteenAreNeverReduced) {
  build(tworows({2e13, 4e13, 1, 2}, "<<", {6e13, 2}, 1e-10));
  ASSERT_EQ(rowsmode(pm, e), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

TEST_F(HandCase, EqualColumnsWithEqualCostsMergeOrFixByWhatTheRowsImply) {
  // Two equal columns, cost 1 and bounds [0, 1], in rows no bound of
  // theirs is implied by: one column with bounds [0, 2].
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 1, 1, 2, 2, -1};
  lp.sense = "<>";
  lp.rhs = {10, -10};
  lp.lb = {0, 0, 0};
  lp.ub = {1, 1, 5};
  lp.obj = {1, 1, 0};
  build(lp);
  ASSERT_EQ(colsmode(pm, e), 0);
  int kept = pm->colcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(pm->colcnt[1 - kept], -1);
  EXPECT_EQ(pm->lb[kept], 0.0);
  EXPECT_EQ(pm->ub[kept], 2.0);
  ASSERT_NE(pm->loghead, nullptr);
  EXPECT_EQ(pm->loghead->type, tvk::RED_MERGECOLS);
  // With x0 + x1 + x2 = 2 and x2 fixed at 0 the rows imply the lower bound
  // of the first: the second is fixed at its upper bound 1 instead.
  tvk::freepresolvemodel(e, &pm);
  lp.sense = "=<";
  lp.rhs = {2, 10};
  lp.ub = {1, 1, 0};
  build(lp);
  ASSERT_EQ(colsmode(pm, e), 0);
  EXPECT_EQ(pm->ncolsdel, 1);
  int gone = pm->colcnt[0] < 0 ? 0 : 1;
  EXPECT_EQ(pm->colcnt[gone], -2);
  ASSERT_NE(pm->loghead, nullptr);
  ASSERT_EQ(pm->loghead->type, tvk::RED_FIXCOL);
  auto *fix = static_cast<const tvk::RedFixCol *>(pm->loghead->payload);
  EXPECT_EQ(fix->col, gone);
  EXPECT_EQ(fix->val, 1.0);
}

TEST_F(HandCase, APairAfterAMergeSeesTheBoundsTheMergeLeft) {
  // Three equal columns in [0, 1] with equal costs in x0 + x1 + x2 = 2 and
  // in one or seven rows x0 + x1 + x2 <= 10, so that short and long
  // columns both have their implied bounds kept between pairs: no bound of
  // any of them is implied by the rows, so x1 merges into x0, which then
  // spans [0, 2]. In the next pair the row x0 + x2 = 2 with x2 <= 1
  // implies x0 >= 1: the lower bound of x0 is free, and x2 goes to its
  // upper bound 1 instead of merging as well.
  for (int extra : {1, 7}) {
    SCOPED_TRACE(extra);
    HandLp lp;
    lp.m = 1 + extra;
    lp.n = 3;
    lp.a.assign(3 * static_cast<size_t>(lp.m), 1.0);
    lp.sense = "=" + std::string(extra, '<');
    lp.rhs.assign(lp.m, 10.0);
    lp.rhs[0] = 2;
    lp.lb = {0, 0, 0};
    lp.ub = {1, 1, 1};
    lp.obj = {1, 1, 1};
    build(lp);
    ASSERT_EQ(colsmode(pm, e), 0);
    EXPECT_EQ(pm->colcnt[1], -1);
    EXPECT_EQ(pm->lb[0], 0.0);
    EXPECT_EQ(pm->ub[0], 2.0);
    EXPECT_EQ(pm->colcnt[2], -2);
    ASSERT_NE(pm->loghead, nullptr);
    ASSERT_EQ(pm->loghead->type, tvk::RED_FIXCOL);
    auto *fix = static_cast<const tvk::RedFixCol *>(pm->loghead->payload);
    EXPECT_EQ(fix->col, 2);
    EXPECT_EQ(fix->val, 1.0);
  }
}

TEST_F(HandCase, AFreePairThatLetsTheCostFallIsUnbounded) {
  // x0 - x1 <= 1 with costs -1 and -1 and no upper bounds.
  HandLp lp;
  lp.m = 1;
  lp.n = 2;
  lp.a = {1, -1};
  lp.sense = "<";
  lp.rhs = {1};
  lp.lb = {0, 0};
  lp.ub = {1e30, 1e30};
  lp.obj = {-1, -1};
  build(lp);
  EXPECT_EQ(colsmode(pm, e), 5);
  EXPECT_TRUE((pm->verdict[0] == 0 && pm->verdict[1] == 1) || (pm->verdict[0] == 1 && pm->verdict[1] == 0));
}


TEST_F(HandCase, ColumnsCompareEqualOnlyWhenEveryNormalisedEntryAgrees) {
  // Column 0 against columns that repeat it entry by entry up to one
  // place: the comparison must look past a long equal prefix (and past an
  // equal suffix) to the one entry that differs, and must see a multiple
  // or a difference far below its tolerance as equal.
  HandLp lp;
  lp.m = 4;
  lp.n = 7;
  std::vector<std::vector<double>> cols = {
      {1, 2, 3, 4},           // 0
      {1, 2, 3, 4},           // 1: the same bits
      {1, 2, 3, 4 + 1e-6},    // 2: the last entry differs
      {1 + 1e-6, 2, 3, 4},    // 3: the first entry differs
      {2, 4, 6, 8},           // 4: twice column 0
      {1, 2, 3 + 1e-14, 4},   // 5: within the tolerance
      {1, 2, 3 + 1e-6, 4},    // 6: an inner entry differs
  };
  lp.a.assign(static_cast<size_t>(lp.m) * lp.n, 0.0);
  for (int j = 0; j < lp.n; j++)
    for (int i = 0; i < lp.m; i++) lp.a[static_cast<size_t>(i) * lp.n + j] = cols[j][i];
  lp.sense = "<<<<";
  lp.rhs = {100, 100, 100, 100};
  lp.lb.assign(lp.n, 0.0);
  lp.ub.assign(lp.n, 10.0);
  lp.obj.assign(lp.n, 1.0);
  build(lp);
  const tvk::ParOps *ops = tvk::lpparallelops(1);
  tvk::ParContext c{pm, e, 1, pm->accum, nullptr, nullptr, nullptr, 0, nullptr};
  std::vector<double> key(lp.n), scale(lp.n);
  std::vector<int32_t> items(lp.n);
  for (int j = 0; j < lp.n; j++) items[j] = j;
  ops->key(&c, items.data(), lp.n, key.data(), scale.data());
  const int equal[] = {1, 0, 0, 1, 1, 0};
  for (int j = 1; j < lp.n; j++) {
    SCOPED_TRACE(j);
    int xy = ops->compare(&c, 0, j, scale[0], scale[j]), yx = ops->compare(&c, j, 0, scale[j], scale[0]);
    EXPECT_EQ(xy == 0, equal[j - 1] == 1);
    EXPECT_EQ(xy, -yx);
  }
  for (int k = 0; k < pm->nrows; k++) ASSERT_EQ(pm->accum[k], 0.0);  // scatter left clean
}


TEST_F(HandCase, EntriesInRemovedRowsAndColumnsDoNotSeparateParallelItems) {
  // More entries than rows or columns, so that the pattern hash runs from
  // its table of terms: an entry whose row (or column) is gone must add
  // nothing to it. Columns: x0 and x1 agree in rows 0 and 1, x1 also sits
  // in row 2, which is removed; they then merge as equal columns with
  // equal costs.
  HandLp lp;
  lp.m = 3;
  lp.n = 3;
  lp.a = {1, 1, 1, 2, 2, -1, 0, 3, 0};
  lp.sense = "<><";
  lp.rhs = {10, -10, 100};
  lp.lb = {0, 0, 0};
  lp.ub = {1, 1, 5};
  lp.obj = {1, 1, 0};
  build(lp);
  tvk::prepremoverowarr(pm, 2);
  ASSERT_EQ(colsmode(pm, e), 0);
  int kept = pm->colcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(pm->colcnt[1 - kept], -1);
  EXPECT_EQ(pm->ub[kept], 2.0);
  // Rows: x + y + z <= 4 and 2x + 2y <= 6 once z is fixed at 0: the
  // tighter second row (x + y <= 3) stays.
  HandLp rows = tworows({1, 1, 1, 2, 2, 0}, "<<", {4, 6});
  build(rows);
  ASSERT_EQ(tvk::prepfixcolarr(e, pm, 2, 1, 0.0, 1e30), 0);
  ASSERT_EQ(rowsmode(pm, e), 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_GE(pm->rowcnt[1], 0);
}

}  // namespace
