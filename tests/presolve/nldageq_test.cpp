// Recognition of powers, logistic functions and signed powers spelled out
// in the expression DAG, and the manipulation of the constraints at its
// roots. Every case checks the shape the rewrite leaves (written as a
// term, "MULTIPLY[-1](x0)" is the one-child MULTIPLY with factor -1 over
// column x0), the structural invariants of the DAG, and, after writing the
// DAG back, that the written constraints hold exactly where the original
// ones hold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "env/env.h"
#include "env/modelstats.h"
#include "nldagfixture.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nldageq.h"
#include "nonlinear/nlmodel.h"
#include "runtime/vtime.h"

namespace {

using namespace nldagtest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// The structural invariants every node operation keeps.
AssertionResult checkdag(const NlDag *d) {
  std::vector<int> place(d->nnodes, -1);
  for (int i = 0; i < d->norder; i++) {
    int id = d->order[i];
    if (id < 0 || id >= d->nnodes || place[id] >= 0) return AssertionFailure() << "order entry " << i;
    if (d->nodes[id]->state != NLDAG_LIVE) return AssertionFailure() << "node " << id << " in order is not live";
    place[id] = i;
  }
  int kinds[NLDAG_NKINDS] = {};
  int rooted = 0;
  for (int i = 0; i < d->nnodes; i++) {
    const NlDagNode *n = d->nodes[i];
    if (n->id != i) return AssertionFailure() << "slot " << i;
    if (n->state == NLDAG_LIVE) kinds[n->kind]++;
    if (n->state == NLDAG_LIVE && place[i] < 0) return AssertionFailure() << "live node " << i << " not in order";
    for (int k = 0; k < n->nout; k++)
      if (n->outsense[k] == '=' && n->nout != 1) return AssertionFailure() << "equation among others at " << i;
    if (n->nout > 0) {
      rooted++;
      if (n->rootpos < 0 || n->rootpos >= d->nroots || d->roots[n->rootpos] != i)
        return AssertionFailure() << "root position of " << i;
    }
    if (n->state == NLDAG_DELETED) {
      if (n->nparents > 0 || n->nout > 0) return AssertionFailure() << "deleted node " << i << " still used";
      continue;
    }
    for (int k = 0; k < n->nchildren; k++) {
      int c = n->children[k];
      if (c == -1 || c >= d->nnodes) return AssertionFailure() << "child slot " << k << " of " << i;
      if (c < 0) {
        if (-c - 2 >= d->nvars) return AssertionFailure() << "column child beyond nvars at " << i;
        continue;
      }
      const NlDagNode *cn = d->nodes[c];
      int e = n->childpos[k];
      if (cn->state != NLDAG_LIVE) return AssertionFailure() << "child " << c << " of " << i << " not live";
      if (e < 0 || e >= cn->nparents || cn->parents[e] != i || cn->parentpos[e] != k)
        return AssertionFailure() << "cross position of slot " << k << " of " << i;
      if (place[c] > place[i]) return AssertionFailure() << "child " << c << " after parent " << i;
    }
    for (int e = 0; e < n->nparents; e++) {
      const NlDagNode *p = d->nodes[n->parents[e]];
      int slot = n->parentpos[e];
      if (slot < 0 || slot >= p->nchildren || p->children[slot] != i || p->childpos[slot] != e)
        return AssertionFailure() << "parent entry " << e << " of " << i;
    }
  }
  if (rooted != d->nroots) return AssertionFailure() << rooted << " nodes with result variables, roots " << d->nroots;
  for (int k = 0; k < NLDAG_NKINDS; k++)
    if (kinds[k] != d->kindcount[k]) return AssertionFailure() << "kind count of " << nldagkindname(k);
  for (int64_t c = 0; c < int64_t{d->nodecap} + d->nvars; c++)
    if (d->counter[c] != 0) return AssertionFailure() << "counter " << c << " not zero";
  return AssertionSuccess();
}

std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

struct NlDagEqTest : NlDagFixture {
  std::vector<NlConstr *> before;  // the records as the DAG was built from them
  Env *beforeenv = nullptr;        // the environment that holds them
  int rows0 = 0;
  WorkCounter wc{};

