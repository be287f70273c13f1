// Two-row reductions in the compressed form: the bound of a linear form
// over a box cut by one inequality against vertex enumeration, random LPs
// with a known optimum and a pair of rows one of which the other makes
// redundant, the reduction alone and the way back through the presolved
// model, and the hand cases of the reduction's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "reduceone.h"

namespace {

using tvktest::HandLp;
using tvktest::KnownLp;

constexpr double BIG = 1e100;

// ---- The bound ---------------------------------------------------------------------

struct Bound : tvktest::OneReduction {
  tvk::PresolveModel pm{};
  void bound(const std::vector<double> &g, const std::vector<double> &h, const std::vector<double> &lb,
             const std::vector<double> &ub, double c, double *hi, double *lo) {
    int k = static_cast<int>(g.size());
    std::vector<int32_t> cols(k);
    for (int t = 0; t < k; t++) cols[t] = t;
    std::vector<double> s1(k + 1), s2(k + 1);
    tvk::preptworowbound(&pm, k, g.data(), h.data(), cols.data(), lb.data(), ub.data(), s1.data(), s2.data(), c,
                         1e30, hi, lo);
  }
};

TEST_F(Bound, TheHandCases) {
  double hi, lo;
  // x + y under x + y <= 1 in [0, 1]^2.
  bound({1, 1}, {-1, -1}, {0, 0}, {1, 1}, -1, &hi, &lo);
  EXPECT_DOUBLE_EQ(hi, 1);
  EXPECT_DOUBLE_EQ(lo, 0);
  // x - y under x + y >= 1.
  bound({1, -1}, {1, 1}, {0, 0}, {1, 1}, 1, &hi, &lo);
  EXPECT_DOUBLE_EQ(hi, 1);
  EXPECT_DOUBLE_EQ(lo, -1);
  // No point of the box meets x + y >= 3.
  bound({1, 1}, {1, 1}, {0, 0}, {1, 1}, 3, &hi, &lo);
  EXPECT_EQ(hi, -BIG);
  EXPECT_EQ(lo, BIG);
  // x without upper bound grows with the row: unbounded above.
  bound({1, 1}, {1, -1}, {0, 0}, {1e30, 1}, 0, &hi, &lo);
  EXPECT_EQ(hi, BIG);
  EXPECT_DOUBLE_EQ(lo, 0);
  // x + y under -x + y >= 1 with x in [0, inf), y in [0, 5]: the row holds
  // x at most 4.
  bound({1, 1}, {-1, 1}, {0, 0}, {1e30, 5}, 1, &hi, &lo);
  EXPECT_DOUBLE_EQ(hi, 9);
  EXPECT_DOUBLE_EQ(lo, 1);
}

// The extremes of g x over the box cut by h x >= c by enumeration: they lie
// at box vertices that meet the cut, or where the cut's plane crosses an
// edge of the box.
void brute(const std::vector<double> &g, const std::vector<double> &h, const std::vector<double> &lb,
           const std::vector<double> &ub, double c, double *hi, double *lo) {
  int k = static_cast<int>(g.size());
  *hi = -BIG;
  *lo = BIG;
  auto visit = [&](const std::vector<double> &x) {
    double hx = 0, gx = 0;
    for (int t = 0; t < k; t++) hx += h[t] * x[t], gx += g[t] * x[t];
    if (hx < c - 1e-9) return;
    *hi = std::max(*hi, gx);
    *lo = std::min(*lo, gx);
  };
  for (int mask = 0; mask < (1 << k); mask++) {
    std::vector<double> x(k);
    for (int t = 0; t < k; t++) x[t] = (mask >> t) & 1 ? ub[t] : lb[t];
    visit(x);
    for (int free = 0; free < k; free++) {
      if (h[free] == 0) continue;
      double rest = c;
      for (int t = 0; t < k; t++)
        if (t != free) rest -= h[t] * x[t];
      double v = rest / h[free];
      if (v < lb[free] || v > ub[free]) continue;
      std::vector<double> y = x;
      y[free] = v;
      visit(y);
    }
  }
}

TEST_F(Bound, RandomBoxesAgreeWithEnumeration) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-5, 5), len(1, 4), bnd(-3, 3);
  int cut = 0;
  for (int trial = 0; trial < 400; trial++) {
    int k = len(rng);
    std::vector<double> g(k), h(k), lb(k), ub(k);
    double boxmax = 0;
    for (int t = 0; t < k; t++) {
      g[t] = coef(rng);
      h[t] = coef(rng);
      if (h[t] == 0) h[t] = 1;
      lb[t] = bnd(rng);
      ub[t] = lb[t] + 1 + (bnd(rng) + 3);
      boxmax += h[t] > 0 ? h[t] * ub[t] : h[t] * lb[t];
    }
    double c = boxmax - (coef(rng) + 6);  // sometimes beyond the box
    double hi, lo, bhi, blo;
    bound(g, h, lb, ub, c, &hi, &lo);
    brute(g, h, lb, ub, c, &bhi, &blo);
    SCOPED_TRACE(trial);
    if (bhi == -BIG) {
      EXPECT_EQ(hi, -BIG);
      continue;
    }
    cut++;
    EXPECT_NEAR(hi, bhi, 1e-9 * std::max(1.0, std::fabs(bhi)));
    EXPECT_NEAR(lo, blo, 1e-9 * std::max(1.0, std::fabs(blo)));
  }
  EXPECT_GT(cut, 300);
}

