// Pair scores over products of columns: the weights of repeated factors,
// the preference for squares, the descending order, reuse of one table
// across rounds, and out of memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "nonlinear/bilinpairs.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;
using Products = std::vector<std::vector<int>>;
using Scores = std::map<std::pair<int, int>, double>;

// Packs the products the way scoreproductpairs takes them: one run of factors, with a start and a
// length per product. {{7, 3}, {0, 3, 11}} becomes factors 7 3 0 3 11, start 0 2, count 2 3. An
// empty list gives zero products.
struct Flat {
  std::vector<int> factors, start, count;
  explicit Flat(const Products &ps) {
    for (const auto &p : ps) {
      start.push_back(static_cast<int>(factors.size()));
      count.push_back(static_cast<int>(p.size()));
      factors.insert(factors.end(), p.begin(), p.end());
    }
  }
  int n() const { return static_cast<int>(start.size()); }
};

// The table's pairs and scores as a map, with the order checked on the way.
Scores readscores(const PairScores *t, int n) {
  Scores out;
  for (int i = 0; i < n; i++) {
    int lo, hi;
    pairscoresget(t, i, &lo, &hi);
    EXPECT_LE(lo, hi);
    // Equal neighbours are accepted, so the order among ties is left open.
    if (i > 0) {
      EXPECT_GE(t->score[i - 1], t->score[i]) << "position " << i;
    }
    EXPECT_TRUE(out.emplace(std::make_pair(lo, hi), t->score[i]).second) << "pair stored twice";
  }
  return out;
}

void expectscores(const Scores &want, const Scores &got) {
  // With equal sizes, finding each wanted pair below also proves that the table holds no extra
  // one.
  ASSERT_EQ(got.size(), want.size());
  for (const auto &[pair, score] : want) {
    auto it = got.find(pair);
    ASSERT_NE(it, got.end()) << pair.first << "," << pair.second;
    EXPECT_NEAR(it->second, score, 1e-12) << pair.first << "," << pair.second;
  }
}

// Holds one table per test. TearDown frees it before the base class runs its own teardown, because
// the free still needs env.
struct PairScoresTest : tvktest::QuietInternalEnv {
  PairScores *t = nullptr;
  void TearDown() override {
    pairscoresfree(env, &t);
    QuietInternalEnv::TearDown();
  }
  void make(int ncols = 64, int ndistinct = 64) { ASSERT_EQ(pairscoresnew(env, &t, 0, ncols, ndistinct), 0); }
  // Returns the number of pairs stored. The checks here are EXPECT because ASSERT cannot be used
  // in a function that returns a value; n starts at -1 so that a count never written shows up.
  int score(const Products &ps, WorkCounter *work = nullptr) {
    Flat f(ps);
    int n = -1;
    EXPECT_EQ(scoreproductpairs(env, t, f.n(), f.factors.data(), f.start.data(), f.count.data(), &n, work), 0);
    return n;
  }
};

// The column order is W < Y < X < Z, so a wanted pair of x and y is written {Y, X}, the lower
// index first.
constexpr int X = 7, Y = 3, Z = 11, W = 0;

struct ScoreCase {
  const char *name;
  Products products;
  Scores want;  // derived by hand from the weights
};

// Two different columns with multiplicities a and b share a * b position pairs of weight 1 /
// max(a, b), which sums to min(a, b): xxyy gives 4 / 2 = 2. A square of multiplicity m gets m / 2
// plus a bonus of 0.1: xxx gives 1.5 + 0.1 = 1.6.
TEST_F(PairScoresTest, WeightsOfRepeatedFactorsAndSquares) {
  const ScoreCase cases[] = {
      {"xyz and xyw", {{X, Y, Z}, {X, Y, W}},
       {{{Y, X}, 2.0}, {{X, Z}, 1.0}, {{Y, Z}, 1.0}, {{W, X}, 1.0}, {{W, Y}, 1.0}}},
      {"xxy", {{X, X, Y}}, {{{X, X}, 1.1}, {{Y, X}, 1.0}}},
      {"xxx", {{X, X, X}}, {{{X, X}, 1.6}}},
      {"xxxy", {{X, Y, X, X}}, {{{X, X}, 1.6}, {{Y, X}, 1.0}}},
      {"xxyy", {{X, Y, Y, X}}, {{{X, X}, 1.1}, {{Y, Y}, 1.1}, {{Y, X}, 2.0}}},
      {"no products", {}, {}},
      {"two factors", {{Z, W}}, {{{W, Z}, 1.0}}},
  };
  make();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int n = score(c.products);
    EXPECT_EQ(n, static_cast<int>(c.want.size()));
    expectscores(c.want, readscores(t, n));
  }
}