  void TearDown() override {
    release();
    NlDagFixture::TearDown();
  }
  void release() {
    for (NlConstr *c : before) freenlconstr(beforeenv, &c);
    before.clear();
  }
  // The working model, a copy of its records, and the DAG built.
  int buildkeep() {
    release();
    EXPECT_EQ(TVKupdatemodel(h), 0);
    beforeenv = E(h);
    pm = linkedwork(h, 1);
    for (int k = 0; k < pm->nnlconstrs; k++) {
      NlConstr *c = nullptr;
      EXPECT_EQ(copynlconstr(E(h), &c, pm->nlconstrs[k], nullptr), 0);
      before.push_back(c);
    }
    rows0 = pm->nrows;
    return buildnldag(E(h), pm, nullptr);
  }
  void bound(int j, double lo, double hi) {
    pm->lb[j] = lo;
    pm->ub[j] = hi;
  }
  std::string show(int id) const {
    if (id < 0) {
      int j = col(id);
      if (j == dag()->zerocol) return "z";
      if (j == dag()->poscol) return "p";
      return (j < X ? "x" : "y") + std::to_string(j < X ? j : j - X);
    }
    const NlDagNode *n = node(id);
    std::string s = nldagkindname(n->kind);
    if (nldaghasparam(n->kind, n->nchildren) || n->kind == NLDAG_SIGNPOW) s += "[" + fmt(n->param) + "]";
    s += "(";
    for (int k = 0; k < n->nchildren; k++) s += (k ? "," : "") + show(n->children[k]);
    return s + ")";
  }
  std::string showroot(int y) const {
    const NlDagNode *r = rootof(y);
    return r ? show(r->id) : "none";
  }
  // The roots over the zero column, each as "sense term".
  std::vector<std::string> zeroroots() const {
    std::vector<std::string> out;
    for (int r = 0; r < dag()->nroots; r++) {
      const NlDagNode *n = node(dag()->roots[r]);
      for (int k = 0; k < n->nout; k++)
        if (n->outvars[k] == dag()->zerocol) out.push_back(std::string(1, static_cast<char>(n->outsense[k])) + show(n->id));
    }
    return out;
  }

