// The optimality system of a quadratic model and the installation of a
// basis into its working record, through the folder's internal headers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "crossover/kkt.h"
#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace {

using tvk::Model;

struct KktFixture : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    TVKsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  Model *model() { return reinterpret_cast<Model *>(h); }
  // min x0^2 + x0 x1 + 2 x1^2 + x0 - x1 + 0 x2 over
  //   r0: x0 + 2 x1 + x2 <= 4, r1: x0 - x2 = 1, r2: x1 + x2 >= 0.5,
  // x0 in [0, 3], x1 free, x2 in [0, inf).
  void make() {
    const double obj[] = {1, -1, 0}, lb[] = {0, -1e30, 0}, ub[] = {3, 1e30, 1e30};
    ASSERT_EQ(TVKnewmodel(env, &h, "kkt", 3, obj, lb, ub, nullptr, nullptr), 0);
    int i0[] = {0, 1, 2}, i1[] = {0, 2}, i2[] = {1, 2};
    double v0[] = {1, 2, 1}, v1[] = {1, -1}, v2[] = {1, 1};
    ASSERT_EQ(TVKaddconstr(h, 3, i0, v0, '<', 4, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, i1, v1, '=', 1, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, i2, v2, '>', 0.5, nullptr), 0);
    int qr[] = {0, 0, 1}, qc[] = {0, 1, 1};
    double qv[] = {1, 1, 2};
    ASSERT_EQ(TVKaddqpterms(h, 3, qr, qc, qv), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    TVKenv *me = TVKgetenv(h);
    TVKsetintparam(me, "Presolve", 0);
    TVKsetintparam(me, "ScaleFlag", 0);
    TVKsetintparam(me, "TORV_PAR_QPSDCHECK", 0);
  }
};

// Entry (row, column) -> value of a problem data's matrix.
std::map<std::pair<int, int>, double> entries(const tvk::ProblemData *k) {
  std::map<std::pair<int, int>, double> out;
  for (int j = 0; j < k->numvars; j++)
    for (int64_t e = k->vbeg[j]; e < k->vbeg[j] + k->vlen[j]; e++) out[{k->vind[e], j}] += k->vval[e];
  return out;
}

TEST_F(KktFixture, TheSystemHoldsStationarityAndTheRowsOfTheModel) {
  make();
  tvk::KktProblem *k = nullptr;
  ASSERT_EQ(tvk::buildkktproblem(model(), &k), 0);
  int n = 3, m = 3, N = 6;
  EXPECT_EQ(k->numvars, N);
  EXPECT_EQ(k->numconstrs, N);
  // Hessian [[2, 1], [1, 4]] of the user's terms, negated in the rows of
  // stationarity; A and A' in the blocks beside it; '>' rows negated.
  double H[3][3] = {{2, 1, 0}, {1, 4, 0}, {0, 0, 0}};
  double A[3][3] = {{1, 2, 1}, {1, 0, -1}, {0, -1, -1}};
  std::map<std::pair<int, int>, double> want;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
      if (H[r][c] != 0) want[{r, c}] = -H[r][c];
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++)
      if (A[i][j] != 0) {
        want[{n + i, j}] = A[i][j];
        want[{j, n + i}] = A[i][j];
      }
  EXPECT_EQ(entries(k), want);
  EXPECT_EQ(k->numnz, 3 + 1 + 2 * 7);
  const double c[] = {1, -1, 0};
  for (int j = 0; j < n; j++) {
    EXPECT_EQ(k->sense[j], '=');
    EXPECT_EQ(k->rhs[j], c[j]);
  }
  EXPECT_EQ(k->sense[n + 0], '<');
  EXPECT_EQ(k->sense[n + 1], '=');
  EXPECT_EQ(k->sense[n + 2], '<');
  EXPECT_EQ(k->rhs[n + 2], -0.5);
  // Multipliers: free on the '=' row, at most 0 on the others; the
  // stationarity slacks free, the row slacks by the row's sense.
  EXPECT_EQ(k->ub[n + 0], 0.0);
  EXPECT_GE(k->ub[n + 1], 1e30);
  EXPECT_LE(k->lb[N + 0], -1e30);
  EXPECT_GE(k->ub[N + 0], 1e30);
  EXPECT_EQ(k->ub[N + n + 1], 0.0);
  EXPECT_GE(k->ub[N + n + 0], 1e30);
  tvk::freeproblemdata(model()->env, &k);
}

