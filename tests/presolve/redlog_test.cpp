// The reduction log: what each writer stores, and what the primal, bound
// and LP walks of postsolve make of each record type, on small hand-made
// cases whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "handmodel.h"
#include "nonlinear/nlexpr.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace {

using tvktest::HandLp;
using tvktest::HandModel;

struct RedLog : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
  }
  void TearDown() override { TVKfreeenv(h); }
};

// r0: x0 + 2 x1 + 3 x2 <= 10; r1: 4 x0 - x1 >= 2 (held as -4 x0 + x1 <= -2);
// 0 <= x <= 10; costs 1, 2, 3.
HandLp base() {
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 2, 3, 4, -1, 0};
  lp.rhs = {10, 2};
  lp.sense = "<>";
  lp.lb = {0, 0, 0};
  lp.ub = {10, 10, 10};
  lp.obj = {1, 2, 3};
  return lp;
}

template <class P> const P *head(const HandModel &hm, int type) {
  EXPECT_NE(hm.pm.loghead, nullptr);
  if (!hm.pm.loghead) return nullptr;
  EXPECT_EQ(hm.pm.loghead->type, type);
  return static_cast<const P *>(hm.pm.loghead->payload);
}

// The LP walk over the current log with the given vectors (columns, rows)
// and, when basis is not empty, the basis statuses.
struct Walk {
  std::vector<double> x, d, y, s;
  std::vector<int32_t> basis;
};
void lpwalk(const HandModel &hm, Walk &w, const int32_t *presbasis = nullptr) {
  auto r = hm.walkrec();
  w.x.resize(hm.pm.ncols);
  w.d.resize(hm.pm.ncols);
  w.y.resize(hm.pm.nrows);
  w.s.resize(hm.pm.nrows);
  tvk::lpwalk(&r.rec, w.x.data(), w.d.data(), w.y.data(), w.s.data(), w.basis.empty() ? nullptr : w.basis.data(),
              presbasis);
}

std::vector<double> primal(tvk::Env *env, const HandModel &hm, std::vector<double> x) {
  auto r = hm.walkrec();
  // Kept columns take their presolved values through the map.
  std::vector<double> pre;
  for (int j = 0; j < hm.pm.ncols; j++)
    if (r.colmap[j] >= 0) pre.push_back(x[j]);
  EXPECT_EQ(tvk::uncrushsolrec(env, &r.rec, pre.data(), x.data(), hm.pm.ncols), 0);
  return x;
}

struct Box {
  std::vector<double> lb, ub;
};
Box bounds(tvk::Env *env, const HandModel &hm, Box b) {
  auto r = hm.walkrec();
  std::vector<double> pl, pu;
  for (int j = 0; j < hm.pm.ncols; j++)
    if (r.colmap[j] >= 0) pl.push_back(b.lb[j]), pu.push_back(b.ub[j]);
  EXPECT_EQ(tvk::uncrushbounds(env, &r.rec, pl.data(), pu.data(), b.lb.data(), b.ub.data(), hm.pm.ncols), 0);
  return b;
}

// ---- The log itself -------------------------------------------------------

TEST_F(RedLog, AnEmptyLogKeepsPresolvedValuesAndLeavesRemovedColumnsUntouched) {
  HandModel hm(env, base());
  hm.removecol(1, -2);
  auto r = hm.walkrec();
  double pre[2] = {4.0, 6.0};
  double x[3] = {-7.0, -7.0, -7.0};
  ASSERT_EQ(tvk::uncrushsolrec(env, &r.rec, pre, x, 3), 0);
  EXPECT_EQ(x[0], 4.0);
  EXPECT_EQ(x[1], -7.0);
  EXPECT_EQ(x[2], 6.0);
  // A shorter output gets only its first entries.
  double y[1] = {0.0};
  ASSERT_EQ(tvk::uncrushsolrec(env, &r.rec, pre, y, 1), 0);
  EXPECT_EQ(y[0], 4.0);
}

TEST_F(RedLog, RecordsArePushedNewestFirstAndCarvedAligned) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogcolxform(env, &hm.pm, 0, 1.0, 2.0), 0);
  ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 3.0), 0);
  ASSERT_EQ(tvk::redlogcomplpair(env, &hm.pm, 0, 2), 0);
  ASSERT_EQ(tvk::redlogcount(hm.pm.loghead), 3);
  std::vector<int> types;
  for (const tvk::ReductionRec *r = hm.pm.loghead; r; r = r->next) {
    types.push_back(r->type);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->payload) % 8, 0u);
    EXPECT_EQ(static_cast<const char *>(r->payload) - reinterpret_cast<const char *>(r),
              static_cast<ptrdiff_t>((sizeof(tvk::ReductionRec) + 7) / 8 * 8));
  }
  EXPECT_EQ(types, (std::vector<int>{tvk::RED_COMPLPAIR, tvk::RED_FIXCOL, tvk::RED_COLXFORM}));
}

TEST_F(RedLog, AWriterThatCannotAllocatePushesNothingAndCountsNothing) {
  HandModel hm(env, base());
  tvk::arenafree(env, &hm.pm.logarena);  // no arena: every allocation fails
  EXPECT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 3.0), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::redlogsubst1count(env, &hm.pm, 1, 0, 2.0, 1.0), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::redlogderived(env, &hm.pm, 1), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(hm.pm.loghead, nullptr);
  EXPECT_EQ(hm.pm.ncolsdel, 0);
  EXPECT_EQ(hm.pm.nrowsdel, 0);
}

// ---- Type 1 ---------------------------------------------------------------

TEST_F(RedLog, FixedColumnStatusFollowsItsBounds) {
  struct Case {
    double lb, ub, v;
    int status;
  } cases[] = {{2, 2 + 1e-11, 2, tvk::BS_FIXED}, {0, 5, 0, tvk::BS_LOWER}, {0, 5, 5, tvk::BS_UPPER},
               {0, 5, 3, tvk::BS_BETWEEN}};
  for (const Case &c : cases) {
    HandModel hm(env, base());
    hm.lb[1] = c.lb;
    hm.ub[1] = c.ub;
    ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, c.v), 0);
    auto *p = head<tvk::RedFixCol>(hm, tvk::RED_FIXCOL);
    EXPECT_EQ(p->status, c.status) << c.lb << " " << c.ub << " " << c.v;
  }
}

