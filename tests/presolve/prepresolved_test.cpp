// The presolved model and the presolve record built from a working model:
// a working model without reductions gives the same model; maps, counts and
// the objective constant; the columns and rows presolve adds (split-row
// slacks, equality slacks, indicators of semi-continuous columns); the
// quadratic objective; and the failure paths, which leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "handmodel.h"
#include "model/model.h"
#include "model/pdata.h"
#include "postfixture.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace {

using tvktest::HandLp;
using tvktest::HandModel;
using tvktest::internal;

// r0: x0 + 2 x1 <= 4; r1: 3 x0 - x2 >= -1; r2: x1 + x2 + x3 = 2; r3: x3 <= 9.
HandLp four() {
  HandLp lp;
  lp.m = 4;
  lp.n = 4;
  lp.a = {1, 2, 0, 0, 3, 0, -1, 0, 0, 1, 1, 1, 0, 0, 0, 1};
  lp.rhs = {4, -1, 2, 9};
  lp.sense = "<>=<";
  lp.lb = {0, -1, 0, 0};
  lp.ub = {10, 10, 1e30, 5};
  lp.obj = {1, -1, 2, 0};
  return lp;
}

struct PrepResolved : tvktest::PostFixture {};

TEST_F(PrepResolved, AWorkingModelWithoutReductionsGivesTheSameModel) {
  for (bool compressed : {false, true}) {
    HandLp lp = four();
    TVKmodel *m = load(lp);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    tvk::Model *M = internal(m);
    HandModel hm(env, lp, compressed);
    hm.pm.objconst = 2.5;
    tvk::Arena *arena = hm.pm.logarena;
    ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
    ASSERT_NE(M->presolved, nullptr);
    const tvk::ProblemData *a = M->pdata, *b = M->presolved->pdata;
    ASSERT_EQ(b->numvars, a->numvars);
    ASSERT_EQ(b->numconstrs, a->numconstrs);
    ASSERT_EQ(b->numnz, a->numnz);
    EXPECT_EQ(b->modelsense, a->modelsense);
    EXPECT_EQ(b->objcon, 2.5);
    for (int j = 0; j < a->numvars; j++) {
      EXPECT_EQ(b->obj[j], a->obj[j]);
      EXPECT_EQ(b->lb[j], a->lb[j]);
      EXPECT_EQ(b->ub[j], a->ub[j]);
      EXPECT_EQ(b->vtype[j], 'C');
      EXPECT_EQ(b->boundstate[j], a->boundstate[j]);
      ASSERT_EQ(b->vlen[j], a->vlen[j]);
      for (int k = 0; k < a->vlen[j]; k++) {
        EXPECT_EQ(b->vind[b->vbeg[j] + k], a->vind[a->vbeg[j] + k]);
        EXPECT_EQ(b->vval[b->vbeg[j] + k], a->vval[a->vbeg[j] + k]);
      }
    }
    for (int i = 0; i < a->numconstrs; i++) {
      EXPECT_EQ(b->rhs[i], a->rhs[i]);  // '>' rows stay negated, held as '<'
      EXPECT_EQ(b->sense[i], a->sense[i] == '>' ? '<' : a->sense[i]);
    }
    const tvk::PresolveRec *rec = M->presolverec;
    ASSERT_NE(rec, nullptr);
    for (int j = 0; j < 4; j++) EXPECT_EQ(rec->colmap[j], j);
    for (int i = 0; i < 4; i++) EXPECT_EQ(rec->rowmap[i], i);
    EXPECT_EQ(rec->keptcols, 4);
    EXPECT_EQ(rec->totalcols, 4);
    EXPECT_EQ(rec->precols, 4);
    EXPECT_EQ(rec->prerows, 4);
    EXPECT_EQ(rec->origcols, 4);
    EXPECT_EQ(rec->mapcols, 4);
    EXPECT_EQ(rec->nred, -1);
    EXPECT_EQ(rec->infinity, 1e30);
    EXPECT_EQ(rec->objconst, 2.5);
    EXPECT_EQ(tvk::presolveobjconst(env, rec), 2.5);
    // The log and the maps moved into the record.
    EXPECT_EQ(rec->arena, arena);
    EXPECT_EQ(hm.pm.logarena, nullptr);
    EXPECT_EQ(hm.pm.colmap, nullptr);
    EXPECT_EQ(hm.pm.rowmap, nullptr);
    // The presolved model solves to the original optimum plus the constant
    // (an optimisation of the model itself drops its presolved model).
    double want = 0, got = 0;
    ASSERT_EQ(TVKoptimize(tvktest::handle(M->presolved)), 0);
    ASSERT_EQ(TVKgetdblattr(tvktest::handle(M->presolved), "ObjVal", &got), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &want), 0);
    EXPECT_NEAR(got - 2.5, want, 1e-9);
  }
}

