// The expression DAG built from the nonlinear constraints of a presolve
// working model and written back: the nodes each operator becomes, sharing
// across records, the artificial bounds, the refusals, and a round trip of
// random expressions whose written records must give the values of the
// records they came from.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../nonlinear/nlrandexpr.h"
#include "../derived/failingalloc.h"
#include "nldagfixture.h"

namespace {

using namespace nldagtest;

using NlDagBuild = NlDagFixture;

// One record each: the node that ends up carrying the result and the node
// below it, as the build's rewrite table gives them.
TEST_F(NlDagBuild, OperatorsBecomeTheirNodes) {
  make();
  add(Y(0), '=', N(OP_MINUS, {V(1), C(3)}));                          // x1 - 3
  add(Y(1), '=', N(OP_MINUS, {C(3), V(1)}));                          // 3 - x1
  add(Y(2), '=', N(OP_PLUS, {V(1), V(2), C(4)}));                     // x1 + x2 + 4
  add(Y(3), '=', N(OP_MULTIPLY, {C(2), N(OP_SIN, {V(0)}), C(3)}));  // 2 sin(x0) 3
  ASSERT_EQ(build(), 0);
  const NlDagNode *a = rootof(Y(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, NLDAG_PLUS);
  EXPECT_EQ(a->param, -3);
  ASSERT_EQ(a->nchildren, 1);
  EXPECT_EQ(col(a->children[0]), 1);

  const NlDagNode *b = rootof(Y(1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, NLDAG_PLUS);
  EXPECT_EQ(b->param, 3);
  const NlDagNode *neg = child(b, 0);
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(neg->param, -1);
  EXPECT_EQ(col(neg->children[0]), 1);

  const NlDagNode *c = rootof(Y(2));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, NLDAG_PLUS);
  EXPECT_EQ(c->param, 4);
  const NlDagNode *sum = child(c, 0);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->kind, NLDAG_PLUS);
  ASSERT_EQ(sum->nchildren, 2);
  EXPECT_EQ(sum->nout, 0);

  const NlDagNode *d = rootof(Y(3));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(d->param, 6);
  const NlDagNode *one = child(d, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(one->nchildren, 1);
  EXPECT_EQ(one->param, 1);
  const NlDagNode *s = child(one, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, NLDAG_SIN);
  // The records became nodes and left the working model.
  EXPECT_EQ(pm->nnlconstrs, 0);
  EXPECT_EQ(pm->nlhasexpr, 0);
  EXPECT_EQ(dag()->norder, dag()->nnodes);
}

TEST_F(NlDagBuild, QuotientsPowersAndSignedPowers) {
  struct Case {
    T expr;
    int kind;
    double param;
    int below;  // kind of the node child, -1 for a column child
    double belowparam;
  } cases[] = {
      {N(OP_DIVIDE, {V(1), C(2)}), NLDAG_MULTIPLY, 0.5, -1, 0},
      {N(OP_DIVIDE, {C(2), V(1)}), NLDAG_MULTIPLY, 2, NLDAG_POW, -1},
      {N(OP_SIGNPOW, {V(1), C(3.00000000005)}), NLDAG_POW, 3, -1, 0},
      {N(OP_SIGNPOW, {V(1), C(2)}), NLDAG_SIGNPOW, 2, -1, 0},
      {N(OP_SIGNPOW, {V(1), C(2.5)}), NLDAG_SIGNPOW, 2.5, -1, 0},
      {N(OP_POW, {C(2), V(1)}), NLDAG_EXPA, 2, -1, 0},
      {N(OP_SQRT, {V(1)}), NLDAG_POW, 0.5, -1, 0},
      {N(OP_LOG10, {V(1)}), NLDAG_LOGA, 10, -1, 0},
      {N(OP_UMINUS, {V(1)}), NLDAG_MULTIPLY, -1, -1, 0},
      {N(OP_TANH, {V(1)}), NLDAG_PLUS, -1, NLDAG_MULTIPLY, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " param " << c.param);
    make();
    add(Y(0), '<', c.expr);
    ASSERT_EQ(build(), 0);
    const NlDagNode *r = rootof(Y(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->param, c.param);
    EXPECT_EQ(r->outsense[0], '<');
    const NlDagNode *b = child(r, 0);
    if (c.below < 0) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(col(r->children[0]), 1);
    } else {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->kind, c.below);
      EXPECT_EQ(b->param, c.belowparam);
    }
  }
}

TEST_F(NlDagBuild, RefusedOperations) {
  make();
  add(Y(0), '=', N(OP_POW, {C(-2), V(1)}));
  EXPECT_EQ(build(), TVK_ERROR_NOT_SUPPORTED);  // (-2)^x: refused, not called infeasible
  EXPECT_STREQ(TVKgeterrormsg(env), "Operation POW(CONSTANT, VARIABLE) needs a positive base");
  EXPECT_EQ(pm->nldag, nullptr);
  EXPECT_EQ(pm->nnlconstrs, 1);  // the records stay on failure
  make();
  add(Y(0), '=', N(OP_POW, {V(0), V(1)}));
  EXPECT_EQ(build(), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgeterrormsg(env), "Operation POW(VARIABLE, VARIABLE) is not supported");
  EXPECT_EQ(pm->nldag, nullptr);
}

// exp(x0) in two records: one node; as equations the smaller result column
// represents it and the other is linked to it.
TEST_F(NlDagBuild, RecordsShareTheirExpression) {
  make();
  add(Y(2), '=', N(OP_EXP, {V(0)}));
  add(Y(1), '=', N(OP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(dag()->nnodes, 1);
  const NlDagNode *e = node(0);
  EXPECT_EQ(e->kind, NLDAG_EXP);
  ASSERT_EQ(e->nout, 1);
  EXPECT_EQ(e->outvars[0], Y(1));
  ASSERT_EQ(dag()->nlinks, 1);
  EXPECT_EQ(dag()->linksense[0], '=');
  EXPECT_EQ(std::min(dag()->linkvar[0], dag()->linkvar2[0]), Y(1));
  EXPECT_EQ(std::max(dag()->linkvar[0], dag()->linkvar2[0]), Y(2));
}

// A second record over one expression that holds an equation: the written
// row links the second record's column to the equation's (y2 - y3 for an
// inequality on y2, y3 - y2 for two equations), in the held '<' or '='
// form (a row a - b >= 0 is held as b - a <= 0).
TEST_F(NlDagBuild, LinksBecomeRows) {
  struct Case {
    char sense;
    double ycoef;  // coefficient of the inequality's column y2
    char rowsense;
  } cases[] = {{'<', 1, '<'}, {'>', -1, '<'}, {'=', -1, '='}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense);
    make();
    add(Y(2), c.sense, N(OP_EXP, {V(0)}));
    add(Y(3), '=', N(OP_EXP, {V(0)}));
    ASSERT_EQ(build(), 0);
    int rows = pm->nrows;
    ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    ASSERT_EQ(pm->nrows, rows + 1);
    Line row = rowof(pm, rows);
    ASSERT_EQ(row.size(), 2u);
    std::map<int, double> coef(row.begin(), row.end());
    int keep = std::min(Y(2), Y(3));
    EXPECT_EQ(coef[Y(2)], c.ycoef);
    EXPECT_EQ(coef[Y(3)], -c.ycoef);
    EXPECT_EQ(pm->sense[rows], c.rowsense);
    EXPECT_EQ(pm->rhs[rows], 0.0);
    // One record is left, on the column that represents the node.
    ASSERT_EQ(pm->nnlconstrs, 1);
    EXPECT_EQ(pm->nlconstrs[0]->resvar, c.sense == '=' ? keep : Y(3));
  }
}

// Function records alone build nothing; beside an expression an EXP
// record becomes one node marked as made from a function.
TEST_F(NlDagBuild, FunctionRecords) {
  make();
  addfunc(Y(0), GC_EXP, 1);
  addfunc(Y(1), GC_LOGA, 2, 3.0);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(pm->nldag, nullptr);
  EXPECT_EQ(pm->nnlconstrs, 2);
  make();
  addfunc(Y(0), GC_EXP, 1);
  addfunc(Y(1), GC_LOGA, 2, 3.0);
  add(Y(2), '=', N(OP_SIN, {V(3)}));
  ASSERT_EQ(build(), 0);
  ASSERT_NE(pm->nldag, nullptr);
  const NlDagNode *e = rootof(Y(0)), *l = rootof(Y(1));
  ASSERT_NE(e, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(e->kind, NLDAG_EXP);
  EXPECT_EQ(e->fromfunc, 1);
  EXPECT_EQ(l->kind, NLDAG_LOGA);
  EXPECT_EQ(l->param, 3.0);
  EXPECT_EQ(col(l->children[0]), 2);
  EXPECT_EQ(rootof(Y(2))->fromfunc, 0);
}

TEST_F(NlDagBuild, ArtificialBoundsOnTheArgumentsOnly) {
  make(-1e30, 1e30);
  add(Y(0), '=', N(OP_PLUS, {N(OP_EXP, {V(0)}), V(1)}));
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_BOUNDINGBOX", 1000), 0);
  ASSERT_EQ(build(), 0);
  for (int j : {0, 1}) {
    EXPECT_EQ(pm->lb[j], -1000) << j;
    EXPECT_EQ(pm->ub[j], 1000) << j;
  }
  EXPECT_EQ(pm->lb[2], -1e30);  // not in the expression
  EXPECT_EQ(pm->lb[Y(0)], -100);  // the result column keeps its bounds
  // The root takes its result column's bounds; EXP the box.
  const NlDagNode *r = rootof(Y(0));
  EXPECT_EQ(r->lb, -100);
  EXPECT_EQ(r->ub, 100);
  const NlDagNode *e = child(r, 0) ? child(r, 0) : child(r, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lb, -1000);
  EXPECT_EQ(e->ub, 1000);
}

// The written records, evaluated where the result columns hold the values
// of the records they came from, give those values again.
TEST_F(NlDagBuild, RoundTripKeepsEveryValue) {
  int compared = 0;
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    make(-1e30, 1e30);
    nltest::RandomExpr gen(100 + trial, X);
    std::vector<double> x;
    std::vector<std::vector<double>> points;
    int nrec = 0;
    for (int k = 0; k < X; k++) {
      nltest::ExprArrays e = gen.next(3, &x);
      // The derivative codes of POW are the solver's own; a power of two
      // expressions has no DAG form.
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
      nrec++;
      points.push_back(x);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    int rows = pm->nrows;
    // The records after the split, as the build sees them.
    std::vector<NlConstr *> before;
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    EXPECT_EQ(pm->nldag, nullptr);
    for (const auto &p : points) {
      std::vector<double> v(2 * X, 0.0);
      for (int j = 0; j < X; j++) v[j] = p[j];
      std::map<int, double> want;
      for (NlConstr *c : before) {
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        want[c->resvar] = f;
        v[c->resvar] = f;
      }
      for (int k = 0; k < pm->nnlconstrs; k++) {
        const NlConstr *c = pm->nlconstrs[k];
        ASSERT_TRUE(nlconstrisexpr(c));
        ASSERT_EQ(want.count(c->resvar), 1u) << "record for column " << c->resvar;
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        double g = want[c->resvar];
        compared++;
        if (std::isnan(g)) {
          EXPECT_TRUE(std::isnan(f));
        } else {
          EXPECT_NEAR(f, g, 1e-9 * (1 + std::fabs(g))) << "column " << c->resvar;
        }
      }
    }
    // Every record came back (links would have become rows).
    EXPECT_EQ(pm->nnlconstrs + (pm->nrows - rows), static_cast<int>(before.size()));
    for (NlConstr *c : before) freenlconstr(E(h), &c);
  }
  EXPECT_GT(compared, 200);
}

// A logarithm to base 3 inside an expression has no opcode: it is written
// as (1 / ln 3) log(z).
TEST_F(NlDagBuild, OddBaseLogarithmIsWrittenThroughTheNaturalOne) {
  make(0.5, 10);
  add(Y(0), '=', N(OP_SIN, {V(0)}));
  ASSERT_EQ(build(), 0);
  NlDag *d = pm->nldag;
  int l = -1, p = -1;
  ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_LOGA, '=', -1, col(1), 1, 3.0, 0, &l, nullptr), 0);
  ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_PLUS, '=', Y(1), l, 1, 1.0, 0, &p, nullptr), 0);
  d->order[d->norder++] = l;
  d->order[d->norder++] = p;
  ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
  ASSERT_EQ(pm->nnlconstrs, 2);
  const NlConstr *rec = pm->nlconstrs[0]->resvar == Y(1) ? pm->nlconstrs[0] : pm->nlconstrs[1];
  std::vector<double> x(2 * X, 0.0);
  for (double v : {0.5, 1.0, 2.0, 9.0}) {
    x[1] = v;
    double f = 0;
    ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(rec), x.data(), &f), 0);
    EXPECT_NEAR(f, 1 + std::log(v) / std::log(3.0), 1e-14) << v;
  }
}

