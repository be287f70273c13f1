// Postsolve of LP results: small LPs reduced by hand through the reduction
// log, the presolved model solved, and the postsolved values, duals and
// reduced costs checked against the optimality conditions of the original
// LP; the mapped basis re-solves the original without an iteration. Also
// the status mapping, the violation check, the model that presolve
// emptied, the LP start crush, warm starts and dual-form results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "derived/derived.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/sopt.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "postfixture.h"
#include "presolve/lppost.h"
#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"

namespace {

using tvktest::expectoptimal;
using tvktest::handle;
using tvktest::HandLp;
using tvktest::HandModel;
using tvktest::internal;
using tvktest::LpSol;

// min -3 x0 - 2 x1 - 4 x2 + x3
// r0: x0 + x1 + 2 x2 <= 4; r1: 2 x0 + 3 x2 + x3 <= 5;
// r2: 2 x0 + x1 + 3 x2 >= 1; r3: x0 - x1 + x3 = 0.5; 0 <= x <= 10 (x3 <= 2).
HandLp mixed() {
  HandLp lp;
  lp.m = 4;
  lp.n = 4;
  lp.a = {1, 1, 2, 0, 2, 0, 3, 1, 2, 1, 3, 0, 1, -1, 0, 1};
  lp.rhs = {4, 5, 1, 0.5};
  lp.sense = "<<>=";
  lp.lb = {0, 0, 0, 0};
  lp.ub = {10, 10, 10, 2};
  lp.obj = {-3, -2, -4, 1};
  return lp;
}

int basiscode(int s) {
  if (s >= 0) return 0;
  if (s == -4) return -1;
  if (s == -5) return -2;
  return s < -3 ? -3 : s;
}

struct LpPost : tvktest::PostFixture {
  // Builds the presolved model of the hand-reduced working model, solves
  // it to optimality and maps its basis and values back (n + rows entries
  // each).
  void solveanduncrush(tvk::Model *M, HandModel &hm, std::vector<int32_t> &basis, std::vector<double> &xs,
                       std::vector<double> &dy) {
    ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
    tvk::Model *pre = M->presolved;
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(TVKoptimize(handle(pre)), 0);
    ASSERT_EQ(pre->status, 2);
    ASSERT_EQ(tvk::savelpsolution(pre), 0);
    const tvk::PresolveRec *rec = M->presolverec;
    ASSERT_EQ(tvk::uncrushlpbasis(M, M->pdata, pre->lpwork, rec->maprows, rec->mapcols, rec, basis.data(),
                                  xs.data(), dy.data(), pre->pdata),
              0);
  }
  // The same, then postsolves into the model, and checks the postsolved
  // answer and the mapped basis against the original LP.
  void postsolveandcheck(TVKmodel *m, HandModel &hm, const HandLp &lp, int objsense, double want) {
    tvk::Model *M = internal(m);
    // The mapped basis first: postsolvelp does not need the working record.
    int n = lp.n, rows = lp.m;
    std::vector<int32_t> basis(n + rows);
    std::vector<double> xs(n + rows), dy(n + rows);
    ASSERT_NO_FATAL_FAILURE(solveanduncrush(M, hm, basis, xs, dy));
    int basic = 0;
    for (int s : basis) basic += s >= 0;
    EXPECT_EQ(basic, rows);
    ASSERT_EQ(tvk::postsolvelp(M, 1, nullptr), 0);
    LpSol got = read(m, n, rows, false);
    ASSERT_EQ(got.status, 2);
    expectoptimal(lp, objsense, got, want);
    for (int j = 0; j < n; j++) EXPECT_NEAR(xs[j], got.x[j], 1e-7) << "basis value " << j;
    // The mapped basis is optimal for the original LP.
    std::vector<int> vb(n), cb(rows);
    for (int j = 0; j < n; j++) vb[j] = basiscode(basis[j]);
    for (int i = 0; i < rows; i++) cb[i] = basiscode(basis[n + i]);
    ASSERT_EQ(TVKsetintattrarray(m, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(m, "CBasis", 0, rows, cb.data()), 0);
    // Without presolve, whose reductions would take the basis elsewhere.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
    LpSol again = solve(m, n, rows);
    double iters = -1;
    ASSERT_EQ(TVKgetdblattr(m, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0.0);
    EXPECT_NEAR(again.obj, want, 1e-7 * (1 + std::fabs(want)));
  }
};

// ---- Values, duals and bases through the log --------------------------------

TEST_F(LpPost, AnEmptyLogIsTheIdentityInBothSenses) {
  for (int sense : {1, -1}) {
    HandLp lp = mixed();
    TVKmodel *m = load(lp, sense);
    LpSol ref = solve(m, lp.n, lp.m);
    ASSERT_EQ(ref.status, 2);
    expectoptimal(lp, sense, ref, ref.obj);
    for (bool compressed : {false, true}) {
      HandModel hm(env, lp, compressed);
      postsolveandcheck(m, hm, lp, sense, ref.obj);
      LpSol got = read(m, lp.n, lp.m, false);
      for (int j = 0; j < lp.n; j++) EXPECT_NEAR(got.x[j], ref.x[j], 1e-7);
      for (int i = 0; i < lp.m; i++) EXPECT_NEAR(got.pi[i], ref.pi[i], 1e-7);
    }
  }
}

TEST_F(LpPost, ColumnsFixedAtTheirOptimalBound) {
  HandLp lp = mixed();
  lp.lb[3] = 0.25;  // x3 rests at a nonzero bound
  TVKmodel *m = load(lp);
  LpSol ref = solve(m, lp.n, lp.m);
  ASSERT_EQ(ref.status, 2);
  int fixed = 0;
  HandModel hm(env, lp);
  for (int j = 0; j < lp.n; j++) {
    if (ref.vbasis[j] != -1 && ref.vbasis[j] != -2) continue;
    double v = ref.vbasis[j] == -1 ? lp.lb[j] : lp.ub[j];
    ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, j, v), 0);
    for (tvk::PresolveNz *z = hm.colhead[j]; z; z = z->nextincol)
      if (z->col != -1) hm.rhs[z->row] -= v * z->value;
    hm.pm.objconst += v * hm.obj[j];
    hm.obj[j] = 0.0;
    hm.removecol(j, -2);
    fixed++;
  }
  ASSERT_GT(fixed, 0);
  postsolveandcheck(m, hm, lp, 1, ref.obj);
}

TEST_F(LpPost, SingletonRowTurnedIntoABound) {
  HandLp lp = mixed();
  // r4: 2 x1 <= 3 binds x1 at 1.5.
  lp.m = 5;
  lp.a.insert(lp.a.end(), {0, 2, 0, 0});
  lp.rhs.push_back(3);
  lp.sense += "<";
  lp.obj = {-1, -5, -1, 1};
  TVKmodel *m = load(lp);
  LpSol ref = solve(m, lp.n, lp.m);
  ASSERT_EQ(ref.status, 2);
  ASSERT_NEAR(ref.x[1], 1.5, 1e-9);
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogsingletonrow(env, &hm.pm, 1, 4, 2, 2.0, 1.5), 0);
  hm.ub[1] = 1.5;
  hm.removerow(4, -1);
  postsolveandcheck(m, hm, lp, 1, ref.obj);
  // The row carries the reduced cost of the bound.
  LpSol got = read(m, lp.n, lp.m, false);
  EXPECT_LT(got.pi[4], -1e-6);
  EXPECT_NEAR(got.rc[1], 0.0, 1e-9);
}

