// The split of expression records in presolve: simple expressions become
// rows (keeping the record's sense), function records of one column or
// quadratic constraints, checked on random points against the record they
// replace; what stays, what fails, and when an inequality may be made an
// equation.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "../exprtree.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlrecord.h"
#include "prepfixture.h"

namespace {

using namespace tvk;

using namespace tvktest;  // expression trees

// Columns x0, x1, x2 and the resultant y (3); one loose row on x0.
constexpr int Y = 3;

struct NlSplitTest : PrepTest {
  TVKmodel *h = nullptr;
  void make(std::vector<double> obj = {}, std::vector<double> lb = {-10, -10, -10, -100},
            std::vector<double> ub = {10, 10, 10, 100}) {
    h = load(1, 4, {1, 0, 0, 0}, "<", {1e6}, obj, lb, ub);
  }
  void add(char sense, const T &t) {
    Arrays a;
    a.put(t, -1);
    NlConstrArgs args;
    args.n = static_cast<int>(a.op.size());
    args.opcode = a.op.data();
    args.data = a.data.data();
    args.parent = a.parent.data();
    ASSERT_EQ(queuenewnlconstr(M(h), nullptr, NLTYPE_EXPR, sense, Y, -1, args), 0);
  }
  PresolveModel *work() {
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return linkedwork(h, 1);
  }
};

bool holds(char sense, double lhs, double rhs, double tol) {
  return sense == '=' ? std::fabs(lhs - rhs) <= tol : sense == '<' ? lhs <= rhs + tol : lhs >= rhs - tol;
}

double evalat(Env *env, const T &t, const std::vector<double> &x) {
  Arrays a;
  a.put(t, -1);
  NlExpr *e = nullptr;
  EXPECT_EQ(createnlexpr(env, &e, static_cast<int>(a.op.size()), a.op.data(), a.data.data(), a.parent.data()), 0);
  double v = 0;
  EXPECT_EQ(evalnlexprat(env, e, x.data(), &v), 0);
  freenlexpr(env, e);
  return v;
}

// Points near the surface y = f(x) and away from it: the new row or
// quadratic constraint must hold exactly where the record does.
template <class Side>
void agrees(Env *env, char sense, const T &f, char newsense, Side side) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-3, 3), off(-2, 2);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> x = {u(rng), u(rng), u(rng), 0};
    double fx = evalat(env, f, x);
    double gap = trial % 4 == 0 ? 0.0 : off(rng);
    x[Y] = fx + gap;
    bool want = holds(sense, x[Y], fx, 1e-9);
    double lhs = side(x);
    bool got = newsense == '=' ? std::fabs(lhs) <= 1e-7 : lhs <= 1e-7;
    if (gap == 0 || std::fabs(gap) > 1e-6) {
      ASSERT_EQ(want, got) << "trial " << trial << " gap " << gap;
    }
  }
}

TEST_F(NlSplitTest, LinearExpressionsBecomeRowsWithTheirSense) {
  struct Case {
    const char *what;
    char sense;
    T f;
  } cases[] = {
      {"y = 3", '=', C(3)},
      {"y <= 3", '<', C(3)},
      {"y >= 3", '>', C(3)},
      {"y = x0", '=', V(0)},
      {"y <= x0", '<', V(0)},
      {"y = empty sum", '=', N(OP_PLUS, {})},
      {"y = empty product", '=', N(OP_MULTIPLY, {})},
      {"y = 2 x0 + 3 x1 - 1", '=', N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(0)}), N(OP_MULTIPLY, {C(3), V(1)}), C(-1)})},
      {"y >= 2 x0 + 3 x1 - 1", '>', N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(0)}), N(OP_MULTIPLY, {C(3), V(1)}), C(-1)})},
      {"y <= x0 + (x1 + x2) / 2", '<', N(OP_PLUS, {V(0), N(OP_DIVIDE, {N(OP_PLUS, {V(1), V(2)}), C(2)})})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make();
    add(c.sense, c.f);
    PresolveModel *pm = work();
    ASSERT_NE(pm, nullptr);
    int r = pm->nrows;
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    ASSERT_EQ(pm->nrows, r + 1);
    EXPECT_EQ(pm->nnlconstrs, 0);
    EXPECT_EQ(pm->sense[r], c.sense == '=' ? '=' : '<');
    Line row = linkedrow(pm, r);
    double rhs = pm->rhs[r];
    agrees(E(h), c.sense, c.f, pm->sense[r], [&](const std::vector<double> &x) {
      double a = -rhs;
      for (auto [j, v] : row) a += v * x[j];
      return a;
    });
  }
}

