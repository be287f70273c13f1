// The simplifying rewrites of the expression DAG: the shapes each pass
// gives the expressions of its rules (and the ones it must leave alone),
// the term builders, and random expressions rich in those patterns whose
// records, written back after rounds of every pass, keep their values.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nldagfixture.h"
#include "nonlinear/nldagsimpl.h"

namespace {

using namespace nldagtest;

using Pass = int (*)(Env *, PresolveModel *, int *, WorkCounter *);

// Ten significant digits keep 1.0000001 apart from 1 and print 1e7 as 10000000 without an
// exponent. The expected strings in the tests rely on both.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// The tests go through makebox, add, build, then setcol if bounds matter, run, and compare
// showroot with a string. Comparing text instead of node ids keeps the expectations independent of
// how a pass numbers its new nodes.
struct SimplTest : NlDagFixture {
  // Columns x0 .. x3 in [lo, hi]; result columns free, so that the nodes
  // they define take no bounds from them.
  void makebox(double lo, double hi) {
    // The x columns come first and the result columns follow them, X of each, which is the layout
    // show() decodes.
    std::vector<double> lb(2 * X, lo), ub(2 * X, hi);
    for (int k = 0; k < X; k++) lb[Y(k)] = -1e30, ub[Y(k)] = 1e30;
    h = load(1, 2 * X, std::vector<double>(2 * X, 1.0), "<", {1e6}, {}, lb, ub);
  }
  NlDag *g() { return pm->nldag; }
  // Takes node ids from 0 up. A child entry may also be a column, coded as -j - 2, so callers must
  // sort those out before they index the node array.
  NlDagNode *at(int id) { return g()->nodes[id]; }
  // Writes to the working model, so it is called after build(). The DAG is then built under the
  // makebox bounds, and the pass sees the ones given here.
  void setcol(int j, double lo, double hi) {
    pm->lb[j] = lo;
    pm->ub[j] = hi;
  }
  // Runs one pass with a fresh counter and returns the number of rewrites it reports. The
  // invariants are checked after each run, so a pass that breaks the cross links fails here even
  // if the printed shape is right.
  int run(Pass pass) {
    int count = 0;
    EXPECT_EQ(pass(E(h), pm, &count, nullptr), 0);
    checkdag();
    return count;
  }

  // Prints the expression below a node as text, recursing through the children. A shared node is
  // printed in full at each use, so the text doesn't reveal sharing.
  std::string show(int id) {
    // Columns are coded from -2 downwards: -2 is column 0 and -3 is column 1, since -(-3) - 2 = 1.
    // The value -1 is left free to mean that there is no node.
    if (id <= -2) {
      int j = -id - 2;
      return j < X ? "x" + std::to_string(j) : "y" + std::to_string(j - X);
    }
    const NlDagNode *n = at(id);
    std::vector<std::string> kids;
    for (int k = 0; k < n->nchildren; k++) kids.push_back(show(n->children[k]));
    // A sum or product with one child carries its constant in param: one child x1 and param 5
    // print as (5 + x1). With several children the param is not printed.
    bool one = n->nchildren == 1;
    switch (n->kind) {
      case NLDAG_PLUS:
      case NLDAG_MULTIPLY: {
        const char *op = n->kind == NLDAG_PLUS ? " + " : " * ";
        if (one) return "(" + num(n->param) + op + kids[0] + ")";
        // Sorting makes the text independent of the child order. By character code "(" comes
        // before capitals, and those before small letters, so the expected strings read ((2 * x1)
        // + x0) and (pow(x1, 2) * x1).
        std::sort(kids.begin(), kids.end());
        std::string s = "(";
        for (size_t k = 0; k < kids.size(); k++) s += (k ? op : "") + kids[k];
        return s + ")";
      }
      // The operands of a quotient keep their order, numerator first, as swapping them would
      // change the value.
      case NLDAG_DIVIDE: return "(" + kids[0] + " / " + kids[1] + ")";
      case NLDAG_POW: return "pow(" + kids[0] + ", " + num(n->param) + ")";
      case NLDAG_EXPA:
      // The base stands in square brackets, so that 3^(log10 x1) reads EXPA[3](LOGA[10](x1)) and
      // the two bases can be compared.
      case NLDAG_LOGA: return std::string(nldagkindname(n->kind)) + "[" + num(n->param) + "](" + kids[0] + ")";
      default: return std::string(nldagkindname(n->kind)) + "(" + kids[0] + ")";
    }
  }
  // Gives "none" if no node defines y any more, as happens when its expression has shrunk to a
  // column and become a link.
  std::string showroot(int y) {
    const NlDagNode *r = rootof(y);
    return r ? show(r->id) : "none";
  }
  // The match is ordered: a link stored as (b, a) is not found, even for '='.
  bool haslink(int a, int b, char s) {
    for (int l = 0; l < g()->nlinks; l++)
      if (g()->linkvar[l] == a && g()->linkvar2[l] == b && g()->linksense[l] == s) return true;
    return false;
  }

