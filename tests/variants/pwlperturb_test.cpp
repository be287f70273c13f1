// The rules of the piecewise-linear primal that act on a solved record's
// basic values, in both precisions: the perturbations (moves kept in the
// record's scalar, booked in the right-hand side shifts and the objective
// correction so that the rows still hold), the placement of basic columns
// on the pieces holding their values after a recomputation, the objective
// with the intercepts of the current pieces, and the score of a dual
// leaving row that only changed piece.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "../quietenv.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/quad.h"
#include "simplex/primal.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace {

template <class T> using Scalar = tvk::Scalar<T>;

// min f0(x0) + f1(x1) + 2.5 x2 + x3 over
//   x0 + x1 + x2 >= 6,  x0 - x1 + x3 <= 1,  x1 + x2 + x3 <= 12,
// f0 with slopes 1, 3, 6 on [0, 2], [2, 5], [5, 10] (value 40 at 0), f1
// with slopes -1, 2, 4 on the same pieces (value 30 at 0). Optimum from
// the data: x1 = 2 (where f1 turns up), x0 = 2 (slope 1 until it turns to
// 3), and the last 2 units from x1 at slope 2 (x2 costs 2.5, x0 now 3):
// x1 = 4 inside [2, 5], x2 = x3 = 0; f0 = 42, f1 = 28 + 4 = 32, total 74.
struct Lp3 {
  int n = 4, m = 3;
  double lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 8, 8}, obj[4] = {0, 0, 2.5, 1};
  std::vector<double> px = {0, 2, 5, 10};
  std::vector<double> py0 = {40, 42, 51, 81}, py1 = {30, 28, 34, 54};
};
constexpr double OPT3 = 74;

struct PwlBasics : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  void TearDown() override {
    TVKfreemodel(h);
    QuietEnv::TearDown();
  }
  tvk::LpWork *solved(int quad, int method = 0) {
    Lp3 p;
    EXPECT_EQ(TVKnewmodel(env, &h, "three", p.n, p.obj, p.lb, p.ub, nullptr, nullptr), 0);
    int i0[] = {0, 1, 2}, i1[] = {0, 1, 3}, i2[] = {1, 2, 3};
    double v0[] = {1, 1, 1}, v1[] = {1, -1, 1}, v2[] = {1, 1, 1};
    EXPECT_EQ(TVKaddconstr(h, 3, i0, v0, '>', 6, nullptr), 0);
    EXPECT_EQ(TVKaddconstr(h, 3, i1, v1, '<', 1, nullptr), 0);
    EXPECT_EQ(TVKaddconstr(h, 3, i2, v2, '<', 12, nullptr), 0);
    EXPECT_EQ(TVKsetpwlobj(h, 0, 4, p.px.data(), p.py0.data()), 0);
    EXPECT_EQ(TVKsetpwlobj(h, 1, 4, p.px.data(), p.py1.data()), 0);
    TVKenv *menv = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(menv, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv, "ScaleFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv, "Quad", quad), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double obj = 0;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    TVKgetdblattr(h, "ObjVal", &obj);
    EXPECT_NEAR(obj, OPT3, 1e-9);
    tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    EXPECT_TRUE(lp && lp->pwlwork);
    if (lp) {
      EXPECT_EQ(lp->precision, quad);
    }
    return lp;
  }
};

