// The long-step ratio test of the primal for piecewise-linear costs: where
// a column lands after a step (both precisions), steps that cross several
// breakpoints of the entering column or of a basic column in one ratio
// test, and a non-convex function whose step stops at a local optimum.
// The breakpoint pass of the dual: the piece search after a dual step,
// cost shifts, and dual steps that cross several pieces of a column or
// turn a column at a breakpoint onto the piece that faces the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "lp/variants.h"
#include "model/pdata.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "runtime/quad.h"
#include "simplex/primal.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "variants/pwl.h"

namespace {

// Right ends of four pieces over [0, 4] (lower end of the first piece 0).
const double ENDS[] = {1, 2, 3, 4};

template <class T> using Scalar = tvk::Scalar<T>;

struct FindCase {
  const char *name;
  int cur, limit;
  double theta, x, alpha;
  int want, wantpiece;
};

// x moves to x - theta * alpha; T = ((1 + |x|) + |theta alpha|) * 1e-9.
const FindCase FINDCASES[] = {
    {"up onto an inner end", 0, 3, 2.5, 0.5, -1, 2, 2},
    {"up within tolerance below an end", 0, 3, 2.5 - 1e-11, 0.5, -1, 2, 2},
    {"up within tolerance above an end", 0, 3, 2.5 + 1e-11, 0.5, -1, 2, 3},
    {"up between two ends", 0, 3, 2.0, 0.5, -1, -2, 2},
    {"up onto the last end", 1, 3, 2.0, 2.0, -1, 3, 3},
    {"up beyond the last end", 1, 3, 3.0, 2.0, -1, -2, -2},
    {"up still on its piece", 2, 3, 0.25, 2.5, -1, -3, -3},
    {"up just short of its own end", 2, 3, 0.5 - 1e-11, 2.5, -1, 2, -3},
    {"down onto an inner end", 2, 0, 1.5, 3.5, 1, 1, 1},
    {"down onto the first lower end", 2, 0, 3.5, 3.5, 1, -1, 0},
    {"down below the first lower end", 2, 0, 4.0, 3.5, 1, -2, -1},
    {"down still on its piece", 2, 0, 0.25, 3.5, 1, -3, -3},
    {"down on the first piece to its lower end", -1, 0, 0.5, 0.5, 1, -1, -3},
    {"down on the first piece", -1, 0, 0.25, 0.5, 1, -3, -3},
    {"down with a larger rate", 3, 0, 0.5, 3.5, 3, 1, 1},
};

template <class T> void findcases() {
  for (const FindCase &c : FINDCASES) {
    SCOPED_TRACE(c.name);
    int piece = 99;
    int r = tvk::pwlfindbreak<T>(c.cur, c.limit, ENDS, &piece, Scalar<T>::fromdouble(c.theta),
                                 Scalar<T>::fromdouble(c.x), Scalar<T>::fromdouble(c.alpha), 0.0, 1e-9);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(piece, c.wantpiece);
    EXPECT_EQ(tvk::pwlfindbreak<T>(c.cur, c.limit, ENDS, nullptr, Scalar<T>::fromdouble(c.theta),
                                   Scalar<T>::fromdouble(c.x), Scalar<T>::fromdouble(c.alpha), 0.0, 1e-9),
              c.want);
  }
}

TEST(PwlFindBreak, NamesTheBreakpointReachedWithinTheTolerance) {
  findcases<double>();
  findcases<tvk::quad>();
}

// A binary128 value between a breakpoint and the next double above it is
// decided on its narrowed value: with a tolerance of 0 it lands exactly on
// the end only after narrowing.
TEST(PwlFindBreak, TheBinary128TwinDecidesOnTheNarrowedValue) {
  const double ends[] = {1, 2};
  tvk::quad x = 1.0Q + 1e-20Q;  // narrows to 1.0
  ASSERT_NE(x, static_cast<tvk::quad>(1.0));
  ASSERT_EQ(static_cast<double>(x), 1.0);
  EXPECT_EQ(tvk::pwlfindbreak<tvk::quad>(0, 1, ends, nullptr, 0.0Q, x, -1.0Q, 0.0, 0.0), 0);
  // The double twin on the nearest double above 1 is beyond the end.
  double above = std::nextafter(1.0, 2.0);
  EXPECT_EQ(tvk::pwlfindbreak<double>(0, 1, ends, nullptr, 0.0, above, -1.0, 0.0, 0.0), -2);
}

struct Model1 {
  int n = 0, m = 0;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> px, py;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<char> sense;
  std::vector<double> rhs;
  double f(const std::vector<double> &x) const {
    double s = 0;
    for (int j = 0; j < n; j++) {
      if (px[j].empty()) {
        s += obj[j] * x[j];
        continue;
      }
      const auto &a = px[j], &b = py[j];
      size_t k = 0;
      while (k + 2 < a.size() && a[k + 1] < x[j]) k++;
      s += b[k] + (b[k + 1] - b[k]) / (a[k + 1] - a[k]) * (x[j] - a[k]);
    }
    return s;
  }
};

struct Outcome {
  int status = -1;
  double iters = 0, obj = 0;
  std::vector<double> x, pi, rc;
  int maxcrossed = 0, longsteps = 0, rounds = 0;
};

struct PwlLongStep : tvktest::QuietEnv {
  // The primal without presolve and scaling, in the given precision.
  static void plainprimal(TVKmodel *h, int quad) {
    TVKenv *menv = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(menv, "Method", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "ScaleFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Quad", quad), 0);
  }
  Outcome solve(const Model1 &p, int quad, const int *vb = nullptr, const int *cb = nullptr, int method = 0,
                int seed = 0) {
    TVKmodel *h = nullptr;
    Outcome r;
    EXPECT_EQ(TVKnewmodel(env, &h, "long", p.n, p.obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    for (int i = 0; i < p.m; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : p.rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), p.sense[i], p.rhs[i], nullptr),
                0);
    }
    for (int j = 0; j < p.n; j++)
      if (!p.px[j].empty()) {
        EXPECT_EQ(TVKsetpwlobj(h, j, static_cast<int>(p.px[j].size()), p.px[j].data(), p.py[j].data()), 0);
      }
    TVKenv *menv = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(menv, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv, "Quad", quad), 0);
    EXPECT_EQ(TVKsetintparam(menv, "Seed", seed), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    if (vb) {
      EXPECT_EQ(TVKsetintattrarray(h, "VBasis", 0, p.n, vb), 0);
      EXPECT_EQ(TVKsetintattrarray(h, "CBasis", 0, p.m, cb), 0);
    }
    EXPECT_EQ(TVKoptimize(h), 0);
    TVKgetintattr(h, "Status", &r.status);
    TVKgetdblattr(h, "IterCount", &r.iters);
    if (r.status == TVK_OPTIMAL) {
      TVKgetdblattr(h, "ObjVal", &r.obj);
      r.x.resize(p.n);
      r.pi.resize(p.m);
      EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, p.n, r.x.data()), 0);
      EXPECT_EQ(TVKgetdblattrarray(h, "Pi", 0, p.m, r.pi.data()), 0);
    }
    const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    if (lp && lp->pwlwork) {
      r.maxcrossed = lp->pwlwork->maxcrossed;
      r.longsteps = lp->pwlwork->longsteps;
      r.rounds = lp->pwlwork->rounds;
    }
    TVKfreemodel(h);
    return r;
  }
};

