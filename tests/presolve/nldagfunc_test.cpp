// The function passes of the expression DAG: logarithms and exponentials
// flattened, SIN / COS arguments standardised, monomials expanded into
// polynomials and sin^2 + cos^2 pairs reduced. Each case checks the shape
// the pass leaves, and then writes the DAG back and compares the written
// records with the original ones at random points of the column box.
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "env/env.h"
#include "nldagfixture.h"
#include "nonlinear/nldagfunc.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace {

using namespace nldagtest;

// Squares are written as POW with the constant exponent 2, so sq(OP_SIN, 0) is sin(x0)^2. The form
// sin * sin is built by hand in PairsBecomeConstants.
T sq(int op, int j) { return N(OP_POW, {N(op, {V(j)}), C(2)}); }
T times(double k, T t) { return N(OP_MULTIPLY, {C(k), std::move(t)}); }

using Pass = int (*)(Env *, PresolveModel *, int *, WorkCounter *);

// A test calls make, box and add, then buildkeep, then run, and last checkvalues, which writes the
// DAG back to records and needs the copies that buildkeep took.
struct NlDagFunc : NlDagFixture {
  std::vector<NlConstr *> before;
  // The box serves twice: buildkeep sets it as the bounds of x0 .. x3, and checkvalues draws its
  // points from it. make() does not reset it, so a second model in the same test keeps the box of
  // the first.
  std::vector<double> lo = std::vector<double>(X, -10), hi = std::vector<double>(X, 10);

  // The copies go before the fixture frees the model whose environment
  // made them.
  void TearDown() override {
    release();
    NlDagFixture::TearDown();
  }
  // With no copies held the loop body does not run and h is not touched, so this also works before
  // the first make().
  void release() {
    for (NlConstr *c : before) freenlconstr(E(h), &c);
    before.clear();
  }
  // Takes effect at the next buildkeep. The result columns are not covered and keep the -100 ..
  // 100 that make gives them.
  void box(int j, double l, double u) { lo[j] = l, hi[j] = u; }
  // Builds the DAG over the queued records, keeping copies of the records.
  void buildkeep() {
    release();
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    // The box must be in place before buildnldag below, so that the DAG is built over these bounds
    // and not those of make.
    for (int j = 0; j < X; j++) pm->lb[j] = lo[j], pm->ub[j] = hi[j];
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      // Deep enough to outlast the DAG's write-back is what matters here: checkvalues reads
      // pm->nlconstrs again after the write-back and compares it with these copies.
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    ASSERT_NE(pm->nldag, nullptr);
  }
  // Returns the number of rewrites the pass reports. Without spent the pass must have done some
  // work, even where it changes nothing; a caller that expects no work passes spent and judges the
  // amount itself.
  int run(Pass pass, double *spent = nullptr) {
    int count = 0;
    WorkCounter wc{};
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(pass(E(h), pm, &count, &wc), 0);
    if (spent) *spent = wc.work;
    else EXPECT_GT(wc.work, 0.0);
    checkdag();
    return count;
  }
  // The fixture hands out const nodes; this gives write access to the same node, which the
  // logarithm tests use to set bounds by hand.
  NlDagNode *mut(const NlDagNode *n) { return pm->nldag->nodes[n->id]; }
  // Cross positions, order and kind counts hold after the pass.
  void checkdag() {
    // Walks the order once and marks a node as seen after its children are checked, so a child
    // placed later than its parent is reported. An edge is stored at both ends: childpos[k] is the
    // place of this edge in the child's parent list, and parentpos there must lead back to slot k.
    // A child used in two slots therefore needs two entries.
    const NlDag *d = dag();
    std::vector<int> seen(d->nnodes, 0), kinds(NLDAG_NKINDS, 0);
    for (int i = 0; i < d->norder; i++) {
      const NlDagNode *n = node(d->order[i]);
      EXPECT_EQ(n->state, NLDAG_LIVE);
      kinds[n->kind]++;
      for (int k = 0; k < n->nchildren; k++) {
        int c = n->children[k];
        // Negative ids are columns, which have no node and no parent list to check.
        if (c < 0) continue;
        EXPECT_TRUE(seen[c]) << "child " << c << " of " << n->id << " after it in order";
        const NlDagNode *cn = node(c);
        ASSERT_LT(n->childpos[k], cn->nparents);
        EXPECT_EQ(cn->parents[n->childpos[k]], n->id);
        EXPECT_EQ(cn->parentpos[n->childpos[k]], k);
      }
      seen[n->id] = 1;
    }
    // The kinds were counted over the order alone, so a node that a pass removed but left in
    // kindcount shows up here.
    for (int k = 0; k < NLDAG_NKINDS; k++) EXPECT_EQ(d->kindcount[k], kinds[k]) << nldagkindname(k);
  }
  // The written records give the original values where those are defined.
  int checkvalues(unsigned seed = 7) {
    // Replaces the records by those written from the DAG. From here on pm->nlconstrs holds the
    // rewritten form and before the original one.
    EXPECT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    std::mt19937 rng(seed);
    int compared = 0;
    for (int trial = 0; trial < 50; trial++) {
      std::vector<double> v(pm->ncols, 0.0);
      for (int j = 0; j < X; j++) v[j] = std::uniform_real_distribution<double>(lo[j], hi[j])(rng);
      std::map<int, double> want;
      for (NlConstr *c : before) {
        double f = 0;
        EXPECT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        want[c->resvar] = f;
        // The result column takes the original value, so a record that reads it, original or
        // rewritten, is evaluated at the same point.
        v[c->resvar] = f;
      }
      for (int k = 0; k < pm->nnlconstrs; k++) {
        const NlConstr *c = pm->nlconstrs[k];
        double f = 0, g = want[c->resvar];
        EXPECT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        // Points where the original is undefined or huge are skipped, since a rewritten form may
        // well be defined there. An infinite value falls under the second test. The return value
        // counts what is left, so callers can tell that something was compared: two records at 50
        // points give at most 100.
        if (std::isnan(g) || std::fabs(g) > 1e100) continue;
        // The tolerance is absolute near zero and relative for large values.
        EXPECT_NEAR(f, g, 1e-9 * (1 + std::fabs(g))) << "column " << c->resvar;
        compared++;
      }
    }
    return compared;
  }
  // Column j is stored as child id -j - 2, so x0 is -2 and x1 is -3. For such a slot child() gives
  // nullptr, which is why columns are tested on the raw id.
  static bool iscol(const NlDagNode *n, int slot, int j) { return n->children[slot] == -j - 2; }
};

