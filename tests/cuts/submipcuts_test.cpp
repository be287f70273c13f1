// Sub-MIP cuts: a one-node solve of the model with the node's reduced costs
// as objective hands its root cuts over. On generated models every cut
// taken over (slacks replaced by their rows) must hold at every feasible
// point; the sub-MIP's solution reaches the search's pool; a model without
// integers or a node without reduced costs gives nothing; and an error
// after the copy is built still frees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cuts/submipcuts.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "mirfixture.h"
#include "runtime/malloc.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// The model as a minimisation (the point's reduced costs then price it).
GenMip minimised(GenMip g) {
  if (g.sense == -1)
    for (double &c : g.obj) c = -c;
  g.sense = 1;
  return g;
}

struct SubCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  int type;
};

}  // namespace

struct SubMipCutTest : MirTest {
  int ncuts = 0;
  WorkCounter wc{};
  std::vector<double> rc, pi;
  double lpobj = 0;

  // The record, its sets and a root node over gm, with the LP optimum of
  // gm as the node's relaxation result.
  void build(const GenMip &gm, bool withrc = true) {
    g = gm;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    workcounterinit(&wc, 0);
    ASSERT_EQ(mipworksets(w, 0, &wc), 0);
    ASSERT_EQ(createnode(nullptr, w, &node), 0);
    ASSERT_EQ(newsideeffects(node), 0);
    w->root = node;
    const int n = g.cols(), m = static_cast<int>(g.rows.size());
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    TVKenv *le = TVKgetenv(lp);
    ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    std::vector<double> cols(n);
    rc.assign(n, 0.0);
    pi.assign(m, 0.0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, cols.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "RC", 0, n, rc.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "Pi", 0, m, pi.data()), 0);
    ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &lpobj), 0);
    setpoint(cols);
    ASSERT_EQ(newnodelpresult(node), 0);
    NodeLpResult *r = node->data->lpresult;
    r->x = envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = withrc ? r->slack + m : nullptr;
    r->pi = r->x + 2 * n + m;
    for (int j = 0; j < n; j++) r->x[j] = cols[j];
    for (int i = 0; i < m; i++) r->slack[i] = x[n + i], r->pi[i] = pi[i];
    for (int j = 0; j < n && withrc; j++) r->rc[j] = rc[j];
    node->data->bound = lpobj;
  }
  int separate() {
    ncuts = 0;
    return sepsubmipcuts(node, nullptr, x.data(), &ncuts, &wc);
  }
  std::vector<SubCut> cuts() const {
    std::vector<SubCut> out;
    const CutList &l = node->data->sideeffects->cuts;
    for (int k = 0; k < l.count; k++) {
      const CutRec *c = l.cuts[k];
      SubCut s{std::vector<int32_t>(c->indices, c->indices + c->nnz),
               std::vector<double>(c->coefs, c->coefs + c->nnz), c->sense, c->rhs * c->scale, c->type};
      for (double &v : s.val) v *= c->scale;
      out.push_back(s);
    }
    return out;
  }
};

