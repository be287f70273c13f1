// MIP forms of MAX, MIN, ABS, AND and OR on the working model: the bounds
// the translation tightens, the rows, slack columns and SOS sets it
// buffers for each lock situation, and the defined-column records that let
// postsolve recompute a resultant whose defining rows were relaxed or left
// out.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "gcformfixture.h"
#include "model/gctranslate.h"

namespace {

using namespace tvk;
using Row = std::map<int, double>;

constexpr double INF = 1e30;

struct GcMaxMin : GcForm {
  int maxmin(int y, std::vector<int> cols, double b, int sign, const double *coefs = nullptr) {
    return gctranslatemaxmin(t, y, static_cast<int>(cols.size()), cols.data(), coefs, b, sign, "g");
  }
  // What the translation does to the columns of AND and OR first.
  void binaries(int n) {
    for (int j = 0; j < n; j++) ASSERT_EQ(gcmakebinary(t.env, pm, j, &t.infeasible), 0);
  }
};

// x1 in [0, 1], x2 in [0, 2], y = x2 in [-10, 10]: y = max(x1, x2).
struct TwoOperandCase {
  const char *what;
  int lock;
  int rows;          // buffered rows
  int slacks;        // buffered columns
  int recordkind;    // -1 none, else function + 8 * flags
};

TEST_F(GcMaxMin, TwoOperandMaximumByLocks) {
  const TwoOperandCase cases[] = {
      {"down-locked: slacks and an SOS1 set", GC_DOWNLOCK, 2, 2, -1},
      {"up-locked only: y >= each operand", GC_UPLOCK, 2, 0, 1 + 8 * 0},
      {"not locked: nothing but a record", 0, 0, 0, 1 + 8 * 2},
  };
  for (const TwoOperandCase &c : cases) {
    SCOPED_TRACE(c.what);
    if (opened) gcclose(t), opened = false;
    freepresolvemodel(model() ? model()->env : nullptr, &pm);
    TVKfreemodel(hm);
    make(3, {0, 0, -10}, {1, 2, 10});
    open();
    t.locks[2] = static_cast<uint8_t>(c.lock);
    ASSERT_EQ(maxmin(2, {0, 1}, -1e100, 1), 0);
    EXPECT_EQ(t.infeasible, 0);
    EXPECT_EQ(lb(2), 0.0);
    EXPECT_EQ(ub(2), 2.0);
    EXPECT_EQ(nrows(), c.rows);
    EXPECT_EQ(newcols(), c.slacks);
    auto recs = defrecords();
    if (c.recordkind < 0) {
      EXPECT_TRUE(recs.empty());
    } else {
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_EQ(recs[0]->col, 2);
      EXPECT_EQ(recs[0]->kind, c.recordkind);
      EXPECT_EQ(recs[0]->nentries, 2);
      EXPECT_EQ(recs[0]->val, -1e100);  // no constant: the maximum starts from -infinity
    }
    EXPECT_TRUE(marksclear());
    if (c.lock == GC_DOWNLOCK) {
      int s1 = 3, s2 = 4;
      EXPECT_EQ(ub(s1), 2.0);  // x2's term bound minus x1's lower bound
      EXPECT_EQ(ub(s2), 1.0);
      EXPECT_EQ(row(0), (Row{{0, 1}, {2, -1}, {s1, 1}}));
      EXPECT_EQ(row(1), (Row{{1, 1}, {2, -1}, {s2, 1}}));
      EXPECT_EQ(sense(0), '=');
      ASSERT_EQ(nsos(), 1);
      EXPECT_EQ(sostype(0), 1);
      EXPECT_EQ(sos(0), (std::vector<int>{s1, s2}));
    } else if (c.lock == GC_UPLOCK) {
      EXPECT_EQ(row(0), (Row{{0, 1}, {2, -1}}));
      EXPECT_EQ(row(1), (Row{{1, 1}, {2, -1}}));
      EXPECT_EQ(sense(0), '<');
      EXPECT_EQ(rhs(1), 0.0);
      EXPECT_EQ(nsos(), 0);
    }
  }
}

TEST_F(GcMaxMin, PreCrushKeepsTheExactFormOfAnUnlockedResultant) {
  make(3, {0, 0, -10}, {1, 2, 10});
  setint("PreCrush", 1);
  open(0);
  ASSERT_EQ(maxmin(2, {0, 1}, -1e100, 1), 0);
  EXPECT_EQ(newcols(), 2);
  EXPECT_EQ(nrows(), 2);
  EXPECT_EQ(nsos(), 1);
  EXPECT_TRUE(defrecords().empty());
}

TEST_F(GcMaxMin, OperandsBelowTheConstantLeaveYFixed) {
  make(2, {0, -10}, {3, 10});
  open(GC_BOTHLOCKS);
  ASSERT_EQ(maxmin(1, {0}, 5.0, 1), 0);
  EXPECT_EQ(lb(1), 5.0);
  EXPECT_EQ(ub(1), 5.0);
  EXPECT_EQ(nrows(), 0);
  EXPECT_EQ(newcols(), 0);
}

TEST_F(GcMaxMin, FixedOperandOfAMinimumBecomesTheConstant) {
  // y = min(x1, x2, 4) with x1 fixed at 2: y = min(x2, 2) in [0, 2].
  make(3, {2, 0, -10}, {2, 10, 10});
  open();
  t.locks[2] = GC_UPLOCK;
  ASSERT_EQ(maxmin(2, {0, 1}, 4.0, -1), 0);
  EXPECT_EQ(lb(2), 0.0);
  EXPECT_EQ(ub(2), 2.0);
  // One operand and a constant: y - x2 + s = 0, y + s' = 2, SOS1 {s, s'}.
  ASSERT_EQ(nrows(), 2);
  ASSERT_EQ(newcols(), 2);
  int s = 3, s2 = 4;
  EXPECT_EQ(row(0), (Row{{1, -1}, {2, 1}, {s, 1}}));
  EXPECT_EQ(ub(s), 8.0);  // x2 - y at most 10 - 2
  EXPECT_EQ(row(1), (Row{{2, 1}, {s2, 1}}));
  EXPECT_EQ(sense(1), '=');
  EXPECT_EQ(rhs(1), 2.0);
  EXPECT_EQ(sos(0), (std::vector<int>{s, s2}));
}

TEST_F(GcMaxMin, DroppedMinimumRecordsTheFoldedConstant) {
  make(3, {2, 0, -10}, {2, 10, 10});
  open(0);
  ASSERT_EQ(maxmin(2, {0, 1}, 4.0, -1), 0);
  EXPECT_EQ(nrows(), 0);
  auto recs = defrecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->kind, 0 + 8 * 2);
  EXPECT_EQ(recs[0]->val, 2.0);
  ASSERT_EQ(recs[0]->nentries, 1);
  EXPECT_EQ(recs[0]->cols[0], 1);
  EXPECT_EQ(recs[0]->coefs[0], 1.0);
}

