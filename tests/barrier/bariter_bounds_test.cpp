// Bound preparation before the iteration: implied bounds of free columns,
// loose upper bounds, bound types, ranges, widths and the shift of lower
// bounds to 0, checked per column against the model's bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "bariterfixture.h"
#include "env/env.h"
#include "model/pdata.h"

using namespace tvk;

namespace {

// x0 [1, 5], x1 [2, inf), x2 (-inf, 3] (stored flipped), x3 fixed at 2,
// x4 [0, 10] whose upper bound row 0 implies, and the free x5 .. x8:
// row 2 bounds x5 above by 8, row 3 bounds x6 only by 5e6 - 2, row 4 would
// bound x7 but x7 has a quadratic term, and the equation of row 5 bounds x8
// below by 1 (one direction gives 11 above, the other then 1 below).
bartest::Lp mixed() {
  bartest::Lp lp;
  lp.n = 9;
  lp.obj = {1, 2, -1, 3, 0.5, 1, 1, 1, -2};
  lp.lb = {1, 2, -1e100, 2, 0, -1e100, -1e100, -1e100, -1e100};
  lp.ub = {5, 1e100, 3, 2, 10, 1e100, 1e100, 1e100, 1e100};
  lp.q = {0, 2, 0, 0, 0, 0, 0, 4, 0};
  lp.rows = {{{0, 1}, {4, 1}},  {{1, 1}, {2, 1}, {3, 1}}, {{4, 1}, {5, 1}},
             {{1, 1}, {6, 1}},  {{1, 1}, {7, 1}},         {{4, -1}, {8, 1}}};
  lp.sense = {'<', '>', '<', '<', '<', '='};
  lp.rhs = {5.5, -10, 8, 5e6, 3, 1};
  return lp;
}

struct Bounds : bartest::IterEnv {};

TEST_F(Bounds, EveryKindTakesItsIterationForm) {
  for (int loose : {1, 0}) {
    SCOPED_TRACE(loose);
    load(mixed());
    ASSERT_EQ(TVKsetintparam(E(), "TORV_PAR_BARLOOSE", loose), 0);
    makework();
    ASSERT_EQ(w->nfree, 4);
    ASSERT_EQ(prepbarbounds(M(), w, nullptr), 0);
    const ProblemData *pd = currentpdata(M());
    const double inf = 1e30;
    // The column bounded only above, as the problem data hold it (a pure
    // LP stores it flipped to [-3, inf)).
    const bool flipped = pd->lb[2] > -inf;
    ASSERT_EQ(flipped ? pd->lb[2] : pd->ub[2], flipped ? -3 : 3);
    struct Expect {
      double lb, ub;
      int type;
    } expect[] = {{1, 5 - 1, 3},                    // both: the width
                  {2, inf, 1},                      // lower only
                  {flipped ? -3 : -inf, flipped ? inf : 3, flipped ? 1 : 2},  // upper only
                  {2, 0, 3},                        // fixed: width 0
                  {0, loose ? 1e100 : 10.0, loose ? 1 : 3},  // implied by row 0
                  {-inf, 8 + 0.01, 2},              // free, bounded above by row 2
                  {-inf, inf, 0},                   // free, implied bound too large
                  {-inf, inf, 0},                   // free with a quadratic term
                  {1 - 0.01, inf, 1}};              // free, bounded below by the equation
    for (int j = 0; j < 9; j++) {
      SCOPED_TRACE(j);
      const double lb = expect[j].lb <= -inf ? pd->lb[j] : expect[j].lb;
      const double ub = expect[j].ub >= inf && expect[j].ub < 1e100 ? pd->ub[j] : expect[j].ub;
      EXPECT_NEAR(w->lb[j], lb, 1e-12);
      EXPECT_NEAR(w->ub[j], ub, 1e-12);
      EXPECT_EQ(w->boundtype[j], expect[j].type);
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(w->boundtype[9 + i], lp.sense[i] == '=' ? 0 : 1);
    EXPECT_EQ(w->nfree, 2);
    EXPECT_EQ(w->ubfirst, 0);
    EXPECT_EQ(w->ublast, 6);
    EXPECT_EQ(w->conelbfirst, 0);
    EXPECT_EQ(w->conelblast, 0);
    EXPECT_NEAR(w->maxboundrange, loose ? 8.01 : 10, 1e-12);
    // The complementarity degree counts the pairs carried.
    int pairs = 5;  // the '<' rows ('>' stored as '<')
    for (int j = 0; j < 9; j++) pairs += (expect[j].type & 1) + (expect[j].type >> 1);
    EXPECT_EQ(w->nu, pairs);
    freebarrierwork(M()->env, w);
    w = nullptr;
    TVKfreemodel(m);
    m = nullptr;
  }
}

TEST_F(Bounds, NoFreeColumnsKeepsTheModelBounds) {
  bartest::Lp lp;
  lp.n = 3;
  lp.obj = {1, 1, 1};
  lp.lb = {0, -1, 3};
  lp.ub = {2, 1e100, 3};
  lp.rows = {{{0, 1}, {1, 1}, {2, 1}}};
  lp.sense = {'<'};
  lp.rhs = {100};
  load(lp);
  makework();
  ASSERT_EQ(w->nfree, 0);
  ASSERT_EQ(prepbarbounds(M(), w, nullptr), 0);
  EXPECT_EQ(w->nfree, 0);
  const int type[] = {3, 1, 3};
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(w->lb[j], lp.lb[j]);
    EXPECT_EQ(w->boundtype[j], type[j]);
    if (type[j] == 3) {
      EXPECT_EQ(w->ub[j], lp.ub[j] - lp.lb[j]);
    }
  }
  EXPECT_EQ(w->ubfirst, 0);
  EXPECT_EQ(w->ublast, 3);
}

TEST_F(Bounds, NoUpperBoundsGiveAnEmptyRangeAtTheEnd) {
  bartest::Lp lp;
  lp.n = 2;
  lp.obj = {1, 1};
  lp.lb = {0, 0};
  lp.ub = {1e100, 1e100};
  lp.rows = {{{0, 1}, {1, 1}}};
  lp.sense = {'='};
  lp.rhs = {1};
  load(lp);
  makework();
  ASSERT_EQ(prepbarbounds(M(), w, nullptr), 0);
  EXPECT_EQ(w->ubfirst, 2);
  EXPECT_EQ(w->ublast, 2);
  EXPECT_EQ(w->maxboundrange, 0);
}

// After the shift, a point x of the model seen as x - l by the iteration
// has the same row activities and the same objective.
TEST_F(Bounds, ShiftKeepsActivitiesAndObjective) {
  load(mixed());
  makework();
  ASSERT_EQ(prepbarbounds(M(), w, nullptr), 0);
  const ProblemData *pd = currentpdata(M());
  std::vector<double> lb(w->lb, w->lb + 9);
  shiftlowerbounds(M(), w);
  for (int j = 0; j < 9; j++) EXPECT_EQ(w->lb[j], lb[j]);  // kept to map back
  const double xo[] = {1.5, 2.5, -1, 2, 0.5, 3, -4, 0.25, 1.2};
  const double slack[] = {0.3, 0.2, 0.1, 0.4, 0.6, 0};
  for (int j = 0; j < 9; j++) w->x[j] = lb[j] > -1e30 ? xo[j] - lb[j] : xo[j];
  for (int i = 0; i < 6; i++) w->x[9 + i] = slack[i];
  for (int i = 0; i < 6; i++) w->y[i] = 0;
  barrierresidual(M(), w, 0, nullptr);
  std::vector<double> act(6, 0);
  double obj = 0;
  for (int j = 0; j < 9; j++) {
    for (int k = 0; k < pd->vlen[j]; k++) act[pd->vind[pd->vbeg[j] + k]] += pd->vval[pd->vbeg[j] + k] * xo[j];
    obj += pd->obj[j] * xo[j] + 0.5 * w->qdiag[j] * xo[j] * xo[j];
  }
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    const double s = pd->sense[i] == '=' ? 0 : slack[i];
    EXPECT_NEAR(w->rowres[i], pd->rhs[i] - act[i] - s, 1e-9);
  }
  EXPECT_NEAR(w->pobj, obj, 1e-12);
}

}  // namespace