TEST_F(PrepResolved, RemovedRowsAndColumnsLeaveTheirCodesInTheMaps) {
  HandLp lp = four();
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 1, 0.0), 0);
  hm.removecol(1, -2);
  hm.removecol(3, -(2 + 3));
  hm.removerow(2, -3);
  hm.removerow(3, -1);
  hm.pm.nbndtight = 7;
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  const tvk::PresolveRec *rec = M->presolverec;
  EXPECT_EQ(std::vector<int32_t>(rec->colmap, rec->colmap + 4), (std::vector<int32_t>{0, -2, 1, -5}));
  EXPECT_EQ(std::vector<int32_t>(rec->rowmap, rec->rowmap + 4), (std::vector<int32_t>{0, 1, -3, -1}));
  EXPECT_EQ(rec->counters[0], 7);
  EXPECT_EQ(rec->counters[4], 1);
  EXPECT_EQ(tvk::redlogcount(rec->head), 1);
  const tvk::ProblemData *b = M->presolved->pdata;
  ASSERT_EQ(b->numvars, 2);
  ASSERT_EQ(b->numconstrs, 2);
  EXPECT_EQ(b->numnz, 3);  // x0 in rows 0 and 1, x2 in row 1
  EXPECT_EQ(b->vlen[1], 1);
  EXPECT_EQ(b->vind[b->vbeg[1]], 1);
  EXPECT_EQ(b->vval[b->vbeg[1]], 1.0);  // -x2 in the negated '>' row
  EXPECT_EQ(b->obj[1], 2.0);
}

TEST_F(PrepResolved, SplitRowsGetARangeSlackAfterTheKeptColumns) {
  // Row 0 and the added x0 + 2 x1 >= 1 hold the activity of x0 + 2 x1 in
  // [1, 4]: the build keeps row 0 as an equality with a range slack.
  HandLp lp = four();
  lp.m = 5;
  for (double v : {1.0, 2.0, 0.0, 0.0}) lp.a.push_back(v);
  lp.rhs.push_back(1.0);
  lp.sense += '>';
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  HandModel hm(env, lp);
  hm.pm.nsplit = 1;  // the range the parallel rows counted
  tvk::prepcomputeactivity(&hm.pm, env, 0, nullptr);
  std::vector<double> zero(8, 0.0);
  hm.pm.accum = zero.data();
  ASSERT_EQ(tvk::createpresolvestacks(env, &hm.pm, &hm.pm.stacks), 0);
  ASSERT_EQ(tvk::prepkeepsplitrows(env, &hm.pm), 1);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  const tvk::PresolveRec *rec = M->presolverec;
  EXPECT_EQ(rec->nsplit, 1);
  EXPECT_EQ(rec->keptcols, 4);
  EXPECT_EQ(rec->totalcols, 5);
  const tvk::ProblemData *b = M->presolved->pdata;
  ASSERT_EQ(b->numvars, 5);
  EXPECT_EQ(b->lb[4], 0.0);
  EXPECT_EQ(b->ub[4], 3.0);
  ASSERT_EQ(b->vlen[4], 1);
  EXPECT_EQ(b->vind[b->vbeg[4]], 0);
  EXPECT_EQ(b->numnz, M->pdata->numnz - 1);
  EXPECT_LT(hm.pm.rowcnt[4], 0);
  // Not kept in a sub-solve or when switched off.
  env->TORV_PAR_PRESPLITROWS = 0;
  EXPECT_EQ(tvk::prepkeepsplitrows(env, &hm.pm), 0);
  env->TORV_PAR_PRESPLITROWS = -1;
  env->subsolve = 1;
  EXPECT_EQ(tvk::prepkeepsplitrows(env, &hm.pm), 0);
  env->subsolve = 0;
  tvk::envfree(env, hm.pm.splitrow);
  tvk::envfree(env, hm.pm.splitlow);
  tvk::freepresolvestacks(&hm.pm.stacks, env);
}