// What a perturbation did to the basic values, against what it booked:
// per row, the basic columns' changes times their entries (a basic slack
// counts with 1) equal the change of the row's shift, and the cost of the
// changes equals the fall of the objective correction.
template <class T> struct Before {
  std::vector<T> x, shift;
  double shiftobj = 0;
  std::string letters;
  explicit Before(tvk::LpWork *lp) {
    const T *xb = tvk::lpvecs<T>(lp).xbasic;
    const T *sh = tvk::lpprimalpricing<T>(lp)->rhsshift;
    x.assign(xb, xb + lp->m);
    shift.assign(sh, sh + lp->m);
    shiftobj = lp->shiftobj;
    letters.assign(lp->rowstate, lp->rowstate + lp->m);
  }
  void booked(tvk::LpWork *lp) const {
    const T *xb = tvk::lpvecs<T>(lp).xbasic;
    const T *sh = tvk::lpprimalpricing<T>(lp)->rhsshift;
    const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
    std::vector<double> row(lp->m, 0.0);
    double cost = 0;
    for (int i = 0; i < lp->m; i++) {
      double d = Scalar<T>::todouble(xb[i] - x[i]);
      int j = head[i];
      if (j >= lp->n) {
        row[j - lp->n] += d;
        continue;
      }
      cost += lp->obj[j] * d;
      for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) row[lp->rowind[e]] += lp->val[e] * d;
    }
    for (int r = 0; r < lp->m; r++) EXPECT_NEAR(row[r], Scalar<T>::todouble(sh[r] - shift[r]), 1e-13) << "row " << r;
    EXPECT_NEAR(-cost, lp->shiftobj - shiftobj, 1e-13);
  }
};

double rangeof(const tvk::LpWork *lp, int j) { return lp->ub[j] < lp->infbound ? lp->ub[j] - lp->lb[j] : lp->infbound; }

// Positions at a bound or between move by (1 + k/m) max(tol, size) for
// some k < m: 'L' up, 'U' down, 'N' towards the middle, and become 'N';
// the size below 0.01 is tripled. In binary128 a value carrying bits
// below double precision keeps them: the change is exactly the step.
template <class T> void perturbsbasics(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  const T tiny = Scalar<T>::ldexp(T(1), -70);
  const double size = 0.004, big = std::fmax(lp->feastol, size);
  lp->perturbvalue = size;
  // Letters by position: at lower, at upper (finite range) or a quarter
  // inside; ranges below 1 are left alone.
  for (int i = 0; i < lp->m; i++) {
    double r = rangeof(lp, head[i]);
    char s = "LUN"[i % 3];
    if (s == 'U' && r >= lp->infbound) s = 'N';
    if (r < 1) s = 'X';
    double x = s == 'L' || s == 'X' ? 0 : (s == 'U' ? r : (r < lp->infbound ? r / 4 : 1));
    lp->rowstate[i] = s;
    xb[i] = Scalar<T>::fromdouble(x) + (s == 'X' ? T(0) : tiny);
  }
  Before<T> b(lp);
  int level = lp->shiftlevel;
  double got = tvk::pwlperturbbasics<T>(lp);
  EXPECT_DOUBLE_EQ(got, 3 * size);
  EXPECT_DOUBLE_EQ(lp->perturbvalue, 3 * size);
  EXPECT_EQ(lp->shiftlevel, level + 2);
  int moved = 0;
  for (int i = 0; i < lp->m; i++) {
    SCOPED_TRACE("position " + std::to_string(i) + " letter " + b.letters[i]);
    T d = xb[i] - b.x[i];
    if (b.letters[i] == 'X') {
      EXPECT_TRUE(d == T(0));
      continue;
    }
    ASSERT_FALSE(d == T(0));
    moved++;
    EXPECT_EQ(lp->rowstate[i], 'N');
    double dd = Scalar<T>::todouble(d);
    EXPECT_TRUE(Scalar<T>::fromdouble(dd) == d);
    EXPECT_GE(std::fabs(dd), big);
    EXPECT_LT(std::fabs(dd), 2 * big);
    EXPECT_EQ(dd > 0, b.letters[i] != 'U');
  }
  EXPECT_GE(moved, 2);
  b.booked(lp);
}

TEST_F(PwlBasics, PerturbationMovesBasicValuesInTheRecordsScalarAndBooksTheShifts) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    if (quad) perturbsbasics<tvk::quad>(lp);
    else perturbsbasics<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// Positions above or below their bounds go inside by less than the
