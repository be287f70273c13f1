// Triplet-matrix products, vector norms and the (violation, objective)
// filter of the nonlinear barrier.
#include "nonlinear/nlpvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"

namespace {

using namespace tvk;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A sparse matrix as parallel arrays of positions and values. Which of the two index arrays means
// rows is decided by the order in which a test passes them. Positions may repeat, and their values
// then add up.
struct Triplets {
  std::vector<int32_t> a, b;
  std::vector<double> v;
  void add(int32_t i, int32_t j, double x) {
    a.push_back(i);
    b.push_back(j);
    v.push_back(x);
  }
  int64_t n() const { return static_cast<int64_t>(v.size()); }
};

Triplets of(std::initializer_list<std::tuple<int32_t, int32_t, double>> entries) {
  Triplets t;
  for (auto [i, j, x] : entries) t.add(i, j, x);
  return t;
}

// A = [1 0 2; 0 3 0] as (row, column) triplets, the 2 at (0, 2) split into
// two entries with the 3 between them.
Triplets twobythree() { return of({{0, 0, 1}, {0, 2, 1.5}, {1, 1, 3}, {0, 2, 0.5}}); }

TEST(NlpVecProducts, TransposedProductAddsRepeatedPositions) {
  Triplets t = twobythree();
  double x[2] = {1, 2};
  // The length passed is 4 although the matrix has three columns. The extra slot must become 0 and
  // the stale 99s must not leak into the sums: the result is 1 * 1, 3 * 2, (1.5 + 0.5) * 1 and 0.
  std::vector<double> y(4, 99);  // one slot past the columns, stale values
  double work = 10;
  tripletmatvec(4, t.n(), t.a.data(), t.b.data(), t.v.data(), x, y.data(), &work);
  EXPECT_EQ(y, (std::vector<double>{1, 6, 2, 0}));  // A^T x
  // The counter is added to, not overwritten: 5 units for each of the 4 entries on top of the 10
  // already there.
  EXPECT_EQ(work, 10 + 5 * 4);
}

TEST(NlpVecProducts, ExchangedIndexArraysGiveTheDirectProduct) {
  Triplets t = twobythree();
  double x[3] = {1, 10, 100};
  double y[2] = {-7, -7};
  // The product reads x through the first index array and adds into y through the second, so
  // exchanging them turns A^T x into A x. A null work counter is accepted.
  tripletmatvec(2, t.n(), t.b.data(), t.a.data(), t.v.data(), x, y, nullptr);
  EXPECT_EQ(y[0], 201);  // 1 + 2 * 100
  EXPECT_EQ(y[1], 30);   // 3 * 10
}

TEST(NlpVecProducts, NoEntriesStillClearTheWholeOutput) {
  double y[3] = {4, 5, 6};
  double work = 0;
  // With no entries the index, value and x arrays may be null, but the output is still written
  // over its full length.
  tripletmatvec(3, 0, nullptr, nullptr, nullptr, nullptr, y, &work);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[1], 0);
  EXPECT_EQ(y[2], 0);
  EXPECT_EQ(work, 0);
  // Puts a nonzero back, so that the clearing checked below is the work of the symmetric product
  // and not left over from the call before.
  y[1] = 8;
  symtripletmatvec(3, 0, nullptr, nullptr, nullptr, nullptr, y, &work);
  EXPECT_EQ(y[1], 0);
  EXPECT_EQ(work, 0);
}

TEST(NlpVecProducts, SymmetricProductOfTwoByTwo) {
  // Stands for [2 1; 1 0]: the off-diagonal entry acts in both rows, the diagonal one only once.
  // Counting the diagonal twice would give y[0] = 5 instead of 3. The work is 6 units per entry.
  Triplets t = of({{0, 0, 2}, {1, 0, 1}});
  double x[2] = {1, 1};
  double y[2] = {9, 9};
  double work = 0;
  symtripletmatvec(2, t.n(), t.a.data(), t.b.data(), t.v.data(), x, y, &work);
  EXPECT_EQ(y[0], 3);
  EXPECT_EQ(y[1], 1);
  EXPECT_EQ(work, 12);
}

