// Quadratic function objects: merging, used columns, scaling, clearing,
// growth past the initial capacities.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "../quietenv.h"
#include "nonlinear/quadfunc.h"

namespace {

using namespace tvk;
using QuadFuncs = tvktest::QuietInternalEnv;

// Flattens the linear part into a map from column to coefficient. The map sorts by column, so
// comparisons through it can't see the stored order; a test that cares about order has to call
// getquadfunclin itself.
std::map<int, double> lins(const QuadFunc *qf) {
  std::map<int, double> m;
  for (int k = 0; k < quadfuncnumlin(qf); ++k) {
    int j;
    double c;
    getquadfunclin(qf, k, &j, &c);
    // Has to run before the assignment below, since m[j] creates the key and a repeat would
    // silently overwrite the earlier coefficient.
    EXPECT_EQ(m.count(j), 0u) << "column listed twice";
    m[j] = c;
  }
  return m;
}

// Reads the quadratic part keyed by (i, j), expecting each pair once with the smaller index first.
// Expected maps must therefore write the pair (3, 1) as {1, 3}.
std::map<std::pair<int, int>, double> terms(const QuadFunc *qf) {
  std::map<std::pair<int, int>, double> m;
  EXPECT_EQ(quadfuncnumterms(qf), quadfuncnumterms2(qf));
  for (int k = 0; k < quadfuncnumterms(qf); ++k) {
    int i, j;
    double c;
    getquadfuncterm(qf, k, &i, &j, &c);
    EXPECT_LE(i, j);
    EXPECT_EQ(m.count({i, j}), 0u) << "pair stored twice";
    m[{i, j}] = c;
  }
  return m;
}

TEST_F(QuadFuncs, TermsMergeAndZeroCoefficientsCount) {
  QuadFunc *qf = nullptr;
  double work = 0;
  ASSERT_EQ(createquadfunc(env, &qf, 5, 1, 10, &work, 2.0), 0);
  EXPECT_EQ(work, 20.0);
  // This call and the next name the same pair in opposite orders, so they must merge into one term
  // with coefficient 2 + 3 = 5.
  ASSERT_EQ(addquadfuncterm(env, qf, 3, 1, 2), 0);
  ASSERT_EQ(addquadfuncterm(env, qf, 1, 3, 3), 0);
  ASSERT_EQ(addquadfuncterm(env, qf, 2, 2, -1), 0);
  // A zero coefficient still registers column 4, and being added before column 7 it takes position
  // 0.
  ASSERT_EQ(addquadfunclin(env, qf, 4, 0), 0);
  ASSERT_EQ(addquadfunclin(env, qf, 7, 1.5), 0);
  ASSERT_EQ(addquadfunclin(env, qf, 7, 1), 0);
  setquadfuncconstant(qf, 4);
  using T = std::map<std::pair<int, int>, double>;
  EXPECT_EQ(terms(qf), (T{{{1, 3}, 5}, {{2, 2}, -1}}));
  EXPECT_EQ(lins(qf), (std::map<int, double>{{4, 0}, {7, 2.5}}));
  int j;
  double c;
  getquadfunclin(qf, 0, &j, &c);
  EXPECT_EQ(j, 4);  // order of first use

  // The cases run in order on the same object: -1 turns 5 into -5 and keeps column 4 at zero, then
  // 0 removes the columns, terms and constant altogether.
  struct Case {
    double s;
    std::map<int, double> lin;
    T quad;
    double constant;
  } cases[] = {{-1, {{4, 0}, {7, -2.5}}, {{{1, 3}, -5}, {{2, 2}, 1}}, -4}, {0, {}, {}, 0}};
  for (const Case &k : cases) {
    ASSERT_EQ(scalequadfunc(env, qf, k.s, nullptr, 1), 0);
    EXPECT_EQ(lins(qf), k.lin);
    EXPECT_EQ(terms(qf), k.quad);
    EXPECT_EQ(quadfuncconstant(qf), k.constant);
  }
  // Cleared: new additions start a fresh order, old columns are unused.
  ASSERT_EQ(addquadfunclin(env, qf, 7, 1), 0);
  ASSERT_EQ(addquadfuncterm(env, qf, 3, 1, 1), 0);
  EXPECT_EQ(lins(qf), (std::map<int, double>{{7, 1}}));
  EXPECT_EQ(terms(qf), (T{{{1, 3}, 1}}));
  freequadfunc(env, &qf);
  EXPECT_EQ(qf, nullptr);
}

TEST_F(QuadFuncs, GrowsPastItsCapacitiesAndAddsObjects) {
  QuadFunc *a = nullptr, *b = nullptr;
  ASSERT_EQ(createquadfunc(env, &a, 5, 1, 50, nullptr, 1), 0);
  ASSERT_EQ(createquadfunc(env, &b, 5, 1, 50, nullptr, 1), 0);
  EXPECT_GE(a->termcap, 128);
  // 50*51/2 distinct pairs, each added twice in both orders, and every
  // column linear: known sums by brute force below.
  for (int i = 0; i < 50; ++i)
    for (int j = i; j < 50; ++j) {
      // With the reversed add below, each pair sums to i + j + 1; on the diagonal both adds hit
      // the same entry, so (3, 3) gives 7.
      ASSERT_EQ(addquadfuncterm(env, a, i, j, i + j), 0);
      ASSERT_EQ(addquadfuncterm(env, a, j, i, 1), 0);
    }
  // Column j receives 49 - j, so column 49 gets zero and must still be among the 50 listed.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(addquadfunclin(env, a, 49 - i, i), 0);
  setquadfuncconstant(a, 2);
  const int cols[] = {0, 10};
  const double coefs[] = {1, -1};
  double work = 0;
  ASSERT_EQ(addquadfunclins(env, b, cols, coefs, 2, &work, 3), 0);
  EXPECT_EQ(work, 6.0);
  ASSERT_EQ(addquadfuncterm(env, b, 5, 0, 7), 0);
  ASSERT_EQ(addquadfunc(env, b, a, nullptr, 1), 0);
  auto t = terms(b);
  ASSERT_EQ(t.size(), 50u * 51u / 2u);
  // Exact comparison is fine because the sums are small integers. Pair (0, 5) also has b's own 7,
  // giving 0 + 5 + 1 + 7 = 13.
  for (const auto &[p, c] : t) EXPECT_EQ(c, p.first + p.second + 1 + (p == std::make_pair(0, 5) ? 7 : 0));
  auto l = lins(b);
  ASSERT_EQ(l.size(), 50u);
  // Columns 0 and 10 overlap with b's own entries: 49 + 1 = 50 and 39 - 1 = 38.
  for (const auto &[j, c] : l) EXPECT_EQ(c, 49 - j + (j == 0 ? 1 : j == 10 ? -1 : 0));
  EXPECT_EQ(quadfuncconstant(b), 2);
  freequadfunc(env, &a);
  freequadfunc(env, &b);
  freequadfunc(env, &b);  // null is ignored
}

}  // namespace