TEST_F(RedLog, FixedColumnFullFormGivesItsReducedCostAndNonbasicSide) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 3.0), 0);
  auto *p = head<tvk::RedFixCol>(hm, tvk::RED_FIXCOL);
  ASSERT_EQ(p->full, 1);
  ASSERT_EQ(p->cnt, 2);
  EXPECT_EQ(p->rows[1], 1);
  EXPECT_EQ(p->vals[1], 1.0);  // row 1 is held negated
  EXPECT_EQ(hm.pm.ncolsdel, 1);
  hm.removecol(1, -2);
  Walk w;
  w.basis = {5, 0, 5, 0, 1};
  w.y = {0.5, 0.25};
  lpwalk(hm, w);
  EXPECT_EQ(w.x[1], 3.0);
  EXPECT_DOUBLE_EQ(w.d[1], 2 + 0.5 * 2 + 0.25 * 1);
  EXPECT_EQ(w.basis[1], tvk::BS_BETWEEN);
  // A fixed column (range below 1e-10) ends at the side its reduced cost
  // says.
  for (double y0 : {0.5, -5.0}) {
    HandModel f(env, base());
    f.lb[1] = f.ub[1] = 3.0;
    ASSERT_EQ(tvk::redlogfixcol(env, &f.pm, 1, 3.0), 0);
    f.removecol(1, -2);
    Walk v;
    v.basis = {5, 0, 5, 0, 1};
    v.y = {y0, 0.0};
    lpwalk(f, v);
    EXPECT_EQ(v.basis[1], y0 > 0 ? tvk::BS_LOWER : tvk::BS_UPPER);
  }
}

TEST_F(RedLog, ShortFormsInAMipBuildAndWithPrimalOnly) {
  for (int variant = 0; variant < 2; variant++) {
    HandModel hm(env, base(), false, variant == 0 ? 1 : 0);
    hm.pm.primalonly = variant;
    ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 3.0), 0);
    auto *p = head<tvk::RedFixCol>(hm, tvk::RED_FIXCOL);
    EXPECT_EQ(p->full, 0);
    EXPECT_EQ(p->cnt, 0);
    EXPECT_EQ(hm.pm.ncolsdel, 1);
    hm.killentry(1, 0);
    ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 0, 0, 1, hm.rowhead[1], 1, 0.5, -4.0), 0);
    auto *s = head<tvk::RedSubst>(hm, tvk::RED_SUBST);
    EXPECT_EQ(s->full, 0);
    EXPECT_EQ(s->nsidestored, 0);
    EXPECT_EQ(hm.pm.nrowsdel, 1);
  }
}

TEST_F(RedLog, CompressedFixedColumnSkipsEntriesOfRemovedRows) {
  HandModel hm(env, base(), true);
  hm.rowcnt[0] = -2;
  ASSERT_EQ(tvk::redlogfixcolarr(env, &hm.pm, 1, 3.0), 0);
  auto *p = head<tvk::RedFixCol>(hm, tvk::RED_FIXCOL);
  ASSERT_EQ(p->cnt, 1);
  EXPECT_EQ(p->rows[0], 1);
  EXPECT_EQ(p->obj, 2.0);
  EXPECT_EQ(hm.pm.ncolsdel, 1);
}

// ---- Type 2 ---------------------------------------------------------------

TEST_F(RedLog, SubstitutedColumnThroughItsRowGivesValueAndRowDual) {
  // x0 eliminated through row 1 (held -4 x0 + x1 <= -2): x0 = 0.5 + 0.25 x1.
  HandModel hm(env, base());
  hm.killentry(1, 0);
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 0, 0, 1, hm.rowhead[1], 1, -2.0 / -4.0, -4.0), 0);
  auto *s = head<tvk::RedSubst>(hm, tvk::RED_SUBST);
  ASSERT_EQ(s->full, 1);
  ASSERT_EQ(s->cnt, 1);
  EXPECT_EQ(s->cols[0], 1);
  EXPECT_DOUBLE_EQ(s->vals[0], 0.25);
  EXPECT_EQ(s->nside, 1);  // row 0
  EXPECT_EQ(hm.pm.nrowsdel, 1);
  EXPECT_EQ(hm.pm.ncolsdel, 1);
  EXPECT_DOUBLE_EQ(hm.multlo[1], 0.25);
  EXPECT_DOUBLE_EQ(hm.multhi[1], 1.0);
  hm.removecol(0, -(1 + 3));
  hm.removerow(1, -3);
  EXPECT_DOUBLE_EQ(primal(env, hm, {0, 2, 1})[0], 1.0);
  Walk w;
  w.x = {0, 2, 1};
  w.y = {0.5, 0};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.x[0], 1.0);
  EXPECT_EQ(w.d[0], 0.0);
  // d0 = c0 + y0 a00 + y1 a10 = 0 fixes the dual of the pivot row.
  EXPECT_DOUBLE_EQ(w.y[1], -(1.0 + 0.5 * 1.0) / -4.0);
  Box b = bounds(env, hm, {{0, 0, 0}, {10, 10, 10}});
  EXPECT_DOUBLE_EQ(b.lb[0], 0.5);
  EXPECT_DOUBLE_EQ(b.ub[0], 3.0);
}

TEST_F(RedLog, SubstitutedColumnWithASingleRowTakesItsDualFromTheCost) {
  HandLp lp = base();
  lp.a = {0, 2, 3, 4, -1, 0};  // x0 only in row 1
  HandModel hm(env, lp);
  hm.killentry(1, 0);
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 0, 0, 1, hm.rowhead[1], 1, 0.5, -4.0), 0);
  auto *s = head<tvk::RedSubst>(hm, tvk::RED_SUBST);
  EXPECT_EQ(s->nside, 0);
  EXPECT_EQ(s->nsidestored, 0);
  hm.removecol(0, -4);
  hm.removerow(1, -3);
  Walk w;
  w.y = {7.0, 0.0};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.y[1], -1.0 / -4.0);
}

TEST_F(RedLog, SubstitutedColumnOfAnInequalityHeldAtItsBound) {
  // Side 1: the basis decides; a basic row hands its status to the column.
  for (bool basic : {true, false}) {
    HandModel hm(env, base());
    hm.killentry(1, 0);
    ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 1, 0, 1, hm.rowhead[1], 1, 0.5, -4.0), 0);
    EXPECT_EQ(head<tvk::RedSubst>(hm, tvk::RED_SUBST)->nside, -1);
    Walk w;
    w.y = {0.0, 2.0};
    w.basis = {9, 0, 0, 0, basic ? 1 : tvk::BS_LOWER};
    lpwalk(hm, w);
    if (basic) {
      EXPECT_EQ(w.basis[0], 1);
      EXPECT_EQ(w.basis[3 + 1], tvk::BS_LOWER);
      EXPECT_EQ(w.d[0], 0.0);
      EXPECT_EQ(w.y[1], 2.0);
    } else {
      EXPECT_EQ(w.basis[0], -1);
      EXPECT_EQ(w.y[1], -2.0);  // m = -1 and p < 0
      EXPECT_DOUBLE_EQ(w.d[0], -2.0 * -4.0);
    }
  }
}