// smaller of the size and half their range.
template <class T> void pullsinside(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  const double size = 0.05;
  lp->perturbvalue = size;
  int outside = 0;
  for (int i = 0; i < lp->m; i++) {
    double r = rangeof(lp, head[i]);
    if (r < 1) continue;
    bool above = r < lp->infbound && outside % 2 == 0;
    lp->rowstate[i] = above ? 'A' : 'B';
    xb[i] = Scalar<T>::fromdouble(above ? r + 0.5 : -0.3);
    outside++;
  }
  ASSERT_GE(outside, 2);
  Before<T> b(lp);
  int level = lp->shiftlevel;
  tvk::pwlpullinside<T>(lp);
  EXPECT_EQ(lp->shiftlevel, level + 2);
  for (int i = 0; i < lp->m; i++) {
    SCOPED_TRACE("position " + std::to_string(i) + " letter " + b.letters[i]);
    char was = b.letters[i];
    if (was != 'A' && was != 'B') {
      EXPECT_TRUE(xb[i] == b.x[i]);
      continue;
    }
    double r = rangeof(lp, head[i]), x = Scalar<T>::todouble(xb[i]);
    double limit = std::fmin(size, r / 2);
    double in = was == 'A' ? r - x : x;
    EXPECT_GE(in, 0);
    EXPECT_LT(in, limit);
    char want = in < lp->feastol ? (was == 'A' ? 'U' : 'L') : 'N';
    EXPECT_EQ(lp->rowstate[i], want);
  }
  b.booked(lp);
}

TEST_F(PwlBasics, PullingInsideMovesInfeasibleBasicsWithinTheirBounds) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    if (quad) pullsinside<tvk::quad>(lp);
    else pullsinside<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// A basic column with pieces whose recomputed value lies on a further
// piece goes on that piece, its value kept (relative to the new lower
// end); one within 0.1 of the tolerance beyond its piece stays. The
// value is compared in the record's scalar.
template <class T> void settles(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  int pos = -1;
  for (int i = 0; i < lp->m && pos < 0; i++)
    if (head[i] < 2) pos = i;
  ASSERT_GE(pos, 0) << "no basic column with pieces at the optimum";
  int j = head[pos];
  // Just beyond the upper end of its piece, within 0.1 tol: it stays.
  int k = lp->pwlwork->piece[j];
  double hi = lp->ub[j];
  xb[pos] = Scalar<T>::fromdouble(hi - lp->lb[j] + 0.05 * lp->feastol);
  EXPECT_EQ(tvk::pwlsettlebasics<T>(lp), 0);
  EXPECT_EQ(lp->pwlwork->piece[j], k);
  // The middle of the last piece [5, 10].
  xb[pos] = Scalar<T>::fromdouble(7.5 - lp->lb[j]);
  EXPECT_EQ(tvk::pwlsettlebasics<T>(lp), 1);
  EXPECT_EQ(lp->pwlwork->piece[j], 2);
  EXPECT_EQ(lp->lb[j], 5);
  EXPECT_EQ(lp->ub[j], 10);
  EXPECT_TRUE(xb[pos] == Scalar<T>::fromdouble(2.5));
  EXPECT_TRUE(pp->basicrange[pos] == Scalar<T>::fromdouble(5));
  // The cost is the slope of that piece.
  EXPECT_EQ(lp->obj[j], j == 0 ? 6 : 4);
  // From the first piece, a value on the breakpoint 5 goes on [2, 5], the
  // first piece whose right end is at least the value; a binary128 value
  // 2^-60 above 5 (still 5 as a double) lies beyond that end and goes on
  // [5, 10].
  tvk::pwlputonpiece(lp, j, 0);
  const T tiny = T(1) / Scalar<T>::fromdouble(std::ldexp(1.0, 60));
  const bool wide = !std::is_same_v<T, double>;
  xb[pos] = Scalar<T>::fromdouble(5.0 - lp->lb[j]) + tiny;
  ASSERT_EQ(xb[pos] != Scalar<T>::fromdouble(5.0), wide);
  EXPECT_EQ(tvk::pwlsettlebasics<T>(lp), 1);
  EXPECT_EQ(lp->pwlwork->piece[j], wide ? 2 : 1);
}