// y <= 3 stays an inequality; worked by hand.
TEST_F(NlSplitTest, BoundOnTheResultantStaysAnInequality) {
  make();
  add('<', C(3));
  PresolveModel *pm = work();
  int r = pm->nrows;
  ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
  ASSERT_EQ(pm->nrows, r + 1);
  EXPECT_EQ(pm->sense[r], '<');
  EXPECT_EQ(linkedrow(pm, r), (Line{{Y, 1}}));
  EXPECT_DOUBLE_EQ(pm->rhs[r], 3);
}

TEST_F(NlSplitTest, QuadraticExpressionsBecomeQuadraticConstraints) {
  struct Case {
    const char *what;
    char sense;
    T f;
  } cases[] = {
      {"y = x0 x1", '=', N(OP_MULTIPLY, {V(0), V(1)})},
      {"y >= x0^2 + 1", '>', N(OP_PLUS, {N(OP_POW, {V(0), C(2)}), C(1)})},
      {"y <= (x0 - x1 + 2)^2", '<', N(OP_POW, {N(OP_PLUS, {V(0), N(OP_UMINUS, {V(1)}), C(2)}), C(2)})},
      {"y <= -(x2 + 1)(x0 - 3) + y-free constant", '<',
       N(OP_PLUS, {N(OP_UMINUS, {N(OP_MULTIPLY, {N(OP_PLUS, {V(2), C(1)}), N(OP_MINUS, {V(0), C(3)})})}), C(4)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make();
    add(c.sense, c.f);
    PresolveModel *pm = work();
    ASSERT_NE(pm, nullptr);
    int t = pm->nqc;
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    ASSERT_EQ(pm->nqc, t + 1);
    EXPECT_EQ(pm->nnlconstrs, 0);
    // No objective: the sense is the record's.
    EXPECT_EQ(pm->qcsense[t], c.sense == '=' ? '=' : '<');
    EXPECT_NE(pm->colflags[0] & PCF_QCQUAD, 0);
    EXPECT_NE(pm->colflags[Y] & PCF_QCLIN, 0);
    agrees(E(h), c.sense, c.f, pm->qcsense[t], [&](const std::vector<double> &x) {
      double a = -pm->qcrhs[t];
      for (int p = pm->qclinbeg[t]; p < pm->qclinend[t]; ++p) a += pm->qclinval[p] * x[pm->qclinind[p]];
      for (int p = pm->qcqbeg[t]; p < pm->qcqend[t]; ++p) a += pm->qcqval[p] * x[pm->qcqrow[p]] * x[pm->qcqcol[p]];
      return a;
    });
  }
}

// y >= x0^2 + 1 is x0^2 - y <= -1, by hand.
TEST_F(NlSplitTest, LowerBoundedSquareByHand) {
  make();
  add('>', N(OP_PLUS, {N(OP_POW, {V(0), C(2)}), C(1)}));
  PresolveModel *pm = work();
  ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
  ASSERT_EQ(pm->nqc, 1);
  EXPECT_EQ(pm->qcsense[0], '<');
  ASSERT_EQ(pm->qcqend[0] - pm->qcqbeg[0], 1);
  int p = pm->qcqbeg[0];
  EXPECT_EQ(pm->qcqrow[p], 0);
  EXPECT_EQ(pm->qcqcol[p], 0);
  EXPECT_DOUBLE_EQ(pm->qcqval[p], 1);
  ASSERT_EQ(pm->qclinend[0] - pm->qclinbeg[0], 1);
  EXPECT_EQ(pm->qclinind[pm->qclinbeg[0]], Y);
  EXPECT_DOUBLE_EQ(pm->qclinval[pm->qclinbeg[0]], -1);
  EXPECT_DOUBLE_EQ(pm->qcrhs[0], -1);
}

TEST_F(NlSplitTest, WhatStaysAnExpression) {
  struct Case {
    const char *what;
    T f;
    int prenl;
    int nnodes;  // of the record kept
  } cases[] = {
      {"x0 x1 with quadratic constraints off", N(OP_MULTIPLY, {V(0), V(1)}), 0, 3},
      {"x0 x1 - x2", N(OP_MINUS, {N(OP_MULTIPLY, {V(0), V(1)}), V(2)}), 2, 5},
      {"(x0 x1) / 2", N(OP_DIVIDE, {N(OP_MULTIPLY, {V(0), V(1)}), C(2)}), 2, 5},
      {"x0 + (x1 + EXP(x2)) flattened", N(OP_PLUS, {V(0), N(OP_PLUS, {V(1), N(OP_EXP, {V(2)})})}), 2, 5},
      {"(-2)^x0", N(OP_POW, {C(-2), V(0)}), 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make();
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRENL", c.prenl), 0);
    add('=', c.f);
    PresolveModel *pm = work();
    ASSERT_NE(pm, nullptr);
    int r = pm->nrows, t = pm->nqc;
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    EXPECT_EQ(pm->nrows, r);
    EXPECT_EQ(pm->nqc, t);
    ASSERT_EQ(pm->nnlconstrs, 1);
    EXPECT_EQ(pm->nlhasexpr, 1);
    ASSERT_TRUE(nlconstrisexpr(pm->nlconstrs[0]));
    EXPECT_EQ(pm->nlconstrs[0]->expr->nnodes, c.nnodes);
    EXPECT_NE(pm->colflags[0] & PCF_NONLINEAR, 0);
  }
}

TEST_F(NlSplitTest, OneColumnFunctionsBecomeFunctionRecords) {
  struct Case {
    const char *what;
    T f;
    int type;  // -1: stays an expression
    int column;
    double a;
  } cases[] = {
      {"sqrt(x1)", N(OP_SQRT, {V(1)}), FT_POW, 1, 0.5},
      {"log10(x1)", N(OP_LOG10, {V(1)}), FT_LOGA, 1, 10},
      {"2^x2", N(OP_POW, {C(2), V(2)}), FT_EXPA, 2, 2},
      {"x0^3", N(OP_POW, {V(0), C(3)}), FT_POW, 0, 3},
      {"exp(x0)", N(OP_EXP, {V(0)}), FT_EXP, 0, 0},
      {"(-2)^x0", N(OP_POW, {C(-2), V(0)}), -1, -1, 0},
      {"tanh(x0)", N(OP_TANH, {V(0)}), -1, -1, 0},
  };
  for (int mode : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode ? " mode 1" : " mode 0"));
      make({}, {0.5, 0.5, 0.5, -100}, {10, 10, 10, 100});
      add('=', c.f);
      PresolveModel *pm = work();
      ASSERT_NE(pm, nullptr);
      ASSERT_EQ(prepsplitnlexprs(E(h), pm, mode, nullptr), 0);
      ASSERT_EQ(pm->nnlconstrs, 1);
      const NlConstr *rec = pm->nlconstrs[0];
      if (mode == 0 || c.type < 0) {
        EXPECT_TRUE(nlconstrisexpr(rec));
        EXPECT_EQ(pm->nlhasexpr, 1);
        continue;
      }
      EXPECT_EQ(rec->type, c.type);
      EXPECT_EQ(rec->argvar, c.column);
      EXPECT_EQ(rec->resvar, Y);
      EXPECT_DOUBLE_EQ(rec->param, c.a);
      EXPECT_EQ(pm->nlhasexpr, 0);
    }
  }
}

TEST_F(NlSplitTest, FailuresStopTheStep) {
  // POW of two columns cannot be handled later.
  make();
  add('=', N(OP_POW, {V(0), V(1)}));
  PresolveModel *pm = work();
  ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 10024);
  EXPECT_NE(std::strstr(TVKgeterrormsg(TVKgetenv(h)), "POW should have at least one constant argument"), nullptr);
  EXPECT_EQ(pm->nnlconstrs, 1);

  // sqrt(x0 - 3) with x0 fixed at 2 has no value; the record before it was
  // already turned into a row and the failing one stays listed.
  make({}, {2, -10, -10, -100}, {2, 10, 10, 100});
  add('=', N(OP_PLUS, {V(1), C(1)}));
  add('=', N(OP_SQRT, {N(OP_MINUS, {V(0), C(3)})}));
  pm = work();
  int r = pm->nrows;
  ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 3);
  EXPECT_EQ(pm->nrows, r + 1);
  ASSERT_EQ(pm->nnlconstrs, 1);
  EXPECT_NE(pm->nlconstrs[0], nullptr);
}

// y <= f may become y = f only where the objective drives y up to f and
// nothing else holds y back.
TEST_F(NlSplitTest, InequalityMadeEquationOnlyWhenTheObjectivePushesTheResultantToIt) {
  struct Case {
    const char *what;
    char sense;
    double cost, ylo, yhi;
    char want;
  } cases[] = {
      {"maximised y <= x0 x1, y free above", '<', -1, -100, 1e30, '='},
      {"minimised y >= x0 x1, y free below", '>', 1, -1e30, 100, '='},
      {"minimised y <= x0 x1: pushed away", '<', 1, -100, 1e30, '<'},
      {"maximised y >= x0 x1: pushed away", '>', -1, -1e30, 100, '<'},
      {"maximised y <= x0 x1 with y <= 5", '<', -1, -100, 5, '<'},
      {"no cost on y", '<', 0, -100, 1e30, '<'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make({0, 0, 0, c.cost}, {-10, -10, -10, c.ylo}, {10, 10, 10, c.yhi});
    add(c.sense, N(OP_MULTIPLY, {V(0), V(1)}));
    PresolveModel *pm = work();
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    ASSERT_EQ(pm->nqc, 1);
    EXPECT_EQ(pm->qcsense[0], c.want);
  }
}

}  // namespace
