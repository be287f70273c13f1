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
#include "derived/derived.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "mirfixture.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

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

  // Every cut holds at every mixed-integer point of g: the cuts as '<'
  // rows (an equation from both sides), checked by enumeration of the
  // integer columns.
  void checkbyenumeration(const std::vector<SubCut> &found) {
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
    checkbyenumeration(found);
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
  // The copy alone holds hundreds of kilobytes.
  expectfailedhandoverfrees([&] { return separate(); });
}

// A cut is taken over only when the point violates it by at least 0.01
// (an equation on either side).
TEST(SubMipCutRule, ViolationOfAtLeastOneHundredth) {
  struct Case {
    char sense;
    double viol;
    bool taken;
  } cases[] = {{'<', 0.005, false}, {'<', 0.0099, false}, {'<', 0.01, true}, {'<', 0.5, true}, {'<', -0.5, false},
               {'=', 0.005, false}, {'=', -0.005, false}, {'=', 0.01, true}, {'=', -0.02, true}, {'>', 0.5, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.viol);
    EXPECT_EQ(submipcutviolated(c.sense, c.viol), c.taken);
  }
}

// The copies' environments: what both solve under, what the model copy
// overrides of the search's cut settings and the relaxation copy keeps, the
// node's seed, and each copy's work limit.
TEST_F(SubMipCutTest, CopyEnvironments) {
  build(minimised(tvktest::genknapsack(8, 1, 3)));
  Env *e = E(w);
  e->Cuts = 2;
  e->GomoryPasses = 4;
  e->MIPSepCuts = 2;
  e->SubMIPCuts = 1;
  e->TORV_PAR_NODEPRE = 1;
  e->TORV_PAR_CUTBASIS = 0;
  e->MasterKnapsackCuts = 2;
  e->Presolve = 2;
  e->NodeLimit = 50;
  e->CutPasses = 7;
  e->BestObjStop = 3;
  e->Seed = 5;
  w->rootrounds = 3;
  w->totalwork = 4e8;
  wc.work = 3e7;
  using Get = double (*)(const Env *);
  struct Row {
    const char *name;
    Get get;
    double model, relax;
  } rows[] = {
      {"Presolve", [](const Env *v) { return double(v->Presolve); }, 0, 0},
      {"DualReductions", [](const Env *v) { return double(v->DualReductions); }, 0, 0},
      {"Cutoff", [](const Env *v) { return v->Cutoff; }, 1e100, 1e100},
      {"Threads", [](const Env *v) { return double(v->Threads); }, 1, 1},
      {"sub-solve level", [](const Env *v) { return double(v->submiplevel); }, 1, 1},
      {"NodeLimit", [](const Env *v) { return double(v->NodeLimit); }, 1, 1},
      {"Heuristics", [](const Env *v) { return double(v->Heuristics); }, 0, 0},
      {"LazyConstraints", [](const Env *v) { return double(v->LazyConstraints); }, 0, 0},
      {"DegenMoves", [](const Env *v) { return double(v->DegenMoves); }, 0, 0},
      {"LiftProjectCuts", [](const Env *v) { return double(v->LiftProjectCuts); }, 0, 0},
      {"wide split cuts", [](const Env *v) { return double(v->TORV_PAR_WIDESPLITCUTS); }, 0, 0},
      {"VarBranch", [](const Env *v) { return double(v->VarBranch); }, 1, 1},
      {"MIP limit", [](const Env *v) { return double(v->TORV_PAR_MIPLIM); }, 1e100, 1e100},
      {"no-solution cutoff", [](const Env *v) { return double(v->TORV_PAR_NOSOLCUTOFF); }, 1, 1},
      {"CutPasses", [](const Env *v) { return double(v->CutPasses); }, 3, 3},
      {"Cuts", [](const Env *v) { return double(v->Cuts); }, 3, 2},
      {"GomoryPasses", [](const Env *v) { return double(v->GomoryPasses); }, 4, 0},
      {"MIPSepCuts", [](const Env *v) { return double(v->MIPSepCuts); }, 0, 2},
      {"SubMIPCuts", [](const Env *v) { return double(v->SubMIPCuts); }, 0, 1},
      {"node presolve", [](const Env *v) { return double(v->TORV_PAR_NODEPRE); }, 0, 1},
      {"cut basis", [](const Env *v) { return double(v->TORV_PAR_CUTBASIS); }, 1, 0},
      {"MasterKnapsackCuts", [](const Env *v) { return double(v->MasterKnapsackCuts); }, 2, 2},
      {"BestObjStop", [](const Env *v) { return v->BestObjStop; }, -1e100, -1e100},
      {"BestBdStop", [](const Env *v) { return v->BestBdStop; }, 1e100, 1e100},
      // 1928 c + 92371821 d + r + s + 19750807 at the root (c = -1, d = 0).
      {"Seed", [](const Env *v) { return double(v->Seed); }, 19748887, 19748887},
  };
  const double relaxlimit = wc.work + 0.1 * getmipwork(w, -1) + 1e8;
  const double modellimit = wc.work + 0.01 * worktimerwork(&w->timer, &wc) + 1e8;
  ASSERT_GT(relaxlimit, modellimit);
  for (int relaxation : {0, 1}) {
    SCOPED_TRACE(relaxation ? "relaxation copy" : "model copy");
    Model *copy = nullptr;
    ASSERT_EQ(dupmodel(w->model, nullptr, &copy), 0);
    Env *senv = copy->env;
    ASSERT_NE(senv, e);
    ASSERT_EQ(setsubmipcutparams(senv, e, node, &wc, relaxation), 0);
    for (const Row &r : rows) EXPECT_EQ(r.get(senv), relaxation ? r.relax : r.model) << r.name;
    EXPECT_NEAR(senv->TORV_PAR_VTIMELIMIT, relaxation ? relaxlimit : modellimit, 1.0);
    freemodelinternal(&copy);
  }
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
    for (const SubCut &c : found)
      for (int32_t j : c.ind) EXPECT_LT(j, g.cols());
    checkbyenumeration(found);
  }
  EXPECT_GT(ran, 0);
  EXPECT_GT(total, 0);
}

