// Hessian sparsity patterns of expressions and their colouring: the
// patterns of small expressions by hand, colourings checked by recovering
// a symmetric matrix from one product per colour, and on random
// expressions the recovered Hessian against the dense one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "nlrandexpr.h"
#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlhesspat.h"

namespace {

using namespace tvk;
using nltest::ExprArrays;
using Pair = std::pair<int, int>;  // (row, column)

// Builds the three parallel arrays from (opcode, data, parent) triples, with the root first and
// parent -1.
ExprArrays expr(std::initializer_list<std::tuple<int, double, int>> nodes) {
  ExprArrays e;
  for (auto [o, d, p] : nodes) {
    e.op.push_back(o);
    e.data.push_back(d);
    e.parent.push_back(p);
  }
  return e;
}

struct NlHessPattern : tvktest::QuietInternalEnv {
  // Capacity of the scratch. It is built once per test and then serves many expressions, so these
  // limits must cover the largest one.
  static constexpr int kMaxNodes = 4096, kCols = 40;
  NlHessScratch *h = nullptr;
  void SetUp() override {
    QuietInternalEnv::SetUp();
    ASSERT_EQ(newnlhessscratch(env, kMaxNodes, kMaxNodes, kCols, kCols, &h), 0);
  }
  void TearDown() override {
    freenlhessscratch(env, &h);
    EXPECT_EQ(h, nullptr);
    QuietInternalEnv::TearDown();
  }
  // Between calls the scratch must be back in its rest state: the node lists empty (-1), both
  // column markers 0 and no cells in use. Anything left over would leak into the pattern of the
  // next expression.
  void checkrestored() {
    for (int i = 0; i < kMaxNodes; i++) ASSERT_TRUE(h->first[i] == -1 && h->last[i] == -1) << "node " << i;
    for (int j = 0; j < kCols; j++) ASSERT_TRUE(h->acc.marker[j] == 0 && h->arg.marker[j] == 0) << "column " << j;
    ASSERT_EQ(h->ncells, 0);
  }
  // The written pattern; also checks that the counting mode bounds it.
  std::vector<Pair> pattern(const ExprArrays &e) {
    int64_t bound = 0;
    // Null row and column arrays select the counting mode: it returns 0 and stores an upper bound
    // for the number of entries, which sizes the arrays of the writing call.
    EXPECT_EQ(exprhesspattern(e.n(), e.op.data(), e.data.data(), e.parent.data(), h, &bound, nullptr, nullptr), 0);
    checkrestored();
    // The extra entry keeps data() non-null when the bound is 0; a null pointer would select the
    // counting mode again. The fill -5 is no valid index, so an entry that was counted but not
    // written shows up.
    std::vector<int32_t> rows(bound + 1, -5), cols(bound + 1, -5);
    int64_t count = -1;
    int64_t m = exprhesspattern(e.n(), e.op.data(), e.data.data(), e.parent.data(), h, &count, rows.data(),
                                cols.data());
    checkrestored();
    EXPECT_EQ(m, count);
    EXPECT_LE(m, bound);
    std::vector<Pair> out;
    for (int64_t k = 0; k < m; k++) out.push_back({rows[k], cols[k]});
    return out;
  }
};

// Only the lower triangle is listed, and only pairs that can have a second derivative. So x0 x1
// has no diagonal entry while x0 x0 has one, and x0 / x1 gives (1, 0) and (1, 1) but not (0, 0),
// as the numerator is linear.
TEST_F(NlHessPattern, SmallExpressions) {
  struct Case {
    const char *what;
    ExprArrays e;
    std::vector<Pair> want;  // sorted by column, then row
  };
  std::vector<Case> cases = {
      {"x0 x1", expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {{1, 0}}},
      {"sin(x0 x1)", expr({{OP_SIN, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_VARIABLE, 1, 1}}),
       {{0, 0}, {1, 0}, {1, 1}}},
      {"x0 x0", expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 0, 0}}), {{0, 0}}},
      {"x0 / x1", expr({{OP_DIVIDE, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {{1, 0}, {1, 1}}},
      {"(x0 x2) / x1",
       expr({{OP_DIVIDE, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_VARIABLE, 2, 1}, {OP_VARIABLE, 1, 0}}),
       {{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {"x0 + x1", expr({{OP_PLUS, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {}},
      {"3 x0", expr({{OP_MULTIPLY, 0, -1}, {OP_CONSTANT, 3, 0}, {OP_VARIABLE, 0, 0}}), {}},
      {"exp(x0 + x1) x2",
       expr({{OP_MULTIPLY, 0, -1},
             {OP_EXP, 0, 0},
             {OP_PLUS, 0, 1},
             {OP_VARIABLE, 0, 2},
             {OP_VARIABLE, 1, 2},
             {OP_VARIABLE, 2, 0}}),
       {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {"x5 x3 x5 x7 (columns out of order, repeated)",
       expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 5, 0}, {OP_VARIABLE, 3, 0}, {OP_VARIABLE, 5, 0}, {OP_VARIABLE, 7, 0}}),
       {{5, 3}, {7, 3}, {5, 5}, {7, 5}}},
      {"sqrt(x4) - cos(x2) sin(x4)",
       expr({{OP_MINUS, 0, -1},
             {OP_SQRT, 0, 0},
             {OP_VARIABLE, 4, 1},
             {OP_MULTIPLY, 0, 0},
             {OP_COS, 0, 3},
             {OP_VARIABLE, 2, 4},
             {OP_SIN, 0, 3},
             {OP_VARIABLE, 4, 6}}),
       {{2, 2}, {4, 2}, {4, 4}}},
      {"pow(x1, 2) code 20 and pow(2, x0) code 21",
       expr({{OP_PLUS, 0, -1},
             {OP_POWCONSTEXP, 0, 0},
             {OP_VARIABLE, 1, 1},
             {OP_CONSTANT, 2, 1},
             {OP_POWCONSTBASE, 0, 0},
             {OP_CONSTANT, 2, 4},
             {OP_VARIABLE, 0, 4}}),
       {{0, 0}, {1, 1}}},
      {"constant", expr({{OP_SIN, 0, -1}, {OP_CONSTANT, 1, 0}}), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing whole vectors checks the order and the absence of duplicates along with the pairs.
    EXPECT_EQ(pattern(c.e), c.want);
  }
}

TEST_F(NlHessPattern, FromAnExpressionRecord) {
  // y = x1 / (x0 + x2): divisor block and the cross pairs with x1.
  ExprArrays e = expr({{OP_DIVIDE, 0, -1}, {OP_VARIABLE, 1, 0}, {OP_PLUS, 0, 0}, {OP_VARIABLE, 0, 2},
                       {OP_VARIABLE, 2, 2}});
  NlConstrArgs args;
  args.n = e.n();
  args.opcode = e.op.data();
  args.data = e.data.data();
  args.parent = e.parent.data();
  NlConstr *rec = nullptr;
  ASSERT_EQ(createnlconstr(env, &rec, nullptr, NLTYPE_EXPR, '=', 3, -1, args), 0);
  int64_t bound = 0;
  EXPECT_EQ(nlexprhesspattern(rec, h, &bound, nullptr, nullptr), 0);
  // The bound is the exact capacity here, with no spare entry, because this pattern is known not
  // to be empty.
  std::vector<int32_t> rows(bound), cols(bound);
  int64_t count = 0;
  int64_t m = nlexprhesspattern(rec, h, &count, rows.data(), cols.data());
  checkrestored();
  std::vector<Pair> got;
  for (int64_t k = 0; k < m; k++) got.push_back({rows[k], cols[k]});
  // x1 enters linearly, so (1, 1) is missing. The divisor x0 + x2 gives (0, 0), (2, 0) and (2, 2),
  // and the cross pairs with x1 are (1, 0) and (2, 1).
  EXPECT_EQ(got, (std::vector<Pair>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
  freenlconstr(env, &rec);
}

// ---- colouring -----------------------------------------------------------

struct Colouring {
  // Parallel arrays: entry k is read from row rows[k] of the product for colour colours[k], and
  // gives the matrix value at (rows[k], cols[k]).
  std::vector<int32_t> rows, cols, colours;
};

Colouring colour(Env *env, std::vector<int32_t> &marker, const std::vector<Pair> &entries) {
  Colouring c;
  // The entries are copied because the colouring works in place: it may reorder them and may turn
  // a pair (r, q) into (q, r).
  for (auto [r, q] : entries) {
    c.rows.push_back(r);
    c.cols.push_back(q);
  }
  c.colours.assign(entries.size(), -1);
  EXPECT_EQ(colorhesspattern(env, marker.data(), static_cast<int64_t>(entries.size()), c.rows.data(), c.cols.data(),
                             c.colours.data()),
            0);
  // The markers must come back zeroed, since the callers reuse one array for many patterns.
  for (int32_t m : marker) EXPECT_EQ(m, 0);
  return c;
}

// Recovers the symmetric matrix with lower-triangle values val on the
// pattern from one product per colour (direction: 1 in the columns of the
// colour) and checks every entry, the grouping of the colours and that
// every pattern pair is read exactly once.
int checkrecovery(const std::vector<Pair> &entries, const Colouring &c, const std::map<Pair, double> &val,
                  int ncols) {
  // Only the lower triangle is stored, so a lookup first orders the indices. Pairs outside the
  // pattern are 0.
  auto H = [&](int r, int q) {
    auto it = val.find({std::max(r, q), std::min(r, q)});
    return it == val.end() ? 0.0 : it->second;
  };
  std::set<Pair> seen;
  for (size_t e = 0; e < c.rows.size(); e++) {
    // The pair is normalised to (larger, smaller), so that reading an entry and its mirror image
    // counts as reading it twice.
    Pair p = {std::max(c.rows[e], c.cols[e]), std::min(c.rows[e], c.cols[e])};
    EXPECT_TRUE(seen.insert(p).second) << "pair read twice";
    if (e > 0) {
      // The loop below takes each run of equal colours as one product, which works only if the
      // colours are in ascending order.
      EXPECT_GE(c.colours[e], c.colours[e - 1]) << "colours not grouped";
    }
  }
  EXPECT_EQ(seen, std::set<Pair>(entries.begin(), entries.end()));
  int ncolours = 0;
  for (size_t a = 0; a < c.rows.size();) {
    size_t b = a;
    std::vector<double> d(ncols, 0.0), y(ncols, 0.0);
    while (b < c.rows.size() && c.colours[b] == c.colours[a]) d[c.cols[b++]] = 1;
    for (int r = 0; r < ncols; r++)
      for (int q = 0; q < ncols; q++) y[r] += H(r, q) * d[q];
    // The value is read directly, without solving anything. That holds only if no other column of
    // this colour has a nonzero in the same row; otherwise y would be a sum of several entries.
    for (size_t e = a; e < b; e++) EXPECT_EQ(y[c.rows[e]], H(c.rows[e], c.cols[e])) << "entry " << e;
    ncolours++;
    a = b;
  }
  return ncolours;
}

struct NlHessColour : tvktest::QuietInternalEnv {};

TEST_F(NlHessColour, OffDiagonalPairSharesOneColour) {
  std::vector<int32_t> marker(4, 0);
  // Two columns are involved, but by symmetry one of (1, 0) and (0, 1) is enough, so a single
  // product recovers the pair.
  Colouring c = colour(env, marker, {{1, 0}});
  EXPECT_EQ(c.colours, (std::vector<int32_t>{0}));
  EXPECT_EQ(checkrecovery({{1, 0}}, c, {{{1, 0}, 2.5}}, 4), 1);
}

TEST_F(NlHessColour, DenseRuleGivesEachColumnItsColourInEntryOrder) {
  std::vector<int32_t> marker(8, 0);
  std::vector<Pair> full2 = {{0, 0}, {1, 0}, {1, 1}};
  Colouring c = colour(env, marker, full2);
  // Two columns and 3 entries pass the dense rule, as 3 >= 0.45 * 4. Entries keep their order and
  // orientation, and each column gets the next colour.
  EXPECT_EQ(c.colours, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(c.rows, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(c.cols, (std::vector<int32_t>{0, 0, 1}));
  // p = 4 columns (3, 5, 6, 7) and 8 >= 0.45 * 16 entries.
  std::vector<Pair> dense = {{3, 3}, {5, 3}, {6, 3}, {7, 3}, {5, 5}, {7, 5}, {6, 6}, {7, 7}};
  c = colour(env, marker, dense);
  // The threshold is 7.2, so 8 entries are enough. Columns 3, 5, 6 and 7 become colours 0 to 3,
  // numbered by first appearance.
  EXPECT_EQ(c.colours, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 2, 3}));
  for (size_t e = 0; e < dense.size(); e++) EXPECT_EQ(Pair(c.rows[e], c.cols[e]), dense[e]);
}

TEST_F(NlHessColour, DiagonalNeedsOneProduct) {
  std::vector<int32_t> marker(10, 0);
  std::vector<Pair> diag = {{1, 1}, {4, 4}, {6, 6}, {9, 9}};
  std::map<Pair, double> val = {{{1, 1}, 1.5}, {{4, 4}, -2}, {{6, 6}, 3}, {{9, 9}, 7}};
  // Four entries stay below 0.45 * 16 = 7.2, so the dense rule does not apply. No two columns
  // share a row, and one direction with ones in 1, 4, 6 and 9 reads all four.
  EXPECT_EQ(checkrecovery(diag, colour(env, marker, diag), val, 10), 1);
}

TEST_F(NlHessColour, RandomSparsePatternsAreRecovered) {
  std::mt19937_64 rng(77);
  const int ncols = 30;
  std::vector<int32_t> marker(ncols, 0);
  int fewer = 0;
  for (int t = 0; t < 300; t++) {
    // Runs from 0.02 to 0.29 in steps of 0.03, so very sparse and fairly dense patterns take
    // turns. Diagonal entries have their own probability of 0.5.
    double density = 0.02 + 0.3 * (t % 10) / 10.0;
    std::set<Pair> s;
    std::map<Pair, double> val;
    std::uniform_real_distribution<double> u(0, 1);
    for (int r = 0; r < ncols; r++)
      for (int q = 0; q <= r; q++)
        if (u(rng) < (r == q ? 0.5 : density)) s.insert({r, q});
    if (s.empty()) continue;
    // Integral values keep the products exact.
    for (const Pair &p : s) val[p] = 1 + static_cast<int>(u(rng) * 9);
    std::vector<Pair> entries(s.begin(), s.end());
    // The set is ordered by row first, but the colouring gets its entries by column and then row,
    // as exprhesspattern writes them: (2, 0) comes before (1, 1).
    std::sort(entries.begin(), entries.end(), [](Pair a, Pair b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    std::set<int> used;
    for (auto [r, q] : entries) used.insert(r), used.insert(q);
    int nc = checkrecovery(entries, colour(env, marker, entries), val, ncols);
    // One product per used column is the plain method. Fewer is not required of each pattern,
    // since a dense one gets a colour per column, so only the successes are counted.
    if (nc < static_cast<int>(used.size())) fewer++;
  }
  EXPECT_GT(fewer, 100);  // the greedy colouring saves products on sparse patterns
}

// ---- random expressions ----------------------------------------------------

TEST_F(NlHessPattern, RecoveredHessianEqualsDenseHessianOnRandomExpressions) {
  const int nc = 12;
  nltest::RandomExpr gen(4242, nc);
  std::vector<double> saved(2 * kMaxNodes), pairs(2 * kMaxNodes);
  std::vector<int32_t> childcount(kMaxNodes, 0), marker(nc, 0);
  int sparse = 0;
  for (int t = 0; t < 400; t++) {
    std::vector<double> x;
    // Odd rounds take a general expression and even rounds a sum, which leaves more pairs out of
    // the pattern.
    ExprArrays e = t % 2 ? gen.next(2 + t % 4, &x) : gen.nextsum(2 + t % 5, 1 + t % 3, &x);
    // One Hessian-vector product at the current x. The scratch arrays are shared by all calls, and
    // the child counters are zeroed only once, before the loop.
    auto hv = [&](const std::vector<double> &d) {
      std::vector<double> p(nc, 0.0);
      nlexprhessvec(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(), saved.data(),
                    pairs.data(), 1.0, childcount.data(), p.data(), nullptr);
      return p;
    };
    std::vector<std::vector<double>> dense(nc);
    for (int j = 0; j < nc; j++) {
      std::vector<double> d(nc, 0.0);
      d[j] = 1;
      // A unit direction picks out one column, so dense is indexed by column first and row second;
      // the comparisons below depend on that.
      dense[j] = hv(d);  // column j
    }
    std::vector<Pair> pat = pattern(e);
    std::set<Pair> inpat(pat.begin(), pat.end());
    for (int r = 0; r < nc; r++)
      for (int q = 0; q <= r; q++) {
        EXPECT_NEAR(dense[q][r], dense[r][q], 1e-12 * std::max(1.0, std::fabs(dense[q][r])));
        if (!inpat.count({r, q})) {
          // Exactly 0, without a tolerance: a nonzero outside the pattern would be lost in the
          // recovery. The reverse is not checked, as a pattern entry may happen to be 0 at this x.
          EXPECT_EQ(dense[q][r], 0.0) << "expression " << t << " misses (" << r << ", " << q << ")";
        }
      }
    Colouring c = colour(env, marker, pat);
    int ncolours = 0;
    std::set<int> used;
    for (auto [r, q] : pat) used.insert(r), used.insert(q);
    for (size_t a = 0; a < c.rows.size();) {
      size_t b = a;
      std::vector<double> d(nc, 0.0);
      while (b < c.rows.size() && c.colours[b] == c.colours[a]) d[c.cols[b++]] = 1;
      std::vector<double> y = hv(d);
      for (size_t k = a; k < b; k++) {
        double want = dense[c.cols[k]][c.rows[k]];
        // The tolerance is wider than in the symmetry check, because the product for a colour
        // combines several columns and rounds differently from a unit direction.
        EXPECT_NEAR(y[c.rows[k]], want, 1e-10 * std::max(1.0, std::fabs(want))) << "expression " << t;
      }
      ncolours++;
      a = b;
    }
    if (ncolours < static_cast<int>(used.size())) sparse++;
  }
  EXPECT_GT(sparse, 40);
}

}  // namespace

namespace {

// A failed allocation of the colouring gives 10001 and leaves the column
// markers clear; the scratch build likewise frees what it took.
TEST(NlHessColourMemory, FailedAllocationLeavesMarkersClear) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  Env *fenv = reinterpret_cast<Env *>(fh);
  std::vector<int32_t> marker(10, 0), rows = {1, 4, 6, 9}, cols = {1, 4, 6, 9}, colours(4, -1);
  // The environment already holds memory of its own, so leaks are measured against this count and
  // not against 0.
  long start = failingalloc::live.load();
  // A countdown of 0 makes the very next allocation fail.
  failingalloc::countdown = 0;
  EXPECT_EQ(colorhesspattern(fenv, marker.data(), 4, rows.data(), cols.data(), colours.data()),
            TVK_ERROR_OUT_OF_MEMORY);
  // disarm tells whether the planned failure was reached, which proves that the error came from
  // it.
  EXPECT_TRUE(failingalloc::disarm());
  for (int32_t m : marker) EXPECT_EQ(m, 0);
  EXPECT_EQ(failingalloc::live.load(), start);
  // Fails the first allocation, then the second, and so on. The loop ends when k exceeds the
  // number of allocations in the build, so it needs no fixed count and covers each partial state.
  for (long k = 0;; k++) {
    NlHessScratch *h = nullptr;
    failingalloc::countdown = k;
    int rc = newnlhessscratch(fenv, 10, 5, 5, 10, &h);
    bool reached = failingalloc::disarm();
    if (!reached) {
      ASSERT_EQ(rc, 0);
      // The complete scratch is freed before the count is compared, so this last round also checks
      // the normal release.
      freenlhessscratch(fenv, &h);
      EXPECT_EQ(failingalloc::live.load(), start);
      break;
    }
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << k;
    // After a failure the output stays null and the live count is back at its start, so the caller
    // has nothing to free.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  TVKfreeenv(fh);
}

}  // namespace