TEST_F(PwlBasics, ARecomputedBasicValuePutsItsColumnOnThePieceHoldingIt) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    if (quad) settles<tvk::quad>(lp);
    else settles<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// After a step, the basic columns of the pivot column go on the pieces
// holding their new values without the tolerance of a recomputation: one
// 0.05 tol beyond the upper end 2 of its first piece goes on [2, 5], its
// value kept relative to the new lower end; one inside its piece stays.
template <class T> void settlesafterstep(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  tvk::SparseVecT<T> *a = tvk::lpvecs<T>(lp).pivotcol;
  ASSERT_TRUE(a && pp && pp->basicrange);
  int pos = -1;
  for (int i = 0; i < lp->m && pos < 0; i++)
    if (head[i] < 2) pos = i;
  ASSERT_GE(pos, 0) << "no basic column with pieces at the optimum";
  int j = head[pos];
  lp->pwlwork->piecemode = 1;
  tvk::pwlputonpiece(lp, j, 0);
  const T past = Scalar<T>::fromdouble(0.05 * lp->feastol);
  xb[pos] = Scalar<T>::fromdouble(2) + past;
  pp->basicrange[pos] = Scalar<T>::fromdouble(2);
  lp->rowstate[pos] = 'U';
  a->count = 1;
  a->ind[0] = pos;
  a->val[0] = T(1);
  EXPECT_EQ(tvk::pwlsettlecolumn<T>(lp), 1);
  EXPECT_EQ(lp->pwlwork->piece[j], 1);
  EXPECT_EQ(lp->lb[j], 2);
  EXPECT_NEAR(Scalar<T>::todouble(xb[pos]), Scalar<T>::todouble(past), 1e-15);
  EXPECT_TRUE(pp->basicrange[pos] == Scalar<T>::fromdouble(3));
  EXPECT_EQ(lp->rowstate[pos], 'L');
  xb[pos] = Scalar<T>::fromdouble(1);
  lp->rowstate[pos] = 'N';
  EXPECT_EQ(tvk::pwlsettlecolumn<T>(lp), 0);
  EXPECT_EQ(lp->pwlwork->piece[j], 1);
  a->count = 0;
}

TEST_F(PwlBasics, AfterAStepABasicColumnJustBeyondItsPieceGoesOnTheNext) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    if (quad) settlesafterstep<tvk::quad>(lp);
    else settlesafterstep<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// The objective of the primal's basic solution, as its log step forms it,
// counts the intercepts of the current pieces: at the optimal basis it is
// the optimum of the data. (The solved record holds its basic values
// absolute; the primal works with them relative to their lower bounds.)
template <class T> double primalobjectiveat(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  for (int i = 0; i < lp->m; i++)
    if (lp->lb[head[i]] > -lp->infbound) xb[i] -= Scalar<T>::fromdouble(lp->lb[head[i]]);
  return tvk::primalobjective<T>(lp, 1);
}

TEST_F(PwlBasics, ThePrimalObjectiveCarriesTheInterceptsOfTheCurrentPieces) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    EXPECT_NEAR(quad ? primalobjectiveat<tvk::quad>(lp) : primalobjectiveat<double>(lp), OPT3, 1e-9);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// The basic values of a solved record relative to their finite lower
// bounds, as the primal holds them while it runs.
template <class T> void relativevalues(tvk::LpWork *lp) {
  T *xb = tvk::lpvecs<T>(lp).xbasic;
  const int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  for (int i = 0; i < lp->m; i++)
    if (lp->lb[head[i]] > -lp->infbound) xb[i] -= Scalar<T>::fromdouble(lp->lb[head[i]]);
}

