// The variables general constraints use, their size measure, coefficient
// statistics and their part of the model fingerprint.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "gcfixture.h"
#include "model/gcquery.h"
#include "model/gcstats.h"
#include "nonlinear/nlexpr.h"

namespace {

using namespace tvk;

// Fixture with two helpers that read one result each from a known start state: zeroed flags for
// the variable marks, 11 for the hash. What a test sees therefore comes from the constraints alone
// and can be compared across calls.
struct GcStats : GcModel {
  std::vector<int32_t> marked(int i) {
    std::vector<int32_t> flags(static_cast<size_t>(pd()->numvars), 0);
    markgenconstrrecvars(rec(i), flags.data());
    return flags;
  }
  // The start value 11 is part of the expected numbers below: the NORM and MAX test solves 31 s =
  // 31 * 11 + 5 for it, so changing it here means changing it there too.
  uint64_t hash() {
    uint64_t h = 11;
    EXPECT_EQ(hashgenconstrs(model(), &h), 0);
    return h;
  }
};

TEST_F(GcStats, VariablesOfEveryKind) {
  make(8);
  const int v23[] = {2, 3}, ind[] = {5, 6};
  const double val[] = {1, -1};
  // x7 = sin(x4) * x1.9 (the column truncated toward zero: x1).
  const int op[] = {OP_MULTIPLY, OP_SIN, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 1, 0};
  // Read with parent: node 2 (x4) hangs under the SIN at node 1 and node 3 under the product at
  // node 0. The data entries of the two operator nodes are 0 and must not be taken for a use of
  // x0.
  const double data[] = {0, 0, 4, 1.9};
  const double px[] = {0, 1}, py[] = {0, 1}, poly[] = {1, 0, 2};
  ASSERT_EQ(TVKaddgenconstrMin(hm, nullptr, 1, 2, v23, 0), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 0, 7), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 4, 2, v23, 2), 0);
  ASSERT_EQ(TVKaddgenconstrNL(hm, nullptr, 7, 4, op, data, parent), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 0, 1, 2, ind, val, '<', 1), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 3, 6, 2, px, py), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 5, 2, 3, poly, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogistic(hm, nullptr, 1, 0, nullptr), 0);
  update();
  // One set per constraint, in the order of the add calls: the resultant or indicator binary
  // together with the operands. The indicator terms x5 and x6 count beside its binary x0.
  const std::vector<std::set<int>> expected = {
      {1, 2, 3}, {0, 7}, {4, 2, 3}, {7, 4, 1}, {0, 5, 6}, {3, 6}, {5, 2}, {1, 0},
  };
  ASSERT_EQ(numgen(), static_cast<int>(expected.size()));
  for (int i = 0; i < numgen(); i++) {
    std::vector<int32_t> f = marked(i);
    // The whole flag word is compared, so a stray GCV_AGAIN on a variable used once would fail as
    // well as a missing mark.
    for (int v = 0; v < 8; v++) EXPECT_EQ(f[v], expected[i].count(v) ? GCV_USED : 0) << "constraint " << i << " x" << v;
  }
}

TEST_F(GcStats, MarkingCountsRepeatedUsesAndKeepsOtherBits) {
  make(5);
  const int v01[] = {0, 1}, v23[] = {2, 3};
  ASSERT_EQ(TVKaddgenconstrAnd(hm, nullptr, 0, 2, v01), 0);  // the resultant is also an operand
  ASSERT_EQ(TVKaddgenconstrOr(hm, nullptr, 1, 2, v23), 0);
  update();
  std::vector<int32_t> f = marked(0);
  EXPECT_EQ(f[0], GCV_USED | GCV_AGAIN);
  EXPECT_EQ(f[1], GCV_USED);
  // The whole model: x1 appears in both; the caller's own bit 0x1 stays.
  std::vector<int32_t> flags = {0, 0, 0, 0, 0x1};
  markgenconstrvars(model(), nullptr, flags.data());
  // GCV_USED is 0x100 and GCV_AGAIN 0x200. x0 reaches 0x300 within constraint 0 alone, as
  // resultant and operand, while x1 gets there as operand of constraint 0 and resultant of
  // constraint 1.
  EXPECT_EQ(flags, (std::vector<int32_t>{0x300, 0x300, 0x100, 0x100, 0x1}));
  // Only the selected constraint.
  flags.assign(5, 0x1);
  // The selection holds one flag per constraint, not a list of indices: {0, 1} skips constraint 0
  // and takes constraint 1. That is why x0 keeps its plain 0x1 below.
  const int32_t select[] = {0, 1};
  markgenconstrvars(model(), select, flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{0x1, 0x101, 0x101, 0x101, 0x1}));
}

