// Merging of variable-bound rows: pairs of rows that pin one column through
// a binary, rows that absorb the variable-bound rows of their columns, and
// generated facility-location models checked by enumeration (every
// feasible point still meets the reduced model, the optimum is kept and
// the point mapped back meets the original rows) and by full solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepmergevub.h"
#include "presolve/prepsubst.h"

namespace {

using tvktest::Dense;

Dense rows(std::vector<std::vector<double>> a, std::vector<double> rhs, std::vector<double> lb,
           std::vector<double> ub, std::string vtype, std::vector<double> obj) {
  Dense d;
  d.n = static_cast<int>(lb.size());
  for (auto &row : a) d.a.insert(d.a.end(), row.begin(), row.end());
  d.sense.assign(a.size(), '<');
  d.rhs = rhs;
  d.lb = lb;
  d.ub = ub;
  d.vtype = vtype;
  d.obj = obj;
  return d;
}

struct MergeVubs : tvktest::IntegerPoints {
  int run(Dense &d) {
    EXPECT_TRUE(make(d));
    return tvk::prepmergevubs(wenv(), pm, nullptr);
  }
  std::vector<int> removedrows() const {
    std::vector<int> out;
    for (int r = 0; r < pm->nrows; r++)
      if (!live(r)) out.push_back(r);
    return out;
  }
  std::vector<int> substituted() const {
    std::vector<int> out;
    for (int j = 0; j < pm->ncols; j++)
      if (pm->colcnt[j] == -3) out.push_back(j);
    return out;
  }
  std::map<int, double> fixed() const {
    std::map<int, double> out;
    for (int j = 0; j < pm->ncols; j++)
      if (pm->colcnt[j] == -2) out[j] = pm->lb[j];
    return out;
  }
  // Every integer point that meets d meets the reduced model on the
  // columns it keeps (a substituted column keeps its value, which the
  // substitution gives at every feasible point).
  void expectprojectionkept(const Dense &d) {
    int lost = 0;
    tvktest::eachpoint(d, [&](const std::vector<double> &x) {
      if (tvktest::meets(d, x) && !tvktest::meetsworking(pm, x) && lost++ < 3) {
        std::string s;
        for (double v : x) s += std::to_string(static_cast<int>(v)) + " ";
        ADD_FAILURE() << "feasible point " << s << "cut off";
      }
    });
    EXPECT_EQ(lost, 0);
  }
  // The checks every reduced model passes; without a substitution the
  // integer points are exactly those of d.
  void expectvalid(Dense &d, double best) {
    if (substituted().empty()) {
      expectsamepoints(d);
    } else {
      expectprojectionkept(d);
    }
    double got = reducedoptimum(d);
    EXPECT_EQ(std::isnan(got), std::isnan(best));
    if (!std::isnan(best)) {
      EXPECT_NEAR(got, best, 1e-9);
    }
  }
};

struct PairCase {
  const char *name;
  Dense d;
  std::vector<int> removed;
  std::map<int, double> fixed;
  std::vector<int> substituted;
};

// x in [0, 5] (column 0) and the binary z (column 1) unless stated.
TEST_F(MergeVubs, PairsOfRowsFixSubstituteOrRemove) {
  auto xz = [](std::vector<std::vector<double>> a, std::vector<double> rhs) {
    return rows(a, rhs, {0, 0}, {5, 1}, "IB", {-1, 2});
  };
  std::vector<PairCase> cases = {
      {"z = 0 pins x at 0 and z = 1 at 5: x = 5 z", xz({{1, -5}, {-1, 5}}, {0, 0}), {}, {}, {0}},
      {"z = 0 pins x at 5 and z = 1 at 0: x = 5 - 5 z", xz({{-1, -5}, {1, 5}}, {-5, 5}), {}, {}, {0}},
      {"a duplicate row goes", xz({{1, -5}, {2, -10}}, {0, 0}), {1}, {}, {}},
      {"both values of z pin x at 0", xz({{1, -5}, {1, 5}}, {0, 5}), {}, {{0, 0.0}}, {}},
      {"both values of z pin x at 5", xz({{-1, 5}, {-1, -5}}, {0, -5}), {}, {{0, 5.0}}, {}},
      {"z = 0 would pin x at both bounds", xz({{1, -5}, {-1, -5}}, {0, -5}), {}, {{1, 1.0}}, {}},
      {"z = 1 would pin x at both bounds", xz({{-1, 5}, {1, 5}}, {0, 5}), {}, {{1, 0.0}}, {}},
      {"a coefficient short of the range is no variable bound", xz({{1, -3}, {-1, 3}}, {0, 0}), {}, {}, {}},
      {"x in [2, 6]: x = 2 + 4 z", rows({{1, -4}, {-1, 4}}, {2, -2}, {2, 0}, {6, 1}, "IB", {-1, 3}), {}, {}, {0}},
      {"x pinned by two binaries keeps its first substitution",
       rows({{1, -5, 0}, {-1, 5, 0}, {1, 0, -5}, {-1, 0, 5}}, {0, 0, 0, 0}, {0, 0, 0}, {5, 1, 1}, "IBB", {-1, 2, 3}),
       {}, {}, {0}},
  };
  for (PairCase &c : cases) {
    SCOPED_TRACE(c.name);
    double best = tvktest::bruteoptimum(c.d);
    ASSERT_EQ(run(c.d), 0);
    EXPECT_EQ(removedrows(), c.removed);
    EXPECT_EQ(fixed(), c.fixed);
    EXPECT_EQ(substituted(), c.substituted);
    expectvalid(c.d, best);
  }
}

TEST_F(MergeVubs, SubstitutionBeyondTheMultiplierLimitIsNotMade) {
  Dense d = rows({{1, -5}, {-1, 5}}, {0, 0}, {0, 0}, {5, 1}, "IB", {-1, 2});
  ASSERT_TRUE(make(d));
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_AGGMULTLIMIT", 4.0), 0);
  ASSERT_EQ(tvk::prepmergevubs(wenv(), pm, nullptr), 0);
  EXPECT_TRUE(substituted().empty());
  EXPECT_TRUE(removedrows().empty());
  expectvalid(d, tvktest::bruteoptimum(d));
}

struct MergeCase {
  const char *name;
  Dense d;
  std::vector<int> removed;
  std::map<int, double> fixed;
  Line merged;  // the last row afterwards, when it stays
  double rhs;
};

// x1 in [0, 4], x2 in [0, 6] and the binary z; rows 0 and 1 are the
// variable-bound rows, row 2 the row that may absorb them.
TEST_F(MergeVubs, RowsAbsorbTheVariableBoundRowsTheyImply) {
  auto vub0 = [](std::vector<double> last, double rhs) {  // x1 <= 4 z, x2 <= 6 z
    return rows({{1, 0, -4}, {0, 1, -6}, last}, {0, 0, rhs}, {0, 0, 0}, {4, 6, 1}, "IIB", {-2, -3, 4});
  };
  auto vub1 = [](std::vector<double> last, double rhs) {  // x1 <= 4 - 4 z, x2 <= 6 - 6 z
    return rows({{1, 0, 4}, {0, 1, 6}, last}, {4, 6, rhs}, {0, 0, 0}, {4, 6, 1}, "IIB", {-2, -3, -4});
  };
  auto vubupper = [](std::vector<double> last, double rhs) {  // x1 >= 4 - 4 z, x2 >= 6 - 6 z
    return rows({{-1, 0, -4}, {0, -1, -6}, last}, {-4, -6, rhs}, {0, 0, 0}, {4, 6, 1}, "IIB", {2, 3, -4});
  };
  std::vector<MergeCase> cases = {
      {"slack 8 exceeds both ranges: nothing goes", vub0({1, 1, 0}, 8), {}, {}, {{0, 1}, {1, 1}}, 8},
      {"slack 3: both bounds follow from x1 + x2 <= 3 z", vub0({1, 1, 0}, 3), {0, 1}, {},
       {{0, 1}, {1, 1}, {2, -3}}, 0},
      {"slack 5 covers only x2's range", vub0({1, 1, 0}, 5), {1}, {}, {{0, 1}, {1, 1}, {2, -5}}, 0},
      {"z in the row: x1 + x2 + 2 z <= 5 becomes x1 + x2 <= 3 z", vub0({1, 1, 2}, 5), {0, 1}, {},
       {{0, 1}, {1, 1}, {2, -3}}, 0},
      {"z = 1 pins the columns: x1 + x2 + 3 z <= 3", vub1({1, 1, 0}, 3), {0, 1}, {}, {{0, 1}, {1, 1}, {2, 3}}, 3},
      {"upper bounds pinned: x1 + x2 >= 10 - 3 z", vubupper({-1, -1, 0}, -7), {0, 1}, {},
       {{0, -1}, {1, -1}, {2, -3}}, -10},
      {"a row that the bounds imply goes", vub0({1, 1, -1}, 9), {2}, {}, {}, 0},
      {"no room left: both columns fixed at 0", vub0({1, 1, 3}, 3), {0, 1, 2}, {{0, 0.0}, {1, 0.0}}, {}, 0},
      {"z = 1 leaves no point: z fixed at 0", vub0({1, 1, 6}, 5), {}, {{2, 0.0}}, {{0, 1}, {1, 1}}, 5},
  };
  for (MergeCase &c : cases) {
    SCOPED_TRACE(c.name);
    double best = tvktest::bruteoptimum(c.d);
    ASSERT_EQ(run(c.d), 0);
    EXPECT_EQ(removedrows(), c.removed);
    EXPECT_EQ(fixed(), c.fixed);
    if (live(2)) {
      EXPECT_EQ(linkedrow(pm, 2), c.merged);
      EXPECT_NEAR(pm->rhs[2], c.rhs, 1e-12);
      // The stored activities are those of the row as it now stands.
      double minrel = pm->minrel[2], maxrel = pm->maxrel[2];
      int row = 2;
      tvk::prepcomputeactivity(pm, wenv(), 1, &row);
      EXPECT_NEAR(pm->minrel[2], minrel, 1e-12);
      EXPECT_NEAR(pm->maxrel[2], maxrel, 1e-12);
    }
    expectvalid(c.d, best);
  }
}

// A coefficient of z beyond the row's slack fixes z at the value that pins
// the columns; their variable-bound rows must then stay, wherever z sits
// in the row.
TEST_F(MergeVubs, FixingZKeepsTheRowsThatPinTheColumns) {
  for (int zfirst = 0; zfirst < 2; zfirst++) {
    SCOPED_TRACE(zfirst ? "z first" : "z last");
    // Columns (z, x1, x2) or (x1, x2, z): x1 <= 4 z, x2 <= 6 z, x1 + x2 + 6 z <= 5.
    std::vector<std::vector<double>> a = {{1, 0, -4}, {0, 1, -6}, {1, 1, 6}};
    std::vector<double> lb = {0, 0, 0}, ub = {4, 6, 1}, obj = {-2, -3, 1};
    std::string vtype = "IIB";
    if (zfirst) {
      for (auto &row : a) row = {row[2], row[0], row[1]};
      ub = {1, 4, 6};
      obj = {1, -2, -3};
      vtype = "BII";
    }
    Dense d = rows(a, {0, 0, 5}, lb, ub, vtype, obj);
    double best = tvktest::bruteoptimum(d);
    ASSERT_EQ(run(d), 0);
    int z = zfirst ? 0 : 2;
    EXPECT_EQ(fixed(), (std::map<int, double>{{z, 0.0}}));
    expectvalid(d, best);
  }
}

// Facility location: x_fc in [0, u_fc] served from facility f to customer
// c, open only with z_f (x_fc <= u_fc z_f, or written through the
// complement); capacity rows with or without z_f, demand rows, and now and
// then a second relation of x_fc that fixes it or ties it to z_f.
Dense facility(unsigned seed, int F, int C, int top, bool integral) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int nx = F * C, n = nx + F;
  Dense d;
  d.n = n;
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.vtype.assign(n, integral ? 'I' : 'C');
  for (int f = 0; f < F; f++) d.vtype[nx + f] = 'B';
  auto addrow = [&](std::vector<double> row, double rhs) {
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back('<');
    d.rhs.push_back(rhs);
  };
  for (int f = 0; f < F; f++)
    for (int c = 0; c < C; c++) {
      int j = f * C + c, zf = nx + f;
      double u = pick(1, top);
      d.ub[j] = u;
      std::vector<double> row(n, 0.0);
      row[j] = 1;
      row[zf] = -u;
      addrow(row, 0);  // x <= u z
      switch (pick(0, 9)) {
        case 0:  // x >= u z: x = u z
          row[j] = -1, row[zf] = u;
          addrow(row, 0);
          break;
        case 1:  // x <= u - u z: x = 0
          row[j] = 1, row[zf] = u;
          addrow(row, u);
          break;
        case 2:  // the same row scaled
          row[j] = 2, row[zf] = -2 * u;
          addrow(row, 0);
          break;
        default:
          break;
      }
    }
  for (int f = 0; f < F; f++) {
    std::vector<double> row(n, 0.0);
    double room = 0;
    for (int c = 0; c < C; c++) row[f * C + c] = 1, room += d.ub[f * C + c];
    double cap = pick(1, static_cast<int>(room));
    if (pick(0, 1)) {
      row[nx + f] = -cap;
      addrow(row, 0);
    } else {
      if (pick(0, 2) == 0) row[nx + f] = pick(1, 2);
      addrow(row, cap);
    }
  }
  for (int c = 0; c < C; c++) {
    std::vector<double> row(n, 0.0);
    for (int f = 0; f < F; f++) row[f * C + c] = -1;
    addrow(row, -pick(1, top));
  }
  for (int j = 0; j < nx; j++) d.obj.push_back(pick(1, 5));
  for (int f = 0; f < F; f++) d.obj.push_back(pick(2, 8));
  return d;
}