  // Order, cross positions, roots, kind counts and the zeroed counters.
  void checkdag() {
    const NlDag *d = g();
    // Indexed by node id. An entry that stays at -1 marks a node missing from the order, which the
    // checks below treat as not live.
    std::vector<int> pos(static_cast<size_t>(d->nnodes), -1);
    for (int i = 0; i < d->norder; i++) {
      ASSERT_EQ(at(d->order[i])->state, NLDAG_LIVE);
      pos[d->order[i]] = i;
    }
    // Kinds are recounted from the order alone, to be compared with the counts that the passes
    // keep up to date as they go.
    int kc[NLDAG_NKINDS] = {};
    for (int i = 0; i < d->norder; i++) {
      const NlDagNode *n = at(d->order[i]);
      kc[n->kind]++;
      ASSERT_GT(n->nchildren, 0) << n->id;
      for (int k = 0; k < n->nchildren; k++) {
        int c = n->children[k];
        // These checks are ASSERTs because the value is used as an index right after; going on
        // with a bad child would read outside the arrays.
        ASSERT_NE(c, -1);
        if (c <= -2) {
          EXPECT_LT(-c - 2, d->nvars);
          continue;
        }
        ASSERT_GE(pos[c], 0) << "child " << c << " of " << n->id << " not live";
        // Children must stand before their parents, so that one walk along the order meets each
        // node after everything it depends on.
        EXPECT_LT(pos[c], i) << "child " << c << " after " << n->id;
        const NlDagNode *ch = at(c);
        // Each edge is stored at both ends. If child c sits in slot k of n, then entry childpos[k]
        // of c's parent list names n, and the same entry of its parentpos gives k back. A child
        // used twice by one parent has two entries, told apart by these positions.
        ASSERT_LT(n->childpos[k], ch->nparents);
        EXPECT_EQ(ch->parents[n->childpos[k]], n->id);
        EXPECT_EQ(ch->parentpos[n->childpos[k]], k);
      }
      // The same edges seen from the child. This finds parent entries left behind after the parent
      // has dropped the child, which the walk over children can't see.
      for (int e = 0; e < n->nparents; e++) {
        ASSERT_GE(pos[n->parents[e]], 0) << "parent " << n->parents[e] << " of " << n->id;
        const NlDagNode *p = at(n->parents[e]);
        EXPECT_EQ(p->children[n->parentpos[e]], n->id);
        EXPECT_EQ(p->childpos[n->parentpos[e]], e);
      }
      // A node must feed another node or define a result. A pass that replaces a node has to take
      // the old one out of the order once its last use is gone.
      EXPECT_TRUE(n->nparents > 0 || n->nout > 0) << "unused node " << n->id;
      if (n->nout > 0) {
        EXPECT_EQ(d->roots[n->rootpos], n->id);
      }
    }
    // With the check of rootpos above, this makes the root list and the nodes that have results
    // match one to one.
    for (int r = 0; r < d->nroots; r++) {
      const NlDagNode *n = at(d->roots[r]);
      EXPECT_GT(n->nout, 0);
      EXPECT_EQ(n->rootpos, r);
      EXPECT_GE(pos[n->id], 0);
    }
    for (int k = 0; k < NLDAG_NKINDS; k++) EXPECT_EQ(d->kindcount[k], kc[k]) << nldagkindname(k);
    // The counters cover nodes and columns together; the sum is formed in 64 bits so that it can't
    // overflow an int. The loop stops at the first entry a pass has left nonzero.
    for (int64_t c = 0; c < int64_t{d->nodecap} + d->nvars; c++) ASSERT_EQ(d->counter[c], 0) << c;
  }
};

// ---- Neutral operations -------------------------------------------------------

using RemoveNeutralOps = SimplTest;

// Each inner expression sits under a SIN. Were it the root itself, replacing it by x1 would leave
// a link and no expression to print.
TEST_F(RemoveNeutralOps, NeutralNodesAndInversePairsGo) {
  struct Case {
    T inner;
    // The lower bound of x1 when the pass runs. With -10 the sign of x1 is open; with 0 the root
    // of its square is x1 itself.
    double lb1;
    bool binary;
    std::string want;
    // An inverse pair counts as one rewrite. The chain at the end gives 3: the factor 1, the EXP
    // of LOG pair and the added 0.
    int count;
  } cases[] = {
      {N(OP_PLUS, {V(1), C(0)}), -10, false, "SIN(x1)", 1},
      {N(OP_MULTIPLY, {C(1), V(1)}), -10, false, "SIN(x1)", 1},
      {N(OP_POW, {V(1), C(1)}), -10, false, "SIN(x1)", 1},
      {N(OP_POW, {V(1), C(0.99999999995)}), -10, false, "SIN(x1)", 1},
      {N(OP_MULTIPLY, {C(1.0000001), V(1)}), -10, false, "SIN((1.0000001 * x1))", 0},
      {N(OP_EXP, {N(OP_LOG, {V(1)})}), -10, false, "SIN(x1)", 1},
      {N(OP_LOG, {N(OP_EXP, {V(1)})}), -10, false, "SIN(x1)", 1},
      {N(OP_POW, {C(2), N(OP_LOG2, {V(1)})}), -10, false, "SIN(x1)", 1},
      {N(OP_LOG10, {N(OP_POW, {C(10), V(1)})}), -10, false, "SIN(x1)", 1},
      {N(OP_POW, {C(3), N(OP_LOG10, {V(1)})}), -10, false, "SIN(EXPA[3](LOGA[10](x1)))", 0},
      // (x^2)^0.5 is |x|.
      {N(OP_POW, {N(OP_POW, {V(1), C(2)}), C(0.5)}), -10, false, "SIN(pow(pow(x1, 2), 0.5))", 0},
      {N(OP_POW, {N(OP_POW, {V(1), C(2)}), C(0.5)}), 0, false, "SIN(x1)", 1},
      {N(OP_POW, {N(OP_POW, {V(1), C(0.5)}), C(2)}), -10, false, "SIN(x1)", 1},
      {N(OP_POW, {V(1), C(3)}), 0, true, "SIN(x1)", 1},
      {N(OP_POW, {V(1), C(0)}), 0, true, "SIN(pow(x1, 0))", 0},
      {N(OP_POW, {V(1), C(3)}), 0, false, "SIN(pow(x1, 3))", 0},
      // A chain of neutral operations goes in one walk.
      {N(OP_MULTIPLY, {C(1), N(OP_PLUS, {N(OP_EXP, {N(OP_LOG, {V(1)})}), C(0)})}), -10, false, "SIN(x1)", 3},
  };
  // Every case loads its own model, so no bounds, types or nodes carry over from the case before.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(-10, 10);
    add(Y(0), '=', N(OP_SIN, {c.inner}));
    ASSERT_EQ(build(), 0);
    setcol(1, c.lb1, c.binary ? 1 : 10);
    // On the values 0 and 1 the cube of x1 equals x1, so the power goes. The power 0 has to stay,
    // because it gives 1 at x1 = 0.
    if (c.binary) pm->coltype[1] = 'B';
    EXPECT_EQ(run(removeneutralops), c.count);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// A root replaced by a column leaves its constraint as a link; one
// replaced by a node hands its result variable over.
TEST_F(RemoveNeutralOps, RootsBecomeLinksOrMove) {
  makebox(-10, 10);
  add(Y(0), '=', N(OP_PLUS, {V(1), C(0)}));
  add(Y(1), '<', N(OP_EXP, {N(OP_LOG, {N(OP_SIN, {V(2)})})}));
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(run(removeneutralops), 2);
  EXPECT_EQ(rootof(Y(0)), nullptr);
  EXPECT_TRUE(haslink(Y(0), 1, '='));
  EXPECT_EQ(showroot(Y(1)), "SIN(x2)");
  EXPECT_EQ(rootof(Y(1))->outsense[0], '<');
  // Two expressions went in. The one that became a link gave up its place in the root list, and
  // the other still holds one.
  EXPECT_EQ(g()->nroots, 1);
}

// ---- Chains --------------------------------------------------------------------

using RemoveNlDagChains = SimplTest;

// Nested operations of one kind merge and their constants fold into one. A constant beside several
// terms goes to a one-child node on top, and one that folds to the neutral value, as 2 + (-2) = 0,
// leaves no such node.
TEST_F(RemoveNlDagChains, SumsAndProductsFlattenWithTheirConstants) {
  struct Case {
    T expr;
    std::string want;
  } cases[] = {
      {N(OP_PLUS, {N(OP_PLUS, {V(1), C(2)}), C(3)}), "(5 + x1)"},
      {N(OP_MULTIPLY, {C(2), N(OP_MULTIPLY, {C(3), V(1)})}), "(6 * x1)"},
      {N(OP_PLUS, {V(0), N(OP_PLUS, {V(1), V(2)})}), "(x0 + x1 + x2)"},
      {N(OP_PLUS, {V(0), N(OP_PLUS, {C(2), V(1)})}), "(2 + (x0 + x1))"},
      {N(OP_MULTIPLY, {C(2), N(OP_MULTIPLY, {V(0), V(1)})}), "(2 * (x0 * x1))"},
      // x0 (x1 (3 x2)): the inner product passes its constant out, the
      // outer one takes the product in and the constant on.
      {N(OP_MULTIPLY, {V(0), N(OP_MULTIPLY, {V(1), N(OP_MULTIPLY, {C(3), V(2)})})}), "(3 * (x0 * x1 * x2))"},
      {N(OP_PLUS, {N(OP_PLUS, {V(0), C(2)}), N(OP_PLUS, {V(1), C(-2)})}), "(x0 + x1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(-10, 10);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    run(removenldagchains);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

TEST_F(RemoveNlDagChains, WrapperTakesOverTheBoundsOfTheSum) {
  makebox(-10, 10);
  add(Y(0), '=', N(OP_SIN, {N(OP_PLUS, {V(0), N(OP_PLUS, {C(2), V(1)})})}));
  ASSERT_EQ(build(), 0);
  NlDagNode *sum = at(rootof(Y(0))->children[0]);
  // Bounds are set by hand on x0 + (2 + x1). With the 2 moved out, the inner sum x0 + x1 is
  // smaller by 2, so [-5, 7] fits the new top node and not the old one.
  sum->lb = -5;
  sum->ub = 7;
  EXPECT_EQ(run(removenldagchains), 1);
  const NlDagNode *w = at(rootof(Y(0))->children[0]);
  EXPECT_EQ(show(w->id), "(2 + (x0 + x1))");
  EXPECT_EQ(w->lb, -5);
  EXPECT_EQ(w->ub, 7);
  // The sum no longer holds the 2: its old bounds would be wrong.
  EXPECT_EQ(at(w->children[0])->lb, -1e30);
  EXPECT_EQ(at(w->children[0])->ub, 1e30);
}

// Exponents multiply: 2 * 3 = 6 and 3 * -1 = -3. For 2 and 0.5 the product is 1, which holds for a
// nonnegative x1 only; the resulting pow(x1, 1) is left for removeneutralops.
TEST_F(RemoveNlDagChains, PowersOfPowersMerge) {
  struct Case {
    T expr;
    double lb1;
    std::string want;
    double nodelb;  // the merged power's lower bound
  } cases[] = {
      {N(OP_POW, {N(OP_POW, {V(1), C(2)}), C(3)}), -10, "pow(x1, 6)", -1e30},
      {N(OP_POW, {N(OP_POW, {V(1), C(2)}), C(0.5)}), -10, "pow(pow(x1, 2), 0.5)", -1e30},
      {N(OP_POW, {N(OP_POW, {V(1), C(2)}), C(0.5)}), 0, "pow(x1, 1)", -1e30},
      {N(OP_POW, {N(OP_POW, {V(1), C(-1)}), C(2)}), -10, "pow(x1, -2)", 1e-10},
      // x^-3 is negative for a negative x: no positive bound.
      {N(OP_POW, {N(OP_POW, {V(1), C(3)}), C(-1)}), -10, "pow(x1, -3)", -1e30},
      {N(OP_POW, {N(OP_POW, {V(1), C(3)}), C(-1)}), 1, "pow(x1, -3)", 1e-10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(-10, 10);
    add(Y(0), '=', N(OP_SIN, {c.expr}));
    ASSERT_EQ(build(), 0);
    setcol(1, c.lb1, 10);
    run(removenldagchains);
    EXPECT_EQ(showroot(Y(0)), "SIN(" + c.want + ")");
    // An exponent of -2 makes the power positive for either sign of x1, hence the small positive
    // bound 1e-10. For the exponent 6 the pass sets no bound, even though the power can't be
    // negative.
    EXPECT_EQ(at(rootof(Y(0))->children[0])->lb, c.nodelb);
  }
}

// Merging (a / b) / c needs the product b * c. The expected strings keep the quotients apart if a
// divisor is unbounded or if the product is large throughout: two factors in [2000, 3000] give at
// least 4e6. With x1 in [-3000, 2000] the product's range includes 0, and the merge goes ahead.
TEST_F(RemoveNlDagChains, QuotientsOfQuotients) {
  struct Case {
    T expr;
    // Bounds of x1 and x2, the two divisors in the plain nested cases; the other columns keep the
    // makebox range.
    double lo1, hi1, lo2, hi2;
    std::string want;
  } cases[] = {
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), 1, 10, 1, 10, "(x0 / (x1 * x2))"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), -1e30, 1e30, 1, 10, "((x0 / x1) / x2)"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), 1, 10, -1e30, 1e30, "((x0 / x1) / x2)"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), 2000, 3000, 2000, 3000, "((x0 / x1) / x2)"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), -3000, -2000, 2000, 3000, "((x0 / x1) / x2)"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), V(2)}), -3000, 2000, 2000, 3000, "(x0 / (x1 * x2))"},
      // a/(b/c) needs no guard.
      {N(OP_DIVIDE, {V(0), N(OP_DIVIDE, {V(1), V(2)})}), -1e30, 1e30, -1e30, 1e30, "((x0 * x2) / x1)"},
      {N(OP_DIVIDE, {N(OP_DIVIDE, {V(0), V(1)}), N(OP_DIVIDE, {V(2), V(3)})}), 1, 10, 1, 10,
       "((x0 * x3) / (x1 * x2))"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(-10, 10);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    setcol(1, c.lo1, c.hi1);
    setcol(2, c.lo2, c.hi2);
    run(removenldagchains);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// ---- PLUS/MULTIPLY -------------------------------------------------------------------

using SimplifyPlusMult = SimplTest;

// Terms with one base add their coefficients, 2 x1 + 3 x1 = 5 x1, and factors add their exponents,
// x1 * x1^2 = x1^3. A bare column repeated in a product is left as it is, while a repeated node
// such as SIN(x1) becomes a square.
TEST_F(SimplifyPlusMult, EqualBasesCombine) {
  struct Case {
    std::vector<T> exprs;  // the first is y0's
    std::string want;
    int count;
  } cases[] = {
      {{N(OP_SIN, {N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(1)}), N(OP_MULTIPLY, {C(3), V(1)})})})}, "SIN((5 * x1))", 1},
      {{N(OP_SIN, {N(OP_PLUS, {V(0), N(OP_MULTIPLY, {C(2), V(1)}), V(0)})})}, "SIN(((2 * x0) + (2 * x1)))", 1},
      {{N(OP_SIN, {N(OP_MULTIPLY, {V(1), N(OP_POW, {V(1), C(2)})})})}, "SIN(pow(x1, 3))", 1},
      // x1^2 is shared with y1's expression: it stays a factor of its own.
      {{N(OP_SIN, {N(OP_MULTIPLY, {V(1), N(OP_POW, {V(1), C(2)})})}), N(OP_COS, {N(OP_POW, {V(1), C(2)})})},
       "SIN((pow(x1, 2) * x1))",
       0},
      {{N(OP_SIN, {N(OP_MULTIPLY, {V(1), V(1), V(2)})})}, "SIN((x1 * x1 * x2))", 0},
      {{N(OP_SIN, {N(OP_MULTIPLY, {N(OP_SIN, {V(1)}), N(OP_SIN, {V(1)}), V(2)})})}, "SIN((pow(SIN(x1), 2) * x2))", 1},
      {{N(OP_SIN, {N(OP_PLUS, {V(1), V(2)})})}, "SIN((x1 + x2))", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(-10, 10);
    // The k-th expression defines the k-th result column. A second one serves to give a
    // subexpression another user.
    for (size_t k = 0; k < c.exprs.size(); k++) add(Y(static_cast<int>(k)), '=', c.exprs[k]);
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(run(simplifyplusmult), c.count);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// 2 x + (-1) x is x itself: the sum's constraint becomes a link.
TEST_F(SimplifyPlusMult, SingleTermReplacesTheSum) {
  makebox(-10, 10);
  add(Y(0), '=', N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(1)}), N(OP_MULTIPLY, {C(-1), V(1)})}));
  // The contrast to y0: the weights add up to 5 here, so a product node is still needed and y1
  // keeps its expression.
  add(Y(1), '=', N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(2)}), N(OP_MULTIPLY, {C(3), V(2)})}));
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(run(simplifyplusmult), 2);
  EXPECT_EQ(rootof(Y(0)), nullptr);
  EXPECT_TRUE(haslink(Y(0), 1, '='));
  EXPECT_EQ(showroot(Y(1)), "(5 * x2)");
}

