// The NLP form of a model: row order and bounds, sizes and entry counts,
// the start point, the objective, the rows, the Jacobian and the Hessian
// of the Lagrangian, checked against hand values and central differences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/warmstart.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlpform.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct Shape {
  int n = 0, m = 0;
  int64_t jac = 0, hess = 0;
  double sense = 0;
  std::vector<double> lb, ub, start, lo, up;
};

struct Pair {
  int r, c;
  bool operator==(const Pair &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Pair &p) { return os << "(" << p.r << "," << p.c << ")"; }

struct NlpForm : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(m); }
  ProblemData *pd() const { return model()->pdata; }

  void newmodel(std::vector<double> lb, std::vector<double> ub, std::vector<double> obj = {}) {
    obj.resize(lb.size());
    ASSERT_EQ(TVKnewmodel(henv, &m, "nlp", static_cast<int>(lb.size()), obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
  }
  void readlp(const std::string &text) {
    // Tests run as processes side by side: each writes a file of its own.
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = ::testing::TempDir() + "nlpform_" + t->test_suite_name() + "_" + t->name() + "_" +
                       std::to_string(getpid()) + ".lp";
    std::ofstream(path) << text;
    int rc = TVKreadmodel(henv, path.c_str(), &m);
    std::remove(path.c_str());
    ASSERT_EQ(rc, 0) << TVKgeterrormsg(henv);
  }
  int col(const char *name) const {
    for (int j = 0; j < pd()->numvars; j++)
      if (std::strcmp(pd()->varnames[j], name) == 0) return j;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  void addexpr(int resvar, std::vector<int> op, std::vector<double> data, std::vector<int> parent) {
    NlConstrArgs a;
    a.n = static_cast<int>(op.size());
    a.opcode = op.data();
    a.data = data.data();
    a.parent = parent.data();
    ASSERT_EQ(queuenewnlconstr(model(), nullptr, NLTYPE_EXPR, '=', resvar, -1, a), 0);
  }
  void addfunc(int type, int resvar, int argvar) {
    ASSERT_EQ(queuenewnlconstr(model(), nullptr, type, '=', resvar, argvar, {}), 0);
  }
  void addbilinear(int lincol, double lincoef, int o, int v, double w, char sense, double rhs) {
    ASSERT_EQ(addconstrinternal(model()->env, model(), 1, &lincol, &lincoef, o, v, sense, w, rhs, nullptr, 0), 0);
  }
  void update() { ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgeterrormsg(henv); }
  // What the NLP driver sets up before a solve: the derivative data with
  // the Hessian pattern, and the status word 1.
  void derivs() {
    ASSERT_EQ(newnlderivdata(model()->env, pd()->numvars, pd()->numnlconstrs, pd()->nlconstrs, 1, &pd()->nlderiv), 0);
    model()->status = STATUS_LOADED;
  }

  Shape shape(bool withstart = true) {
    Shape s;
    nlpgetshape(model(), &s.n, nullptr, nullptr, nullptr, &s.m, nullptr, nullptr, &s.jac, &s.hess, nullptr);
    s.lb.resize(s.n), s.ub.resize(s.n), s.start.resize(s.n), s.lo.resize(s.m), s.up.resize(s.m);
    nlpgetshape(model(), &s.n, s.lb.data(), s.ub.data(), withstart ? s.start.data() : nullptr, &s.m, s.lo.data(),
                s.up.data(), &s.jac, &s.hess, &s.sense);
    return s;
  }
  std::vector<Pair> pairs(const std::vector<int32_t> &r, const std::vector<int32_t> &c, int64_t k) {
    std::vector<Pair> p;
    for (int64_t e = 0; e < k; e++) p.push_back({r[e], c[e]});
    return p;
  }
  std::vector<Pair> jacpattern(int64_t count) {
    std::vector<int32_t> r(count + 1), c(count + 1);
    int64_t k = nlpjacobian(model(), pd()->numvars, nullptr, r.data(), c.data(), nullptr, nullptr);
    EXPECT_EQ(k, count);
    return pairs(r, c, k);
  }
  std::vector<double> jacvals(const std::vector<double> &x, int64_t count) {
    std::vector<double> v(count + 1);
    EXPECT_EQ(nlpjacobian(model(), pd()->numvars, x.data(), nullptr, nullptr, v.data(), nullptr), count);
    v.pop_back();
    return v;
  }
  std::vector<Pair> hesspattern(int64_t count) {
    std::vector<int32_t> r(count + 1), c(count + 1);
    int64_t k = nlphessian(model(), nullptr, nullptr, count, r.data(), c.data(), 1.0, nullptr, nullptr);
    EXPECT_EQ(k, count);
    return pairs(r, c, k);
  }
  std::vector<double> hessvals(const std::vector<double> &x, const std::vector<double> &y, double sigma,
                               int64_t count) {
    std::vector<double> v(count + 1);
    EXPECT_EQ(nlphessian(model(), x.data(), y.data(), count, nullptr, nullptr, sigma, v.data(), nullptr), count);
    v.pop_back();
    return v;
  }
  std::vector<double> rows(const std::vector<double> &x, int nrows) {
    std::vector<double> g(nrows);
    nlpconstrvals(model(), nrows, pd()->numvars, x.data(), g.data(), nullptr);
    return g;
  }
};

void expectnear(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

// ---- One model with a row of every kind, by hand -------------------------

// Columns x0..x6 and y (7): minimise 3 + 2 x0 + 4 x0 x1 subject to
//   row 0  x0 + x1 <= 4                 (linear)
//   row 1  -x4^2 + x5^2 + x6^2 <= 0      (cone t = x4)
//   row 2  x0^2 + 3 x0 x1 <= 5           (quadratic)
//   row 3  2 x3 x3 + x1 = 0              (bilinear)
//   row 4  exp(x2) - y = 0               (function constraint)
struct NlpHand : NlpForm {
  void SetUp() override {
    NlpForm::SetUp();
    std::vector<double> lb(8, -10), ub(8, 10);
    lb[5] = 1.25;
    lb[7] = -INF, ub[7] = INF;
    newmodel(lb, ub, {2, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(TVKsetdblattr(m, "ObjCon", 3), 0);
    int qr = 0, qc = 1;
    double qv = 4;
    ASSERT_EQ(TVKaddqpterms(m, 1, &qr, &qc, &qv), 0);
    int ci[] = {0, 1};
    double cv[] = {1, 1};
    ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '<', 4, "c"), 0);
    int cone[] = {4, 5, 6};
    ASSERT_EQ(TVKaddcone(m, 3, cone), 0);
    int qrow[] = {0, 0}, qcol[] = {0, 1};
    double qval[] = {1, 3};
    ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 2, qrow, qcol, qval, '<', 5, "q"), 0);
    update();
    addbilinear(1, 1.0, 3, 3, 2.0, '=', 0);
    addfunc(FT_EXP, 7, 2);
    update();
    ASSERT_EQ(pd()->numcones, 1);
    ASSERT_EQ(pd()->numqconstrs, 1);
    ASSERT_EQ(pd()->numbilinear, 1);
    ASSERT_EQ(pd()->numnlconstrs, 1);
    derivs();
  }
};

TEST_F(NlpHand, SizesCountsAndRowBounds) {
  Shape s = shape(false);
  EXPECT_EQ(s.n, 8);
  EXPECT_EQ(s.m, 5);
  EXPECT_EQ(s.jac, 2 + 3 + 3 + 2 + 2);
  EXPECT_EQ(s.hess, 1 + 3 + 2 + 1 + 1);
  EXPECT_EQ(s.sense, 1.0);
  expectnear(s.lo, {-INF, -INF, -INF, 0, 0}, 0);
  expectnear(s.up, {4, 0, 5, 0, 0}, 0);
  EXPECT_EQ(s.lb[5], 1.25);
  EXPECT_EQ(s.ub[7], INF);
}

TEST_F(NlpHand, ValuesAndDerivativesByHand) {
  const std::vector<double> x = {1.5, -2, 0.3, 0.7, 2, -1, 0.5, 4};
  const double ex = std::exp(0.3);
  EXPECT_DOUBLE_EQ(nlpobjval(model(), 8, x.data(), nullptr), 3 + 2 * 1.5 + 4 * 1.5 * -2);
  std::vector<double> grad(8, -99);
  nlpobjgrad(model(), 8, x.data(), grad.data(), nullptr);
  expectnear(grad, {2 + 4 * -2.0, 4 * 1.5, 0, 0, 0, 0, 0, 0}, 1e-15);
  expectnear(rows(x, 5), {-0.5, -4 + 1 + 0.25, 2.25 - 9, 2 * 0.49 - 2, ex - 4}, 1e-14);

  EXPECT_EQ(jacpattern(12), (std::vector<Pair>{{0, 0}, {0, 1}, {1, 4}, {1, 5}, {1, 6}, {2, 0}, {2, 0}, {2, 1},
                                                {3, 3}, {3, 1}, {4, 2}, {4, 7}}));
  expectnear(jacvals(x, 12), {1, 1, -4, -2, 1, 3, -6, 4.5, 2.8, 1, ex, -1}, 1e-14);

  EXPECT_EQ(hesspattern(8), (std::vector<Pair>{{1, 0}, {4, 4}, {5, 5}, {6, 6}, {0, 0}, {1, 0}, {3, 3}, {2, 2}}));
  const std::vector<double> y = {0.5, 2, -3, 1.5, 0.25};
  expectnear(hessvals(x, y, 2.0, 8), {2 * 4, -4, 4, 4, 2 * -3, 3 * -3, 4 * 1.5, 0.25 * ex}, 1e-14);
  // Without the objective its entry stays in place with value 0.
  expectnear(hessvals(x, y, 0.0, 8), {0, -4, 4, 4, -6, -9, 6, 0.25 * ex}, 1e-14);
}

TEST_F(NlpHand, WorkFollowsTheBlocks) {
  const std::vector<double> x = {1.5, -2, 0.3, 0.7, 2, -1, 0.5, 4}, y = {1, 1, 1, 1, 1};
  std::vector<double> v(12);
  WorkCounter w{};
  nlpobjval(model(), 8, x.data(), &w);
  EXPECT_DOUBLE_EQ(w.work, 2 * 8 + 5 * 1);
  w = {};
  nlpjacobian(model(), 8, x.data(), nullptr, nullptr, v.data(), &w);
  // linear 2*2 + 2*8, cone 3*3 + 1, quadratic 6*2 + 0 + 2, bilinear 7 + 2, function rows 2.5
  EXPECT_DOUBLE_EQ(w.work, 20 + 10 + 14 + 9 + 2.5);
  w = {};
  nlphessian(model(), x.data(), y.data(), 8, nullptr, nullptr, 1.0, v.data(), &w);
  // objective 4, cone 2*3 + 1, quadratic 5*2 + 1, bilinear 5, function rows 4
  EXPECT_DOUBLE_EQ(w.work, 4 + 7 + 11 + 5 + 4);
}

TEST_F(NlpHand, MaximumViolationOfRowsAndColumns) {
  // x0 + x1 = 4.5 breaks row 0 by 0.5; x5 = 1 lies 0.25 below its bound.
  std::vector<double> x = {6.5, -2, 0.3, 1, 2, 1, 0.5, std::exp(0.3)};
  double rv = 0, cv = 0;
  ASSERT_EQ(nlpmaxviolation(model(), x.data(), &rv, &cv), 0);
  EXPECT_DOUBLE_EQ(rv, 0.5);
  EXPECT_DOUBLE_EQ(cv, 0.25);
  x[0] = 5.5, x[5] = 1.5;
  ASSERT_EQ(nlpmaxviolation(model(), x.data(), &rv, &cv), 0);
  EXPECT_NEAR(rv, 0.0, 1e-15);
  EXPECT_EQ(cv, 0.0);
  // A value that is not a number satisfies no bound.
  x[2] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(nlpmaxviolation(model(), x.data(), &rv, &cv), 0);
  EXPECT_EQ(rv, 1e100);
  EXPECT_EQ(cv, 1e100);
}

// A limit reached inside an NL-type record ends the Hessian values there:
// the later entries stay as they were and the status holds the code.
TEST_F(NlpForm, LimitInsideAnExpressionStopsTheHessian) {
  // Minimise x0^2 (stored as the term (0, 0, 2)) subject to y2 = x0 x1
  // and y3 = exp(x1).
  newmodel({-5, -5, -INF, -INF}, {5, 5, INF, INF});
  int qr = 0;
  double qv = 1;
  ASSERT_EQ(TVKaddqpterms(m, 1, &qr, &qr, &qv), 0);
  update();
  addexpr(2, {OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE}, {0, 0, 1}, {-1, 0, 0});
  addfunc(FT_EXP, 3, 1);
  update();
  derivs();
  Shape s = shape(false);
  ASSERT_EQ(s.hess, 3);  // x0^2, (x1, x0), (x1, x1)
  std::vector<double> x = {1, 2, 0, 0}, y = {1, 1}, v(3, -99.0);
  WorkCounter w{};
  requestterminate(model()->env);
  EXPECT_EQ(nlphessian(model(), x.data(), y.data(), 3, nullptr, nullptr, 1.0, v.data(), &w), 1);
  EXPECT_EQ(model()->status, STATUS_INTERRUPTED);
  expectnear(v, {2, -99, -99}, 0);
  resetterminate(model()->env);
  model()->status = STATUS_LOADED;
  EXPECT_EQ(nlphessian(model(), x.data(), y.data(), 3, nullptr, nullptr, 1.0, v.data(), &w), 3);
  EXPECT_EQ(model()->status, STATUS_LOADED);
  expectnear(v, {2, 1, std::exp(2.0)}, 1e-14);
  // The same record ends a pattern that has no room for it.
  std::vector<int32_t> r(3, -7), c(3, -7);
  EXPECT_EQ(nlphessian(model(), nullptr, nullptr, 1, r.data(), c.data(), 1.0, nullptr, nullptr), 1);
  EXPECT_EQ(r[1], -7);
}

// ---- Derivatives against central differences ---------------------------

const char *MIXED = R"(Maximize
 obj: x0 + 2 x1 - x5 + [ x0 ^ 2 + 3 x0 * x1 - 2 x2 ^ 2 + x3 * x5 ] / 2
Subject To
 c1: x0 + x1 + x2 <= 10
 c2: x0 - x3 = 1
 c3: x1 + x4 >= 0.5
 q1: x0 + [ x0 ^ 2 + 3 x0 * x1 - x2 * x3 ] <= 5
 q2: [ x4 ^ 2 + x4 * x5 ] >= 0.1
Bounds
 x0 free
 x1 free
 x2 free
 x3 free
 x4 free
 0.5 <= x5 <= 10
 r1 free
 r2 free
 r3 free
 r4 free
 r5 free
General Constraints
 e: ( FuncNonlinear=-2 ) r1 = EXP ( x2 )
 n: ( FuncNonlinear=-2 ) r2 = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x0 , 0 ) ( SIN , 0 , 0 ) ( VARIABLE , x1 , 2 )
 d: ( FuncNonlinear=-2 ) r3 = NL : ( DIVIDE , 0 , -1 ) ( PLUS , 0 , 0 ) ( VARIABLE , x3 , 1 ) ( SQUARE , 0 , 1 ) ( VARIABLE , x4 , 3 ) ( EXP , 0 , 0 ) ( VARIABLE , x0 , 5 )
 s: ( FuncNonlinear=-3 ) r4 = NL : ( SIN , 0 , -1 ) ( PLUS , 0 , 0 ) ( VARIABLE , r4 , 1 ) ( VARIABLE , x0 , 1 )
 l: ( FuncNonlinear=-2 ) r5 = LOG ( x5 )