// A fixed node that a power of two expressions still reads is written as
// its value.
TEST_F(NlDagBuild, FixedChildIsWrittenAsItsValue) {
  make(0.5, 10);
  add(Y(0), '=', N(OP_EXP, {V(1)}));
  ASSERT_EQ(build(), 0);
  NlDag *d = pm->nldag;
  int e = rootof(Y(0))->id, p = -1;
  ASSERT_EQ(nldagbinary(E(h), pm, d, NLDAG_POWVV, '=', Y(1), col(0), e, &p, nullptr), 0);
  ASSERT_EQ(nldagmoveout(E(h), d, d->nodes[e], col(2), nullptr, 1.0), 0);
  d->nodes[e]->state = NLDAG_FIXED;
  d->nodes[e]->param = 2.0;
  d->order[0] = p;
  d->norder = 1;
  ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
  ASSERT_EQ(pm->nnlconstrs, 1);
  const NlExpr *x = nlconstrexpr(pm->nlconstrs[0]);
  ASSERT_EQ(x->nnodes, 3);
  EXPECT_EQ(x->opcode[0], OP_POW);
  EXPECT_EQ(x->opcode[1], OP_VARIABLE);
  EXPECT_EQ(x->opcode[2], OP_CONSTANT);
  EXPECT_EQ(x->data[2], 2.0);
}