// M = [4 1 0; 1 5 2; 0 2 -3], x = (1, 2, 3): M x = (6, 17, -5). Whichever
// triangle an off-diagonal entry is written in, and however a position is
// split into repeated entries, the product is the same.
TEST(NlpVecProducts, SymmetricProductTakesEitherTriangleAndRepeats) {
  // The first form uses the lower triangle, the second the upper one in shuffled order. The third
  // splits the diagonal 5 into 2 + 3 and the off-diagonal 2 into 0.5 below and 1.5 above the
  // diagonal.
  const std::vector<Triplets> forms = {
      of({{0, 0, 4}, {1, 0, 1}, {1, 1, 5}, {2, 1, 2}, {2, 2, -3}}),
      of({{0, 1, 1}, {2, 2, -3}, {1, 2, 2}, {0, 0, 4}, {1, 1, 5}}),
      of({{1, 1, 2}, {0, 0, 4}, {2, 1, 0.5}, {1, 2, 1.5}, {1, 1, 3}, {1, 0, 1}, {2, 2, -3}}),
  };
  for (size_t f = 0; f < forms.size(); f++) {
    const Triplets &t = forms[f];
    double x[3] = {1, 2, 3};
    double y[3] = {7, 7, 7};
    symtripletmatvec(3, t.n(), t.a.data(), t.b.data(), t.v.data(), x, y, nullptr);
    EXPECT_EQ(y[0], 6) << f;
    EXPECT_EQ(y[1], 17) << f;
    EXPECT_EQ(y[2], -5) << f;
  }
}

// Code 1 gives the sum of absolute values, 2 the Euclidean norm, and codes from 1e100 up the
// largest absolute value. Anything else yields 0 rather than an error, including 1.5 and 9.9e99,
// which lies just under the threshold.
TEST(NlpVecNorm, CodesSelectTheNorm) {
  struct Case {
    std::vector<double> x;
    double code, want;
  };
  const Case cases[] = {
      {{3, -4}, 1, 7}, {{3, -4}, 2, 5},  {{3, -4}, 1e100, 4}, {{3, -4}, 1e300, 4},  {{3, -4}, 3, 0},
      {{3, -4}, 0, 0}, {{3, -4}, -1, 0}, {{3, -4}, 1.5, 0},   {{3, -4}, 9.9e99, 0}, {{-2}, 1, 2},
      {{-2}, 2, 2},    {{-2}, 1e100, 2}, {{0, 0, 0}, 2, 0},   {{1, -2, 2}, 2, 3},   {{-1, -5, 2}, 1e100, 5},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vecnorm(static_cast<int>(c.x.size()), c.x.data(), c.code), c.want)
        << "code " << c.code << " first " << c.x[0];
}

TEST(NlpVecNorm, EmptyVectorIsZeroForEveryCode) {
  // Holds a nonzero value, so reading even one entry of the empty vector would show in the result.
  double x[1] = {5};
  for (double code : {1.0, 2.0, 1e100, 3.0}) {
    EXPECT_EQ(vecnorm(0, x, code), 0) << code;
    EXPECT_EQ(vecnorm(0, nullptr, code), 0) << code;
  }
}

TEST(NlpVecNorm, InfiniteAndNaNEntriesCarryThrough) {
  for (double code : {1.0, 2.0, 1e100}) {
    // The NaN is followed by a larger number on purpose: a running maximum kept by plain
    // comparisons could drop the NaN and return 7.
    double plus[3] = {1, INF, 2}, minus[2] = {-INF, 3}, bad[3] = {1, NaN, 7};
    EXPECT_EQ(vecnorm(3, plus, code), INF) << code;
    EXPECT_EQ(vecnorm(2, minus, code), INF) << code;
    EXPECT_TRUE(std::isnan(vecnorm(3, bad, code))) << code;
  }
}

// Squares of these entries leave the range of double; the 2-norm must not.
TEST(NlpVecNorm, TwoNormOfHugeAndTinyEntries) {
  // 3e200 squared would be 9e400, beyond the largest double of about 1.8e308, and 3e-200 squared
  // would vanish to 0, so the entries have to be scaled before squaring.
  double huge[2] = {3e200, -4e200}, tiny[2] = {3e-200, 4e-200};
  EXPECT_DOUBLE_EQ(vecnorm(2, huge, 2), 5e200);
  EXPECT_DOUBLE_EQ(vecnorm(2, tiny, 2), 5e-200);
  double mixed[2] = {1e300, 1e300};
  EXPECT_DOUBLE_EQ(vecnorm(2, mixed, 2), std::sqrt(2.0) * 1e300);
}

