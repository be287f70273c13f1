// The barrier form of an NLP: column and row classes, barrier order and
// maps, merged Jacobian and Hessian patterns with their signed entry maps,
// objective and row scaling, and the evaluated barrier quantities, all
// against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../derived/failingalloc.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlpform.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct Pair {
  int r, c;
  bool operator==(const Pair &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Pair &p) { return os << "(" << p.r << "," << p.c << ")"; }

void expectnear(const double *got, const std::vector<double> &want, double tol) {
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

template <class T> std::vector<T> vec(const T *p, int64_t n) { return std::vector<T>(p, p + n); }

struct NlBarData : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  NlpOutline *outline = nullptr;
  NlpData *data = nullptr;
  NlpEvalWork *ws = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    if (m) {
      freenlpoutline(env(), &outline);
      freenlpdata(env(), &data);
      freenlpevalwork(env(), &ws);
    }
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(m); }
  Env *env() const { return model()->env; }
  ProblemData *pd() const { return model()->pdata; }
  void newmodel(std::vector<double> lb, std::vector<double> ub, std::vector<double> obj) {
    ASSERT_EQ(TVKnewmodel(henv, &m, "bar", static_cast<int>(lb.size()), obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
  }
  void qpterm(int r, int c, double v) { ASSERT_EQ(TVKaddqpterms(m, 1, &r, &c, &v), 0); }
  void linrow(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  void qrow(std::vector<int> lind, std::vector<double> lval, std::vector<int> qr, std::vector<int> qc,
            std::vector<double> qv, char sense, double rhs) {
    ASSERT_EQ(TVKaddqconstr(m, static_cast<int>(lind.size()), lind.data(), lval.data(), static_cast<int>(qr.size()),
                            qr.data(), qc.data(), qv.data(), sense, rhs, nullptr),
              0);
  }
  void update() { ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgeterrormsg(henv); }
  // What the barrier's main loop does before building: derivative data with
  // the Hessian pattern, status 1, the outline. The start point is set
  // here instead of drawn at random, so that the scaling is known.
  void outlinewith(const std::vector<double> &start) {
    ASSERT_EQ(newnlderivdata(env(), pd()->numvars, pd()->numnlconstrs, pd()->nlconstrs, 1, &pd()->nlderiv), 0);
    model()->status = STATUS_LOADED;
    ASSERT_EQ(newnlpoutline(model(), &outline), 0);
    ASSERT_EQ(outline->ncols, static_cast<int>(start.size()));
    std::copy(start.begin(), start.end(), outline->start);
  }
  int build() {
    EXPECT_EQ(newnlpdata(env(), outline->ncols, outline->nrows, outline->jacnnz, outline->hessnnz, &data), 0);
    EXPECT_EQ(newnlpevalwork(env(), outline->ncols, outline->nrows, outline->jacnnz, outline->hessnnz, &ws), 0);
    return buildnlpdata(model(), outline, data, ws);
  }
  std::vector<Pair> pairs(const int32_t *r, const int32_t *c, int64_t n) {
    std::vector<Pair> p;
    for (int64_t k = 0; k < n; k++) p.push_back({r[k], c[k]});
    return p;
  }
};

// ---- One model with a column and a row of every class ---------------------

// Columns: x0 in [3, 3 + 1e-14] (fixed), x1 <= 4 (upper-only), x2 >= 0,
// x3 free, x4 in [-1, 2], x5 >= 1, x6 free.
// Minimise x0 x1 + x1^2 + x3 subject to
//   r0  x0 + x2 + x4 <= 6
//   r1  x1 - x3 = 5
//   r2  x1 x4 + x2^2 + 2 x5 >= 3
//   r3  x3 + x3 x4 + x4 x3 <= 1 (the model holds 2 x3 x4)
//   r4  exp(x2) - x6 = 0
// Barrier variables: x2, x5 (lower-only), x1 (upper-only), x4 (boxed),
// x3, x6 (free). Barrier rows: r1, r4 (=), r0, r3 (<=), r2 (>=).
struct NlBarMixed : NlBarData {
  // The NLP point of the hand values, and the same as a barrier point.
  const std::vector<double> x = {3 + 5e-15, -1, 0.5, 2, 1.5, 2, 0.7};
  const std::vector<double> xt = {0.5, 2, 1, 1.5, 2, 0.7};
  void SetUp() override {
    NlBarData::SetUp();
    newmodel({3, -INF, 0, -INF, -1, 1, -INF}, {3 + 1e-14, 4, INF, INF, 2, INF, INF}, {0, 0, 0, 1, 0, 0, 0});
    qpterm(0, 1, 1);
    qpterm(1, 1, 1);
    linrow({0, 2, 4}, {1, 1, 1}, '<', 6);
    linrow({1, 3}, {1, -1}, '=', 5);
    qrow({5}, {2}, {1, 2}, {4, 2}, {1, 1}, '>', 3);
    qrow({3}, {1}, {3, 4}, {4, 3}, {1, 1}, '<', 1);
    update();
    ASSERT_EQ(queuenewnlconstr(model(), nullptr, FT_EXP, '=', 6, 2, {}), 0);
    update();
  }
};

TEST_F(NlBarMixed, ClassesOrderMapsBoundsAndRightHandSides) {
  outlinewith({3, 1, 0.5, 2, 1.5, 2, 0.7});
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(data->nvars, 6);
  EXPECT_EQ(data->numonesided, 3);
  EXPECT_EQ(data->numboxed, 1);
  EXPECT_EQ(data->numfree, 2);
  EXPECT_EQ(data->numfixed, 1);
  EXPECT_EQ(data->numlower, 4);
  EXPECT_EQ(data->numeq, 2);
  EXPECT_EQ(data->numineq, 3);
  EXPECT_EQ(data->numcompl, 3 + 2 * 1 + 3);
  EXPECT_EQ(vec(data->varmap, 6), (std::vector<int32_t>{2, 5, 1, 4, 3, 6}));
  EXPECT_EQ(vec(data->colmap, 7), (std::vector<int32_t>{~0, 2, 0, 4, 3, 1, 5}));
  EXPECT_EQ(vec(data->colsign, 7), (std::vector<double>{1, -1, 1, 1, 1, 1, 1}));
  EXPECT_NEAR(data->fixedval[0], 3 + 5e-15, 1e-15);
  // The upper-only column x1 <= 4 with start 1 is the variable -x1 >= -4
  // with start -1.
  EXPECT_EQ(vec(data->lb, 6), (std::vector<double>{0, 1, -4, -1, -INF, -INF}));
  EXPECT_EQ(vec(data->ub, 6), (std::vector<double>{INF, INF, INF, 2, INF, INF}));
  EXPECT_EQ(vec(data->start, 6), (std::vector<double>{0.5, 2, -1, 1.5, 2, 0.7}));
  EXPECT_EQ(vec(data->rowmap, 5), (std::vector<int32_t>{2, 0, 4, 3, 1}));
  EXPECT_EQ(vec(data->barrowmap, 5), (std::vector<int32_t>{1, 4, 0, 3, 2}));
  EXPECT_EQ(vec(data->rowsign, 5), (std::vector<double>{1, 1, -1, 1, 1}));
  // The '>=' row 3 <= g becomes -g <= -3, after both '<=' rows.
  EXPECT_EQ(vec(data->rhs, 5), (std::vector<double>{5, 0, 6, 1, -3}));
  EXPECT_EQ(data->objscale, 1.0);
  EXPECT_EQ(data->rowscale, nullptr);
  EXPECT_EQ(data->sense, 1.0);
}

TEST_F(NlBarMixed, MergedPatternsAndSignedEntryMaps) {
  outlinewith({3, 1, 0.5, 2, 1.5, 2, 0.7});
  ASSERT_EQ(outline->jacnnz, 3 + 2 + 4 + 3 + 2);
  ASSERT_EQ(outline->hessnnz, 2 + 2 + 1 + 1);
  std::vector<int32_t> jr(outline->jacnnz), jc(outline->jacnnz), hr(outline->hessnnz), hc(outline->hessnnz);
  nlpjacobian(model(), 7, nullptr, jr.data(), jc.data(), nullptr, nullptr);
  nlphessian(model(), nullptr, nullptr, outline->hessnnz, hr.data(), hc.data(), 1.0, nullptr, nullptr);
  ASSERT_EQ(build(), 0);
  // x0's entries are gone; r3's linear and quadratic x3 entries are one.
  const std::vector<Pair> jac = {{0, 2}, {0, 4}, {1, 0}, {1, 5}, {2, 0}, {2, 3},
                                 {3, 3}, {3, 4}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
  ASSERT_EQ(ws->jaccount, 12);
  EXPECT_EQ(pairs(ws->jacrows, ws->jaccols, 12), jac);
  // x0 x1 is dropped with x0; x2^2 of r2 and exp(x2) of r4 merge.
  const std::vector<Pair> hess = {{0, 0}, {2, 2}, {3, 2}, {4, 3}};
  ASSERT_EQ(ws->hesscount, 4);
  EXPECT_EQ(pairs(ws->hessrows, ws->hesscols, 4), hess);
  // Every NLP entry points at the merged entry of its barrier position,
  // negative where the signs of its row and column (or of its two
  // columns) multiply to -1.
  const int32_t colmap[] = {-1, 2, 0, 4, 3, 1, 5}, rowmap[] = {2, 0, 4, 3, 1};
  const double colsign[] = {1, -1, 1, 1, 1, 1, 1}, rowsign[] = {1, 1, -1, 1, 1};
  for (int64_t e = 0; e < outline->jacnnz; e++) {
    int64_t want = 0;
    if (colmap[jc[e]] >= 0) {
      Pair p{rowmap[jr[e]], colmap[jc[e]]};
      want = std::find(jac.begin(), jac.end(), p) - jac.begin() + 1;
      if (rowsign[jr[e]] * colsign[jc[e]] < 0) want = -want;
    }
    EXPECT_EQ(data->jacmap[e], want) << "Jacobian entry " << e;
  }
  for (int64_t e = 0; e < outline->hessnnz; e++) {
    int64_t want = 0;
    if (colmap[hr[e]] >= 0 && colmap[hc[e]] >= 0) {
      int a = colmap[hr[e]], b = colmap[hc[e]];
      Pair p{std::max(a, b), std::min(a, b)};
      want = std::find(hess.begin(), hess.end(), p) - hess.begin() + 1;
      if (colsign[hr[e]] * colsign[hc[e]] < 0) want = -want;
    }
    EXPECT_EQ(data->hessmap[e], want) << "Hessian entry " << e;
  }
}

TEST_F(NlBarMixed, EvaluationByHand) {
  outlinewith({3, 1, 0.5, 2, 1.5, 2, 0.7});
  ASSERT_EQ(build(), 0);
  const std::vector<double> y = {0.5, 2, -1, 3, 0.25};
  const double e = std::exp(0.5);
  nlpdataevalall(model(), data, xt.data(), y.data(), ws, nullptr, 1.0);
  expectnear(ws->point, x, 1e-15);
  // f = x0 x1 + x1^2 + x3 = -(3 + 5e-15) + 1 + 2.
  EXPECT_NEAR(ws->objective, 0, 1e-14);
  // df/dx1 = x0 + 2 x1 = 1 enters negated for the upper-only column.
  expectnear(ws->grad, {0, 0, -1, 0, 1, 0}, 1e-14);
  // r1, r4, r0, r3, -r2.
  expectnear(ws->rowvals, {-3, e - 0.7, 5, 8, -2.75}, 1e-14);
  expectnear(ws->jacvals, {-1, -1, e, -1, 1, 1, 4, 1 + 3, -1, -2, 1.5, 1}, 1e-14);
  // (x2, x2): -y4 * 2 + y1 e^x2; (x1, x1): 2 sigma, sign kept on the
  // diagonal; (x4, -x1): -(-y4); (x3, x4): 2 y3.
  expectnear(ws->hessvals, {-0.5 + 2 * e, 2, 0.25, 6}, 1e-14);

  // sigma 0 leaves only the rows in the Hessian.
  nlpdataevalderivs(model(), data, xt.data(), y.data(), ws, nullptr, 0.0);
  expectnear(ws->hessvals, {-0.5 + 2 * e, 0, 0.25, 6}, 1e-14);

  // The fixed column keeps its value whatever the barrier point holds;
  // the barrier value 2 of the upper-only column is -2 in the NLP.
  std::vector<double> t = {0, 0, 2, 0, 0, 0}, p(7), back(6);
  nlpdatatoorig(data, t.data(), p.data());
  expectnear(p.data(), {3 + 5e-15, -2, 0, 0, 0, 0, 0}, 1e-15);
  nlpdatafromorig(data, p.data(), back.data());
  expectnear(back.data(), t, 0);
}

TEST_F(NlBarMixed, TrialAndAcceptLeaveTheDerivatives) {
  outlinewith({3, 1, 0.5, 2, 1.5, 2, 0.7});
  ASSERT_EQ(build(), 0);
  const std::vector<double> y = {0.5, 2, -1, 3, 0.25};
  nlpdataevalall(model(), data, xt.data(), y.data(), ws, nullptr, 1.0);
  std::vector<double> grad = vec(ws->grad, 6), jac = vec(ws->jacvals, 12), hess = vec(ws->hessvals, 4);
  // x2 = 0, x1 = -2, x3 = 1, x4 = 1, x5 = 1, x6 = 0.
  const std::vector<double> t = {0, 1, 2, 1, 1, 0};
  nlpdataevaltrial(model(), data, t.data(), ws, nullptr);
  EXPECT_NEAR(ws->objective, 0, 1e-14);
  expectnear(ws->rowvals, {-3, std::exp(0.5) - 0.7, 5, 8, -2.75}, 1e-14);
  // f = -2 (3 + 5e-15) + 4 + 1; rows r1, r4, r0, r3, -r2.
  EXPECT_NEAR(ws->trialobjective, -1 - 1e-14, 2e-15);
  expectnear(ws->trialrowvals, {-3, 1, 4, 3, 0}, 1e-14);
  nlpdataaccepttrial(data, ws);
  EXPECT_NEAR(ws->objective, -1 - 1e-14, 2e-15);
  expectnear(ws->rowvals, {-3, 1, 4, 3, 0}, 1e-14);
  expectnear(ws->grad, grad, 0);
  expectnear(ws->jacvals, jac, 0);
  expectnear(ws->hessvals, hess, 0);
}

// Row shapes: bounds at most FeasibilityTol apart make an equality at the
// midpoint; further apart the row has no barrier form and is refused.
TEST_F(NlBarMixed, NearEqualRowsAndRowsOfNoShape) {
  outlinewith({3, 1, 0.5, 2, 1.5, 2, 0.7});
  outline->rowup[1] = 5 + 1e-7;
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(data->numeq, 2);
  EXPECT_NEAR(data->rhs[0], 5 + 5e-8, 1e-15);
  freenlpdata(env(), &data);
  freenlpevalwork(env(), &ws);
  outline->rowup[1] = 5 + 1e-5;
  EXPECT_EQ(build(), TVK_ERROR_INVALID_ARGUMENT);
  freenlpdata(env(), &data);
  freenlpevalwork(env(), &ws);
  outline->rowup[1] = INF;
  outline->rowlo[1] = -INF;
  EXPECT_EQ(build(), TVK_ERROR_INVALID_ARGUMENT);
}

// ---- Scaling ---------------------------------------------------------------

// x0 >= 0, x1 in [-5, 5]; minimise c x0 + x1 subject to
//   r0  3 x0 + x1 <= 7
//   r1  1e4 x0 + x1^2 <= 5
//   r2  x1^2 <= 4
// At the start (1, 0) the largest Jacobian values of the rows are 3, 1e4
// and 0.
struct NlBarScaled : NlBarData {
  void make(double c, double a1) {
    newmodel({0, -5}, {INF, 5}, {c, 1});
    linrow({0, 1}, {3, 1}, '<', 7);
    qrow({0}, {a1}, {1}, {1}, {1}, '<', 5);
    qrow({}, {}, {1}, {1}, {1}, '<', 4);
    update();
    outlinewith({1, 0});
  }
};

TEST_F(NlBarScaled, RowFactorsOnlyWhenSomeRowExceedsTheThreshold) {
  make(1, 1e4);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(data->objscale, 1.0);
  ASSERT_NE(data->rowscale, nullptr);
  expectnear(data->rowscale, {1, 0.01, 1}, 1e-18);
  expectnear(data->rhs, {7, 0.05, 4}, 1e-17);
  // Scaled rows: value, Jacobian and multiplier in the Hessian all by 0.01.
  const std::vector<double> xt = {2, 1.5}, y = {1, 2, 3};
  nlpdataevalall(model(), data, xt.data(), y.data(), ws, nullptr, 1.0);
  expectnear(ws->rowvals, {7.5, 0.01 * (2e4 + 2.25), 2.25}, 1e-12);
  ASSERT_EQ(ws->jaccount, 5);
  EXPECT_EQ(pairs(ws->jacrows, ws->jaccols, 5), (std::vector<Pair>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 1}}));
  expectnear(ws->jacvals, {3, 1, 100, 0.03, 3}, 1e-12);
  ASSERT_EQ(ws->hesscount, 1);
  expectnear(ws->hessvals, {2 * 2 * 0.01 + 3 * 2}, 1e-14);
}

TEST_F(NlBarScaled, NoRowFactorsAtOrBelowTheThreshold) {
  make(1, 50);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(data->rowscale, nullptr);
  expectnear(data->rhs, {7, 5, 4}, 0);
}

TEST_F(NlBarScaled, RowFactorHasAFloor) {
  make(1, 1e7);
  ASSERT_EQ(build(), 0);
  ASSERT_NE(data->rowscale, nullptr);
  expectnear(data->rowscale, {1, 1e-4, 1}, 1e-20);
}

TEST(NlBarObjScale, FromTheLargestGradientAtTheStart) {
  struct Case {
    double c, want;
  } cases[] = {{1e8, 1e-4}, {1e6, 1e-4}, {1e3, 0.1}, {50, 1}, {-1e3, 0.1}};
  for (const Case &k : cases) {
    struct Run : NlBarScaled {
      void TestBody() override {}
    } t;
    t.SetUp();
    t.make(k.c, 1);
    ASSERT_EQ(t.build(), 0);
    EXPECT_DOUBLE_EQ(t.data->objscale, k.want) << "c " << k.c;
    // The objective and its gradient are scaled alike.
    const std::vector<double> xt = {2, 1.5}, y = {0, 0, 0};
    nlpdataevalall(t.model(), t.data, xt.data(), y.data(), t.ws, nullptr, 1.0);
    EXPECT_DOUBLE_EQ(t.ws->objective, k.want * (2 * k.c + 1.5)) << "c " << k.c;
    EXPECT_DOUBLE_EQ(t.ws->grad[0], k.want * k.c) << "c " << k.c;
    t.TearDown();
  }
}

// A limit reached inside the Hessian of an expression keeps the merged
// Hessian values of the previous evaluation; the code stays in the status.
TEST_F(NlBarData, LimitInTheHessianKeepsThePreviousValues) {
  // Minimise x0 subject to y2 = x0 x1, x0, x1 in [-5, 5].
  newmodel({-5, -5, -INF}, {5, 5, INF}, {1, 0, 0});
  update();
  int op[] = {OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 0};
  double d[] = {0, 0, 1};
  NlConstrArgs a;
  a.n = 3, a.opcode = op, a.data = d, a.parent = parent;
  ASSERT_EQ(queuenewnlconstr(model(), nullptr, NLTYPE_EXPR, '=', 2, -1, a), 0);
  update();
  outlinewith({1, 1, 1});
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(ws->hesscount, 1);  // (x1, x0)
  const std::vector<double> xt = {1, 2, 0}, y1 = {3}, y2 = {7};
  nlpdataevalall(model(), data, xt.data(), y1.data(), ws, nullptr, 1.0);
  EXPECT_DOUBLE_EQ(ws->hessvals[0], 3);
  requestterminate(env());
  nlpdataevalderivs(model(), data, xt.data(), y2.data(), ws, nullptr, 1.0);
  EXPECT_EQ(model()->status, STATUS_INTERRUPTED);
  EXPECT_DOUBLE_EQ(ws->hessvals[0], 3);
  resetterminate(env());
  model()->status = STATUS_LOADED;
  nlpdataevalderivs(model(), data, xt.data(), y2.data(), ws, nullptr, 1.0);
  EXPECT_DOUBLE_EQ(ws->hessvals[0], 7);
}

// ---- Merging ---------------------------------------------------------------

TEST(NlBarSortPairs, SortsMergesAndMapsTaggedPairs) {
  std::vector<int32_t> k1 = {2, 0, 2, 1, 0, 2, 0}, k2 = {1, 3, 1, 0, 3, 0, 1};
  std::vector<int64_t> tag = {10, 11, 12, 13, 14, 15, 16}, map(17, 0);
  EXPECT_EQ(sortpairsunique(7, k1.data(), k2.data(), tag.data(), map.data()), 5);
  EXPECT_EQ(std::vector<int32_t>(k1.begin(), k1.begin() + 5), (std::vector<int32_t>{0, 0, 1, 2, 2}));
  EXPECT_EQ(std::vector<int32_t>(k2.begin(), k2.begin() + 5), (std::vector<int32_t>{1, 3, 0, 0, 1}));
  EXPECT_EQ(std::vector<int64_t>(map.begin() + 10, map.end()), (std::vector<int64_t>{5, 2, 5, 3, 2, 4, 1}));
  EXPECT_EQ(sortpairsunique(0, nullptr, nullptr, nullptr, nullptr), 0);
}

// ---- Memory ----------------------------------------------------------------

// Every allocation of the three records may fail; each failure is 10001
// and the owner's frees leave nothing behind.
TEST(NlBarMemory, EveryFailedAllocationIsReportedAndFreed) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  TVKmodel *mh = nullptr;
  double lb[] = {0, -INF, -2}, ub[] = {INF, 3, 2}, obj[] = {1, 1, 0};
  ASSERT_EQ(TVKnewmodel(fh, &mh, "f", 3, obj, lb, ub, nullptr, nullptr), 0);
  int ci[] = {0, 1, 2}, qr[] = {2}, qc[] = {0};
  double cv[] = {1, 2, 3}, qv[] = {1};
  ASSERT_EQ(TVKaddconstr(mh, 3, ci, cv, '<', 4, nullptr), 0);
  ASSERT_EQ(TVKaddqconstr(mh, 1, ci, cv, 1, qr, qc, qv, '>', -1, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(mh), 0);
  Model *model = reinterpret_cast<Model *>(mh);
  ASSERT_EQ(newnlderivdata(model->env, 3, 0, nullptr, 1, &model->pdata->nlderiv), 0);
  model->status = STATUS_LOADED;
  bool failed = true;
  for (long k = 0; failed; k++) {
    long start = failingalloc::live.load();
    NlpOutline *o = nullptr;
    NlpData *d = nullptr;
    NlpEvalWork *w = nullptr;
    failingalloc::countdown = k;
    int st = newnlpoutline(model, &o);
    if (!st) st = newnlpdata(model->env, o->ncols, o->nrows, o->jacnnz, o->hessnnz, &d);
    if (!st) st = newnlpevalwork(model->env, o->ncols, o->nrows, o->jacnnz, o->hessnnz, &w);
    if (!st) st = buildnlpdata(model, o, d, w);
    failed = failingalloc::disarm();
    if (!failed) {
      ASSERT_EQ(st, 0);
      // Rows x0 + 2 x1 + 3 x2 and x0 + x2 x0 (negated).
      EXPECT_EQ(w->jaccount, 5);
      EXPECT_EQ(w->hesscount, 1);
    } else {
      EXPECT_EQ(st, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    }
    freenlpoutline(model->env, &o);
    freenlpdata(model->env, &d);
    freenlpevalwork(model->env, &w);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(failingalloc::live.load(), start) << "allocation " << k;
  }
  TVKfreemodel(mh);
  TVKfreeenv(fh);
}

}  // namespace
