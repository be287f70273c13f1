// Row strengthening: the forms that small rows take, the long knapsack
// forms, the handling of tiny coefficients on unbounded columns, refused
// allocations, and a check by enumeration that every strengthened row of
// generated knapsack, cover, facility, lot-sizing, bin-packing and general
// integer rows holds at every integer-feasible point of the original row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "mip/rowstrength.h"
#include "mipgen.h"

using namespace tvk;

namespace {

// A '<' row over its own columns 0..n-1.
struct TestRow {
  std::string what;
  std::vector<double> lb, ub;
  std::string types;
  std::vector<double> val;
  double rhs;
  int cols() const { return static_cast<int>(val.size()); }
};

struct Result {
  int rc = 0, changed = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  double work = 0;
};

Result strengthen(Env *env, const TestRow &t, int mode, int unitrange = 0) {
  Result r;
  int n = t.cols();
  r.ind.resize(n);
  for (int k = 0; k < n; k++) r.ind[k] = k;
  r.val = t.val;
  r.rhs = t.rhs;
  r.rc = strengthenrow(env, &n, r.ind.data(), r.val.data(), &r.rhs, t.lb.data(), t.ub.data(), t.types.data(),
                       unitrange, mode, &r.changed, &r.work);
  r.ind.resize(n);
  r.val.resize(n);
  return r;
}

TestRow binrow(std::vector<double> val, double rhs) {
  int n = static_cast<int>(val.size());
  return {"binary", std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::string(n, 'B'), val, rhs};
}

// Calls f on every point of the row's box: integer columns take every
// integer of their range (a window of +-window around 0 and the far values
// +-1000 where the range is wider), continuous columns take their bounds
// (or +-1e4 where infinite), and for each continuous column in turn the
// value that makes the original row tight with the others at those values:
// with integers fixed, these are all vertices of the continuous part.
void forpoints(const TestRow &t, int window, const std::function<void(const std::vector<double> &)> &f) {
  int n = t.cols();
  std::vector<std::vector<double>> vals(n);
  std::vector<int> conts;
  for (int j = 0; j < n; j++) {
    double l = t.lb[j], u = t.ub[j];
    if (t.types[j] == 'C') {
      vals[j] = {l <= -1e30 ? -1e4 : l, u >= 1e30 ? 1e4 : u};
      conts.push_back(j);
      continue;
    }
    double lo = l > -1e30 ? l : -1e30, hi = u < 1e30 ? u : 1e30;
    std::vector<double> &vs = vals[j];
    auto put = [&](double v) {
      if (v >= lo && v <= hi && std::find(vs.begin(), vs.end(), v) == vs.end()) vs.push_back(v);
    };
    if (hi - lo <= 2 * window) {
      for (double v = std::ceil(lo); v <= hi; v++) put(v);
      continue;
    }
    for (int d = 0; d <= window; d++) {
      if (lo > -1e30) put(std::ceil(lo) + d);
      if (hi < 1e30) put(std::floor(hi) - d);
    }
    for (int v = -window; v <= window; v++) put(v);
    put(-1000);
    put(1000);
  }
  std::vector<double> x(n);
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      f(x);
      for (int c : conts) {
        double rest = 0;
        for (int k = 0; k < n; k++)
          if (k != c) rest += t.val[k] * x[k];
        double keep = x[c], v = (t.rhs - rest) / t.val[c];
        x[c] = std::clamp(v, vals[c][0], vals[c][1]);
        f(x);
        x[c] = keep;
      }
      return;
    }
    for (double v : vals[j]) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
}

double lhs(const std::vector<int32_t> &ind, const std::vector<double> &val, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < ind.size(); k++) s += val[k] * x[ind[k]];
  return s;
}

double scaleof(const std::vector<double> &val, const std::vector<double> &x, double rhs) {
  double s = 1 + std::fabs(rhs);
  for (size_t k = 0; k < val.size(); k++) s += std::fabs(val[k] * x[k]);
  return s;
}