TEST_F(GcMaxMin, AndOfBinariesLockedBothWays) {
  make(4);
  for (int j = 0; j < 4; j++) settype(j, 'B');
  open(GC_BOTHLOCKS);
  binaries(4);
  ASSERT_EQ(maxmin(3, {0, 1, 2}, 1.0, -1), 0);
  ASSERT_EQ(nrows(), 4);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(row(i), (Row{{i, -1}, {3, 1}}));
    EXPECT_EQ(sense(i), '<');
    EXPECT_EQ(rhs(i), 0.0);
  }
  EXPECT_EQ(row(3), (Row{{0, 1}, {1, 1}, {2, 1}, {3, -1}}));
  EXPECT_EQ(rhs(3), 2.0);
  EXPECT_EQ(newcols(), 0);
  EXPECT_EQ(nsos(), 0);
}

TEST_F(GcMaxMin, BinaryFormsWithOneSideLocked) {
  struct Case {
    const char *what;
    int sign, lock;
    std::vector<Row> rows;
    std::vector<double> rhs;
    int recordkind;
  } cases[] = {
      {"OR, y up-locked only: y >= each operand", 1, GC_UPLOCK, {{{0, 1}, {3, -1}}, {{1, 1}, {3, -1}}, {{2, 1}, {3, -1}}},
       {0, 0, 0}, 1 + 8 * 0},
      {"OR, y down-locked only: y <= their sum", 1, GC_DOWNLOCK, {{{0, -1}, {1, -1}, {2, -1}, {3, 1}}}, {0}, 1 + 8 * 1},
      {"AND, y up-locked only: y >= their sum - 2", -1, GC_UPLOCK, {{{0, 1}, {1, 1}, {2, 1}, {3, -1}}}, {2},
       0 + 8 * 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (opened) gcclose(t), opened = false;
    freepresolvemodel(model() ? model()->env : nullptr, &pm);
    TVKfreemodel(hm);
    make(4);
    for (int j = 0; j < 4; j++) settype(j, 'B');
    open();
    t.locks[3] = static_cast<uint8_t>(c.lock);
    binaries(4);
    ASSERT_EQ(maxmin(3, {0, 1, 2}, c.sign > 0 ? 0.0 : 1.0, c.sign), 0);
    ASSERT_EQ(nrows(), static_cast<int>(c.rows.size()));
    for (int i = 0; i < nrows(); i++) {
      EXPECT_EQ(row(i), c.rows[i]);
      EXPECT_EQ(sense(i), '<');
      EXPECT_EQ(rhs(i), c.rhs[i]);
    }
    auto recs = defrecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->kind, c.recordkind);
    // The constants 0 (OR) and 1 (AND) are dropped as never attaining.
    EXPECT_EQ(recs[0]->val, c.sign > 0 ? -1e100 : 1e100);
  }
}