  // A point of every column: x and y as given, the auxiliary columns at
  // their lower bounds (the zero column at 0).
  std::vector<double> point(const std::vector<double> &xy) const {
    std::vector<double> v(pm->ncols, 0.0);
    for (size_t j = 0; j < xy.size(); j++) v[j] = xy[j];
    for (int j = 2 * X; j < pm->ncols; j++) v[j] = pm->lb[j];
    return v;
  }
  // The equations among the original records fix their result columns.
  void evaluateoriginal(std::vector<double> *v) const {
    for (const NlConstr *c : before) {
      if (c->sense != '=') continue;
      double f = 0;
      ASSERT_EQ(evalnlexprat(E(h), nlconstrexpr(c), v->data(), &f), 0);
      (*v)[c->resvar] = f;
    }
  }
  // Whether every record and every row the write-back made holds at v.
  AssertionResult holds(const std::vector<double> &v, double tol = 1e-7) const {
    for (int k = 0; k < pm->nnlconstrs; k++) {
      const NlConstr *c = pm->nlconstrs[k];
      double f = 0;
      if (nlconstrisexpr(c)) {
        if (evalnlexprat(E(h), nlconstrexpr(c), v.data(), &f)) return AssertionFailure() << "evaluation " << k;
      } else {
        f = evalnlconstrfuncat(c, 0, v.data());
      }
      double y = v[c->resvar], slack = tol * (1 + std::fabs(f));
      bool ok = c->sense == '=' ? std::fabs(y - f) <= slack : (c->sense == '<' ? y <= f + slack : y >= f - slack);
      if (!ok) return AssertionFailure() << "record " << k << ": column " << c->resvar << " " << c->sense << " " << f;
    }
    for (int r = rows0; r < pm->nrows; r++) {
      double a = 0;
      for (auto [j, coef] : rowof(pm, r)) a += coef * v[j];
      bool ok = pm->sense[r] == '=' ? std::fabs(a - pm->rhs[r]) <= tol : a <= pm->rhs[r] + tol;
      if (!ok) return AssertionFailure() << "row " << r;
    }
    return AssertionSuccess();
  }
  int writeback() {
    EXPECT_TRUE(checkdag(dag()));
    return nldagtonlconstrs(E(h), pm, nullptr);
  }
};

// Random points with x in the given boxes, the equations' result columns
// set from the original records.
struct Sampler {
  std::mt19937 gen{12345};
  std::vector<double> lo, hi;
  std::vector<double> next() {
    std::vector<double> x(X, 0.0);
    for (int j = 0; j < X; j++) x[j] = std::uniform_real_distribution<double>(lo[j], hi[j])(gen);
    return x;
  }
};

using RecognizeNlDag = NlDagEqTest;

struct RecognizeCase {
  T expr;
  double lo0, hi0;  // bounds of x0
  std::string want;  // the root of y0 afterwards
  int rewrites;
};

// Recognition keeps the value of every result column: the written records
// evaluate as the original ones where those are defined.
void expectsamevalues(NlDagEqTest *t, const RecognizeCase &c) {
  ASSERT_EQ(t->writeback(), 0);
  Sampler s{std::mt19937(7), {c.lo0, 0.5, 0.5, 0.5}, {c.hi0, 3, 3, 3}};
  for (int trial = 0; trial < 50; trial++) {
    std::vector<double> v = t->point(s.next());
    t->evaluateoriginal(&v);
    ASSERT_TRUE(t->holds(v, 1e-9)) << "at x0 = " << v[0] << ", x1 = " << v[1];
  }
}

void runcase(NlDagEqTest *t, const RecognizeCase &c) {
  t->make(-10, 10);
  t->add(Y(0), '=', c.expr);
  ASSERT_EQ(t->buildkeep(), 0);
  t->bound(0, c.lo0, c.hi0);
  for (int j = 1; j < X; j++) t->bound(j, 0.5, 3);
  int counter = 0;
  ASSERT_EQ(recognizenldag(t->E(t->h), t->pm, &counter, &t->wc), 0);
  EXPECT_EQ(t->showroot(Y(0)), c.want);
  EXPECT_EQ(counter, c.rewrites);
  EXPECT_TRUE(checkdag(t->dag()));
  expectsamevalues(t, c);
}

T Exp(T a) { return N(OP_EXP, {std::move(a)}); }
T Log(T a) { return N(OP_LOG, {std::move(a)}); }
T Mul(std::vector<T> k) { return N(OP_MULTIPLY, std::move(k)); }
T Div(T a, T b) { return N(OP_DIVIDE, {std::move(a), std::move(b)}); }
T Plus(std::vector<T> k) { return N(OP_PLUS, std::move(k)); }
T Pow(T a, double p) { return N(OP_POW, {std::move(a), C(p)}); }
T Sqrt(T a) { return N(OP_SQRT, {std::move(a)}); }
T Sign(T a, double p) { return N(OP_SIGNPOW, {std::move(a), C(p)}); }

TEST_F(RecognizeNlDag, ExponentialOfScaledLogarithmIsPower) {
  RecognizeCase cases[] = {
      {Exp(Mul({C(2.5), Log(V(0))})), 1, 4, "POW[2.5](x0)", 1},
      {Exp(Mul({C(2.5), Log(V(0))})), 0, 4, "EXP(MULTIPLY[2.5](LOG(x0)))", 0},
      // 2^(3 log2 x0); a logarithm to another base stays.
      {N(OP_POW, {C(2), Mul({C(3), N(OP_LOG2, {V(0)})})}), 1, 4, "POW[3](x0)", 1},
      {N(OP_POW, {C(2), Mul({C(3), N(OP_LOG10, {V(0)})})}), 1, 4, "EXPA[2](MULTIPLY[3](LOGA[10](x0)))", 0},
  };
  for (const RecognizeCase &c : cases) {
    SCOPED_TRACE(c.want);
    runcase(this, c);
  }
}

// x0 + x1 known positive: the power replaces the exponential and the
// positive column keeps the sum above 0 once the logarithm is gone.
TEST_F(RecognizeNlDag, PowerOfPositiveNodeKeepsItPositive) {
  make(-10, 10);
  add(Y(0), '=', Exp(Mul({C(2), Log(Plus({V(0), V(1)}))})));
  ASSERT_EQ(buildkeep(), 0);
  bound(0, 1, 2);
  bound(1, 1, 2);
  int sum = child(child(child(rootof(Y(0)), 0), 0), 0)->id;
  dag()->nodes[sum]->lb = 2;
  int counter = 0;
  ASSERT_EQ(recognizenldag(E(h), pm, &counter, &wc), 0);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(showroot(Y(0)), "POW[2](PLUS(x0,x1))");
  const NlDagNode *s = node(sum);
  ASSERT_EQ(s->nout, 1);
  EXPECT_EQ(s->outvars[0], dag()->poscol);
  EXPECT_EQ(s->outsense[0], '<');
  EXPECT_EQ(pm->lb[dag()->poscol], 1e-10);
  EXPECT_EQ(dag()->kindcount[NLDAG_EXP], 0);
  EXPECT_EQ(dag()->kindcount[NLDAG_LOG], 0);
  EXPECT_GT(wc.work, 0);
  expectsamevalues(this, {C(0), 1, 2, "", 0});
}

TEST_F(RecognizeNlDag, SignedPowerOverSignedArgument) {
  RecognizeCase cases[] = {
      {Sign(V(0), 2.5), 0, 1, "POW[2.5](x0)", 1},
      {Sign(V(0), 2), -2, -1, "MULTIPLY[-1](POW[2](MULTIPLY[-1](x0)))", 1},
      {Sign(V(0), 2.5), -1, 1, "SIGNPOW[2.5](x0)", 0},
  };
  for (const RecognizeCase &c : cases) {
    SCOPED_TRACE(c.want);
    runcase(this, c);
  }
  // Over a nonnegative argument the node itself becomes the power.
  make(-10, 10);
  add(Y(0), '=', Sign(V(0), 2.5));
  ASSERT_EQ(buildkeep(), 0);
  bound(0, 0, 1);
  int id = rootof(Y(0))->id, counter = 0;
  ASSERT_EQ(recognizenldag(E(h), pm, &counter, &wc), 0);
  EXPECT_EQ(rootof(Y(0))->id, id);
  EXPECT_EQ(dag()->kindcount[NLDAG_SIGNPOW], 0);
  EXPECT_EQ(dag()->kindcount[NLDAG_POW], 1);
}

TEST_F(RecognizeNlDag, QuotientsOverExponentialSumsAreLogistic) {
  RecognizeCase cases[] = {
      {Div(V(0), Plus({C(1), Exp(V(1))})), -10, 10, "MULTIPLY(x0,LOGISTIC(MULTIPLY[-1](x1)))", 1},
      // 1 / (2 + 6 e^z) = 0.5 / (1 + e^(log 3 + z)).
      {Pow(Plus({C(2), Mul({C(6), Exp(V(1))})}), -1), -10, 10,
       "POW[1](MULTIPLY[0.5](LOGISTIC(MULTIPLY[-1](PLUS[" + fmt(std::log(3.0)) + "](x1)))))", 1},
      {Pow(Plus({C(1), Exp(V(1))}), -2), -10, 10, "POW[2](LOGISTIC(MULTIPLY[-1](x1)))", 1},
      {Div(V(0), Pow(Plus({C(1), Exp(V(1))}), 2)), -10, 10, "MULTIPLY(x0,POW[2](LOGISTIC(MULTIPLY[-1](x1))))", 1},
      // 1 - e^z is no logistic denominator.
      {Div(V(0), Plus({C(1), Mul({C(-1), Exp(V(1))})})), -10, 10,
       "DIVIDE(x0,PLUS[1](MULTIPLY[-1](EXP(x1))))", 0},
  };
  for (const RecognizeCase &c : cases) {
    SCOPED_TRACE(c.want);
    runcase(this, c);
  }
}

TEST_F(RecognizeNlDag, AbsoluteValueTimesPowerIsSignedPower) {
  T absx = Sqrt(Pow(V(0), 2));
  RecognizeCase cases[] = {
      {Mul({V(0), absx}), -3, 3, "SIGNPOW[2](x0)", 1},
      {Mul({Pow(V(0), 3), absx}), -3, 3, "SIGNPOW[4](x0)", 1},
      {Mul({absx, Pow(V(0), 3)}), -3, 3, "SIGNPOW[4](x0)", 1},
      // x^2 |x| is |x|^3, no signed power.
      {Mul({Pow(V(0), 2), absx}), -3, 3, "MULTIPLY(POW[2](x0),POW[0.5](POW[2](x0)))", 0},
      // sqrt(4 x^2) = 2 |x|; sqrt(9 (-3x)^2) = 9 |x|.
      {Mul({Pow(Mul({C(4), Pow(V(0), 2)}), 0.5), V(0)}), -3, 3, "MULTIPLY[2](SIGNPOW[2](x0))", 1},
      {Mul({Pow(Mul({C(9), Pow(Mul({C(-3), V(0)}), 2)}), 0.5), V(0)}), -3, 3, "MULTIPLY[9](SIGNPOW[2](x0))", 1},
      // (2x)^3 |x| = 8 signpow(x, 4).
      {Mul({Pow(Mul({C(2), V(0)}), 3), absx}), -3, 3, "MULTIPLY[8](SIGNPOW[4](x0))", 1},
      // x^-1 |x| is the sign of x: no signed power has exponent 0.
      {Mul({Pow(V(0), -1), absx}), 0.5, 3, "MULTIPLY(POW[-1](x0),POW[0.5](POW[2](x0)))", 0},
  };
  for (const RecognizeCase &c : cases) {
    SCOPED_TRACE(c.want);
    runcase(this, c);
  }
}

// With the three steps switched off nothing changes and the counter stays.
TEST_F(RecognizeNlDag, SwitchedOffStepsChangeNothing) {
  make(-10, 10);
  add(Y(0), '=', Exp(Mul({C(2.5), Log(V(0))})));
  add(Y(1), '=', Div(V(0), Plus({C(1), Exp(V(1))})));
  add(Y(2), '=', Mul({V(0), Sqrt(Pow(V(0), 2))}));
  add(Y(3), '=', Sign(V(2), 2.5));
  for (const char *p : {"TORV_PAR_NLDAGRECOGNIZEPOW", "TORV_PAR_NLDAGRECOGNIZELOGIST", "TORV_PAR_NLDAGRECOGNIZESIGNP"})
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), p, 0), 0);
  ASSERT_EQ(buildkeep(), 0);
  bound(0, 1, 4);
  bound(2, 0, 1);
  std::vector<std::string> was;
  for (int k = 0; k < X; k++) was.push_back(showroot(Y(k)));
  int nnodes = dag()->nnodes, counter = 7;
  ASSERT_EQ(recognizenldag(E(h), pm, &counter, &wc), 0);
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(dag()->nnodes, nnodes);
  EXPECT_NE(dag()->unarytable, nullptr);
  for (int k = 0; k < X; k++) EXPECT_EQ(showroot(Y(k)), was[k]);
  // Switched on, all four are rewritten in one call.
  for (const char *p : {"TORV_PAR_NLDAGRECOGNIZEPOW", "TORV_PAR_NLDAGRECOGNIZELOGIST", "TORV_PAR_NLDAGRECOGNIZESIGNP"})
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), p, 1), 0);
  ASSERT_EQ(recognizenldag(E(h), pm, &counter, &wc), 0);
  EXPECT_EQ(counter, 11);
  EXPECT_EQ(showroot(Y(0)), "POW[2.5](x0)");
  EXPECT_EQ(showroot(Y(1)), "MULTIPLY(x0,LOGISTIC(MULTIPLY[-1](x1)))");
  EXPECT_EQ(showroot(Y(2)), "SIGNPOW[2](x0)");
  EXPECT_EQ(showroot(Y(3)), "POW[2.5](x2)");
  EXPECT_TRUE(checkdag(dag()));
}