TEST_F(PrepResolved, EqualitySlacksFromTheFirstCandidateRows) {
  // Seven '<' rows with entries and one equality: a MIP build with
  // TORV_PAR_PREMAKEEQ 0.5 turns the first three into equalities.
  HandLp lp;
  lp.m = 8;
  lp.n = 2;
  for (int i = 0; i < 8; i++) lp.a.insert(lp.a.end(), {1.0, static_cast<double>(i)});
  lp.rhs = std::vector<double>(8, 20.0);
  lp.sense = "<=<<<<<<";
  lp.lb = {0, 0};
  lp.ub = {1, 1};
  lp.obj = {1, 1};
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  M->env->TORV_PAR_PREMAKEEQ = 0.5;
  HandModel hm(env, lp, false, 1);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  const tvk::PresolveRec *rec = M->presolverec;
  EXPECT_EQ(rec->neqslack, 3);
  const tvk::ProblemData *b = M->presolved->pdata;
  ASSERT_EQ(b->numvars, 5);
  EXPECT_EQ(std::string(b->sense, b->sense + 8), "====<<<<");  // row 1 was one already
  std::vector<int> slackrows;
  for (int c = 2; c < 5; c++) {
    EXPECT_EQ(b->ub[c], 1e30);
    slackrows.push_back(b->vind[b->vbeg[c]]);
  }
  EXPECT_EQ(slackrows, (std::vector<int>{0, 2, 3}));
  // One type-15 record per slack on the record itself, newest first.
  int k = 0;
  for (const tvk::ReductionRec *r = rec->head; r; r = r->next, k++) {
    ASSERT_EQ(r->type, tvk::RED_EQSLACK);
    auto *p = static_cast<const tvk::RedEqSlack *>(r->payload);
    EXPECT_EQ(p->prescol, 4 - k);
    EXPECT_EQ(p->side, 20.0);
  }
  EXPECT_EQ(k, 3);
}

TEST_F(PrepResolved, SemiContinuousColumnsGetIndicators) {
  // Three semi-continuous columns: bound 1e-6 (no indicator), upper 50 (two
  // rows), upper 1e6 (one row and an SOS of type 1).
  HandLp lp;
  lp.m = 1;
  lp.n = 3;
  lp.a = {1, 1, 1};
  lp.rhs = {100};
  lp.sense = "<";
  lp.lb = {0, 0, 0};
  lp.ub = {10, 50, 1e6};
  lp.obj = {1, 1, 1};
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  HandModel hm(env, lp, false, 1);
  std::vector<int32_t> semicols = {0, 1, 2};
  std::vector<double> semibound = {1e-6, 2.0, 3.0};
  for (int j = 0; j < 3; j++) hm.colflags[j] = tvk::PCF_SEMI;
  hm.pm.nsemi = 3;
  hm.pm.semicols = semicols.data();
  hm.pm.semibound = semibound.data();
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  const tvk::PresolveRec *rec = M->presolverec;
  EXPECT_EQ(rec->totalcols, 5);
  std::vector<std::pair<int, int>> inds;
  for (const tvk::ReductionRec *r = rec->head; r; r = r->next) {
    ASSERT_EQ(r->type, tvk::RED_SEMIIND);
    auto *p = static_cast<const tvk::RedSemiInd *>(r->payload);
    inds.emplace_back(p->col, p->prescol);
  }
  EXPECT_EQ(inds, (std::vector<std::pair<int, int>>{{2, 4}, {1, 3}}));
  const tvk::ProblemData *b = M->presolved->pdata;
  ASSERT_EQ(b->numvars, 5);
  ASSERT_EQ(b->numconstrs, 1 + 2 + 1);
  EXPECT_EQ(b->vtype[3], 'B');
  EXPECT_EQ(b->vtype[4], 'B');
  EXPECT_EQ(b->numbin, 2);
  // Two-row kind of x1 (u 50, l 2): x1 - 50 z <= 0 and -x1 + 2 z <= 0.
  auto entry = [&](int col, int row) {
    for (int64_t k = b->vbeg[col]; k < b->vbeg[col] + b->vlen[col]; k++)
      if (b->vind[k] == row) return b->vval[k];
    return 0.0;
  };
  EXPECT_EQ(entry(1, 1), 1.0);
  EXPECT_EQ(entry(3, 1), -50.0);
  EXPECT_EQ(entry(1, 2), -1.0);
  EXPECT_EQ(entry(3, 2), 2.0);
  EXPECT_EQ(b->rhs[1], 0.0);
  // One-row kind of x2 (l 3): -x2 - 3 z <= -3 with the SOS {x2, z}.
  EXPECT_EQ(entry(2, 3), -1.0);
  EXPECT_EQ(entry(4, 3), -3.0);
  EXPECT_EQ(b->rhs[3], -3.0);
  ASSERT_EQ(b->numsos, 1);
  EXPECT_EQ(b->sostype[0], 1);
  EXPECT_EQ(b->sosind[0], 2);
  EXPECT_EQ(b->sosind[1], 4);
  EXPECT_EQ(b->soswt[1], 2.0);
}

