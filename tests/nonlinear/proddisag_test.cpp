// The product store: registration of products and pairs (equal ones found
// by hashing, long products in groups), the steps of the split, and the
// split written into a real model, checked by evaluating the written
// equations at random factor values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "env/env.h"
#include "model/model.h"
#include "nonlinear/proddisag.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// The factors of all products lie in one array, product p taking prodcount[p] entries from
// prodstart[p]. The result is a copy, so later rearranging in the store does not change it.
std::vector<int> productfactors(const ProductStore *s, int p) {
  const int *f = s->factors + s->prodstart[p];
  return std::vector<int>(f, f + s->prodcount[p]);
}

// Linear search that accepts a and b in either order, as pairs are stored low first. Returns the
// pair's index, not its column, or -1 when it is not stored.
int findpairindex(const ProductStore *s, int a, int b) {
  for (int i = 0; i < s->npairs; i++)
    if (s->pairlo[i] == std::min(a, b) && s->pairhi[i] == std::max(a, b)) return i;
  return -1;
}

// Gives each test an empty store. The base SetUp runs first because it provides env, and the store
// is freed before the base TearDown.
struct StoreTest : tvktest::QuietInternalEnv {
  ProductStore *s = nullptr;
  void SetUp() override {
    QuietInternalEnv::SetUp();
    ASSERT_EQ(productstorenew(env, &s, 0), 0);
  }
  void TearDown() override {
    productstorefree(env, &s);
    QuietInternalEnv::TearDown();
  }
  // Registers the product; the column the store answers.
  int add(std::vector<int> f, int target, int threshold, int *newcount) {
    // Goes in as the proposed column and comes back as the column that holds the product, which
    // differs when an equal product is already stored. f is taken by value since the store sorts
    // the array it is given.
    int t = target;
    EXPECT_EQ(productstoreadd(env, s, static_cast<int>(f.size()), f.data(), &t, threshold, newcount, nullptr), 0);
    return t;
  }
};

// ---- Registration ----------------------------------------------------------