TEST_F(GcStats, CollectListsUnmarkedVariablesOnce) {
  make(4);
  // x0 = max(x1, x1, x2).
  const int v112[] = {1, 1, 2};
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 3, v112, 0), 0);
  update();
  std::vector<int32_t> flags(4, 0);
  // count starts at -1 so that a call that left it unwritten would be noticed.
  int list[8], count = -1;
  collectgenconstrvars(model(), flags.data(), 0, &count, list);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{0, 1, 2}));
  // The flags double as scratch space for finding repeats: x1 occurs twice but is listed once, and
  // the marks of the listed variables are taken off again before the call returns.
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0}));
  // A variable the caller marked is not listed and is marked again.
  flags = {0, GCV_USED | 0x4, 0, 0x8};
  collectgenconstrvars(model(), flags.data(), 0, &count, list);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(flags, (std::vector<int32_t>{0, GCV_USED | GCV_AGAIN | 0x4, 0, 0x8}));
  // Without a list nothing is listed and the marks stay.
  flags.assign(4, 0);
  collectgenconstrvars(model(), flags.data(), 0, &count, nullptr);
  EXPECT_EQ(count, 0);
  // x1 is an operand twice, hence GCV_AGAIN. With no list to walk, the marks are left for the
  // caller.
  EXPECT_EQ(flags, (std::vector<int32_t>{GCV_USED, GCV_USED | GCV_AGAIN, GCV_USED, 0}));
}

TEST_F(GcStats, SizeMeasure) {
  make(4);
  EXPECT_EQ(countgenconstrnonzeros(pd()), 0);
  const int v12[] = {1, 2}, ind[] = {1, 2, 3};
  const double poly[] = {1, 0, 2, 5}, val[] = {1, 1, 1}, px[] = {0, 1, 2}, py[] = {0, 1, 0};
  const int op[] = {OP_SQRT, OP_VARIABLE}, parent[] = {-1, 0};
  const double data[] = {0, 1};
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 0, 1, 4, poly, nullptr), 0);
  update();
  EXPECT_EQ(countgenconstrnonzeros(pd()), 4);
  const int first[] = {0};
  // The deletion and the new EXP go through the same update, so the measure drops from 4 to 2
  // instead of growing to 6.
  ASSERT_EQ(TVKdelgenconstrs(hm, 1, first), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, nullptr), 0);
  update();
  EXPECT_EQ(countgenconstrnonzeros(pd()), 2);
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, 0), 0);       // 3
  ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 0, 2, v12, 1), 0);      // 3
  ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 0, 1), 0);               // 2
  ASSERT_EQ(TVKaddgenconstrNL(hm, nullptr, 0, 2, op, data, parent), 0);  // 3
  ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 0, 1, 3, ind, val, '=', 1), 0);  // 4
  ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 0, 1, 3, px, py), 0);   // 2
  ASSERT_EQ(TVKaddgenconstrTan(hm, nullptr, 0, 1, nullptr), 0);     // 2
  update();
  // Summed in the order of the add calls, 21 in all. MAX has its resultant and two operands, the
  // indicator its binary and three terms; the PWL counts 2 although it has three points.
  EXPECT_EQ(countgenconstrnonzeros(pd()), 2 + 3 + 3 + 2 + 3 + 4 + 2 + 2);
}

TEST_F(GcStats, CoefficientStatistics) {
  make(4);
  double out[12];
  genconstrcoefstats(model(), out);
  // The slots come in pairs, largest magnitude then smallest. Without any data they keep their
  // start values 0 and 1e100, which is how a caller recognises an empty pair.
  for (int k = 0; k < 12; k++) EXPECT_EQ(out[k], k % 2 ? 1e100 : 0) << k;
  // A MAX constant at -1e30 is no constant.
  const int v12[] = {1, 2};
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, -1e30), 0);
  update();
  genconstrcoefstats(model(), out);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 1e100);
  // Interior PWL points only, zeros included; the end points 100 and -50
  // are left out.
  const double px[] = {-100, -3, 0, 8, 50}, py[] = {-50, 0.5, 0, -7, 100};
  // Of this curve just the middle point (2, -0.25) counts. The 20 at its first point would
  // otherwise replace 7 as the largest y magnitude.
  const double qx[] = {1, 2, 3}, qy[] = {20, -0.25, 4};
  ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 1, 2, 5, px, py), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 1, 2, 3, qx, qy), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, -6), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, 0.5), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, 0), 0);    // zero: left out
  ASSERT_EQ(TVKaddgenconstrMin(hm, nullptr, 0, 2, v12, 1e30), 0);  // no constant
  ASSERT_EQ(TVKaddgenconstrMin(hm, nullptr, 0, 2, v12, -2), 0);
  // Unlike an interior PWL point, a zero indicator coefficient is left out: the smallest stays
  // 0.125.
  const double val[] = {-4, 0, 0.125};
  const int ind[] = {1, 2, 3};
  ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 0, 1, 3, ind, val, '<', -9), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 0, 0, 3, ind, val, '>', 0), 0);  // zero rhs: left out
  update();
  genconstrcoefstats(model(), out);
  // The pairs are PWL x, PWL y, MAX constants, MIN constants, indicator coefficients and indicator
  // right-hand sides. Magnitudes are taken: y = -7 gives 7, the MAX constant -6 gives 6 and the
  // right-hand side -9 gives 9.
  const double expected[12] = {8, 0, 7, 0, 6, 0.5, 2, 2, 4, 0.125, 9, 9};
  for (int k = 0; k < 12; k++) EXPECT_EQ(out[k], expected[k]) << k;
}