// ---- One reduction on random LPs ---------------------------------------------------------

int tworows(tvk::PresolveModel *pm, tvk::Env *e) { return tvk::preptworowsarr(pm, e, 1); }

struct LpTwoRows : tvktest::OneReduction {};

// Rows r (on a few base columns) and s (r's entries plus a few own ones)
// with s's side placed above what s can reach once r holds but below its
// maximum over the box: s is redundant only together with r. With r an
// equation the pair is turned around: s is a '>' row that r's lower side
// makes redundant.
void addpair(KnownLp &k, bool equation, double gap, std::vector<int> *pair) {
  int n = k.n;
  std::vector<double> a(n, 0.0), own(n, 0.0);
  std::vector<int> cols;
  for (int j = 0; j < n; j++) cols.push_back(j);
  std::shuffle(cols.begin(), cols.end(), k.g);
  int shared = 2 + k.pick(0, 1), extra = 1 + k.pick(0, 1);
  for (int t = 0; t < shared; t++) a[cols[t]] = k.coef();
  for (int t = shared; t < shared + extra; t++) own[cols[t]] = k.coef();
  auto range = [&](const std::vector<double> &v, bool upper) {
    double s = 0;
    for (int j = 0; j < n; j++) {
      double hiend = v[j] > 0 ? k.ub[j] : k.lb[j], loend = v[j] > 0 ? k.lb[j] : k.ub[j];
      s += v[j] * (upper ? hiend : loend);
    }
    return s;
  };
  double ax = k.activity(a), ownx = k.activity(own);
  std::vector<double> srow(n);
  for (int j = 0; j < n; j++) srow[j] = a[j] + own[j];
  int r, s;
  if (!equation) {
    // r: a x <= a x* (tight); s: a x + own x <= a x* + max own + gap.
    r = k.addrow(a, '<', 0.0, k.rowdual('<'));
    double side = ax + range(own, true) + gap;
    s = k.addrow(srow, '<', side - (ax + ownx));
  } else {
    r = k.addrow(a, '=', 0.0, k.rowdual('='));
    double side = ax + range(own, false) - gap;
    s = k.addrow(srow, '>', (ax + ownx) - side);
  }
  *pair = {r, s};
}

