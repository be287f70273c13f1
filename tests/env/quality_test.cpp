// Evaluation of hand-made points against hand-made problem data: objective
// values, slacks, violations of every kind, the feasibility test, the
// rounding of near-integral solutions and the solution-quality measures.
// Every expected value is worked out by hand in the comments.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "apimodel.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "lp/lpwork.h"
#include "lp/pwapi.h"
#include "lp/solrec.h"
#include "model/dynrows.h"
#include "modelfixture.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlquery.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

struct Quality : DataModel {
  double obj(std::vector<double> x) {
    double v = -1;
    EXPECT_EQ(evalobj(model, x.data(), &v), 0);
    return v;
  }
  double worst(std::vector<double> x, int includeall, int *index, double stop = DBL_MAX) {
    double v = -1;
    EXPECT_EQ(maxbndconstrvio(model, x.data(), includeall, &v, index, 0, stop), 0);
    return v;
  }
  double intworst(std::vector<double> x, int *index, double stop = DBL_MAX) {
    double v = -1;
    EXPECT_EQ(maxintviotol(model, x.data(), &v, index, stop), 0);
    return v;
  }
  // Columns without matrix entries.
  void columns(int n, std::initializer_list<double> lb, std::initializer_list<double> ub) {
    pd->numvars = n;
    pd->vbeg = tvk::envzalloc<int64_t>(model->env, static_cast<size_t>(n));
    pd->vlen = tvk::envzalloc<int32_t>(model->env, static_cast<size_t>(n));
    pd->lb = arr<double>(lb);
    pd->ub = arr<double>(ub);
  }
  // Rows x0 <= rhs[i] over one column, all of sense '<'.
  void upperrows(std::initializer_list<double> rhs) {
    int m = static_cast<int>(rhs.size());
    columns(1, {-1e30}, {1e30});
    pd->numconstrs = m;
    pd->vlen[0] = m;
    pd->vind = tvk::envalloc<int32_t>(model->env, static_cast<size_t>(m));
    pd->vval = tvk::envalloc<double>(model->env, static_cast<size_t>(m));
    pd->sense = tvk::envalloc<char>(model->env, static_cast<size_t>(m));
    for (int i = 0; i < m; i++) {
      pd->vind[i] = i;
      pd->vval[i] = 1;
      pd->sense[i] = '<';
    }
    pd->rhs = arr<double>(rhs);
    pd->gtmarker = -1;
  }
};

// ---- Objective -----------------------------------------------------------------

// Column 0 has three pieces: 10 up to 1, then x up to 3, then x + 100 up
// to 6 (a drop at 1 and a jump at 3). Column 1: objective 2 x1 + 3 x1^2.
// Constant 1.5. At x1 = 2 the second column gives 4 + 12 + 1.5 = 17.5.
struct PwlObjective : Quality {
  void SetUp() override {
    Quality::SetUp();
    columns(2, {0, -1e30}, {6, 1e30});
    pd->obj = arr<double>({0, 2});
    pd->objcon = 1.5;
    pd->numqnz = 1;
    pd->qrow = arr<int32_t>({1});
    pd->qcol = arr<int32_t>({1});
    pd->qval = arr<double>({6});  // twice the coefficient
    pd->pwlstate = 1;
    pd->pwlwork[PWL_PIECEBEG] = arr<int32_t>({0, 0});
    pd->pwlwork[PWL_PIECECNT] = arr<int32_t>({3, 0});
    pd->pwlwork[PWL_CONVEX] = arr<int32_t>({PWL_NONCONVEX, 0});
    pd->pieceslope = arr<double>({0, 1, 1});
    pd->pieceicpt = arr<double>({10, 0, 100});
    pd->pieceend = arr<double>({1, 3, 6});
  }
};

