// Steps of crossover on constructed data, through the crossover folder's
// own entries: the pair step of the dual adjustment sweep, which moves two
// rows that one zero reduced cost alone covers along their combination, so
// that the column keeps its zero and another reduced cost of the pair
// reaches zero; the ratio tests of the primal push, and its choice of
// test as the infeasibilities of the basis go; and the choice of the
// entering variable in the dual push.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crossover/crossover.h"
#include "crossover/xcommon.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/vtime.h"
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

// Columns 0, 1, 2 in [0, 10] with 1, 3 and 11 entries (rows of '<' 100,
// so that they start feasible), basic at positions 0, 1, 2, and the slack
// of row 0 at position 3. The pushed variable moves in direction dir; the
// basic variable at a position changes by -dir alpha per unit step.
struct RatioCase {
  const char *what;
  int dir;
  bool lengthpref;
  std::vector<double> xb, alpha;  // by position 0..3
  int pos;                        // expected blocking position, -1 none
  double step;                    // expected step (1e300 none)
  int kind = 0;                   // 0 pushratiotest, 1 pushratiotestinf, 2 pushratiotestrobust
};

TEST(CrossoverPushRatio, HarrisBoundInfeasibleAndUnboundedEntriesAndTheLengthPreference) {
  const double tol = 1e-6;
  const RatioCase cases[] = {
      {"equal ratios: the first largest entry", 1, false, {1, 1, 1, 5}, {1, 1, 1, 0}, 0, 1},
      {"equal ratios: the longest column leaves", 1, true, {1, 1, 1, 5}, {1, 1, 1, 0}, 2, 1},
      {"length weighs against a larger entry", 1, true, {1, 1.5, 1, 5}, {0, 1.5, 1, 0}, 2, 1},
      {"length never beats a ratio beyond the bound", 1, true, {1, 1, 2, 5}, {1, 1, 1, 0}, 1, 1},
      {"within the Harris bound the larger entry", 1, false, {1e-7, 5e-4, 5, 5}, {1e-3, 1, 0, 0}, 1, 5e-4},
      {"an infeasible basic never blocks", 1, false, {-1, 2, 5, 5}, {1, 1, 0, 0}, 1, 2},
      {"entries below 1e-9 never block", 1, false, {1e-3, 3, 5, 5}, {1e-10, 1, 0, 0}, 1, 3},
      {"moving down raises the basics to their upper bounds", -1, false, {9, 5, 5, 5}, {1, 0, 0, 0}, 0, 1},
      {"the slack's infinite upper bound never blocks", -1, false, {5, 5, 5, 5}, {0, 0, 0, 1}, -1, 1e300},
      {"a slack blocks at zero", 1, true, {5, 5, 5, 0.5}, {0, 0, 0, 1}, 3, 0.5},
      // Above its upper bound 10, position 0 falls to its lower bound in
      // the plain test, and stops at the bound it violates in the test for
      // infeasible bases; below its lower bound likewise.
      {"plain: a basic above its bound moves on to the lower one", 1, false, {12, 5, 5, 5}, {1, 1, 0, 0}, 1, 5},
      {"infeasible: a basic above its bound stops there", 1, false, {12, 5, 5, 5}, {1, 1, 0, 0}, 0, 2, 1},
      {"plain: a basic below its bound rises to the upper one", 1, false, {-3, 5, 5, 5}, {-1, -1, 0, 0}, 1, 5},
      {"infeasible: a basic below its bound stops at it", 1, false, {-3, 5, 5, 5}, {-1, -1, 0, 0}, 0, 3, 1},
      {"infeasible: falling further below never blocks", 1, false, {-3, 5, 5, 5}, {1, 1, 0, 0}, 1, 5, 1},
      {"infeasible: the Harris pass keeps a small pivot", 1, false, {0, 0.05, 5, 5}, {1e-4, 1, 0, 0}, 0, 0, 1},
      // The robust test widens the relaxation until a pivot of 1e-3 is
      // within reach, passing the small pivot's bound by less than 10 tol.
      {"robust: a larger pivot a little further on", 1, false, {0, 0.05, 5, 5}, {1e-4, 1, 0, 0}, 1, 0.05, 2},
      {"robust: nothing beyond 1000 tol", 1, false, {0, 5, 5, 5}, {5e-4, 1, 0, 0}, 0, 0, 2},
      {"robust: nothing blocks", -1, false, {5, 5, 5, 5}, {0, 0, 0, 1}, -1, 1e300, 2},
  };
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *h = nullptr;
  double lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
  ASSERT_EQ(TVKnewmodel(env, &h, "ratio", 3, nullptr, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  for (int i = 0; i < 11; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 3; j++)
      if (i < (j == 0 ? 1 : (j == 1 ? 3 : 11))) {
        ind.push_back(j);
        val.push_back(1);
      }
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 100, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(tvk::setuplpwork(model, 2, nullptr), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_EQ(lp->collen[0], 1);
  ASSERT_EQ(lp->collen[1], 3);
  ASSERT_EQ(lp->collen[2], 11);
  const int32_t head[] = {0, 1, 2, 3};
  const int32_t nz[] = {0, 1, 2, 3};
  for (const RatioCase &c : cases) {
    SCOPED_TRACE(c.what);
    double step = 0;
    int pos = c.kind == 1   ? tvk::pushratiotestinf<double>(lp, head, c.alpha.data(), nz, 4, c.xb.data(), c.dir,
                                                            tol, &step)
              : c.kind == 2 ? tvk::pushratiotestrobust<double>(lp, head, c.alpha.data(), nz, 4, c.xb.data(),
                                                               c.dir, tol, &step)
                            : tvk::pushratiotest<double>(lp, head, c.alpha.data(), nz, 4, c.xb.data(), c.dir, tol,
                                                         c.lengthpref, &step);
    EXPECT_EQ(pos, c.pos);
    EXPECT_NEAR(step, c.step, 1e-15 * (1 + c.step));
  }
  TVKfreemodel(h);
  TVKfreeenv(env);
}


// The dual push's entering variable on a hand-made tableau row over the
// three columns (in [0, 10], lengths 1, 3 and 11) and the slacks of rows
// 0..3 (variables 3..6, in [0, inf)); the leaving variable k is the slack
// of row 4 (variable 7), basic. A variable j keeps a feasible reduced cost
// while d_j - theta alpha_j stays >= 0 at its lower bound (<= 0 at its
// upper bound); OptimalityTol is 1e-6.
struct EnterCase {
  const char *what;
  std::vector<int> status;      // variables 0..6
  std::vector<double> alpha, d;  // variables 0..7 (7 is k, alpha 1)
  int newst;                    // status k leaves with
  int enter;                    // expected entering variable, -1 none
  double theta;                 // expected d_e / alpha_e
  int fromsuper;
};

TEST(CrossoverDualPushEnter, SideOfTheInfeasibleEntriesPivotPerLengthAndSuperbasicEntries) {
  const EnterCase cases[] = {
      // Slack 3 is dual infeasible with alpha > 0: a negative step mends it
      // (a positive one is blocked by it at once).
      {"the infeasible entry recovers on the negative side", {-1, -1, -1, -1, -1, -1, -1},
       {0, 0, 0, 1, -1, 0, 0, 1}, {0, 0, 0, -0.5, 0.2, 0, 0, 0.3}, -1, 4, -0.2, 0},
      {"mirrored: the positive side", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, -1, 1, 0, 0, 1},
       {0, 0, 0, -0.5, 0.2, 0, 0, 0.3}, -1, 4, 0.2, 0},
      // Column 2 at its upper bound: alpha -1 and d -0.4 limit a positive
      // step as alpha 1 and d 0.4 would at the lower bound.
      {"a variable at its upper bound limits the other side", {-1, -1, -2, -1, -1, -1, -1},
       {0, 0, -1, 0, 0, 0, 0, 1}, {0, 0, -0.4, 0, 0, 0, 0, 0.5}, -1, 2, 0.4, 0},
      // Within the bound the entry of the larger |alpha| per column entry:
      // column 2 (11 entries) loses to slack 5 with a smaller entry.
      {"pivot per column entry", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 2, 0, 0, 0.5, 0, 1},
       {0, 0, 0.2, 0, 0, 0.05, 0, 0.5}, -1, 5, 0.1, 0},
      {"the bound of the Harris pass keeps a far ratio out", {-1, -1, -1, -1, -1, -1, -1},
       {0, 0, 0, 0.01, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1, 0, 0.5}, -1, 3, 0, 0},
      // A superbasic column with a large entry blocking first replaces it.
      {"a superbasic entry blocking first", {-1, -3, -1, -1, -1, -1, -1}, {0, 2, 0, 1, 0, 0, 0, 1},
       {0, 1e-8, 0, 0.3, 0, 0, 0, 0.5}, -1, 1, 5e-9, 1},
      {"a superbasic entry beyond the bound does not", {-1, -3, -1, -1, -1, -1, -1}, {0, 2, 0, 1, 0, 0, 0, 1},
       {0, 1, 0, 0.3, 0, 0, 0, 0.5}, -1, 3, 0.3, 0},
      // Nothing within either bound: the largest |alpha| with a negative
      // reduced cost; with none, no entering variable.
      {"fallback to the largest entry with a negative reduced cost", {-1, -1, -1, -1, -1, -1, -1},
       {0, 0, 0, 1, -2, 0, 0, 1}, {0, 0, 0, -0.5, -0.5, 0, 0, 0}, -4, 4, 0.25, 0},
      {"fixed and tiny entries take no part", {-4, -1, -1, -1, -1, -1, -1}, {1, 1e-11, 0, 0, 0, 0, 0, 1},
       {0.3, 0.3, 0, 0, 0, 0, 0, 0.5}, -1, -1, 0, 0},
      // Both sides offer an entering variable (slack 4 with alpha < 0 on
      // the negative side, slack 5 with alpha > 0 on the positive one): the
      // side comes from the dual-infeasible entries. Slack 3 (d -0.5)
      // with alpha 1 recovers by a negative step...
      {"side by the infeasible entries: negative", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 1, -1, 1, 0, 1},
       {0, 0, 0, -0.5, 0.2, 0, 0, 0.5}, -1, 4, -0.2, 0},
      // ... with alpha -1 by a positive one.
      {"side by the infeasible entries: positive", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, -1, -1, 1, 0, 1},
       {0, 0, 0, -0.5, 0, 0.2, 0, 0.5}, -1, 5, 0.2, 0},
      // Infeasible entries on both sides: the larger sum of |alpha| wins,
      // column 0 (alpha -3) over slack 3 (alpha 1): the positive side.
      {"side by the weight of the infeasible entries", {-1, -1, -1, -1, -1, -1, -1}, {-3, 0, 0, 1, -1, 1, 0, 1},
       {-0.1, 0, 0, -0.5, 0, 0, 0, 0.5}, -1, 5, 0, 0},
      // No dual-infeasible entry: the sums tie at zero and the negative
      // side comes first.
      {"no infeasible entry: the negative side first", {-1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, -1, 1, 0, 1},
       {0, 0, 0, 0, 0.2, 0.1, 0, 0.5}, -1, 4, -0.2, 0},
  };
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *h = nullptr;
  double lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
  ASSERT_EQ(TVKnewmodel(env, &h, "enter", 3, nullptr, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "OptimalityTol", 1e-6), 0);
  for (int i = 0; i < 11; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 3; j++)
      if (i < (j == 0 ? 1 : (j == 1 ? 3 : 11))) {
        ind.push_back(j);
        val.push_back(1);
      }
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 100, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(tvk::setuplpwork(model, 2, nullptr), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_EQ(lp->collen[2], 11);
  ASSERT_EQ(lp->opttol, 1e-6);
  const int N = lp->n + lp->m + 1;
  std::vector<int32_t> ent(N), super(N);
  std::vector<double> wa(N), wd(N);
  tvk::DualRatioWork w{ent.data(), super.data(), wa.data(), wd.data()};
  const int k = 7;
  for (const EnterCase &c : cases) {
    SCOPED_TRACE(c.what);
    for (int v = 0; v < lp->n + lp->m; v++) lp->vstat[v] = v < 7 ? c.status[v] : v - lp->n;
    std::vector<double> alpha(N, 0.0), d(N, 0.0);
    std::vector<int32_t> touched;
    for (int v = 0; v < 8; v++) {
      alpha[v] = c.alpha[v];
      d[v] = c.d[v];
      if (c.alpha[v] != 0) touched.push_back(v);
    }
    double theta = 0;
    int sup = -1;
    int e = tvk::dualpushentering<double>(lp, k, c.newst, touched.data(), static_cast<int>(touched.size()),
                                          alpha.data(), d.data(), &w, &theta, &sup);
    EXPECT_EQ(e, c.enter);
    if (e < 0 || c.enter < 0) continue;
    EXPECT_NEAR(theta, c.theta, 1e-15);
    EXPECT_EQ(sup, c.fromsuper);
    // After the step the reduced costs of the entries outside the
    // tolerance's reach keep a feasible sign at their bounds.
    for (int v : touched) {
      if (v == k || v == e || c.status[v] == -3 || c.status[v] == -4) continue;
      double after = d[v] - theta * alpha[v];
      double sign = c.status[v] == -2 ? -1 : 1;
      if (sign * d[v] >= -1e-6) {
        EXPECT_GE(sign * after, -1e-6) << "variable " << v;
      }
    }
  }
  TVKfreemodel(h);
  TVKfreeenv(env);
}

