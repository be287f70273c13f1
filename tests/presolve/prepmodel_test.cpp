// The build and free of the presolve working model: forms, copies, the
// rewrites the build already makes, the flags it sets, its work and its
// failures.
#include <cmath>

#include "../derived/failingalloc.h"
#include "prepfixture.h"

namespace {

using tvk::PresolveModel;

struct PrepModel : PrepTest {};

// Mode 0 is the LP build and mode 1 the MIP build throughout these tests. With no nonzeros the
// node pool is just its 10000 spare nodes, all of them free.
TEST_F(PrepModel, EmptyModelHoldsOnlyTheSpareNodes) {
  for (int mode : {0, 1}) {
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "empty", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(h);
    PresolveModel *pm = build(h, mode);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->nrows, 0);
    EXPECT_EQ(pm->ncols, 0);
    // With no rows and no columns the arrays sized by them stay null, so a reader must go by nrows
    // and ncols before touching them. The stacks and the log arena exist all the same.
    EXPECT_EQ(pm->rowcnt, nullptr);
    EXPECT_EQ(pm->lb, nullptr);
    EXPECT_EQ(pm->colflags, nullptr);
    EXPECT_EQ(pm->nodecap, 10000);
    EXPECT_EQ(pm->freecount, 10000);
    EXPECT_EQ(pm->workscale, 1.0);
    EXPECT_NE(pm->stacks, nullptr);
    EXPECT_NE(pm->logarena, nullptr);
    EXPECT_EQ(pm->compressed, mode == 0 ? 1 : 0);
  }
}

// r0: x0 + 1e-13 x1 + 1.1e-13 x2 >= 2;  r1: 2 x0 + 3 x2 = 5
TEST_F(PrepModel, GreaterRowsArriveAsLessRowsAndTinyCoefficientsAreDropped) {
  TVKmodel *h = load(2, 3, {1, 1e-13, 1.1e-13, 2, 0, 3}, ">=", {2, 5});
  // The loaded matrix keeps both tiny coefficients and leaves out only the explicit 0 of r1: six
  // dense entries give five nonzeros. Whatever is gone below was therefore dropped by the build.
  ASSERT_EQ(M(h)->pdata->numnz, 5);
  for (int mode : {0, 1}) {
    PresolveModel *pm = build(h, mode);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->compressed, mode == 0);
    EXPECT_EQ(pm->sense[0], '<');
    EXPECT_EQ(pm->sense[1], '=');
    // The row x0 + ... >= 2 is negated as a whole, right-hand side and coefficients alike, while
    // the equality row keeps its signs. The two tiny values bracket the drop tolerance: 1e-13
    // goes, 1.1e-13 stays and appears as -1.1e-13.
    EXPECT_EQ(pm->rhs[0], -2.0);
    EXPECT_EQ(pm->rhs[1], 5.0);
    EXPECT_EQ(rowof(pm, 0), (Line{{0, -1.0}, {2, -1.1e-13}}));
    EXPECT_EQ(rowof(pm, 1), (Line{{0, 2.0}, {2, 3.0}}));
    EXPECT_EQ(colof(pm, 0), (Line{{0, -1.0}, {1, 2.0}}));
    EXPECT_EQ(colof(pm, 1), Line{});
    EXPECT_EQ(colof(pm, 2), (Line{{0, -1.1e-13}, {1, 3.0}}));
    EXPECT_EQ(pm->rowcnt[0], 2);
    EXPECT_EQ(pm->rowcnt[1], 2);
    EXPECT_EQ(pm->colcnt[0], 2);
    EXPECT_EQ(pm->colcnt[1], 0);
    EXPECT_EQ(pm->colcnt[2], 2);
    EXPECT_EQ(pm->nnz, 5);  // the build still counts the dropped one
    // The accessors give 1.0 in both forms, although the compressed one holds no factor arrays at
    // this point. Code that may meet either form has to read the factors this way rather than
    // index multlo or multhi.
    EXPECT_EQ(tvk::prepmultlo(pm, 1), 1.0);
    EXPECT_EQ(tvk::prepmulthi(pm, 2), 1.0);
    if (mode == 0) {
      // Only the four entries that survive take room here, one fewer than nnz reports.
      EXPECT_EQ(pm->entrycap, 4);
      // The compressed LP form holds no lists, no int scratch per column,
      // no double scratch and, while every factor is 1.0, no factors.
      EXPECT_EQ(pm->rowhead, nullptr);
      EXPECT_EQ(pm->colhead, nullptr);
      EXPECT_EQ(pm->colint, nullptr);
      EXPECT_EQ(pm->dscratch0, nullptr);
      EXPECT_EQ(pm->multlo, nullptr);
    } else {
      EXPECT_EQ(pm->multlo[1], 1.0);
      EXPECT_EQ(pm->multhi[2], 1.0);
      EXPECT_NE(pm->dscratch0, nullptr);
    }
  }
}

