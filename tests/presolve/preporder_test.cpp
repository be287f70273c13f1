// Row ordering utilities: non-binary entries first by activity range,
// binary entries by coefficient size or by a signed key, the first-binary
// positions of a model's rows, and the removal of a row from the linked
// form.
#include <cmath>

#include "env/rowmatrix.h"
#include "prepfixture.h"

namespace {

using tvk::PresolveModel;

TEST(PrepOrder, BinaryEntriesFollowByMagnitudeWithTheirSignsKept) {
  // Columns 0-2 binary; 3 in [0, 1e30]; 4 in [0, 2]; 5 in [0, 10].
  const char types[] = {'B', 'B', 'B', 'C', 'I', 'C'};
  const double lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {1, 1, 1, 1e30, 2, 10};
  int32_t ind[] = {0, 4, 1, 5, 2, 3};
  double val[] = {3, 1, -5, 0.5, 1, -1};
  double keys[6];
  tvk::WorkCounter c{};
  tvk::sortrowentries(6, ind, val, types, lb, ub, keys, &c);
  // Keys: column 3 1e100 (infinite bound), column 5 5, column 4 2.
  const int32_t wantind[] = {3, 5, 4, 1, 0, 2};
  const double wantval[] = {-1, 0.5, 1, -5, 3, 1};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(ind[i], wantind[i]) << i;
    EXPECT_EQ(val[i], wantval[i]) << i;
  }
  // 3 per entry; 2 + 5 + 2 per binary entry; 5 per non-binary entry.
  EXPECT_EQ(c.work, 3 * 6 + 9 * 3 + 5 * 3);
}

TEST(PrepOrder, RowsWithoutBinaryOrWithoutNonBinaryEntries) {
  const char types[] = {'B', 'B', 'C', 'C'};
  const double lb[] = {0, 0, -1e30, 1}, ub[] = {1, 1, 4, 3};
  int32_t ind[] = {2, 3};
  double val[] = {1, 2};
  double keys[2];
  tvk::sortrowentries(2, ind, val, types, lb, ub, keys, nullptr);
  EXPECT_EQ(ind[0], 2);  // infinite lower bound leads
  EXPECT_EQ(ind[1], 3);
  int32_t bind[] = {1, 0};
  double bval[] = {-2, 7};
  tvk::sortrowentries(2, bind, bval, types, lb, ub, keys, nullptr);
  EXPECT_EQ(bind[0], 0);
  EXPECT_EQ(bval[0], 7.0);
  EXPECT_EQ(bval[1], -2.0);
}

TEST(PrepOrder, BinaryEntriesOrderedByTheirSignedKeys) {
  const char types[] = {'B', 'C', 'B', 'B', 'C'};
  int32_t ind[] = {0, 1, 2, 3, 4};
  double keys[] = {2, 9, 3, 1, 8};
  char flags[] = {1, 0, 0, 1, 1};
  tvk::sortbinentries(5, ind, keys, flags, types, nullptr);
  // Non-binary first in their order; then 2 (flag 1), 1 (flag 1), -3 (flag 0).
  const int32_t wantind[] = {1, 4, 0, 3, 2};
  const double wantkeys[] = {9, 8, 2, 1, 3};
  const char wantflags[] = {0, 1, 1, 1, 0};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(ind[i], wantind[i]) << i;
    EXPECT_EQ(keys[i], wantkeys[i]) << i;
    EXPECT_EQ(flags[i], wantflags[i]) << i;
  }
}

struct PrepOrderModel : PrepTest {};

// r0: 3 b0 - 5 b1 + x2 + b3;  r1: x2 + 2 x4 (no binary).
TEST_F(PrepOrderModel, ModelRowsAreOrderedWithTheirFirstBinaryPositions) {
  TVKmodel *h = load(2, 5, {3, -5, 1, 1, 0, 0, 0, 1, 0, 2}, "<<", {4, 4}, {}, {}, {1, 1, 10, 1, 3}, "BBCBC");
  tvk::Model *model = M(h);
  EXPECT_EQ(tvk::sortmodelrows(model, model->pdata->vtype, nullptr), 0);  // no row-wise matrix yet: nothing
  ASSERT_EQ(tvk::buildrowmatrix(model), 0);
  tvk::RowMatrix *rm = model->pdata->rowmatrix;
  ASSERT_EQ(tvk::sortmodelrows(model, model->pdata->vtype, nullptr), 0);
  ASSERT_NE(rm->rowfirstbin, nullptr);
  int64_t b0 = rm->rowbeg[0], b1 = rm->rowbeg[1];
  EXPECT_EQ(rm->rowfirstbin[0], b0 + 1);
  EXPECT_EQ(rm->rowfirstbin[1], rm->rowend[1]);
  const int32_t want0[] = {2, 1, 0, 3};
  const double wantv0[] = {1, -5, 3, 1};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(rm->rowind[b0 + i], want0[i]) << i;
    EXPECT_EQ(rm->rowval[b0 + i], wantv0[i]) << i;
  }
  EXPECT_EQ(rm->rowind[b1], 2);  // range 10 before range 6
  EXPECT_EQ(rm->rowind[b1 + 1], 4);
}

TEST_F(PrepOrderModel, RemovingARowKillsItsNodesAndPushesItsColumns) {
  PresolveModel *pm = build(load(2, 3, {1, 2, 0, 0, 1, 1}, "<<", {1, 1}), 1);
  tvk::PresolveStacks *s = pm->stacks;
  tvk::prepsetstackmode(s, 1);
  tvk::prepstartsweep(s, pm);
  tvk::prepstartsweep(s, pm);
  tvk::WorkCounter c{};
  pm->workcounter = &c;
  tvk::prepremoverow(pm, 0);
  EXPECT_EQ(pm->rowcnt[0], -1);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(linkedcol(pm, 1), (Line{{1, 1.0}}));
  EXPECT_EQ(c.work, 7 * 2);
  int k;
  int32_t *l;
  tvk::prepgetcolstackall(s, &k, &l);
  EXPECT_EQ(std::vector<int>(l, l + k), (std::vector<int>{0, 1}));
  // A removed row: nothing, no charge.
  tvk::prepremoverow(pm, 0);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(c.work, 7 * 2);
}

}  // namespace