// min f(x) over x + y <= 8, x in [0, 10]: slopes -5, -4, -3, -2, -1 on the
// unit pieces up to 5, then +1. From the slack basis with x at 0, x enters
// and its own breakpoints 1 to 4 pass in one ratio test; the step stops at
// 5, where the slope turns. The primal that stopped at every piece end
// took 5 iterations here.
TEST_F(PwlLongStep, TheEnteringColumnCrossesItsOwnBreakpointsInOneStep) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, 0};
  p.lb = {0, 0};
  p.ub = {10, 10};
  p.px = {{0, 1, 2, 3, 4, 5, 6, 10}, {}};
  p.py = {{0, -5, -9, -12, -14, -15, -14, -10}, {}};
  p.rows = {{{0, 1}, {1, 1}}};
  p.sense = {'<'};
  p.rhs = {8};
  const double olditers = 5;
  const int vb[] = {-1, -1}, cb[] = {0};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    Outcome r = solve(p, quad, vb, cb);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.x[0], 5, 1e-9);
    EXPECT_NEAR(r.obj, p.f(r.x), 1e-9);
    EXPECT_NEAR(r.obj, -15, 1e-9);
    // The row is slack: its dual is 0, inside [-1, 1], the slopes at x = 5.
    EXPECT_NEAR(r.pi[0], 0, 1e-9);
    EXPECT_EQ(r.longsteps, 1);
    EXPECT_EQ(r.maxcrossed, 4);
    EXPECT_LT(r.iters, olditers);
    // The move over its own pieces, without a basis change, is the one
    // iteration of the solve.
    EXPECT_EQ(r.iters, 1);
  }
}

// min f(x) - 7 y with x - y = 0 over [0, 10]: f has slopes 0.5, 1.5, ...,
// 9.5 on unit pieces. From the basis {x}, y enters and the basic x crosses
// its breakpoints 1 to 6 while -7 + slope stays negative; it leaves at 7,
// the end of the piece of slope 6.5. The primal that stopped at every piece
// end took 7 iterations here.
TEST_F(PwlLongStep, ABasicColumnCrossesSeveralBreakpointsInOneStep) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, -7};
  p.lb = {0, 0};
  p.ub = {10, 10};
  std::vector<double> x, y;
  double v = 0;
  for (int k = 0; k <= 10; k++) {
    x.push_back(k);
    y.push_back(v);
    v += k + 0.5;
  }
  p.px = {x, {}};
  p.py = {y, {}};
  p.rows = {{{0, 1}, {1, -1}}};
  p.sense = {'='};
  p.rhs = {0};
  const int vb[] = {0, -1}, cb[] = {-1};
  const double olditers = 7;
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    Outcome r = solve(p, quad, vb, cb);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.x[0], 7, 1e-9);
    EXPECT_NEAR(r.x[1], 7, 1e-9);
    EXPECT_NEAR(r.obj, p.f(r.x), 1e-9);
    // The dual of the row lies between the slopes at x = 7 (6.5 and 7.5),
    // and y's reduced cost -7 + pi is 0 or of the sign its bound allows:
    // y = 7 lies inside its range, so pi = 7.
    EXPECT_NEAR(r.pi[0], 7, 1e-9);
    EXPECT_EQ(r.maxcrossed, 6);
    EXPECT_LT(r.iters, olditers);
  }
}