TEST_F(PrepModel, AnLpBuildIsCompressedUnlessTheModelHasSos) {
  TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {4}, {}, {}, {5, 5, 5, 5, 5});
  PresolveModel *plain = build(h, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->compressed, 1);
  // Set 0 has type 1 and holds columns 3 and 4; set 1 has type 2 and holds columns 1, 2 and 0. The
  // begins 0 and 2 with five members in all give the ends 2 and 5 checked below.
  const int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {3, 4, 1, 2, 0};
  const double w[] = {1, 2, 1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 2, 5, types, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  for (int mode : {0, 1}) {
    PresolveModel *pm = build(h, mode);
    ASSERT_NE(pm, nullptr);
    // One SOS is enough to make even the LP build use the linked form, though the same model was
    // compressed before the sets were added.
    EXPECT_EQ(pm->compressed, 0);
    ASSERT_EQ(pm->nsos, 2);
    EXPECT_EQ(pm->sosbeg[0], 0);
    EXPECT_EQ(pm->sosbeg[1], 2);
    EXPECT_EQ(pm->sosend[0], 2);
    EXPECT_EQ(pm->sosend[1], 5);
    EXPECT_EQ(pm->sosmemcap, 5);
    // Type 1 marks 0x1, type 2 marks 0x2.
    EXPECT_EQ(pm->colflags[3] & 3, tvk::PCF_SOS1);
    EXPECT_EQ(pm->colflags[4] & 3, tvk::PCF_SOS1);
    for (int j : {0, 1, 2}) EXPECT_EQ(pm->colflags[j] & 3, tvk::PCF_SOS2) << j;
    EXPECT_EQ(rowof(pm, 0).size(), 5u);
  }
}

// A dense m x n matrix with entries 1 + (i + j) % 3.
TVKmodel *dense(PrepTest &t, int m, int n) {
  // The entries run through 1, 2 and 3 and are never zero, so the model has exactly m * n
  // nonzeros. The work scale test depends on that count.
  std::vector<double> a(static_cast<size_t>(m) * n);
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) a[static_cast<size_t>(i) * n + j] = 1 + (i + j) % 3;
  std::string sense(m, '<');
  return t.load(m, n, a, sense.c_str(), std::vector<double>(m, 1.0));
}

TEST_F(PrepModel, WorkScaleGrowsWithTheNonzerosBeyondOneHundredThousand) {
  PresolveModel *small = build(dense(*this, 100, 1000), 0);
  ASSERT_NE(small, nullptr);
  // Exactly 100000 nonzeros is the edge: the scale is still 1.0 there, and ten times as many give
  // sqrt(2). The node pool is the nonzero count plus the 10000 spare nodes.
  EXPECT_EQ(small->nnz, 100000);
  EXPECT_EQ(small->workscale, 1.0);
  EXPECT_EQ(small->nodecap, 100000 + 10000);
  PresolveModel *large = build(dense(*this, 1000, 1000), 0);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->nnz, 1000000);
  EXPECT_DOUBLE_EQ(large->workscale, std::sqrt(2.0));
  EXPECT_EQ(large->spare0, 100000);
}