// Column values of the record (basic values relative to the lower bounds).
template <class T> std::vector<double> columnvalues(tvk::LpWork *lp) {
  const T *xb = tvk::lpvecs<T>(lp).xbasic;
  std::vector<double> x(lp->n);
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    if (st >= 0) x[j] = Scalar<T>::todouble(xb[st]) + lp->lb[j];
    else x[j] = st == -2 || st == -5 ? lp->ub[j] : lp->lb[j];
  }
  return x;
}

// An optimum of the run on perturbed values ends the perturbation, not the
// run: the shifts and the objective correction go, the size falls by 10
// (0.004 tripled by the perturbation, then 0.0012), the infeasibility sum
// becomes 1e100 and the count m + 1 so that the next steps count no stall
// and form the duals anew, and the basic values are recomputed, still in
// the primal. The recomputed point is the optimum of the data: x = (2, 4,
// 0, 0), rows 6 >= 6, -2 <= 1, 4 <= 12, objective 74.
template <class T> void endsperturbation(tvk::LpWork *lp) {
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  ASSERT_TRUE(pp && pp->rhsshift);
  relativevalues<T>(lp);
  lp->status = 1;
  lp->refactorreason = 0;
  lp->perturbvalue = 0.004;
  for (int i = 0; i < lp->m; i++) lp->rowstate[i] = 'N';
  tvk::pwlperturbbasics<T>(lp);
  ASSERT_EQ(lp->shiftlevel, 2);
  bool shifted = false;
  for (int i = 0; i < lp->m; i++) shifted = shifted || !(pp->rhsshift[i] == T(0));
  ASSERT_TRUE(shifted);
  EXPECT_EQ(tvk::primalrecomputeduals<T>(lp, nullptr), 0);
  EXPECT_EQ(lp->status, 1);
  EXPECT_EQ(lp->shiftlevel, 0);
  for (int i = 0; i < lp->m; i++) EXPECT_TRUE(pp->rhsshift[i] == T(0)) << "row " << i;
  EXPECT_EQ(lp->shiftobj, 0);
  EXPECT_DOUBLE_EQ(lp->perturbvalue, 0.0012);
  EXPECT_EQ(lp->primalinf, 1e100);
  EXPECT_EQ(pp->lastpinf, 1e100);
  EXPECT_EQ(lp->ninf, lp->m + 1);
  EXPECT_EQ(lp->refactorreason, 9);
  // No iteration since the last degeneracy check: no new perturbation.
  lp->perturbcheckiter = lp->runiters;
  lp->degenatcheck = lp->degencount;
  ASSERT_EQ(tvk::updateprimalvalues<T>(lp, nullptr), 0);
  EXPECT_EQ(lp->status, 1);
  EXPECT_EQ(lp->ninf, 0);
  std::vector<double> x = columnvalues<T>(lp);
  const double want[] = {2, 4, 0, 0};
  for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], want[j], 1e-12) << "column " << j;
  EXPECT_GE(x[0] + x[1] + x[2], 6 - 1e-12);
  EXPECT_LE(x[0] - x[1] + x[3], 1 + 1e-12);
  EXPECT_LE(x[1] + x[2] + x[3], 12 + 1e-12);
  EXPECT_NEAR(tvk::primalobjective<T>(lp, 1), OPT3, 1e-9);
}

TEST_F(PwlBasics, AnOptimumOnPerturbedValuesEndsThePerturbationAndTheRunGoesOn) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    if (quad) endsperturbation<tvk::quad>(lp);
    else endsperturbation<double>(lp);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// The log step's objective is narrowed once, with the objective constant