// ---- Equation manipulation ----------------------------------------------------

using ManipulateNlDagEqs = NlDagEqTest;

T Sin(T a) { return N(OP_SIN, {std::move(a)}); }
T Cos(T a) { return N(OP_COS, {std::move(a)}); }
T Tan(T a) { return N(OP_TAN, {std::move(a)}); }

// Whether all original records hold at v, and how far the nearest one is
// from switching (equations that hold count as far).
bool originalholds(const NlDagEqTest *t, const std::vector<double> &v, double *margin) {
  bool all = true;
  *margin = 1e30;
  for (const NlConstr *c : t->before) {
    double f = 0;
    EXPECT_EQ(evalnlexprat(t->E(t->h), nlconstrexpr(c), v.data(), &f), 0);
    double y = v[c->resvar];
    double gap = c->sense == '=' ? -std::fabs(y - f) : (c->sense == '<' ? f - y : y - f);
    bool sat = gap >= -1e-9 * (1 + std::fabs(f));
    all = all && sat;
    if (!(c->sense == '=' && sat)) *margin = std::min(*margin, std::fabs(gap));
  }
  return all;
}

// The written constraints hold exactly where the original ones hold: at
// random points of the box and, with onmanifold, at points whose result
// columns are set from the original equations. Points within 1e-5 of an
// original constraint's boundary are skipped.
void expectequivalent(NlDagEqTest *t, const std::vector<double> &lo, const std::vector<double> &hi,
                      bool onmanifold) {
  std::mt19937 gen(99);
  int compared = 0;
  for (int trial = 0; trial < 400; trial++) {
    std::vector<double> xy(2 * X);
    for (int j = 0; j < 2 * X; j++) xy[j] = std::uniform_real_distribution<double>(lo[j], hi[j])(gen);
    std::vector<double> v = t->point(xy);
    if (onmanifold && trial % 2) t->evaluateoriginal(&v);
    double margin = 0;
    bool want = originalholds(t, v, &margin);
    if (margin < 1e-5) continue;
    compared++;
    EXPECT_EQ(bool(t->holds(v)), want) << "x0 " << v[0] << " x1 " << v[1] << " x2 " << v[2] << " y0 " << v[Y(0)];
  }
  EXPECT_GT(compared, 100);
}