// x0 + x1 <= 1 over x >= 0: the work of every step of the two builds,
// summed from the charges of each step by hand.
TEST_F(PrepModel, BuildWorkIsTheSumOfItsStepCharges) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1});
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 0);
  // Raw n; 1.5n + m and 2n; the free chain; the compressed build (1 + 3 +
  // 6 + 4 + 16 + 2 + 4 for the failed packing test); senses and counts
  // 1 + 2 + 10; the stacks 27 + 48.
  ASSERT_NE(build(h, 0, &c), nullptr);
  // The total is 10133 and is compared exactly, so changing the charge of a single step in the
  // build shows up here. The 8 is 1.5 * 2 + 1 for the bounds term plus 2 * 2.
  EXPECT_EQ(c.work, 2 + 8 + 9999 + 36 + 13 + 75);
  // With DualReductions 0 no objective granularity is looked for. Raw n
  // twice; 8; 0.5n for the types; the free chain; counts 10, positions 2,
  // nodes 16, row chains 4; senses and counts 13; the stacks 75.
  E(h)->DualReductions = 0;
  // The counter accumulates, so it is reset before the second build; otherwise the 10133 of the
  // first would be added to the 10132 expected below.
  tvk::workcounterinit(&c, 0);
  ASSERT_NE(build(h, 1, &c), nullptr);
  EXPECT_EQ(c.work, 2 + 2 + 8 + 1 + 9999 + 10 + 2 + 16 + 4 + 13 + 75);
}

TEST_F(PrepModel, LazyRowsWithValueMinusOneLeaveOnlyAMipBuild) {
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {3, 1});
  ASSERT_EQ(TVKsetintattrelement(h, "Lazy", 0, -1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *lp = build(h, 0);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->rowcnt[0], 2);
  EXPECT_EQ(lp->nrowsdel, 0);
  PresolveModel *mip = build(h, 1);
  ASSERT_NE(mip, nullptr);
  // A count of -2 marks a row as deleted. The row keeps its index and nrowsdel records the loss,
  // so loops over rows must skip negative counts.
  EXPECT_EQ(mip->rowcnt[0], -2);
  EXPECT_EQ(mip->rowcnt[1], 2);
  EXPECT_EQ(mip->nrowsdel, 1);
  // Deleting the row also takes its entries out of the column lists: each column falls from two
  // entries to one, and column 1 keeps only its -1 in row 1.
  EXPECT_EQ(mip->colcnt[0], 1);
  EXPECT_EQ(mip->colcnt[1], 1);
  EXPECT_EQ(linkedrow(mip, 0), Line{});
  EXPECT_EQ(linkedcol(mip, 1), (Line{{1, -1.0}}));
}

TEST_F(PrepModel, BranchPrioritiesAtTheLimitFlagTheirColumnsInAMipBuild) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {2}, {}, {}, {1, 1, 1}, "BBB");
  const int prio[] = {4, 5, 9};
  ASSERT_EQ(TVKsetintattrarray(h, "BranchPriority", 0, 3, prio), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  // Under the default limit none of the priorities 4, 5 and 9 is high enough to set the flag.
  for (int j = 0; j < 3; j++) EXPECT_EQ(pm->colflags[j] & tvk::PCF_PRIORITY, 0) << j;
  EXPECT_EQ(std::string(pm->coltype, 3), "BBB");
  // The limit itself counts: with 5, priority 4 stays unflagged while 5 and 9 are flagged.
  E(h)->TORV_PAR_MINBPFORBID = 5;
  pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->colflags[0] & tvk::PCF_PRIORITY, 0);
  EXPECT_NE(pm->colflags[1] & tvk::PCF_PRIORITY, 0);
  EXPECT_NE(pm->colflags[2] & tvk::PCF_PRIORITY, 0);
  // An LP build looks at no priority.
  pm = build(h, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->colflags[2] & tvk::PCF_PRIORITY, 0);
  EXPECT_EQ(pm->coltype, nullptr);
}

