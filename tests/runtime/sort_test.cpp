// Sorting kernels: exact tie orders, gap sequences, key orders, and random
// cross-checks of every entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/sort.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// Tests the sorting kernels in two ways. Fixed inputs with many equal keys pin the exact place
// where each companion ends, and with it the partition, the gaps and the depth cap. Then the table
// kCases drives the listed entry points through shared checks: makedata fills one array per
// column, run sorts a copy, and checksort compares before and after, using keyat for the order of
// the keys. Companions mostly start as the numbers from iota, so entries with equal keys can still
// be told apart. The permutation routines are checked last.
std::vector<int> iota(int n, int start = 0) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// ---- Exact tie orders ------------------------------------------------------

using IntIntSort = void (*)(int64_t, int *, int *);

// One input with ties and the exact result wanted. The sorts do not keep equal keys in input
// order, so wantCompanions records which of them lands where; the keys alone would also accept
// another procedure.
struct TieCase {
  const char *name;
  IntIntSort fn;
  std::vector<int> keys;
  std::vector<int> wantKeys;
  std::vector<int> wantCompanions;  // companions start as 0, 1, 2, ...
};

// 98 equal keys between a 9 in front and a 0 at the end. The length of 100 is the smallest that
// sortintint partitions.
std::vector<int> hundredKeys() {
  std::vector<int> k(100, 5);
  k[0] = 9;
  k[99] = 0;
  return k;
}

std::vector<int> hundredWantKeys() {
  std::vector<int> k(100, 5);
  k[0] = 0;
  k[99] = 9;
  return k;
}

std::vector<int> hundredWantCompanions() {
  // One partition around 5 exchanges the two ends and leaves the middle.
  std::vector<int> c = iota(100);
  c[0] = 99;
  c[99] = 0;
  return c;
}

// GoogleTest finds this overload by the argument's namespace and prints the name in place of the
// raw bytes of the case.
void PrintTo(const TieCase &c, std::ostream *os) { *os << c.name; }

class TieOrder : public ::testing::TestWithParam<TieCase> {};

TEST_P(TieOrder, MatchesTheProcedure) {
  const TieCase &c = GetParam();
  std::vector<int> key = c.keys, comp = iota(static_cast<int>(key.size()));
  c.fn(static_cast<int64_t>(key.size()), key.data(), comp.data());
  EXPECT_EQ(key, c.wantKeys);
  EXPECT_EQ(comp, c.wantCompanions);
}

// Gives the sort with two companions the signature of IntIntSort, so that it fits the table below.
// The companions wanted there are the same as for sortintintdesc8.
void intintintdesc8(int64_t n, int *key, int *comp) {
  // Second companion must follow the first exactly.
  std::vector<int> second(comp, comp + n);
  for (int &v : second) v += 100;
  sortintintintdesc8(n, key, comp, second.data());
  for (int64_t k = 0; k < n; k++) EXPECT_EQ(second[k], comp[k] + 100);
}

// The same adapter for the variant with the higher threshold; its result must match that of
// sortintintdesc.
void intintintdesc(int64_t n, int *key, int *comp) {
  std::vector<int> second(comp, comp + n);
  for (int &v : second) v += 100;
  sortintintintdesc(n, key, comp, second.data());
  for (int64_t k = 0; k < n; k++) EXPECT_EQ(second[k], comp[k] + 100);
}

// The first two cases share their keys but not their threshold. sortintintdesc does not partition
// eight entries and goes straight to gaps 4 and 1: gap 4 carries the 3 from index 5 to index 1,
// ahead of the 3 at index 2, and moves the 3 from index 0 back to index 4. The equal keys
// therefore end as 5, 2, 0, where the partition of sortintintdesc8 leads to 2, 0, 5.
INSTANTIATE_TEST_SUITE_P(
    Examples, TieOrder,
    ::testing::Values(
        // Pivot 4: partition, then gaps 3, 1 on the six trailing entries.
        TieCase{"desc8", sortintintdesc8, {3, 1, 3, 2, 5, 3, 0, 4}, {5, 4, 3, 3, 3, 2, 1, 0},
                {4, 7, 2, 0, 5, 3, 1, 6}},
        TieCase{"desc", sortintintdesc, {3, 1, 3, 2, 5, 3, 0, 4}, {5, 4, 3, 3, 3, 2, 1, 0},
                {4, 7, 5, 2, 0, 3, 1, 6}},
        TieCase{"intintdesc8", intintintdesc8, {3, 1, 3, 2, 5, 3, 0, 4},
                {5, 4, 3, 3, 3, 2, 1, 0}, {4, 7, 2, 0, 5, 3, 1, 6}},
        TieCase{"intintdesc", intintintdesc, {3, 1, 3, 2, 5, 3, 0, 4},
                {5, 4, 3, 3, 3, 2, 1, 0}, {4, 7, 5, 2, 0, 3, 1, 6}},
        // Nine entries: median of keys at 0, 4 and 8 is 2; the partition
        // rotates once and exchanges with an equal key once.
        TieCase{"desc8Odd", sortintintdesc8, {2, 2, 1, 3, 1, 3, 2, 0, 3},
                {3, 3, 3, 2, 2, 2, 1, 1, 0}, {8, 3, 5, 1, 6, 0, 4, 2, 7}},
        // Seven entries stay below threshold 8: shell sort with gaps 3, 1.
        TieCase{"desc8Short", sortintintdesc8, {3, 1, 3, 2, 5, 3, 0}, {5, 3, 3, 3, 2, 1, 0},
                {4, 0, 2, 5, 3, 1, 6}},
        // 100 entries reach threshold 100 and are partitioned first.
        TieCase{"ascHundred", sortintint, hundredKeys(), hundredWantKeys(),
                hundredWantCompanions()}),
    [](const ::testing::TestParamInfo<TieCase> &i) { return std::string(i.param.name); });

TEST(DepthCap, FiftiethStepStillPartitionsThenOnlyShellSorts) {
  // Entered at depth 49 the range is partitioned once (the example's
  // result); at depth 50 it goes straight to the shell sort (gaps 4, 1).
  const std::pair<int, std::vector<int>> cases[] = {{0, {4, 7, 2, 0, 5, 3, 1, 6}},
                                                    {49, {4, 7, 2, 0, 5, 3, 1, 6}},
                                                    {50, {4, 7, 5, 2, 0, 3, 1, 6}}};
  // Depths 0 and 49 agree because the one partition leaves six entries at most, fewer than the
  // threshold of 8, so no second partition would follow at depth 0 either.
  for (const auto &[depth, want] : cases) {
    std::vector<int> key = {3, 1, 3, 2, 5, 3, 0, 4}, comp = iota(8);
    sortintintdesc8_quick(0, 8, depth, key.data(), comp.data());
    EXPECT_EQ(key, (std::vector<int>{5, 4, 3, 3, 3, 2, 1, 0})) << "depth " << depth;
    EXPECT_EQ(comp, want) << "depth " << depth;
  }
}