TEST_F(StoreTest, EqualProductFoundInEveryFactorOrder) {
  const int x = 4, y = 9, z = 2;
  int newcount = 0;
  EXPECT_EQ(add({x, y, z}, 50, 100, &newcount), 50);
  // Only columns at or above the threshold count as new, meaning the caller still has to create
  // them; column 50 already exists.
  EXPECT_EQ(newcount, 0);  // 50 is below the threshold
  std::vector<int> order = {x, y, z};
  // next_permutation visits all 3! = 6 orders only when it starts from the sorted one.
  std::sort(order.begin(), order.end());
  int perms = 0;
  do {
    std::vector<int> f = order;
    int t = 100;
    ASSERT_EQ(productstoreadd(env, s, 3, f.data(), &t, 100, &newcount, nullptr), 0);
    EXPECT_EQ(t, 50);
    EXPECT_EQ(f, (std::vector<int>{z, x, y})) << "the caller's array is sorted";
    perms++;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(perms, 6);
  EXPECT_EQ(newcount, 0);
  EXPECT_EQ(s->nproducts, 1);
  // Finding an equal product must not append its factors again.
  EXPECT_EQ(s->nfactors, 3);
  // Same columns, other multiplicities: other products.
  EXPECT_EQ(add({x, x, y}, 100, 100, &newcount), 100);
  EXPECT_EQ(add({x, y, y}, 101, 100, &newcount), 101);
  // {y, x, x} is {x, x, y} again, so it answers 100 and leaves the proposed column 102 free for
  // the next product.
  EXPECT_EQ(add({y, x, x}, 102, 100, &newcount), 100);
  EXPECT_EQ(add({x, y, z, z}, 102, 100, &newcount), 102);
  EXPECT_EQ(newcount, 3);
  EXPECT_EQ(s->nproducts, 4);
  EXPECT_EQ(s->prodresult[3], 102);
  EXPECT_EQ(productfactors(s, 3), (std::vector<int>{z, z, x, y}));
}

// Pairs have their own arrays beside the products. productstoreadd with two factors goes there as
// well: {6, 6} finds the square stored under 21, and nproducts stays 0.
TEST_F(StoreTest, PairsAreStoredLowFirstAndSquaresOnce) {
  int newcount = 0;
  int t = 20;
  ASSERT_EQ(productstoreaddpair(env, s, 9, 4, &t, 20, &newcount), 0);
  EXPECT_EQ(t, 20);
  t = 21;
  ASSERT_EQ(productstoreaddpair(env, s, 4, 9, &t, 20, &newcount), 0);
  EXPECT_EQ(t, 20);
  t = 21;
  ASSERT_EQ(productstoreaddpair(env, s, 6, 6, &t, 20, &newcount), 0);
  EXPECT_EQ(t, 21);
  std::vector<int> sq = {6, 6};
  t = 22;
  ASSERT_EQ(productstoreadd(env, s, 2, sq.data(), &t, 20, &newcount, nullptr), 0);
  EXPECT_EQ(t, 21);
  EXPECT_EQ(newcount, 2);
  ASSERT_EQ(s->npairs, 2);
  EXPECT_EQ(s->nproducts, 0);
  EXPECT_EQ(s->pairlo[0], 4);
  EXPECT_EQ(s->pairhi[0], 9);
  EXPECT_EQ(s->pairlo[1], 6);
  EXPECT_EQ(s->pairhi[1], 6);
  EXPECT_EQ(s->pairresult[1], 21);
  // A product needs at least two factors; a single one is rejected.
  std::vector<int> one = {3};
  EXPECT_EQ(productstoreadd(env, s, 1, one.data(), &t, 20, &newcount, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

// Many products and pairs: the arrays and both hash tables grow, and every
// product and pair is still found.
TEST_F(StoreTest, ManyRegistrationsAreAllFoundAgain) {
  std::mt19937 rng(3);
  std::vector<std::vector<int>> products;
  std::vector<int> columns;
  int newcount = 0, next = 100000;
  for (int i = 0; i < 3000; i++) {
    // Three to eight factors: long enough not to be pairs, short enough not to be split into
    // groups, so each new product uses exactly one column.
    std::vector<int> f(3 + rng() % 6);
    for (int &c : f) c = static_cast<int>(rng() % 60);
    int col = add(f, next, next, &newcount);
    // Target and threshold are both next, so getting next back means the product was new and the
    // number is used up. Any other answer is the column of an equal earlier product.
    if (col == next) next++;
    products.push_back(f);
    columns.push_back(col);
  }
  EXPECT_EQ(newcount, next - 100000);
  EXPECT_EQ(s->nproducts, newcount);
  for (size_t i = 0; i < products.size(); i++) {
    std::vector<int> f = products[i];
    std::shuffle(f.begin(), f.end(), rng);
    ASSERT_EQ(add(f, next, next, &newcount), columns[i]) << "product " << i;
  }
  for (int a = 0; a < 80; a++)
    for (int b = 0; b <= a; b++) {
      // The column encodes its pair, for instance (79, 3) gives 79003, so a mix-up between two
      // pairs would show. The threshold 1 << 30 lies above all these numbers, so none counts as
      // new.
      int t = 1000 * a + b;
      ASSERT_EQ(productstoreaddpair(env, s, a, b, &t, 1 << 30, &newcount), 0);
    }
  EXPECT_EQ(s->npairs, 80 * 81 / 2);
  for (int a = 0; a < 80; a++)
    for (int b = a; b < 80; b++) {
      // Looks the pairs up with the smaller column first, the reverse of how they were added. -5
      // is no stored column, so a pair registered anew instead of found would fail the next check.
      int t = -5;
      ASSERT_EQ(productstoreaddpair(env, s, a, b, &t, 1 << 30, &newcount), 0);
      ASSERT_EQ(t, 1000 * b + a);
    }
}

struct GroupCase {
  int k;
  std::vector<int> groups;  // sizes of the first-level groups, derived by hand
  // 0 here or in pairs means that the number is not compared with a hand count.
  int products;             // products stored in the end
  int pairs;                // pairs stored in the end
};

// More than 20 factors: g = ceil(k/20) groups of ceil(k/g), the last one
// the rest, which takes a factor from the second-last when it would be 1.
TEST_F(StoreTest, LongProductsAreRegisteredAsGroups) {
  // For 381 factors, g = ceil(381/20) = 20 and the size is ceil(381/20) = 20. Nineteen groups take
  // 380 and leave 1, so the last two become 19 and 2. The 19 groups longer than two and the
  // product of the 20 group columns make 20 products; the group of two is the one pair.
  const GroupCase cases[] = {
      {21, {11, 10}, 0, 0},
      {45, {15, 15, 15}, 0, 0},
      {60, {20, 20, 20}, 0, 0},
      {381, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 19, 2}, 20, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.k);
    productstorefree(env, &s);
    // A fresh store per case, because the checks below index products from 0.
    ASSERT_EQ(productstorenew(env, &s, 0), 0);
    std::vector<int> f(c.k);
    std::iota(f.begin(), f.end(), 0);
    std::mt19937 rng(c.k);
    std::shuffle(f.begin(), f.end(), rng);
    // Above the largest factor, 380, so group columns cannot be mistaken for factors.
    const int threshold = 1000;
    int newcount = 0;
    int t = add(f, 7, threshold, &newcount);
    int g = static_cast<int>(c.groups.size());
    // The proposed column 7 is not used for a long product. With 45 factors the groups get 1000 to
    // 1002 and the product itself 1003, which makes g + 1 = 4 new columns.
    EXPECT_EQ(t, threshold + g);
    EXPECT_EQ(newcount, g + 1);
    // The groups take consecutive runs of the sorted factors.
    int first = 0, col = threshold, p = 0;
    for (int q = 0; q < g; q++) {
      int size = c.groups[q];
      std::vector<int> want(size);
      std::iota(want.begin(), want.end(), first);
      // A group of two is stored as a pair, so p moves on only for groups kept as products, while
      // col moves on for both kinds.
      if (size == 2) {
        int i = findpairindex(s, first, first + 1);
        ASSERT_GE(i, 0);
        EXPECT_EQ(s->pairresult[i], col);
      } else {
        EXPECT_EQ(productfactors(s, p), want) << "group " << q;
        EXPECT_EQ(s->prodresult[p], col);
        p++;
      }
      first += size;
      col++;
    }
    std::vector<int> groupcols(g);
    std::iota(groupcols.begin(), groupcols.end(), threshold);
    // With two groups the top level is a product of two columns and is therefore itself a pair.
    if (g == 2) {
      int i = findpairindex(s, threshold, threshold + 1);
      ASSERT_GE(i, 0);
      EXPECT_EQ(s->pairresult[i], t);
    } else {
      EXPECT_EQ(productfactors(s, p), groupcols);
      EXPECT_EQ(s->prodresult[p], t);
      p++;
    }
    EXPECT_EQ(s->nproducts, p);
    if (c.products) {
      EXPECT_EQ(s->nproducts, c.products);
    }
    if (c.pairs) {
      EXPECT_EQ(s->npairs, c.pairs);
    }
    // The same product in another order: the same column, nothing new.
    std::shuffle(f.begin(), f.end(), rng);
    int stored = s->nproducts;
    // The threshold is now the first unused column, as a caller would pass it after creating the
    // earlier ones. newcount accumulates over calls, so it must still read g + 1.
    EXPECT_EQ(add(f, 7, threshold + g + 1, &newcount), t);
    EXPECT_EQ(newcount, g + 1);
    EXPECT_EQ(s->nproducts, stored);
  }
}

// ---- Placing pairs -----------------------------------------------------------

struct PlaceCase {
  std::vector<int> factors;
  int lo, hi;
  // Pairs placed in the product, so 2 for {x, y, x, y}, not the number of products matched.
  int matches;
  std::vector<int> after;
};

// Placed pairs take the front slots as (lo, hi) and the rest follows: {x, x, y, y, z} becomes {x,
// y, x, y, z} with two placed. For a square, five x give floor(5/2) = 2 pairs and one x stays
// behind.
TEST_F(StoreTest, PairsMoveToTheFrontOfEachProduct) {
  const int x = 1, y = 2, z = 3;
  const PlaceCase cases[] = {
      {{x, y, z}, x, y, 1, {x, y, z}},
      {{y, z, x}, x, y, 1, {x, y, z}},
      {{y, x, z}, x, y, 1, {x, y, z}},
      {{z, y, x}, x, y, 1, {x, y, z}},
      {{x, y, x, y}, x, y, 2, {x, y, x, y}},
      {{y, y, x, x}, x, y, 2, {x, y, x, y}},
      {{x, x, y, y, z}, x, y, 2, {x, y, x, y, z}},
      {{x, z, x}, x, x, 1, {x, x, z}},
      {{x, x, x, x, x}, x, x, 2, {x, x, x, x, x}},
      {{x, y, z}, x, x, 0, {x, y, z}},
      {{z, z, y}, x, y, 0, {z, z, y}},
  };
  for (const auto &c : cases) {
    productstorefree(env, &s);
    ASSERT_EQ(productstorenew(env, &s, 0), 0);
    int n = static_cast<int>(c.factors.size());
    // The arrays are filled by hand because productstoreadd sorts the factors, and most of these
    // cases need an unsorted order. Start, count, placed and the two totals have to agree with
    // what is written.
    std::memcpy(s->factors, c.factors.data(), sizeof(int) * n);
    s->prodstart[0] = 0;
    s->prodcount[0] = n;
    s->prodresult[0] = 10;
    s->prodplaced[0] = 0;
    s->nproducts = 1;
    s->nfactors = n;
    int matched = -1;
    applypairtoproducts(s, c.lo, c.hi, &matched, nullptr);
    // matched is a flag for the whole store: 1 if some product took the pair, however often.
    EXPECT_EQ(matched, c.matches > 0 ? 1 : 0);
    EXPECT_EQ(s->prodplaced[0], c.matches);
    EXPECT_EQ(productfactors(s, 0), c.after);
  }
}

// Random products: as many pairs as the product holds are placed, each slot
// holds (lo, hi), and the factors are only rearranged; a second pair goes
// behind the first.
TEST_F(StoreTest, PlacementTakesEveryAvailablePair) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; round++) {
    productstorefree(env, &s);
    ASSERT_EQ(productstorenew(env, &s, 0), 0);
    int nprod = 1 + static_cast<int>(rng() % 4);
    std::vector<std::vector<int>> before(nprod);
    for (int p = 0; p < nprod; p++) {
      before[p].resize(2 + rng() % 9);
      // Only four distinct columns, so repeated factors and squares are frequent.
      for (int &f : before[p]) f = static_cast<int>(rng() % 4);
      // Read before nfactors grows, so each product starts where the previous one ends.
      s->prodstart[p] = s->nfactors;
      s->prodcount[p] = static_cast<int>(before[p].size());
      s->prodplaced[p] = 0;
      s->prodresult[p] = 100 + p;
      std::copy(before[p].begin(), before[p].end(), s->factors + s->nfactors);
      s->nfactors += s->prodcount[p];
    }
    s->nproducts = nprod;
    int pairs[2][2];
    for (auto &pr : pairs) {
      int a = static_cast<int>(rng() % 4), b = static_cast<int>(rng() % 4);
      pr[0] = std::min(a, b);
      pr[1] = std::max(a, b);
    }
    std::vector<std::vector<int>> rest = before;  // what is left unplaced
    std::vector<int> placed(nprod, 0);
    for (auto &pr : pairs) {
      int lo = pr[0], hi = pr[1];
      int matched;
      applypairtoproducts(s, lo, hi, &matched, nullptr);
      int any = 0;
      for (int p = 0; p < nprod; p++) {
        auto &r = rest[p];
        int nlo = static_cast<int>(std::count(r.begin(), r.end(), lo));
        int nhi = static_cast<int>(std::count(r.begin(), r.end(), hi));
        // A square uses two equal factors per placement, other pairs one of each. {0, 0, 0, 1}
        // takes (0, 1) once; from the {0, 0} left over, (0, 0) is taken once more.
        int want = lo == hi ? nlo / 2 : std::min(nlo, nhi);
        ASSERT_EQ(s->prodplaced[p] - placed[p], want) << "round " << round << " product " << p;
        std::vector<int> now = productfactors(s, p);
        // Slot j covers factors 2j and 2j + 1. Starting at placed[p] looks at the slots of this
        // round only, which have to lie behind those of the first pair.
        for (int j = placed[p]; j < s->prodplaced[p]; j++) {
          ASSERT_EQ(now[2 * j], lo);
          ASSERT_EQ(now[2 * j + 1], hi);
        }
        for (int j = 0; j < want; j++) {
          // The two erases run one after the other, so for a square the second find meets another
          // copy of the factor.
          r.erase(std::find(r.begin(), r.end(), lo));
          r.erase(std::find(r.begin(), r.end(), hi));
        }
        // Equal after sorting means that placement moved factors but neither lost nor changed one.
        std::vector<int> a = now, b = before[p];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        placed[p] = s->prodplaced[p];
        any |= want > 0;
      }
      EXPECT_EQ(matched, any);
    }
  }
}

// ---- Known pairs and finishing -------------------------------------------------

TEST_F(StoreTest, KnownPairShortensAProductThatIsThenFinishedAsAPair) {
  // Columns: x * y is stored as q = 3 and x * y * z as r = 4. Both are below the threshold 10, so
  // nothing counts as new.
  const int x = 0, y = 1, z = 2, q = 3, r = 4;
  int newcount = 0, t = q;
  ASSERT_EQ(productstoreaddpair(env, s, y, x, &t, 10, &newcount), 0);
  EXPECT_EQ(add({z, y, x}, r, 10, &newcount), r);
  std::vector<char> flags(s->nfactors + s->npairs, 0);
  int changed = -1, ntwo = -1;
  // Replaces x and y by the pair's column: {0, 1, 2} becomes {3, 2}. The placement count is back
  // at 0 for the next round, and ntwo tells how many products are down to two factors.
  ASSERT_EQ(applyknownpairs(env, s, &changed, &ntwo, flags.data(), nullptr), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ntwo, 1);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(productfactors(s, 0), (std::vector<int>{q, z}));
  EXPECT_EQ(s->prodplaced[0], 0);
  // The product leaves the product list and becomes the pair (2, 3) under its own column 4, so no
  // further column is needed.
  ASSERT_EQ(finishtwofactorproducts(env, s, ntwo, nullptr), 0);
  EXPECT_EQ(s->nproducts, 0);
  ASSERT_EQ(s->npairs, 2);
  EXPECT_EQ(s->pairlo[1], z);
  EXPECT_EQ(s->pairhi[1], q);
  EXPECT_EQ(s->pairresult[1], r);
  EXPECT_EQ(s->nequal, 0);
  // No products are left, so another pass reports no change.
  ASSERT_EQ(applyknownpairs(env, s, &changed, &ntwo, flags.data(), nullptr), 0);
  EXPECT_EQ(changed, 0);
}

// x * y * z shrinks to q * z, which is already stored under r2. A second pair with other column
// would be a duplicate, so the store records r2 = r1 in its list of equal columns instead, the
// stored pair's column first.
TEST_F(StoreTest, TwoFactorProductOfAStoredPairMakesTwoColumnsEqual) {
  const int x = 0, y = 1, z = 2, q = 3, r1 = 4, r2 = 5;
  int newcount = 0, t = q;
  ASSERT_EQ(productstoreaddpair(env, s, x, y, &t, 10, &newcount), 0);
  t = r2;
  ASSERT_EQ(productstoreaddpair(env, s, q, z, &t, 10, &newcount), 0);
  EXPECT_EQ(add({x, y, z}, r1, 10, &newcount), r1);
  std::vector<char> flags(s->nfactors + s->npairs, 0);
  int changed, ntwo;
  ASSERT_EQ(applyknownpairs(env, s, &changed, &ntwo, flags.data(), nullptr), 0);
  ASSERT_EQ(ntwo, 1);
  ASSERT_EQ(finishtwofactorproducts(env, s, ntwo, nullptr), 0);
  EXPECT_EQ(s->npairs, 2);
  ASSERT_EQ(s->nequal, 1);
  EXPECT_EQ(s->equala[0], r2);
  EXPECT_EQ(s->equalb[0], r1);
}

// The products with two factors go last, whatever their order before.
TEST_F(StoreTest, FinishTakesOnlyTheTwoFactorProducts) {
  const std::vector<std::vector<int>> f = {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9, 10}, {11, 12}};
  // Written directly, because productstoreadd would turn the two-factor products into pairs at
  // once.
  for (size_t p = 0; p < f.size(); p++) {
    s->prodstart[p] = s->nfactors;
    s->prodcount[p] = static_cast<int>(f[p].size());
    s->prodresult[p] = 50 + static_cast<int>(p);
    s->prodplaced[p] = 0;
    std::copy(f[p].begin(), f[p].end(), s->factors + s->nfactors);
    s->nfactors += s->prodcount[p];
  }
  s->nproducts = 5;
  // The count passed must match the products that have two factors, here three. The wrong count is
  // refused without harm to the store: the correct call after it still finds all three.
  EXPECT_EQ(finishtwofactorproducts(env, s, 4, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(finishtwofactorproducts(env, s, 3, nullptr), 0);
  EXPECT_EQ(s->nproducts, 2);
  EXPECT_EQ(s->npairs, 3);
  for (auto [a, res] : {std::pair{0, 50}, std::pair{5, 52}, std::pair{11, 54}}) {
    int i = findpairindex(s, a, a + 1);
    ASSERT_GE(i, 0);
    EXPECT_EQ(s->pairresult[i], res);
  }
  std::vector<int> left = {s->prodresult[0], s->prodresult[1]};
  // The order of the products that stay is not fixed, so the columns are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{51, 53}));
}

// ---- The split written into a model ------------------------------------------

// The columns 0 .. nx-1 are the factors; the store's new columns are added
// the way the expression disaggregation adds them.
struct SplitTest : tvktest::QuietInternalEnv {
  // m and model are the same object, once as the public handle and once as the internal type.
  TVKmodel *m = nullptr;
  Model *model = nullptr;
  ProductStore *s = nullptr;
  int nx = 0;
  int next = 0;  // the first column the model does not have
  // What each column must equal, noted at registration and independent of the equations the split
  // writes; holds() checks against it.
  std::vector<std::pair<int, std::vector<int>>> meaning;  // column = product of factors

  void TearDown() override {
    // The store was created with the model's environment, so it is freed with that one and before
    // the model goes.
    productstorefree(model ? model->env : env, &s);
    TVKfreemodel(m);
    QuietInternalEnv::TearDown();
  }
  // The extra columns follow the factors and serve as given targets. The numbers the store hands
  // out start behind both.
  void build(int factors, int extra = 0) {
    nx = factors;
    meaning.clear();
    ASSERT_EQ(TVKnewmodel(h, &m, "prod", nx + extra, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model = reinterpret_cast<Model *>(m);
    next = nx + extra;
    ASSERT_EQ(productstorenew(model->env, &s, 10), 0);
  }
  // 1 selects the sequential split, 0 the scored one. It is set in the model's own environment, so
  // build() has to come first.
  void simple(int on) { ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_PRODDISAGSIMPLE", on), 0); }
  void addfree(int n) {
    double lb = -1e100;
    for (int j = 0; j < n; j++) ASSERT_EQ(TVKaddvar(m, 0, nullptr, nullptr, 0.0, lb, 1e100, 'C', nullptr), 0);
    // next has to advance with the model, or the store would hand out numbers that do not match
    // the columns.
    next += n;
  }
  // target < 0: a fresh column. A product answered under another column
  // than a given target gets the linking row, as the caller writes it.
  int product(std::vector<int> f, int target = -1) {
    std::vector<int> orig = f;
    // For a fresh product target and threshold are both next, so a new one takes the first number
    // the model lacks. A given target is an existing column below next and adds none, unless the
    // product is long enough to be grouped.
    int t = target >= 0 ? target : next, newcount = 0;
    int rc = f.size() == 2 ? productstoreaddpair(model->env, s, f[0], f[1], &t, next, &newcount)
                           : productstoreadd(model->env, s, static_cast<int>(f.size()), f.data(), &t, next,
                                             &newcount, nullptr);
    EXPECT_EQ(rc, 0);
    // Creates exactly the columns the store has just numbered, before the next registration can
    // hand out more.
    addfree(newcount);
    meaning.push_back({t, orig});
    // The row t - target = 0 makes the given column follow the one that holds the product, so both
    // are noted as equal to it.
    if (target >= 0 && t != target) {
      int ind[2] = {t, target};
      double val[2] = {1.0, -1.0};
      EXPECT_EQ(TVKaddconstr(m, 2, ind, val, '=', 0.0, nullptr), 0);
      meaning.push_back({target, orig});
    }
    return t;
  }
  int numvars() {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
    return n;
  }
  int numqconstrs() {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(m, "NumQConstrs", &n), 0);
    return n;
  }
  int numconstrs() {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(m, "NumConstrs", &n), 0);
    return n;
  }
  int split() { return disaggregateproducts(model, s, next, nullptr); }
  AssertionResult holds(std::mt19937 &rng, double spread = 0.5);
};

// Absolute tolerance 1e-9 up to magnitude 1, relative above it: for b = 200 the limit is 2e-7.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// Gives the factors random values and every other column the value the
// written equations imply; every equation must hold, every column the
// split made must get a value, and each registered product must equal its
// column.
AssertionResult SplitTest::holds(std::mt19937 &rng, double spread) {
  int n = numvars();
  // NAN marks a column without a value yet; a column gets one only by drawing or from an equation.
  std::vector<double> v(n, NAN);
  // Values around 1 keep long products away from overflow and from sizes so small that the
  // absolute tolerance would accept anything.
  std::uniform_real_distribution<double> draw(1.0 - spread, 1.0 + spread);
  // Only the factors are drawn. Given target columns, from nx on, must get their values from the
  // equations like the split's own columns.
  for (int j = 0; j < nx; j++) v[j] = draw(rng);
  struct Bilinear {
    int r, lo, hi;
  };
  std::vector<Bilinear> bil;
  int nq = numqconstrs();
  std::vector<char> qsense(nq);
  std::vector<double> qrhs(nq);
  if (nq > 0) {
    TVKgetcharattrarray(m, "QCSense", 0, nq, qsense.data());
    TVKgetdblattrarray(m, "QCRHS", 0, nq, qrhs.data());
  }
  for (int i = 0; i < nq; i++) {
    int nl, nqq, li[4], qr[4], qc[4];
    double lv[4], qv[4];
    if (TVKgetqconstr(m, i, &nl, li, lv, &nqq, qr, qc, qv)) return AssertionFailure() << "qconstr " << i;
    if (nl != 1 || lv[0] != 1.0 || nqq != 1 || qv[0] != -1.0 || qsense[i] != '=' || qrhs[i] != 0.0)
      return AssertionFailure() << "qconstr " << i << " is not result - lo * hi = 0";
    bil.push_back({li[0], std::min(qr[0], qc[0]), std::max(qr[0], qc[0])});
  }
  int nr = numconstrs(), nnz = 0;
  // Room for two entries per row, the only shape accepted. The size query and the check on nnz
  // come before the second call fills the arrays, so a longer row cannot overrun them.
  std::vector<int> beg(nr + 1), ind(2 * nr + 2);
  std::vector<double> val(2 * nr + 2), rhs(nr);
  std::vector<char> sense(nr);
  if (nr > 0) {
    TVKgetconstrs(m, &nnz, nullptr, nullptr, nullptr, 0, nr);
    if (nnz != 2 * nr) return AssertionFailure() << nnz << " entries in " << nr << " rows";
    TVKgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, nr);
    TVKgetcharattrarray(m, "Sense", 0, nr, sense.data());
    TVKgetdblattrarray(m, "RHS", 0, nr, rhs.data());
  }
  // Closes the last row, so that beg[i + 1] - beg[i] is its length too.
  beg[nr] = nnz;
  // The equations may come in any order, so passes repeat until one sets nothing. This ends
  // because each further pass needs a column that went from NAN to a value, and values are not
  // taken back. The last pass has compared each equation whose columns are all known.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto &b : bil) {
      if (std::isnan(v[b.lo]) || std::isnan(v[b.hi])) continue;
      double x = v[b.lo] * v[b.hi];
      if (std::isnan(v[b.r])) {
        v[b.r] = x;
        changed = true;
      } else if (!close(v[b.r], x)) {
        return AssertionFailure() << "column " << b.r << " = " << v[b.r] << " but " << b.lo << " * " << b.hi
                                  << " = " << x;
      }
    }
    for (int i = 0; i < nr; i++) {
      if (sense[i] != '=' || beg[i + 1] - beg[i] != 2) return AssertionFailure() << "row " << i;
      int a = ind[beg[i]], c = ind[beg[i] + 1];
      double va = val[beg[i]], vc = val[beg[i] + 1];
      // A row gives a value in either direction, whichever side is known: t - target = 0 with t =
      // 0.8 sets target to 0.8. When both are known it is a check.
      if (std::isnan(v[a]) && !std::isnan(v[c])) {
        v[a] = (rhs[i] - vc * v[c]) / va;
        changed = true;
      } else if (!std::isnan(v[a]) && std::isnan(v[c])) {
        v[c] = (rhs[i] - va * v[a]) / vc;
        changed = true;
      } else if (!std::isnan(v[a]) && !close(va * v[a] + vc * v[c], rhs[i])) {
        return AssertionFailure() << "row " << i << " fails";
      }
    }
  }
  for (const auto &[col, f] : meaning) {
    double want = 1.0;
    // A factor may itself be a derived column, as in product({q, 2}), so this runs after all
    // values have spread.
    for (int j : f) want *= v[j];
    if (col < 0 || col >= n || std::isnan(v[col])) return AssertionFailure() << "column " << col << " has no value";
    if (!close(v[col], want)) return AssertionFailure() << "column " << col << " = " << v[col] << ", product " << want;
  }
  // Catches columns that were added but occur as the result of no equation.
  for (int j = nx; j < n; j++)
    if (std::isnan(v[j])) return AssertionFailure() << "column " << j << " is not defined by any equation";
  return AssertionSuccess();
}

