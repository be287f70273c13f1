// Generator processing of symmetry detection: splitting a permutation by
// its cycle lengths, support reduction against stored generators, the prime
// table and the layout of the assembled record, each checked against
// permutations computed here independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "runtime/malloc.h"
#include "symmetry/symmgens.h"
#include "symmetry/symmgraph.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace {

using tvk::SymmGenerator;
using Perm = std::vector<int32_t>;

// The generator chain comes from env, so it has to be freed before env is. The tests that start a
// fresh chain free head themselves and must also null tail: freesymmchain is given only head, and
// append would otherwise link behind a freed generator.
struct GensTest : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::Env *env = nullptr;
  SymmGenerator *head = nullptr, *tail = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    env = reinterpret_cast<tvk::Env *>(henv);
  }
  void TearDown() override {
    tvk::freesymmchain(env, &head);
    TVKfreeenv(henv);
  }
  // Links one generator behind tail with the pairs exactly as given and no row part. For
  // SYMM_INVOLUTION a pair is a whole swap and is listed once; for SYMM_CYCLES a pair is one
  // arrow, so a 3-cycle takes three pairs, the last one leading back to its start.
  void append(int kind, const std::vector<std::pair<int, int>> &pairs) {
    SymmGenerator *g = tvk::newsymmgenerator(env, static_cast<int>(pairs.size()), 0);
    ASSERT_NE(g, nullptr);
    g->kind = kind;
    for (size_t t = 0; t < pairs.size(); t++) {
      g->colfrom[t] = pairs[t].first;
      g->colto[t] = pairs[t].second;
    }
    if (tail) tail->next = g;
    else head = g;
    tail = g;
  }
};

// The permutation of n columns made of the given cycles.
Perm fromcycles(int n, const std::vector<std::vector<int>> &cycles) {
  Perm p(n);
  std::iota(p.begin(), p.end(), 0);
  for (const auto &c : cycles)
    for (size_t k = 0; k < c.size(); k++) p[c[k]] = c[(k + 1) % c.size()];
  return p;
}

// A stored generator as a permutation of n columns.
Perm asperm(int n, const SymmGenerator *g) {
  Perm p(n);
  std::iota(p.begin(), p.end(), 0);
  for (int t = 0; t < g->ncols; t++) {
    p[g->colfrom[t]] = g->colto[t];
    // A swap is stored once, so its way back is added here; a SYMM_CYCLES generator already holds
    // an arrow out of each column it moves.
    if (g->kind == tvk::SYMM_INVOLUTION) p[g->colto[t]] = g->colfrom[t];
  }
  return p;
}

Perm compose(const Perm &a, const Perm &b) {  // a after b
  Perm r(a.size());
  for (size_t j = 0; j < a.size(); j++) r[j] = a[b[j]];
  return r;
}

// Whether g is a power of s.
bool ispower(const Perm &s, const Perm &g) {
  Perm id(s.size());
  std::iota(id.begin(), id.end(), 0);
  Perm q = s;
  for (size_t k = 1; k <= 1000; k++) {
    if (q == g) return true;
    if (q == id) return false;
    q = compose(s, q);
  }
  return false;
}

std::vector<int32_t> movedlist(const Perm &p) {
  std::vector<int32_t> l;
  for (size_t j = 0; j < p.size(); j++)
    if (p[j] != static_cast<int32_t>(j)) l.push_back(static_cast<int32_t>(j));
  return l;
}

TEST(SymmPrimes, FirstTenThousandPrimesInOrder) {
  const int32_t *p = tvk::symmprimes();
  auto isprime = [](int32_t v) {
    if (v < 2) return false;
    for (int32_t d = 2; d * d <= v; d++)
      if (v % d == 0) return false;
    return true;
  };
  // Starts one below the first prime, because the loop steps before it tests.
  int32_t expect = 1;
  for (int k = 0; k < tvk::SYMM_NPRIMES; k++) {
    do expect++;
    while (!isprime(expect));
    ASSERT_EQ(p[k], expect) << "prime " << k;
  }
}