struct Box {
  std::vector<double> lo = std::vector<double>(2 * X, -10.0), hi = std::vector<double>(2 * X, 10.0);
  Box &set(int j, double l, double u) {
    lo[j] = l, hi[j] = u;
    return *this;
  }
};

struct ManipCase {
  T expr;
  char sense;
  Box box;                          // column bounds, also the sampled box
  std::vector<std::string> want;    // the new roots over the zero column
  bool onmanifold;
};

void runmanip(NlDagEqTest *t, const ManipCase &c) {
  t->make(-10, 10);
  t->add(Y(0), c.sense, c.expr);
  ASSERT_EQ(t->buildkeep(), 0);
  for (int j = 0; j < 2 * X; j++) t->bound(j, c.box.lo[j], c.box.hi[j]);
  int counter = 0;
  ASSERT_EQ(manipulatenldageqs(t->E(t->h), t->pm, &counter, &t->wc), 0);
  EXPECT_EQ(t->zeroroots(), c.want);
  EXPECT_EQ(counter, static_cast<int>(c.want.size()));
  // A rewritten constraint leaves its old root.
  EXPECT_EQ(t->rootof(Y(0)) == nullptr, !c.want.empty());
  if (!c.want.empty()) {
    EXPECT_EQ(t->pm->lb[t->dag()->zerocol], 0);
    EXPECT_EQ(t->pm->ub[t->dag()->zerocol], 0);
  }
  ASSERT_TRUE(checkdag(t->dag()));
  ASSERT_EQ(t->writeback(), 0);
  expectequivalent(t, c.box.lo, c.box.hi, c.onmanifold);
}