TEST_F(RedLog, OneTermSubstitutionsAndTheMultiplierRange) {
  HandModel hm(env, base());
  hm.multlo[0] = 0.5;
  hm.multhi[0] = 2.0;
  ASSERT_EQ(tvk::redlogsubst1(env, &hm.pm, 0, 1, -3.0, 1.0), 0);
  EXPECT_DOUBLE_EQ(hm.multlo[1], 1.0);
  EXPECT_DOUBLE_EQ(hm.multhi[1], 6.0);
  EXPECT_EQ(hm.pm.ncolsdel, 0);
  ASSERT_EQ(tvk::redlogsubst1count(env, &hm.pm, 2, 1, 2.0, 0.0), 0);
  EXPECT_EQ(hm.pm.ncolsdel, 1);
  EXPECT_DOUBLE_EQ(hm.multhi[1], 6.0);  // no range update
  hm.removecol(0, -3);
  hm.removecol(2, -3);
  // Newest first: x2 = 2 x1, then x0 = -3 x1 + 1.
  std::vector<double> x = primal(env, hm, {0, 4, 0});
  EXPECT_DOUBLE_EQ(x[2], 8.0);
  EXPECT_DOUBLE_EQ(x[0], -11.0);
  Box b = bounds(env, hm, {{0, 1, 0}, {10, 2, 10}});
  EXPECT_DOUBLE_EQ(b.lb[0], -5.0);
  EXPECT_DOUBLE_EQ(b.ub[0], -2.0);
  Box inf = bounds(env, hm, {{0, 1, 0}, {10, 1e30, 10}});
  EXPECT_EQ(inf.lb[0], -1e30);
  EXPECT_EQ(inf.ub[2], 1e30);
}

TEST_F(RedLog, CompressedSubstitutionsStoreTheOtherEntries) {
  HandModel hm(env, base(), true);
  ASSERT_EQ(tvk::redlogsubstarr(env, &hm.pm, 2, 0, 1, -4.0), 0);
  auto *s = head<tvk::RedSubst>(hm, tvk::RED_SUBST);
  ASSERT_EQ(s->cnt, 1);
  EXPECT_DOUBLE_EQ(s->vals[0], 0.25);
  EXPECT_DOUBLE_EQ(s->constant, 0.5);
  EXPECT_EQ(s->nside, -2);
  EXPECT_EQ(s->nsidestored, 1);
  EXPECT_EQ(s->siderows[0], 0);
  ASSERT_EQ(tvk::redlogsubstprimalarr(env, &hm.pm, 2, 0, 6.0, 3.0), 0);
  s = head<tvk::RedSubst>(hm, tvk::RED_SUBST);
  EXPECT_EQ(s->full, 0);
  EXPECT_DOUBLE_EQ(s->constant, 2.0);
  ASSERT_EQ(s->cnt, 2);
  EXPECT_DOUBLE_EQ(s->vals[1], -2.0 / 3.0);
  EXPECT_EQ(hm.pm.nrowsdel, 2);
  EXPECT_EQ(hm.pm.ncolsdel, 2);
}

// ---- Type 3 ---------------------------------------------------------------

TEST_F(RedLog, ColumnSetFromItsRows) {
  // x2 only in row 0: x2 = min(10, (10 - x0 - 2 x1) / 3), rounded down.
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogcolbyrows(env, &hm.pm, 2, 0, 10.0), 0);
  EXPECT_EQ(hm.pm.nrowsdel, 1);
  EXPECT_EQ(hm.pm.ncolsdel, 1);
  hm.removecol(2, -2);
  hm.removerow(0, -3);
  EXPECT_EQ(primal(env, hm, {1, 1, 0})[2], 2.0);
  Walk w;
  w.x = {1, 1, 0};
  w.s = {5, 5};
  w.basis = {tvk::BS_LOWER, tvk::BS_LOWER, 0, tvk::BS_LOWER, 1};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.x[2], 7.0 / 3.0);
  EXPECT_EQ(w.s[0], 0.0);
  EXPECT_EQ(w.basis[2], tvk::BS_LOWER);  // the row's status
  EXPECT_EQ(w.basis[3], tvk::BS_LOWER);
  // Over x0, x1 in [0, 10] the block spans [-20/3, 10/3].
  Box b = bounds(env, hm, {{0, 0, 0}, {10, 10, 10}});
  EXPECT_EQ(b.lb[2], -7.0);
  EXPECT_EQ(b.ub[2], 3.0);
  // The value itself wins when no block is tighter: kind 0 ends at upper.
  Walk v;
  v.x = {0, 0, 0};
  v.basis = {-1, -1, 0, 0, 1};
  lpwalk(hm, v);
  EXPECT_DOUBLE_EQ(v.x[2], 10.0 / 3.0);
  HandModel loose(env, base());
  ASSERT_EQ(tvk::redlogcolbyrows(env, &loose.pm, 2, 0, 1.0), 0);
  Walk u;
  u.x = {0, 0, 0};
  u.basis = {-1, -1, 0, 0, 1};
  lpwalk(loose, u);
  EXPECT_EQ(u.x[2], 1.0);
  EXPECT_EQ(u.basis[2], tvk::BS_UPPER);
}

TEST_F(RedLog, CompressedFreeColumnRecordTakesItsDirectionAsKind) {
  HandModel hm(env, base(), true);
  ASSERT_EQ(tvk::redlogfreecolarr(env, &hm.pm, 0, 1, 0.0), 0);
  auto *p = head<tvk::RedRows>(hm, tvk::RED_COLBYROWS);
  EXPECT_EQ(p->kind, 1);
  ASSERT_EQ(p->nblocks, 2);
  EXPECT_EQ(p->nentries, 3);
  EXPECT_DOUBLE_EQ(p->consts[1], -2.0 / -4.0);
  EXPECT_DOUBLE_EQ(p->coefs[p->beg[1]], -1.0 / -4.0);
  EXPECT_EQ(hm.pm.nrowsdel, 2);
  // kind 1: x0 = ceil(max(0, 10 - 2 x1 - 3 x2, 0.5 + 0.25 x1)).
  hm.removecol(0, -2);
  EXPECT_EQ(primal(env, hm, {0, 3, 0})[0], 4.0);
}

// ---- Type 4 ---------------------------------------------------------------

TEST_F(RedLog, MergedColumnsSplitByTheFirstCandidateThatFits) {
  struct Case {
    double lbk, lbj, ubk, ubj, alpha, v, xk, xj;
    int bj;
  } cases[] = {
      {0, 0, 4, 5, 1, 3, 3, 0, tvk::BS_LOWER},             // x_j at its lower bound
      {0, 0, 4, 5, 1, 7, 2, 5, tvk::BS_UPPER},             // at its upper bound
      {0, 0, 4, 5, 1, 12, 7, 5, tvk::BS_UPPER},            // none fits: least violation, earlier on ties
      {-1e30, -1e30, 1e30, 1e30, 1, 6, 6, 0, tvk::BS_BETWEEN},  // all infinite
  };
  for (const Case &c : cases) {
    HandModel hm(env, base());
    ASSERT_EQ(tvk::redlogmergecols(env, &hm.pm, 0, 1, 0, c.lbk, c.lbj, c.ubk, c.ubj, c.alpha), 0);
    hm.removecol(1, -1);
    std::vector<double> x = primal(env, hm, {c.v, 0, 0});
    EXPECT_DOUBLE_EQ(x[0], c.xk) << c.v;
    EXPECT_DOUBLE_EQ(x[1], c.xj) << c.v;
    Walk w;
    w.x = {c.v, 0, 0};
    w.d = {2, 0, 0};
    w.basis = {tvk::BS_BETWEEN, 0, 0, 0, 1};
    lpwalk(hm, w);
    EXPECT_EQ(w.basis[1], c.bj) << c.v;
    EXPECT_DOUBLE_EQ(w.d[1], 2 * c.alpha);
  }
}