// inside the binary128 sum: a basic value 2^-61 above its optimum (cost 2)
// makes the sum 74 + 2^-60, and a constant of half a unit in the last
// place of 74 (2^-47) then carries it to the next double up, where
// narrowing first and adding after would tie back to 74.
TEST_F(PwlBasics, TheLoggedObjectiveNarrowsOnceWithTheConstantInside) {
  using Q = tvk::quad;
  tvk::LpWork *lp = solved(1);
  ASSERT_TRUE(lp);
  relativevalues<Q>(lp);
  ASSERT_EQ(lp->objscale, 1);
  ASSERT_EQ(lp->shiftobj, 0);
  int pos = lp->vstat[1];
  ASSERT_GE(pos, 0) << "column 1 is basic inside [2, 5] at the optimum";
  ASSERT_EQ(lp->obj[1], 2);
  tvk::lpvecs<Q>(lp).xbasic[pos] += Scalar<Q>::ldexp(Q(1), -61);
  lp->objconst = std::ldexp(1.0, -47);
  EXPECT_EQ(74 + std::ldexp(1.0, -47), 74.0);
  EXPECT_EQ(tvk::primalobjective<Q>(lp, 1), 74 + std::ldexp(1.0, -46));
}

// The stall count of the log step, at a feasible point, compares the fall
// of the objective with the drop tolerance as the difference of the
// widened values in binary128: a previous objective a few units in the
// last place above the present one, whose exact difference exceeds the
// tolerance while its double difference rounds back onto the present
// objective, is progress; one unit less is a stall.
TEST_F(PwlBasics, TheStallCountTakesTheObjectiveFallInBinary128) {
  using Q = tvk::quad;
  tvk::LpWork *lp = solved(1);
  ASSERT_TRUE(lp);
  relativevalues<Q>(lp);
  tvk::PrimalPricingT<Q> *pp = tvk::lpprimalpricing<Q>(lp);
  ASSERT_TRUE(pp);
  const double tol = lp->zerotol;
  ASSERT_GT(tol, 0);
  // A constant that puts the objective where the double difference rounds
  // onto it.
  double c = -1, obj = 0, last = 0;
  for (double cand = 0; cand < 1e6 && c < 0; cand = 2 * cand + 1) {
    double t = OPT3 + cand;
    double ulp = std::nextafter(t, 1e300) - t;
    double l = t + (std::floor(tol / ulp) + 1) * ulp;
    if (!(t < l - tol) && Scalar<Q>::fromdouble(l) - Scalar<Q>::fromdouble(t) > Scalar<Q>::fromdouble(tol)) {
      c = cand;
      obj = t;
      last = l;
    }
  }
  ASSERT_GE(c, 0) << "no objective where the two differences part";
  lp->objconst = c;
  lp->nsuper = 0;
  for (int i = 0; i < lp->m; i++) lp->rowstate[i] = 'N';
  struct Case {
    double last;
    bool stall;
  } cases[] = {{last, false}, {last - (std::nextafter(obj, 1e300) - obj), true}};
  for (const Case &k : cases) {
    pp->lastpinf = 0;
    pp->lastobj = k.last;
    pp->logcalls = 1;
    pp->logstalls = 0;
    tvk::primallogline<Q>(lp, nullptr);
    EXPECT_EQ(lp->dualobj, obj);
    EXPECT_EQ(lp->primalinf, 0);
    EXPECT_EQ(pp->logstalls, k.stall ? 1 : 0) << "previous objective " << k.last;
  }
}

// The primal infeasibility of the log step is narrowed after every term:
// violations 2^40, then 0.75 2^-13 twice (each below half a unit in the
// last place of 2^40, together above it) sum to 2^40 exactly, where one
// narrowing of the whole sum would give 2^40 + 2^-12. One position is
// above its upper bound, the others below their lower bounds.
TEST_F(PwlBasics, TheLoggedInfeasibilityIsNarrowedAfterEveryTerm) {
  using Q = tvk::quad;
  tvk::LpWork *lp = solved(1);
  ASSERT_TRUE(lp);
  ASSERT_EQ(lp->m, 3);
  Q *xb = tvk::lpvecs<Q>(lp).xbasic;
  const Q *range = tvk::lpprimalpricing<Q>(lp)->basicrange;
  int above = -1;
  for (int i = 0; i < lp->m && above < 0; i++)
    if (Scalar<Q>::todouble(range[i]) < lp->infbound) above = i;
  ASSERT_GE(above, 0);
  const Q small = Scalar<Q>::fromdouble(0.75 * std::ldexp(1.0, -13));
  int next = 0;
  for (int i = 0; i < lp->m; i++) {
    if (i == above) {
      lp->rowstate[i] = 'A';
      xb[i] = range[i] + small;
      continue;
    }
    lp->rowstate[i] = 'B';
    xb[i] = next++ == 0 ? Scalar<Q>::fromdouble(-std::ldexp(1.0, 40)) : -small;
  }
  ASSERT_EQ(next, 2);
  EXPECT_EQ(tvk::pwlprimalinfeasibility<Q>(lp), std::ldexp(1.0, 40));
  Q once = Scalar<Q>::fromdouble(std::ldexp(1.0, 40)) + small + small;
  EXPECT_EQ(Scalar<Q>::todouble(once), std::ldexp(1.0, 40) + std::ldexp(1.0, -12));
}