// The order of groups matters, since they are compared as a vector; within a group the multiset
// ignores the order of the cycles.
struct SplitCase {
  const char *name;
  std::vector<std::vector<int>> cycles;
  // Expected generators: groups of cycle lengths, one group per generator.
  std::vector<std::multiset<int>> groups;
};

// Cycles can part only if their lengths share no factor, directly or through a third cycle. For s
// = (0 1)(2 3 4), s^3 is (0 1) and s^4 is (2 3 4), so both parts are powers of s. In 2+3+6 the
// 6-cycle shares a factor with each of the others and ties all three together.
TEST_F(GensTest, SplitsByCoprimeCycleLengths) {
  const std::vector<SplitCase> cases = {
      {"2+3", {{0, 1}, {2, 3, 4}}, {{2}, {3}}},
      {"2+2+3", {{0, 1}, {5, 6}, {2, 3, 4}}, {{2, 2}, {3}}},
      {"2+4", {{0, 1}, {2, 3, 4, 5}}, {{2, 4}}},
      {"2+3+6", {{0, 1}, {2, 3, 4}, {5, 6, 7, 8, 9, 10}}, {{2, 3, 6}}},
      {"3+5+4+2", {{0, 1, 2}, {3, 4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13}}, {{3}, {5}, {4, 2}}},
      {"3+3", {{0, 1, 2}, {3, 4, 5}}, {{3, 3}}},
  };
  const int n = 16;
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.name);
    Perm s = fromcycles(n, c.cycles);
    // The call works on this copy, so s stays intact for the power check below.
    Perm map = s;
    std::vector<int32_t> flags(n, 0), list = movedlist(s), scratch(3 * n + 2);
    tvk::freesymmchain(env, &head);
    tail = nullptr;
    ASSERT_EQ(tvk::splitsymmgenerator(env, &head, &tail, static_cast<int>(list.size()), map.data(), flags.data(),
                                      static_cast<int>(list.size()), list.data(), scratch.data(), nullptr),
              0);
    EXPECT_TRUE(std::all_of(flags.begin(), flags.end(), [](int32_t f) { return f == 0; }));
    std::vector<std::multiset<int>> got;
    std::set<int> covered;
    for (SymmGenerator *g = head; g; g = g->next) {
      Perm p = asperm(n, g);
      EXPECT_TRUE(ispower(s, p)) << "a stored generator is not a power of the permutation";
      // Composing with an empty cycle list's permutation, the identity, tells independently of the
      // stored kind whether the generator is its own inverse.
      EXPECT_EQ(g->kind == tvk::SYMM_INVOLUTION, compose(p, p) == fromcycles(n, {}));
      std::multiset<int> lens;
      std::vector<bool> seen(n, false);
      for (int j = 0; j < n; j++) {
        if (p[j] == j || seen[j]) continue;
        int len = 0;
        // Marks the whole cycle from its smallest column, so the outer loop counts each cycle
        // once.
        for (int k = j; !seen[k]; k = p[k]) seen[k] = true, len++, covered.insert(k);
        lens.insert(len);
      }
      got.push_back(lens);
    }
    EXPECT_EQ(got, c.groups);
    // Comparing sizes is enough: powers of s move no column that s leaves fixed, so covered can
    // only be a subset of list.
    EXPECT_EQ(covered.size(), list.size()) << "every moved column stays in some generator";
  }
}