TEST_F(RedLog, MergedColumnPutAtTheKeptColumnsBoundSharesItsStatus) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogmergecols(env, &hm.pm, 0, 1, 0, 0, -1e30, 4, 1e30, -2.0), 0);
  hm.removecol(1, -1);
  Walk w;
  w.x = {10, 0, 0};
  w.basis = {tvk::BS_LOWER, 0, 0, 0, 1};
  lpwalk(hm, w);
  EXPECT_EQ(w.x[0], 0.0);
  EXPECT_DOUBLE_EQ(w.x[1], -5.0);
  EXPECT_EQ(w.basis[1], tvk::BS_UPPER);  // exchanged for a negative factor
  EXPECT_EQ(w.basis[0], tvk::BS_LOWER);
  Box b = bounds(env, hm, {{-3, 0, 0}, {3, 1, 1}});
  EXPECT_EQ(b.lb[0], 0.0);
  EXPECT_EQ(b.ub[0], 4.0);
  EXPECT_EQ(b.lb[1], -1e30);
}

TEST_F(RedLog, MergedIntegralColumnsSplitIntoIntegers) {
  // Mode 1: the split x_j = 1.7, x_k = 1.3 of v = 3 becomes 1 and 2.
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogmergecols(env, &hm.pm, 0, 1, 1, 1.3, -1e30, 10, 1e30, 1.0), 0);
  hm.removecol(1, -1);
  std::vector<double> x = primal(env, hm, {3, 0, 0});
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_DOUBLE_EQ(x[0], 2.0);
  // Mode 2: x_j = 2.5 rounds to 3, pushing x_k below its bound, so back to 2.
  HandModel two(env, base());
  ASSERT_EQ(tvk::redlogmergecols(env, &two.pm, 0, 1, 2, 0, -1e30, 4, 1e30, 1.0), 0);
  two.removecol(1, -1);
  x = primal(env, two, {2.5, 0, 0});
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
}

// ---- Dual-only records ------------------------------------------------------

TEST_F(RedLog, ParallelRowFoldedIntoAnEquality) {
  HandModel hm(env, base());
  // Row 0 = -0.5 row 1: a dual of -2 on row 0 is one of 1 on row 1.
  ASSERT_EQ(tvk::redlogparallelineq(env, &hm.pm, 0, 1, -0.5), 0);
  Walk w;
  w.y = {-2.0, 0.0};
  w.basis = {0, 0, 0, tvk::BS_LOWER, 1};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.y[1], 1.0);
  EXPECT_EQ(w.y[0], 0.0);
  EXPECT_EQ(w.basis[3], 1);
  EXPECT_EQ(w.basis[4], tvk::BS_LOWER);
  Walk pos;
  pos.y = {2.0, 0.0};
  lpwalk(hm, pos);
  EXPECT_EQ(pos.y[0], 2.0);
  EXPECT_EQ(pos.y[1], 0.0);
}

TEST_F(RedLog, BoundMovedBetweenColumns) {
  // x0 + 2 x1 = side: x1's lower bound came from x0.
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogboundmove(env, &hm.pm, 1, 0, 1, 0, 10.0, 1.0, 2.0), 0);
  EXPECT_EQ(head<tvk::RedBoundMove>(hm, tvk::RED_BOUNDMOVE)->flags, 1);
  Walk w;
  w.d = {0, 3, 0};
  w.y = {1, 0};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.y[0], 1 - 1.5);
  EXPECT_DOUBLE_EQ(w.d[0], -1.5);
  EXPECT_EQ(w.d[1], 0.0);
  Walk b;
  b.d = {0, 3, 0};
  b.y = {1, 0};
  b.basis = {0, tvk::BS_LOWER, tvk::BS_LOWER, 1, tvk::BS_LOWER};
  lpwalk(hm, b);
  EXPECT_EQ(b.basis[1], 0);
  EXPECT_EQ(b.basis[0], tvk::BS_UPPER);
  // An upper-side move is not taken at a lower-side reduced cost.
  Walk up;
  up.d = {0, -3, 0};
  up.y = {1, 0};
  lpwalk(hm, up);
  EXPECT_EQ(up.y[0], 1.0);
  // A piecewise-linear column also has to sit at the stored bound.
  HandModel pwl(env, base());
  pwl.colflags[1] = tvk::PCF_PWL;
  pwl.lb[1] = 2.0;
  ASSERT_EQ(tvk::redlogboundmove(env, &pwl.pm, 1, 0, 1, 0, 10.0, 1.0, 2.0), 0);
  EXPECT_EQ(head<tvk::RedBoundMove>(pwl, tvk::RED_BOUNDMOVE)->flags, 9);
  Walk far;
  far.x = {0, 5, 0};
  far.d = {0, 3, 0};
  far.y = {1, 0};
  lpwalk(pwl, far);
  EXPECT_EQ(far.y[0], 1.0);
}

TEST_F(RedLog, SingletonRowCarriesTheReducedCostOfItsBound) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogsingletonrow(env, &hm.pm, 2, 1, 1, 2.0, 1.0), 0);
  Walk w;
  w.d = {0, 0, 4};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.y[1], -2.0);
  EXPECT_EQ(w.d[2], 0.0);
  Walk b;
  b.d = {0, 0, 4};
  b.basis = {0, 0, tvk::BS_LOWER, 0, 1};
  lpwalk(hm, b);
  EXPECT_EQ(b.basis[2], 1);
  EXPECT_EQ(b.basis[4], tvk::BS_LOWER);
  HandModel upper(env, base());
  ASSERT_EQ(tvk::redlogsingletonrow(env, &upper.pm, 2, 1, 2, 2.0, 1.0), 0);
  Walk u;
  u.d = {0, 0, 4};
  lpwalk(upper, u);
  EXPECT_EQ(u.y[1], 0.0);
  EXPECT_EQ(u.d[2], 4.0);
}