// ---- Constant factors into sums ---------------------------------------------------------

using PullMultsIntoSums = SimplTest;

TEST_F(PullMultsIntoSums, FactorsGoIntoNewSums) {
  makebox(-10, 10);
  add(Y(0), '=', N(OP_SIN, {N(OP_MULTIPLY, {C(2), N(OP_PLUS, {V(0), V(1)})})}));
  add(Y(1), '=', N(OP_COS, {N(OP_PLUS, {V(0), V(1)})}));  // the sum is shared
  add(Y(2), '=', N(OP_SIN, {N(OP_MULTIPLY, {C(2), N(OP_PLUS, {V(2), C(3)})})}));
  add(Y(3), '=', N(OP_SIN, {N(OP_MULTIPLY, {C(1e7), N(OP_PLUS, {V(2), V(3)})})}));
  ASSERT_EQ(build(), 0);
  // Two of the three products are rewritten. The factor 1e7 is left outside its sum, and the COS
  // expression holds no product at all.
  EXPECT_EQ(run(pullmultsintosums), 2);
  // The pass builds a new sum and leaves the product above it with factor 1. The old x0 + x1 can't
  // be changed in place, because y1 uses it too.
  EXPECT_EQ(showroot(Y(0)), "SIN((1 * ((2 * x0) + (2 * x1))))");
  EXPECT_EQ(showroot(Y(1)), "COS((x0 + x1))");
  // The constant of the sum is scaled with its terms: 2 * (3 + x2) gives 6 + 2 x2.
  EXPECT_EQ(showroot(Y(2)), "SIN((1 * (6 + (2 * x2))))");
  EXPECT_EQ(showroot(Y(3)), "SIN((10000000 * (x2 + x3)))");
  // Clears the two products by 1 left over from the pass before, which shows that the two passes
  // are meant to work in turn.
  EXPECT_EQ(run(removeneutralops), 2);
  EXPECT_EQ(showroot(Y(0)), "SIN(((2 * x0) + (2 * x1)))");
}