// A DAG without the kinds a pass rewrites costs that pass nothing.
TEST_F(NlDagFunc, PassesGatedByKinds) {
  // Some cases hold one half of what the pass looks for: a logarithm over a sum, an exponential of
  // a sum outside a product, two squared sines without a cosine.
  struct Case {
    Pass pass;
    T expr;
  } cases[] = {
      {flattenlogs, N(OP_EXP, {N(OP_MULTIPLY, {V(0), V(1)})})},
      {flattenlogs, N(OP_LOG, {N(OP_PLUS, {V(0), V(1)})})},
      {flattenexps, N(OP_LOG, {N(OP_MULTIPLY, {V(0), V(1)})})},
      {flattenexps, N(OP_EXP, {N(OP_PLUS, {V(0), V(1)})})},
      {standardizesincos, N(OP_TAN, {N(OP_MULTIPLY, {C(-1), V(0)})})},
      {expandpolys, N(OP_PLUS, {V(0), N(OP_MULTIPLY, {C(2), V(0)})})},
      {findsin2cos2, N(OP_PLUS, {sq(OP_SIN, 0), sq(OP_SIN, 1)})},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i++);
    make();
    add(Y(0), '=', c.expr);
    buildkeep();
    int norder = dag()->norder;
    double spent = -1;
    // Passing spent lifts the demand of run for positive work; here the work must be exactly zero.
    EXPECT_EQ(run(c.pass, &spent), 0);
    EXPECT_EQ(spent, 0.0);
    EXPECT_EQ(dag()->norder, norder);
    EXPECT_NE(dag()->unarytable, nullptr);  // nothing was invalidated
  }
}

// ---- Logarithms ---------------------------------------------------------------

using FlattenLogs = NlDagFunc;

// log(c x0 x1): each factor takes the multiplier that makes it positive.
TEST_F(FlattenLogs, ProductSplitsBySignOfFactors) {
  // The constant c goes to the first factor, with its sign turned if that factor is negative. For
  // c = 2 and x0 in [-3, -1] the multiplier is -2, as -2 x0 lies in [2, 6].
  struct Case {
    double c, lo0, hi0;
    double firstmult;  // multiplier of log(m x0), 0 when left alone
  } cases[] = {
      {2, 1, 3, 2},       // log(2 x0) + log(x1)
      {-2, -3, -1, -2},   // log(-2 x0) + log(x1)
      {2, -3, -1, -2},    // argument bounds that no point meets: same form
      {2, -1, 3, 0},      // x0 of both signs
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "c " << c.c << " x0 in [" << c.lo0 << "," << c.hi0 << "]");
    make();
    box(0, c.lo0, c.hi0);
    box(1, 2, 5);
    add(Y(0), '=', N(OP_LOG, {N(OP_MULTIPLY, {C(c.c), V(0), V(1)})}));
    buildkeep();
    const NlDagNode *l = rootof(Y(0));
    ASSERT_EQ(l->kind, NLDAG_LOG);
    // The lower bound of the argument decides whether the logarithm may be split. 1e-13 is still
    // enough; the next test sets 0.9e-13 and the logarithm stays.
    mut(child(l, 0))->lb = 1e-13;
    // The id is kept because the split puts a new root in place of the logarithm, whose old node
    // must end up deleted.
    int id = l->id;
    ASSERT_EQ(run(flattenlogs), c.firstmult != 0 ? 1 : 0);
    const NlDagNode *r = rootof(Y(0));
    if (c.firstmult == 0) {
      EXPECT_EQ(r->id, id);
      continue;
    }
    ASSERT_EQ(r->kind, NLDAG_PLUS);
    ASSERT_EQ(r->nchildren, 2);
    EXPECT_EQ(r->lb, -100);  // the sum took the logarithm's bounds
    const NlDagNode *a = child(r, 0), *b = child(r, 1);
    ASSERT_EQ(a->kind, NLDAG_LOG);
    const NlDagNode *m = child(a, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, NLDAG_MULTIPLY);
    EXPECT_EQ(m->param, c.firstmult);
    EXPECT_TRUE(iscol(m, 0, 0));
    ASSERT_EQ(b->kind, NLDAG_LOG);
    // x1 lies in [2, 5] and the constant is used up by the first factor, so this logarithm is over
    // the bare column with no multiplier node.
    EXPECT_TRUE(iscol(b, 0, 1));
    EXPECT_EQ(dag()->nodes[id]->state, NLDAG_DELETED);
    int compared = checkvalues();
    // With c x0 negative the original logarithm has no value at the points drawn, so there is
    // nothing to demand. For c = -2 and x0 in [-3, -1] the product is at least 2 and points must
    // be compared.
    if (c.c * c.lo0 > 0) {
      EXPECT_GT(compared, 0);
    }
  }
}

