// Conflict analysis of propagation: hand-made chains of reasons with their
// conflict rows, and random small integer models (with cliques and
// implications that enumeration proves) where every conflict row found at
// an infeasible node holds at every feasible point of the model and is
// violated by the node's propagated bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "node/conflict.h"
#include "node/node.h"
#include "node/prop.h"
#include "runtime/heap.h"
#include "runtime/idxstack.h"

using namespace tvk;

namespace {

struct SparseRow {
  std::vector<int> ind;
  std::vector<double> val;
  double rhs = 0;
};

double minact(const SparseRow &r, const std::vector<double> &lb, const std::vector<double> &ub) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * (r.val[k] > 0 ? lb[r.ind[k]] : ub[r.ind[k]]);
  return a;
}

double lhs(const SparseRow &r, const std::vector<double> &x) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * x[r.ind[k]];
  return a;
}

}  // namespace

struct ConflictTest : MipTest {
  MipWork *w = nullptr;
  PropCtx c{};
  ConflictRec *rec = nullptr;
  std::vector<double> lb, ub;

  void release() {
    if (!w) return;
    stackfree(E(w), &c.rowq);
    freeconflictrec(E(w), &rec);
    freepropctx(&c);
    w = nullptr;
  }
  void TearDown() override {
    release();
    MipTest::TearDown();
  }
  void setup(int m, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
             std::vector<double> l, std::vector<double> u, const char *vtype) {
    release();
    TVKmodel *h = load(m, static_cast<int>(l.size()), a, sense, rhs, {}, l, u, vtype);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newconflictrec(E(w), &rec, w), 0);
    lb = l;
    ub = u;
  }
  // The context once the record's bound set and cliques are final.
  void startctx() {
    ASSERT_EQ(initpropctx(&c, w), 0);
    ASSERT_EQ(newrowqueue(&c, &c.rowq), 0);
    c.rec = rec;
  }
  // Fixes the given bounds as branching does (no reason) and propagates.
  int branchandpropagate(const std::vector<std::pair<int, char>> &fix, const std::vector<double> &val) {
    int inf = 0;
    for (size_t k = 0; k < fix.size() && !inf; k++) {
      int rc = fix[k].second == '<'
                   ? tightenub(&c, lb.data(), ub.data(), fix[k].first, -1, val[k], 1, 1, 0, &inf, nullptr)
                   : tightenlb(&c, lb.data(), ub.data(), fix[k].first, -1, val[k], 1, 1, 0, &inf, nullptr);
      EXPECT_EQ(rc, 0);
    }
    if (inf) return inf;
    WorkCounter wc{};
    EXPECT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, &wc), 0);
    return inf;
  }
  SparseRow conflictrow() const {
    SparseRow r;
    for (int k = 0; k < rec->nlisted; k++) {
      int j = rec->listed[k];
      if (std::fabs(rec->coef[j]) > 1e-10) {
        r.ind.push_back(j);
        r.val.push_back(rec->coef[j]);
      }
    }
    r.rhs = rec->rhs;
    return r;
  }
};

