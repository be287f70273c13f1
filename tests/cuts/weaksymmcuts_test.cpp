// Weak symmetry cuts: a model of like column pairs merges into a small
// knapsack whose root cuts, spread over the members, must hold at every
// feasible point, and none may be nearly parallel to the objective. Models
// the separator must leave alone give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/weaksymmcuts.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct Cut {
  std::map<int, double> coef;
  double rhs = 0;
  double act(const std::vector<double> &x) const {
    double s = 0;
    for (auto [j, a] : coef) s += a * x[j];
    return s;
  }
};

struct WeakSymmTest : MipTest {
  MipWork *w = nullptr;
  NodeHandle *node = nullptr;
  GenMip g;

  void make(const GenMip &model) {
    if (node) releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    g = model;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
    ASSERT_EQ(createnode(nullptr, w, &node), 0);
    ASSERT_EQ(newsideeffects(node), 0);
    w->root = node;
    setmipstatus(w, 1);
  }
  void TearDown() override {
    if (node) releasenode(E(w), node, nullptr, 0);
    MipTest::TearDown();
  }
  std::vector<Cut> separate(const std::vector<double> &x) {
    clearcutlist(E(w), &node->data->sideeffects->cuts);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int nc = 0;
    EXPECT_EQ(sepweaksymmcuts(node, w, x.data(), &nc, &counter), 0);
    const CutList &q = node->data->sideeffects->cuts;
    EXPECT_GE(nc, q.count);
    std::vector<Cut> cuts;
    for (int k = 0; k < q.count; k++) {
      const CutRec *c = q.cuts[k];
      EXPECT_EQ(c->sense, '<');
      Cut cut;
      for (int t = 0; t < c->nnz; t++) cut.coef[c->indices[t]] = c->coefs[t] * c->scale;
      cut.rhs = c->rhs * c->scale;
      cuts.push_back(cut);
    }
    return cuts;
  }
};

double cosine(const Cut &c, const std::vector<double> &obj) {
  double dot = 0, a2 = 0, c2 = 0;
  for (auto [j, v] : c.coef) dot += v * obj[j], a2 += v * v;
  for (double v : obj) c2 += v * v;
  return a2 * c2 < 1e-10 ? 0.0 : std::fabs(dot) / std::sqrt(a2 * c2);
}

// Three like pairs of binaries, x_i + y_i at most one through
// 2 x_i + 3 y_i <= 4, and with free set three like binaries z_i of their
// own: the merged row 2X + 3Y <= 12 over integers in [0, 3] has a
// fractional relaxation optimum that its root cuts remove. Without the
// z_i those cuts lie close to the objective; the z_i turn the objective
// away from them. Every cut queued holds at every feasible point.
TEST_F(WeakSymmTest, MergedKnapsackCutsHold) {
  int total = 0;
  for (bool free : {false, true})
    for (double cx : {-1.0, -0.5}) {
      GenMip model;
      model.name = std::string("pairs ") + (free ? "and free binaries " : "") + std::to_string(cx);
      for (int i = 0; i < 3; i++) model.addcol(cx, 0, 1, 'B');
      for (int i = 0; i < 3; i++) model.addcol(-3, 0, 1, 'B');
      if (free)
        for (int i = 0; i < 3; i++) model.addcol(-2, 0, 1, 'B');
      for (int i = 0; i < 3; i++) model.addrow({i, 3 + i}, {2, 3}, '<', 4);
      SCOPED_TRACE(model.name);
      make(model);
      std::vector<double> x = tvktest::relaxpoint(env, g, g.obj);
      ASSERT_FALSE(x.empty());
      std::vector<Cut> cuts = separate(x);
      if (!free) {
        EXPECT_TRUE(cuts.empty());
      }
      total += static_cast<int>(cuts.size());
      for (const Cut &c : cuts) {
        EXPECT_LT(cosine(c, g.obj), 0.9);
        EXPECT_GT(c.act(x), c.rhs + 1e-6);
        tvktest::eachfeasible(g, [&](const std::vector<double> &p) { EXPECT_LE(c.act(p), c.rhs + 1e-7); });
      }
    }
  EXPECT_GE(total, 1);
}

// A model without like columns or rows, and one with an SOS constraint,
// give no cuts.
TEST_F(WeakSymmTest, NothingWithoutClassesOrWithSos) {
  GenMip plain;
  plain.name = "no like columns";
  plain.addcol(-3, 0, 1, 'B');
  plain.addcol(-2, 0, 1, 'B');
  plain.addcol(-5, 0, 2, 'I');
  plain.addrow({0, 1, 2}, {2, 3, 4}, '<', 6);
  plain.addrow({0, 2}, {1, -1}, '<', 0);
  make(plain);
  std::vector<double> x = {0.5, 1, 1, 0, 0};
  EXPECT_TRUE(separate(x).empty());

  GenMip sym = tvktest::genbinpacking(3, 3, 1);
  make(sym);
  int idx[] = {0, 1, 2};
  double wt[] = {1, 2, 3};
  int beg[] = {0};
  int type[] = {1};
  TVKmodel *h = reinterpret_cast<TVKmodel *>(w->model);
  ASSERT_EQ(TVKaddsos(h, 1, 3, type, beg, idx, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  std::vector<double> y = tvktest::relaxpoint(env, g, g.obj);
  ASSERT_FALSE(y.empty());
  EXPECT_TRUE(separate(y).empty());
}

TEST(WeakSymmCosine, KeptBelowPointNine) {
  struct Case {
    double dot, a2, c2;
    int kept;
  } cases[] = {{1, 1, 1, 0}, {0.9, 1, 1, 0}, {0.8999, 1, 1, 1}, {-1, 1, 1, 0}, {5, 1e-6, 1e-5, 1}, {0, 4, 9, 1}};
  for (const Case &c : cases) EXPECT_EQ(weaksymmcutkept(c.dot, c.a2, c.c2), c.kept) << c.dot;
}

}  // namespace