TEST_F(SplitTest, EmptyStoreWritesNothingAndLeavesTheModelUnupdated) {
  build(3);
  ASSERT_EQ(TVKaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);  // queued only
  EXPECT_EQ(split(), 0);
  // The queued column would make this 4 if the split had updated the model.
  EXPECT_EQ(numvars(), 3);
  EXPECT_EQ(numqconstrs(), 0);
}

TEST_F(SplitTest, PairsOnlyBecomeBilinearEquations) {
  build(3);
  // The third product is the first one again, so two columns and two equations are enough. Each
  // pair already has its column, and the split adds none.
  product({2, 1});
  product({0, 0});
  product({1, 2});
  const int before = next;
  ASSERT_EQ(split(), 0);
  EXPECT_EQ(numvars(), before);
  EXPECT_EQ(numqconstrs(), 2);
  std::mt19937 rng(1);
  EXPECT_TRUE(holds(rng));
}

// a*b*c*d*e split sequentially: (a, b), (e, c) leave [ab, ec, d]; then
// (ab, ec) leaves [abec, d], finished as a pair under the product's column.
TEST_F(SplitTest, SequentialSplitPairsFromBothEnds) {
  const int a = 0, b = 1, c = 2, d = 3, e = 4, r = 5;
  build(5, 1);
  simple(1);
  product({e, c, a, d, b}, r);
  const int c0 = next;
  ASSERT_EQ(split(), 0);
  ASSERT_EQ(s->npairs, 4);
  // c and e are paired from the two ends but stored low first. The last row uses the given column
  // 5, so four multiplications need only three new columns.
  const int want[4][3] = {{a, b, c0}, {c, e, c0 + 1}, {c0, c0 + 1, c0 + 2}, {d, c0 + 2, r}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s->pairlo[i], want[i][0]) << i;
    EXPECT_EQ(s->pairhi[i], want[i][1]) << i;
    EXPECT_EQ(s->pairresult[i], want[i][2]) << i;
  }
  EXPECT_EQ(numvars(), c0 + 3);
  EXPECT_EQ(numqconstrs(), 4);
  double lb[3];
  ASSERT_EQ(TVKgetdblattrarray(m, "LB", c0, 3, lb), 0);
  // Products can be negative, so the helper columns must not keep a lower bound of 0.
  for (double x : lb) EXPECT_LE(x, -1e30);
  std::mt19937 rng(2);
  EXPECT_TRUE(holds(rng));
}