TEST(ShellRoutine, FinishesOnlyItsRange) {
  // The state after the first partition of the desc8 example.
  std::vector<int> key = {5, 4, 3, 2, 1, 3, 0, 3}, comp = {4, 7, 2, 3, 1, 5, 6, 0};
  std::vector<int> key3 = key, a = comp, b = comp;
  // The six entries from index 2 on take gaps 3 and 1. Gap 3 exchanges the 1 of companion 1 with
  // the last 3, companion 0; gap 1 then gives companions 2, 0, 5, 3, 1, 6. The 5 and the 4 in
  // front lie outside the range.
  sortintintdesc_shell(2, 8, key.data(), comp.data());
  EXPECT_EQ(key, (std::vector<int>{5, 4, 3, 3, 3, 2, 1, 0}));
  EXPECT_EQ(comp, (std::vector<int>{4, 7, 2, 0, 5, 3, 1, 6}));
  sortintintintdesc_shell(2, 8, key3.data(), a.data(), b.data());
  EXPECT_EQ(key3, key);
  EXPECT_EQ(a, comp);
  EXPECT_EQ(b, comp);
}

// ---- Gap sequences ---------------------------------------------------------

using Entry = std::pair<int, int>;  // (key, companion)

// Ascending gapped insertion sweeps over the given gaps.
std::vector<Entry> shellByGaps(std::vector<Entry> e, const std::vector<int64_t> &gaps) {
  for (int64_t gap : gaps) {
    for (size_t k = gap; k < e.size(); k++) {
      Entry x = e[k];
      int64_t j = static_cast<int64_t>(k) - gap;
      // The strict comparison keeps an entry from passing an equal key within its own chain. j is
      // signed, so it can drop below 0 and end the sweep.
      for (; j >= 0 && e[j].first > x.first; j -= gap) e[j + gap] = e[j];
      e[j + gap] = x;
    }
  }
  return e;
}

// A range of m entries and the gaps its shell sort must use. Where nearMiss is given, the test
// also shows that this close sequence orders the same input differently, so the match with gaps is
// not a coincidence of easy input.
struct GapCase {
  int64_t m;
  bool forceShell;  // enter the range routine at depth 50
  std::vector<int64_t> gaps;
  std::vector<int64_t> nearMiss;  // a sequence that must give another order
};

void PrintTo(const GapCase &c, std::ostream *os) { *os << "m=" << c.m; }

class GapSequence : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapSequence, TieOrderFollowsTheGaps) {
  const GapCase &c = GetParam();
  const int64_t lo = 5, pad = 5;  // the range sits inside a larger array
  // The seed depends on m alone, so a case draws the same keys on each run. The nearMiss check
  // relies on this, as two sequences may well agree on some inputs.
  std::mt19937 rng(1234 + static_cast<unsigned>(c.m));
  std::vector<int> key(lo + c.m + pad, -99), comp(lo + c.m + pad, -1);
  std::vector<Entry> in;
  for (int64_t k = 0; k < c.m; k++) {
    // Only four key values, so nearly all entries have ties and their order shows the gaps.
    key[lo + k] = static_cast<int>(rng() % 4);
    comp[lo + k] = static_cast<int>(k);
    in.push_back({key[lo + k], comp[lo + k]});
  }
  // From 100 entries on the routine would partition first. Entering at depth 50 sends the whole
  // range to the shell sort, as for m = 198.
  sortintint_quick(lo, lo + c.m, c.forceShell ? 50 : 0, key.data(), comp.data());
  std::vector<Entry> got;
  for (int64_t k = 0; k < c.m; k++) got.push_back({key[lo + k], comp[lo + k]});
  EXPECT_EQ(got, shellByGaps(in, c.gaps));
  if (!c.nearMiss.empty()) {
    EXPECT_NE(got, shellByGaps(in, c.nearMiss));
  }
  // The padding must survive on both sides: the front is checked in the keys, the rear in the
  // companions.
  for (int64_t k = 0; k < lo; k++) EXPECT_EQ(key[k], -99);
  for (int64_t k = lo + c.m; k < lo + c.m + pad; k++) EXPECT_EQ(comp[k], -1);
}

// The first gap is half the count: 99 gives 49 and 66 gives 33. The near misses pin the later
// steps: 33 is followed by 14 and not 15, 99 by 44 and not 45, and 4 goes straight to 1 without a
// 2 in between.
INSTANTIATE_TEST_SUITE_P(
    Examples, GapSequence,
    ::testing::Values(GapCase{99, false, {49, 22, 10, 4, 1}, {49, 22, 10, 4, 2, 1}},
                      GapCase{66, false, {33, 14, 6, 2, 1}, {33, 15, 6, 2, 1}},
                      GapCase{198, true, {99, 44, 20, 9, 4, 1}, {99, 45, 20, 9, 4, 1}},
                      GapCase{1000, true, {500, 227, 103, 46, 20, 9, 4, 1}, {}},
                      GapCase{2, false, {1}, {}}));

// ---- Key orders ------------------------------------------------------------

