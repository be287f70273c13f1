// Bound tightening at the root: the rounding and submission of derived
// bounds, the filter of candidates, the bound and the infeasibility proof
// rebuilt from LP multipliers (checked against every point of small boxes),
// the clustering of candidates, and runs on small fixed-charge models: the
// bounds they prove, the restart they ask for and the integral point they
// hand to the pool.
#include <cmath>
#include <utility>
#include <vector>

#include "mip/mipwork.h"
#include "mip/obbt.h"
#include "mip/obbtcluster.h"
#include "mip/obbtcols.h"
#include "rcroot.h"

namespace {

using tvk::ObbtHeld;
using tvk::ObbtWork;

// An ObbtWork over dense rows, its arrays owned by the test.
struct HandRows {
  int n = 0;
  std::vector<int64_t> beg, end;
  std::vector<int32_t> ind, touched, cmpind;
  std::vector<double> val, rhs, acc, pi, cmpval;
  std::string sense;
  ObbtWork w{};
  HandRows(int cols, const std::vector<std::vector<double>> &rows, const std::string &senses,
           const std::vector<double> &b)
      : n(cols), rhs(b), sense(senses) {
    for (const auto &r : rows) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int j = 0; j < cols; j++)
        if (r[j] != 0) {
          ind.push_back(j);
          val.push_back(r[j]);
        }
      end.push_back(static_cast<int64_t>(ind.size()));
    }
    acc.assign(static_cast<size_t>(cols), 1e-200);
    touched.assign(static_cast<size_t>(cols), 0);
    pi.assign(rows.size() + 1, 0.0);
    w.ncols = w.lpcols = cols;
    w.lprows = static_cast<int>(rows.size());
    w.cutrow = -1;
    w.rowbeg = beg.data();
    w.rowend = end.data();
    w.rowind = ind.data();
    w.rowval = val.data();
    w.rhs = rhs.data();
    w.sense = sense.data();
    w.acc = acc.data();
    w.touched = touched.data();
    w.pi = pi.data();
  }
  bool feasible(const std::vector<double> &x) const {
    for (int i = 0; i < w.lprows; i++) {
      double a = 0;
      for (int64_t p = beg[i]; p < end[i]; p++) a += val[p] * x[ind[p]];
      if ((sense[i] == '<' && a > rhs[i] + 1e-9) || (sense[i] == '>' && a < rhs[i] - 1e-9) ||
          (sense[i] == '=' && std::fabs(a - rhs[i]) > 1e-9))
        return false;
    }
    return true;
  }
};

// Every integer point of the box [lb, ub].
template <class F> void eachpoint(const std::vector<double> &lb, const std::vector<double> &ub, F f) {
  std::vector<double> x(lb);
  for (;;) {
    f(x);
    size_t j = 0;
    while (j < x.size() && x[j] >= ub[j]) x[j] = lb[j], j++;
    if (j == x.size()) return;
    x[j] += 1;
  }
}

TEST(ObbtRound, DerivedBoundsRoundByTypeAndTightenOnlyBeyondTheTolerance) {
  struct Case {
    char sense, type;
    double lb, ub, x;
    int tightens;
    double rounded;
  } cases[] = {
      {'<', 'I', 0, 5, 4.3, 1, 4},            // integer rounds down
      {'<', 'I', 0, 5, 4.999999, 0, 5},       // within IntFeasTol of 5
      {'<', 'C', 0, 10, 9.9999995, 0, 9.9999995},  // not below 10 - 1e-6
      {'<', 'C', 0, 10, 9.5, 1, 9.5},
      {'>', 'I', 0, 5, 0.2, 1, 1},            // integer rounds up
      {'>', 'C', 2, 5, 2.0000005, 0, 2.0000005},
      {'>', 'B', 0, 1, 0.9999999, 1, 1},
  };
  for (const Case &k : cases) {
    double r = 0;
    EXPECT_EQ(tvk::obbtroundbound(k.sense, k.type, 1e-5, k.lb, k.ub, k.x, &r), k.tightens) << k.x;
    EXPECT_DOUBLE_EQ(r, k.rounded) << k.x;
  }
}

