// Bounds over the expression DAG of presolve: interval propagation through
// its nodes (hand-solved models, the column rule, and random models whose
// feasible points must survive every tightening) and the fixings pass
// (the shapes it folds, the bounds a fixed root puts on its result
// columns, and a round trip of random models with fixed columns whose
// written records must keep their values).
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../nonlinear/nlrandexpr.h"
#include "nldagfixture.h"
#include "nonlinear/nldagprop.h"

namespace {

using namespace nldagtest;

constexpr double ULP = 0x1p-52;

struct NlDagBounds : NlDagFixture {
  // Columns x0 .. x3 and y0 .. y3 with the given bounds (defaults: x in
  // [-10, 10], y in [-100, 100]) and types.
  void makeb(const std::map<int, std::pair<double, double>> &bounds, const char *vtype = nullptr) {
    std::vector<double> lb(2 * X, -10), ub(2 * X, 10);
    for (int k = 0; k < X; k++) lb[Y(k)] = -100, ub[Y(k)] = 100;
    for (const auto &[j, b] : bounds) lb[j] = b.first, ub[j] = b.second;
    h = load(1, 2 * X, std::vector<double>(2 * X, 1.0), "<", {1e6}, {}, lb, ub, vtype);
  }
  double *work() { return nullptr; }
  NlDagNode *mut(const NlDagNode *n) { return const_cast<NlDagNode *>(n); }
  int fix(int *count = nullptr) {
    int c = 0;
    int rc = fixnldagnodes(E(h), pm, &c, nullptr);
    if (count) *count = c;
    return rc;
  }
};

// Near an exact bound, on its outer side only (rounding moves outward).
void expectlower(double got, double exact) {
  EXPECT_LE(got, exact);
  EXPECT_GE(got, exact - 1e-9 * (1 + std::fabs(exact)));
}
void expectupper(double got, double exact) {
  EXPECT_GE(got, exact);
  EXPECT_LE(got, exact + 1e-9 * (1 + std::fabs(exact)));
}

// ---- Propagation ---------------------------------------------------------------

using NlDagProp = NlDagBounds;

TEST_F(NlDagProp, NoNodesChangesNothing) {
  makeb({});
  add(Y(0), '=', N(OP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  // The DAG emptied: no order, no nodes.
  freenldag(E(h), &pm->nldag);
  ASSERT_EQ(newnldag(E(h), &pm->nldag, 4, 4, pm->ncols), 0);
  std::vector<double> lb(pm->lb, pm->lb + pm->ncols), ub(pm->ub, pm->ub + pm->ncols);
  int tightened = pm->nbndtight;
  EXPECT_EQ(propagatenldag(E(h), pm, nullptr), 0);
  EXPECT_EQ(pm->nbndtight, tightened);
  EXPECT_EQ(std::vector<double>(pm->lb, pm->lb + pm->ncols), lb);
  EXPECT_EQ(std::vector<double>(pm->ub, pm->ub + pm->ncols), ub);
}

// y0 = x1 + x2 with x in [0, 10] and y0 in [0, 5]: the sum lies in [0, 5]
// and each term below 5.
TEST_F(NlDagProp, SumCarriesItsBoundDown) {
  makeb({{1, {0, 10}}, {2, {0, 10}}, {Y(0), {0, 5}}});
  add(Y(0), '=', N(OP_PLUS, {V(1), V(2)}));
  ASSERT_EQ(build(), 0);
  WorkCounter wc{};
  ASSERT_EQ(propagatenldag(E(h), pm, &wc), 0);
  EXPECT_GT(wc.work, 0);
  const NlDagNode *s = rootof(Y(0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lb, 0);
  expectupper(s->ub, 5);
  for (int j : {1, 2}) {
    EXPECT_EQ(pm->lb[j], 0) << j;
    expectupper(pm->ub[j], 5);
    EXPECT_LE(pm->ub[j], 5 * (1 + 2 * ULP)) << j;
  }
}

// z = x / y with x in [1, 2] and y in [1, 4]: [0.25, 2], each end moved
// outward by one relative unit.
TEST_F(NlDagProp, QuotientRoundsOutward) {
  makeb({{0, {1, 2}}, {1, {1, 4}}});
  add(Y(0), '=', N(OP_DIVIDE, {V(0), V(1)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(propagatenldag(E(h), pm, nullptr), 0);
  const NlDagNode *z = rootof(Y(0));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->lb, 0.25 * (1 - ULP));
  EXPECT_EQ(z->ub, 2 * (1 + ULP));
  EXPECT_EQ(pm->lb[Y(0)], 0.25 * (1 - ULP));
  EXPECT_EQ(pm->ub[Y(0)], 2 * (1 + ULP));
  // y * z and x / z hold nothing new for x and y.
  EXPECT_EQ(pm->lb[0], 1);
  EXPECT_EQ(pm->ub[1], 4);
}

// Hand-solved bounds after propagation to the fixed point: the column and
// its exact bounds.
struct Want {
  int col;
  double lb, ub;
};
struct PropCase {
  const char *name;
  T expr;
  char sense;
  std::map<int, std::pair<double, double>> bounds;
  std::vector<Want> want;
};

TEST_F(NlDagProp, HandSolvedModels) {
  const double log100 = std::log(100.0);
  PropCase cases[] = {
      // exp(x0) <= 100 gives x0 <= log 100; y0 >= exp(-10).
      {"exp", N(OP_EXP, {V(0)}), '=', {}, {{0, -10, log100}, {Y(0), std::exp(-10.0), 100}}},
      // x0 x1 in [2, 4] with x0 in [1, 2]: x1 in [1, 4].
      {"product", N(OP_MULTIPLY, {V(0), V(1)}), '=', {{0, {1, 2}}, {Y(0), {2, 4}}}, {{1, 1, 4}, {0, 1, 2}}},
      // x0 x1 x2 in [1, 2] with x0, x1 in [1, 2]: x2 in [1/4, 2].
      {"three factors",
       N(OP_MULTIPLY, {V(0), V(1), V(2)}),
       '=',
       {{0, {1, 2}}, {1, {1, 2}}, {Y(0), {1, 2}}},
       {{2, 0.25, 2}, {Y(0), 1, 2}}},
      // x0 / x1 in [1, 2] with x1 in [1, 10]: x0 >= 1; then x0 / x1 >= 0.1.
      {"quotient", N(OP_DIVIDE, {V(0), V(1)}), '=', {{0, {0, 10}}, {1, {1, 10}}, {Y(0), {1, 2}}}, {{0, 1, 10}, {1, 1, 10}}},
      // x0 / x1 with x1 in [0, 5], x0 in [1, 3]: the quotient is positive,
      // at least 1/5, and at most 100 only when x1 >= 1/100.
      {"signs",
       N(OP_DIVIDE, {V(0), V(1)}),
       '=',
       {{0, {1, 3}}, {1, {0, 5}}},
       {{Y(0), 0.2, 100}, {1, 0.01, 5}}},
      // x0 + x1 + x2 in [0, 10] with x0 >= 1 unbounded above, x1 in [2, 3],
      // x2 in [0, 4]: x0 <= 10 - 2 - 0, and the sum is at least 3.
      {"one infinite term",
       N(OP_PLUS, {V(0), V(1), V(2)}),
       '=',
       {{0, {1, 1e30}}, {1, {2, 3}}, {2, {0, 4}}, {Y(0), {0, 10}}},
       {{0, 1, 8}, {Y(0), 3, 10}, {2, 0, 4}}},
      // The same below: x0 unbounded below, the sum at least 0.
      {"one infinite term below",
       N(OP_PLUS, {V(0), V(1), V(2)}),
       '=',
       {{0, {-1e30, 1}}, {1, {2, 3}}, {2, {0, 4}}, {Y(0), {0, 10}}},
       {{0, -7, 1}, {Y(0), 0, 8}}},
      // y0 >= 3 - x0 (a scaled term under a shifted one) with y0 <= 1:
      // x0 >= 2; y0 >= 3 - 10.
      {"shift and scale", N(OP_MINUS, {C(3), V(0)}), '>', {{Y(0), {-100, 1}}}, {{0, 2, 10}, {Y(0), -7, 1}}},
      // y0 <= sqrt(x0) with y0 >= 2: x0 >= 4; y0 <= sqrt(10).
      {"one-sided result", N(OP_SQRT, {V(0)}), '<', {{Y(0), {2, 100}}}, {{0, 4, 10}, {Y(0), 2, std::sqrt(10.0)}}},
  };
  for (const PropCase &c : cases) {
    SCOPED_TRACE(c.name);
    makeb(c.bounds);
    add(Y(0), c.sense, c.expr);
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(propagatenldag(E(h), pm, nullptr), 0);
    for (const Want &w : c.want) {
      SCOPED_TRACE(w.col);
      expectlower(pm->lb[w.col], w.lb);
      expectupper(pm->ub[w.col], w.ub);
    }
  }
}

// A node pinned at 3 over children pinned at values that sum to 3.5 is
// infeasible; 3 + 5e-7 is within the feasibility tolerance.
TEST_F(NlDagProp, FixedNodeAgainstFixedChildren) {
  for (double x1 : {2.0, 1.5 + 5e-7}) {
    SCOPED_TRACE(x1);
    makeb({{0, {1.5, 1.5}}, {1, {x1, x1}}, {Y(0), {3, 3}}});
    add(Y(0), '=', N(OP_PLUS, {V(0), V(1)}));
    ASSERT_EQ(build(), 0);
    int root = rootof(Y(0))->id;
    int rc = propagatenldag(E(h), pm, nullptr);
    if (x1 == 2.0) {
      EXPECT_EQ(rc, TVK_INFEASIBLE);
      EXPECT_EQ(pm->verdict[NLDAG_VERDICT_NODE], root);
    } else {
      EXPECT_EQ(rc, 0);
    }
  }
}

// Models whose result columns cannot take the expression's values: the
// node that found it is the witness.
TEST_F(NlDagProp, EmptyIntervalsAreInfeasible) {
  struct Case {
    const char *name;
    T expr;
    std::map<int, std::pair<double, double>> bounds;
  } cases[] = {
      {"exp below 0", N(OP_EXP, {V(0)}), {{Y(0), {-100, -1}}}},
      {"sum above its terms", N(OP_PLUS, {V(0), V(1)}), {{0, {0, 1}}, {1, {0, 1}}, {Y(0), {3, 5}}}},
      {"quotient of positives below 0", N(OP_DIVIDE, {V(0), V(1)}), {{0, {1, 2}}, {1, {0, 3}}, {Y(0), {-5, -1}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    makeb(c.bounds);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    int root = rootof(Y(0))->id;
    EXPECT_EQ(propagatenldag(E(h), pm, nullptr), TVK_INFEASIBLE);
    EXPECT_EQ(pm->verdict[NLDAG_VERDICT_NODE], root);
  }
}

// A result column that is integral and bounds the quantity from one side
// takes integral bounds, but the quantity does not: y0 <= x0 + x1 with
// the sum in [0.2, 1.2] gives y0 <= 1 and leaves x0 and x1 alone (y0 = 0,
// x0 = x1 = 0.1 is feasible).
TEST_F(NlDagProp, IntegralResultBoundsOnlyItself) {
  std::string vtype(2 * X, 'C');
  vtype[Y(0)] = 'I';
  makeb({{0, {0.1, 0.6}}, {1, {0.1, 0.6}}, {Y(0), {0, 10}}}, vtype.c_str());
  add(Y(0), '<', N(OP_PLUS, {V(0), V(1)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(propagatenldag(E(h), pm, nullptr), 0);
  EXPECT_EQ(pm->ub[Y(0)], 1);
  EXPECT_EQ(pm->lb[Y(0)], 0);
  for (int j : {0, 1}) {
    EXPECT_EQ(pm->lb[j], 0.1) << j;
    EXPECT_EQ(pm->ub[j], 0.6) << j;
  }
}

// Random models over x in [-1.5, 1.5]: every sampled point that satisfies
// all records within the result columns' bounds keeps satisfying the
// column bounds after propagation, and the values of the written records'
// subexpressions stay within the bounds handed over for their nodes.
TEST_F(NlDagProp, FeasiblePointsSurvive) {
  int checked = 0, nodechecks = 0;
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    make(-1.5, 1.5);
    nltest::RandomExpr gen(700 + trial, X);
    std::vector<double> x;
    for (int k = 0; k < X; k++) {
      nltest::ExprArrays e = gen.next(3, &x);
      bool usable = true;
      for (int j = 0; j < e.n(); j++) {
        if (e.op[j] == OP_POWCONSTEXP || e.op[j] == OP_POWCONSTBASE) e.op[j] = OP_POW;
        if (e.op[j] == OP_POW && j + 1 < e.n()) {
          int second = -1;
          for (int c = j + 2; c < e.n() && second < 0; c++)
            if (e.parent[c] == j) second = c;
          usable = usable && (e.op[j + 1] == OP_CONSTANT || (second >= 0 && e.op[second] == OP_CONSTANT));
        }
      }
      if (!usable) continue;
      Arrays a;
      a.op = e.op, a.data = e.data, a.parent = e.parent;
      addexpr(Y(k), '=', a);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    ASSERT_EQ(pm->ncols, 2 * X);
    std::vector<NlConstr *> before;
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    // Feasible points: every record defined and within its column's bounds.
    std::mt19937_64 rng(trial);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    std::vector<std::vector<double>> points;
    for (int s = 0; s < 200; s++) {
      std::vector<double> v(2 * X, 0.0);
      for (int j = 0; j < X; j++) v[j] = u(rng);
      bool feasible = true;
      for (NlConstr *c : before) {
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        feasible = feasible && std::isfinite(f) && f >= pm->lb[c->resvar] && f <= pm->ub[c->resvar];
        v[c->resvar] = f;
      }
      if (feasible) points.push_back(v);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    if (!pm->nldag) {
      for (NlConstr *c : before) freenlconstr(E(h), &c);
      continue;
    }
    int rc = propagatenldag(E(h), pm, nullptr);
    ASSERT_TRUE(rc == 0 || rc == TVK_INFEASIBLE) << rc;
    if (rc == TVK_INFEASIBLE) {
      EXPECT_TRUE(points.empty()) << points.size() << " feasible points";
    }
    if (rc == 0) {
      for (const auto &v : points) {
        for (int j = 0; j < 2 * X; j++) {
          double slack = 1e-6 * (1 + std::fabs(v[j]));
          EXPECT_GE(v[j], pm->lb[j] - slack) << "column " << j;
          EXPECT_LE(v[j], pm->ub[j] + slack) << "column " << j;
          checked++;
        }
      }
      ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
      for (const auto &v : points) {
        for (int k = 0; k < pm->nnlconstrs; k++) {
          const NlExpr *e = nlconstrexpr(pm->nlconstrs[k]);
          std::vector<double> nodes(static_cast<size_t>(e->nnodes));
          double f = 0;
          ASSERT_EQ(evalnlexpr(E(h), e->nnodes, e->opcode, e->data, e->parent, v.data(), &f, nodes.data()), 0);
          for (int t = 0; t < e->nnodes; t++) {
            if (e->opcode[t] == OP_CONSTANT || e->opcode[t] == OP_VARIABLE || !std::isfinite(nodes[t])) continue;
            if (std::fabs(nodes[t]) >= 1e100) continue;
            int p = static_cast<int>(e->data[t]);
            double slack = 1e-6 * (1 + std::fabs(nodes[t]));
            // Bounds of 1e30 stand for none.
            if (pm->nldaglb[p] > -1e30) {
              EXPECT_GE(nodes[t], pm->nldaglb[p] - slack) << "node at " << p;
            }
            if (pm->nldagub[p] < 1e30) {
              EXPECT_LE(nodes[t], pm->nldagub[p] + slack) << "node at " << p;
            }
            nodechecks++;
          }
        }
      }
    }
    for (NlConstr *c : before) freenlconstr(E(h), &c);
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(nodechecks, 1000);
}

// ---- The column rule -------------------------------------------------------------

using NlDagTightenCol = NlDagBounds;

TEST_F(NlDagTightenCol, BoundsByRule) {
  struct Case {
    const char *name;
    char type, sense;
    double lb, ub, lo, hi;    // column bounds; the interval given
    double wlb, wub;          // column bounds after
    double wlo, whi;          // interval handed back
  } cases[] = {
      {"integral equal", 'I', '=', 0, 3, 0.3, 2.7, 1, 2, 1, 2},
      {"integral below", 'I', '<', 0, 3, 0.3, 2.7, 0, 2, 0.3, 2.7},
      {"integral above", 'I', '>', 0, 3, 0.3, 2.7, 1, 3, 0.3, 2.7},
      {"integral within tolerance", 'I', '=', 0, 3, 0.999999, 2.000001, 1, 2, 1, 2},
      {"continuous equal", 'C', '=', 0, 10, 2, 5, 2, 5, 2, 5},
      {"below: upper bound only", 'C', '<', 0, 10, 2, 5, 0, 5, 2, 5},
      {"below: the column raises the quantity", 'C', '<', 3, 10, 2, 5, 3, 5, 3, 5},
      {"above: lower bound only", 'C', '>', 0, 10, 2, 5, 2, 10, 2, 5},
      {"above: the column lowers the quantity", 'C', '>', 0, 4, 2, 5, 2, 4, 2, 4},
      {"infinite bound stays for 1e25", 'C', '=', 0, 1e30, 1, 1e25, 1, 1e30, 1, 1e25},
      {"infinite bound takes 1e19", 'C', '=', 0, 1e30, 1, 1e19, 1, 1e19, 1, 1e19},
      {"finite bound takes 1e25", 'C', '=', 0, 1e28, 1, 1e25, 1, 1e25, 1, 1e25},  // set after the build
      {"infinite lower stays for -1e25", 'C', '=', -1e30, 0, -1e25, -1, -1e30, -1, -1e25, -1},
      {"less than 1e-7 better", 'C', '=', 0, 10, 5e-8, 10 - 5e-8, 0, 10, 5e-8, 10 - 5e-8},
      {"more than 1e-7 better", 'C', '=', 0, 10, 2e-7, 10 - 2e-7, 2e-7, 10 - 2e-7, 2e-7, 10 - 2e-7},
      {"just below the lower bound", 'C', '<', 1, 10, 0, 1 - 5e-7, 1, 1, 1, 1 - 5e-7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string vtype(2 * X, 'C');
    vtype[0] = c.type;
    makeb({{0, {c.lb, c.ub}}}, vtype.c_str());
    add(Y(0), '=', N(OP_EXP, {V(0)}));
    ASSERT_EQ(build(), 0);
    // The model takes bounds of 1e20 and more as infinite.
    pm->ub[0] = c.ub;
    int tightened = pm->nbndtight;
    double lo = c.lo, hi = c.hi;
    ASSERT_EQ(nldagtightencol(E(h), pm, 0, c.sense, &lo, &hi, nullptr), 0);
    EXPECT_EQ(pm->lb[0], c.wlb);
    EXPECT_EQ(pm->ub[0], c.wub);
    EXPECT_EQ(lo, c.wlo);
    EXPECT_EQ(hi, c.whi);
    EXPECT_EQ(pm->nbndtight - tightened, (pm->lb[0] != c.lb) + (pm->ub[0] != c.ub));
  }
}

TEST_F(NlDagTightenCol, InfeasibleColumnIsRecorded) {
  struct Case {
    char type, sense;
    double lb, ub, lo, hi;
  } cases[] = {
      {'C', '=', 5, 10, 0, 4},    // apart
      {'C', '<', 5, 10, 0, 4},    // column <= 4 but at least 5
      {'C', '>', 0, 3, 4, 8},     // column >= 4 but at most 3
      {'I', '=', 0, 10, 0.3, 0.7},  // no integer inside
      {'C', '=', 0, 10, 3, 2},    // an empty interval
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << c.sense << " [" << c.lo << "," << c.hi << "]");
    std::string vtype(2 * X, 'C');
    vtype[2] = c.type;
    makeb({{2, {c.lb, c.ub}}}, vtype.c_str());
    add(Y(0), '=', N(OP_EXP, {V(2)}));
    ASSERT_EQ(build(), 0);
    pm->verdict[0] = -1;
    double lo = c.lo, hi = c.hi;
    EXPECT_EQ(nldagtightencol(E(h), pm, 2, c.sense, &lo, &hi, nullptr), TVK_INFEASIBLE);
    EXPECT_EQ(pm->verdict[0], 2);
  }
  // One integer inside is enough.
  std::string vtype(2 * X, 'C');
  vtype[2] = 'I';
  makeb({{2, {0, 10}}}, vtype.c_str());
  add(Y(0), '=', N(OP_EXP, {V(2)}));
  ASSERT_EQ(build(), 0);
  double lo = 0.3, hi = 1.7;
  EXPECT_EQ(nldagtightencol(E(h), pm, 2, '<', &lo, &hi, nullptr), 0);
  lo = 0.3, hi = 0.7;
  EXPECT_EQ(nldagtightencol(E(h), pm, 2, '<', &lo, &hi, nullptr), 0);  // the column may stay at 0
  EXPECT_EQ(pm->ub[2], 0);
}

// ---- Fixings ---------------------------------------------------------------------

using NlDagFix = NlDagBounds;

// Roots that become constants fix their result columns; the nodes leave
// the order.
TEST_F(NlDagFix, ConstantRoots) {
  struct Case {
    const char *name;
    T expr;
    std::map<int, std::pair<double, double>> bounds;
    double value;
  } cases[] = {
      {"a zero factor among free ones", N(OP_MULTIPLY, {V(0), V(1), V(3)}), {{3, {0, 0}}}, 0},
      {"a zero factor first", N(OP_MULTIPLY, {V(3), V(1)}), {{3, {0, 0}}}, 0},
      {"a factor 0", N(OP_MULTIPLY, {C(0), V(0)}), {}, 0},
      {"x / x", N(OP_DIVIDE, {V(0), V(0)}), {}, 1},
      {"0 / x", N(OP_DIVIDE, {V(3), V(0)}), {{3, {0, 0}}}, 0},
      {"x ^ 0", N(OP_POW, {V(0), C(0)}), {}, 1},
      {"1 ^ x", N(OP_POW, {C(1), V(0)}), {}, 1},
      {"all children fixed", N(OP_PLUS, {N(OP_EXP, {V(2)}), V(3)}), {{2, {0, 0}}, {3, {2, 2}}}, 3},
      {"log to base 2", N(OP_LOG2, {V(3)}), {{3, {8, 8}}}, 3},
      {"log to another base", N(OP_DIVIDE, {N(OP_LOG, {V(3)}), C(std::log(3.0))}), {{3, {9, 9}}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    makeb(c.bounds);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    int count = 0;
    ASSERT_EQ(fix(&count), 0);
    EXPECT_GE(count, 1);
    EXPECT_NEAR(pm->lb[Y(0)], c.value, 1e-12);
    EXPECT_EQ(pm->lb[Y(0)], pm->ub[Y(0)]);
    EXPECT_EQ(rootof(Y(0)), nullptr);
    EXPECT_EQ(dag()->nroots, 0);
    EXPECT_EQ(dag()->norder, 0);
  }
}

// Base-3 logarithms have a node of their own (made from a function
// record): fixed, they take the base-3 value.
TEST_F(NlDagFix, LogarithmOfAnyBase) {
  makeb({{3, {9, 9}}});
  addfunc(Y(0), GC_LOGA, 3, 3.0);
  add(Y(1), '=', N(OP_SIN, {V(0)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(rootof(Y(0))->kind, NLDAG_LOGA);
  ASSERT_EQ(fix(), 0);
  EXPECT_NEAR(pm->lb[Y(0)], 2, 1e-12);
  EXPECT_EQ(pm->ub[Y(0)], pm->lb[Y(0)]);
}

TEST_F(NlDagFix, BaseZeroAndDivisionByZero) {
  // 0^x: a base of 0 only arises from a rewrite; the build refuses it.
  makeb({});
  add(Y(0), '=', N(OP_POW, {C(1), V(0)}));
  ASSERT_EQ(build(), 0);
  mut(rootof(Y(0)))->param = 0;
  ASSERT_EQ(fix(), 0);
  EXPECT_EQ(pm->lb[Y(0)], 0);
  EXPECT_EQ(pm->ub[Y(0)], 0);
  // x / 0.
  makeb({{3, {0, 0}}});
  add(Y(0), '=', N(OP_DIVIDE, {V(0), V(3)}));
  ASSERT_EQ(build(), 0);
  int id = rootof(Y(0))->id;
  EXPECT_EQ(fix(), TVK_INFEASIBLE);
  EXPECT_EQ(pm->verdict[NLDAG_VERDICT_NODE], id);
  // x / x at x = 0 has no value either: it is not 1.
  makeb({{0, {0, 0}}});
  add(Y(0), '=', N(OP_DIVIDE, {V(0), V(0)}));
  ASSERT_EQ(build(), 0);
  id = rootof(Y(0))->id;
  EXPECT_EQ(fix(), TVK_INFEASIBLE);
  EXPECT_EQ(pm->verdict[NLDAG_VERDICT_NODE], id);
}

// The bounds a fixed root at 4 puts on its result column, by sense: y >= 4
// holds on [5, 10]; y <= 4 cannot; y = 4 within the tolerance of 3.9999999.
TEST_F(NlDagFix, FixedRootBoundsItsColumn) {
  struct Case {
    char sense;
    double lb, ub;
    int rc;
    double wlb, wub;
  } cases[] = {
      {'>', 5, 10, 0, 5, 10},         {'<', 5, 10, TVK_INFEASIBLE, 5, 10}, {'=', 3.9999999, 10, 0, 4, 4},
      {'<', 0, 10, 0, 0, 4},          {'>', 0, 10, 0, 4, 10},             {'=', 0, 3, TVK_INFEASIBLE, 0, 3},
      {'=', 4.0000001, 10, 0, 4.0000001, 4.0000001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " [" << c.lb << "," << c.ub << "]");
    makeb({{0, {1, 1}}, {1, {3, 3}}, {Y(0), {c.lb, c.ub}}});
    add(Y(0), c.sense, N(OP_PLUS, {V(0), V(1)}));
    ASSERT_EQ(build(), 0);
    pm->verdict[0] = -1;
    EXPECT_EQ(fix(), c.rc);
    EXPECT_EQ(pm->lb[Y(0)], c.wlb);
    EXPECT_EQ(pm->ub[Y(0)], c.wub);
    if (c.rc) {
      EXPECT_EQ(pm->verdict[0], Y(0));
    }
  }
}

// A sum over x0, a column fixed at 3 and a node fixed at 2 becomes 5 + x0.
TEST_F(NlDagFix, SumFoldsItsConstants) {
  makeb({{1, {3, 3}}, {2, {1, 1}}});
  add(Y(0), '=', N(OP_PLUS, {V(0), V(1), N(OP_MULTIPLY, {C(2), V(2)})}));
  ASSERT_EQ(build(), 0);
  int count = 0;
  ASSERT_EQ(fix(&count), 0);
  EXPECT_EQ(count, 2);  // the product, then the sum
  const NlDagNode *r = rootof(Y(0));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, NLDAG_PLUS);
  ASSERT_EQ(r->nchildren, 1);
  EXPECT_EQ(r->param, 5);
  EXPECT_EQ(col(r->children[0]), 0);
  ASSERT_EQ(dag()->norder, 1);
  EXPECT_EQ(dag()->order[0], r->id);
  EXPECT_EQ(dag()->kindcount[NLDAG_MULTIPLY], 0);
  EXPECT_EQ(dag()->kindcount[NLDAG_PLUS], 1);
}

// Products with two free factors: a constant 1 just goes, a constant 3
// becomes a node 3 * (x0 x1) that takes over the result and the bounds.
TEST_F(NlDagFix, ProductFoldsItsConstants) {
  for (double c : {1.0, 3.0}) {
    SCOPED_TRACE(c);
    makeb({{2, {c, c}}, {Y(0), {-50, 50}}});
    add(Y(0), '=', N(OP_MULTIPLY, {V(0), V(2), V(1)}));
    ASSERT_EQ(build(), 0);
    int prod = rootof(Y(0))->id;
    ASSERT_EQ(fix(), 0);
    const NlDagNode *p = node(prod);
    ASSERT_EQ(p->nchildren, 2);
    EXPECT_EQ(col(p->children[0]), 0);
    EXPECT_EQ(col(p->children[1]), 1);
    const NlDagNode *r = rootof(Y(0));
    ASSERT_NE(r, nullptr);
    if (c == 1.0) {
      EXPECT_EQ(r, p);
      EXPECT_EQ(dag()->norder, 1);
      continue;
    }
    ASSERT_NE(r, p);
    EXPECT_EQ(r->kind, NLDAG_MULTIPLY);
    EXPECT_EQ(r->param, 3);
    ASSERT_EQ(r->nchildren, 1);
    EXPECT_EQ(r->children[0], prod);
    EXPECT_EQ(r->lb, -50);
    EXPECT_EQ(r->ub, 50);
    EXPECT_EQ(p->lb, -1e30);
    EXPECT_EQ(p->ub, 1e30);
    EXPECT_EQ(p->nout, 0);
    ASSERT_EQ(dag()->norder, 2);
    EXPECT_EQ(dag()->order[0], prod);
    EXPECT_EQ(dag()->order[1], r->id);
  }
}

// Quotients with a constant side: 3 / x0 becomes 3 * x0^-1, x0 / 4
// becomes 0.25 * x0, each in the place of the quotient under its parent.
TEST_F(NlDagFix, QuotientsWithAConstantSide) {
  makeb({{2, {3, 3}}, {3, {4, 4}}});
  add(Y(0), '=', N(OP_SIN, {N(OP_DIVIDE, {V(2), V(0)})}));
  add(Y(1), '=', N(OP_DIVIDE, {V(0), V(3)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(fix(), 0);
  const NlDagNode *s = rootof(Y(0));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->kind, NLDAG_SIN);
  const NlDagNode *m = child(s, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(m->param, 3);
  const NlDagNode *inv = child(m, 0);
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(inv->kind, NLDAG_POW);
  EXPECT_EQ(inv->param, -1);
  EXPECT_EQ(col(inv->children[0]), 0);
  const NlDagNode *q = rootof(Y(1));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(q->param, 0.25);
  EXPECT_EQ(col(q->children[0]), 0);
  EXPECT_EQ(dag()->kindcount[NLDAG_DIVIDE], 0);
  // Children before parents in the new order.
  std::vector<int> at(static_cast<size_t>(dag()->nnodes), -1);
  for (int i = 0; i < dag()->norder; i++) at[static_cast<size_t>(dag()->order[i])] = i;
  EXPECT_LT(at[static_cast<size_t>(inv->id)], at[static_cast<size_t>(m->id)]);
  EXPECT_LT(at[static_cast<size_t>(m->id)], at[static_cast<size_t>(s->id)]);
}

// Shapes that keep their nodes: free children, and a power of two
// operands with a constant exponent.
TEST_F(NlDagFix, FreeShapesStay) {
  makeb({{3, {2, 2}}});
  add(Y(0), '=', N(OP_SIN, {V(0)}));
  add(Y(1), '=', N(OP_POW, {C(2), V(1)}));  // 2^x1, base not 0 or 1
  add(Y(3), '=', N(OP_PLUS, {V(0), V(1)}));
  ASSERT_EQ(build(), 0);
  int pv = -1;
  ASSERT_EQ(nldagbinary(E(h), pm, pm->nldag, NLDAG_POWVV, '=', Y(2), -2, col(3), &pv, nullptr), 0);
  pm->nldag->order[pm->nldag->norder++] = pv;
  int nnodes = dag()->nnodes, count = -1;
  ASSERT_EQ(fix(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dag()->nnodes, nnodes);
  EXPECT_EQ(dag()->norder, 4);
  ASSERT_EQ(node(pv)->nchildren, 2);
  EXPECT_EQ(node(pv)->state, NLDAG_LIVE);
  EXPECT_EQ(dag()->nroots, 4);
}

// Random models with x2 and x3 fixed: after the fixings pass the written
// records give every result column its value (or the column is fixed at
// it); a division by a fixed zero proves the model infeasible only when no
// point has every record defined.
TEST_F(NlDagFix, RoundTripKeepsEveryValue) {
  int compared = 0, fixedcols = 0, folded = 0;
  for (int trial = 0; trial < 80; trial++) {
    SCOPED_TRACE(trial);
    double x3 = trial % 2 ? 0.0 : 1.25;
    makeb({{0, {-1.5, 1.5}}, {1, {-1.5, 1.5}}, {2, {-1.5, 1.5}}, {3, {-1.5, 1.5}}});
    nltest::RandomExpr gen(900 + trial, X);
    std::vector<double> x;
    for (int k = 0; k < X; k++) {
      nltest::ExprArrays e = gen.next(3, &x);
      bool usable = true;
      for (int j = 0; j < e.n(); j++) {
        if (e.op[j] == OP_POWCONSTEXP || e.op[j] == OP_POWCONSTBASE) e.op[j] = OP_POW;
        if (e.op[j] == OP_POW && j + 1 < e.n()) {
          int second = -1;
          for (int c = j + 2; c < e.n() && second < 0; c++)
            if (e.parent[c] == j) second = c;
          usable = usable && (e.op[j + 1] == OP_CONSTANT || (second >= 0 && e.op[second] == OP_CONSTANT));
        }
      }
      if (!usable) continue;
      Arrays a;
      a.op = e.op, a.data = e.data, a.parent = e.parent;
      addexpr(Y(k), '=', a);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    ASSERT_EQ(pm->ncols, 2 * X);
    // Columns fixed by presolve after the split, as the DAG passes see them.
    pm->lb[2] = pm->ub[2] = 0.7;
    pm->lb[3] = pm->ub[3] = x3;
    std::vector<NlConstr *> before;
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    std::mt19937_64 rng(trial);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    std::vector<std::vector<double>> points;
    std::vector<std::map<int, double>> wants;
    int defined = 0;
    for (int s = 0; s < 20; s++) {
      std::vector<double> v(2 * X, 0.0);
      v[0] = u(rng), v[1] = u(rng), v[2] = 0.7, v[3] = x3;
      std::map<int, double> want;
      bool all = true;
      for (NlConstr *c : before) {
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        all = all && std::isfinite(f) && f >= pm->lb[c->resvar] && f <= pm->ub[c->resvar];
        want[c->resvar] = f;
        v[c->resvar] = f;
      }
      defined += all;
      points.push_back(v);
      wants.push_back(want);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    int rows = pm->nrows;
    int rc = 0, count = 0;
    if (pm->nldag) rc = fix(&count);
    folded += count;
    if (rc == TVK_INFEASIBLE) {
      EXPECT_EQ(defined, 0) << "witness column " << pm->verdict[0] << " node " << pm->verdict[NLDAG_VERDICT_NODE];
      for (NlConstr *c : before) freenlconstr(E(h), &c);
      continue;
    }
    ASSERT_EQ(rc, 0);
    if (pm->nldag) {
      ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    }
    std::map<int, const NlConstr *> written;
    for (int k = 0; k < pm->nnlconstrs; k++) written[pm->nlconstrs[k]->resvar] = pm->nlconstrs[k];
    for (size_t s = 0; s < points.size(); s++) {
      for (const auto &[y, g] : wants[s]) {
        if (!std::isfinite(g) || std::fabs(g) >= 1e100) continue;
        auto it = written.find(y);
        double f;
        if (it != written.end()) {
          if (!nlconstrisexpr(it->second)) continue;
          ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(it->second), points[s].data(), &f), 0);
        } else if (pm->lb[y] == pm->ub[y]) {
          f = pm->lb[y];
          fixedcols++;
        } else {
          continue;  // tied to another result column by a link row
        }
        compared++;
        EXPECT_NEAR(f, g, 1e-9 * (1 + std::fabs(g))) << "column " << y;
      }
    }
    // Result columns without a record are fixed or linked.
    for (NlConstr *c : before)
      if (!written.count(c->resvar) && pm->lb[c->resvar] != pm->ub[c->resvar]) {
        EXPECT_GT(pm->nrows, rows);
      }
    for (NlConstr *c : before) freenlconstr(E(h), &c);
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(fixedcols, 10);
  EXPECT_GT(folded, 100);
}

}  // namespace
