// Variable-bound rows implied by SOS1 pairs and big-M rows rewritten with
// an SOS1, on the working model. Each rewrite is checked against the
// original row by brute force over the binary and a grid of the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepsos1rows.h"

namespace {

using tvk::PresolveModel;

struct PrepSos1Rows : PrepTest {
  TVKmodel *model = nullptr;
  tvk::WorkCounter counter{};
  // An SOS1 is added only when sos is given, and then it must name exactly two columns, since the
  // member count is fixed at 2. The model is updated before linkedwork so that the working copy
  // holds the SOS.
  PresolveModel *work(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                      const std::vector<double> &lb, const std::vector<double> &ub, const char *vtype,
                      const std::vector<int> &sos = {}) {
    TVKmodel *h = load(m, n, a, sense, rhs, {}, lb, ub, vtype);
    if (!sos.empty()) {
      int type = 1, beg = 0;
      std::vector<double> wt = {1, 2};
      EXPECT_EQ(TVKaddsos(h, 1, 2, &type, &beg, sos.data(), wt.data()), 0);
      EXPECT_EQ(TVKupdatemodel(h), 0);
    }
    // env() reads this handle, so a test can set parameters only after work() has returned.
    model = h;
    return linkedwork(h, 1);
  }
  tvk::Env *env() { return E(model); }
  // Members come back in stored order, so the comparisons in the tests depend on order.
  static std::vector<int> sosmembers(const PresolveModel *pm, int s) {
    return std::vector<int>(pm->sosind + pm->sosbeg[s], pm->sosind + pm->sosend[s]);
  }
};

// Row r holds: sum over its live entries at point v meets its sense.
bool rowholds(const PresolveModel *pm, int r, const std::vector<double> &v) {
  double act = 0;
  for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0) act += z->value * v[z->col];
  // The tolerance grows with the side: about 1e-8 for a side of 10, but about 0.1 for one of 1e8 +
  // 10.
  return pm->sense[r] == '=' ? std::fabs(act - pm->rhs[r]) <= 1e-9 * (1 + std::fabs(pm->rhs[r]))
                             : act <= pm->rhs[r] + 1e-9 * (1 + std::fabs(pm->rhs[r]));
}

// The working model at v holds every live row, every bound and every SOS1.
bool modelholds(const PresolveModel *pm, const std::vector<double> &v) {
  for (int j = 0; j < pm->ncols; j++)
    if (v[j] < pm->lb[j] - 1e-9 || v[j] > pm->ub[j] + 1e-9) return false;
  // A negative rowcnt marks a row that is no longer live; it must not restrict the point.
  for (int r = 0; r < pm->nrows; r++)
    if (pm->rowcnt[r] >= 0 && !rowholds(pm, r, v)) return false;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] != 1) continue;
    int nonzero = 0;
    for (int p = pm->sosbeg[s]; p < pm->sosend[s]; p++) nonzero += std::fabs(v[pm->sosind[p]]) > 1e-9;
    if (nonzero > 1) return false;
  }
  return true;
}

// Every value of the original columns is feasible before the rewrite just
// when some value of the new columns makes it feasible after: the new
// columns are walked over grids of their ranges.
void sameprojection(const PresolveModel *pm, int n0, const std::vector<std::vector<double>> &grids,
                    const std::function<bool(const std::vector<double> &)> &before) {
  std::vector<double> v(pm->ncols, 0.0);
  // Fixes the original columns one by one from their grids. At j == n0 all of them are set, and
  // extra searches the new columns for a completion.
  std::function<void(int)> walk = [&](int j) {
    if (j == n0) {
      bool ok = false;
      // Stops at the first completion found. Without new columns it tests the point itself at
      // once.
      std::function<void(int)> extra = [&](int k) {
        if (ok) return;
        if (k == pm->ncols) {
          ok = modelholds(pm, v);
          return;
        }
        double lo = pm->lb[k], hi = pm->ub[k];
        // Takes 21 evenly spaced values including both ends, so a new column needs finite bounds.
        // For a range of [0, 1e8] the step is 5e6. That is fine enough for the -1 column of a
        // rewritten row, because the row is loosest at the upper bound, which is on the grid.
        for (int t = 0; t <= 20 && !ok; t++) {
          v[k] = lo + (hi - lo) * t / 20.0;
          extra(k + 1);
        }
      };
      extra(n0);
      // Equality checks both directions: the rewrite may neither cut off an allowed point nor
      // admit a forbidden one.
      EXPECT_EQ(ok, before(v)) << "at x0 = " << v[0] << ", x1 = " << v[1] << (n0 > 2 ? ", x2 = " : "")
                               << (n0 > 2 ? v[2] : 0.0);
      return;
    }
    for (double g : grids[j]) {
      v[j] = g;
      walk(j + 1);
    }
  };
  walk(0);
}