End
)";

struct NlpMixed : NlpForm {
  Shape s;
  void SetUp() override {
    NlpForm::SetUp();
    readlp(MIXED);
    ASSERT_EQ(pd()->numnlconstrs, 5);
    ASSERT_EQ(pd()->numqconstrs, 2);
    int cone[] = {col("x5"), col("x0"), col("x1")};
    ASSERT_EQ(TVKaddcone(m, 3, cone), 0);
    update();
    addbilinear(col("x5"), 1.0, col("x3"), col("x4"), 2.0, '<', 7);
    addbilinear(col("x2"), -1.0, col("x1"), col("x1"), 0.5, '>', -3);
    update();
    derivs();
    s = shape(false);
  }
  // Dense m x n Jacobian with repeated entries added.
  std::vector<double> densejac(const std::vector<double> &x) {
    std::vector<Pair> p = jacpattern(s.jac);
    std::vector<double> v = jacvals(x, s.jac), J(static_cast<size_t>(s.m) * s.n, 0.0);
    for (size_t e = 0; e < p.size(); e++) J[static_cast<size_t>(p[e].r) * s.n + p[e].c] += v[e];
    return J;
  }
  // sigma grad f + J'y.
  std::vector<double> lagrangegrad(const std::vector<double> &x, const std::vector<double> &y, double sigma) {
    std::vector<double> g(s.n);
    nlpobjgrad(model(), s.n, x.data(), g.data(), nullptr);
    std::vector<double> J = densejac(x);
    for (int j = 0; j < s.n; j++) {
      g[j] *= sigma;
      for (int i = 0; i < s.m; i++) g[j] += y[i] * J[static_cast<size_t>(i) * s.n + j];
    }
    return g;
  }
};

