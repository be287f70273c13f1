// The quality measures of a model's LP-type solution: the unscaled vectors
// of the working record and the choice between the working record and the
// stored interior solution.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "../env/modelfixture.h"
#include "lp/lpquality.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// min x0 + x1, c0: x0 + x1 >= 2 (kept negated), x >= 0.
struct LpSolution : DataModel {
  SolQuality *q = nullptr;
  void SetUp() override {
    DataModel::SetUp();
    pd->numvars = 2;
    pd->numconstrs = 1;
    pd->obj = arr<double>({1, 1});
    pd->vbeg = arr<int64_t>({0, 1});
    pd->vlen = arr<int32_t>({1, 1});
    pd->vind = arr<int32_t>({0, 0});
    pd->vval = arr<double>({-1, -1});
    pd->rhs = arr<double>({-2});
    pd->sense = arr<char>({'>'});
    pd->gtmarker = 1;
    pd->lb = arr<double>({0, 0});
    pd->ub = arr<double>({1e30, 1e30});
    q = model->solquality;
  }
  double lb[3] = {0, 0, 0}, ub[3] = {1e30, 1e30, 1e30};
  // A working record holding x (the columns at lower bounds of those
  // values) and the stored row's slack (basic).
  LpWork *attach(std::initializer_list<double> values) {
    LpWork *lp = envzalloc<LpWork>(model->env, 1);
    lp->flags = LPW_BASIS | LPW_PRIMAL;
    lp->n = 2;
    lp->m = 1;
    lp->method = 1;
    std::copy(values.begin(), values.begin() + 2, lb);
    lp->lb = lb;
    lp->ub = ub;
    lp->vstat = arr<int32_t>({-1, -1, 0});
    lp->dv.xbasic = arr<double>({values.begin()[2]});
    lp->dv.dj = arr<double>({0, 0, 0});
    model->lpwork = lp;
    return lp;
  }
};

TEST_F(LpSolution, WorkingRecordValuesAreUnscaled) {
  LpWork *lp = attach({1, 3, 4});
  double colscale[] = {2, 0.5}, rowscale[] = {4};
  lp->colscale = colscale;
  lp->rowscale = rowscale;
  double x[2] = {-1, -1}, s = -1;
  ASSERT_EQ(copylpxslack(lp, x, &s), 0);
  EXPECT_EQ(x[0], 2);
  EXPECT_EQ(x[1], 1.5);
  EXPECT_EQ(s, 1);
  ASSERT_EQ(copylpxslack(lp, nullptr, &s), 0);
  ASSERT_EQ(copylpxslack(lp, x, nullptr), 0);
  // A record without primal values is not measured.
  lp->flags = LPW_BASIS;
  EXPECT_EQ(computesolquality(model, nullptr, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(LpSolution, MeasuresNeedARecordAndASolution) {
  EXPECT_EQ(computesolquality(model, nullptr, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);  // no solution
  attach({1, 1, 0});
  freesolquality(model);
  EXPECT_EQ(computesolquality(model, nullptr, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);  // no record
}

TEST_F(LpSolution, WorkingRecordIsMeasured) {
  // At (0.5, 1) the row is short by 0.5; the record's slack (stored sign)
  // says 0.5 as well, so there is no residual.
  attach({0.5, 1, -0.5});
  double maxp = -1, maxd = -1;
  ASSERT_EQ(computesolquality(model, &maxp, &maxd), 0);
  EXPECT_EQ(q->constrvio, 0.5);
  EXPECT_EQ(q->constrresidual, 0);
  EXPECT_EQ(q->dualvio, -1);  // the record holds no duals
  EXPECT_EQ(maxp, 1);
  EXPECT_EQ(maxd, 0);
  // Current measures are kept unless a maximum is asked for.
  q->maxvio = 9;
  ASSERT_EQ(computesolquality(model, nullptr, nullptr), 0);
  EXPECT_EQ(q->maxvio, 9);
  ASSERT_EQ(computesolquality(model, &maxp, nullptr), 0);
  EXPECT_EQ(q->maxvio, 0.5);
  // With duals the dual side is measured too: zero reduced costs and row
  // duals leave the whole objective c = (1, 1) as dual residual.
  model->lpwork->flags |= LPW_DUAL;
  ASSERT_EQ(computesolquality(model, &maxp, nullptr), 0);
  EXPECT_EQ(q->dualresidual, 1);
}

TEST_F(LpSolution, InteriorSolutionIsMeasuredWithItsDuals) {
  ASSERT_EQ(newinteriorsol(model->env, &model->interiorsol), 0);
  InteriorSol *s = model->interiorsol;
  s->x = arr<double>({1, 1});
  s->slack = arr<double>({0});
  s->pi = arr<double>({-1});
  s->rc = arr<double>({0.5, 0});  // x0 above its bound with reduced cost 0.5
  double maxp = -1, maxd = -1;
  ASSERT_EQ(computesolquality(model, &maxp, &maxd), 0);
  EXPECT_EQ(q->constrvio, 0);
  EXPECT_EQ(q->dualresidual, 0.5);
  EXPECT_EQ(q->complvio, 0.5);
  EXPECT_EQ(q->maxvio, 0.5);
  EXPECT_EQ(maxp, 1);
  EXPECT_EQ(maxd, 1);
}

}  // namespace
