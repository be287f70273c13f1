// Common factors of quotients cancelled, constants placed around the
// univariate functions and signomials reformulated over the expression DAG:
// the shapes each rewrite leaves (written as kind[param](children)), the
// DAG's consistency after every pass, and a round trip whose written
// records must give the values of the original records at random points.
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nldagfixture.h"
#include "nonlinear/nldagcoef.h"

namespace {

using namespace nldagtest;

using Pass = int (*)(Env *, PresolveModel *, int *, double *);

struct NlDagCoefTest : NlDagFixture {
  std::vector<NlConstr *> before;
  std::vector<double> lo = std::vector<double>(X, -2), hi = std::vector<double>(X, 2);

  void TearDown() override {
    for (NlConstr *c : before) freenlconstr(E(h), &c);
    NlDagFixture::TearDown();
  }
  // Builds the DAG of the queued records and keeps a copy of them.
  void buildkeep() {
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      ASSERT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    ASSERT_EQ(buildnldag(E(h), pm, nullptr), 0);
    ASSERT_NE(pm->nldag, nullptr);
  }
  // Column j's bounds in the working model and in the sampling box.
  void bound(int j, double l, double u) {
    pm->lb[j] = lo[j] = l;
    pm->ub[j] = hi[j] = u;
  }
  NlDagNode *mut(const NlDagNode *n) { return pm->nldag->nodes[n->id]; }
  int run(Pass pass) {
    int count = 0;
    double work = 0;
    EXPECT_EQ(pass(E(h), pm, &count, &work), 0);
    if (count > 0) {
      EXPECT_GT(work, 0);
      // Rewritten nodes make the sharing tables stale: they must be gone.
      EXPECT_EQ(dag()->unarytable, nullptr);
      EXPECT_EQ(dag()->narytable, nullptr);
    }
    checkdag();
    return count;
  }

  std::string shape(int id) const {
    if (id < 0) {
      int j = col(id);
      return j < X ? "x" + std::to_string(j) : "y" + std::to_string(j - X);
    }
    const NlDagNode *n = node(id);
    std::string s = nldagkindname(n->kind);
    bool param = n->nchildren == 1 && n->kind != NLDAG_EXP && n->kind != NLDAG_LOG && n->kind != NLDAG_SIN;
    if (param) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "[%g]", n->param);
      s += buf;
    }
    s += "(";
    for (int k = 0; k < n->nchildren; k++) s += (k ? "," : "") + shape(n->children[k]);
    return s + ")";
  }
  std::string shapeof(int y) const {
    const NlDagNode *r = rootof(y);
    return r ? shape(r->id) : "none";
  }

  // Order lists every live node once after its node children; the cross
  // positions match; kindcount counts the order list.
  void checkdag() {
    const NlDag *d = dag();
    std::vector<int> pos(d->nnodes, -1), kinds(NLDAG_NKINDS, 0);
    for (int i = 0; i < d->norder; i++) {
      const NlDagNode *n = node(d->order[i]);
      ASSERT_EQ(n->state, NLDAG_LIVE) << n->id;
      ASSERT_EQ(pos[n->id], -1) << "listed twice: " << n->id;
      pos[n->id] = i;
      kinds[n->kind]++;
    }
    for (int k = 0; k < NLDAG_NKINDS; k++) EXPECT_EQ(d->kindcount[k], kinds[k]) << nldagkindname(k);
    for (int i = 0; i < d->norder; i++) {
      const NlDagNode *n = node(d->order[i]);
      EXPECT_TRUE(n->nparents > 0 || n->nout > 0) << "unused node " << n->id;
      for (int k = 0; k < n->nchildren; k++) {
        int c = n->children[k];
        if (c < 0) continue;
        ASSERT_GE(pos[c], 0) << "child not in order: " << c;
        EXPECT_LT(pos[c], i) << "child after parent: " << c;
        const NlDagNode *cn = node(c);
        ASSERT_LT(n->childpos[k], cn->nparents);
        EXPECT_EQ(cn->parents[n->childpos[k]], n->id);
        EXPECT_EQ(cn->parentpos[n->childpos[k]], k);
      }
      for (int e = 0; e < n->nparents; e++) {
        const NlDagNode *p = node(n->parents[e]);
        EXPECT_EQ(p->state, NLDAG_LIVE) << "parent " << p->id << " of " << n->id;
        EXPECT_EQ(p->children[n->parentpos[e]], n->id);
      }
    }
  }

  // Writes the DAG back and compares every written record with the record
  // it came from at random points of the sampling box.
  void roundtrip(int npoints = 40) {
    ASSERT_EQ(nldagtonlconstrs(E(h), pm, nullptr), 0);
    std::mt19937 rng(7);
    int compared = 0;
    for (int t = 0; t < npoints; t++) {
      std::vector<double> v(2 * X, 0.0);
      for (int j = 0; j < X; j++) v[j] = std::uniform_real_distribution<double>(lo[j], hi[j])(rng);
      std::map<int, double> want;
      for (NlConstr *c : before) {
        double f = 0;
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        want[c->resvar] = v[c->resvar] = f;
      }
      for (int k = 0; k < pm->nnlconstrs; k++) {
        const NlConstr *c = pm->nlconstrs[k];
        ASSERT_EQ(want.count(c->resvar), 1u);
        double f = 0, g = want[c->resvar];
        ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f), 0);
        if (!std::isfinite(g)) continue;
        compared++;
        EXPECT_NEAR(f, g, 1e-9 * (1 + std::fabs(g))) << "column " << c->resvar << " at point " << t;
      }
    }
    EXPECT_GT(compared, npoints / 2);
  }
};

