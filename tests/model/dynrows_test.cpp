// Dynamic rows: queueing exclusions and inclusions, the set's updates, and
// hiding the set's rows from the matrix and right-hand sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "torvek_c.h"
#include "updatefixture.h"

using namespace tvk;
using updtest::UpdateModel;

namespace {

std::vector<int32_t> setrows(Model *m) {
  int n = 0;
  const int32_t *r = getdynrows(m, &n);
  return r ? std::vector<int32_t>(r, r + n) : std::vector<int32_t>{};
}

// Applies the queue as the update would and closes the record.
void update(UpdateModel &u) {
  ASSERT_EQ(applydynrowchanges(u.model), 0);
  clearpendingchanges(u.env(), u.pc());
}

int exclude(UpdateModel &u, std::vector<int> rows) {
  return excludedynrows(u.model, static_cast<int>(rows.size()), rows.data());
}
int include(UpdateModel &u, std::vector<int> rows) {
  return includedynrows(u.model, static_cast<int>(rows.size()), rows.data());
}

TEST(DynRowQueue, LaterCallWinsAndRowsJoinOnce) {
  UpdateModel u;
  ASSERT_EQ(exclude(u, {2, 0}), 0);
  ASSERT_EQ(exclude(u, {2}), 0);
  ASSERT_EQ(exclude(u, {1}), 0);
  ASSERT_EQ(include(u, {1}), 0);
  EXPECT_EQ(u.pc()->constrflags[1] & (CF_EXCLUDE | CF_INCLUDE), CF_INCLUDE);
  EXPECT_EQ(u.pc()->constrflags[2] & (CF_EXCLUDE | CF_INCLUDE), CF_EXCLUDE);
  update(u);
  EXPECT_EQ(setrows(u.model), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(hasdynrows(u.pd()), 1);
  EXPECT_EQ(isdynrowhidden(u.pd(), 0), 1);
  EXPECT_EQ(isdynrowhidden(u.pd(), 1), 0);
  EXPECT_EQ(isdynrowhidden(u.pd(), 99), 0);
}

TEST(DynRowQueue, BadRowKeepsEarlierMarksAndTheQueue) {
  UpdateModel u;
  EXPECT_EQ(exclude(u, {0, 3, 1}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(u.pc()->constrflags[0] & CF_EXCLUDE, CF_EXCLUDE);
  EXPECT_EQ(u.pc()->constrflags[1] & CF_EXCLUDE, 0);
  EXPECT_TRUE(u.pc()->flags & PC_OPEN);
  EXPECT_EQ(u.msg(), "");
  EXPECT_EQ(include(u, {-1}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(includedynrows(u.model, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

TEST(DynRowSet, LeavingRowReplacedByTheLast) {
  UpdateModel u;
  ASSERT_EQ(exclude(u, {0, 1, 2}), 0);
  update(u);
  ASSERT_EQ(setrows(u.model), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(include(u, {0}), 0);
  update(u);
  EXPECT_EQ(setrows(u.model), (std::vector<int32_t>{2, 1}));
  const DynamicRowSet *d = u.pd()->dynrows;
  EXPECT_EQ(d->positions[0], -1);
  EXPECT_EQ(d->positions[1], 1);
  EXPECT_EQ(d->positions[2], 0);
  // Including a row that is not in the set changes nothing.
  ASSERT_EQ(include(u, {0}), 0);
  update(u);
  EXPECT_EQ(setrows(u.model), (std::vector<int32_t>{2, 1}));
}

TEST(DynRowSet, NoSetWithoutFreshFlags) {
  UpdateModel u;
  ASSERT_EQ(exclude(u, {1}), 0);
  clearpendingchanges(u.env(), u.pc());
  // Reopened without touching the flags: the old bits are stale.
  ASSERT_EQ(openpendingchanges(u.model), 0);
  ASSERT_EQ(applydynrowchanges(u.model), 0);
  EXPECT_EQ(u.pd()->dynrows, nullptr);
  EXPECT_EQ(hasdynrows(u.pd()), 0);
  int n = 5;
  EXPECT_EQ(getdynrows(u.model, &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(DynRowSet, UpdateGoesOnWithoutASetWhenMemoryRunsOut) {
  for (int k = 0;; k++) {
    UpdateModel u;
    ASSERT_EQ(exclude(u, {1}), 0);
    u.refuseafter(k);
    EXPECT_EQ(applydynrowchanges(u.model), 0);
    u.grantall();
    if (u.pd()->dynrows) {
      EXPECT_EQ(setrows(u.model), (std::vector<int32_t>{1}));
      EXPECT_GE(k, 5);  // the set and its four arrays
      break;
    }
    ASSERT_LT(k, 50);
  }
}

// Row 0 hidden: x0 (rows 0, 2) and x1 (rows 0, 1) keep one entry each.
struct Hidden : ::testing::Test {
  UpdateModel u;
  int32_t *vlen = nullptr;
  double *rhs = nullptr;
  void SetUp() override {
    ASSERT_EQ(exclude(u, {0}), 0);
    update(u);
    vlen = u.pd()->vlen;
    rhs = u.pd()->rhs;
  }
};

TEST_F(Hidden, RowsMoveToTheEndAndRightHandSidesReadZero) {
  ProblemData *pd = u.pd();
  hidedynrows(pd);
  EXPECT_NE(pd->vlen, vlen);
  EXPECT_EQ(u.column(0), "2:1");
  EXPECT_EQ(u.column(1), "1:-3");
  EXPECT_EQ(u.column(2), "1:-1");
  EXPECT_EQ(u.column(3), "2:1");
  EXPECT_EQ(pd->rhs[0], 0);
  EXPECT_EQ(pd->rhs[1], -1);
  EXPECT_EQ(pd->rhs[2], 2);
  // Hides nest: only the last unhide brings the full arrays back.
  hidedynrows(pd);
  unhidedynrows(pd);
  EXPECT_EQ(u.column(0), "2:1");
  unhidedynrows(pd);
  EXPECT_EQ(pd->vlen, vlen);
  EXPECT_EQ(pd->rhs, rhs);
  EXPECT_EQ(pd->rhs[0], 4);
  // The entries keep their new order.
  EXPECT_EQ(u.column(0), "2:1 0:1");
  EXPECT_EQ(u.column(1), "1:-3 0:2");
  unhidedynrows(pd);  // one too many does nothing
  EXPECT_EQ(pd->vlen, vlen);
}

TEST_F(Hidden, FullLengthsForAStepThatSeesEveryEntry) {
  ProblemData *pd = u.pd();
  dynrowlengthsfull(pd);  // not hidden: nothing
  EXPECT_EQ(pd->vlen, vlen);
  hidedynrows(pd);
  dynrowlengthsfull(pd);
  EXPECT_EQ(u.column(0), "2:1 0:1");
  dynrowlengthshidden(pd);
  EXPECT_EQ(u.column(0), "2:1");
  unhidedynrows(pd);
  EXPECT_EQ(pd->vlen, vlen);
}

TEST_F(Hidden, CopyRebuiltOnlyWhenStale) {
  ProblemData *pd = u.pd();
  hidedynrows(pd);
  unhidedynrows(pd);
  scaledynrowrhs(pd, 1.5, 10.0);  // -1 is scaled, 0 and 2 are not
  pd->rhs[2] = 7;
  hidedynrows(pd);
  EXPECT_EQ(pd->rhs[1], -10);
  EXPECT_EQ(pd->rhs[2], 2);
  unhidedynrows(pd);
  staledynrows(pd);
  hidedynrows(pd);
  EXPECT_EQ(pd->rhs[1], -1);
  EXPECT_EQ(pd->rhs[2], 7);
  unhidedynrows(pd);
}

TEST_F(Hidden, FreeingWhileHiddenShowsTheRowsAgain) {
  ProblemData *pd = u.pd();
  hidedynrows(pd);
  hidedynrows(pd);
  freedynrows(u.env(), pd);
  EXPECT_EQ(pd->dynrows, nullptr);
  EXPECT_EQ(pd->vlen, vlen);
  EXPECT_EQ(pd->rhs, rhs);
  EXPECT_EQ(pd->vlen[0], 2);
  hidedynrows(pd);  // without a set: nothing
  EXPECT_EQ(pd->vlen, vlen);
}

}  // namespace