// With z binary and SOS1 {x, z}, x <= 50 implies x + 50z <= 50, and x >= -30 implies -x + 30z <=
// 30. An existing row makes the new one needless only if it is at least as tight: x + 40z <= 50
// still allows x = 10 at z = 1, and x + 50z + w <= 50 with w >= -1 allows x = 1.
TEST_F(PrepSos1Rows, VubRowsAreAddedUnlessARowImpliesThem) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;  // rows over x, z, w
    std::vector<double> rhs;
    double lbx, ubx, lbw;
    std::vector<std::vector<double>> added;  // (x, z, rhs) of each added row
  } cases[] = {
      {"no rows", 0, {}, {}, 0, 50, 0, {{1, 50, 50}}},
      {"the same row", 1, {1, 50, 0}, {50}, 0, 50, 0, {}},
      {"a scaled copy", 1, {2, 100, 0}, {100}, 0, 50, 0, {}},
      {"a weaker z coefficient", 1, {1, 40, 0}, {50}, 0, 50, 0, {{1, 50, 50}}},
      {"a larger side", 1, {1, 50, 0}, {51}, 0, 50, 0, {{1, 50, 50}}},
      {"an extra column that cannot go negative", 1, {1, 50, 1}, {50}, 0, 50, 0, {}},
      {"an extra column that can", 1, {1, 50, 1}, {50}, 0, 50, -1, {{1, 50, 50}}},
      {"lower bound row", 0, {}, {}, -30, 0, 0, {{-1, 30, 30}}},
      {"both bounds", 0, {}, {}, -30, 20, 0, {{1, 20, 20}, {-1, 30, 30}}},
      {"bound beyond 1e6", 0, {}, {}, 0, 2e6, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A row that holds only w keeps the model from being empty.
    std::vector<double> a = c.a;
    // This row, w <= 5, only repeats the bound of w. It comes after the rows of the case and is
    // counted in m0, so added rows start at m0.
    a.insert(a.end(), {0, 0, 1});
    std::vector<double> rhs = c.rhs;
    rhs.push_back(5);
    std::string sense(c.m + 1, '<');
    PresolveModel *pm = work(c.m + 1, 3, a, sense.c_str(), rhs, {c.lbx, 0, c.lbw}, {c.ubx, 1, 5}, "CBC", {0, 1});
    ASSERT_NE(pm, nullptr);
    env()->TORV_PAR_PRESOS1VUB = 1;
    int m0 = pm->nrows;
    ASSERT_EQ(tvk::prepsos1vubrows(env(), pm, &counter), 0);
    ASSERT_EQ(pm->nrows - m0, static_cast<int>(c.added.size()));
    for (size_t k = 0; k < c.added.size(); k++) {
      int r = m0 + static_cast<int>(k);
      EXPECT_EQ(pm->sense[r], '<');
      EXPECT_EQ(pm->rhs[r], c.added[k][2]);
      // The order matters here: when both bounds give a row, the one for the upper bound is
      // expected first.
      EXPECT_EQ(linkedrow(pm, r), (Line{{0, c.added[k][0]}, {1, c.added[k][1]}}));
    }
    // The rows just added imply themselves: a second call adds nothing.
    ASSERT_EQ(tvk::prepsos1vubrows(env(), pm, &counter), 0);
    EXPECT_EQ(pm->nrows - m0, static_cast<int>(c.added.size()));
    EXPECT_EQ(pm->sostype[0], 1);
  }
}