// min f(x1) - y with x1 = y and x2 = 2 y: f has slopes 0.1 on [0, 1] and
// 0.2 on [1, 2], x2 is an ordinary column in [0, 4]. From the basis {x1,
// x2}, y enters; x1 passes its breakpoint at 1, and at y = 2 both x1 (its
// last end, pivot 1) and x2 (its bound, pivot 2) block: the larger pivot
// leaves, so x2 ends nonbasic at its upper bound and x1 stays basic (both
// bases are optimal; the duals then are 0.2 and 0.4).
TEST_F(PwlLongStep, OnEqualRatiosTheLargerPivotLeaves) {
  Model1 p;
  p.n = 3;
  p.m = 2;
  p.obj = {0, 0, -1};
  p.lb = {0, 0, 0};
  p.ub = {2, 4, 10};
  p.px = {{0, 1, 2}, {}, {}};
  p.py = {{0, 0.1, 0.3}, {}, {}};
  p.rows = {{{0, 1}, {2, -1}}, {{1, 1}, {2, -2}}};
  p.sense = {'=', '='};
  p.rhs = {0, 0};
  const int vb[] = {0, 0, -1}, cb[] = {-1, -1};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "tie", p.n, p.obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    int i0[] = {0, 2}, i1[] = {1, 2};
    double v0[] = {1, -1}, v1[] = {1, -2};
    ASSERT_EQ(TVKaddconstr(h, 2, i0, v0, '=', 0, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 2, i1, v1, '=', 0, nullptr), 0);
    ASSERT_EQ(TVKsetpwlobj(h, 0, 3, p.px[0].data(), p.py[0].data()), 0);
    plainprimal(h, quad);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 3, vb), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 2, cb), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = -1;
    TVKgetintattr(h, "Status", &status);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double x[3], pi[2], obj = 0;
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 3, x), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "Pi", 0, 2, pi), 0);
    TVKgetdblattr(h, "ObjVal", &obj);
    EXPECT_NEAR(x[0], 2, 1e-9);
    EXPECT_NEAR(x[1], 4, 1e-9);
    EXPECT_NEAR(x[2], 2, 1e-9);
    EXPECT_NEAR(obj, p.f({x[0], x[1], x[2]}), 1e-9);
    int got[3];
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, 3, got), 0);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], -2);
    EXPECT_EQ(got[2], 0);
    EXPECT_NEAR(pi[0], 0.2, 1e-9);
    EXPECT_NEAR(pi[1], 0.4, 1e-9);
    TVKfreemodel(h);
  }
}

// A non-convex function: slopes -1 on [0, 1], +3 on [1, 2], -6 on [2, 4].
// From 0 the derivative along the ray turns positive at 1 and negative
// again at 2: the bracket search, which assumes a derivative that only
// grows, stops at one of the two local optima, 1 (-1) or 4 (-10, the
// global one), by the trials the seeded generator draws: the same one for
// one Seed, and both over the seeds 0 to 19. Such terms make the model a
// MIP, so the record of a convex model with the same breakpoints (slopes
// 1, 3, 6, optimum at 0) gets the non-convex pieces and is solved again by
// the primal on its pieces.
TEST_F(PwlLongStep, ANonConvexFunctionStopsAtALocalOptimumChosenByTheSeed) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    int atone = 0, atfour = 0;
    for (int seed = 0; seed < 20; seed++) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      double first = 0;
      for (int again = 0; again < 2; again++) {
        TVKmodel *h = nullptr;
        double obj = 0, lb = 0, ub = 4;
        ASSERT_EQ(TVKnewmodel(env, &h, "local", 1, &obj, &lb, &ub, nullptr, nullptr), 0);
        int ind[] = {0};
        double val[] = {1};
        ASSERT_EQ(TVKaddconstr(h, 1, ind, val, '<', 4, nullptr), 0);
        double px[] = {0, 1, 2, 4}, py[] = {0, 1, 4, 16};
        ASSERT_EQ(TVKsetpwlobj(h, 0, 4, px, py), 0);
        plainprimal(h, quad);
        ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Seed", seed), 0);
        ASSERT_EQ(TVKoptimize(h), 0);
        tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
        tvk::LpWork *lp = model->lpwork;
        ASSERT_TRUE(lp && lp->pwlwork);
        ASSERT_EQ(lp->vstat[0], -1);
        ASSERT_EQ(lp->pwlwork->piece[0], 0);
        // The pieces of the non-convex function, slope and value at x = 0.
        tvk::ProblemData *pd = model->pdata;
        int b = pd->pwlwork[tvk::PWL_PIECEBEG][0];
        const double slope[] = {-1, 3, -6}, icpt[] = {0, -4, 14};
        for (int k = 0; k < 3; k++) {
          pd->pieceslope[b + k] = slope[k];
          pd->pieceicpt[b + k] = icpt[k];
        }
        lp->pwlwork->piecemode = -1;
        tvk::setmodelseed(model, 0, nullptr);
        int rc = quad ? tvk::pwlsimplex<tvk::quad>(model, nullptr) : tvk::pwlsimplex<double>(model, nullptr);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(lp->status, TVK_OPTIMAL);
        int k = lp->pwlwork->piece[0], s = lp->vstat[0];
        if (std::fabs(lp->objval + 1) <= 1e-9) {
          // At x = 1 (the upper end of piece 0 or the lower end of piece
          // 1) the slopes -1 to the left and 3 to the right hold 0, the
          // price of the slack row.
          EXPECT_TRUE((k == 0 && s == -2) || (k == 1 && s == -1)) << "piece " << k << " status " << s;
          atone += again == 0;
        } else {
          // At x = 4, the upper end of the last piece.
          EXPECT_NEAR(lp->objval, -10, 1e-9);
          EXPECT_TRUE(k == 2 && s == -2) << "piece " << k << " status " << s;
          atfour += again == 0;
        }
        if (again == 0) first = lp->objval;
        else EXPECT_EQ(lp->objval, first);
        EXPECT_GE(lp->pwlwork->longsteps + lp->pwlwork->rounds, 1);
        TVKfreemodel(h);
      }
    }
    EXPECT_GT(atone, 0);
    EXPECT_GT(atfour, 0);
  }
}