TEST(KeyOrder, IntPairsCompareAsWrappedUnsigned) {
  std::vector<int> f = {1, 0, 1}, s = {5, 7, 2};
  sortintpair(3, f.data(), s.data());
  EXPECT_EQ(f, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(s, (std::vector<int>{7, 2, 5}));
  // K = 2^32*first + second mod 2^64: a negative second wraps to the top of
  // its first's successor range, a negative first to the very top.
  f = {0, 1, -1, 0};
  s = {-1, 5, 3, 2};
  sortintpair(4, f.data(), s.data());
  // The keys are 2 for (0, 2), 2^32 + 5 for (1, 5), 2^64 - 2^32 + 3 for (-1, 3) and 2^64 - 1 for
  // (0, -1). The last pair is the largest although its first part is 0.
  EXPECT_EQ(f, (std::vector<int>{0, 1, -1, 0}));
  EXPECT_EQ(s, (std::vector<int>{2, 5, 3, -1}));
}

TEST(KeyOrder, CharPairPartsWidenAsSpecified) {
  // Second char part as an unsigned byte: -1 is 255, -56 is 200.
  std::vector<int> f = {1, 1, 0, 2};
  std::vector<char> s = {static_cast<char>(-1), 5, static_cast<char>(-56), 0};
  sortintcharpair(4, f.data(), s.data());
  // Under first part 1, the char 5 comes before -1 because -1 counts as 255. Read as a signed
  // value it would come first.
  EXPECT_EQ(f, (std::vector<int>{0, 1, 1, 2}));
  EXPECT_EQ(s, (std::vector<char>{static_cast<char>(-56), 5, static_cast<char>(-1), 0}));
  // First char part sign-extended: -1 sorts after every non-negative first.
  std::vector<char> cf = {static_cast<char>(-1), 0, 1, 0};
  std::vector<int> cs = {0, -1, 7, 3}, idx = {0, 1, 2, 3};
  sortidxcharintpair(4, cf.data(), cs.data(), idx.data());
  // Index 3 has key 3, index 2 has 2^32 + 7, index 0 has 2^64 - 2^32 from the pair (-1, 0), and
  // index 1 has 2^64 - 1 from (0, -1). Only idx is reordered; the key arrays are looked up.
  EXPECT_EQ(idx, (std::vector<int>{3, 2, 0, 1}));
  std::vector<int> pf = {2, 1, 1, 0}, ps = {0, 9, 3, -1};
  idx = {0, 1, 2, 3};
  sortidxintpair(4, pf.data(), ps.data(), idx.data());
  // Index 3 holds (0, -1), whose key wraps to 2^64 - 1, so it goes last though its first part is
  // the smallest.
  EXPECT_EQ(idx, (std::vector<int>{2, 1, 0, 3}));
}

TEST(KeyOrder, AbsoluteKeysKeepTheirSigns) {
  std::vector<double> k = {-3, 2, -1, 0.5};
  std::vector<int> c = {0, 1, 2, 3};
  sortabsdblint(4, k.data(), c.data());
  EXPECT_EQ(k, (std::vector<double>{0.5, -1, 2, -3}));
  EXPECT_EQ(c, (std::vector<int>{3, 2, 1, 0}));
  // The four magnitudes differ, so sorting the result the other way has to give back the input.
  sortabsdblintdesc(4, k.data(), c.data());
  EXPECT_EQ(k, (std::vector<double>{-3, 2, -1, 0.5}));
}

TEST(KeyOrder, UnsignedAndBinary128Keys) {
  std::vector<uint64_t> u = {uint64_t{1} << 63, 1, UINT64_MAX, 0};
  std::vector<int> c = {0, 1, 2, 3};
  sortu64int(4, u.data(), c.data());
  // A signed comparison would read 2^63 and UINT64_MAX as negative and put them ahead of 0.
  EXPECT_EQ(u, (std::vector<uint64_t>{0, 1, uint64_t{1} << 63, UINT64_MAX}));
  EXPECT_EQ(c, (std::vector<int>{3, 1, 0, 2}));
  // Differences far below double precision must still order the keys.
  quad one = 1;
  // As doubles all three would round to 1. Binary128 has 112 fraction bits, so both 2^-100 and
  // 2^-90 survive next to 1.
  std::vector<quad> q = {one + ldexpq(one, -100), one, one + ldexpq(one, -90)};
  c = {0, 1, 2};
  sortdblintdescquad(3, q.data(), c.data());
  EXPECT_EQ(c, (std::vector<int>{2, 0, 1}));
}

TEST(KeyOrder, ExportedSortCarriesDoubles) {
  std::vector<int> k = {3, -1, 2, -1};
  std::vector<double> v = {0.3, -0.1, 0.2, -0.15};
  EXPECT_EQ(TVKsortIDi(4, k.data(), v.data()), 0);
  EXPECT_EQ(k, (std::vector<int>{-1, -1, 2, 3}));
  // The values are carried and not compared: under the equal keys -1, the larger -0.1 stays ahead
  // of -0.15 as in the input.
  EXPECT_EQ(v, (std::vector<double>{-0.1, -0.15, 0.2, 0.3}));
}

// A host that passes a null array with entries to sort gets the null
// argument code and its other array back untouched; with one entry or
// none nothing is read, so null arrays are fine.
TEST(KeyOrder, ExportedSortRefusesNullArrays) {
  std::vector<int> k = {2, 1};
  std::vector<double> v = {0.2, 0.1};
  EXPECT_EQ(TVKsortIDi(2, nullptr, v.data()), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsortIDi(2, k.data(), nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsortIDi(2, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(k, (std::vector<int>{2, 1}));
  EXPECT_EQ(v, (std::vector<double>{0.2, 0.1}));
  EXPECT_EQ(TVKsortIDi(1, nullptr, nullptr), 0);
  EXPECT_EQ(TVKsortIDi(0, nullptr, nullptr), 0);
  EXPECT_EQ(TVKsortIDi(-3, nullptr, nullptr), 0);
}

// ---- Random cross-checks over every entry point ----------------------------

enum Col : unsigned {
  // One bit for each array of Data, so that a case can name a set of columns. ALLCOLS covers bits
  // 0 to 20; loops over the columns shift one bit left until it leaves this mask, so a new column
  // needs its bit below the end and the mask widened.
  IK = 1u << 0, FK = 1u << 1, SK = 1u << 2, CK = 1u << 3, UK = 1u << 4, DK = 1u << 5,
  QK = 1u << 6, I1 = 1u << 7, I2 = 1u << 8, I3 = 1u << 9, D1 = 1u << 10, D2 = 1u << 11,
  L1 = 1u << 12, P1 = 1u << 13, P2 = 1u << 14, C1 = 1u << 15, IX = 1u << 16, LX = 1u << 17,
  IBUF = 1u << 18, UBUF = 1u << 19, DBUF = 1u << 20, ALLCOLS = (1u << 21) - 1
};

// One array of n entries for each column, whether or not a case uses it. The vectors copy deeply,
// so a copy taken before a sort serves as the reference afterwards.
struct Data {
  int64_t n = 0;
  std::vector<int> ik, fk, sk;  // int keys; pair first and second parts
  std::vector<char> ck;         // char pair parts
  std::vector<uint64_t> uk;
  std::vector<double> dk;
  std::vector<quad> qk;
  std::vector<int> i1, i2, i3;
  std::vector<double> d1, d2;
  std::vector<int64_t> l1;
  std::vector<void *> p1, p2;
  std::vector<char> c1;
  std::vector<int> ix;
  std::vector<int64_t> lx;
  std::vector<int> ibuf;
  std::vector<uint64_t> ubuf;
  std::vector<double> dbuf;
};

// A column as raw bytes, with the size of one element and the number of elements. The pointer
// holds only as long as the vector is neither resized nor destroyed.
struct ColView {
  unsigned char *p;
  size_t size, count;
};

template <class T> ColView viewof(std::vector<T> &v) {
  return {reinterpret_cast<unsigned char *>(v.data()), sizeof(T), v.size()};
}

// c must be a single bit. The default branch stands for DBUF, the one bit without a label, so a
// new column without its own label would be read as dbuf.
ColView view(Data &d, unsigned c) {
  switch (c) {
    case IK: return viewof(d.ik);
    case FK: return viewof(d.fk);
    case SK: return viewof(d.sk);
    case CK: return viewof(d.ck);
    case UK: return viewof(d.uk);
    case DK: return viewof(d.dk);
    case QK: return viewof(d.qk);
    case I1: return viewof(d.i1);
    case I2: return viewof(d.i2);
    case I3: return viewof(d.i3);
    case D1: return viewof(d.d1);
    case D2: return viewof(d.d2);
    case L1: return viewof(d.l1);
    case P1: return viewof(d.p1);
    case P2: return viewof(d.p2);
    case C1: return viewof(d.c1);
    case IX: return viewof(d.ix);
    case LX: return viewof(d.lx);
    case IBUF: return viewof(d.ibuf);
    case UBUF: return viewof(d.ubuf);
    default: return viewof(d.dbuf);
  }
}

// Null for an empty array, so that counts below 2 run on null pointers.
template <class T> T *ptr(std::vector<T> &v) { return v.empty() ? nullptr : v.data(); }

// The order matters to keyat: it takes the kinds from XInt to XCharInt as read through ix, and
// then replaces that index with one from lx for XU64L and XPairL.
enum Kind {
  KInt, KU64, KDbl, KAbs, KQuad, KPair, KIntChar,  // keys stored with the entries
  XInt, XU64, XU64L, XDbl, XPair, XCharInt, XPairL  // keys read through indices
};

// Both parts become unsigned before the arithmetic, so negative values wrap modulo 2^64 instead of
// overflowing. For example, (1, -1) gives 2^32 - 1, just below the 2^32 of (1, 0).
uint64_t pairkey(int64_t first, int64_t second) {
  return (static_cast<uint64_t>(first) << 32) + static_cast<uint64_t>(second);
}

// Every key kind maps exactly into binary128 (64-bit integers included).
quad keyat(const Data &d, Kind kind, int64_t k) {
  int64_t v = 0;
  // XU64L lies inside this range too; its index is overwritten on the next line. As the index
  // arrays hold permutations of 0 to n - 1, v stays in range.
  if (kind >= XInt && kind <= XCharInt) v = d.ix[k];
  if (kind == XU64L || kind == XPairL) v = d.lx[k];
  switch (kind) {
    case KInt: return d.ik[k];
    case KU64: return d.uk[k];
    case KDbl: return d.dk[k];
    case KAbs: return fabsq(d.dk[k]);
    case KQuad: return d.qk[k];
    case KPair: return pairkey(d.fk[k], d.sk[k]);
    // The casts here and at XCharInt settle the widening whichever sign plain char has: a -1
    // counts as 255 in the second part but stays -1 in the first.
    case KIntChar: return pairkey(d.fk[k], static_cast<unsigned char>(d.ck[k]));
    case XInt: return d.ik[v];
    case XU64:
    case XU64L: return d.uk[v];
    case XDbl: return d.dk[v];
    case XPair:
    case XPairL: return pairkey(d.fk[v], d.sk[v]);
    case XCharInt: return pairkey(static_cast<signed char>(d.ck[v]), d.sk[v]);
  }
  return 0;
}

// Describes one sort to the shared checks. kind tells keyat where an entry's key is found after
// the sort. moving includes the key arrays when the sort reorders them, but not when it reads them
// through an index array; then they must stay unchanged.
struct Case {
  const char *name;
  Kind kind;
  bool desc;
  unsigned moving;  // columns that travel with the entries
  unsigned buffer;  // scratch key buffer, if any
  void (*run)(Data &);
};

// The lambda captures nothing, so it converts to the plain function pointer in run. The commas of
// a call sit inside its own parentheses, so the macro still sees one argument.
#define RUN(call) [](Data &d) { call; }
const Case kCases[] = {
    {"sortint", KInt, false, IK, 0, RUN(sortint(d.n, ptr(d.ik)))},
    {"sortintint", KInt, false, IK | I1, 0, RUN(sortintint(d.n, ptr(d.ik), ptr(d.i1)))},
    {"sortintintdesc", KInt, true, IK | I1, 0, RUN(sortintintdesc(d.n, ptr(d.ik), ptr(d.i1)))},
    {"sortintintdesc8", KInt, true, IK | I1, 0,
     RUN(sortintintdesc8(d.n, ptr(d.ik), ptr(d.i1)))},
    {"sortintdbl", KInt, false, IK | D1, 0, RUN(sortintdbl(d.n, ptr(d.ik), ptr(d.d1)))},
    {"sortintdbldbl", KInt, false, IK | D1 | D2, 0,
     RUN(sortintdbldbl(d.n, ptr(d.ik), ptr(d.d1), ptr(d.d2)))},
    {"sortintlong", KInt, false, IK | L1, 0, RUN(sortintlong(d.n, ptr(d.ik), ptr(d.l1)))},
    {"sortintptr", KInt, false, IK | P1, 0, RUN(sortintptr(d.n, ptr(d.ik), ptr(d.p1)))},
    {"sortintptrptr", KInt, false, IK | P1 | P2, 0,
     RUN(sortintptrptr(d.n, ptr(d.ik), ptr(d.p1), ptr(d.p2)))},
    {"sortintintdbl", KInt, false, IK | I1 | D1, 0,
     RUN(sortintintdbl(d.n, ptr(d.ik), ptr(d.i1), ptr(d.d1)))},
    {"sortintintlong", KInt, false, IK | I1 | L1, 0,
     RUN(sortintintlong(d.n, ptr(d.ik), ptr(d.i1), ptr(d.l1)))},
    {"sortintintintdesc", KInt, true, IK | I1 | I2, 0,
     RUN(sortintintintdesc(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2)))},
    {"sortintintintdesc8", KInt, true, IK | I1 | I2, 0,
     RUN(sortintintintdesc8(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2)))},
    {"sortintintintdbl", KInt, false, IK | I1 | I2 | D1, 0,
     RUN(sortintintintdbl(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2), ptr(d.d1)))},
    {"sortintintdbldbl", KInt, false, IK | I1 | D1 | D2, 0,
     RUN(sortintintdbldbl(d.n, ptr(d.ik), ptr(d.i1), ptr(d.d1), ptr(d.d2)))},
    {"sortintintintintptr", KInt, false, IK | I1 | I2 | I3 | P1, 0,
     RUN(sortintintintintptr(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2), ptr(d.i3), ptr(d.p1)))},
    {"sortintintchar", KInt, false, IK | I1 | C1, 0,
     RUN(sortintintchar(d.n, ptr(d.ik), ptr(d.i1), ptr(d.c1)))},
    {"sortintintintchardbl", KInt, false, IK | I1 | I2 | C1 | D1, 0,
     RUN(sortintintintchardbl(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2), ptr(d.c1), ptr(d.d1)))},
    {"sortintintintintchardbl", KInt, false, IK | I1 | I2 | I3 | C1 | D1, 0,
     RUN(sortintintintintchardbl(d.n, ptr(d.ik), ptr(d.i1), ptr(d.i2), ptr(d.i3), ptr(d.c1),
                                 ptr(d.d1)))},
    {"TVKsortIDi", KInt, false, IK | D1, 0,
     RUN(TVKsortIDi(static_cast<int>(d.n), ptr(d.ik), ptr(d.d1)))},

    {"sortdbl", KDbl, false, DK, 0, RUN(sortdbl(d.n, ptr(d.dk)))},
    {"sortdbldesc", KDbl, true, DK, 0, RUN(sortdbldesc(d.n, ptr(d.dk)))},
    {"sortdblint", KDbl, false, DK | I1, 0, RUN(sortdblint(d.n, ptr(d.dk), ptr(d.i1)))},
    {"sortdblintdesc", KDbl, true, DK | I1, 0, RUN(sortdblintdesc(d.n, ptr(d.dk), ptr(d.i1)))},
    {"sortdbldbl", KDbl, false, DK | D1, 0, RUN(sortdbldbl(d.n, ptr(d.dk), ptr(d.d1)))},
    {"sortdbldbldesc", KDbl, true, DK | D1, 0, RUN(sortdbldbldesc(d.n, ptr(d.dk), ptr(d.d1)))},
    {"sortdbldblint", KDbl, false, DK | D1 | I1, 0,
     RUN(sortdbldblint(d.n, ptr(d.dk), ptr(d.d1), ptr(d.i1)))},
    {"sortdbldblintdesc", KDbl, true, DK | D1 | I1, 0,
     RUN(sortdbldblintdesc(d.n, ptr(d.dk), ptr(d.d1), ptr(d.i1)))},
    {"sortdblintdbl", KDbl, false, DK | I1 | D1, 0,
     RUN(sortdblintdbl(d.n, ptr(d.dk), ptr(d.i1), ptr(d.d1)))},
    {"sortdblintintdesc", KDbl, true, DK | I1 | I2, 0,
     RUN(sortdblintintdesc(d.n, ptr(d.dk), ptr(d.i1), ptr(d.i2)))},
    {"sortdblintchardesc", KDbl, true, DK | I1 | C1, 0,
     RUN(sortdblintchardesc(d.n, ptr(d.dk), ptr(d.i1), ptr(d.c1)))},
    {"sortdbldblintchar", KDbl, false, DK | D1 | I1 | C1, 0,
     RUN(sortdbldblintchar(d.n, ptr(d.dk), ptr(d.d1), ptr(d.i1), ptr(d.c1)))},
    {"sortdbldblintchardesc", KDbl, true, DK | D1 | I1 | C1, 0,
     RUN(sortdbldblintchardesc(d.n, ptr(d.dk), ptr(d.d1), ptr(d.i1), ptr(d.c1)))},
    {"sortabsdblint", KAbs, false, DK | I1, 0, RUN(sortabsdblint(d.n, ptr(d.dk), ptr(d.i1)))},
    {"sortabsdblintdesc", KAbs, true, DK | I1, 0,
     RUN(sortabsdblintdesc(d.n, ptr(d.dk), ptr(d.i1)))},
    {"sortdblintdescquad", KQuad, true, QK | I1, 0,
     RUN(sortdblintdescquad(d.n, ptr(d.qk), ptr(d.i1)))},
    {"sortu64", KU64, false, UK, 0, RUN(sortu64(d.n, ptr(d.uk)))},
    {"sortu64int", KU64, false, UK | I1, 0, RUN(sortu64int(d.n, ptr(d.uk), ptr(d.i1)))},
    {"sortu64intdesc", KU64, true, UK | I1, 0, RUN(sortu64intdesc(d.n, ptr(d.uk), ptr(d.i1)))},
    {"sortu64long", KU64, false, UK | L1, 0, RUN(sortu64long(d.n, ptr(d.uk), ptr(d.l1)))},

    {"sortintpair", KPair, false, FK | SK, 0, RUN(sortintpair(d.n, ptr(d.fk), ptr(d.sk)))},
    {"sortintpairdbl", KPair, false, FK | SK | D1, 0,
     RUN(sortintpairdbl(d.n, ptr(d.fk), ptr(d.sk), ptr(d.d1)))},
    {"sortintpairint", KPair, false, FK | SK | I1, 0,
     RUN(sortintpairint(d.n, ptr(d.fk), ptr(d.sk), ptr(d.i1)))},
    {"sortintpairintdesc", KPair, true, FK | SK | I1, 0,
     RUN(sortintpairintdesc(d.n, ptr(d.fk), ptr(d.sk), ptr(d.i1)))},
    {"sortintpairchardbl", KPair, false, FK | SK | C1 | D1, 0,
     RUN(sortintpairchardbl(d.n, ptr(d.fk), ptr(d.sk), ptr(d.c1), ptr(d.d1)))},
    {"sortintcharpair", KIntChar, false, FK | CK, 0,
     RUN(sortintcharpair(d.n, ptr(d.fk), ptr(d.ck)))},

    {"sortidxint", XInt, false, IX, 0, RUN(sortidxint(d.n, ptr(d.ik), ptr(d.ix)))},
    {"sortidxintdesc", XInt, true, IX, 0, RUN(sortidxintdesc(d.n, ptr(d.ik), ptr(d.ix)))},
    {"sortidxu64", XU64, false, IX, 0, RUN(sortidxu64(d.n, ptr(d.uk), ptr(d.ix)))},
    {"sortidxu64desc", XU64, true, IX, 0, RUN(sortidxu64desc(d.n, ptr(d.uk), ptr(d.ix)))},
    {"sortlongidxu64", XU64L, false, LX, 0, RUN(sortlongidxu64(d.n, ptr(d.uk), ptr(d.lx)))},
    {"sortidxdbl", XDbl, false, IX, 0, RUN(sortidxdbl(d.n, ptr(d.dk), ptr(d.ix)))},
    {"sortidxdbldesc", XDbl, true, IX, 0, RUN(sortidxdbldesc(d.n, ptr(d.dk), ptr(d.ix)))},
    {"sortidxdbldbl", XDbl, false, IX | D1, 0,
     RUN(sortidxdbldbl(d.n, ptr(d.dk), ptr(d.ix), ptr(d.d1)))},
    {"sortidxintpair", XPair, false, IX, 0,
     RUN(sortidxintpair(static_cast<int>(d.n), ptr(d.fk), ptr(d.sk), ptr(d.ix)))},
    {"sortidxcharintpair", XCharInt, false, IX, 0,
     RUN(sortidxcharintpair(static_cast<int>(d.n), ptr(d.ck), ptr(d.sk), ptr(d.ix)))},
    {"sortlongidxintpairdesc", XPairL, true, LX, 0,
     RUN(sortlongidxintpairdesc(d.n, ptr(d.fk), ptr(d.sk), ptr(d.lx)))},

    {"sortidxintbuf", XInt, false, IX, IBUF,
     RUN(sortidxintbuf(d.n, ptr(d.ik), ptr(d.ix), ptr(d.ibuf)))},
    {"sortidxintdescbuf", XInt, true, IX, IBUF,
     RUN(sortidxintdescbuf(d.n, ptr(d.ik), ptr(d.ix), ptr(d.ibuf)))},
    {"sortidxu64buf", XU64, false, IX, UBUF,
     RUN(sortidxu64buf(d.n, ptr(d.uk), ptr(d.ix), ptr(d.ubuf)))},
    {"sortidxu64descbuf", XU64, true, IX, UBUF,
     RUN(sortidxu64descbuf(d.n, ptr(d.uk), ptr(d.ix), ptr(d.ubuf)))},
    {"sortlongidxu64buf", XU64L, false, LX, UBUF,
     RUN(sortlongidxu64buf(d.n, ptr(d.uk), ptr(d.lx), ptr(d.ubuf)))},
    {"sortidxdblbuf", XDbl, false, IX, DBUF,
     RUN(sortidxdblbuf(d.n, ptr(d.dk), ptr(d.ix), ptr(d.dbuf)))},
    {"sortidxdbldescbuf", XDbl, true, IX, DBUF,
     RUN(sortidxdbldescbuf(d.n, ptr(d.dk), ptr(d.ix), ptr(d.dbuf)))},
    {"sortidxdbldblbuf", XDbl, false, IX | D1, DBUF,
     RUN(sortidxdbldblbuf(d.n, ptr(d.dk), ptr(d.ix), ptr(d.d1), ptr(d.dbuf)))},
};
#undef RUN