TEST_F(PrepResolved, QuadraticObjectiveDropsTinyDiagonalEntries) {
  HandLp lp = four();
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  HandModel hm(env, lp);
  std::vector<double> qdiag = {-1e-11, 1e-12, 1e-14, 4.0};
  // One off-diagonal pair (0, 3) held as 1.5 in both lists.
  std::vector<int32_t> qbeg = {0, 1, 1, 1, 2}, qcnt = {1, 0, 0, 1}, qind = {3, 0};
  std::vector<double> qval = {1.5, 1.5};
  hm.pm.qdiag = qdiag.data();
  hm.pm.qbeg = qbeg.data();
  hm.pm.qcnt = qcnt.data();
  hm.pm.qind = qind.data();
  hm.pm.qval = qval.data();
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  const tvk::ProblemData *b = M->presolved->pdata;
  // Column by column: the pair (0, 3) at twice its working value, then the
  // kept diagonal entries 1e-12 and 4.
  ASSERT_EQ(b->numqnz, 3);
  EXPECT_EQ(b->qrow[0], 0);
  EXPECT_EQ(b->qcol[0], 3);
  EXPECT_EQ(b->qval[0], 3.0);
  EXPECT_EQ(b->qrow[1], 1);
  EXPECT_EQ(b->qcol[1], 1);
  EXPECT_EQ(b->qval[1], 1e-12);
  EXPECT_EQ(b->qval[2], 4.0);
}

TEST_F(PrepResolved, ARebuildReplacesTheRecordAndTheModel) {
  HandLp lp = four();
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  tvk::Model *M = internal(m);
  HandModel first(env, lp);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &first.pm, nullptr), 0);
  HandModel second(env, lp);
  second.removecol(0, -1);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &second.pm, nullptr), 0);
  EXPECT_EQ(M->presolverec->keptcols, 3);
  EXPECT_EQ(M->presolved->pdata->numvars, 3);
  tvk::PresolveRec *none = nullptr;
  tvk::freepresolverec(env, &none);
  tvk::freepresolverec(env, nullptr);
  EXPECT_EQ(tvk::presolveobjconst(env, nullptr), 0.0);
}

TEST(PrepResolvedMemory, AFailedBuildLeavesNothingAttachedAndNothingAllocated) {
  tvktest::FailEnv fe;
  TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  int baseline = fe.alloc.live;
  HandLp lp = four();
  std::vector<int> beg = {0, 2, 4, 6}, len = {2, 2, 2, 2}, ind = {0, 1, 0, 2, 1, 2, 2, 3};
  std::vector<double> val = {1, 3, 2, 1, -1, 1, 1, 1};
  int failures = 0;
  for (int budget = 0;; budget++) {
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKloadmodel(h, &m, "lp", lp.n, lp.m, 1, 0.0, lp.obj.data(), lp.sense.data(), lp.rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lp.lb.data(), lp.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    tvk::Model *M = internal(m);
    int rc;
    {
      HandModel hm(fe.env, lp);
      ASSERT_EQ(tvk::redlogfixcol(fe.env, &hm.pm, 1, 0.0), 0);
      hm.removecol(1, -2);
      fe.alloc.remaining = budget;
      rc = tvk::buildpresolvedmodel(M, &hm.pm, nullptr);
      fe.alloc.remaining = -1;
    }
    if (rc == 0) {
      EXPECT_NE(M->presolved, nullptr);
      EXPECT_NE(M->presolverec, nullptr);
      TVKfreemodel(m);
      EXPECT_EQ(fe.alloc.live, baseline);
      break;
    }
    failures++;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << budget;
    EXPECT_EQ(M->presolved, nullptr) << budget;
    EXPECT_EQ(M->presolverec, nullptr) << budget;
    TVKfreemodel(m);
    EXPECT_EQ(fe.alloc.live, baseline) << budget;
    ASSERT_LT(budget, 500);
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
