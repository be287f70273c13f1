// Conversions the MIP build of the working model makes on the way:
// semi-continuous and semi-integer columns, the move of a lone quadratic
// constraint with a private free column, and the objective granularity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mipwork.h"
#include "mipfinfixture.h"
#include "model/warmstart.h"
#include "presolve/redlog.h"

namespace {

using namespace mipfintest;

using tvk::PCF_QOBJ;
using tvk::PCF_SEMI;

struct BuildConv : MipFinTest {
  // Records of one type, newest first.
  template <class T> std::vector<const T *> records(const tvk::PresolveModel *pm, int type) {
    std::vector<const T *> out;
    for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == type) out.push_back(static_cast<const T *>(r->payload));
    return out;
  }
  // One row over n columns with the given bounds and types.
  TVKmodel *onerow(std::vector<double> lb, std::vector<double> ub, const char *types) {
    int n = static_cast<int>(lb.size());
    std::vector<double> a(n, 1.0);
    return load(1, n, a, "<", {1000}, std::vector<double>(n, 0.0), lb, ub, types);
  }
};

TEST_F(BuildConv, SemiContinuousColumnsHoldTheirNonzeroPartAboveZero) {
  TVKmodel *h = onerow({3, -4, 5, 2.5, -10}, {10, 7, 4, 9, -2}, "SSSNS");
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  struct Want {
    char type;
    double lb, ub, semibound;
    bool flag;
  } want[] = {{'C', 0, 10, 3, true}, {'C', -4, 7, 0, false}, {'C', 0, 0, 0, false}, {'I', 0, 9, 3, true},
              {'C', 0, 10, 2, true}};
  for (int j = 0; j < 5; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(pm->coltype[j], want[j].type);
    EXPECT_EQ(pm->lb[j], want[j].lb);
    EXPECT_EQ(pm->ub[j], want[j].ub);
    EXPECT_EQ(pm->semibound[j], want[j].semibound);
    EXPECT_EQ((pm->colflags[j] & PCF_SEMI) != 0, want[j].flag);
  }
  ASSERT_EQ(pm->nsemi, 3);
  EXPECT_EQ(pm->semicols[0], 0);
  EXPECT_EQ(pm->semicols[1], 3);
  EXPECT_EQ(pm->semicols[2], 4);
  // The negative part was negated with a type-9 record: x = -x'.
  auto xf = records<tvk::RedColXform>(pm, tvk::RED_COLXFORM);
  ASSERT_EQ(xf.size(), 1u);
  EXPECT_EQ(xf[0]->col, 4);
  EXPECT_EQ(xf[0]->scale, -1.0);
  EXPECT_EQ(xf[0]->shift, 0.0);
  EXPECT_EQ(linkedcol(pm, 4), (Line{{0, -1}}));
  // Postsolve maps the presolved values back: x4' = 5 is x4 = -5.
  tvk::Model *M = PrepTest::M(h);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  ASSERT_NE(M->presolved, nullptr);
  std::vector<double> pre(M->presolved->pdata->numvars, 1.0), out(5);
  double kept[5] = {4, -1, 0, 3, 5};
  ASSERT_GE(pre.size(), 5u);
  std::copy(kept, kept + 5, pre.begin());
  ASSERT_EQ(tvk::uncrushsol(M, pre.data(), out.data(), 5), 0);
  EXPECT_EQ(out, (std::vector<double>{4, -1, 0, 3, -5}));
}