// Out of memory at any allocation of the build or of the write-back: the
// call fails with 10001, the records stay with the working model (the
// build) or the DAG goes (the write-back), and nothing leaks.
TEST(NlDagBuildMemory, FailuresLeaveTheRecordsAndLeakNothing) {
  long before = failingalloc::live.load();
  TVKenv *henv = nullptr;
  ASSERT_EQ(failingalloc::newenv(&henv), 0);
  TVKmodel *m = nullptr;
  std::vector<double> lb(2 * X, -10), ub(2 * X, 10);
  ASSERT_EQ(TVKnewmodel(henv, &m, "m", 2 * X, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
  Model *model = reinterpret_cast<Model *>(m);
  std::vector<T> exprs = {N(OP_PLUS, {N(OP_EXP, {V(0)}), N(OP_MULTIPLY, {V(1), V(2), C(3)})}),
                          N(OP_DIVIDE, {N(OP_EXP, {V(0)}), N(OP_SQUARE, {V(3)})}), N(OP_TANH, {V(1)})};
  for (size_t k = 0; k < exprs.size(); k++) {
    Arrays a;
    a.put(exprs[k], -1);
    NlConstrArgs args;
    args.n = static_cast<int>(a.op.size());
    args.opcode = a.op.data();
    args.data = a.data.data();
    args.parent = a.parent.data();
    ASSERT_EQ(queuenewnlconstr(model, nullptr, NLTYPE_EXPR, '=', Y(static_cast<int>(k)), -1, args), 0);
  }
  ASSERT_EQ(TVKupdatemodel(m), 0);
  PresolveModel *pm = nullptr;
  ASSERT_EQ(buildpresolvemodel(model, nullptr, 1, nullptr, &pm), 0);
  Env *env = model->env;
  int failures = 0;
  for (long k = 0;; k++) {
    failingalloc::countdown = k;
    int rc = buildnldag(env, pm, nullptr);
    bool reached = failingalloc::disarm();
    if (!reached) {
      ASSERT_EQ(rc, 0);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(pm->nldag, nullptr);
    EXPECT_EQ(pm->nnlconstrs, 3);
    failures++;
  }
  ASSERT_NE(pm->nldag, nullptr);
  ASSERT_EQ(pm->nnlconstrs, 0);
  // The write-back, failing once at each allocation, on fresh builds.
  for (long k = 0;; k++) {
    if (!pm->nldag) {
      ASSERT_EQ(buildnldag(env, pm, nullptr), 0);
    }
    failingalloc::countdown = k;
    int rc = nldagtonlconstrs(env, pm, nullptr);
    bool reached = failingalloc::disarm();
    EXPECT_EQ(pm->nldag, nullptr);
    if (!reached) {
      ASSERT_EQ(rc, 0);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    failures++;
  }
  EXPECT_GT(failures, 10);
  freepresolvemodel(env, &pm);
  TVKfreemodel(m);
  TVKfreeenv(henv);
  EXPECT_EQ(failingalloc::live.load(), before);
}

// Written expressions carry the positions of their operator nodes, whose
// bounds the working model keeps.
TEST_F(NlDagBuild, WriteBackHandsOverNodeBounds) {
  make();
  add(Y(0), '=', N(OP_POW, {N(OP_EXP, {V(0)}), C(2)}));
  add(Y(1), '=', N(OP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  int norder = dag()->norder;
  ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
  ASSERT_EQ(pm->nldagnorder, norder);
  ASSERT_NE(pm->nldaglb, nullptr);
  ASSERT_EQ(pm->nnlconstrs, 2);
  for (int k = 0; k < pm->nnlconstrs; k++) {
    const NlExpr *e = nlconstrexpr(pm->nlconstrs[k]);
    for (int j = 0; j < e->nnodes; j++) {
      if (e->opcode[j] == OP_CONSTANT || e->opcode[j] == OP_VARIABLE) continue;
      EXPECT_GE(e->data[j], 0);
      EXPECT_LT(e->data[j], norder);
    }
  }
  // exp(x0) is defined by the equation of y1: the square reads y1^2.
  const NlConstr *sq = pm->nlconstrs[0]->resvar == Y(0) ? pm->nlconstrs[0] : pm->nlconstrs[1];
  const NlExpr *e = nlconstrexpr(sq);
  ASSERT_EQ(e->nnodes, 3);
  EXPECT_EQ(e->opcode[0], OP_POW);
  EXPECT_EQ(e->opcode[1], OP_VARIABLE);
  EXPECT_EQ(e->data[1], Y(1));
  EXPECT_EQ(e->opcode[2], OP_CONSTANT);
  EXPECT_EQ(e->data[2], 2);
}

}  // namespace