TEST_F(FlattenLogs, ArgumentThatMayVanishIsKept) {
  make();
  box(0, 1, 3), box(1, 2, 5);
  add(Y(0), '=', N(OP_LOG, {N(OP_MULTIPLY, {C(2), V(0), V(1)})}));
  buildkeep();
  // Just below the 1e-13 that the previous test accepts; the factors and their signs would
  // otherwise allow the split.
  mut(child(rootof(Y(0)), 0))->lb = 0.9e-13;
  EXPECT_EQ(run(flattenlogs), 0);
  EXPECT_EQ(rootof(Y(0))->kind, NLDAG_LOG);
}

// log(x0 / x1) = log(x0) - log(x1); log10(3 x0^2) with x0 < 0 is
// log10(3) + 2 log10(-x0); log2(x0^3) with x0 > 0 is 3 log2(x0).
TEST_F(FlattenLogs, QuotientsAndPowers) {
  make();
  box(0, -4, -0.5), box(1, 0.5, 4), box(2, 0.5, 4);
  add(Y(0), '=', N(OP_LOG, {N(OP_DIVIDE, {V(1), V(2)})}));
  add(Y(1), '=', N(OP_LOG10, {N(OP_MULTIPLY, {C(3), N(OP_POW, {V(0), C(2)})})}));
  add(Y(2), '=', N(OP_LOG2, {N(OP_POW, {V(1), C(3)})}));
  buildkeep();
  // Positive lower bounds on the three arguments, without which the logarithms might be kept as in
  // the test above.
  for (int k = 0; k < 3; k++) mut(child(rootof(Y(k)), 0))->lb = 1e-3;
  EXPECT_EQ(run(flattenlogs), 3);

  const NlDagNode *q = rootof(Y(0));
  ASSERT_EQ(q->kind, NLDAG_PLUS);
  ASSERT_EQ(q->nchildren, 2);
  EXPECT_EQ(child(q, 0)->kind, NLDAG_LOG);
  EXPECT_TRUE(iscol(child(q, 0), 0, 1));
  const NlDagNode *neg = child(q, 1);
  EXPECT_EQ(neg->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(neg->param, -1);
  EXPECT_TRUE(iscol(child(neg, 0), 0, 2));

  const NlDagNode *p = rootof(Y(1));
  ASSERT_EQ(p->kind, NLDAG_PLUS);
  ASSERT_EQ(p->nchildren, 1);
  // The constant factor becomes the constant of the sum, so the sum has a single child and
  // log10(3), about 0.477, as its param.
  EXPECT_NEAR(p->param, std::log10(3.0), 1e-15);
  const NlDagNode *two = child(p, 0);
  EXPECT_EQ(two->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(two->param, 2);
  const NlDagNode *lg = child(two, 0);
  EXPECT_EQ(lg->kind, NLDAG_LOGA);
  // For a logarithm of another base the param is that base: 10 here, 2 for the log2 below.
  EXPECT_EQ(lg->param, 10);
  // x0 lies in [-4, -0.5], so the base of the even power is negated to make the logarithm defined.
  EXPECT_EQ(child(lg, 0)->param, -1);  // log10(-x0)
  EXPECT_TRUE(iscol(child(lg, 0), 0, 0));

  const NlDagNode *c = rootof(Y(2));
  // A single power with no constant factor needs no sum: the scaling by 3 is itself the root.
  ASSERT_EQ(c->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(c->param, 3);
  EXPECT_EQ(child(c, 0)->kind, NLDAG_LOGA);
  EXPECT_EQ(child(c, 0)->param, 2);
  EXPECT_TRUE(iscol(child(c, 0), 0, 1));
  // Three records at 50 points give at most 150 comparisons.
  EXPECT_GT(checkvalues(), 100);
}

// A power of a base of both signs, or a factor of both signs after the
// constant's, is no flat form.
TEST_F(FlattenLogs, FactorsOfBothSignsAreKept) {
  make();
  box(0, -1, 2), box(1, 1, 2);
  add(Y(0), '=', N(OP_LOG, {N(OP_POW, {V(0), C(2)})}));
  add(Y(1), '=', N(OP_LOG, {N(OP_MULTIPLY, {C(2), V(1), V(0)})}));
  buildkeep();
  // The arguments are given positive lower bounds so that the sign of x0 in [-1, 2], and not an
  // argument near zero, is what stops the rewrite.
  for (int k = 0; k < 2; k++) mut(child(rootof(Y(k)), 0))->lb = 1e-3;
  EXPECT_EQ(run(flattenlogs), 0);
}

// ---- Exponentials -------------------------------------------------------------

using FlattenExps = NlDagFunc;

TEST_F(FlattenExps, ProductOfExponentialsUsedByItAlone) {
  make();
  box(0, -2, 2), box(1, -2, 2), box(2, -2, 2), box(3, -2, 2);
  add(Y(0), '=', N(OP_MULTIPLY, {N(OP_EXP, {V(0)}), N(OP_EXP, {V(1)}), V(2)}));
  add(Y(1), '=', N(OP_MULTIPLY, {N(OP_POW, {C(2), V(3)}), N(OP_EXP, {V(1)})}));
  buildkeep();
  // exp(x1) has both products as parents: neither keeps two exponentials
  // of its own.
  EXPECT_EQ(run(flattenexps), 0);
  EXPECT_EQ(checkvalues(), 100);

  // The same products, but the second now uses exp(x2) in place of the shared exp(x1), so each
  // product is the sole user of its two exponentials. The box of the first model still holds.
  make();
  add(Y(0), '=', N(OP_MULTIPLY, {N(OP_EXP, {V(0)}), N(OP_EXP, {V(1)}), V(2)}));
  add(Y(1), '=', N(OP_MULTIPLY, {N(OP_POW, {C(2), V(3)}), N(OP_EXP, {V(2)})}));
  buildkeep();
  EXPECT_EQ(run(flattenexps), 2);
  const NlDagNode *a = rootof(Y(0));
  ASSERT_EQ(a->kind, NLDAG_MULTIPLY);
  ASSERT_EQ(a->nchildren, 2);
  // The remaining factor x2 comes first and the merged exponential is appended after it.
  EXPECT_TRUE(iscol(a, 0, 2));
  const NlDagNode *e = child(a, 1);
  ASSERT_EQ(e->kind, NLDAG_EXP);
  const NlDagNode *s = child(e, 0);
  ASSERT_EQ(s->kind, NLDAG_PLUS);
  ASSERT_EQ(s->nchildren, 2);
  EXPECT_TRUE(iscol(s, 0, 0));
  EXPECT_TRUE(iscol(s, 1, 1));
  // 2^x3 exp(x2) = exp(log(2) x3 + x2).
  const NlDagNode *b = rootof(Y(1));
  // No other factor is left over, so the product vanishes and the exponential itself carries the
  // result.
  ASSERT_EQ(b->kind, NLDAG_EXP);
  const NlDagNode *t = child(b, 0);
  ASSERT_EQ(t->nchildren, 2);
  const NlDagNode *w = child(t, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind, NLDAG_MULTIPLY);
  // The weight is log(2), as 2^x3 = exp(log(2) x3).
  EXPECT_NEAR(w->param, 0.6931472, 1e-7);
  EXPECT_TRUE(iscol(w, 0, 3));
  EXPECT_TRUE(iscol(t, 1, 2));
  EXPECT_EQ(checkvalues(), 100);
}

// Quotients and powers fold whatever else uses the exponentials.
TEST_F(FlattenExps, QuotientsAndPowers) {
  make();
  box(0, -2, 2), box(1, -2, 2), box(2, -2, 2);
  add(Y(0), '=', N(OP_DIVIDE, {N(OP_EXP, {V(0)}), N(OP_EXP, {V(1)})}));
  add(Y(1), '=', N(OP_PLUS, {N(OP_EXP, {V(0)}), V(2)}));
  add(Y(2), '=', N(OP_POW, {N(OP_EXP, {V(0)}), C(3)}));
  add(Y(3), '=', N(OP_DIVIDE, {N(OP_POW, {C(2), V(1)}), N(OP_POW, {C(3), V(2)})}));
  buildkeep();
  // exp(x0) is used by three records, yet the quotient and the power over it fold. With the
  // quotient of 2^x1 and 3^x2 that makes three rewrites; the sum is not counted.
  EXPECT_EQ(run(flattenexps), 3);
  const NlDagNode *q = rootof(Y(0));
  ASSERT_EQ(q->kind, NLDAG_EXP);
  const NlDagNode *d = child(q, 0);
  ASSERT_EQ(d->kind, NLDAG_PLUS);
  EXPECT_TRUE(iscol(d, 0, 0));
  EXPECT_EQ(child(d, 1)->param, -1);
  EXPECT_EQ(rootof(Y(1))->kind, NLDAG_PLUS);  // exp(x0) + x2 stays
  const NlDagNode *p = rootof(Y(2));
  ASSERT_EQ(p->kind, NLDAG_EXP);
  EXPECT_EQ(child(p, 0)->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(child(p, 0)->param, 3);
  const NlDagNode *r = child(rootof(Y(3)), 0);
  ASSERT_EQ(r->kind, NLDAG_PLUS);
  EXPECT_NEAR(child(r, 0)->param, std::log(2.0), 1e-15);
  EXPECT_NEAR(child(r, 1)->param, -std::log(3.0), 1e-15);
  EXPECT_EQ(checkvalues(), 200);
}

// ---- SIN and COS --------------------------------------------------------------

using StandardizeSinCos = NlDagFunc;

TEST_F(StandardizeSinCos, NegativeLeadingCoefficient) {
  // The sign that counts is that of the leading term, and a constant in the sum leads: 3 - x0 is
  // left although x0 has a negative coefficient, while -3 + x0 is changed.
  struct Case {
    int op;
    T arg;
    bool changed;
  } cases[] = {
      {OP_SIN, N(OP_MULTIPLY, {C(-2), V(0)}), true},
      {OP_COS, N(OP_MULTIPLY, {C(-2), V(0)}), true},
      {OP_SIN, N(OP_PLUS, {C(3), N(OP_MULTIPLY, {C(-1), V(0)})}), false},
      {OP_SIN, N(OP_PLUS, {C(-3), V(0)}), true},
      {OP_COS, N(OP_PLUS, {C(-3), V(0)}), true},
      // The term over the smallest id leads: column x1 before x0.
      {OP_SIN, N(OP_PLUS, {V(0), N(OP_MULTIPLY, {C(-2), V(1)})}), true},
      {OP_SIN, N(OP_PLUS, {N(OP_MULTIPLY, {C(-2), V(0)}), V(1)}), false},
      {OP_SIN, V(0), false},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i++);
    make();
    add(Y(0), '=', N(c.op, {c.arg}));
    buildkeep();
    const NlDagNode *t = rootof(Y(0));
    // Taken before the pass, which keeps the SIN or COS node t and puts a -1 product between it
    // and u. u itself must stay as it was.
    int u = t->children[0];
    ASSERT_EQ(run(standardizesincos), c.changed ? 1 : 0);
    const NlDagNode *r = rootof(Y(0));
    if (!c.changed) {
      EXPECT_EQ(r, t);
      EXPECT_EQ(r->children[0], u);
      continue;
    }
    if (c.op == OP_SIN) {
      // -1 * sin(-1 * u): the outer product carries the result and bounds.
      ASSERT_EQ(r->kind, NLDAG_MULTIPLY);
      EXPECT_EQ(r->param, -1);
      EXPECT_EQ(r->lb, -100);
      EXPECT_EQ(r->ub, 100);
      // The bounds of the result moved to the outer product, so the inner sine has to be freed of
      // them.
      EXPECT_EQ(t->lb, -1e30);
      EXPECT_EQ(t->ub, 1e30);
      ASSERT_EQ(child(r, 0), t);
      EXPECT_EQ(t->nparents, 1);
    } else {
      // cos(-u) = cos(u), so no outer product is needed and the node keeps its result column.
      EXPECT_EQ(r, t);
    }
    const NlDagNode *neg = child(t, 0);
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(neg->kind, NLDAG_MULTIPLY);
    EXPECT_EQ(neg->param, -1);
    EXPECT_EQ(neg->children[0], u);
    EXPECT_EQ(checkvalues(), 50);
  }
}

// ---- Polynomials --------------------------------------------------------------

using ExpandPolys = NlDagFunc;

// splitpowterm reads a term as weight * base^exponent. (-2 x0)^3.00000000001 has its exponent
// rounded to 3 and gives -8 x0^3; (2 x0)^0.5 gives sqrt(2) x0^0.5. For (-2 x0)^0.5 the factor
// (-2)^0.5 is not real, so the product -2 x0 stays whole as the base, with weight 1.
TEST_F(ExpandPolys, SplitPowTerm) {
  make();
  add(Y(0), '=', N(OP_POW, {N(OP_MULTIPLY, {C(-2), V(0)}), C(3.00000000001)}));
  add(Y(1), '=', N(OP_POW, {N(OP_MULTIPLY, {C(-2), V(0)}), C(0.5)}));
  add(Y(2), '=', N(OP_POW, {N(OP_MULTIPLY, {C(2), V(0)}), C(0.5)}));
  add(Y(3), '=', N(OP_POW, {V(1), C(-1)}));
  buildkeep();
  struct Want {
    int y;
    int base;  // column, or -1 for the POW's own child node
    double exponent, weight;
  } wants[] = {{Y(0), 0, 3, -8}, {Y(1), -1, 0.5, 1}, {Y(2), 0, 0.5, std::sqrt(2.0)}, {Y(3), 1, -1, 1}};
  for (const Want &w : wants) {
    SCOPED_TRACE(w.y);
    const NlDagNode *t = rootof(w.y);
    int base = 0;
    double e = 0, k = 0;
    splitpowterm(dag()->nodes, t->id, &base, &e, &k);
    EXPECT_EQ(base, w.base >= 0 ? col(w.base) : t->children[0]);
    EXPECT_EQ(e, w.exponent);
    EXPECT_NEAR(k, w.weight, 1e-15);
  }
  int base = 0;
  double e = 0, k = 0;
  // A bare column has no node to look up and counts as 1 * x2^1.
  splitpowterm(dag()->nodes, col(2), &base, &e, &k);
  EXPECT_EQ(base, col(2));
  EXPECT_EQ(e, 1);
  EXPECT_EQ(k, 1);
}

TEST_F(ExpandPolys, MonomialIntoPolynomial) {
  make();
  box(0, -3, 3), box(1, -3, 3);
  // x0 (1 + x0) = 1 (1 x0 + x0^2)
  add(Y(0), '=', N(OP_MULTIPLY, {V(0), N(OP_PLUS, {C(1), V(0)})}));
  // x0^2 (3 + 2 x0^3) = 3 x0^2 + 2 x0^5
  add(Y(1), '=', N(OP_MULTIPLY, {N(OP_POW, {V(0), C(2)}),
                                 N(OP_PLUS, {C(3), N(OP_MULTIPLY, {C(2), N(OP_POW, {V(0), C(3)})})})}));
  // x0 ((2 x0)^2 + x0) = 4 x0^3 + x0^2
  add(Y(2), '=', N(OP_MULTIPLY, {V(0), N(OP_PLUS, {N(OP_POW, {N(OP_MULTIPLY, {C(2), V(0)}), C(2)}), V(0)})}));
  buildkeep();
  EXPECT_EQ(run(expandpolys), 3);
  struct Term {
    double weight;  // 0: no scaling node
    double exponent;  // 1: the column itself
  };
  // Checks the polynomial in x0 under result column y, term by term in order. wrapped means the
  // old product is still the root, reduced to 1 * sum because the monomial was multiplied into the
  // sum.
  auto expect = [&](int y, std::vector<Term> terms, bool wrapped) {
    SCOPED_TRACE(y);
    const NlDagNode *r = rootof(y);
    if (wrapped) {
      ASSERT_EQ(r->kind, NLDAG_MULTIPLY);
      ASSERT_EQ(r->nchildren, 1);
      EXPECT_EQ(r->param, 1);
      r = child(r, 0);
    }
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->kind, NLDAG_PLUS);
    ASSERT_EQ(r->nchildren, static_cast<int>(terms.size()));
    for (int i = 0; i < r->nchildren; i++) {
      SCOPED_TRACE(i);
      const NlDagNode *t = child(r, i);
      ASSERT_NE(t, nullptr);
      if (terms[i].weight != 0) {
        ASSERT_EQ(t->kind, NLDAG_MULTIPLY);
        EXPECT_EQ(t->param, terms[i].weight);
        // A term of exponent 1 has no POW node; the column hangs directly below its scaling node.
        if (terms[i].exponent == 1) {
          EXPECT_TRUE(iscol(t, 0, 0));
          continue;
        }
        t = child(t, 0);
      }
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->kind, NLDAG_POW);
      EXPECT_EQ(t->param, terms[i].exponent);
      EXPECT_TRUE(iscol(t, 0, 0));
    }
  };
  expect(Y(0), {{1, 1}, {0, 2}}, true);
  expect(Y(1), {{3, 2}, {2, 5}}, true);
  // The inner factor 2 is squared on the way: x0 (2 x0)^2 = 4 x0^3. The second term has no
  // coefficient of its own and so no scaling node.
  expect(Y(2), {{4, 3}, {0, 2}}, true);
  EXPECT_EQ(checkvalues(), 150);
}

TEST_F(ExpandPolys, OtherBasesAndSecondPairsAreLeft) {
  make();
  box(0, -3, 3), box(1, -3, 3);
  add(Y(0), '=', N(OP_MULTIPLY, {V(1), N(OP_PLUS, {V(0), N(OP_POW, {V(0), C(2)})})}));  // no monomial in x0
  add(Y(1), '=', N(OP_MULTIPLY, {V(0), N(OP_PLUS, {V(1), V(0)})}));  // summands of two bases
  buildkeep();
  EXPECT_EQ(run(expandpolys), 0);

  make();
  add(Y(0), '=', N(OP_MULTIPLY, {V(0), N(OP_PLUS, {C(1), V(0)}), V(1), N(OP_PLUS, {C(2), V(1)})}));
  buildkeep();
  const NlDagNode *m = rootof(Y(0));
  ASSERT_EQ(m->nchildren, 4);
  EXPECT_EQ(run(expandpolys), 1);
  ASSERT_EQ(rootof(Y(0)), m);
  // x0 and 1 + x0 merge into one new sum, which leaves three of the four factors. The pair x1 and
  // 2 + x1 would fit as well but is not taken in this pass.
  ASSERT_EQ(m->nchildren, 3);
  int sums = 0, x1 = 0;
  for (int k = 0; k < 3; k++) {
    x1 += iscol(m, k, 1);
    const NlDagNode *c = child(m, k);
    // Avoids relying on the order of the factors: a sum with one child counts 1, any other sum 10.
    // The constant 2 of 2 + x1 sits in the param, so that sum has one child, and 11 means one sum
    // of each sort.
    if (c && c->kind == NLDAG_PLUS) sums += c->nchildren == 1 ? 1 : 10;
  }
  EXPECT_EQ(x1, 1);
  EXPECT_EQ(sums, 11);  // 2 + x1 kept, 1 x0 + x0^2 made
  EXPECT_EQ(checkvalues(), 50);
}

// ---- sin^2 + cos^2 ------------------------------------------------------------

using FindSin2Cos2 = NlDagFunc;

// The constant k takes the place of one square and the other keeps the difference: 2 sin^2 + 5
// cos^2 = 2 + 3 cos^2, and -2 sin^2 + 5 cos^2 = 5 - 7 sin^2.
TEST_F(FindSin2Cos2, PairsBecomeConstants) {
  make();
  add(Y(0), '=', N(OP_PLUS, {times(3, sq(OP_SIN, 0)), times(3, sq(OP_COS, 0)), V(1)}));
  add(Y(1), '=', N(OP_PLUS, {times(2, sq(OP_SIN, 0)), times(5, sq(OP_COS, 0))}));
  add(Y(2), '=', N(OP_PLUS, {times(-2, sq(OP_SIN, 0)), times(5, sq(OP_COS, 0))}));
  // The sine is squared as a product with itself here, and must be recognised beside the POW form
  // of the cosine.
  add(Y(3), '=', N(OP_PLUS, {N(OP_MULTIPLY, {N(OP_SIN, {V(2)}), N(OP_SIN, {V(2)})}), sq(OP_COS, 2)}));
  buildkeep();
  EXPECT_EQ(run(findsin2cos2), 4);
  const NlDagNode *a = rootof(Y(0));
  ASSERT_EQ(a->kind, NLDAG_PLUS);
  ASSERT_EQ(a->nchildren, 1);
  EXPECT_EQ(a->param, 3);
  EXPECT_TRUE(iscol(a, 0, 1));
  struct Left {
    int y;
    double k, coef;
    int kind;
  } lefts[] = {{Y(1), 2, 3, NLDAG_COS}, {Y(2), 5, -7, NLDAG_SIN}};
  for (const Left &l : lefts) {
    SCOPED_TRACE(l.y);
    const NlDagNode *r = rootof(l.y);
    ASSERT_EQ(r->kind, NLDAG_PLUS);
    ASSERT_EQ(r->nchildren, 1);
    EXPECT_EQ(r->param, l.k);
    const NlDagNode *m = child(r, 0);
    ASSERT_EQ(m->kind, NLDAG_MULTIPLY);
    EXPECT_EQ(m->param, l.coef);
    const NlDagNode *p = child(m, 0);
    ASSERT_EQ(p->kind, NLDAG_POW);
    EXPECT_EQ(child(p, 0)->kind, l.kind);
  }
  const NlDagNode *one = rootof(Y(3));
  // Nothing but the constant 1 is left of this sum, and it is expressed as x2^0.
  ASSERT_EQ(one->kind, NLDAG_POW);
  EXPECT_EQ(one->param, 0);
  EXPECT_TRUE(iscol(one, 0, 2));
  EXPECT_EQ(checkvalues(), 200);
}

TEST_F(FindSin2Cos2, OtherArgumentsAndTooManyPairsAreLeft) {
  make();
  add(Y(0), '=', N(OP_PLUS, {sq(OP_SIN, 0), sq(OP_COS, 1)}));
  buildkeep();
  EXPECT_EQ(run(findsin2cos2), 0);
  // The number of sine and cosine combinations is what is limited: 40 * 25 = 1000 are left alone,
  // 40 * 24 = 960 are still searched.
  for (int ncos : {25, 24}) {
    SCOPED_TRACE(ncos);
    make();
    std::vector<T> terms;
    for (int k = 1; k <= 40; k++) terms.push_back(times(k, sq(OP_SIN, 0)));
    for (int k = 1; k <= ncos; k++) terms.push_back(times(k, sq(OP_COS, 0)));
    add(Y(0), '=', N(OP_PLUS, terms));
    buildkeep();
    EXPECT_EQ(run(findsin2cos2), ncos == 24 ? 1 : 0);
    if (ncos == 24) {
      EXPECT_EQ(checkvalues(), 50);
    }
  }
}

// Only the first pair of a sum goes in one pass.
TEST_F(FindSin2Cos2, OnePairPerSum) {
  make();
  add(Y(0), '=', N(OP_PLUS, {sq(OP_SIN, 0), sq(OP_COS, 0), times(2, sq(OP_SIN, 1)), times(2, sq(OP_COS, 1))}));
  buildkeep();
  EXPECT_EQ(run(findsin2cos2), 1);
  const NlDagNode *r = rootof(Y(0));
  ASSERT_EQ(r->kind, NLDAG_PLUS);
  ASSERT_EQ(r->nchildren, 1);
  EXPECT_EQ(r->param, 1);
  // The terms that were not part of the pair move into an inner sum below 1 + ..., where the
  // second run finds the pair over x1.
  const NlDagNode *s = child(r, 0);
  ASSERT_EQ(s->kind, NLDAG_PLUS);
  EXPECT_EQ(s->nchildren, 2);
  EXPECT_EQ(run(findsin2cos2), 1);
  EXPECT_EQ(checkvalues(), 50);
}

// Out of memory at every step of a rewrite: status 10001, the rewrites
// made so far counted, and a DAG that is still freed whole; with room
// enough, the rewrite of the normal run.
TEST_F(NlDagFunc, OutOfMemoryAtEveryStep) {
  int refusals = 0;
  // The room grows by 32 bytes a round on a fresh model, so the refusal moves through the
  // allocations of the two passes until both succeed.
  for (double room = 0;; room += 32) {
    SCOPED_TRACE(room);
    make();
    add(Y(0), '=', N(OP_MULTIPLY, {N(OP_EXP, {V(0)}), N(OP_EXP, {V(1)}), V(2)}));
    add(Y(1), '=', N(OP_POW, {N(OP_EXP, {V(3)}), C(2)}));
    add(Y(2), '=', N(OP_SIN, {N(OP_MULTIPLY, {C(-2), V(1)})}));
    buildkeep();
    Env *env = E(h);
    // Comes before memused is read, so that memory this thread has yet to report is part of the
    // base of the limit.
    flushmemdelta(env, getthreaddata(env));
    double limit = env->MemLimit;
    // MemLimit is in units of 1e9 bytes, hence the division of the byte count.
    env->MemLimit = (static_cast<double>(env->master->memused.load()) + room) / 1e9;
    int exps = 0, trig = 0;
    int rc = flattenexps(env, pm, &exps, nullptr);
    if (!rc) rc = standardizesincos(env, pm, &trig, nullptr);
    // Restored before anything else runs, as the checks below and the model of the next round need
    // memory too.
    env->MemLimit = limit;
    if (rc == 0) {
      EXPECT_EQ(exps, 2);
      EXPECT_EQ(trig, 1);
      checkdag();
      EXPECT_EQ(checkvalues(), 150);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_LE(exps, 2);
    EXPECT_LE(trig, 1);
    refusals++;
    // Stops the loop with a failure if the passes still run out of memory with a megabyte to
    // spare.
    ASSERT_LT(room, 1e6);
  }
  EXPECT_GT(refusals, 5);
}

// ---- All passes over random expressions ------------------------------------

// Random trees of the shapes these passes rewrite, at every depth.
struct ShapeGen {
  std::mt19937 rng;
  explicit ShapeGen(unsigned seed) : rng(seed) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // One of -3 .. -1 and 1 .. 3; zero cannot come up, so no term vanishes.
  double coef() { return (pick(2) ? 1 : -1) * (1 + pick(3)); }
  // Draws from x0 .. x3 alone, so no record depends on the result column of another.
  T leaf() { return V(pick(X)); }
  // Arguments of exponentials stay small: the exponential of the system
  // caps its argument at 100, which a flattened form may pass first.
  T arg(int depth) {
    switch (pick(4)) {
      case 0: return leaf();
      case 1: return times(coef(), leaf());
      case 2: return N(OP_PLUS, {leaf(), leaf()});
      // A sine keeps the argument within [-1, 1] whatever lies below it. The depth is held at 0
      // because next stops at exactly 0 and would not end from a negative depth.
      default: return N(OP_SIN, {next(std::max(depth - 1, 0))});
    }
  }
  T next(int depth) {
    if (depth == 0) return leaf();
    auto sub = [&] { return next(depth - 1); };
    auto small = [&] { return arg(depth - 1); };
    switch (pick(12)) {
      case 0: return N(OP_PLUS, {sub(), sub()});
      case 1: return N(OP_MULTIPLY, {sub(), sub()});
      case 2: return times(coef(), sub());
      case 3: return N(OP_PLUS, {C(coef()), sub()});
      case 4: return N(OP_MULTIPLY, {N(OP_EXP, {small()}), N(OP_POW, {C(2), small()}), sub()});
      case 5: return N(OP_DIVIDE, {N(OP_EXP, {small()}), N(OP_POW, {C(3), small()})});
      case 6: return N(OP_POW, {N(OP_EXP, {small()}), C(1 + pick(3))});
      case 7: return N(pick(2) ? OP_SIN : OP_COS, {pick(2) ? sub() : times(coef(), sub())});
      case 8: {
        // One subtree serves both squares, since two separate draws would seldom agree. The
        // summand between them keeps the pair from being adjacent.
        T u = sub();
        return N(OP_PLUS, {times(coef(), N(OP_POW, {N(OP_SIN, {u}), C(2)})), sub(),
                           times(coef(), N(OP_POW, {N(OP_COS, {u}), C(2)}))});
      }
      case 9: {
        // x or x^2 times a sum in the same column, the form expandpolys multiplies out. The next
        // case hides such a pair behind another factor.
        T x = leaf();
        return N(OP_MULTIPLY, {N(OP_POW, {x, C(1 + pick(2))}), N(OP_PLUS, {C(coef()), times(coef(), x)})});
      }
      case 10: {
        T x = leaf();
        return N(OP_MULTIPLY, {sub(), x, N(OP_PLUS, {x, N(OP_POW, {x, C(2)})})});
      }
      default: return N(OP_POW, {sub(), C(2)});
    }
  }
};

TEST_F(NlDagFunc, RandomExpressionsKeepTheirValues) {
  // flattenexps and findsin2cos2 come twice, the second time on a DAG the other passes have
  // reshaped. flattenlogs is absent, as the generator makes no logarithms.
  const Pass passes[] = {flattenexps, standardizesincos, expandpolys, findsin2cos2, flattenexps, findsin2cos2};
  int changes[6] = {}, compared = 0;
  for (unsigned trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    ShapeGen gen(1000 + trial);
    make();
    // With columns within 1.5 and coefficients up to 3, a scaled column as exponent stays within
    // 4.5, and within 13.5 once its exponential is cubed, far below the cap of 100.
    for (int j = 0; j < X; j++) box(j, -1.5, 1.5);
    for (int k = 0; k < X; k++) add(Y(k), '=', gen.next(1 + gen.pick(3)));
    buildkeep();
    for (int p = 0; p < 6; p++) {
      ASSERT_EQ(passes[p](E(h), pm, &changes[p], nullptr), 0);
      checkdag();
    }
    compared += checkvalues(trial);
  }
  // Each pass rewrote something on the way.
  for (int p = 0; p < 4; p++) EXPECT_GT(changes[p], 5) << p;
  // 40 trials of 4 records at 50 points give at most 8000 comparisons, of which more than half
  // must be defined.
  EXPECT_GT(compared, 4000);
}

}  // namespace
