// Reduced-cost fixing through piecewise-linear rows: which rows are taken,
// the bounds of the main column that the gap allows on small models whose
// integer points are enumerated, the records the root keeps for a later
// cutoff, and the rows that must be left alone.
#include <cmath>
#include <string>
#include <vector>

#include "mip/rcpwl.h"
#include "mipsets/mipsets.h"
#include "rcroot.h"

namespace {

// max p x - sum c_k y_k with x <= sum y_k (one '<' row), y_k in [0, cap_k]:
// x = column 0, the segments follow; extra puts x into a second row
// x <= 100 so that it is the one main column, or with two mains a second
// column into the row.
RcModel pwlmodel(double p, std::vector<double> cost, std::vector<double> cap, double coef = 1, int mains = 1) {
  RcModel g;
  int k = static_cast<int>(cost.size());
  g.n = 1 + k + (mains > 1 ? 1 : 0);
  g.m = 2;
  g.a.assign(static_cast<size_t>(g.m) * g.n, 0.0);
  double total = 0;
  for (double c : cap) total += c;
  g.c = {-p};
  g.lb = {0};
  g.ub = {total};
  g.a[0] = 1;
  g.a[static_cast<size_t>(g.n)] = 1;
  for (int q = 0; q < k; q++) {
    g.c.push_back(cost[q]);
    g.lb.push_back(0);
    g.ub.push_back(cap[q]);
    g.a[1 + q] = -(q == 0 ? coef : 1);
  }
  if (mains > 1) {
    g.c.push_back(0);
    g.lb.push_back(0);
    g.ub.push_back(3);
    g.a[static_cast<size_t>(g.n) - 1] = 1;
    g.a[static_cast<size_t>(2 * g.n) - 1] = 1;
  }
  g.vtype.assign(static_cast<size_t>(g.n), 'I');
  g.b = {0, 100};
  g.sense = "<<";
  return g;
}

struct Pwl : RcRootTest {
  int fixpwl(int *count) {
    int rc = tvk::rcfixpwl(w, root, nullptr, relax, count, &counter);
    if (!rc) rc = tvk::flushglobalbdchgs(w, &counter);
    return rc;
  }
};

TEST_F(Pwl, RowsWithOneModerateMainColumnAreTaken) {
  struct Case {
    double coef;
    int mains;
    int rows;
  };
  const Case cases[] = {{1, 1, 1}, {1e5, 1, 0}, {1, 2, 0}};
  for (const Case &t : cases) {
    ASSERT_TRUE(solveroot(pwlmodel(2.5, {1, 2, 3}, {2, 2, 2}, t.coef, t.mains)));
    ASSERT_EQ(tvk::setuppwlrc(w, &counter), 0);
    EXPECT_EQ(w->pwlrc ? w->pwlrc->nrows : 0, t.rows) << t.coef << " " << t.mains;
    if (t.rows == 0) continue;
    const tvk::PwlRc *P = w->pwlrc;
    // Main column and beta first, then the slack (cost 0) and the segments
    // by cost per unit.
    ASSERT_EQ(P->beg[1], 5);
    EXPECT_EQ(P->col[0], 0);
    EXPECT_EQ(P->val[0], 0.0);
    const int cols[4] = {-1, 1, 2, 3};
    const double ratio[4] = {-1, 1, 1, 1}, unit[4] = {0, 1, 2, 3};
    for (int q = 0; q < 4; q++) {
      EXPECT_EQ(P->col[1 + q], cols[q]);
      EXPECT_EQ(P->val[1 + q], ratio[q]);
      EXPECT_EQ(P->unitcost[1 + q], unit[q]);
    }
  }
}

TEST_F(Pwl, BoundsKeepEveryPointBelowTheCutoff) {
  // x = 4 at the LP optimum (the two cheaper segments full); a gap of 0.5
  // leaves x in [3, 5].
  ASSERT_TRUE(solveroot(pwlmodel(2.5, {1, 2, 3}, {2, 2, 2})));
  ASSERT_NEAR(z(), -4, 1e-9);
  ASSERT_EQ(tvk::setuppwlrc(w, &counter), 0);
  setcutoff(z() + 0.5);
  int count = 0;
  ASSERT_EQ(fixpwl(&count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tvk::getgloballb(w)[0], 3.0);
  EXPECT_EQ(tvk::getglobalub(w)[0], 5.0);

  // Generated convex costs and gaps: no integer point whose objective lies
  // below the cutoff leaves the bounds.
  tvktest::GenRand r(75);
  int tightened = 0;
  for (int t = 0; t < 30; t++) {
    int k = r.in(2, 4);
    std::vector<double> cost, cap;
    double c = r.in(0, 2);
    for (int q = 0; q < k; q++) {
      c += r.in(1, 3);
      cost.push_back(c);
      cap.push_back(r.in(1, 3));
    }
    double p = cost[static_cast<size_t>(r.in(0, k - 1))] + 0.5;
    RcModel g = pwlmodel(p, cost, cap);
    ASSERT_TRUE(solveroot(g));
    ASSERT_EQ(tvk::setuppwlrc(w, &counter), 0);
    double cut = z() + 0.25 * r.in(1, 12);
    setcutoff(cut);
    ASSERT_EQ(fixpwl(&count), 0);
    tightened += count;
    const double *gl = tvk::getgloballb(w), *gu = tvk::getglobalub(w);
    g.enumerate([&](const double *x) {
      if (g.obj(x) >= cut - 1e-9) return;
      EXPECT_GE(x[0], gl[0] - 1e-9) << "model " << t;
      EXPECT_LE(x[0], gu[0] + 1e-9) << "model " << t;
    });
  }
  EXPECT_GT(tightened, 0);
}

TEST_F(Pwl, RowsLeftAloneAtThisNode) {
  // Equal costs per unit: the order of the segments proves nothing. No
  // cutoff: nothing can be bounded.
  struct Case {
    std::vector<double> cost;
    bool cutoff;
  };
  const Case cases[] = {{{1, 2, 2}, true}, {{1, 2, 3}, false}};
  for (const Case &t : cases) {
    ASSERT_TRUE(solveroot(pwlmodel(2.5, t.cost, {2, 2, 2})));
    ASSERT_EQ(tvk::setuppwlrc(w, &counter), 0);
    ASSERT_NE(w->pwlrc, nullptr);
    if (t.cutoff) setcutoff(z() + 0.5);
    int count = -1;
    ASSERT_EQ(fixpwl(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tvk::getgloballb(w)[0], 0.0);
    EXPECT_EQ(tvk::getglobalub(w)[0], 6.0);
  }
}

// A fixed charge: min -p x + f y with x <= U y, y binary, x in [0, U] also
// in a second row. With p > f / U the LP opens y as far as x needs: x sits
// at U, the row is tight and y, basic at 1, has no reduced cost, so x can
// leave U at no cost through y before the dear slack of the row would be
// needed. With p < f / U x stays at 0 and every unit of x costs f / U.
RcModel fixedcharge(double p, double f, double U) {
  RcModel g;
  g.n = 2;
  g.m = 2;
  g.a = {1, -U, 1, 0};
  g.b = {0, 100};
  g.c = {-p, f};
  g.lb = {0, 0};
  g.ub = {U, 1};
  g.vtype = "IB";
  g.sense = "<<";
  return g;
}

TEST_F(Pwl, RootRecordsKeepEveryPointBelowALaterCutoff) {
  int checked = 0, tightened = 0;
  for (double U : {2.0, 3.0, 5.0})
    for (double f : {3.0, 8.0, 20.0, 80.0})
      for (double excess : {-0.25, 0.25, 1.0, 3.0}) {
        double p = f / U + excess;
        RcModel g = fixedcharge(p, f, U);
        ASSERT_TRUE(solveroot(g));
        ASSERT_EQ(tvk::setuppwlrc(w, &counter), 0);
        ASSERT_NE(w->pwlrc, nullptr);
        // Without a cutoff the root only keeps records for later.
        int count = 0;
        ASSERT_EQ(fixpwl(&count), 0);
        // The cutoff only falls as better solutions come.
        for (double gap : {40.0, 10.0, 4.0, 1.5, 0.5}) {
          double cut = z() + gap;
          setcutoff(cut);
          ASSERT_EQ(tvk::applycutoffbds(w, &counter), 0);
          const double *gl = tvk::getgloballb(w), *gu = tvk::getglobalub(w);
          if (gl[0] > g.lb[0] || gu[0] < g.ub[0]) tightened++;
          g.enumerate([&](const double *x) {
            if (g.obj(x) >= cut - 1e-9) return;
            checked++;
            for (int j = 0; j < g.n; j++) {
              EXPECT_GE(x[j], gl[j] - 1e-9) << "U " << U << " f " << f << " p " << p << " gap " << gap << " col " << j;
              EXPECT_LE(x[j], gu[j] + 1e-9) << "U " << U << " f " << f << " p " << p << " gap " << gap << " col " << j;
            }
          });
        }
      }
  EXPECT_GT(checked, 0);
  EXPECT_GT(tightened, 0);
}

}  // namespace