const Case &findcase(const std::string &name) {
  for (const Case &c : kCases)
    if (name == c.name) return c;
  // The failure is recorded and the first case returned, so the caller still gets a valid
  // reference and the test runs on.
  ADD_FAILURE() << "no case " << name;
  return kCases[0];
}

enum class Fill { Random, Equal, WithNaN };

// Keys with many ties, negative parts, high unsigned bits, signed zeros and
// binary128 differences below double precision; companions tell the
// entries apart.
Data makedata(int64_t n, Fill fill, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Both ends are included: pick(-5, 5) takes the remainder by 11, which is 0 to 10, and adds -5.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  const uint64_t u64s[] = {0, 1, 2, uint64_t{1} << 63, (uint64_t{1} << 63) + 1, UINT64_MAX};
  const double dbls[] = {-2, -1, -0.0, 0.0, 0.5, 1, 3};
  Data d;
  d.n = n;
  for (int64_t k = 0; k < n; k++) {
    // About one row in four gets keys from a wide range, the others from a handful of values,
    // which makes the ties. The draw is shared, so the wide keys of all columns fall on the same
    // rows.
    bool wide = rng() % 4 == 0;
    int id = static_cast<int>(k);
    d.ik.push_back(wide ? static_cast<int>(rng()) : pick(-5, 5));
    d.fk.push_back(wide ? (rng() % 2 ? INT_MIN : INT_MAX) : pick(-2, 3));
    d.sk.push_back(wide ? static_cast<int>(rng()) : pick(-2, 3));
    d.ck.push_back(static_cast<char>(wide ? pick(-128, 127) : pick(-2, 2)));
    d.uk.push_back(wide ? rng() : u64s[rng() % 6]);
    // A random 64-bit integer scaled by 1e-15 lies between about -9223 and 9223, well away from
    // overflow and of either sign.
    d.dk.push_back(wide ? static_cast<double>(static_cast<int64_t>(rng())) * 1e-15
                        : dbls[rng() % 7]);
    d.qk.push_back(static_cast<quad>(pick(-2, 2)) + ldexpq(static_cast<quad>(pick(0, 2)), -80));
    // The companions are computed from the row number, each column by its own formula, so a
    // companion that parts from its row or lands in another column shows.
    d.i1.push_back(id);
    d.i2.push_back(3 * id + 1);
    d.i3.push_back(-id);
    d.d1.push_back(id + 0.5);
    d.d2.push_back(-0.25 * id);
    // The offset of 2^40 needs more than 32 bits, so a companion cut down to an int would be
    // noticed.
    d.l1.push_back(id + (int64_t{1} << 40));
    // Made-up addresses that serve as values to carry; the checks compare their bytes and follow
    // none of them.
    d.p1.push_back(reinterpret_cast<void *>(static_cast<uintptr_t>(0x1000 + 8 * k)));
    d.p2.push_back(reinterpret_cast<void *>(static_cast<uintptr_t>(0x9000 + 16 * k)));
    // Wraps within one byte and so repeats after 256 rows. The cases that move c1 also move i1 or
    // d1, whose values are distinct.
    d.c1.push_back(static_cast<char>(id * 7));
  }
  if (fill == Fill::Equal) {
    std::fill(d.ik.begin(), d.ik.end(), 7);
    std::fill(d.fk.begin(), d.fk.end(), -1);
    std::fill(d.sk.begin(), d.sk.end(), 2);
    std::fill(d.ck.begin(), d.ck.end(), static_cast<char>(-3));
    std::fill(d.uk.begin(), d.uk.end(), UINT64_MAX);
    std::fill(d.qk.begin(), d.qk.end(), static_cast<quad>(1));
    // Every third value is -0.0, which compares equal to 0.0 but has other bytes, so samebytes
    // notices an exchange.
    for (int64_t k = 0; k < n; k++) d.dk[k] = k % 3 ? 0.0 : -0.0;  // signed zeros are equal
  }
  // Every third dk becomes a NaN of alternating sign, negative at 0, positive at 3, negative at 6;
  // the rest stay ordinary numbers, so the sort meets both kinds side by side.
  if (fill == Fill::WithNaN)
    for (int64_t k = 0; k < n; k += 3) d.dk[k] = k % 2 ? NAN : -NAN;
  d.ix = iota(static_cast<int>(n));
  std::shuffle(d.ix.begin(), d.ix.end(), rng);
  d.lx.assign(d.ix.begin(), d.ix.end());
  // Mirrors the shuffled indices: with n = 5, index 0 becomes 4. lx is again a permutation of 0 to
  // n - 1, but in another order than ix.
  for (int64_t &v : d.lx) v = n - 1 - v;
  // Fixed contents for the buffers, so that checksort can tell whether a sort wrote to them.
  d.ibuf.assign(n, INT_MIN + 1);
  d.ubuf.assign(n, 0x5a5a5a5a5a5a5a5aull);
  d.dbuf.assign(n, -12345.5);
  return d;
}

