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
