// Variable-bound lifting and smart disaggregation: hand models for each
// reduction, and generated integer models with variable-bound rows,
// clique-like rows and aggregated rows checked by brute-force enumeration
// (the working model keeps exactly the integer points of the original and
// its optimum) and by solves with presolve off.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepsubst.h"

namespace {

using tvktest::Dense;

// Dense '<' rows over columns with the given bounds and types.
Dense rows(std::vector<std::vector<double>> a, std::vector<double> rhs, std::vector<double> lb,
           std::vector<double> ub, std::string vtype) {
  Dense d;
  d.n = static_cast<int>(lb.size());
  for (auto &row : a) d.a.insert(d.a.end(), row.begin(), row.end());
  d.sense.assign(a.size(), '<');
  d.rhs = rhs;
  d.lb = lb;
  d.ub = ub;
  d.vtype = vtype;
  return d;
}

struct VubLift : tvktest::IntegerPoints {
  int lift(Dense &d) {
    EXPECT_TRUE(make(d));
    return tvk::prepvublift(pm, wenv(), &counter);
  }
  int disagg(Dense &d, int need) {
    EXPECT_TRUE(make(d));
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRESMARTDISAGG", need), 0);
    return tvk::prepsmartdisagg(pm, wenv());
  }
  std::vector<int> removedrows() const {
    std::vector<int> out;
    for (int r = 0; r < pm->nrows; r++)
      if (!live(r)) out.push_back(r);
    return out;
  }
  // The integer points and the optimum of d are those of the working model.
  void expectsame(Dense &d) {
    if (d.obj.empty()) d.obj.assign(d.n, 0.0);
    expectsamepoints(d);
    double best = tvktest::bruteoptimum(d);
    double reduced = reducedoptimum(d);
    EXPECT_EQ(std::isnan(best), std::isnan(reduced));
    if (!std::isnan(best)) {
      EXPECT_NEAR(reduced, best, 1e-9);
    }
  }
};

TEST_F(VubLift, PairsOnOneBinaryMoveTheBoundOrDropTheWeakerRow) {
  struct Case {
    const char *name;
    Dense d;
    double lb, ub;             // of x (column 0) afterwards
    std::vector<int> removed;  // rows removed
  };
  std::vector<Case> cases = {
      {"x <= 4 + 6z and x <= 10 - 6z cap x at 4", rows({{1, -6}, {1, 6}}, {4, 10}, {0, 0}, {10, 1}, "IB"), 0, 4, {}},
      {"unequal cuts move the bound by the smaller", rows({{1, -6}, {1, 3}}, {4, 10}, {0, 0}, {10, 1}, "IB"), 0, 7,
       {}},
      {"scaled rows read by their ratio", rows({{2, -12}, {3, 18}}, {8, 30}, {0, 0}, {10, 1}, "IB"), 0, 4, {}},
      {"x >= 3z and x >= 3 - 3z lift x to 3", rows({{-1, 3}, {-1, -3}}, {0, -3}, {0, 0}, {10, 1}, "IB"), 3, 10, {}},
      {"an integer lower bound rounds up", rows({{-1, 2.5}, {-1, -2.5}}, {0, -2.5}, {0, 0}, {10, 1}, "IB"), 3, 10,
       {}},
      {"two cuts for z = 1: the smaller goes", rows({{1, 6}, {1, 4}}, {10, 10}, {0, 0}, {10, 1}, "IB"), 0, 10, {1}},
      {"two cuts for z = 0: the smaller goes", rows({{1, -2}, {1, -5}}, {8, 5}, {0, 0}, {10, 1}, "IB"), 0, 10, {0}},
      {"a row that does not free x at z on is no variable bound", rows({{1, -6}, {1, 6}}, {3, 10}, {0, 0}, {10, 1},
                                                                       "IB"),
       0, 10, {}},
      {"rows on different binaries are left", rows({{1, -6, 0}, {1, 0, 6}}, {4, 10}, {0, 0, 0}, {10, 1, 1}, "IBB"), 0,
       10, {}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int j = 0; j < c.d.n; j++) c.d.obj.push_back(j == 0 ? -1.0 : 0.5);
    ASSERT_EQ(lift(c.d), 0);
    EXPECT_EQ(pm->lb[0], c.lb);
    EXPECT_EQ(pm->ub[0], c.ub);
    EXPECT_EQ(pm->nbndtight, c.lb != 0 || c.ub != 10 ? 1 : 0);
    EXPECT_EQ(removedrows(), c.removed);
    expectsame(c.d);
  }
}

// The cap of a continuous column is not rounded down to an integer: x may
// reach 4.5 when z = 0.
TEST_F(VubLift, ContinuousUpperBoundIsNotRounded) {
  Dense d = rows({{1, -5.5}, {1, 5.5}}, {4.5, 10}, {0, 0}, {10, 1}, "CB");
  ASSERT_EQ(lift(d), 0);
  EXPECT_EQ(pm->ub[0], 4.5);
  EXPECT_TRUE(tvktest::meetsworking(pm, {4.5, 0}));
  EXPECT_TRUE(tvktest::meetsworking(pm, {4.5, 1}));
}

TEST_F(VubLift, ExclusiveBinariesMergeTheirRows) {
  struct Case {
    const char *name;
    Dense d;
    std::vector<int> removed;
    Line merged;  // row 0 afterwards
  };
  using L = Line;
  std::vector<Case> cases = {
      {"x + 5 z1 <= 5, x + 5 z2 <= 5, z1 + z2 <= 1",
       rows({{1, 5, 0}, {1, 0, 5}, {0, 1, 1}}, {5, 5, 1}, {0, 0, 0}, {5, 1, 1}, "IBB"), {1}, L{{0, 1}, {1, 5}, {2, 5}}},
      {"rows scaled apart are divided by their x coefficient",
       rows({{2, 10, 0}, {3, 0, 15}, {0, 1, 1}}, {10, 15, 1}, {0, 0, 0}, {5, 1, 1}, "IBB"), {1},
       L{{0, 1}, {1, 5}, {2, 5}}},
      {"cuts at z = 0 merge over a row that lets at most one binary be 0",
       rows({{1, -2, 0, 0}, {1, 0, -3, 0}, {1, 0, 0, -1}, {0, -1, -1, -1}}, {3, 2, 4, -2}, {0, 0, 0, 0},
            {5, 1, 1, 1}, "IBBB"),
       {1, 2}, L{{0, 1}, {1, -2}, {2, -3}, {3, -1}}},
      {"lower-type rows merge over an equation read on its other side", [] {
         // z1 + z2 + y = 1 with y in [-1, 0]: at most one of z1, z2 is 0.
         Dense d = rows({{-1, -2, 0, 0}, {-1, 0, -3, 0}, {0, 1, 1, 1}}, {-2, -3, 1}, {0, 0, 0, -1}, {5, 1, 1, 0},
                        "IBBC");
         d.sense[2] = '=';
         return d;
       }(),
       {1}, L{{0, -1}, {1, -2}, {2, -3}}},
      {"x <= 5 z1 and x <= 5 z2 cut at the wrong values",
       rows({{1, -5, 0}, {1, 0, -5}, {0, 1, 1}}, {0, 0, 1}, {0, 0, 0}, {5, 1, 1}, "IBB"), {}, L{{0, 1}, {1, -5}}},
      {"no clique-like row, no merge", rows({{1, 5, 0}, {1, 0, 5}, {0, 1, 2}}, {5, 5, 2}, {0, 0, 0}, {5, 1, 1}, "IBB"),
       {}, L{{0, 1}, {1, 5}}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int j = 0; j < c.d.n; j++) c.d.obj.push_back(j == 0 ? -1.0 : 0.25 * j);
    ASSERT_EQ(lift(c.d), 0);
    EXPECT_EQ(removedrows(), c.removed);
    Line got = linkedrow(pm, 0);
    ASSERT_EQ(got.size(), c.merged.size());
    for (size_t k = 0; k < got.size(); k++) {
      EXPECT_EQ(got[k].first, c.merged[k].first);
      EXPECT_NEAR(got[k].second, c.merged[k].second, 1e-12);
    }
    expectsame(c.d);
  }
}

TEST_F(VubLift, AllBinaryModelIsLeftAlone) {
  Dense d = rows({{1, -1, 0}, {1, 1, 0}, {0, 1, 1}}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB");
  ASSERT_EQ(lift(d), 0);
  EXPECT_TRUE(removedrows().empty());
  EXPECT_EQ(pm->nbndtight, 0);
  EXPECT_EQ(linkedrow(pm, 0), (Line{{0, 1}, {1, -1}}));
}

// Two general integers in [0, 6] and four binaries: variable-bound rows of
// every orientation and sign (many on a shared binary), clique-like rows
// of both kinds and a knapsack row.
Dense vubmodel(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = 6;
  d.vtype = "IIBBBB";
  d.lb = {0, static_cast<double>(pick(0, 1)), 0, 0, 0, 0};
  d.ub = {6, static_cast<double>(pick(4, 6)), 1, 1, 1, 1};
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-4, 4));
  auto addrow = [&](std::vector<double> row, double rhs, char sense = '<') {
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back(sense);
    d.rhs.push_back(rhs);
  };
  for (int k = 0, count = pick(3, 7); k < count; k++) {
    int x = pick(0, 1), z = pick(2, 3 + (k % 2) * 2);
    double lo = d.lb[x], hi = d.ub[x], r = pick(1, 5), s = pick(1, 3);
    bool upper = pick(0, 1), positive = pick(0, 1);
    std::vector<double> row(d.n, 0.0);
    row[x] = upper ? s : -s;
    row[z] = positive ? s * r : -s * r;
    double side = upper ? hi : -lo;
    addrow(row, s * (side - (positive ? 0 : r)));
  }
  for (int k = 0, count = pick(1, 2); k < count; k++) {
    std::vector<double> row(d.n, 0.0);
    int a = pick(2, 5), b = pick(2, 5);
    if (a == b) continue;
    switch (pick(0, 2)) {
      case 0: row[a] = row[b] = 1, addrow(row, 1); break;
      case 1: row[a] = row[b] = -1, addrow(row, -1); break;
      default: row[a] = row[b] = 1, addrow(row, 1, '='); break;
    }
  }
  std::vector<double> knap(d.n, 0.0);
  for (int j = 0; j < d.n; j++) knap[j] = pick(0, 3);
  addrow(knap, pick(6, 14));
  return d;
}

