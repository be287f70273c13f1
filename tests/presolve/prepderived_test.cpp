// Derived column elimination: a column goes with its rows just when every
// assignment of the other columns that the remaining rows allow leaves a
// value for it. Each case is checked against the original rows by brute
// force over the integer points of the other columns, and the postsolved
// optimum of the reduced model against a solve without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepderived.h"
#include "presolve/redlog.h"

namespace {

using tvktest::Dense;

constexpr double INF = 1e30;

// Some value of column j meets every row of d at the other columns' values x.
bool roomfor(const Dense &d, int j, std::vector<double> x) {
  if (d.vtype[j] != 'C') {
    for (double v = d.lb[j]; v <= d.ub[j]; v += 1) {
      x[j] = v;
      if (tvktest::meets(d, x, 1e-9)) return true;
    }
    return false;
  }
  double lo = d.lb[j], hi = d.ub[j];
  for (int i = 0; i < d.m(); i++) {
    double a = d.at(i, j), rest = d.rhs[i];
    for (int k = 0; k < d.n; k++)
      if (k != j) rest -= d.at(i, k) * x[k];
    if (a == 0) {
      if ((d.sense[i] != '>' && rest < -1e-9) || (d.sense[i] != '<' && rest > 1e-9)) return false;
      continue;
    }
    double w = rest / a;
    bool caps = d.sense[i] == '=' || (d.sense[i] == '<') == (a > 0);
    bool floors = d.sense[i] == '=' || (d.sense[i] == '<') != (a > 0);
    if (caps) hi = std::fmin(hi, w);
    if (floors) lo = std::fmax(lo, w);
  }
  return lo <= hi + 1e-9;
}

struct Derived : tvktest::IntegerPoints {
  std::vector<int> removedcols() const {
    std::vector<int> out;
    for (int j = 0; j < pm->ncols; j++)
      if (pm->colcnt[j] < 0) out.push_back(j);
    return out;
  }
  // The integer points of the other columns that the working model keeps
  // are exactly those that leave a value for the removed column j.
  void expectsameprojection(Dense &d, int j) {
    Dense box = d;
    box.lb[j] = box.ub[j] = 0;
    int differ = 0;
    tvktest::eachpoint(box, [&](const std::vector<double> &x) {
      std::vector<double> y = x;
      y[j] = pm->lb[j];
      if (roomfor(d, j, x) != tvktest::meetsworking(pm, y) && differ++ < 3) {
        std::string s;
        for (double v : x) s += std::to_string(v) + " ";
        ADD_FAILURE() << "point " << s << (roomfor(d, j, x) ? "cut off" : "let in");
      }
    });
    EXPECT_EQ(differ, 0);
  }
  // The reduced model solved without presolve and its point mapped back:
  // it meets d to 1e-6 and its cost is the optimum of d solved without
  // presolve.
  void expectpostsolvedoptimum(Dense &d) {
    tvk::Model *M = reinterpret_cast<tvk::Model *>(h);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    ASSERT_NE(M->presolved, nullptr);
    TVKmodel *ph = reinterpret_cast<TVKmodel *>(M->presolved);
    TVKsetintparam(TVKgetenv(ph), "Presolve", 0);
    TVKsetintparam(TVKgetenv(ph), "OutputFlag", 0);
    ASSERT_EQ(TVKoptimize(ph), 0);
    int status = 0;
    TVKgetintattr(ph, "Status", &status);
    ASSERT_EQ(status, TVK_OPTIMAL);
    std::vector<double> px(static_cast<size_t>(M->presolved->pdata->numvars)), x(static_cast<size_t>(d.n));
    TVKgetdblattrarray(ph, "X", 0, static_cast<int>(px.size()), px.data());
    ASSERT_EQ(tvk::uncrushsol(M, px.data(), x.data(), d.n), 0);
    EXPECT_TRUE(tvktest::meets(d, x, 1e-6));
    double c = 0;
    for (int j = 0; j < d.n; j++) c += d.obj[j] * x[j];
    EXPECT_NEAR(c, solved(d, {{"Presolve", 0}}), 1e-6);
  }
  // Runs one of the two routines on d and checks what it removed.
  void runcase(Dense d, int (*reduce)(tvk::PresolveModel *, tvk::Env *), int removed) {
    ASSERT_TRUE(make(d));
    int rows = pm->nrowsdel;
    double work = counter.work;
    ASSERT_EQ(reduce(pm, wenv()), 0);
    EXPECT_GT(counter.work, work);
    EXPECT_EQ(removedcols(), removed < 0 ? std::vector<int>{} : std::vector<int>{removed});
    if (removed < 0) {
      EXPECT_EQ(pm->nrowsdel, rows);
      return;
    }
    ASSERT_NE(pm->loghead, nullptr);
    EXPECT_EQ(pm->ncolsdel, 1);
    expectsameprojection(d, removed);
    expectpostsolvedoptimum(d);
  }
};

struct Case {
  const char *name;
  Dense d;
  int removed;  // the column removed, -1 none
};

// Columns j, x, y (binary unless typed otherwise), j first.
Dense jxy(std::vector<double> a, std::string sense, std::vector<double> rhs, double ubj, std::string vtype = "CBB",
          std::vector<double> obj = {0, 1, 1}) {
  Dense d;
  d.n = 3;
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb = {0, 0, 0};
  d.ub = {ubj, 1, 1};
  d.obj = std::move(obj);
  d.vtype = std::move(vtype);
  return d;
}

TEST_F(Derived, RemovesAColumnJustWhenEveryNeighbourValueLeavesRoom) {
  // j - x in [0, 1] for an integer x of range 6 or 2001.
  Dense wide = jxy({-1, 1, 0, 1, -1, 0}, "<<", {0, 1}, 3000, "III", {0, 1, 0});
  wide.ub = {3000, 5, 0};
  Dense toowide = wide;
  toowide.ub[1] = 2000;
  // j >= y, j <= 5: y only pushes j up, so it is held at its upper bound.
  Dense held = jxy({-1, 0, 1, 1, 0, 0}, "<<", {0, 5}, 5, "CBI", {0, 1, -1});
  held.ub[2] = 4;
  Dense heldover = held;
  heldover.ub[2] = 6;
  Dense heldfree = held;
  heldfree.ub[2] = INF;
  heldfree.obj[2] = 0;
  const std::vector<Case> cases = {
      {"every assignment leaves room", jxy({1, 1, 0, 1, 0, -1}, "><", {1, 5}, 10), 0},
      {"no value at x = y = 0", jxy({1, -1, -1, -1, -1, 0}, "<<", {0, -0.5}, 1), -1},
      {"cost without an equality row", jxy({1, 1, 0, 1, 0, -1}, "><", {1, 5}, 10, "CBB", {1, 1, 1}), -1},
      {"integer j meets a half-open range", jxy({2, -1, 0, 2, -1, 0}, "><", {0, 1}, 1, "IBB"), 0},
      {"integer j finds no integer in [1/3, 2/3]", jxy({3, -1, 0, 3, -1, 0}, "><", {0, 1}, 1, "IBB"), -1},
      {"continuous j fills [1/3, 2/3]", jxy({3, -1, 0, 3, -1, 0}, "><", {0, 1}, 1, "CBB"), 0},
      {"two-sided integer neighbour within the enumeration", wide, 0},
      {"two-sided neighbour of range 2000", toowide, -1},
      {"one-sided neighbour held at its worst bound", held, 0},
      {"worst bound of the held neighbour beyond j", heldover, -1},
      {"held neighbour without a worst bound", heldfree, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runcase(c.d, tvk::prepderived, c.removed);
  }
}

TEST_F(Derived, CostMovesThroughTheEqualityRow) {
  // 2 j + 3 x = 4, j - y <= 5, cost 2 j + x: x's cost drops by 3 and the
  // objective constant grows by 4.
  Dense d = jxy({2, 3, 0, 1, 0, -1}, "=<", {4, 5}, 10, "CBB", {2, 1, 0});
  ASSERT_TRUE(make(d));
  ASSERT_EQ(tvk::prepderived(pm, wenv()), 0);
  EXPECT_EQ(removedcols(), std::vector<int>{0});
  EXPECT_DOUBLE_EQ(pm->obj[1], -2.0);
  EXPECT_DOUBLE_EQ(pm->obj[0], 0.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 4.0);
  expectsameprojection(d, 0);
  expectpostsolvedoptimum(d);
}

TEST_F(Derived, NoGoodRowsTakeThePlaceOfTheColumnsRows) {
  struct NoGood {
    const char *name;
    Dense d;
    int removed;
    Line reused;  // the one of rows 0 and 1 that stays
    double rhs;
  };
  // j in [0, 1]: j <= x + y, j >= 0.5 - x: only x = y = 0 leaves no value.
  Dense one = jxy({1, -1, -1, -1, -1, 0}, "<<", {0, -0.5}, 1);
  // j <= x + 0.1 - 0.1 y, j >= 0.5 - 0.2 y: both assignments with x = 0
  // fail and merge into the cube x = 0.
  Dense merged = jxy({1, -1, 0.1, 1, 0, 0.2}, "<>", {0.1, 0.5}, 1);
  // j <= s - 0.5 and j >= 1.1 (s - 1) for s = x + y + w fails at s = 0, 2
  // and 3: more cubes than rows.
  Dense parity;
  parity.n = 4;
  parity.a = {1, -1, -1, -1, -1, 1.1, 1.1, 1.1};
  parity.sense = "<<";
  parity.rhs = {-0.5, 1.1};
  parity.lb = {0, 0, 0, 0};
  parity.ub = {1, 1, 1, 1};
  parity.obj = {0, 1, 2, 3};
  parity.vtype = "CBBB";
  const std::vector<NoGood> cases = {
      {"one failing assignment", one, 0, {{1, -1.0}, {2, -1.0}}, -1},
      {"two assignments merged", merged, 0, {{1, -1.0}}, -1},
      {"three cubes for two rows", parity, -1, {}, 0},
  };
  for (const NoGood &c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = c.d;
    ASSERT_TRUE(make(d));
    ASSERT_EQ(tvk::prepderived(pm, wenv()), 0);
    EXPECT_TRUE(removedcols().empty());
    ASSERT_EQ(tvk::prepderivednogood(pm, wenv()), 0);
    EXPECT_EQ(removedcols(), c.removed < 0 ? std::vector<int>{} : std::vector<int>{c.removed});
    if (c.removed < 0) {
      EXPECT_EQ(pm->nrowsdel, 0);
      continue;
    }
    ASSERT_NE(pm->rowcnt[0] >= 0, pm->rowcnt[1] >= 0);
    int kept = pm->rowcnt[0] >= 0 ? 0 : 1;
    EXPECT_EQ(linkedrow(pm, kept), c.reused);
    EXPECT_EQ(pm->sense[kept], '<');
    EXPECT_EQ(pm->rhs[kept], c.rhs);
    EXPECT_EQ(pm->nrowsdel, 1);
    expectsameprojection(d, c.removed);
    expectpostsolvedoptimum(d);
  }
}

TEST_F(Derived, NoAssignmentLeavingRoomLeavesAnEmptyRowThatCannotHold) {
  // j + x + y >= 4 with j in [0, 1]: every assignment fails, the four
  // cubes merge into one that cares for nothing, and the row left is
  // 0 <= -1, which the empty-row pass reports as infeasible.
  Dense d = jxy({1, 1, 1, 1, -1, 0}, "><", {4, 1}, 1);
  ASSERT_TRUE(make(d));
  ASSERT_EQ(tvk::prepderivednogood(pm, wenv()), 0);
  EXPECT_EQ(removedcols(), std::vector<int>{0});
  int kept = pm->rowcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(pm->rowcnt[kept], 0);
  EXPECT_EQ(pm->rhs[kept], -1.0);
  EXPECT_EQ(tvk::prepremoveemptyrows(pm, wenv()), 3);
  EXPECT_TRUE(std::isnan(solved(d, {})));
}

// Generated lot-sizing-like models: binaries x_k set up capacity, a
// continuous stock s_t carries demand over, and a continuous overflow
// column v_t sits in two short rows with the binaries. Solved through the
// library with its default settings, every reported point meets the rows
// and the optimum is that of a solve without presolve.
Dense generated(std::mt19937 &rng) {
  std::uniform_int_distribution<int> coef(1, 4), cost(1, 9);
  const int T = 3;
  Dense d;
  d.n = 3 * T;  // x_t, s_t, v_t
  for (int t = 0; t < T; t++) {
    d.lb.insert(d.lb.end(), {0, 0, 0});
    d.ub.insert(d.ub.end(), {1, 8, 6});
    d.obj.insert(d.obj.end(), {static_cast<double>(cost(rng)), 1, 0});
    d.vtype += "BCC";
  }
  auto row = [&](std::vector<std::pair<int, double>> e, char s, double r) {
    std::vector<double> a(static_cast<size_t>(d.n), 0.0);
    for (auto [k, v] : e) a[static_cast<size_t>(k)] = v;
    d.a.insert(d.a.end(), a.begin(), a.end());
    d.sense += s;
    d.rhs.push_back(r);
  };
  for (int t = 0; t < T; t++) {
    int x = 3 * t, s = x + 1, v = x + 2;
    double cap = coef(rng) + 4, dem = coef(rng);
    std::vector<std::pair<int, double>> bal = {{x, cap}, {s, -1}};
    if (t > 0) bal.emplace_back(s - 3, 1);
    row(bal, '>', dem);
    row({{v, 1}, {x, -cap}}, '<', 1);
    row({{v, 1}, {x == 0 ? x + 3 : x - 3, static_cast<double>(coef(rng))}}, '>', 0.5);
  }
  return d;
}

TEST_F(Derived, GeneratedModelsSolveToTheOptimumWithoutPresolve) {
  std::mt19937 rng(74);
  int found = 0;
  for (int trial = 0; trial < 6; trial++) {
    SCOPED_TRACE(trial);
    Dense d = generated(rng);
    ASSERT_TRUE(make(d));
    ASSERT_EQ(tvk::prepderived(pm, wenv()), 0);
    ASSERT_EQ(tvk::prepderivednogood(pm, wenv()), 0);
    found += static_cast<int>(removedcols().size());
    if (!removedcols().empty()) expectpostsolvedoptimum(d);
    double plain = solved(d, {{"Presolve", 0}});
    ASSERT_FALSE(std::isnan(plain));
    EXPECT_NEAR(solved(d, {}), plain, 1e-6);
  }
  EXPECT_GT(found, 0);
}

}  // namespace