// b*c is common to a*b*c and b*c*d: the scored split makes it once, the
// sequential split pairs the first two factors of each product.
TEST_F(SplitTest, ScoredSplitMakesTheCommonPairOnce) {
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    // The fixture has already been set up once; each pass discards it and starts with its own
    // environment, model and store.
    TearDown();
    SetUp();
    build(4);
    simple(on);
    product({0, 1, 2});
    product({3, 2, 1});
    const int c0 = next;
    ASSERT_EQ(split(), 0);
    // Scored: one column for b * c, then a and d each times that column, 3 equations. Sequential:
    // a * b and b * c get a column each, then each product needs one more pair, 4 equations.
    EXPECT_EQ(numvars(), c0 + (on ? 2 : 1));
    EXPECT_EQ(numqconstrs(), on ? 4 : 3);
    if (!on) {
      EXPECT_EQ(findpairindex(s, 1, 2), 0);
    }
    std::mt19937 rng(4);
    EXPECT_TRUE(holds(rng));
  }
}

// x*y stored before x*y*z: the product becomes [xy, z] and then a pair under
// its own column, so the split makes no column of its own.
TEST_F(SplitTest, KnownPairShortensTheProductInBothMethods) {
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    TearDown();
    SetUp();
    build(3, 1);
    simple(on);
    // The model has columns 0 to 3, so q is column 4, and x * y * z becomes the pair (2, 4) under
    // its given column 3.
    int q = product({1, 0});
    product({2, 0, 1}, 3);
    const int c0 = next;
    ASSERT_EQ(split(), 0);
    EXPECT_EQ(numvars(), c0);
    EXPECT_EQ(numqconstrs(), 2);
    int i = findpairindex(s, 2, q);
    ASSERT_GE(i, 0);
    EXPECT_EQ(s->pairresult[i], 3);
    std::mt19937 rng(5);
    EXPECT_TRUE(holds(rng));
  }
}