TEST_F(PairScoresTest, CommonPairComesFirstAndValuesTruncate) {
  make();
  int n = score({{X, Y, Z}, {Y, W, X}});
  ASSERT_EQ(n, 5);
  int lo, hi;
  pairscoresget(t, 0, &lo, &hi);
  EXPECT_EQ(lo, Y);
  EXPECT_EQ(hi, X);
  EXPECT_EQ(pairscoresvalue(t, 0), 2);
  for (int i = 1; i < n; i++) EXPECT_EQ(pairscoresvalue(t, i), 1);
  n = score({{X, X, X}});
  ASSERT_EQ(n, 1);
  EXPECT_EQ(pairscoresvalue(t, 0), 1);  // 1.6
}

// A second round sees only its own products: the table is emptied and the
// multiplicities left at zero by the first round.
TEST_F(PairScoresTest, ReusedTableKeepsNothingOfEarlierRounds) {
  make();
  Products first = {{X, X, Y}, {X, Y, Z}, {Z, Z, Z}};
  Scores once = readscores(t, score(first));
  // No reset is made between the rounds here, so scoring itself has to drop the earlier pairs.
  EXPECT_EQ(score({{W, Y}}), 1);
  expectscores({{{W, Y}, 1.0}}, readscores(t, 1));
  ASSERT_EQ(pairscoresreset(env, t), 0);
  EXPECT_EQ(t->count, 0);
  expectscores(once, readscores(t, score(first)));
  for (int c = 0; c < t->multsize; c++) ASSERT_EQ(t->mult[c], 0) << "column " << c;
}

TEST_F(PairScoresTest, AddFindsThePairInEitherOrderAndGrows) {
  make();
  ASSERT_EQ(pairscoresadd(env, t, 5, 2, 1.0), 0);
  ASSERT_EQ(pairscoresadd(env, t, 2, 5, 0.5), 0);
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(t->pairlo[0], 2);
  EXPECT_EQ(t->pairhi[0], 5);
  EXPECT_DOUBLE_EQ(t->score[0], 1.5);
  // Far past the initial room of the arrays and of the hash table.
  ASSERT_EQ(pairscoresreset(env, t), 0);
  const int n = 3000;
  // The first pass stores the pairs (i, i + 1), given with the higher column first. The second
  // stores (i - 70000, i + 70001), which cannot coincide with them and shows that adding is not
  // limited to the 64 columns given to make.
  for (int r = 0; r < 2; r++)
    for (int i = 0; i < n; i++) ASSERT_EQ(pairscoresadd(env, t, i + 1 + 70000 * r, i - 70000 * r, 1.0 + i), 0);
  ASSERT_EQ(t->count, 2 * n);
  // Adding keeps insertion order: the scores rise with i here, yet pair i is still at position i.
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(t->pairlo[i], i);
    ASSERT_EQ(t->pairhi[i], i + 1);
    ASSERT_DOUBLE_EQ(t->score[i], 1.0 + i);
  }
  // The same pairs with their columns swapped must be found again after the growth, so the count
  // stays at 6000 and each score rises by 1.
  for (int i = 0; i < n; i++) ASSERT_EQ(pairscoresadd(env, t, i, i + 1, 1.0), 0);
  ASSERT_EQ(t->count, 2 * n);
  for (int i = 0; i < n; i++) ASSERT_DOUBLE_EQ(t->score[i], 2.0 + i);
}

// Scores against a brute-force count over the positions of each product.
TEST_F(PairScoresTest, RandomProductsMatchPositionCount) {
  make(40, 30);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; round++) {
    Products ps(1 + rng() % 12);
    for (auto &p : ps) {
      // Lengths run from 2 to 29, within the 30 given to make. Odd rounds draw from 6 columns to
      // force many repeats, even rounds from all 40.
      p.resize(2 + rng() % 28);
      for (int &f : p) f = static_cast<int>(rng() % (round % 2 ? 6 : 40));
    }
    Scores want;
    for (const auto &p : ps) {
      for (size_t i = 0; i < p.size(); i++)
        for (size_t j = i + 1; j < p.size(); j++) {
          int a = p[i], b = p[j];
          double ma = static_cast<double>(std::count(p.begin(), p.end(), a));
          double mb = static_cast<double>(std::count(p.begin(), p.end(), b));
          // For a square, positions i and j both hold the column, so ma is at least 2 and the
          // divisor at least 1.
          want[{std::min(a, b), std::max(a, b)}] += a == b ? 1.0 / (ma - 1) : 1.0 / std::max(ma, mb);
        }
    }
    // The bonus is added once per pair after all products are summed: xxy twice gives 1 + 1 + 0.1
    // = 2.1 for the square, not 2.2.
    for (auto &[pair, s] : want)
      if (pair.first == pair.second) s += 0.1;
    int n = score(ps);
    expectscores(want, readscores(t, n));
  }
}