// Pieces of slopes 1 .. 5 (first piece at 0). The search after a dual step
// theta (a ratio, at most 0) with pivot-row entry alpha: upward, the first
// piece i whose reduced cost dj - cost + slope_i keeps alpha theta - tol
// or more; downward the same on its negation.
struct SearchCase {
  const char *name;
  int cur, limit;
  double theta, alpha, dj, cost, tol;
  int want;
};

const double SLOPES[] = {1, 2, 3, 4, 5};

const SearchCase SEARCHCASES[] = {
    // dj 1 on piece 0 (cost 1): the reduced cost on piece i is slope_i.
    {"up past two breakpoints", 0, 5, -3.5, -1, 1, 1, 0, 3},
    {"up onto a breakpoint at the step stays", 0, 5, -3, -1, 1, 1, 0, 2},
    {"up within the tolerance", 0, 5, -3.5, -1, 1, 1, 0.6, 2},
    {"up beyond the last piece", 0, 5, -10, -1, 1, 1, 0, 5},
    {"up from an inner piece", 2, 5, -1.5, -1, 0, 3, 0, 4},
    {"up, entry of the other sign", 0, 5, 2.5, 1, 5, 1, 0, 5},
    {"up, entry of the other sign, first piece holds", 0, 5, 2.5, 1, -1, 1, 0, 0},
    // Down from piece 4 (cost 5) with true dj -1: the negated reduced cost
    // on piece i is 6 - slope_i.
    {"down past two breakpoints", 4, 0, -2.5, -1, -1, 5, 0, 2},
    {"down onto the first piece", 4, 0, -4.5, -1, -1, 5, 0, 0},
    {"down beyond the first piece", 4, 0, -10, -1, -1, 5, 0, -1},
    {"down to an inner limit", 4, 3, -2.5, -1, -1, 5, 0, 2},
};

template <class T> void searchcases() {
  for (const SearchCase &c : SEARCHCASES) {
    SCOPED_TRACE(c.name);
    int got = tvk::pwlsearchpiece<T>(0, c.cur, c.limit, SLOPES, Scalar<T>::fromdouble(c.theta),
                                     Scalar<T>::fromdouble(c.alpha), Scalar<T>::fromdouble(c.dj), c.cost, c.tol);
    EXPECT_EQ(got, c.want);
  }
}

TEST(PwlSearchPiece, FindsThePieceOnWhichTheReducedCostKeepsItsSign) {
  searchcases<double>();
  searchcases<tvk::quad>();
}

// min f(x) + 10 y with x + y >= 5, f of slopes 1 .. 5 on unit pieces over
// [0, 5]. From the slack basis with x at 0 the row's shortfall 5 is met by
// x alone: the dual step passes x's breakpoints 1 to 4 in one ratio test
// and x enters at 5 (f = 15). The rounds on the current pieces flipped x
// over its first piece only, let y make up the rest, and needed another
// round after moving x up its pieces.
TEST_F(PwlLongStep, ADualStepCrossesSeveralPiecesOfOneColumn) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, 10};
  p.lb = {0, 0};
  p.ub = {5, 10};
  p.px = {{0, 1, 2, 3, 4, 5}, {}};
  p.py = {{0, 1, 3, 6, 10, 15}, {}};
  p.rows = {{{0, 1}, {1, 1}}};
  p.sense = {'>'};
  p.rhs = {5};
  const int vb[] = {-1, -1}, cb[] = {0};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    Outcome r = solve(p, quad, vb, cb, 1);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.x[0], 5, 1e-9);
    EXPECT_NEAR(r.x[1], 0, 1e-9);
    EXPECT_NEAR(r.obj, 15, 1e-9);
    // x = 5 at its upper bound with left slope 5; y at 0 with cost 10.
    EXPECT_GE(r.pi[0], 5 - 1e-9);
    EXPECT_LE(r.pi[0], 10 + 1e-9);
    EXPECT_EQ(r.rounds, 1);
    EXPECT_LE(r.iters, 1);
  }
}