// Joins the bytes of all moving columns into one string per entry. Two rows are equal only if the
// key and each companion agree bit for bit, which also works for NaN and keeps the two zeros
// apart.
std::vector<std::string> rows(Data &d, unsigned moving) {
  std::vector<std::string> r(d.n);
  for (unsigned c = 1; c & ALLCOLS; c <<= 1) {
    if (!(moving & c)) continue;
    ColView v = view(d, c);
    for (int64_t k = 0; k < d.n; k++)
      r[k].append(reinterpret_cast<const char *>(v.p + k * v.size), v.size);
  }
  return r;
}

// Compares bytes and not values: a NaN equals itself here, and -0.0 differs from 0.0.
bool samebytes(Data &a, Data &b, unsigned c) {
  ColView x = view(a, c), y = view(b, c);
  return x.count == y.count && std::memcmp(x.p, y.p, x.count * x.size) == 0;
}

// The result is a permutation of the input rows (every moving array moved
// alike), the other arrays are untouched, and with ordered keys the keys
// are in order. A buffer holds the looked-up keys from 32 entries on.
void checksort(const Case &c, Data &before, Data &after, bool ordered) {
  SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(before.n));
  for (unsigned col = 1; col & ALLCOLS; col <<= 1) {
    // A column outside moving must be as before. The buffer is exempt only from 32 entries on, so
    // with n = 31 sortidxintbuf must leave ibuf alone.
    if (!(c.moving & col) && (col != c.buffer || before.n < 32)) {
      EXPECT_TRUE(samebytes(before, after, col)) << "column " << col << " changed";
    }
  }
  std::vector<std::string> r0 = rows(before, c.moving), r1 = rows(after, c.moving);
  // Sorting both lists of rows takes the order out of the comparison. What remains is whether the
  // same rows occur equally often, so a lost or doubled entry shows.
  std::sort(r0.begin(), r0.end());
  std::sort(r1.begin(), r1.end());
  EXPECT_TRUE(r0 == r1) << "rows are not a permutation of the input";
  // Skipped for NaN keys, whose comparisons are false and allow no order. The assertion leaves the
  // function at the first bad pair instead of reporting thousands of them.
  for (int64_t k = 1; ordered && k < after.n; k++) {
    quad a = keyat(after, c.kind, k - 1), b = keyat(after, c.kind, k);
    ASSERT_TRUE(c.desc ? a >= b : a <= b) << "out of order at " << k;
  }
  if (c.buffer && before.n >= 32) {
    // Bitwise, so that NaN keys compare too.
    ColView buf = view(after, c.buffer);
    // The buffer has the element type of the key array it was filled from, so its column also
    // tells which keys to compare with.
    ColView keys = view(after, c.buffer == IBUF ? IK : c.buffer == UBUF ? UK : DK);
    for (int64_t k = 0; k < after.n; k++) {
      // The buffered keys must have moved together with the indices: position k holds the key of
      // the index that now stands at k, and not the key in the original order.
      int64_t v = c.kind == XU64L ? after.lx[k] : after.ix[k];
      ASSERT_EQ(std::memcmp(buf.p + k * buf.size, keys.p + v * keys.size, buf.size), 0)
          << "buffer differs at " << k;
    }
  }
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class EveryEntryPoint : public ::testing::TestWithParam<Case> {};

