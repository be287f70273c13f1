// The colour refinement behind the LP symmetry reduction: classes of
// interchangeable columns and rows on small models whose symmetries are
// known by construction, the coefficient keys, and the exits that decline.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/refine.h"
#include "torvek_c.h"
#include "../quietenv.h"

namespace {

using tvk::Env;

// A column-wise LP given row by row (dense rows).
struct Lp {
  int n = 0, m = 0;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val, cost, lb, ub, rhs;
  std::vector<char> sense;
  std::vector<uint32_t> flags;
  std::vector<char> vtype;

  Lp(const std::vector<std::vector<double>> &rows, std::vector<double> c, std::vector<double> b, std::string s)
      : n(static_cast<int>(c.size())), m(static_cast<int>(rows.size())), cost(std::move(c)), rhs(std::move(b)),
        sense(s.begin(), s.end()) {
    lb.assign(n, 0.0);
    ub.assign(n, 1e30);
    beg.push_back(0);
    for (int j = 0; j < n; j++) {
      for (int i = 0; i < m; i++)
        if (rows[i][j] != 0.0) {
          ind.push_back(i);
          val.push_back(rows[i][j]);
        }
      beg.push_back(static_cast<int64_t>(ind.size()));
    }
  }
};

struct Result {
  int rc = -1, outcome = -99, ncol = 0, nrow = 0;
  std::vector<int> colclass, rowclass, colorder, roworder;
};

struct Refine : tvktest::QuietInternalEnv {
  Result run(const Lp &lp, int approx = 0, double ratio = 1.0) {
    Result r;
    int *cc = nullptr, *co = nullptr, *rc = nullptr, *ro = nullptr;
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 1);
    r.rc = tvk::refinesymmclasses(env, nullptr, lp.n, lp.m, lp.beg.data(), nullptr, lp.ind.data(), lp.val.data(),
                                  ratio, 1e100, lp.cost.data(), nullptr, lp.lb.data(), lp.ub.data(), lp.rhs.data(),
                                  lp.sense.data(), nullptr, nullptr, lp.vtype.empty() ? nullptr : lp.vtype.data(),
                                  lp.flags.empty() ? nullptr : lp.flags.data(), approx, 5000, 0, &r.ncol, &cc, &co,
                                  &r.nrow, &rc, &ro, &r.outcome, &counter);
    if (cc) r.colclass.assign(cc, cc + lp.n);
    if (co) r.colorder.assign(co, co + lp.n);
    if (rc) r.rowclass.assign(rc, rc + lp.m);
    if (ro) r.roworder.assign(ro, ro + lp.m);
    for (int *p : {cc, co, rc, ro}) tvk::envfree(env, p);
    return r;
  }
};

// Two copies of a 2 x 3 block joined by a row over the first column of
// each copy: the copies are interchangeable, nothing within a copy is.
Lp twocopies() {
  std::vector<std::vector<double>> rows = {
      {1, 2, 0, 0, 0, 0}, {0, 1, 3, 0, 0, 0}, {0, 0, 0, 1, 2, 0}, {0, 0, 0, 0, 1, 3}, {1, 0, 0, 1, 0, 0}};
  return Lp(rows, {1, 2, 3, 1, 2, 3}, {4, 5, 4, 5, 6}, "<<<<<");
}