TEST_F(NlpMixed, ShapeCountsMatchThePatterns) {
  EXPECT_EQ(s.n, 11);
  EXPECT_EQ(s.m, 3 + 1 + 2 + 2 + 5);
  EXPECT_EQ(s.sense, -1.0);
  // linear 3 + 2 + 2; cone 3; q1 1 + (1 + 2 + 2), q2 1 + 2; bilinear 3 and 2;
  // EXP and LOG 2 each; x0 sin(x1) 3, (x3 + x4^2) / exp(x0) 4, sin(r4 + x0) 3.
  EXPECT_EQ(s.jac, 7 + 3 + 6 + 3 + 3 + 2 + 4 + 3 + 4 + 3);
  // objective 4 terms; cone 3; quadratic terms 3 + 2; bilinear 2; EXP and
  // LOG 1 each; the expressions' patterns: (x1, x0), (x1, x1); (x0, x0),
  // (x3, x0), (x4, x0), (x4, x4); and the three pairs of {r4, x0}.
  EXPECT_EQ(s.hess, 4 + 3 + 5 + 2 + 2 + 2 + 4 + 3);
  EXPECT_EQ(jacpattern(s.jac).size(), static_cast<size_t>(s.jac));
  std::vector<Pair> h = hesspattern(s.hess);
  for (const Pair &p : h) {
    EXPECT_GE(p.r, 0);
    EXPECT_LT(p.r, s.n);
    EXPECT_GE(p.c, 0);
    EXPECT_LT(p.c, s.n);
  }
  // q1 <= 5, q2 >= 0.1, the bilinear rows <= 7 and >= -3, nonlinear rows 0.
  expectnear({s.lo[4], s.up[4], s.lo[5], s.up[5]}, {-INF, 5, 0.1, INF}, 0);
  expectnear({s.lo[6], s.up[6], s.lo[7], s.up[7]}, {-INF, 7, -3, INF}, 0);
  for (int i = 8; i < s.m; i++) EXPECT_TRUE(s.lo[i] == 0 && s.up[i] == 0) << i;
}

