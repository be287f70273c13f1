// Rows derived by bound tightening: what is stored in the record's first
// bound-tightening set, and the rewrite of cutoff-dependent rows when the
// cutoff improves.
#include <cmath>
#include <vector>

#include "mip/looppriv.h"
#include "mip/obbtrows.h"
#include "mipfixture.h"
#include "mipsets/consset.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"

namespace {

// Checks how rows derived by bound tightening are stored and later rewritten. Each test starts
// from a fresh record, adds rows through add and reads consset1 back through rows. A row that
// depends on the cutoff goes in twice: first through obbtaddcutoffrow, with its multiplier and the
// cutoff it was derived at, then through add with code 1. After setcutoff lowers the cutoff, a
// refresh must move the right-hand sides of those rows and leave code 0 rows alone.
struct ObbtRows : MipTest {
  tvk::WorkCounter counter{};
  tvk::MipWork *w = nullptr;

  // Three continuous columns in [0, 10] and a binary, one loose row.
  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
    // The row can never bind: its activity is at most 10 + 10 + 10 + 1 = 31 against 100.
    TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {100}, {}, {0, 0, 0, 0}, {10, 10, 10, 1}, "CCCB");
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
  }
  int add(std::vector<int32_t> ind, std::vector<double> val, int code, int col, double rhs, int flush = 1) {
    std::vector<double> scratch(ind.size() + 1);
    return tvk::obbtaddrow(E(w), w, static_cast<int>(ind.size()), ind.data(), val.data(), code, flush, col, rhs,
                           scratch.data(), &counter);
  }
  struct Row {
    double rhs;
    std::vector<int32_t> ind;
    std::vector<double> val;
    int code, tag;
  };
  std::vector<Row> rows(tvk::ConsSet *set) {
    std::vector<Row> out;
    for (int i = 0; i < tvk::getconssetnrows(set); i++) {
      Row r{};
      int len = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      EXPECT_EQ(tvk::getconssetrow(set, i, &r.rhs, &len, &ind, &val, &r.code, &r.tag), 0);
      // Entries are copied out so that a snapshot taken before a refresh can be compared with the
      // set after it.
      r.ind.assign(ind, ind + len);
      r.val.assign(val, val + len);
      out.push_back(r);
    }
    return out;
  }
  void setcutoff(double v) { ASSERT_EQ(tvk::setpoolcutoff(E(w), w->top->solpool, v), 0); }
};

TEST_F(ObbtRows, StoresOnlyRowsThatStillHoldTheProvedColumn) {
  struct Case {
    std::vector<int32_t> ind;
    std::vector<double> val;
    int col;
    bool stored;
  } cases[] = {
      {{0, 1}, {0.3, 0.4}, 0, true},
      {{0, 1, 2}, {0.5, 1e-6, 0.5}, 1, false},  // the proved column is cleaned out
      {{0, 1, 2}, {0.5, 1e-6, 0.5}, 2, true},
      {{0}, {0.5}, 0, false},  // a single entry
      {{0, 2}, {0.5, 0.5}, 1, false},
  };
  int before = 0;
  // The set is not emptied between cases, so each case is judged by the growth in the row count,
  // and a stored row is expected at the end.
  for (const Case &k : cases) {
    ASSERT_EQ(add(k.ind, k.val, 0, k.col, 2.0), 0);
    int now = tvk::getconssetnrows(w->consset1);
    EXPECT_EQ(now - before, k.stored ? 1 : 0) << k.col;
    if (k.stored && now > before) {
      Row r = rows(w->consset1).back();
      EXPECT_EQ(r.tag, k.col);
      EXPECT_EQ(r.code, 0);
      for (double v : r.val) EXPECT_GE(std::fabs(v), 1e-4) << "entry below the cleaning tolerance kept";
    }
    before = now;
  }
}

// The binary, column 3, is passed first, so finding column 0 in front shows that the entries were
// reordered.
TEST_F(ObbtRows, BinaryEntriesComeLastAndScalingKeepsTheRow) {
  // 3 x0 + 4 b3 <= 6 has norm 5: stored as 0.6 x0 + 0.8 b3 <= 1.2.
  ASSERT_EQ(add({3, 0}, {4, 3}, 0, 0, 6.0), 0);
  std::vector<Row> r = rows(w->consset1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].ind.size(), 2u);
  EXPECT_EQ(r[0].ind[0], 0);
  EXPECT_EQ(r[0].ind[1], 3);
  EXPECT_NEAR(r[0].val[0], 0.6, 1e-12);
  EXPECT_NEAR(r[0].val[1], 0.8, 1e-12);
  EXPECT_NEAR(r[0].rhs, 1.2, 1e-12);
}