struct NlpFilterTest : tvktest::QuietInternalEnv {
  NlpFilter *f = nullptr;
  // The filter is released first, because freeing it needs the environment that the base class
  // tears down.
  void TearDown() override {
    freenlpfilter(env, &f);
    tvktest::QuietInternalEnv::TearDown();
  }
  // A filter of this capacity, zero margins, reset for a start violation 1,
  // holding the given pairs in this order.
  void make(int capacity, std::vector<std::pair<double, double>> pairs, double objmargin = 0, double violmargin = 0) {
    // A test may call this several times; the earlier filter is released here before the pointer
    // is reused.
    freenlpfilter(env, &f);
    ASSERT_EQ(newnlpfilter(env, capacity, &f, objmargin, violmargin), 0);
    resetnlpfilter(f, 1);
    for (auto [t, p] : pairs) {
      ASSERT_LT(f->count, f->capacity);
      // Pairs are written straight into the arrays, bypassing nlpfilteradd, so no margin shifts
      // them and no domination check removes them. Tests can thus set up any order, including
      // pairs that dominate each other.
      f->violations[f->count] = t;
      f->objectives[f->count] = p;
      f->count++;
    }
  }
  // Pairs come back in storage order, so comparisons with this result also pin down which slot
  // each pair ends up in.
  std::vector<std::pair<double, double>> held() const {
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < f->count; i++) out.emplace_back(f->violations[i], f->objectives[i]);
    return out;
  }
};

using Pairs = std::vector<std::pair<double, double>>;

TEST_F(NlpFilterTest, NewFilterIsEmptyAndRefusesUntilReset) {
  ASSERT_EQ(newnlpfilter(env, 5, &f, 0.25, 0.125), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->capacity, 5);
  EXPECT_EQ(f->count, 0);
  EXPECT_EQ(f->resetcount, 0);
  EXPECT_EQ(f->objmargin, 0.25);
  EXPECT_EQ(f->violmargin, 0.125);
  EXPECT_EQ(f->violmin, 0);
  EXPECT_EQ(f->violmax, 0);
  // A new filter has a ceiling of 0, and a violation must be strictly below the ceiling, so even a
  // violation of 0 is refused. The reset that follows raises the ceiling to 1e4.
  EXPECT_EQ(nlpfilteracceptable(f, 0, 0), 0);
  resetnlpfilter(f, 0);
  EXPECT_EQ(nlpfilteracceptable(f, 0, 0), 1);
}

TEST_F(NlpFilterTest, CapacityBelowOneHoldsOnePair) {
  for (int capacity : {0, -3}) {
    freenlpfilter(env, &f);
    ASSERT_EQ(newnlpfilter(env, capacity, &f, 0, 0), 0);
    EXPECT_EQ(f->capacity, 1);
    resetnlpfilter(f, 1);
    nlpfilteradd(f, 2, 2);
    // Neither pair dominates the other, but with room for one only, the held pair (2, 2) has the
    // larger violation and makes way.
    nlpfilteradd(f, 1, 3);
    EXPECT_EQ(held(), (Pairs{{1, 3}}));
  }
}

TEST_F(NlpFilterTest, FreeAcceptsNullAndClearsThePointer) {
  freenlpfilter(env, nullptr);
  freenlpfilter(env, &f);
  ASSERT_EQ(newnlpfilter(env, 2, &f, 0, 0), 0);
  freenlpfilter(env, &f);
  EXPECT_EQ(f, nullptr);
}