TEST_F(LpTwoRows, ARowRedundantUnderItsPartnerGoesAndTheOptimumStays) {
  for (bool equation : {false, true}) {
    int removed = 0, tested = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
      SCOPED_TRACE(testing::Message() << (equation ? "equation" : "inequality") << " r, seed " << seed);
      KnownLp k = tvktest::baselp(seed, 6, 3);
      std::vector<int> pair;
      addpair(k, equation, 0.25, &pair);
      HandLp lp = k.finish();
      double optimum = k.optimum(lp);
      Back b = through(lp, tworows);
      expectoptimalback(lp, optimum, b);
      // s alone must be able to fail: r must cut the box of its columns.
      double boxmax = 0, boxmin = 0;
      for (int j = 0; j < lp.n; j++) {
        double a = lp.at(pair[0], j);
        boxmax += a * (a > 0 ? lp.ub[j] : lp.lb[j]);
        boxmin += a * (a > 0 ? lp.lb[j] : lp.ub[j]);
      }
      bool cuts = equation ? boxmin < lp.rhs[pair[0]] - 1 : boxmax > lp.rhs[pair[0]] + 1;
      if (cuts) {
        tested++;
        removed += b.rowsdel;
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(tested, 20);
    EXPECT_GE(removed, tested);
  }
}

// ---- The rules on hand cases ---------------------------------------------------------

struct TwoRowHand : tvktest::OneReduction {
  tvk::PresolveModel *pm = nullptr;
  tvk::Env *e = nullptr;
  void build(const HandLp &lp) {
    if (pm) tvk::freepresolvemodel(e, &pm);
    TVKmodel *m = load(lp);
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

HandLp pair(std::vector<double> a, const char *sense, std::vector<double> rhs, std::vector<double> ub) {
  HandLp lp;
  lp.m = 2;
  lp.n = static_cast<int>(ub.size());
  lp.a = a;
  lp.sense = sense;
  lp.rhs = rhs;
  lp.lb.assign(lp.n, 0.0);
  lp.ub = ub;
  lp.obj.assign(lp.n, 1.0);
  return lp;
}

TEST_F(TwoRowHand, ARowThatCannotBeViolatedUnderItsPartnerIsRemoved) {
  // r: x + y <= 1, s: x + y + z <= 2.5 in [0, 1]^3: under r s reaches 2.
  build(pair({1, 1, 0, 1, 1, 1}, "<<", {1, 2.5}, {1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_GE(pm->rowcnt[0], 0);
  EXPECT_EQ(pm->nrowsdel, 1);
  // With a side below 2, s stays.
  build(pair({1, 1, 0, 1, 1, 1}, "<<", {1, 1.9}, {1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

TEST_F(TwoRowHand, TwoRowsThatContradictAreInfeasible) {
  // r: x + y >= 3, s: x + y <= 2.5 with x, y in [0, 2].
  build(pair({1, 1, 1, 1}, "><", {3, 2.5}, {2, 2}));
  EXPECT_EQ(tworows(pm, e), 3);
  EXPECT_TRUE((pm->verdict[0] == 0 && pm->verdict[2] == 1) || (pm->verdict[0] == 1 && pm->verdict[2] == 0));
}

TEST_F(TwoRowHand, AnEquationCutsInBothDirections) {
  // r: x + y = 1 with s: x + y + z >= 1 (z in [0, 1]): s holds by r's lower
  // side, which only the second direction reads.
  build(pair({1, 1, 0, 1, 1, 1}, "=>", {1, 1}, {1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->rowcnt[1], -2);
  // The same inequality r: x + y <= 1 says nothing about s's minimum.
  build(pair({1, 1, 0, 1, 1, 1}, "<>", {1, 1}, {1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

TEST_F(TwoRowHand, ARowWithATinyCoefficientIsNeverTheCuttingRow) {
  // r: x + y + w <= 1 makes s: x + y + z <= 2.5 redundant; with w's
  // coefficient 1e-7 in r it would do the same, but such a row never cuts.
  build(pair({1, 1, 0, 1, 1, 1, 1, 0}, "<<", {1, 2.5}, {1, 1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->rowcnt[1], -2);
  build(pair({1, 1, 0, 1e-7, 1, 1, 1, 0}, "<<", {1, 2.5}, {1, 1, 1, 1}));
  ASSERT_EQ(tworows(pm, e), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

}  // namespace