// A column held by a general constraint is not negated: a new column
// k = -x carries the semi-continuity, tied to it by x + k = 0.
TEST_F(BuildConv, NegativePartOfAFlaggedColumnMovesToANewColumn) {
  TVKmodel *h = onerow({-10, 0, 0}, {-2, 5, 5}, "SCC");
  int vars[1] = {1};
  ASSERT_EQ(TVKaddgenconstrMax(h, "m", 2, 1, vars, 0.0), 0);
  ASSERT_EQ(TVKaddgenconstrMax(h, "n", 0, 1, vars, -20.0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->ncols, 4);
  int k = 3;
  EXPECT_EQ(pm->lb[0], -10.0);
  EXPECT_EQ(pm->ub[0], 0.0);
  EXPECT_EQ(pm->semibound[0], 0.0);
  EXPECT_EQ(pm->colflags[0] & PCF_SEMI, 0);
  EXPECT_EQ(pm->lb[k], 0.0);
  EXPECT_EQ(pm->ub[k], 10.0);
  EXPECT_EQ(pm->semibound[k], 2.0);
  EXPECT_EQ(pm->colflags[k], PCF_SEMI);
  ASSERT_EQ(pm->nsemi, 1);
  EXPECT_EQ(pm->semicols[0], k);
  int r = pm->nrows - 1;
  EXPECT_EQ(pm->sense[r], '=');
  EXPECT_EQ(pm->rhs[r], 0.0);
  EXPECT_EQ(linkedrow(pm, r), (Line{{0, 1}, {k, 1}}));
  EXPECT_TRUE(records<tvk::RedColXform>(pm, tvk::RED_COLXFORM).empty());
}

struct QcCase {
  double tcost;
  int quads;  // quadratic constraints in the model
  bool moved, toobjective;
  double tlb = -1e30;
};

// x^2 + y^2 - t <= 0 with t free and in no row: with cost 1 the constraint
// moves into the objective (t = x^2 + y^2 at an optimum), with cost -1 it is
// dropped (the model is unbounded in t either way); a second quadratic
// constraint keeps it. A lower bound 0 on t is implied by the constraint
// (t >= x^2 + y^2 >= 0) and does not stop the move; a lower bound 1 does.
TEST_F(BuildConv, LoneQuadraticConstraintWithAPrivateFreeColumn) {
  for (QcCase c : {QcCase{1, 1, true, true}, QcCase{-1, 1, true, false}, QcCase{1, 2, false, false},
                   QcCase{1, 1, true, true, 0.0}, QcCase{1, 1, false, false, 1.0}}) {
    SCOPED_TRACE(std::to_string(c.tcost) + " " + std::to_string(c.tlb));
    TVKmodel *h = load(1, 3, {1, 1, 0}, "<", {5}, {0, 0, c.tcost}, {0, 0, c.tlb}, {3, 3, 1e30}, "CCC");
    int lind[1] = {2}, qrow[2] = {0, 1}, qcol[2] = {0, 1};
    double lval[1] = {-1}, qval[2] = {1, 1};
    for (int q = 0; q < c.quads; q++) ASSERT_EQ(TVKaddqconstr(h, 1, lind, lval, 2, qrow, qcol, qval, '<', 0, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    tvk::PresolveModel *pm = buildmip(h);
    ASSERT_NE(pm, nullptr);
    auto defs = records<tvk::RedQuadDef>(pm, tvk::RED_QUADDEF);
    if (!c.moved) {
      EXPECT_EQ(pm->nqc, c.quads);
      EXPECT_TRUE(defs.empty());
      continue;
    }
    EXPECT_EQ(pm->nqc, 0);
    EXPECT_EQ(pm->qccap, 0);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0]->col, 2);
    EXPECT_EQ(defs[0]->nlin, 0);
    ASSERT_EQ(defs[0]->nquad, 2);
    EXPECT_EQ(defs[0]->qval[0], 1.0);
    EXPECT_EQ(defs[0]->qval[1], 1.0);
    EXPECT_EQ(defs[0]->constant, 0.0);
    if (c.toobjective) {
      ASSERT_NE(pm->qdiag, nullptr);
      EXPECT_EQ(pm->qdiag[0], 2.0);  // 1/2 qdiag x^2 = x^2
      EXPECT_EQ(pm->qdiag[1], 2.0);
      EXPECT_EQ(pm->obj[2], 0.0);
      EXPECT_TRUE(pm->colflags[0] & PCF_QOBJ);
      EXPECT_TRUE(pm->colflags[1] & PCF_QOBJ);
    } else {
      EXPECT_EQ(pm->qdiag, nullptr);
      EXPECT_EQ(pm->obj[2], -1.0);
    }
  }
}

// Postsolve sets t from the type-16 record: x = 1, y = 2 give t = 5.
TEST_F(BuildConv, PostsolveDefinesTheMovedColumn) {
  TVKmodel *h = load(1, 3, {1, 1, 0}, "<", {5}, {0, 0, 1}, {0, 0, -1e30}, {3, 3, 1e30}, "CCC");
  int lind[1] = {2}, qrow[2] = {0, 1}, qcol[2] = {0, 1};
  double lval[1] = {-1}, qval[2] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(h, 1, lind, lval, 2, qrow, qcol, qval, '<', 0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  tvk::Model *M = PrepTest::M(h);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  ASSERT_NE(M->presolved, nullptr);
  ASSERT_EQ(M->presolved->pdata->numvars, 3);
  std::vector<double> pre = {1, 2, 0}, out(3);
  ASSERT_EQ(tvk::uncrushsol(M, pre.data(), out.data(), 3), 0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(out[2], 5.0);
}

struct GranCase {
  const char *name;
  std::vector<double> obj;
  std::vector<double> lb, ub;
  const char *types;
  std::vector<double> a;  // 2 rows over the columns
  const char *sense;
  double gran;
};

// Integer columns with costs 2, 4, 6 give step 2. A continuous column with
// cost 4 defined by an integral equation with unit coefficient keeps it; one
// with cost 1 in an inequality only, with a fractional bound, ends the
// analysis.
TEST_F(BuildConv, ObjectiveGranularity) {
  std::vector<GranCase> cases = {
      {"Integers", {2, 4, 6, 0}, {0, 0, 0, 0}, {9, 9, 9, 9}, "IIIC", {1, 1, 1, 1, 1, -1, 0, 0}, "<<", 2},
      {"DefinedContinuous", {2, 4, 6, 4}, {0, 0, 0, 0}, {9, 9, 9, 9}, "IIIC", {1, 1, 1, 0, 1, 1, 0, -1}, "<=", 2},
      {"FreeContinuous", {2, 4, 6, 1}, {0, 0, 0, 0}, {9, 9, 9, 2.5}, "IIIC", {1, 1, 1, 1, 1, -1, 0, 0}, "<<", 0},
      {"NonIntegralSide", {2, 4, 6, 4}, {0, 0, 0, 0}, {9, 9, 9, 9}, "IIIC", {1, 1, 1, 0, 1, 1, 0, -1}, "<=", 0},
  };
  for (const GranCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> rhs = {10, std::string(c.name) == "NonIntegralSide" ? 0.5 : 0.0};
    TVKmodel *h = load(2, 4, c.a, c.sense, rhs, c.obj, c.lb, c.ub, c.types);
    tvk::PresolveModel *pm = buildmip(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_DOUBLE_EQ(pm->objgran, c.gran);
    EXPECT_EQ(pm->objgranoff, 0.0);
  }
}

// A fixed column's cost goes into the offset.
TEST_F(BuildConv, ObjectiveGranularityOffset) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {10}, {2, 4, 0.5}, {0, 0, 3}, {9, 9, 3}, "IIC");
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_DOUBLE_EQ(pm->objgran, 2.0);
  EXPECT_DOUBLE_EQ(pm->objgranoff, 1.5);
}

// The granularity stays with the presolved model, and the search's set-up
// takes it where the presolved objective alone shows none: the continuous
// column with cost 4 equals x0 + x1.
TEST_F(BuildConv, TheSearchTakesTheGranularityPresolveFound) {
  TVKmodel *h = load(2, 4, {1, 1, 1, 0, 1, 1, 0, -1}, "<=", {10, 0}, {2, 4, 6, 4}, {0, 0, 0, 0}, {9, 9, 9, 9},
                     "IIIC");
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  tvk::Model *M = PrepTest::M(h);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  ASSERT_NE(M->presolved, nullptr);
  const tvk::ProblemData *pd = M->presolved->pdata;
  EXPECT_EQ(pd->objgran, 2.0);
  EXPECT_EQ(pd->objgranoff, 0.0);
  tvk::MipWork *w = nullptr;
  ASSERT_EQ(tvk::mipworkinit(M, nullptr, 0, &w, nullptr), 0);
  ASSERT_EQ(tvk::computeobjgranularity(w), 0);
  EXPECT_EQ(w->objgran, 2.0);
  EXPECT_EQ(w->objintcount, -1);
  tvk::freemipwork(tvk::mipenv(w), &w);
}

// The marked column range: its columns carry flag 0x800 in the working
// model, the record keeps the range as given, and the presolved model gets
// it as the first kept column in it and the number of kept columns in it.
TEST_F(BuildConv, TheMarkedRangeFollowsTheKeptColumns) {
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {10}, {1, 1, 1, 1}, {}, {5, 5, 5, 5}, "IIII");
  tvk::Model *M = PrepTest::M(h);
  M->pdata->markbeg = 2;
  M->pdata->marklen = 2;
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->nmarked, 2);
  for (int j = 0; j < 4; j++) EXPECT_EQ((pm->colflags[j] & tvk::PCF_MARKED) != 0, j >= 2) << j;
  ASSERT_EQ(tvk::prepfixcol(E(h), pm, 0, 1, 0.0, 1e30), 0);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  ASSERT_NE(M->presolved, nullptr);
  EXPECT_EQ(M->presolverec->markbeg, 2);
  EXPECT_EQ(M->presolverec->marklen, 2);
  const tvk::ProblemData *pd = M->presolved->pdata;
  ASSERT_EQ(pd->numvars, 3);
  EXPECT_EQ(pd->markbeg, 1);
  EXPECT_EQ(pd->marklen, 2);
}