// minimise 2 x0^2 + 3 x0 x1 + x1: the working model's quadratic form
// 1/2 sum qdiag x^2 + 1/2 sum v x_j x_k must give the same value.
TEST_F(PrepModel, QuadraticObjectiveIsHeldSymmetricallyWithItsMeaning) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {10}, {0, 1, 0});
  const int qr[] = {0, 0}, qc[] = {0, 1};
  const double qv[] = {2, 3};
  ASSERT_EQ(TVKaddqpterms(h, 2, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = build(h, 0);
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(pm->qdiag, nullptr);
  // x2 = 7 has no quadratic term, so a stray entry in its column would change the sum.
  const double x[] = {2, 5, 7};
  double q = 0;
  for (int j = 0; j < 3; j++) {
    // The diagonal term 2 x0^2 needs qdiag 4, giving 0.5 * 4 * 4 = 8 at x0 = 2. The product 3 x0
    // x1 is stored as 3 in both columns, and the two halves give 15 + 15 = 30. The total is 38;
    // the linear cost of x1 is not part of this form.
    q += 0.5 * pm->qdiag[j] * x[j] * x[j];
    for (int p = pm->qbeg[j]; p < pm->qbeg[j] + pm->qcnt[j]; p++) q += 0.5 * pm->qval[p] * x[j] * x[pm->qind[p]];
  }
  EXPECT_DOUBLE_EQ(q, 2 * 4 + 3 * 10);
  EXPECT_EQ(pm->qcnt[0], 1);
  EXPECT_EQ(pm->qcnt[1], 1);
  EXPECT_EQ(pm->qcnt[2], 0);
  EXPECT_EQ(pm->qval[pm->qbeg[0]], pm->qval[pm->qbeg[1]]);
  EXPECT_NE(pm->colflags[0] & tvk::PCF_QOBJ, 0);
  EXPECT_NE(pm->colflags[1] & tvk::PCF_QOBJ, 0);
  EXPECT_EQ(pm->colflags[2] & tvk::PCF_QOBJ, 0);
}

// x0: f = x on [0, 2], 3x - 4 beyond (two segments); x1: f = 2x + 1 (one).
TEST_F(PrepModel, PiecewiseLinearObjectiveKeepsOnlyColumnsOfTwoOrMoreSegments) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {}, {}, {10, 10});
  // Beyond 2 the slope of x0 is (26 - 2) / (10 - 2) = 3 and the intercept 2 - 3 * 2 = -4. For x1
  // the slope is (21 - 1) / 10 = 2 and the intercept 1.
  const double x0[] = {0, 2, 10}, y0[] = {0, 2, 26}, x1[] = {0, 10}, y1[] = {1, 21};
  ASSERT_EQ(TVKsetpwlobj(h, 0, 3, x0, y0), 0);
  ASSERT_EQ(TVKsetpwlobj(h, 1, 2, x1, y1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  for (int mode : {0, 1}) {
    PresolveModel *pm = build(h, mode);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->npwlcols, 1);
    EXPECT_NE(pm->colflags[0] & tvk::PCF_PWL, 0);
    EXPECT_EQ(pm->colflags[1] & tvk::PCF_PWL, 0);
    // Segments are counted, not points: three points make two segments. The assertion also guards
    // the reads at b and b + 1 below.
    ASSERT_EQ(pm->pwlcnt[0], 2);
    EXPECT_EQ(pm->pwlcnt[1], 0);
    int b = pm->pwlbeg[0];
    EXPECT_DOUBLE_EQ(pm->pwlslope[b], 1.0);
    EXPECT_DOUBLE_EQ(pm->pwlicept[b], 0.0);
    EXPECT_DOUBLE_EQ(pm->pwlbrk[b], 2.0);
    EXPECT_DOUBLE_EQ(pm->pwlslope[b + 1], 3.0);
    EXPECT_DOUBLE_EQ(pm->pwlicept[b + 1], -4.0);
    // A single segment is an ordinary linear cost, so its slope moves to obj and its intercept to
    // the objective constant, and the column carries no piecewise data.
    EXPECT_DOUBLE_EQ(pm->obj[1], 2.0);
    EXPECT_DOUBLE_EQ(pm->objconst, 1.0);
  }
}

// qc0: x0 + 2 x1 + x0 x1 + x2^2 >= 3 becomes -x0 - 2 x1 - x0 x1 - x2^2 <= -3.
TEST_F(PrepModel, QuadraticConstraintsAreCopiedAsLessOrEqualWithRoomForTheirProducts) {
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {10});
  const int li[] = {0, 1}, qr[] = {0, 2}, qc[] = {1, 2};
  const double lv[] = {1, 2}, qv[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(h, 2, li, lv, 2, qr, qc, qv, '>', 3, "qc0"), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(M(h)->pdata->numqconstrs, 1);
  PresolveModel *pm = build(h, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->primalonly, 1);
  ASSERT_EQ(pm->nqc, 1);
  EXPECT_EQ(pm->qcorig[0], 0);
  EXPECT_EQ(pm->qcsense[0], '<');
  EXPECT_EQ(pm->qcrhs[0], -3.0);
  EXPECT_EQ(pm->qclinend[0] - pm->qclinbeg[0], 2);
  EXPECT_EQ(pm->qclinbeg[1] - pm->qclinbeg[0], 4);  // two more for the two products
  EXPECT_EQ(pm->qcqend[0] - pm->qcqbeg[0], 2);
  // Turning >= into <= negates the linear part, the products and the right-hand side together;
  // missing one of them would change the constraint.
  EXPECT_EQ(pm->qclinval[pm->qclinbeg[0]], -1.0);
  EXPECT_EQ(pm->qclinval[pm->qclinbeg[0] + 1], -2.0);
  EXPECT_EQ(pm->qcqval[pm->qcqbeg[0]], -1.0);
  EXPECT_EQ(pm->qcqrow[pm->qcqbeg[0] + 1], 2);
  // x0 and x1 occur both linearly and in a product, x2 only in its square, and x3 not at all.
  const int32_t want[] = {tvk::PCF_QCLIN | tvk::PCF_QCQUAD, tvk::PCF_QCLIN | tvk::PCF_QCQUAD, tvk::PCF_QCQUAD, 0};
  for (int j = 0; j < 4; j++) EXPECT_EQ(pm->colflags[j], want[j]) << j;
}