TEST_F(SplitTest, EqualPairRowJoinsTwoColumns) {
  // q = 3 holds x * y and r2 = 4 holds q * z. x * y * z under r1 = 5 shrinks to q * z as well, so
  // the split writes one linear row joining columns 4 and 5 in place of a third bilinear equation.
  build(3);
  int q = product({0, 1});
  int r2 = product({q, 2});
  int r1 = next;
  addfree(1);
  // The product's own column stands for x*y*z as well.
  meaning.push_back({r1, {0, 1, 2}});
  // r1 was created just above and lies below next, so the store uses it without counting a new
  // column.
  int t = r1, newcount = 0;
  std::vector<int> f = {2, 0, 1};
  ASSERT_EQ(productstoreadd(model->env, s, 3, f.data(), &t, next, &newcount, nullptr), 0);
  meaning.push_back({r2, {0, 1, 2}});
  ASSERT_EQ(split(), 0);
  EXPECT_EQ(numconstrs(), 1);
  EXPECT_EQ(numqconstrs(), 2);
  std::mt19937 rng(6);
  EXPECT_TRUE(holds(rng));
}

struct SplitCase {
  const char *name;
  int nx;
  std::vector<std::vector<int>> products;  // two factors: a pair
};

TEST_F(SplitTest, EveryProductEqualsItsColumnAtRandomValues) {
  std::vector<SplitCase> cases = {
      {"shared pair", 4, {{0, 1, 2}, {0, 1, 3}, {2, 1, 0}}},
      {"squares", 2, {{0, 0, 1}, {0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1, 1, 0}}},
      {"known pairs", 4, {{0, 1}, {2, 3}, {0, 1, 2, 3}, {3, 2, 1}, {1, 0, 3, 2, 1}}},
      {"five factors", 5, {{4, 2, 0, 3, 1}}},
      {"long", 45, {}},
      {"very long", 401, {}},
  };
  std::vector<int> all45(45), all401(401);
  std::iota(all45.begin(), all45.end(), 0);
  std::iota(all401.begin(), all401.end(), 0);
  // Filled in by position, so the two long entries must stay at index 4 and 5. The three products
  // overlap: all 45 columns, the first 21, and those from 3 on.
  cases[4].products = {all45, {all45.begin(), all45.begin() + 21}, {all45.begin() + 3, all45.end()}};
  // 401 factors make ceil(401/20) = 21 groups, so the product of the group columns is itself
  // longer than 20.
  cases[5].products = {all401};
  std::mt19937 gen(8);
  SplitCase random = {"random", 8, {}};
  for (int i = 0; i < 40; i++) {
    // Two to 31 factors out of eight columns: pairs, short products and grouped ones, with many
    // repeated factors.
    std::vector<int> f(2 + gen() % 30);
    for (int &c : f) c = static_cast<int>(gen() % 8);
    random.products.push_back(f);
  }
  cases.push_back(random);
  for (const auto &c : cases) {
    for (int on : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (on ? " sequential" : " scored"));
      TearDown();
      SetUp();
      build(c.nx);
      simple(on);
      for (const auto &f : c.products) product(f);
      ASSERT_EQ(split(), 0);
      std::mt19937 rng(10);
      // Long products get the narrow spread. With 0.5 the values of 401 factors tend towards 0,
      // where an absolute tolerance of 1e-9 says little.
      for (int draw = 0; draw < 3; draw++) EXPECT_TRUE(holds(rng, c.nx > 40 ? 0.05 : 0.5));
    }
  }
}