// The strengthened row holds at every point of the box where the original
// does; an emptied row is one that every point of the box satisfies.
void expectvalid(const TestRow &t, const Result &r, const std::string &label, int window = 4) {
  ASSERT_EQ(r.rc, 0) << label;
  std::vector<int32_t> all(t.cols());
  for (int k = 0; k < t.cols(); k++) all[k] = k;
  for (int32_t j : r.ind) ASSERT_TRUE(j >= 0 && j < t.cols()) << label;
  int bad = 0;
  forpoints(t, window, [&](const std::vector<double> &x) {
    if (bad) return;
    double o = lhs(all, t.val, x);
    if (r.ind.empty() && r.rhs == 0.0) {
      // Redundant: no point of the box may violate the original row.
      if (o > t.rhs + 2e-6 * scaleof(t.val, x, t.rhs)) bad = 1;
    } else if (o <= t.rhs + 1e-9 * scaleof(t.val, x, t.rhs)) {
      std::vector<double> xs(t.cols());
      for (size_t k = 0; k < r.ind.size(); k++) xs[k] = x[r.ind[k]];
      if (lhs(r.ind, r.val, x) > r.rhs + 1e-5 * scaleof(r.val, xs, r.rhs)) bad = 2;
    }
    if (bad) {
      std::string p;
      for (double v : x) p += std::to_string(v) + " ";
      ADD_FAILURE() << label << (bad == 1 ? ": redundant row violated at " : ": feasible point cut off: ") << p;
    }
  });
}

struct RowStrengthTest : ::testing::Test {
  tvktest::FailEnv fe;
  Env *env() { return fe.env; }
};

}  // namespace

TEST_F(RowStrengthTest, SmallRowForms) {
  ASSERT_NE(env(), nullptr);
  // x + y <= 3 over binaries is redundant in every mode.
  for (int mode = -2; mode <= 2; mode++) {
    Result r = strengthen(env(), binrow({1, 1}, 3), mode);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.ind.empty()) << mode;
    EXPECT_EQ(r.rhs, 0.0);
    EXPECT_EQ(r.changed, 1);
  }
  // 2x + 2y <= 3 over binaries: coefficient tightening alone, mode 0.
  Result r = strengthen(env(), binrow({2, 2}, 3), 0);
  EXPECT_EQ(r.changed, 1);
  EXPECT_EQ(r.val, (std::vector<double>{1, 1}));
  EXPECT_NEAR(r.rhs, 1.0, 1e-12);
  // 3x1 + 2x2 + 2x3 <= 5 in mode 1: the enumeration lowers x1's coefficient
  // to 2 and ends the call.
  r = strengthen(env(), binrow({3, 2, 2}, 5), 1);
  EXPECT_EQ(r.changed, 1);
  EXPECT_EQ(r.ind, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(r.val, (std::vector<double>{2, 2, 2}));
  EXPECT_NEAR(r.rhs, 4.0, 1e-12);
  // With complemented columns: -3x1 + 2x2 + 2x3 <= 2 is the same knapsack
  // over 1 - x1.
  r = strengthen(env(), binrow({-3, 2, 2}, 2), 1);
  EXPECT_EQ(r.val, (std::vector<double>{-2, 2, 2}));
  EXPECT_NEAR(r.rhs, 2.0, 1e-12);
  // 2x + 2y <= 2 over integers in [0, 5]: one magnitude dividing the rhs.
  TestRow g{"gi", {0, 0}, {5, 5}, "II", {2, 2}, 2};
  for (int mode = 0; mode <= 2; mode++) {
    r = strengthen(env(), g, mode);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.val, g.val);
    EXPECT_EQ(r.rhs, 2.0);
  }
  // An all-continuous row is only cleaned: the negligible middle term goes.
  TestRow c{"cont", {0, 0, 0}, {10, 1, 10}, "CCC", {2.5, 1e-12, 1.5}, 7.25};
  r = strengthen(env(), c, 2, 1);
  EXPECT_EQ(r.ind, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(r.val, (std::vector<double>{2.5, 1.5}));
  EXPECT_EQ(r.rhs, 7.25);
  // A fixed column's term moves into the rhs.
  TestRow f{"fixed", {0, 2, 0}, {10, 2, 10}, "CCC", {1, 3, 1}, 9};
  r = strengthen(env(), f, -1);
  EXPECT_EQ(r.ind, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(r.rhs, 3.0);
  EXPECT_EQ(r.changed, 1);
  // Mode -2 never changes a row that is not redundant.
  for (const TestRow &t : {binrow({2, 2}, 3), binrow({3, 2, 2}, 5), f, c}) {
    r = strengthen(env(), t, -2);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.val, t.val);
    EXPECT_EQ(r.rhs, t.rhs);
  }
}

