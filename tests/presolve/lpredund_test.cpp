// Redundant rows by one round of bound propagation on the compressed
// working model: the propagated bounds worked out by hand, which rows they
// prove redundant or infeasible, the model's own bounds left alone, and
// random LPs reduced by the operation alone and checked against their
// optimality conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/lpredund.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"

namespace {

using namespace tvk;

struct LpRedund : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
  // Propagation over every row of pm into fresh copies of its bounds.
  struct Bounds {
    std::vector<double> lb, ub;
    int changes = 0;
    int rc = 0;
  };
  Bounds propagate(PresolveModel *pm) {
    Bounds b;
    b.lb.assign(pm->ncols, -7.0);
    b.ub.assign(pm->ncols, 7.0);
    std::vector<int32_t> rows;
    for (int r = 0; r < pm->nrows; r++) rows.push_back(r);
    b.rc = prepboundpropagatearr(pm, pm->model->env, rows.data(), pm->nrows, b.lb.data(), b.ub.data(), &b.changes);
    return b;
  }
};

TEST_F(LpRedund, APropagatedBoundMakesTheLooserRowRedundant) {
  // x <= 1 and x <= 1.001 with x in [0, 10]: the first caps x at 1 in the
  // scratch bounds, the second cannot bind then; the first still can.
  TVKmodel *h = load(2, 1, {1, 1}, "<<", {1, 1.001}, {-1}, {0}, {10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  Bounds b = propagate(pm);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(b.ub[0], 1);
  EXPECT_EQ(b.changes, 1);
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 1);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->ub[0], 10);  // the model's bound stays
}