TEST_F(Refine, CopiesShareClassesAndMapsAreNumberedBySmallestMember) {
  Result r = run(twocopies());
  ASSERT_EQ(r.rc, 0);
  EXPECT_GT(r.outcome, 0);
  EXPECT_EQ(r.ncol, 3);
  EXPECT_EQ(r.nrow, 3);
  EXPECT_EQ(r.colclass, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(r.rowclass, (std::vector<int>{0, 1, 0, 1, 2}));
  EXPECT_EQ(r.colorder, (std::vector<int>{0, 3, 1, 4, 2, 5}));
  EXPECT_EQ(r.roworder, (std::vector<int>{0, 2, 1, 3, 4}));
}

// Each case breaks the symmetry between the copies in one datum; the
// members that differ must end in different classes.
TEST_F(Refine, ADifferentDatumSeparatesTheCopies) {
  struct Case {
    const char *what;
    void (*change)(Lp &);
    int col;  // this column of the second copy must leave its twin's class
  };
  const Case cases[] = {
      {"cost", [](Lp &lp) { lp.cost[4] = 2.5; }, 4},
      {"lower bound", [](Lp &lp) { lp.lb[5] = 1.0; }, 5},
      {"upper bound", [](Lp &lp) { lp.ub[3] = 7.0; }, 3},
      {"coefficient sign", [](Lp &lp) { lp.val[lp.beg[4]] = -2.0; }, 4},  // entry of row 2
      {"right-hand side", [](Lp &lp) { lp.rhs[3] = 5.5; }, 5},
      {"sense", [](Lp &lp) { lp.sense[2] = '='; }, 3},
      {"excluded column", [](Lp &lp) { lp.flags.assign(lp.n, 0u), lp.flags[4] = 1u; }, 4},
      {"integer column", [](Lp &lp) { lp.vtype.assign(lp.n, 'C'), lp.vtype[3] = 'I'; }, 3},
  };
  for (const Case &c : cases) {
    Lp lp = twocopies();
    c.change(lp);
    Result r = run(lp);
    ASSERT_EQ(r.rc, 0) << c.what;
    if (r.colclass.empty()) continue;  // no symmetry left at all
    EXPECT_NE(r.colclass[c.col], r.colclass[c.col - 3]) << c.what;
  }
}

// x0 and x1 are identical (and x2, x3 and the two rows are mirror images);
// a swapped sign on one of x1's coefficients tells x0 and x1 apart.
TEST_F(Refine, IdenticalColumnsMergeAndASwappedSignSplitsThem) {
  Lp same({{1, 1, 1, 0}, {1, 1, 0, 1}}, {1, 1, 1, 1}, {4, 4}, "<<");
  Result r = run(same);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GT(r.outcome, 0);
  EXPECT_EQ(r.colclass, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(r.rowclass, (std::vector<int>{0, 0}));
  Lp swapped({{1, -1, 1, 0}, {1, 1, 0, 1}}, {1, 1, 1, 1}, {4, 4}, "<<");
  r = run(swapped);
  ASSERT_EQ(r.rc, 0);
  if (!r.colclass.empty()) {
    EXPECT_NE(r.colclass[0], r.colclass[1]);
  }
}

TEST_F(Refine, DistinctRightHandSidesGiveUpAtOnce) {
  Lp lp({{1, 1}, {1, 1}, {1, 1}}, {1, 1}, {1, 2, 3}, "<<<");
  Result r = run(lp, 0, 1.1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.outcome, tvk::SYMM_NONE);
  EXPECT_TRUE(r.colclass.empty());
}

TEST_F(Refine, AsymmetricModelHasNoUsefulClasses) {
  Lp lp({{1, 2, 3}, {4, 5, 6}}, {1, 1, 1}, {1, 1}, "<<");
  Result r = run(lp);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.outcome, tvk::SYMM_NONE);
}

// Right-hand sides 1e-8 apart are one value on the 10-bit grid; without
// the rounding they stay apart.
TEST_F(Refine, RoundingJoinsNearlyEqualRightHandSides) {
  Lp lp({{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {1, 1, 1}, {1.0001, 1.0001 + 1e-8, 1.0001}, "<<<");
  Result exact = run(lp, 0);
  ASSERT_EQ(exact.rc, 0);
  if (!exact.rowclass.empty()) {
    EXPECT_NE(exact.rowclass[0], exact.rowclass[1]);
  }
  Result rounded = run(lp, 1);
  ASSERT_EQ(rounded.rc, 0);
  EXPECT_GT(rounded.outcome, 0);
  EXPECT_EQ(rounded.nrow, 1);
  EXPECT_EQ(rounded.ncol, 1);
}

TEST_F(Refine, TimeLimitStopsWithItsStatus) {
  ASSERT_EQ(TVKsetdblparam(h, "TimeLimit", 0.0), 0);
  Result r = run(twocopies());
  EXPECT_EQ(r.rc, 9);
  EXPECT_TRUE(r.colclass.empty());
}

TEST(CoefIntKeys, KeysAreTheSmallestIntegersInProportion) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  Env *env = reinterpret_cast<Env *>(h);
  struct Case {
    std::vector<double> v;
    std::vector<int64_t> keys;
  };
  const Case cases[] = {
      {{0.5, 1.5}, {1, 3}},
      {{2, 4}, {1, 2}},
      {{-0.25, 0.75, 1}, {-1, 3, 4}},
      {{3, 5}, {3, 5}},
      {{6, -12, 18}, {3, -6, 9}},
  };
  for (const Case &c : cases) {
    std::vector<int64_t> keys(c.v.size());
    ASSERT_EQ(tvk::coefintkeys(env, static_cast<int64_t>(c.v.size()), c.v.data(), keys.data(), nullptr), 0);
    EXPECT_EQ(keys, c.keys) << c.v[0];
  }
  TVKfreeenv(h);
}

}  // namespace