TEST_F(LpPost, FreeColumnSubstitutedThroughAnEquation) {
  // min x0 - 2 x1 - x2; r0: x0 + x1 + x2 <= 6; r1: x0 + 2 x1 >= 1;
  // r2: x0 - x1 = 0.5; x0 free: x0 = 0.5 + x1 goes through r2.
  HandLp lp;
  lp.m = 3;
  lp.n = 3;
  lp.a = {1, 1, 1, 1, 2, 0, 1, -1, 0};
  lp.rhs = {6, 1, 0.5};
  lp.sense = "<>=";
  lp.lb = {-1e30, 0, 0};
  lp.ub = {1e30, 10, 10};
  lp.obj = {1, -2, -1};
  TVKmodel *m = load(lp);
  LpSol ref = solve(m, lp.n, lp.m);
  ASSERT_EQ(ref.status, 2);
  HandModel hm(env, lp);
  hm.killentry(2, 0);
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 0, 0, 2, hm.rowhead[2], 1, 0.5, 1.0), 0);
  // x0 = 0.5 + x1 in the other rows and the objective.
  for (tvk::PresolveNz *z = hm.colhead[0]; z; z = z->nextincol) {
    if (z->col == -1) continue;
    hm.rhs[z->row] -= z->value * 0.5;
    for (tvk::PresolveNz *w = hm.rowhead[z->row]; w; w = w->nextinrow)
      if (w->col == 1) w->value += z->value;
  }
  hm.pm.objconst += 0.5 * hm.obj[0];
  hm.obj[1] += hm.obj[0];
  hm.obj[0] = 0.0;
  hm.removecol(0, -(2 + 3));
  hm.removerow(2, -3);
  postsolveandcheck(m, hm, lp, 1, ref.obj);
}

TEST_F(LpPost, ForcingRowFixesItsColumns) {
  // min -x0 - x1 + x2; r0: x0 + x1 <= 0 with x0, x1 in [0, 5] forces both
  // to 0; r1: x0 + x1 + x2 >= 1.
  HandLp lp;
  lp.m = 2;
  lp.n = 3;
  lp.a = {1, 1, 0, 1, 1, 1};
  lp.rhs = {0, 1};
  lp.sense = "<>";
  lp.lb = {0, 0, 0};
  lp.ub = {5, 5, 10};
  lp.obj = {-1, -1, 1};
  TVKmodel *m = load(lp);
  LpSol ref = solve(m, lp.n, lp.m);
  ASSERT_EQ(ref.status, 2);
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogforcingrow(env, &hm.pm, 0, 2, hm.rowhead[0], 1.0), 0);
  hm.removerow(0, -2);
  for (int j : {0, 1}) {
    ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, j, 0.0), 0);
    hm.obj[j] = 0.0;
    hm.removecol(j, -2);
  }
  postsolveandcheck(m, hm, lp, 1, ref.obj);
  LpSol got = read(m, lp.n, lp.m, false);
  // Both columns price out at -2 against r1's dual 1: r0 takes -2.
  EXPECT_NEAR(got.pi[0], -2.0, 1e-9);
}