TEST_F(NlpMixed, DerivativesAgreeWithCentralDifferences) {
  const double h = 1e-6;
  const char *names[] = {"x0", "x1", "x2", "x3", "x4", "x5", "r1", "r2", "r3", "r4", "r5"};
  const double values[][11] = {
      {0.3, -1.2, 0.7, 0.4, 1.1, 2.5, 0.2, -0.3, 0.8, 1.3, -0.6},
      {-1.5, 2.1, -0.4, 1.9, -0.8, 0.9, 1.0, 0.5, -1.1, 0.1, 0.7},
  };
  const std::vector<double> y = {0.5, -1, 2, 0.3, -0.7, 1.2, 0.8, -0.4, 1.5, -2, 0.6, 1.1, -0.9};
  ASSERT_EQ(static_cast<int>(y.size()), s.m);
  for (const auto &point : values) {
    std::vector<double> x0(s.n);
    for (int k = 0; k < 11; k++) x0[col(names[k])] = point[k];
    std::vector<double> grad(s.n);
    nlpobjgrad(model(), s.n, x0.data(), grad.data(), nullptr);
    std::vector<double> J = densejac(x0);
    // Lower triangle of the Hessian with repeated entries added.
    std::vector<double> H(static_cast<size_t>(s.n) * s.n, 0.0);
    std::vector<Pair> hp = hesspattern(s.hess);
    std::vector<double> hv = hessvals(x0, y, 0.75, s.hess);
    for (size_t e = 0; e < hp.size(); e++) {
      int a = std::max(hp[e].r, hp[e].c), b = std::min(hp[e].r, hp[e].c);
      H[static_cast<size_t>(a) * s.n + b] += hv[e];
    }
    for (int j = 0; j < s.n; j++) {
      std::vector<double> xp = x0, xm = x0;
      xp[j] += h, xm[j] -= h;
      double df = (nlpobjval(model(), s.n, xp.data(), nullptr) - nlpobjval(model(), s.n, xm.data(), nullptr)) / (2 * h);
      EXPECT_NEAR(grad[j], df, 1e-6 * std::max(1.0, std::fabs(df))) << "objective, column " << j;
      std::vector<double> gp = rows(xp, s.m), gm = rows(xm, s.m);
      for (int i = 0; i < s.m; i++) {
        double d = (gp[i] - gm[i]) / (2 * h);
        EXPECT_NEAR(J[static_cast<size_t>(i) * s.n + j], d, 1e-6 * std::max(1.0, std::fabs(d)))
            << "row " << i << ", column " << j;
      }
      std::vector<double> lp = lagrangegrad(xp, y, 0.75), lm = lagrangegrad(xm, y, 0.75);
      for (int i = j; i < s.n; i++) {
        double d = (lp[i] - lm[i]) / (2 * h);
        EXPECT_NEAR(H[static_cast<size_t>(i) * s.n + j], d, 1e-5 * std::max(1.0, std::fabs(d)))
            << "Hessian (" << i << ", " << j << ")";
      }
    }
  }
}