// The primal push on a basis whose one infeasibility its first item
// mends. Columns: a in [0, 1] at 0.5 (row 0: -a <= -0.8, whose basic
// slack is 0.3 below 0), c1 and c2 in [0, 10], basic, c1 in row 1 alone,
// c2 in rows 2..5, and b in [0, 10] at 2, cost -1, with 1.2 in row 1 and
// 1 in row 2; the slacks of rows 1 and 2 sit at 0, those of rows 3..5
// are basic. Item a (the shorter column) goes first: pushed up, it enters
// where the slack of row 0 reaches its bound, and the basis is feasible.
// Item b then moves up with c1 (pivot 1.2) and c2 (pivot 1) reaching 0 at
// the same step 1: the two-stage test of a feasible basis weighs the
// pivots by their column lengths, 1.2 for c1 against 1.3 for c2 with its
// four entries, so c2 leaves; the test for infeasible bases would take c1.
TEST(CrossoverPrimalPush, TheTestFollowsTheInfeasibilitiesOfTheBasisFromPivotToPivot) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  enum { A, C1, C2, B, N };
  TVKmodel *h = nullptr;
  double obj[N] = {0, 0, 0, -1}, lb[N] = {0, 0, 0, 0}, ub[N] = {1, 10, 10, 10};
  ASSERT_EQ(TVKnewmodel(env, &h, "feasible", N, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", 0), 0);
  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
  } rows[] = {{{A}, {-1}, -0.8}, {{C1, B}, {1, 1.2}, 3.6}, {{C2, B}, {1, 1}, 3},
              {{C2}, {1}, 5},    {{C2}, {1}, 5},           {{C2}, {1}, 5}};
  for (Row &r : rows)
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), '<', r.rhs, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  ASSERT_EQ(tvk::setuplpwork(model, 2, nullptr), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_EQ(lp->n, N);
  ASSERT_EQ(lp->m, 6);
  const int s0 = N, s1 = N + 1, s2 = N + 2;
  const int head[] = {s0, C1, C2, N + 3, N + 4, N + 5};
  for (int p = 0; p < 6; p++) {
    lp->lufactor->basishead[p] = head[p];
    lp->vstat[head[p]] = p;
  }
  lp->vstat[A] = lp->vstat[B] = -3;
  lp->vstat[s1] = lp->vstat[s2] = -1;
  lp->lufactor->fresh = 0;
  std::vector<double> x = {0.5, 1.2, 1, 2, -0.3, 0, 0, 4, 4, 4};
  tvk::WorkTimer timers[tvk::XT_COUNT]{};
  tvk::WorkCounter work{};
  tvk::PushResult res;
  ASSERT_EQ(tvk::primalpush<double>(lp, 0, 1, x.data(), 1, 1e-6, &res, timers, &work), 0);
  EXPECT_EQ(lp->status, 1);
  EXPECT_EQ(res.restart, 0);
  EXPECT_EQ(res.pivots, 2);
  EXPECT_EQ(res.remaining, 0);
  EXPECT_GE(lp->vstat[A], 0);
  EXPECT_EQ(lp->vstat[s0], -1);
  EXPECT_GE(lp->vstat[B], 0);
  EXPECT_EQ(lp->vstat[C2], -1);
  EXPECT_GE(lp->vstat[C1], 0);
  // The basic values written back solve B x_B = b - N x_N.
  EXPECT_NEAR(x[A], 0.8, 1e-12);
  EXPECT_NEAR(x[B], 3, 1e-12);
  EXPECT_NEAR(x[C1], 0, 1e-12);
  for (int i = 3; i < 6; i++) EXPECT_NEAR(x[N + i], 5, 1e-12) << "slack of row " << i;
  EXPECT_EQ(lp->primalinf, 0);
  TVKfreemodel(h);
  TVKfreeenv(env);
}

}  // namespace