TEST_F(RedLog, ForcingRowPricesOutTheMostNegativeReducedCost) {
  HandLp lp = base();
  lp.a = {1, -2, 0, 4, -1, 0};
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogforcingrow(env, &hm.pm, 0, 2, hm.rowhead[0], 1.0), 0);
  Walk w;
  w.d = {-3, 1, 0};
  w.basis = {0, 0, 1, 0, tvk::BS_LOWER};
  lpwalk(hm, w);
  // Ratios d/t: column 0 -3, column 1 1 / -2 = -0.5: column 0 wins.
  EXPECT_DOUBLE_EQ(w.y[0], 3.0);
  EXPECT_DOUBLE_EQ(w.d[0], 0.0);
  EXPECT_DOUBLE_EQ(w.d[1], 1 - 6.0);
  EXPECT_EQ(w.basis[0], 0);
  EXPECT_EQ(w.basis[1], tvk::BS_UPPER);
  EXPECT_EQ(w.basis[3], tvk::BS_LOWER);
  // No candidate: nothing changes but the statuses.
  Walk none;
  none.d = {3, -1, 0};
  lpwalk(hm, none);
  EXPECT_EQ(none.y[0], 0.0);
  EXPECT_EQ(none.d[0], 3.0);
}

TEST_F(RedLog, SlackColumnQuadraticTermsAndRowCombination) {
  HandModel hm(env, base());
  hm.pm.qdiag = new double[3]{0.0, 4.0, 0.0};
  int32_t qbeg[4] = {0, 0, 1, 2}, qcnt[3] = {0, 1, 1}, qind[2] = {2, 1};
  double qval[2] = {0.5, 0.5};
  hm.pm.qbeg = qbeg;
  hm.pm.qcnt = qcnt;
  hm.pm.qind = qind;
  hm.pm.qval = qval;
  ASSERT_EQ(tvk::redlogqterms(env, &hm.pm, 1, 0.0), 0);
  auto *q = head<tvk::RedQTerms>(hm, tvk::RED_QTERMS);
  EXPECT_EQ(q->cnt, 2);
  EXPECT_EQ(q->status, tvk::BS_LOWER);
  EXPECT_EQ(tvk::redlogqterms(env, &hm.pm, 0, 0.0), 0);  // no terms: nothing written
  EXPECT_EQ(tvk::redlogcount(hm.pm.loghead), 1);
  delete[] hm.pm.qdiag;
  hm.pm.qdiag = nullptr;
  ASSERT_EQ(tvk::redlogslackcol(env, &hm.pm, 0, 2, 3.0), 0);
  ASSERT_EQ(tvk::redlogrowcombine(env, &hm.pm, 1, 0, 2.0), 0);
  Walk w;
  w.x = {0, 2, 1.5};
  w.d = {0, 1, 0};
  w.y = {0.5, 1};
  w.basis = {0, tvk::BS_LOWER, tvk::BS_UPPER, tvk::BS_LOWER, 1};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.y[1], 2.0);                // combination
  EXPECT_DOUBLE_EQ(w.s[0], 4.5);                // slack = x2 * 3
  EXPECT_EQ(w.basis[3], tvk::BS_UPPER);         // row takes the column's status
  EXPECT_EQ(w.basis[2], 0);                     // the column becomes basic
  EXPECT_DOUBLE_EQ(w.d[1], 1 + 4.0 * 2 + 0.5 * 1.5);  // quadratic part of the cost
  EXPECT_EQ(w.basis[1], tvk::BS_LOWER);
}

TEST_F(RedLog, ParallelRowWithItsSplitSlackStatus) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogparallelrow(env, &hm.pm, 0, 1, 0, 2.0, -1.0), 0);
  auto *p = head<tvk::RedParRow>(hm, tvk::RED_PARROW);
  EXPECT_EQ(p->rho, -2.0);
  EXPECT_DOUBLE_EQ(p->scaledside, 2.0 * -2.0 / -1.0);
  EXPECT_EQ(p->cnt, 3);
  Walk w;
  w.y = {-1.0, 0.0};
  lpwalk(hm, w);
  EXPECT_EQ(w.y[1], 2.0);
  EXPECT_EQ(w.y[0], 0.0);
  struct Case {
    int sigma, row0, row1;
    double y0, y1;
  } cases[] = {{0, 0, 1, 0, 0}, {tvk::BS_LOWER, tvk::BS_UPPER, 1, -1, 0}, {tvk::BS_UPPER, 0, tvk::BS_LOWER, 0, 2}};
  for (const Case &c : cases) {
    Walk b;
    b.y = {-1.0, 3.0};
    b.basis = {0, 0, 0, tvk::BS_UPPER, 1};
    int32_t pres[3] = {c.sigma, 0, 0};  // the split slack after no kept column
    hm.pm.ncols = 3;
    auto r = hm.walkrec();
    r.rec.keptcols = 0;
    b.x.resize(3);
    b.d.resize(3);
    b.s.resize(2);
    tvk::lpwalk(&r.rec, b.x.data(), b.d.data(), b.y.data(), b.s.data(), b.basis.data(), pres);
    EXPECT_EQ(b.basis[3], c.row0) << c.sigma;
    EXPECT_EQ(b.basis[4], c.row1) << c.sigma;
    EXPECT_EQ(b.y[0], c.y0) << c.sigma;
    EXPECT_EQ(b.y[1], c.y1) << c.sigma;
  }
}

TEST_F(RedLog, PairedSubstitution) {
  // Row 0 holds c1 = x0 and c2 = x1; x0 = 2 x2, x1 = 1 x2 is not allowed, so
  // use a fourth column: n = 4.
  HandLp lp;
  lp.m = 2;
  lp.n = 4;
  lp.a = {1, 1, 0, 0, 1, 0, 1, 1};
  lp.rhs = {4, 6};
  lp.sense = "<<";
  lp.lb = {0, 0, 0, 0};
  lp.ub = {10, 10, 10, 10};
  lp.obj = {1, 2, 0, 0};
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogpairsubst(env, &hm.pm, 0, 0, 2, 1, 3, 2.0, 0.5, 1.0, 1.0), 0);
  auto *p = head<tvk::RedPairSubst>(hm, tvk::RED_PAIRSUBST);
  EXPECT_EQ(p->k1, 1);
  EXPECT_EQ(p->k2, 0);
  EXPECT_EQ(hm.pm.nrowsdel, 1);
  EXPECT_EQ(hm.pm.ncolsdel, 2);
  EXPECT_DOUBLE_EQ(hm.multhi[2], 2.0);
  EXPECT_DOUBLE_EQ(hm.multlo[3], 0.5);
  // x0 = 2 x2 = 2 carries the row: y0 = -(1 + y1) / 1.
  Walk w;
  w.x = {0, 0, 1, 0};
  w.y = {0, 0.5};
  w.d = {0, 0, 0.25, 3};
  w.basis = {0, 0, 0, tvk::BS_LOWER, 0, 1};
  lpwalk(hm, w);
  EXPECT_DOUBLE_EQ(w.x[0], 2.0);
  EXPECT_DOUBLE_EQ(w.x[1], 0.0);
  EXPECT_DOUBLE_EQ(w.y[0], -1.5);
  EXPECT_EQ(w.d[0], 0.0);
  EXPECT_DOUBLE_EQ(w.d[1], -1.5 + 2);
  EXPECT_DOUBLE_EQ(w.d[3], 3 - 0.5 * 0.5);
  EXPECT_EQ(w.basis[1], tvk::BS_LOWER);
  // Both at zero with positive reduced costs: the smallest ratio wins.
  Walk z;
  z.x = {0, 0, 0, 0};
  z.y = {0, 0.5};
  z.d = {0, 0, 5, 5};
  z.basis = {0, 0, tvk::BS_LOWER, tvk::BS_LOWER, 0, 1};
  lpwalk(hm, z);
  // B1 = 1.5, B2 = 2; c3: (5 - 3) / 2 = 1 and c4: (5 - 1) / 0.5 = 8; c3 wins.
  EXPECT_DOUBLE_EQ(z.y[0], 1.0);
  EXPECT_DOUBLE_EQ(z.d[0], 2.5);
  EXPECT_DOUBLE_EQ(z.d[1], 3.0);
  EXPECT_DOUBLE_EQ(z.d[2], 0.0);
  EXPECT_DOUBLE_EQ(z.d[3], 5 - 0.5 * 3);
  EXPECT_EQ(z.basis[0], tvk::BS_LOWER);
  EXPECT_EQ(z.basis[1], tvk::BS_LOWER);
  EXPECT_GE(z.basis[2], 0);
  // A MIP build writes two one-term substitutions instead.
  HandModel mip(env, lp, false, 1);
  ASSERT_EQ(tvk::redlogpairsubst(env, &mip.pm, 0, 0, 2, 1, 3, 2.0, 0.5, 1.0, 1.0), 0);
  EXPECT_EQ(tvk::redlogcount(mip.pm.loghead), 2);
  EXPECT_EQ(mip.pm.ncolsdel, 2);
  mip.removecol(0, -3);
  mip.removecol(1, -3);
  std::vector<double> x = primal(env, mip, {0, 0, 3, 4});
  EXPECT_DOUBLE_EQ(x[0], 6.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
}