TEST_F(RowStrengthTest, LongKnapsackForms) {
  ASSERT_NE(env(), nullptr);
  struct Case {
    double w, rhs, cap;
  };
  // 12 binaries: any 11 fit; none fits; no two fit; at most 3 fit.
  for (Case k : std::vector<Case>{{3, 34, 11}, {5, 4, 0}, {6, 11, 1}, {2, 7, 3}}) {
    Result r = strengthen(env(), binrow(std::vector<double>(12, k.w), k.rhs), 2);
    EXPECT_EQ(r.changed, 1) << k.w;
    EXPECT_NEAR(r.rhs, k.cap, 1e-12) << k.w;
    if (k.cap > 0) {
      EXPECT_EQ(r.val, std::vector<double>(12, 1.0)) << k.w;
    } else {
      for (double v : r.val) EXPECT_EQ(v, 1.0);
    }
  }
  // The same knapsacks with every other column complemented.
  for (Case k : std::vector<Case>{{3, 34, 11}, {6, 11, 1}, {2, 7, 3}}) {
    std::vector<double> v(12, k.w);
    for (int j = 0; j < 12; j += 2) v[j] = -k.w;
    Result r = strengthen(env(), binrow(v, k.rhs - 6 * k.w), 2);
    for (int j = 0; j < 12; j++) EXPECT_EQ(r.val[j], j % 2 ? 1.0 : -1.0) << k.w;
    EXPECT_NEAR(r.rhs, k.cap - 6, 1e-12) << k.w;
  }
  // In mode 1 a long row is not enumerated; coefficient tightening still
  // finds the cardinality form, as 2 x <= 22.
  Result r = strengthen(env(), binrow(std::vector<double>(12, 3), 34), 1);
  ASSERT_EQ(r.val.size(), 12u);
  for (double v : r.val) EXPECT_EQ(v, r.val[0]);
  EXPECT_NEAR(r.rhs / r.val[0], 11, 1e-12);
}

// A tiny coefficient on a column without the bound that would relax the
// row stays: x + 1e-11 y <= 0.5 with y free holds at x = 1, y = -1e11, and
// dropping the term would cut that point off. Where that bound is finite
// the term goes and its value there moves into the rhs.
TEST_F(RowStrengthTest, TinyCoefficientOnUnboundedColumn) {
  ASSERT_NE(env(), nullptr);
  struct Case {
    double ylb, yub, a;
    bool kept;
    double rhs;
  };
  std::vector<Case> cases = {
      {-1e30, 1e30, 1e-11, true, 0.5},       // free
      {-1e30, 5, 1e-11, true, 0.5},          // relaxing bound (lower) infinite
      {-1e30, 5, -1e-11, false, 0.5 + 5e-11},  // relaxing bound (upper) finite
      {-1e6, 1e6, 1e-11, false, 0.5 + 1e-5},   // large but finite
  };
  for (const Case &k : cases)
    for (int mode = -1; mode <= 2; mode++) {
      TestRow t{"tiny", {0, k.ylb}, {1, k.yub}, "BC", {1, k.a}, 0.5};
      Result r = strengthen(env(), t, mode);
      ASSERT_EQ(r.rc, 0);
      bool kept = std::find(r.ind.begin(), r.ind.end(), 1) != r.ind.end();
      EXPECT_EQ(kept, k.kept) << k.ylb << " " << mode;
      if (!k.kept && mode == -1) {
        EXPECT_NEAR(r.rhs, k.rhs, 1e-15);
      }
      // x = 1 stays feasible wherever y can make room for it.
      if (k.kept) {
        double y = -1e11;
        double s = 0;
        for (size_t e = 0; e < r.ind.size(); e++) s += r.val[e] * (r.ind[e] == 0 ? 1.0 : y);
        EXPECT_LE(s, r.rhs + 1e-9) << mode;
      }
    }
}