TEST_F(GcMaxMin, AbsoluteValueWithSlacks) {
  // y = |x| as max(x, -x), y in [-5, 5], x in [-2, 3].
  make(2, {-2, -5}, {3, 5});
  open();
  t.locks[1] = GC_DOWNLOCK;
  ASSERT_EQ(gcraiselb(t.env, pm, 1, &t.infeasible, 0.0), 0);
  const double coefs[2] = {1, -1};
  ASSERT_EQ(maxmin(1, {0, 0}, -1e100, 1, coefs), 0);
  EXPECT_EQ(lb(1), 0.0);
  EXPECT_EQ(ub(1), 3.0);
  ASSERT_EQ(newcols(), 2);
  ASSERT_EQ(nrows(), 2);
  EXPECT_EQ(row(0), (Row{{0, 1}, {1, -1}, {2, 1}}));
  EXPECT_EQ(row(1), (Row{{0, -1}, {1, -1}, {3, 1}}));
  EXPECT_EQ(ub(2), 4.0);  // -x at most 2, x at least -2
  EXPECT_EQ(ub(3), 6.0);  // x at most 3, -x at least -3
  ASSERT_EQ(nsos(), 1);
  EXPECT_EQ(sos(0), (std::vector<int>{2, 3}));
  EXPECT_TRUE(marksclear());
}

TEST_F(GcMaxMin, GeneralFormPicksOneTermByBinaries) {
  // y = max(x1, x2, x3) over [0, 1], [0, 2], [0, 4]; y down-locked.
  make(4, {0, 0, 0, -INF}, {1, 2, 4, INF});
  open();
  t.locks[3] = GC_DOWNLOCK;
  ASSERT_EQ(maxmin(3, {0, 1, 2}, -1e100, 1), 0);
  EXPECT_EQ(lb(3), 0.0);
  EXPECT_EQ(ub(3), 4.0);
  ASSERT_EQ(newcols(), 6);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(type(4 + i), 'C');
    EXPECT_EQ(type(7 + i), 'B');
    EXPECT_EQ(row(i), (Row{{i, 1}, {3, -1}, {4 + i, 1}}));
    EXPECT_EQ(sos(i), (std::vector<int>{4 + i, 7 + i}));
  }
  // The largest term's slack reaches the second largest term bound only.
  EXPECT_EQ(ub(4), 4.0);
  EXPECT_EQ(ub(5), 4.0);
  EXPECT_EQ(ub(6), 2.0);
  EXPECT_EQ(row(3), (Row{{7, 1}, {8, 1}, {9, 1}}));
  EXPECT_EQ(sense(3), '=');
  EXPECT_EQ(rhs(3), 1.0);
}