// An existing column as the target: the store keeps it as the product's
// column, or answers the column of an equal product (the caller links them).
TEST_F(SplitTest, GivenTargetsAreKeptOrLinked) {
  build(3, 3);
  EXPECT_EQ(product({0, 1, 2}, 3), 3);
  // Equal to the first product, so the store answers 3 and product() adds the row that ties column
  // 4 to it. The next one has x twice and therefore keeps its own column 5.
  EXPECT_EQ(product({2, 1, 0}, 4), 3);
  EXPECT_EQ(product({0, 0, 1, 2}, 5), 5);
  ASSERT_EQ(split(), 0);
  std::mt19937 rng(12);
  EXPECT_TRUE(holds(rng));
}

// ---- Limits and the length guard ----------------------------------------------

// Products longer than 20 factors are split when registered, so ten
// sequential rounds (which take a product of 2048 factors down to a pair)
// cannot fall short through productstoreadd; the guard is reached with a
// product written into the store directly.
TEST_F(SplitTest, TenSequentialRoundsFinishUpTo2048FactorsAndNoMore) {
  // A round halves the length, rounding up. 2048 = 2^11 is down to 2 after ten rounds, while 2049
  // goes 1025, 513, 257, 129, 65, 33, 17, 9, 5, 3 and still has three factors.
  for (int k : {2048, 2049}) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    build(k, 1);
    simple(1);
    productstorefree(model->env, &s);
    // Made anew with k + 1 because k factors are written straight into its arrays, without a call
    // that could grow them.
    ASSERT_EQ(productstorenew(model->env, &s, k + 1), 0);
    ProductStore *p = s;
    std::iota(p->factors, p->factors + k, 0);
    p->prodstart[0] = 0;
    p->prodcount[0] = k;
    // Column k is the one extra column behind the factors.
    p->prodresult[0] = k;
    p->prodplaced[0] = 0;
    p->nproducts = 1;
    p->nfactors = k;
    std::vector<int> all(k);
    std::iota(all.begin(), all.end(), 0);
    meaning.push_back({k, all});
    int rc = split();
    if (k == 2048) {
      ASSERT_EQ(rc, 0);
      // A product of 2048 factors takes 2047 multiplications, one equation each.
      EXPECT_EQ(numqconstrs(), 2047);
      std::mt19937 rng(14);
      EXPECT_TRUE(holds(rng, 0.01));
    } else {
      EXPECT_EQ(rc, TVK_ERROR_NUMERIC);
      EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(m)), "Internal Error: n-ary product terms too large");
      // On failure the model stays as it was: no equations and no helper columns.
      EXPECT_EQ(numqconstrs(), 0);
      EXPECT_EQ(numvars(), k + 1);
    }
  }
}