// Fingerprint contributions.

TEST_F(GcStats, FingerprintFollowsDataNotNames) {
  // py2 differs from py in the middle y value alone, so a changed hash has to come from the point
  // data.
  const double px[] = {0, 1, 2}, py[] = {0, 1, 4}, py2[] = {0, 1.5, 4};
  const int v12[] = {1, 2};
  // The ASSERT macros return from this lambda, not from the test, so a failure here is recorded
  // but the test goes on.
  auto build = [&](TVKmodel **m, const double *y) {
    ASSERT_EQ(TVKnewmodel(henv, m, "fp", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrPWL(*m, "pwl", 0, 1, 3, px, y), 0);
    ASSERT_EQ(TVKaddgenconstrMax(*m, "max", 0, 2, v12, 1), 0);
    ASSERT_EQ(TVKupdatemodel(*m), 0);
  };
  auto fold = [](TVKmodel *m) {
    uint64_t h = 11;
    EXPECT_EQ(hashgenconstrs(reinterpret_cast<Model *>(m), &h), 0);
    return h;
  };
  build(&hm, py);
  TVKmodel *same = nullptr, *other = nullptr;
  build(&same, py);
  build(&other, py2);
  EXPECT_EQ(fold(same), fold(hm));
  EXPECT_NE(fold(other), fold(hm));
  int fa = 0, fb = 0;
  ASSERT_EQ(TVKgetintattr(hm, "Fingerprint", &fa), 0);
  ASSERT_EQ(TVKgetintattr(other, "Fingerprint", &fb), 0);
  EXPECT_NE(fa, fb);
  // A rename changes neither the contribution nor the model fingerprint.
  uint64_t before = fold(hm);
  ASSERT_EQ(TVKsetstrattrelement(hm, "GenConstrName", 0, "renamed"), 0);
  ASSERT_EQ(TVKsetstrattrelement(hm, "GenConstrName", 1, "another"), 0);
  ASSERT_EQ(TVKupdatemodel(hm), 0);
  char *name = nullptr;
  // Reading the name back proves that the rename was applied; otherwise the equal hashes below
  // would show nothing.
  ASSERT_EQ(TVKgetstrattrelement(hm, "GenConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "renamed");
  EXPECT_EQ(fold(hm), before);
  int fr = 0;
  ASSERT_EQ(TVKgetintattr(hm, "Fingerprint", &fr), 0);
  EXPECT_EQ(fr, fa);
  TVKfreemodel(same);
  TVKfreemodel(other);
}

TEST_F(GcStats, NormAndMaxDifferOnlyInTheTypeCode) {
  const int v12[] = {1, 2};
  make(3);
  ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 0, 2, v12, 2), 0);
  update();
  TVKmodel *maxmodel = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &maxmodel, "max", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The MAX constant 2 stands where the NORM record has its norm kind 2, and the operands agree,
  // so the type code is the one difference.
  ASSERT_EQ(TVKaddgenconstrMax(maxmodel, nullptr, 0, 2, v12, 2), 0);
  ASSERT_EQ(TVKupdatemodel(maxmodel), 0);
  // Each record starts with step(type) = 31 h + type. 31 is odd, so a
  // start state s with 31 s = 31 * 11 + 5 exists modulo 2^64: from there
  // the MAX record must give what the NORM record gives from 11.
  uint64_t inv = 31;
  // Newton's step for an inverse modulo 2^64 doubles the number of correct low bits. 31 * 31 = 961
  // = 15 * 64 + 1, so the start value has 6 correct bits, then 12, 24, 48 and 96: four rounds
  // suffice and the others change nothing.
  for (int i = 0; i < 6; i++) inv *= 2 - 31 * inv;
  ASSERT_EQ(31 * inv, 1u);
  // GC_NORM is 5 and GC_MAX is 0. From this state the first MAX step gives 31 * 11 + 5 + 0 = 346,
  // the same state NORM reaches from 11.
  uint64_t ofmax = 11 + 5 * inv;
  ASSERT_EQ(hashgenconstrs(reinterpret_cast<Model *>(maxmodel), &ofmax), 0);
  EXPECT_EQ(hash(), ofmax);
  uint64_t plain = 11;
  ASSERT_EQ(hashgenconstrs(reinterpret_cast<Model *>(maxmodel), &plain), 0);
  // The counterpart: from the same start the two records must differ, so the type code does enter
  // the hash.
  EXPECT_NE(hash(), plain);
  TVKfreemodel(maxmodel);
}

}  // namespace