TEST(ObbtFilter, WithoutAPointTheListsAreTakenInOrderLowerFirst) {
  std::vector<int32_t> lo{-1, 3, 5}, up{2, 4};
  std::vector<double> lb(6, 0.0), ub(6, 10.0);
  int nlo = 3, nup = 2, pick = -1, dir = 0;
  std::vector<int> order, dirs;
  for (;;) {
    tvk::obbtfiltercands(lo.data(), up.data(), lb.data(), ub.data(), nullptr, &nlo, &nup, &pick, 0.15, &dir,
                         nullptr);
    if (pick < 0) break;
    order.push_back(pick);
    dirs.push_back(dir);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 5, 2, 4}));
  EXPECT_EQ(dirs, (std::vector<int>{1, 1, -1, -1}));
  EXPECT_EQ(nlo, 0);
  EXPECT_EQ(nup, 0);
}

TEST(ObbtFilter, APointDropsColumnsNearTheBoundAndPicksTheMostCentral) {
  // Domains [0, 10]; x: column 0 at its lower bound, 1 at 5, 2 at 9.5, 3
  // with an infinite lower bound.
  std::vector<double> lb{0, 0, 0, -1e100}, ub{10, 10, 10, 10}, x{0, 5, 9.5, 3};
  std::vector<int32_t> lo{0, 1, 2}, up{0, 1, 2};
  int nlo = 3, nup = 3, pick = -1, dir = 0;
  tvk::obbtfiltercands(lo.data(), up.data(), lb.data(), ub.data(), x.data(), &nlo, &nup, &pick, 0.15, &dir,
                       nullptr);
  // Raising the lower bound of column 0 is hopeless (it sits there), so is
  // lowering the upper bound of column 2.
  ASSERT_EQ(nlo, 2);
  ASSERT_EQ(nup, 2);
  EXPECT_EQ(pick, 1);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(lo[0], -1);  // consumed
  EXPECT_EQ(lo[1], 2);
  EXPECT_EQ(up[0], 0);
  EXPECT_EQ(up[1], 1);
  // An infinite bound on a list's side wins at once.
  std::vector<int32_t> lo2{1, 3}, up2{};
  nlo = 2, nup = 0;
  tvk::obbtfiltercands(lo2.data(), up2.data(), lb.data(), ub.data(), x.data(), &nlo, &nup, &pick, 0.15, &dir,
                       nullptr);
  EXPECT_EQ(pick, 3);
}

// Rows over x0, x1, x2 in [0, 4]: x0 - x1 - x2 >= -1, x1 + x2 <= 3,
// x0 + x1 = x2 + 1 ... with multipliers of either sign.
HandRows smallsystem() {
  return HandRows(3, {{1, -1, -1}, {0, 1, 1}, {1, 1, -1}, {-2, 1, 0}}, "><=<", {-1, 3, 1, 2});
}

TEST(ObbtDualBound, EveryBoundFromAnyMultipliersHoldsAtEveryFeasiblePoint) {
  // Multipliers from a seeded stream, right and wrong signs alike: the rows
  // with wrong signs must stay out, and the rest must give a valid bound.
  HandRows h = smallsystem();
  std::vector<double> lb(3, 0.0), ub(3, 4.0);
  tvktest::GenRand r(7);
  int bounds = 0;
  for (int trial = 0; trial < 400; trial++) {
    std::vector<double> y(4);
    for (double &v : y) v = (r.in(0, 3) == 0) ? 0.0 : (r.unit() * 4 - 2);
    for (int o = 0; o < 3; o++)
      for (int d : {1, -1}) {
        tvk::obbtaggregate(&h.w, y.data(), nullptr);
        double P = 0;
        int ok = 0;
        tvk::obbtaggbound(&h.w, o, d, lb.data(), ub.data(), nullptr, 0, &P, &ok, nullptr);
        tvk::obbtclearagg(&h.w, nullptr);
        if (!ok) continue;
        bounds++;
        eachpoint(lb, ub, [&](const std::vector<double> &x) {
          if (!h.feasible(x)) return;
          if (d == 1) EXPECT_GE(x[o], P - 1e-12) << trial;
          else EXPECT_LE(x[o], P + 1e-12) << trial;
        });
      }
  }
  EXPECT_GT(bounds, 50);
}