TEST_P(EveryEntryPoint, SortsAndCarriesCompanions) {
  const Case &c = GetParam();
  // The counts surround the points where the sorts change their way: 8 and 100 for the partition
  // thresholds and 32 for the use of a buffer. The larger ones need several levels of partitions.
  for (int64_t n : {2, 3, 7, 8, 9, 31, 32, 33, 99, 100, 101, 257, 1000, 5000}) {
    Data before = makedata(n, Fill::Random, 77 + n), after = before;
    c.run(after);
    checksort(c, before, after, true);
  }
}

TEST_P(EveryEntryPoint, EqualKeysMoveNothing) {
  const Case &c = GetParam();
  // With equal keys no column may change, neither keys nor indices nor companions; only the buffer
  // is left out. The counts lie below 8, between 32 and 100, and above 100.
  for (int64_t n : {5, 50, 1000}) {
    Data before = makedata(n, Fill::Equal, 5 + n), after = before;
    c.run(after);
    for (unsigned col = 1; col & ALLCOLS; col <<= 1) {
      if (col != c.buffer) {
        EXPECT_TRUE(samebytes(before, after, col)) << c.name << " n=" << n << " col " << col;
      }
    }
  }
}

TEST_P(EveryEntryPoint, ShortCountsTouchNoArray) {
  const Case &c = GetParam();
  for (int64_t n : {-3, 0, 1}) {
    Data d;  // every array null
    d.n = n;
    c.run(d);
  }
  // Here the arrays exist, so a needless write would show as a changed byte instead of a crash on
  // null. Even the buffer must stay as it was.
  Data one = makedata(1, Fill::Random, 9), copy = one;
  c.run(one);
  for (unsigned col = 1; col & ALLCOLS; col <<= 1)
    EXPECT_TRUE(samebytes(one, copy, col)) << c.name << " col " << col;
}