// A MIP's start values reach the presolved model: kept columns and rows
// take theirs, the indicator column and rows of the semi-continuous column
// start at 0.
TEST_F(BuildConv, StartValuesReachThePresolvedModel) {
  TVKmodel *h = load(2, 3, {1, 1, 1, 1, -1, 0}, "<<", {20, 4}, {1, 2, 3}, {0, 0, 3}, {9, 9, 10}, "IIS");
  double pstart[3] = {1, 2, 3}, dstart[2] = {-0.5, -1.5};
  ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 3, pstart), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, 2, dstart), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  tvk::Model *M = PrepTest::M(h);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  ASSERT_NE(M->presolved, nullptr);
  const tvk::ProblemData *pd = M->presolved->pdata;
  ASSERT_EQ(pd->numvars, 4);  // the indicator of x2 comes last
  ASSERT_EQ(pd->numconstrs, 4);
  const tvk::WarmStart *ws = M->presolved->warmstart;
  ASSERT_NE(ws, nullptr);
  ASSERT_NE(ws->start, nullptr);
  EXPECT_EQ(ws->count, 8);
  EXPECT_EQ(ws->startkind, 2);
  EXPECT_EQ(std::vector<double>(ws->start, ws->start + 8), (std::vector<double>{1, 2, 3, 0, -0.5, -1.5, 0, 0}));
}

}  // namespace