// A fixed result column of a function of one argument fixes the argument
// where the argument's interval holds a single preimage.
TEST_F(ManipulateNlDagEqs, FixedFunctionValueFixesArgument) {
  const double e = std::exp(1.0);
  struct Case {
    T expr;
    char sense;
    double lo, hi, y;  // bounds of x0, value of y0
    std::string want;  // "" when left
    double v;          // the preimage
  } cases[] = {
      {Exp(V(0)), '=', -10, 10, e * e, "=PLUS[-2](x0)", 2},
      {Plus({C(2), Mul({C(3), Exp(V(0))})}), '=', -10, 10, 2 + 3 * e, "=PLUS[-1](x0)", 1},
      {Log(V(0)), '=', 0.1, 10, 1, "=PLUS[-" + fmt(e) + "](x0)", e},
      {Pow(V(0), 3), '=', -10, 10, -8, "=PLUS[2](x0)", -2},
      {Pow(V(0), 2), '=', -5, -1, 4, "=PLUS[2](x0)", -2},
      {Pow(V(0), 2), '=', -1, 3, 4, "", 0},
      {Pow(V(0), -1), '=', 0.5, 4, 2, "=PLUS[-0.5](x0)", 0.5},
      {Sin(V(0)), '=', 0, 1, std::sin(0.5), "=PLUS[-0.5](x0)", 0.5},
      {Sin(V(0)), '=', 0, 4, std::sin(0.5), "", 0},
      {Cos(V(0)), '=', 0, 3, std::cos(2.0), "=PLUS[-2](x0)", 2},
      // The interval crosses the pole at pi/2; its one preimage is 1.2.
      {Tan(V(0)), '=', 1, 3, std::tan(1.2), "=PLUS[-1.2](x0)", 1.2},
      {Tan(V(0)), '=', 2, 3, std::tan(2.5), "=PLUS[-2.5](x0)", 2.5},
      // Inequalities pass through increasing functions only; a negative
      // factor turns them.
      {Exp(V(0)), '<', -10, 10, e * e, "<PLUS[-2](x0)", 2},
      {Plus({C(2), Mul({C(-3), Exp(V(0))})}), '<', -10, 10, 2 - 3 * e, ">PLUS[-1](x0)", 1},
      {Cos(V(0)), '<', 0, 3, std::cos(2.0), "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want.empty() ? "left" : c.want);
    Box b;
    b.set(0, c.lo, c.hi).set(Y(0), c.y, c.y);
    std::vector<std::string> want;
    if (!c.want.empty()) want.push_back(c.want);
    runmanip(this, {c.expr, c.sense, b, want, false});
    // At the preimage both forms hold, beside it neither (the equations).
    if (c.sense != '=' || c.want.empty()) continue;
    double v = c.v;
    std::vector<double> at = point(std::vector<double>(2 * X, 0.0));
    at[Y(0)] = c.y;
    at[0] = v;
    double margin = 0;
    EXPECT_TRUE(originalholds(this, at, &margin));
    EXPECT_TRUE(holds(at));
    at[0] = v + 0.05;
    EXPECT_FALSE(holds(at));
  }
}

// y = f(u) over a node u becomes u - g(y) = 0 with the inverse g.
TEST_F(ManipulateNlDagEqs, FunctionOfNodeBecomesInverse) {
  T u = Plus({V(0), V(1)});
  Box pos;
  pos.set(0, 0.5, 5).set(1, 0.5, 5);
  ManipCase cases[] = {
      {Log(u), '=', Box(pos).set(Y(0), 0, 3), {"=PLUS(PLUS(x0,x1),MULTIPLY[-1](EXP(y0)))"}, true},
      {Plus({C(2), Mul({C(3), Exp(u)})}), '=', Box().set(0, 0, 0.45).set(1, 0, 0.45).set(Y(0), 5, 8),
       {"=PLUS(PLUS(x0,x1),MULTIPLY[-1](LOG(MULTIPLY[" + fmt(1 / 3.0) + "](PLUS[-2](y0)))))"}, true},
      {Sqrt(u), '=', Box(pos).set(Y(0), 0, 3), {"=PLUS(PLUS(x0,x1),MULTIPLY[-1](POW[2](y0)))"}, true},
      // A square root is never negative: u = y^2 would admit y < 0.
      {Sqrt(u), '=', Box(pos).set(Y(0), -1, 3), {}, true},
      // 3^u: log_3 y has no operator of its own, log(y) / log(3) stands.
      {N(OP_POW, {C(3), u}), '=', Box().set(0, 0, 1).set(1, 0, 1).set(Y(0), 1, 9),
       {"=PLUS(PLUS(x0,x1),MULTIPLY[" + fmt(-1 / std::log(3.0)) + "](LOG(y0)))"}, true},
      {N(OP_LOG2, {u}), '=', Box(pos).set(Y(0), 0, 3), {"=PLUS(PLUS(x0,x1),MULTIPLY[-1](EXPA[2](y0)))"}, true},
      {Log(u), '<', Box(pos).set(Y(0), 0, 3), {"<PLUS(PLUS(x0,x1),MULTIPLY[-1](EXP(y0)))"}, false},
      {Mul({C(-2), Log(u)}), '>', Box(pos).set(Y(0), -3, 0),
       {"<PLUS(PLUS(x0,x1),MULTIPLY[-1](EXP(MULTIPLY[-0.5](y0))))"}, false},
      // 0.5^u decreases: the inequality is left.
      {N(OP_POW, {C(0.5), u}), '<', Box(pos).set(Y(0), 0.01, 0.9), {}, false},
      // Over a column the constraint already is a function of one argument.
      {Log(V(0)), '=', Box(pos).set(Y(0), 0, 1), {}, true},
  };
  for (const ManipCase &c : cases) {
    SCOPED_TRACE(c.want.empty() ? "left" : c.want[0]);
    runmanip(this, c);
  }
}

// A product or quotient fixed at 0 keeps only what can vanish.
TEST_F(ManipulateNlDagEqs, VanishingProductsAndQuotients) {
  T prod = Mul({V(0), V(1), V(2)});
  Box zero;
  zero.set(Y(0), 0, 0);
  ManipCase cases[] = {
      {prod, '=', Box(zero).set(2, 1, 2), {"=MULTIPLY(x0,x1)"}, false},
      {prod, '<', Box(zero).set(2, -2, -1), {">MULTIPLY(x0,x1)"}, false},
      {prod, '<', Box(zero).set(1, 1, 2).set(2, -2, -1), {">MULTIPLY[1](x0)"}, false},
      // Every factor signed: x0 carries the constraint, the others' signs
      // are folded in (0 <= x0 x1 x2 < 0 never holds, nor does 0 <= x0).
      {prod, '<', Box(zero).set(0, -2, -1).set(1, 1, 2).set(2, 1, 2), {"<MULTIPLY[1](x0)"}, false},
      {prod, '>', Box(zero).set(0, -2, -1).set(1, -2, -1).set(2, 1, 2), {"<MULTIPLY[1](x0)"}, false},
      {Plus({C(3), Mul({C(2), prod})}), '=', Box().set(2, 1, 2).set(Y(0), 3, 3), {"=MULTIPLY(x0,x1)"}, false},
      {prod, '=', Box(zero), {}, false},
      {prod, '=', Box().set(2, 1, 2).set(Y(0), 1, 1), {}, false},
      {Div(V(0), V(1)), '=', Box(zero).set(1, -3, -1), {"=MULTIPLY[1](x0)"}, false},
      {Div(V(0), V(1)), '<', Box(zero).set(1, -3, -1), {">MULTIPLY[1](x0)"}, false},
      {Div(Plus({V(0), V(2)}), V(1)), '=', Box(zero).set(1, 1, 3), {"=MULTIPLY[1](PLUS(x0,x2))"}, false},
      {Div(V(0), V(1)), '=', Box(zero).set(1, -3, 1), {}, false},
  };
  for (const ManipCase &c : cases) {
    SCOPED_TRACE(c.want.empty() ? "left" : c.want[0]);
    runmanip(this, c);
  }
  // Beside the sampled points: x0 = 0 satisfies both forms.
  make(-10, 10);
  add(Y(0), '=', prod);
  ASSERT_EQ(buildkeep(), 0);
  bound(2, 1, 2);
  bound(Y(0), 0, 0);
  int counter = 0;
  ASSERT_EQ(manipulatenldageqs(E(h), pm, &counter, &wc), 0);
  ASSERT_EQ(writeback(), 0);
  std::vector<double> at = point({0, 3, 1.5, 0, 0, 0, 0, 0});
  EXPECT_TRUE(holds(at));
  at[0] = 0.5;
  EXPECT_FALSE(holds(at));
}

// Sums of quotients are multiplied through by a common denominator
// factor, sums of products divided by a common factor.
TEST_F(ManipulateNlDagEqs, SumsThroughCommonFactor) {
  T q = Plus({Div(V(0), V(2)), Div(V(1), V(2))});
  std::string sq = "PLUS(MULTIPLY(DIVIDE(x0,x2),x2),MULTIPLY(DIVIDE(x1,x2),x2))";
  T q2 = Plus({Div(V(0), Pow(V(2), 2)), Div(V(1), Pow(V(2), 2)), C(5)});
  std::string p2 = "POW[2](x2)";
  std::string sq2 = "PLUS(MULTIPLY(DIVIDE(x0," + p2 + ")," + p2 + "),MULTIPLY(DIVIDE(x1," + p2 + ")," + p2 +
                    "),MULTIPLY[5](" + p2 + "))";
  T p = Plus({Mul({V(0), V(2)}), Mul({V(1), V(2)}), Mul({V(3), V(2)}), Mul({V(0), V(1), V(2)})});
  std::string inv = "POW[-1](x2)";
  std::string sp = "PLUS(MULTIPLY(MULTIPLY(x0,x2)," + inv + "),MULTIPLY(MULTIPLY(x1,x2)," + inv +
                   "),MULTIPLY(MULTIPLY(x3,x2)," + inv + "),MULTIPLY(MULTIPLY(x0,x1,x2)," + inv + "))";
  ManipCase cases[] = {
      {q, '=', Box().set(2, 1, 2), {"=PLUS(" + sq + ",MULTIPLY[-1](MULTIPLY(y0,x2)))"}, true},
      // A negative factor turns the inequality.
      {q, '<', Box().set(2, -2, -1), {">PLUS(" + sq + ",MULTIPLY[-1](MULTIPLY(y0,x2)))"}, false},
      {q2, '=', Box().set(2, 1, 2), {"=PLUS(" + sq2 + ",MULTIPLY[-1](MULTIPLY(y0," + p2 + ")))"}, true},
      // x2^2 > 0 keeps the sense.
      {q2, '<', Box().set(2, -2, -1), {"<PLUS(" + sq2 + ",MULTIPLY[-1](MULTIPLY(y0," + p2 + ")))"}, false},
      // The denominator's range holds 0.
      {q, '=', Box().set(2, -1, 2), {}, true},
      {p, '=', Box().set(2, 1, 2), {"=PLUS(" + sp + ",MULTIPLY[-1](MULTIPLY(y0," + inv + ")))"}, true},
      {p, '>', Box().set(2, -2, -1), {"<PLUS(" + sp + ",MULTIPLY[-1](MULTIPLY(y0," + inv + ")))"}, false},
      // Three products are too few.
      {Plus({Mul({V(0), V(2)}), Mul({V(1), V(2)}), Mul({V(3), V(2)})}), '=', Box().set(2, 1, 2), {}, true},
  };
  for (const ManipCase &c : cases) {
    SCOPED_TRACE(c.want.empty() ? "left" : c.want[0]);
    runmanip(this, c);
  }
}

// One root with two result variables and a second root: every result
// variable becomes its own constraint and the exponentials go.
TEST_F(ManipulateNlDagEqs, EveryResultVariableOfEveryRoot) {
  const double e = std::exp(1.0);
  make(-10, 10);
  add(Y(0), '<', Exp(V(0)));
  add(Y(1), '>', Exp(V(0)));
  add(Y(2), '<', Exp(V(1)));
  ASSERT_EQ(buildkeep(), 0);
  Box b;
  b.set(0, 0, 3).set(1, 0, 3).set(Y(0), e, e).set(Y(1), e * e, e * e).set(Y(2), e, e);
  for (int j = 0; j < 2 * X; j++) bound(j, b.lo[j], b.hi[j]);
  ASSERT_EQ(rootof(Y(0)), rootof(Y(1)));
  int counter = 0;
  ASSERT_EQ(manipulatenldageqs(E(h), pm, &counter, &wc), 0);
  EXPECT_EQ(counter, 3);
  std::vector<std::string> got = zeroroots();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"<PLUS[-1](x0)", "<PLUS[-1](x1)", ">PLUS[-2](x0)"}));
  EXPECT_EQ(dag()->kindcount[NLDAG_EXP], 0);
  EXPECT_EQ(dag()->nlinks, 0);
  ASSERT_TRUE(checkdag(dag()));
  ASSERT_EQ(writeback(), 0);
  expectequivalent(this, b.lo, b.hi, false);
}