TEST_F(RowStrengthTest, RefusedAllocationLeavesRowUntouched) {
  ASSERT_NE(env(), nullptr);
  std::vector<double> w = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
  for (const TestRow &t : {binrow({3, 2, 2}, 5), binrow(w, 100)}) {
    int live = fe.alloc.live;
    fe.alloc.remaining = 0;
    Result r = strengthen(env(), t, 2);
    fe.alloc.remaining = -1;
    EXPECT_EQ(r.rc, TVK_ERROR_OUT_OF_MEMORY) << t.cols();
    EXPECT_EQ(r.val, t.val);
    EXPECT_EQ(r.rhs, t.rhs);
    EXPECT_EQ(fe.alloc.live, live);
  }
}

namespace {

// Generated rows of the common model families, each over its own box.
std::vector<TestRow> generatedrows() {
  std::vector<TestRow> rows;
  tvktest::GenRand g(20240611);
  auto bins = [](int n) { return std::string(n, 'B'); };
  for (int i = 0; i < 60; i++) {
    // Knapsack rows, some columns complemented, 3 to 14 binaries.
    int n = g.in(3, 14);
    TestRow t{"knapsack", std::vector<double>(n, 0), std::vector<double>(n, 1), bins(n), {}, 0};
    double total = 0;
    for (int j = 0; j < n; j++) {
      double w = i % 3 == 0 ? g.in(1, 8) : g.in(3, 40) + (i % 3 == 2 ? 0.25 * g.in(0, 3) : 0);
      total += w;
      bool neg = g.in(0, 3) == 0;
      t.val.push_back(neg ? -w : w);
      if (neg) t.rhs -= w;
    }
    t.rhs += std::floor(total * (0.2 + 0.6 * g.unit()));
    rows.push_back(t);
  }
  for (int i = 0; i < 25; i++) {
    // Set cover rows as '<' rows: -sum a x <= -b.
    int n = g.in(2, 9);
    TestRow t{"cover", std::vector<double>(n, 0), std::vector<double>(n, 1), bins(n), {}, -double(g.in(1, 2))};
    for (int j = 0; j < n; j++) t.val.push_back(i % 2 ? -1.0 : -double(g.in(1, 3)));
    rows.push_back(t);
  }
  for (int i = 0; i < 25; i++) {
    // Facility rows: sum d_c x_c - C y <= 0, x continuous in [0, 1].
    int n = g.in(1, 4);
    TestRow t{"facility", std::vector<double>(n + 1, 0), std::vector<double>(n + 1, 1), std::string(n, 'C') + "B",
              {}, 0};
    double total = 0;
    for (int j = 0; j < n; j++) {
      t.val.push_back(g.in(1, 9));
      total += t.val.back();
    }
    t.val.push_back(-(i % 2 ? total + g.in(0, 5) : 1.0));
    rows.push_back(t);
  }
  for (int i = 0; i < 25; i++) {
    // Lot sizing: x_t - M y_t <= 0 and s_{t-1} + x_t - s_t <= d_t with
    // unbounded stocks and productions; some rows with a bounded x.
    double M = g.in(10, 80);
    double xu = i % 3 == 0 ? g.in(5, 100) : 1e30;
    rows.push_back({"lotsize bigM", {0, 0}, {xu, 1}, "CB", {1, -M}, 0});
    rows.push_back({"lotsize balance", {0, 0, 0, 0}, {1e30, xu, 1e30, 1}, "CCCB", {1, 1, -1, -double(g.in(0, 5))},
                    double(g.in(0, 30))});
  }
  for (int i = 0; i < 25; i++) {
    // Bin packing: sum w x - C y <= 0 over binaries.
    int n = g.in(2, 11);
    TestRow t{"binpack", std::vector<double>(n + 1, 0), std::vector<double>(n + 1, 1), bins(n + 1), {}, 0};
    for (int j = 0; j < n; j++) t.val.push_back(g.in(20, 60));
    t.val.push_back(-100);
    rows.push_back(t);
  }
  for (int i = 0; i < 80; i++) {
    // General integers with mixed bounds, some negative, some infinite,
    // fractional coefficients, continuous and free columns.
    int n = g.in(2, 5);
    TestRow t{"general", {}, {}, "", {}, 0};
    for (int j = 0; j < n; j++) {
      int kind = g.in(0, 9);
      double l = g.in(-3, 2), u = l + g.in(1, 4);
      char ty = 'I';
      if (kind == 0) {
        ty = 'C';
        if (g.in(0, 1)) l = -1e30;
        else u = 1e30;
      } else if (kind == 1) {
        ty = 'C';
      } else if (kind == 2) {
        u = 1e30;  // integer without an upper bound
      } else if (kind == 3) {
        l = 0;
        u = 1;
        ty = 'B';
      }
      t.lb.push_back(l);
      t.ub.push_back(u);
      t.types.push_back(ty);
      double a = g.in(1, 12) * (i % 4 == 1 ? 0.5 : 1.0) + (i % 4 == 2 ? 0.1 * g.in(0, 9) : 0.0);
      if (i % 4 == 3) a = 0.01 * g.in(1, 1000);
      t.val.push_back(g.in(0, 2) == 0 ? -a : a);
    }
    if (i % 10 == 0) {
      // A free column with a negligible coefficient.
      t.lb.push_back(-1e30);
      t.ub.push_back(1e30);
      t.types.push_back('C');
      t.val.push_back(1e-11);
    }
    double lo = 0, hi = 0;
    for (int j = 0; j < t.cols(); j++) {
      double a = t.val[j], l = std::max(t.lb[j], -5.0), u = std::min(t.ub[j], 5.0);
      lo += std::min(a * l, a * u);
      hi += std::max(a * l, a * u);
    }
    t.rhs = std::floor(lo + (hi - lo) * (0.1 + 0.8 * g.unit())) + (i % 5 == 0 ? 0.5 : 0.0);
    rows.push_back(t);
  }
  return rows;
}

}  // namespace