TEST(ObbtDualBound, TheBoundOfInexactDualsIsStillValidAndNearTheOptimum) {
  // max x0 subject to x0 - 2 x1 <= 0, x1 <= 3 (as rows), x0 in [0, 100],
  // x1 in [0, 10]:
  // the optimum 6 has duals -1 and -2 (minimising -x0). Duals off by 0.1 %
  // prove a bound just above 6, never one below it.
  HandRows h(2, {{1, -2}, {0, 1}}, "<<", {0, 3});
  std::vector<double> lb{0, 0}, ub{100, 10};
  for (double e : {0.0, 1e-3, -1e-3}) {
    std::vector<double> y{-1 * (1 + e), -2 * (1 + 2 * e)};
    tvk::obbtaggregate(&h.w, y.data(), nullptr);
    double P = 0;
    int ok = 0;
    tvk::obbtaggbound(&h.w, 0, -1, lb.data(), ub.data(), nullptr, 0, &P, &ok, nullptr);
    tvk::obbtclearagg(&h.w, nullptr);
    ASSERT_EQ(ok, 1) << e;
    EXPECT_GE(P, 6.0) << e;
    EXPECT_LT(P, 6.05) << e;
  }
}

TEST(ObbtDualBound, TheMarginGrowsWithTheMagnitudes) {
  // x0 <= 1e7 x1 - 1e7 + 1.25 with x1 <= 1: the true bound is 1.25; the sum
  // is formed from terms of size 1e7, so the margin must allow for their
  // rounding while staying far below the scale of the terms.
  HandRows h(2, {{1, -1e7}}, "<", {-1e7 + 1.25});
  std::vector<double> lb{0, 0}, ub{100, 1};
  std::vector<double> y{-1};
  tvk::obbtaggregate(&h.w, y.data(), nullptr);
  double P = 0;
  int ok = 0;
  tvk::obbtaggbound(&h.w, 0, -1, lb.data(), ub.data(), nullptr, 0, &P, &ok, nullptr);
  tvk::obbtclearagg(&h.w, nullptr);
  ASSERT_EQ(ok, 1);
  EXPECT_GE(P, 1.25);
  EXPECT_GT(P - 1.25, 1e-3 * 1e-7 * 1e7 * 1e-3);  // some margin is taken
  EXPECT_LT(P - 1.25, 1e-1);
}