// ---- Column transforms and definitions -------------------------------------

TEST_F(RedLog, ColumnTransforms) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogcolxform(env, &hm.pm, 0, 1.0, -2.0), 0);
  ASSERT_EQ(tvk::redlogcolshift(env, &hm.pm, 1, 2, 3.0, -1.0, 0.5), 0);
  std::vector<double> x = primal(env, hm, {2, 1, 4});
  EXPECT_DOUBLE_EQ(x[1], 3 - 4 + 0.5);
  EXPECT_DOUBLE_EQ(x[0], -3.0);
  Box b = bounds(env, hm, {{0, 0, 0}, {1e30, 1, 2}});
  // x0 = -2 x + 1 over [0, inf): (-inf, 1].
  EXPECT_EQ(b.lb[0], -1e30);
  EXPECT_EQ(b.ub[0], 1.0);
  // x1 = 3 x1 - x2 + 0.5 over [0, 1] x [0, 2].
  EXPECT_DOUBLE_EQ(b.lb[1], -1.5);
  EXPECT_DOUBLE_EQ(b.ub[1], 3.5);
}

TEST_F(RedLog, QuadraticDefinitionComplementaryPairAndSymmetricAggregation) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogproduct(env, &hm.pm, 2, 0, 1, 2.0, 1.0), 0);
  ASSERT_EQ(tvk::redlogcomplpair(env, &hm.pm, 0, 1), 0);
  int32_t cols[2] = {0, 1};
  ASSERT_EQ(tvk::redlogsymmagg(env, &hm.pm, 0, 2, cols), 0);
  hm.removecol(2, -2);
  // Newest first: aggregation passed over, pair (3, 1) -> (2, 0), then
  // x2 = 1 + 2 x0 x1.
  std::vector<double> x = primal(env, hm, {3, 1, 0});
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 1.0);
  Box b = bounds(env, hm, {{1, 2, 0}, {3, 4, 0}});
  // Lower bounds 1 and 2 both positive: 1 off both; then 1 + 2 [0, 2] [1, 3].
  EXPECT_EQ(b.lb[0], 0.0);
  EXPECT_EQ(b.ub[1], 3.0);
  EXPECT_DOUBLE_EQ(b.lb[2], 1.0);
  EXPECT_DOUBLE_EQ(b.ub[2], 1.0 + 2 * 2 * 3);
  Box inf = bounds(env, hm, {{0, -1e30, 0}, {3, 4, 0}});
  EXPECT_EQ(inf.lb[2], -1e30);
}

TEST_F(RedLog, ColumnsDefinedByFunctions) {
  // Entries 1 x0 and 3 x1 at x = (2, 1); for the minimum and maximum each
  // entry is a block of its own: 2 and 3.
  struct Case {
    int function, flags;
    double v, x2, want;
  } cases[] = {
      {3, 0, 0, 100, 1 * 2 + 3 * 1},       // 1-norm, below the given value: min(x, f)
      {3, 1, 0, 0, 5},                     // with flag 1: max(x, f)
      {4, 0, 0, 100, std::sqrt(1 * 4 + 3 * 1)},
      {5, 0, 0, 100, 2},                   // largest magnitude
      {2, 0, 0, 100, 1 + 3},               // weights of the nonzero columns
      {0, 1, 9, 2.000001, 2.000001},       // minimum, kept within 1e-5 above it
      {0, 1, 9, 7, 2},
      {1, 0, -9, 0, 3},                    // maximum of v and the blocks
      {0, 0, 1.5, 7, 1.5},                 // v itself is smaller
  };
  for (const Case &c : cases) {
    HandModel hm(env, base());
    int32_t cols[2] = {0, 1};
    double coefs[2] = {1.0, 3.0};
    ASSERT_EQ(tvk::redlogdefvar(env, &hm.pm, 2, 2, cols, coefs, c.function, c.flags, c.v), 0);
    std::vector<double> x = primal(env, hm, {2, 1, c.x2});
    EXPECT_NEAR(x[2], c.want, 1e-12) << c.function << " " << c.flags;
  }
  // Bounds of the 1-norm over x0 in [-1, 2], x1 in [0, 1]: [0, 2 + 3].
  HandModel hm(env, base());
  int32_t cols[2] = {0, 1};
  double coefs[2] = {1.0, 3.0};
  ASSERT_EQ(tvk::redlogdefvar(env, &hm.pm, 2, 2, cols, coefs, 3, 0, 0.0), 0);
  Box b = bounds(env, hm, {{-1, 0, -50}, {2, 1, 50}});
  EXPECT_DOUBLE_EQ(b.lb[2], 0.0);
  EXPECT_DOUBLE_EQ(b.ub[2], 5.0);
  // An objective coefficient on the defined column sets the record flag.
  EXPECT_EQ(hm.pm.defobjterms, 1);
  hm.obj[2] = 0.0;
  hm.pm.defobjterms = 0;
  ASSERT_EQ(tvk::redlogdefvar(env, &hm.pm, 2, 2, cols, coefs, 3, 0, 0.0), 0);
  EXPECT_EQ(hm.pm.defobjterms, 0);
}

