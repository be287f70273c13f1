// The column pass of the LP presolve on the compressed form: each kind of
// column it reduces, alone, on random LPs through the presolved model and
// postsolve, checked against the solve without presolve and the optimality
// conditions of the original LP; and the cases it must leave alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lpthrough.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;
using tvktest::SmallLp;
using tvktest::LpThrough;
using tvktest::PassedBack;

constexpr double INF = 1e30;
constexpr unsigned SEEDS = 40;

// An equation of r, made one when r has none; -1 when that fails.
int someequation(SmallLp &r) {
  for (int i = 0; i < r.m; i++)
    if (r.sense[i] == '=') return i;
  return -1;
}

struct ColPassArr : LpThrough {
  // The pass over every column of the compressed working model.
  std::function<void(PresolveModel *)> pass(TVKmodel *h, int expect = 0) {
    return [this, h, expect](PresolveModel *pm) { EXPECT_EQ(prepcolpassarr(pm, E(h)), expect); };
  }
};

TEST_F(ColPassArr, AFreeSingletonInAnEquationIsSubstitutedOutWithItsRow) {
  int tried = 0;
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    SmallLp r = tvktest::randomsmalllp(seed, 6, 4);
    int row = someequation(r);
    if (row < 0) continue;
    int f = r.addcol(seed % 2 ? 1.5 : -2.0, -INF, INF, {{row, seed % 3 ? 2.0 : -0.5}});
    double want = plain(r);
    TVKmodel *h = loaddense(r);
    tried++;
    PassedBack b = through(h, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
      EXPECT_EQ(pm->colcnt[f], -(row + 3));
      EXPECT_EQ(pm->rowcnt[row], -3);
    });
    expectsame(h, want, b);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tried, 20);
}

TEST_F(ColPassArr, TheCostFreeSlackOfAnEquationMovesABoundIntoTheRow) {
  int moved = 0;
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    SmallLp r = tvktest::randomsmalllp(seed, 6, 4);
    int row = someequation(r);
    if (row < 0) continue;
    // A slack whose upper bound the row implies (the other columns lie
    // in boxes of width at most 10) but not its lower bound.
    int s = r.addcol(0.0, 0.0, 1000.0, {{row, seed % 2 ? 1.0 : -1.0}});
    double want = plain(r);
    TVKmodel *h = loaddense(r);
    bool did = false;
    PassedBack b = through(h, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
      did = pm->colcnt[s] == -(row + 3) && pm->rowcnt[row] >= 0;
      if (did) {
        EXPECT_EQ(pm->sense[row], '<');
        // Both storages hold the row as it now reads (negated or not).
        for (int64_t e = pm->rowbeg[row]; e < pm->rowbeg[row] + pm->rowlen[row]; e++) {
          int k = pm->rowind[e];
          if (k < 0 || pm->colcnt[k] < 0) continue;
          int found = 0;
          for (int64_t f = pm->colbeg[k]; f < pm->colbeg[k] + pm->collen[k]; f++)
            if (pm->colind[f] == row) {
              found++;
              EXPECT_EQ(pm->colval[f], pm->rowval[e]) << "column " << k;
            }
          EXPECT_EQ(found, 1) << "column " << k;
        }
      }
    });
    moved += did;
    expectsame(h, want, b);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(moved, 10);
}

// Both storages of the compressed form hold every live entry alike.
void expectsamestorages(const PresolveModel *pm) {
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    for (int64_t e = pm->rowbeg[r]; e < pm->rowbeg[r] + pm->rowlen[r]; e++) {
      int k = pm->rowind[e];
      if (k < 0 || pm->colcnt[k] < 0) continue;
      int found = 0;
      for (int64_t f = pm->colbeg[k]; f < pm->colbeg[k] + pm->collen[k]; f++)
        if (pm->colind[f] == r) {
          found++;
          EXPECT_EQ(pm->colval[f], pm->rowval[e]) << "row " << r << ", column " << k;
        }
      EXPECT_EQ(found, 1) << "row " << r << ", column " << k;
    }
  }
}

