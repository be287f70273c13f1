// The choice of dense columns on hand-made column patterns, whose dense
// items follow by hand from the length rule: a natural threshold where the
// length histogram breaks, the small-model exemption, a fixed threshold, a
// wanted count, and the separator of a bordered block pattern.
#include <gtest/gtest.h>

#include <vector>

#include "barrecfixture.h"
#include "barrier/barsolve.h"
#include "barrier/barwork.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct DenseCols : bartest::BarEnv {
  TVKmodel *mh = nullptr;
  BarrierWork *w = nullptr;
  void TearDown() override {
    if (w) freebarrierwork(reinterpret_cast<Model *>(mh)->env, w);
    BarEnv::TearDown();
  }
  // m '<' rows; the long columns (row ranges [first, last)) come first,
  // then one unit column per row.
  void build(int m, const std::vector<std::pair<int, int>> &longcols,
             const std::vector<std::pair<const char *, int>> &params = {}) {
    ASSERT_EQ(TVKnewmodel(h, &mh, "dense", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(mh);
    for (auto [name, value] : params) ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), name, value), 0);
    std::vector<char> sense(m, '<');
    std::vector<double> rhs(m, 1.0);
    ASSERT_EQ(TVKaddconstrs(mh, m, 0, nullptr, nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (auto [first, last] : longcols) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int r = first; r < last; r++) {
        ind.push_back(r);
        val.push_back(1.0 + 0.001 * r);
      }
    }
    for (int r = 0; r < m; r++) {
      beg.push_back(static_cast<int>(ind.size()));
      ind.push_back(r);
      val.push_back(1.0);
    }
    ASSERT_EQ(TVKaddvars(mh, static_cast<int>(beg.size()), static_cast<int>(ind.size()), beg.data(), ind.data(),
                         val.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    Model *lp = reinterpret_cast<Model *>(mh);
    lp->status = 1;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
  }
  std::vector<int> dense() {
    WorkCounter counter;
    workcounterinit(&counter, 0);
    Model *lp = reinterpret_cast<Model *>(mh);
    EXPECT_EQ(detectdensecols(lp, w, &counter), 0);
    EXPECT_EQ(lp->status, 1);
    std::vector<int> list(w->denselist, w->denselist + w->ndense);
    // The markers and the list agree.
    for (int j = 0; j < w->cols; j++) {
      if (w->densecol[j] >= 0) {
        EXPECT_LT(w->densecol[j], w->ndense);
        EXPECT_EQ(list[w->densecol[j]], j);
      } else {
        // -2 marks the first member of a cone, which is never chosen alone.
        bool first = w->coneof && w->coneof[j] >= 0 && w->conebeg[w->coneof[j]] == j;
        if (!first || w->densecol[j] != -2) {
          EXPECT_EQ(w->densecol[j], -1) << j;
        }
      }
    }
    return list;
  }
};

struct DetectCase {
  const char *what;
  int m;
  std::vector<std::pair<int, int>> longcols;
  std::vector<std::pair<const char *, int>> params;
  std::vector<int> expect;
};

class DenseDetect : public DenseCols, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DenseDetect, PicksTheColumnsOfTheLengthRule) {
  const DetectCase &c = GetParam();
  build(c.m, c.longcols, c.params);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(dense(), c.expect);
  EXPECT_EQ(w->densecones, 0);
}

// 1200 unit columns, lengths 700 and 600: the histogram breaks at 600 (the
// squares of all shorter lengths sum to 1200 < 600^2, and 5 * 2 items < 600),
// so both are dense, numbered in column order.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DenseDetect,
    ::testing::Values(
        DetectCase{"natural", 1200, {{0, 700}, {600, 1200}}, {}, {0, 1}},
        // Fewer than 1000 rows: nothing, whatever the lengths.
        DetectCase{"small", 900, {{0, 800}, {100, 900}}, {}, {}},
        // Columns shorter than 100: no long item; the break at 60 decides.
        DetectCase{"short", 1200, {{0, 80}, {300, 360}, {500, 503}}, {}, {0, 1}},
        // A fixed threshold of 650 takes the 700 column only.
        DetectCase{"threshold", 1200, {{0, 700}, {600, 1200}}, {{"TORV_PAR_BARDENSETHRESH", 650}}, {0}},
        // One wanted item: the threshold moves to 6000, every column of two or
        // more rows is long, and the cut keeps the longest.
        DetectCase{"count1", 1200, {{600, 1200}, {0, 700}}, {{"TORV_PAR_BARDENSECOUNT", 1}}, {1}},
        // None wanted: the cut is the candidate count.
        DetectCase{"count0", 1200, {{0, 700}, {600, 1200}}, {{"TORV_PAR_BARDENSECOUNT", 0}}, {}}),
    [](const ::testing::TestParamInfo<DetectCase> &i) { return std::string(i.param.what); });