TEST_F(ObbtRows, RefreshRewritesCutoffRowsForMoreRowsThanColumns) {
  // Ten cutoff-dependent rows over a model of four columns: every row keeps
  // its own multiplier however many the set holds.
  setcutoff(100);
  // The cutoff is read back from the record instead of assuming 100, since the expected right-hand
  // sides depend on the exact value in use.
  const double c0 = tvk::getcutoff(w);
  const int count = 10;
  for (int k = 0; k < count; k++) {
    std::vector<int32_t> ind = {0, 1};
    // The coefficient on column 0 encodes k, which identifies the row after the refresh. This
    // relies on these small rows being stored unscaled.
    std::vector<double> val = {0.1 + 0.01 * k, 0.2};
    double s = 1 + 0.1 * k, u = 0.01 * (k + 1);
    ASSERT_EQ(tvk::obbtaddcutoffrow(E(w), w, 2, ind.data(), val.data(), 0, s, u, c0, &counter), 0);
    ASSERT_EQ(add(ind, val, 1, 0, s), 0);
  }
  ASSERT_EQ(add({1, 2}, {0.3, 0.3}, 0, 2, 2.0), 0);  // no cutoff in it
  ASSERT_EQ(tvk::getconssetnrows(w->consset2), count);
  ASSERT_GE(w->obbtmultcap, count);
  std::vector<Row> first = rows(w->consset1);

  ASSERT_EQ(tvk::refreshobbtrows(E(w), w, &counter), 0);  // the cutoff has not moved
  std::vector<Row> same = rows(w->consset1);
  ASSERT_EQ(same.size(), first.size());
  for (size_t i = 0; i < same.size(); i++) EXPECT_EQ(same[i].rhs, first[i].rhs);

  setcutoff(90);
  const double c1 = tvk::getcutoff(w);
  // Without a real drop the refresh would have nothing to rewrite and the checks below would prove
  // little.
  ASSERT_LT(c1, c0);
  ASSERT_EQ(tvk::refreshobbtrows(E(w), w, &counter), 0);
  EXPECT_EQ(w->obbtcutoff, c1);
  std::vector<Row> now = rows(w->consset1);
  ASSERT_EQ(now.size(), first.size());
  int plain = 0, rewritten = 0;
  for (const Row &r : now) {
    if (r.code == 0) {
      plain++;
      EXPECT_EQ(r.tag, 2);
      EXPECT_DOUBLE_EQ(r.rhs, 2.0);
      continue;
    }
    ASSERT_EQ(r.ind.size(), 2u);
    double v0 = r.ind[0] == 0 ? r.val[0] : r.val[1];
    // Adding 0.5 before the cast rounds to the nearest k, as the division may land just under a
    // whole number.
    int k = static_cast<int>((v0 - 0.1) / 0.01 + 0.5);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, count);
    double s = 1 + 0.1 * k, u = 0.01 * (k + 1);
    // Only the cutoff's share moves: for k = 4, s = 1.4 and u = 0.05, so a drop of 10 gives 1.4 -
    // 0.5 = 0.9.
    EXPECT_NEAR(r.rhs, s - u * c0 + u * c1, 1e-9) << k;
    rewritten++;
  }
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(rewritten, count);
}

TEST_F(ObbtRows, TheSearchRefreshesBetweenNodes) {
  setcutoff(50);
  const double c0 = tvk::getcutoff(w);
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {0.2, 0.3};
  ASSERT_EQ(tvk::obbtaddcutoffrow(E(w), w, 2, ind.data(), val.data(), 1, 1.5, 0.05, c0, &counter), 0);
  ASSERT_EQ(add(ind, val, 1, 1, 1.5), 0);
  setcutoff(45);
  const double c1 = tvk::getcutoff(w);
  // No direct refresh call here: housekeeping itself must notice the new cutoff. A drop of 5 takes
  // the right-hand side from 1.5 to 1.25.
  ASSERT_EQ(tvk::loophousekeeping(w, w, &counter), 0);
  std::vector<Row> r = rows(w->consset1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].rhs, 1.5 + 0.05 * (c1 - c0), 1e-12);
  EXPECT_EQ(w->obbtcutoff, c1);
}

}  // namespace
