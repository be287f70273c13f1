// Substitution of product-defined columns, x = r/a - (q/a) y z carried
// into the linear rows and the objective, on the working model and through
// the MIP presolve for the local target. Every expected form, side and
// record is worked out by hand in the case's comment; a record is also
// checked by evaluating it at sample points.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/pdata.h"
#include "presolve/presolve.h"
#include "presolve/prepsubstprod.h"
#include "qcdeffixture.h"

namespace {

using namespace qcdef;
using tvk::PresolveModel;

// ---- Substitution of product-defined columns -----------------------------------

TEST_F(QcDefined, ProductDefinedColumnsAreSubstitutedWhereTheyMayBe) {
  const Qc def{{{X, 2}}, {{Y, Z, -3}}, '=', 4};  // 2x - 3yz = 4: x = 2 + 1.5 yz
  const std::vector<double> row = {1, 0, 0, 1, 1, 10};  // x + w <= 10
  struct Case {
    const char *what;
    ModelDef s;
    bool gone;
  } cases[] = {
      {"x free", {{-INF, -INF, -INF, 0}, {INF, INF, INF, 5}, {}, "", {row}, {def}}, true},
      // yz in [-1, 1]: x in [0.5, 3.5], within [0, inf).
      {"x >= 0, implied range inside", {{0, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}}, true},
      // x = 0.5 at yz = -1 would break x >= 1.
      {"x >= 1, implied range outside", {{1, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}}, false},
      // y unbounded: x reaches -inf, below x >= 0.
      {"x >= 0, y unbounded", {{0, -INF, -1, 0}, {INF, INF, 1, 5}, {}, "", {row}, {def}}, false},
      {"y binary", {{-INF, 0, -1, 0}, {INF, 1, 1, 5}, {}, "CBCC", {row}, {def}}, false},
      {"x also in a second constraint's linear part",
       {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def, {{{X, 1}, {W, 1}}, {{W, W, 1}}, '<', 30}}},
       false},
      // 2x - 3yz <= 4 with cost -1 on x: x rises until the constraint is
      // tight, and no row holds it back.
      {"inequality, x may rise", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {-1}, "", {}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       true},
      // Cost +1: x falls, the constraint need not be tight.
      {"inequality, x would fall", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {1}, "", {}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       false},
      // x + w <= 10 keeps x from rising.
      {"inequality, a row holds x back",
       {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {-1}, "", {row}, {{{{X, 2}}, {{Y, Z, -3}}, '<', 4}}},
       false},
      // A piecewise-linear cost on x would be lost with x.
      {"x with a piecewise-linear cost", {{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {}, "", {row}, {def}, {}, X}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = make(c.s);
    ASSERT_NE(pm, nullptr);
    const int nqc = pm->nqc, rowsdel = pm->nrowsdel, defs = quaddefs(pm);
    ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
    EXPECT_EQ(pm->colcnt[X] == -3, c.gone);
    if (!c.gone) {
      EXPECT_EQ(pm->nqc, nqc);
      EXPECT_EQ(pm->nrowsdel, rowsdel);
      EXPECT_EQ(quaddefs(pm), defs);
      continue;
    }
    // The record gives x back from y and z: 2 + 1.5 y z.
    for (auto [y, z] : {std::pair{0.5, -1.0}, {1.0, 1.0}, {-0.25, 0.75}})
      EXPECT_DOUBLE_EQ(recorded(pm, X, {0, y, z, 0}), 2 + 1.5 * y * z);
  }
}

TEST_F(QcDefined, RowsBecomeQuadraticConstraints) {
  // 2x - 3yz = 4, x free, with x + w <= 10 and x - 2w = 1 (stored as is):
  // 1.5 yz + w <= 8 and 1.5 yz - 2w = -1; the defining constraint goes.
  ModelDef s{{-INF, -INF, -INF, 0},
         {INF, INF, INF, 5},
         {},
         "",
         {{1, 0, 0, 1, 1, 10}},
         {{{{X, 2}}, {{Y, Z, -3}}, '=', 4}}};
  PresolveModel *pm = make(s);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
  ASSERT_EQ(pm->nqc, 2);  // w^2 <= 16 and the rewritten row
  Qc q = stored(pm, 1);
  EXPECT_EQ(q.lin, (Lin{{W, 1}}));
  ASSERT_EQ(q.quad.size(), 1u);
  EXPECT_EQ(std::get<0>(q.quad[0]), Y);
  EXPECT_EQ(std::get<1>(q.quad[0]), Z);
  EXPECT_DOUBLE_EQ(std::get<2>(q.quad[0]), 1.5);
  EXPECT_EQ(q.sense, '<');
  EXPECT_DOUBLE_EQ(q.rhs, 8);
  EXPECT_LT(pm->rowcnt[0], 0);
  EXPECT_EQ(pm->colcnt[W], 0);  // w left the row with it
  EXPECT_NE(pm->colflags[W] & tvk::PCF_QCLIN, 0);
  EXPECT_EQ(pm->colflags[Y] & tvk::PCF_QCQUAD, tvk::PCF_QCQUAD);
  EXPECT_EQ(pm->colflags[X] & tvk::PCF_QCLIN, 0);
}

TEST_F(QcDefined, TheCostOfASubstitutedColumnMovesIntoTheObjective) {
  // 2x - 3y^2 = 4 (x = 2 + 1.5 y^2) and cost 5 x: 10 + 7.5 y^2, so d_y = 15
  // on top of the 2 y^2 (d_y 4) the objective had; y z keeps its entry.
  ModelDef s{{-INF, -1, -1, 0}, {INF, 1, 1, 5}, {5}, "", {}, {{{{X, 2}}, {{Y, Y, -3}}, '=', 4}}, {{Y, Y, 2}, {Y, Z, 1}}};
  PresolveModel *pm = make(s);
  ASSERT_NE(pm, nullptr);
  const double const0 = pm->objconst;
  ASSERT_EQ(tvk::substprodcols(penv, pm, nullptr), 0);
  ASSERT_EQ(pm->colcnt[X], -3);
  EXPECT_DOUBLE_EQ(pm->objconst - const0, 10);
  EXPECT_DOUBLE_EQ(pm->qdiag[Y], 4 + 15);
  EXPECT_EQ(pm->obj[X], 0.0);
  // 2 y^2 + y z + 7.5 y^2 at (y, z) = (0.5, -1).
  EXPECT_DOUBLE_EQ(qobjvalue(pm, {0, 0.5, -1, 0, 0}), 9.5 * 0.25 - 0.5);
  EXPECT_NE(pm->colflags[Y] & tvk::PCF_QOBJ, 0);
  EXPECT_EQ(pm->nqc, 1);
}

// ---- The local target through the MIP presolve ----------------------------------

struct LocalTarget : PrepTest {};

// min -w with x + w <= 10 and 2x - 3yz = 4, y, z in [-1, 1], w in [0, 20]:
// w = 10 - x = 8 - 1.5 yz is largest at yz = -1, so the optimum is -9.5 at
// x = 0.5, w = 9.5. Once w = 10 - x is out, x lives only in its equality
// and goes with it, cost and all: the presolve leaves a model in y and z
// with bounds only, whose objective is bilinear, so its minimum over the box
// lies at a vertex, found here by trying all four. That vertex, taken back
// to the model, must be the optimum and satisfy the model.
TEST_F(LocalTarget, AColumnOnlyItsEqualityHoldsLeavesABoxModel) {
  const int X0 = 0, Z0 = 2, W0 = 3;
  TVKmodel *h = load(1, 4, {1, 0, 0, 1}, "<", {10}, {0, 0, 0, -1}, {-INF, -1, -1, 0}, {INF, 1, 1, 20});
  int li[] = {X0}, qr[] = {Y}, qc[] = {Z0};
  double lv[] = {2}, qv[] = {-3};
  ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 1, qr, qc, qv, '=', 4, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = M(h);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 0);
  int status = -1;
  ASSERT_EQ(tvk::presolvemip(model, 1, nullptr, &counter, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(model->presolved, nullptr);
  const tvk::ProblemData *pd = model->presolved->pdata;
  ASSERT_EQ(pd->numqconstrs, 0);
  ASSERT_EQ(pd->numconstrs, 0);
  const int n = pd->numvars;
  ASSERT_LE(n, 2);
  auto objective = [&](const std::vector<double> &v) {
    double f = pd->objcon;
    for (int j = 0; j < n; j++) f += pd->obj[j] * v[static_cast<size_t>(j)];
    for (int k = 0; k < pd->numqnz; k++)
      f += 0.5 * pd->qval[k] * v[static_cast<size_t>(pd->qrow[k])] * v[static_cast<size_t>(pd->qcol[k])];
    return f;
  };
  std::vector<double> best;
  double bestf = INF;
  for (unsigned mask = 0; mask < (1u << n); mask++) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) v[static_cast<size_t>(j)] = (mask >> j & 1u) ? pd->ub[j] : pd->lb[j];
    double f = objective(v);
    if (f < bestf) bestf = f, best = v;
  }
  EXPECT_NEAR(bestf, -9.5, 1e-9);
  std::vector<double> x(4);
  ASSERT_EQ(tvk::uncrushsol(model, best.data(), x.data(), 4), 0);
  EXPECT_NEAR(x[X0], 0.5, 1e-9);
  EXPECT_NEAR(x[W0], 9.5, 1e-9);
  EXPECT_NEAR(2 * x[X0] - 3 * x[Y] * x[Z0], 4, 1e-9);
  EXPECT_LE(x[X0] + x[W0], 10 + 1e-9);
  for (int j = 1; j < 3; j++) EXPECT_LE(std::fabs(x[static_cast<size_t>(j)]), 1 + 1e-9);
}

// min -w with x + w <= 10, -x + w <= 4 and 2x - 3yz = 4, y, z in [-1, 1]:
// with t = yz, w <= min(8 - 1.5t, 6 + 1.5t), largest at t = 2/3: the
// optimum is -7 at x = 3, w = 7. x stays in both rows, so only the
// substitution for the local target takes it out: the rows become
// 1.5yz + w <= 8 and -1.5yz + w <= 6. The presolved model is solved here by
// brute force over a grid of y and z in steps of 1/3 (which holds yz = 2/3),
// w taken at its best within the presolved constraints.
TEST_F(LocalTarget, RowsOfAProductDefinedColumnBecomeQuadraticConstraints) {
  const int X0 = 0, Z0 = 2, W0 = 3;
  TVKmodel *h = load(2, 4, {1, 0, 0, 1, -1, 0, 0, 1}, "<<", {10, 4}, {0, 0, 0, -1}, {-INF, -1, -1, 0}, {INF, 1, 1, 20});
  int li[] = {X0}, qr[] = {Y}, qc[] = {Z0};
  double lv[] = {2}, qv[] = {-3};
  ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 1, qr, qc, qv, '=', 4, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OptimalityTarget", 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = M(h);
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 0);
  int status = -1;
  ASSERT_EQ(tvk::presolvemip(model, 1, nullptr, &counter, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(model->presolved, nullptr);
  const tvk::ProblemData *pd = model->presolved->pdata;
  ASSERT_EQ(pd->numvars, 3);
  ASSERT_EQ(pd->numconstrs, 0);
  ASSERT_EQ(pd->numqconstrs, 2);
  // The presolved columns: the two of the products, and w in the linear parts.
  const int py = pd->qcqrow[0], pz = pd->qcqcol[0], pw = pd->qclind[pd->qclbeg[0]];
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(pd->qcqbeg[k + 1] - pd->qcqbeg[k], 1);
    ASSERT_EQ(pd->qclbeg[k + 1] - pd->qclbeg[k], 1);
    ASSERT_EQ(pd->qclind[pd->qclbeg[k]], pw);
    ASSERT_GT(pd->qclval[pd->qclbeg[k]], 0.0);
    ASSERT_EQ(pd->qcsense[k], '<');
  }
  ASSERT_EQ(pd->numqnz, 0);
  double bestf = INF;
  std::vector<double> best(3);
  for (int i = -3; i <= 3; i++)
    for (int k = -3; k <= 3; k++) {
      std::vector<double> v(3);
      v[static_cast<size_t>(py)] = i / 3.0;
      v[static_cast<size_t>(pz)] = k / 3.0;
      double lo = pd->lb[pw], hi = pd->ub[pw];
      for (int c = 0; c < 2; c++) {
        double a = pd->qclval[pd->qclbeg[c]], q = pd->qcqval[pd->qcqbeg[c]];
        hi = std::min(hi, (pd->qcrhs[c] - q * v[static_cast<size_t>(pd->qcqrow[c])] *
                                              v[static_cast<size_t>(pd->qcqcol[c])]) / a);
      }
      if (hi < lo - 1e-12) continue;
      v[static_cast<size_t>(pw)] = pd->obj[pw] < 0 ? hi : lo;
      double f = pd->objcon;
      for (int j = 0; j < 3; j++) f += pd->obj[j] * v[static_cast<size_t>(j)];
      if (f < bestf - 1e-12) bestf = f, best = v;
    }
  EXPECT_NEAR(bestf, -7, 1e-9);
  std::vector<double> x(4);
  ASSERT_EQ(tvk::uncrushsol(model, best.data(), x.data(), 4), 0);
  EXPECT_NEAR(x[X0], 3, 1e-9);
  EXPECT_NEAR(x[W0], 7, 1e-9);
  EXPECT_NEAR(2 * x[X0] - 3 * x[Y] * x[Z0], 4, 1e-9);
  EXPECT_LE(x[X0] + x[W0], 10 + 1e-9);
  EXPECT_LE(-x[X0] + x[W0], 4 + 1e-9);
}

}  // namespace