// From the optimal basis, given with no values, the primal needs no
// iteration: the basic columns with pieces start on their first pieces,
// and the first recomputation puts them on the pieces holding their values
// instead of taking them for infeasible there.
TEST_F(PwlBasics, AnOptimalWarmBasisNeedsNoPrimalIteration) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    tvk::LpWork *lp = solved(quad);
    ASSERT_TRUE(lp);
    int vb[4], cb[3];
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, 4, vb), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, 3, cb), 0);
    ASSERT_EQ(TVKreset(h, 0), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 4, vb), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 3, cb), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double obj = 0, iters = -1;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, TVK_OPTIMAL);
    TVKgetdblattr(h, "ObjVal", &obj);
    TVKgetdblattr(h, "IterCount", &iters);
    EXPECT_NEAR(obj, OPT3, 1e-9);
    EXPECT_EQ(iters, 0);
    TVKfreemodel(h);
    h = nullptr;
  }
}

// The leaving row of a dual step that kept its variable basic on another
// piece is scored on its violation narrowed to double: in binary128 the
// score of 1 + 2^-60 over the weight w is the double nearest 1 / w, where
// the whole-precision score is not a double at all.
TEST_F(PwlBasics, TheScoreOfARowThatOnlyChangedPieceIsFormedFromTheNarrowedViolation) {
  tvk::LpWork *lp = solved(1, 1);
  ASSERT_TRUE(lp);
  tvk::DualPricingT<tvk::quad> *p = tvk::lpdualpricing<tvk::quad>(lp);
  ASSERT_TRUE(p && p->weight);
  const int32_t *head = tvk::lpfactor<tvk::quad>(lp)->basishead;
  // A continuous basic row without density scaling: the bare score.
  ASSERT_EQ(p->scoremode, 0);
  int row = 0;
  ASSERT_TRUE(lp->firstcutrow >= lp->m && !lp->adaptflags);
  ASSERT_TRUE(head[row] >= lp->n || !lp->vtype || lp->vtype[head[row]] == 'C');
  p->weight[row] = Scalar<tvk::quad>::fromdouble(3.0);
  tvk::quad v = tvk::quad(1) + Scalar<tvk::quad>::ldexp(tvk::quad(1), -60);
  tvk::quad s = tvk::steppedrowscore<tvk::quad>(lp, row, v);
  EXPECT_TRUE(s == Scalar<tvk::quad>::fromdouble(1.0 / 3.0));
  tvk::quad whole = v * v / p->weight[row];
  EXPECT_FALSE(Scalar<tvk::quad>::fromdouble(Scalar<tvk::quad>::todouble(whole)) == whole);
}

}  // namespace