TEST_F(VubLift, GeneratedModelsKeepTheirIntegerPointsAndOptimum) {
  int lifted = 0, removed = 0;
  for (unsigned seed = 1; seed <= 120; seed++) {
    SCOPED_TRACE(seed);
    Dense d = vubmodel(seed);
    ASSERT_EQ(lift(d), 0);
    lifted += pm->nbndtight;
    removed += static_cast<int>(removedrows().size());
    expectsame(d);
  }
  // A generator that never lifts or merges would test little.
  EXPECT_GT(lifted, 20);
  EXPECT_GT(removed, 20);
}

// Aggregated rows x + y_k + 2 z_k <= 2 (z_k on pins x and y_k at 0) over k
// binaries of which at most one is on (any two when weight is 1/2); the
// complemented forms when flipped: z_k = 0 is on, and x enters negated
// (pinned at its upper bound).
Dense aggregated(int k, bool complementz, bool complementx, double weight = 1) {
  Dense d;
  d.n = 1 + 2 * k;  // x, y_1..y_k, z_1..z_k
  d.vtype.assign(d.n, 'B');
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  for (int i = 0; i < k; i++) {
    std::vector<double> row(d.n, 0.0);
    row[0] = complementx ? -1 : 1;
    row[1 + i] = 1;
    row[1 + k + i] = complementz ? -2 : 2;
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back('<');
    d.rhs.push_back((complementz ? 0 : 2) - (complementx ? 1 : 0));
  }
  std::vector<double> clique(d.n, 0.0);
  for (int i = 0; i < k; i++) clique[1 + k + i] = complementz ? -weight : weight;
  d.a.insert(d.a.end(), clique.begin(), clique.end());
  d.sense.push_back('<');
  d.rhs.push_back(complementz ? 1 - k : 1);
  for (int j = 0; j < d.n; j++) d.obj.push_back(j == 0 ? -2.0 : (j <= k ? -1.0 : -1.5));
  return d;
}