TEST_F(SplitTest, ReachedLimitEndsTheSplitAtOnce) {
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    TearDown();
    SetUp();
    build(4);
    simple(on);
    product({0, 1, 2, 3});
    // This pair needs no splitting, yet its equation must not be written either once the limit is
    // reached.
    product({0, 1});
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "WorkLimit", 0.0), 0);
    WorkCounter work{};
    // Work already done, 1.0, is above the limit of 0, so the first check of the limit ends the
    // split with code 16.
    work.work = 1.0;
    work.start = -1.0;
    EXPECT_EQ(disaggregateproducts(model, s, next, &work), 16);
    EXPECT_EQ(numqconstrs(), 0);
  }
}

// ---- Out of memory -------------------------------------------------------------

void runsplit(Env *env, TVKenv *h, int simpleflag, int *rc) {
  // Both start as null because the frees at the end run after a failure at any step.
  TVKmodel *m = nullptr;
  ProductStore *s = nullptr;
  *rc = TVKnewmodel(h, &m, "oom", 6, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!*rc) *rc = TVKsetintparam(TVKgetenv(m), "TORV_PAR_PRODDISAGSIMPLE", simpleflag);
  // Still null if the model could not be created. The steps below use it only while *rc is 0, and
  // the final free falls back to env.
  Model *model = reinterpret_cast<Model *>(m);
  if (!*rc) *rc = productstorenew(model->env, &s, 0);
  int next = 6;
  // The fixed seed gives each run the same sequence of allocations, so the countdown k picks the
  // next one in turn.
  std::mt19937 rng(17);
  for (int i = 0; !*rc && i < 60; i++) {
    // Two to 41 factors, so pairs, plain products and grouped ones all allocate.
    std::vector<int> f(2 + rng() % 40);
    for (int &c : f) c = static_cast<int>(rng() % 6);
    int t = next, newcount = 0;
    *rc = productstoreadd(model->env, s, static_cast<int>(f.size()), f.data(), &t, next, &newcount, nullptr);
    double lb = -1e100;
    for (int j = 0; !*rc && j < newcount; j++, next++)
      *rc = TVKaddvar(m, 0, nullptr, nullptr, 0.0, lb, 1e100, 'C', nullptr);
  }
  if (!*rc) *rc = disaggregateproducts(model, s, next, nullptr);
  productstorefree(model ? model->env : env, &s);
  TVKfreemodel(m);
}