// The refactorisation reason of a push after a basis change, m = 100
// rows, refactorisation interval p = 7, update limit 50: the limit gives
// 2; from p updates on, a fill 2 m (spike + eta nonzeros) strictly above
// min((L + U nonzeros - 1.5 m)^2, 5 m^2 p) gives 10 (the square is 10^4
// for L + U = 250, the cap 350000 for L + U = 1150); past p updates any
// numerical trouble gives 10.
TEST(CrossoverPushRefactor, TheUpdateLimitTheFillOfTheUpdatesAndTrouble) {
  struct Case {
    int updates;
    int64_t lu, spike, eta;
    int trouble, reason;
  } cases[] = {
      {50, 200, 0, 0, 0, 2},      {49, 200, 0, 0, 0, 0},       {6, 250, 1000, 1000, 0, 0},
      {7, 250, 30, 20, 0, 0},     {7, 250, 30, 21, 0, 10},     {7, 1150, 1000, 750, 0, 0},
      {7, 1150, 1000, 751, 0, 10}, {7, 250, 0, 0, 1, 0},       {8, 250, 0, 0, 1, 10},
      {8, 250, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.updates << " updates, L+U " << c.lu << ", fill " << c.spike + c.eta);
    EXPECT_EQ(tvk::pushrefactorreason(c.updates, 50, c.lu / 2, c.lu - c.lu / 2, c.spike, c.eta, 100, 7, c.trouble),
              c.reason);
  }
}
