// The clean-up passes of the expression-DAG presolve: equal nodes made
// while the sharing tables were off are merged, and a large DAG that is
// mostly deleted is renumbered, both keeping every value the DAG defines.
#include <cmath>
#include <random>

#include "../nonlinear/nlrandexpr.h"

#include "nldagfixture.h"
#include "nonlinear/nldagdriver.h"

namespace {

using namespace nldagtest;

using NlDagDriver = NlDagFixture;

// The value of every record written back from the DAG at x, by result
// column.
std::map<int, double> written(Env *env, PresolveModel *pm, std::vector<double> x) {
  std::map<int, double> out;
  EXPECT_EQ(nldagtonlconstrs(env, pm, nullptr), 0);
  for (int pass = 0; pass < 2; pass++)  // records may read each other's result columns
    for (int k = 0; k < pm->nnlconstrs; k++) {
      double f = 0;
      EXPECT_EQ(evalnlexprat(env, nlconstrexpr(pm->nlconstrs[k]), x.data(), &f), 0);
      out[pm->nlconstrs[k]->resvar] = f;
      x[pm->nlconstrs[k]->resvar] = f;
    }
  return out;
}

TEST_F(NlDagDriver, EqualNodesMergeIntoTheEarlierOne) {
  make();
  add(Y(0), '=', N(OP_EXP, {V(0)}));
  ASSERT_EQ(build(), 0);
  NlDag *d = pm->nldag;
  // Without tables a second exp(x0) is a new node; y1 = 2 exp(x0) uses it.
  nldagfreetables(E(h), d);
  int e2 = -1, m = -1;
  ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_EXP, '<', Y(2), col(0), 0, 0.0, 0, &e2, nullptr), 0);
  ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_MULTIPLY, '=', Y(1), e2, 1, 2.0, 0, &m, nullptr), 0);
  ASSERT_EQ(d->nnodes, 3);
  d->order[d->norder++] = e2;
  d->order[d->norder++] = m;
  ASSERT_EQ(mergenldagduplicates(E(h), d, 1.0, nullptr), 0);
  EXPECT_EQ(d->norder, 2);
  EXPECT_EQ(d->nodes[e2]->state, NLDAG_DELETED);
  EXPECT_EQ(d->kindcount[NLDAG_EXP], 1);
  EXPECT_EQ(d->nodes[m]->children[0], 0);  // now over the first exp
  // y2 <= exp(x0) joined the first node: as a link to its equation.
  EXPECT_EQ(d->nodes[e2]->nout, 0);
  ASSERT_EQ(d->nlinks, 1);
  EXPECT_EQ(d->linksense[0], '<');
  std::vector<double> x(2 * X, 0.0);
  x[0] = 0.3;
  std::map<int, double> v = written(E(h), pm, x);
  EXPECT_NEAR(v[Y(0)], std::exp(0.3), 1e-15);
  EXPECT_NEAR(v[Y(1)], 2 * std::exp(0.3), 1e-15);
  EXPECT_EQ(v.count(Y(2)), 0u);  // a row now: y2 - y0 <= 0
}

// 10,000 nodes of which 9,999 are deleted: renumbered to the one kept,
// with the order, the roots and the children following.
TEST_F(NlDagDriver, CompactionRenumbersALargeMostlyDeletedDag) {
  make();
  add(Y(0), '=', N(OP_SIN, {V(1)}));
  ASSERT_EQ(build(), 0);
  NlDag *d = pm->nldag;
  nldagfreetables(E(h), d);
  for (int k = 0; k < 9999; k++) {
    int id = -1;
    ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_MULTIPLY, '=', -1, 0, 1, 2.0 + k, 0, &id, nullptr), 0);
    d->order[d->norder++] = id;
  }
  // A node made last over the sin node, with a result: it must survive.
  int top = -1;
  ASSERT_EQ(nldagunary(E(h), pm, d, NLDAG_POW, '=', Y(1), 0, 1, 2.0, 0, &top, nullptr), 0);
  d->order[d->norder++] = top;
  ASSERT_EQ(nldagendpass(E(h), d, nullptr, 0, 1, "test", nullptr, 1.0), 0);
  ASSERT_EQ(d->ndeleted, 9999);
  ASSERT_EQ(d->nnodes, 10001);
  ASSERT_EQ(compactnldag(E(h), d, 1.0, nullptr), 0);
  EXPECT_EQ(d->nnodes, 2);
  EXPECT_EQ(d->ndeleted, 0);
  EXPECT_EQ(d->norder, 2);
  EXPECT_EQ(d->order[0], 0);
  EXPECT_EQ(d->order[1], 1);
  EXPECT_EQ(d->nodes[1]->id, 1);
  EXPECT_EQ(d->nodes[1]->kind, NLDAG_POW);
  EXPECT_EQ(d->nodes[1]->children[0], 0);
  ASSERT_EQ(d->nodes[0]->nparents, 1);
  EXPECT_EQ(d->nodes[0]->parents[0], 1);
  std::vector<double> x(2 * X, 0.0);
  x[1] = 0.7;
  std::map<int, double> v = written(E(h), pm, x);
  EXPECT_NEAR(v[Y(0)], std::sin(0.7), 1e-15);
  EXPECT_NEAR(v[Y(1)], std::sin(0.7) * std::sin(0.7), 1e-15);
}