TEST(ObbtDualBound, AHeldBinaryCountsAtItsHeldValueAndAnInfiniteBoundDropsTheRow) {
  // x0 <= 10 b + 2: with b held at 0, x0 <= 2; with b free, x0 <= 12.
  HandRows h(2, {{1, -10}}, "<", {2});
  std::vector<double> lb{0, 0}, ub{100, 1};
  std::vector<double> y{-1};
  ObbtHeld held{1, 1};
  double P = 0;
  int ok = 0;
  tvk::obbtaggregate(&h.w, y.data(), nullptr);
  tvk::obbtaggbound(&h.w, 0, -1, lb.data(), ub.data(), &held, 1, &P, &ok, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_NEAR(P, 2, 1e-6);
  tvk::obbtaggbound(&h.w, 0, -1, lb.data(), ub.data(), nullptr, 0, &P, &ok, nullptr);
  EXPECT_NEAR(P, 12, 1e-6);
  ub[1] = 1e30;
  tvk::obbtaggbound(&h.w, 0, -1, lb.data(), ub.data(), nullptr, 0, &P, &ok, nullptr);
  EXPECT_EQ(ok, 0);
  tvk::obbtclearagg(&h.w, nullptr);
}

TEST(ObbtFarkas, InfeasibilityCountsOnlyWithARayThatProvesIt) {
  // x + y <= 1 and x + y >= 3 over [0, 5]^2 are infeasible; with the second
  // row x + y >= 0.5 they are not.
  HandRows bad(2, {{1, 1}, {1, 1}}, "<>", {1, 3});
  HandRows good(2, {{1, 1}, {1, 1}}, "<>", {1, 0.5});
  std::vector<double> lb{0, 0}, ub{5, 5};
  struct Case {
    HandRows *h;
    std::vector<double> ray;
    int proved;
  } cases[] = {
      {&bad, {-1, 1}, 1}, {&bad, {1, -1}, 1},  // either sign convention
      {&bad, {-1, 0}, 0}, {&bad, {0, 0}, 0},   // rays that prove nothing
      {&good, {-1, 1}, 0}, {&good, {1, -1}, 0},
  };
  for (const Case &k : cases) {
    int proved = -1;
    tvk::obbtfarkasproof(&k.h->w, k.ray.data(), lb.data(), ub.data(), nullptr, 0, &proved, nullptr);
    EXPECT_EQ(proved, k.proved) << k.ray[0] << " " << k.ray[1];
    for (double a : k.h->acc) EXPECT_EQ(a, 1e-200);  // the accumulator is left clean
  }
  // Holding a binary can be what makes a system infeasible: x <= 4 b,
  // x >= 1 is infeasible only with b held at 0.
  HandRows held(2, {{1, -4}, {1, 0}}, "<>", {0, 1});
  std::vector<double> hl{0, 0}, hu{5, 1}, ray{-1, 1};
  ObbtHeld b{1, 1};
  int proved = -1;
  tvk::obbtfarkasproof(&held.w, ray.data(), hl.data(), hu.data(), &b, 1, &proved, nullptr);
  EXPECT_EQ(proved, 1);
  tvk::obbtfarkasproof(&held.w, ray.data(), hl.data(), hu.data(), nullptr, 0, &proved, nullptr);
  EXPECT_EQ(proved, 0);
}

struct Obbt : RcRootTest {
  const double *gl() { return tvk::getgloballb(w); }
  const double *gu() { return tvk::getglobalub(w); }
  // A new environment for the next case of a table.
  void fresh() {
    RcRootTest::TearDown();
    relaxes.clear();
    nodes.clear();
    owned.clear();
    linked.clear();
    records.clear();
    w = nullptr;
    RcRootTest::SetUp();
  }
};

TEST_F(Obbt, SetBoundSubmitsOnlyTighterBoundsOfModestMagnitude) {
  RcModel g;
  g.n = 3;
  g.m = 1;
  g.a = {1, 1, 1};
  g.b = {100};
  g.sense = "<";
  g.c = {-1, -1, -1};
  g.lb = {0, 0, 0};
  g.b = {1e10};
  g.ub = {5, 10, 1e30};
  g.vtype = "ICC";
  ASSERT_TRUE(solveroot(g));
  struct Case {
    int col;
    char sense;
    double v;
    int success;
    double lb, ub;
  } cases[] = {
      {0, '<', 4.3, 1, 0, 4},         // integer: floor
      {1, '<', 9.9999995, 0, 0, 10},  // within 1e-6: left alone
      {2, '<', 2e8, 0, 0, -1},        // above 1e8: not submitted
      {1, '>', 2.5, 1, 2.5, 10},
  };
  for (const Case &k : cases) {
    int success = 0;
    double share = -1;
    double lb = gl()[k.col], ub = gu()[k.col];
    ASSERT_EQ(tvk::obbtsetbound(root, k.col, k.sense, g.vtype[k.col], &success, &share, &counter, k.v), 0);
    EXPECT_EQ(success, k.success) << k.col;
    EXPECT_EQ(gl()[k.col], k.success ? k.lb : lb) << k.col;
    EXPECT_EQ(gu()[k.col], k.success ? k.ub : ub) << k.col;
    if (!k.success) EXPECT_EQ(share, 0.0);
    else EXPECT_GT(share, 0.0);
  }
}

// Columns in two blocks of twelve; rows 0-5 hold block A, rows 6-11 block
// B, so each column has six entries.
RcModel twoblocks(int percol = 12) {
  RcModel g;
  g.n = 2 * percol;
  g.m = 12;
  g.a.assign(static_cast<size_t>(g.m) * g.n, 0.0);
  for (int i = 0; i < g.m; i++)
    for (int j = 0; j < percol; j++) g.a[static_cast<size_t>(i) * g.n + (i < 6 ? j : percol + j)] = 1 + (i + j) % 3;
  g.b.assign(12, 50);
  g.sense.assign(12, '<');
  g.c.assign(static_cast<size_t>(g.n), -1);
  g.lb.assign(static_cast<size_t>(g.n), 0);
  g.ub.assign(static_cast<size_t>(g.n), 10);
  g.vtype.assign(static_cast<size_t>(g.n), 'C');
  return g;
}

TEST_F(Obbt, ClustersFollowTheRowsTheColumnsShareAndRepeat) {
  RcModel g = twoblocks();
  ASSERT_TRUE(solveroot(g));
  std::vector<int32_t> cands(static_cast<size_t>(g.n));
  for (int j = 0; j < g.n; j++) cands[j] = j;
  std::vector<int32_t> cl(static_cast<size_t>(g.n)), again(static_cast<size_t>(g.n));
  int count = 0, count2 = 0;
  ASSERT_EQ(tvk::clusterobbtcands(w, g.n, cands.data(), cl.data(), &count, &counter), 0);
  ASSERT_EQ(count, 2);
  for (int j = 0; j < g.n; j++) {
    ASSERT_GE(cl[j], 0);
    EXPECT_EQ(cl[j], cl[j < 12 ? 0 : 12]) << j;
  }
  EXPECT_NE(cl[0], cl[12]);
  ASSERT_EQ(tvk::clusterobbtcands(w, g.n, cands.data(), again.data(), &count2, &counter), 0);
  EXPECT_EQ(count2, count);
  EXPECT_EQ(again, cl);
  // Ten candidates are too few to cluster.
  ASSERT_EQ(tvk::clusterobbtcands(w, 10, cands.data(), cl.data(), &count, &counter), 0);
  EXPECT_EQ(count, 0);
  for (int j = 0; j < g.n; j++) EXPECT_EQ(cl[j], -1);
}

TEST_F(Obbt, ClusterScoresCountWhatPropagationChanges) {
  // Block A's columns are linked by tight rows, block B's rows are loose:
  // moving a bound in A moves others, in B nothing.
  RcModel g = twoblocks();
  for (int i = 0; i < 6; i++) g.b[i] = 30;
  for (int i = 6; i < 12; i++) g.b[i] = 1e4;
  ASSERT_TRUE(solveroot(g));
  std::vector<int32_t> cands(static_cast<size_t>(g.n)), cl(static_cast<size_t>(g.n));
  for (int j = 0; j < g.n; j++) cands[j] = j, cl[j] = j < 12 ? 0 : 1;
  double scores[2] = {-1, -1};
  ASSERT_EQ(tvk::scoreobbtclusters(root, g.n, cands.data(), 2, cl.data(), scores, &counter), 0);
  // A probe in B changes its own bound and its rows' activity bounds; in A
  // it also moves the other columns of its rows.
  EXPECT_GT(scores[1], 0.0);
  EXPECT_GT(scores[0], scores[1] + 1);
}

// Twelve fixed-charge pairs x_j <= 100 z_j around a ring with x_j <=
// x_(j+1) and x_j + x_(j+1) <= 20, and a demand sum x >= 30: the ring makes
// all x_j equal, so each is at most 10, which only an LP over the rows
// shows (propagation stops at 20).
RcModel ring(int k = 12) {
  RcModel g;
  g.n = 2 * k;
  g.m = 3 * k + 1;
  g.a.assign(static_cast<size_t>(g.m) * g.n, 0.0);
  auto at = [&](int i, int j) -> double & { return g.a[static_cast<size_t>(i) * g.n + j]; };
  for (int j = 0; j < k; j++) {
    at(j, j) = 1;
    at(j, k + j) = -100;
    at(k + j, j) = 1;
    at(k + j, (j + 1) % k) = 1;
    at(2 * k + j, j) = 1;
    at(2 * k + j, (j + 1) % k) = -1;
    at(3 * k, j) = -1;
  }
  g.b.assign(static_cast<size_t>(k), 0);
  g.b.insert(g.b.end(), static_cast<size_t>(k), 20);
  g.b.insert(g.b.end(), static_cast<size_t>(k), 0);
  g.b.push_back(-30);
  g.sense.assign(static_cast<size_t>(g.m), '<');
  for (int j = 0; j < k; j++) g.c.push_back(1 + 0.01 * j);
  for (int j = 0; j < k; j++) g.c.push_back(5);
  g.lb.assign(static_cast<size_t>(g.n), 0);
  g.ub.assign(static_cast<size_t>(g.n), 1);
  for (int j = 0; j < k; j++) g.ub[j] = 100;
  g.vtype = std::string(k, 'C') + std::string(k, 'B');
  return g;
}

TEST_F(Obbt, ARunTightensTheRingColumnsToWhatTheRowsAllowWithinItsCap) {
  // OBBT 2, and the automatic level -1, whose budget may be extended but
  // never beyond the cap; the bounds are the same with one thread or four.
  for (auto [obbt, threads] : std::vector<std::pair<int, int>>{{2, 1}, {2, 4}, {-1, 1}, {-1, 4}}) {
    SCOPED_TRACE(obbt * 10 + threads);
    fresh();
    RcModel g = ring();
    ASSERT_TRUE(solveroot(g));
    E(w)->OBBT = obbt;
    E(w)->Threads = threads;
    w->totalwork = 1e6;
    double before = counter.work;
    int restart = -1;
    ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
    // With x_j <= 10 the switching rows of the copy read x_j <= 10 z_j, so
    // the relaxation bound rises from about 33.2 to about 46.7: the run asks
    // for a restart and for a full run after it.
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(w->obbtlevel, 3);
    EXPECT_EQ(w->obbtrequests, 1);
    // Cap 0.3 x the record's work + 1e9.
    EXPECT_LE(counter.work - before, 0.3 * 1e6 + 1e9);
    // One proved bound of 10 spreads around the ring by propagation.
    for (int j = 0; j < 12; j++) {
      EXPECT_GE(gu()[j], 10.0 - 1e-9) << j;  // x_j = 10 for all j is feasible
      EXPECT_LE(gu()[j], 10.0 + 1e-6) << j;
      EXPECT_LE(gl()[j], 2.5 + 1e-9) << j;  // so is x_j = 2.5
    }
    for (int j = 12; j < 24; j++) EXPECT_EQ(gu()[j] - gl()[j], 1.0) << j;
  }
}

// Pairs x_j <= 50 z_j, min sum 5 z_j - p_j x_j. The first ringk columns
// form a ring x_j <= x_(j+1), x_j + x_(j+1) <= 20 with p = 1, so each is
// at most 10; the alone columns after them have p = 2. The root opens the
// ring's facilities a fifth (z = 0.2, x = 10), the others fully. With
// zcap > 0 the ring's z sum to at most zcap.
RcModel openring(int ringk, int alone, double zcap) {
  const int k = ringk + alone;
  RcModel g;
  g.n = 2 * k;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<double> rhs;
  for (int j = 0; j < k; j++) {
    rows.push_back({{j, 1}, {k + j, -50}});
    rhs.push_back(0);
  }
  for (int j = 0; j < ringk; j++) {
    int next = (j + 1) % ringk;
    rows.push_back({{j, 1}, {next, -1}});
    rhs.push_back(0);
    rows.push_back({{j, 1}, {next, 1}});
    rhs.push_back(20);
  }
  if (zcap > 0) {
    rows.emplace_back();
    for (int j = 0; j < ringk; j++) rows.back().push_back({k + j, 1});
    rhs.push_back(zcap);
  }
  g.m = static_cast<int>(rows.size());
  g.a.assign(static_cast<size_t>(g.m) * g.n, 0.0);
  for (int i = 0; i < g.m; i++)
    for (auto [j, v] : rows[i]) g.a[static_cast<size_t>(i) * g.n + j] = v;
  g.b = rhs;
  g.sense.assign(static_cast<size_t>(g.m), '<');
  for (int j = 0; j < k; j++) g.c.push_back(j < ringk ? -1 : -2);
  for (int j = 0; j < k; j++) g.c.push_back(5);
  g.lb.assign(static_cast<size_t>(g.n), 0);
  g.ub.assign(static_cast<size_t>(g.n), 1);
  for (int j = 0; j < k; j++) g.ub[j] = 50;
  g.vtype = std::string(k, 'C') + std::string(k, 'B');
  return g;
}

TEST_F(Obbt, AnIntegralResolveGoesToThePoolAndAsksForARestart) {
  // A ring of 7 and 5 alone: with x_j <= 10 the copy's switching rows read
  // x_j <= 10 z_j and its relaxation is integral at the optimum -510,
  // though its bound rises by only 28 of 538.
  RcModel g = openring(7, 5, 0);
  ASSERT_TRUE(solveroot(g));
  EXPECT_NEAR(z(), -538.0, 1e-6);
  E(w)->OBBT = 2;
  w->totalwork = 1e6;
  int restart = -1;
  ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
  for (int j = 0; j < 7; j++) EXPECT_LE(gu()[j], 10.0 + 1e-6) << j;
  EXPECT_NEAR(tvk::getincumbentobj(w), -510.0, 1e-6);
  EXPECT_EQ(restart, 1);
  EXPECT_EQ(w->obbtlevel, 3);
}

TEST_F(Obbt, ElevenAdaptiveRowsCuttingOffTheRootPointAskForARestart) {
  // A ring of 11 whose z sum to at most 5.5, and 10 alone. The tightened
  // switching rows x_j <= 10 z_j cut off the root point (x = 10, z = 0.2)
  // eleven times; the re-solve alone (x = 5, z = 0.5, a rise of 71.5 of
  // about 1049) would not ask for a restart, nor would ten cut-off rows.
  struct Case {
    int ringk;
    double zcap;
    int restart;
  } cases[] = {{11, 5.5, 1}, {10, 5.0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.ringk);
    fresh();
    RcModel g = openring(k.ringk, 10, k.zcap);
    ASSERT_TRUE(solveroot(g));
    EXPECT_NEAR(z(), -9.0 * k.ringk - 950.0, 1e-6);
    E(w)->OBBT = 2;
    w->totalwork = 1e6;
    int restart = -1;
    ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
    for (int j = 0; j < k.ringk; j++) EXPECT_LE(gu()[j], 10.0 + 1e-6) << j;
    EXPECT_EQ(restart, k.restart);
    EXPECT_EQ(w->obbtlevel, 3 * k.restart);
  }
}

TEST_F(Obbt, FewerThanElevenCandidatesDoNothing) {
  RcModel g = ring(5);
  ASSERT_TRUE(solveroot(g));
  E(w)->OBBT = 2;
  w->totalwork = 1e6;
  std::vector<double> ub(gu(), gu() + g.n);
  int restart = -1;
  ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
  EXPECT_EQ(restart, 0);
  for (int j = 0; j < g.n; j++) EXPECT_EQ(gu()[j], ub[j]) << j;
}

}  // namespace

namespace {

TEST_F(Obbt, SolvesThatStopAtALimitLeaveTheBoundsAlone) {
  // The same ring as above, but the OBBT LPs may not pivot: none of them
  // ends optimal, and no bound may move.
  RcModel g = ring();
  ASSERT_TRUE(solveroot(g));
  E(w)->OBBT = 2;
  w->totalwork = 1e6;
  std::vector<double> lb(gl(), gl() + g.n), ub(gu(), gu() + g.n);
  E(w)->IterationLimit = 0;
  int restart = -1;
  ASSERT_EQ(tvk::runobbt(&w->root, relax, &restart, &counter), 0);
  for (int j = 0; j < g.n; j++) {
    EXPECT_EQ(gl()[j], lb[j]) << j;
    EXPECT_EQ(gu()[j], ub[j]) << j;
  }
}

}  // namespace