TEST_F(RedLog, ColumnDefinedByAnExpression) {
  HandModel hm(env, base());
  int32_t op[3] = {tvk::OP_MULTIPLY, tvk::OP_VARIABLE, tvk::OP_VARIABLE};
  double data[3] = {0, 0, 1};
  int32_t parent[3] = {-1, 0, 0};
  ASSERT_EQ(tvk::redlogdefexpr(env, &hm.pm, 2, 3, op, data, parent, 0), 0);
  EXPECT_EQ(hm.pm.maxexprlen, 3);
  EXPECT_EQ(hm.pm.defobjterms, 1);
  std::vector<double> x = primal(env, hm, {3, 4, 100});
  EXPECT_DOUBLE_EQ(x[2], 12.0);
  Box b = bounds(env, hm, {{0, 0, 0}, {1, 1, 1}});
  EXPECT_EQ(b.lb[2], -1e30);
  EXPECT_EQ(b.ub[2], 1e30);
}

TEST_F(RedLog, DualRedundancyRecordOfALowerSide) {
  HandModel hm(env, base());
  // Side 0 keeps the rows where x0 has a negative coefficient: row 1 (held
  // -4 x0 + x1 <= -2): x0 = max(lb, 0.5 + 0.25 x1).
  ASSERT_EQ(tvk::redlogdualred(env, &hm.pm, 0, 0, 0), 0);
  auto *p = head<tvk::RedRows>(hm, tvk::RED_DEFVAR);
  EXPECT_EQ(p->kind, 1);
  ASSERT_EQ(p->nblocks, 1);
  EXPECT_EQ(p->rows[0], -1);
  EXPECT_EQ(hm.pm.defobjterms, 1);
  hm.removecol(0, -2);
  EXPECT_DOUBLE_EQ(primal(env, hm, {0, 6, 0})[0], 2.0);
  ASSERT_EQ(tvk::redlogdualred(env, &hm.pm, 1, -1, 1), 0);
  EXPECT_EQ(head<tvk::RedRows>(hm, tvk::RED_DEFVAR)->kind, 8);
}

TEST_F(RedLog, RowCompletionMovesTheLastEntriesToTheTarget) {
  HandModel hm(env, base());
  hm.lb = {0, 0, 0};
  hm.ub = {2, 2, 2};
  int32_t cols[3] = {0, 1, 2};
  double coefs[3] = {1.0, 1.0, 1.0};
  ASSERT_EQ(tvk::redlogrowfill(env, &hm.pm, 1, 2, cols, coefs, 3.5), 0);
  // x0 = 1 stays; x1 and x2 start at 0 and close the gap of 2.5 in order.
  std::vector<double> x = primal(env, hm, {1, 9, 9});
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 0.5);
  // Reached at the minimal activity: everything at its minimising bound.
  x = primal(env, hm, {4, 9, 9});
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 0.0);
  Box b = bounds(env, hm, {{-1, -1, -1}, {5, 5, 5}});
  EXPECT_EQ(b.ub[1], 2.0);
  EXPECT_EQ(b.lb[0], -1.0);
  // A column whose minimising bound is infinite starts at 0 and moves as far
  // as needed.
  HandModel inf(env, base());
  inf.lb = {0, -1e30, 0};
  inf.ub = {2, 1e30, 2};
  double neg[3] = {1.0, 1.0, 1.0};
  ASSERT_EQ(tvk::redlogrowfill(env, &inf.pm, 1, 1, cols, neg, 7.0), 0);
  x = primal(env, inf, {1, 9, 9});
  EXPECT_EQ(x[1], 6.0);
}

TEST_F(RedLog, DerivedColumnRoundsItsIntervalForIntegers) {
  // x2 from row 0: x2 <= (10 - x0 - 2 x1) / 3; integer with the interval
  // [0.3, 2.7] from a second row.
  HandLp lp;
  lp.m = 2;
  lp.n = 2;
  lp.a = {1, 1, 1, -1};
  lp.rhs = {3.0, 0.0};
  lp.sense = "<<";
  lp.lb = {0, 0.3};
  lp.ub = {10, 10};
  lp.obj = {0, 0};
  HandModel hm(env, lp, false, 1);
  std::vector<char> types = {'C', 'I'};
  hm.pm.coltype = types.data();
  ASSERT_EQ(tvk::redlogderived(env, &hm.pm, 1), 0);
  auto *p = head<tvk::RedDerived>(hm, tvk::RED_DERIVED);
  EXPECT_EQ(p->type, 'I');
  ASSERT_EQ(p->nblocks, 2);
  hm.removecol(1, -2);
  // x0 = 0.3: rows give x1 <= 2.7 and x1 >= 0.3: [1, 2] after rounding.
  EXPECT_EQ(primal(env, hm, {0.3, 0})[1], 1.0);
  // A continuous column containing 0 takes 0.
  HandLp c = lp;
  c.lb = {0, -5};
  HandModel cont(env, c);
  ASSERT_EQ(tvk::redlogderived(env, &cont.pm, 1), 0);
  cont.removecol(1, -2);
  EXPECT_EQ(primal(env, cont, {0.0, 0})[1], 0.0);
  Walk w;
  w.x = {1, 0};
  w.basis = {tvk::BS_BETWEEN, 0, 0, 1};
  lpwalk(cont, w);
  // L = max(-5, x0) = 1 set by row 1, U = 3 - x0 = 2 by row 0.
  EXPECT_EQ(w.x[1], 1.0);
  EXPECT_EQ(w.basis[1], 1);  // row 1's status
  EXPECT_EQ(w.basis[3], tvk::BS_LOWER);
  EXPECT_EQ(w.s[1], 0.0);
  // x0 over [0, 0.3]: x1 <= 3 - x0 reaches 3, x1 >= x0 at least 0.3.
  Box b = bounds(env, hm, {{0, 0}, {0.3, 0}});
  EXPECT_EQ(b.lb[1], 1.0);
  EXPECT_EQ(b.ub[1], 3.0);
}