TEST_F(LpPost, AnInequalityMadeAnEquationLeavesItsSlackFreeInTheReSolve) {
  // min x0; r0: x0 + x1 <= 4, x in [0, 3]. The working model holds r0 as
  // an equation, as the dual reductions make it when every dual solution
  // prices the row: the presolved optimum x = (1, 3) has r0's slack fixed
  // and a dual of the wrong sign for the inequality, whose own optimum is
  // x0 = 0. The mapped basis must let the re-solve move that slack.
  HandLp lp;
  lp.m = 1;
  lp.n = 2;
  lp.a = {1, 1};
  lp.rhs = {4};
  lp.sense = "<";
  lp.lb = {0, 0};
  lp.ub = {3, 3};
  lp.obj = {1, 0};
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  HandModel hm(env, lp);
  hm.sense[0] = '=';
  tvk::Model *M = internal(m);
  std::vector<int32_t> basis(3);
  std::vector<double> xs(3), dy(3);
  ASSERT_NO_FATAL_FAILURE(solveanduncrush(M, hm, basis, xs, dy));
  EXPECT_EQ(xs[0], 1.0);
  EXPECT_EQ(basis[2], tvk::BS_LOWER);
  tvk::freemodelinternal(&M->presolved);
  tvk::freepresolverec(env, &M->presolverec);
  tvk::WorkCounter wc{};
  ASSERT_EQ(tvk::runsimplex(M, 0, basis.data(), basis.data() + 2, nullptr, nullptr, nullptr, nullptr, &wc), 0);
  LpSol again = read(m, lp.n, lp.m, false);
  ASSERT_EQ(again.status, 2);
  EXPECT_NEAR(again.x[0], 0.0, 1e-9);
  double obj = -1;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 0.0, 1e-9);
}

TEST_F(LpPost, TheReSolveFromTheRecordChecksTheOptimumInTheModelsUnits) {
  // max 0.01171875 x1 + 56 x2; r0: -448 x0 - 7 x3 <= -1757; r1:
  // -0.029296875 x0 + 24 x1 = 54.875; x0 >= 4, x2 <= 10, x1, x3 free.
  // Unbounded: x0 up carries x1 up at a gain of 1.43e-5 per unit, a
  // reduced cost the scaled presolved solve takes for zero. The re-solve
  // of the model from the mapped basis must judge it unscaled, as the
  // solve without presolve does.
  HandLp lp;
  lp.m = 2;
  lp.n = 4;
  lp.a = {-448, 0, 0, -7, -0.029296875, 24, 0, 0};
  lp.rhs = {-1757, 54.875};
  lp.sense = "<=";
  lp.lb = {4, -1e100, -1e100, -1e100};
  lp.ub = {1e100, 1e100, 10, 1e100};
  lp.obj = {0, -0.01171875, -56, 0};
  for (int presolve : {0, -1, 2}) {
    SCOPED_TRACE(testing::Message() << "Presolve " << presolve);
    TVKmodel *m = load(lp, -1);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", presolve), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "DualReductions", 0), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_UNBOUNDED);
  }
}

// ---- Status, emptied models and the violation check --------------------------

TEST_F(LpPost, PresolvedStatusesWithoutSolution) {
  struct Case {
    int presolved;
    bool boundedobj, constraints;
    int want;
  } cases[] = {{3, true, true, 3}, {3, false, true, 4}, {5, true, true, 4}, {5, true, false, 5}, {4, true, true, 4}};
  for (const Case &c : cases) {
    HandLp lp = mixed();
    if (!c.boundedobj) lp.ub[2] = 1e30;
    if (!c.constraints) {
      lp.m = 0;
      lp.a.clear();
      lp.rhs.clear();
      lp.sense.clear();
    }
    TVKmodel *m = load(lp);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    HandModel hm(env, lp);
    tvk::Model *M = internal(m);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
    ASSERT_EQ(tvk::newinteriorsol(env, &M->presolved->interiorsol), 0);
    M->presolved->interiorsol->status = c.presolved;
    ASSERT_EQ(tvk::postsolvelp(M, 1, nullptr), 0);
    EXPECT_EQ(M->status, c.want) << c.presolved << c.boundedobj << c.constraints;
    EXPECT_EQ(M->interiorsol->x, nullptr);
  }
}

TEST_F(LpPost, AModelThatPresolveEmptiedIsOptimalAtTheConstant) {
  // Every column fixed and every row gone: x = (2, 1), objective 2 c0 + c1.
  for (int sense : {1, -1}) {
    HandLp lp;
    lp.m = 1;
    lp.n = 2;
    lp.a = {1, 1};
    lp.rhs = {5};
    lp.sense = "<";
    lp.lb = {2, 1};
    lp.ub = {2, 1};
    lp.obj = {3, 4};
    TVKmodel *m = load(lp, sense);
    HandModel hm(env, lp);
    tvk::Model *M = internal(m);
    for (int j = 0; j < 2; j++) {
      ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, j, lp.lb[j]), 0);
      hm.pm.objconst += lp.lb[j] * lp.obj[j];
      hm.removecol(j, -2);
    }
    hm.removerow(0, -1);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
    EXPECT_EQ(M->presolved, nullptr);
    ASSERT_NE(M->presolverec, nullptr);
    EXPECT_EQ(M->presolverec->colmap[0], -2);
    EXPECT_EQ(M->presolverec->rowmap[0], -1);
    EXPECT_DOUBLE_EQ(tvk::presolveobjconst(env, M->presolverec), 10.0);
    ASSERT_EQ(tvk::postsolvelp(M, 1, nullptr), 0);
    EXPECT_EQ(M->status, 2);
    EXPECT_DOUBLE_EQ(M->interiorsol->objval, sense * 10.0);
    ASSERT_NE(M->interiorsol->x, nullptr);
    EXPECT_EQ(M->interiorsol->x[0], 2.0);
    EXPECT_EQ(M->interiorsol->x[1], 1.0);
    EXPECT_EQ(M->interiorsol->slack[0], 2.0);
    // The mapped basis without a presolved working record: the empty
    // presolved solution, the row basic and both columns at a bound.
    std::vector<int32_t> basis(3);
    std::vector<double> xs(3), dy(3);
    const tvk::PresolveRec *rec = M->presolverec;
    ASSERT_EQ(tvk::uncrushlpbasis(M, M->pdata, nullptr, rec->maprows, rec->mapcols, rec, basis.data(), xs.data(),
                                  dy.data(), nullptr),
              0);
    EXPECT_EQ(xs[0], 2.0);
    EXPECT_EQ(xs[1], 1.0);
    EXPECT_EQ(xs[2], 2.0);
    EXPECT_EQ(basis[2], 0);
    EXPECT_LT(basis[0], 0);
    EXPECT_LT(basis[1], 0);
    EXPECT_DOUBLE_EQ(dy[0], 3.0);
  }
}

TEST_F(LpPost, BigUncrushViolationLowersTheStatus) {
  // x0 + x1 <= 10 never binds; x0 in [0, 1] is overstepped by d.
  HandLp lp;
  lp.m = 1;
  lp.n = 2;
  lp.a = {1, 1};
  lp.rhs = {10};
  lp.sense = "<";
  lp.lb = {0, 0};
  lp.ub = {1, 1};
  lp.obj = {1, 1};
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  watch(m);
  tvk::Model *M = internal(m);
  for (double d : {5e-6, 9e-6, 2e-5, 1e-3}) {
    lines.clear();
    ASSERT_EQ(tvk::newinteriorsol(env, &M->interiorsol), 0);
    M->interiorsol->x = static_cast<double *>(tvk::envmalloc(M->env, 2 * sizeof(double)));
    M->interiorsol->x[0] = 1 + d;
    M->interiorsol->x[1] = 0.5;
    M->status = 2;
    M->interiorsol->status = 2;
    ASSERT_EQ(tvk::checkuncrushviolation(M), 0);
    EXPECT_NEAR(M->interiorsol->maxvio, d, 1e-12);
    bool big = d > 10 * 1e-6;
    EXPECT_EQ(M->status, big ? 13 : 2) << d;
    EXPECT_EQ(M->interiorsol->status, big ? 13 : 2) << d;
    std::string text;
    for (auto &l : lines) text += l;
    EXPECT_EQ(text.find("Warning: Changing status from TVK_OPTIMAL to TVK_SUBOPTIMAL due to big uncrush violation") !=
                  std::string::npos,
              big)
        << text;
    tvk::freeinteriorsol(M);
  }
}

// ---- Crush, warm starts and duals ----------------------------------------------

TEST_F(LpPost, LpStartCrushWalksTheRecordsOldestFirst) {
  HandLp lp = mixed();
  HandModel hm(env, lp);
  // Column 1 merged into column 0 (factor 2); column 3 substituted through
  // row 1 with its own entry kept, then made the slack of row 1; rows 0 and
  // 2 parallel with a split slack; rows 2 and 3 folded.
  ASSERT_EQ(tvk::redlogmergecols(env, &hm.pm, 0, 1, 0, 0, 0, 10, 10, 2.0), 0);
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 0, 3, 1, hm.rowhead[1], 3, 5.0, 1.0), 0);
  ASSERT_EQ(tvk::redlogslackcol(env, &hm.pm, 1, 3, 1.0), 0);
  ASSERT_EQ(tvk::redlogparallelrow(env, &hm.pm, 0, 2, 0, 1.0, -2.0), 0);
  ASSERT_EQ(tvk::redlogparallelineq(env, &hm.pm, 2, 3, 4.0), 0);
  hm.removecol(1, -1);
  hm.removerow(2, -2);
  auto r = hm.walkrec();
  r.rec.precols = r.rec.totalcols = 4;  // three kept and one split slack
  double x[4] = {1, 2, 3, 0.5};
  double out[4] = {-1, -1, -1, -1};
  ASSERT_EQ(tvk::crushprimalvals(env, &r.rec, x, out), 0);
  // Oldest first: x0 += 2 x1 = 5; the slack of row 1 solves
  // x3 = 5 - 2 x0 - 3 x2 - 1 * slack for the slack; the split slack of row
  // 0 is its side less its terms at that point.
  EXPECT_EQ(out[0], 5.0);
  EXPECT_EQ(out[1], 3.0);
  EXPECT_DOUBLE_EQ(out[2], -(0.5 - 5 + 2 * 5 + 3 * 3));
  EXPECT_DOUBLE_EQ(out[3], 4 - (5 + 2 + 2 * 3));
  double pi[4] = {1, 2, 3, 4};
  double pout[3] = {0, 0, 0};
  r.rec.prerows = 3;
  ASSERT_EQ(tvk::crushdualvals(env, &r.rec, nullptr, pi, pout), 0);
  // Oldest first: row 0 takes row 2 over rho (type 14), then row 2 takes
  // row 3 over 4 (type 5); row 2 is removed.
  EXPECT_DOUBLE_EQ(pout[0], 1 + 3 / (1.0 / -2.0));
  EXPECT_EQ(pout[1], 2.0);
  EXPECT_EQ(pout[2], 4.0);
  tvk::envfree(env, r.rec.redtype);
  tvk::envfree(env, r.rec.redpayload);
}

TEST_F(LpPost, ADualRowOfAnInequalityHeldAtItsBoundIsNegated) {
  HandLp lp = mixed();
  HandModel hm(env, lp);
  hm.killentry(1, 0);
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 1, 0, 1, hm.rowhead[1], 2, 2.5, 2.0), 0);  // p > 0, m = -1
  ASSERT_EQ(tvk::redlogsubst(env, &hm.pm, 2, 1, 2, hm.rowhead[2], 2, -1.0, -1.0), 0);  // p < 0, m = -2
  auto r = hm.walkrec();
  double pi[4] = {1, 2, 3, 4}, out[4];
  ASSERT_EQ(tvk::crushdualvals(env, &r.rec, nullptr, pi, out), 0);
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(out[2], 3.0);
  tvk::envfree(env, r.rec.redtype);
  tvk::envfree(env, r.rec.redpayload);
  HandModel flip(env, lp);
  flip.killentry(1, 0);
  ASSERT_EQ(tvk::redlogsubst(env, &flip.pm, 1, 0, 1, flip.rowhead[1], 2, -2.5, -2.0), 0);  // p < 0, m = -1
  auto f = flip.walkrec();
  ASSERT_EQ(tvk::crushdualvals(env, &f.rec, nullptr, pi, out), 0);
  EXPECT_EQ(out[1], -2.0);
  tvk::envfree(env, f.rec.redtype);
  tvk::envfree(env, f.rec.redpayload);
}

// max -5 x1 over rows that bind at every optimum the dual bounds can see,
// so presolve turns the inequalities r2 and r4 into equations; yet the LP
// is unbounded (x1 = 2 x3 -> -inf with x2 = -2 x3 / 3, x0 = x3 / 2). The
// uncrushed basis keeps those slacks at their bound, not fixed, so the
// re-solve of the original prices them and finds the ray, by either method.
TEST_F(LpPost, AnInequalityMadeAnEquationStaysOpenInTheReSolve) {
  HandLp lp;
  lp.m = 5;
  lp.n = 6;
  lp.a = {0, 0, 0,  -2, 2, 0,   //
          0, 0, 3,  -2, 4, 0,   //
          2, 0, 2,  0,  0, -4,  //
          0, -2, 0, 4,  0, 0,   //
          -4, 0, -3.5, -2, 0, 2};
  lp.rhs = {0, 0, 0, 0, 0};
  lp.sense = "==><>";
  const double inf = 1e30;
  lp.lb = {-inf, -inf, -inf, -inf, -inf, -4};
  lp.ub = {9, inf, inf, inf, 2, inf};
  lp.obj = {0, 5, 0, 0, 0, 0};
  for (int method : {0, 1}) {
    for (int presolve : {-1, 0}) {
      TVKmodel *m = load(lp, -1);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Method", method), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(m), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
      EXPECT_TRUE(status == 5 || status == 4) << "method " << method << " presolve " << presolve << ": " << status;
    }
  }
}

// min -2 x0 - 6 x1 + 2 x2 - 2 x3: -2 x0 - 3 x2 >= 0, x1 - x2 <= 0,
// -2 x0 - 4 x1 + 4 x2 + 4 x3 <= 0, x3 >= 0, the rest free: unbounded
// (x3 = t, x1 = x2 = -4t/3, x0 = 2t). The dual bounds make an equation of
// a row all the same, and the presolved model has an optimum. Without a
// basis there is no re-solve: the postsolved duals break the sign
// conditions of the original, and the status says the point is not proven
// optimal. With a basis the re-solve finds the ray.
TEST_F(LpPost, PostsolvedDualsOfAnUnboundedLpLowerTheStatus) {
  HandLp lp;
  lp.m = 3;
  lp.n = 4;
  lp.a = {-2, 0, -3, 0, 0, 1, -1, 0, -2, -4, 4, 4};
  lp.rhs = {0, 0, 0};
  lp.sense = "><<";
  lp.lb = {-1e30, -1e30, -1e30, 0};
  lp.ub = {1e30, 1e30, 1e30, 1e30};
  lp.obj = {-2, -6, 2, -2};
  struct Case {
    const char *params;
    bool suboptimal;  // else infeasible or unbounded
  } cases[] = {{"Method=2 Crossover=0", true},
               {"Method=6 Crossover=0", true},
               {"Method=1 SolutionTarget=1", false},
               {"Method=2 Crossover=0 Presolve=0", false},
               {"Method=0", false}};
  for (const Case &c : cases) {
    TVKmodel *m = load(lp);
    watch(m);
    std::string p = c.params;
    for (size_t at = 0; at < p.size();) {
      size_t end = p.find(' ', at), eq = p.find('=', at);
      if (end == std::string::npos) end = p.size();
      ASSERT_EQ(TVKsetparam(TVKgetenv(m), p.substr(at, eq - at).c_str(), p.substr(eq + 1, end - eq - 1).c_str()), 0);
      at = end + 1;
    }
    lines.clear();
    ASSERT_EQ(TVKoptimize(m), 0) << c.params;
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    bool warned = false;
    for (const std::string &l : lines) warned |= l.find("uncrush dual violation") != std::string::npos;
    if (c.suboptimal) {
      EXPECT_EQ(status, 13) << c.params;
      EXPECT_TRUE(warned) << c.params;
    } else {
      EXPECT_TRUE(status == 4 || status == 5) << c.params << ": " << status;
    }
  }
}

TEST_F(LpPost, WarmStartOfThePresolvedModelIsUncrushed) {
  HandLp lp = mixed();
  TVKmodel *m = load(lp);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  HandModel hm(env, lp);
  ASSERT_EQ(tvk::redlogfixcol(env, &hm.pm, 3, 0.25), 0);
  hm.removecol(3, -2);
  tvk::Model *M = internal(m);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, &hm.pm, nullptr), 0);
  TVKmodel *pre = handle(M->presolved);
  double ps[3] = {1, 2, 3}, ds[4] = {-1, -2, -3, -4};
  ASSERT_EQ(TVKsetdblattrarray(pre, "PStart", 0, 3, ps), 0);
  ASSERT_EQ(TVKsetdblattrarray(pre, "DStart", 0, 4, ds), 0);
  ASSERT_EQ(TVKupdatemodel(pre), 0);
  ASSERT_EQ(tvk::uncrushwarmstart(M), 0);
  ASSERT_NE(M->warmstart, nullptr);
  const double *s = M->warmstart->start;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 1.0);
  EXPECT_EQ(s[2], 3.0);
  EXPECT_EQ(s[3], 0.25);  // the fixed column from its record
  EXPECT_EQ(s[4 + 0], -1.0);
  EXPECT_EQ(s[4 + 2], 3.0);  // the '>' row's dual back in its own sign
  EXPECT_EQ(M->warmstart->startkind, M->presolved->warmstart->startkind);
}

TEST_F(LpPost, ResultsOfADualSolveMapToThePrimal) {
  // Primal: min x0 + 2 x1, r0: x0 + x1 >= 1 (stored -x0 - x1 <= -1), x in
  // [0, 3]. The dual layout: two columns per primal column block, then the
  // row column and the bound columns; the values below are set by hand.
  HandLp lp;
  lp.m = 1;
  lp.n = 2;
  lp.a = {1, 1};
  lp.rhs = {1};
  lp.sense = ">";
  lp.lb = {0, 0};
  lp.ub = {3, 3};
  lp.obj = {1, 2};
  TVKmodel *pm = load(lp);
  ASSERT_EQ(TVKupdatemodel(pm), 0);
  // A stand-in dual model: n = 2 rows, columns n (2) + m (1) + bounds (2).
  HandLp dl;
  dl.m = 2;
  dl.n = 5;
  dl.a = std::vector<double>(10, 0.0);
  dl.a[0] = dl.a[6] = 1.0;
  dl.rhs = {0, 0};
  dl.sense = "<<";
  dl.lb = std::vector<double>(5, 0.0);
  dl.ub = std::vector<double>(5, 10.0);
  dl.obj = std::vector<double>(5, 0.0);
  TVKmodel *dm = load(dl);
  ASSERT_EQ(TVKupdatemodel(dm), 0);
  tvk::Model *D = internal(dm), *P = internal(pm);
  ASSERT_EQ(tvk::newinteriorsol(env, &D->interiorsol), 0);
  tvk::InteriorSol *ds = D->interiorsol;
  ds->status = 5;
  ds->objval = 7;
  ds->dualobj = 8;
  auto vec = [&](std::initializer_list<double> v) {
    double *p = static_cast<double *>(tvk::envmalloc(D->env, v.size() * sizeof(double)));
    std::copy(v.begin(), v.end(), p);
    return p;
  };
  ds->x = vec({0.1, 0.2, 0.75, 0.5, 0.25});
  ds->rc = vec({0, 0, 0.6, 0, 0});
  ds->pi = vec({-1.0, -0.5});
  ds->slack = vec({0.3, 0.4});
  ASSERT_EQ(tvk::mapdualresult(D, P), 0);
  EXPECT_EQ(P->status, 3);  // unbounded dual: infeasible primal
  tvk::InteriorSol *ps = P->interiorsol;
  EXPECT_EQ(ps->objval, 8.0);
  EXPECT_EQ(ps->dualobj, 7.0);
  // x_j = lb_j - pi'_j; d_j = s'_j less the bound column; y = -x'_{n+i},
  // s = d'_{n+i}; then the '>' row's slack and dual change sign.
  EXPECT_DOUBLE_EQ(ps->x[0], 1.0);
  EXPECT_DOUBLE_EQ(ps->x[1], 0.5);
  EXPECT_DOUBLE_EQ(ps->rc[0], 0.3 - 0.5);
  EXPECT_DOUBLE_EQ(ps->rc[1], 0.4 - 0.25);
  EXPECT_DOUBLE_EQ(ps->pi[0], 0.75);
  EXPECT_DOUBLE_EQ(ps->slack[0], -0.6);
}

}  // namespace

namespace {

TEST_F(LpPost, AModelSolvedInItsDualFormMapsBackToThePrimal) {
  for (int sense : {1, -1}) {
    HandLp lp = mixed();
    TVKmodel *m = load(lp, sense);
    LpSol ref = solve(m, lp.n, lp.m);
    ASSERT_EQ(ref.status, 2);
    tvk::Model *M = internal(m);
    // The dual of the model as the user gave it, not of its scaled form.
    ASSERT_EQ(tvk::unscalemodel(M, 0), 0);
    double inf = env->TORV_PAR_INFBOUND;
    M->dualpdata = tvk::builddualproblem(M->env, M->pdata, inf, std::min(env->TORV_PAR_PREINFBND, inf));
    ASSERT_NE(M->dualpdata, nullptr);
    tvk::PresolveModel *pm = nullptr;
    tvk::WorkCounter wc{};
    ASSERT_EQ(tvk::buildpresolvemodel(M, nullptr, 0, &wc, &pm), 0);
    ASSERT_EQ(pm->ncols, M->dualpdata->numvars);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    tvk::freepresolvemodel(M->env, &pm);
    tvk::Model *pre = M->presolved;
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(TVKoptimize(handle(pre)), 0);
    ASSERT_EQ(pre->status, 2);
    ASSERT_EQ(tvk::savelpsolution(pre), 0);
    ASSERT_EQ(tvk::postsolvelp(M, 0, nullptr), 0);
    // Without the keep flag the dual form and the presolved model go.
    EXPECT_EQ(M->dualpdata, nullptr);
    EXPECT_EQ(M->presolved, nullptr);
    EXPECT_EQ(M->presolverec, nullptr);
    ASSERT_EQ(M->status, 2);
    LpSol got = read(m, lp.n, lp.m, false);
    expectoptimal(lp, sense, got, ref.obj);
  }
}

// A model whose explicit dual presolve removes completely is answered
// from the dual's constant: the barrier and PDHG without crossover report
// the primal's objective, not the dual's minimisation form of it.
TEST_F(LpPost, AnEmptiedDualFormReportsThePrimalObjective) {
  HandLp single;  // min x0, x0 >= 5, x0 free: 5
  single.m = 1;
  single.n = 1;
  single.a = {1};
  single.rhs = {5};
  single.sense = ">";
  single.lb = {-1e100};
  single.ub = {1e100};
  single.obj = {1};
  HandLp pair;  // min 2 x0 + 3 x1, x0 + x1 >= 4, x0 - x1 = 0, free: x = (2, 2), 10
  pair.m = 2;
  pair.n = 2;
  pair.a = {1, 1, 1, -1};
  pair.rhs = {4, 0};
  pair.sense = ">=";
  pair.lb = {-1e100, -1e100};
  pair.ub = {1e100, 1e100};
  pair.obj = {2, 3};
  struct Case {
    const char *name;
    HandLp lp;
    double minimum;  // by hand, of the minimisation form without constant
  } cases[] = {{"single", single, 5.0}, {"pair", pair, 10.0}};
  for (Case &c : cases)
    for (int method : {2, 6})
      for (int sense : {1, -1})
        for (double objcon : {0.0, 3.0}) {
          SCOPED_TRACE(testing::Message() << c.name << " Method " << method << " sense " << sense << " constant "
                                          << objcon);
          c.lp.objcon = objcon;
          TVKmodel *m = load(c.lp, sense);
          ASSERT_EQ(TVKsetdblattr(m, "ObjCon", objcon), 0);
          TVKenv *e = TVKgetenv(m);
          ASSERT_EQ(TVKsetintparam(e, "Method", method), 0);
          ASSERT_EQ(TVKsetintparam(e, "PreDual", 1), 0);
          ASSERT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
          watch(m);
          lines.clear();
          ASSERT_EQ(TVKoptimize(m), 0);
          EXPECT_NE(std::find(lines.begin(), lines.end(), "Presolve: All rows and columns removed\n"), lines.end());
          const double want = sense * c.minimum + objcon;
          double objval = 0;
          ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &objval), 0);
          EXPECT_NEAR(objval, want, 1e-9 * (1 + std::fabs(want)));
          LpSol got = read(m, c.lp.n, c.lp.m, false);
          ASSERT_EQ(got.status, 2);
          expectoptimal(c.lp, sense, got, want);
        }
}

}  // namespace

namespace {

TEST_F(LpPost, ResultsOfAConicDualMapToThePrimal) {
  // Primal: x0 in [0, 5], x1 and x2 free in one cone {x1, x2}; one '<' row.
  // Dual columns: the row (1), the bound of x0 (1), the cone members (2).
  HandLp lp;
  lp.m = 1;
  lp.n = 3;
  lp.a = {1, 1, 1};
  lp.rhs = {4};
  lp.sense = "<";
  lp.lb = {0, -1e30, -1e30};
  lp.ub = {5, 1e30, 1e30};
  lp.obj = {1, 1, 1};
  TVKmodel *pm = load(lp);
  ASSERT_EQ(TVKupdatemodel(pm), 0);
  tvk::Model *P = internal(pm);
  P->pdata->numcones = 1;
  P->pdata->conebeg = static_cast<int32_t *>(tvk::envmalloc(P->env, 2 * sizeof(int32_t)));
  P->pdata->coneind = static_cast<int32_t *>(tvk::envmalloc(P->env, 2 * sizeof(int32_t)));
  P->pdata->conebeg[0] = 0;
  P->pdata->conebeg[1] = 2;
  P->pdata->coneind[0] = 1;
  P->pdata->coneind[1] = 2;
  HandLp dl;
  dl.m = 3;
  dl.n = 4;
  dl.a = std::vector<double>(12, 0.0);
  dl.a[0] = 1.0;
  dl.rhs = {0, 0, 0};
  dl.sense = "<<<";
  dl.lb = std::vector<double>(4, 0.0);
  dl.ub = std::vector<double>(4, 10.0);
  dl.obj = std::vector<double>(4, 0.0);
  TVKmodel *dm = load(dl);
  ASSERT_EQ(TVKupdatemodel(dm), 0);
  tvk::Model *D = internal(dm);
  ASSERT_EQ(tvk::newinteriorsol(env, &D->interiorsol), 0);
  tvk::InteriorSol *ds = D->interiorsol;
  ds->status = 2;
  auto vec = [&](std::initializer_list<double> v) {
    double *p = static_cast<double *>(tvk::envmalloc(D->env, v.size() * sizeof(double)));
    std::copy(v.begin(), v.end(), p);
    return p;
  };
  ds->x = vec({0.7, 0.4, 0.5, 0.6});
  ds->rc = vec({0.9, 0, 0, 0});
  ds->pi = vec({1, 2, 3});
  ds->slack = vec({0.1, 0.2, 0.3});
  ASSERT_EQ(tvk::mapdualconeresult(D, P), 0);
  EXPECT_EQ(P->status, 2);
  tvk::InteriorSol *ps = P->interiorsol;
  EXPECT_DOUBLE_EQ(ps->x[0], 1.0);  // dual row value plus the lower bound
  EXPECT_DOUBLE_EQ(ps->x[1], 2.0);
  EXPECT_DOUBLE_EQ(ps->x[2], 3.0);
  EXPECT_DOUBLE_EQ(ps->rc[0], 0.1 + 0.4);  // the bound column
  EXPECT_DOUBLE_EQ(ps->rc[1], 0.2 + 0.5);  // the cone columns
  EXPECT_DOUBLE_EQ(ps->rc[2], 0.3 + 0.6);
  EXPECT_DOUBLE_EQ(ps->pi[0], 0.7);
  EXPECT_DOUBLE_EQ(ps->slack[0], 0.9);
}

}  // namespace

namespace {

TEST_F(LpPost, ExpandedPieceColumnsPriceTheirColumnInTheLinkingRow) {
  // The presolved LP holds x0 and two pieces p1 (cost 1.5) and p2 (cost 3)
  // appended by the expansion, linked by r1: x0 - p1 - p2 = 0. x0's reduced
  // cost gains the used piece's cost less r1's dual: p1 while it exceeds
  // p2, else the last piece p2.
  HandLp lp;
  lp.m = 1;
  lp.n = 1;
  lp.a = {1};
  lp.rhs = {3};
  lp.sense = "<";
  lp.lb = {0};
  lp.ub = {4};
  lp.obj = {0};
  HandLp ex;
  ex.m = 2;
  ex.n = 3;
  ex.a = {1, 0, 0, 1, -1, -1};
  ex.rhs = {3, 0};
  ex.sense = "<=";
  ex.lb = {0, 0, 0};
  ex.ub = {4, 1, 3};
  ex.obj = {0, 1.5, 3};
  struct Case {
    double p1, p2, rc;
  } cases[] = {{2, 0, 1.5 - 0.5}, {0, 2, 3 - 0.5}};
  for (const Case &c : cases) {
    TVKmodel *m = load(lp);
    TVKmodel *p = load(ex);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    ASSERT_EQ(TVKupdatemodel(p), 0);
    models.pop_back();  // the model owns it from here
    tvk::Model *M = internal(m), *P = internal(p);
    int32_t colmap[1] = {0}, rowmap[1] = {0};
    tvk::PresolveRec rec{};
    rec.mapcols = rec.origcols = rec.keptcols = 1;
    rec.maprows = rec.origrows = 1;
    rec.precols = rec.totalcols = 3;
    rec.prerows = 2;
    rec.nexpand = 2;
    rec.colmap = colmap;
    rec.rowmap = rowmap;
    rec.infinity = 1e30;
    M->presolved = P;
    M->presolverec = &rec;
    ASSERT_EQ(tvk::newinteriorsol(env, &P->interiorsol), 0);
    tvk::InteriorSol *s = P->interiorsol;
    s->status = 2;
    auto vec = [&](std::initializer_list<double> v) {
      double *q = static_cast<double *>(tvk::envmalloc(P->env, v.size() * sizeof(double)));
      std::copy(v.begin(), v.end(), q);
      return q;
    };
    s->x = vec({c.p1 + c.p2, c.p1, c.p2});
    s->rc = vec({0, 0, 0});
    s->pi = vec({0, -0.5});  // internal sign: the walk reads 0.5
    s->slack = vec({3 - c.p1 - c.p2, 0});
    ASSERT_EQ(tvk::postsolvelp(M, 1, nullptr), 0);
    EXPECT_DOUBLE_EQ(M->interiorsol->rc[0], c.rc);
    M->presolverec = nullptr;
  }
}

}  // namespace