// ---- DIVIDE over a sum ------------------------------------------------------------------

using SplitDivideSum = SimplTest;

// For (3 + 2 x1) / (4 x1) the multiple gives 2 / 4 = 0.5, and the rest stays over the denominator
// as 3 * (4 x1)^-1. A numerator that isn't a sum, or that holds no multiple of the denominator, is
// left alone.
TEST_F(SplitDivideSum, MultiplesOfTheDenominatorComeOut) {
  struct Case {
    T expr;
    std::string want;
  } cases[] = {
      {N(OP_DIVIDE, {N(OP_PLUS, {C(3), N(OP_MULTIPLY, {C(2), V(1)})}), N(OP_MULTIPLY, {C(4), V(1)})}),
       "(0.5 + (3 * pow((4 * x1), -1)))"},
      {N(OP_DIVIDE, {N(OP_PLUS, {C(3), V(1)}), V(1)}), "(1 + (3 * pow(x1, -1)))"},
      {N(OP_DIVIDE, {V(1), N(OP_MULTIPLY, {C(4), V(1)})}), "(x1 / (4 * x1))"},
      {N(OP_DIVIDE, {N(OP_PLUS, {V(0), N(OP_MULTIPLY, {C(2), V(1)}), C(3)}), N(OP_MULTIPLY, {C(4), V(1)})}),
       "(0.5 + ((3 + x0) / (4 * x1)))"},
      {N(OP_DIVIDE, {N(OP_PLUS, {V(0), N(OP_MULTIPLY, {C(2), V(1)}), N(OP_MULTIPLY, {C(3), V(1)})}), V(1)}),
       "(2 + (((3 * x1) + x0) / x1))"},
      {N(OP_DIVIDE, {N(OP_PLUS, {V(0), V(2)}), N(OP_MULTIPLY, {C(4), V(1)})}), "((x0 + x2) / (4 * x1))"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(1, 10);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    // One run takes out one term: from x0 + 2 x1 + 3 x1 over x1 the 2 comes out, and 3 x1 stays in
    // the numerator.
    run(splitdividesum);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// ---- DIVIDE pulled out --------------------------------------------------------------------

using PullOutDivide = SimplTest;

// Two quotients in one product bring their denominators together, which is refused for two columns
// in [2000, 3000]. With a single quotient no such product arises, and the same range does no harm.
TEST_F(PullOutDivide, QuotientsComeToTheTop) {
  struct Case {
    T expr;
    double lo, hi;        // all columns
    double lo23, hi23;    // x2 and x3
    std::string want;
  } cases[] = {
      {N(OP_MULTIPLY, {V(0), N(OP_DIVIDE, {V(1), V(2)}), N(OP_DIVIDE, {V(1), V(3)})}), 1, 10, 1, 10,
       "((x0 * x1 * x1) / (x2 * x3))"},
      {N(OP_MULTIPLY, {V(0), N(OP_DIVIDE, {V(1), V(2)}), N(OP_DIVIDE, {V(1), V(3)})}), 1, 10, 2000, 3000,
       "((x1 / x2) * (x1 / x3) * x0)"},
      {N(OP_MULTIPLY, {V(0), N(OP_DIVIDE, {V(1), V(2)})}), 1, 10, 2000, 3000, "((x0 * x1) / x2)"},
      {N(OP_MULTIPLY, {C(2), N(OP_DIVIDE, {V(1), V(2)})}), 1, 10, 1, 10, "((2 * x1) / x2)"},
      {N(OP_POW, {N(OP_DIVIDE, {V(1), V(2)}), C(0.5)}), 1, 10, 1, 10, "(pow(x1, 0.5) / pow(x2, 0.5))"},
      // Both negative: the root of the quotient exists, those of its parts not.
      {N(OP_POW, {N(OP_DIVIDE, {V(1), V(2)}), C(0.5)}), -10, -1, -10, -1, "pow((x1 / x2), 0.5)"},
      {N(OP_POW, {N(OP_DIVIDE, {V(1), V(2)}), C(2)}), -10, -1, -10, -1, "(pow(x1, 2) / pow(x2, 2))"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(c.lo, c.hi);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    // Overrides the common box for the two denominators alone, so that a case can make their
    // product large while the numerators stay small.
    setcol(2, c.lo23, c.hi23);
    setcol(3, c.lo23, c.hi23);
    run(pulloutdivide);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// ---- Negative powers ----------------------------------------------------------------------

using NegPowsToDivide = SimplTest;

TEST_F(NegPowsToDivide, SignDefiniteNegativePowersBecomeDenominators) {
  struct Case {
    T expr;
    // Stands in for bounds found elsewhere. With -1e30 the power stays in the product although x1
    // lies in [1, 10], so the sign has to come from the bounds of the node itself.
    double powlb;  // lower bound given to every POW node
    std::string want;
  } cases[] = {
      {N(OP_MULTIPLY, {V(0), N(OP_POW, {V(1), C(-2)})}), 0, "(x0 / pow(x1, 2))"},
      {N(OP_MULTIPLY, {V(0), N(OP_POW, {V(1), C(-1)})}), 0, "(x0 / x1)"},
      {N(OP_MULTIPLY, {V(0), N(OP_POW, {V(1), C(-2)})}), -1e30, "(pow(x1, -2) * x0)"},
      {N(OP_MULTIPLY, {V(0), N(OP_POW, {V(1), C(-0.5)})}), 0, "(pow(x1, -0.5) * x0)"},
      {N(OP_DIVIDE, {N(OP_MULTIPLY, {C(2), N(OP_POW, {V(0), C(-1)})}),
                     N(OP_MULTIPLY, {C(3), N(OP_POW, {V(1), C(-2)})})}),
       0, "((2 * pow(x1, 2)) / (3 * x0))"},
      {N(OP_MULTIPLY, {N(OP_POW, {V(0), C(-1)}), N(OP_POW, {V(1), C(-1)})}), 0, "pow((x0 * x1), -1)"},
      {N(OP_DIVIDE, {V(0), N(OP_POW, {V(1), C(-3)})}), 0, "(pow(x1, 3) * x0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    makebox(1, 10);
    add(Y(0), '=', c.expr);
    ASSERT_EQ(build(), 0);
    for (int i = 0; i < g()->norder; i++)
      if (at(g()->order[i])->kind == NLDAG_POW) at(g()->order[i])->lb = c.powlb;
    run(negpowstodivide);
    EXPECT_EQ(showroot(Y(0)), c.want);
  }
}

// ---- Term builders --------------------------------------------------------------------------

using NlDagTermBuilders = SimplTest;

TEST_F(NlDagTermBuilders, SumsProductsAndQuotientsFromLists) {
  makebox(1, 10);
  add(Y(0), '=', N(OP_SIN, {N(OP_MULTIPLY, {C(3), N(OP_POW, {V(1), C(2)})})}));
  ASSERT_EQ(build(), 0);
  nldagfreetables(E(h), g());
  const NlDagNode *scale = at(rootof(Y(0))->children[0]);
  // The last argument selects the split: 0 takes a coefficient off a product, 1 an exponent off a
  // power. A node without such a part comes back as its own base with weight 1.
  int base = 0;
  double w = 0;
  splitcoefterm(g(), scale->id, &base, &w, 0);
  EXPECT_EQ(show(base), "pow(x1, 2)");
  EXPECT_EQ(w, 3);
  // The input id is passed by value, so base can be both the node to split and the place for the
  // answer.
  splitcoefterm(g(), base, &base, &w, 1);
  EXPECT_EQ(base, col(1));
  EXPECT_EQ(w, 2);
  splitcoefterm(g(), scale->id, &base, &w, 1);  // not a power
  EXPECT_EQ(base, scale->id);
  EXPECT_EQ(w, 1);

  // Receives the ids of the nodes a builder creates, which a caller needs in order to place them
  // in the DAG's order.
  std::vector<int32_t> order(32);
  int len = 0, out = 0;
  Env *env = E(h);
  int32_t terms[2] = {col(0), col(1)};
  double weights[2] = {1, 2};
  // Without terms the answer is -1, even though a constant of 5 is given: a caller with an empty
  // list has to deal with the constant itself.
  ASSERT_EQ(buildweightedsum(env, pm, g(), 0, terms, weights, &out, order.data(), &len, 5, nullptr), 0);
  EXPECT_EQ(out, -1);
  // One term with weight 1 and no constant needs no node, so the term comes back unchanged and
  // nothing is added to the order.
  ASSERT_EQ(buildweightedsum(env, pm, g(), 1, terms, weights, &out, order.data(), &len, 0, nullptr), 0);
  EXPECT_EQ(out, col(0));
  EXPECT_EQ(len, 0);
  ASSERT_EQ(buildweightedsum(env, pm, g(), 2, terms, weights, &out, order.data(), &len, 3, nullptr), 0);
  EXPECT_EQ(show(out), "(3 + ((2 * x1) + x0))");
  // The term list is overwritten: the entry for x1 now names the node 2 x1. Callers can't count on
  // their input ids afterwards.
  EXPECT_EQ(show(terms[1]), "(2 * x1)");
  ASSERT_EQ(len, 3);  // 2 x1, the sum, 3 + sum: each after its children
  EXPECT_EQ(order[2], out);

  int32_t factors[2] = {col(2), col(3)};
  ASSERT_EQ(buildscaledproduct(env, pm, g(), 1, factors, &out, order.data(), &len, 1, nullptr), 0);
  EXPECT_EQ(out, col(2));
  ASSERT_EQ(buildscaledproduct(env, pm, g(), 2, factors, &out, order.data(), &len, -2, nullptr), 0);
  EXPECT_EQ(show(out), "(-2 * (x2 * x3))");

  struct Q {
    // An id of -1 marks an absent side, for which b or d stands instead. With x0 over nothing and
    // d = 4 the factor is 1 / 4 = 0.25.
    int num, den;
    double b, d;
    std::string want;
  } qs[] = {
      {col(0), col(1), 2, 4, "(x0 / x1)"},  // factors apply to absent sides only
      {-1, col(1), 2, 4, "(2 * pow(x1, -1))"},
      {col(0), -1, 2, 4, "(0.25 * x0)"},
      {col(0), -1, 1, 1, "pow(x0, 1)"},  // a column comes back as a node
  };
  for (const Q &q : qs) {
    ASSERT_EQ(buildquotient(env, pm, g(), q.num, q.den, &out, order.data(), &len, q.b, q.d, nullptr), 0);
    EXPECT_EQ(show(out), q.want);
  }
  // The constant 1 as the power 0 of a node the DAG keeps.
  ASSERT_EQ(buildquotient(env, pm, g(), -1, -1, &out, order.data(), &len, 2, 4, nullptr), 0);
  // With both sides absent the value is b / d = 2 / 4 = 0.5. A product node needs a child, so the
  // constant is carried as 0.5 times a power that equals 1.
  const NlDagNode *half = at(out);
  EXPECT_EQ(half->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(half->param, 0.5);
  const NlDagNode *one = at(half->children[0]);
  EXPECT_EQ(one->kind, NLDAG_POW);
  EXPECT_EQ(one->param, 0);
  EXPECT_EQ(one->children[0], g()->order[0]);
}

TEST_F(NlDagTermBuilders, NegativePowerFactorsAreClassified) {
  makebox(1, 10);
  add(Y(0), '=', N(OP_MULTIPLY, {N(OP_POW, {V(0), C(-2)}), N(OP_POW, {V(1), C(-2.5)}), N(OP_POW, {V(2), C(-1)}),
                                 N(OP_POW, {V(3), C(2)})}));
  ASSERT_EQ(build(), 0);
  const NlDagNode *r = rootof(Y(0));
  ASSERT_EQ(r->nchildren, 4);
  // The bounds are set by hand so that each factor tests one condition: a known sign, an integral
  // exponent, a known sign from above, and a negative exponent.
  at(r->children[0])->lb = 0;  // x0^-2 >= 0
  at(r->children[1])->lb = 0;  // not integral
  at(r->children[2])->ub = 0;  // x2^-1 <= 0, sign-definite
  at(r->children[3])->lb = 0;  // positive exponent
  int nn = 0, nd = 0;
  double nw[4], de[4];
  int32_t ni[4], di[4];
  int moved[4];
  // The counts and lists carry on from factor to factor. A factor that moves adds its base and
  // positive exponent to the denominator lists; one that stays goes to the numerator lists as a
  // whole node with exponent 1.
  for (int k = 0; k < 4; k++) moved[k] = classifynegpowfactor(pm, g(), r->children[k], &nn, &nd, nw, ni, de, di);
  EXPECT_EQ(moved[0], 1);
  EXPECT_EQ(moved[1], 0);
  EXPECT_EQ(moved[2], 1);
  EXPECT_EQ(moved[3], 0);
  ASSERT_EQ(nd, 2);
  EXPECT_EQ(di[0], col(0));
  EXPECT_EQ(de[0], 2);
  EXPECT_EQ(di[1], col(2));
  EXPECT_EQ(de[1], 1);
  ASSERT_EQ(nn, 2);
  EXPECT_EQ(ni[0], r->children[1]);
  EXPECT_EQ(nw[0], 1);
}

// Removing a slot moves the last child into it, with its back position.
TEST_F(NlDagTermBuilders, RemovedChildSlotTakesTheLast) {
  makebox(1, 10);
  add(Y(0), '=', N(OP_PLUS, {V(0), N(OP_SIN, {V(1)}), N(OP_COS, {V(2)})}));
  ASSERT_EQ(build(), 0);
  NlDagNode *r = at(rootof(Y(0))->id);
  ASSERT_EQ(r->nchildren, 3);
  int cosid = r->children[2];
  ASSERT_GE(cosid, 0);
  // Slot 0 holds the column x0. The COS node moves from slot 2 into it, and its back position must
  // change from 2 to 0, or later edits through the parent list would reach the wrong slot.
  nldagremovechild(g()->nodes, r, 0, nullptr, 1);
  ASSERT_EQ(r->nchildren, 2);
  EXPECT_EQ(r->children[0], cosid);
  const NlDagNode *c = at(cosid);
  EXPECT_EQ(c->parents[r->childpos[0]], r->id);
  EXPECT_EQ(c->parentpos[r->childpos[0]], 0);
  checkdag();
}

// ---- Values after rounds of every pass -------------------------------------------------------

// Random expressions built from the patterns of the passes, evaluated at a
// point inside the column bounds where every intermediate value is tame.
class PatternExpr {
 public:
  explicit PatternExpr(uint64_t seed) : rng_(seed) {}
  T next(int depth) { return gen(depth); }

 private:
  std::mt19937_64 rng_;
  // Both ends are included. The engine's sequence is fixed by the standard, but the mapping of the
  // distribution is not, so the trees for a given seed may differ between standard libraries.
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  template <size_t K> double choose(const double (&v)[K]) { return v[pick(0, K - 1)]; }

  T gen(int d) {
    // A tree ends in a column at depth 0, and with a chance of 1 in 7 before that, which gives a
    // mix of shallow and deep trees.
    if (d <= 0 || pick(0, 6) == 0) return V(pick(0, X - 1));
    // The values sit on both sides of the passes' conditions: the neutral 0 and 1, 1.0000001 close
    // to neutral, and 1e7 as a large factor.
    static const double consts[] = {0, 1, 2, -1, 3, 0.5, 1e7, 1.0000001};
    static const double exps[] = {1, 2, 3, -1, -2, 0.5, -3};
    static const double qs[] = {2, 0.5, 3, -1};
    // Drawn once and used several times in a pattern, so that the same subexpression turns up as
    // the equal base or the common divisor that the passes look for.
    T u = gen(d - 1);
    switch (pick(0, 17)) {
      case 0: return N(OP_PLUS, {u, C(choose(consts))});
      case 1: return N(OP_MULTIPLY, {C(choose(consts)), u});
      case 2: return N(OP_POW, {u, C(choose(exps))});
      case 3: return N(OP_EXP, {N(OP_LOG, {u})});
      case 4: return N(OP_LOG, {N(OP_EXP, {u})});
      case 5: {
        // The exponents q and 1 / q multiply to 1. With q = 2 this is |u|, so a pass that reduces
        // it to u without knowing the sign changes the value.
        double q = choose(qs);
        return N(OP_POW, {N(OP_POW, {u, C(q)}), C(1 / q)});
      }
      case 6:
        return N(OP_PLUS, {N(OP_MULTIPLY, {C(choose(consts)), u}), N(OP_MULTIPLY, {C(choose(consts)), u}), gen(d - 1)});
      case 7: return N(OP_MULTIPLY, {u, N(OP_POW, {u, C(choose(exps))}), gen(d - 1)});
      case 8: return N(OP_DIVIDE, {gen(d - 1), u});
      case 9: return N(OP_DIVIDE, {N(OP_PLUS, {C(3), N(OP_MULTIPLY, {C(2), u})}), N(OP_MULTIPLY, {C(4), u})});
      case 10:
        return N(OP_DIVIDE, {N(OP_PLUS, {gen(d - 1), N(OP_MULTIPLY, {C(2), u}), C(3)}), N(OP_MULTIPLY, {C(4), u})});
      case 11:
        return N(OP_MULTIPLY, {gen(d - 1), N(OP_DIVIDE, {u, gen(d - 1)}), N(OP_DIVIDE, {gen(d - 1), u})});
      case 12: return N(OP_POW, {N(OP_DIVIDE, {u, gen(d - 1)}), C(choose(exps))});
      case 13: return N(OP_MULTIPLY, {gen(d - 1), N(OP_POW, {u, C(choose(exps))})});
      case 14:
        return N(OP_DIVIDE, {N(OP_MULTIPLY, {C(2), N(OP_POW, {u, C(-1)})}),
                             N(OP_MULTIPLY, {C(3), N(OP_POW, {gen(d - 1), C(-2)})})});
      case 15: return N(OP_MULTIPLY, {C(choose(consts)), N(OP_PLUS, {u, gen(d - 1)})});
      case 16:
        return pick(0, 1) ? N(OP_PLUS, {u, N(OP_PLUS, {gen(d - 1), gen(d - 1)})})
                          : N(OP_MULTIPLY, {u, N(OP_MULTIPLY, {gen(d - 1), gen(d - 1)})});
      default: return N(OP_DIVIDE, {u, N(OP_DIVIDE, {gen(d - 1), gen(d - 1)})});
    }
  }
};

// The tree's value at x, with *tame false when some intermediate value is
// undefined, large, or a divisor, logarithm argument or base of a negative
// power close to 0; *scale gets the largest intermediate magnitude.
double evaltree(const T &t, const std::vector<double> &x, bool *tame, double *scale) {
  if (t.op == OP_CONSTANT) return t.d;
  if (t.op == OP_VARIABLE) return x[static_cast<size_t>(t.d)];
  std::vector<double> a;
  // All children are evaluated even after one has proved untame. The flag is only ever cleared, so
  // one bad value anywhere rejects the whole tree.
  for (const T &k : t.kids) a.push_back(evaltree(k, x, tame, scale));
  // Near 0 these operations magnify rounding errors, and a rewritten form could differ by more
  // than the tolerance without being wrong.
  if (t.op == OP_DIVIDE && std::fabs(a[1]) < 0.05) *tame = false;
  if (t.op == OP_LOG && a[0] < 0.05) *tame = false;
  if (t.op == OP_POW && a[1] < 0 && std::fabs(a[0]) < 0.05) *tame = false;
  double v = applyopcode(t.op, static_cast<int>(a.size()), a.data());
  // The finiteness test is needed apart from the size test, because a comparison with NaN is false
  // and would let it pass.
  if (!std::isfinite(v) || std::fabs(v) > 1e8) *tame = false;
  *scale = std::max(*scale, std::fabs(v));
  return v;
}

using NlDagSimplRoundTrip = SimplTest;

TEST_F(NlDagSimplRoundTrip, EveryPassKeepsTheValues) {
  const Pass cycle[] = {removeneutralops, removenldagchains, simplifyplusmult, pullmultsintosums,
                        splitdividesum,   pulloutdivide,     negpowstodivide};
  // Positive, mixed and negative columns in turn, so that rewrites which depend on a sign are
  // tried both where they hold and where they must be refused.
  const double boxes[][2] = {{0.5, 2}, {-2, 2}, {-2, -0.5}};
  int compared = 0, rewrites = 0;
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    const double *box = boxes[trial % 3];
    makebox(box[0], box[1]);
    PatternExpr gen(1000 + trial);
    std::vector<double> x(2 * X, 0.0);
    for (int j = 0; j < X; j++) x[j] = std::uniform_real_distribution<double>(box[0], box[1])(rng);
    std::map<int, double> want, scale;
    for (int k = 0; k < X; k++) {
      for (int attempt = 0; attempt < 50; attempt++) {
        T t = gen.next(4);
        bool tame = true;
        double s = 1;
        double v = evaltree(t, x, &tame, &s);
        // A bare column is no expression to simplify and is drawn again. If all 50 attempts fail,
        // the result column simply stays without a constraint.
        if (!tame || t.op == OP_VARIABLE) continue;
        add(Y(k), '=', t);
        want[Y(k)] = v;
        scale[Y(k)] = s;
        // The result columns take their values at the point too, so that rows linking y to another
        // column can be checked there.
        x[Y(k)] = v;
        break;
      }
    }
    ASSERT_EQ(build(), 0);
    // Rows from here on are the ones written for links.
    int rows = pm->nrows;
    // Bounds propagation would find: even powers and powers of positive
    // bases are nonnegative.
    for (int i = 0; i < g()->norder; i++) {
      NlDagNode *n = at(g()->order[i]);
      bool even = std::fmod(std::fabs(n->param), 2.0) == 0;
      // Only true bounds may be added here, as the passes act on them. They let the rewrites that
      // ask for a sign-definite power take place.
      if (n->kind == NLDAG_POW && (even || nldagchildlb(pm, g(), n->children[0]) > 0)) n->lb = std::max(n->lb, 0.0);
    }
    // Later rounds meet shapes that earlier passes have created, such as products by 1 or powers
    // with exponent 1.
    for (int round = 0; round < 3; round++)
      for (Pass p : cycle) {
        rewrites += run(p);
        // An ASSERT that fails in checkdag() leaves that function alone. Without this test the
        // next pass would run on a broken DAG.
        if (HasFatalFailure()) return;
      }
    ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    for (int k = 0; k < pm->nnlconstrs; k++) {
      const NlConstr *c = pm->nlconstrs[k];
      // Checked before want is indexed: operator[] would insert a missing column, compare with 0
      // and change the size used in the count below.
      ASSERT_EQ(want.count(c->resvar), 1u);
      double f = 0;
      ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), x.data(), &f), 0);
      // The tolerance grows with the largest intermediate value, not with the result, since
      // cancellation leaves errors of that size: a scale of 1e6 allows about 1e-3.
      EXPECT_NEAR(f, want[c->resvar], 1e-9 * (1 + scale[c->resvar])) << "column " << c->resvar;
      compared++;
    }
    // Links written as rows a - b (sense) 0 hold at the point.
    for (int r = rows; r < pm->nrows; r++) {
      double act = 0;
      for (const auto &[j, a] : rowof(pm, r)) act += a * x[j];
      if (pm->sense[r] == '=') EXPECT_NEAR(act, 0, 1e-9 * (1 + std::fabs(x[rowof(pm, r)[0].first])));
      else EXPECT_LE(act, 1e-9);
      compared++;
    }
    // Each expression must end up as exactly one record or one row, so none is lost or written
    // twice.
    EXPECT_EQ(pm->nnlconstrs + (pm->nrows - rows), static_cast<int>(want.size()));
  }
  // Guards against a test that passes by doing nothing: 60 trials with up to four expressions each
  // must yield enough comparisons, and the passes enough rewrites.
  EXPECT_GT(compared, 150);
  EXPECT_GT(rewrites, 300);
}

}  // namespace
