// The dual adjustment sweep on a constructed interior pair, through the
// crossover folder's own entry: its pair step moves two rows that one zero
// reduced cost alone covers along their combination, so that the column
// keeps its zero and another reduced cost of the pair reaches zero.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "crossover/xcommon.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

// Blocks of two '=' rows r1, r2 and three columns in [0, 1]: p in both
// rows (coefficients 1 and a2), q1 in r1 and q2 in r2 (coefficient 1). The
// stored row duals are y1 = 0.5 and y2 = 0.25 and the costs make
// d_p = 0, d_q1 = 1, d_q2 = 2 with d = c + A^T y. Only p covers the two
// rows, so the one-row step leaves them alone. One hundred filler rows,
// each with a free column of reduced cost 1, are not covered and make the
// sweep run, but are never moved (their bound is infinite).
//
// The pair step along rho = r1 - (1/a2) r2 (rho_p = 0, rho_q1 = 1,
// rho_q2 = -1/a2) takes theta from the residual b1 - b2/a2 - rho . bound
// (the bounds are the lower ones, all reduced costs being positive):
//   a2 = 2, b = (1, 1): residual 0.5 > 0, theta = d_q1 / 1 = 1:
//       d_q1 = 0, d_q2 = 2.5, y1 = -0.5, y2 = 0.75;
//   a2 = 2, b = (0, 2): residual -1 < 0, theta = d_q2 / (-1/2) = -4:
//       d_q1 = 5, d_q2 = 0, y1 = 4.5, y2 = -1.75;
//   a2 = 20, b = (1, 1): the coefficients are more than a factor 10
//       apart, the rows are not paired and nothing moves.
struct Block {
  double a2, b1, b2;
  double dq1, dq2, y1, y2;  // expected after the sweep
};

TEST(CrossoverAdjust, ThePairStepMovesTwoRowsAlongTheColumnThatAloneCoversThem) {
  const Block blocks[] = {
      {2, 1, 1, 0, 2.5, -0.5, 0.75},
      {2, 0, 2, 5, 0, 4.5, -1.75},
      {20, 1, 1, 1, 2, 0.5, 0.25},
  };
  constexpr int REP = 20, FILL = 100;
  constexpr int NB = 3 * REP;
  const int n = 3 * NB + FILL, m = 2 * NB + FILL;
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 1.0), y(m, 0.0);
  for (int b = 0; b < NB; b++) {
    const Block &k = blocks[b % 3];
    y[2 * b] = 0.5;
    y[2 * b + 1] = 0.25;
    obj[3 * b] = -(0.5 + k.a2 * 0.25);
    obj[3 * b + 1] = 1 - 0.5;
    obj[3 * b + 2] = 2 - 0.25;
  }
  for (int f = 0; f < FILL; f++) {
    obj[3 * NB + f] = 1;
    lb[3 * NB + f] = -1e30;
    ub[3 * NB + f] = 1e30;
  }
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "pairs", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  std::vector<double> rhs(m, 0.0);
  for (int b = 0; b < NB; b++) {
    const Block &k = blocks[b % 3];
    int p = 3 * b, i1[] = {p, p + 1}, i2[] = {p, p + 2};
    double v1[] = {1, 1}, v2[] = {k.a2, 1};
    ASSERT_EQ(TVKaddconstr(h, 2, i1, v1, '=', k.b1, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, i2, v2, '=', k.b2, nullptr), 0);
  }
  for (int f = 0; f < FILL; f++) {
    int i[] = {3 * NB + f};
    double v[] = {1};
    ASSERT_EQ(TVKaddconstr(h, 1, i, v, '=', 0, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(tvk::setuplpwork(model, 2, nullptr), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(lp->n, n);
  ASSERT_EQ(lp->m, m);
  // The pair in the record's terms: X inside the bounds, D = (c + A^T y, y).
  std::vector<double> X(n + m, 0.5), D(n + m, 0.0);
  for (int i = 0; i < m; i++) D[n + i] = y[i];
  auto reduced = [&](int j) {
    double d = lp->obj[j];
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) d += lp->val[e] * D[n + lp->rowind[e]];
    return d;
  };
  for (int j = 0; j < n; j++) D[j] = reduced(j);
  ASSERT_EQ(tvk::crossoveradjust(lp, X.data(), D.data(), 2, 0, nullptr), 0);
  for (int b = 0; b < NB; b++) {
    const Block &k = blocks[b % 3];
    SCOPED_TRACE(b);
    EXPECT_NEAR(D[3 * b], 0.0, 1e-12);
    EXPECT_NEAR(D[3 * b + 1], k.dq1, 1e-12);
    EXPECT_NEAR(D[3 * b + 2], k.dq2, 1e-12);
    EXPECT_NEAR(D[n + 2 * b], k.y1, 1e-12);
    EXPECT_NEAR(D[n + 2 * b + 1], k.y2, 1e-12);
  }
  // Every reduced cost still belongs to the moved duals, and the filler
  // rows kept theirs.
  for (int j = 0; j < n; j++) EXPECT_NEAR(D[j], reduced(j), 1e-12) << j;
  for (int f = 0; f < FILL; f++) EXPECT_EQ(D[n + 2 * NB + f], 0.0);
  TVKfreemodel(h);
  TVKfreeenv(env);
}

}  // namespace