// The model is that of the "no rows" case above, where one row is added, so an unchanged row count
// shows that the setting stopped the step. All three parameters are set in each round, so no case
// relies on the one before.
TEST_F(PrepSos1Rows, VubRowsNeedTheirSetting) {
  struct Case {
    const char *what;
    int vub;
    double bigm;
    int focus;
  } cases[] = {{"default", -1, -1, 0}, {"off", 0, -1, 0}, {"given big-M", 1, 1e4, 0}, {"numeric focus", 1, -1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(1, 3, {0, 0, 1}, "<", {5}, {0, 0, 0}, {50, 1, 5}, "CBC", {0, 1});
    ASSERT_NE(pm, nullptr);
    env()->TORV_PAR_PRESOS1VUB = c.vub;
    env()->PreSOS1BigM = c.bigm;
    env()->NumericFocus = c.focus;
    int m0 = pm->nrows;
    ASSERT_EQ(tvk::prepsos1vubrows(env(), pm, &counter), 0);
    EXPECT_EQ(pm->nrows, m0);
  }
}

// x - 1e7 z <= 0 with x in [0, 1e9]: x is at most 1e7, and 0 unless z is 1.
TEST_F(PrepSos1Rows, TwoEntryBigMRowBecomesAComplementedSos1) {
  PresolveModel *pm = work(1, 2, {1, -1e7}, "<", {0}, {0, 0}, {1e9, 1}, "CB");
  ASSERT_NE(pm, nullptr);
  env()->TORV_PAR_PREBIGMSOS1 = 1e6;
  ASSERT_EQ(tvk::prepbigmtosos1(env(), pm, &counter), 0);
  EXPECT_EQ(pm->ub[0], 1e7);
  ASSERT_EQ(pm->ncols, 3);
  EXPECT_EQ(pm->coltype[2], 'B');
  // Row 0 is reused to define the complement zc = 1 - z. At z = 0, zc is 1 and the SOS1 {x, zc}
  // holds x at 0; at z = 1, zc is 0 and x may reach its tightened bound 1e7.
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->rhs[0], 1.0);
  EXPECT_EQ(linkedrow(pm, 0), (Line{{1, 1.0}, {2, 1.0}}));
  ASSERT_EQ(pm->nsos, 1);
  EXPECT_EQ(sosmembers(pm, 0), (std::vector<int>{0, 2}));
  // The value 2e7 lies above the tightened bound but below the old 1e9; the original row forbids
  // it for both values of z, so the tighter bound loses nothing.
  sameprojection(pm, 2, {{0, 1, 5e6, 1e7, 2e7}, {0, 1}}, [](const std::vector<double> &v) {
    return v[0] - 1e7 * v[1] <= 0;
  });
}