// Below 10,000 nodes, or with fewer than half deleted, nothing moves.
TEST_F(NlDagDriver, SmallDagsAreNotCompacted) {
  make();
  add(Y(0), '=', N(OP_SIN, {V(1)}));
  ASSERT_EQ(build(), 0);
  NlDag *d = pm->nldag;
  d->ndeleted = 0;
  ASSERT_EQ(compactnldag(E(h), d, 1.0, nullptr), 0);
  EXPECT_EQ(d->nnodes, 1);
}

// The whole rewrite of the driver on random expressions: every record
// written back gives its result column the value the original record gave,
// at points inside the column box.
TEST_F(NlDagDriver, RewriteKeepsEveryValue) {
  int compared = 0, rewritten = 0, linkrows = 0;
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    make(-2, 2);
    nltest::RandomExpr gen(500 + trial, X);
    std::vector<double> x;
    for (int k = 0; k < X; k++) {
      nltest::ExprArrays e = gen.next(3, &x);
      bool usable = true;
      for (int j = 0; j < e.n(); j++) {
        if (e.op[j] == OP_POWCONSTEXP || e.op[j] == OP_POWCONSTBASE) e.op[j] = OP_POW;
        if (e.op[j] == OP_POW) {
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
    // Result columns free, so that no rewrite may lean on their bounds.
    for (int k = 0; k < X; k++) {
      ASSERT_EQ(TVKsetdblattrelement(h, "LB", Y(k), -1e30), 0);
      ASSERT_EQ(TVKsetdblattrelement(h, "UB", Y(k), 1e30), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_EQ(prepsplitnlexprs(E(h), pm, 0, nullptr), 0);
    std::vector<NlConstr *> before;
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    if (pm->nldag) {
      int nodes = pm->nldag->nnodes;
      ASSERT_EQ(rewritenldag(E(h), pm, nullptr), 0);
      rewritten += pm->nldag->nnodes != nodes || pm->nldag->ndeleted > 0;
    }
    int rows = pm->nrows;
    ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    std::mt19937 rng(trial);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int point = 0; point < 200; point++) {
      std::vector<double> v(2 * X, 0.0);
      for (int j = 0; j < X; j++) v[j] = u(rng);
      std::map<int, double> want;
      for (NlConstr *c : before) {
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        want[c->resvar] = f;
        v[c->resvar] = f;
      }
      for (int k = 0; k < pm->nnlconstrs; k++) {
        const NlConstr *c = pm->nlconstrs[k];
        if (!want.count(c->resvar) || !nlconstrisexpr(c)) continue;
        double f = 0, g = want[c->resvar];
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        if (!std::isfinite(g) || std::fabs(g) > 1e8) continue;
        compared++;
        EXPECT_NEAR(f, g, 1e-7 * (1 + std::fabs(g))) << "column " << c->resvar;
      }
      // The rows that links became hold where the original records do.
      for (int r = rows; r < pm->nrows; r++) {
        double act = 0;
        for (const auto &[j, a] : rowof(pm, r)) act += a * v[j];
        double tol = 1e-7 * (1 + std::fabs(act));
        if (pm->sense[r] == '=') {
          EXPECT_NEAR(act, pm->rhs[r], tol);
        } else {
          EXPECT_LE(act, pm->rhs[r] + tol);
        }
        linkrows++;
      }
    }
    for (NlConstr *c : before) freenlconstr(E(h), &c);
  }
  EXPECT_GT(compared, 10000);
  EXPECT_GT(rewritten, 10);
  RecordProperty("compared", compared);
  RecordProperty("rewritten", rewritten);
  RecordProperty("linkrows", linkrows);
}

}  // namespace