TEST(ProductStoreOutOfMemory, EveryFailedAllocationReturns10001AndLeavesNoBlock) {
  TVKenv *fh = nullptr;
  // Created before a countdown is set, so the environment itself comes up whole and serves all
  // runs.
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  Env *env = reinterpret_cast<Env *>(fh);
  for (int simpleflag : {0, 1}) {
    bool failed = true;
    int failures = 0;
    // Run k lets allocation k fail. The sweep stops at the first run in which no allocation
    // failed, since k is then past the last one; 20000 only bounds the loop.
    for (long k = 0; failed && k < 20000; k++) {
      // The count of live blocks before the run; the same count afterwards shows that each error
      // path freed what it had taken.
      long start = failingalloc::live.load();
      failingalloc::countdown = k;
      int rc = -1;
      runsplit(env, fh, simpleflag, &rc);
      // Tells whether the planned failure took place, and switches it off before the checks.
      failed = failingalloc::disarm();
      if (failed) {
        EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
        failures++;
      } else {
        EXPECT_EQ(rc, 0);
      }
      EXPECT_EQ(failingalloc::live.load(), start) << "allocation " << k;
    }
    // Fails if the loop ended at its bound instead of with a complete run.
    EXPECT_FALSE(failed);
    // Guards against a sweep that passes because hardly any allocation was made to fail.
    EXPECT_GT(failures, 150);
  }
  TVKfreeenv(fh);
}

}  // namespace