INSTANTIATE_TEST_SUITE_P(All, EveryEntryPoint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           // GoogleTest uses this as part of the test's name, so the names in
                           // kCases must be unique and contain only letters, digits and
                           // underscores.
                           return std::string(i.param.name);
                         });

TEST(FloatKeys, NaNStillEndsWithAPermutation) {
  for (const Case &c : kCases) {
    // WithNaN changes dk alone, so only the kinds that take their keys from dk are of interest.
    if (c.kind != KDbl && c.kind != KAbs && c.kind != XDbl) continue;
    for (int64_t n : {10, 300, 2000}) {
      Data before = makedata(n, Fill::WithNaN, 3 + n), after = before;
      c.run(after);
      // No order is asked for, but each row must still be there once with its companions, and a
      // buffer must still match the indices.
      checksort(c, before, after, false);
    }
  }
}

TEST(BufferVariants, SameIndexOrderAsPlainVariant) {
  const std::pair<const char *, const char *> twins[] = {
      {"sortidxintbuf", "sortidxint"},       {"sortidxintdescbuf", "sortidxintdesc"},
      {"sortidxu64buf", "sortidxu64"},       {"sortidxu64descbuf", "sortidxu64desc"},
      {"sortlongidxu64buf", "sortlongidxu64"}, {"sortidxdblbuf", "sortidxdbl"},
      {"sortidxdbldescbuf", "sortidxdbldesc"}, {"sortidxdbldblbuf", "sortidxdbldbl"}};
  for (auto [withbuf, plain] : twins) {
    // At 31 entries the buffer is not used yet, from 32 on it is, and 150 and 3000 are also
    // partitioned. The order of ties must be the same in all of them.
    for (int64_t n : {31, 32, 33, 150, 3000}) {
      Data a = makedata(n, Fill::Random, 11 + n), b = a;
      findcase(withbuf).run(a);
      findcase(plain).run(b);
      // A pair moves either ix or lx, and one pair moves d1 as well. Columns that a pair leaves
      // alone are equal anyway, so all three can be compared without telling the cases apart.
      EXPECT_EQ(a.ix, b.ix) << withbuf << " n=" << n;
      EXPECT_EQ(a.lx, b.lx) << withbuf << " n=" << n;
      EXPECT_EQ(a.d1, b.d1) << withbuf << " n=" << n;
    }
  }
}

