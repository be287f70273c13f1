// Probing-lift cuts on the solved root relaxation of small models: the
// coefficients of a held column for hand-solved conflicts, and, on
// generated pure-binary models, every cut cuts off the relaxation point and
// holds at every feasible point of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "../node/probeenum.h"
#include "cuts/probelift.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

constexpr int PROBELIFT_TYPE = 11;

struct ProbeLiftTest : MipTest {
  WorkCounter counter{};
  MipWork *w = nullptr;
  MipRelax *relax = nullptr;
  NodeHandle *root = nullptr;
  GenMip g;

  void SetUp() override {
    MipTest::SetUp();
    workcounterinit(&counter, 0);
  }
  void TearDown() override {
    if (relax) freerelax(mipenv(relax->mip), &relax);
    MipTest::TearDown();
  }
  // The record over g, its root relaxation solved to optimality.
  void solveroot(const GenMip &model) {
    if (relax) freerelax(E(w), &relax);
    g = model;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(createrelax(w, 1, &relax, 0, &counter), 0);
    ASSERT_EQ(solverelax(&root, nullptr, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
    ASSERT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
    ASSERT_EQ(newsideeffects(root), 0);
  }
  std::vector<const CutRec *> separate() {
    int ncuts = 0;
    EXPECT_EQ(sepprobeliftcuts(root, relax, root->data->lpresult->x, 1, &ncuts, &counter), 0);
    std::vector<const CutRec *> out;
    const CutList &q = root->data->sideeffects->cuts;
    for (int k = 0; k < q.count; k++)
      if (q.cuts[k]->type == PROBELIFT_TYPE) out.push_back(q.cuts[k]);
    EXPECT_EQ(static_cast<int>(out.size()), ncuts);
    return out;
  }
};

double activity(const CutRec *c, const double *x) {
  double a = 0;
  for (int t = 0; t < c->nnz; t++) a += c->coefs[t] * x[c->indices[t]];
  return a;
}

}  // namespace

// min -x + y over x <= b and b + a y <= 0.5 (x, b binary; y held at 0 by
// its cost): the relaxation has x = b = 0.5, y = 0. Setting x = 1 implies
// b = 1, which leaves the second row 0.5 over its right-hand side; only y
// can repair it, by |a| / 0.5 per unit. A continuous y enters with that
// ratio, a binary y that repairs it alone with 1; when x = 1 breaks the
// row directly there is no cut.
TEST_F(ProbeLiftTest, RepairShareOfAHeldColumn) {
  struct Case {
    const char *name;
    char ytype;
    double yub, a;
    bool direct;  // the row holds x itself instead of b
    bool cut;
    double ycoef;  // of y in the cut x - ycoef y <= 0
  } cases[] = {
      {"continuous", 'C', 10, -0.25, false, true, 0.5},
      {"binary alone", 'B', 1, -0.6, false, true, 1.0},
      {"direct conflict", 'C', 10, -0.25, true, false, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GenMip m;
    int x = m.addcol(-1, 0, 1, 'B'), b = m.addcol(0, 0, 1, 'B'), y = m.addcol(1, 0, c.yub, c.ytype);
    m.addrow({x, b}, {1, -1}, '<', 0);
    m.addrow({c.direct ? x : b, y}, {1, c.a}, '<', 0.5);
    solveroot(m);
    if (HasFatalFailure()) return;
    const double *xs = root->data->lpresult->x;
    ASSERT_NEAR(xs[x], 0.5, 1e-9);
    ASSERT_NEAR(xs[y], 0.0, 1e-9);
    std::vector<const CutRec *> cuts = separate();
    if (!c.cut) {
      EXPECT_TRUE(cuts.empty());
      continue;
    }
    ASSERT_EQ(cuts.size(), 1u);
    std::map<int, double> coef;
    for (int t = 0; t < cuts[0]->nnz; t++) coef[cuts[0]->indices[t]] = cuts[0]->coefs[t];
    EXPECT_EQ(cuts[0]->sense, '<');
    EXPECT_NEAR(cuts[0]->rhs / coef[x], 0.0, 1e-9);
    EXPECT_NEAR(coef[y] / coef[x], -c.ycoef, 1e-9);
    EXPECT_EQ(coef.count(b), 0u);
  }
}

// Binaries x that imply each other (x_a <= x_b) and share capacity rows
// w_a x_a + w_b x_b + w_c x_c - c y <= 5 with general integers y in [0, 2] that their
// cost holds at 0: probes chain through the implications into a capacity
// row that only y can repair.
GenMip chainmodel(uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "chain";
  const int nb = 7;
  for (int j = 0; j < nb; j++) g.addcol(-1.0 - r.in(0, 4), 0, 1, 'B');
  int y0 = g.cols();
  for (int k = 0; k < 2; k++) g.addcol(8.0 + r.in(0, 3), 0, 2, 'I');
  for (int i = 0; i < 4; i++) {
    int a = r.in(0, nb - 1), b = r.in(0, nb - 2);
    if (b >= a) b++;
    g.addrow({a, b}, {1, -1}, '<', 0);
  }
  for (int k = 0; k < 2; k++) {
    std::vector<int> ind;
    while (ind.size() < 3) {
      int a = r.in(0, nb - 1);
      if (std::find(ind.begin(), ind.end(), a) == ind.end()) ind.push_back(a);
    }
    std::sort(ind.begin(), ind.end());
    ind.push_back(y0 + k);
    g.addrow(ind, {2.0 + r.in(0, 3), 2.0 + r.in(0, 3), 2.0 + r.in(0, 3), -2.0 - r.in(0, 1)}, '<', 5);
  }
  return g;
}

// Every cut found must hold at every integer point of the model and cut
// off the relaxation point by more than 0.001.
TEST_F(ProbeLiftTest, CutsHoldAtEveryFeasiblePoint) {
  int total = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    solveroot(chainmodel(seed));
    if (HasFatalFailure()) return;
    const double *xs = root->data->lpresult->x;
    std::vector<const CutRec *> cuts = separate();
    total += static_cast<int>(cuts.size());
    if (cuts.empty()) continue;
    std::vector<std::vector<double>> points = tvktest::feasiblepoints(g, {});
    for (const CutRec *c : cuts) {
      EXPECT_GT(activity(c, xs) - c->rhs, 0.001);
      for (const std::vector<double> &p : points) EXPECT_LE(activity(c, p.data()), c->rhs + 1e-9);
    }
  }
  EXPECT_GT(total, 0);
}