TEST_F(PairScoresTest, WorkIsChargedPerFactorPositionPairDistinctColumnAndPair) {
  make();
  WorkCounter work{};
  ASSERT_EQ(score({{X, X, Y}}, &work), 2);
  // 4 * 3 factors + 2 * 3 * 2 positions + 2 * 2 distinct + 2 per product + 3 * 2 pairs
  EXPECT_DOUBLE_EQ(work.work, 12.0 + 12.0 + 4.0 + 2.0 + 6.0);
}

// With 10 columns and room for 3 distinct ones, column 10 is one past the last index, the second
// product has four different columns, and the third a negative one. A refusal also sets the pair
// count to 0.
TEST_F(PairScoresTest, FactorsOutsideTheScratchAreRefused) {
  make(10, 3);
  Flat wide({{1, 2, 10}});
  Flat longer({{1, 2, 3, 4}});
  Flat negative({{1, -1}});
  for (const Flat *f : {&wide, &longer, &negative}) {
    int n = -1;
    EXPECT_EQ(scoreproductpairs(env, t, f->n(), f->factors.data(), f->start.data(), f->count.data(), &n, nullptr),
              TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(n, 0);
  }
  PairScores *bare = nullptr;
  // A requested capacity of 5 is raised to 128, and zero sizes leave both scratch arrays null.
  // Such a table still accepts an empty list of products.
  ASSERT_EQ(pairscoresnew(env, &bare, 5, 0, 0), 0);
  EXPECT_EQ(bare->capacity, 128);
  EXPECT_EQ(bare->mult, nullptr);
  EXPECT_EQ(bare->distinct, nullptr);
  int n = -1;
  EXPECT_EQ(scoreproductpairs(env, bare, 0, nullptr, nullptr, nullptr, &n, nullptr), 0);
  EXPECT_EQ(n, 0);
  pairscoresfree(env, &bare);
  EXPECT_EQ(bare, nullptr);
  // The first free cleared the handle, so this one checks that a null table is accepted.
  pairscoresfree(env, &bare);
}

TEST(PairScoresOutOfMemory, EveryFailedAllocationReturns10001AndLeavesNoBlock) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  Env *env = reinterpret_cast<Env *>(fh);
  // Enough pairs to grow the arrays and the hash table's entries.
  Products ps(40);
  std::mt19937 rng(9);
  for (auto &p : ps) {
    p.resize(10);
    for (int &f : p) f = static_cast<int>(rng() % 120);
  }
  Flat f(ps);
  bool failed = true;
  int failures = 0;
  // Fails allocation k of a run, for k = 0, 1, 2 and so on, until a run finishes without reaching
  // the failure.
  for (long k = 0; failed && k < 500; k++) {
    long start = failingalloc::live.load();
    failingalloc::countdown = k;
    // Starts null because the free below also runs when pairscoresnew itself fails.
    PairScores *t = nullptr;
    int rc = pairscoresnew(env, &t, 0, 120, 10);
    int n = -1;
    for (int round = 0; !rc && round < 2; round++)
      rc = scoreproductpairs(env, t, f.n(), f.factors.data(), f.start.data(), f.count.data(), &n, nullptr);
    failed = failingalloc::disarm();
    if (failed) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
      failures++;
    } else {
      EXPECT_EQ(rc, 0);
      // The 40 products of 10 factors give at most 40 * 45 = 1800 pairs; more than 1024 distinct
      // ones confirm that the table had to grow well past its starting room.
      EXPECT_GT(n, 1024);
    }
    pairscoresfree(env, &t);
    EXPECT_EQ(failingalloc::live.load(), start) << "allocation " << k;
  }
  // The loop must have ended with a complete run, not at its limit of 500.
  EXPECT_FALSE(failed);
  EXPECT_GT(failures, 20);
  TVKfreeenv(fh);
}

}  // namespace