TEST_F(MergeVubs, GeneratedFacilityModelsKeepTheirPointsAndOptimum) {
  int changed = 0;
  for (unsigned seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    Dense d = seed % 2 ? facility(seed, 2, 2, 3, true) : facility(seed, 3, 2, 2, true);
    double best = tvktest::bruteoptimum(d);
    int m0 = 0;
    ASSERT_EQ(run(d), 0);
    for (int r = 0; r < pm->nrows; r++) m0 += live(r);
    changed += m0 < pm->nrows || !substituted().empty() || !fixed().empty();
    expectvalid(d, best);
  }
  EXPECT_GT(changed, 15);  // the models do exercise the reduction
}

TEST_F(MergeVubs, FacilityModelsSolveToTheSameOptimum) {
  int feasible = 0;
  for (unsigned seed = 100; seed < 112; seed++) {
    SCOPED_TRACE(seed);
    Dense d = facility(seed, 4, 6, 9, false);
    double off = solved(d, {{"Presolve", 0}});
    double defaults = solved(d, {});
    double without = solved(d, {{"TORV_PAR_PREMERGEVUBS", 0}});
    EXPECT_EQ(std::isnan(defaults), std::isnan(off));
    EXPECT_EQ(std::isnan(without), std::isnan(off));
    if (std::isnan(off)) continue;
    feasible++;
    EXPECT_NEAR(defaults, off, 1e-6 * (1 + std::fabs(off)));
    EXPECT_NEAR(without, off, 1e-6 * (1 + std::fabs(off)));
  }
  EXPECT_GT(feasible, 6);
}

// The MIP presolve runs the merge unless its switch is 0: the presolved
// facility models keep no more rows with it, and fewer in all.
TEST_F(MergeVubs, TheSwitchDecidesWhetherPresolveMerges) {
  auto presolvedrows = [&](Dense &d, int setting) {
    TVKmodel *m = loaddense(d);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_PREMERGEVUBS", setting), 0);
    TVKmodel *p = nullptr;
    EXPECT_EQ(TVKpresolvemodel(m, &p), 0);
    int rows = -1;
    if (p) TVKgetintattr(p, "NumConstrs", &rows);
    TVKfreemodel(p);
    return rows;
  };
  int on = 0, off = 0;
  for (unsigned seed = 200; seed < 206; seed++) {
    SCOPED_TRACE(seed);
    Dense d = facility(seed, 4, 6, 9, false);
    int without = presolvedrows(d, 0), with = presolvedrows(d, -1);
    EXPECT_LE(with, without);
    on += std::max(with, 0);
    off += std::max(without, 0);
  }
  EXPECT_LT(on, off);
}

}  // namespace