// The pattern entries of NL-type rows carry the resultant; one that also
// occurs in its own expression appears twice and the values add up.
TEST_F(NlpMixed, ResultantInsideItsExpression) {
  std::vector<Pair> p = jacpattern(s.jac);
  int row = s.m - 2, r4 = col("r4"), x0 = col("x0");
  std::vector<int> cols;
  for (const Pair &e : p)
    if (e.r == row) cols.push_back(e.c);
  EXPECT_EQ(cols, (std::vector<int>{r4, x0, r4}));
  std::vector<double> x(s.n, 0.0);
  x[r4] = 0.4, x[x0] = 0.5;
  std::vector<double> J = densejac(x);
  EXPECT_NEAR(J[static_cast<size_t>(row) * s.n + r4], std::cos(0.9) - 1, 1e-15);
  EXPECT_NEAR(J[static_cast<size_t>(row) * s.n + x0], std::cos(0.9), 1e-15);
}

// ---- Linear rows and a linear NLP ----------------------------------------

TEST_F(NlpForm, LinearRowsAndAPurelyLinearNlp) {
  newmodel({0, 0}, {10, 10}, {1, 1});
  int ci[] = {0, 1};
  double cv[] = {1, 2};
  ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '>', 3, "g"), 0);
  ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '=', 4, "e"), 0);
  ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '<', 5, "l"), 0);
  update();
  Shape s = shape(false);
  EXPECT_EQ(s.m, 3);
  EXPECT_EQ(s.jac, 6);
  EXPECT_EQ(s.hess, 0);
  // The '>' row is held negated: -x0 - 2 x1 <= -3.
  ASSERT_NE(pd()->gtmarker, 0);
  std::vector<double> x = {1, 1};
  expectnear(rows(x, 3), {-3, 3, 3}, 0);
  EXPECT_EQ(jacpattern(6), (std::vector<Pair>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  expectnear(jacvals(x, 6), {-1, 1, 1, -2, 2, 2}, 0);
  auto holds = [&](int i, double v) { return s.lo[i] <= v && v <= s.up[i]; };
  EXPECT_TRUE(holds(0, rows(x, 3)[0]));
  EXPECT_FALSE(holds(0, rows({1, 0.5}, 3)[0]));  // 2 < 3
  EXPECT_TRUE(holds(0, rows({1, 5}, 3)[0]));     // 11 >= 3
  expectnear({s.lo[1], s.up[1], s.lo[2], s.up[2]}, {4, 4, -INF, 5}, 0);

  // A '>' row kept as given (not negated) keeps its lower bound.
  pd()->sense[2] = '>';
  pd()->gtmarker = 0;
  s = shape(false);
  EXPECT_EQ(s.lo[2], 5);
  EXPECT_EQ(s.up[2], INF);
  double rv = 0, cv2 = 0;
  x = {1, 1};
  ASSERT_EQ(nlpmaxviolation(model(), x.data(), &rv, &cv2), 0);
  EXPECT_DOUBLE_EQ(rv, 2);  // 3 < 5
}

// ---- Start point -----------------------------------------------------------

TEST_F(NlpForm, RandomStartsLieAroundTheirCentres) {
  struct Case {
    double lb, ub, lo, hi;  // the start lies in (lo, hi]
  };
  const Case cases[] = {
      {0, INF, 0.9, 1.1},        // z = 1, h = 0.1
      {-INF, INF, -1, 1},        // z = 0, h = 1
      {-INF, -50, -51.1, -50.9}, // z = -51, h = 0.1
      {-100, 100, -1, 1},        // z = 0, h = min(10, 1)
      {5, INF, 5.9, 6.1},        // z = 6
      {-100, INF, -2, 0},        // z = -1, h = 9.9 cut to 1
      {-INF, 0.5, -0.6, -0.4},   // z = min(-0.5, 1), h = 0.1
      {-30, -2, -13, -11},       // z = max(-16, -12)
      {-3, -1, -2.1, -1.9},      // z = -2, h = 0.1
      {0, 100, 9, 11},           // z = min(50, 10)
      {1, 3, 1.9, 2.1},          // z = 2
      {-4, 40, 9, 11},           // z = 18 cut to 10, h = 1.4 cut to 1
  };
  std::vector<double> lb, ub;
  for (const Case &c : cases) lb.push_back(c.lb), ub.push_back(c.ub);
  lb.push_back(3), ub.push_back(3);  // fixed
  newmodel(lb, ub);
  update();
  uint64_t before = model()->randstate;
  Shape s = shape();
  EXPECT_NE(model()->randstate, before);
  for (size_t j = 0; j < std::size(cases); j++) {
    const Case &c = cases[j];
    EXPECT_GT(s.start[j], c.lo) << j;
    EXPECT_LE(s.start[j], c.hi) << j;
  }
  EXPECT_EQ(s.start.back(), 3);
  // A second start draws anew.
  Shape t = shape();
  EXPECT_NE(t.start[1], s.start[1]);
}

TEST_F(NlpForm, RandomStartValuesSpreadOverTheWholeInterval) {
  RandState r{12345};
  double lo = 1e9, hi = -1e9, sum = 0;
  const int draws = 4000;
  for (int k = 0; k < draws; k++) {
    double v = randstartvalue(&r, -1e30, 1e30);
    ASSERT_GT(v, -1);
    ASSERT_LE(v, 1);
    lo = std::min(lo, v), hi = std::max(hi, v), sum += v;
  }
  EXPECT_LT(lo, -0.99);
  EXPECT_GT(hi, 0.99);
  EXPECT_LT(std::fabs(sum / draws), 0.05);
  EXPECT_EQ(randstartvalue(&r, -2, -2), -2);
}

TEST_F(NlpForm, WarmStartValuesMoveInsideTheirBounds) {
  struct Case {
    double lb, ub, v, want;
  };
  const Case cases[] = {
      {2, 5, 2, 2.01},        // the safety distance 0.01
      {2, 2.01, 2, 2.005},    // a narrow box: the midpoint
      {2, 5, 5, 4.99},
      {2, 5, 3, 3},
      {0, INF, -1, 0.01},
      {-INF, 4, 7, 3.99},
      {-INF, INF, 123, 123},  // infinite bounds move nothing
  };
  std::vector<double> lb, ub;
  for (const Case &c : cases) lb.push_back(c.lb), ub.push_back(c.ub);
  lb.push_back(0), ub.push_back(INF);  // left without a value
  newmodel(lb, ub);
  update();
  for (size_t j = 0; j < std::size(cases); j++)
    ASSERT_EQ(TVKsetdblattrelement(m, "PStart", static_cast<int>(j), cases[j].v), 0) << TVKgeterrormsg(henv);
  update();
  ASSERT_NE(model()->warmstart, nullptr);
  ASSERT_NE(model()->warmstart->start, nullptr);
  Shape s = shape();
  for (size_t j = 0; j < std::size(cases); j++) EXPECT_DOUBLE_EQ(s.start[j], cases[j].want) << j;
  EXPECT_GT(s.start.back(), 0.9);
  EXPECT_LE(s.start.back(), 1.1);
}

// Scratch that cannot be allocated leaves both violations at 1e100 and
// nothing held.
TEST(NlpFormMemory, ViolationWithoutScratch) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  TVKmodel *mh = nullptr;
  double lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(TVKnewmodel(fh, &mh, "v", 2, nullptr, lb, ub, nullptr, nullptr), 0);
  int ci[] = {0, 1};
  double cv[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(mh, 2, ci, cv, '<', 1, "c"), 0);
  ASSERT_EQ(TVKupdatemodel(mh), 0);
  Model *model = reinterpret_cast<Model *>(mh);
  double x[] = {1, 1}, rv = 0, cv2 = 0;
  long start = failingalloc::live.load();
  failingalloc::countdown = 0;
  EXPECT_EQ(nlpmaxviolation(model, x, &rv, &cv2), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_TRUE(failingalloc::disarm());
  EXPECT_EQ(failingalloc::live.load(), start);
  EXPECT_EQ(rv, 1e100);
  EXPECT_EQ(cv2, 1e100);
  ASSERT_EQ(nlpmaxviolation(model, x, &rv, &cv2), 0);
  EXPECT_DOUBLE_EQ(rv, 1);
  EXPECT_EQ(cv2, 0);
  TVKfreemodel(mh);
  TVKfreeenv(fh);
}

// The derivative data kept in the problem data is freed with it.
TEST(NlpFormMemory, DerivativeDataGoesWithTheProblemData) {
  long start = failingalloc::live.load();
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  TVKmodel *mh = nullptr;
  double lb[] = {-1, -1, -INF}, ub[] = {1, 1, INF};
  ASSERT_EQ(TVKnewmodel(fh, &mh, "d", 3, nullptr, lb, ub, nullptr, nullptr), 0);
  Model *model = reinterpret_cast<Model *>(mh);
  int op[] = {OP_SIN, OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 1, 1};
  double data[] = {0, 0, 0, 1};
  NlConstrArgs a;
  a.n = 4, a.opcode = op, a.data = data, a.parent = parent;
  ASSERT_EQ(queuenewnlconstr(model, nullptr, NLTYPE_EXPR, '=', 2, -1, a), 0);
  ASSERT_EQ(TVKupdatemodel(mh), 0);
  ProblemData *pd = model->pdata;
  ASSERT_EQ(newnlderivdata(model->env, 3, pd->numnlconstrs, pd->nlconstrs, 1, &pd->nlderiv), 0);
  ASSERT_GT(nlderivhessnnz(pd->nlderiv), 0);
  TVKfreemodel(mh);
  TVKfreeenv(fh);
  EXPECT_EQ(failingalloc::live.load(), start);
}

}  // namespace