// A work limit met during the fill estimate leaves its status on the model
// and no dense item, and the call itself succeeds.
TEST_F(DenseCols, LimitDuringTheFillEstimateChoosesNothing) {
  build(1200, {{0, 700}, {600, 1200}}, {{"TORV_PAR_BARDENSECOUNT", 1}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(mh), "WorkLimit", 0.0), 0);
  Model *lp = reinterpret_cast<Model *>(mh);
  WorkCounter counter;
  workcounterinit(&counter, 0);
  EXPECT_EQ(detectdensecols(lp, w, &counter), 0);
  EXPECT_EQ(lp->status, 16);
  EXPECT_EQ(w->ndense, 0);
  for (int j = 0; j < w->cols; j++) ASSERT_EQ(w->densecol[j], -1) << j;
}

// Two blocks of rows joined only by one column: the separator of the
// column-row graph is that column, and it alone becomes dense (the rule has
// no row minimum).
TEST_F(DenseCols, SeparatorOfBorderedBlocksIsTheLinkingColumn) {
  const int half = 40, m = 2 * half;
  ASSERT_EQ(TVKnewmodel(h, &mh, "sep", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(mh);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "TORV_PAR_BARDENSESEP", 1), 0);
  std::vector<char> sense(m, '<');
  std::vector<double> rhs(m, 1.0);
  ASSERT_EQ(TVKaddconstrs(mh, m, 0, nullptr, nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
  std::vector<int> beg, ind;
  std::vector<double> val;
  // Chains inside each block: column k touches rows k and k + 1 of its block.
  for (int b = 0; b < 2; b++)
    for (int k = 0; k + 1 < half; k++) {
      beg.push_back(static_cast<int>(ind.size()));
      ind.insert(ind.end(), {b * half + k, b * half + k + 1});
      val.insert(val.end(), {1.0, 1.0});
    }
  const int link = static_cast<int>(beg.size());
  beg.push_back(static_cast<int>(ind.size()));
  ind.insert(ind.end(), {half - 1, half});
  val.insert(val.end(), {1.0, 1.0});
  ASSERT_EQ(TVKaddvars(mh, static_cast<int>(beg.size()), static_cast<int>(ind.size()), beg.data(), ind.data(),
                       val.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(TVKupdatemodel(mh), 0);
  Model *lp = reinterpret_cast<Model *>(mh);
  lp->status = 1;
  ASSERT_EQ(newbarrierwork(lp, &w), 0);
  ASSERT_EQ(w->densesep, 1);
  std::vector<int> got = dense();
  EXPECT_EQ(got, std::vector<int>{link});
}

// A three-member cone whose members cover 400 rows each (1200 distinct rows
// together) among 300 columns of 500 rows and the unit columns. With a fixed
// threshold of 400 every long column is dense; a cone among more than m/5
// items cancels the whole choice; at 1000 the cone alone is dense.
TEST_F(DenseCols, ConesAreItemsAndTooManyCancelTheChoice) {
  const int m = 1200;
  struct Case {
    bool cone;
    int thresh;
    int count;       // dense items expected
    int densecones;  // cones among them
  } cases[] = {{false, 400, 303, 0}, {true, 400, 0, 0}, {true, 1000, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.thresh + 10000 * c.cone);
    if (w) freebarrierwork(reinterpret_cast<Model *>(mh)->env, w);
    w = nullptr;
    ASSERT_EQ(TVKnewmodel(h, &mh, "cone", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(mh);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "TORV_PAR_BARDENSETHRESH", c.thresh), 0);
    std::vector<char> sense(m, '<');
    std::vector<double> rhs(m, 1.0);
    ASSERT_EQ(TVKaddconstrs(mh, m, 0, nullptr, nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    auto column = [&](int first, int len) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int r = first; r < first + len; r++) {
        ind.push_back(r);
        val.push_back(1.0);
      }
    };
    for (int k = 0; k < 3; k++) column(400 * k, 400);
    for (int k = 0; k < 300; k++) column((2 * k) % 700, 500);
    for (int r = 0; r < m; r++) column(r, 1);
    std::vector<double> lb(beg.size(), 0.0);
    lb[1] = lb[2] = -1e100;
    ASSERT_EQ(TVKaddvars(mh, static_cast<int>(beg.size()), static_cast<int>(ind.size()), beg.data(), ind.data(),
                         val.data(), nullptr, lb.data(), nullptr, nullptr, nullptr),
              0);
    if (c.cone) {
      int members[] = {0, 1, 2};
      ASSERT_EQ(TVKaddcone(mh, 3, members), 0);
    }
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    Model *lp = reinterpret_cast<Model *>(mh);
    lp->status = 1;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    ASSERT_EQ(w->ncones, c.cone ? 1 : 0);
    std::vector<int> got = dense();
    EXPECT_EQ(static_cast<int>(got.size()), c.count);
    EXPECT_EQ(w->densecones, c.densecones);
    if (!c.cone) {
      for (int k = 0; k < c.count; k++) EXPECT_EQ(got[k], k);
    }
    if (c.cone) {
      // Kept: the first member keeps its -2; cancelled: every marker is -1.
      EXPECT_EQ(w->densecol[0], c.count > 0 ? -2 : -1);
    }
    if (c.densecones == 1) {
      EXPECT_EQ(got[0], w->cols);
      EXPECT_EQ(w->conepos[0], 0);
    }
  }
}

}  // namespace