TEST_F(ColPassArr, ManyRowsTakingTheBoundOfTheirSlackStayTheSameInBothStorages) {
  // 60 equations a_i x + s_i = 20 or a_i x - s_i = 20 over three dense
  // columns in [0, 10], with cost-free slacks in [0, 1000] whose upper
  // bound the row implies and whose lower bound it does not: each slack's
  // bound moves into its row, and the rows of the negative slacks are
  // negated in both storages, the later ones after enough searching along
  // the long columns to look their entries up instead.
  SmallLp r;
  r.n = 3;
  r.m = 60;
  r.a.assign(static_cast<size_t>(r.n) * r.m, 0.0);
  r.sense.assign(static_cast<size_t>(r.m), '=');
  r.rhs.assign(static_cast<size_t>(r.m), 20.0);
  r.obj = {-1.0, -2.0, 1.0};
  r.lb = {0.0, 0.0, 0.0};
  r.ub = {10.0, 10.0, 10.0};
  for (int i = 0; i < r.m; i++) {
    r.at(i, 0) = 1.0;
    r.at(i, 1) = 1.0 + i % 3;
    r.at(i, 2) = i % 2 ? 1.0 : 2.0;
  }
  std::vector<int> slack(static_cast<size_t>(r.m));
  for (int i = 0; i < r.m; i++) slack[i] = r.addcol(0.0, 0.0, 1000.0, {{i, i % 2 ? 1.0 : -1.0}});
  double want = plain(r);
  TVKmodel *h = loaddense(r);
  int moved = 0;
  PassedBack b = through(h, [&](PresolveModel *pm) {
    ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
    for (int i = 0; i < r.m; i++) moved += pm->colcnt[slack[i]] == -(i + 3) && pm->sense[i] == '<';
    expectsamestorages(pm);
  });
  EXPECT_EQ(moved, r.m);
  expectsame(h, want, b);
}

TEST_F(ColPassArr, AColumnTheCostPushesAgainstNoRowIsFixedAtItsBound) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    SmallLp r = tvktest::randomsmalllp(seed, 6, 4);
    // Cost 3 pushes it down, and going down only loosens its rows (a
    // positive entry in a '<' row, a negative one in a '>' row), so
    // nothing holds it above its lower bound.
    std::vector<std::pair<int, double>> entries;
    for (int i = 0; i < r.m; i++)
      if (r.sense[i] != '=') entries.push_back({i, r.sense[i] == '<' ? 2.0 : -2.0});
    if (entries.empty()) continue;
    int d = r.addcol(3.0, 1.0, 5.0, entries);
    double want = plain(r);
    TVKmodel *h = loaddense(r);
    PassedBack b = through(h, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
      EXPECT_EQ(pm->colcnt[d], -2);
    });
    expectsame(h, want, b);
    EXPECT_EQ(b.x[d], 1.0);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ColPassArr, AColumnThatCanAlwaysMeetItsRowsTakesThemWithIt) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    SmallLp r = tvktest::randomsmalllp(seed, 6, 4);
    // Cost 0 and no upper bound: going up meets every one of its rows.
    std::vector<std::pair<int, double>> entries;
    for (int i = 0; i < r.m && entries.size() < 2; i++)
      if (r.sense[i] != '=') entries.push_back({i, r.sense[i] == '<' ? -1.0 : 1.0});
    if (entries.empty()) continue;
    int u = r.addcol(0.0, 0.0, INF, entries);
    double want = plain(r);
    TVKmodel *h = loaddense(r);
    PassedBack b = through(h, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
      EXPECT_EQ(pm->colcnt[u], -2);
      for (auto [i, v] : entries) EXPECT_EQ(pm->rowcnt[i], -1) << i;
    });
    expectsame(h, want, b);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ColPassArr, EmptyAndNearlyFixedColumnsSettleAtTheirBounds) {
  for (unsigned seed = 1; seed <= SEEDS; seed++) {
    SCOPED_TRACE(seed);
    SmallLp r = tvktest::randomsmalllp(seed, 6, 4);
    int e = r.addcol(-2.0, -1.0, 4.0, {});
    int z = r.addcol(1.0, 2.0, 2.0 + 1e-11, {{0, 1.0}, {1, -1.0}});
    double want = plain(r);
    TVKmodel *h = loaddense(r);
    PassedBack b = through(h, [&](PresolveModel *pm) {
      ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
      EXPECT_EQ(pm->colcnt[e], -1);
      EXPECT_EQ(pm->colcnt[z], -2);
    });
    expectsame(h, want, b);
    EXPECT_EQ(b.x[e], 4.0);
    if (HasFatalFailure()) return;
  }
}