// Every mode and both unit-range settings keep every feasible point; an
// emptied row is satisfied by the whole box.
TEST_F(RowStrengthTest, StrengthenedRowsKeepFeasiblePoints) {
  ASSERT_NE(env(), nullptr);
  std::vector<TestRow> rows = generatedrows();
  int strengthened = 0;
  for (size_t i = 0; i < rows.size(); i++)
    for (int mode = -1; mode <= 2; mode++)
      for (int unit = 0; unit <= (mode >= 1 ? 1 : 0); unit++) {
        Result r = strengthen(env(), rows[i], mode, unit);
        std::string label = rows[i].what + " #" + std::to_string(i) + " mode " + std::to_string(mode) + " unit " +
                            std::to_string(unit);
        expectvalid(rows[i], r, label);
        if (r.changed) strengthened++;
        // A second pass over the strengthened row keeps it valid too.
        if (r.changed && !r.ind.empty()) {
          TestRow again = rows[i];
          std::fill(again.val.begin(), again.val.end(), 0.0);
          for (size_t k = 0; k < r.ind.size(); k++) again.val[r.ind[k]] = r.val[k];
          again.rhs = r.rhs;
          expectvalid(rows[i], strengthen(env(), again, mode, unit), label + " twice");
        }
      }
  // The families are chosen so that most of them do get strengthened.
  EXPECT_GT(strengthened, static_cast<int>(rows.size()));
}