// x0 = max(x1, x2); x3 = 1 -> x0 + x1 <= 1.
TEST_F(PrepModel, ColumnsOfGeneralConstraintsAreFlaggedOnceOrTwice) {
  TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {10}, {}, {}, {10, 10, 10, 1, 10}, "CCCBC");
  const int ops[] = {1, 2}, ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddgenconstrMax(h, "mx", 0, 2, ops, -1e30), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(h, "ind", 3, 1, 2, ind, val, '<', 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->ngenconstrs, 2);
  const int32_t both = tvk::PCF_GENCON | tvk::PCF_GENCON2;
  // The second flag is added to the first, not put in its place. x0 and x1 occur in both
  // constraints, x2 only as an operand of the maximum, x3 only as the binary of the indicator, and
  // x4 in neither.
  const int32_t want[] = {both, both, tvk::PCF_GENCON, tvk::PCF_GENCON, 0};
  for (int j = 0; j < 5; j++) EXPECT_EQ(pm->colflags[j], want[j]) << j;
}

TEST_F(PrepModel, LpSolutionModeFollowsTheSolutionParameters) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1});
  tvk::Env *e = E(h);
  // Mode 1 comes from method 2 or 6 with crossover 0, or from solution target 1; method 2 with
  // default crossover stays at 0. A positive numeric focus gives 2, also with method 2 set.
  struct Case {
    int method, crossover, target, focus, expect;
  } cases[] = {{-1, -1, -1, 0, 0}, {2, 0, -1, 0, 1}, {6, 0, -1, 0, 1}, {2, -1, -1, 0, 0},
               {-1, -1, 1, 0, 1},  {-1, -1, -1, 1, 2}, {2, -1, -1, 2, 2}};
  for (const Case &c : cases) {
    // The environment keeps its values between cases, so each case writes all four parameters; a
    // leftover from the previous one could otherwise decide the result.
    e->Method = c.method;
    e->Crossover = c.crossover;
    e->SolutionTarget = c.target;
    e->NumericFocus = c.focus;
    PresolveModel *pm = build(h, 0);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->lpsolmode, c.expect) << c.method << " " << c.crossover << " " << c.target << " " << c.focus;
    // The MIP build leaves the mode at 0 whatever the parameters say.
    EXPECT_EQ(build(h, 1)->lpsolmode, 0);
  }
}

TEST_F(PrepModel, SettingsCutoffAndLargeBoundsComeFromTheParameters) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1}, {-5, 3}, {-2e6, 0}, {4, 5e6});
  tvk::Env *e = E(h);
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->cutoff, 1e100);
  EXPECT_EQ(pm->steplimit, e->TORV_PAR_PRELIMIT);
  EXPECT_EQ(pm->globalopt, 1);
  EXPECT_EQ(pm->worklimit, 1e100);
  // With default parameters the large bounds arrive unchanged; the limit of 1e6 set below is what
  // turns them into infinite ones.
  EXPECT_EQ(pm->lb[0], -2e6);
  for (int v : pm->verdict) EXPECT_EQ(v, -1);
  e->Cutoff = 7;
  e->OptimalityTarget = 1;
  e->TORV_PAR_PREINFBND = 1e6;
  e->TORV_PAR_PREINFOBJ = 4;
  pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->cutoff, 7.0);
  EXPECT_EQ(pm->globalopt, 0);
  // 5e6 exceeds the limit of 1e6 and becomes 1e30. The finite lower bound 0 of the same column is
  // kept, and its cost of 3 does not fix it.
  EXPECT_EQ(pm->ub[1], 1e30);
  EXPECT_EQ(pm->lb[1], 0.0);
  // The lower bound -2e6 became infinite; then the cost -5 below -4 with an
  // upper bound below 1e5 put the column at that bound.
  EXPECT_EQ(pm->lb[0], 4.0);
  EXPECT_EQ(pm->ub[0], 4.0);
}