TEST_F(GensTest, StoreComputesKindAndSkipsIdentity) {
  const int n = 8;
  // Kind 0 stands for the identity, where no generator may be stored. The count is in pairs: two
  // swaps give 2, a 3-cycle gives 3 arrows.
  struct Case {
    std::vector<std::vector<int>> cycles;
    int kind, count;
  };
  const std::vector<Case> cases = {{{{0, 1}, {4, 6}}, 1, 2}, {{{0, 1, 2}}, 2, 3}, {{}, 0, 0}};
  for (const Case &c : cases) {
    tvk::freesymmchain(env, &head);
    tail = nullptr;
    Perm s = fromcycles(n, c.cycles);
    std::vector<int32_t> all(n);
    std::iota(all.begin(), all.end(), 0);
    // The list names all eight columns, fixed ones too, so the expected counts also show that
    // fixed columns are left out of the stored pairs.
    ASSERT_EQ(tvk::storesymmgenerator(env, &head, &tail, -1, 0, s.data(), n, all.data(), nullptr), 0);
    if (c.kind == 0) {
      EXPECT_EQ(head, nullptr);
      continue;
    }
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->kind, c.kind);
    EXPECT_EQ(head->ncols, c.count);
    EXPECT_EQ(head->nrows, 0);
    EXPECT_EQ(asperm(n, head), s);
    if (c.kind == 1) {
      // A swap is stored with its smaller column first, which makes its single entry unique.
      for (int t = 0; t < head->ncols; t++) EXPECT_LT(head->colfrom[t], head->colto[t]);
    }
  }
}

