// Bound strengthening on plain bound arrays: the single tightenings with
// their queueing and reasons, the rule of one row side, clique and
// implication consequences, the SOS rule and the work budget of the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/conflict.h"
#include "node/prop.h"
#include "runtime/idxstack.h"

using namespace tvk;

namespace {

struct Entry {
  int reason, mult;
  double old;
};

}  // namespace

struct PropTest : MipTest {
  MipWork *w = nullptr;
  PropCtx c{};
  ConflictRec *rec = nullptr;
  std::vector<double> lb, ub;

  void TearDown() override {
    if (w) {
      stackfree(E(w), &c.rowq);
      freeconflictrec(E(w), &rec);
      freepropctx(&c);
    }
    MipTest::TearDown();
  }
  // The record over dense rows; the working bounds start at the model's.
  void setup(int m, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
             std::vector<double> l, std::vector<double> u, const char *vtype, bool withrec = true) {
    TVKmodel *h = load(m, static_cast<int>(l.size()), a, sense, rhs, {}, l, u, vtype);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(initpropctx(&c, w), 0);
    ASSERT_EQ(newrowqueue(&c, &c.rowq), 0);
    if (withrec) {
      ASSERT_EQ(newconflictrec(E(w), &rec, w), 0);
      c.rec = rec;
    }
    lb = l;
    ub = u;
  }
  // Empties the row queue, its entries sorted.
  std::vector<int> queued() {
    std::vector<int> out;
    while (stacksize(c.rowq) > 0) out.push_back(stackpop(c.rowq));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The newest reason recorded for a bound of col (reason -1 when none).
  Entry reason(int col, char sense) {
    int e = conflicthistentry(rec, col, sense);
    if (e < 0) return {-1, 0, 0};
    return {rec->reason[e] / 2, rec->reason[e] % 2 ? -1 : 1, rec->old[e]};
  }
};

TEST_F(PropTest, TighteningMovesTheBoundQueuesTheSidesItTightensAndRecordsItsReason) {
  // row 0: x0 + x1 - x2 <= 10; row 1: x0 - x1 = 0.
  setup(2, {1, 1, -1, 1, -1, 0}, "<=", {10, 0}, {0, 0, 0}, {10, 10, 10}, "CCC");
  struct Case {
    int col;
    char sense;
    double value;
    int mode, reason, mult;
    std::vector<int> queue;
  } cases[] = {
      {0, '>', 3, 1, 1, -1, {0, 1}},   // raises the minimum of both at-most sides
      {1, '<', 4, 1, 0, 1, {1}},       // x1 enters row 1 with -1
      {0, '<', 5, 1, 0, 1, {-1}},      // the at-least side of the equality
      {2, '>', 2, 1, 0, 1, {}},        // lowers row 0's activity: nothing to gain
      {2, '<', 6, 0, 0, 1, {}},        // mode 0 applies only
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.col * 10 + k.sense);
    int inf = -1;
    ASSERT_EQ(tightenbound(&c, lb.data(), ub.data(), k.col, k.sense, k.reason, k.value, k.mult, k.mode, 0, &inf,
                           nullptr),
              0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(k.sense == '>' ? lb[k.col] : ub[k.col], k.value);
    EXPECT_EQ(queued(), k.queue);
    Entry e = reason(k.col, k.sense);
    EXPECT_EQ(e.reason, k.reason);
    EXPECT_EQ(e.mult, k.mult);
    EXPECT_EQ(e.old, k.sense == '>' ? 0.0 : 10.0);
  }
}

TEST_F(PropTest, TinyMovesChangeNothingForcedOnesQueueAndOvershootsAreClippedBelowTheTolerance) {
  setup(1, {1, 1}, "<", {10}, {1, 0}, {2, 10}, "CC");
  int inf = -1;
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, 0, 1 + 1e-10, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(lb[0], 1.0);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(reason(0, '>').reason, -1);
  // Forced without a history entry: the rows are queued anyway.
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, -1, 1 + 1e-10, 1, 2, 0, &inf, nullptr), 0);
  EXPECT_EQ(lb[0], 1 + 1e-10);
  EXPECT_EQ(queued(), std::vector<int>{0});
  // With a history entry for the bound the forced change is an ordinary one.
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, 0, 1.5, 1, 1, 0, &inf, nullptr), 0);
  queued();
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, -1, 1.5, 1, 2, 0, &inf, nullptr), 0);
  EXPECT_TRUE(queued().empty());
  // Beyond the upper bound by less than 1e-4: clipped, feasible.
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, 0, 2 + 0.99e-4, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(lb[0], 2.0);
  // By more: infeasible, and the reason starts the conflict.
  ASSERT_EQ(tightenub(&c, lb.data(), ub.data(), 1, -1, 3, 1, 1, 0, &inf, nullptr), 0);
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 1, 0, 3 + 1.01e-4, -1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 1);
  EXPECT_EQ(rec->start, 0);
  EXPECT_EQ(rec->startmult, -1);
}