TEST_F(KktFixture, InstalledCodesMakeOneMemberOfEachPairBasic) {
  make();
  TVKsetintparam(TVKgetenv(h), "Method", 1);
  ASSERT_EQ(TVKoptimize(h), 0);
  tvk::LpWork *lp = model()->lpwork;
  ASSERT_NE(lp, nullptr);
  int n = 3, N = 6;
  // x0 at its upper bound, x1 (free) nonbasic, x2 basic; r0 slack basic,
  // r1 ('=') nonbasic, r2 nonbasic at its bound.
  const int vb[] = {-2, -1, 0}, cb[] = {0, -1, -1};
  tvk::installvcbasis(model(), vb, cb);
  EXPECT_EQ(lp->vstat[0], -2);
  EXPECT_EQ(lp->vstat[1], -3);  // a free column cannot sit at a bound
  EXPECT_GE(lp->vstat[2], 0);
  for (int j = 0; j < n; j++) EXPECT_NE(lp->vstat[j] >= 0, lp->vstat[N + j] >= 0) << j;
  EXPECT_EQ(lp->vstat[N + 2], -3);
  // Row 0's slack basic: its multiplier sits at its bound 0.
  EXPECT_GE(lp->vstat[N + n + 0], 0);
  EXPECT_EQ(lp->vstat[n + 0], -2);
  // The '=' row's slack is fixed and its multiplier basic.
  EXPECT_EQ(lp->vstat[N + n + 1], -4);
  EXPECT_GE(lp->vstat[n + 1], 0);
  EXPECT_EQ(lp->vstat[N + n + 2], -1);
  EXPECT_GE(lp->vstat[n + 2], 0);
  // Solving from the installed basis reaches the optimum found before.
  double before = 0, after = 0;
  TVKgetdblattr(h, "ObjVal", &before);
  ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 3, vb), 0);
  ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 3, cb), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int status = 0;
  TVKgetintattr(h, "Status", &status);
  EXPECT_EQ(status, TVK_OPTIMAL);
  TVKgetdblattr(h, "ObjVal", &after);
  EXPECT_NEAR(after, before, 1e-9 * (1 + std::fabs(before)));
}

TEST_F(KktFixture, BothPrecisionsAgree) {
  make();
  double obj[2] = {0, 0};
  for (int quad : {0, 1}) {
    for (int method : {0, 1}) {
      TVKenv *me = TVKgetenv(h);
      TVKsetintparam(me, "Quad", quad);
      TVKsetintparam(me, "Method", method);
      TVKreset(h, 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      TVKgetintattr(h, "Status", &status);
      ASSERT_EQ(status, TVK_OPTIMAL) << quad << " " << method;
      EXPECT_EQ(model()->lpwork->precision, quad);
      double v = 0;
      TVKgetdblattr(h, "ObjVal", &v);
      if (quad == 0 && method == 0) obj[0] = v;
      EXPECT_NEAR(v, obj[0], 1e-9 * (1 + std::fabs(obj[0])));
      obj[1] = v;
    }
  }
}

}  // namespace

namespace {

// A run that widened its working tolerances to finish reports optimality
// only when its point meets the user's tolerances.
TEST_F(KktFixture, WidenedToleranceEndsOptimalOnlyWithinTheUsersTolerances) {
  make();
  TVKsetintparam(TVKgetenv(h), "Method", 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  tvk::LpWork *lp = model()->lpwork;
  ASSERT_NE(lp, nullptr);
  tvk::QpWorkT<double> *q = lp->qpwork;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(tvk::qpsettledstatus<double>(lp), TVK_OPTIMAL);
  q->relaxed = 1;
  EXPECT_EQ(tvk::qpsettledstatus<double>(lp), TVK_OPTIMAL);
  // Push a basic primal-side variable (x or a row slack) past its bound by
  // ten times the feasibility tolerance, as a widened run may leave it.
  const int32_t *head = lp->lufactor->basishead;
  int n = 3, N = 6, pos = -1;
  for (int p = 0; p < N && pos < 0; p++)
    if (tvk::qpprimalside(head[p], n, N) && lp->lb[head[p]] > -1e20) pos = p;
  ASSERT_GE(pos, 0);
  double tol = model()->env->FeasibilityTol;
  lp->dv.xbasic[pos] = lp->lb[head[pos]] - 10 * tol;
  EXPECT_EQ(tvk::qpsettledstatus<double>(lp), TVK_SUBOPTIMAL);
  q->relaxed = 0;
  EXPECT_EQ(tvk::qpsettledstatus<double>(lp), TVK_OPTIMAL);
}

}  // namespace