TEST_F(ConflictTest, ChainsOfModelRowsResolveToTheExpectedConflictRows) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;  // 4 binary columns x0..x3
    const char *sense;
    std::vector<double> rhs;
    std::vector<double> row;  // expected conflict row over x0..x3 (scaled to this), then rhs
  } cases[] = {
      // r0 x0 + x1 <= 1, r1 x2 - x1 <= 0, r2 x2 + x3 >= 1 (as -x2 - x3 <= -1), r3 x0 + x3 <= 1 with
      // x0 = 1 (the last queued row first): r3 x3 = 0, r2 x2 = 1, r1 x1 = 1, r0 violated. Resolving x1 by r1
      // gives x0 + x2 <= 1 with one candidate (x2) left.
      {"one candidate left", 4, {1, 1, 0, 0, 0, -1, 1, 0, 0, 0, -1, -1, 1, 0, 0, 1}, "<<<<", {1, 0, -1, 1},
       {1, 0, 1, 0, 1}},
      // r0 x0 + x1 <= 1, r1 x0 + x2 <= 1, r2 x1 + x2 + x3 >= 1, r3 x0 + x3 <= 1 with x0 = 1: r3 x3 = 0,
      // r1 x2 = 0, r2 x1 = 1, r0 violated. x1 by r2 gives x0 - x2 - x3 <= 0 (two candidates), x2 by r1
      // 2 x0 - x3 <= 1, which leaves one; over binaries its strengthening is x0 - x3 <= 0.
      {"two resolutions", 4, {1, 1, 0, 0, 1, 0, 1, 0, 0, -1, -1, -1, 1, 0, 0, 1}, "<<<<", {1, 1, -1, 1},
       {1, 0, 0, -1, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    setup(k.m, k.a, k.sense, k.rhs, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
    startctx();
    ASSERT_EQ(branchandpropagate({{0, '>'}}, {1.0}), 1);
    ASSERT_EQ(rec->resolved, 1);
    SparseRow r = conflictrow();
    std::vector<double> dense(4, 0.0);
    for (size_t t = 0; t < r.ind.size(); t++) dense[r.ind[t]] = r.val[t];
    for (int j = 0; j < 4; j++) EXPECT_NEAR(dense[j], k.row[j], 1e-12) << "col " << j;
    EXPECT_NEAR(r.rhs, k.row[4], 1e-12);
    EXPECT_GT(minact(r, lb, ub), r.rhs + 1e-6) << "the propagated bounds violate the row";
  }
}

TEST_F(ConflictTest, CliqueAndImplicationReasonsAreResolved) {
  // Columns b0, b1, b2 binary, y integer in [0, 5]. Clique b0 + b1 <= 1,
  // implication b1 = 0 -> y <= 2 (valid: row y <= 2 + 3 b1), and the row
  // b0 + y... here y >= 3 - 3 (1 - b2) as y - 3 b2 >= 0. With b0 = 1 and
  // b2 = 1: the clique fixes b1 = 0, the implication y <= 2, the row needs
  // y >= 3.
  setup(2, {0, -3, 0, 1, 0, 0, 3, -1}, "<<", {2, 0}, {0, 0, 0, 0}, {1, 1, 1, 5}, "BBBI");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(newcliquetable(&w->cliques, w, 4, 1000), 0);
  int32_t lits[2] = {0, 1};
  ASSERT_EQ(addclique(E(w), w->cliques, w, 2, lits, 0), 0);
  ASSERT_EQ(addimplbd(w, 1, 0, 3, '<', 2.0), 0);
  startctx();
  ASSERT_EQ(branchandpropagate({{0, '>'}, {2, '>'}}, {1.0, 1.0}), 1);
  ASSERT_EQ(rec->resolved, 1);
  SparseRow r = conflictrow();
  EXPECT_GT(minact(r, lb, ub), r.rhs + 1e-6);
  // Valid at every feasible point: b0 + b1 <= 1, y <= 2 + 3 b1, 3 b2 <= y.
  for (int b0 = 0; b0 <= 1; b0++)
    for (int b1 = 0; b1 <= 1 - b0; b1++)
      for (int b2 = 0; b2 <= 1; b2++)
        for (int y = 0; y <= 5; y++) {
          if (y > 2 + 3 * b1 || 3 * b2 > y) continue;
          std::vector<double> x{double(b0), double(b1), double(b2), double(y)};
          EXPECT_LE(lhs(r, x), r.rhs + 1e-9) << b0 << b1 << b2 << y;
        }
}

TEST_F(ConflictTest, StartsWithoutHistoryOrWithoutAReasonMakeNoRow) {
  setup(1, {1, 1}, "<", {1}, {0, 0}, {1, 1}, "BB");
  startctx();
  // Both fixed by branching: the violated row has no history to resolve.
  ASSERT_EQ(branchandpropagate({{0, '>'}, {1, '>'}}, {1.0, 1.0}), 1);
  EXPECT_EQ(rec->start, 0);
  EXPECT_EQ(rec->resolved, 0);
  EXPECT_EQ(heapsizeint(rec->heap), 0);
  // A conflict found by a rule without a reason (reason -1) starts nothing.
  resetconflicthist(rec, nullptr);
  EXPECT_EQ(rec->start, -1);
  int stored = -1;
  ASSERT_EQ(analyzeconflict(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &stored, nullptr), 0);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(rec->resolved, 0);
}

TEST_F(ConflictTest, CoefficientUpdatesKeepCountsActivityAndCandidates) {
  setup(1, {1, 1, 1}, "<", {10}, {0, 0, -1e30}, {4, 4, 4}, "III");
  startctx();
  // History: an upper bound of x0 and a lower bound of x1.
  ASSERT_EQ(addconflicthist(E(w), rec, 0, 0, '<', 1, 4.0), 0);
  ASSERT_EQ(addconflicthist(E(w), rec, 0, 1, '>', 1, 0.0), 0);
  std::vector<double> l{0, 1, -1e30}, u{3, 4, 4};
  aggrclear(rec, nullptr);
  aggraddcoef(rec, l.data(), u.data(), 0, -2.0);  // enters with its upper bound: slot 0
  EXPECT_EQ(rec->nnz, 1);
  EXPECT_DOUBLE_EQ(rec->act, -6.0);
  EXPECT_EQ(heaptopint(rec->heap), 0);
  aggraddcoef(rec, l.data(), u.data(), 1, 1.0);  // lower slot n + 1, newer entry: the top
  EXPECT_DOUBLE_EQ(rec->act, -5.0);
  EXPECT_EQ(heaptopint(rec->heap), 3 + 1);
  EXPECT_EQ(heapsizeint(rec->heap), 2);
  aggraddcoef(rec, l.data(), u.data(), 1, -1.0 + 1e-15);  // cancels: listed, 1e-100, out of the heap
  EXPECT_EQ(rec->coef[1], 1e-100);
  EXPECT_EQ(rec->nnz, 1);
  EXPECT_EQ(rec->nlisted, 2);
  EXPECT_DOUBLE_EQ(rec->act, -6.0);
  EXPECT_EQ(heapsizeint(rec->heap), 1);
  aggraddcoef(rec, l.data(), u.data(), 0, 2.0);  // sign flips to 0: leaves
  EXPECT_EQ(heapsizeint(rec->heap), 0);
  aggraddcoef(rec, l.data(), u.data(), 2, 1.0);  // needs lb = -1e30: infinite activity
  EXPECT_EQ(rec->act, -1e100);
  EXPECT_EQ(heapsizeint(rec->heap), 0) << "no history for x2";
  aggrclear(rec, nullptr);
  EXPECT_EQ(rec->nlisted, 0);
  EXPECT_EQ(rec->coef[0], 0.0);
  // Appends stop silently beyond 999999999 entries.
  int count = rec->count;
  rec->count = 1000000000;
  EXPECT_EQ(addconflicthist(E(w), rec, 0, 0, '<', 1, 4.0), 0);
  EXPECT_EQ(rec->count, 1000000000);
  rec->count = count;
}

TEST_F(ConflictTest, RoundingNeedsAFractionalPartBetweenFiveAndNinetyFivePercent) {
  struct Case {
    const char *what;
    double lb, ub, rhs;
    int added;
    double coef, newrhs;
  } cases[] = {
      {"fraction 0.04: not used", 0, 10, 0.04, 0, 0, 0},
      {"fraction 0.05: rounded", 0, 10, 0.05, 1, 1, 0},
      {"fraction 0.96: not used", 0, 10, 2.96, 0, 0, 0},
      {"fraction 0.5: rounded", 0, 10, 2.5, 1, 1, 2},
      {"bounds -1e6 and 1e6 count as infinite", -1e6, 1e6, 0.5, 0, 0, 0},
      {"lower bound -999999: complemented at it", -999999, 1e6, 0.5, 1, 1, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    setup(1, {1}, "<", {100}, {k.lb}, {k.ub}, "I");
    std::vector<double> l{k.lb}, u{k.ub};
    std::copy(l.begin(), l.end(), rec->slb);
    std::copy(u.begin(), u.end(), rec->sub);
    aggrclear(rec, nullptr);
    int32_t col = 0;
    double val = 1.0;
    int added = -1;
    ASSERT_EQ(aggrroundrow(rec, w, l.data(), u.data(), 1, &col, &val, 0, k.rhs, 1.0, 0.0, -1, &added, nullptr), 0);
    EXPECT_EQ(added, k.added);
    if (added) {
      EXPECT_DOUBLE_EQ(rec->coef[0], k.coef);
      EXPECT_NEAR(rec->rhs, k.newrhs, 1e-9);
    } else {
      EXPECT_EQ(rec->nlisted, 0);
    }
  }
}

TEST_F(ConflictTest, RoundedRowsScaleTheTrackedColumnAndStayValid) {
  // 2 x0 + 3 x1 <= 4 over integers in [0, 3] and a continuous x2 in [0, 1]
  // with -x2: divided by 3 (the coefficient of x1) and rounded, then scaled
  // so that x1 gets magnitude 6.
  setup(1, {2, 3, -1}, "<", {4}, {0, 0, 0}, {3, 3, 1}, "IIC");
  std::vector<double> l{0, 0, 0}, u{3, 3, 1};
  std::copy(l.begin(), l.end(), rec->slb);
  std::copy(u.begin(), u.end(), rec->sub);
  aggrclear(rec, nullptr);
  int32_t cols[3] = {0, 1, 2};
  double vals[3] = {2, 3, -1};
  int added = -1;
  ASSERT_EQ(aggrroundrow(rec, w, l.data(), u.data(), 3, cols, vals, 0, 4.0, 3.0, 6.0, 1, &added, nullptr), 0);
  ASSERT_EQ(added, 1);
  EXPECT_NEAR(std::fabs(rec->coef[1]), 6.0, 1e-12);
  SparseRow r = conflictrow();
  int checked = 0;
  for (int x0 = 0; x0 <= 3; x0++)
    for (int x1 = 0; x1 <= 3; x1++)
      for (double x2 : {0.0, 0.25, 0.5, 1.0}) {
        if (2 * x0 + 3 * x1 - x2 > 4 + 1e-12) continue;
        EXPECT_LE(lhs(r, {double(x0), double(x1), x2}), r.rhs + 1e-9) << x0 << " " << x1 << " " << x2;
        checked++;
      }
  EXPECT_GT(checked, 5);
}

namespace {

struct IntModel {
  int m = 0, n = 0;
  std::string vtype, sense;
  std::vector<double> a, rhs, lb, ub;
  std::vector<std::vector<double>> feasible;  // every integer point satisfying the rows
};

// With mixed set, some columns are continuous; their values are then
// enumerated on a grid of five points, so the feasible points checked are
// those of the grid.
IntModel randomintmodel(unsigned seed, bool mixed) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  IntModel s;
  s.n = pick(3, 6);
  s.m = pick(2, 5);
  for (int j = 0; j < s.n; j++) {
    int kind = pick(0, mixed ? 3 : 2);
    char t = kind == 3 ? 'C' : kind > 0 ? 'B' : 'I';
    s.vtype.push_back(t);
    s.lb.push_back(t == 'B' ? 0 : pick(-1, 0));
    s.ub.push_back(t == 'B' ? 1 : t == 'C' ? s.lb.back() + 2 : s.lb.back() + pick(1, 3));
  }
  auto step = [&](int j) { return s.vtype[j] == 'C' ? 0.5 : 1.0; };
  std::vector<double> x0(s.n);
  for (int j = 0; j < s.n; j++) x0[j] = s.lb[j] + step(j) * pick(0, static_cast<int>((s.ub[j] - s.lb[j]) / step(j)));
  for (int i = 0; i < s.m; i++) {
    double act = 0;
    for (int j = 0; j < s.n; j++) {
      double v = pick(0, 9) < 6 ? pick(-3, 3) : 0;
      if (mixed && pick(0, 3) == 0) v += 0.5;
      s.a.push_back(v);
      act += v * x0[j];
    }
    bool eq = pick(0, 5) == 0;
    s.sense.push_back(eq ? '=' : '<');
    s.rhs.push_back(eq ? act : act + pick(0, 2));
  }
  std::vector<double> x(s.lb);
  while (true) {
    bool ok = true;
    for (int i = 0; i < s.m && ok; i++) {
      double act = 0;
      for (int j = 0; j < s.n; j++) act += s.a[static_cast<size_t>(i) * s.n + j] * x[j];
      ok = s.sense[i] == '<' ? act <= s.rhs[i] + 1e-9 : std::fabs(act - s.rhs[i]) <= 1e-9;
    }
    if (ok) s.feasible.push_back(x);
    int j = 0;
    while (j < s.n && x[j] >= s.ub[j]) x[j] = s.lb[j], j++;
    if (j == s.n) break;
    x[j] += step(j);
  }
  return s;
}

}  // namespace

TEST_F(ConflictTest, ConflictRowsOfRandomModelsHoldAtEveryFeasiblePointAndCutTheirNode) {
  int resolved = 0, infeasiblenodes = 0;
  for (unsigned seed = 1; seed <= 600; seed++) {
    SCOPED_TRACE(seed);
    bool mixed = seed > 300;
    IntModel s = randomintmodel(seed, mixed);
    if (s.feasible.empty()) continue;
    setup(s.m, s.a, s.sense.c_str(), s.rhs, s.lb, s.ub, s.vtype.c_str());
    if (seed % 2 == 0 && !mixed) {
      // Cliques of the rows and implications proved by enumeration.
      ASSERT_EQ(newboundset(w, nullptr), 0);
      ASSERT_EQ(newcliquetable(&w->cliques, w, s.m, 100000), 0);
      const MipRows *rw = w->bounds->rows;
      for (int i = 0; i < s.m; i++)
        ASSERT_EQ(extractrowcliques(w->cliques, w, static_cast<int>(rw->end[i] - rw->beg[i]), rw->ind + rw->beg[i],
                                    rw->val + rw->beg[i], 0, nullptr, w->model->pdata->rhs[i]),
                  0);
      for (int b = 0; b < s.n; b++) {
        if (s.vtype[b] != 'B') continue;
        for (int v = 0; v <= 1; v++)
          for (int j = 0; j < s.n; j++) {
            if (j == b || s.vtype[j] == 'B') continue;
            double hi = -1e30, lo = 1e30;
            for (auto &p : s.feasible)
              if (p[b] == v) hi = std::max(hi, p[j]), lo = std::min(lo, p[j]);
            if (hi < -1e29) continue;
            if (hi < s.ub[j]) {
              ASSERT_EQ(addimplbd(w, b, v, j, '<', hi), 0);
            }
            if (lo > s.lb[j]) {
              ASSERT_EQ(addimplbd(w, b, v, j, '>', lo), 0);
            }
          }
      }
    }
    startctx();
    std::mt19937 g(seed * 7919u);
    for (int trial = 0; trial < 10; trial++) {
      lb = s.lb;
      ub = s.ub;
      resetconflicthist(rec, nullptr);
      while (stacksize(c.rowq) > 0) stackpop(c.rowq);
      for (int i = 0; i < s.m; i++) {
        stackpush(c.rowq, i);
        if (s.sense[i] == '=') stackpush(c.rowq, i - s.m);
      }
      int inf = branchandpropagate({}, {});
      ASSERT_EQ(inf, 0) << "the model has feasible points";
      for (int step = 0; step < 12 && !inf; step++) {
        int j = static_cast<int>(g() % s.n);
        if (ub[j] - lb[j] < 0.5 || s.vtype[j] == 'C') continue;
        // Fix the column at a value of its domain, as a dive does.
        double v = lb[j] + static_cast<double>(g() % static_cast<unsigned>(ub[j] - lb[j] + 1));
        inf = branchandpropagate({{j, '>'}, {j, '<'}}, {v, v});
      }
      if (!inf) continue;
      infeasiblenodes++;
      if (!rec->resolved) continue;
      resolved++;
      SparseRow r = conflictrow();
      EXPECT_GT(minact(r, lb, ub), r.rhs + 1e-6) << "the node's propagated bounds violate the row";
      for (auto &p : s.feasible) ASSERT_LE(lhs(r, p), r.rhs + 1e-7) << "a conflict row cut a feasible point";
    }
  }
  EXPECT_GT(infeasiblenodes, 100);
  EXPECT_GT(resolved, 80) << "the analysis must find rows for the check to mean anything";
}

TEST_F(ConflictTest, AConflictAtANodeIsStoredInTheWorkersRows) {
  // The chain of the first case above: fixing x0 = 1 ends in the conflict
  // x0 + x2 <= 1, which the worker keeps as a row of its store.
  setup(4, {1, 1, 0, 0, 0, -1, 1, 0, 0, 0, -1, -1, 1, 0, 0, 1}, "<<<<", {1, 0, -1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1},
        "BBBB");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  w->levels[LVL_INFPROOFMODE] = 1;
  WorkerContext *wk = nullptr;
  ASSERT_EQ(createworkerctx(w, 0, &wk, nullptr), 0);
  NodeHandle *node = nullptr;
  ASSERT_EQ(createnode(nullptr, w, &node), 0);
  startctx();
  ASSERT_EQ(branchandpropagate({{0, '>'}}, {1.0}), 1);
  int stored = -1;
  ASSERT_EQ(analyzeconflict(node, wk, &c, lb.data(), ub.data(), nullptr, nullptr, &stored, nullptr), 0);
  EXPECT_EQ(stored, 1);
  ASSERT_NE(wk->proofcache.rows, nullptr);
  EXPECT_EQ(wk->proofcache.owner, w);
  int rows = getconssetnrows(wk->proofcache.rows);
  ASSERT_EQ(rows, 1);
  double rhs = 0;
  int len = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  int code = -1;
  ASSERT_EQ(getconssetrow(wk->proofcache.rows, 0, &rhs, &len, &ind, &val, &code, nullptr), 0);
  SparseRow r{std::vector<int>(ind, ind + len), std::vector<double>(val, val + len), rhs};
  EXPECT_EQ(code, 1);  // model rows are of type 0
  // Valid at every point of the model, and the propagated bounds violate it.
  for (int p = 0; p < 16; p++) {
    std::vector<double> x{double(p & 1), double(p >> 1 & 1), double(p >> 2 & 1), double(p >> 3 & 1)};
    bool feasible = x[0] + x[1] <= 1 && x[2] - x[1] <= 0 && -x[2] - x[3] <= -1 && x[0] + x[3] <= 1;
    if (feasible) {
      EXPECT_LE(lhs(r, x), r.rhs + 1e-9) << p;
    }
  }
  EXPECT_GT(minact(r, lb, ub), r.rhs + 1e-6);
  // The column index lists the row under each of its columns.
  for (int j : r.ind) {
    int count = 0;
    const int32_t *rl = nullptr;
    ASSERT_EQ(getconssetcol(wk->proofcache.rows, j, &count, &rl, nullptr), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rl[0], 0);
  }
  releasenode(E(w), node, nullptr, 0);
  freeworkerctx(&wk);
}