// For 2x + 3y + 1e8 z <= 1e8 + 10 the result is 2x + 3y - s <= 10 with s in [0, 1e8] and SOS1 {s,
// z}: z = 1 forces s = 0, and z = 0 lets s supply the slack of 1e8. With -1e8 the slack belongs to
// z = 1 instead, so s is paired with the complement of z.
TEST_F(PrepSos1Rows, BigMRowsLoseTheirBinary) {
  struct Case {
    const char *what;
    int n;
    std::vector<double> a, lb, ub;
    const char *vtype;
    double rhs, threshold;
    int z;
    bool rewritten;
    double newrhs;
    bool complemented;
  } cases[] = {
      {"three entries, positive big-M", 3, {2, 3, 1e8}, {0, 0, 0}, {10, 10, 1}, "CCB", 1e8 + 10, 1e6, 2, true, 10,
       false},
      {"three entries, negative big-M", 3, {2, 3, -1e8}, {0, 0, 0}, {1e8, 1e8, 1}, "CCB", 10, 1e6, 2, true, 10,
       true},
      {"integer 0-1 column as the binary", 3, {2, 1e8, 3}, {0, 0, 0}, {10, 1, 10}, "CIC", 1e8 + 10, 1e6, 1, true,
       10, false},
      {"big coefficient on a general integer", 3, {2, 3, 1e8}, {0, 0, 0}, {10, 10, 2}, "CCI", 1e8 + 10, 1e6, 2,
       false, 0, false},
      {"ratio below the threshold", 3, {2, 3, 1e5}, {0, 0, 0}, {10, 10, 1}, "CCB", 1e5 + 10, 1e6, 2, false, 0,
       false},
      {"default threshold", 3, {2, 3, 1e8}, {0, 0, 0}, {10, 10, 1}, "CCB", 1e8 + 10, 1e100, 2, false, 0, false},
      {"two entries, z = 1 forces x = 0", 2, {1, 1e7}, {0, 0}, {5, 1}, "CB", 1, 1e6, 1, true, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(1, c.n, c.a, "<", {c.rhs}, c.lb, c.ub, c.vtype);
    ASSERT_NE(pm, nullptr);
    env()->TORV_PAR_PREBIGMSOS1 = c.threshold;
    // Copied before the call, since the step may change the row in place.
    Line row0 = linkedrow(pm, 0);
    ASSERT_EQ(tvk::prepbigmtosos1(env(), pm, &counter), 0);
    if (!c.rewritten) {
      EXPECT_EQ(pm->ncols, c.n);
      EXPECT_EQ(pm->nsos, 0);
      EXPECT_EQ(linkedrow(pm, 0), row0);
      continue;
    }
    ASSERT_EQ(pm->nsos, 1);
    EXPECT_NEAR(pm->rhs[0], c.newrhs, 1e-6);
    if (c.n == 2) {
      // The row stays; x is within 1 and the SOS ties x to z.
      EXPECT_EQ(linkedrow(pm, 0), row0);
      // As z >= 0, the row gives x <= 1, which replaces the bound 5.
      EXPECT_EQ(pm->ub[0], 1.0);
      EXPECT_EQ(sosmembers(pm, 0), (std::vector<int>{0, c.z}));
    } else {
      int y = c.n;
      EXPECT_EQ(pm->lb[y], 0.0);
      EXPECT_EQ(pm->ub[y], 1e8);
      EXPECT_EQ(pm->coltype[y], 'C');
      Line row = linkedrow(pm, 0);
      // The new column takes the place of the binary, so the number of entries stays the same.
      EXPECT_EQ(row.size(), static_cast<size_t>(c.n));
      for (auto [j, v] : row) EXPECT_NE(j, c.z);
      EXPECT_TRUE(std::find(row.begin(), row.end(), std::make_pair(y, -1.0)) != row.end());
      if (!c.complemented) {
        EXPECT_EQ(sosmembers(pm, 0), (std::vector<int>{y, c.z}));
      } else {
        int zc = c.n + 1;
        EXPECT_EQ(pm->coltype[zc], 'B');
        // Row 0 still carries the constraint here, so the complement needs a row of its own,
        // unlike in the two-entry case.
        ASSERT_EQ(pm->nrows, 2);
        EXPECT_EQ(pm->sense[1], '=');
        EXPECT_EQ(pm->rhs[1], 1.0);
        EXPECT_EQ(linkedrow(pm, 1), (Line{{c.z, 1.0}, {zc, 1.0}}));
        EXPECT_EQ(sosmembers(pm, 0), (std::vector<int>{y, zc}));
      }
    }
    // The binary and the column tied to it are marked as SOS1 members.
    for (int p = pm->sosbeg[0]; p < pm->sosend[0]; p++)
      EXPECT_TRUE(pm->colflags[pm->sosind[p]] & tvk::PCF_SOS1);
  }
}

// The rewritten rows allow exactly the points the big-M rows allowed.
TEST_F(PrepSos1Rows, RewrittenRowsKeepTheFeasibleSet) {
  struct Case {
    const char *what;
    std::vector<double> a, ub;
    double rhs;
  } cases[] = {
      {"positive big-M", {2, 3, 1e8}, {10, 10, 1}, 1e8 + 10},
      {"negative big-M", {2, 3, -1e8}, {1e8, 1e8, 1}, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = work(1, 3, c.a, "<", {c.rhs}, {0, 0, 0}, c.ub, "CCB");
    ASSERT_NE(pm, nullptr);
    env()->TORV_PAR_PREBIGMSOS1 = 1e6;
    ASSERT_EQ(tvk::prepbigmtosos1(env(), pm, &counter), 0);
    // Without a new column the comparison below would pass trivially on an untouched model.
    ASSERT_GT(pm->ncols, 3);
    std::vector<double> g = {0, 1, 2, 5, 10};
    // The large values test the side at z = 1: x = 5e7, y = 0 gives 1e8 and is allowed, while y =
    // 5 gives 1e8 + 15 and exceeds 1e8 + 10.
    if (c.ub[0] > 10) g.insert(g.end(), {1e7, 5e7});
    const std::vector<double> a = c.a;
    const double rhs = c.rhs;
    // Uses the same relative tolerance as rowholds. The grid and coefficients are whole numbers,
    // so a violated row misses by at least 1, well beyond the tolerance of 0.1.
    sameprojection(pm, 3, {g, g, {0, 1}}, [&](const std::vector<double> &v) {
      return a[0] * v[0] + a[1] * v[1] + a[2] * v[2] <= rhs + 1e-9 * (1 + std::fabs(rhs));
    });
  }
}

}  // namespace