// Binary knapsacks: the strengthened row is at least as strong as the
// original over the LP box (every fractional point it admits, the original
// admits too).
TEST_F(RowStrengthTest, KnapsackRowsDominateOverTheBox) {
  ASSERT_NE(env(), nullptr);
  std::vector<TestRow> rows = generatedrows();
  tvktest::GenRand g(77);
  for (size_t i = 0; i < rows.size(); i++) {
    const TestRow &t = rows[i];
    if (t.what != "knapsack" && t.what != "binpack" && t.what != "cover") continue;
    for (int mode = 0; mode <= 2; mode++) {
      Result r = strengthen(env(), t, mode);
      ASSERT_EQ(r.rc, 0);
      if (r.ind.empty()) continue;
      std::vector<int32_t> all(t.cols());
      for (int k = 0; k < t.cols(); k++) all[k] = k;
      for (int p = 0; p < 400; p++) {
        std::vector<double> x(t.cols());
        for (double &v : x) v = p % 2 ? g.unit() : 0.25 * g.in(0, 4);
        if (lhs(r.ind, r.val, x) > r.rhs) continue;
        EXPECT_LE(lhs(all, t.val, x), t.rhs + 1e-5 * scaleof(t.val, x, t.rhs))
            << t.what << " #" << i << " mode " << mode;
      }
    }
  }
}

// Bounds at 1e6 count as finite here whatever TORV_PAR_INFBOUND says, and
// huge or infinite bounds leave the maximum-activity steps idle.
TEST_F(RowStrengthTest, HugeAndInfiniteBounds) {
  ASSERT_NE(env(), nullptr);
  env()->TORV_PAR_INFBOUND = 1e6;
  std::vector<TestRow> rows = {
      {"huge ints", {-1e6, 0, 0}, {1e6, 1, 1}, "IBB", {1, 3, 2}, 4},
      {"unbounded int", {0, 0, 0}, {1e30, 1, 1}, "IBB", {-1, 3, 2}, 2.5},
      {"huge ub", {0, 0, 0}, {1e29, 1, 1}, "IBB", {2, 3, 3}, 4},
      {"free and tiny", {-1e30, 0, 0, 0}, {1e30, 1, 1, 1}, "CBBB", {1e-11, 3, 2, 2}, 5},
      {"negative box", {-1e6, -4, -2}, {-1e6 + 3, -1, 2}, "III", {2, 3, -5}, -2e6 + 1},
  };
  for (const TestRow &t : rows)
    for (int mode = -1; mode <= 2; mode++) {
      Result r = strengthen(env(), t, mode, 1);
      EXPECT_EQ(r.rc, 0) << t.what;
      for (double v : r.val) EXPECT_TRUE(std::isfinite(v)) << t.what;
      EXPECT_TRUE(std::isfinite(r.rhs)) << t.what;
      expectvalid(t, r, t.what + " mode " + std::to_string(mode), 3);
    }
  // 1e-11 on the free column is kept; the binary part is still enumerated
  // in mode 1 only when no continuous column takes part, so it stays.
  Result r = strengthen(env(), rows[3], 1);
  EXPECT_NE(std::find(r.ind.begin(), r.ind.end(), 0), r.ind.end());
}

// The unit-range reduction lowers a small coefficient by the smallest
// excess over what it leaves of the gap of a subset of the other small
// ones; but a big column, or two units of a wide one, covers the gap alone,
// so the coefficient may drop to 0 and no further. Lowering x0's
// coefficient below 0 here would cut off a feasible point.
TEST_F(RowStrengthTest, UnitRangeLowersToZeroAtMost) {
  ASSERT_NE(env(), nullptr);
  TestRow t{"unit range", std::vector<double>(6, 0.0), {1, 1, 1, 1, 1, 3}, "BBBBBI", {1, 35, 20, 3.5, 15, 19.5}, 99};
  Result r = strengthen(env(), t, 1, 1);
  EXPECT_EQ(r.changed, 1);
  expectvalid(t, r, "unit range");
  for (size_t k = 0; k < r.ind.size(); k++) EXPECT_GE(r.val[k], 0.0) << r.ind[k];
}