// The nonlinear flag follows the rewritten constraints: the zero column
// gains it, a result column whose constraint left the DAG loses it, and
// the columns of a record kept beside the DAG keep it.
TEST_F(ManipulateNlDagEqs, NonlinearFlagFollowsTheConstraints) {
  make(-10, 10);
  add(Y(0), '=', Exp(V(0)));
  addfunc(Y(1), GENCONSTR_SIGNPOW, 2, 2.0);
  ASSERT_EQ(buildkeep(), 0);
  ASSERT_EQ(pm->nnlconstrs, 1);  // the signed power stays a record
  bound(Y(0), std::exp(1.0), std::exp(1.0));
  nldagmarkcols(dag(), pm->colflags, nullptr, 1);
  marknlconstrcols(pm->nnlconstrs, pm->nlconstrs, pm->colflags);
  int counter = 0;
  ASSERT_EQ(manipulatenldageqs(E(h), pm, &counter, &wc), 0);
  ASSERT_EQ(zeroroots(), std::vector<std::string>{"=PLUS[-1](x0)"});
  EXPECT_NE(pm->colflags[dag()->zerocol] & PCF_NONLINEAR, 0);
  EXPECT_NE(pm->colflags[0] & PCF_NONLINEAR, 0);
  EXPECT_EQ(pm->colflags[Y(0)] & PCF_NONLINEAR, 0);
  EXPECT_NE(pm->colflags[2] & PCF_NONLINEAR, 0);
  EXPECT_NE(pm->colflags[Y(1)] & PCF_NONLINEAR, 0);
}

