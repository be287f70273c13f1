// Operation counts of the solve kernels totalled through tallied: whatever
// form the kernel body runs in, the count it returns has the bits of adding
// its terms one at a time to the starting count, and the integer form is
// taken only where that holds for any grouping (a whole count below 2^52).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "factor/solvework.h"

using namespace tvk;

namespace {

struct TallyCase {
  const char *name;
  double start;
  std::vector<int64_t> terms;
  bool whole;      // the integer form is expected
  bool regrouped;  // adding the terms' sum at once would give other bits
};

double oneatatime(double start, const std::vector<int64_t> &terms) {
  double c = start;
  for (int64_t k : terms) c += static_cast<double>(k);
  return c;
}

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Tally, CountsEndOnTheBitsOfTermByTermAddition) {
  const std::vector<TallyCase> cases = {
      {"zero start", 0.0, {2, 3, 5, 0, 8}, true, false},
      {"whole start", 1234.0, {2, 40000, 6}, true, false},
      {"just below 2^52", 0x1p52 - 1, {1}, true, false},
      // A fraction from a sparse L stage: one rounding per addition.
      {"third", 1.0 / 3, {1, 1, 1, 1, 1, 1, 1, 1}, false, true},
      {"five thirds", 5.0 / 3, {7, 9, 11}, false, true},
      // Whole but so large that adding 1 rounds: 2^53 + 1 is 2^53.
      {"2^53", 0x1p53, {1, 1}, false, true},
      {"2^52", 0x1p52, {1}, false, false},
  };
  for (const TallyCase &t : cases) {
    SCOPED_TRACE(t.name);
    double expect = oneatatime(t.start, t.terms);
    double lump = t.start;
    int64_t sum = 0;
    for (int64_t k : t.terms) sum += k;
    lump += static_cast<double>(sum);
    EXPECT_EQ(!samebits(expect, lump), t.regrouped);
    bool sawwhole = false;
    double got = tallied(t.start, [&](auto &c) {
      sawwhole = wholetally<std::decay_t<decltype(c)>>;
      for (int64_t k : t.terms) addops(c, k);
    });
    EXPECT_TRUE(samebits(got, expect)) << got << " vs " << expect;
    EXPECT_EQ(sawwhole, t.whole);
    EXPECT_EQ(wholecount(t.start), t.whole);
  }
}

}  // namespace

namespace {

// The entry kernels of the solves against their definitions, entry by entry
// from b up. The values span many scales and the index lists repeat rows,
// so a kernel that skipped, repeated or reordered an entry would end on
// other bits.
struct EntryRange {
  const char *name;
  int64_t b, e;
};

// The double scatter takes an odd range's first entry alone and the rest
// two at a time, so the ranges start and end at both parities; the last
// two entries list one row twice, taken in one step of two by the ranges
// that end there.
const std::vector<int32_t> kIdx = {3, 0, 5, 3, 1, 3, 4, 2, 5, 0, 1, 1};
const std::vector<double> kVal = {1e16, 1.0, -3.25, -1e16, 0.1, 1.0, 7e-9, -2.5e3, 1e-3, -1e16, 1e16, -1.0};

const std::vector<EntryRange> kRanges = {
    {"empty", 4, 4},       {"one entry", 2, 3},     {"from the start", 0, 4},
    {"inner", 3, 8},       {"to the end", 6, 10},   {"all", 0, 10},
    {"a row twice", 8, 12}, {"odd, a row twice", 7, 12}, {"with the repeat", 0, 12},
};

std::vector<double> startvalues(int n, int stride) {
  std::vector<double> x(static_cast<size_t>(n) * stride);
  for (size_t i = 0; i < x.size(); i++) x[i] = (i % 3 == 0 ? 1.0 : -0.75) * static_cast<double>(i + 1);
  return x;
}

bool samebits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(EntryKernels, ScatterAndGatherMatchTheirEntryByEntryDefinitions) {
  const double a = 1.0 / 3, a2 = -7.5;
  for (const EntryRange &r : kRanges) {
    SCOPED_TRACE(r.name);
    // x[r] -= a * val, one array and the second lane of a pair array.
    std::vector<double> x = startvalues(6, 1), want = x;
    for (int64_t k = r.b; k < r.e; k++) want[kIdx[k]] -= a * kVal[k];
    scattersub(x.data(), a, kIdx.data(), kVal.data(), r.b, r.e);
    EXPECT_TRUE(samebits(x, want));
    std::vector<double> z = startvalues(6, 2), zwant = z;
    for (int64_t k = r.b; k < r.e; k++) zwant[2 * kIdx[k] + 1] -= a * kVal[k];
    scattersub<2>(z.data() + 1, a, kIdx.data(), kVal.data(), r.b, r.e);
    EXPECT_TRUE(samebits(z, zwant));
    // Two arrays from the same entries.
    std::vector<double> x1 = startvalues(6, 1), x2 = startvalues(6, 1), w1 = x1, w2 = x2;
    for (int64_t k = r.b; k < r.e; k++) {
      w1[kIdx[k]] -= a * kVal[k];
      w2[kIdx[k]] -= a2 * kVal[k];
    }
    scattersubtwo(x1.data(), a, x2.data(), a2, kIdx.data(), kVal.data(), r.b, r.e);
    EXPECT_TRUE(samebits(x1, w1));
    EXPECT_TRUE(samebits(x2, w2));
    // sum - val * x[S r], one array and a lane of a pair array.
    std::vector<double> y = startvalues(6, 2);
    double s1 = 0.5, s2 = 0.5;
    for (int64_t k = r.b; k < r.e; k++) {
      s1 -= kVal[k] * y[kIdx[k]];
      s2 -= kVal[k] * y[2 * kIdx[k]];
    }
    double g1 = gathersub(0.5, y.data(), kIdx.data(), kVal.data(), r.b, r.e);
    double g2 = gathersub<2>(0.5, y.data(), kIdx.data(), kVal.data(), r.b, r.e);
    EXPECT_TRUE(samebits(g1, s1)) << g1 << " vs " << s1;
    EXPECT_TRUE(samebits(g2, s2)) << g2 << " vs " << s2;
    // An eta's sum over its entries (its arrays start at b).
    int n = static_cast<int>(r.e - r.b);
    double d = 0;
    for (int64_t k = r.b; k < r.e; k++) d += kVal[k] * y[kIdx[k]];
    double got = etadot(y.data(), kIdx.data() + r.b, kVal.data() + r.b, n);
    EXPECT_TRUE(samebits(got, d)) << got << " vs " << d;
  }
}

// The order of the entries shows in the bits: summed from the last entry
// down, 1 + 1e16 - 1e16 is 1, not 0.
TEST(EntryKernels, SumsRunFromTheFirstEntry) {
  const std::vector<int32_t> idx = {0, 1, 2};
  const std::vector<double> val = {1.0, 1e16, -1e16}, x = {1.0, 1.0, 1.0};
  EXPECT_EQ(etadot(x.data(), idx.data(), val.data(), 3), 0.0);
  EXPECT_EQ(gathersub(0.0, x.data(), idx.data(), val.data(), 0, 3), 0.0);
  // One row three times: 1 - 1 + 1e16 - 1e16 is 0; from the last entry
  // down, 1 - 1e16 rounds to -1e16 and the result is -1.
  std::vector<double> y = {1.0};
  const std::vector<int32_t> same = {0, 0, 0};
  const std::vector<double> three = {1.0, -1e16, 1e16};
  scattersub(y.data(), 1.0, same.data(), three.data(), 0, 3);
  EXPECT_EQ(y[0], 0.0);
}

}  // namespace
