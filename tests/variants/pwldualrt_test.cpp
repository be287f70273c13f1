// The dual ratio test for piecewise-linear costs: the entering choice on
// equal ratios (pivot per nonzero, a slack weighing 0.5), a leaving column
// that stays basic two pieces up without a basis change, and one dual
// step that crosses three pieces of a column while an ordinary column
// flips, and a small pivot that gives way to the leaving column's move to
// its piece, in both precisions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/quad.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace {

template <class T> using Scalar = tvk::Scalar<T>;

struct PwlDualRatio : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  void TearDown() override {
    TVKfreemodel(h);
    tvktest::QuietEnv::TearDown();
  }
  // Columns (bounds, linear costs; column 0 with the given points), rows of
  // (entries, sense, rhs), for the dual without presolve and scaling so
  // that the record keeps its factor, pieces and pricing.
  void load(std::vector<double> lb, std::vector<double> ub, std::vector<double> obj, std::vector<double> px,
            std::vector<double> py, std::vector<std::vector<std::pair<int, double>>> rows, std::vector<char> sense,
            std::vector<double> rhs, int quad) {
    int n = static_cast<int>(lb.size());
    ASSERT_EQ(TVKnewmodel(env, &h, "dualrt", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (size_t i = 0; i < rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense[i], rhs[i], nullptr), 0);
    }
    ASSERT_EQ(TVKsetpwlobj(h, 0, static_cast<int>(px.size()), px.data(), py.data()), 0);
    TVKenv *menv = TVKgetenv(h);
    for (auto [name, v] : {std::pair<const char *, int>{"Method", 1}, {"Presolve", 0}, {"ScaleFlag", 0}, {"Quad", quad}})
      ASSERT_EQ(TVKsetintparam(menv, name, v), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  // The same model solved, its record set up as inside a round of the dual.
  tvk::LpWork *solved(std::vector<double> lb, std::vector<double> ub, std::vector<double> obj,
                      std::vector<double> px, std::vector<double> py,
                      std::vector<std::vector<std::pair<int, double>>> rows, std::vector<char> sense,
                      std::vector<double> rhs, int quad) {
    load(lb, ub, obj, px, py, rows, sense, rhs, quad);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = -1;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    EXPECT_TRUE(lp && lp->pwlwork);
    if (lp) {
      EXPECT_EQ(lp->precision, quad);
      // The test runs inside a round of the dual, with every column on a piece.
      lp->pwlwork->inround = tvk::PWL_DUALROUND;
      lp->pwlwork->piecemode = 1;
    }
    return lp;
  }
};

// Row of the ratio test: entries (variable, alpha, stored reduced cost).
struct Entry {
  int var;
  double alpha, dj;
};

template <class T> void setrow(tvk::LpWork *lp, const std::vector<Entry> &es) {
  tvk::SparseVecT<T> *row = tvk::lpvecs<T>(lp).pivotrow;
  T *d = tvk::lpvecs<T>(lp).dj;
  row->count = 0;
  for (const Entry &e : es) {
    row->ind[row->count] = e.var;
    row->val[row->count] = Scalar<T>::fromdouble(e.alpha);
    row->count++;
    d[e.var] = Scalar<T>::fromdouble(e.dj);
    lp->vstat[e.var] = -1;
  }
}

// The basis position of column 0, -1 when it is nonbasic.
int rowofcolumn0(tvk::LpWork *lp, const int32_t *head) {
  for (int r = 0; r < lp->m; r++)
    if (head[r] == 0) return r;
  return -1;
}

// The row of basis position r whose basic variable is not column 0.
int ordinaryrow(tvk::LpWork *lp, const int32_t *head) {
  for (int r = 0; r < lp->m; r++)
    if (head[r] != 0) return r;
  return -1;
}

// Two candidates at the same ratio -1 and no breakpoint passed: the one
// with the larger |alpha| per nonzero enters; column 1 has two nonzeros,
// a slack weighs 0.5.
struct EqualCase {
  double acol, aslack;
  bool slackwins;
};

const EqualCase EQUALCASES[] = {
    {-1, -0.5, true},     // 0.5 against 1
    {-2.5, -1, true},     // 1.25 against 2
    {-2.5, -0.5, false},  // 1.25 against 1
    {-1, -0.4, true},     // 0.5 against 0.8
    {-1.8, -0.4, false},  // 0.9 against 0.8
};

template <class T> void equalratios(tvk::LpWork *lp) {
  int r = ordinaryrow(lp, tvk::lpfactor<T>(lp)->basishead);
  ASSERT_GE(r, 0);
  int q = tvk::lpfactor<T>(lp)->basishead[r];
  int other = 1 - r;
  int slack = lp->n + other;
  ASSERT_EQ(lp->collen[1], 2);
  // The entries are nonbasic variables other than the leaving one.
  ASSERT_NE(q, 1);
  ASSERT_NE(q, slack);
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  for (const EqualCase &c : EQUALCASES) {
    SCOPED_TRACE("alpha " + std::to_string(c.acol) + " slack " + std::to_string(c.aslack));
    lp->leaverow = r;
    xb[r] = Scalar<T>::fromdouble(lp->lb[q] - 1);
    setrow<T>(lp, {{1, c.acol, -c.acol}, {slack, c.aslack, -c.aslack}});
    tvk::PwlDualPick<T> pick;
    pick.delta = T(-1);
    int rc = tvk::pwldualratiotest<T>(lp, 0, tvk::lpvecs<T>(lp).pivotrow, &pick, nullptr);
    ASSERT_EQ(rc, tvk::PWLRT_PIVOT);
    EXPECT_EQ(pick.entry, c.slackwins ? 1 : 0);
    EXPECT_EQ(pick.ownpiece, -1);
    // Nothing was passed: both stay at their bounds, the row's violation too.
    EXPECT_EQ(lp->vstat[1], -1);
    EXPECT_EQ(lp->vstat[slack], -1);
    EXPECT_NEAR(Scalar<T>::todouble(pick.delta), -1, 1e-12);
  }
}

TEST_F(PwlDualRatio, EqualRatiosGoToTheLargestPivotPerNonzero) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    // Column 0 with pieces, column 1 in both rows, column 2 in one.
    tvk::LpWork *lp = solved({0, 0, 0}, {2, 10, 10}, {0, 3, 4}, {0, 1, 2}, {0, 1, 3},
                             {{{0, 1}, {1, 1}, {2, 1}}, {{1, 1}, {2, -1}}}, {'>', '<'}, {1, 5}, quad);
    ASSERT_TRUE(lp);
    if (quad) equalratios<tvk::quad>(lp);
    else equalratios<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// min f(x) + 5 y with x + y = 2.5, f of slopes 1, 2, 3, 4 on unit pieces
// over [0, 4]: x is basic at 2.5. Put back on its first piece it lies two
// pieces above it (side 1, violation 1.5). Its own breakpoints come at the
// slope differences 1 and 2, the second on the piece holding 2.5; y's
// breakpoint at 5. The step stops at 2 on x's own: x stays basic on piece
// 2 and feasible there, with no basis change; y's reduced cost drops by 2,
// the dual objective rises by 1 (the first piece, passed at 1) + 2 x 0.5
// (the rest of the violation over the step 2), and the step is counted.
template <class T> void staysbasic(tvk::LpWork *lp) {
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  int r = rowofcolumn0(lp, head);
  ASSERT_GE(r, 0);
  EXPECT_EQ(lp->pwlwork->piece[0], 2);
  tvk::pwlputonpiece(lp, 0, 0);
  ASSERT_EQ(lp->ub[0], 1);
  lp->leaverow = r;
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  EXPECT_NEAR(Scalar<T>::todouble(xb[r]), 2.5, 1e-12);
  setrow<T>(lp, {{1, -1, 5}});
  lp->pwlwork->rowsteps = 0;
  lp->pwlwork->badrowsteps = 0;
  double iters = lp->runiters, obj = lp->dualobj;
  tvk::PwlDualPick<T> pick;
  pick.delta = Scalar<T>::fromdouble(1) - xb[r];
  int rc = tvk::pwldualratiotest<T>(lp, 1, tvk::lpvecs<T>(lp).pivotrow, &pick, nullptr);
  EXPECT_EQ(rc, tvk::PWLRT_END);
  EXPECT_EQ(lp->leaverow, -1);
  EXPECT_EQ(head[r], 0);
  EXPECT_EQ(lp->pwlwork->piece[0], 2);
  EXPECT_EQ(lp->lb[0], 2);
  EXPECT_EQ(lp->ub[0], 3);
  EXPECT_EQ(lp->obj[0], 3);
  EXPECT_EQ(lp->vstat[1], -1);
  EXPECT_NEAR(Scalar<T>::todouble(tvk::lpvecs<T>(lp).dj[1]), 3, 1e-12);
  EXPECT_NEAR(Scalar<T>::todouble(pick.delta), 0.5, 1e-12);
  EXPECT_EQ(lp->pwlwork->rowsteps, 1);
  EXPECT_EQ(lp->pwlwork->badrowsteps, 0);
  EXPECT_EQ(lp->runiters, iters + 1);
  EXPECT_NEAR(lp->dualobj - obj, 2 / lp->objscale, 1e-12);
}

TEST_F(PwlDualRatio, ALeavingColumnTwoPiecesUpStaysBasicOnThePieceHoldingItsValue) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved({0, 0}, {4, 10}, {0, 5}, {0, 1, 2, 3, 4}, {0, 1, 3, 6, 10}, {{{0, 1}, {1, 1}}}, {'='},
                             {2.5}, quad);
    ASSERT_TRUE(lp);
    if (quad) staysbasic<tvk::quad>(lp);
    else staysbasic<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// min f(x) + 500 y with x + y = 2.5, f of slopes 100, 200, 300, 400 on
// unit pieces over [0, 4]: x is basic at 2.5. Put back on its first piece
// (side 1, violation 1.5) its own breakpoints come at -100 and -200; y,
// without an upper bound, has the pivot tolerance as its entry and a
// reduced cost beyond the optimality tolerance at ratio -150: the step
// passes x's first breakpoint and stops at y, a pivot too small to take
// when the row is retried on a fresh factor. x can move to the piece it
// would leave from, [1, 2], and that move is taken instead: the step stops
// at -100, x stays basic there with violation 0.5, y stays at its bound
// with its reduced cost lowered by the step, and the step is counted.
// (Taking the small pivot instead gave up on the row, with no usable
// pivot in it.)
template <class T> void smallpivotmovesown(tvk::LpWork *lp) {
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  int r = rowofcolumn0(lp, head);
  ASSERT_GE(r, 0);
  tvk::pwlputonpiece(lp, 0, 0);
  lp->leaverow = r;
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  ASSERT_NEAR(Scalar<T>::todouble(xb[r]), 2.5, 1e-12);
  const double a = lp->pivottol;
  setrow<T>(lp, {{1, -a, 150 * a}});
  lp->pwlwork->rowsteps = 0;
  lp->pwlwork->badrowsteps = 0;
  const int rejected = lp->nrejected;
  lp->nrejected = -1;
  const int status = lp->status, reason = lp->refactorreason;
  tvk::PwlDualPick<T> pick;
  pick.delta = Scalar<T>::fromdouble(1) - xb[r];
  int rc = tvk::pwldualratiotest<T>(lp, 1, tvk::lpvecs<T>(lp).pivotrow, &pick, nullptr);
  lp->nrejected = rejected;
  EXPECT_EQ(rc, tvk::PWLRT_END);
  EXPECT_EQ(lp->status, status);
  EXPECT_EQ(lp->refactorreason, reason);
  EXPECT_EQ(head[r], 0);
  EXPECT_EQ(lp->pwlwork->piece[0], 1);
  EXPECT_EQ(lp->lb[0], 1);
  EXPECT_EQ(lp->ub[0], 2);
  EXPECT_EQ(lp->vstat[1], -1);
  EXPECT_NEAR(Scalar<T>::todouble(tvk::lpvecs<T>(lp).dj[1]), 50 * a, 1e-12 * a);
  EXPECT_NEAR(Scalar<T>::todouble(pick.delta), -0.5, 1e-12);
  EXPECT_EQ(lp->pwlwork->rowsteps, 1);
  EXPECT_EQ(lp->pwlwork->badrowsteps, 0);
}

TEST_F(PwlDualRatio, ASmallPivotGivesWayToTheLeavingColumnsMoveToItsPiece) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved({0, 0}, {4, 1e30}, {0, 500}, {0, 1, 2, 3, 4}, {0, 100, 300, 600, 1000},
                             {{{0, 1}, {1, 1}}}, {'='}, {2.5}, quad);
    ASSERT_TRUE(lp);
    if (quad) smallpivotmovesown<tvk::quad>(lp);
    else smallpivotmovesown<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// min f(x) + 5 y + z with x + y = 3.5, z >= 1, y in [0, 0.8], f of
// slopes 1, 2, 3, 4 on unit pieces over [0, 4]: x is basic at 3.5. Put
// back on its first piece (side 1, violation 2.5) its own breakpoints come
// at -1 and -2 (pieces [1, 2] and [2, 3], neither holding 3.5) and y's at
// -2 with 0.8 of slope: the step passes x's first and stops at -2 on its
// second, where x stays basic on [2, 3], still 0.5 above it. The row keeps
// its place among the candidates with the score of a row that only changed
// piece: its violation narrowed and squared in double, over the weight in
// binary128, narrowed again. A second listed row scored between that and
// the binary128 score v^2 / w decides which of the two the next pick takes.
struct SteppedScoreCase {
  const char *name;
  double tiny;    // binary128 part of x below double precision
  double weight;  // pricing weight of x's row
};

const SteppedScoreCase STEPPEDCASES[] = {
    {"violation with bits below double precision", std::ldexp(1.0, -70), 1},  // 0.25 against 0.25 + 2^-70
    {"weight whose quotient narrows upwards", 0, 5},                           // fl(0.05) against 0.05
};

TEST_F(PwlDualRatio, ARowThatOnlyChangedPieceIsPickedByItsNarrowedScore) {
  using Q = tvk::quad;
  using S = Scalar<Q>;
  for (const SteppedScoreCase &c : STEPPEDCASES) {
    SCOPED_TRACE(c.name);
    tvk::LpWork *lp = solved({0, 0, 0}, {4, 0.8, 10}, {0, 5, 1}, {0, 1, 2, 3, 4}, {0, 1, 3, 6, 10},
                             {{{0, 1}, {1, 1}}, {{2, 1}}}, {'=', '>'}, {3.5, 1}, 1);
    ASSERT_TRUE(lp);
    const int32_t *head = tvk::lpfactor<Q>(lp)->basishead;
    const int r = rowofcolumn0(lp, head), other = 1 - r;
    ASSERT_GE(r, 0);
    tvk::DualPricingT<Q> *p = tvk::lpdualpricing<Q>(lp);
    ASSERT_TRUE(p && p->weight && p->score && p->candlist);
    ASSERT_EQ(p->scoremode, 0);
    ASSERT_TRUE(head[r] < lp->n && (!lp->vtype || lp->vtype[head[r]] == 'C'));
    tvk::pwlputonpiece(lp, 0, 0);
    Q *xb = tvk::lpvecs<Q>(lp).xbasic;
    ASSERT_NEAR(S::todouble(xb[r]), 3.5, 1e-12);
    xb[r] = S::fromdouble(3.5) + S::fromdouble(c.tiny);
    lp->leaverow = r;
    setrow<Q>(lp, {{1, -1, 2}});
    lp->pwlwork->rowsteps = lp->pwlwork->badrowsteps = 0;
    // Full pricing with both rows listed.
    p->fullmode = 1;
    p->threshold = 1e-13;
    p->weight[r] = S::fromdouble(c.weight);
    p->candlist[0] = r;
    p->candlist[1] = other;
    p->ncand = 2;
    lp->rowstate[r] = lp->rowstate[other] = tvk::DRS_LISTED;
    // The violation left on [2, 3], and its two scores.
    const Q v = S::fromdouble(0.5) + S::fromdouble(c.tiny);
    const double vd = S::todouble(v);
    const Q narrowed = S::fromdouble(S::todouble(S::fromdouble(vd * vd) / S::fromdouble(c.weight)));
    const Q whole = v * v / S::fromdouble(c.weight);
    ASSERT_FALSE(narrowed == whole);
    p->score[other] = (narrowed + whole) / Q(2);
    tvk::PwlDualPick<Q> pick;
    pick.delta = S::fromdouble(1) - xb[r];
    ASSERT_EQ(tvk::pwldualratiotest<Q>(lp, 1, tvk::lpvecs<Q>(lp).pivotrow, &pick, nullptr), tvk::PWLRT_END);
    ASSERT_EQ(head[r], 0);
    ASSERT_EQ(lp->pwlwork->piece[0], 2);
    EXPECT_EQ(lp->pwlwork->rowsteps, 1);
    EXPECT_TRUE(pick.delta == -v);
    EXPECT_EQ(lp->rowstate[r], tvk::DRS_LISTED);
    EXPECT_TRUE(p->score[r] == narrowed);
    EXPECT_EQ(tvk::pickcandidate<Q>(lp, nullptr), narrowed > whole ? r : other);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// min f(x) + 2.5 z + 10 y with x + z + y >= 4.5, z in [0, 1], y in
// [0, 10], f of slopes 1, 2, 3, 4 on unit pieces over [0, 4], from the
// slack basis. The row's shortfall 4.5 meets breakpoints at 1, 2 (x), 2.5
// (z), 3 (x) and 4 (x), each passing 1: the step passes four and stops at
// 4, where x has crossed three pieces and enters at the lower end of the
// fourth with z flipped to 1. One iteration: x = 3.5, f = 8, the row
// priced at 4.
TEST_F(PwlDualRatio, OneStepCrossesThreePiecesWhileAnOrdinaryColumnFlips) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    load({0, 0, 0}, {4, 1, 10}, {0, 2.5, 10}, {0, 1, 2, 3, 4}, {0, 1, 3, 6, 10}, {{{0, 1}, {1, 1}, {2, 1}}}, {'>'},
         {4.5}, quad);
    const int vb[] = {-1, -1, -1}, cb[] = {0};
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 3, vb), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 1, cb), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double x[3] = {}, o = 0, pi = 0, it = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 3, x), 0);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &o), 0);
    ASSERT_EQ(TVKgetdblattrelement(h, "Pi", 0, &pi), 0);
    ASSERT_EQ(TVKgetdblattr(h, "IterCount", &it), 0);
    EXPECT_NEAR(x[0], 3.5, 1e-9);
    EXPECT_NEAR(x[1], 1, 1e-9);
    EXPECT_NEAR(x[2], 0, 1e-9);
    EXPECT_NEAR(o, 10.5, 1e-9);
    EXPECT_NEAR(pi, 4, 1e-9);
    EXPECT_EQ(it, 1);
    const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    ASSERT_TRUE(lp && lp->pwlwork);
    EXPECT_EQ(lp->pwlwork->rounds, 1);
    TVKfreemodel(h);
    h = nullptr;
  }
}

}  // namespace
