// The interior-point run's conversion of a stored user-scale solution to
// the scaled working form of the problem data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barentryfixture.h"
#include "barrier/barrun.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace {

using barentry::BarEntry;
using barentry::Lp;

// Coefficients far from 1 so that the scaling factors are not all 1, a
// column bounded only above (flipped in the working data), and one row of
// each sense.
Lp spreadlp() {
  Lp lp;
  lp.obj = {1, 1000, -1};
  lp.lb = {0, 0, -1e100};
  lp.ub = {10, 1e100, 5};
  lp.rsense = {'<', '>', '='};
  lp.rhs = {4000, -2, 3};
  lp.a = {{1000, 1, 0}, {0, 0.001, -1}, {1, 0, 0.01}};
  return lp;
}

TEST_F(BarEntry, StoredSolutionTakesTheScaledWorkingForm) {
  const Lp lp = spreadlp();
  TVKmodel *m = load(lp);
  tvk::Model *mod = internal(m);
  ASSERT_EQ(tvk::scalemodel(mod, -1), 0);
  const tvk::ProblemData *pd = mod->pdata;
  ASSERT_NE(pd->colscale, nullptr);
  const int n = 3, rows = 3;
  // Any point will do: its slacks and reduced costs in user terms follow
  // from the model, slack = b - Ax and rc = c - A'pi; the record holds the
  // duals with the opposite sign.
  const std::vector<double> x = {2, 3, -4}, pi = {-0.5, 0.25, 1.5};
  std::vector<double> slack(rows), rc(n);
  for (int i = 0; i < rows; i++) {
    slack[i] = lp.rhs[i];
    for (int j = 0; j < n; j++) slack[i] -= lp.a[i][j] * x[j];
  }
  for (int j = 0; j < n; j++) {
    rc[j] = lp.obj[j];
    for (int i = 0; i < rows; i++) rc[j] -= lp.a[i][j] * pi[i];
  }
  ASSERT_EQ(tvk::newinteriorsol(mod->env, &mod->interiorsol), 0);
  tvk::InteriorSol *sol = mod->interiorsol;
  sol->x = tvk::envzalloc<double>(mod->env, n);
  sol->rc = tvk::envzalloc<double>(mod->env, n);
  sol->slack = tvk::envzalloc<double>(mod->env, rows);
  sol->pi = tvk::envzalloc<double>(mod->env, rows);
  for (int j = 0; j < n; j++) {
    sol->x[j] = x[j];
    sol->rc[j] = rc[j];
  }
  for (int i = 0; i < rows; i++) {
    sol->slack[i] = slack[i];
    sol->pi[i] = -pi[i];
  }

  tvk::scaleinteriorsol(mod);

  // In the working data the same point solves A'x' + s' = b' and the dual
  // relation c' = A''y + rc' of the barrier's residuals.
  std::vector<double> ax(rows, 0.0);
  bool moved = false;
  for (int j = 0; j < n; j++) {
    double aty = 0;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      ax[pd->vind[k]] += pd->vval[k] * sol->x[j];
      aty += pd->vval[k] * sol->pi[pd->vind[k]];
    }
    EXPECT_NEAR(pd->obj[j], aty + sol->rc[j], 1e-9 * (1 + std::fabs(pd->obj[j]))) << "column " << j;
    moved = moved || std::fabs(sol->x[j] - x[j]) > 1e-12;
  }
  for (int i = 0; i < rows; i++)
    EXPECT_NEAR(ax[i] + sol->slack[i], pd->rhs[i], 1e-9 * (1 + std::fabs(pd->rhs[i]))) << "row " << i;
  EXPECT_TRUE(moved) << "the scaling left the point as it was: the test shows nothing";

  // The way back to user terms returns the point.
  tvk::unscaleinteriorsol(mod);
  for (int j = 0; j < n; j++) {
    EXPECT_NEAR(sol->x[j], x[j], 1e-12 * (1 + std::fabs(x[j])));
    EXPECT_NEAR(sol->rc[j], rc[j], 1e-12 * (1 + std::fabs(rc[j])));
  }
  for (int i = 0; i < rows; i++) {
    EXPECT_NEAR(sol->slack[i], slack[i], 1e-12 * (1 + std::fabs(slack[i])));
    EXPECT_NEAR(sol->pi[i], -pi[i], 1e-12);
  }
}

}  // namespace