namespace {

using tvk::quad;

quad widen(double v) { return Scalar<quad>::fromdouble(v); }

// The Markowitz threshold a recomputation asks for, with values that sit
// just past a threshold in binary128 but on it once narrowed: the binary128
// record decides on its own values, the double one on the narrowed ones.
TEST(PwlTolerances, TheMarkowitzLadderComparesInTheRecordsScalar) {
  struct Case {
    const char *name;
    bool feasible;
    quad J, m, big, err;
    double want, wantnarrowed;
    int trouble;
  } cases[] = {
      {"J 0.05 after a feasible start", true, widen(0.05), widen(1), widen(1), 0, 0.125, 0.125, 0},
      {"J 0.05 after an infeasible start", false, widen(0.05), widen(1), widen(1), 0, 1e-4, 1e-4, 0},
      {"J above 1", true, widen(2), widen(1), widen(1), 0, 0.5, 0.5, 0},
      {"J at 1e-4", true, widen(1e-4), widen(1), widen(1), 0, 1e-4, 1e-4, 0},
      {"J just above 0.1", true, widen(0.1) + widen(1e-25), widen(1), widen(1), 0, 0.25, 0.125, 0},
      {"J just above 1e-4", true, widen(1e-4) + widen(1e-30), widen(1), widen(1), 0, 0.03125, 1e-4, 0},
      {"size just above 1e10 m", true, 0, widen(1), widen(1e10) + widen(1e-10), 0, 0.5, 0.25, 0},
      {"size above 1e6 m", true, 0, widen(2), widen(3e6), 0, 0.03125, 0.03125, 0},
      {"error just above 1e-8", true, 0, widen(1), widen(1), widen(1e-8) + widen(1e-30), 0.5, 0.25, 0},
      {"error above 1", true, 0, widen(1), widen(1), widen(2), 0.5, 0.5, 50},
      {"size above 1e20 m", true, 0, widen(1), widen(1e21), 0, 0.5, 0.5, 50},
      {"ladder keeps a larger J threshold", true, widen(2), widen(1), widen(2e6), 0, 0.5, 0.5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int trouble = 0, troubled = 0;
    EXPECT_EQ(tvk::pwlmarkowitz<quad>(c.feasible, c.J, c.m, c.big, c.err, &trouble), c.want);
    EXPECT_EQ(trouble, c.trouble);
    auto n = [](quad v) { return Scalar<quad>::todouble(v); };
    EXPECT_EQ(tvk::pwlmarkowitz<double>(c.feasible, n(c.J), n(c.m), n(c.big), n(c.err), &troubled), c.wantnarrowed);
  }
}

// The Harris tolerance of a primal step grows with the step once
// (|theta| + 1) 1e-13 passes 0.01 times the primal tolerance.
TEST(PwlTolerances, TheHarrisToleranceGrowsWithALongStep) {
  const double tol = 1e-6;
  for (quad theta : {widen(0), widen(1), widen(-1e4)}) EXPECT_EQ(tvk::pwlharristol<quad>(tol, theta), 0.01 * tol);
  for (quad theta : {widen(1e9), widen(-1e9)}) EXPECT_NEAR(tvk::pwlharristol<quad>(tol, theta), (1e9 + 1) * 1e-13, 1e-18);
  EXPECT_NEAR(tvk::pwlharristol<double>(tol, 1e12), (1e12 + 1) * 1e-13, 1e-15);
}

// The accuracy check of the basic reduced costs: a largest magnitude just
// above the dual tolerance in binary128 fails, though it narrows onto it;
// one below 1e-4 times the dual infeasibility sum does not.
TEST(PwlTolerances, TheReducedCostCheckComparesInTheRecordsScalar) {
  struct Case {
    quad md;
    double dualinf, opttol;
    bool fails, failsnarrowed;
  } cases[] = {
      {widen(1e-6) + widen(1e-30), 0, 1e-6, true, false},
      {widen(2e-6), 1, 1e-6, false, false},
      {widen(2e-4), 1, 1e-6, true, true},
      {widen(5e-7), 0, 1e-6, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tvk::pwldjcheckfails<quad>(c.md, c.dualinf, c.opttol), c.fails);
    EXPECT_EQ(tvk::pwldjcheckfails<double>(Scalar<quad>::todouble(c.md), c.dualinf, c.opttol), c.failsnarrowed);
  }
}

}  // namespace