TEST_F(PrepModel, SemiContinuousColumnsAreConvertedOnlyInTheMipBuild) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1}, {}, {2, 0}, {5, 1}, "SC");
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  // The lower bound 2 of the semi-continuous column moves to semibound and the column's own lower
  // bound becomes 0, since 0 is also a permitted value. Type C column 1 is not counted.
  EXPECT_EQ(pm->lb[0], 0.0);
  EXPECT_EQ(pm->semibound[0], 2.0);
  EXPECT_EQ(pm->nsemi, 1);
  // The LP build of the same data converts nothing and goes through.
  PresolveModel *lp = build(h, 0);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->lb[0], 2.0);
  EXPECT_EQ(lp->nsemi, 0);
}

TEST(PrepModelMemory, FailedAllocationsLeaveNothingBehind) {
  TVKenv *env = nullptr;
  // This test takes its own environment from the failing allocator instead of the fixture, so that
  // the model's allocations can be counted and made to fail.
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  TVKmodel *h = nullptr;
  // The matrix is given by columns: column 0 holds 1 and 2 in rows 0 and 1, column 1 holds 3 in
  // row 0, and column 2 holds 1 and -1. The quadratic term and the SOS added below bring their
  // arrays into the build as well.
  const int vbeg[] = {0, 2, 3}, vlen[] = {2, 1, 2}, vind[] = {0, 1, 0, 0, 1};
  const double vval[] = {1, 2, 3, 1, -1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {4, 4, 4}, rhs[] = {3, 1};
  ASSERT_EQ(TVKloadmodel(env, &h, "m", 3, 2, 1, 0, obj, "<=", rhs, vbeg, vlen, vind, vval, lb, ub, "CIC", nullptr,
                         nullptr),
            0);
  const int qr[] = {0}, qc[] = {2}, types[] = {1}, sb[] = {0}, si[] = {0, 2};
  const double qv[] = {1}, sw[] = {1, 2};
  ASSERT_EQ(TVKaddqpterms(h, 1, qr, qc, qv), 0);
  ASSERT_EQ(TVKaddsos(h, 1, 2, types, sb, si, sw), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  for (int mode : {0, 1}) {
    bool completed = false;
    long k = 0;
    // Each pass lets a later allocation fail, until a pass meets no failure and the build
    // completes. The bound of 1000 ends the loop if that never happens.
    for (; !completed && k < 1000; k++) {
      long before = failingalloc::live.load();
      failingalloc::countdown = k;
      PresolveModel *pm = nullptr;
      int rc = tvk::buildpresolvemodel(model, nullptr, mode, nullptr, &pm);
      // Disarming reports whether the failure was triggered, and does so before anything else
      // allocates or frees. A pass without one must have succeeded.
      completed = !failingalloc::disarm();
      if (completed) {
        ASSERT_EQ(rc, 0);
        ASSERT_NE(pm, nullptr);
        tvk::freepresolvemodel(model->env, &pm);
        EXPECT_EQ(pm, nullptr);
      } else {
        // A failed build returns the out-of-memory code and hands back no partial record, so the
        // caller has nothing to free.
        EXPECT_EQ(rc, 10001) << "allocation " << k;
        EXPECT_EQ(pm, nullptr);
      }
      // The live count must return to its value before the pass on both paths: after a failure the
      // build has released its own arrays, after a success freepresolvemodel has.
      EXPECT_EQ(failingalloc::live.load(), before) << "allocation " << k;
    }
    EXPECT_TRUE(completed);
    // k counts the passes including the successful last one, so more than 40 means at least 40
    // different allocations failed in turn.
    EXPECT_GT(k, 40);  // every array of the record was tried
  }
  TVKfreemodel(h);
  TVKfreeenv(env);
}

}  // namespace