// Two knapsack rows, then four rows that never bind: the relaxation over
// them with the duals of its last z rows set to zero. The copy is solved
// only when at least half of the rows, and fewer than all but one, have a
// zero dual; the knapsack rows it then keeps give it cuts.
struct RelaxDualRuleTest : RelaxSubMipCutTest {
  void relaxedwithzeros(int z) {
    GenMip gm = minimised(tvktest::genknapsack(10, 2, 1));
    std::vector<int> all;
    for (int j = 0; j < gm.cols(); j++) all.push_back(j);
    gm.addrow(all, std::vector<double>(all.size(), 1.0), '<', 100);
    for (int j = 0; j < 6; j += 2) gm.addrow({j, j + 1}, {1, 1}, '<', 5);
    relaxed(gm);
    const int m = rx->lpmodel->pdata->numconstrs;
    ASSERT_EQ(m, 6);
    NodeLpResult *r = node->data->lpresult;
    for (int i = 0; i < m; i++) r->pi[i] = i >= m - z ? 0.0 : -1.0;
  }
};

TEST_F(RelaxDualRuleTest, HalfToAllButTwoRowsWithZeroDuals) {
  struct Case {
    int z;
    bool solved;
  } cases[] = {{0, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.z << " zero duals of 6");
    TearDown();
    node = nullptr;
    w = nullptr;
    rx = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
    relaxedwithzeros(c.z);
    const double before = wc.work;
    ncuts = 0;
    ASSERT_EQ(seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc), 0);
    if (c.solved) {
      EXPECT_GT(ncuts, 0);
    } else {
      EXPECT_EQ(ncuts, 0);
      // Only the duals were looked at: no copy was built.
      EXPECT_LE(wc.work - before, 6.0);
    }
  }
}

// The cuts handed over rank one above the relaxation's highest cut (rank 1
// over a relaxation without cuts) and are marked for the next selection.
TEST_F(RelaxDualRuleTest, CutsRankAboveTheRelaxationsCuts) {
  for (int top : {0, 4}) {
    SCOPED_TRACE(testing::Message() << "relaxation cut rank " << top);
    TearDown();
    node = nullptr;
    w = nullptr;
    rx = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
    relaxedwithzeros(3);
    CutPool *pool = w->cutpool;
    ASSERT_NE(pool, nullptr);
    if (top > 0) {
      // A cut of the pool that is a row of the relaxation.
      const int32_t ind[] = {0, 1};
      const double val[] = {1.0, 1.0};
      CutRec *cut = nullptr;
      ASSERT_EQ(newcut(w, &cut, 2, ind, val, '<', 12, top, 1.0, 1.0, 0, 0, &wc), 0);
      ASSERT_EQ(appendcut(E(w), &pool->poollist, cut), 0);
      ASSERT_EQ(appendcut(E(w), &pool->relaxlist, cut), 0);
    }
    ncuts = 0;
    ASSERT_EQ(seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc), 0);
    const CutList &l = node->data->sideeffects->cuts;
    ASSERT_GT(l.count, 0);
    for (int k = 0; k < l.count; k++) {
      EXPECT_EQ(l.cuts[k]->origin, std::max(top, 0) + 1);
      EXPECT_EQ(l.cuts[k]->force, 1);
      EXPECT_EQ(l.cuts[k]->lazy, 0);
    }
  }
}

// A failure while the cuts are handed over (the node's cut queue is gone)
// ends the call with that error and frees the relaxation's copy.
TEST_F(RelaxDualRuleTest, ErrorFreesTheCopy) {
  relaxedwithzeros(3);
  // The first calls build what the record keeps between calls; the next
  // one fails.
  ASSERT_EQ(seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc), 0);
  ASSERT_GT(ncuts, 0);
  ASSERT_EQ(seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc), 0);
  expectfailedhandoverfrees([&] { return seprelaxsubmipcuts(node, rx, x.data(), &ncuts, &wc); });
}