TEST(NlpFilterMemory, FailedAllocationFreesWhatItGot) {
  TVKenv *h = nullptr;
  ASSERT_EQ(failingalloc::newenv(&h), 0);
  Env *env = reinterpret_cast<Env *>(h);
  int failures = 0;
  bool done = false;
  // Round k lets k allocations succeed and fails the next one. Rounds 0, 1 and 2 each hit one of
  // the three allocations; in round 3 the failure is never reached, the call succeeds and the loop
  // ends.
  for (long k = 0; !done; k++) {
    // The count of live blocks is taken anew in each round, so a leak is reported for the round
    // that caused it.
    long start = failingalloc::live.load();
    NlpFilter stale{};
    NlpFilter *f = &stale;  // a failed call must clear it
    failingalloc::countdown = k;
    int rc = newnlpfilter(env, 100, &f, 0, 0);
    // Disarming reports whether the planned failure took place, and it comes before the checks so
    // that no later allocation can be hit.
    done = !failingalloc::disarm();
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      failures++;
      EXPECT_EQ(f, nullptr) << k;
      EXPECT_EQ(failingalloc::live.load(), start) << k;
      continue;
    }
    ASSERT_EQ(rc, 0) << k;
    ASSERT_NE(f, nullptr) << k;
    freenlpfilter(env, &f);
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  EXPECT_EQ(failures, 3);  // the record and its two arrays
  TVKfreeenv(h);
}

// Both limits scale with the larger of 1 and the start violation: 1e-4 and 1e4 times that value. A
// start violation of 100 gives 0.01 and 1e6, while 0, 0.5 and 1 all give the same limits.
TEST_F(NlpFilterTest, ResetSetsLimitsFromTheStartViolation) {
  struct Case {
    double theta0, lower, ceiling;
  };
  const Case cases[] = {{0.5, 1e-4, 1e4}, {0, 1e-4, 1e4}, {1, 1e-4, 1e4}, {100, 1e-2, 1e6}};
  make(3, {{1, 1}, {0.5, 2}});
  // Setting up the filter has already reset it once, so the count is compared relative to this
  // value.
  int resets = f->resetcount;
  for (const Case &c : cases) {
    // Makes sure the filter is not empty before each reset, so that the count of 0 afterwards
    // means something.
    nlpfilteradd(f, 0.1, 0.1);
    resetnlpfilter(f, c.theta0);
    EXPECT_EQ(f->count, 0) << c.theta0;
    EXPECT_DOUBLE_EQ(f->violmin, c.lower) << c.theta0;
    EXPECT_DOUBLE_EQ(f->violmax, c.ceiling) << c.theta0;
    EXPECT_EQ(f->resetcount, ++resets) << c.theta0;
  }
}

TEST_F(NlpFilterTest, EmptyFilterAcceptsBelowTheCeilingOnly) {
  make(4, {});
  // With no pairs held only the ceiling decides, and it is strict: 999999 passes, 1e6 does not,
  // however good or bad the objective is.
  resetnlpfilter(f, 100);  // ceiling 1e6
  EXPECT_EQ(nlpfilteracceptable(f, 0, 1e300), 1);
  EXPECT_EQ(nlpfilteracceptable(f, 999999, -5), 1);
  EXPECT_EQ(nlpfilteracceptable(f, 1e6, -1e300), 0);
  EXPECT_EQ(nlpfilteracceptable(f, 2e6, 0), 0);
}