// Support reduction composes with a stored generator exactly when that
// shrinks the support, and the result is the product of the two.
TEST_F(GensTest, ReduceSupportComposesOnlyWhenSmaller) {
  const int n = 10;
  append(tvk::SYMM_INVOLUTION, {{0, 1}, {2, 3}});
  append(tvk::SYMM_CYCLES, {{6, 7}, {7, 8}, {8, 6}});
  struct Case {
    const char *name;
    std::vector<std::vector<int>> cycles;
    int kind;
    std::vector<std::vector<int>> expect;
  };
  const std::vector<Case> cases = {
      // (0 1)(2 3)(4 5) after (0 1)(2 3) is (4 5).
      {"involution cancels", {{0, 1}, {2, 3}, {4, 5}}, 1, {{4, 5}}},
      // (0 2)(4 5)(8 9) moves 0 but not onto 1: no involution results.
      {"involution rejected", {{0, 2}, {4, 5}, {8, 9}}, 1, {{0, 2}, {4, 5}, {8, 9}}},
      // A 3-cycle with (0 1)(2 3) behind it: the product keeps the 3-cycle.
      {"cycles cancel", {{4, 5, 9}, {0, 1}, {2, 3}}, 2, {{4, 5, 9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Perm s = fromcycles(n, c.cycles);
    Perm map = s;
    std::vector<int32_t> flags(n, 0), moved = movedlist(s), scratch(n);
    // The list gets room for all n columns, as the call updates it in place. From here on nmoved,
    // not the vector's size, says how many entries are valid.
    moved.resize(n);
    int nmoved = static_cast<int>(movedlist(s).size());
    for (int t = 0; t < nmoved; t++) flags[moved[t]] |= tvk::SYMMF_MOVED;
    // An involution is counted in swaps, other permutations in moved columns: the first case
    // passes 3 for six moved columns, the last passes 7 for seven.
    int count = c.kind == 1 ? nmoved / 2 : nmoved;
    ASSERT_EQ(tvk::symmreducesupport(n, head, c.kind, &count, map.data(), flags.data(), moved.data(), &nmoved,
                                     scratch.data(), nullptr),
              0);
    Perm want = fromcycles(n, c.expect);
    EXPECT_EQ(map, want);
    std::vector<int32_t> got(moved.begin(), moved.begin() + nmoved);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, movedlist(want));
    EXPECT_EQ(count, c.kind == 1 ? nmoved / 2 : nmoved);
    // Columns that drop out of the support must lose their flag too; in the first case these are 0
    // to 3.
    for (int j = 0; j < n; j++) EXPECT_EQ((flags[j] & tvk::SYMMF_MOVED) != 0, want[j] != j) << j;
    // The result differs from the input by a product of stored generators.
    if (want != s) {
      // (0 1)(2 3) is its own inverse, so composing with it once more removes those swaps from s.
      EXPECT_EQ(compose(s, fromcycles(n, {{0, 1}, {2, 3}})), want);
    }
  }
}

// The chain is appended in a different order from the one expected in the record: the cycles come
// third here but first there, and the separable pair, appended last, precedes the SYMM_CONTOTHER
// pair.
TEST_F(GensTest, RecordHoldsCyclesFirstThenPairsThenContinuous) {
  const int n = 9;
  append(tvk::SYMM_INVOLUTION, {{0, 1}});
  append(tvk::SYMM_CONTOTHER, {{7, 8}});
  append(tvk::SYMM_CYCLES, {{2, 3}, {3, 4}, {4, 2}, {5, 6}, {6, 5}});
  append(tvk::SYMM_SEPARABLE, {{1, 0}});
  // Each label is the smallest column of its orbit, which the orbit check below relies on.
  std::vector<int32_t> labels = {0, 0, 2, 2, 2, 2, 2, 7, 7};
  tvk::SymmRecInfo info{};
  info.moved[0] = 2;
  info.moved[2] = 2;
  info.binsym = 1;
  tvk::SymmetryRec *rec = nullptr;
  ASSERT_EQ(tvk::symmbuildrecord(env, head, n, labels.data(), 0, &info, &rec, nullptr), 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ngens, 4);
  EXPECT_EQ(rec->nsimple, 3);
  EXPECT_EQ(rec->ncyclegens, 1);
  EXPECT_EQ(std::vector<int32_t>(rec->kinds, rec->kinds + 4), (std::vector<int32_t>{2, 1, 3, 5}));
  // The kind-2 generator: cycles (2 3 4) and (5 6).
  EXPECT_EQ(rec->gencycbeg[0], 0);
  EXPECT_EQ(rec->gencycbeg[1], 2);
  std::vector<std::vector<int32_t>> cycles;
  // Two levels of offsets are used: gencycbeg gives a generator's range of cycles, here 0 to 2,
  // and cycbeg gives each cycle's range in entries. A cycle lists each column once, without
  // repeating the first.
  for (int c = 0; c < 2; c++) cycles.emplace_back(rec->entries + rec->cycbeg[c], rec->entries + rec->cycbeg[c + 1]);
  EXPECT_EQ(cycles, (std::vector<std::vector<int32_t>>{{2, 3, 4}, {5, 6}}));
  // One more offset than generators, so the last one closes the final range: five cycle entries,
  // then two for each of the three pairs.
  EXPECT_EQ(std::vector<int32_t>(rec->genbeg, rec->genbeg + 5), (std::vector<int32_t>{0, 5, 7, 9, 11}));
  EXPECT_EQ(std::vector<int32_t>(rec->entries + 5, rec->entries + 11), (std::vector<int32_t>{0, 1, 1, 0, 7, 8}));
  // Orbits grouped by label: {0, 1}, {2..6}, {7, 8}.
  for (int j = 0; j < n; j++) {
    // orbitstart gives a column's orbit as a position in orbitcols, where the orbit's smallest
    // column stands first. For column 4 that entry must be 2.
    EXPECT_EQ(rec->orbitcols[rec->orbitstart[j]], labels[j] == 0 ? 0 : labels[j] == 2 ? 2 : 7);
    for (int k = 0; k < n; k++) EXPECT_EQ(rec->orbitstart[j] == rec->orbitstart[k], labels[j] == labels[k]);
  }
  std::vector<int32_t> sorted(rec->orbitcols, rec->orbitcols + n);
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the list must read 0 to 8, so no column is missing or listed twice.
  for (int j = 0; j < n; j++) EXPECT_EQ(sorted[j], j);
  EXPECT_EQ(rec->movedkind3, 2);
  EXPECT_EQ(rec->movedkind5, 2);
  EXPECT_EQ(rec->binsym, 1);
  tvk::freesymmetry(env, &rec);

  // With 1 in place of 0 after the labels, the labels no longer split the columns: all share one
  // orbit that starts at 0 and lists them in their own order.
  ASSERT_EQ(tvk::symmbuildrecord(env, head, n, labels.data(), 1, &info, &rec, nullptr), 0);
  for (int j = 0; j < n; j++) {
    EXPECT_EQ(rec->orbitstart[j], 0);
    EXPECT_EQ(rec->orbitcols[j], j);
  }
  tvk::freesymmetry(env, &rec);
}

}  // namespace