TEST_F(VubLift, SmartDisaggregationSplitsACommonColumn) {
  struct Case {
    const char *name;
    int k, need;
    bool complementz, complementx;
    double weight;  // of the binaries in the exclusive row
    Line added;  // the new row; empty when none
    double rhs;
  };
  using L = Line;
  std::vector<Case> cases = {
      {"five rows at the default", 5, 5, false, false, 1, L{{0, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, 1},
      {"complemented controlling binaries", 5, 5, true, false, 1, L{{0, 1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1}},
       -4},
      {"x pinned at its upper bound", 5, 5, false, true, 1, L{{0, -1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, 0},
      {"four rows are too few at five", 4, 5, false, false, 1, L{}, 0},
      {"binaries that may be on together are not exclusive", 5, 5, false, false, 0.5, L{}, 0},
      {"four rows are enough at four", 4, 4, false, false, 1, L{{0, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}, 1},
      {"a setting of 1 does not run", 5, 1, false, false, 1, L{}, 0},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = aggregated(c.k, c.complementz, c.complementx, c.weight);
    int m0 = d.m();
    ASSERT_EQ(disagg(d, c.need), 0);
    if (c.added.empty()) {
      EXPECT_EQ(pm->nrows, m0);
      for (int i = 0; i < c.k; i++) EXPECT_EQ(pm->rowcnt[i], 3);
    } else {
      ASSERT_EQ(pm->nrows, m0 + 1);
      EXPECT_EQ(linkedrow(pm, m0), c.added);
      EXPECT_EQ(pm->rhs[m0], c.rhs);
      for (int i = 0; i < c.k; i++) {
        EXPECT_EQ(linkedrow(pm, i), (L{{1 + i, 1}, {1 + c.k + i, c.complementz ? -2.0 : 2.0}}));
        EXPECT_EQ(pm->rhs[i], c.complementz ? 0 : 2);
      }
    }
    expectsame(d);
  }
}

// Aggregated rows over a pool of columns, one or two exclusive rows over
// the controlling binaries, and noise rows.
Dense disaggmodel(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  const int nz = 5, nx = 3;
  d.n = nz + nx;  // z_0..z_4, then x_0..x_2 (x_2 a general integer in [0, 2])
  d.vtype = "BBBBBBBI";
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  d.ub[7] = 2;
  d.lb[7] = pick(0, 1);
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-3, 3));
  auto addrow = [&](std::vector<double> row, double rhs, char sense = '<') {
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back(sense);
    d.rhs.push_back(rhs);
  };
  for (int i = 0; i < nz; i++) {
    std::vector<double> row(d.n, 0.0);
    double minx = 0, maxx = 0;
    for (int j = nz; j < d.n; j++) {
      if (pick(0, 4) == 0) continue;
      double a = pick(0, 1) ? pick(1, 2) : -pick(1, 2);
      row[j] = a;
      minx += a * (a > 0 ? d.lb[j] : d.ub[j]);
      maxx += a * (a > 0 ? d.ub[j] : d.lb[j]);
    }
    double range = maxx - minx;
    if (range == 0) continue;
    // On pins the x terms at their minimum, off leaves the row slack.
    if (pick(0, 1)) row[i] = range, addrow(row, maxx);
    else row[i] = -range, addrow(row, minx);
  }
  std::vector<double> ex(d.n, 0.0);
  switch (pick(0, 2)) {
    case 0:
      // Binaries of weight 1/2 may be on together and with none of weight 1;
      // those left out are free.
      for (int i = 0; i < nz; i++) ex[i] = pick(0, 3) == 0 ? 0 : pick(0, 1) ? 1 : 0.5;
      addrow(ex, 1);
      break;
    case 1:
      for (int i = 0; i < nz; i++) ex[i] = -1;
      addrow(ex, 1 - nz);
      break;
    default:
      for (int i = 0; i < nz; i++) ex[i] = pick(0, 1) ? 1 : -1;
      {
        int neg = 0;
        for (int i = 0; i < nz; i++) neg += ex[i] < 0;
        addrow(ex, 1 - neg, '=');
      }
  }
  std::vector<double> knap(d.n, 0.0);
  for (int j = 0; j < d.n; j++) knap[j] = pick(0, 2);
  addrow(knap, pick(4, 9));
  return d;
}

TEST_F(VubLift, GeneratedAggregatedRowsKeepTheirIntegerPointsAndOptimum) {
  int split = 0;
  for (unsigned seed = 1; seed <= 120; seed++) {
    SCOPED_TRACE(seed);
    Dense d = disaggmodel(seed);
    int m0 = d.m();
    ASSERT_EQ(disagg(d, 2), 0);
    split += pm->nrows - m0;
    expectsame(d);
  }
  EXPECT_GT(split, 40);
}

TEST_F(VubLift, MipsSolvedWithEitherPassOffKeepTheirOptimum) {
  for (unsigned seed = 1; seed <= 20; seed++) {
    SCOPED_TRACE(seed);
    for (Dense d : {vubmodel(700 + seed), disaggmodel(700 + seed)}) {
      double best = tvktest::bruteoptimum(d);
      std::vector<double> got = {solved(d, {}), solved(d, {{"TORV_PAR_PREVUBLIFT", 0}}),
                                 solved(d, {{"TORV_PAR_PRESMARTDISAGG", 0}}),
                                 solved(d, {{"TORV_PAR_PRESMARTDISAGG", 2}}), solved(d, {{"Presolve", 0}})};
      for (double v : got) {
        EXPECT_EQ(std::isnan(best), std::isnan(v));
        if (!std::isnan(best)) {
          EXPECT_NEAR(v, best, 1e-6);
        }
      }
    }
  }
}

// One of nz options (at most one binary on) switches off the continuous
// columns of its row: sum a_j x_j + (sum a_j ub_j) z_k <= sum a_j ub_j,
// with knapsack rows over everything.
Dense choice(unsigned seed, int nz, int nx) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = nz + nx;
  d.vtype = std::string(nz, 'B') + std::string(nx, 'C');
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  for (int j = nz; j < d.n; j++) d.ub[j] = pick(1, 4);
  for (int j = 0; j < d.n; j++) d.obj.push_back(-pick(1, 9));
  auto addrow = [&](std::vector<double> row, double rhs, char sense = '<') {
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back(sense);
    d.rhs.push_back(rhs);
  };
  for (int k = 0; k < nz; k++) {
    std::vector<double> row(d.n, 0.0);
    double sum = 0;
    for (int j = nz; j < d.n; j++) {
      if (pick(0, 3) == 0) continue;
      row[j] = pick(1, 5);
      sum += row[j] * d.ub[j];
    }
    row[k] = sum;
    addrow(row, sum);
  }
  std::vector<double> ex(d.n, 0.0);
  for (int k = 0; k < nz; k++) ex[k] = 1;
  addrow(ex, 1);
  for (int t = 0; t < 3; t++) {
    std::vector<double> knap(d.n, 0.0);
    for (int j = 0; j < d.n; j++) knap[j] = pick(0, 7);
    addrow(knap, pick(10, 30));
  }
  return d;
}
TEST_F(VubLift, ChoiceModelsKeepTheirOptimumThroughTheWholePresolve) {
  // Rows of the presolved model at the given setting of the split.
  auto presolvedrows = [&](Dense &d, int setting) {
    TVKmodel *s = loaddense(d);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(s), "TORV_PAR_PRESMARTDISAGG", setting), 0);
    TVKmodel *p = nullptr;
    EXPECT_EQ(TVKpresolvemodel(s, &p), 0);
    int rows = -1;
    if (p) TVKgetintattr(p, "NumConstrs", &rows);
    TVKfreemodel(p);
    return rows;
  };
  int changed = 0;
  for (unsigned seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    Dense d = choice(seed, 6, 12);
    changed += presolvedrows(d, 5) != presolvedrows(d, 0);
    double plain = solved(d, {{"Presolve", 0}});
    ASSERT_FALSE(std::isnan(plain));
    EXPECT_NEAR(solved(d, {}), plain, 1e-6);
    EXPECT_NEAR(solved(d, {{"TORV_PAR_PRESMARTDISAGG", 0}}), plain, 1e-6);
  }
  // The split reaches some of these models through the whole presolve.
  EXPECT_GT(changed, 0);
}

}  // namespace