// min f(x) + 10 y with x - y <= 1.5, x >= 0 without end above: f has
// slopes -3 on [0, 1], -1 on [1, 3] and 2 beyond. The dual starts x on its
// last piece, at 3, where the row is violated and x's entry would push it
// below its working lower end. x is turned onto the piece [1, 3] at its
// upper end, where it is a candidate, and enters at 1.5 (f = -3.5). The
// rounds on the current pieces could not move x down at all: they went
// round until their limit and left the model to the primal (1002
// iterations).
TEST_F(PwlLongStep, AColumnAtABreakpointTurnsToThePieceThatFacesTheDualStep) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, 10};
  p.lb = {0, 0};
  p.ub = {1e30, 10};
  p.px = {{0, 1, 3, 4}, {}};
  p.py = {{0, -3, -5, -3}, {}};
  p.rows = {{{0, 1}, {1, -1}}};
  p.sense = {'<'};
  p.rhs = {1.5};
  const int vb[] = {-1, -1}, cb[] = {0};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    Outcome r = solve(p, quad, vb, cb, 1);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.x[0], 1.5, 1e-9);
    EXPECT_NEAR(r.x[1], 0, 1e-9);
    EXPECT_NEAR(r.obj, -3.5, 1e-9);
    // x inside the piece of slope -1: the row's price is -1.
    EXPECT_NEAR(r.pi[0], -1, 1e-9);
    EXPECT_LE(r.iters, 1);
  }
}


// Cost shifts of the dual on the record of a solved model: nothing for a
// reduced cost of the right sign; otherwise (1 + r) times its magnitude
// with r in [0, 1), raising the stored reduced cost to 0 or more, the cost
// shift of a column at its lower end up and of one at its upper end (or
// with the flag) down, the objective offset by that change times the bound
// the column sits at, and the shift level by the size of the shift.
struct ShiftCase {
  const char *name;
  double dj;     // in units of the optimality tolerance
  double range;  // of the column's working bounds
  int status, flag;
  int wantlevel;  // from level 0
};

const ShiftCase SHIFTCASES[] = {
    {"zero", 0, 1, -1, 0, 0},
    {"right sign", 2, 1, -1, 0, 0},
    {"tiny", -1e-4, 1, -1, 0, 1},
    {"small with a short range", -0.03, 1, -1, 0, 1},
    {"small with a long range", -0.03, 10, -1, 0, 2},
    {"large", -3, 1, -1, 0, 2},
    {"large at the upper end", -3, 1, -2, 0, 2},
    {"large with the flag", -3, 1, -1, 1, 2},
};

template <class T> void shiftcases(tvk::LpWork *lp, int j) {
  T *d = tvk::lpvecs<T>(lp).dj;
  tvk::DualPricingT<T> *p = tvk::lpdualpricing<T>(lp);
  ASSERT_TRUE(d && p && p->shift);
  const double t = lp->opttol;
  for (const ShiftCase &c : SHIFTCASES) {
    SCOPED_TRACE(c.name);
    lp->shiftlevel = 0;
    lp->vstat[j] = c.status;
    lp->lb[j] = 2;
    lp->ub[j] = 2 + c.range;
    const double obj0 = lp->shiftobj;
    const T dj = Scalar<T>::fromdouble(c.dj * t);
    d[j] = dj;
    p->shift[j] = T(0);
    double got = tvk::pwlshiftcost<T>(lp, j, c.flag, dj, T(-1));
    EXPECT_EQ(lp->shiftlevel, c.wantlevel);
    if (c.dj >= 0) {
      EXPECT_EQ(got, 0.0);
      EXPECT_TRUE(d[j] == dj);
      EXPECT_TRUE(p->shift[j] == T(0));
      continue;
    }
    EXPECT_GE(got, -c.dj * t);
    EXPECT_LT(got, -2 * c.dj * t);
    EXPECT_GE(Scalar<T>::todouble(d[j]), 0.0);
    EXPECT_NEAR(Scalar<T>::todouble(d[j] - dj), got, 1e-12 * got);
    bool upper = c.flag || c.status == -2;
    EXPECT_NEAR(Scalar<T>::todouble(p->shift[j]), upper ? -got : got, 1e-12 * got);
    // The objective offset: the cost change times the bound the column
    // sits at (its lower end with the flag).
    double at = c.status == -2 && !c.flag ? lp->ub[j] : lp->lb[j];
    EXPECT_NEAR(lp->shiftobj - obj0, (upper ? -got : got) * at, 1e-12 * (1 + got * at));
  }
}

TEST_F(PwlLongStep, ACostShiftMakesTheReducedCostNonnegativeAndSetsItsLevel) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, 10};
  p.lb = {0, 0};
  p.ub = {5, 10};
  p.px = {{0, 1, 2, 3, 4, 5}, {}};
  p.py = {{0, 1, 3, 6, 10, 15}, {}};
  p.rows = {{{0, 1}, {1, 1}}};
  p.sense = {'>'};
  p.rhs = {5};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "shift", p.n, p.obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    int ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '>', 5, nullptr), 0);
    ASSERT_EQ(TVKsetpwlobj(h, 0, 6, p.px[0].data(), p.py[0].data()), 0);
    TVKenv *menv = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(menv, "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Quad", quad), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    ASSERT_TRUE(lp);
    ASSERT_EQ(lp->precision, quad);
    // The ordinary column y.
    if (quad) shiftcases<tvk::quad>(lp, 1);
    else shiftcases<double>(lp, 1);
    TVKfreemodel(h);
  }
}