TEST_F(PropTest, RowSideTightensEachColumnAsFarAsItsSlackAllows) {
  // Columns: x0, x1 continuous, x2 integer, b3, b4, b5 binary; one model
  // row gives the record its shape, the rows below are passed directly.
  struct Case {
    const char *what;
    std::vector<int32_t> cols;
    std::vector<double> vals;
    double rhs;
    int sign;
    std::vector<double> lb0, ub0;  // bounds of x0..b5 before
    std::vector<double> lb1, ub1;  // after
    int infeasible;
    int cache;                     // binaries of the run passed (-1: no check)
  };
  const double I = 1e30;
  std::vector<double> L{0, 0, 0, 0, 0, 0}, U{10, 10, 10, 1, 1, 1};
  Case cases[] = {
      {"continuous upper bounds", {0, 1}, {2, 1}, 7, 1, L, U, L, {3.5, 7, 10, 1, 1, 1}, 0, -1},
      {"at-least side gives lower bounds", {0, 1}, {1, 1}, 4, -1, L, {10, 3, 10, 1, 1, 1},
       {1, 0, 0, 0, 0, 0}, {10, 3, 10, 1, 1, 1}, 0, -1},
      {"integral candidate rounded with the tolerance", {2}, {1}, 2.9999999, 1, L, U, L, {10, 10, 3, 1, 1, 1}, 0, -1},
      {"continuous candidate kept", {0}, {1}, 2.9999999, 1, L, U, L, {2.9999999, 10, 10, 1, 1, 1}, 0, -1},
      {"violated by 0.99e-4: feasible", {0}, {1}, 0, 1, {0.99e-4, 0, 0, 0, 0, 0}, U, {0.99e-4, 0, 0, 0, 0, 0},
       {0.99e-4, 10, 10, 1, 1, 1}, 0, -1},
      {"violated by 1e-4: infeasible", {0}, {1}, 0, 1, {1e-4, 0, 0, 0, 0, 0}, U, {1e-4, 0, 0, 0, 0, 0}, U, 1, -1},
      {"slack of 1e12 or more: nothing", {0, 1}, {1, 1}, 1e13, 1, L, {1e14, 1e14, 10, 1, 1, 1}, L,
       {1e14, 1e14, 10, 1, 1, 1}, 0, -1},
      {"infinite minimum: nothing", {0, 1}, {1, 1}, 5, 1, {-I, 0, 0, 0, 0, 0}, U, {-I, 0, 0, 0, 0, 0}, U, 0, -1},
      {"binaries against their coefficients", {3, 4, 5}, {5, 2, 1}, 4.5, 1, L, U, L, {10, 10, 10, 0, 1, 1}, 0, 1},
      {"binary with |a| just above the slack stays", {3}, {1}, 1 - 1e-7, 1, L, U, L, U, 0, 0},
      {"binary with |a| 2e-6 above the slack is fixed", {3}, {1}, 1 - 2e-6, 1, L, U, L, {10, 10, 10, 0, 1, 1}, 0, 1},
      {"negative binary coefficient raises it", {0, 3}, {1, -4}, -1, 1, L, U, {0, 0, 0, 1, 0, 0},
       {3, 10, 10, 1, 1, 1}, 0, 1},
  };
  setup(1, {1, 1, 1, 1, 1, 1}, "<", {100}, L, U, "CCIBBB");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    lb = k.lb0;
    ub = k.ub0;
    resetconflicthist(rec, nullptr);
    int bin = 0;
    while (bin < static_cast<int>(k.cols.size()) && k.cols[bin] < 3) bin++;
    int32_t cell = 0;
    int inf = -1, changed = 0;
    ASSERT_EQ(proprow(&c, static_cast<int>(k.cols.size()), bin, &cell, k.cols.data(), k.rhs, k.sign, k.vals.data(),
                      7, lb.data(), ub.data(), &inf, &changed, nullptr),
              0);
    EXPECT_EQ(inf, k.infeasible);
    for (int j = 0; j < 6; j++) {
      EXPECT_EQ(lb[j], k.lb1[j]) << "lb " << j;
      EXPECT_EQ(ub[j], k.ub1[j]) << "ub " << j;
      for (char s : {'<', '>'}) {
        bool moved = s == '<' ? ub[j] != k.ub0[j] : lb[j] != k.lb0[j];
        Entry e = reason(j, s);
        EXPECT_EQ(e.reason, moved ? 7 : -1) << s << j;
        if (moved) {
          EXPECT_EQ(e.mult, k.sign);
          EXPECT_EQ(e.old, s == '<' ? k.ub0[j] : k.lb0[j]);
        }
      }
    }
    EXPECT_EQ(changed, k.infeasible || k.lb1 != k.lb0 || k.ub1 != k.ub0 ? 1 : 0);
    if (k.infeasible) {
      EXPECT_EQ(rec->start, 7);
      EXPECT_EQ(rec->startmult, k.sign);
    }
    if (k.cache >= 0) {
      EXPECT_EQ(cell, k.cache);
    }
  }
}