TEST(LargeInput, SortedDistinctKeysStayInPlace) {
  // The median of three is the true median of every range: no entry moves.
  const int n = 1000000;
  // comp starts at 3 and so differs from key at each position; arrays mixed up by the sort would
  // show.
  std::vector<int> key = iota(n), comp = iota(n, 3);
  sortintint(n, key.data(), comp.data());
  EXPECT_EQ(key, iota(n));
  EXPECT_EQ(comp, iota(n, 3));
  std::vector<int> desc(n);
  // Runs from 1000000 down to 1, which is already in order for the descending sort.
  for (int k = 0; k < n; k++) desc[k] = n - k;
  std::vector<int> want = desc;
  comp = iota(n);
  sortintintdesc(n, desc.data(), comp.data());
  EXPECT_EQ(desc, want);
  EXPECT_EQ(comp, iota(n));
}

TEST(LargeInput, DepthCapStillSorts) {
  // Organ-pipe keys with many repeats, entered at every depth near the cap.
  for (int depth : {0, 45, 49, 50}) {
    const int n = 20000;
    std::vector<int> key(n), comp = iota(n);
    // The value climbs to the middle and falls again, and the remainder turns both slopes into
    // ramps from 0 up to 1499. Each key occurs 12 or 14 times, since 10000 is six ramps of 1500
    // and 1000 more on either side.
    for (int k = 0; k < n; k++) key[k] = std::min(k, n - 1 - k) % 1500;
    std::vector<int> want = key;
    std::sort(want.begin(), want.end());
    std::vector<int> orig = key;
    // At depth 50 all 20000 entries go through the shell sort in one piece; at 45 and 49 a few
    // partitions are still made first.
    sortintint_quick(0, n, depth, key.data(), comp.data());
    EXPECT_EQ(key, want) << "depth " << depth;
    // Ties may end in any order here, so the companion is only used to look up the key it started
    // with.
    for (int k = 0; k < n; k++) ASSERT_EQ(orig[comp[k]], key[k]);
  }
}

// ---- Permutations ----------------------------------------------------------

struct PermCase {
  const char *name;
  // Applies perm to an array built from values and checks new[k] = old[perm[k]].
  void (*check)(int n, int *perm, std::mt19937 &rng);
};

// The routine is a template argument, so each instance is a plain function that fits the pointer
// in PermCase. The values run from -125 to 124 and so fit a signed char without wrapping.
template <class T, void (*F)(int, T *, int *)> void checkperm(int n, int *perm, std::mt19937 &rng) {
  std::vector<T> a(n);
  for (T &v : a) v = static_cast<T>(static_cast<int>(rng() % 250) - 125);
  std::vector<T> old = a;
  std::vector<int> p0(perm, perm + n);
  F(n, a.data(), perm);
  for (int k = 0; k < n; k++) ASSERT_EQ(a[k], old[p0[k]]) << "at " << k;
  // The routine gets perm through a writable pointer and may use it while it works, but has to
  // hand it back unchanged. p0 was copied before the call for this comparison.
  EXPECT_EQ(std::vector<int>(perm, perm + n), p0);
}

void PrintTo(const PermCase &c, std::ostream *os) { *os << c.name; }

class Permute : public ::testing::TestWithParam<PermCase> {};

TEST_P(Permute, AppliesAndRestoresThePermutation) {
  std::mt19937 rng(42);
  for (int n : {1, 2, 3, 10, 1000}) {
    std::vector<int> perm = iota(n);
    std::shuffle(perm.begin(), perm.end(), rng);
    GetParam().check(n, perm.data(), rng);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Permute,
                         ::testing::Values(PermCase{"int", checkperm<int, permuteint>},
                                           PermCase{"dbl", checkperm<double, permutedbl>},
                                           PermCase{"char", checkperm<char, permutechar>}),
                         [](const ::testing::TestParamInfo<PermCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(PermuteExample, RotatesThreeAndKeepsPerm) {
  std::vector<int> a = {10, 20, 30}, perm = {2, 0, 1};
  permuteint(3, a.data(), perm.data());
  // New entry 0 is old entry 2, which is 30; entry 1 is old entry 0, and entry 2 is old entry 1.
  // Applying perm the other way round would give 20, 30, 10.
  EXPECT_EQ(a, (std::vector<int>{30, 10, 20}));
  EXPECT_EQ(perm, (std::vector<int>{2, 0, 1}));
  std::vector<char> c = {'a', 'b', 'c'};
  // Uses the same perm again, which only works because the first call left it intact.
  permutechar(3, c.data(), perm.data());
  EXPECT_EQ(c, (std::vector<char>{'c', 'a', 'b'}));
  // With a count of zero or below nothing may be read, so null arrays are accepted.
  permuteint(0, nullptr, nullptr);
  permutedbl(-1, nullptr, nullptr);
  permutechar(0, nullptr, nullptr);
}

TEST(PermuteExample, DoublesMoveAsRawBytes) {
  // Integers stored in the 8-byte slots, including a signalling-NaN pattern.
  std::vector<uint64_t> bits = {0x7ff0000000000001ull, 42, 0xfff8dead00000000ull, 7};
  std::vector<double> a(4);
  // Copies the patterns in as bytes; converting the integers to double would change them.
  std::memcpy(a.data(), bits.data(), sizeof(double) * 4);
  std::vector<int> perm = {3, 2, 1, 0};
  permutedbl(4, a.data(), perm.data());
  std::vector<uint64_t> got(4);
  std::memcpy(got.data(), a.data(), sizeof(double) * 4);
  // Compared as integers, because a NaN never equals itself as a double. Arithmetic on the first
  // pattern could also set its quiet bit, which would show here as a changed value.
  EXPECT_EQ(got, (std::vector<uint64_t>{7, 0xfff8dead00000000ull, 42, 0x7ff0000000000001ull}));
}

}  // namespace