// min f(x) + 5 y with x + y = 3 from the basis {x}, y at 0: f has slopes
// 1, 2, 3 on [0, 1], [1, 2], [2, 4], and x starts on its first piece at 3,
// two pieces above it. The dual step reaches x's own breakpoints (slope
// differences 1 and 2) before y's (5 - 1 = 4): x stays basic, moves onto
// the piece [2, 4] that holds 3 and is feasible there, with no basis
// change. The optimum: x = 3, f = 6, the row priced at 3.
TEST_F(PwlLongStep, ALeavingColumnStaysBasicOnThePieceHoldingItsValue) {
  Model1 p;
  p.n = 2;
  p.m = 1;
  p.obj = {0, 5};
  p.lb = {0, 0};
  p.ub = {4, 1e30};
  p.px = {{0, 1, 2, 4}, {}};
  p.py = {{0, 1, 3, 9}, {}};
  p.rows = {{{0, 1}, {1, 1}}};
  p.sense = {'='};
  p.rhs = {3};
  const int vb[] = {0, -1}, cb[] = {-1};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "stay", p.n, p.obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    int ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '=', 3, nullptr), 0);
    ASSERT_EQ(TVKsetpwlobj(h, 0, 4, p.px[0].data(), p.py[0].data()), 0);
    TVKenv *menv = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(menv, "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv, "Quad", quad), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 2, vb), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 1, cb), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double obj = 0, x[2] = {}, pi = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 2, x), 0);
    ASSERT_EQ(TVKgetdblattrelement(h, "Pi", 0, &pi), 0);
    EXPECT_NEAR(x[0], 3, 1e-9);
    EXPECT_NEAR(x[1], 0, 1e-9);
    EXPECT_NEAR(obj, 6, 1e-9);
    EXPECT_NEAR(pi, 3, 1e-9);
    int vbout[2] = {};
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, 2, vbout), 0);
    EXPECT_EQ(vbout[0], 0);
    const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    ASSERT_TRUE(lp && lp->pwlwork);
    EXPECT_EQ(lp->pwlwork->piece[0], 2);
    EXPECT_EQ(lp->pwlwork->rowsteps, 1);
    EXPECT_EQ(lp->pwlwork->rounds, 1);
    TVKfreemodel(h);
  }
}

// The leaving choice of the primal long step on a built state: a solved
// model's record with three basic columns, column 0 with pieces of slopes
// 0 and 1 over [0, 1] and [1, 3], columns 1 and 2 ordinary in [0, 100],
// and the ordinary column 3 in [0, 10] entering from its lower bound with
// reduced cost -1. Each row of the table gives the basic values (relative
// to the lower bounds), the letters of entries 1 and 2 and the pivot
// column; entries 1 and 2 block when they reach their lower bounds.
// Entry 0 moving up passes its breakpoint at 1, where the objective
// stops falling; every step of the table but the last comes before it.
// The feasibility tolerance is 1e-6, so the Harris tolerance of these
// steps is 1e-8.
struct HarrisCase {
  const char *name;
  double x0, x1, x2;
  char s1, s2;
  double a0, a1, a2;
  int want;      // entry that leaves, -1 the entering column's bound flip
  double theta;  // the step to where it leaves
  int piece;     // PwlWork::steppiece of a leaving entry
};

const HarrisCase HARRISCASES[] = {
    // The step stops at entry 1's bound (0.1 at pivot 0.01), past which
    // the infeasibility would grow; entry 2 is within 1e-8 of its bound
    // there, and its pivot is larger: it leaves, at its own ratio.
    {"a larger pivot within the tolerance", 0.5, 1e-3, 0.100000005, 'N', 'N', -1, 0.01, 1, 2, 0.100000005, -2},
    // Entry 2 lies 5e-7 above its bound at the step: entry 1 leaves.
    {"a larger pivot beyond the tolerance", 0.5, 1e-3, 0.1000005, 'N', 'N', -1, 0.01, 1, 1, 0.1, -2},
    // On equal ratios the larger pivot leaves.
    {"equal ratios", 0.5, 0.2, 0.1, 'N', 'N', -1, 2, 1, 1, 0.1, -2},
    // A fixed position blocks at step 0 and leaves before a position at
    // its bound with a larger pivot.
    {"a fixed position", 0.5, 0, 0, 'X', 'L', -1, 0.01, 1, 1, 0, -2},
    // Both beyond the entering column's range of 10, entry 0 moving up
    // over its breakpoint (at 50) towards its last end (at 250): the
    // entering column moves to its other bound without a basis change.
    {"the entering column's own bound", 0.5, 11, 12, 'N', 'N', -0.01, 1, 1, -1, 10, -2},
    // Entry 0 lies 1e-10 beyond its breakpoint (a rounding on its piece):
    // the objective stops falling there, a step of -1e-10 (not clamped at
    // 0), where it leaves at the upper end of its piece.
    {"a breakpoint just behind the value", 1 + 1e-10, 5, 5, 'N', 'N', -1, 1, 1, 0, -1e-10, 0},
};