TEST_F(GcMaxMin, ConstantPairInTheGeneralForm) {
  // y = max(x1, x2, 1.5) with x in [-2000, 2000] (beyond the SOS1 big-M).
  make(3, {-2000, -2000, -INF}, {2000, 2000, INF});
  open();
  t.locks[2] = GC_BOTHLOCKS;
  ASSERT_EQ(maxmin(2, {0, 1}, 1.5, 1), 0);
  EXPECT_EQ(lb(2), 1.5);
  EXPECT_EQ(ub(2), 2000.0);
  ASSERT_EQ(newcols(), 6);  // three slacks and three binaries
  ASSERT_EQ(nrows(), 4);
  EXPECT_EQ(row(2), (Row{{2, -1}, {5, 1}}));
  EXPECT_EQ(rhs(2), -1.5);
  EXPECT_EQ(ub(5), 2000.0 - 1.5);
  EXPECT_EQ(nsos(), 3);
}

TEST_F(GcMaxMin, MinimumTwoOperandFormIsMirrored) {
  // y = min(x1, x2) over [0, 1], [0, 2]; y up-locked.
  make(3, {0, 0, -10}, {1, 2, 10});
  open();
  t.locks[2] = GC_UPLOCK;
  ASSERT_EQ(maxmin(2, {0, 1}, 1e100, -1), 0);
  EXPECT_EQ(lb(2), 0.0);
  EXPECT_EQ(ub(2), 1.0);
  EXPECT_EQ(row(0), (Row{{0, -1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(row(1), (Row{{1, -1}, {2, 1}, {4, 1}}));
  EXPECT_EQ(ub(3), 1.0);  // x1 - y: x1 at most 1, y at least 0
  EXPECT_EQ(ub(4), 2.0);
}

TEST_F(GcMaxMin, DuplicatesAndIntegrality) {
  // y = max(x1, x1, x2) over integers: a continuous y becomes integer,
  // the repeated operand counts once.
  make(3, {0, 0, -10}, {1, 2, 10});
  settype(0, 'I');
  settype(1, 'I');
  open();
  t.locks[2] = GC_DOWNLOCK;
  ASSERT_EQ(maxmin(2, {0, 0, 1}, -1e100, 1), 0);
  EXPECT_EQ(type(2), 'I');
  EXPECT_EQ(newcols(), 2);
  EXPECT_EQ(type(3), 'I');
  EXPECT_EQ(nsos(), 1);
  EXPECT_TRUE(marksclear());
}

TEST_F(GcMaxMin, ResultantAmongItsOperandsOnlyBoundsTheOthers) {
  // y = max(y, x) says y >= x; y stays continuous although x is integer.
  make(2, {0, 0}, {5, 10});
  settype(0, 'I');
  open(GC_BOTHLOCKS);
  ASSERT_EQ(maxmin(1, {1, 0}, -1e100, 1), 0);
  EXPECT_EQ(type(1), 'C');
  ASSERT_EQ(nrows(), 1);
  EXPECT_EQ(row(0), (Row{{0, 1}, {1, -1}}));
  EXPECT_EQ(sense(0), '<');
  EXPECT_TRUE(defrecords().empty());
}

TEST_F(GcMaxMin, InfeasibleBoundsSetTheFlag) {
  make(3, {5, 4, -10}, {6, 7, 3});
  open(GC_BOTHLOCKS);
  ASSERT_EQ(maxmin(2, {0, 1}, -1e100, 1), 0);
  EXPECT_EQ(t.infeasible, 1);
  EXPECT_EQ(nrows(), 0);
  EXPECT_TRUE(marksclear());
}

TEST_F(GcMaxMin, InfiniteConstantsAreErrors) {
  make(2, {0, 0}, {1, 1});
  open(GC_BOTHLOCKS);
  EXPECT_EQ(maxmin(1, {}, 1e30, 1), 10003);
  const char *msg = TVKgeterrormsg(TVKgetenv(hm));
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "Empty general constraint \"g\" with infinite constant");
  // With presolve the bounds find y = max(x, +inf) infeasible first.
  setint("Presolve", 0);
  const int x = 0;
  EXPECT_EQ(gctranslatemaxmin(t, 1, 1, &x, nullptr, 1e100, 1, nullptr), 10003);
  EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(hm)), "General constraint \"[no name]\" with infinite constant");
}

}  // namespace