// ---- Common factors of quotients ------------------------------------------------

T pw(T base, double p) { return N(OP_POW, {std::move(base), C(p)}); }
T mul(std::vector<T> k) { return N(OP_MULTIPLY, std::move(k)); }
T dv(T a, T b) { return N(OP_DIVIDE, {std::move(a), std::move(b)}); }

using CancelCommonFactors = NlDagCoefTest;

// x0 > 0 and x3 < 0 cancel; x1 and x2 range over 0 and never do.
TEST_F(CancelCommonFactors, ShapesOfTheCancelledQuotients) {
  struct Case {
    T expr;
    const char *want;
    int changed;
  } cases[] = {
      {dv(mul({V(0), V(1)}), mul({V(0), V(2)})), "DIVIDE(x1,x2)", 1},
      {dv(mul({pw(V(0), 2), V(1)}), mul({pw(V(0), 3), V(2)})), "DIVIDE(x1,MULTIPLY(x0,x2))", 1},
      {dv(pw(V(0), 3), V(0)), "POW[2](x0)", 1},
      {dv(V(3), mul({V(3), V(1)})), "POW[-1](x1)", 1},
      {dv(mul({C(2), V(0), V(1)}), mul({C(3), V(0)})), "MULTIPLY[0.333333](MULTIPLY[2](x1))", 1},
      {dv(pw(mul({V(0), V(1)}), 2), V(0)), "MULTIPLY(POW[2](x1),x0)", 1},
      {dv(pw(mul({V(0), V(1)}), 2), pw(V(0), 3)), "DIVIDE(POW[2](x1),x0)", 1},
      {dv(mul({V(1), pw(V(0), 2)}), pw(V(0), 2)), "POW[1](x1)", 1},
      {dv(mul({V(3), V(1)}), V(3)), "POW[1](x1)", 1},
      // Left alone: a range over 0, a non-integral power, no common factor.
      {dv(mul({V(1), V(2)}), mul({V(1), V(0)})), "DIVIDE(MULTIPLY(x1,x2),MULTIPLY(x1,x0))", 0},
      {dv(pw(V(0), 0.5), V(0)), "DIVIDE(POW[0.5](x0),x0)", 0},
      {dv(mul({V(0), V(1)}), V(2)), "DIVIDE(MULTIPLY(x0,x1),x2)", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    make();
    add(Y(0), '=', c.expr);
    buildkeep();
    bound(0, 0.5, 3);
    bound(3, -3, -0.5);
    EXPECT_EQ(run(cancelcommonfactors), c.changed);
    EXPECT_EQ(shapeof(Y(0)), c.want);
    roundtrip();
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
}

// A node factor cancels when its node range excludes 0: sin(x1) after
// its bounds were tightened, the same node x1^0.5 on both sides.
TEST_F(CancelCommonFactors, NodeFactorsNeedASignedRange) {
  for (double slb : {-1.0, 0.1}) {
    SCOPED_TRACE(slb);
    make();
    add(Y(0), '=', dv(mul({N(OP_SIN, {V(1)}), V(2)}), N(OP_SIN, {V(1)})));
    add(Y(1), '=', dv(mul({pw(V(0), 0.5), V(2)}), pw(V(0), 0.5)));
    buildkeep();
    bound(0, 0.5, 3);
    bound(1, 0.2, 3);
    const NlDagNode *s = child(rootof(Y(0)), 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, NLDAG_SIN);
    mut(s)->lb = slb;
    const NlDagNode *p = child(rootof(Y(1)), 1);
    ASSERT_EQ(p->kind, NLDAG_POW);
    mut(p)->lb = slb;
    int changed = run(cancelcommonfactors);
    if (slb > 0) {
      EXPECT_EQ(changed, 2);
      EXPECT_EQ(shapeof(Y(0)), "POW[1](x2)");
      EXPECT_EQ(shapeof(Y(1)), "POW[1](x2)");
    } else {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(shapeof(Y(0)), "DIVIDE(MULTIPLY(SIN(x1),x2),SIN(x1))");
    }
    roundtrip();
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
  }
}

// Quotients inside larger expressions and shared between records: the
// parents take the cancelled form and every value stays.
TEST_F(CancelCommonFactors, ParentsAndSharedQuotientsKeepTheirValues) {
  make();
  T q = dv(mul({pw(V(0), 2), V(1), V(0)}), mul({pw(V(0), 3), V(2)}));
  add(Y(0), '=', N(OP_PLUS, {N(OP_SIN, {q}), V(3)}));
  add(Y(1), '<', q);
  add(Y(2), '=', dv(pw(mul({V(0), V(3), V(1)}), 3), mul({pw(V(0), 2), pw(V(3), 4)})));
  add(Y(3), '=', dv(mul({C(4), V(0)}), mul({C(0.5), V(0)})));
  buildkeep();
  bound(0, 0.5, 3);
  bound(3, 1, 2);
  EXPECT_EQ(run(cancelcommonfactors), 3);
  // x0^2 x1 x0 / (x0^3 x2): one occurrence, x0^2, cancels per pass.
  EXPECT_EQ(shapeof(Y(1)), "DIVIDE(MULTIPLY(x1,x0),MULTIPLY(x0,x2))");
  const NlDagNode *s = child(rootof(Y(0)), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, NLDAG_SIN);
  EXPECT_EQ(s->children[0], rootof(Y(1))->id);
  // (x0 x3 x1)^3 / (x0^2 x3^4): only the first common factor, x0, goes;
  // its surplus power stays outside the cube.
  EXPECT_EQ(shapeof(Y(2)), "DIVIDE(MULTIPLY(POW[3](MULTIPLY(x3,x1)),x0),POW[4](x3))");
  // 4 x0 / (0.5 x0): the constant 8 as a power 0 of a node.
  const NlDagNode *r = rootof(Y(3));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, NLDAG_MULTIPLY);
  EXPECT_EQ(r->param, 8);
  ASSERT_NE(child(r, 0), nullptr);
  EXPECT_EQ(child(r, 0)->kind, NLDAG_POW);
  EXPECT_EQ(child(r, 0)->param, 0);
  roundtrip();
}

// Random quotients of products and powers over signed and unsigned
// columns, cancelled twice over (as two cycles would), then every other
// pass of this file: the DAG stays consistent and every value stays.
struct RandomQuotient {
  std::mt19937 rng;
  explicit RandomQuotient(unsigned seed) : rng(seed) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  T factor() {
    static const int cols[] = {0, 3, 1};
    T base = V(cols[pick(3)]);
    switch (pick(5)) {
      case 0: return pw(base, 2 + pick(2));
      case 1: return pw(V(0), 0.5);
      case 2: return N(OP_SIN, {V(2)});
      default: return base;
    }
  }
  T side() {
    std::vector<T> k;
    int n = 1 + pick(3);
    for (int i = 0; i < n; i++) k.push_back(factor());
    if (pick(3) == 0) k.push_back(C(0.5 + pick(4)));
    T prod = k.size() == 1 ? k[0] : mul(k);
    return pick(4) == 0 && k.size() > 1 ? pw(prod, 2 + pick(2)) : prod;
  }
  T expr() {
    T q = dv(side(), side());
    return pick(3) == 0 ? N(OP_PLUS, {pw(q, 2), V(2)}) : q;
  }
};

TEST_F(CancelCommonFactors, RandomQuotientsKeepTheirValues) {
  int changed = 0;
  for (unsigned trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    RandomQuotient gen(trial);
    make();
    for (int k = 0; k < X; k++) add(Y(k), k == 1 ? '<' : '=', gen.expr());
    buildkeep();
    bound(0, 0.5, 2);
    bound(3, -2, -0.5);
    for (Pass pass : {cancelcommonfactors, cancelcommonfactors, adjustcoefsprep, adjustnldagcoefs, reformsignomials})
      changed += run(pass);
    roundtrip(20);
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
  EXPECT_GT(changed, 60);
}

TEST_F(CancelCommonFactors, NothingWithoutQuotients) {
  make();
  add(Y(0), '=', mul({V(0), pw(V(1), 2)}));
  buildkeep();
  int nnodes = dag()->nnodes, norder = dag()->norder;
  EXPECT_EQ(run(cancelcommonfactors), 0);
  EXPECT_EQ(dag()->nnodes, nnodes);
  EXPECT_EQ(dag()->norder, norder);
  EXPECT_NE(dag()->unarytable, nullptr);  // the sharing tables stay valid
}

// The exponent with which a factor occurs, in each shape the search knows.
TEST_F(CancelCommonFactors, FactorExponents) {
  make();
  add(Y(0), '=', mul({pw(V(0), 3), V(1), N(OP_SIN, {V(2)})}));
  add(Y(1), '=', pw(mul({V(0), V(1)}), 2));
  add(Y(2), '=', pw(V(2), 4));
  buildkeep();
  const NlDagNode *prod = rootof(Y(0)), *pp = rootof(Y(1)), *p4 = rootof(Y(2));
  int sinid = prod->children[2];
  ASSERT_GE(sinid, 0);
  struct Case {
    int e, f;
    double want;
  } cases[] = {{prod->id, -2, 3}, {prod->id, -3, 1},      {prod->id, sinid, 1}, {prod->id, -4, 0},
               {pp->id, -2, 2},   {pp->id, -3, 2},        {pp->id, -4, 0},      {p4->id, -4, 4},
               {p4->id, p4->id, 1}, {-3, -3, 1},          {-3, -2, 0}};
  std::vector<int32_t> marks(dag()->nnodes + 2 * X + 10, 0), marked(marks.size());
  for (const Case &c : cases) {
    int nmarked = 0, found = c.f;
    double e = -1;
    findcommonfactor(pm, dag(), c.e, marks.data(), marked.data(), &nmarked, CF_MATCH, &found, 1, &e,
                     dag()->nnodes + 5, nullptr);
    EXPECT_EQ(e, c.want) << c.e << " " << c.f;
  }
  // Mark the product, then search x2^4 and (x0 x1)^2: x2 is not a factor
  // of the product (only sin(x2) is), x0 is once its range is signed.
  int nmarked = 0, found = 0, off = dag()->nnodes + 5;
  double e = 0;
  findcommonfactor(pm, dag(), prod->id, marks.data(), marked.data(), &nmarked, CF_MARK, &found, 1, &e, off, nullptr);
  EXPECT_EQ(nmarked, 4);  // x0, x0^3, x1 and sin(x2)
  findcommonfactor(pm, dag(), p4->id, marks.data(), marked.data(), &nmarked, CF_SEARCH, &found, 1, &e, off, nullptr);
  EXPECT_EQ(found, -1);
  findcommonfactor(pm, dag(), pp->id, marks.data(), marked.data(), &nmarked, CF_SEARCH, &found, 1, &e, off, nullptr);
  EXPECT_EQ(found, -1);
  pm->lb[1] = 1;
  findcommonfactor(pm, dag(), pp->id, marks.data(), marked.data(), &nmarked, CF_SEARCH, &found, 1, &e, off, nullptr);
  EXPECT_EQ(found, -3);
  EXPECT_EQ(e, 2);
}

// ---- Coefficient placement -------------------------------------------------------

using AdjustNlDagCoefs = NlDagCoefTest;

TEST(ChooseCoefForm, ScoresDecide) {
  struct Case {
    double a, b, c, d;
    int want;
  } cases[] = {
      {1, 1e8, 1e4, 1e8, 1},         // 1e8 y^2: 10000 inside
      {2, 1000, 20, 8000, 2},        // 1000 (2y)^3: 8000 outside
      {3, 2, 3 * std::sqrt(2.0), 18, 0},  // nothing better by two classes
      {1e-12, 1, 1e-6, 1.0, 0},      // option 2 would change b by nothing
      {1e100, 1e100, 1e100, 1e100, 0},
  };
  for (const Case &c : cases) {
    double work = 0;
    EXPECT_EQ(choosecoefform(&work, c.a, c.b, c.c, c.d, 2), c.want) << c.a << " " << c.b;
    EXPECT_EQ(work, 16);
  }
}

TEST_F(AdjustNlDagCoefs, ConstantsMoveThroughTheFunction) {
  struct Case {
    T expr;
    const char *want;
    double lo, hi;  // range of x1
  } cases[] = {
      {mul({C(1e8), pw(V(1), 2)}), "MULTIPLY[1](POW[2](MULTIPLY[10000](x1)))", -2, 2},
      {mul({C(-1e8), pw(V(1), 2)}), "MULTIPLY[-1](POW[2](MULTIPLY[10000](x1)))", -2, 2},
      {mul({C(1000), pw(mul({C(2), V(1)}), 3)}), "MULTIPLY[8000](POW[3](MULTIPLY[1](x1)))", -2, 2},
      {mul({C(1000), pw(mul({C(-2), V(1)}), 3)}), "MULTIPLY[8000](POW[3](MULTIPLY[-1](x1)))", -2, 2},
      {mul({C(2), pw(mul({C(3), V(1)}), 2)}), "MULTIPLY[2](POW[2](MULTIPLY[3](x1)))", -2, 2},
      {pw(mul({C(1e-4), V(1)}), 0.25), "MULTIPLY[0.1](POW[0.25](MULTIPLY[1](x1)))", 0.1, 2},
      {N(OP_PLUS, {C(5), N(OP_LOG, {mul({C(0.001), V(1)})})}), "PLUS[-1.90776](LOG(MULTIPLY[1](x1)))", 0.1, 2},
      {N(OP_PLUS, {C(5), N(OP_LOG, {mul({C(-0.001), V(1)})})}), "PLUS[-1.90776](LOG(MULTIPLY[-1](x1)))", -2, -0.1},
      {N(OP_LOG, {mul({C(1e-6), V(1)})}), "PLUS[-13.8155](LOG(MULTIPLY[1](x1)))", 0.1, 2},
      {N(OP_PLUS, {C(5), N(OP_LOG10, {mul({C(0.001), V(1)})})}), "PLUS[2](LOGA[10](MULTIPLY[1](x1)))", 0.1, 2},
      // 0.5 e^-1e9 underflows: a factor 0 inside would lose the function.
      {N(OP_PLUS, {C(-1e9), N(OP_LOG, {mul({C(0.5), V(1)})})}), "PLUS[-1e+09](LOG(MULTIPLY[0.5](x1)))", 0.1, 2},
      {mul({C(1e6), N(OP_EXP, {N(OP_PLUS, {C(2), V(1)})})}), "MULTIPLY[1](EXP(PLUS[15.8155](x1)))", -2, 2},
      {mul({C(1e6), N(OP_EXP, {N(OP_PLUS, {C(-25), V(1)})})}), "MULTIPLY[1e+06](EXP(PLUS[-25](x1)))", -2, 2},
      {N(OP_EXP, {N(OP_PLUS, {C(30), V(1)})}), "EXP(PLUS[30](x1))", -2, 2},
      // The pass runs only where a POW, EXP, EXPA, LOG or LOGA is.
      {mul({C(1e8), N(OP_SIGNPOW, {V(1), C(2.5)})}), "MULTIPLY[1e+08](SIGNPOW[2.5](x1))", -2, 2},
      {mul({C(1e8), N(OP_POW, {C(2), V(1)})}), "MULTIPLY[1](EXPA[2](PLUS[26.5754](x1)))", -2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    make();
    add(Y(0), '=', c.expr);
    buildkeep();
    bound(1, c.lo, c.hi);
    std::string old = shapeof(Y(0));
    int changed = run(adjustnldagcoefs);
    EXPECT_EQ(shapeof(Y(0)), c.want);
    EXPECT_EQ(changed, shapeof(Y(0)) == old ? 0 : 1);
    roundtrip();
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
}

// Random constants of every magnitude and sign around each function kind,
// prepared and placed: every written record keeps its value.
TEST_F(AdjustNlDagCoefs, RandomChainsKeepTheirValues) {
  std::mt19937 rng(11);
  auto magnitude = [&] {
    double m = std::pow(10.0, std::uniform_real_distribution<double>(-9, 9)(rng));
    return rng() % 4 == 0 ? -m : m;
  };
  auto chain = [&](int kind) -> T {
    double a = magnitude(), b = magnitude();
    double addend = std::uniform_real_distribution<double>(-30, 30)(rng);
    T scaled = mul({C(std::fabs(a)), V(1)});
    T shifted = N(OP_PLUS, {C(addend), V(1)});
    switch (kind) {
      case 0: return mul({C(b), pw(mul({C(a), V(1)}), 2 + static_cast<double>(rng() % 2))});
      case 1: return mul({C(b), pw(std::move(scaled), 0.5)});
      case 2: return mul({C(b), N(OP_SIGNPOW, {mul({C(a), V(1)}), C(2.5)})});
      case 3: return mul({C(b), N(OP_EXP, {std::move(shifted)})});
      case 4: return mul({C(b), N(OP_POW, {C(2), std::move(shifted)})});
      case 5: return N(OP_PLUS, {C(b), N(OP_LOG, {std::move(scaled)})});
      case 6: return N(OP_PLUS, {C(b), N(OP_LOG10, {std::move(scaled)})});
      default: return mul({C(b), mul({V(0), pw(V(1), 2)})});
    }
  };
  int changed = 0;
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    make();
    for (int k = 0; k < X; k++) add(Y(k), '=', chain(static_cast<int>(rng() % 8)));
    buildkeep();
    bound(1, 0.001, 2);
    changed += run(adjustcoefsprep);
    changed += run(adjustnldagcoefs);
    roundtrip(20);
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
  EXPECT_GT(changed, 40);
}

// Beside a power elsewhere, a signed power takes the factor inside with
// its sign rule: signpow(c x, p) = c^p signpow(x, p) for c > 0.
TEST_F(AdjustNlDagCoefs, SignedPowers) {
  make();
  add(Y(0), '=', mul({C(1e8), N(OP_SIGNPOW, {V(1), C(2.5)})}));
  add(Y(1), '=', mul({C(-1e8), N(OP_SIGNPOW, {mul({C(-1e-3), V(1)}), C(3.5)})}));
  add(Y(2), '=', pw(V(2), 3));
  buildkeep();
  EXPECT_EQ(run(adjustnldagcoefs), 2);
  EXPECT_EQ(shapeof(Y(0)), "MULTIPLY[1](SIGNPOW[2.5](MULTIPLY[1584.89](x1)))");
  // -1e8 (0.001)^3.5 = -0.00316 outside (it scores within two classes of
  // the pushed-in -0.19), the sign of -0.001 kept inside.
  EXPECT_EQ(shapeof(Y(1)), "MULTIPLY[-0.00316228](SIGNPOW[3.5](MULTIPLY[-1](x1)))");
  roundtrip();
}

// A function below two scaled parents and a record of its own: each parent
// gets its own chain, the function node stays for the record.
TEST_F(AdjustNlDagCoefs, SharedFunctionNodes) {
  make();
  add(Y(0), '=', mul({C(1e8), pw(V(1), 2)}));
  add(Y(1), '=', mul({C(1e-8), pw(V(1), 2)}));
  add(Y(2), '=', pw(V(1), 2));
  buildkeep();
  EXPECT_EQ(run(adjustnldagcoefs), 2);
  EXPECT_EQ(shapeof(Y(0)), "MULTIPLY[1](POW[2](MULTIPLY[10000](x1)))");
  EXPECT_EQ(shapeof(Y(1)), "MULTIPLY[1](POW[2](MULTIPLY[0.0001](x1)))");
  EXPECT_EQ(shapeof(Y(2)), "POW[2](x1)");
  roundtrip();
}

using AdjustCoefsPrep = NlDagCoefTest;

// 1e8 (x0 x1^2): with x1 in [0.001, 0.01] the factor moves onto x1^2 and
// the main pass then pushes it inside; with x1 in [1, 10] (10 * 10000)^2
// reaches 1e8 and the product stays.
TEST_F(AdjustCoefsPrep, FactorOntoOnePower) {
  for (double top : {0.01, 10.0}) {
    SCOPED_TRACE(top);
    make();
    add(Y(0), '=', mul({C(1e8), mul({V(0), pw(V(1), 2)})}));
    buildkeep();
    bound(1, top / 10, top);
    int changed = run(adjustcoefsprep);
    if (top < 1) {
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(shapeof(Y(0)), "MULTIPLY(x0,MULTIPLY[1e+08](POW[2](x1)))");
      EXPECT_EQ(run(adjustnldagcoefs), 1);
      EXPECT_EQ(shapeof(Y(0)), "MULTIPLY(x0,MULTIPLY[1](POW[2](MULTIPLY[10000](x1))))");
    } else {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(shapeof(Y(0)), "MULTIPLY[1e+08](MULTIPLY(x0,POW[2](x1)))");
    }
    roundtrip();
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
}

// An unbounded base never takes the factor; the factor moves onto the
// first power that suits, the others keep their places.
TEST_F(AdjustCoefsPrep, FirstSuitablePower) {
  make();
  add(Y(0), '=', mul({C(1e8), mul({pw(V(2), 2), V(0), pw(V(1), 2), pw(V(3), 2)})}));
  buildkeep();
  bound(1, 0.001, 0.01);
  bound(3, 0.001, 0.01);
  pm->lb[2] = -1e30;
  EXPECT_EQ(run(adjustcoefsprep), 1);
  EXPECT_EQ(shapeof(Y(0)), "MULTIPLY(POW[2](x2),x0,POW[2](x3),MULTIPLY[1e+08](POW[2](x1)))");
  roundtrip();
}

// ---- Signomials ------------------------------------------------------------------

using ReformSignomials = NlDagCoefTest;

TEST_F(ReformSignomials, ProductsOfFractionalPowers) {
  struct Case {
    T expr;
    const char *want;
  } cases[] = {
      {mul({pw(V(0), 0.5), pw(V(1), 1.5)}),
       "EXP(PLUS(MULTIPLY[0.5](LOG(x0)),MULTIPLY[1.5](LOG(x1))))"},
      {mul({pw(V(0), 0.5), pw(V(1), 2)}), "MULTIPLY(POW[0.5](x0),POW[2](x1))"},
      {mul({V(2), pw(V(0), 0.5), pw(V(1), 1.5), V(3), pw(V(1), -0.25)}),
       "MULTIPLY(x2,EXP(PLUS(MULTIPLY[0.5](LOG(x0)),MULTIPLY[1.5](LOG(x1)),MULTIPLY[-0.25](LOG(x1)))),x3)"},
      // x3 may be 0: its power is not taken.
      {mul({pw(V(0), 0.5), pw(V(3), 1.5)}), "MULTIPLY(POW[0.5](x0),POW[1.5](x3))"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    make();
    add(Y(0), '=', c.expr);
    buildkeep();
    bound(0, 1e-10, 3);
    bound(1, 0.5, 3);
    bound(3, 0, 3);
    std::string old = shapeof(Y(0));
    int changed = run(reformsignomials);
    EXPECT_EQ(shapeof(Y(0)), c.want);
    EXPECT_EQ(changed, shapeof(Y(0)) == old ? 0 : 1);
    roundtrip();
    for (NlConstr *r : before) freenlconstr(E(h), &r);
    before.clear();
    lo.assign(X, -2), hi.assign(X, 2);
  }
}

}  // namespace