// The record of the fixture below with basic columns 0, 1, 2 (column 0
// on its first piece, 1 and 2 in [0, 100]), column 3 entering from its
// lower bound, and the basic values, ranges, pivot column and letters
// given.
template <class T>
void setrecord(tvk::LpWork *lp, const double *x, const double *rng, const double *al, const char *s) {
  using S = Scalar<T>;
  tvk::SimplexVecs<T> &v = tvk::lpvecs<T>(lp);
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  for (int i = 0; i < 3; i++) {
    head[i] = i;
    lp->vstat[i] = i;
  }
  lp->vstat[3] = -1;
  lp->pwlwork->piecemode = 1;
  tvk::pwlputonpiece(lp, 0, 0);
  lp->lb[1] = lp->lb[2] = 0;
  lp->ub[1] = lp->ub[2] = 100;
  v.pivotcol->count = 3;
  for (int i = 0; i < 3; i++) {
    v.xbasic[i] = S::fromdouble(x[i]);
    pp->basicrange[i] = S::fromdouble(rng[i]);
    lp->rowstate[i] = s[i];
    v.pivotcol->ind[i] = i;
    v.pivotcol->val[i] = S::fromdouble(al[i]);
  }
}

template <class T> void harriscases(tvk::LpWork *lp) {
  using S = Scalar<T>;
  tvk::SimplexVecs<T> &v = tvk::lpvecs<T>(lp);
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  int32_t *head = tvk::lpfactor<T>(lp)->basishead;
  ASSERT_TRUE(v.pivotcol && v.xbasic && pp && pp->basicrange && head);
  ASSERT_EQ(lp->feastol, 1e-6);
  for (const HarrisCase &c : HARRISCASES) {
    SCOPED_TRACE(c.name);
    const double x[] = {c.x0, c.x1, c.x2}, rng[] = {1, c.s1 == 'X' ? 0.0 : 100.0, 100}, al[] = {c.a0, c.a1, c.a2};
    const char s[] = {'N', c.s1, c.s2};
    setrecord<T>(lp, x, rng, al, s);
    lp->pwlwork->steppiece = 99;
    double range = 10, value = 0;
    T theta = 0, pivot = 0;
    int got = tvk::pwlprimalratio<T>(lp, 3, T(-1), 1e-9, &range, &value, &theta, &pivot, nullptr);
    EXPECT_EQ(got, c.want);
    EXPECT_NEAR(S::todouble(theta), c.theta, 1e-15);
    if (c.want >= 0) {
      EXPECT_EQ(S::todouble(pivot), std::fabs(al[c.want]));
      EXPECT_EQ(lp->pwlwork->steppiece, c.piece);
    }
    // Column 0 stayed on its piece.
    EXPECT_EQ(lp->pwlwork->piece[0], 0);
  }
}

// Phase 1 on the same record: the infeasibility weighs 10 (the weight of
// the composite objective) and the costs of the entering column and of
// column 0 take part, or (costs out) only the infeasibility does. Entry 0
// moves up over its breakpoint at step 0.5 (its slope rises by 1) to its
// last end at 2.5; entry 1 lies 1 above its bound and becomes feasible at
// step 1; entry 2 is as given.
struct Phase1Case {
  const char *name;
  int composite;
  double cost;  // the entering column's cost part of the derivative
  double x2, a2;
  char s2;
  int want;
  double theta;
  int piece;    // steppiece
  int column0;  // the piece of column 0 afterwards
};

const Phase1Case PHASE1CASES[] = {
    // Past step 1 only the costs fall no more (-0.5 + 1 > 0): the step
    // ends where entry 1 becomes feasible, and it leaves.
    {"the costs turn where the infeasibility ends", 1, -0.5, 50, 0.5, 'N', 1, 1, -2, 0},
    // With -2 the costs go on falling past step 1, to the last end of
    // column 0, which leaves there on its second piece.
    {"the costs carry the step to the last end of a column", 1, -2, 50, 0.5, 'N', 0, 2.5, 1, 1},
    // Costs out: the step ends where the infeasibility stops falling.
    {"without the costs the step ends where the sum does", 0, -2, 50, 0.5, 'N', 1, 1, -2, 0},
    // Entry 2 lies 2 below its bound: it becomes feasible at 2, and the
    // sum of infeasibilities falls until both are feasible; the last end of
    // column 0 at 2.5 comes later. Entry 2 leaves at its bound.
    {"two infeasibilities, the step ends at the second", 0, -2, -2, -1, 'B', 2, 2, -2, 0},
};

template <class T> void phase1cases(tvk::LpWork *lp) {
  using S = Scalar<T>;
  tvk::PrimalPricingT<T> *pp = tvk::lpprimalpricing<T>(lp);
  const double weight = 10;
  const int ninf = lp->ninf, composite = pp->composite;
  const double bigm = pp->bigm;
  for (const Phase1Case &c : PHASE1CASES) {
    SCOPED_TRACE(c.name);
    const double x[] = {0.5, 101, c.x2}, rng[] = {1, 100, 100}, al[] = {-1, 1, c.a2};
    const char s[] = {'N', 'A', c.s2};
    setrecord<T>(lp, x, rng, al, s);
    double sum = -1;  // the infeasibility slope: entry 1 falls
    if (c.s2 == 'B') sum -= 1;
    lp->ninf = c.s2 == 'B' ? 2 : 1;
    pp->bigm = weight;
    pp->composite = c.composite;
    // The reduced cost: the penalty part, and the costs when they count.
    double dj = weight * sum + (c.composite ? c.cost : 0);
    lp->pwlwork->steppiece = 99;
    double range = 10, value = 0;
    T theta = 0, pivot = 0;
    int got = tvk::pwlprimalratio<T>(lp, 3, S::fromdouble(dj), 1e-9, &range, &value, &theta, &pivot, nullptr);
    EXPECT_EQ(got, c.want);
    EXPECT_NEAR(S::todouble(theta), c.theta, 1e-12);
    EXPECT_EQ(lp->pwlwork->steppiece, c.piece);
    EXPECT_EQ(lp->pwlwork->piece[0], c.column0);
    if (c.want >= 0) {
      EXPECT_EQ(S::todouble(pivot), std::fabs(al[c.want]));
    }
  }
  lp->ninf = ninf;
  pp->composite = composite;
  pp->bigm = bigm;
  tvk::pwlputonpiece(lp, 0, 0);
}