// ---- Memory running out --------------------------------------------------------

// Both passes on an environment whose n-th allocation fails, for every n
// until none is reached: 10001 or success, and nothing left behind once
// the working model and the model are freed.
struct NlDagEqMemory : NlDagEqTest {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
  void records() {
    make(-10, 10);
    add(Y(0), '=', Exp(Mul({C(2.5), Log(V(0))})));
    add(Y(1), '=', Div(V(0), Plus({C(2), Mul({C(6), Exp(V(1))})})));
    add(Y(2), '=', Mul({V(0), Sqrt(Pow(V(0), 2))}));
    add(Y(3), '=', Plus({Div(V(0), V(2)), Div(V(1), V(2))}));
  }
  // One run with the n-th allocation of the pass failing; true when the
  // failure was reached.
  bool run(long n, bool manipulate) {
    long held = failingalloc::live.load();
    records();
    EXPECT_EQ(buildkeep(), 0);
    bound(0, 1, 4);
    bound(2, 1, 2);
    bound(Y(1), 0, 0);
    int counter = 0;
    failingalloc::countdown = n;
    int rc = manipulate ? manipulatenldageqs(E(h), pm, &counter, nullptr) : recognizenldag(E(h), pm, &counter, nullptr);
    bool reached = failingalloc::disarm();
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << rc;
    EXPECT_EQ(rc != 0, reached) << "allocation " << n;
    if (!reached) {
      EXPECT_GT(counter, 0);
      EXPECT_TRUE(checkdag(dag()));
    }
    release();
    freepresolvemodel(E(h), &built.back());
    built.pop_back();
    TVKfreemodel(owned.back());
    owned.pop_back();
    EXPECT_EQ(failingalloc::live.load(), held) << "allocation " << n;
    return reached;
  }
};

TEST_F(NlDagEqMemory, RecognitionFailsCleanly) {
  long n = 0;
  while (run(n, false) && n < 2000) n++;
  EXPECT_GT(n, 3) << n;
  EXPECT_LT(n, 2000);
}

TEST_F(NlDagEqMemory, ManipulationFailsCleanly) {
  long n = 0;
  while (run(n, true) && n < 2000) n++;
  EXPECT_GT(n, 3) << n;
  EXPECT_LT(n, 2000);
}

}  // namespace