// Every cut holds at every feasible point of the generated models (an
// equation cut on both sides), keeps a separator's type, and the cuts
// taken over cut off the node's point.
TEST_F(SubMipCutTest, CutsHoldAtEveryFeasiblePoint) {
  std::vector<GenMip> models;
  for (uint64_t s = 1; s <= 4; s++) {
    models.push_back(minimised(tvktest::genknapsack(10, 2, s)));
    models.push_back(minimised(tvktest::genfacility(3, 3, s)));
    models.push_back(minimised(tvktest::genlotsizing(4, s)));
    models.push_back(minimised(tvktest::gengeneral(4, 3, 2, s)));
  }
  int total = 0;
  for (const GenMip &gm : models) {
    SCOPED_TRACE(gm.name);
    TearDown();
    node = nullptr;
    w = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
    build(gm);
    ASSERT_EQ(separate(), 0);
    std::vector<SubCut> found = cuts();
    EXPECT_LE(static_cast<int>(found.size()), ncuts);
    total += static_cast<int>(found.size());
    for (const SubCut &c : found) {
      EXPECT_NE(c.sense, '>');
      EXPECT_GE(c.type, 0);
      double act = 0;
      for (size_t k = 0; k < c.ind.size(); k++) act += c.val[k] * x[c.ind[k]];
      EXPECT_GE(c.sense == '=' ? std::fabs(act - c.rhs) : act - c.rhs, 0.01 - 1e-9);
    }
    // The rows as '<' cuts (an equation from both sides) for the check by
    // enumeration of the integer columns.
    std::vector<MirCut> rows;
    for (const SubCut &c : found) {
      rows.push_back(MirCut{c.ind, c.val, c.rhs, c.type, 0});
      if (c.sense == '=') {
        MirCut neg{c.ind, c.val, -c.rhs, c.type, 0};
        for (double &v : neg.val) v = -v;
        rows.push_back(neg);
      }
    }
    if (!rows.empty()) {
      EXPECT_GT(checkvalid(rows), 0);
    }
  }
  EXPECT_GT(total, 0);
}

// An LP optimum that is integral is the sub-MIP's solution at its root: it
// reaches the search's pool with the model's objective.
TEST_F(SubMipCutTest, SubMipSolutionReachesThePool) {
  // min -x0 - 2 x1 - x2, x0 + x1 <= 1, x1 + x2 <= 1 (an interval matrix, so
  // the LP optimum x = (0, 1, 0) is integral).
  GenMip gm;
  gm.name = "interval";
  for (double c : {-1.0, -2.0, -1.0}) gm.addcol(c, 0, 1, 'B');
  gm.addrow({0, 1}, {1, 1}, '<', 1);
  gm.addrow({1, 2}, {1, 1}, '<', 1);
  build(gm);
  ASSERT_GE(getincumbentobj(w), 1e100);
  ASSERT_EQ(separate(), 0);
  EXPECT_NEAR(getincumbentobj(w), -2.0, 1e-9);
}

// A cut on the relief column is dropped: a column that the cuts use at
// first, made the relief column, appears in none of them afterwards, while
// the cuts without it still come.
TEST_F(SubMipCutTest, CutOnReliefColumnIsDropped) {
  const GenMip gm = minimised(tvktest::genknapsack(10, 2, 1));
  build(gm);
  ASSERT_EQ(separate(), 0);
  std::vector<SubCut> first = cuts();
  ASSERT_FALSE(first.empty());
  // The column in the most cuts.
  std::vector<int> uses(g.cols(), 0);
  for (const SubCut &c : first)
    for (int32_t j : c.ind) uses[j]++;
  const int relief = static_cast<int>(std::max_element(uses.begin(), uses.end()) - uses.begin());
  int without = 0;
  for (const SubCut &c : first) without += std::find(c.ind.begin(), c.ind.end(), relief) == c.ind.end();
  TearDown();
  node = nullptr;
  w = nullptr;
  records.clear();
  owned.clear();
  linked.clear();
  SetUp();
  build(gm);
  w->model->pdata->auxcol = relief;
  ASSERT_EQ(separate(), 0);
  w->model->pdata->auxcol = -1;
  std::vector<SubCut> after = cuts();
  for (const SubCut &c : after) EXPECT_EQ(std::find(c.ind.begin(), c.ind.end(), relief), c.ind.end());
  EXPECT_EQ(static_cast<int>(after.size()), without);
}