TEST_F(LpRedund, IdenticalRowsProveNothingOfEachOther) {
  TVKmodel *h = load(2, 2, {1, 1, 1, 1}, "<<", {1, 1}, {-1, -1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(pm->rowcnt[1], 2);
}

TEST_F(LpRedund, WithoutPropagationRowsAreJudgedOnTheModelsBounds) {
  TVKmodel *h = load(2, 1, {1, 1}, "<<", {1, 1.001}, {-1}, {0}, {10});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PREBOUND", 0), 0);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  Bounds b = propagate(pm);
  EXPECT_EQ(b.changes, 0);
  EXPECT_EQ(b.ub[0], 10);  // copied from the model, then left alone
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 1);
  EXPECT_EQ(pm->rowcnt[1], 1);
}

// x + y <= 3 is redundant only once x <= 1 and y <= 1 have capped its
// columns: wherever it stands in the list, it is judged on the bounds of
// the whole round, not on those it was propagated over.
TEST_F(LpRedund, ARowIsJudgedOnTheBoundsOfTheWholeRound) {
  struct Case {
    const char *order;
    std::vector<double> a;
    int wide;
  } cases[] = {
      {"the wide row first", {1, 1, 1, 0, 0, 1}, 0},
      {"the wide row last", {1, 0, 0, 1, 1, 1}, 2},
      {"the wide row between", {1, 0, 1, 1, 0, 1}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<double> rhs = {1, 1, 1};
    rhs[c.wide] = 3;
    TVKmodel *h = load(3, 2, c.a, "<<<", rhs, {-1, -1}, {0, 0}, {10, 10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
    for (int r = 0; r < 3; r++) EXPECT_EQ(pm->rowcnt[r], r == c.wide ? -2 : 1) << "row " << r;
    EXPECT_EQ(pm->nrowsdel, 1);
  }
}

// The sides a row can move. An inequality moves one side of each column,
// from its minimum: the upper bound of a column with a positive entry, the
// lower bound of one with a negative entry. An equation moves both, the
// other side from its maximum. With one infinite contribution to an
// activity only the column that brings it gets a bound from it.
TEST_F(LpRedund, ARowMovesTheSidesItsActivitiesBound) {
  struct Case {
    const char *what;
    char sense;
    double ax, ay, rhs;
    double xlb, xub, ylb, yub;
    double wxlb, wxub, wylb, wyub;
    int changes;
  } cases[] = {
      // minimum 0 - 10 + 6 = -4: x <= 4 and y >= 6.
      {"x - y <= -6", '<', 1, -1, -6, 0, 10, 0, 10, 0, 4, 6, 10, 2},
      // x below without limit: the minimum lacks only x, x <= 4 - 0.
      {"x + y <= 4, x free below", '<', 1, 1, 4, -1e30, 10, 0, 1, -1e30, 4, 0, 1, 1},
      // x above without limit enters the minimum through -x: x >= -4.
      {"-x + y <= 4, x free above", '<', -1, 1, 4, -10, 1e30, 0, 1, -4, 1e30, 0, 1, 1},
      {"two infinite contributions", '<', 1, 1, 4, -1e30, 10, -1e30, 1, -1e30, 10, -1e30, 1, 0},
      // minimum -4: x <= 4, then y <= 4; the maximum 16 bounds nothing.
      {"x + y = 4", '=', 1, 1, 4, 0, 10, 0, 10, 0, 4, 0, 4, 2},
      // minimum -14, maximum 6: x >= 10 - 6 and y <= 0 + 6.
      {"x - y = 4", '=', 1, -1, 4, 0, 10, 0, 10, 4, 10, 0, 6, 2},
      // the maximum -2 lacks only x's term: x >= 2; the minimum -12 gives
      // x <= 12.
      {"x + y = 12, x unbounded above", '=', 1, 1, 12, 0, 1e30, 0, 10, 2, 12, 0, 10, 2},
      // the same with x negated: x <= -2 from the maximum, x >= -12.
      {"-x + y = 12, x unbounded below", '=', -1, 1, 12, -1e30, 0, 0, 10, -12, -2, 0, 10, 2},
      // 5e-9 passes the size test of a row of range about 10 but moves
      // nothing: z keeps [0, 10]; x <= 1 and x >= 10 - 9.00000005.
      {"5e-9 z + x = 1", '=', 5e-9, 1, 1, 0, 10, 0, 10, 0, 10, 0.99999995, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char sense[2] = {c.sense, 0};
    TVKmodel *h = load(1, 2, {c.ax, c.ay}, sense, {c.rhs}, {0, 0}, {c.xlb, c.ylb}, {c.xub, c.yub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds b = propagate(pm);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.changes, c.changes);
    EXPECT_NEAR(b.lb[0], c.wxlb, 1e-12);
    EXPECT_NEAR(b.ub[0], c.wxub, 1e-12);
    EXPECT_NEAR(b.lb[1], c.wylb, 1e-12);
    EXPECT_NEAR(b.ub[1], c.wyub, 1e-12);
  }
}

TEST_F(LpRedund, EmptyRowsGoUnlessTheirSideCannotHold) {
  struct Case {
    char sense;
    double rhs;
    int result;
  } cases[] = {{'=', 3e-6, 3}, {'=', 5e-7, 0}, {'<', -3e-6, 3}, {'<', 4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs);
    char s[3] = {'<', c.sense, 0};
    TVKmodel *h = load(2, 1, {1, 0}, s, {4, c.rhs}, {-1}, {0}, {10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(prepredundantrowsarr(pm, E(h)), c.result);
    if (c.result == 3) {
      EXPECT_EQ(pm->verdict[0], 1);
    } else {
      EXPECT_EQ(pm->rowcnt[1], -1);
    }
  }
}

TEST_F(LpRedund, ARowThatPropagatedBoundsCannotSatisfyIsInfeasible) {
  // y <= 1 propagates; then x + y >= 12 cannot hold with x <= 10.
  TVKmodel *h = load(2, 2, {0, 1, 1, 1}, "<>", {1, 12}, {1, 1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(prepredundantrowsarr(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 1);
  EXPECT_EQ(pm->verdict[2], 1);
}

TEST_F(LpRedund, SmallCoefficientsAndWideRowsDoNotPropagate) {
  struct Case {
    const char *name;
    double a;
    const char *sense;
    double xub, zub;
    double expectzub, expectxub;
  } cases[] = {
      // 5e-8 z + x <= 1: the row's range 1002.5 makes 5e-8 too small to use.
      {"a small coefficient in a wide row", 5e-8, "<", 1000, 5e7, 5e7, 1},
      {"the same coefficient in a narrow row", 5e-8, "<", 10, 5e7, 2e7, 1},
      // 2z + x = 1 with z up to 2e13: the range exceeds 1e13.
      {"a row wider than 1e13", 2, "=", 10, 2e13, 2e13, 10},
      {"a row narrower than 1e13", 2, "=", 10, 1e12, 0.5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(1, 2, {c.a, 1}, c.sense, {1}, {-1, -1}, {0, 0}, {c.zub, c.xub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds b = propagate(pm);
    ASSERT_EQ(b.rc, 0);
    EXPECT_DOUBLE_EQ(b.ub[0], c.expectzub);
    EXPECT_DOUBLE_EQ(b.ub[1], c.expectxub);
  }
}

// Rows without infinite contributions whose slack sits on either side of
// their range terms |a| (u - l): a row whose slack covers every term moves
// nothing, one whose slack falls short of a term moves that column, on the
// side of the slack that falls short.
TEST_F(LpRedund, ARowMovesAColumnJustWhereItsSlackFallsShortOfTheRange) {
  struct Case {
    const char *what;
    char sense;
    double ay, rhs;
    double wxlb, wxub, wylb, wyub;
    int changes;
  } cases[] = {
      // x, y in [0, 10]. Slack 10.001 covers both ranges of 10.
      {"x + y <= 10.001", '<', 1, 10.001, 0, 10, 0, 10, 0},
      {"x + y <= 9.99", '<', 1, 9.99, 0, 9.99, 0, 9.99, 2},
      // Slack 15 on both sides covers x's range 10 but not y's 20.
      {"x + 2y = 15", '=', 2, 15, 0, 10, 2.5, 7.5, 2},
      // The minimum's slack 19 covers both ranges, the maximum's 1 neither.
      {"x + y = 19", '=', 1, 19, 9, 10, 9, 10, 2},
      // The maximum's slack 5 covers neither range of 10 and 20.
      {"x + 2y = 25", '=', 2, 25, 5, 10, 7.5, 10, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char sense[2] = {c.sense, 0};
    TVKmodel *h = load(1, 2, {1, c.ay}, sense, {c.rhs}, {0, 0}, {0, 0}, {10, 10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds b = propagate(pm);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.changes, c.changes);
    EXPECT_DOUBLE_EQ(b.lb[0], c.wxlb);
    EXPECT_DOUBLE_EQ(b.ub[0], c.wxub);
    EXPECT_DOUBLE_EQ(b.lb[1], c.wylb);
    EXPECT_DOUBLE_EQ(b.ub[1], c.wyub);
  }
}

// One round of the propagation over the rows of pm in order, from the
// rules, for rows without infinite contributions: each row's activities
// over the bounds as they stand, then the candidates of each entry taken
// where they improve by the margin. A row wider than 1e13 moves nothing;
// a crossing ends the round with 3.
LpRedund::Bounds referenceround(const PresolveModel *pm, double tol) {
  LpRedund::Bounds b;
  b.lb.assign(pm->lb, pm->lb + pm->ncols);
  b.ub.assign(pm->ub, pm->ub + pm->ncols);
  std::vector<double> &L = b.lb, &U = b.ub;
  const double margin = 100.0 * tol;
  auto lower = [&](int k, double l) {
    if (!(l > -1e8 && l > L[k] + margin)) return 0;
    if (l > U[k] + tol) return 3;
    L[k] = l;
    b.changes++;
    return 0;
  };
  auto upper = [&](int k, double u) {
    if (!(u < 1e8 && u < U[k] - margin)) return 0;
    if (u < L[k] - tol) return 3;
    U[k] = u;
    b.changes++;
    return 0;
  };
  for (int r = 0; r < pm->nrows && !b.rc; r++) {
    const int64_t first = pm->rowbeg[r], last = first + pm->rowlen[r];
    double mx = -pm->rhs[r], mn = -pm->rhs[r];
    for (int64_t e = first; e < last; e++) {
      int k = pm->rowind[e];
      double a = pm->rowval[e];
      mx += a * (a > 0 ? U[k] : L[k]);
      mn += a * (a > 0 ? L[k] : U[k]);
    }
    double range = mx - mn;
    if (range > 1e13) continue;
    const double small = (range > 1 ? std::min(range, 1e6) : 1.0) * 1e-10;
    const double mminus = std::min(mn, 0.0), mplus = std::max(mx, 0.0);
    const bool eq = pm->sense[r] == '=';
    for (int64_t e = first; e < last && !b.rc; e++) {
      int k = pm->rowind[e];
      double a = pm->rowval[e];
      if (std::fabs(a) < small) continue;
      if (a > 1e-8) {
        double u = L[k] - mminus / a;
        if (eq) b.rc = lower(k, U[k] - mplus / a);
        if (!b.rc) b.rc = upper(k, u);
      } else if (a < -1e-8) {
        double l = U[k] - mminus / a, u = L[k] - mplus / a;
        b.rc = lower(k, l);
        if (eq && !b.rc) b.rc = upper(k, u);
      }
    }
  }
  return b;
}

// Random rows with finite bounds, sides placed from below the minimum
// activity to beyond the maximum: the propagation gives bit for bit the
// bounds and the count of the rules, over rows whose slack
// covers their ranges and rows it does not.
TEST_F(LpRedund, FiniteRowsPropagateAsTheRulesSay) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int covered = 0, moved = 0;
  for (int t = 0; t < 300; t++) {
    SCOPED_TRACE(t);
    int m = 2 + static_cast<int>(g() % 4), n = 3 + static_cast<int>(g() % 5);
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0), lb(n), ub(n), rhs(m);
    for (int j = 0; j < n; j++) {
      lb[j] = std::round(unit(g) * 20.0 - 10.0) / 2.0;
      ub[j] = lb[j] + (g() % 5 == 0 ? 0.0 : std::round(unit(g) * 16.0) / 2.0 + 0.25);
    }
    std::string sense;
    for (int i = 0; i < m; i++) {
      double lo = 0, hi = 0;
      for (int j = 0; j < n; j++) {
        if (g() % 3 == 0) continue;
        double v = (0.1 + unit(g) * 4.0) * (g() % 2 ? 1 : -1);
        a[i * n + j] = v;
        lo += v * (v > 0 ? lb[j] : ub[j]);
        hi += v * (v > 0 ? ub[j] : lb[j]);
      }
      bool eq = g() % 3 == 0;
      sense += eq ? '=' : '<';
      double f = eq ? unit(g) * 1.1 - 0.05 : unit(g) * 1.3 - 0.1;
      rhs[i] = lo + f * (hi - lo);
    }
    TVKmodel *h = load(m, n, a, sense.c_str(), rhs, {}, lb, ub);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds want = referenceround(pm, E(h)->FeasibilityTol);
    Bounds got = propagate(pm);
    ASSERT_EQ(got.rc, want.rc);
    EXPECT_EQ(got.changes, want.changes);
    for (int j = 0; j < n; j++) {
      EXPECT_EQ(got.lb[j], want.lb[j]) << "column " << j;
      EXPECT_EQ(got.ub[j], want.ub[j]) << "column " << j;
    }
    // How the instances spread over rows the slack covers (over the
    // model's bounds, as the first row sees them) and rounds that move.
    for (int r = 0; r < pm->nrows; r++) {
      double mx = -pm->rhs[r], mn = -pm->rhs[r], q = 0;
      for (int64_t e = pm->rowbeg[r]; e < pm->rowbeg[r] + pm->rowlen[r]; e++) {
        int k = pm->rowind[e];
        double v = pm->rowval[e];
        mx += v * (v > 0 ? pm->ub[k] : pm->lb[k]);
        mn += v * (v > 0 ? pm->lb[k] : pm->ub[k]);
        q = std::max(q, std::fabs(v) * (pm->ub[k] - pm->lb[k]));
      }
      double slack = pm->sense[r] == '=' ? std::min(-std::min(mn, 0.0), std::max(mx, 0.0)) : -std::min(mn, 0.0);
      covered += slack >= q;
    }
    moved += want.changes > 0;
  }
  EXPECT_GT(covered, 100);
  EXPECT_GT(moved, 100);
}

TEST_F(LpRedund, RedundantRowsRemovedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.pslackrow = 0.35;
  shape.psingleton = 0.25;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 250, 21, [](PresolveModel *pm, Env *env) {
    return prepredundantrowsarr(pm, env);
  });
  EXPECT_GT(r.instances, 100);
  EXPECT_GT(r.reduced, 50);
  EXPECT_GT(r.infeasible, 5);
}

}  // namespace