// ---- What the pass must leave alone, and its verdicts --------------------------------

TEST_F(ColPassArr, LeavesTinyPivotsAndCostedNonImpliedSlacksAlone) {
  // x0 + x1 = 4 with x0 in [0, 1], x1 in [0, 3.5]: the row implies neither
  // singleton's bounds, and both carry a cost: no reduction, no dual
  // fixing. x2 has only an entry of 1e-10.
  TVKmodel *h = load(2, 3, {1, 1, 0, 0, 0, 1e-10}, "=<", {4, 1}, {1, 3, -1}, {0, 0, 0}, {1, 3.5, 1});
  PresolveModel *pm = build(h, 0);
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(pm->colcnt[2], 1);
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->loghead, nullptr);
}

TEST_F(ColPassArr, APrimalOnlyRunWritesTheShortSubstitution) {
  // x2 free in x0 + x1 + x2 = 4.
  TVKmodel *h = load(1, 3, {1, 1, 1}, "=", {4}, {1, 1, 1}, {0, 0, -INF}, {5, 5, INF});
  PresolveModel *pm = build(h, 0);
  pm->primalonly = 1;
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
  ASSERT_EQ(pm->colcnt[2], -3);
  ASSERT_NE(pm->loghead, nullptr);
  ASSERT_EQ(pm->loghead->type, RED_SUBST);
  const RedSubst *s = static_cast<const RedSubst *>(pm->loghead->payload);
  EXPECT_EQ(s->full, 0);
  EXPECT_EQ(s->col, 2);
  EXPECT_DOUBLE_EQ(s->constant, 4.0);
  // The row's cost moves onto the others: c0 and c1 drop by 1, the
  // objective constant grows by 4.
  EXPECT_DOUBLE_EQ(pm->obj[0], 0.0);
  EXPECT_DOUBLE_EQ(pm->obj[1], 0.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 4.0);
}

// x1 = 2, x0 + x1 <= 4, -x0 <= 1 with min x0 - x1: x0's cost pushes it down
// but its entry in the last row holds it, x1's cost pushes it up but it
// sits in an equation. Neither is fixed, and each costs the scan of its
// entries, 4 a piece, whether the scan is settled early or not.
TEST_F(ColPassArr, ColumnsTheirRowsHoldStayAndChargeTheirScan) {
  TVKmodel *h = load(3, 2, {0, 1, 1, 1, -1, 0}, "=<<", {2, 4, 1}, {1, -1}, {0, 0}, {10, 10});
  PresolveModel *pm = build(h, 0, &counter);
  ASSERT_NE(pm, nullptr);
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  double before = counter.work;
  ASSERT_EQ(prepcolpassarr(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], 2);
  EXPECT_EQ(pm->colcnt[1], 2);
  EXPECT_EQ(redlogcount(pm->loghead), 0);
  EXPECT_EQ(counter.work - before, 4.0 * (2 + 2));
}

TEST_F(ColPassArr, DualFixingKnowsNoSizeLimitAndFindsUnboundedColumns) {
  // min x0 - x1 with x0 - x1 <= 3: x0 goes to its lower bound -5e8; x1
  // grows without end.
  TVKmodel *h = load(1, 2, {1, -1}, "<", {3}, {1, -1}, {-5e8, 0}, {0, INF});
  PresolveModel *pm = build(h, 0);
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(prepdualfixcolarr(E(h), pm, 0, INF, 1e-6), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->lb[0], -5e8);
  EXPECT_EQ(prepcolpassarr(pm, E(h)), 5);
  EXPECT_EQ(pm->verdict[0], 1);
}

TEST_F(ColPassArr, CrossedBoundsAreInfeasibleAndDualReductionsOffLeaveCostsAlone) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {0, 2}, {1, 1.5});
  PresolveModel *pm = build(h, 0);
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  EXPECT_EQ(prepcolpassarr(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 1);
  TVKmodel *g = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {0, 0}, {1, 1});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(g), "DualReductions", 0), 0);
  PresolveModel *qm = build(g, 0);
  prepcomputeactivityarr(qm, E(g), 0, nullptr);
  ASSERT_EQ(prepcolpassarr(qm, E(g)), 0);
  EXPECT_EQ(qm->colcnt[0], 1);
  EXPECT_EQ(qm->colcnt[1], 1);
}

}  // namespace