// Nothing is built without integer columns or without reduced costs.
TEST_F(SubMipCutTest, NothingWithoutIntegersOrReducedCosts) {
  GenMip knap = minimised(tvktest::genknapsack(8, 1, 3));
  GenMip cont = knap;
  cont.vtype.assign(cont.cols(), 'C');
  struct Case {
    const char *name;
    GenMip model;
    bool withrc;
  } cases[] = {{"continuous", cont, true}, {"no reduced costs", knap, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    node = nullptr;
    w = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
    build(c.model, c.withrc);
    const double before = wc.work;
    ASSERT_EQ(separate(), 0);
    EXPECT_EQ(ncuts, 0);
    EXPECT_EQ(wc.work, before);
    EXPECT_GE(getincumbentobj(w), 1e100);
  }
}

// A failure after the copy is solved (the node's cut queue is gone) ends
// the call with that error and leaves no memory of the copy behind.
TEST_F(SubMipCutTest, ErrorFreesTheCopy) {
  build(minimised(tvktest::genknapsack(10, 2, 2)));
  // The first calls build what the record keeps between calls (its
  // row-wise matrix, the pool's solution and what the pool learns from it);
  // the next one fails.
  ASSERT_EQ(separate(), 0);
  ASSERT_GT(ncuts, 0);
  ASSERT_EQ(separate(), 0);
  SideEffects *se = node->data->sideeffects;
  node->data->sideeffects = nullptr;
  Env *e = E(w);
  const int64_t before = e->master->memused.load();
  const int rc = separate();
  // The copy alone holds hundreds of kilobytes; what may stay is of the
  // size of an error text.
  EXPECT_LT(e->master->memused.load() - before, 1024);
  node->data->sideeffects = se;
  EXPECT_NE(rc, 0);
}

// The relaxation variant: the node's LP relaxation without its rows of zero
// dual, made a MIP. Its cuts hold at every feasible point of the model; a
// relaxation whose rows all have duals, or all but one lack them, gives
// none.
struct RelaxSubMipCutTest : SubMipCutTest {
  MipRelax *rx = nullptr;
  void TearDown() override {
    if (rx) freerelax(E(w), &rx);
    SubMipCutTest::TearDown();
  }
  // The record over gm with its relaxation solved at the root.
  void relaxed(const GenMip &gm) {
    build(gm);
    ASSERT_EQ(createrelax(w, 1, &rx, 0, &wc), 0);
    ASSERT_NE(rx, nullptr);
    TVKmodel *lp = reinterpret_cast<TVKmodel *>(rx->lpmodel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(readrelaxsol(rx->lpmodel, node, &wc), 0);
  }
  int zeroduals() const {
    const NodeLpResult *r = node->data->lpresult;
    int z = 0;
    for (int i = 0; i < rx->lpmodel->pdata->numconstrs; i++) z += std::fabs(r->pi[i]) < 1e-10;
    return z;
  }
};

TEST_F(RelaxSubMipCutTest, CutsHoldAndTheDualRuleDecides) {
  int ran = 0, total = 0;
  for (uint64_t s = 1; s <= 12; s++) {
    // Two knapsack rows and two rows that never bind.
    GenMip gm = minimised(tvktest::genknapsack(10, 2, s));
    std::vector<int> all;
    for (int j = 0; j < gm.cols(); j++) all.push_back(j);
    gm.addrow(all, std::vector<double>(all.size(), 1.0), '<', 100);
    gm.addrow({0, 1}, {1, 1}, '<', 5);
    SCOPED_TRACE(gm.name);
    TearDown();
    node = nullptr;
    w = nullptr;
    rx = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
    relaxed(gm);
    const int m = rx->lpmodel->pdata->numconstrs, z = zeroduals();
    ncuts = 0;
    ASSERT_EQ(seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc), 0);
    std::vector<SubCut> found = cuts();
    if (!(m / 2 <= z && z < m - 1)) {
      EXPECT_EQ(ncuts, 0);
      continue;
    }
    ran++;
    total += static_cast<int>(found.size());
    std::vector<MirCut> rows;
    for (const SubCut &c : found) {
      for (int32_t j : c.ind) EXPECT_LT(j, g.cols());
      rows.push_back(MirCut{c.ind, c.val, c.rhs, c.type, 0});
      if (c.sense == '=') {
        MirCut neg{c.ind, c.val, -c.rhs, c.type, 0};
        for (double &v : neg.val) v = -v;
        rows.push_back(neg);
      }
    }
    if (!rows.empty()) {
      EXPECT_GT(checkvalid(rows), 0);
    }
  }
  EXPECT_GT(ran, 0);
  EXPECT_GT(total, 0);
}