// r0: x0 - x1 + x2 = 2, r1: x0 + x1 <= 4; x0 in [0, 2], x1 in [0, 5], x2 in
// [0, 10]; costs 1, 2, 3. x2 = 2 - x0 + x1 stays in [0, 7] for every x0 and
// x1, so it is derived from r0 with r0 removed, and its cost moves through
// r0 with R = -3: the presolved LP is min -2 x0 + 5 x1 (+ 6) over r1, with
// x0 = 2 at its upper bound, x1 = 0 at its lower bound and r1 slack. Back
// in the original, r0 must carry the dual R, so that x0 and x1 keep their
// reduced costs -2 and 5 and x2 prices out at 0, basic in r0.
TEST_F(RedLog, DerivedColumnWhoseCostMovedThroughAnEquationGivesTheRowItsDual) {
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, -1, 1, 1, 1, 0};
  lp.rhs = {2, 4};
  lp.sense = "=<";
  lp.lb = {0, 0, 0};
  lp.ub = {2, 5, 10};
  lp.obj = {1, 2, 3};
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogderived(env, &hm.pm, 2, 0, -3.0), 0);
  auto *p = head<tvk::RedDerived>(hm, tvk::RED_DERIVED);
  EXPECT_EQ(p->objrow, 0);
  EXPECT_EQ(p->mult, -3.0);
  ASSERT_EQ(p->nblocks, 1);
  hm.removecol(2, -2);
  hm.removerow(0, -1);
  Walk w;
  w.x = {2, 0, 0};
  w.d = {-2, 5, 0};
  w.y = {0, 0};
  w.s = {0, 2};
  w.basis = {tvk::BS_UPPER, tvk::BS_LOWER, tvk::BS_LOWER, 0, 1};
  lpwalk(hm, w);
  EXPECT_EQ(w.x[2], 0.0);
  EXPECT_EQ(w.y[0], -3.0);
  // The walk's reduced costs are those of the original data, d = c + A^T y,
  // with the signs of the bounds the columns rest on.
  for (int j = 0; j < 3; j++) {
    double dj = lp.obj[j];
    for (int i = 0; i < 2; i++) dj += w.y[i] * lp.a[i * 3 + j];
    EXPECT_DOUBLE_EQ(w.d[j], dj) << "column " << j;
  }
  EXPECT_LE(w.d[0], 0.0);
  EXPECT_GE(w.d[1], 0.0);
  EXPECT_EQ(w.basis[2], 0);  // basic in r0's place
  EXPECT_EQ(w.basis[3], tvk::BS_LOWER);
  EXPECT_EQ(w.basis[4], 1);
  // Written without a cost move, the record holds no objective row.
  HandModel plain(env, lp);
  ASSERT_EQ(tvk::redlogderived(env, &plain.pm, 2), 0);
  p = head<tvk::RedDerived>(plain, tvk::RED_DERIVED);
  EXPECT_EQ(p->objrow, -1);
  EXPECT_EQ(p->mult, 0.0);
}

TEST_F(RedLog, ParityReduction) {
  HandLp lp;
  lp.m = 1;
  lp.n = 3;
  lp.a = {1, 1, 1};
  lp.rhs = {1};
  lp.sense = "<";
  lp.lb = {0, 0, 0};
  lp.ub = {1, 1, 1};
  lp.obj = {0, 0, 0};
  HandModel hm(env, lp, false, 1);
  int32_t list[3] = {0, 1, 2}, rows[1] = {0};
  ASSERT_EQ(tvk::redlogxor(env, &hm.pm, 1, list, 3, rows, 1, 0), 0);
  EXPECT_EQ(hm.pm.nrowsdel, 1);
  EXPECT_EQ(primal(env, hm, {0, 1, 1})[0], 1.0);  // parity of 1 + 1 is 0: |0 - 1|
  EXPECT_EQ(primal(env, hm, {0, 1, 0})[0], 0.0);
  // A list of one entry: parity 0, so x_j = parity.
  HandModel one(env, lp, false, 1);
  ASSERT_EQ(tvk::redlogxor(env, &one.pm, 1, list, 1, rows, 1, 0), 0);
  EXPECT_EQ(primal(env, one, {0, 1, 1})[0], 1.0);
  // Mode > 0: a one that makes a row too large goes to 0.
  HandModel down(env, lp, false, 1);
  ASSERT_EQ(tvk::redlogxor(env, &down.pm, 1, list, 3, rows, 1, 1), 0);
  EXPECT_EQ(primal(env, down, {1, 1, 0})[0], 0.0);
  EXPECT_EQ(primal(env, down, {1, 0, 0})[0], 1.0);
}

// ---- Records for crush only ------------------------------------------------

TEST_F(RedLog, CrushOnlyRecordsArePassedOver) {
  HandModel hm(env, base());
  ASSERT_EQ(tvk::redlogsemiind(env, &hm.pm, 0, 3), 0);
  int32_t cols[2] = {0, 1};
  ASSERT_EQ(tvk::redlogsymmagg(env, &hm.pm, 0, 2, cols), 0);
  std::vector<double> x = primal(env, hm, {1, 2, 3});
  EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
  Box b = bounds(env, hm, {{0, 0, 0}, {1, 2, 3}});
  EXPECT_EQ(b.ub, (std::vector<double>{1, 2, 3}));
  Walk w;
  w.x = {1, 2, 3};
  w.y = {4, 5};
  lpwalk(hm, w);
  EXPECT_EQ(w.y, (std::vector<double>{4, 5}));
}

TEST_F(RedLog, RecordsOnThePresolveRecordItself) {
  HandModel hm(env, base());
  auto r = hm.walkrec();
  r.rec.arena = tvk::arenanew(env, 64);
  int32_t map[5] = {-2, 0, 1, -1, 2};
  r.rec.colmap = map;
  r.rec.mapcols = 5;
  ASSERT_EQ(tvk::redlogcomplblock(env, &r.rec, 0, 2), 0);
  auto *p = static_cast<const tvk::RedComplBlock *>(r.rec.head->payload);
  EXPECT_EQ(p->start, 1);
  EXPECT_EQ(p->end, 3);
  EXPECT_EQ(r.rec.complblock, 1);
  ASSERT_EQ(tvk::redlogcomplblock(env, &r.rec, 7, 2), 0);
  p = static_cast<const tvk::RedComplBlock *>(r.rec.head->payload);
  EXPECT_EQ(p->start, 5);
  EXPECT_EQ(p->end, 6);
  ASSERT_EQ(tvk::redlogmakeeqslack(env, &r.rec, &hm.pm, 4, 1), 0);
  auto *e = static_cast<const tvk::RedEqSlack *>(r.rec.head->payload);
  EXPECT_EQ(r.rec.head->type, tvk::RED_EQSLACK);
  EXPECT_EQ(e->prescol, 4);
  EXPECT_EQ(e->side, -2.0);
  EXPECT_EQ(e->cnt, 2);
  EXPECT_EQ(tvk::redlogcount(r.rec.head), 3);
  // Postsolve passes over both kinds.
  double pre[3] = {4, 5, 6};
  double x[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(tvk::uncrushsolrec(env, &r.rec, pre, x, 5), 0);
  EXPECT_EQ(std::vector<double>(x, x + 5), (std::vector<double>{-1, 4, 5, -1, 6}));
  tvk::arenafree(env, &r.rec.arena);
}

TEST_F(RedLog, LinkedWritersChargeTheirWork) {
  HandModel hm(env, base());
  tvk::WorkCounter wc{};
  hm.pm.workcounter = &wc;
  hm.pm.workscale = 2.0;
  ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 3.0), 0);
  EXPECT_DOUBLE_EQ(wc.work, 2.0 * (2 * 2 + 2 * 4));
}

}  // namespace