TEST_F(PwlObjective, PieceHoldingThePointAndTheCheaperNeighbourAtABreakpoint) {
  struct Case {
    double x0, want;
  } cases[] = {
      {0.5, 10},                   // first piece
      {2, 2},                      // middle piece
      {5, 105},                    // last piece
      {8, 108},                    // beyond the last breakpoint: the last piece
      {1 - 5e-7, 1 - 5e-7},        // just below 1: the next piece is cheaper
      {1 - 2e-6, 10},              // too far below 1 for the next piece
      {3 + 5e-7, 3 + 5e-7},        // just above 3: the previous piece is cheaper
      {3 + 2e-6, 103 + 2e-6},      // too far above 3
      {1, 1},                      // at the breakpoint itself
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(obj({c.x0, 2}), c.want + 17.5) << c.x0;
}

TEST_F(Quality, ObjectiveOfScaledDataIsInUserTerms) {
  // min x0 + x1 - x0 x1 + 3 with column factors 2 and 4 and objective
  // factor 8: stored objective c * 8 * d, stored product term
  // 2 * (-1) * 2 * 4 * 8.
  columns(2, {0, 0}, {1e30, 1e30});
  pd->obj = arr<double>({16, 32});
  pd->objcon = 3;
  pd->numqnz = 1;
  pd->qrow = arr<int32_t>({0});
  pd->qcol = arr<int32_t>({1});
  pd->qval = arr<double>({-128});
  pd->colscale = arr<double>({2, 4});
  pd->objscale = 8;
  EXPECT_DOUBLE_EQ(obj({-1, 2.5}), -1 + 2.5 + 2.5 + 3);
}

// ---- Slacks and row violations ---------------------------------------------------------

TEST_F(Quality, GreaterRowsAreMeasuredInUserTerms) {
  loadsample();  // c0: x0 + x1 >= 1, kept negated; c1: x1 + 2 x2 <= 6
  std::vector<double> x{0, -1, 0};  // c0's activity -1 is 2 below its side
  double s[2], a[2], v = -1;
  ASSERT_EQ(computeslack(model, x.data(), s, 1), 0);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 7);
  ASSERT_EQ(computeslack(model, x.data(), s, 0), 0);
  EXPECT_EQ(s[0], -2);  // the stored row's sign
  EXPECT_EQ(s[1], 7);
  ASSERT_EQ(computerowactivity(model, x.data(), a), 0);
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(a[1], -1);
  ASSERT_EQ(constrvio(model, x.data(), 0, &v), 0);
  EXPECT_EQ(v, 2);
  int at = -5;
  EXPECT_EQ(worst(x, 1, &at), 2);
  EXPECT_EQ(at, 0);

  // The same row kept as the user wrote it.
  freerowmatrix(model->env, &pd->rowmatrix);
  pd->gtmarker = 0;
  pd->vval[0] = pd->vval[1] = 1;
  pd->rhs[0] = 1;
  ASSERT_EQ(computeslack(model, x.data(), s, 1), 0);
  EXPECT_EQ(s[0], 2);
  ASSERT_EQ(constrvio(model, x.data(), 0, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(worst(x, 1, &at), 2);
}

TEST_F(Quality, StopThresholdReportsTheFirstViolationAboveIt) {
  upperrows({0.75, 0.5, -1});  // at x0 = 1: violations 0.25, 0.5, 2
  int at = -5;
  EXPECT_DOUBLE_EQ(worst({1}, 1, &at, 0.3), 0.5);
  EXPECT_EQ(at, 1);
  EXPECT_DOUBLE_EQ(worst({1}, 1, &at), 2);
  EXPECT_EQ(at, 2);
  EXPECT_DOUBLE_EQ(worst({1}, 1, &at, 5), 2);  // nothing above 5: the maximum
  double v = 0;
  ASSERT_EQ(maxconstrvio(model, std::vector<double>{1}.data(), 1, &v, 0, 0.1), 0);
  EXPECT_EQ(v, 0.25);
}

TEST_F(Quality, BoundsByVariableType) {
  columns(3, {0, 2, -1e30}, {1, 5, 1e30});
  pd->vtype = arr<char>({'B', 'S', 'C'});
  int at = -5;
  // A binary with bounds widened beyond [0, 1] is still held to [0, 1].
  pd->lb[0] = -3;
  pd->ub[0] = 3;
  EXPECT_EQ(worst({2, 0, -1e25}, 0, &at), 1);
  EXPECT_EQ(at, -1);
  // A semi-continuous variable may sit at 0 below its lower bound.
  EXPECT_EQ(worst({1, 0, 0}, 0, &at), 0);
  EXPECT_EQ(worst({1, 6, 0}, 0, &at), 1);
}

// ---- Integrality, semi-variables, SOS ----------------------------------------------------

TEST_F(Quality, SemiVariableViolations) {
  columns(4, {2, 2, -5, 1}, {5, 5, -2, 4});
  pd->vtype = arr<char>({'S', 'N', 'S', 'I'});
  int at = -5;
  // [2, 5] at 1: no bound violation, semi-variable violation min(1, 2 - 1).
  EXPECT_EQ(worst({1, 0, 0, 1}, 0, &at), 0);
  EXPECT_EQ(intworst({1, 0, 0, 1}, &at), 1);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(intworst({0, 3.25, 0, 1}, &at), 0.25);  // semi-integer: distance to 3
  EXPECT_EQ(at, 1);
  EXPECT_EQ(intworst({5, 0, -0.5, 1}, &at), 0.5);   // [-5, -2] at -0.5: min(0.5, 1.5)
  EXPECT_EQ(at, 2);
  EXPECT_EQ(intworst({0, 0, 0, 2.75}, &at), 0.25);
  EXPECT_EQ(at, 3);
  EXPECT_EQ(intworst({0, 2, -3, 2}, &at), 0);
  EXPECT_EQ(at, -1);
  // The threshold stops at the first value above it.
  EXPECT_EQ(intworst({1, 3.25, 0, 2.5}, &at, 0.2), 1);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(intworst({0, 3.25, 0, 2.5}, &at, 0.2), 0.25);
  EXPECT_EQ(at, 1);
}

TEST_F(Quality, SosViolations) {
  columns(5, {-1e30, -1e30, -1e30, -1e30, -1e30}, {1e30, 1e30, 1e30, 1e30, 1e30});
  pd->numsos = 2;
  pd->sostype = arr<int32_t>({1, 2});
  pd->sosbeg = arr<int32_t>({0, 5, 10});
  pd->sosind = arr<int32_t>({0, 1, 2, 3, 4, 0, 1, 2, 3, 4});
  struct Case {
    std::vector<double> x;
    double sos1, sos2;
  } cases[] = {
      // Three nonzeros in a row break an SOS2: the smaller outer one counts.
      {{0, 1, 5, 3, 0}, 3, 1},
      {{2, 0, 5, 3, 0}, 3, 2},
      {{0, 0, 5, 3, 0}, 3, 0},
      {{0, 1, 5, 0, 0}, 1, 0},
      {{0, 0, 0, 4, 5}, 4, 0},   // the largest last, its neighbour before it
      {{3, 0, 0, 0, -3}, 3, 3},  // ties: the first is the allowed one
      {{0, -2, 5, 0, 0}, 2, 0},  // magnitudes
      {{0, 0, 0, 0, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    double v1 = -1, v2 = -1;
    ASSERT_EQ(sosvio(model, c.x.data(), nullptr, nullptr, 0, &v1), 0);
    ASSERT_EQ(sosvio(model, c.x.data(), nullptr, nullptr, 1, &v2), 0);
    EXPECT_EQ(v1, c.sos1) << c.x[0] << c.x[1] << c.x[2] << c.x[3] << c.x[4];
    EXPECT_EQ(v2, c.sos2) << c.x[0] << c.x[1] << c.x[2] << c.x[3] << c.x[4];
  }
  // Clipped to the bounds first: member 3 held at 0 leaves two nonzeros.
  std::vector<double> x{0, 1, 5, 3, 0}, lb{-9, -9, -9, -9, -9}, ub{9, 9, 9, 0, 9};
  double v = -1;
  ASSERT_EQ(sosvio(model, x.data(), lb.data(), ub.data(), 1, &v), 0);
  EXPECT_EQ(v, 0);
  lb[0] = 0.5;  // and member 0 raised to 0.5, two away from the largest
  ASSERT_EQ(sosvio(model, x.data(), lb.data(), ub.data(), 1, &v), 0);
  EXPECT_EQ(v, 0.5);
  // The integrality maximum indexes an SOS after the variables.
  int at = -5;
  pd->vtype = arr<char>({'C', 'C', 'C', 'C', 'C'});
  EXPECT_EQ(intworst({2, 0, 5, 3, 0}, &at), 3);
  EXPECT_EQ(at, 5);
}

// ---- Quadratic, bilinear and other constraints --------------------------------------------

TEST_F(Quality, QuadraticCancellationIsNotReportedAsViolation) {
  // qc0: x0^2 - x1^2 >= 200000001, exactly met at (1e8 + 1, 1e8), though
  // the plain sum of the two squares comes out 1 short in doubles.
  // qc1: x2 <= 1, violated by 0.5.
  columns(3, {-1e30, -1e30, -1e30}, {1e30, 1e30, 1e30});
  pd->numqconstrs = 2;
  pd->qclbeg = arr<int32_t>({0, 0, 1});
  pd->qclind = arr<int32_t>({2});
  pd->qclval = arr<double>({1});
  pd->qcqbeg = arr<int32_t>({0, 2, 2});
  pd->qcqrow = arr<int32_t>({0, 1});
  pd->qcqcol = arr<int32_t>({0, 1});
  pd->qcqval = arr<double>({1, -1});
  pd->qcsense = arr<char>({'>', '<'});
  pd->qcrhs = arr<double>({200000001, 1});
  std::vector<double> x{1e8 + 1, 1e8, 1.5};
  double plain = -1, v = -1, slack[2];
  ASSERT_EQ(qconstrvio(model, x.data(), 0, &plain), 0);
  EXPECT_EQ(plain, 1);  // the rounding of the plain evaluation
  ASSERT_EQ(computeqcslack(model, x.data(), slack), 0);
  EXPECT_EQ(slack[0], 1);
  EXPECT_EQ(slack[1], -0.5);
  int at = -5;
  ASSERT_EQ(maxqconstrvio(model, x.data(), &v, &at), 0);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(at, 1);
  // Small squares are summed as they are.
  x = {3, 1, 0};  // 9 - 1 = 8, short by 199999993
  ASSERT_EQ(maxqconstrvio(model, x.data(), &v, &at), 0);
  EXPECT_EQ(v, 199999993);
  EXPECT_EQ(at, 0);
}

// An epigraph row x0 x1 + x0 x2 - t <= 0 of terms near 1e12 (no square
// dominates, so the careful sum does not apply): a shortfall of 1e-3 is the
// rounding error of such terms and does not count net of noise; a
// shortfall of 10 does, less the allowance of 1e-12 times the terms' size
// (2e12 here), and a row of small terms keeps its violation.
TEST_F(Quality, RoundingNoiseOfLargeQuadraticTermsIsNotAViolation) {
  columns(4, {-1e30, -1e30, -1e30, -1e30}, {1e30, 1e30, 1e30, 1e30});
  pd->numqconstrs = 1;
  pd->qclbeg = arr<int32_t>({0, 1});
  pd->qclind = arr<int32_t>({3});
  pd->qclval = arr<double>({-1});
  pd->qcqbeg = arr<int32_t>({0, 2});
  pd->qcqrow = arr<int32_t>({0, 0});
  pd->qcqcol = arr<int32_t>({1, 2});
  pd->qcqval = arr<double>({1, 1});
  pd->qcsense = arr<char>({'<'});
  pd->qcrhs = arr<double>({0});
  struct Row {
    std::vector<double> x;
    double plain, net;
  };
  for (const Row &r : std::vector<Row>{{{1e6, 5e5, 5e5, 1e12 - 1e-3}, 1e-3, 0},
                                       {{1e6, 5e5, 5e5, 1e12 - 10}, 10, 8},
                                       {{1, 0.5, 0.5, 1 - 1e-3}, 1e-3, 1e-3}}) {
    double plain = -1, net = -1;
    ASSERT_EQ(maxsolvio(model, r.x.data(), 0, &plain, nullptr, 0), 0);
    ASSERT_EQ(maxsolvionoise(model, r.x.data(), &net), 0);
    // 1e12 - 1e-3 in doubles is 1e-3 off by up to a unit in the last place.
    EXPECT_NEAR(plain, r.plain, 1.3e-4);
    EXPECT_NEAR(net, r.net, r.net > 0 ? 1.3e-4 : 0.0);
  }
}

TEST_F(Quality, ConstraintBlocksFollowTheLinearRows) {
  loadsample();  // a MIP; qc0: x0 + x1^2 <= 9
  // b0: 2 x0 x1 + x2 = 1 (block after the quadratic constraint).
  pd->numbilinear = 1;
  pd->bilinbeg = arr<int32_t>({0, 1});
  pd->bilinind = arr<int32_t>({2});
  pd->bilinval = arr<double>({1});
  pd->bilinvar1 = arr<int32_t>({0});
  pd->bilinvar2 = arr<int32_t>({1});
  pd->bilincoef = arr<double>({2});
  pd->bilinsense = arr<char>({'='});
  pd->bilinrhs = arr<double>({1});
  std::vector<double> x{1, 3, 0};  // rows met; qc0 10 > 9; b0 6 = 1 off by 5
  int at = -5;
  // Without include-all a MIP with MIQCPMethod nonzero skips both.
  EXPECT_EQ(worst(x, 0, &at), 0);
  EXPECT_EQ(at, -1);
  model->env->MIQCPMethod = 0;
  EXPECT_EQ(worst(x, 0, &at), 1);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(worst(x, 1, &at), 5);
  EXPECT_EQ(at, 3);
  double v = -1, s = 0, second = 0, rest = 0, coef = 0, bs[1];
  ASSERT_EQ(bilinearvio(model, x.data(), 0, &v, &s), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(s, -5);
  ASSERT_EQ(computebilinslack(model, x.data(), bs), 0);
  EXPECT_EQ(bs[0], -5);
  ASSERT_EQ(bilinslackparts(model, x.data(), 0, &s, &second, &rest, &coef), 0);
  EXPECT_EQ(s, -5);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(rest, 1);
  EXPECT_EQ(coef, 2);
  ASSERT_EQ(maxbilinearvio(model, x.data(), &v, &at), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(at, 0);
}

TEST_F(Quality, ConesAreMeasuredBySquares) {
  columns(3, {0, -1e30, -1e30}, {1e30, 1e30, 1e30});
  pd->numcones = 1;
  pd->conebeg = arr<int32_t>({0, 3});
  pd->coneind = arr<int32_t>({0, 1, 2});
  int at = -5;
  EXPECT_EQ(worst({5, 3, 4}, 1, &at), 0);
  EXPECT_EQ(worst({2, 3, 4}, 1, &at), 21);  // 9 + 16 - 4
  EXPECT_EQ(at, -1);
}

TEST(QualityModel, GeneralConstraintsFollowTheOtherBlocks) {
  // c0: x0 + x1 >= 1 and x2 = max(x0, x1, 2).
  ApiModel a(3);
  int ind[] = {0, 1}, vars[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(a.handle, 2, ind, val, '>', 1, "c0"), 0);
  ASSERT_EQ(TVKaddgenconstrMax(a.handle, "g0", 2, 2, vars, 2), 0);
  ASSERT_EQ(TVKupdatemodel(a.handle), 0);
  Model *mm = a.model();
  std::vector<double> x{0, 0.5, 2};  // c0 short by 0.5
  double v = -1;
  int at = -5;
  ASSERT_EQ(maxbndconstrvio(mm, x.data(), 1, &v, &at, 0, DBL_MAX), 0);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(at, 0);
  x = {1, 3, 2};  // the maximum is 3, not 2
  ASSERT_EQ(maxbndconstrvio(mm, x.data(), 1, &v, &at, 0, DBL_MAX), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(at, 1);  // after the one row
  int feasible = -1;
  ASSERT_EQ(issolfeasible(mm, x.data(), &feasible), 0);
  EXPECT_EQ(feasible, 0);
  x = {1, 3, 3};
  ASSERT_EQ(issolfeasible(mm, x.data(), &feasible), 0);
  EXPECT_EQ(feasible, 1);
}

TEST(QualityModel, RowsOutOfTheLpAreSkippedOnRequest) {
  // c0: x0 <= 1, c1: x0 <= 2; c0 leaves the LP as a dynamic row.
  ApiModel a(1);
  TVKmodel *m = a.handle;
  int ind[] = {0};
  double val[] = {1};
  ASSERT_EQ(TVKaddconstr(m, 1, ind, val, '<', 1, "c0"), 0);
  ASSERT_EQ(TVKaddconstr(m, 1, ind, val, '<', 2, "c1"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  Model *mm = a.model();
  int rows[] = {0};
  ASSERT_EQ(excludedynrows(mm, 1, rows), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(isdynrowhidden(mm->pdata, 0), 1);
  std::vector<double> x{2.5};  // c0 off by 1.5, c1 by 0.5
  double v = -1;
  int at = -5;
  ASSERT_EQ(maxbndconstrvio(mm, x.data(), 1, &v, &at, 0, DBL_MAX), 0);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(at, 0);
  ASSERT_EQ(maxbndconstrvio(mm, x.data(), 1, &v, &at, 1, DBL_MAX), 0);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(at, 1);
  // Residuals skip the row too; its violation still counts.
  SolQuality q{};
  std::vector<double> slack{7, -0.5};
  ASSERT_EQ(evalsolquality(mm, x.data(), nullptr, slack.data(), nullptr, &q), 0);
  EXPECT_EQ(q.constrresidual, 0);
  EXPECT_EQ(q.constrvio, 0.5);
  slack[0] = -1.5;
  slack[1] = 0;
  ASSERT_EQ(evalsolquality(mm, x.data(), nullptr, slack.data(), nullptr, &q), 0);
  EXPECT_EQ(q.constrresidual, 0.5);
  EXPECT_EQ(q.constrresidualindex, 1);
  EXPECT_EQ(q.constrvio, 1.5);
}

TEST_F(Quality, NonlinearConstraintsCountOnlyWithIncludeAll) {
  loadsample();
  double v = -1;
  int at = -5;
  ASSERT_EQ(maxnlconstrviol(model, nullptr, &v, &at), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(at, -1);
  // One record x1 = exp(x0) at a point that meets every row and bound:
  // x1 = 0 is e below exp(1), and no x0 has exp(x0) = 0.
  pd->nlconstrs = envzalloc<NlConstr *>(model->env, 1);
  ASSERT_NE(pd->nlconstrs, nullptr);
  ASSERT_EQ(createnlconstr(model->env, &pd->nlconstrs[0], nullptr, FT_EXP, '=', 1, 0, {}), 0);
  pd->numnlconstrs = 1;
  std::vector<double> x{1, 0, 0};
  ASSERT_EQ(maxnlconstrviol(model, x.data(), &v, &at), 0);
  EXPECT_DOUBLE_EQ(v, std::exp(1.0));
  EXPECT_EQ(at, 0);
  ASSERT_EQ(maxbndconstrvio(model, x.data(), 0, &v, &at, 0, DBL_MAX), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(maxbndconstrvio(model, x.data(), 1, &v, &at, 0, DBL_MAX), 0);
  EXPECT_DOUBLE_EQ(v, std::exp(1.0));
}

// ---- Feasibility and rounding -----------------------------------------------------------

TEST_F(Quality, FeasibilityUsesBothTolerances) {
  loadsample();
  struct Case {
    std::vector<double> x;
    int want;
  } cases[] = {
      {{1, 0, 0}, 1},
      {{1, 0.5, 0}, 0},           // integrality
      {{1 - 5e-7, 0, 0}, 1},      // c0 short by 5e-7, x0 off by 5e-7: within both
      {{1 - 2e-6, 0, 0}, 0},      // c0 short by more than FeasibilityTol
      {{0.5, 0.5, 0}, 0},         // rows met, integrality not
      {{1, 0, 9}, 0},             // x2 above 8
      {{1, 0, NAN}, 0},           // no number is no solution
  };
  for (const Case &c : cases) {
    int feasible = -1;
    ASSERT_EQ(issolfeasible(model, c.x.data(), &feasible), 0);
    EXPECT_EQ(feasible, c.want) << c.x[0] << " " << c.x[1] << " " << c.x[2];
  }
  double v = -1, iv = -1;
  int at = -5, iat = -5;
  std::vector<double> x{1, 0.5, 9};
  ASSERT_EQ(maxsolvioidx(model, x.data(), 1, &v, &at, &iv, &iat, 0), 0);
  EXPECT_EQ(v, 12.5);  // c1: 0.5 + 18 exceeds 6 by more than x2 exceeds 8
  EXPECT_EQ(at, 1);
  EXPECT_EQ(iv, 0.5);
  EXPECT_EQ(iat, 1);
  ASSERT_EQ(maxsolvio(model, x.data(), 1, &v, nullptr, 0), 0);
  EXPECT_EQ(v, 12.5);
  ASSERT_EQ(maxintvio(model, x.data(), &iv), 0);
  EXPECT_EQ(iv, 0.5);
}

struct Rounding : Quality {
  MipResult *r = nullptr;
  void SetUp() override {
    Quality::SetUp();
    loadsample();
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
  }
  void store(std::vector<double> x, double objval) {
    envfree(model->env, r->x);
    r->x = arr<double>({x[0], x[1], x[2]});
    r->objval = objval;
  }
};

TEST_F(Rounding, NearIntegralValuesAreRounded) {
  // User objective x0 - 2 x1 + 3 x2 + 4 + 3 x0 x1 at (1, 2, 0.5) is 8.5;
  // at (1 - 1e-9, 2 + 1e-9, 0.5) it is 6e-9 lower.
  store({1 - 1e-9, 2 + 1e-9, 0.5}, 8.5 - 6e-9);
  ASSERT_EQ(roundintsol(model), 0);
  EXPECT_EQ(r->x[0], 1);
  EXPECT_EQ(r->x[1], 2);
  EXPECT_EQ(r->x[2], 0.5);  // continuous
  EXPECT_DOUBLE_EQ(r->objval, 8.5);
}

TEST_F(Rounding, RoundingThatHurtsIsRefused) {
  // x1 = 4.6 with x2 = 0.7: rounding x1 up breaks c1 (5 + 1.4 > 6).
  store({1, 4.6, 0.7}, 0);
  ASSERT_EQ(roundintsol(model), 0);
  EXPECT_EQ(r->x[1], 4.6);
  // x1 = 2.4 rounded down lowers the user objective by 1.2 - 0.8 = 0.4
  // through the product term, though its linear part gains 0.8.
  store({1, 2.4, 0}, 1);
  ASSERT_EQ(roundintsol(model), 0);
  EXPECT_EQ(r->x[1], 2.4);
  EXPECT_EQ(r->objval, 1);
  // Nothing fractional: nothing to do.
  store({1, 2, 0.5}, 3);
  ASSERT_EQ(roundintsol(model), 0);
  EXPECT_EQ(r->objval, 3);
}

// ---- Quality record ------------------------------------------------------------------

// min x0 + x1, c0: x0 + x1 >= 2 (kept negated), x >= 0. Optimal at (1, 1)
// with the row's dual -1 in the sign of the measures (rc = c + y a).
struct LpMeasures : Quality {
  SolQuality q{};
  void SetUp() override {
    Quality::SetUp();
    columns(2, {0, 0}, {1e30, 1e30});
    pd->obj = arr<double>({1, 1});
    pd->numconstrs = 1;
    pd->vlen[0] = pd->vlen[1] = 1;
    pd->vbeg[1] = 1;
    pd->vind = arr<int32_t>({0, 0});
    pd->vval = arr<double>({-1, -1});
    pd->rhs = arr<double>({-2});
    pd->sense = arr<char>({'>'});
    pd->gtmarker = 1;
  }
  // The same problem with row factor 2, column factors 2 and 4 and
  // objective factor 8: entries a d r, side rhs r, objective c 8 d.
  void scale() {
    pd->vval[0] = -4;
    pd->vval[1] = -8;
    pd->rhs[0] = -4;
    pd->obj[0] = 16;
    pd->obj[1] = 32;
    pd->rowscale = arr<double>({2});
    pd->colscale = arr<double>({2, 4});
    pd->objscale = 8;
  }
  int eval(std::vector<double> x, std::vector<double> y, std::vector<double> s, std::vector<double> rc) {
    return evalsolquality(model, x.data(), y.empty() ? nullptr : y.data(), s.empty() ? nullptr : s.data(),
                          rc.empty() ? nullptr : rc.data(), &q);
  }
};

TEST_F(LpMeasures, PrimalMeasuresAndResiduals) {
  // At (-1, 2.5): x0 below 0 by 1, the row short by 0.5; the given slack
  // 0.75 differs from the computed 0.5 by 0.25.
  ASSERT_EQ(eval({-1, 2.5}, {}, {0.75}, {}), 0);
  EXPECT_EQ(q.boundvio, 1);
  EXPECT_EQ(q.boundvioindex, 0);
  EXPECT_EQ(q.constrresidual, 0.25);
  EXPECT_EQ(q.constrresidualindex, 0);
  EXPECT_EQ(q.constrvio, 0.75);  // from the given slack
  EXPECT_EQ(q.maxvio, 1);
  EXPECT_EQ(q.dualvio, -1);      // no duals: not measured
  EXPECT_EQ(q.dualvioindex, -1);
  EXPECT_EQ(q.level, 1);
  // A value that is no number shows as a violation of 1e100.
  ASSERT_EQ(eval({NAN, 2.5}, {}, {}, {}), 0);
  EXPECT_EQ(q.boundvio, 1e100);
  EXPECT_EQ(q.boundvioindex, 0);
  EXPECT_EQ(q.constrvio, 1e100);
  // Without slacks the computed ones count and there is no residual.
  ASSERT_EQ(eval({-1, 2.5}, {}, {}, {}), 0);
  EXPECT_EQ(q.constrvio, 0.5);
  EXPECT_EQ(q.constrresidual, 0);
  EXPECT_EQ(q.constrresidualindex, -1);
}

TEST_F(LpMeasures, ScaledRowsGiveUnscaledSlacksAndScaledMaxima) {
  scale();
  // At (-1, 2.5) the activity is 1.5.
  std::vector<double> x{-1, 2.5};
  double s = 0, v = 0;
  ASSERT_EQ(computeslack(model, x.data(), &s, 1), 0);
  EXPECT_DOUBLE_EQ(s, 0.5);
  ASSERT_EQ(constrvio(model, x.data(), 0, &v), 0);
  EXPECT_DOUBLE_EQ(v, 0.5);
  // Row 0.5 x 2; bound: x0 / 2 lies 0.5 below the stored bound 0.
  int at = -5;
  EXPECT_DOUBLE_EQ(worst(x, 1, &at), 1);
  EXPECT_EQ(at, 0);
  EXPECT_DOUBLE_EQ(obj(x), 1.5);
}

TEST_F(LpMeasures, ScaledFormsUseTheFactors) {
  scale();
  ASSERT_EQ(eval({-1, 2.5}, {-1}, {}, {}), 0);
  EXPECT_EQ(q.boundvio, 1);
  EXPECT_EQ(q.boundsvio, 0.5);
  EXPECT_EQ(q.constrvio, 0.5);
  EXPECT_EQ(q.constrsvio, 1);
  // Reduced costs of the dual -1 are 0 in user terms; none are violated.
  EXPECT_EQ(q.dualvio, 0);
  EXPECT_EQ(q.dualsvio, 0);
  std::vector<double> y{-1}, rc(2, -7), x{1, 1};
  ASSERT_EQ(computereducedcosts(model, y.data(), rc.data(), x.data(), nullptr), 0);
  EXPECT_EQ(rc[0], 0);
  EXPECT_EQ(rc[1], 0);
  // A given reduced cost 0.5 off: scaled residual 0.5 x 8 x 2 / 1.5.
  ASSERT_EQ(eval({1, 1}, {-1}, {}, {0.5, 0}), 0);
  EXPECT_EQ(q.dualresidual, 0.5);
  EXPECT_DOUBLE_EQ(q.dualsresidual, 8.0 / 1.5);
  EXPECT_EQ(q.dualsresidualindex, 0);
}

TEST_F(LpMeasures, InteriorDualMeasures) {
  ASSERT_EQ(eval({1, 1}, {-1}, {}, {0, 0}), 0);
  EXPECT_EQ(q.dualvio, 0);
  EXPECT_EQ(q.dualresidual, 0);
  EXPECT_EQ(q.complvio, 0);
  EXPECT_EQ(q.maxvio, 0);
  // A given reduced cost 0.5 at x0 = 1 above its bound 0: residual 0.5 and
  // complementarity (1 - 0) x 0.5.
  ASSERT_EQ(eval({1, 1}, {-1}, {}, {0.5, 0}), 0);
  EXPECT_EQ(q.dualresidual, 0.5);
  EXPECT_EQ(q.dualresidualindex, 0);
  EXPECT_DOUBLE_EQ(q.dualsresidual, 0.5 / 1.5);
  EXPECT_EQ(q.complvio, 0.5);
  EXPECT_EQ(q.complvioindex, 0);
  EXPECT_EQ(q.dualvio, 0);
  // The dual of wrong sign: the row violates by 1 (index n + 0), the
  // computed reduced costs 2 give complementarity 2 x 1 at both columns.
  ASSERT_EQ(eval({1, 1}, {1}, {}, {}), 0);
  EXPECT_EQ(q.dualvio, 1);
  EXPECT_EQ(q.dualvioindex, 2);
  EXPECT_EQ(q.complvio, 2);
  EXPECT_EQ(q.complvioindex, 0);
  EXPECT_EQ(q.complviosum, 4);
  EXPECT_EQ(q.maxvio, 2);
  // Negative reduced cost at a column bounded below only is a dual
  // violation.
  ASSERT_EQ(eval({1, 1}, {-1}, {}, {0, -0.25}), 0);
  EXPECT_EQ(q.dualvio, 0.25);
  EXPECT_EQ(q.dualvioindex, 1);
}

TEST_F(LpMeasures, ReducedCostsOfFlippedColumnsAreInTheUsersOrientation) {
  // x1 stored negated: objective -1, entry +1 (of the negated row), bounds
  // (-inf, 0].
  pd->obj[1] = -1;
  pd->vval[1] = 1;
  pd->lb[1] = -1e30;
  pd->ub[1] = 0;
  pd->boundstate = arr<char>({0, 1});
  pd->colflipped = 1;
  std::vector<double> y{1}, rc(2, -7);
  ASSERT_EQ(computereducedcosts(model, y.data(), rc.data(), nullptr, nullptr), 0);
  EXPECT_EQ(rc[0], 2);  // 1 + 1
  EXPECT_EQ(rc[1], 2);  // -(-1 - 1)
  // The quadratic objective adds its gradient: 2 x0^2 + x0 x1 stored as
  // 4 x0^2 and 2 x0 x1 (twice the coefficients), at x = (1, 3).
  pd->colflipped = 0;
  pd->obj[1] = 1;
  pd->vval[1] = -1;
  pd->numqnz = 2;
  pd->qrow = arr<int32_t>({0, 0});
  pd->qcol = arr<int32_t>({0, 1});
  pd->qval = arr<double>({4, 2});
  std::vector<double> x{1, 3};
  ASSERT_EQ(computereducedcosts(model, y.data(), rc.data(), x.data(), nullptr), 0);
  EXPECT_EQ(rc[0], 2 + 4 + 3);  // + 4 x0 + x1
  EXPECT_EQ(rc[1], 2 + 1);      // + x0
  // An objective handed in replaces the stored one.
  std::vector<double> c{0, 0};
  ASSERT_EQ(computereducedcosts(model, y.data(), rc.data(), nullptr, c.data()), 0);
  EXPECT_EQ(rc[0], 1);
  EXPECT_EQ(rc[1], 1);
}

TEST_F(LpMeasures, BasicPointDualMeasures) {
  model->lpwork = envzalloc<LpWork>(model->env, 1);
  // x0 at its bound 0 with reduced cost -0.5; x1 basic with 0.25.
  ASSERT_EQ(eval({0, 2}, {-1}, {}, {-0.5, 0.25}), 0);
  EXPECT_EQ(q.dualvio, 0.5);
  EXPECT_EQ(q.dualvioindex, 0);
  EXPECT_EQ(q.dualviosum, 0.75);
  EXPECT_EQ(q.complvio, 0);  // a basic point is complementary by construction
}

TEST_F(LpMeasures, DualsOfABilinearModelAreRefusedAfterThePrimalMeasures) {
  // b0: x0 x1 <= 0.5, violated by 0.5 at (1, 1).
  pd->numbilinear = 1;
  pd->bilinbeg = arr<int32_t>({0, 0});
  pd->bilinvar1 = arr<int32_t>({0});
  pd->bilinvar2 = arr<int32_t>({1});
  pd->bilincoef = arr<double>({1});
  pd->bilinsense = arr<char>({'<'});
  pd->bilinrhs = arr<double>({0.5});
  q.dualvio = 7;
  EXPECT_EQ(eval({1, 1}, {-1}, {}, {0, 0}), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(q.constrvio, 0.5);
  EXPECT_EQ(q.constrvioindex, 1);  // after the one linear row
  EXPECT_EQ(q.constrviosum, 0);    // only linear rows are summed
  EXPECT_EQ(q.dualvio, -1);
  EXPECT_EQ(q.level, 0);
  // Without duals the point is measured.
  EXPECT_EQ(eval({1, 1}, {}, {}, {}), 0);
  EXPECT_EQ(q.level, 1);
}

TEST_F(LpMeasures, QualityStateFollowsTheOutput) {
  ASSERT_EQ(eval({1, 1}, {}, {}, {}), 0);
  EXPECT_EQ(q.level, 1);  // output is off in the fixture
  EXPECT_EQ(solqualitycurrent(model->env, &q), 1);
  model->env->OutputFlag = 1;
  EXPECT_EQ(solqualitycurrent(model->env, &q), 0);  // measured while output was off
  ASSERT_EQ(eval({1, 1}, {}, {}, {}), 0);
  EXPECT_EQ(q.level, 2);
  model->env->OutputFlag = 0;
  EXPECT_EQ(solqualitycurrent(model->env, &q), 1);
  q.level = 0;
  EXPECT_EQ(solqualitycurrent(model->env, &q), 0);
  EXPECT_EQ(solqualitycurrent(model->env, nullptr), 0);
  // No record: the measures are taken and dropped.
  EXPECT_EQ(evalsolquality(model, std::vector<double>{1, 1}.data(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(evalsolquality(model, nullptr, nullptr, nullptr, nullptr, &q), TVK_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace
