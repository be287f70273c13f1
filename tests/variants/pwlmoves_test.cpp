// Piece moves of the piecewise-linear simplex on a solved model's record:
// the pricing step over one breakpoint, the start of a free column, the
// dual walk over several pieces (between rounds, and inside the dual on
// its stored reduced costs with open ends), each keeping the bounds, costs
// and the intercept sum equal to the pieces the column ends on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp/lpwork.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/quad.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace {

struct PwlPieces : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  // One column with the given points over [lb, ub] in the row x >= lo,
  // solved without presolve and scaling so that the record holds pieces.
  tvk::LpWork *solved(double lb, double ub, std::vector<double> x, std::vector<double> y, double lo) {
    EXPECT_EQ(TVKnewmodel(env, &h, "one", 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
    int ind[] = {0};
    double val[] = {1};
    EXPECT_EQ(TVKaddconstr(h, 1, ind, val, '>', lo, nullptr), 0);
    EXPECT_EQ(TVKsetpwlobj(h, 0, static_cast<int>(x.size()), x.data(), y.data()), 0);
    TVKenv *menv = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv, "ScaleFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = -1;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    EXPECT_TRUE(lp);
    return lp;
  }
  const tvk::ProblemData *pd() const { return reinterpret_cast<tvk::Model *>(h)->pdata; }
  // The walk between rounds from column 0 at status st on piece k with true
  // reduced cost d (the row's slack basic); returns its moves.
  static int walk(tvk::LpWork *lp, std::vector<double> &dj, int st, int k, double d, int *left) {
    lp->vstat[0] = st;
    tvk::pwlputonpiece(lp, 0, k);
    dj[0] = d;
    dj[1] = 0;
    lp->vstat[1] = 0;
    return tvk::pwldualfixdj<double>(lp, dj.data(), 0, left);
  }

  // The column's bounds, cost and the intercept sum are those of piece k.
  void onpiece(const tvk::LpWork *lp, int k) {
    const tvk::ProblemData *p = pd();
    int b = p->pwlwork[tvk::PWL_PIECEBEG][0];
    EXPECT_EQ(lp->pwlwork->piece[0], k);
    EXPECT_EQ(lp->lb[0], k == 0 ? p->lb[0] : p->pieceend[b + k - 1]);
    EXPECT_EQ(lp->ub[0], p->pieceend[b + k]);
    EXPECT_EQ(lp->obj[0], p->pieceslope[b + k]);
    EXPECT_DOUBLE_EQ(lp->pwlwork->objcon, p->pieceicpt[b + k]);
  }
};

// At the lower end of piece 2 with reduced cost 0.3: slopes 1 and 2 on
// pieces 1 and 2 give 0.3 - 2 + 1 = -0.7 on piece 1, no gain, so it stays;
// slopes 3 and 2 give 1.3, and it steps back onto piece 1 at its upper end.
TEST_F(PwlPieces, APricingStepCrossesOneBreakpointWhenTheNeighbourPricesIn) {
  tvk::LpWork *lp = solved(0, 3, {0, 1, 2, 3}, {0, 0.5, 1.5, 3.5}, 0);
  tvk::PwlWork *pw = lp->pwlwork;
  ASSERT_NE(pw, nullptr);
  lp->vstat[0] = -1;
  tvk::pwlputonpiece(lp, 0, 2);
  EXPECT_EQ(tvk::pwlpricestep<double>(lp, 0, 0.3, 1e-6), 0.3);
  EXPECT_EQ(lp->vstat[0], -1);
  onpiece(lp, 2);
  // The second function: the slope of piece 1 becomes 3 (not convex).
  tvk::ProblemData *p = reinterpret_cast<tvk::Model *>(h)->pdata;
  int b = p->pwlwork[tvk::PWL_PIECEBEG][0];
  p->pieceslope[b + 1] = 3.0;
  p->pieceicpt[b + 1] = 0.5 - 3.0;
  EXPECT_NEAR(tvk::pwlpricestep<double>(lp, 0, 0.3, 1e-6), 1.3, 1e-12);
  EXPECT_EQ(lp->vstat[0], -2);
  onpiece(lp, 1);
  // At the upper end of piece 1 with reduced cost -0.5 the next piece
  // (slope 2) gives -1.5: it steps forward onto piece 2 at its lower end.
  EXPECT_NEAR(tvk::pwlpricestep<double>(lp, 0, -0.5, 1e-6), -1.5, 1e-12);
  EXPECT_EQ(lp->vstat[0], -1);
  onpiece(lp, 2);
  (void)pw;
}

// The reduced costs from the row duals, over the pieces of the first
// test (slopes 0.5, 1, 2 on [0, 1], [1, 2], [2, 3]; the row x >= 0, its
// slack basic), with the dual set so that the column at the lower end of
// piece 2 prices at d: d = 0.3 is no candidate; d = -0.5 is one; with the
// slope of piece 1 raised to 3, d = 0.3 moves the column to the upper end
// of piece 1, where 0.3 - 2 + 3 = 1.3 makes it a candidate. Both
// precisions.
template <class T> void reducedcostcases(tvk::LpWork *lp, tvk::ProblemData *p) {
  struct Case {
    double slope1, d;
    int moves, cands, status, piece;
    double dj;
  } cases[] = {
      {1, 0.3, 0, 0, -1, 2, 0.3},
      {1, -0.5, 0, 1, -1, 2, -0.5},
      {3, 0.3, 1, 1, -2, 1, 1.3},
  };
  int b = p->pwlwork[tvk::PWL_PIECEBEG][0];
  // The row's entry as the record holds it (rows of sense '>' may be
  // stored negated).
  double a = lp->val[lp->colbeg[0]];
  for (const Case &c : cases) {
    SCOPED_TRACE("slope " + std::to_string(c.slope1) + " d " + std::to_string(c.d));
    p->pieceslope[b + 1] = c.slope1;
    p->pieceicpt[b + 1] = 0.5 - c.slope1;
    lp->vstat[0] = -1;
    lp->vstat[1] = 0;
    tvk::pwlputonpiece(lp, 0, 2);
    T y[1] = {tvk::Scalar<T>::fromdouble((2 - c.d) / a)};
    T dj[2] = {T(7), T(7)};
    int cands = -1;
    double sum = -1;
    EXPECT_EQ(tvk::pwlreducedcosts<T>(lp, y, dj, 1e-6, &cands, &sum), c.moves);
    EXPECT_EQ(cands, c.cands);
    EXPECT_NEAR(sum, c.cands ? std::fabs(c.dj) : 0.0, 1e-12);
    EXPECT_EQ(lp->vstat[0], c.status);
    EXPECT_EQ(lp->pwlwork->piece[0], c.piece);
    EXPECT_NEAR(tvk::Scalar<T>::todouble(dj[0]), c.dj, 1e-12);
    EXPECT_TRUE(dj[1] == T(0));
  }
}

TEST_F(PwlPieces, ReducedCostsFromTheDualsCountMovedColumnsAsCandidates) {
  tvk::LpWork *lp = solved(0, 3, {0, 1, 2, 3}, {0, 0.5, 1.5, 3.5}, 0);
  ASSERT_NE(lp->pwlwork, nullptr);
  tvk::ProblemData *p = reinterpret_cast<tvk::Model *>(h)->pdata;
  reducedcostcases<double>(lp, p);
  reducedcostcases<tvk::quad>(lp, p);
}

// The move of the feasibility search (no costs in the pricing) over the
// pieces [0, 1], [1, 2], [2, 3]: a column at the lower end of piece 2
// asked to decrease goes to the upper end of piece 1, one at the upper end
// of piece 1 asked to increase to the lower end of piece 2; one asked to
// move on into its piece, or at an end of its whole range, stays.
TEST_F(PwlPieces, TheFeasibilitySearchStepsOverABreakpointItIsAskedToPass) {
  tvk::LpWork *lp = solved(0, 3, {0, 1, 2, 3}, {0, 0.5, 1.5, 3.5}, 0);
  ASSERT_NE(lp->pwlwork, nullptr);
  struct Case {
    const char *name;
    int status, piece;
    double d;
    int wantstatus, wantpiece;
  } cases[] = {
      {"lower end of piece 2, down", -1, 2, 0.5, -2, 1},
      {"upper end of piece 1, up", -2, 1, -0.5, -1, 2},
      {"lower end of piece 2, up", -1, 2, -0.5, -1, 2},
      {"within the tolerance", -1, 2, 1e-9, -1, 2},
      {"lower end of the first piece, down", -1, 0, 0.5, -1, 0},
      {"upper end of the last piece, up", -2, 2, -0.5, -2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lp->vstat[0] = c.status;
    tvk::pwlputonpiece(lp, 0, c.piece);
    tvk::pwlfeasstep<double>(lp, 0, c.d, 1e-6);
    EXPECT_EQ(lp->vstat[0], c.wantstatus);
    onpiece(lp, c.wantpiece);
  }
}

// A free column whose pieces end at -5, -1 and 4 starts at the lower end
// of the piece right of -1, the breakpoint of least magnitude.
TEST_F(PwlPieces, AFreeColumnStartsRightOfTheBreakpointNearestZero) {
  tvk::LpWork *lp = solved(-1e30, 4, {-6, -5, -1, 4}, {6, 4, 0, 5}, -100);
  ASSERT_NE(lp->pwlwork, nullptr);
  ASSERT_EQ(lp->pwlwork->npieces[0], 3);
  lp->vstat[0] = -3;
  lp->pwlwork->piecemode = -1;
  tvk::pwlplacenonbasics(lp, true);
  EXPECT_EQ(lp->vstat[0], -1);
  onpiece(lp, 2);
  EXPECT_EQ(lp->lb[0], -1);
  EXPECT_EQ(lp->ub[0], 4);
}

// The dual walk over slopes 0, 1, 2, 6: from the lower end of the first
// piece with reduced cost -5 the pieces price at -5, -4, -3, 1, so the
// column passes three breakpoints and ends at the lower end of the fourth
// piece with reduced cost 1; a column that must go up stops only on a
// piece priced at the tolerance or more (from -1 they price at -1, 0, 1:
// the third); from the lower end of the fourth with 7 they price at 1, 2,
// 3, 7 and it walks down to the lower end of the first.
TEST_F(PwlPieces, TheDualWalkPassesEveryBreakpointTheDualsPriceOut) {
  tvk::LpWork *lp = solved(0, 4, {0, 1, 2, 3, 4}, {0, 0, 1, 3, 9}, 0);
  ASSERT_NE(lp->pwlwork, nullptr);
  ASSERT_EQ(lp->pwlwork->npieces[0], 4);
  std::vector<double> dj(2, 0.0);
  struct Case {
    int status, piece;
    double dj;
    int wantstatus, wantpiece;
    double wantdj;
  } cases[] = {
      {-1, 0, -5, -1, 3, 1},    // up over three breakpoints
      {-1, 0, -1, -1, 2, 1},    // up past the piece priced at 0, onto one priced at 1 or more
      {-1, 3, 7, -1, 0, 1},     // down over three breakpoints
      {-2, 3, -2, -2, 3, -2},   // at the top of the last piece, pricing out: stays
      {-1, 2, 0.5, -1, 2, 0.5}, // dual feasible where it is: stays
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("from piece " + std::to_string(c.piece) + " dj " + std::to_string(c.dj));
    int left = -1;
    int moves = walk(lp, dj, c.status, c.piece, c.dj, &left);
    EXPECT_EQ(moves, c.wantpiece != c.piece || c.wantstatus != c.status ? 1 : 0);
    EXPECT_EQ(lp->vstat[0], c.wantstatus);
    onpiece(lp, c.wantpiece);
    EXPECT_NEAR(dj[0], c.wantdj, 1e-12);
    EXPECT_EQ(left, 0);
  }
}

// The same walk inside a run of the dual, on its stored reduced costs (an
// upper end stores the negated one) and with the ends of the column's
// range open: f of slopes 0, 1, 2, 6 on (-inf, 1], [1, 2], [2, 3],
// [3, +inf). Each row: where the column sits, its stored reduced cost, the
// strict flag, and where it ends, with its stored reduced cost there and
// whether it is counted as held at an open end.
TEST_F(PwlPieces, TheDualWalkOnStoredReducedCostsStopsAtOpenEnds) {
  ASSERT_EQ(TVKsetintparam(env, "Method", 1), 0);
  tvk::LpWork *lp = solved(-1e30, 1e30, {0, 1, 2, 3, 4}, {0, 0, 1, 3, 9}, -5);
  ASSERT_NE(lp->pwlwork, nullptr);
  ASSERT_EQ(lp->pwlwork->npieces[0], 4);
  double *d = tvk::lpvecs<double>(lp).dj;
  ASSERT_NE(d, nullptr);
  struct Case {
    const char *name;
    int status, piece;
    double dj;
    int strict;
    int wantstatus, wantpiece;
    double wantdj;
    int held;
  } cases[] = {
      {"upper end of an inner piece is the lower end of the next", -2, 1, 0.5, 0, -1, 2, 0.5, 0},
      {"upper end of an inner piece priced to go down walks down", -2, 2, -0.5, 0, -1, 2, 0.5, 0},
      {"up over two pieces to one priced at the tolerance or more", -1, 1, -1.5, 0, -1, 3, 3.5, 0},
      {"down while the piece below prices above the tolerance", -1, 3, 5, 0, -1, 2, 1, 0},
      {"down onto the open first piece, held there", -1, 2, 3, 0, -1, 0, 1, 1},
      {"last piece open above, nothing prices in: waits, held", -1, 3, -1, 0, -1, 3, -1, 1},
      {"open first piece priced within the tolerance: held", -1, 0, 0, 0, -1, 0, 0, 1},
      {"the same in strict mode goes up", -1, 0, 0, 1, -1, 1, 1, 0},
      {"dual feasible where it is: stays", -1, 2, 0.5, 0, -1, 2, 0.5, 0},
      // At the (infinite) upper end of the last piece the stored reduced
      // cost is the negated one.
      {"top of the open last piece asking for more: held", -2, 3, 0.5, 0, -2, 3, 0.5, 1},
      {"top of the open last piece priced to go down", -2, 3, -1, 0, -1, 3, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lp->vstat[0] = c.status;
    tvk::pwlputonpiece(lp, 0, c.piece);
    d[0] = c.dj;
    int held = -1;
    int moves = tvk::pwldualfixdj<double>(lp, c.strict, &held);
    EXPECT_EQ(moves, c.wantpiece != c.piece || c.wantstatus != c.status ? 1 : 0);
    EXPECT_EQ(lp->vstat[0], c.wantstatus);
    // The open first piece works with an artificial lower end.
    if (c.wantpiece > 0) {
      onpiece(lp, c.wantpiece);
    } else {
      EXPECT_EQ(lp->pwlwork->piece[0], 0);
      EXPECT_EQ(lp->ub[0], 1);
      EXPECT_EQ(lp->obj[0], 0);
      EXPECT_LT(lp->lb[0], -1e6);
    }
    EXPECT_NEAR(d[0], c.wantdj, 1e-12);
    EXPECT_EQ(held, c.held);
  }
}

// The walk between rounds of the dual on the same open range (true
// reduced costs): a column at the artificial lower end of the open first
// piece whose reduced cost asks to go further down stays there, counted;
// a change of side at a shared breakpoint keeps the value and is no move.
// (The walk used to put the first column on the upper end of its piece,
// which the next round's walk took back down, a thousand rounds over.)
TEST_F(PwlPieces, TheWalkBetweenRoundsCountsOnlyMovesThatChangeTheValue) {
  ASSERT_EQ(TVKsetintparam(env, "Method", 1), 0);
  tvk::LpWork *lp = solved(-1e30, 1e30, {0, 1, 2, 3, 4}, {0, 0, 1, 3, 9}, -5);
  ASSERT_NE(lp->pwlwork, nullptr);
  std::vector<double> dj(2, 0.0);
  struct Case {
    const char *name;
    int status, piece;
    double dj;
    int wantstatus, wantpiece, wantmoves, wantleft;
  } cases[] = {
      {"at the open lower end asking to go down", -1, 0, 1, -1, 0, 0, 1},
      {"top of the first piece is the bottom of the second", -2, 0, -0.5, -1, 1, 0, 0},
      {"down from the second piece onto the open first", -1, 1, 2, -1, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int left = -1;
    EXPECT_EQ(walk(lp, dj, c.status, c.piece, c.dj, &left), c.wantmoves);
    EXPECT_EQ(lp->vstat[0], c.wantstatus);
    EXPECT_EQ(lp->pwlwork->piece[0], c.wantpiece);
    EXPECT_EQ(left, c.wantleft);
  }
}

// Terms that reduce to one piece over the bounds are ordinary costs: the
// record works on the problem data without pieces, and the intercepts
// stay in the objective.
TEST_F(PwlPieces, TermsOfOnePieceAreOrdinaryCosts) {
  // f(x) = 2 + 3 (x - 1) on [1, 4]: cost 3, intercept -1; the row x >= 2.
  tvk::LpWork *lp = solved(1, 4, {1, 4}, {2, 11}, 2);
  EXPECT_EQ(lp->pwlwork, nullptr);
  double obj = 0, x = 0;
  TVKgetdblattr(h, "ObjVal", &obj);
  TVKgetdblattrelement(h, "X", 0, &x);
  EXPECT_NEAR(x, 2, 1e-9);
  EXPECT_NEAR(obj, 5, 1e-9);
}

}  // namespace