TEST_F(PropTest, BinaryRunResumesBehindTheCachedPosition) {
  setup(1, {6, 5, 1, 1}, "<", {6.5}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
  int32_t cache[2] = {0, 0};
  c.cache = cache;
  // All free: 6 fits the slack 6.5, the run stops at its first entry.
  int inf = 0;
  ASSERT_EQ(propmodelrow(&c, 0, lb.data(), ub.data(), 1, &inf, nullptr), 0);
  EXPECT_EQ(ub, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(cache[0], 0);
  // b0 = 1 leaves slack 0.5: every other binary must be 0.
  lb[0] = 1;
  ASSERT_EQ(propmodelrow(&c, 0, lb.data(), ub.data(), 1, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(ub, (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(cache[0], 4);
  EXPECT_EQ(cache[1], 0) << "the other side's cell is its own";
  // A later pass starts behind the cached position and scans nothing.
  ub = {1, 1, 1, 1};
  WorkCounter wc{};
  ASSERT_EQ(propmodelrow(&c, 0, lb.data(), ub.data(), 1, &inf, &wc), 0);
  EXPECT_EQ(ub, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(wc.work, 3.0 * 4) << "only the minimum activity was computed";
  c.cache = nullptr;
}

TEST_F(PropTest, FixedBinariesFollowTheirCliquesAndImplicationsWithTheirReasons) {
  // b0, b1, b2 binary, x3 continuous in [0, 10].
  setup(1, {1, 1, 1, 1}, "<", {100}, {0, 0, 0, 0}, {1, 1, 1, 10}, "BBBC");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(newcliquetable(&w->cliques, w, 4, 1000), 0);
  int32_t lits[] = {~2, 0, 1};  // b0 + b1 + (1 - b2) <= 1
  ASSERT_EQ(addclique(E(w), w->cliques, w, 3, lits, 0), 0);
  ASSERT_EQ(addimplbd(w, 0, 1, 3, '<', 2.5), 0);  // b0 = 1 -> x3 <= 2.5
  ASSERT_EQ(addimplbd(w, 1, 0, 3, '>', 4), 0);    // b1 = 0 -> x3 >= 4
  ASSERT_EQ(w->bounds->implcount, 2);
  int m = 1, nimpl = 2, inf = -1;
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, 0, 1, 1, 1, 0, &inf, nullptr), 0);
  // The clique fixes b1 to 0 (whose implication gives x3 >= 4) and b2 to
  // 1; then b0 = 1 gives x3 <= 2.5: infeasible on implication 0.
  EXPECT_EQ(inf, 1);
  EXPECT_EQ(ub[1], 0);
  EXPECT_EQ(lb[2], 1);
  EXPECT_EQ(lb[3], 4);
  for (int j : {1, 2}) {
    Entry e = reason(j, j == 1 ? '<' : '>');
    EXPECT_EQ(e.reason, m + nimpl + 0) << j;
    EXPECT_EQ(e.mult, 1);
  }
  Entry e = reason(3, '>');
  EXPECT_EQ(e.reason, m + 1);
  EXPECT_EQ(e.mult, -1);
  EXPECT_EQ(rec->start, m + 0);
  EXPECT_EQ(rec->startmult, 1);

  // A bound of x3 beyond an implied one makes the binary literal impossible.
  lb = {0, 0, 0, 0};
  ub = {1, 1, 1, 10};
  resetconflicthist(rec, nullptr);
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 3, -1, 3, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(ub[0], 0) << "b0 = 1 would need x3 <= 2.5";
  e = reason(0, '<');
  EXPECT_EQ(e.reason, m + 0);
  EXPECT_EQ(e.mult, 1);
  // The clique says nothing about b0 = 0.
  EXPECT_EQ(lb[1], 0);
  EXPECT_EQ(ub[1], 1);
  ASSERT_EQ(tightenub(&c, lb.data(), ub.data(), 3, -1, 3.5, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(lb[1], 1) << "b1 = 0 would need x3 >= 4";
  e = reason(1, '>');
  EXPECT_EQ(e.reason, m + 1);
  EXPECT_EQ(e.mult, -1);
}

// y0, y1, z0 binary, x continuous; z0 = 0 -> y0 <= 0 bounds y0 and is no
// consequence of y0 = 1, which y0 = 1, y1 = 0, z0 = 1 satisfies.
TEST_F(PropTest, AnImplicationOnABinaryIsNoConsequenceOfThatBinary) {
  setup(1, {2, 3, 0, 0}, "<", {4}, {0, 0, 0, 0}, {1, 1, 1, 10}, "BBBC");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 2, 0, 0, '<', 0.0), 0);
  int inf = -1;
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, -1, 1, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(lb[0], 1);
  EXPECT_EQ(ub[0], 1);
  EXPECT_EQ(ub[2], 1);
  lb = {0, 0, 0, 0};
  ub = {1, 1, 1, 10};
  resetconflicthist(rec, nullptr);
  ASSERT_EQ(tightenub(&c, lb.data(), ub.data(), 2, -1, 0, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(ub[0], 0) << "z0 = 0 gives y0 <= 0";
}

TEST_F(PropTest, ConsequenceChainsEndAtDepth101) {
  const int N = 150;
  std::vector<double> a(N, 1.0), l(N, 0.0), u(N, 1.0);
  setup(1, a, "<", {1000}, l, u, std::string(N, 'B').c_str(), false);
  ASSERT_EQ(newcliquetable(&w->cliques, w, N, 100000), 0);
  for (int i = 0; i + 1 < N; i++) {
    int32_t lits[] = {~(i + 1), i};  // b_i = 1 -> b_{i+1} = 1
    ASSERT_EQ(addclique(E(w), w->cliques, w, 2, lits, 0), 0);
  }
  int inf = -1;
  ASSERT_EQ(tightenlb(&c, lb.data(), ub.data(), 0, -1, 1, 1, 1, 0, &inf, nullptr), 0);
  EXPECT_EQ(inf, 0);
  for (int i = 0; i < N; i++) EXPECT_EQ(lb[i], i <= 101 ? 1.0 : 0.0) << i;
}

TEST_F(PropTest, SosRuleKeepsOnlyTheWindowAroundTheNonzeroMembers) {
  struct Case {
    int type;
    std::vector<double> lb0, ub0;
    std::vector<double> lb1, ub1;
    int infeasible;
  } cases[] = {
      {1, {0, 1, 0, 0, 0}, {2, 2, 2, 2, 2}, {0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}, 0},
      {1, {0, 1, 0, 1, 0}, {2, 2, 2, 2, 2}, {}, {}, 1},
      {2, {0, 0, 1, 1, 0}, {2, 2, 2, 2, 2}, {0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, 0},
      {2, {0, 0, 1, 0, 0}, {2, 2, 2, 2, 2}, {0, 0, 1, 0, 0}, {0, 2, 2, 2, 0}, 0},
      {2, {0, 1, 0, 1, 0}, {2, 2, 2, 2, 2}, {}, {}, 1},
      // A member with bounds [-0.5, 2] outside the window becomes [0, 0].
      {1, {-0.5, 0, 0, 0, 1}, {2, 2, 2, 2, 2}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(&k - cases);
    if (w) {
      stackfree(E(w), &c.rowq);
      freeconflictrec(E(w), &rec);
      freepropctx(&c);
    }
    TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {100}, {}, {-1, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, "CCCCC");
    int types[] = {k.type}, beg[] = {0}, ind[] = {0, 1, 2, 3, 4};
    double wt[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(TVKaddsos(h, 1, 5, types, beg, ind, wt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    w = record(h);
    ASSERT_EQ(initpropctx(&c, w), 0);
    ASSERT_EQ(c.nsos, 1);
    ASSERT_EQ(newrowqueue(&c, &c.rowq), 0);
    lb = k.lb0;
    ub = k.ub0;
    stackpush(c.rowq, c.m);  // the SOS constraint
    int inf = -1;
    ASSERT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, nullptr), 0);
    EXPECT_EQ(inf, k.infeasible);
    if (k.infeasible) continue;
    EXPECT_EQ(lb, k.lb1);
    EXPECT_EQ(ub, k.ub1);
  }
}

TEST_F(PropTest, WorkBudgetEndsALongPropagation) {
  // A cycle x0 <= x1 <= ... <= x(K-1) <= x0 - 1 over integers in [0, 99]:
  // each lap around it moves every bound by 1, so proving it infeasible
  // takes about 50 laps, far more than the budget for 2 K nonzeros.
  const int K = 100;
  std::vector<double> a(static_cast<size_t>(K) * K, 0.0), rhs(K, 0.0);
  for (int i = 0; i < K; i++) {
    a[static_cast<size_t>(i) * K + i] = 1;
    a[static_cast<size_t>(i) * K + (i + 1) % K] = -1;
  }
  rhs[K - 1] = -1;
  std::vector<double> l(K, 0.0), u(K, 99.0);
  setup(K, a, std::string(K, '<').c_str(), rhs, l, u, std::string(K, 'I').c_str(), false);
  for (int r = 0; r < K; r++) stackpush(c.rowq, r);
  // Without a work counter the loop runs until it finds the infeasibility.
  int inf = -1;
  ASSERT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, nullptr), 0);
  EXPECT_EQ(inf, 1);
  // With one it stops when the budget is spent, with entries left.
  stackclear(c.rowq, nullptr);
  lb = l;
  ub = u;
  for (int r = 0; r < K; r++) stackpush(c.rowq, r);
  WorkCounter wc{};
  wc.work = 5e6;
  double budget = propbudget(&c, wc.work);
  EXPECT_EQ(budget, 5e6 + 100000 + 100.0 * 2 * K);
  ASSERT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, &wc), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_GT(stacksize(c.rowq), 0);
  EXPECT_GE(wc.work, budget);
  // Past it only by the last round and the 2 units per round booked at
  // the end.
  EXPECT_LT(wc.work, budget + 0.1 * (budget - 5e6));
  int moved = 0;
  for (int i = 0; i < K; i++) {
    EXPECT_LE(lb[i], ub[i]);
    moved += ub[i] < 99;
  }
  EXPECT_EQ(moved, K) << "the propagation went round the cycle";
}