struct PwlHarris : PwlLongStep {};

TEST_F(PwlHarris, TheLargestPivotAmongThePositionsTheStepReachesLeaves) {
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    // min f(x0) + x1 + x2 + x3 with x_i + x3 <= 50, solved for its record.
    TVKmodel *h = nullptr;
    double obj[] = {0, 1, 1, 1}, lb[] = {0, 0, 0, 0}, ub[] = {3, 100, 100, 10};
    ASSERT_EQ(TVKnewmodel(env, &h, "harris", 4, obj, lb, ub, nullptr, nullptr), 0);
    for (int i = 0; i < 3; i++) {
      int ind[] = {i, 3};
      double val[] = {1, 1};
      ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '<', 50, nullptr), 0);
    }
    double px[] = {0, 1, 3}, py[] = {0, 0, 2};
    ASSERT_EQ(TVKsetpwlobj(h, 0, 3, px, py), 0);
    plainprimal(h, quad);
    ASSERT_EQ(TVKoptimize(h), 0);
    tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    ASSERT_TRUE(lp && lp->pwlwork);
    ASSERT_EQ(lp->precision, quad);
    if (quad) harriscases<tvk::quad>(lp);
    else harriscases<double>(lp);
    if (quad) phase1cases<tvk::quad>(lp);
    else phase1cases<double>(lp);
    TVKfreemodel(h);
  }
}

}  // namespace

namespace {

// A random LP with convex piecewise-linear costs on bounded columns and
// rows of every sense.
Model1 randomseedlp(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Model1 p;
  p.n = 24;
  p.m = 14;
  for (int j = 0; j < p.n; j++) {
    double lo = std::floor(4 * u(g)) - 2, hi = lo + 3 + std::floor(6 * u(g));
    p.lb.push_back(lo);
    p.ub.push_back(hi);
    p.obj.push_back(std::round(6 * u(g) - 3));
    std::vector<double> x, y;
    if (j % 3 != 2) {
      double v = lo, c = std::round(4 * u(g)), s = std::round(8 * u(g) - 6);
      while (v < hi) {
        x.push_back(v);
        y.push_back(c);
        double w = std::min(hi - v, 1 + std::floor(2 * u(g)));
        c += s * w;
        v += w;
        s += 1 + std::floor(3 * u(g));
      }
      x.push_back(hi);
      y.push_back(c);
    }
    p.px.push_back(x);
    p.py.push_back(y);
  }
  const char senses[] = {'<', '>', '='};
  for (int i = 0; i < p.m; i++) {
    std::vector<std::pair<int, double>> r;
    for (int j = 0; j < p.n; j++)
      if (u(g) < 0.4) r.push_back({j, std::round(6 * u(g) - 3)});
    p.rows.push_back(r);
    p.sense.push_back(senses[i % 3]);
    p.rhs.push_back(std::floor(6 * u(g)) - 1);
  }
  return p;
}

// The primal's trial steps come from the model's generator: a second
// solve with the same Seed retraces the first (iterations and point, bit
// for bit), and other seeds, whose trials differ, reach the same optimum.
TEST_F(PwlLongStep, RunsRepeatForOneSeedAndOtherSeedsReachTheSameOptimum) {
  for (int quad : {0, 1}) {
    int optimal = 0;
    for (unsigned model = 1; model <= 12; model++) {
      SCOPED_TRACE("quad " + std::to_string(quad) + " model " + std::to_string(model));
      Model1 p = randomseedlp(model);
      Outcome base = solve(p, quad);
      Outcome again = solve(p, quad);
      EXPECT_EQ(again.status, base.status);
      EXPECT_EQ(again.iters, base.iters);
      EXPECT_EQ(again.x, base.x);
      if (base.status != TVK_OPTIMAL) continue;
      optimal++;
      EXPECT_NEAR(base.obj, p.f(base.x), 1e-6 * (1 + std::fabs(base.obj)));
      for (int seed : {1, 7, 12345}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Outcome r = solve(p, quad, nullptr, nullptr, 0, seed);
        ASSERT_EQ(r.status, TVK_OPTIMAL);
        EXPECT_NEAR(r.obj, base.obj, 1e-9 * (1 + std::fabs(base.obj)));
        Outcome twin = solve(p, quad, nullptr, nullptr, 0, seed);
        EXPECT_EQ(twin.iters, r.iters);
        EXPECT_EQ(twin.x, r.x);
      }
    }
    EXPECT_GE(optimal, 6);
  }
}

}  // namespace