TEST_F(NlpFilterTest, HeldPairsRefuseWhatTheyDominate) {
  // A trial pair must beat every held pair in violation or in objective, strictly. (3, 3) passes,
  // with less violation than (5, 1) and a lower objective than (1, 5); (5, 1) itself fails because
  // equality is no improvement.
  make(4, {{5, 1}, {1, 5}});  // ceiling 1e4
  struct Case {
    double theta, phi;
    int want;
  };
  const Case cases[] = {
      {3, 3, 1}, {5, 1, 0},   {1, 5, 0},   {6, 1, 0},       {5, 0.5, 1},    {0.5, 10, 1},
      {2, 6, 0}, {1, 4.9, 1}, {0.9, 5, 1}, {9999, -1e9, 1}, {1e4, -1e9, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(nlpfilteracceptable(f, c.theta, c.phi), c.want) << c.theta << ", " << c.phi;
}

TEST_F(NlpFilterTest, SufficientDecreaseInViolationOrObjective) {
  // Either decrease is enough, and reaching a limit exactly counts. So (5, -1) passes although the
  // violation rises from 2 to 5, while (1.9, 2.01) narrowly misses both limits.
  make(2, {}, 0.5, 0.1);
  struct Case {
    double ttheta, tphi;
    int want;
  };
  // From (theta, phi) = (2, 3): the violation must reach 1.8, or the
  // objective 3 - 0.5 * 2 = 2.
  const Case cases[] = {{1.8, 100, 1},  {1.7, 100, 1}, {1.9, 2, 1}, {1.9, 1, 1},
                        {1.9, 2.01, 0}, {2, 3, 0},     {0, 2, 1},   {5, -1, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(nlpfiltersufficient(f, 2, 3, c.ttheta, c.tphi), c.want) << c.ttheta << ", " << c.tphi;
}

TEST_F(NlpFilterTest, DominatingPairReplacesBoth) {
  make(2, {{5, 1}, {1, 5}});
  nlpfilteradd(f, 0.5, 0.5);
  EXPECT_EQ(held(), (Pairs{{0.5, 0.5}}));
}

TEST_F(NlpFilterTest, FullFilterDropsThePairOfLargestViolation) {
  make(2, {{5, 1}, {1, 5}});
  // No pair is dominated here, so space has to be made: (5, 1) leaves, the last pair moves into
  // its slot, and the new pair goes to the end.
  nlpfilteradd(f, 3, 3);
  EXPECT_EQ(held(), (Pairs{{1, 5}, {3, 3}}));
  // The widest pair held last is overwritten by itself.
  make(2, {{1, 5}, {5, 1}});
  nlpfilteradd(f, 3, 3);
  EXPECT_EQ(held(), (Pairs{{1, 5}, {3, 3}}));
  make(3, {{2, 7}, {6, 1}, {4, 2}});
  // The widest pair, (6, 1), sits in the middle. The last pair (4, 2) fills its slot and (1, 8)
  // takes the freed last place, so the order of the others is not otherwise disturbed.
  nlpfilteradd(f, 1, 8);
  EXPECT_EQ(held(), (Pairs{{2, 7}, {4, 2}, {1, 8}}));
}

TEST_F(NlpFilterTest, PairMovedIntoAGapIsExaminedToo) {
  // (4, 4) goes first and (5, 5) moves into its place, which is dominated
  // as well; (1, 9) ends up first.
  make(4, {{4, 4}, {1, 9}, {5, 5}});
  nlpfilteradd(f, 3, 3);
  EXPECT_EQ(held(), (Pairs{{1, 9}, {3, 3}}));
  // An equal pair counts as dominated.
  make(4, {{2, 2}, {1, 5}});
  // Without removal of equals, (2, 2) would be held twice and waste a slot.
  nlpfilteradd(f, 2, 2);
  EXPECT_EQ(held(), (Pairs{{1, 5}, {2, 2}}));
}

TEST_F(NlpFilterTest, EnteredPairIsShiftedByTheMargins) {
  make(4, {}, 1, 0.5);
  nlpfilteradd(f, 2, 4);  // held as (0.5 * 2, 4 - 1 * 2)
  EXPECT_EQ(held(), (Pairs{{1, 2}}));
  // (1.5, 2.5) is better than the entered (2, 4) in both values but worse than the held (1, 2) in
  // both, so the refusal shows that the shifted pair is the one compared.
  EXPECT_EQ(nlpfilteracceptable(f, 1.5, 2.5), 0);
  EXPECT_EQ(nlpfilteracceptable(f, 0.99, 100), 1);
  EXPECT_EQ(nlpfilteracceptable(f, 100, 1.99), 1);
  // The shifted pair, not the entered one, decides what it dominates.
  nlpfilteradd(f, 1.6, 3);  // (0.8, 1.4) dominates (1, 2)
  EXPECT_EQ(held(), (Pairs{{0.8, 1.4}}));
  // The new pair has more violation than (0.8, 1.4) but a lower objective, so neither dominates
  // and both stay.
  nlpfilteradd(f, 2, 1.5);  // (1, -0.5)
  EXPECT_EQ(held(), (Pairs{{0.8, 1.4}, {1, -0.5}}));
}

TEST_F(NlpFilterTest, ResetForgetsHeldPairs) {
  make(3, {});
  nlpfilteradd(f, 1, 1);
  EXPECT_EQ(nlpfilteracceptable(f, 2, 2), 0);
  resetnlpfilter(f, 1);
  // The same point was refused by the held (1, 1) just before, so its acceptance shows that the
  // reset removed that pair from the comparison.
  EXPECT_EQ(nlpfilteracceptable(f, 2, 2), 1);
  nlpfilteradd(f, 3, 0);
  EXPECT_EQ(held(), (Pairs{{3, 0}}));
}

}  // namespace
